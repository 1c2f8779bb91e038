// quillmark-cli: the firmware download and the register monitor for scripts,
// production lines and CI, through the same exchanges as the desktop pages.
#include "cli/CliCommon.h"
#include "cli/FlashCommand.h"
#include "cli/GangFlash.h"
#include "cli/ImageCommand.h"
#include "cli/MonitorCommand.h"
#include "platform/Console.h"
#include "platform/PortList.h"

#include <cstdio>
#include <CLI/CLI.hpp>

namespace {

// --serial DEVICE | --lan ADDRESS[:PORT], exactly one.
void AddLinkOptions(CLI::App& command, cli::LinkOptions& link)
{
    // CLI11 checks the group itself and raises a parse error for no link or for two, so the
    // commands need no check of their own.
    CLI::Option_group* pGroup = command.add_option_group("link", "How to reach the board (exactly one)");
    pGroup->add_option("--serial", link.strSerial, std::string("Serial device, e.g. ") + cli::SERIAL_PORT_EXAMPLE)->type_name("DEVICE");
    pGroup->add_option("--lan", link.strLan, "Board address; the port defaults to 502")
        ->type_name("ADDRESS[:PORT]");
    pGroup->require_option(1);
    // This flag goes on the command and not into the group, where it would count as the one option
    // allowed.
    command.add_flag("--trace", link.bTrace, "Serial trace lines on standard error");
}

// The default shown in the help is the text strDevice holds at this call, so the field must have
// its value before. The accepted names are taken from DEVICE_NAMES by index; a name added there is
// refused until it is listed here too.
CLI::Option* AddDeviceOption(CLI::App& command, std::string& strDevice)
{
    return command
        .add_option("--device", strDevice,
                    "Device kind: k60-hex (base 0x4000), k10 (0x2000), k60-bin (0x10000, binary files), none (0)")
        ->type_name("KIND")
        ->check(CLI::IsMember({cli::DEVICE_NAMES[0], cli::DEVICE_NAMES[1], cli::DEVICE_NAMES[2], cli::DEVICE_NAMES[3]}))
        ->capture_default_str();
}

// For faults found after parsing; returns the exit code so that main can end with it directly.
int UsageError(const std::string& strText)
{
    cli::ErrLine(strText);
    cli::ErrLine("Run with --help for more information.");
    return cli::EXIT_USAGE;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Downloads firmware into a K60/K10 board and monitors and writes its registers, over a serial "
                 "port (Modbus RTU) or Ethernet (Modbus TCP).",
                 "quillmark-cli"};
    // Options are --name on every system: on Windows a file named /x/app.hex
    // (as Wine passes Unix paths) must stay a file, never become option /x.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("quillmark-cli ") + QM_VERSION);
    // Exactly one subcommand must be given. The chain of parsed() tests at the end of main relies
    // on this.
    app.require_subcommand(1);

    // A subcommand copies the parser's settings when it is created, so the option style set above
    // must come before the first of them.
    CLI::App* pPorts = app.add_subcommand("ports", "List the serial ports, one a line");

    // CLI11 keeps references to these fields and fills them during parse, so each options object
    // lives in main's own scope.
    cli::InspectOptions inspect;
    CLI::App* pInspect = app.add_subcommand("inspect", "Load a firmware file as the firmware page does and describe it");
    pInspect->add_option("FILE", inspect.strFile, "Intel HEX file (binary with --device k60-bin)")->required();
    AddDeviceOption(*pInspect, inspect.strDevice);
    pInspect->add_option("--dump", inspect.strDump, "Write the image bytes to this file")->type_name("OUT.bin");
    pInspect->add_flag("--json", inspect.bJson, "One JSON object instead of text");

    cli::FlashOptions flash;
    bool bYes = false, bNo = false;
    CLI::App* pFlash = app.add_subcommand("flash", "Download a firmware file into the board");
    pFlash->add_option("FILE", flash.strFile, "Intel HEX file (binary with --device k60-bin)")->required();
    // Unlike the other commands, flash can name several boards, so this object collects them. It
    // must stay alive until Boards() is read after the parse.
    cli::CBoardLinkOptions flashBoards;
    flashBoards.Add(*pFlash, flash.link);
    AddDeviceOption(*pFlash, flash.strDevice);
    pFlash->add_flag("--boot-loader", flash.bBootLoader, "Through the boot-loader (serial only)");
    pFlash->add_flag("--force", flash.bForce,
                     "Download a HEX file even when some lines cannot be loaded as written (wrong checksum, "
                     "data below the first record's address or beyond 1 MiB)");
    CLI::Option* pYes = pFlash->add_flag("--yes", bYes, "Answer Yes to the board's questions");
    CLI::Option* pNo = pFlash->add_flag("--no", bNo, "Answer No to the board's questions");
    // Giving both flags is a parse error, so at most one of bYes and bNo is true afterwards.
    pYes->excludes(pNo);
    pFlash->add_option("--timeout", flash.dTimeoutSeconds, "Seconds to wait for a reply before stopping")
        ->type_name("SECONDS")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    pFlash->add_flag("--json", flash.bJson, "One JSON object a line for each event");
    pFlash->add_flag("--verify", flash.bVerify,
                     "After a completed download, read the board's size and CRC back and compare them with the "
                     "image's (exit 1 when they differ, 4 when the board does not answer)");
    pFlash->add_option("--report", flash.strReport, "Append one JSON line for this run to FILE (a service record)")
        ->type_name("FILE");

