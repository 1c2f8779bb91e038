#pragma once
// Several simulated boards served by one process over TCP, as a gang flash
// meets them: each board has its own listening port, flash, state, faults and
// summary, and answers exactly as a board in a process of its own would. One
// epoll loop on non-blocking sockets serves them all, so that a board that
// delays, splits or cannot send its reply holds up only itself, and so that
// the simulator costs the machine one process rather than one per board.
#include "tools/board/BoardModel.h"
#include "tools/board/BoardOptions.h"
#include "tools/board/BoardStats.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace board {

struct SetBoard;

class BoardSet {
public:
    explicit BoardSet(const BoardOptions& options);
    ~BoardSet();
    BoardSet(const BoardSet&) = delete;
    BoardSet& operator=(const BoardSet&) = delete;

    // Creates the options.nBoards boards, each holding the firmware file if
    // one is given, and opens their listening sockets. False with the reason
    // in error.
    bool Open(std::string& error);
    // Serves until bStop is set, the exit time passes, or every board has
    // answered its --exit-after-frames requests; then closes every link.
    void Run(const std::atomic<int>& bStop);

    uint32_t Count() const { return static_cast<uint32_t>(m_boards.size()); }
    // "ADDR:PORT" of board nIndex (from 0), as its first line names it.
    std::string Address(uint32_t nIndex) const;
    const BoardStats& Stats(uint32_t nIndex) const;
    const BoardModel& Model(uint32_t nIndex) const;

private:
    enum class Pump { Done, Waiting, Failed };

    void OnEvent(uint32_t nIndex, bool bClient, uint32_t nEvents);
    void OnTimer(SetBoard& b);
    void Accept(SetBoard& b);
    void Receive(SetBoard& b);
    void ServeInput(SetBoard& b);
    bool Serve(SetBoard& b, const uint8_t* pUnit, size_t nUnit, uint16_t wTransactionId);
    bool FinishReply(SetBoard& b);
    Pump PumpReply(SetBoard& b);
    void Close(SetBoard& b, bool bPeerGone);
    void FinishClose(SetBoard& b);
    void SetInterest(SetBoard& b, uint32_t nEvents);
    void SetTimer(SetBoard& b, int64_t nDueNs);
    void ClearTimer(SetBoard& b);
    int WaitMs(int64_t nNowNs, int64_t nLimitNs) const;

    const BoardOptions& m_options;
    std::vector<std::unique_ptr<SetBoard>> m_boards;
    int m_fdEpoll = -1;
    uint32_t m_nLive = 0;     // boards that have not ended
    uint32_t m_nTimers = 0;   // boards with a timer set
    uint32_t m_nDraining = 0; // connections being closed
    bool m_bEnding = false;   // no connection is taken any more
};

} // namespace board
