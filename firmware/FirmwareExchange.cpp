#include "firmware/FirmwareExchange.h"

#include "link/Crc16.h"
#include "link/Protocol.h"
#include "platform/Clock.h"

#include <cstring>

namespace {

// Data bytes after the function code of a serial reply. Codes outside the
// reply table (0xAA among them) carry none, so that a bare 01 AA CRC frame is
// recognised and nothing unknown can swallow the next reply.
int FirmwareDataLength(uint8_t byFunction)
{
    switch (byFunction) {
    case FN_BOOT_REQUEST:
    case FN_INFO: return 6;
    case FN_DOWNLOAD_END: return 1;
    case FN_NAME_VERDICT: return 5;
    default: return 0;
    }
}

void PutBE32(uint8_t* p, uint32_t dwValue)
{
    p[0] = static_cast<uint8_t>(dwValue >> 24);
    p[1] = static_cast<uint8_t>(dwValue >> 16);
    p[2] = static_cast<uint8_t>(dwValue >> 8);
    p[3] = static_cast<uint8_t>(dwValue);
}

} // namespace

CFirmwareExchange::CFirmwareExchange(IFirmwarePageServices& services)
    : CPageExchange(&FirmwareDataLength), m_services(services)
{
}

CFirmwareExchange::~CFirmwareExchange()
{
    // The worker calls into this object until it ends.
    EndWorker();
}

void CFirmwareExchange::EndPreviousRun()
{
    // The page's START is enabled again while the last run still walks through
    // its loop end; its mode and ring must not mix with the new run's.
    if (IsWorkerAlive())
        EndWorker();
}

void CFirmwareExchange::SetWorkMode(WorkMode eMode)
{
    m_nWorkMode.store(eMode);
    m_services.OnWorkMode(eMode);
}

bool CFirmwareExchange::BeginRun(const LinkSettings& link, const ImageTarget& image, WorkMode eMode, bool bVerify)
{
    if (image.dwSize == 0 || !image.pImage) {
        m_services.ShowMessage(FirmwareMessage::NoImage);
        return false;
    }
    EndPreviousRun();
    m_image = image;
    SetWorkMode(eMode);
    m_bUserStop.store(0);
    m_bEndReported.store(false);
    m_bVerifyRun.store(bVerify);
    m_bVerifyAnswered.store(false);
    m_bBootAnswerQueued.store(false);
    if (!bVerify)
        m_services.RefreshControls();
    m_worker.Start(link);
    return true;
}

bool CFirmwareExchange::Start(const LinkSettings& link, const ImageTarget& image, bool bBootLoader)
{
    return BeginRun(link, image, bBootLoader ? WORK_BOOT_LOADER_DOWNLOAD : WORK_APPLICATION_DOWNLOAD, false);
}

bool CFirmwareExchange::StartVerify(const LinkSettings& link, const ImageTarget& image)
{
    return BeginRun(link, image, WORK_APPLICATION_DOWNLOAD, true);
}

void CFirmwareExchange::BeginOffline(uint8_t byFrameMode, WorkMode eMode, const ImageTarget& image)
{
    m_image = image;
    m_nWorkMode.store(eMode);
    m_bUserStop.store(0);
    m_bResend.store(0);
    m_dwFlashAddr.store(0);
    m_bEndReported.store(false);
    m_bVerifyRun.store(false);
    m_bBootAnswerQueued.store(false);
    BeginOfflineFraming(byFrameMode);
}

void CFirmwareExchange::Stop()
{
    m_bUserStop.store(1);
    Pause(500);
    SendStopRequest();
    Pause(500);
    SetWorkMode(WORK_NONE);
    m_services.RefreshControls();
    m_services.SetProgressPos(0);
    EndDownload(DownloadEnd::StoppedByTechnician, 0);
    m_worker.RequestStop();
}

void CFirmwareExchange::OnPageDestroy()
{
    m_worker.RequestStop();
    for (int i = 0; i < 5; ++i)
        Pause(100);
}

void CFirmwareExchange::EndDownload(DownloadEnd eEnd, int nStatus)
{
    if (!m_bEndReported.exchange(true))
        m_services.OnDownloadEnd(eEnd, nStatus);
}

