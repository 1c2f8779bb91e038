#include "link/PageWorker.h"

#include "link/LinkGlobals.h"
#include "platform/Clock.h"

CPageWorker::CPageWorker(IPageWorkerHooks& hooks) : m_hooks(hooks) { m_txRing.pWake = &m_wake; }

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

void CPageWorker::Start()
{
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        // The previous run has left its loop by now (the start handlers wait
        // for it or refuse); only its last steps may remain.
        if (m_thread.joinable())
            m_thread.join();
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
    if (g_bUseLan.load()) {
        g_byFrameMode.store(FRAME_MODE_TCP);
        RunLanWorker();
    } else {
        g_byFrameMode.store(FRAME_MODE_RTU);
        RunSerialWorker();
    }
    m_hooks.OnThreadProcEnd();
    m_bRunning.store(0);
    m_bThreadAlive.store(false);
}

void CPageWorker::RunLanWorker()
{
    const IPageWorkerHooks::Variant variant = m_hooks.GetVariant();
    CLANManager LAN;
    LanPacket lan_data;
    TcpFrameReceiver receiver;
    receiver.Clear();
    m_hooks.OnBeforeOpen();

    SocketThreadInit();
    if (!LAN.ConnectTo(g_dwDeviceIp.load(), g_nDevicePort.load())) {
        m_hooks.OnLinkFailure(LinkFailure::Socket);
        return;
    }
    m_txRing.Reset();

    // The wait keeps its 10 ms steps (a frame queued meanwhile must not
    // shorten them); a stop ends it, and the run, at the next step.
    int nTests = 0;
    for (;;) {
        LAN.PumpEvents(0);
        if (LAN.IsConnected())
            break;
        if (m_bStop.load()) {
            LAN.CloseLink();
            m_hooks.OnLoopEnd();
            return;
        }
        SleepMs(10);
        if (++nTests > variant.nConnectWaitLimit) {
            m_hooks.OnLinkFailure(LinkFailure::Connection);
            return;
        }
    }
    // A stop raised while the link opened: nothing starts, the loop ends once
    // what was queued (the firmware page's stop request) has left.
    if (!m_bStop.load())
        m_hooks.OnLinkUp();

    bool bLost = false;
    bool bJustSent = false;
    bool bJustReplied = false;
    for (;;) {
        if (!LAN.IsConnected()) {
            LAN.PumpEvents(0);
            if (!bLost && !LAN.IsConnected()) {
                bLost = true;
                m_hooks.OnLinkLost();
            }
        }
        if (m_bStop.load() && m_txRing.IsEmpty())
            break;
        // Right after a send the reply cannot be there yet: the wait below
        // learns of it without a receive that finds nothing.
        const bool bMayReceive = !bJustSent && !(bJustReplied && !m_txRing.IsEmpty());
        bJustSent = false;
        bJustReplied = false;
        if (bMayReceive && LAN.ReceiveData(&lan_data)) {
            for (int i = 0; i < lan_data.nLength; ++i) {
                if (receiver.FeedByte(lan_data.data[i])) {
                    m_hooks.OnReply(receiver.nRecvBuff, receiver.nBodyCount);
                    // The rest of this block is dropped; the board answers
                    // one request with one reply, so the request the reply
                    // brought goes out before the socket is asked again.
                    bJustReplied = true;
                    break;
                }
            }
            continue;
        }
        if (!m_txRing.IsEmpty()) {
            lan_data.nLength = DrainTxRing(m_txRing, lan_data.data);
            LAN.SendData(&lan_data);
            bJustSent = true;
            continue;
        }
        // Announced before the idle work's last look: a frame or a stop that
        // comes after it ends the wait at once.
        m_wake.BeginWait();
        const int nWaitMs = m_hooks.OnIdle(nullptr, nullptr, 0);
        if (m_txRing.IsEmpty() && !m_bStop.load())
            LAN.WaitReadable(nWaitMs, &m_wake);
        m_wake.EndWait();
    }
    LAN.CloseLink();
    m_hooks.OnLoopEnd();
}

void CPageWorker::WriteSerialFrame(CSerialComm& serial, const uint8_t* pFrame, int nCount)
{
    const uint32_t dwPause = m_hooks.GetVariant().dwSerialWritePause;
    if (dwPause)
        SleepMs(dwPause);
    serial.Purge();
    serial.Write(pFrame, nCount);
}

void CPageWorker::OnBeforeWrite()
{
    // The receiver looks at the flag byte to see an unfinished frame, so it
    // goes first; the flags are cleared after it, as at the start of a run.
    m_hooks.ResetSerialReceiver();
    g_byRtuRxState.store(0);
}

void CPageWorker::RunSerialWorker()
{
    CSerialComm serial;
    uint8_t nTempBuff[TX_RING_SIZE];
    uint8_t nReadBuff[CSerialComm::READ_BUFFER_SIZE];
    int nLastSent = 0;
    g_byRtuRxState.store(0);
    m_hooks.ResetSerialReceiver();
    m_hooks.OnBeforeOpen();

    if (!serial.Open(g_szComPort, 115200, 0, 8, 0)) {
        m_hooks.OnLinkFailure(LinkFailure::SerialPort);
        return;
    }
    serial.SetWriteListener(this);
    m_txRing.Reset();
    if (!m_bStop.load())
        m_hooks.OnLinkUp();

    for (;;) {
        if (m_bStop.load() && m_txRing.IsEmpty())
            break;
        const int nRead = serial.Read(nReadBuff);
        if (nRead > 0) {
            for (int i = 0; i < nRead; ++i)
                m_hooks.OnSerialByte(nReadBuff[i]);
            continue;
        }
        if (!m_txRing.IsEmpty()) {
            nLastSent = DrainTxRing(m_txRing, nTempBuff);
            WriteSerialFrame(serial, nTempBuff, nLastSent);
            continue;
        }
        m_wake.BeginWait();
        const int nWaitMs = m_hooks.OnIdle(&serial, nTempBuff, nLastSent);
        if (m_txRing.IsEmpty() && !m_bStop.load())
            serial.WaitReadable(nWaitMs, &m_wake);
        m_wake.EndWait();
    }
    serial.Close();
    m_hooks.OnLoopEnd();
}
