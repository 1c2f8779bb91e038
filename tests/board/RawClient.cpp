/*
 * Builds request units, frames them for RTU or TCP, exchanges them with a board over a
 * pseudo-terminal or a loopback socket, and starts and stops the board process itself. A test
 * normally starts a BoardProcess, takes the path or port from its first line, opens a RawLink
 * there and calls Transact, which frames and sends a unit and then reads one reply. All reads
 * share one deadline scheme on a non-blocking descriptor, so a silent board ends in a short or
 * empty result and not in a hang. A RawLink owns its descriptor and a BoardProcess owns its child,
 * and their destructors release them.
 */
#include "RawClient.h"

#include "Pty.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace rawtest {

using Clock = std::chrono::steady_clock;

// The CRC goes out low byte first, unlike the other 16-bit fields here. The unit 01 04 00 01 00 01
// has the CRC 0x0A60 and so ends in 60 0A.
Bytes RtuFrame(const Bytes& unit)
{
    Bytes frame = unit;
    const uint16_t crc = ReferenceCrc16(unit);
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

// Each cast keeps the low eight bits of the shifted value: 0x4190 becomes 00 00 41 90.
Bytes Be32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// Reading 2 registers from 0x1230 gives 01 04 12 30 00 02.
Bytes ReadUnit(uint16_t address, uint16_t quantity)
{
    return {0x01, 0x04, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
            static_cast<uint8_t>(quantity >> 8), static_cast<uint8_t>(quantity)};
}

Bytes WriteUnit(uint16_t address, uint16_t value)
{
    return {0x01, 0x06, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// The image CRC is a field of the unit and goes high byte first; the frame's own CRC is added
// later by RtuFrame. A size of 1064 is sent as 00 00 04 28.
Bytes StartUnit(uint32_t size, uint16_t crc)
{
    Bytes unit{0x01, 0x16};
    const Bytes s = Be32(size);
    unit.insert(unit.end(), s.begin(), s.end());
    unit.push_back(static_cast<uint8_t>(crc >> 8));
    unit.push_back(static_cast<uint8_t>(crc));
    return unit;
}

// The length field has 16 bits, so n must not exceed 65535. A block of 400 bytes announces 01 90.
// With n = 0 the unit is a bare header, which tests use as a bad block.
Bytes BlockUnit(uint32_t address, const uint8_t* data, size_t n)
{
    Bytes unit{0x01, 0x17};
    const Bytes a = Be32(address);
    unit.insert(unit.end(), a.begin(), a.end());
    unit.push_back(static_cast<uint8_t>(n >> 8));
    unit.push_back(static_cast<uint8_t>(n));
    unit.insert(unit.end(), data, data + n);
    return unit;
}

Bytes MakeImage(size_t size, size_t nameOffset, const std::string& name)
{
    Bytes image(size);
    // The pattern repeats every 256 bytes, not every 400, so neighbouring blocks differ: the first
    // starts with 3, the second with 243. A block written to the wrong place shows up in a
    // comparison.
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    // Eight bytes are overwritten even for a shorter name, the rest with zeros, and nothing is
    // written past the end of the image. An empty name leaves eight zeros.
    for (size_t i = 0; i < 8 && nameOffset + i < size; ++i)
        image[nameOffset + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
    return image;
}

// The count leaves out the CRC. firstDataByte matters for function 0x04 only, and -1 means the
// length cannot be known.
int RtuReplyDataLength(uint8_t function, uint8_t firstDataByte)
{
    switch (function) {
    // The byte count itself is a data byte too: two registers announce 4, which makes 5.
    case 0x04: return 1 + firstDataByte;
    case 0x06: return 4;
    case 0x12:
    case 0x13: return 6;
    // 0x80 and 0xAA must be listed here. They have the high bit set, so the default case would
    // take them for exception replies and expect one more byte.
    case 0x16:
    case 0x17:
    case 0x19:
    case 0x80:
    case 0xAA: return 0;
    case 0x18: return 1;
    case 0x20: return 5;
    default: return (function & 0x80) ? 1 : -1;
    }
}

RawLink RawLink::OpenPty(const std::string& path)
{
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_CLOEXEC
    // keeps the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << "open " << path << ": " << std::strerror(errno);
    if (fd >= 0)
        MakeRaw(fd);
    // A failed open still returns a link, with descriptor -1, which the destructor does not close.
    return RawLink(fd, false);
}

RawLink RawLink::CreatePtyPair(std::string& devicePath)
{
    CPty pty(CPty::Raw | CPty::NonBlockingMaster);
    EXPECT_TRUE(pty.IsOpen()) << pty.Error();
    devicePath = pty.SlavePath();
    // The link takes over the master descriptor and closes it in its own destructor.
    return RawLink(pty.ReleaseMaster(), false);
}

RawLink RawLink::ConnectTcp(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    EXPECT_EQ(rc, 0) << "connect to port " << port << ": " << std::strerror(errno);
    // TCP_NODELAY sends small frames at once instead of holding them back to be merged.
    // Non-blocking mode is set only after connect, which would otherwise return before the
    // connection stands.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return RawLink(fd, true);
}

RawLink::RawLink(RawLink&& other) noexcept : fd_(other.fd_), tcp_(other.tcp_), tid_(other.tid_)
{
    // The moved-from link must forget the descriptor, or both destructors would close it.
    other.fd_ = -1;
}

RawLink& RawLink::operator=(RawLink&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then lose it.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        tcp_ = other.tcp_;
        tid_ = other.tid_;
        other.fd_ = -1;
    }
    return *this;
}

RawLink::~RawLink()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Returns once every byte is handed over or after recording a test failure; a partial write
// continues from where it stopped.
void RawLink::SendBytes(const Bytes& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error; SIGPIPE would end the whole
        // test program.
        const ssize_t n = tcp_ ? ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL)
                               : ::write(fd_, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            ADD_FAILURE() << "write: " << std::strerror(errno);
            return;
        }
    }
}

void RawLink::SendUnit(const Bytes& unit)
{
    if (!tcp_) {
        SendBytes(RtuFrame(unit));
        return;
    }
    // The identifier is raised before use, so the first frame carries 0x4101 and LastTid() names
    // the request just sent. SetNextTid stores one less for the same reason.
    ++tid_;
    // The length counts the unit from its address byte on. A six-byte unit as first request gets
    // the header 41 01 00 00 00 06.
    Bytes frame{static_cast<uint8_t>(tid_ >> 8), static_cast<uint8_t>(tid_), 0, 0,
                static_cast<uint8_t>(unit.size() >> 8), static_cast<uint8_t>(unit.size())};
    frame.insert(frame.end(), unit.begin(), unit.end());
    SendBytes(frame);
}

Bytes RawLink::ReadBytes(size_t n, std::chrono::milliseconds wait)
{
    Bytes out;
    const auto deadline = Clock::now() + wait;
    while (out.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline test, which alone decides
        // when to give up.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        uint8_t buff[512];
        // Never takes more than was asked for: ReadReply reads a reply in pieces, and surplus
        // bytes would be lost to the next call.
        const size_t want = std::min(sizeof buff, n - out.size());
        const ssize_t got = ::read(fd_, buff, want);
        if (got > 0)
            out.insert(out.end(), buff, buff + got);
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return out;
}

// Reads with recv, so the link must be a TCP one. Data that arrives before the close is thrown
// away.
bool RawLink::WaitClosed(std::chrono::milliseconds wait)
{
    const auto deadline = Clock::now() + wait;
    while (Clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        uint8_t b;
        const ssize_t got = ::recv(fd_, &b, 1, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return true;
    }
    return false;
}

std::optional<Reply> RawLink::ReadReply(std::chrono::milliseconds wait)
{
    const auto deadline = Clock::now() + wait;
    auto left = [&] {
        // At least 1 ms is left for each piece, because ReadBytes with no time left returns
        // without looking at bytes that have already arrived.
        return std::max(std::chrono::milliseconds(1),
                        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    };
    Reply reply;
    if (tcp_) {
        const Bytes header = ReadBytes(6, left());
        if (header.size() < 6)
            return std::nullopt;
        reply.tid = static_cast<uint16_t>(header[0] << 8 | header[1]);
        reply.protocol = static_cast<uint16_t>(header[2] << 8 | header[3]);
        const size_t length = static_cast<size_t>(header[4] << 8 | header[5]);
        reply.unit = ReadBytes(length, left());
        if (reply.unit.size() < length)
            return std::nullopt;
        return reply;
    }
    Bytes head = ReadBytes(2, left());
    if (head.size() < 2)
        return std::nullopt;
    Bytes first;
    // Only this reply has a length that depends on its data, so one more byte is read before the
    // rest can be sized.
    if (head[1] == 0x04) {
        first = ReadBytes(1, left());
        if (first.empty())
            return std::nullopt;
    }
    const int dataLength = RtuReplyDataLength(head[1], first.empty() ? 0 : first[0]);
    if (dataLength < 0) {
        ADD_FAILURE() << "reply with unknown function code " << int(head[1]);
        return std::nullopt;
    }
    // The remainder is the data not yet read plus two CRC bytes. Two registers give 5 - 1 + 2 = 6;
    // an acknowledgement without data gives 2.
    const Bytes rest = ReadBytes(static_cast<size_t>(dataLength) - first.size() + 2, left());
    if (rest.size() < static_cast<size_t>(dataLength) - first.size() + 2)
        return std::nullopt;
    Bytes frame = head;
    frame.insert(frame.end(), first.begin(), first.end());
    frame.insert(frame.end(), rest.begin(), rest.end());
    const uint16_t crc = ReferenceCrc16(frame.data(), frame.size() - 2);
    // A wrong CRC does not discard the reply; it is returned with crcOk false for the test to
    // judge.
    reply.crcOk = frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
    reply.unit.assign(frame.begin(), frame.end() - 2);
    return reply;
}

// Returns the next reply on the link without comparing transaction identifiers; a test that cares
// checks tid itself.
std::optional<Reply> RawLink::Transact(const Bytes& unit)
{
    SendUnit(unit);
    return ReadReply();
}

namespace {

std::vector<std::string> BoardCommand(const std::vector<std::string>& args)
{
    std::vector<std::string> command{QM_BOARD_PATH};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

} // namespace

BoardProcess::BoardProcess(const std::vector<std::string>& args) : child_(BoardCommand(args), true)
{
    if (!child_.Started()) {
        ADD_FAILURE() << "cannot start " << QM_BOARD_PATH;
        return;
    }
    // The first line names the link, one for each board of a set; a board
    // that failed to start closes its output instead.
    size_t boards = 1;
    // Only the two-word form "--boards N" is recognised here. Text that is not a number counts as
    // 0, which the resize below raises to 1.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--boards")
            boards = std::strtoul(args[i + 1].c_str(), nullptr, 10);
    firstLines_.push_back(child_.ReadLine(30000));
    while (firstLines_.size() < boards && !firstLines_.back().empty())
        firstLines_.push_back(child_.ReadLine(30000));
    // Boards that printed nothing get an empty line, so each index below the board count can be
    // read.
    firstLines_.resize(std::max<size_t>(boards, 1));
}

BoardProcess::~BoardProcess()
{
    // An exit code of -1 means the end has not been collected yet. A test that already stopped the
    // board is not checked twice.
    if (child_.Started() && exitCode_ < 0) {
        EXPECT_EQ(Stop(), 0) << "the board's end: " << Errors();
    }
}

std::string BoardProcess::PtyPath() const
{
    const std::string prefix = "serial: ";
    const std::string& line = firstLines_[0];
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
}

uint16_t BoardProcess::TcpPort(size_t board) const
{
    const std::string& line = firstLines_.at(board);
    const size_t colon = line.rfind(':');
    if (line.rfind("tcp: ", 0) != 0 || colon == std::string::npos)
        return 0;
    return static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
}

int BoardProcess::WaitExit(std::chrono::milliseconds wait)
{
    // The first collected exit code is kept, so later calls return at once and do not append the
    // output again.
    if (exitCode_ >= 0)
        return exitCode_;
    const int code = child_.WaitExit(static_cast<int>(wait.count()));
    if (code < 0)
        return -1;
    exitCode_ = code;
    output_ += child_.ReadAll();
    // A board built with sanitizers reports there, whatever its exit code.
    const std::string& errors = child_.Errors();
    if (errors.find("Sanitizer") != std::string::npos || errors.find("runtime error:") != std::string::npos)
        ADD_FAILURE() << "the board reported: " << errors;
    return exitCode_;
}

int BoardProcess::Stop()
{
    if (exitCode_ >= 0)
        return exitCode_;
    if (!child_.Started())
        return -1;
    child_.Signal(SIGTERM);
    const int code = WaitExit(std::chrono::seconds(30));
    if (code < 0) {
        child_.Signal(SIGKILL);
        child_.Wait();
        // 137 is the usual code for a process ended by SIGKILL, 128 + 9. Storing it keeps the
        // destructor from trying to stop the board again.
        exitCode_ = 137;
        ADD_FAILURE() << "the board did not end on SIGTERM";
    }
    return exitCode_;
}

std::string TempPath(const std::string& name)
{
    // Works only while a test is running, as the name is built from that test. The process id
    // keeps parallel runs apart, and slashes from parameterised names are replaced because they
    // would read as directories.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string unique = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : unique)
        if (c == '/')
            c = '_';
    return ::testing::TempDir() + "qmboard_" + std::to_string(::getpid()) + "_" + unique + "_" + name;
}

// A file that cannot be opened gives an empty result.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace rawtest
