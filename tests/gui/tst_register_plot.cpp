// The parameter page's list menu: the plot of the registers over time and the
// CSV log of every read, against the simulated board; and the plot's sample
// store and view on their own.
#include "BoardFixture.h"

#include "dialog/DialogBuilder.h"
#include "dialog/IpAddressCtrl.h"
#include "dialog/ParameterDlg.h"
#include "dialog/QuillmarkDlg.h"
#include "dialog/RegisterPlotWnd.h"
#include "dialog/TabCtrl.h"
#include "pages/LinkChoice.h"
#include "res/Resource.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <csignal>
#include <cstring>
#include <memory>
#include <sys/prctl.h>

namespace {

const QRegularExpression kStamp(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"));

// The main window on the board's port, on its parameter page.
struct CMonitorFixture {
    CBoard board;
    CListPorts ports;
    std::unique_ptr<CQuillmarkDlg> pDlg;
    CParameterDlg* pPage = nullptr;

    bool Open()
    {
        if (!board.Start({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")}))
            return false;
        pDlg = OpenMainWindow(ports);
        UseLan(*pDlg, board.Port());
        CTabStrip* pStrip = FindControlAs<CTabCtrl>(pDlg.get(), IDC_TAB)->Strip();
        QTest::mouseClick(pStrip, Qt::LeftButton, {}, pStrip->tabRect(1).center());
        pPage = pDlg->ParameterPage();
        return pDlg->CurrentPage() == pPage;
    }

    // READ START on nQuantity registers from szAddress, every 20 ms; true
    // once the list shows them all.
    bool Start(const char* szAddress, int nQuantity)
    {
        FindControlAs<QLineEdit>(pPage, IDC_EDIT_PERIOD)->setText(QStringLiteral("20"));
        FindControlAs<QLineEdit>(pPage, IDC_EDIT_ADDRESS)->setText(QString::fromLatin1(szAddress));
        FindControlAs<QLineEdit>(pPage, IDC_EDIT_QUANTITY)->setText(QString::number(nQuantity));
        QTest::mouseClick(pPage->Control(IDC_BUTTON_READSTART), Qt::LeftButton);
        return WaitFor([&] { return pPage->List()->rowCount() == nQuantity && !Cell(nQuantity - 1, 2).isEmpty(); },
                       15000);
    }
    // READ STOP; true once the run has ended and all it queued for the page has run.
    bool Stop()
    {
        QTest::mouseClick(pPage->Control(IDC_BUTTON_READSTOP), Qt::LeftButton);
        if (!WaitFor([&] { return !pPage->Exchange().IsWorkerAlive(); }, 15000))
            return false;
        QApplication::processEvents();
        return true;
    }
    QString Cell(int nRow, int nColumn) const
    {
        const QTableWidgetItem* pItem = pPage->List()->item(nRow, nColumn);
        return pItem ? pItem->text() : QString();
    }
    // The list menu's action of that text, as the menu offers it now.
    QAction* MenuAction(QMenu& menu, const QString& strText) const
    {
        menu.clear();
        pPage->FillListMenu(menu);
        for (QAction* pAction : menu.actions())
            if (pAction->text() == strText)
                return pAction;
        return nullptr;
    }
};

QStringList FileLines(const QString& strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The rows of a CSV text without their stamps; false when a stamp is not
// an ISO UTC time with milliseconds.
bool RowsWithoutStamps(const QStringList& rows, QStringList& out)
{
    for (const QString& strRow : rows) {
        const QString strStamp = strRow.section(QLatin1Char(','), 0, 0);
        if (!kStamp.match(strStamp).hasMatch() || !QDateTime::fromString(strStamp, Qt::ISODateWithMs).isValid())
            return false;
        out << strRow.section(QLatin1Char(','), 1);
    }
    return true;
}

QString Columns(const std::vector<CMinMax>& columns)
{
    QStringList parts;
    for (const CMinMax& column : columns)
        parts << (column.IsEmpty() ? QStringLiteral(".") : QStringLiteral("%1-%2").arg(column.wMin).arg(column.wMax));
    return parts.join(QLatin1Char(' '));
}

void SendMouse(QWidget* pWidget, QEvent::Type eType, int nX)
{
    const QPointF at(nX, pWidget->height() / 2);
    QMouseEvent event(eType, at, pWidget->mapToGlobal(at), Qt::LeftButton,
                      eType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pWidget, &event);
}

} // namespace

class TestRegisterPlot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetUpGuiApp(); }
    void init() { ResetGlobals(); }

    // Each pixel column of time reduced to the min and max of its samples;
    // "." for a column without any.
    void decimation_data()
    {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a sample per column") << QList<qint64>{0, 10, 20, 30} << QList<int>{5, 7, 1, 9} << 0LL << 40LL
                                             << 4 << "5-5 7-7 1-1 9-9";
        QTest::newRow("many per column") << QList<qint64>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}
                                         << QList<int>{3, 8, 1, 4, 6, 6, 2, 9, 0, 5} << 0LL << 10LL << 2 << "1-8 0-9";
        QTest::newRow("empty columns, samples outside the view")
            << QList<qint64>{-5, 0, 25, 40} << QList<int>{100, 1, 2, 300} << 0LL << 40LL << 4 << "1-1 . 2-2 .";
        // 10 ms over 3 columns: edges at 0, 3, 6 and 10.
        QTest::newRow("uneven column edges") << QList<qint64>{2, 3, 5, 6, 9} << QList<int>{1, 2, 3, 4, 5} << 0LL
                                             << 10LL << 3 << "1-1 2-3 4-5";
        QTest::newRow("the whole value range") << QList<qint64>{100, 150, 199} << QList<int>{65535, 0, 7} << 100LL
                                               << 300LL << 2 << "0-65535 .";
    }
    void decimation()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<int>, values);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(int, columns);
        QFETCH(QString, expected);
        CRegisterSamples samples({0x10});
        for (int i = 0; i < times.size(); ++i) {
            const uint16_t wValue = static_cast<uint16_t>(values[i]);
            samples.Add(times[i], &wValue);
        }
        std::vector<CMinMax> result(static_cast<size_t>(columns));
        DecimateMinMax(samples.Times(), samples.Values(0), samples.Size(), from, to, columns, result.data());
        QCOMPARE(Columns(result), expected);
    }

