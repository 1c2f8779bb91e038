/*
 * Lists ports from the string values of one registry key, in enumeration order; a key that can't
 * be opened gives an empty list.
 */
#include "platform/PortList.h"

#include <windows.h>

std::vector<std::string> CRegistryPortSource::ListPorts()
{
    std::vector<std::string> ports;
    HKEY hRoot = HKEY_LOCAL_MACHINE;
    std::string strKey = m_strKey;
    // HKCU\Abc opens Abc under the current user; without the prefix the key is sought under the
    // local machine.
    if (strKey.rfind("HKCU\\", 0) == 0) {
        hRoot = HKEY_CURRENT_USER;
        strKey.erase(0, 5);
    }
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hRoot, strKey.c_str(), 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return ports;
    // Each value is one port: its name is the driver's device, its data the
    // COMn name the port is opened by.
    for (DWORD dwIndex = 0;; ++dwIndex) {
        char szName[256];
        // The call overwrites both lengths, so each round sets them afresh.
        DWORD dwNameLength = sizeof szName;
        char szData[256];
        // One byte is kept back for the terminator added below, as registry strings may be stored
        // without one.
        DWORD dwDataLength = sizeof szData - 1;
        DWORD dwType = 0;
        const LONG nResult = RegEnumValueA(hKey, dwIndex, szName, &dwNameLength, nullptr, &dwType,
                                           reinterpret_cast<BYTE*>(szData), &dwDataLength);
        if (nResult == ERROR_NO_MORE_ITEMS)
            break;
        if (nResult != ERROR_SUCCESS || dwType != REG_SZ)
            continue;
        szData[dwDataLength] = '\0';
        if (szData[0])
            ports.emplace_back(szData);
    }
    RegCloseKey(hKey);
    return ports;
}

std::vector<std::string> CSystemPortSource::ListPorts() { return CRegistryPortSource().ListPorts(); }
