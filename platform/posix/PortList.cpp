#include "platform/PortList.h"

#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

std::vector<std::string> CSysfsPortSource::ListPorts()
{
    std::vector<std::string> ports;
    DIR* pDir = opendir(m_strSysRoot.c_str());
    if (!pDir)
        return ports;
    // readdir's order is the system's own; it is kept as given.
    while (const dirent* pEntry = readdir(pDir)) {
        const std::string strName = pEntry->d_name;
        if (strName == "." || strName == "..")
            continue;
        // Virtual consoles and unused legacy UART slots have no device driver link.
        struct stat st {};
        const std::string strDriver = m_strSysRoot + "/" + strName + "/device/driver";
        if (stat(strDriver.c_str(), &st) != 0)
            continue;
        if (strName.rfind("ttyS", 0) == 0) {
            // A legacy 8250 slot without hardware reports port type 0 (unknown).
            FILE* pType = std::fopen((m_strSysRoot + "/" + strName + "/type").c_str(), "r");
            int nType = 0;
            if (pType) {
                if (std::fscanf(pType, "%d", &nType) != 1)
                    nType = 0;
                std::fclose(pType);
            }
            if (nType == 0)
                continue;
        }
        ports.push_back("/dev/" + strName);
    }
    closedir(pDir);
    return ports;
}

std::vector<std::string> CSystemPortSource::ListPorts() { return CSysfsPortSource().ListPorts(); }
