// quillmark-screenshots DIR [BOARD]: renders the program's windows to PNG
// files in DIR for the documentation, on any Qt platform (offscreen, Xvfb).
// Given the simulated board's program, it also shows a download and the
// monitor against it over TCP on 127.0.0.1.
#include "dialog/AboutDlg.h"
#include "dialog/DialogBuilder.h"
#include "dialog/FirmwareDlg.h"
#include "dialog/IpAddressCtrl.h"
#include "dialog/PageSupport.h"
#include "dialog/ParameterDlg.h"
#include "dialog/QuillmarkDlg.h"
#include "dialog/RegisterPlotWnd.h"
#include "dialog/SelectDlg.h"
#include "dialog/SetParaDlg.h"
#include "dialog/TabCtrl.h"
#include "dialog/TraceFeed.h"
#include "dialog/TraceWnd.h"
#include "pages/LinkChoice.h"
#include "platform/Trace.h"
#include "platform/PortList.h"
#include "res/AppIcon.h"
#include "res/Resource.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Serves the same two ports on whatever machine this runs on, so the port list in the pictures
// does not change with the hardware.
class CFixedPorts : public IPortSource {
public:
    std::vector<std::string> ListPorts() override { return {"/dev/ttyUSB0", "/dev/ttyS4"}; }
};

// Set once in main before the first picture; both Save and CBoxGrabber build their file names from
// it.
QString g_strDir;
// Counts pictures and steps that went wrong, so that one failure does not stop the rest; main
// turns a count above zero into exit status 1.
int g_nFailures = 0;

// Writes the widget to szName.png in g_strDir. A hidden widget is shown first and stays shown
// afterwards, so the caller closes or destroys it.
void Save(QWidget* pWidget, const char* szName)
{
    if (!pWidget->isVisible())
        pWidget->show();
    // Runs the event loop for 100 ms so that pending layout and paint events are handled before
    // the grab; timers such as CBoxGrabber's fire here too.
    QTest::qWait(100);
    const QString strPath = QDir(g_strDir).filePath(QString::fromLatin1(szName) + ".png");
    if (!pWidget->grab().save(strPath)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
        ++g_nFailures;
    } else {
        std::printf("%s\n", qPrintable(strPath));
    }
}

// Polls fn about every 10 ms until it holds or nTimeoutMs has passed. The condition is tested
// before the clock, so one that already holds returns true without waiting.
bool WaitFor(const std::function<bool()>& fn, int nTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!fn()) {
        if (timer.elapsed() > nTimeoutMs)
            return false;
        // The wait has to process events: the conditions look at labels, progress bars and process
        // output that change only while the event loop runs, so a plain sleep would time out.
        QTest::qWait(10);
    }
    return true;
}

// An Intel HEX image of nSize bytes at 0x4000 named CORVANE1.
bool WriteImage(const QString& strPath, int nSize)
{
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray image(nSize, '\0');
    // The low byte of i * 13 repeats every 256 bytes; adding i >> 7 makes successive stretches
    // differ. Byte 0 is 0, while byte 256 is 3328 + 2, whose low byte is 2.
    for (int i = 0; i < nSize; ++i)
        image[i] = static_cast<char>(i * 13 + (i >> 7));
    // Eight bytes replace eight, so the image keeps its size. The name lands at address 0x4420,
    // and nSize must be at least 0x428 for it to fit; both callers pass 24000.
    image.replace(0x420, 8, "CORVANE1");
    for (int nAt = 0; nAt < nSize; nAt += 16) {
        const int n = std::min(16, nSize - nAt);
        // The record's address field has 16 bits. 24000 bytes from 0x4000 end at 0x9DC0, below
        // 0x10000, so no extended address record is needed; an image of more than 0xC000 bytes
        // would need them.
        const int nAddress = 0x4000 + nAt;
        QByteArray record;
        record.append(static_cast<char>(n));
        record.append(static_cast<char>(nAddress >> 8));
        record.append(static_cast<char>(nAddress));
        record.append('\0');
        record.append(image.mid(nAt, n));
        uint8_t bySum = 0;
        for (char c : record)
            bySum = static_cast<uint8_t>(bySum + static_cast<uint8_t>(c));
        // The checksum is the two's complement of the byte sum, so a whole record adds up to 0
        // modulo 256. The end record below shows it: 00 00 00 01 sums to 1, which gives FF.
        record.append(static_cast<char>(-bySum));
        file.write(":" + record.toHex().toUpper() + "\r\n");
    }
    file.write(":00000001FF\r\n");
    return true;
}

