#pragma once
// What a run reports about its link, to the page services of both pages.

// Why the link of a run could not be used.
enum class LinkFailure {
    Socket,     // the socket could not be created or the connection not started
    Connection, // the connection wait ran out
    SerialPort, // the serial port could not be opened
};
