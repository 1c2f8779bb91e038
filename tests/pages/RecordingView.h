#pragma once
// A control view without a toolkit, for the page logic's tests: each
// control's state by id, the boxes shown (answered from a scripted queue,
// Yes/OK when it runs dry), the file choice from a scripted path.
//
// The thread that builds the view is its UI thread. Work posted or called
// from another thread waits in a queue that the test drains (DrainUntil),
// as a toolkit's event loop would; a worker's call gives up while the test
// waits for the worker (BeginWorkerWait), as the Qt view's does.
#include "pages/ControlView.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CRecordingView : public IControlView {
public:
    struct Box {
        std::string strText;
        BoxKind eKind;
    };
    struct Control {
        std::string strText;
        bool bEnabled = true;
        bool bChecked = false;
        int nLower = 0;
        int nUpper = 100;
        int nPos = 0;
        std::vector<std::string> items;
        int nSelection = -1;
        bool bAddressSet = false;
        uint32_t dwAddress = 0;
        std::vector<std::vector<std::string>> rows;
    };

    // --- The script.
    void AnswerNextBox(bool bAnswer) { m_answers.push_back(bAnswer); }
    void ChooseNext(std::string strPath) { m_strChosenPath = std::move(strPath); }

    // --- What was shown. UI thread.
    const std::vector<Box>& Boxes() const { return m_boxes; }
    const std::vector<std::string>& Filters() const { return m_filters; }
    Control& At(int nId) { return m_controls[nId]; }

    // Runs the work handed over by other threads until pred holds or the
    // bound has passed; pred's last value.
    template <class Pred> bool DrainUntil(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            Drain();
            if (pred())
                return true;
            std::unique_lock<std::mutex> lock(m_lock);
            if (!m_cv.wait_until(lock, deadline, [this] { return !m_queue.empty(); }))
                break;
        }
        Drain();
        return pred();
    }

    // How many posts wait for the UI thread.
    size_t Queued()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_queue.size();
    }

    // Waits, without running anything, until a worker waits in a CallOnUi
    // (or a box) for this thread; false when the bound has passed first.
    bool WaitUntilWorkerWaits(std::chrono::milliseconds bound = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cv.wait_for(lock, bound, [this] { return m_nWaitingCalls > 0; });
    }

    // --- IControlView.
    void SetText(int nId, std::string_view szText) override { m_controls[nId].strText = szText; }
    std::string Text(int nId) const override { return Find(nId).strText; }
    void Enable(int nId, bool bEnable) override { m_controls[nId].bEnabled = bEnable; }
    bool IsEnabled(int nId) const override { return Find(nId).bEnabled; }
    void SetCheck(int nId, bool bChecked) override { m_controls[nId].bChecked = bChecked; }
    bool IsChecked(int nId) const override { return Find(nId).bChecked; }
    void SetProgressRange(int nId, int nLower, int nUpper) override
    {
        m_controls[nId].nLower = nLower;
        m_controls[nId].nUpper = nUpper;
    }
    void SetProgressPos(int nId, int nPos) override { m_controls[nId].nPos = nPos; }
    void SetComboItems(int nId, const std::vector<std::string>& items) override
    {
        m_controls[nId].items = items;
        m_controls[nId].nSelection = -1;
    }
    void SetComboSelection(int nId, int nIndex) override { m_controls[nId].nSelection = nIndex; }
    int ComboSelection(int nId) const override { return Find(nId).nSelection; }
    void SetAddress(int nId, uint32_t dwAddress) override
    {
        m_controls[nId].bAddressSet = true;
        m_controls[nId].dwAddress = dwAddress;
        if (m_fnAddressChanged)
            m_fnAddressChanged(nId);
    }
    // Called from SetAddress, as a control that reports its fields' changes
    // to its window (the Windows IP address control) does.
    void OnAddressSet(std::function<void(int nId)> fn) { m_fnAddressChanged = std::move(fn); }
    bool Address(int nId, uint32_t& dwAddress) const override
    {
        dwAddress = Find(nId).dwAddress;
        return Find(nId).bAddressSet;
    }
    int RowCount(int nId) const override { return static_cast<int>(Find(nId).rows.size()); }
    void InsertRow(int nId, int nRow) override
    {
        auto& rows = m_controls[nId].rows;
        const size_t nAt = nRow < 0 ? 0 : std::min(rows.size(), static_cast<size_t>(nRow));
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(nAt), std::vector<std::string>(kColumns));
    }
    void DeleteRow(int nId, int nRow) override
    {
        auto& rows = m_controls[nId].rows;
        if (nRow >= 0 && static_cast<size_t>(nRow) < rows.size())
            rows.erase(rows.begin() + nRow);
    }
    void SetCell(int nId, int nRow, int nColumn, std::string_view szText) override
    {
        auto& rows = m_controls[nId].rows;
        if (nRow >= 0 && static_cast<size_t>(nRow) < rows.size() && nColumn >= 0 && nColumn < kColumns)
            rows[static_cast<size_t>(nRow)][static_cast<size_t>(nColumn)] = szText;
    }
    std::string Cell(int nId, int nRow, int nColumn) const override
    {
        const auto& rows = Find(nId).rows;
        if (nRow < 0 || static_cast<size_t>(nRow) >= rows.size() || nColumn < 0 || nColumn >= kColumns)
            return {};
        return rows[static_cast<size_t>(nRow)][static_cast<size_t>(nColumn)];
    }

    bool MessageBox(std::string_view szText, BoxKind eKind) override
    {
        bool bAnswer = false;
        // From a worker the box is shown when the UI thread drains.
        if (!CallOnUi([&] { bAnswer = ShowBox(szText, eKind); }))
            return false;
        return bAnswer;
    }
    std::string ChooseFile(std::string_view szFilter) override
    {
        m_filters.emplace_back(szFilter);
        return m_strChosenPath;
    }

    bool CallOnUi(const std::function<void()>& fn) override
    {
        if (IsUiThread()) {
            Drain();
            fn();
            return true;
        }
        auto pState = std::make_shared<CallState>();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_nWaitingCalls;
        }
        Enqueue([this, pState, &fn] {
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
        // Work already running is waited for: it refers to this frame.
        m_cv.wait(lock, [&] { return pState->bDone || (m_nWorkerWaits > 0 && !pState->bStarted); });
        if (!pState->bDone)
            pState->bAbandoned = true;
        --m_nWaitingCalls;
        return pState->bDone;
    }
    void PostToUi(std::function<void()> fn) override
    {
        if (IsUiThread()) {
            Drain();
            fn();
            return;
        }
        Enqueue(std::move(fn));
    }
    void BeginWorkerWait() override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_nWorkerWaits;
        }
        m_cv.notify_all();
    }
    void EndWorkerWait() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        --m_nWorkerWaits;
    }

    static constexpr int kColumns = 3;

