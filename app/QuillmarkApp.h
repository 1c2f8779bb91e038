#pragma once
// The application object: starts the socket layer, runs the main window
// modally and ends when it closes.
#include "platform/PortList.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSettings;

// The program's settings store, of organisation "Velmorant" and application
// "quillmark", in the user's scope.
std::unique_ptr<QSettings> OpenProgramSettings();

// The desktop program's command line, once Qt has taken its own options.
enum class CommandLineResult { Run, ShowHelp, Invalid };
extern const char* const QUILLMARK_USAGE;
struct CommandLineOptions {
    // "--serial PATH" (or "--serial=PATH"), in the order given.
    QStringList serialPaths;
    // Arguments the program does not know: let by, for a warning each.
    QStringList ignored;
};
// "--port N" (or "--port=N", N from 1 to 65535) sets the board's TCP port,
// g_nDevicePort, so that a board on another port than 502 (the simulated one,
// run without root) can be reached. "--serial PATH" names a serial device
// for COM Find to list besides the system's (a pseudo-terminal, a port of a
// driver the system list does not show). Invalid leaves a message in
// strError.
CommandLineResult ApplyCommandLine(const QStringList& args, QString& strError, CommandLineOptions& options);
// The same, for a caller that needs neither the devices nor the arguments
// let by.
CommandLineResult ApplyCommandLine(const QStringList& args, QString& strError);

// The system's serial ports, then the devices given on the command line that
// it does not list itself, in their order.
class CExtraPortSource final : public IPortSource {
public:
    CExtraPortSource(IPortSource& base, const QStringList& extraPaths);
    std::vector<std::string> ListPorts() override;

private:
    IPortSource& m_base;
    std::vector<std::string> m_extra;
};

// Checks that the system can give the program a TCP socket.
bool SocketLibraryInit();

class CQuillmarkApp {
public:
    explicit CQuillmarkApp(IPortSource& ports) : m_ports(ports) {}

    // Stands in for SocketLibraryInit where a test needs the failure.
    std::function<bool()> m_fnSocketInit = SocketLibraryInit;

    // Runs the program; always false, so that the caller ends the process
    // once the main window has closed.
    bool InitInstance();

private:
    IPortSource& m_ports;
};
