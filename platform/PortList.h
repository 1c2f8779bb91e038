#pragma once
// The serial ports the system lists, in the order it gives them.
#include <string>
#include <utility>
#include <vector>

class IPortSource {
public:
    virtual ~IPortSource() = default;
    virtual std::vector<std::string> ListPorts() = 0;
};

// The system's list: CSysfsPortSource's on Linux, CRegistryPortSource's on
// Windows, each with its default place.
class CSystemPortSource final : public IPortSource {
public:
    std::vector<std::string> ListPorts() override;
};

// Serial devices under /sys/class/tty that have a driver behind them
// (real UARTs, USB adapters), as /dev paths. Built on Linux only.
class CSysfsPortSource final : public IPortSource {
public:
    explicit CSysfsPortSource(std::string strSysRoot = "/sys/class/tty") : m_strSysRoot(std::move(strSysRoot)) {}
    std::vector<std::string> ListPorts() override;

private:
    std::string m_strSysRoot;
};

// Serial ports as Windows lists them: the values under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, each a COMn name, in
// the registry's order. strKey names another key under HKEY_LOCAL_MACHINE,
// or under HKEY_CURRENT_USER when it starts with "HKCU\\" (for tests).
// Built on Windows only.
class CRegistryPortSource final : public IPortSource {
public:
    explicit CRegistryPortSource(std::string strKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM") : m_strKey(std::move(strKey)) {}
    std::vector<std::string> ListPorts() override;

private:
    std::string m_strKey;
};
