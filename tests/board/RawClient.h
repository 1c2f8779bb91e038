#pragma once
// A client that frames by hand, so that a fault shared with the board's own
// framing cannot hide, and a harness that runs the real quillmark-board.
#include "ChildProcess.h"
#include "ReferenceCrc.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rawtest {

using Bytes = std::vector<uint8_t>;

Bytes RtuFrame(const Bytes& unit); // unit + CRC low, high
Bytes Be32(uint32_t v);

// Request units.
Bytes ReadUnit(uint16_t address, uint16_t quantity);
Bytes WriteUnit(uint16_t address, uint16_t value);
Bytes StartUnit(uint32_t size, uint16_t crc);
Bytes BlockUnit(uint32_t address, const uint8_t* data, size_t n);

// An image that carries a device name at nameOffset, padded to 8 bytes.
Bytes MakeImage(size_t size, size_t nameOffset, const std::string& name);

struct Reply {
    Bytes unit;            // address, function, data
    bool crcOk = true;     // RTU only
    uint16_t tid = 0;      // TCP only
    uint16_t protocol = 0; // TCP only
};

class RawLink {
public:
    static RawLink OpenPty(const std::string& path);
    static RawLink ConnectTcp(uint16_t port);
    // A pseudo-terminal pair of the test's own: this link keeps the master,
    // devicePath names the other end for the board to open as a device.
    static RawLink CreatePtyPair(std::string& devicePath);
    RawLink(RawLink&& other) noexcept;
    RawLink& operator=(RawLink&& other) noexcept;
    ~RawLink();

    bool IsTcp() const { return tcp_; }
    int Fd() const { return fd_; }
    void SendBytes(const Bytes& bytes);
    // Frames the unit (RTU, or TCP with the next transaction identifier) and sends it.
    void SendUnit(const Bytes& unit);
    uint16_t LastTid() const { return tid_; }
    void SetNextTid(uint16_t tid) { tid_ = static_cast<uint16_t>(tid - 1); }

    // Reads one reply; its length comes from its function code (RTU) or
    // its MBAP header (TCP). Empty when none arrives within the time.
    std::optional<Reply> ReadReply(std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Up to n bytes within the time (fewer when the time runs out).
    Bytes ReadBytes(size_t n, std::chrono::milliseconds wait);
    // True when the peer closed the connection within the time.
    bool WaitClosed(std::chrono::milliseconds wait);
    // Sends a request and reads the reply.
    std::optional<Reply> Transact(const Bytes& unit);

private:
    RawLink(int fd, bool tcp) : fd_(fd), tcp_(tcp) {}
    int fd_ = -1;
    bool tcp_ = false;
    uint16_t tid_ = 0x4100;
};

// Data bytes of an RTU reply after its function code, by function code.
int RtuReplyDataLength(uint8_t function, uint8_t firstDataByte);

class BoardProcess {
public:
    explicit BoardProcess(const std::vector<std::string>& args);
    ~BoardProcess();

    // A board process prints one first line, or with --boards N one for each board.
    const std::string& FirstLine(size_t board = 0) const { return firstLines_[board]; }
    size_t Boards() const { return firstLines_.size(); }
    std::string PtyPath() const;              // from "serial: PATH"
    uint16_t TcpPort(size_t board = 0) const; // from "tcp: ADDR:PORT"

    // SIGTERM, then the exit code; the rest of standard output is in Output().
    int Stop();
    // Waits for the board to exit by itself; -1 when it has not within the time.
    int WaitExit(std::chrono::milliseconds wait);
    const std::string& Output() const { return output_; }
    const std::string& Errors() const { return child_.Errors(); }

private:
    CChildProcess child_;
    std::vector<std::string> firstLines_;
    std::string output_;
    int exitCode_ = -1;
};

std::string TempPath(const std::string& name);
Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);

} // namespace rawtest
