#pragma once
// The application object: starts the socket layer, runs the main window
// modally and ends when it closes.
#include <functional>

class IPortSource;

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
