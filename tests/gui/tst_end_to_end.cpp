// Through the windows against the simulated board, over Ethernet on the
// loopback address (its port given as on the command line) and over a
// pseudo-terminal: a download whose message boxes the test answers, then the
// monitor, a write and READ STOP; and the window closed during a run.
#include "GuiTestSupport.h"

#include "app/QuillmarkApp.h"
#include "dialog/DialogBuilder.h"
#include "dialog/FirmwareDlg.h"
#include "dialog/IpAddressCtrl.h"
#include "dialog/ParameterDlg.h"
#include "dialog/QuillmarkDlg.h"
#include "dialog/SetParaDlg.h"
#include "dialog/TabCtrl.h"
#include "firmware/FirmwareImage.h"
#include "pages/LinkChoice.h"
#include "res/Resource.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/prctl.h>

namespace {

// Runs the real main window against a board simulator started as a child process and checks both
// ends: what the widgets show and what the board wrote. Each test reads the link from the board's
// first output line before it builds the window, since the port number or port list must be known
// by then. Downloads and the monitor run in a worker, seen through g_nWorkMode, IsWorkerAlive and
// the widgets, so their progress is polled with WaitFor. The board's files are read only after it
// has been terminated and has finished, because it writes them as it ends.
QString CellText(QTableWidget* pList, int nRow, int nColumn)
{
    const QTableWidgetItem* pItem = pList->item(nRow, nColumn);
    return pItem ? pItem->text() : QString();
}

// The board's summary, written when it ends.
QJsonObject ReadSummary(const QString& strPath)
{
    QFile file(strPath);
    // A missing file gives an empty object, and so does text that is not a JSON object; the
    // caller's isEmpty check catches both.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The board's TCP port reaches the link as the program's --port does.
bool UsePort(const QString& strLink)
{
    QString strError;
    return ApplyCommandLine({QStringLiteral("quillmark"), QStringLiteral("--port"), strLink.section(QLatin1Char(':'), -1)},
                            strError) == CommandLineResult::Run;
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetUpGuiApp(); }
    void init() { ResetGlobals(); }

    void downloadThenMonitor_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("Ethernet") << true;
        QTest::newRow("serial") << false;
    }
    void downloadThenMonitor()
    {
        QFETCH(bool, tcp);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The name lands at the default offset 0x420, which is 1056 and so well inside the 3000
        // bytes.
        const std::vector<uint8_t> image = MakeImage(3000, "CORVANE1");
        const QString strHex = dir.filePath(QStringLiteral("app.hex"));
        QVERIFY(WriteHexFile(strHex, 0x4000, image));

        // The board, on a link of its own choosing; its first line names it.
        QProcess board;
        board.setProgram(QStringLiteral(BOARD_PATH));
        QStringList args{QStringLiteral("--dump-flash"), dir.filePath(QStringLiteral("flash.bin"))};
        // Port 0 makes the system pick a free port, so the test does not collide with another
        // program that listens.
        args << (tcp ? QStringList{"--tcp", "127.0.0.1:0"} : QStringList{"--serial"});
        board.setArguments(args);
        // Only the error output is passed through. Standard output stays readable here, as the
        // link line has to be taken from it.
        board.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The board ends with this test process, even if the test crashes.
        board.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        board.start();
        QVERIFY(board.waitForStarted());
        // A failed run shows what the board saw and which boxes came.
        CModalAnswerer answerer(CModalAnswerer::Answer(true));
        // Declared after the board and the answerer, so it runs before either is destroyed and may
        // still use both.
        auto showOnFailure = qScopeGuard([&] {
            if (!QTest::currentTestFailed())
                return;
            qWarning("boxes: %s", qPrintable(answerer.Texts().join(QStringLiteral(" | "))));
            // Ended before its output is read, so that the last lines it prints are included.
            board.terminate();
            board.waitForFinished(10000);
            qWarning("board: %s", board.readAllStandardOutput().constData());
        });
        // True only once a full line has arrived, so readLine below cannot return half of the
        // link.
        QVERIFY(WaitFor([&] { return board.canReadLine(); }, 15000));
        const QString strLink = QString::fromLocal8Bit(board.readLine()).trimmed();
        CListPorts ports;
        if (tcp) {
            QVERIFY2(strLink.startsWith(QStringLiteral("tcp: 127.0.0.1:")), qPrintable(strLink));
            QVERIFY(UsePort(strLink));
            QVERIFY(g_nDevicePort.load() != 502);
        } else {
            QVERIFY2(strLink.startsWith(QStringLiteral("serial: ")), qPrintable(strLink));
            // Everything after the first space is the port's name: "serial: /dev/pts/3" gives
            // "/dev/pts/3".
            ports.m_ports = {strLink.section(QLatin1Char(' '), 1).toStdString()};
        }

        CQuillmarkDlg dlg(ports);
        // Answers the device selection without a dialog: the choice goes out through the
        // reference, and true means it was accepted. It is installed before OnInitDialog, so no
        // selection can be asked without it.
        dlg.SetSelectRunner([](int& nDevice) {
            nDevice = 0; // K60(HEX)
            return true;
        });
        dlg.OnInitDialog();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // The link follows from the port list: with no port the window starts on LAN, with one
        // port it does not.
        QCOMPARE(IsChecked(dlg.Control(IDC_RADIO_LAN)), tcp);
        if (tcp) {
            auto* pIp = qobject_cast<CIpAddressCtrl*>(dlg.Control(IDC_IPADDRESS));
            pIp->SetAddress(0x7F000001);
            dlg.OnFieldchangedIpAddress();
            QCOMPARE(g_dwDeviceIp.load(), 0x7F000001u);
        }

        // The download: every box answered OK or Yes.
        CFirmwareDlg* pFirmware = dlg.FirmwarePage();
        pFirmware->SetFileChooser([&](const QString&) { return strHex; });
        QTest::mouseClick(pFirmware->Control(IDC_BUTTON_BROWSE), Qt::LeftButton);
        QCOMPARE(answerer.Texts(), QStringList{QStringLiteral("Your choice CPU Core is MK60DN512.")});
        QTest::mouseClick(pFirmware->Control(IDC_BUTTON_START), Qt::LeftButton);
        // The mode is 2 during a download, 4 for the monitor over serial, 5 for the monitor over
        // Ethernet, and 0 when nothing runs.
        QCOMPARE(g_nWorkMode.load(), 2);
        QVERIFY(!pFirmware->Control(IDC_BUTTON_START)->isEnabled());
        QVERIFY(WaitFor([&] { return answerer.Texts().contains(QStringLiteral("COMPLETE UPDATE.")); }, 20000));
        // The completion text can be recorded while the worker is still finishing, so the test
        // waits for both the idle mode and the worker's end.
        QVERIFY(WaitFor([&] { return g_nWorkMode.load() == 0 && !pFirmware->Exchange().IsWorkerAlive(); }, 10000));
        // Lets events still queued for the window be handled before the buttons and the bar are
        // read.
        QApplication::processEvents();
        QCOMPARE(answerer.Texts().size(), 2);
        // Success is reported with the information icon.
        QCOMPARE(answerer.Icons().value(1), int(QMessageBox::Information));
        // The bar counts bytes and not percent: 3000 for the whole image.
        QCOMPARE(qobject_cast<QProgressBar*>(pFirmware->Control(IDC_PROGRESS))->value(), 3000);
        QCOMPARE(qobject_cast<QLabel*>(pFirmware->Control(IDC_STATIC_STATUS))->text(),
                 QStringLiteral("Firmware downloading... [ Size : 3000 / 3000 Byte ]"));
        QVERIFY(pFirmware->Control(IDC_BUTTON_START)->isEnabled());
        QVERIFY(!pFirmware->Control(IDC_BUTTON_STOP)->isEnabled());

        // The monitor on the second tab.
        CTabStrip* pStrip = FindControlAs<CTabCtrl>(&dlg, IDC_TAB)->Strip();
        QTest::mouseClick(pStrip, Qt::LeftButton, {}, pStrip->tabRect(1).center());
        CParameterDlg* pParameter = dlg.ParameterPage();
        QCOMPARE(dlg.CurrentPage(), pParameter);
        FindControlAs<QLineEdit>(pParameter, IDC_EDIT_PERIOD)->setText(QStringLiteral("20"));
        FindControlAs<QLineEdit>(pParameter, IDC_EDIT_ADDRESS)->setText(QStringLiteral("0x0010"));
        FindControlAs<QLineEdit>(pParameter, IDC_EDIT_QUANTITY)->setText(QStringLiteral("5"));
        QTest::mouseClick(pParameter->Control(IDC_BUTTON_READSTART), Qt::LeftButton);
        QCOMPARE(g_nWorkMode.load(), tcp ? 5 : 4);
        QTableWidget* pList = pParameter->List();
        // The board's registers above its live ones hold their own address.
        auto rowsAreAddresses = [&](int nChanged, const char* szChanged) {
            // Checked first because the table may not be filled yet; the wait simply calls this
            // again.
            if (pList->rowCount() != 5)
                return false;
            for (int i = 0; i < 5; ++i) {
                const QString strAddress = QString::asprintf("0x%04X", 0x10 + i);
                // With nChanged at -1 no row matches, so every value must equal its address. With
                // 2, row 2 must show szChanged and the other four stay as they were.
                const QString strValue = i == nChanged ? QString::fromLatin1(szChanged) : strAddress;
                if (CellText(pList, i, 0) != strAddress || CellText(pList, i, 1) != strValue)
                    return false;
            }
            return true;
        };
        QVERIFY(WaitFor([&] { return rowsAreAddresses(-1, ""); }, 15000));
        // Row 4 is register 0x10 + 4 = 0x0014, and the third column shows its value in decimal:
        // 20.
        QCOMPARE(CellText(pList, 4, 2), QStringLiteral("20"));
        // The tab stays while the monitor runs.
        QTest::mouseClick(pStrip, Qt::LeftButton, {}, pStrip->tabRect(0).center());
        QCOMPARE(dlg.CurrentPage(), pParameter);

        // A double-click on 0x0012 and DEC OK writes the register.
        CModalAnswerer writer([](QWidget* pModal) {
            if (auto* pWrite = qobject_cast<CSetParaDlg*>(pModal)) {
                // 4660 is 0x1234, the text awaited in the hex column below.
                FindControlAs<QLineEdit>(pWrite, IDC_EDIT_SETDEC)->setText(QStringLiteral("4660"));
                QTest::mouseClick(pWrite->Control(IDC_BUTTON_DECOK), Qt::LeftButton);
            }
        });
        // An item's rectangle is given in the coordinates of the viewport, so the clicks are sent
        // to the viewport and not to the table. Row 2 is register 0x0012.
        const QPoint at = pList->visualRect(pList->model()->index(2, 0)).center();
        QTest::mouseClick(pList->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(pList->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(WaitFor([&] { return rowsAreAddresses(2, "0x1234"); }, 15000));
        QCOMPARE(CellText(pList, 2, 2), QStringLiteral("4660"));
        // Only the start is compared, since the counts after it depend on how long the monitor has
        // run.
        QVERIFY(FindControlAs<QLineEdit>(pParameter, IDC_EDIT_STATISTICS)
                    ->text()
                    .startsWith(QStringLiteral("Total Request : ")));

        QTest::mouseClick(pParameter->Control(IDC_BUTTON_READSTOP), Qt::LeftButton);
        // The worker may outlive the click on READ STOP for a moment, so its end is awaited before
        // the mode and the buttons are checked.
        QVERIFY(WaitFor([&] { return !pParameter->Exchange().IsWorkerAlive(); }));
        QApplication::processEvents();
        QCOMPARE(g_nWorkMode.load(), 0);
        QVERIFY(pParameter->Control(IDC_BUTTON_READSTART)->isEnabled());
        QVERIFY(!pParameter->Control(IDC_BUTTON_READSTOP)->isEnabled());
        // No message beyond the download's two.
        QCOMPARE(answerer.Texts().size(), 2);

        // The board's flash holds the image at its base address.
        board.terminate();
        QVERIFY(board.waitForFinished(10000));
        QFile flash(dir.filePath(QStringLiteral("flash.bin")));
        QVERIFY(flash.open(QIODevice::ReadOnly));
        const QByteArray flashBytes = flash.readAll();
        // Checked on its own because mid() returns fewer bytes without complaint when the data is
        // too short.
        QVERIFY(flashBytes.size() >= 0x4000 + 3000);
        QCOMPARE(flashBytes.mid(0x4000, 3000),
                 QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<int>(image.size())));
    }

    // The window closed while a download or the monitor runs against the
    // board: No keeps the window and the run going; Yes stops the run as
    // STOP or READ STOP does and closes once the worker has ended. The
    // board saw the download's stop request and holds no firmware.
    void closeDuringARun_data()
    {
        QTest::addColumn<bool>("download");
        QTest::newRow("download") << true;
        QTest::newRow("monitor") << false;
    }
    void closeDuringARun()
    {
        QFETCH(bool, download);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString strHex = dir.filePath(QStringLiteral("app.hex"));
        // 100000 bytes, so that the run is still far from its end when the bar passes 4000 and the
        // window is closed.
        QVERIFY(WriteHexFile(strHex, 0x4000, MakeImage(100000, "CORVANE1")));
        const QString strSummary = dir.filePath(QStringLiteral("summary.json"));

        // Every reply a little late, so that the download is still under way
        // when the window is closed.
        QProcess board;
        board.setProgram(QStringLiteral(BOARD_PATH));
        board.setArguments({"--tcp", "127.0.0.1:0", "--delay", "20", "--summary-json", strSummary});
        board.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The modifier runs in the child before the board's program is loaded, and the setting
        // survives the loading, so the board gets SIGTERM when its parent dies.
        board.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        board.start();
        QVERIFY(board.waitForStarted());
        // Ends the board when a failed check returns early. It is declared after the board and so
        // runs while the process object still exists.
        auto endBoard = qScopeGuard([&] {
            board.terminate();
            board.waitForFinished(10000);
        });
        QVERIFY(WaitFor([&] { return board.canReadLine(); }, 15000));
        const QString strLink = QString::fromLocal8Bit(board.readLine()).trimmed();
        QVERIFY2(strLink.startsWith(QStringLiteral("tcp: 127.0.0.1:")), qPrintable(strLink));
        QVERIFY(UsePort(strLink));

        // Captured by reference, so one handler gives both answers: No at the first close, and Yes
        // once the test has set it.
        bool bYes = false;
        CModalAnswerer answerer([&](QWidget* pModal) {
            auto* pBox = qobject_cast<QMessageBox*>(pModal);
            // The shared ending matches the download's question and the monitor's alike; other
            // boxes get OK or Yes.
            if (pBox && pBox->text().endsWith(QStringLiteral("Stop it and close?")))
                ClickBoxButton(pModal, bYes ? QMessageBox::Yes : QMessageBox::No);
            else
                CModalAnswerer::Answer(true)(pModal);
        });
        CListPorts ports; // none: LAN is chosen
        CQuillmarkDlg dlg(ports);
        dlg.SetSelectRunner([](int& nDevice) {
            nDevice = 0;
            return true;
        });
        dlg.OnInitDialog();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(IsChecked(dlg.Control(IDC_RADIO_LAN)));
        qobject_cast<CIpAddressCtrl*>(dlg.Control(IDC_IPADDRESS))->SetAddress(0x7F000001);
        dlg.OnFieldchangedIpAddress();

        CFirmwareDlg* pFirmware = dlg.FirmwarePage();
        CParameterDlg* pParameter = dlg.ParameterPage();
        auto* pBar = qobject_cast<QProgressBar*>(pFirmware->Control(IDC_PROGRESS));
        auto* pStatistics = FindControlAs<QLineEdit>(pParameter, IDC_EDIT_STATISTICS);
        // What shows that the run goes on: the bar or the statistics line.
        auto progress = [&] { return download ? QString::number(pBar->value()) : pStatistics->text(); };
        if (download) {
            pFirmware->SetFileChooser([&](const QString&) { return strHex; });
            pFirmware->OnClickedBrowse();
            QTest::mouseClick(pFirmware->Control(IDC_BUTTON_START), Qt::LeftButton);
            // Waits until the transfer is clearly under way, so that the close meets a running
            // download and not one still being set up.
            QVERIFY(WaitFor([&] { return pBar->value() >= 4000; }, 20000));
        } else {
            CTabStrip* pStrip = FindControlAs<CTabCtrl>(&dlg, IDC_TAB)->Strip();
            QTest::mouseClick(pStrip, Qt::LeftButton, {}, pStrip->tabRect(1).center());
            FindControlAs<QLineEdit>(pParameter, IDC_EDIT_PERIOD)->setText(QStringLiteral("20"));
            QTest::mouseClick(pParameter->Control(IDC_BUTTON_READSTART), Qt::LeftButton);
            QVERIFY(WaitFor([&] { return !pStatistics->text().isEmpty(); }, 15000));
        }
        const QString strQuestion = download ? QStringLiteral("A download is running. Stop it and close?")
                                             : QStringLiteral("The monitor is running. Stop it and close?");

        // close() returns false when the window refuses. The question is asked and answered No
        // within this call.
        QVERIFY(!dlg.close());
        QVERIFY(dlg.isVisible());
        QCOMPARE(answerer.Texts().last(), strQuestion);
        // Taken after the No, so a later change proves that the run itself goes on and not merely
        // that the window stayed open.
        const QString strBefore = progress();
        QVERIFY(WaitFor([&] { return progress() != strBefore; }, 15000));
        QCOMPARE(g_nWorkMode.load(), download ? 2 : 5);

        bYes = true;
        // The checks that follow do not wait, so close() must return only after the worker has
        // ended and the mode is back to 0.
        QVERIFY(dlg.close());
        // The run has ended by the time the window is gone.
        QVERIFY(!dlg.isVisible());
        QVERIFY(!pFirmware->Exchange().IsWorkerAlive());
        QVERIFY(!pParameter->Exchange().IsWorkerAlive());
        QCOMPARE(g_nWorkMode.load(), 0);
        // Asked once per attempt: the first close was answered No, the second Yes.
        QCOMPARE(answerer.Texts().count(strQuestion), 2);
        // A download that was stopped must not report success.
        QVERIFY(!answerer.Texts().contains(QStringLiteral("COMPLETE UPDATE.")));

        // From here the board is ended by hand, so that its finish can be checked and its summary
        // read.
        endBoard.dismiss();
        board.terminate();
        QVERIFY(board.waitForFinished(10000));
        const QJsonObject summary = ReadSummary(strSummary);
        QVERIFY(!summary.isEmpty());
        const QJsonObject downloads = summary.value("downloads").toObject();
        const QJsonObject requests = summary.value("requests").toObject();
        // toInt gives 0 for a key that is absent, so a request the board never counted reads as 0,
        // as the monitor row expects.
        QCOMPARE(requests.value("0x19").toInt(), download ? 1 : 0);
        QCOMPARE(downloads.value("started").toInt(), download ? 1 : 0);
        QCOMPARE(downloads.value("stopped").toInt(), download ? 1 : 0);
        QCOMPARE(downloads.value("completed").toInt(), 0);
        // Holds for both rows: the stopped download leaves no firmware on the board, and the
        // monitor sends none.
        QCOMPARE(summary.value("firmware").toObject().value("size").toInt(), 0);
        // Shows that the monitor really reached the board; the zeros above would also fit a link
        // that carried nothing.
        if (!download)
            QVERIFY(requests.value("0x04").toInt() > 0);
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_end_to_end.moc"
