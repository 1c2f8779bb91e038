#pragma once
// The serial ports the system lists, in the order it gives them.
#include <string>
#include <vector>

class IPortSource {
public:
    virtual ~IPortSource() = default;
    virtual std::vector<std::string> ListPorts() = 0;
};

// Serial devices under /sys/class/tty that have a driver behind them
// (real UARTs, USB adapters), as /dev paths.
class CSysfsPortSource final : public IPortSource {
public:
    explicit CSysfsPortSource(std::string strSysRoot = "/sys/class/tty") : m_strSysRoot(std::move(strSysRoot)) {}
    std::vector<std::string> ListPorts() override;

private:
    std::string m_strSysRoot;
};