    // The store keeps an hour and at most its size bound; what it keeps
    // stays in step across the columns.
    void storeBound_data()
    {
        QTest::addColumn<qint64>("step"); // ms between samples
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("maxSamples");
        QTest::addColumn<int>("kept");
        QTest::newRow("an hour exactly is kept") << 1800000LL << 3 << 100 << 3;
        QTest::newRow("older than an hour goes") << 1000000LL << 5 << 100 << 4;
        QTest::newRow("an hour at 100 ms") << 100LL << 40000 << 1000000 << 36001;
        QTest::newRow("size bound") << 10LL << 20000 << 5000 << 5000;
    }
    void storeBound()
    {
        QFETCH(qint64, step);
        QFETCH(int, count);
        QFETCH(int, maxSamples);
        QFETCH(int, kept);
        CRegisterSamples samples({1, 2}, static_cast<size_t>(maxSamples));
        for (int i = 0; i < count; ++i) {
            const uint16_t values[2] = {static_cast<uint16_t>(i), static_cast<uint16_t>(i * 3)};
            samples.Add(i * step, values);
        }
        QCOMPARE(samples.Size(), size_t(kept));
        for (size_t i = 0; i < samples.Size(); ++i) {
            const int nSample = count - kept + static_cast<int>(i);
            QCOMPARE(samples.Times()[i], nSample * step);
            QCOMPARE(samples.Values(0)[i], static_cast<uint16_t>(nSample));
            QCOMPARE(samples.Values(1)[i], static_cast<uint16_t>(nSample * 3));
        }
    }

