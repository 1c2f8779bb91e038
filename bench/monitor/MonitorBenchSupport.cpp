/*
 * Backs a parameter page with plain containers instead of widgets, and sets the process-wide link
 * choice. The page's methods take one mutex, so the exchange can fill fields and rows while
 * another thread reads the recorded times.
 */
#include "MonitorBenchSupport.h"

#include "pages/LinkChoice.h"

#include <cstdio>

void CBenchPage::SetField(int nControlId, const std::string& strText)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_fields[nControlId] = strText;
}

void CBenchPage::GetFieldText(int nControlId, char* szText, size_t nSize)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Fetching the address field marks one read request, so a single timestamp is taken per
    // request.
    if (nControlId == IDC_READ_ADDRESS)
        m_readTimes.push_back(std::chrono::steady_clock::now());
    // A field that was never set is created here as an empty string.
    std::snprintf(szText, nSize, "%s", m_fields[nControlId].c_str());
}

int CBenchPage::GetRowCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_rows.size());
}

void CBenchPage::InsertRow(int nRow)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // nRow may equal the row count, which appends.
    m_rows.insert(m_rows.begin() + nRow, std::array<std::string, 3>{});
}

void CBenchPage::DeleteRow(int nRow)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_rows.erase(m_rows.begin() + nRow);
}

void CBenchPage::SetCellText(int nRow, int nColumn, const char* szText)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_rows.at(static_cast<size_t>(nRow)).at(static_cast<size_t>(nColumn)) = szText;
}

std::vector<std::chrono::steady_clock::time_point> CBenchPage::ReadRequestTimes()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_readTimes;
}

void UseTcp(int nPort)
{
    g_bUseLan.store(1);
    g_dwDeviceIp.store(0x7F000001);
    g_nDevicePort.store(nPort);
}
