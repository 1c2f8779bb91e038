/*
 * Fills a loopback listener's accept queue with a connection of its own, then on request frees the
 * queue and reads what other peers sent. m_nFiller is set last, so IsReady() stands for the whole
 * setup. Release comes before ReceivedAfterRelease; otherwise the filler would be accepted there
 * as a peer and, staying open, use up the time-out. TcpFunctionCodes can then pick the function
 * codes out of the bytes.
 */
#include "StalledListener.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CStalledListener::CStalledListener()
{
    m_nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof addr;
    // A backlog of 0 holds one connection; the filler takes it, and Linux
    // drops every later SYN while the queue is full.
    if (m_nListen < 0 || bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_nListen, 0) != 0 || getsockname(m_nListen, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0)
        return;
    // The address was bound with port 0, so the system chose a free one, and getsockname wrote it
    // back into addr.
    m_nPort = ntohs(addr.sin_port);
    const int nFiller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The kernel completes the handshake for a listening socket, so this blocking connect returns
    // although nobody has called accept.
    if (nFiller >= 0 && connect(nFiller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        m_nFiller = nFiller;
    else if (nFiller >= 0)
        close(nFiller);
}

CStalledListener::~CStalledListener()
{
    for (int fd : {m_nFiller, m_nFillerServer, m_nListen})
        if (fd >= 0)
            close(fd);
}

void CStalledListener::Release()
{
    // A second call must not accept again: it would take a real peer's connection or block waiting
    // for one.
    if (m_nFillerServer < 0)
        m_nFillerServer = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
}

std::vector<uint8_t> CStalledListener::ReceivedAfterRelease(int nTimeoutMs)
{
    std::vector<uint8_t> received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    // One deadline covers all connections together. At 0 the poll below still finds data that has
    // already come.
    auto msLeft = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    };
    // Only what is queued already: the peer's run has ended when this is asked.
    for (;;) {
        pollfd pfd {m_nListen, POLLIN, 0};
        if (poll(&pfd, 1, 0) <= 0)
            break;
        const int nConn = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (nConn < 0)
            break;
        uint8_t buffer[4096];
        for (;;) {
            pollfd conn {nConn, POLLIN, 0};
            if (poll(&conn, 1, msLeft()) <= 0)
                break;
            const ssize_t n = recv(nConn, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.insert(received.end(), buffer, buffer + n);
        }
        close(nConn);
    }
    return received;
}

std::vector<uint8_t> TcpFunctionCodes(const std::vector<uint8_t>& stream)
{
    std::vector<uint8_t> codes;
    size_t nAt = 0;
    // Eight bytes reach just past the function code. nAt does not pass the end of the stream, so
    // the unsigned subtraction cannot wrap.
    while (stream.size() - nAt >= 8) {
        // The length is big-endian and counts what follows the first six bytes. A length of 6
        // makes a 12-byte frame: its code is at offset 7 and the next frame begins at 12.
        const size_t nLength = (static_cast<size_t>(stream[nAt + 4]) << 8) | stream[nAt + 5];
        // A length below 2 leaves no room for a function code. Parsing stops there, keeping the
        // codes found so far.
        if (nLength < 2 || stream.size() - nAt - 6 < nLength)
            break;
        codes.push_back(stream[nAt + 7]);
        nAt += 6 + nLength;
    }
    return codes;
}
