#include "win/Win32UiCaller.h"

#include "pages/UiHandOver.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

namespace {

constexpr wchar_t CLASS_NAME[] = L"QuillmarkUiCaller";
// The wake-ups; the window is ours alone, so any numbers above WM_APP serve.
constexpr UINT WM_QM_DRAIN = WM_APP + 1;
constexpr UINT WM_QM_BOX = WM_APP + 2;

// The box being opened on this thread: its window is the first one the
// system creates after the hook is set, and joins the open ones.
struct OpeningBox {
    HWND hBox = nullptr;
    std::vector<HWND>* pOpen = nullptr;
};
thread_local OpeningBox* g_pOpeningBox = nullptr;

LRESULT CALLBACK CaptureBoxHook(int nCode, WPARAM wParam, LPARAM lParam)
{
    if (nCode == HCBT_CREATEWND && g_pOpeningBox && !g_pOpeningBox->hBox) {
        g_pOpeningBox->hBox = reinterpret_cast<HWND>(wParam);
        g_pOpeningBox->pOpen->push_back(g_pOpeningBox->hBox);
    }
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

} // namespace

struct CWin32UiCaller::Shared : std::enable_shared_from_this<Shared> {
    HWND hWnd = nullptr;
    // Only the wake-up goes through the message queue; the work waits in
    // the hand-over.
    CUiHandOver handOver {[this] { PostMessageW(hWnd, WM_QM_DRAIN, 0, 0); }};
    // Boxes waiting to be opened (outside the hand-over's run, so that work
    // queued meanwhile runs in their modal loops), and the open ones (UI
    // thread only).
    std::mutex boxLock;
    std::deque<std::function<void()>> boxes;
    std::vector<HWND> openBoxes;

    void OpenNextBox()
    {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> guard(boxLock);
            if (handOver.IsReleased() || boxes.empty())
                return;
            fn = std::move(boxes.front());
            boxes.pop_front();
        }
        fn();
    }
};

CWin32UiCaller::CWin32UiCaller() : m_dwUiThread(GetCurrentThreadId()), m_pShared(std::make_shared<Shared>())
{
    static const ATOM atomClass = [] {
        WNDCLASSEXW wc {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = [](HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (nMessage != WM_QM_DRAIN && nMessage != WM_QM_BOX)
                return DefWindowProcW(hWnd, nMessage, wParam, lParam);
            auto* pShared = reinterpret_cast<Shared*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
            if (!pShared)
                return 0;
            // Kept alive while its work runs: a box's modal loop may see the
            // caller destroyed.
            const std::shared_ptr<Shared> pKeep = pShared->shared_from_this();
            if (nMessage == WM_QM_DRAIN)
                pKeep->handOver.Drain();
            else
                pKeep->OpenNextBox();
            return 0;
        };
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = CLASS_NAME;
        return RegisterClassExW(&wc);
    }();
    (void)atomClass;
    // A message-only window: never shown, it only receives the wake-ups.
    m_pShared->hWnd = CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(m_pShared->hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_pShared.get()));
}

CWin32UiCaller::~CWin32UiCaller()
{
    Release();
    SetWindowLongPtrW(m_pShared->hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_pShared->hWnd);
}

void CWin32UiCaller::Post(std::function<void()> fn)
{
    if (IsUiThread()) {
        // What the worker handed over earlier comes first.
        m_pShared->handOver.Drain();
        fn();
        return;
    }
    m_pShared->handOver.Enqueue(std::move(fn));
}

bool CWin32UiCaller::Call(const std::function<void()>& fn)
{
    if (IsUiThread()) {
        m_pShared->handOver.Drain();
        fn();
        return true;
    }
    return m_pShared->handOver.Call(fn);
}

int CWin32UiCaller::CallBox(std::function<int()> fnBox, int nDefault)
{
    Shared& s = *m_pShared;
    auto pAwaited = std::make_shared<CUiHandOver::Awaited>();
    auto fnOpen = [pShared = m_pShared, pAwaited, fnBox = std::move(fnBox)] {
        if (!pShared->handOver.Start(*pAwaited))
            return;
        // The box is known by its window while it is open, for Release to
        // close it.
        OpeningBox opening {nullptr, &pShared->openBoxes};
        OpeningBox* pOuter = g_pOpeningBox;
        g_pOpeningBox = &opening;
        HHOOK hHook = SetWindowsHookExW(WH_CBT, &CaptureBoxHook, nullptr, GetCurrentThreadId());
        struct Registration {
            Shared& s;
            OpeningBox& opening;
            HHOOK hHook;
            OpeningBox* pOuter;
            ~Registration()
            {
                if (hHook)
                    UnhookWindowsHookEx(hHook);
                g_pOpeningBox = pOuter;
                std::erase(s.openBoxes, opening.hBox);
            }
        } registration {*pShared, opening, hHook, pOuter};
        pShared->handOver.Deliver(*pAwaited, fnBox());
    };
    {
        std::lock_guard<std::mutex> guard(s.boxLock);
        if (s.handOver.IsReleased())
            return nDefault;
        s.boxes.push_back(std::move(fnOpen));
    }
    PostMessageW(s.hWnd, WM_QM_BOX, 0, 0);
    // Unlike Call, an open box is not waited for once the wait is given up:
    // the technician may never answer it.
    return s.handOver.AwaitResult(*pAwaited, nDefault);
}

void CWin32UiCaller::Release()
{
    Shared& s = *m_pShared;
    s.handOver.Release();
    {
        std::lock_guard<std::mutex> guard(s.boxLock);
        s.boxes.clear();
    }
    // A worker's box still open ends as a No would end it; its worker has
    // given up already.
    if (IsUiThread())
        for (HWND hBox : std::vector<HWND>(s.openBoxes))
            EndDialog(hBox, IDNO);
}

void CWin32UiCaller::BeginUiWait() { m_pShared->handOver.BeginUiWait(); }

void CWin32UiCaller::EndUiWait() { m_pShared->handOver.EndUiWait(); }
