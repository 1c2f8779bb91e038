#pragma once
// What monitor_period needs around the register exchange: a parameter page
// that notes when each read is built, and the process-wide link choice
// pointed at the board. Kept here rather than borrowed from the tests, so
// that the benchmark builds on its own.
#include "BenchBoard.h"
#include "pages/ParameterPageView.h"

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CBenchPage final : public CParameterPageView {
public:
    void SetField(int nControlId, const std::string& strText);
    void GetFieldText(int nControlId, char* szText, size_t nSize) override;
    int GetRowCount() override;
    void InsertRow(int nRow) override;
    void DeleteRow(int nRow) override;
    void SetCellText(int nRow, int nColumn, const char* szText) override;
    void SetStatisticsText(const char*) override {}
    void EnableReadStart(bool) override {}
    void EnableReadStop(bool) override {}
    void MessageBoxOk(const char*) override {}
    // When each read request was built (the exchange reads the address field then).
    std::vector<std::chrono::steady_clock::time_point> ReadRequestTimes();

private:
    std::mutex m_lock;
    std::map<int, std::string> m_fields;
    std::vector<std::array<std::string, 3>> m_rows;
    std::vector<std::chrono::steady_clock::time_point> m_readTimes;
};

// Points the process-wide link choice at a board on 127.0.0.1.
void UseTcp(int nPort);
