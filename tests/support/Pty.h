#pragma once
// A pseudo-terminal pair standing in for a serial line: the program under
// test opens the slave by its path, the test plays the far end on the master.
#include <string>

// Sets the line raw, so that no byte is taken as a line-discipline control
// character. Either end of a pair will do: both share the slave's settings.
bool MakeRaw(int fd);

class CPty {
public:
    enum Flags : unsigned {
        // Keep a descriptor of the slave open, so that the line stays up while
        // the program under test closes and reopens its end.
        HoldSlave = 1u << 0,
        Raw = 1u << 1,
        NonBlockingMaster = 1u << 2,
    };

    explicit CPty(unsigned nFlags = 0);
    ~CPty();
    CPty(CPty&& other) noexcept;
    CPty& operator=(CPty&& other) noexcept;

    bool IsOpen() const { return m_fdMaster >= 0; }
    int Master() const { return m_fdMaster; }
    int Slave() const { return m_fdSlave; } // -1 unless HoldSlave
    const std::string& SlavePath() const { return m_strSlavePath; }
    // Why the pair could not be opened; empty when it was.
    const std::string& Error() const { return m_strError; }
    // Hands the master to the caller, who closes it.
    int ReleaseMaster();

private:
    void Close();

    int m_fdMaster = -1;
    int m_fdSlave = -1;
    std::string m_strSlavePath;
    std::string m_strError;
};