    // A read becomes a sample only when it holds every register plotted,
    // by the whole address the rows are numbered from.
    void readToSample_data()
    {
        QTest::addColumn<QList<uint>>("plotted");
        QTest::addColumn<uint>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("expected"); // empty: no sample
        QTest::newRow("inside the block") << QList<uint>{0x12, 0x10} << 0x10u << 4 << QList<int>{102, 100};
        QTest::newRow("block starts after one") << QList<uint>{0x10, 0x12} << 0x11u << 4 << QList<int>{};
        QTest::newRow("block ends before one") << QList<uint>{0x10, 0x13} << 0x10u << 3 << QList<int>{};
        QTest::newRow("above 0xFFFF") << QList<uint>{0x10001} << 0x10000u << 2 << QList<int>{101};
    }
    void readToSample()
    {
        QFETCH(QList<uint>, plotted);
        QFETCH(uint, address);
        QFETCH(int, count);
        QFETCH(QList<int>, expected);
        CRegisterSamples samples(std::vector<uint32_t>(plotted.begin(), plotted.end()));
        std::vector<uint16_t> values;
        for (int i = 0; i < count; ++i)
            values.push_back(static_cast<uint16_t>(100 + i));
        QCOMPARE(samples.AddRead(5, address, values.data(), count), !expected.isEmpty());
        QCOMPARE(samples.Size(), size_t(expected.isEmpty() ? 0 : 1));
        for (int s = 0; s < expected.size(); ++s)
            QCOMPARE(int(samples.Values(s)[0]), expected[s]);
    }

