// The trace window: the serial trace of a download and of a monitor run
// against the simulated board, line by line with its colour, direction, time
// and decoded text; the Ethernet frames on request; its bound, pause, save
// and its place beside the main window.
#include "BoardFixture.h"

#include "app/QuillmarkApp.h"
#include "dialog/TraceFeed.h"
#include "dialog/TraceWnd.h"
#include "link/Crc16.h"
#include "link/SerialComm.h"
#include "platform/Trace.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// Colours are compared exactly, so a changed shade in the model fails the download test until
// these constants follow it.
const QColor kBrightRed(255, 85, 85);
const QColor kBrightWhite(255, 255, 255);

// The window's lines, taken from the feed now.
struct Lines {
    // Held by reference, so the window must outlive this helper. At(), Decoded() and Colour() read
    // the model as it stands; only Count() brings in new lines, so call it first.
    CTraceWnd& wnd;
    int Count()
    {
        // Counting has a side effect: lines waiting in the feed are moved into the model first. A
        // loop that tests against Count() therefore also sees lines that arrive while it runs.
        wnd.TakeLines();
        return wnd.Model().rowCount();
    }
    const CTraceModel::Line& At(int nRow) const { return wnd.Model().LineAt(nRow); }
    QString Decoded(int nRow) const { return wnd.Model().CellText(nRow, CTraceModel::COLUMN_DECODED); }
    QColor Colour(int nRow) const
    {
        return wnd.Model().data(wnd.Model().index(nRow, CTraceModel::COLUMN_BLOCK), Qt::ForegroundRole).value<QColor>();
    }
    // The function codes of the sent (or received) lines, in order, from
    // whole frames only.
    QList<int> Functions(bool bSent) const
    {
        // Takes byte 1 of each block as the function code, byte 0 being the device address in a
        // serial frame. Blocks under two bytes and failure lines are skipped, and every other kind
        // that is not Sent or LanSent counts as received.
        QList<int> functions;
        for (int nRow = 0; nRow < wnd.Model().rowCount(); ++nRow) {
            const CTraceModel::Line& line = At(nRow);
            const bool bLineSent = line.eKind == TraceLineKind::Sent || line.eKind == TraceLineKind::LanSent;
            // The cast keeps codes of 0x80 and above positive where char is signed: 0x83 would
            // otherwise be listed as -125.
            if (bLineSent == bSent && line.eKind != TraceLineKind::Failure && line.data.size() >= 2)
                functions.append(static_cast<uint8_t>(line.data[1]));
        }
        return functions;
    }
};

// The feed installed as the process's trace sink while a test runs.
struct InstalledFeed {
    CTraceFeed feed{nullptr};
    // Read before the constructor body installs the new sink, so it holds the earlier one. The
    // destructor body puts that back before the feed member is destroyed, so the global pointer
    // never refers to a dead feed.
    ITraceSink* pBefore = GetTraceSink();
    InstalledFeed() { SetTraceSink(&feed); }
    ~InstalledFeed() { SetTraceSink(pBefore); }
};

} // namespace

