#pragma once
// quillmark.exe's arguments, as the Linux desktop program takes them:
// "--port N" or "--port=N", the board's TCP port on Ethernet (1 to 65535).
// Any other argument is another program's or version's and is left alone.
#include <string>
#include <vector>

struct DesktopArguments {
    int nPort = 0; // 0 when not given
    std::string strError; // "" when the arguments can be used
};

DesktopArguments ParseDesktopArguments(const std::vector<std::string>& args);