private:
    struct CallState {
        bool bStarted = false;
        bool bDone = false;
        bool bAbandoned = false;
    };

    bool IsUiThread() const { return std::this_thread::get_id() == m_uiThread; }
    const Control& Find(int nId) const
    {
        static const Control none{};
        const auto it = m_controls.find(nId);
        return it == m_controls.end() ? none : it->second;
    }
    bool ShowBox(std::string_view szText, BoxKind eKind)
    {
        m_boxes.push_back({std::string(szText), eKind});
        if (m_answers.empty())
            return true;
        const bool bAnswer = m_answers.front();
        m_answers.pop_front();
        return bAnswer;
    }
    void Enqueue(std::function<void()> fn)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_queue.push_back(std::move(fn));
        }
        m_cv.notify_all();
    }
    void Drain()
    {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_queue.empty())
                    return;
                fn = std::move(m_queue.front());
                m_queue.pop_front();
            }
            fn();
        }
    }

    const std::thread::id m_uiThread = std::this_thread::get_id();
    std::map<int, Control> m_controls;
    std::vector<Box> m_boxes;
    std::deque<bool> m_answers;
    std::vector<std::string> m_filters;
    std::string m_strChosenPath;

    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    int m_nWorkerWaits = 0;
    int m_nWaitingCalls = 0; // workers waiting in CallOnUi
    std::function<void(int)> m_fnAddressChanged;
};