// Grabs the next message box under the name, then presses its first button.
class CBoxGrabber : public QObject {
public:
    CBoxGrabber()
    {
        // A message box run modally holds up the code that opened it, but its nested event loop
        // still serves this timer, which is how the box gets closed with nobody at the screen.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The cast gives null when no modal widget is up or when it is some other dialog;
            // those are left alone until a later tick.
            auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!pBox || !pBox->isVisible())
                return;
            if (!m_strNext.isEmpty()) {
                const QString strPath = QDir(g_strDir).filePath(m_strNext + ".png");
                if (pBox->grab().save(strPath))
                    std::printf("%s\n", qPrintable(strPath));
                // Clearing the name keeps the next box from overwriting this picture, and tells
                // callers who wait for an empty name that their box has come.
                m_strNext.clear();
            }
            const QList<QAbstractButton*> buttons = pBox->buttons();
            // A question is answered Yes wherever that button stands in the list; a box without
            // Yes gets its first button.
            QAbstractButton* pYes = pBox->button(QMessageBox::Yes);
            (pYes ? pYes : buttons.value(0))->click();
        });
        m_timer.start(50);
    }
    // Picture name, without ".png", for the next box. It must be set before the step that opens
    // the box; while it is empty, boxes are closed without a picture.
    QString m_strNext;

private:
    QTimer m_timer;
};

// A START against a listener that takes the connection and never answers:
// the status line counts the seconds the run has waited; then STOP.
void ShowSilentBoard(CFirmwareDlg* pFirmware)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0 from the initialisation, so bind takes a free one and getsockname below
    // reads back which.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    // Listening is enough: the kernel completes connections into the backlog without an accept
    // call, so the client connects and then gets no reply.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        ++g_nFailures;
        if (fd >= 0)
            ::close(fd);
        return;
    }
    g_nDevicePort.store(ntohs(address.sin_port));
    pFirmware->OnClickedStart();
    auto* pStatus = FindControlAs<QLabel>(pFirmware, IDC_STATIC_STATUS);
    // The text is matched exactly, and the label shows it for a short time only, so the 10 ms
    // polling matters. The 20 s limit leaves room for the connection before the counted seconds.
    if (WaitFor([&] { return pStatus->text() == QStringLiteral("Waiting for the board's answer... 6 s"); }, 20000))
        Save(pFirmware->window(), "main-firmware-waiting");
    else
        ++g_nFailures;
    pFirmware->OnClickedStop();
    // The worker must be gone before the listener closes and before the caller starts the next run
    // on the same page.
    WaitFor([&] { return g_nWorkMode.load() == 0 && !pFirmware->Exchange().IsWorkerAlive(); }, 10000);
    ::close(fd);
}

