// The main window as a technician meets it, against the simulated board and
// against links that fail: re-flashing the same firmware through the
// boot-loader with a slow answer, the link shown being the link used after a
// failed run and STOP, and what the status line says while a board is silent.
#include "BoardFixture.h"

#include "Pty.h"
#include "StalledListener.h"

#include "app/QuillmarkApp.h"
#include "dialog/DialogBuilder.h"
#include "dialog/FirmwareDlg.h"
#include "dialog/IpAddressCtrl.h"
#include "dialog/ParameterDlg.h"
#include "dialog/QuillmarkDlg.h"
#include "dialog/TabCtrl.h"
#include "pages/TransferMeter.h"
#include "firmware/FirmwareImage.h"
#include "pages/ImageStore.h"
#include "pages/LinkChoice.h"
#include "res/Resource.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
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

    // A link that fails (a port nobody listens on, a connection that never
    // completes, a serial device that has gone) on either page, the link
    // radio clicked while the failed run waits for STOP: STOP brings the page
    // back to idle within its own pauses, and the link the window shows is
    // the one the next run uses.
    void linkFailureThenStop_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("firmwarePage");
        for (bool bFirmware : {true, false}) {
            const char* szPage = bFirmware ? "firmware page" : "parameter page";
            for (const char* szFailure : {"refused", "stalled", "serial port gone"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(szPage, szFailure)))
                    << QString::fromLatin1(szFailure) << bFirmware;
        }
    }
    void linkFailureThenStop()
    {
        QFETCH(QString, failure);
        QFETCH(bool, firmwarePage);
        const bool bLan = failure != QLatin1String("serial port gone");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString strHex = dir.filePath(QStringLiteral("app.hex"));
        QVERIFY(WriteHexFile(strHex, 0x4000, MakeImage(3000, "CORVANE1")));

        // The port is listed by a name of the test's own, so that a terminal
        // another test opens meanwhile can never take the vanished one's place.
        auto pPty = std::make_unique<CPty>(CPty::Raw);
        QVERIFY2(pPty->IsOpen(), pPty->Error().c_str());
        const QString strPort = dir.filePath(QStringLiteral("ttyUSB7"));
        QVERIFY(QFile::link(QString::fromStdString(pPty->SlavePath()), strPort));
        CListPorts ports;
        ports.m_ports = {strPort.toStdString()};
        CRefusingPort refusing;
        CStalledListener stalled;
        QVERIFY(refusing.Port() > 0 && stalled.IsReady());

        CModalAnswerer answerer(CModalAnswerer::PressOk());
        auto pDlg = OpenMainWindow(ports);
        QVERIFY(IsChecked(pDlg->Control(IDC_RADIO_SERIAL)));
        CFirmwareDlg* pFirmware = pDlg->FirmwarePage();
        CParameterDlg* pParameter = pDlg->ParameterPage();
        LoadImage(pFirmware, strHex);
        if (bLan)
            UseLan(*pDlg, failure == QLatin1String("refused") ? refusing.Port() : stalled.Port());
        else {
            // The device goes away while the window lists it.
            QVERIFY(QFile::remove(strPort));
            pPty.reset();
        }
        if (!firmwarePage) {
            CTabStrip* pStrip = FindControlAs<CTabCtrl>(pDlg.get(), IDC_TAB)->Strip();
            QTest::mouseClick(pStrip, Qt::LeftButton, {}, pStrip->tabRect(1).center());
            QCOMPARE(pDlg->CurrentPage(), pParameter);
        }
        answerer.Clear();

        const QString strMessage = bLan ? (firmwarePage ? QStringLiteral("Cannot conneted Device.")
                                                        : QString::fromUtf8("Corvane에 접속하지 못하였습니다."))
                                        : (firmwarePage ? QStringLiteral("Fail To Open The Serial Port.")
                                                        : QString::fromUtf8("시리얼 포트를 열지 못하였습니다."));
        QWidget* pStart = firmwarePage ? pFirmware->Control(IDC_BUTTON_START)
                                       : pParameter->Control(IDC_BUTTON_READSTART);
        QWidget* pStop =
            firmwarePage ? pFirmware->Control(IDC_BUTTON_STOP) : pParameter->Control(IDC_BUTTON_READSTOP);
        QTest::mouseClick(pStart, Qt::LeftButton);
        // The other link is clicked while the run is under way.
        QTest::mouseClick(pDlg->Control(bLan ? IDC_RADIO_SERIAL : IDC_RADIO_LAN), Qt::LeftButton);
        QVERIFY(WaitFor([&] { return answerer.Texts().contains(strMessage); }, 30000));
        if (firmwarePage) {
            // The page waits in its running display for STOP.
            QVERIFY(WaitFor([&] { return !pFirmware->Exchange().IsWorkerAlive(); }, 15000));
            QVERIFY(pStop->isEnabled());
        }
        QElapsedTimer sinceStop;
        sinceStop.start();
        if (pStop->isEnabled())
            QTest::mouseClick(pStop, Qt::LeftButton);
        QVERIFY(WaitFor([&] { return firmwarePage ? FirmwareIdle(pFirmware) : ParameterIdle(pParameter); }, 10000));
        qInfo("idle %lld ms after STOP", static_cast<long long>(sinceStop.elapsed()));

        // The window shows the link the next run takes.
        QCOMPARE(IsChecked(pDlg->Control(IDC_RADIO_LAN)), g_bUseLan.load() == 1);
        QCOMPARE(IsChecked(pDlg->Control(IDC_RADIO_SERIAL)), g_bUseLan.load() == 0);
        QCOMPARE(g_bUseLan.load(), bLan ? 1 : 0);
        QCOMPARE(answerer.Texts(), QStringList{strMessage});
    }

    // A board that takes the connection (or holds the line) and never says a
    // word: after 5 s the status line says what the run waits for, and counts
    // the seconds until STOP. One START makes one connection.
    void silentBoard_data()
    {
        QTest::addColumn<bool>("lan");
        QTest::addColumn<bool>("bootLoader");
        QTest::addColumn<QString>("waiting");
        QTest::newRow("Ethernet") << true << false << QStringLiteral("Waiting for the board's answer... %1 s");
        QTest::newRow("serial, application") << false << false << QStringLiteral("Waiting for the board's answer... %1 s");
        QTest::newRow("serial, boot-loader") << false << true
                                             << QStringLiteral("Waiting for the boot-loader request... %1 s");
    }
    void silentBoard()
    {
        QFETCH(bool, lan);
        QFETCH(bool, bootLoader);
        QFETCH(QString, waiting);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString strHex = dir.filePath(QStringLiteral("app.hex"));
        QVERIFY(WriteHexFile(strHex, 0x4000, MakeImage(3000, "CORVANE1")));
        CPty pty(CPty::Raw | CPty::HoldSlave);
        QVERIFY2(pty.IsOpen(), pty.Error().c_str());
        CSilentListener listener;
        QVERIFY(listener.Port() > 0);

        CModalAnswerer answerer(CModalAnswerer::PressOk());
        CListPorts ports;
        ports.m_ports = {pty.SlavePath()};
        auto pDlg = OpenMainWindow(ports);
        CFirmwareDlg* pFirmware = pDlg->FirmwarePage();
        LoadImage(pFirmware, strHex);
        if (lan)
            UseLan(*pDlg, listener.Port());
        if (bootLoader)
            QTest::mouseClick(pFirmware->Control(IDC_RADIO_BOOTLOADER), Qt::LeftButton);
        answerer.Clear();
        const QString strBefore = StatusText(pFirmware);
        QTest::mouseClick(pFirmware->Control(IDC_BUTTON_START), Qt::LeftButton);
        QCOMPARE(g_nWorkMode.load(), bootLoader ? 1 : 2);

        QVERIFY(WaitFor([&] { return StatusText(pFirmware) == waiting.arg(5); }, 30000));
        QVERIFY(WaitFor([&] { return StatusText(pFirmware) == waiting.arg(6); }, 30000));
        QVERIFY(pFirmware->Control(IDC_BUTTON_STOP)->isEnabled());
        if (lan)
            QCOMPARE(listener.Connections(), 1);
        QTest::mouseClick(pFirmware->Control(IDC_BUTTON_STOP), Qt::LeftButton);
        QVERIFY(WaitFor([&] { return FirmwareIdle(pFirmware); }, 15000));
        // The notice ends with the run.
        QCOMPARE(StatusText(pFirmware), strBefore);
        if (lan)
            QCOMPARE(listener.Connections(), 1);
        QCOMPARE(answerer.Texts(), QStringList{});
    }

    // The progress bar's own text: share, rate and time left.
    void progressText_data()
    {
        QTest::addColumn<QList<qint64>>("sentTotalMs"); // pairs of sent bytes and time, total last
        QTest::addColumn<QString>("text");
        // 400 bytes first at 1000 ms, then 1600 more by 1500 ms: 3.2 KB/s, 8000 left.
        QTest::newRow("rate and time left") << QList<qint64>{400, 1000, 2000, 1500, 10000} << QString::fromUtf8("20 % · 3.2 KB/s · 3 s left");
        QTest::newRow("first block: share only") << QList<qint64>{400, 1000, 10000} << QStringLiteral("4 %");
        QTest::newRow("too soon for a rate") << QList<qint64>{400, 1000, 800, 1100, 10000} << QStringLiteral("8 %");
        QTest::newRow("done") << QList<qint64>{400, 0, 1000, 500, 1000} << QString::fromUtf8("100 % · 1.2 KB/s · 0 s left");
        QTest::newRow("time left rounds up") << QList<qint64>{0, 0, 1000, 1000, 1001} << QString::fromUtf8("99 % · 1.0 KB/s · 1 s left");
    }
    void progressText()
    {
        QFETCH(QList<qint64>, sentTotalMs);
        QFETCH(QString, text);
        CTransferMeter meter;
        const auto dwTotal = static_cast<uint32_t>(sentTotalMs.last());
        std::string strText;
        for (int i = 0; i + 1 < sentTotalMs.size(); i += 2)
            strText = meter.Text(static_cast<uint32_t>(sentTotalMs[i]), dwTotal, static_cast<uint32_t>(sentTotalMs[i + 1]));
        QCOMPARE(QString::fromStdString(strText), text);
    }

    // During a download against the board the bar carries that text, and
    // the status line keeps its own.
    void progressTextDuringADownload()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString strHex = dir.filePath(QStringLiteral("app.hex"));
        QVERIFY(WriteHexFile(strHex, 0x4000, MakeImage(40000, "CORVANE1")));
        CBoard board(dir.filePath(QStringLiteral("summary.json")));
        QVERIFY(board.Start({"--tcp", "127.0.0.1:0", "--delay", "20"}));

        CModalAnswerer answerer(CModalAnswerer::Answer(true));
        CListPorts ports;
        auto pDlg = OpenMainWindow(ports);
        CFirmwareDlg* pFirmware = pDlg->FirmwarePage();
        LoadImage(pFirmware, strHex);
        UseLan(*pDlg, board.Port());
        auto* pBar = qobject_cast<QProgressBar*>(pFirmware->Control(IDC_PROGRESS));
        QVERIFY(pBar->isTextVisible());
        QTest::mouseClick(pFirmware->Control(IDC_BUTTON_START), Qt::LeftButton);
        const QRegularExpression during(QString::fromUtf8("^(\\d+) % · \\d+\\.\\d KB/s · \\d+ s left$"));
        QVERIFY(WaitFor([&] { return during.match(pBar->text()).hasMatch(); }, 30000));
        QVERIFY2(StatusText(pFirmware).startsWith(QStringLiteral("Firmware downloading... [ Size : ")),
                 qPrintable(StatusText(pFirmware)));
        QVERIFY(WaitFor([&] { return answerer.Texts().contains(QStringLiteral("COMPLETE UPDATE.")); }, 60000));
        QVERIFY(WaitFor([&] { return FirmwareIdle(pFirmware); }, 15000));
        QVERIFY2(pBar->text().startsWith(QString::fromUtf8("100 % · ")), qPrintable(pBar->text()));
        QVERIFY2(pBar->text().endsWith(QStringLiteral(" 0 s left")), qPrintable(pBar->text()));
    }

    // A path remembered from an earlier session: RELOAD loads it and the page
    // is ready to start, as after a choice through "..."; a path that no
    // longer loads leaves the page as it was.
    void reloadOfARememberedPath_data()
    {
        QTest::addColumn<bool>("fileThere");
        QTest::newRow("file there") << true;
        QTest::newRow("file gone") << false;
    }
    void reloadOfARememberedPath()
    {
        QFETCH(bool, fileThere);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString strHex = dir.filePath(QStringLiteral("app.hex"));
        if (fileThere)
            QVERIFY(WriteHexFile(strHex, 0x4000, MakeImage(3000, "CORVANE1")));
        CModalAnswerer answerer(CModalAnswerer::PressOk());
        CListPorts ports;
        auto pDlg = OpenMainWindow(ports);
        CFirmwareDlg* pFirmware = pDlg->FirmwarePage();
        pFirmware->SetRememberedImagePath(strHex);
        QVERIFY(!pFirmware->Control(IDC_BUTTON_START)->isEnabled());
        QTest::mouseClick(pFirmware->Control(IDC_BUTTON_RELOAD), Qt::LeftButton);
        QCOMPARE(g_dwImageSize, fileThere ? 3000u : 0u);
        QCOMPARE(pFirmware->ImagePath(), fileThere ? strHex : QString());
        QCOMPARE(pFirmware->Control(IDC_BUTTON_START)->isEnabled(), fileThere);
        QCOMPARE(pFirmware->Control(IDC_RADIO_APPLICATION)->isEnabled(), fileThere);
        QVERIFY(!pFirmware->Control(IDC_BUTTON_STOP)->isEnabled());
    }
};

QTEST_MAIN(TestTechnicianRuns)
#include "tst_technician_runs.moc"
