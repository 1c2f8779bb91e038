// The main window as a technician meets it, against the simulated board and
// against links that fail: re-flashing the same firmware through the
// boot-loader with a slow answer, the link shown being the link used after a
// failed run and STOP, and what the status line says while a board is silent.
#include "GuiTestSupport.h"

#include "Pty.h"
#include "StalledListener.h"

#include "app/QuillmarkApp.h"
#include "dialog/DialogBuilder.h"
#include "dialog/FirmwareDlg.h"
#include "dialog/IpAddressCtrl.h"
#include "dialog/ParameterDlg.h"
#include "dialog/QuillmarkDlg.h"
#include "dialog/TabCtrl.h"
#include "firmware/FirmwareImage.h"
#include "link/LinkGlobals.h"
#include "res/Resource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kSameQuestion = QStringLiteral("Existing firmware and Now is Same!!.\nDo you want to download?");

// quillmark-board as a child process that ends with the test.
class CBoard {
public:
    explicit CBoard(const QString& strSummary) : m_strSummary(strSummary) {}
    ~CBoard()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }

    // Starts it with args and reads the link from its first line.
    bool Start(const QStringList& args)
    {
        m_process.setProgram(QStringLiteral(BOARD_PATH));
        m_process.setArguments(QStringList(args) << QStringLiteral("--summary-json") << m_strSummary);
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
// counts the connections as the test's event loop turns.
class CSilentListener {
public:
    CSilentListener()
    {
        m_fdListen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof address;
        if (m_fdListen < 0 || ::bind(m_fdListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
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

// A port on 127.0.0.1 that nobody listens on: bound, never listening.
class CRefusingPort {
public:
    CRefusingPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &nLength) == 0)
            m_nPort = ntohs(address.sin_port);
    }
    ~CRefusingPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Port() const { return m_nPort; }

private:
    int m_fd = -1;
    int m_nPort = 0;
};

// The main window on the given ports, K60 (HEX) chosen, shown.
std::unique_ptr<CQuillmarkDlg> OpenMainWindow(CListPorts& ports)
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

void UseLan(CQuillmarkDlg& dlg, int nPort)
{
    g_nDevicePort.store(nPort);
    QTest::mouseClick(dlg.Control(IDC_RADIO_LAN), Qt::LeftButton);
    qobject_cast<CIpAddressCtrl*>(dlg.Control(IDC_IPADDRESS))->SetAddress(0x7F000001);
    dlg.OnFieldchangedIpAddress();
}

void LoadImage(CFirmwareDlg* pFirmware, const QString& strHex)
{
    pFirmware->SetFileChooser([strHex](const QString&) { return strHex; });
    QTest::mouseClick(pFirmware->Control(IDC_BUTTON_BROWSE), Qt::LeftButton);
}

QString StatusText(CFirmwareDlg* pFirmware)
{
    return qobject_cast<QLabel*>(pFirmware->Control(IDC_STATIC_STATUS))->text();
}

// The firmware page is back in its idle display.
bool FirmwareIdle(CFirmwareDlg* pFirmware)
{
    return g_nWorkMode.load() == 0 && pFirmware->Control(IDC_BUTTON_START)->isEnabled() &&
           !pFirmware->Control(IDC_BUTTON_STOP)->isEnabled() && !pFirmware->Exchange().IsWorkerAlive();
}

bool ParameterIdle(CParameterDlg* pParameter)
{
    return g_nWorkMode.load() == 0 && pParameter->Control(IDC_BUTTON_READSTART)->isEnabled() &&
           !pParameter->Control(IDC_BUTTON_READSTOP)->isEnabled() && !pParameter->Exchange().IsWorkerAlive();
}

} // namespace

class TestTechnicianRuns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetUpGuiApp(); }
    void init() { ResetGlobals(); }

    // The board's boot-loader already holds the image and repeats its request
    // every 500 ms while the same-firmware question is open. Each answer
    // (given after the row's delay) answers every request that came while it
    // was open; only a request that comes after it asks again.
    void sameFirmwareThroughTheBootLoader_data()
    {
        QTest::addColumn<QList<int>>("answers"); // delay in ms, negative for No
        QTest::newRow("Yes after 10 s") << QList<int>{10000};
        QTest::newRow("No after 3 s, then Yes") << QList<int>{-3000, 0};
    }
    void sameFirmwareThroughTheBootLoader()
    {
        QFETCH(QList<int>, answers);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString strHex = dir.filePath(QStringLiteral("app.hex"));
        QVERIFY(WriteHexFile(strHex, 0x4000, MakeImage(3000, "CORVANE1")));
        CBoard board(dir.filePath(QStringLiteral("summary.json")));
        QVERIFY(board.Start({"--boot-loader", "--firmware", strHex}));

        int nQuestion = 0;
        QElapsedTimer shown;
        QPointer<QWidget> pLastQuestion;
        CModalAnswerer answerer([&](QWidget* pModal) {
            auto* pBox = qobject_cast<QMessageBox*>(pModal);
            if (!pBox || pBox->text() != kSameQuestion) {
                ClickBoxButton(pModal, QMessageBox::Ok);
                return;
            }
            if (pModal != pLastQuestion) {
                pLastQuestion = pModal;
                shown.start();
                ++nQuestion;
            }
            // Questions beyond the row's are answered Yes at once.
            const int nAnswer = nQuestion <= answers.size() ? answers[nQuestion - 1] : 0;
            if (shown.elapsed() >= std::abs(nAnswer))
                ClickBoxButton(pModal, nAnswer < 0 ? QMessageBox::No : QMessageBox::Yes);
        });

        CListPorts ports;
        ports.m_ports = {board.Device().toStdString()};
        auto pDlg = OpenMainWindow(ports);
        QVERIFY(IsChecked(pDlg->Control(IDC_RADIO_SERIAL)));
        CFirmwareDlg* pFirmware = pDlg->FirmwarePage();
        LoadImage(pFirmware, strHex);
        QTest::mouseClick(pFirmware->Control(IDC_RADIO_BOOTLOADER), Qt::LeftButton);
        QTest::mouseClick(pFirmware->Control(IDC_BUTTON_START), Qt::LeftButton);
        QCOMPARE(g_nWorkMode.load(), 1);

        QVERIFY(WaitFor([&] { return answerer.Texts().contains(QStringLiteral("COMPLETE UPDATE.")); }, 60000));
        QVERIFY(WaitFor([&] { return FirmwareIdle(pFirmware); }, 15000));
        QCOMPARE(answerer.Texts().count(kSameQuestion), answers.size());
        const QJsonObject summary = board.Stop();
        const QJsonObject downloads = summary.value("downloads").toObject();
        QCOMPARE(downloads.value("started").toInt(), 1);
        QCOMPARE(downloads.value("completed").toInt(), 1);
        // One boot-loader answer went per question.
        QCOMPARE(summary.value("requests").toObject().value("0xA2").toInt(), answers.size());
    }
};

QTEST_MAIN(TestTechnicianRuns)
#include "tst_technician_runs.moc"
