/*
 * Turns link failures, request counts and register values into display text, writing into buffers
 * the caller owns. ShowRegisters builds on FormatRegisterCells to fill a list through its
 * interface.
 */
#include "monitor/ParameterTexts.h"

#include <cstdio>

const char* ParameterLinkFailureText(LinkFailure eFailure)
{
    switch (eFailure) {
    case LinkFailure::Socket: return "소켓을 열지 못하였습니다.";
    case LinkFailure::Connection: return "Corvane에 접속하지 못하였습니다.";
    case LinkFailure::SerialPort: return "시리얼 포트를 열지 못하였습니다.";
    }
    return "";
}

void FormatStatistics(int nSuccess, int nFail, char (&szText)[STATISTICS_TEXT_SIZE])
{
    std::snprintf(szText, sizeof szText, "Total Request : %d,   Success Count : %d,   Fail Count : %d",
                  nSuccess + nFail, nSuccess, nFail);
}

// The longest texts fit with their terminators: "0xFFFFFFFF" takes 11 of 16 bytes, "0xFFFF" 7 of 8
// and "65535" 6 of 8.
void FormatRegisterCells(uint32_t dwAddress, uint16_t wValue, RegisterCells& cells)
{
    std::snprintf(cells.szAddress, sizeof cells.szAddress, "0x%04X", dwAddress);
    std::snprintf(cells.szHex, sizeof cells.szHex, "0x%04X", wValue);
    std::snprintf(cells.szDecimal, sizeof cells.szDecimal, "%d", wValue);
}

void ShowRegisters(IRegisterList& list, uint32_t dwAddress, const uint16_t* pValues, int nCount)
{
    // Which rows go or come does not matter, as every remaining cell is rewritten below. With 10
    // rows and 4 values, six are deleted; with no values the list ends empty.
    int nRows = list.GetRowCount();
    for (; nRows < nCount; ++nRows)
        list.InsertRow(0);
    for (; nRows > nCount; --nRows)
        list.DeleteRow(0);
    RegisterCells cells;
    for (int i = 0; i < nCount; ++i) {
        FormatRegisterCells(dwAddress + static_cast<uint32_t>(i), pValues[i], cells);
        list.SetCellText(i, 0, cells.szAddress);
        list.SetCellText(i, 1, cells.szHex);
        list.SetCellText(i, 2, cells.szDecimal);
    }
}
