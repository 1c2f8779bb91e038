/*
 * Gives the exchange tests control of both sides of the tool: a page that logs what it is shown
 * and answers questions from a script, and two peers that play the board. Select points the link
 * globals at a peer; after the run starts, ReadRequest takes one frame off the link, checks its
 * framing and returns the bare unit, so serial and TCP requests compare with the same expected
 * bytes. A TCP reply reuses the identifier that ReadRequest stored, so the request must be read
 * before Reply is called. The page's log and scripted answers are shared between threads under
 * m_lock.
 */
#include "ExchangeTestSupport.h"

#include "firmware/FirmwareImage.h"
#include "pages/ImageStore.h"
#include "pages/LinkChoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fwtest {

namespace {

// Uses the steady clock, so a change of the system time cannot stretch or cut a deadline.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Data bytes that follow the function code of each request, for the board's
// reading of the tool's frames. 0x17 adds its own count.
int RequestDataLength(uint8_t byFunction)
{
    switch (byFunction) {
    case 0x13:
    case 0x18:
    case 0x19: return 0;
    case 0xA2: return 1;
    // 0x16 carries a 4-byte size and a 2-byte CRC. 0x17 carries a 4-byte address and a 2-byte
    // count, and ReadRequest then reads that many bytes more.
    case 0x16:
    case 0x17: return 6;
    default: return -1;
    }
}

} // namespace

// ---------------------------------------------------------------------------

void CRecordingPage::ScriptAnswers(std::initializer_list<bool> answers, bool bDefault)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Replaces answers left from an earlier script rather than adding to them.
    m_answers.assign(answers.begin(), answers.end());
    m_bDefault = bDefault;
}

void CRecordingPage::Record(PageEvent event)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(std::move(event));
}

void CRecordingPage::MessageBoxOk(const char* szText) { Record({PageEvent::Ok, szText, 0}); }

bool CRecordingPage::MessageBoxYesNo(const char* szText)
{
    // Locks here instead of calling Record, because std::mutex is not recursive and the question
    // and its answer are handled under one lock. After ScriptAnswers({false, true}) three
    // questions get false, true and then the default, false.
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back({PageEvent::YesNo, szText, 0});
    if (m_answers.empty())
        return m_bDefault;
    const bool bAnswer = m_answers.front();
    m_answers.pop_front();
    return bAnswer;
}

void CRecordingPage::SetProgressRange(int nLower, int nUpper)
{
    // The event has room for one number, the upper bound, so the lower one is checked on the spot.
    EXPECT_EQ(nLower, 0);
    Record({PageEvent::Range, "", nUpper});
}

void CRecordingPage::SetProgressPos(int nPos) { Record({PageEvent::Pos, "", nPos}); }
void CRecordingPage::SetStatusText(const char* szText) { Record({PageEvent::Status, szText, 0}); }
void CRecordingPage::DisableStop() { Record({PageEvent::DisableStop, "", 0}); }
// Records no event itself. RefreshControls logs the mode stored here, so the mode must be set
// before the refresh for a run to show as 2 and then 0.
void CRecordingPage::OnWorkMode(WorkMode eMode) { g_nWorkMode.store(eMode); }
void CRecordingPage::RefreshControls() { Record({PageEvent::Refresh, "", g_nWorkMode.load()}); }
void CRecordingPage::OnLinkUp() { Record({PageEvent::LinkUp, "", 0}); }
void CRecordingPage::OnLinkFailure(LinkFailure eFailure)
{
    Record({PageEvent::LinkFailed, "", static_cast<int>(eFailure)});
}
void CRecordingPage::OnDownloadProgressShown(uint32_t dwSent, uint32_t dwTotal)
{
    Record({PageEvent::Progress, std::to_string(dwSent) + "/" + std::to_string(dwTotal), static_cast<int>(dwSent)});
}
// The kind and the status share one number, which stays unambiguous while the status is between 0
// and 999.
void CRecordingPage::OnDownloadEnd(DownloadEnd eEnd, int nStatus) { Record({PageEvent::End, "", EndValue(eEnd, nStatus)}); }
void CRecordingPage::OnFirmwareCompared(const FirmwareFacts& board, const FirmwareFacts& image, bool bSame)
{
    char szText[64];
    // Tests compare this text literally. With ten-digit sizes and four-digit CRCs it takes 43
    // characters, so it fits the buffer.
    std::snprintf(szText, sizeof szText, "board %u/%04X image %u/%04X", board.dwSize, board.wCrc, image.dwSize,
                  image.wCrc);
    Record({PageEvent::Compared, szText, bSame ? 1 : 0});
}

std::vector<PageEvent> CRecordingPage::Events()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Returns a copy, so callers can walk it without the lock while the worker goes on recording.
    return m_events;
}

