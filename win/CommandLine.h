#pragma once
// quillmark.exe's arguments, as the Linux desktop program takes them:
// "--port N" or "--port=N", the board's TCP port on Ethernet (1 to 65535);
// "--serial NAME", a serial port for COM Find to list besides the system's
// (a COM port the registry does not name), again for more. Any other
// argument is another program's or version's and is left alone.
#include <string>
#include <vector>

struct DesktopArguments {
    int nPort = 0; // 0 when not given
    std::vector<std::string> serialPorts;
    std::string strError; // "" when the arguments can be used
};

DesktopArguments ParseDesktopArguments(const std::vector<std::string>& args);
