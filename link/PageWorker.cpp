#include "link/PageWorker.h"

#include "link/LinkGlobals.h"
#include "platform/Clock.h"

CPageWorker::~CPageWorker()
{
    // Pages stop and join their worker in their own destructor, while the
    // hooks still exist; this is the last guard.
    JoinWorker();
}

void CPageWorker::JoinWorker()
{
    std::lock_guard<std::mutex> guard(m_threadLock);
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void CPageWorker::StartThreadProc()
{
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        // The previous run has left its loop by now (the start handlers refuse
        // while it runs); only its last steps may remain.
        if (m_thread.joinable())
            m_thread.join();
        m_bThreadAlive.store(true);
        m_thread = std::thread([this] { ThreadProc(); });
    }
    SleepMs(50);
}

void CPageWorker::ThreadProc()
{
    OnThreadProcStart();
    if (g_bUseLan.load()) {
        g_byFrameMode.store(FRAME_MODE_TCP);
        RunLanWorker();
    } else {
        g_byFrameMode.store(FRAME_MODE_RTU);
        RunSerialWorker();
    }
    OnThreadProcEnd();
    m_bThreadAlive.store(false);
}

void CPageWorker::RunLanWorker()
{
    const Variant variant = GetVariant();
    CLANManager LAN;
    LanPacket lan_data;
    TcpFrameReceiver receiver;
    receiver.Clear();
    OnBeforeOpen();

    SocketThreadInit();
    if (!LAN.ConnectTo(g_dwDeviceIp.load(), g_nDevicePort.load())) {
        OnLinkFailure(LinkFailure::Socket);
        return;
    }
    m_txRing.Reset();

    int nTests = 0;
    while (!LAN.IsConnected()) {
        LAN.PumpEvents(0);
        SleepMs(10);
        if (++nTests > variant.nConnectWaitLimit) {
            OnLinkFailure(LinkFailure::Connection);
            return;
        }
    }
    OnLinkUp();

    bool bQuietWait = false;
    for (;;) {
        // Once connected, the peer's close is learnt by the receive itself;
        // polling for it on every pass would only cost a system call.
        if (!LAN.IsConnected())
            LAN.PumpEvents(0);
        if (m_bStop.load() && m_txRing.IsEmpty())
            break;
        bool bIdle = false;
        // After a wait that saw nothing arrive, a receive would only say so
        // again; skipping it keeps an idle pass to one system call.
        const bool bMayHaveBytes = !bQuietWait;
        bQuietWait = false;
        if (bMayHaveBytes && LAN.ReceiveData(&lan_data)) {
            for (int i = 0; i < lan_data.nLength; ++i) {
                if (receiver.FeedByte(lan_data.data[i])) {
                    OnReply(receiver.nRecvBuff, receiver.nBodyCount);
                    break; // the rest of this block is dropped
                }
            }
        } else if (!m_txRing.IsEmpty()) {
            lan_data.nLength = DrainTxRing(m_txRing, lan_data.data);
            LAN.SendData(&lan_data);
        } else {
            bIdle = OnIdle(nullptr, nullptr, 0);
        }
        // Waits of at most 1 ms that end once there is something to do.
        if ((bIdle || variant.bWaitAtEndOfLanPass) && m_txRing.IsEmpty())
            bQuietWait = !LAN.WaitReadable(1) && LAN.IsConnected();
    }
    LAN.CloseLink();
    OnLoopEnd();
}

void CPageWorker::WriteSerialFrame(CSerialComm& serial, const uint8_t* pFrame, int nCount)
{
    const uint32_t dwPause = GetVariant().dwSerialWritePause;
    if (dwPause)
        SleepMs(dwPause);
    serial.Purge();
    serial.Write(pFrame, nCount);
}

void CPageWorker::RunSerialWorker()
{
    CSerialComm serial;
    uint8_t nTempBuff[TX_RING_SIZE];
    uint8_t nReadBuff[CSerialComm::READ_BUFFER_SIZE];
    int nLastSent = 0;
    g_byRtuRxState.store(0);
    ResetSerialReceiver();
    OnBeforeOpen();

    if (!serial.Open(g_szComPort, 115200, 0, 8, 0)) {
        OnLinkFailure(LinkFailure::SerialPort);
        return;
    }
    m_txRing.Reset();
    OnLinkUp();

    for (;;) {
        if (m_bStop.load() && m_txRing.IsEmpty())
            break;
        const int nRead = serial.Read(nReadBuff);
        if (nRead > 0) {
            for (int i = 0; i < nRead; ++i)
                OnSerialByte(nReadBuff[i]);
        } else if (!m_txRing.IsEmpty()) {
            nLastSent = DrainTxRing(m_txRing, nTempBuff);
            WriteSerialFrame(serial, nTempBuff, nLastSent);
        } else if (OnIdle(&serial, nTempBuff, nLastSent) && m_txRing.IsEmpty()) {
            serial.WaitReadable(1);
        }
        if (m_txRing.IsEmpty())
            serial.WaitReadable(1);
    }
    serial.Close();
    OnLoopEnd();
}