// Each test builds its own feed and window, so no lines carry over between tests. Tests that run
// real traffic or call the Trace functions install their feed as the global sink; the others hand
// a feed straight to the window. Lines reach the model when TakeLines() is called or when a pause
// ends, so each test brings them in before it looks at rows.
class TestTraceWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetUpGuiApp(); }
    // Qt Test calls this before every test function and again for each data row, so monitorRun
    // gets it three times.
    void init() { ResetGlobals(); }

    // A serial download of three blocks: every block written and read, in
    // order, sent white and received red, with its decoded text.
    void serialDownload()
    {
        // Declared first and so destroyed last: the window that refers to the feed, and the board
        // and dialog that produce traffic, are gone before the old sink returns.
        InstalledFeed trace;
        CTraceWnd wnd(trace.feed);
        QTemporaryDir dir;
        const QString strHex = dir.filePath(QStringLiteral("app.hex"));
        // The 3000 bytes make seven blocks of 400 (2800 bytes) and a last one of 200, which starts
        // at 0x4000 + 0xAF0 = 0x4AF0. Another size or base address changes the expected lists
        // below.
        QVERIFY(WriteHexFile(strHex, 0x4000, MakeImage(3000, "CORVANE1")));
        CBoard board(dir.filePath(QStringLiteral("summary.json")));
        QVERIFY(board.Start({}));
        // Must exist before Start is clicked: it presses OK in the message boxes, which would
        // otherwise hold up the run, and keeps their texts for the wait below.
        CModalAnswerer answerer(CModalAnswerer::PressOk());
        CListPorts ports;
        ports.m_ports = {board.Device().toStdString()};
        auto pDlg = OpenMainWindow(ports);
        CFirmwareDlg* pFirmware = pDlg->FirmwarePage();
        LoadImage(pFirmware, strHex);
        QTest::mouseClick(pFirmware->Control(IDC_BUTTON_START), Qt::LeftButton);
        QVERIFY2(WaitFor([&] { return answerer.Texts().contains(QStringLiteral("COMPLETE UPDATE.")); }, 30000),
                 qPrintable(answerer.Texts().join(QLatin1Char('|'))));
        // The completion text can appear before the page has settled, so the trace is read only
        // once the page is idle.
        QVERIFY(WaitFor([&] { return FirmwareIdle(pFirmware); }, 15000));

        Lines lines{wnd};
        QVERIFY(lines.Count() > 0);
        // The whole list is compared, so a repeated request fails the test as surely as a missing
        // one: one 0x13, one 0x16, eight 0x17 and one 0x18.
        QCOMPARE(lines.Functions(true), (QList<int>{0x13, 0x16, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x18}));
        // What the board sent, whole frames or pieces, adds up to its replies.
        QByteArray received;
        uint32_t dwLastMs = 0;
        QStringList sentDecoded;
        for (int nRow = 0; nRow < lines.Count(); ++nRow) {
            const CTraceModel::Line& line = lines.At(nRow);
            // Equal stamps are allowed, since several blocks can fall within one millisecond.
            QVERIFY2(line.dwMs >= dwLastMs, "time stamps go forward");
            dwLastMs = line.dwMs;
            if (line.eKind == TraceLineKind::Sent) {
                QCOMPARE(lines.Colour(nRow), kBrightWhite);
                sentDecoded.append(lines.Decoded(nRow));
            } else if (line.eKind == TraceLineKind::Received) {
                QCOMPARE(lines.Colour(nRow), kBrightRed);
                // A reply may arrive in several pieces, so the number of received lines is not
                // fixed. Only the joined bytes are checked, 51 in all.
                received += line.data;
            }
        }
        // The limit leaves room above the 45 seconds that the two waits can take together.
        QVERIFY2(dwLastMs < 60000, "stamps count from the run's start");
        QCOMPARE(received.size(), 10 + 4 + 8 * 4 + 5); // 0x13, 0x16, eight 0x17, 0x18
        const QStringList expected = {
            QStringLiteral("13 firmware information request"),
            QStringLiteral("16 download start: size 0x000BB8"),
            QStringLiteral("17 data block 1: address 0x00004000, 400 bytes"),
            QStringLiteral("17 data block 2: address 0x00004190, 400 bytes"),
            QStringLiteral("17 data block 3: address 0x00004320, 400 bytes"),
            QStringLiteral("17 data block 4: address 0x000044B0, 400 bytes"),
            QStringLiteral("17 data block 5: address 0x00004640, 400 bytes"),
            QStringLiteral("17 data block 6: address 0x000047D0, 400 bytes"),
            QStringLiteral("17 data block 7: address 0x00004960, 400 bytes"),
            QStringLiteral("17 data block 8: address 0x00004AF0, 200 bytes"),
            QStringLiteral("18 download end"),
        };
        // Checked before the loop so that indexing sentDecoded by the expected positions stays in
        // range.
        QCOMPARE(sentDecoded.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            // Only the start is fixed because the decoded text goes on after it; the CRC verdict
            // is looked for separately, wherever it stands.
            QVERIFY2(sentDecoded[i].startsWith(expected[i]), qPrintable(sentDecoded[i]));
            QVERIFY2(sentDecoded[i].contains(QStringLiteral("CRC good")), qPrintable(sentDecoded[i]));
        }
    }

    // A monitor run over each link: the serial blocks always, the Ethernet
    // frames only with "Ethernet too", decoded with their transaction id.
    void monitorRun_data()
    {
        QTest::addColumn<bool>("lan");
        QTest::addColumn<bool>("ethernetToo");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("reply");
        // Values are streamed in column order. An empty request marks a row that must show no
        // lines at all, and the address and quantity in the text must match what the test types
        // into the page.
        QTest::newRow("serial") << false << false << "04 read input registers: address 0x0014, quantity 3"
                                << "04 registers: 3 values";
        QTest::newRow("Ethernet, not shown") << true << false << "" << "";
        QTest::newRow("Ethernet too") << true << true << "04 read input registers: address 0x0014, quantity 3"
                                      << "04 registers: 3 values";
    }
    void monitorRun()
    {
        QFETCH(bool, lan);
        QFETCH(bool, ethernetToo);
        QFETCH(QString, request);
        QFETCH(QString, reply);
        InstalledFeed trace;
        CTraceWnd wnd(trace.feed);
        // Set before any traffic. The serial row leaves it off, which shows that serial blocks do
        // not depend on it.
        wnd.EthernetAction()->setChecked(ethernetToo);
        QTemporaryDir dir;
        CBoard board(dir.filePath(QStringLiteral("summary.json")));
        // TCP port 0 lets the system choose a free port, so parallel runs do not collide; the real
        // number is asked from the board afterwards.
        QVERIFY(board.Start(lan ? QStringList{"--tcp", "127.0.0.1:0"} : QStringList{}));
        CModalAnswerer answerer(CModalAnswerer::PressOk());
        CListPorts ports;
        if (!lan)
            ports.m_ports = {board.Device().toStdString()};
        auto pDlg = OpenMainWindow(ports);
        if (lan)
            UseLan(*pDlg, board.Port());
        CParameterDlg* pParameter = pDlg->ParameterPage();
        qobject_cast<QLineEdit*>(pParameter->Control(IDC_EDIT_ADDRESS))->setText(QStringLiteral("0x14"));
        qobject_cast<QLineEdit*>(pParameter->Control(IDC_EDIT_QUANTITY))->setText(QStringLiteral("3"));
        QTest::mouseClick(pParameter->Control(IDC_BUTTON_READSTART), Qt::LeftButton);
        QVERIFY(WaitFor([&] { return pParameter->Exchange().SuccessCount() >= 3; }, 20000));
        QTest::mouseClick(pParameter->Control(IDC_BUTTON_READSTOP), Qt::LeftButton);
        QVERIFY(WaitFor([&] { return ParameterIdle(pParameter); }, 15000));
        // Read after the page is idle, because further reads may succeed between the third one and
        // the stop.
        const int nReads = pParameter->Exchange().SuccessCount();

        Lines lines{wnd};
        if (request.isEmpty()) {
            QCOMPARE(lines.Count(), 0);
            return;
        }
        // Each successful read leaves at least a request and a reply, so three reads give six
        // lines or more. Split replies or a read cut off by the stop can add to that.
        QVERIFY(lines.Count() >= 2 * nReads);
        int nRequests = 0, nReplies = 0;
        for (int nRow = 0; nRow < lines.Count(); ++nRow) {
            const CTraceModel::Line& line = lines.At(nRow);
            const QString strDecoded = lines.Decoded(nRow);
            QCOMPARE(line.eKind == TraceLineKind::LanSent || line.eKind == TraceLineKind::LanReceived, lan);
            // Both sides are compared as truth values, so the prefix is required on Ethernet lines
            // and forbidden on serial ones.
            QVERIFY2(lan == strDecoded.startsWith(QStringLiteral("tid ")), qPrintable(strDecoded));
            // Searched for anywhere in the text, since an Ethernet line begins with its
            // transaction id. Lines that match neither text, such as a piece of a reply, are not
            // counted.
            if (strDecoded.contains(request))
                ++nRequests;
            else if (strDecoded.contains(reply))
                ++nReplies;
        }
        QVERIFY2(nRequests >= nReads && nReplies >= nReads, qPrintable(wnd.Text()));
    }

    // The window keeps the newest lines; while paused the lines wait and
    // come when it is resumed.
    void boundAndPause()
    {
        CTraceFeed feed(nullptr);
        CTraceWnd wnd(feed);
        // Each block carries its own running number, high byte first, so the content of the oldest
        // row tells how many lines were discarded. Block 500 is 00 00 01 F4.
        auto feedBlocks = [&](uint32_t dwFirst, uint32_t nCount) {
            for (uint32_t i = dwFirst; i < dwFirst + nCount; ++i) {
                const uint8_t block[4] = {uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
                feed.TraceBytes(ITraceSink::Block::Received, block, sizeof block);
            }
        };
        auto firstIndex = [&] {
            const QByteArray& data = wnd.Model().LineAt(0).data;
            // Needs at least one row of four bytes. Each byte goes through uint8_t first; a signed
            // 0xF4 would be sign-extended and spoil the higher bytes.
            return (uint32_t(uint8_t(data[0])) << 24) | (uint32_t(uint8_t(data[1])) << 16) |
                   (uint32_t(uint8_t(data[2])) << 8) | uint8_t(data[3]);
        };
        feedBlocks(0, 60000);
        wnd.TakeLines();
        // The second batch passes the bound while the model already holds rows. With 100500 lines
        // fed and the first row now 500, the window has kept 100000.
        feedBlocks(60000, 40500);
        wnd.TakeLines();
        QCOMPARE(wnd.Model().rowCount(), int(CTraceWnd::MAX_LINES));
        QCOMPARE(firstIndex(), 500u);

        wnd.PauseAction()->setChecked(true);
        feedBlocks(100500, 10);
        wnd.TakeLines();
        QCOMPARE(firstIndex(), 500u);
        // Ending the pause brings in the ten waiting lines by itself, with no TakeLines() call.
        // They push out ten old ones, so the first row moves from 500 to 510.
        wnd.PauseAction()->setChecked(false);
        QCOMPARE(wnd.Model().rowCount(), int(CTraceWnd::MAX_LINES));
        QCOMPARE(firstIndex(), 510u);

        wnd.Clear();
        QCOMPARE(wnd.Model().rowCount(), 0);
    }

    // Save writes the lines as the window shows them: stamp, direction, the
    // block in hexadecimal, and the decoded text when that column is shown.
    void saveAsText()
    {
        InstalledFeed trace;
        CTraceWnd wnd(trace.feed);
        // Saving leaves out the decoded text when its column is hidden, and the pattern below
        // needs that text as its fourth group.
        wnd.DecodedAction()->setChecked(true);
        auto rtu = [](const char* szHex) {
            QByteArray frame = QByteArray::fromHex(szHex);
            // The CRC covers the bytes before it and is appended low byte first, as Modbus RTU
            // requires.
            const uint16_t wCrc = Crc16(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size());
            return frame + char(wCrc & 0xFF) + char(wCrc >> 8);
        };
        // The reply's byte count of 4 covers two registers, 0x0001 and 0xA002. The last block has
        // no CRC because it is traced as dropped bytes, not as a frame.
        const QList<QByteArray> blocks = {rtu("010400000002"), rtu("0104040001A002"), QByteArray::fromHex("0113")};
        // These calls go through the global sink, which is why the feed is installed here. The
        // flag is true for sent and false for received.
        TraceBlock(true, reinterpret_cast<const uint8_t*>(blocks[0].constData()), blocks[0].size());
        TraceBlock(false, reinterpret_cast<const uint8_t*>(blocks[1].constData()), blocks[1].size());
        TraceDropped(reinterpret_cast<const uint8_t*>(blocks[2].constData()), blocks[2].size());
        wnd.TakeLines();
        QCOMPARE(wnd.Model().rowCount(), 3);

        QTemporaryDir dir;
        const QString strPath = dir.filePath(QStringLiteral("trace.txt"));
        QString strError;
        QVERIFY2(wnd.SaveAsText(strPath, strError), qPrintable(strError));
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        // Skipping empty parts discards the piece after a final line break, which would otherwise
        // count as a fourth line.
        const QStringList saved = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(saved.size(), 3);
        const QStringList hex = {QString::fromLatin1(blocks[0].toHex().toUpper()),
                                 QString::fromLatin1(blocks[1].toHex().toUpper()), QStringLiteral("dropped 0113")};
        const QStringList arrows = {QStringLiteral("\u2192"), QStringLiteral("\u2190"), QStringLiteral("\u2190")};
        // The third group is lazy and ends at the first double space, so "dropped 0113" with its
        // single space stays whole. The last group takes the rest of the line.
        const QRegularExpression line(QStringLiteral("^ *(\\d+) ms  (\\S+) +(.+?)  (.+)$"));
        for (int i = 0; i < saved.size(); ++i) {
            const QRegularExpressionMatch match = line.match(saved[i]);
            QVERIFY2(match.hasMatch(), qPrintable(saved[i]));
            QCOMPARE(match.captured(2), arrows[i]);
            QCOMPARE(match.captured(3), hex[i]);
            QCOMPARE(match.captured(4), wnd.Model().CellText(i, CTraceModel::COLUMN_DECODED));
        }
        QVERIFY(saved[0].contains(QStringLiteral("04 read input registers: address 0x0000, quantity 2")));
        QVERIFY(saved[0].contains(QStringLiteral("CRC good")));
        QVERIFY(saved[1].contains(QStringLiteral("0x0001 0xA002")));
        QVERIFY(saved[2].contains(QStringLiteral("dropped: 2 bytes")));

        // The parent folder does not exist, so the file cannot be created; the call must return
        // false and give a reason.
        QVERIFY(!wnd.SaveAsText(dir.filePath(QStringLiteral("no/such/dir/trace.txt")), strError));
        QVERIFY(!strError.isEmpty());
    }

    // Shown with the main window, to its right and as high; hidden and shown
    // from the window menu; the menu's verify item is remembered.
    void besideTheMainWindow()
    {
        QTemporaryDir dir;
        // Settings go to the temporary folder, so the two windows below share them and the user's
        // own are left alone.
        RedirectSettings(dir.path());
        CTraceFeed feed(nullptr);
        CListPorts ports;
        auto makeWindow = [&](bool bTraceAtStart) {
            auto pDlg = std::make_unique<CQuillmarkDlg>(ports);
            // Stands in for the device selection: it picks entry 0 and reports success, so nobody
            // has to answer.
            pDlg->SetSelectRunner([](int& nDevice) {
                nDevice = 0;
                return true;
            });
            pDlg->SetSettings(OpenProgramSettings());
            pDlg->SetTraceFeed(feed, bTraceAtStart);
            // Settings and trace feed are handed over before the dialog is initialised, and it is
            // shown last.
            pDlg->OnInitDialog();
            pDlg->show();
            return pDlg;
        };
        auto menuAction = [](CQuillmarkDlg& dlg, QMenu& menu, const QString& strText) -> QAction* {
            // Callers pass a fresh menu each time, so the check marks reflect the dialog's state
            // at that moment. An absent item gives nullptr, which they test before use.
            dlg.FillWindowMenu(menu);
            for (QAction* pAction : menu.actions())
                if (pAction->text() == strText)
                    return pAction;
            return nullptr;
        };

        auto pDlg = makeWindow(true);
        CTraceWnd* pTrace = pDlg->TraceWindow();
        QVERIFY(WaitFor([&] { return pTrace->isVisible(); }, 5000));
        QCOMPARE(pTrace->windowTitle(), QStringLiteral("Trace"));
        QCOMPARE(pTrace->geometry().top(), pDlg->geometry().top());
        QCOMPARE(pTrace->height(), pDlg->height());
        const QRect screen = pDlg->screen()->availableGeometry();
        // The place to the right is demanded only where the screen has room for the trace window's
        // minimum width. On a narrow screen it need only lie within the available area.
        if (screen.right() - pDlg->frameGeometry().right() >= CTraceWnd::MIN_WIDTH)
            QVERIFY(pTrace->frameGeometry().left() > pDlg->frameGeometry().right());
        QVERIFY(screen.contains(pTrace->geometry()));
        {
            QMenu menu;
            QAction* pItem = menuAction(*pDlg, menu, QStringLiteral("Trace"));
            QVERIFY(pItem && pItem->isCheckable() && pItem->isChecked());
            // Triggering a checkable action also toggles it, so the checked item becomes unchecked
            // and the window must hide at once.
            pItem->trigger();
            QVERIFY(!pTrace->isVisible());
        }
        {
            QMenu menu;
            QAction* pItem = menuAction(*pDlg, menu, QStringLiteral("Verify after download"));
            QVERIFY(pItem && !pItem->isChecked());
            QVERIFY(!pDlg->FirmwarePage()->VerifyAfterDownload());
            pItem->trigger();
            QVERIFY(pDlg->FirmwarePage()->VerifyAfterDownload());
        }
        pDlg->close();
        // The first window is destroyed before the second is built, so the verify choice can reach
        // the second only through the stored settings. pTrace must not be used from here on.
        pDlg.reset();

        // Not shown at start when a terminal shows the trace; remembered verify.
        auto pNext = makeWindow(false);
        QVERIFY(pNext->FirmwarePage()->VerifyAfterDownload());
        // Pending events are handled first, so that a show queued at start would have happened
        // before the window is checked as hidden.
        QApplication::processEvents();
        QVERIFY(!pNext->TraceWindow()->isVisible());
        QMenu menu;
        QAction* pItem = menuAction(*pNext, menu, QStringLiteral("Trace"));
        QVERIFY(pItem && !pItem->isChecked());
        pItem->trigger();
        QVERIFY(pNext->TraceWindow()->isVisible());
    }
};

// Supplies main() with the application object and runs the slots above. The moc file is included
// after it because a Q_OBJECT class defined in a source file needs its generated code there.
QTEST_MAIN(TestTraceWindow)
#include "tst_trace_window.moc"