void CFirmwareExchange::SendInfoRequest()
{
    const uint8_t unit[2] = {UNIT_ADDRESS, FN_INFO};
    m_worker.QueueUnit(unit, sizeof unit);
}

void CFirmwareExchange::SendBootAnswer(uint8_t byDownload)
{
    const uint8_t unit[3] = {UNIT_ADDRESS, FN_BOOT_ANSWER, byDownload};
    m_worker.QueueUnit(unit, sizeof unit);
}

void CFirmwareExchange::SendDownloadStart()
{
    uint8_t unit[8] = {UNIT_ADDRESS, FN_DOWNLOAD_START};
    PutBE32(unit + 2, m_image.dwSize);
    PutBE16(unit + 6, m_image.wCrc);
    m_worker.QueueUnit(unit, sizeof unit);
}

void CFirmwareExchange::SendNextBlock()
{
    const uint32_t dwAddr = m_dwFlashAddr.load();
    const uint32_t dwOffset = dwAddr - m_image.dwBase;
    const uint32_t dwLeft = m_image.dwSize - dwOffset;
    uint32_t n = dwLeft <= BLOCK_SIZE ? dwLeft : BLOCK_SIZE;
    // Replies may arrive in any order; whatever they did to the address, no
    // byte is read from outside the image buffer.
    if (dwOffset >= IMAGE_CAPACITY)
        n = 0;
    else if (n > IMAGE_CAPACITY - dwOffset)
        n = IMAGE_CAPACITY - dwOffset;

    uint8_t unit[8 + BLOCK_SIZE] = {UNIT_ADDRESS, FN_DATA_BLOCK};
    PutBE32(unit + 2, dwAddr);
    PutBE16(unit + 6, n);
    if (n)
        std::memcpy(unit + 8, m_image.pImage + dwOffset, n);
    m_worker.QueueUnit(unit, static_cast<int>(8 + n));

    m_dwFlashAddr.store(dwAddr + n);
    const uint32_t dwSent = dwOffset + n;
    m_services.OnDownloadProgress(dwSent, m_image.dwSize);
    m_services.SetProgressPos(static_cast<int>(dwSent));
}

void CFirmwareExchange::SendDownloadEnd()
{
    const uint8_t unit[2] = {UNIT_ADDRESS, FN_DOWNLOAD_END};
    m_worker.QueueUnit(unit, sizeof unit);
}

void CFirmwareExchange::SendStopRequest()
{
    const uint8_t unit[2] = {UNIT_ADDRESS, FN_STOP};
    m_worker.QueueUnit(unit, sizeof unit);
}

void CFirmwareExchange::OnReply(ReplyCheck eCheck, const ReplyView& view)
{
    // Any whole frame, a damaged one too, shows that the board is there.
    if (!m_bBoardAnswered.load()) {
        m_bBoardAnswered.store(true);
        if (m_dwSilenceShown.load() > 0)
            m_services.OnBoardSilence(0, false);
    }
    switch (eCheck) {
    case ReplyCheck::CrcError:
        m_services.ShowMessage(FirmwareMessage::ReplyCorrupt);
        return;
    case ReplyCheck::Ignored:
        return;
    case ReplyCheck::Accepted:
        break;
    }
    if (m_bVerifyRun.load()) {
        OnVerifyReply(view.byFunction, view.pData, view.nData);
        return;
    }
    const bool bSerial = IsSerialRun();
    switch (view.byFunction) {
    case FN_BOOT_REQUEST:
        if (bSerial)
            OnBootRequest(view.pData, view.nData);
        break;
    case FN_INFO:
        OnInfoReply(view.pData, view.nData);
        break;
    case FN_DOWNLOAD_START:
        OnStartReply();
        break;
    case FN_DATA_BLOCK:
        OnBlockReply();
        break;
    case FN_DOWNLOAD_END:
        // A TCP body too short to hold the status is no result.
        if (view.nData < 1)
            break;
        if (view.pData[0] == 0)
            EndDownload(DownloadEnd::Completed, 0);
        else
            EndDownload(DownloadEnd::BoardRefused, view.pData[0]);
        if (view.pData[0] == 1)
            m_services.ShowMessage(FirmwareMessage::NameRefused);
        else if (view.pData[0] == 0)
            m_services.ShowMessage(FirmwareMessage::Completed);
        m_worker.RequestStop();
        break;
    case FN_STOP:
        EndDownload(DownloadEnd::StoppedByTechnician, 0);
        m_worker.RequestStop();
        m_services.ShowMessage(FirmwareMessage::Stopped);
        m_services.SetProgressPos(0);
        break;
    case FN_NAME_VERDICT:
        OnNameReply(view.pData, view.nData);
        break;
    case FN_RESEND:
        if (bSerial)
            m_bResend.store(1);
        break;
    case FN_REJECTED:
        EndDownload(DownloadEnd::ImageMismatch, 0);
        m_worker.RequestStop();
        m_services.ShowMessage(FirmwareMessage::ImageMismatch);
        m_services.SetProgressPos(0);
        break;
    default:
        break;
    }
}

