#pragma once
// Shared pieces of the download exchange's tests: a recording firmware page,
// hand framing (with the reference CRC, so that a fault in the tool's codecs
// cannot hide), the board's end of a pseudo-terminal or of a TCP connection
// played by the test, and a child process for the simulated board.
#include "ChildProcess.h"
#include "Pty.h"
#include "ReferenceCrc.h"
#include "pages/FirmwarePageView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fwtest {

using Bytes = std::vector<uint8_t>;

using ::CChildProcess;
using ::WaitUntil;

// ---------------------------------------------------------------------------
// The page.

struct PageEvent {
    enum Kind {
        Ok, YesNo, Range, Pos, Status, DisableStop, Refresh,
        // The typed events.
        LinkUp, LinkFailed, Progress, End, Compared,
    } eKind;
    std::string strText; // message, question or status text; "sent/total" of a progress
    int nValue = 0;      // progress position, range upper bound, g_nWorkMode at a refresh, the LinkFailure,
                         // DownloadEnd * 1000 + status at an end, 1 for the same firmware
};

class CRecordingPage final : public CFirmwarePageView {
public:
    // Answers for the Yes/No boxes, in order; once used up, bDefault.
    void ScriptAnswers(std::initializer_list<bool> answers, bool bDefault = false);

    void MessageBoxOk(const char* szText) override;
    bool MessageBoxYesNo(const char* szText) override;
    void SetProgressRange(int nLower, int nUpper) override;
    void SetProgressPos(int nPos) override;
    void SetStatusText(const char* szText) override;
    void DisableStop() override;
    void RefreshControls() override;
    // Kept in the main window's store, as the desktop page keeps it.
    void OnWorkMode(WorkMode eMode) override;
    void OnLinkUp() override;
    void OnLinkFailure(LinkFailure eFailure) override;
    void OnDownloadProgressShown(uint32_t dwSent, uint32_t dwTotal) override;
    void OnDownloadEnd(DownloadEnd eEnd, int nStatus) override;
    void OnFirmwareCompared(const FirmwareFacts& board, const FirmwareFacts& image, bool bSame) override;

    std::vector<PageEvent> Events();
    std::vector<std::string> Texts(PageEvent::Kind eKind); // messages, questions or status lines
    std::vector<int> Values(PageEvent::Kind eKind);
    size_t EventCount();
    bool WaitForText(PageEvent::Kind eKind, const std::string& strText, int nTimeoutMs = 15000);

private:
    void Record(PageEvent event);

    std::mutex m_lock;
    std::vector<PageEvent> m_events;
    std::deque<bool> m_answers;
    bool m_bDefault = false;
};

// ---------------------------------------------------------------------------
// An end event's value.
constexpr int EndValue(DownloadEnd eEnd, int nStatus = 0) { return static_cast<int>(eEnd) * 1000 + nStatus; }

// ---------------------------------------------------------------------------
// Frames, framed by hand.

inline uint16_t TestCrc(const Bytes& bytes) { return ReferenceCrc16(bytes); }
Bytes Rtu(Bytes unit);                       // unit + CRC low, CRC high
Bytes Tcp(uint16_t wId, const Bytes& unit);  // MBAP header + unit
Bytes Be32(uint32_t dwValue);
Bytes Cat(std::initializer_list<Bytes> parts);

// The units of the tool's requests, as the board reads them.
Bytes InfoRequest();
Bytes StopRequest();
Bytes EndRequest();
Bytes StartRequest(uint32_t dwSize, uint16_t wCrc);
Bytes BlockRequest(uint32_t dwAddress, const uint8_t* pData, uint16_t nCount);

// Fills the process-wide image with a pattern of dwSize bytes (a multiple of
// 8) at dwBase and computes its CRC.
void LoadPatternImage(uint32_t dwSize, uint32_t dwBase, uint32_t dwSeed = 1);
// The image bytes as a file the board can load.
std::string WriteImageFile(const std::string& strName);

// ---------------------------------------------------------------------------
// The board's end of a link, played by the test.

class IPeer {
public:
    virtual ~IPeer() = default;
    // Points the link globals (g_bUseLan and the port or address) at this peer.
    virtual void Select() = 0;
    // The next request's unit (address, function, data); nullopt when none
    // came before the deadline or the link went away.
    virtual std::optional<Bytes> ReadRequest(int nTimeoutMs = 15000) = 0;
    // A reply unit framed for this link (answering the last request).
    virtual Bytes Frame(const Bytes& unit) const = 0;
    void Reply(const Bytes& unit) { SendRaw(Frame(unit)); }
    // Sends bytes exactly as given, optionally in pieces with gaps between.
    virtual void SendRaw(const Bytes& bytes, size_t nPiece = 0) = 0;
    // Bytes the tool sent after the last request read, until it closed the
    // link or nQuietMs passed without any.
    virtual Bytes ReadRest(int nQuietMs) = 0;
    virtual bool IsSerial() const = 0;
};

class CPtyPeer final : public IPeer {
public:
    CPtyPeer();
    void Select() override;
    std::optional<Bytes> ReadRequest(int nTimeoutMs = 15000) override;
    Bytes Frame(const Bytes& unit) const override { return Rtu(unit); }
    void SendRaw(const Bytes& bytes, size_t nPiece = 0) override;
    Bytes ReadRest(int nQuietMs) override;
    bool IsSerial() const override { return true; }
    const std::string& PortName() const { return m_pty.SlavePath(); }
    Bytes LastFrame() const { return m_lastFrame; } // the last request as received, CRC included

private:
    bool ReadBytes(uint8_t* p, size_t n, int nTimeoutMs);
    // No slave held: the master reads EIO while the tool has its end closed.
    // Raw from the start: the tool puts back the settings it found when it
    // closes, and a cooked line would echo the peer's bytes back to it.
    CPty m_pty {CPty::NonBlockingMaster | CPty::Raw};
    Bytes m_lastFrame;
};

class CTcpPeer final : public IPeer {
public:
    CTcpPeer();
    ~CTcpPeer() override;
    void Select() override;
    std::optional<Bytes> ReadRequest(int nTimeoutMs = 15000) override;
    Bytes Frame(const Bytes& unit) const override { return Tcp(m_wLastId, unit); }
    void SendRaw(const Bytes& bytes, size_t nPiece = 0) override;
    Bytes ReadRest(int nQuietMs) override;
    bool IsSerial() const override { return false; }
    int Port() const { return m_nPort; }
    int Connections() const { return m_nConnections; }

private:
    bool EnsureConnection(int nTimeoutMs);
    bool ReadBytes(uint8_t* p, size_t n, int nTimeoutMs);
    int m_nListen = -1;
    int m_nConn = -1;
    int m_nPort = 0;
    int m_nConnections = 0;
    uint16_t m_wLastId = 0;
};

Bytes ReadFileBytes(const std::string& strPath);
std::string TempPath(const std::string& strName);

// The last item recorded; a failure and T{} when nothing was, so that a run
// that broke early fails its test instead of crashing it.
template <class T> T LastOf(const std::vector<T>& items)
{
    if (items.empty()) {
        ADD_FAILURE() << "nothing was recorded";
        return T{};
    }
    return items.back();
}

} // namespace fwtest
