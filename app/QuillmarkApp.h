#pragma once
// The application object: starts the socket layer, runs the main window
// modally and ends when it closes.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IPortSource;
class QSettings;

// The program's settings store, of organisation "Velmorant" and application
// "quillmark", in the user's scope.
std::unique_ptr<QSettings> OpenProgramSettings();

// The desktop program's command line, once Qt has taken its own options.
enum class CommandLineResult { Run, ShowHelp, Invalid };
extern const char* const QUILLMARK_USAGE;
// "--port N" (or "--port=N", N from 1 to 65535) sets the board's TCP port,
// g_nDevicePort, so that a board on another port than 502 (the simulated one,
// run without root) can be reached. Invalid leaves a message in strError.
CommandLineResult ApplyCommandLine(const QStringList& args, QString& strError);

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