// A serial download from a second main window, with the trace window
// beside it decoding the blocks.
void ShowSerialTrace(const QString& strBoard)
{
    QTemporaryDir dir;
    const QString strHex = dir.filePath(QStringLiteral("firmware.hex"));
    if (!WriteImage(strHex, 24000))
        return;
    QProcess board;
    board.start(strBoard, {"--serial", "--delay", "40"});
    // The board prints its address as one line once it is up, so a complete line is the sign that
    // it can be used.
    if (!board.waitForStarted() || !WaitFor([&] { return board.canReadLine(); }, 5000)) {
        std::fprintf(stderr, "the simulated board did not start\n");
        ++g_nFailures;
        return;
    }
    // "serial: /dev/pts/N"
    const std::string strDevice = QString::fromLocal8Bit(board.readLine()).trimmed().section(' ', 1).toStdString();
    // Lists the simulated board's device alone. The text after the first space of the board's line
    // is the path: "serial: /dev/pts/5" gives "/dev/pts/5".
    class COnePort : public IPortSource {
    public:
        std::string m_strPath;
        std::vector<std::string> ListPorts() override { return {m_strPath}; }
    } port;
    port.m_strPath = strDevice;

    // With no sink to pass lines on to, the feed serves the trace window alone.
    CTraceFeed feed(nullptr);
    // Kept so that the earlier sink can be put back; the feed is local and must not stay installed
    // after this function.
    ITraceSink* pBefore = GetTraceSink();
    SetTraceSink(&feed);
    {
        CQuillmarkDlg dlg(port);
        // Answers the device selection at once with device 0, so that no dialog waits for a user.
        dlg.SetSelectRunner([](int& nDevice) {
            nDevice = 0;
            return true;
        });
        dlg.SetTraceFeed(feed, false);
        // Called directly because the window is shown without DoModal, whose loop would keep the
        // steps below from running.
        dlg.OnInitDialog();
        dlg.show();
        CTraceWnd* pTrace = dlg.TraceWindow();
        pTrace->DecodedAction()->setChecked(true);
        pTrace->resize(900, 440);
        pTrace->View()->setColumnWidth(CTraceModel::COLUMN_BLOCK, 300);
        pTrace->show();

        // No name is set, so boxes from the loading and the download are closed without pictures
        // instead of blocking the run.
        CBoxGrabber grabber;
        CFirmwareDlg* pFirmware = dlg.FirmwarePage();
        pFirmware->SetFileChooser([&](const QString&) { return strHex; });
        pFirmware->OnClickedBrowse();
        pFirmware->OnClickedStart();
        auto* pBar = FindControlAs<QProgressBar>(pFirmware, IDC_PROGRESS);
        // QProgressBar's own default maximum is 100, so a larger one shows that the download has
        // set its range; the second test then waits until several blocks have gone out.
        if (WaitFor([&] { return pBar->maximum() > 100 && pBar->value() > 2400; }, 20000)) {
            // Paused for the grab, because Save runs the event loop for 100 ms while the download
            // goes on.
            pTrace->PauseAction()->setChecked(true);
            Save(pTrace, "trace-serial-download");
            pTrace->PauseAction()->setChecked(false);
        } else {
            ++g_nFailures;
        }
        pFirmware->OnClickedStop();
        // The worker has to end before the block does, since the window it reports to is destroyed
        // there.
        WaitFor([&] { return g_nWorkMode.load() == 0 && !pFirmware->Exchange().IsWorkerAlive(); }, 10000);
    }
    // Restored after the window is gone and before feed is destroyed, so the global sink does not
    // point at a dead object.
    SetTraceSink(pBefore);
    board.terminate();
    board.waitForFinished(5000);
}

