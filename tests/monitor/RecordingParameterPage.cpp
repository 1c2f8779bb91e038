/*
 * Keeps in memory what the register exchange does to its page, so that a test can compare it
 * afterwards. Page calls change rows, messages and statistics, while the typed events become short
 * texts in one ordered list. The exchange's worker may call in while the test reads, so one mutex
 * guards the recorded state and the getters return copies.
 */
#include "RecordingParameterPage.h"

#include "pages/LinkChoice.h"

#include <cstdio>

void CRecordingParameterPage::GetFieldText(int nControlId, char* szText, size_t nSize)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The steady clock does not jump with the wall clock, so gaps between these times can be held
    // against the period.
    if (nControlId == IDC_READ_ADDRESS)
        m_readTimes.push_back(std::chrono::steady_clock::now());
    // A field never set reads as empty, since operator[] adds an empty text; one longer than nSize
    // - 1 is cut.
    std::snprintf(szText, nSize, "%s", m_fields[nControlId].c_str());
}

std::vector<std::chrono::steady_clock::time_point> CRecordingParameterPage::ReadRequestTimes()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_readTimes;
}

int CRecordingParameterPage::GetRowCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_rows.size());
}

void CRecordingParameterPage::InsertRow(int nRow)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // nRow may equal the row count, which appends; the three cells stay empty until SetCellText
    // fills them.
    m_rows.insert(m_rows.begin() + nRow, std::array<std::string, 3>{});
}

void CRecordingParameterPage::DeleteRow(int nRow)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // erase checks no range, so nRow must name an existing row.
    m_rows.erase(m_rows.begin() + nRow);
}

void CRecordingParameterPage::SetCellText(int nRow, int nColumn, const char* szText)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // at() throws for a missing cell, and a negative index becomes a huge size_t that it refuses
    // too.
    m_rows.at(static_cast<size_t>(nRow)).at(static_cast<size_t>(nColumn)) = szText;
}

void CRecordingParameterPage::SetStatisticsText(const char* szText)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_strStatistics = szText;
    ++m_nStatisticsUpdates;
}

void CRecordingParameterPage::EnableReadStart(bool bEnable)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bReadStart = bEnable;
}

void CRecordingParameterPage::EnableReadStop(bool bEnable)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bReadStop = bEnable;
}

void CRecordingParameterPage::OnWorkMode(WorkMode eMode) { g_nWorkMode.store(eMode); }

void CRecordingParameterPage::MessageBoxOk(const char* szText)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_messages.emplace_back(szText);
}

void CRecordingParameterPage::OnLinkUp() { RecordEvent("link up"); }
void CRecordingParameterPage::OnLinkFailed(LinkFailure eFailure)
{
    // The text holds the enumerator's number, so reordering LinkFailure changes it.
    RecordEvent("link failed " + std::to_string(static_cast<int>(eFailure)));
}
void CRecordingParameterPage::OnRegistersShown(uint32_t dwAddress, const uint16_t* pValues, int nCount)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "read 0x%X:", dwAddress);
    std::string strEvent = szText;
    // With nCount 0 the text ends at the colon, as in "read 0x10:".
    for (int i = 0; i < nCount; ++i)
        strEvent += " " + std::to_string(pValues[i]);
    RecordEvent(strEvent);
}
void CRecordingParameterPage::OnReadTimedOut() { RecordEvent("read timed out"); }
void CRecordingParameterPage::OnWriteSent(uint32_t dwAddress, uint32_t dwValue)
{
    // Two 8-digit values need 30 bytes with the ending zero, so 48 is enough.
    char szText[48];
    std::snprintf(szText, sizeof szText, "write 0x%X = 0x%X", dwAddress, dwValue);
    RecordEvent(szText);
}
void CRecordingParameterPage::OnWriteAnswered() { RecordEvent("write answered"); }
void CRecordingParameterPage::OnWriteTimedOut() { RecordEvent("write timed out"); }

void CRecordingParameterPage::RecordEvent(const std::string& strEvent)
{
    // std::mutex is not recursive, so callers must not already hold m_lock.
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(strEvent);
}

std::vector<std::string> CRecordingParameterPage::Events()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

std::vector<std::array<std::string, 3>> CRecordingParameterPage::Rows()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Each cell is written under its own lock, so a copy taken during an update can mix old and
    // new cells.
    return m_rows;
}

std::vector<std::string> CRecordingParameterPage::Messages()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
}

std::string CRecordingParameterPage::Statistics()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_strStatistics;
}

int CRecordingParameterPage::StatisticsUpdates()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nStatisticsUpdates;
}

bool CRecordingParameterPage::ReadStartEnabled()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bReadStart;
}

bool CRecordingParameterPage::ReadStopEnabled()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bReadStop;
}