std::vector<std::string> CRecordingPage::Texts(PageEvent::Kind eKind)
{
    std::vector<std::string> texts;
    // Must run without m_lock held, since Events takes it.
    for (const PageEvent& event : Events())
        if (event.eKind == eKind)
            texts.push_back(event.strText);
    return texts;
}

std::vector<int> CRecordingPage::Values(PageEvent::Kind eKind)
{
    std::vector<int> values;
    for (const PageEvent& event : Events())
        if (event.eKind == eKind)
            values.push_back(event.nValue);
    return values;
}

size_t CRecordingPage::EventCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events.size();
}

bool CRecordingPage::WaitForText(PageEvent::Kind eKind, const std::string& strText, int nTimeoutMs)
{
    // Each poll looks at a fresh copy of the whole log, so a text recorded before the call counts
    // too. The match is on the full string.
    return WaitUntil(
        [&] {
            const std::vector<std::string> texts = Texts(eKind);
            return std::find(texts.begin(), texts.end(), strText) != texts.end();
        },
        nTimeoutMs);
}

// ---------------------------------------------------------------------------

Bytes Rtu(Bytes unit)
{
    // Computed before anything is appended, so the CRC covers the unit alone. A CRC of 0x1234 goes
    // out as 34 12.
    const uint16_t wCrc = TestCrc(unit);
    unit.push_back(static_cast<uint8_t>(wCrc & 0xFF));
    unit.push_back(static_cast<uint8_t>(wCrc >> 8));
    return unit;
}

Bytes Tcp(uint16_t wId, const Bytes& unit)
{
    // Identifier, protocol 0, then the length, which counts the unit with its address byte.
    // Identifier 5 with unit 01 16 gives 00 05 00 00 00 02 01 16.
    Bytes frame = {static_cast<uint8_t>(wId >> 8), static_cast<uint8_t>(wId), 0, 0,
                   static_cast<uint8_t>(unit.size() >> 8), static_cast<uint8_t>(unit.size())};
    frame.insert(frame.end(), unit.begin(), unit.end());
    return frame;
}

