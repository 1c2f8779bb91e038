#pragma once
// The parameter page's texts for what the register exchange reports: one
// table that both fronts use, the desktop page for its list, label and boxes,
// the command line for its lines.
#include "link/LinkEvents.h"

#include <cstddef>
#include <cstdint>

// The box of a reply whose CRC does not add up.
constexpr const char* PARAMETER_CRC_TEXT = "crc Error.";

// The box of a link that could not be used.
const char* ParameterLinkFailureText(LinkFailure eFailure);

// "Total Request : N,   Success Count : S,   Fail Count : F"
constexpr size_t STATISTICS_TEXT_SIZE = 128;
void FormatStatistics(int nSuccess, int nFail, char (&szText)[STATISTICS_TEXT_SIZE]);

// The three cells of one register's row: its address ("0x%04X", more digits
// past 0xFFFF), its value in hexadecimal ("0x%04X") and in decimal.
struct RegisterCells {
    char szAddress[16];
    char szHex[8];
    char szDecimal[8];
};
void FormatRegisterCells(uint32_t dwAddress, uint16_t wValue, RegisterCells& cells);

// The page's list as a read shows it: rows are added or removed at the top
// until there is one per value, then every cell is written.
class IRegisterList {
public:
    virtual int GetRowCount() = 0;
    virtual void InsertRow(int nRow) = 0;
    virtual void DeleteRow(int nRow) = 0;
    virtual void SetCellText(int nRow, int nColumn, const char* szText) = 0;

protected:
    ~IRegisterList() = default;
};
void ShowRegisters(IRegisterList& list, uint32_t dwAddress, const uint16_t* pValues, int nCount);
