// quillmark.exe's arguments: the board's TCP port taken as the Linux program
// takes it, other arguments left alone, a bad port refused.
#include "win/CommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(DesktopArguments, PortIsTakenOrRefused)
{
    // A refused port and an absent one both leave nPort at 0, so only strError tells them apart.
    // 65535 is the last port taken and 65536 already fails; signs and hex prefixes are refused
    // too. "--portable" must pass untouched, so matching on the prefix "--port" alone would break
    // its row.
    struct {
        std::vector<std::string> args;
        int nPort;
        bool bError;
    } const cases[] = {
        {{}, 0, false},
        {{"--port", "1502"}, 1502, false},
        {{"--port=65535"}, 65535, false},
        {{"-platform", "x", "--port", "7"}, 7, false},
        {{"--port", "0"}, 0, true},
        {{"--port", "65536"}, 0, true},
        {{"--port", "+80"}, 0, true},
        {{"--port", "0x50"}, 0, true},
        {{"--port="}, 0, true},
        {{"--port"}, 0, true},
        {{"--portable"}, 0, false},
    };
    for (const auto& c : cases) {
        // back() on an empty vector is undefined, so the row without arguments gets a label
        // instead.
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.back());
        const DesktopArguments parsed = ParseDesktopArguments(c.args);
        EXPECT_EQ(parsed.nPort, c.nPort);
        EXPECT_EQ(!parsed.strError.empty(), c.bError) << parsed.strError;
    }
}

TEST(DesktopArguments, SerialPortsAreListedInOrder)
{
    // Both spellings add to one list, even with "--port 80" between them. An option following
    // "--serial" is not taken as its value.
    struct {
        std::vector<std::string> args;
        std::vector<std::string> ports;
        bool bError;
    } const cases[] = {
        {{"--serial", "COM9"}, {"COM9"}, false},
        {{"--serial=COM3", "--port", "80", "--serial", "COM12"}, {"COM3", "COM12"}, false},
        {{"--serial"}, {}, true},
        {{"--serial", "--port"}, {}, true},
        {{"--serial="}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const DesktopArguments parsed = ParseDesktopArguments(c.args);
        EXPECT_EQ(parsed.serialPorts, c.ports);
        // Only the presence of an error is compared; its wording may change freely.
        EXPECT_EQ(!parsed.strError.empty(), c.bError) << parsed.strError;
    }
}

} // namespace