Bytes Be32(uint32_t dwValue)
{
    return {static_cast<uint8_t>(dwValue >> 24), static_cast<uint8_t>(dwValue >> 16), static_cast<uint8_t>(dwValue >> 8),
            static_cast<uint8_t>(dwValue)};
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes InfoRequest() { return {0x01, 0x13}; }
Bytes StopRequest() { return {0x01, 0x19}; }
Bytes EndRequest() { return {0x01, 0x18}; }

Bytes StartRequest(uint32_t dwSize, uint16_t wCrc)
{
    // The image CRC travels high byte first, unlike the frame CRC that Rtu appends. A size of 1000
    // gives 01 16 00 00 03 E8 and then the CRC.
    return Cat({{0x01, 0x16}, Be32(dwSize), {static_cast<uint8_t>(wCrc >> 8), static_cast<uint8_t>(wCrc)}});
}

Bytes BlockRequest(uint32_t dwAddress, const uint8_t* pData, uint16_t nCount)
{
    // The count is sent as a field and also sets how many bytes are taken from pData. 200 bytes
    // for 0x4320 give 01 17 00 00 43 20 00 C8 followed by the data.
    return Cat({{0x01, 0x17}, Be32(dwAddress), {static_cast<uint8_t>(nCount >> 8), static_cast<uint8_t>(nCount)},
                Bytes(pData, pData + nCount)});
}

void LoadPatternImage(uint32_t dwSize, uint32_t dwBase, uint32_t dwSeed)
{
    // Clears the whole buffer first, so a shorter image leaves no bytes of a longer one behind it.
    // dwSize must not exceed IMAGE_CAPACITY.
    std::memset(g_FirmwareImage, 0xFF, IMAGE_CAPACITY);
    // The xorshift steps below would keep a zero state at zero for ever; the added constant makes
    // seed 0 start at 12345. The same seed and size give the same image again.
    uint32_t x = dwSeed * 2654435761u + 12345;
    for (uint32_t i = 0; i < dwSize; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        g_FirmwareImage[i] = static_cast<uint8_t>(x);
    }
    g_dwImageSize = dwSize;
    g_dwImageBase = dwBase;
    // Covers the dwSize pattern bytes only, not the 0xFF filling after them.
    g_wImageCrc = TestCrc(Bytes(g_FirmwareImage, g_FirmwareImage + dwSize));
}

std::string WriteImageFile(const std::string& strName)
{
    const std::string strPath = TempPath(strName);
    // The stream is flushed and closed when the function returns, so the caller can open the path
    // at once.
    std::ofstream out(strPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(g_FirmwareImage), g_dwImageSize);
    return strPath;
}

// ---------------------------------------------------------------------------

CPtyPeer::CPtyPeer()
{
    if (!m_pty.IsOpen())
        ADD_FAILURE() << m_pty.Error();
}

void CPtyPeer::Select()
{
    g_bUseLan.store(0);
    SelectComPort(PortName().c_str());
}

bool CPtyPeer::ReadBytes(uint8_t* p, size_t n, int nTimeoutMs)
{
    // Until the tool opens its end (and after it closes it) the master reads
    // EIO; that is no data yet.
    size_t nDone = 0;
    const int64_t nDeadline = NowMs() + nTimeoutMs;
    while (nDone < n) {
        const ssize_t nRead = read(m_pty.Master(), p + nDone, n - nDone);
        if (nRead > 0) {
            nDone += static_cast<size_t>(nRead);
            continue;
        }
        // Checked only after a read that brought nothing, so bytes already waiting are still taken
        // once the time is up.
        if (NowMs() > nDeadline)
            return false;
        pollfd pfd {m_pty.Master(), POLLIN, 0};
        // With the tool's end closed, poll reports the hang-up at once instead of waiting; the
        // sleep keeps the loop from spinning.
        if (poll(&pfd, 1, 2) <= 0 || (pfd.revents & POLLHUP))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::optional<Bytes> CPtyPeer::ReadRequest(int nTimeoutMs)
{
    // A serial frame has no length field, so the function code decides how much to read next. Each
    // of the up to four reads gets the full timeout of its own.
    uint8_t head[2];
    if (!ReadBytes(head, 2, nTimeoutMs))
        return std::nullopt;
    Bytes frame(head, head + 2);
    EXPECT_EQ(head[0], 0x01) << "unit address";
    int nData = RequestDataLength(head[1]);
    if (nData < 0) {
        ADD_FAILURE() << "unknown request function " << int(head[1]);
        return std::nullopt;
    }
    frame.resize(2 + static_cast<size_t>(nData));
    if (nData && !ReadBytes(frame.data() + 2, static_cast<size_t>(nData), nTimeoutMs))
        return std::nullopt;
    if (head[1] == 0x17) {
        // The count sits behind address, function and the 4-byte block address. 01 90 means 400,
        // so the frame grows to 408 bytes.
        const size_t nCount = (frame[6] << 8) | frame[7];
        frame.resize(8 + nCount);
        if (nCount && !ReadBytes(frame.data() + 8, nCount, nTimeoutMs))
            return std::nullopt;
    }
    uint8_t crc[2];
    if (!ReadBytes(crc, 2, nTimeoutMs))
        return std::nullopt;
    const uint16_t wCrc = TestCrc(frame);
    // A wrong CRC fails the test, but the unit is still returned and the run can go on.
    EXPECT_EQ(crc[0], wCrc & 0xFF) << "CRC low byte first";
    EXPECT_EQ(crc[1], wCrc >> 8);
    // Kept with its CRC so that a test can compare a resent frame byte for byte, while the
    // returned unit leaves the CRC out.
    m_lastFrame = frame;
    m_lastFrame.push_back(crc[0]);
    m_lastFrame.push_back(crc[1]);
    return frame;
}

void CPtyPeer::SendRaw(const Bytes& bytes, size_t nPiece)
{
    // Zero means everything in one piece. Nine bytes with nPiece 3 go out as three pieces with two
    // gaps.
    if (nPiece == 0)
        nPiece = bytes.size();
    for (size_t nPos = 0; nPos < bytes.size();) {
        const size_t nEnd = std::min(bytes.size(), nPos + nPiece);
        // One write may take only part of a piece, so this repeats until the piece is complete;
        // otherwise a gap could fall in the wrong place.
        while (nPos < nEnd) {
            const ssize_t n = write(m_pty.Master(), bytes.data() + nPos, nEnd - nPos);
            if (n > 0)
                nPos += static_cast<size_t>(n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A gap long enough that the tool reads each piece on its own.
        if (nPos < bytes.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

Bytes CPtyPeer::ReadRest(int nQuietMs)
{
    Bytes rest;
    uint8_t buffer[4096];
    int64_t nLast = NowMs();
    // The quiet time starts again with every arrival. A closed tool end also looks like silence
    // here, so it ends the wait in the same way.
    while (NowMs() - nLast < nQuietMs) {
        const ssize_t n = read(m_pty.Master(), buffer, sizeof buffer);
        if (n > 0) {
            rest.insert(rest.end(), buffer, buffer + n);
            nLast = NowMs();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return rest;
}

// ---------------------------------------------------------------------------

CTcpPeer::CTcpPeer()
{
    // Close-on-exec keeps a child program from inheriting the socket and holding the port open.
    m_nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname below finds out which, and Select hands
    // it to the tool.
    addr.sin_port = 0;
    socklen_t nLen = sizeof addr;
    if (m_nListen < 0 || bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_nListen, 4) != 0 || getsockname(m_nListen, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0) {
        ADD_FAILURE() << "no listening socket: " << std::strerror(errno);
        return;
    }
    m_nPort = ntohs(addr.sin_port);
}

CTcpPeer::~CTcpPeer()
{
    if (m_nConn >= 0)
        close(m_nConn);
    if (m_nListen >= 0)
        close(m_nListen);
}

void CTcpPeer::Select()
{
    g_bUseLan.store(1);
    // Kept in host byte order, unlike the address given to bind.
    g_dwDeviceIp.store(INADDR_LOOPBACK);
    g_nDevicePort.store(m_nPort);
}

bool CTcpPeer::EnsureConnection(int nTimeoutMs)
{
    // A connection the tool has closed still counts as present until a read notices the close and
    // resets m_nConn.
    if (m_nConn >= 0)
        return true;
    // accept4 would block without limit on this socket, so poll bounds the wait first.
    pollfd pfd {m_nListen, POLLIN, 0};
    if (poll(&pfd, 1, nTimeoutMs) <= 0)
        return false;
    m_nConn = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (m_nConn >= 0)
        ++m_nConnections;
    return m_nConn >= 0;
}

bool CTcpPeer::ReadBytes(uint8_t* p, size_t n, int nTimeoutMs)
{
    size_t nDone = 0;
    const int64_t nDeadline = NowMs() + nTimeoutMs;
    while (nDone < n) {
        const int nLeft = static_cast<int>(nDeadline - NowMs());
        pollfd pfd {m_nConn, POLLIN, 0};
        // A timeout leaves m_nConn open, whereas a close below sets it to -1. ReadRequest tells
        // the two cases apart by that.
        if (nLeft <= 0 || poll(&pfd, 1, nLeft) <= 0)
            return false;
        const ssize_t nRead = recv(m_nConn, p + nDone, n - nDone, 0);
        if (nRead <= 0) {
            // The tool closed the link; the next run connects anew.
            close(m_nConn);
            m_nConn = -1;
            return false;
        }
        nDone += static_cast<size_t>(nRead);
    }
    return true;
}

std::optional<Bytes> CTcpPeer::ReadRequest(int nTimeoutMs)
{
    // A connection the tool has closed gives way to the next run's.
    const int64_t nDeadline = NowMs() + nTimeoutMs;
    uint8_t header[6];
    for (;;) {
        const int nLeft = static_cast<int>(nDeadline - NowMs());
        if (nLeft <= 0 || !EnsureConnection(nLeft))
            return std::nullopt;
        if (ReadBytes(header, sizeof header, nLeft))
            break;
        if (m_nConn >= 0)
            return std::nullopt; // nothing came in time
    }
    m_wLastId = static_cast<uint16_t>((header[0] << 8) | header[1]);
    EXPECT_EQ(header[2], 0);
    EXPECT_EQ(header[3], 0);
    // The length counts from the unit address, so the unit that follows is complete and carries no
    // CRC.
    const size_t nLength = (header[4] << 8) | header[5];
    Bytes unit(nLength);
    if (!ReadBytes(unit.data(), nLength, nTimeoutMs))
        return std::nullopt;
    return unit;
}

void CTcpPeer::SendRaw(const Bytes& bytes, size_t nPiece)
{
    if (m_nConn < 0)
        return;
    if (nPiece == 0)
        nPiece = bytes.size();
    for (size_t nPos = 0; nPos < bytes.size();) {
        const size_t nCount = std::min(nPiece, bytes.size() - nPos);
        // Without MSG_NOSIGNAL, writing to a link the tool has closed would raise SIGPIPE and end
        // the test process; this way send just fails.
        const ssize_t n = send(m_nConn, bytes.data() + nPos, nCount, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        nPos += static_cast<size_t>(n);
        if (nPos < bytes.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

Bytes CTcpPeer::ReadRest(int nQuietMs)
{
    Bytes rest;
    if (m_nConn < 0)
        return rest;
    uint8_t buffer[4096];
    for (;;) {
        pollfd pfd {m_nConn, POLLIN, 0};
        // Each wait gets the full quiet time again. Whether silence or a close ends the loop, the
        // bytes gathered so far are returned.
        if (poll(&pfd, 1, nQuietMs) <= 0)
            break;
        const ssize_t n = recv(m_nConn, buffer, sizeof buffer, 0);
        if (n <= 0) {
            close(m_nConn);
            m_nConn = -1;
            break;
        }
        rest.insert(rest.end(), buffer, buffer + n);
    }
    return rest;
}

// ---------------------------------------------------------------------------

Bytes ReadFileBytes(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    // A file that cannot be opened gives an empty result, not an error.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TempPath(const std::string& strName)
{
    // The process id keeps test processes running side by side off each other's files; within one
    // process the same name gives the same path.
    return ::testing::TempDir() + "fwx_" + std::to_string(getpid()) + "_" + strName;
}

} // namespace fwtest