    // Pause holds the view while samples come; a drag pans and holds it; the
    // wheel zooms, holding a held view where it is; Follow scrolls with the
    // latest again.
    void viewPanZoomPauseFollow()
    {
        CRegisterPlotWnd wnd({0x10}, nullptr);
        wnd.resize(1000, 460);
        wnd.show();
        CRegisterPlotWidget* pPlot = wnd.Plot();
        int64_t nTime = 0;
        auto addMinutes = [&](int nMinutes) {
            for (int i = 0; i < nMinutes * 600; ++i, nTime += 100) {
                const uint16_t wValue = static_cast<uint16_t>(i % 500);
                wnd.AddRead(nTime, 0x10, &wValue, 1);
            }
        };
        addMinutes(20);
        QVERIFY(pPlot->IsFollowing());
        QCOMPARE(pPlot->ViewEndMs(), nTime - 100 + 1);
        QCOMPARE(pPlot->SpanMs(), CRegisterPlotWidget::DEFAULT_SPAN_MS);

        QTest::mouseClick(wnd.PauseButton(), Qt::LeftButton);
        const int64_t nHeldEnd = pPlot->ViewEndMs();
        addMinutes(1);
        QCOMPARE(pPlot->ViewEndMs(), nHeldEnd);
        QCOMPARE(pPlot->Samples().Size(), size_t(21 * 600));

        QTest::mouseClick(wnd.FollowButton(), Qt::LeftButton);
        QVERIFY(pPlot->IsFollowing());
        QVERIFY(!wnd.PauseButton()->isChecked());
        QCOMPARE(pPlot->ViewEndMs(), nTime - 100 + 1);

        // While following, the wheel zooms and the latest stay at the right
        // edge, wherever the pointer is; later samples still scroll in.
        {
            const QPointF at(pPlot->width() / 3, pPlot->height() / 2);
            QWheelEvent wheel(at, pPlot->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(pPlot, &wheel);
            QVERIFY(pPlot->IsFollowing());
            QCOMPARE(pPlot->SpanMs(), CRegisterPlotWidget::DEFAULT_SPAN_MS * 8 / 10);
            addMinutes(1);
            QCOMPARE(pPlot->ViewEndMs(), nTime - 100 + 1);
        }

        // Dragging to the right brings earlier times in; the view holds.
        const int64_t nEnd = pPlot->ViewEndMs();
        SendMouse(pPlot, QEvent::MouseButtonPress, 500);
        SendMouse(pPlot, QEvent::MouseMove, 700);
        SendMouse(pPlot, QEvent::MouseButtonRelease, 700);
        QVERIFY(!pPlot->IsFollowing());
        QVERIFY(wnd.PauseButton()->isChecked());
        QVERIFY(pPlot->ViewEndMs() < nEnd - 60000);
        QVERIFY(pPlot->ViewEndMs() > nEnd - 600000);

        // A notch of the wheel zooms in around the pointer's time.
        const int64_t nSpan = pPlot->SpanMs();
        const int64_t nPannedEnd = pPlot->ViewEndMs();
        const QPointF at(pPlot->width() - 12, pPlot->height() / 2);
        QWheelEvent wheel(at, pPlot->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(pPlot, &wheel);
        QCOMPARE(pPlot->SpanMs(), nSpan * 8 / 10);
        QVERIFY(std::abs(pPlot->ViewEndMs() - nPannedEnd) <= 1000); // the right edge stays

        QTest::mouseClick(wnd.PauseButton(), Qt::LeftButton);
        QVERIFY(pPlot->IsFollowing());
        QCOMPARE(pPlot->SpanMs(), CRegisterPlotWidget::DEFAULT_SPAN_MS);
        QCOMPARE(pPlot->ViewEndMs(), nTime - 100 + 1);
    }

    // Plot from the list menu: a window over the main window whose series
    // hold what every later read brought, for the selected rows or all.
    void plotHoldsTheValuesRead_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::newRow("two rows selected") << QList<int>{3, 0};
        QTest::newRow("none selected: all rows") << QList<int>{};
    }
    void plotHoldsTheValuesRead()
    {
        QFETCH(QList<int>, selected);
        CMonitorFixture run;
        QVERIFY(run.Open());
        // 0 counts the reads, 1 and 2 change by themselves, 3 and 4 hold their address.
        QVERIFY(run.Start("0x0000", 5));
        QTableWidget* pList = run.pPage->List();
        for (int nRow : selected)
            pList->selectionModel()->select(pList->model()->index(nRow, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);

        QMenu menu;
        QAction* pPlotAction = run.MenuAction(menu, QStringLiteral("Plot"));
        QVERIFY(pPlotAction);
        pPlotAction->trigger();
        auto* pWnd = run.pDlg->findChild<CRegisterPlotWnd*>();
        QVERIFY(pWnd);
        QCOMPARE(pWnd->windowTitle(), QStringLiteral("Plot"));
        QVERIFY(pWnd->isWindow() && pWnd->isVisible() && pWnd->testAttribute(Qt::WA_DeleteOnClose));
        const CRegisterSamples& samples = pWnd->Plot()->Samples();
        const std::vector<uint32_t> expected = selected.isEmpty() ? std::vector<uint32_t>{0, 1, 2, 3, 4}
                                                                  : std::vector<uint32_t>{0, 3};
        QCOMPARE(samples.Addresses(), expected);

        QVERIFY(WaitFor([&] { return samples.Size() >= 10; }, 15000));
        QVERIFY(run.Stop());
        // The last sample is the last read, which the list shows.
        const size_t nLast = samples.Size() - 1;
        for (int s = 0; s < samples.SeriesCount(); ++s)
            QCOMPARE(QString::number(samples.Values(s)[nLast]), run.Cell(static_cast<int>(expected[s]), 2));
        for (size_t i = 1; i < samples.Size(); ++i) {
            QVERIFY(samples.Times()[i] >= samples.Times()[i - 1]);
            QVERIFY2(samples.Values(0)[i] > samples.Values(0)[i - 1], "each read is one sample");
        }
        const int nHeld = samples.SeriesCount() - 1; // register 4, or 3
        for (size_t i = 0; i < samples.Size(); ++i)
            QCOMPARE(uint32_t(samples.Values(nHeld)[i]), expected[nHeld]);
    }

    // The log holds the command line's CSV, stamps aside, for the same reads
    // of the same registers; the menu offers Log or Stop as it stands.
    void csvLogMatchesTheCommandLine()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString strLog = dir.filePath(QStringLiteral("reads.csv"));
        CMonitorFixture run;
        QVERIFY(run.Open());
        QVERIFY(run.Start("0x0010", 4));
        run.pPage->Exchange().RequestWrite(0x12, 0xBEEF);
        QVERIFY(WaitFor([&] { return run.Cell(2, 1) == QStringLiteral("0xBEEF"); }, 15000));

        QMenu menu;
        QVERIFY(run.MenuAction(menu, QStringLiteral("Log to file..."))->isEnabled());
        QVERIFY(!run.MenuAction(menu, QStringLiteral("Stop logging"))->isEnabled());
        run.pPage->SetLogFileChooser([&] { return strLog; });
        run.MenuAction(menu, QStringLiteral("Log to file..."))->trigger();
        QVERIFY(run.pPage->IsLogging());
        QVERIFY(!run.MenuAction(menu, QStringLiteral("Log to file..."))->isEnabled());
        QVERIFY(run.MenuAction(menu, QStringLiteral("Stop logging"))->isEnabled());
        QVERIFY(WaitFor([&] { return FileLines(strLog).size() >= 1 + 4 * 5; }, 15000));
        QVERIFY(run.Stop());
        run.MenuAction(menu, QStringLiteral("Stop logging"))->trigger();
        QVERIFY(!run.pPage->IsLogging());

        QProcess cli;
        cli.start(QStringLiteral(CLI_PATH),
                  {"monitor", "--lan", QStringLiteral("127.0.0.1:%1").arg(run.board.Port()), "--address", "0x0010",
                   "--quantity", "4", "--period", "20", "--count", "3", "--format", "csv"});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        const QStringList cliLines = QString::fromLatin1(cli.readAllStandardOutput()).split(QLatin1Char('\n'),
                                                                                              Qt::SkipEmptyParts);
        const QStringList logLines = FileLines(strLog);
        QCOMPARE(logLines.value(0), cliLines.value(0));
        QCOMPARE(logLines.value(0), QStringLiteral("time,address,hex,dec"));
        QStringList cliRows, logRows;
        QVERIFY(RowsWithoutStamps(cliLines.mid(1), cliRows));
        QVERIFY(RowsWithoutStamps(logLines.mid(1), logRows));
        QCOMPARE(int(cliRows.size()), 12);
        QCOMPARE(int(logRows.size() % 4), 0);
        QCOMPARE(logRows.mid(0, 12), cliRows);
        QCOMPARE(logRows.value(2), QStringLiteral("0x0012,0xBEEF,48879"));
        // A read's rows share one stamp, from this run's time.
        const QDateTime first = QDateTime::fromString(logLines[1].section(QLatin1Char(','), 0, 0), Qt::ISODateWithMs);
        QCOMPARE(first.timeSpec(), Qt::UTC);
        QVERIFY(std::abs(first.secsTo(QDateTime::currentDateTimeUtc())) < 600);
        QCOMPARE(logLines[4].section(QLatin1Char(','), 0, 0), logLines[1].section(QLatin1Char(','), 0, 0));
    }

    // The log goes on across READ STOP and READ START, each read whole and
    // on disk when the run has ended, and ends at Stop logging; logging to
    // the same file again appends without a second header.
    void logRunsAcrossStopAndStart()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString strLog = dir.filePath(QStringLiteral("reads.csv"));
        CMonitorFixture run;
        QVERIFY(run.Open());
        QVERIFY(run.pPage->StartLogging(strLog));
        int nReads = 0;
        for (int nRun = 0; nRun < 2; ++nRun) {
            // Waits on the reads, not on the file: every read must be there.
            QVERIFY(run.Start("0x0020", 2));
            QVERIFY(WaitFor([&] { return run.pPage->Exchange().SuccessCount() >= 5; }, 15000));
            QVERIFY(run.Stop());
            nReads += run.pPage->Exchange().SuccessCount();
            QCOMPARE(int(FileLines(strLog).size()), 1 + 2 * nReads);
        }
        run.pPage->StopLogging();
        const int nLogged = run.pPage->Exchange().SuccessCount();
        QVERIFY(run.Start("0x0020", 2));
        QVERIFY(WaitFor([&] { return run.pPage->Exchange().SuccessCount() >= nLogged + 3; }, 15000));
        QVERIFY(run.Stop());
        QCOMPARE(int(FileLines(strLog).size()), 1 + 2 * nReads);

        QVERIFY(run.pPage->StartLogging(strLog));
        run.pPage->StopLogging();
        const QStringList lines = FileLines(strLog);
        QCOMPARE(lines.count(QStringLiteral("time,address,hex,dec")), 1);
        QCOMPARE(int(lines.size()), 1 + 2 * nReads);
        QCOMPARE(lines.last().section(QLatin1Char(','), 1), QStringLiteral("0x0021,0x0021,33"));
    }

    void logFileThatCannotBeOpened()
    {
        CParameterDlg page;
        CModalAnswerer answerer(CModalAnswerer::PressOk());
        QTemporaryDir dir;
        const QString strPath = dir.filePath(QStringLiteral("missing/reads.csv"));
        QVERIFY(!page.StartLogging(strPath));
        QVERIFY(!page.IsLogging());
        QCOMPARE(int(answerer.Texts().size()), 1);
        QVERIFY(answerer.Texts()[0].contains(strPath));
        QVERIFY(answerer.Texts()[0].contains(QString::fromLocal8Bit(std::strerror(ENOENT))));
    }
};

QTEST_MAIN(TestRegisterPlot)
#include "tst_register_plot.moc"
