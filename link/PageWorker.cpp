#include "link/PageWorker.h"

#include "link/Protocol.h"
#include "link/RunLink.h"
#include "platform/Clock.h"

CPageWorker::CPageWorker(IPageWorkerHooks& hooks, CRtuReceiver::LengthRule rule) : m_hooks(hooks), m_framing(rule)
{
    m_txRing.pWake = &m_wake;
}

CPageWorker::~CPageWorker()
{
    // The hooks' owner stops and joins in its own destructor, while the hooks
    // still exist; this is the last guard.
    JoinWorker();
}

void CPageWorker::JoinWorker()
{
    std::lock_guard<std::mutex> guard(m_threadLock);
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void CPageWorker::Start(const LinkSettings& settings)
{
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        // The previous run has left its loop by now (the start handlers wait
        // for it or refuse); only its last steps may remain.
        if (m_thread.joinable())
            m_thread.join();
        m_settings = settings;
        // Set here, before the thread exists: a stop raised from now on
        // belongs to this run, and a second start sees the run at once.
        m_bStop.store(0);
        m_bRunning.store(1);
        m_bThreadAlive.store(true);
        m_thread = std::thread([this] { ThreadProc(); });
    }
    SleepMs(50);
}

void CPageWorker::RequestStop()
{
    m_bStop.store(1);
    m_wake.Raise();
}

void CPageWorker::ThreadProc()
{
    m_hooks.OnThreadProcStart();
    TraceRunStart();
    if (m_settings.bUseLan) {
        CLanRunLink link;
        RunLink(link);
    } else {
        CSerialRunLink link;
        RunLink(link);
    }
    m_hooks.OnThreadProcEnd();
    m_bRunning.store(0);
    m_bThreadAlive.store(false);
    if (CWakeUp* pWake = m_pEndWake.load())
        pWake->Raise();
}

bool CPageWorker::WaitForConnection(IRunLink& link, int nLimit)
{
    // The wait keeps its 10 ms steps (a frame queued meanwhile must not
    // shorten them); a stop ends it, and the run, at the next step.
    int nTests = 0;
    while (!link.IsUp()) {
        if (m_bStop.load()) {
            link.Close();
            m_hooks.OnLoopEnd();
            return false;
        }
        SleepMs(10);
        if (++nTests > nLimit) {
            m_hooks.OnLinkFailure(LinkFailure::Connection);
            return false;
        }
    }
    return true;
}

void CPageWorker::WriteRequest(IRunLink& link, const uint8_t* pFrame, int nCount)
{
    if (link.LinkSteps().bWriteWithPause) {
        const uint32_t dwPause = m_hooks.GetVariant().dwSerialWritePause;
        if (dwPause)
            SleepMs(dwPause);
        link.Purge();
    }
    // Whatever is left of an earlier reply can no longer be of use.
    m_framing.BeforeWrite();
    link.Write(pFrame, nCount);
}

void CPageWorker::ResendLastRequest()
{
    if (!m_pLink || !m_pLink->LinkSteps().bResends)
        return;
    m_pLink->Purge();
    m_framing.BeforeWrite();
    m_pLink->Write(m_lastRequest, m_nLastRequest);
}

bool CPageWorker::DeliverReceived(const uint8_t* pData, int nCount)
{
    const bool bOneReplyPerBlock = m_framing.Record().bOneReplyPerBlock;
    for (int i = 0; i < nCount; ++i) {
        if (!m_framing.FeedByte(pData[i]))
            continue;
        ReplyView view;
        const ReplyCheck eCheck = m_framing.CheckReply(view);
        m_hooks.OnReply(eCheck, view);
        if (bOneReplyPerBlock)
            return true;
    }
    return false;
}

void CPageWorker::ReceiveOffline(const uint8_t* pData, int nCount)
{
    DeliverReceived(pData, nCount);
}

void CPageWorker::RunLink(IRunLink& link)
{
    const IRunLink::Steps& steps = link.LinkSteps();
    const FramingRecord& framing = FramingFor(steps.byFrameMode);
    m_framing.Begin(steps.byFrameMode);
    m_nLastRequest = 0;
    m_hooks.OnBeforeOpen();

    LinkFailure eFailure = LinkFailure::Socket;
    if (!link.Open(m_settings, eFailure)) {
        m_hooks.OnLinkFailure(eFailure);
        return;
    }
    m_txRing.Reset();
    if (steps.bWaitsForConnection && !WaitForConnection(link, m_hooks.GetVariant().nConnectWaitLimit))
        return;
    // A stop raised while the link opened: nothing starts, the loop ends once
    // what was queued (the firmware page's stop request) has left.
    if (!m_bStop.load())
        m_hooks.OnLinkUp();
    m_pLink = &link;

    uint8_t received[LAN_PACKET_SIZE];
    bool bLost = false;
    bool bJustSent = false;
    bool bJustReplied = false;
    for (;;) {
        if (!bLost && !link.IsUp()) {
            bLost = true;
            m_hooks.OnLinkLost();
        }
        if (m_bStop.load() && m_txRing.IsEmpty())
            break;
        // Where a reply ends its block, right after a send the reply cannot
        // be there yet: the wait below learns of it without a receive that
        // finds nothing; and the request a reply brought goes out before the
        // link is asked again.
        const bool bMayReceive = !bJustSent && !(bJustReplied && !m_txRing.IsEmpty());
        bJustSent = false;
        bJustReplied = false;
        const int nRead = bMayReceive ? link.Read(received, sizeof received) : 0;
        if (nRead > 0) {
            bJustReplied = DeliverReceived(received, nRead);
            continue;
        }
        if (!m_txRing.IsEmpty()) {
            m_nLastRequest = DrainTxRing(m_txRing, m_lastRequest);
            m_nRequestsTaken.fetch_add(1);
            WriteRequest(link, m_lastRequest, m_nLastRequest);
            bJustSent = framing.bOneReplyPerBlock;
            continue;
        }
        // Announced before the idle work's last look: a frame or a stop that
        // comes after it ends the wait at once.
        m_wake.BeginWait();
        const int nWaitMs = m_hooks.OnIdle();
        if (m_txRing.IsEmpty() && !m_bStop.load())
            link.Wait(nWaitMs, &m_wake);
        m_wake.EndWait();
    }
    m_pLink = nullptr;
    link.Close();
    m_hooks.OnLoopEnd();
}
