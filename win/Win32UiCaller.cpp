#include "win/Win32UiCaller.h"

namespace {

constexpr wchar_t CLASS_NAME[] = L"QuillmarkUiCaller";
// The wake-up; its window is ours alone, so any number above WM_APP serves.
constexpr UINT WM_QM_DRAIN = WM_APP + 1;

struct CallState {
    bool bStarted = false;
    bool bDone = false;
    bool bAbandoned = false;
};

} // namespace

CWin32UiCaller::CWin32UiCaller() : m_dwUiThread(GetCurrentThreadId())
{
    static const ATOM atomClass = [] {
        WNDCLASSEXW wc {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &CWin32UiCaller::WindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = CLASS_NAME;
        return RegisterClassExW(&wc);
    }();
    (void)atomClass;
    // A message-only window: never shown, it only receives the wake-ups.
    m_hWnd = CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                             nullptr);
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

CWin32UiCaller::~CWin32UiCaller()
{
    Release();
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hWnd);
}

LRESULT CALLBACK CWin32UiCaller::WindowProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == WM_QM_DRAIN) {
        if (auto* pCaller = reinterpret_cast<CWin32UiCaller*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA)))
            pCaller->Drain();
        return 0;
    }
    return DefWindowProcW(hWnd, nMessage, wParam, lParam);
}

void CWin32UiCaller::Post(std::function<void()> fn)
{
    if (IsUiThread()) {
        // What the worker handed over earlier comes first.
        Drain();
        fn();
        return;
    }
    Enqueue(std::move(fn));
}

void CWin32UiCaller::Enqueue(std::function<void()> fn)
{
    bool bPost = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bReleased)
            return;
        m_queue.push_back(std::move(fn));
        bPost = !m_bDrainPosted;
        m_bDrainPosted = true;
    }
    // Only the wake-up goes through the message queue; the work itself is
    // handed over under m_lock.
    if (bPost)
        PostMessageW(m_hWnd, WM_QM_DRAIN, 0, 0);
}

void CWin32UiCaller::Drain()
{
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_bReleased || m_queue.empty()) {
                m_queue.clear();
                m_bDrainPosted = false;
                return;
            }
            fn = std::move(m_queue.front());
            m_queue.pop_front();
        }
        fn();
    }
}

bool CWin32UiCaller::Call(const std::function<void()>& fn)
{
    if (IsUiThread()) {
        Drain();
        fn();
        return true;
    }
    auto pState = std::make_shared<CallState>();
    Enqueue([this, pState, fn] {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (pState->bAbandoned)
                return;
            pState->bStarted = true;
        }
        fn();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            pState->bDone = true;
        }
        m_cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m_lock);
    // Work already running on the UI thread is waited for: the UI thread is
    // not waiting for us while it runs it.
    m_cv.wait(lock, [&] { return pState->bDone || (GivesUp() && !pState->bStarted); });
    if (!pState->bDone)
        pState->bAbandoned = true;
    return pState->bDone;
}

void CWin32UiCaller::Release()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bReleased = true;
        m_queue.clear();
    }
    m_cv.notify_all();
}

CWin32UiCaller::UiWait::UiWait(CWin32UiCaller& caller) : m_caller(caller)
{
    {
        std::lock_guard<std::mutex> guard(m_caller.m_lock);
        ++m_caller.m_nUiWaits;
    }
    m_caller.m_cv.notify_all();
}

CWin32UiCaller::UiWait::~UiWait()
{
    std::lock_guard<std::mutex> guard(m_caller.m_lock);
    --m_caller.m_nUiWaits;
}