// Takes the pictures that need a running board, in one session: load, silent board, download,
// read-back, monitor, plot and write dialog. The dialog must already be initialised, and later
// steps build on the link and tab set by earlier ones.
void ShowBoard(CQuillmarkDlg& dlg, const QString& strBoard)
{
    QTemporaryDir dir;
    const QString strHex = dir.filePath(QStringLiteral("firmware.hex"));
    if (!WriteImage(strHex, 24000))
        return;
    QProcess board;
    // Every reply a little late, so that the download can be seen under way.
    board.start(strBoard, {"--tcp", "127.0.0.1:0", "--delay", "60"});
    if (!board.waitForStarted() || !WaitFor([&] { return board.canReadLine(); }, 5000)) {
        std::fprintf(stderr, "the simulated board did not start\n");
        ++g_nFailures;
        return;
    }
    const int nBoardPort = QString::fromLocal8Bit(board.readLine()).trimmed().section(QLatin1Char(':'), -1).toInt();
    g_nDevicePort.store(nBoardPort);

    // Ethernet to the board.
    FindControlAs<QRadioButton>(&dlg, IDC_RADIO_LAN)->click();
    FindControlAs<CIpAddressCtrl>(&dlg, IDC_IPADDRESS)->SetAddress(0x7F000001);
    dlg.OnFieldchangedIpAddress();

    CBoxGrabber grabber;
    CFirmwareDlg* pFirmware = dlg.FirmwarePage();
    bool bCompleted = false;
    // The grabber is the connection's context object, so the connection ends with this function
    // and no later signal writes to bCompleted, although the page lives on. Each end overwrites
    // the one before, including that of the silent board's run.
    QObject::connect(pFirmware, &CFirmwareDlg::DownloadEnded, &grabber, [&](int nEnd, int) {
        bCompleted = nEnd == static_cast<int>(DownloadEnd::Completed);
    });
    pFirmware->SetFileChooser([&](const QString&) { return strHex; });
    // Set before the call, because the box opens and is closed inside OnClickedBrowse.
    grabber.m_strNext = QStringLiteral("message-device-name");
    pFirmware->OnClickedBrowse();
    Save(&dlg, "main-firmware-loaded");

    ShowSilentBoard(pFirmware);
    // ShowSilentBoard left the port of its own, now closed, listener here.
    g_nDevicePort.store(nBoardPort);

    pFirmware->OnClickedStart();
    auto* pBar = FindControlAs<QProgressBar>(pFirmware, IDC_PROGRESS);
    if (WaitFor([&] { return pBar->value() > pBar->maximum() / 2 && pBar->maximum() > 100; }, 20000))
        Save(&dlg, "main-firmware-downloading");
    grabber.m_strNext = QStringLiteral("message-complete");
    // Completed, and its box grabbed.
    if (!WaitFor([&] { return bCompleted && grabber.m_strNext.isEmpty(); }, 30000) ||
        !WaitFor([&] { return g_nWorkMode.load() == 0 && !pFirmware->Exchange().IsWorkerAlive(); }, 10000)) {
        std::fprintf(stderr, "the download did not complete\n");
        ++g_nFailures;
        return;
    }
    // The read-back after it, when asked for: its box.
    if (pFirmware->VerifyAfterDownload()) {
        grabber.m_strNext = QStringLiteral("message-verified");
        // Two waits: the name is cleared while the box is still open, so the run itself is waited
        // for separately before the next picture.
        if (!WaitFor([&] { return grabber.m_strNext.isEmpty(); }, 30000) ||
            !WaitFor([&] { return !pFirmware->IsDownloadRunning(); }, 10000)) {
            std::fprintf(stderr, "the read-back did not end\n");
            ++g_nFailures;
        }
    }
    Save(&dlg, "main-firmware-done");

    // The monitor on the second tab.
    CTabStrip* pStrip = FindControlAs<CTabCtrl>(&dlg, IDC_TAB)->Strip();
    QTest::mouseClick(pStrip, Qt::LeftButton, {}, pStrip->tabRect(1).center());
    CParameterDlg* pParameter = dlg.ParameterPage();
    FindControlAs<QLineEdit>(pParameter, IDC_EDIT_PERIOD)->setText(QStringLiteral("200"));
    FindControlAs<QLineEdit>(pParameter, IDC_EDIT_ADDRESS)->setText(QStringLiteral("0x0000"));
    FindControlAs<QLineEdit>(pParameter, IDC_EDIT_QUANTITY)->setText(QStringLiteral("12"));
    pParameter->OnClickedReadStart();
    // One row for each of the 12 registers asked for; the extra wait below lets more reads come in
    // before the grab.
    WaitFor([&] { return pParameter->List()->rowCount() == 12; }, 10000);
    QTest::qWait(1500);
    pParameter->List()->selectRow(4);
    Save(&dlg, "main-parameter-monitor");

    // Registers 1 (seconds) and 2 (a ramp) over a few seconds, zoomed in.
    pParameter->List()->clearSelection();
    // Rows 1 to 2, columns 0 to 2. The list starts at address 0, so the row number is the register
    // number.
    pParameter->List()->setRangeSelected(QTableWidgetSelectionRange(1, 0, 2, 2), true);
    if (CRegisterPlotWnd* pPlot = pParameter->OpenPlot()) {
        pPlot->resize(760, 420);
        pPlot->show();
        QTest::qWait(8000);
        auto* pWidget = pPlot->findChild<CRegisterPlotWidget*>();
        // The factor is the wanted 12 s over the span now shown, 0.2 for a span of 60000 ms for
        // example; the second argument is the widget's rightmost pixel column.
        if (pWidget)
            pWidget->Zoom(12000.0 / double(pWidget->SpanMs()), pWidget->width() - 1);
        Save(pPlot, "plot-monitor");
        pPlot->close();
    } else {
        ++g_nFailures;
    }

    // Filled in, grabbed and closed without pressing its button, while the monitor goes on
    // reading.
    CSetParaDlg write(&dlg);
    write.SetAddress(0x0004);
    write.SetValue(0x0004);
    Save(&write, "write-dialog");
    write.close();

    pParameter->OnClickedReadStop();
    // The monitor's worker ends before the board is terminated, so it does not run into a broken
    // connection.
    WaitFor([&] { return !pParameter->Exchange().IsWorkerAlive(); }, 10000);
    board.terminate();
    board.waitForFinished(5000);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(DefaultDialogFont());
    QApplication::setWindowIcon(AppIcon());
    // Read after QApplication is constructed, which removes Qt's own options from argc and argv;
    // with "-platform offscreen DIR", argv[1] is then DIR.
    g_strDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    const QString strBoard = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QDir().mkpath(g_strDir);

    CFixedPorts ports;
    {
        CSelectDlg select;
        Save(&select, "select-dialog");
    }
    CQuillmarkDlg dlg(ports);
    dlg.SetSelectRunner([](int& nDevice) {
        nDevice = 0;
        return true;
    });
    dlg.OnInitDialog();
    Save(&dlg, "main-firmware");
    CTabStrip* pStrip = FindControlAs<CTabCtrl>(&dlg, IDC_TAB)->Strip();
    QTest::mouseClick(pStrip, Qt::LeftButton, {}, pStrip->tabRect(1).center());
    Save(&dlg, "main-parameter");
    // Back to the first tab, since ShowBoard photographs the firmware page without choosing a tab
    // itself.
    QTest::mouseClick(pStrip, Qt::LeftButton, {}, pStrip->tabRect(0).center());

    {
        CAboutDlg about(&dlg);
        Save(&about, "about-box");
    }
    {
        // The box is only created, not run modally, so the code goes on at once and deletes it
        // after the grab.
        QMessageBox* pBox = CreateMessageBox(&dlg, QString::fromUtf8("시리얼 포트를 열지 못하였습니다."), false);
        Save(pBox, "message-korean");
        delete pBox;
    }
    if (!strBoard.isEmpty()) {
        // Runs before ShowBoard, which switches the link to Ethernet; ShowSerialTrace does not
        // choose a link itself.
        ShowSerialTrace(strBoard);
        // Makes the download in ShowBoard go on to the read-back, whose box becomes the
        // "message-verified" picture.
        dlg.FirmwarePage()->SetVerifyAfterDownload(true);
        ShowBoard(dlg, strBoard);
    }
    return g_nFailures == 0 ? 0 : 1;
}