bool CFirmwareExchange::CompareFirmware(const uint8_t* pData)
{
    const FirmwareFacts board{GetBE32(pData), static_cast<uint16_t>(GetBE16(pData + 4))};
    const FirmwareFacts image{m_image.dwSize, m_image.wCrc};
    const bool bSame = board.dwSize == image.dwSize && board.wCrc == image.wCrc;
    m_services.OnFirmwareCompared(board, image, bSame);
    return bSame;
}

void CFirmwareExchange::OnVerifyReply(uint8_t byFunction, const uint8_t* pData, int nData)
{
    // Whatever else comes (a late result, a verdict) belongs to no download
    // of this run and is not acted on.
    const bool bReport =
        byFunction == FN_INFO || (byFunction == FN_BOOT_REQUEST && IsSerialRun());
    if (!bReport || nData < 6 || m_bVerifyAnswered.exchange(true))
        return;
    CompareFirmware(pData);
    m_worker.RequestStop();
}

void CFirmwareExchange::OnBootRequest(const uint8_t* pData, int nData)
{
    // After STOP no download starts; the boot-loader asks again.
    if (m_nWorkMode.load() == WORK_APPLICATION_DOWNLOAD || nData < 6 || m_bUserStop.load())
        return;
    // The boot-loader repeats its request until it hears an answer. Those it
    // sent while the last one was being answered (the question open, the
    // answer not yet written) are answered by that answer: the serial worker
    // reads before it writes, so they arrive before the answer has left.
    if (m_bBootAnswerQueued.load() && !m_worker.IsRingEmpty())
        return;
    m_bBootAnswerQueued.store(false);
    if (!CompareFirmware(pData) ||
        m_services.AskQuestion(FirmwareQuestion::SameFirmware)) {
        SendBootAnswer(1);
        SendDownloadStart();
    } else {
        // The boot-loader asks again; the page keeps waiting until STOP.
        SendBootAnswer(0);
    }
    m_bBootAnswerQueued.store(true);
}

void CFirmwareExchange::OnInfoReply(const uint8_t* pData, int nData)
{
    if (nData < 6 || m_bUserStop.load())
        return;
    if (!CompareFirmware(pData) ||
        m_services.AskQuestion(FirmwareQuestion::SameFirmware)) {
        SendDownloadStart();
        return;
    }
    EndDownload(DownloadEnd::StoppedByTechnician, 0);
    SendStopRequest();
    m_services.RefreshControls();
    Pause(5);
    m_worker.RequestStop();
}

void CFirmwareExchange::OnStartReply()
{
    if (m_bUserStop.load())
        return; // STOP came before the board accepted the start: no block goes
    m_dwFlashAddr.store(m_image.dwBase);
    m_services.SetProgressRange(0, static_cast<int>(m_image.dwSize));
    SendNextBlock();
}

void CFirmwareExchange::OnBlockReply()
{
    // The end test comes first: the last block's acknowledgement still brings
    // the end request after STOP.
    if (m_dwFlashAddr.load() - m_image.dwBase >= m_image.dwSize)
        SendDownloadEnd();
    else if (!m_bUserStop.load())
        SendNextBlock();
}

