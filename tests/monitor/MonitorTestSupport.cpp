#include "MonitorTestSupport.h"

#include <cstdio>

#include "link/LinkGlobals.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

void CRecordingParameterPage::GetFieldText(int nControlId, char* szText, size_t nSize)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (nControlId == IDC_READ_ADDRESS)
        m_readTimes.push_back(std::chrono::steady_clock::now());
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
    m_rows.insert(m_rows.begin() + nRow, std::array<std::string, 3>{});
}

void CRecordingParameterPage::DeleteRow(int nRow)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_rows.erase(m_rows.begin() + nRow);
}

void CRecordingParameterPage::SetCellText(int nRow, int nColumn, const char* szText)
{
    std::lock_guard<std::mutex> guard(m_lock);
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

void CRecordingParameterPage::MessageBoxOk(const char* szText)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_messages.emplace_back(szText);
}

void CRecordingParameterPage::OnLinkUp() { RecordEvent("link up"); }
void CRecordingParameterPage::OnLinkFailure(LinkFailure eFailure)
{
    RecordEvent("link failed " + std::to_string(static_cast<int>(eFailure)));
}
void CRecordingParameterPage::OnRegistersRead(uint32_t dwAddress, const uint16_t* pValues, int nCount)
{
    char szText[32];
    std::snprintf(szText, sizeof szText, "read 0x%X:", dwAddress);
    std::string strEvent = szText;
    for (int i = 0; i < nCount; ++i)
        strEvent += " " + std::to_string(pValues[i]);
    RecordEvent(strEvent);
}
void CRecordingParameterPage::OnReadTimedOut() { RecordEvent("read timed out"); }
void CRecordingParameterPage::OnWriteSent(uint32_t dwAddress, uint32_t dwValue)
{
    char szText[48];
    std::snprintf(szText, sizeof szText, "write 0x%X = 0x%X", dwAddress, dwValue);
    RecordEvent(szText);
}
void CRecordingParameterPage::OnWriteAnswered() { RecordEvent("write answered"); }
void CRecordingParameterPage::OnWriteTimedOut() { RecordEvent("write timed out"); }

void CRecordingParameterPage::RecordEvent(const std::string& strEvent)
{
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

CPtyRelay::CPtyRelay()
{
    m_thread = std::thread([this] {
        const int fdA = m_ptyA.Master();
        const int fdB = m_ptyB.Master();
        char buffer[4096];
        while (!m_bQuit.load()) {
            pollfd pfds[2] = {{fdA, POLLIN, 0}, {fdB, POLLIN, 0}};
            if (poll(pfds, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(pfds[i].revents & POLLIN))
                    continue;
                const ssize_t n = read(pfds[i].fd, buffer, sizeof buffer);
                if (n > 0 && write(pfds[1 - i].fd, buffer, static_cast<size_t>(n)) < 0)
                    break;
            }
        }
    });
}

CPtyRelay::~CPtyRelay()
{
    m_bQuit.store(true);
    m_thread.join();
}

int FindFreeTcpPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t nLen = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &nLen);
    close(fd);
    return ntohs(addr.sin_port);
}

void UseTcp(int nPort)
{
    g_bUseLan.store(1);
    g_dwDeviceIp.store(0x7F000001);
    g_nDevicePort.store(nPort);
}

void UseSerial(const std::string& strDevice)
{
    g_bUseLan.store(0);
    SelectComPort(strDevice.c_str());
}
