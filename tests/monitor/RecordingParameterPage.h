#pragma once
// A parameter page that records what the register exchange does to it: its
// rows, messages, statistics, buttons and typed events. Plain C++, so that
// every system's tests may use it.
#include "pages/ParameterPageView.h"

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CRecordingParameterPage final : public CParameterPageView {
public:
    void SetField(int nControlId, const std::string& strText)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_fields[nControlId] = strText;
    }
    void GetFieldText(int nControlId, char* szText, size_t nSize) override;
    int GetRowCount() override;
    void InsertRow(int nRow) override;
    void DeleteRow(int nRow) override;
    void SetCellText(int nRow, int nColumn, const char* szText) override;
    void SetStatisticsText(const char* szText) override;
    void EnableReadStart(bool bEnable) override;
    void EnableReadStop(bool bEnable) override;
    void MessageBoxOk(const char* szText) override;
    // Kept in the main window's store, as the desktop page keeps it.
    void OnWorkMode(WorkMode eMode) override;
    void OnLinkUp() override;
    void OnLinkFailed(LinkFailure eFailure) override;
    void OnRegistersShown(uint32_t dwAddress, const uint16_t* pValues, int nCount) override;
    void OnReadTimedOut() override;
    void OnWriteSent(uint32_t dwAddress, uint32_t dwValue) override;
    void OnWriteAnswered() override;
    void OnWriteTimedOut() override;

    // The typed events in order, as short texts: "link up", "link failed N",
    // "read 0x10: 4660 65535", "read timed out", "write 0x20 = 0x12345",
    // "write answered", "write timed out".
    std::vector<std::string> Events();
    std::vector<std::array<std::string, 3>> Rows();
    std::vector<std::string> Messages();
    std::string Statistics();
    bool ReadStartEnabled();
    bool ReadStopEnabled();
    int StatisticsUpdates();
    // When each read request was built (the exchange reads the address field then).
    std::vector<std::chrono::steady_clock::time_point> ReadRequestTimes();

private:
    void RecordEvent(const std::string& strEvent);

    std::mutex m_lock;
    std::map<int, std::string> m_fields;
    std::vector<std::array<std::string, 3>> m_rows;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_events;
    std::string m_strStatistics;
    int m_nStatisticsUpdates = 0;
    std::vector<std::chrono::steady_clock::time_point> m_readTimes;
    bool m_bReadStart = true;
    bool m_bReadStop = false;
};
