// The shared test plumbing itself: the reference CRC against worked values,
// the pseudo-terminal pair's line settings and descriptors, and a child
// process's exit and standard error.
#include "ChildProcess.h"
#include "Pty.h"
#include "ReferenceCrc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Ascii(const char* sz) { return Bytes(sz, sz + std::strlen(sz)); }

TEST(ReferenceCrc16, GivesTheWorkedValues)
{
    struct Case {
        Bytes data;
        uint16_t wCrc;
    };
    const Case cases[] = {
        {Ascii("123456789"), 0x4B37},                   // the catalogue's check value
        {{0x01, 0x04, 0x00, 0x00, 0x00, 0x0A}, 0x0D70}, // read 10 input registers, sent as 70 0D
        {{0x01, 0x04, 0x00, 0x01, 0x00, 0x01}, 0x0A60}, // sent as 60 0A
        {{0x01, 0x06, 0x00, 0x10, 0x00, 0x2A}, 0xD009}, // sent as 09 D0
        {{}, 0xFFFF},                                   // the preset, nothing folded in
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReferenceCrc16(c.data), c.wCrc) << ::testing::PrintToString(c.data);
}

TEST(ReferenceCrc16, AFrameWithItsCrcLowByteFirstChecksToZero)
{
    // The receiver's check: folding the CRC in as sent leaves nothing.
    uint32_t x = 2463534242u;
    for (size_t nLength : {1u, 2u, 6u, 7u, 255u, 1031u}) {
        Bytes frame(nLength);
        for (uint8_t& b : frame) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x);
        }
        const uint16_t wCrc = ReferenceCrc16(frame);
        frame.push_back(static_cast<uint8_t>(wCrc & 0xFF));
        frame.push_back(static_cast<uint8_t>(wCrc >> 8));
        EXPECT_EQ(ReferenceCrc16(frame), 0) << "length " << nLength;
    }
}

// Reads exactly n bytes from fd, or what came before the bound.
Bytes ReadFor(int fd, size_t n)
{
    Bytes bytes;
    uint8_t buffer[512];
    while (bytes.size() < n) {
        pollfd pfd {fd, POLLIN, 0};
        if (poll(&pfd, 1, 10000) <= 0)
            break;
        const ssize_t nRead = read(fd, buffer, std::min(sizeof buffer, n - bytes.size()));
        if (nRead <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + nRead);
    }
    return bytes;
}

bool CloseOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(Pty, ARawLineCarriesEveryByteValueUnchangedBothWays)
{
    // A cooked line would echo, map CR and LF, and swallow ^C, ^Q and ^S.
    CPty pty(CPty::HoldSlave | CPty::Raw);
    ASSERT_TRUE(pty.IsOpen()) << pty.Error();
    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(write(pty.Master(), all.data(), all.size()), 256);
    EXPECT_EQ(ReadFor(pty.Slave(), all.size()), all);
    ASSERT_EQ(write(pty.Slave(), all.data(), all.size()), 256);
    EXPECT_EQ(ReadFor(pty.Master(), all.size()), all);
}

TEST(Pty, TheSlavePathOpensTheSameLine)
{
    CPty pty(CPty::Raw);
    ASSERT_TRUE(pty.IsOpen()) << pty.Error();
    EXPECT_EQ(pty.Slave(), -1);
    EXPECT_EQ(pty.SlavePath().rfind("/dev/pts/", 0), 0u) << pty.SlavePath();
    const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const Bytes hello = {'h', 0x0D, 0x03};
    ASSERT_EQ(write(fd, hello.data(), hello.size()), 3);
    EXPECT_EQ(ReadFor(pty.Master(), hello.size()), hello);
    close(fd);
}

TEST(Pty, DescriptorsCloseOnExecAndTheMasterBlocksOnlyWhenAsked)
{
    CPty blocking(CPty::HoldSlave);
    CPty nonBlocking(CPty::HoldSlave | CPty::NonBlockingMaster);
    ASSERT_TRUE(blocking.IsOpen() && nonBlocking.IsOpen()) << blocking.Error() << nonBlocking.Error();
    for (const CPty* pPty : {&blocking, &nonBlocking}) {
        EXPECT_TRUE(CloseOnExec(pPty->Master()));
        EXPECT_TRUE(CloseOnExec(pPty->Slave()));
    }
    EXPECT_FALSE(fcntl(blocking.Master(), F_GETFL) & O_NONBLOCK);
    uint8_t b;
    errno = 0;
    EXPECT_EQ(read(nonBlocking.Master(), &b, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
}

TEST(Pty, AReleasedMasterOutlivesThePair)
{
    int fdMaster = -1;
    std::string strPath;
    {
        CPty pty(CPty::Raw);
        ASSERT_TRUE(pty.IsOpen()) << pty.Error();
        CPty moved(std::move(pty));
        EXPECT_FALSE(pty.IsOpen());
        strPath = moved.SlavePath();
        fdMaster = moved.ReleaseMaster();
        EXPECT_FALSE(moved.IsOpen());
    }
    const int fdSlave = open(strPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fdSlave, 0) << "the line went with the pair: " << std::strerror(errno);
    const uint8_t b = 0x5A;
    ASSERT_EQ(write(fdMaster, &b, 1), 1);
    EXPECT_EQ(ReadFor(fdSlave, 1), Bytes{0x5A});
    close(fdSlave);
    close(fdMaster);
}

TEST(ChildProcess, KeepsStandardErrorApartAndReportsTheExitStatus)
{
    CChildProcess child({"/bin/sh", "-c", "echo out; echo err >&2; echo more; exit 3"}, true);
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.ReadLine(), "out");
    EXPECT_EQ(child.WaitExit(15000), 3);
    EXPECT_EQ(child.Errors(), "err\n");
    EXPECT_EQ(child.ReadAll(), "more\n");
    EXPECT_EQ(child.Wait(), 3) << "the status stays once collected";
}

TEST(ChildProcess, WaitExitGivesMinusOneWhileRunningAndTheSignalAfter)
{
    CChildProcess child({"/bin/sh", "-c", "echo up; exec sleep 60"});
    ASSERT_EQ(child.ReadLine(), "up");
    EXPECT_EQ(child.WaitExit(50), -1);
    child.Signal(SIGTERM);
    EXPECT_EQ(child.WaitExit(15000), 128 + SIGTERM);
}

TEST(ChildProcess, AChildThatFillsItsErrorPipeStillEnds)
{
    // More than a pipe holds: were standard error not read while waiting,
    // the child would block on it and never exit.
    CChildProcess child({"/bin/sh", "-c", "head -c 200000 /dev/zero | tr '\\0' x >&2; echo done"}, true);
    EXPECT_EQ(child.WaitExit(30000), 0);
    EXPECT_EQ(child.Errors(), std::string(200000, 'x'));
    EXPECT_EQ(child.ReadAll(), "done\n");
}

} // namespace
