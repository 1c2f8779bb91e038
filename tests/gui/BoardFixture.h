#pragma once
// What the tests that run the main window against the simulated board share:
// the board as a child process, a listener that never answers, and the
// steps a technician takes (link, image) and the pages' idle display. Each
// test that includes it defines BOARD_PATH.
#include "GuiTestSupport.h"

#include "dialog/FirmwareDlg.h"
#include "dialog/IpAddressCtrl.h"
#include "dialog/ParameterDlg.h"
#include "dialog/QuillmarkDlg.h"
#include "pages/LinkChoice.h"
#include "res/Resource.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// quillmark-board as a child process that ends with the test.
class CBoard {
public:
    // With a path, the board writes its exit summary there (see Stop).
    explicit CBoard(const QString& strSummary = QString()) : m_strSummary(strSummary) {}
    ~CBoard()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }

    // Starts it with args and reads the link from its first line.
    bool Start(const QStringList& args)
    {
        m_process.setProgram(QStringLiteral(BOARD_PATH));
        QStringList arguments(args);
        if (!m_strSummary.isEmpty())
            arguments << QStringLiteral("--summary-json") << m_strSummary;
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start();
        if (!m_process.waitForStarted() || !WaitFor([&] { return m_process.canReadLine(); }, 15000))
            return false;
        m_strLink = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        return true;
    }
    // "serial: /dev/pts/N" gives the device, "tcp: 127.0.0.1:P" the port.
    QString Device() const { return m_strLink.section(QLatin1Char(' '), 1); }
    int Port() const { return m_strLink.section(QLatin1Char(':'), -1).toInt(); }

    // Ends it and reads what it saw.
    QJsonObject Stop()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
        QFile file(m_strSummary);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private:
    QString m_strSummary;
    QString m_strLink;
    QProcess m_process;
};

// A listener on 127.0.0.1 that takes connections and never answers; it
// counts the connections as the test's event loop turns. On a free port, or
// on nPort (one a board has just left).
class CSilentListener {
public:
    explicit CSilentListener(int nPort = 0)
    {
        m_fdListen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int nOn = 1;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(nPort));
        socklen_t nLength = sizeof address;
        if (m_fdListen < 0 || ::setsockopt(m_fdListen, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn) != 0 ||
            ::bind(m_fdListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fdListen, 8) != 0 ||
            ::getsockname(m_fdListen, reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
            return;
        m_nPort = ntohs(address.sin_port);
    }
    ~CSilentListener()
    {
        for (int fd : m_accepted)
            ::close(fd);
        if (m_fdListen >= 0)
            ::close(m_fdListen);
    }
    int Port() const { return m_nPort; }
    bool IsReady() const { return m_nPort != 0; }
    // Takes what has come; the number of connections so far.
    int Connections()
    {
        for (int fd; (fd = ::accept4(m_fdListen, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            m_accepted.push_back(fd);
        return static_cast<int>(m_accepted.size());
    }

private:
    int m_fdListen = -1;
    int m_nPort = 0;
    std::vector<int> m_accepted;
};

// The main window on the given ports, K60 (HEX) chosen, shown.
inline std::unique_ptr<CQuillmarkDlg> OpenMainWindow(CListPorts& ports)
{
    auto pDlg = std::make_unique<CQuillmarkDlg>(ports);
    pDlg->SetSelectRunner([](int& nDevice) {
        nDevice = 0;
        return true;
    });
    pDlg->OnInitDialog();
    pDlg->show();
    return pDlg;
}

inline void UseLan(CQuillmarkDlg& dlg, int nPort)
{
    g_nDevicePort.store(nPort);
    QTest::mouseClick(dlg.Control(IDC_RADIO_LAN), Qt::LeftButton);
    qobject_cast<CIpAddressCtrl*>(dlg.Control(IDC_IPADDRESS))->SetAddress(0x7F000001);
    dlg.OnFieldchangedIpAddress();
}

inline void LoadImage(CFirmwareDlg* pFirmware, const QString& strHex)
{
    pFirmware->SetFileChooser([strHex](const QString&) { return strHex; });
    QTest::mouseClick(pFirmware->Control(IDC_BUTTON_BROWSE), Qt::LeftButton);
}

inline QString StatusText(CFirmwareDlg* pFirmware)
{
    return qobject_cast<QLabel*>(pFirmware->Control(IDC_STATIC_STATUS))->text();
}

// The firmware page is back in its idle display.
inline bool FirmwareIdle(CFirmwareDlg* pFirmware)
{
    return g_nWorkMode.load() == 0 && pFirmware->Control(IDC_BUTTON_START)->isEnabled() &&
           !pFirmware->Control(IDC_BUTTON_STOP)->isEnabled() && !pFirmware->Exchange().IsWorkerAlive();
}

inline bool ParameterIdle(CParameterDlg* pParameter)
{
    return g_nWorkMode.load() == 0 && pParameter->Control(IDC_BUTTON_READSTART)->isEnabled() &&
           !pParameter->Control(IDC_BUTTON_READSTOP)->isEnabled() && !pParameter->Exchange().IsWorkerAlive();
}

} // namespace
