#pragma once
// A TCP listener on 127.0.0.1 whose accept queue is full, so that a
// connection attempt to it stays under way (its SYN goes unanswered) for as
// long as a test wants: the tool sits in its connection wait. Release() takes
// the queued connection; an attempt still under way then completes at its
// next retry.
#include <cstdint>
#include <vector>

class CStalledListener {
public:
    CStalledListener();
    ~CStalledListener();
    CStalledListener(const CStalledListener&) = delete;
    CStalledListener& operator=(const CStalledListener&) = delete;

    bool IsReady() const { return m_nFiller >= 0; }
    int Port() const { return m_nPort; }
    void Release();
    // Every byte sent on connections that reached the listener after
    // Release(), read until each is closed by its peer or nTimeoutMs pass.
    std::vector<uint8_t> ReceivedAfterRelease(int nTimeoutMs);

private:
    int m_nListen = -1;
    int m_nFiller = -1;
    int m_nFillerServer = -1;
    int m_nPort = 0;
};

// The function codes of whole Modbus TCP frames in a byte stream (a partial
// frame at the end is left out).
std::vector<uint8_t> TcpFunctionCodes(const std::vector<uint8_t>& stream);
