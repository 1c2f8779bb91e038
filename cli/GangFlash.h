#pragma once
// Several boards in one `flash`: each board's run on a thread of its own,
// all at once over one image loaded once, and the events of each shown
// under its link.
#include "cli/FlashCommand.h"

#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace cli {

// One --serial or --lan, as typed.
struct BoardLink {
    bool bLan = false;
    std::string strAddress; // device path, or ADDRESS[:PORT]
};

// `flash`'s --serial and --lan (and --trace), each given once per board.
class CBoardLinkOptions {
public:
    void Add(CLI::App& command, LinkOptions& link);
    // After the parse: the boards in the order given, whichever option
    // named them (the first failing board decides the exit status).
    std::vector<BoardLink> Boards() const;

private:
    CLI::App* m_pGroup = nullptr;
    CLI::Option* m_pSerial = nullptr;
    CLI::Option* m_pLan = nullptr;
    std::vector<std::string> m_serial;
    std::vector<std::string> m_lan;
};

// Empty when the boards can be flashed as given, else why not.
std::string CheckBoards(const std::vector<BoardLink>& boards, bool bBootLoader);
// The one board of a plain `flash`.
void ApplyBoard(const BoardLink& board, LinkOptions& link);

// Flashes every board at once; the status is 0 when all succeeded, else
// that of the first board in the order given that did not, or 130 when
// interrupted. Questions are not asked: --yes or --no answers them, or No.
// A board whose run fails leaves the others to finish.
int RunGangFlash(const FlashOptions& options, const std::vector<BoardLink>& boards);

} // namespace cli