    cli::MonitorOptions monitor;
    CLI::App* pMonitor = app.add_subcommand("monitor", "Read a block of input registers at a period");
    AddLinkOptions(*pMonitor, monitor.link);
    pMonitor->add_option("--address", monitor.strAddress, "First register, hexadecimal")
        ->type_name("HEX")
        ->capture_default_str();
    pMonitor->add_option("--quantity", monitor.strQuantity, "Number of registers")
        ->type_name("N")
        ->capture_default_str();
    pMonitor->add_option("--period", monitor.strPeriod, "Read period in milliseconds")
        ->type_name("MS")
        ->capture_default_str();
    // The range check applies only to a typed value: 0 is refused here, and leaving the option out
    // is the way to run until interrupted.
    pMonitor->add_option("--count", monitor.nCount, "Stop after N replies and time-outs together")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    pMonitor->add_option("--format", monitor.strFormat, "Output format")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"table", "csv", "jsonl"}))
        ->capture_default_str();

    cli::WriteOptions write;
    CLI::App* pWrite = app.add_subcommand("write", "Write one register");
    AddLinkOptions(*pWrite, write.link);
    // Address and value are both required, so a write never falls back on a default register as
    // monitor does.
    pWrite->add_option("--address", write.strAddress, "Register, hexadecimal")->type_name("HEX")->required();
    pWrite->add_option("--value", write.strValue, "Value: 0x... hexadecimal, otherwise decimal")
        ->type_name("VALUE")
        ->required();

    try {
        // Help and version requests also leave parse as exceptions, not only errors.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // exit() prints the help, version or error text and returns 0 for the first two. CLI11's
        // various error codes are folded into EXIT_USAGE, so scripts see one code for a bad
        // command line.
        const int nCode = app.exit(error);
        return nCode == 0 ? cli::EXIT_OK : cli::EXIT_USAGE;
    }

    // Addresses are checked before any command runs, so a bad one ends as a usage error. An empty
    // address is skipped, and an empty result from the check means no problem was found.
    for (const cli::LinkOptions* pLink : {&flash.link, &monitor.link, &write.link}) {
        if (!pLink->strLan.empty()) {
            const std::string strProblem = cli::CheckLanAddress(pLink->strLan);
            if (!strProblem.empty())
                return UsageError(strProblem);
        }
    }

    // Help, version and usage errors have returned by now. The buffer below has to be set before
    // the first output to stdout, so no command may print earlier.
    InstallStopRequest();
    // Every piece of output ends with a flush of its own (cli/CliCommon.h);
    // buffered whole, a read's rows leave in one write, not one per line.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    if (pPorts->parsed()) {
        // With no ports nothing is printed and the exit code is still EXIT_OK.
        for (const std::string& strPort : CSystemPortSource().ListPorts())
            cli::OutLine(strPort);
        return cli::EXIT_OK;
    }
    if (pInspect->parsed())
        return cli::RunInspect(inspect);
    if (pFlash->parsed()) {
        // The list is complete only after the parse, and the check needs the boot-loader flag as
        // well as the boards.
        const std::vector<cli::BoardLink> boards = flashBoards.Boards();
        const std::string strProblem = cli::CheckBoards(boards, flash.bBootLoader);
        if (!strProblem.empty())
            return UsageError(strProblem);
        // Without either flag the answer is Ask. It is set before the branch below because both
        // download paths read it from flash.
        flash.eAnswer = bYes ? cli::Answer::Yes : (bNo ? cli::Answer::No : cli::Answer::Ask);
        if (boards.size() > 1)
            return cli::RunGangFlash(flash, boards);
        // RunFlash gets no board list, so the single board is applied to flash.link first. front()
        // needs at least one board in the list.
        cli::ApplyBoard(boards.front(), flash.link);
        return cli::RunFlash(flash);
    }
    if (pMonitor->parsed())
        return cli::RunMonitor(monitor);
    // Only write is left here. A new subcommand needs its own test above, or it would run as a
    // write.
    return cli::RunWrite(write);
}