void CFirmwareExchange::OnNameReply(const uint8_t* pData, int nData)
{
    if (nData < 1)
        return;
    if (pData[0] == 2) {
        EndDownload(DownloadEnd::DeviceNameVerdict, 2);
        m_services.ShowMessage(FirmwareMessage::DeviceNameDiffers);
        StopPath();
    } else if (m_services.AskQuestion(FirmwareQuestion::Download)) {
        SendInfoRequest();
    } else {
        EndDownload(DownloadEnd::DeviceNameVerdict, pData[0]);
        StopPath();
    }
}

void CFirmwareExchange::StopPath()
{
    m_services.DisableStop();
    Pause(500);
    SetWorkMode(WORK_NONE);
    m_services.RefreshControls();
    m_services.SetProgressPos(0);
    m_worker.RequestStop();
}

void CFirmwareExchange::OnLinkUp()
{
    m_bResend.store(0);
    m_dwLinkUpAt.store(TickMs());
    m_dwSilenceShown.store(0);
    m_bBoardAnswered.store(false);
    m_services.OnLinkUp();
    // STOP pressed while the link opened: its stop request goes, nothing else.
    if (m_bUserStop.load())
        return;
    // In boot-loader mode on serial the board speaks first (0x12).
    if (!IsSerialRun() || m_nWorkMode.load() == WORK_APPLICATION_DOWNLOAD) {
        m_dwVerifyAskedAt.store(TickMs());
        SendInfoRequest();
    }
}

int CFirmwareExchange::OnIdle()
{
    if (m_bResend.exchange(0))
        m_worker.ResendLastRequest();
    if (!m_bVerifyRun.load())
        return ReportSilence();
    if (!m_bVerifyAnswered.load()) {
        const uint32_t dwWaited = TickMs() - m_dwVerifyAskedAt.load();
        if (dwWaited < VERIFY_ASK_PERIOD_MS)
            return static_cast<int>(VERIFY_ASK_PERIOD_MS - dwWaited);
        m_dwVerifyAskedAt.store(TickMs());
        SendInfoRequest();
        return static_cast<int>(VERIFY_ASK_PERIOD_MS);
    }
    // Everything else the download does follows a reply.
    return NO_DEADLINE;
}

int CFirmwareExchange::ReportSilence()
{
    if (m_bBoardAnswered.load() || m_bUserStop.load() || m_worker.StopRequested())
        return NO_DEADLINE;
    const uint32_t dwWaited = TickMs() - m_dwLinkUpAt.load();
    if (dwWaited < BOARD_SILENCE_NOTICE_MS)
        return static_cast<int>(BOARD_SILENCE_NOTICE_MS - dwWaited);
    const uint32_t dwSeconds = dwWaited / 1000;
    if (m_dwSilenceShown.exchange(dwSeconds) != dwSeconds) {
        const bool bBootLoader =
            IsSerialRun() && m_nWorkMode.load() == WORK_BOOT_LOADER_DOWNLOAD;
        m_services.OnBoardSilence(dwSeconds, bBootLoader);
    }
    return static_cast<int>(1000 - dwWaited % 1000);
}

void CFirmwareExchange::OnLoopEnd()
{
    // A read-back has no page display to return to idle.
    if (m_bVerifyRun.load()) {
        SetWorkMode(WORK_NONE);
        return;
    }
    m_services.DisableStop();
    Pause(500);
    Pause(1000);
    SetWorkMode(WORK_NONE);
    m_services.RefreshControls();
    Pause(500);
}

void CFirmwareExchange::Pause(uint32_t dwMs)
{
    SleepMs(dwMs);
}

void CFirmwareExchange::OnLinkFailure(LinkFailure eFailure)
{
    m_services.OnLinkFailure(eFailure);
    // The page stays in its running display until STOP.
    switch (eFailure) {
    case LinkFailure::Socket: m_services.ShowMessage(FirmwareMessage::SocketFailed); break;
    case LinkFailure::Connection: m_services.ShowMessage(FirmwareMessage::ConnectionFailed); break;
    case LinkFailure::SerialPort: m_services.ShowMessage(FirmwareMessage::SerialPortFailed); break;
    }
}

void CFirmwareExchange::OnLinkLost()
{
    EndDownload(DownloadEnd::LinkLost, 0);
}
