// The parameter page: its start state, its services called from a worker
// thread, the double-click that opens the write dialog, and a run whose link
// cannot be opened.
#include "GuiTestSupport.h"

#include "dialog/DialogBuilder.h"
#include "dialog/ParameterDlg.h"
#include "dialog/SetParaDlg.h"
#include "pages/LinkChoice.h"
#include "res/Resource.h"

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Drives a parameter page with direct calls and simulated mouse and key input, then compares
// widget texts, enabled states and the write pending in the page's exchange. The helpers read
// boxes and rows, fill the list and send the input. Where a click opens a dialog, a CModalAnswerer
// is set up beforehand, because the checks right after the click need the dialog to have been
// answered and closed. Tests that start a run wait for its worker or its message box before they
// check anything.
QString FieldText(const QWidget* pDlg, int nId) { return FindControlAs<QLineEdit>(pDlg, nId)->text(); }

// A cell without an item reads as an empty string, so the result has one entry per column and can
// be compared whole.
QStringList Row(QTableWidget* pList, int nRow)
{
    QStringList cells;
    for (int i = 0; i < pList->columnCount(); ++i)
        cells << (pList->item(nRow, i) ? pList->item(nRow, i)->text() : QString());
    return cells;
}

// Inserts a new row instead of overwriting one, so callers fill from row 0 upward. The hex and
// decimal texts are stored as given; the caller keeps them in step, as in 0x00FF and 255.
void FillRow(CParameterDlg& page, int nRow, const char* szAddress, const char* szHex, const char* szDec)
{
    page.InsertRow(nRow);
    page.SetCellText(nRow, 0, szAddress);
    page.SetCellText(nRow, 1, szHex);
    page.SetCellText(nRow, 2, szDec);
}

// Replaces a box's text with keys: select all, then type over it.
void TypeOver(QLineEdit* pEdit, const QString& strText)
{
    QTest::mouseClick(pEdit, Qt::LeftButton);
    QTest::keyClick(pEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(pEdit, strText);
}

// A negative nRow aims near the bottom of the viewport, which misses the rows only while the list
// is short or empty.
void DoubleClickRow(CParameterDlg& page, int nRow)
{
    QTableWidget* pList = page.List();
    // visualRect gives viewport coordinates, so the events below go to the viewport and not to the
    // table itself.
    const QPoint at = nRow >= 0 ? pList->visualRect(pList->model()->index(nRow, 1)).center()
                                : QPoint(10, pList->viewport()->height() - 5);
    // The single click selects the row before the double-click arrives.
    QTest::mouseClick(pList->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(pList->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

class TestParameterPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetUpGuiApp(); }
    // Qt Test calls this before each test function and again before each data row.
    void init() { ResetGlobals(); }

    void startState()
    {
        CParameterDlg page;
        QCOMPARE(FieldText(&page, 1047), QStringLiteral("100"));
        QCOMPARE(FieldText(&page, 1048), QStringLiteral("0x01"));
        QCOMPARE(FieldText(&page, 1050), QStringLiteral("1"));
        QCOMPARE(FieldText(&page, 1049), QString());
        // 1044 starts a run and 1045 stops it, so with no run going just the first is enabled.
        QVERIFY(page.Control(1044)->isEnabled());
        QVERIFY(!page.Control(1045)->isEnabled());
        QTableWidget* pList = page.List();
        QCOMPARE(pList->columnCount(), 3);
        const char* const kHeaders[] = {"Address", "Value(HEX)", "Value(DEC)"};
        const int kWidths[] = {150, 150, 120};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(pList->horizontalHeaderItem(i)->text(), QString::fromLatin1(kHeaders[i]));
            QCOMPARE(pList->columnWidth(i), kWidths[i]);
        }
        QVERIFY(pList->showGrid());
        QCOMPARE(pList->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(pList->rowCount(), 0);
    }

    // The exchange's calls, made from another thread, land on the widgets in
    // the order they were made; the counts and texts it reads back are current.
    void servicesFromAWorker()
    {
        CParameterDlg page;
        // Differs from the start value 0x01, so the worker's read must come from the box as it is
        // now.
        FindControlAs<QLineEdit>(&page, 1048)->setText(QStringLiteral("0x0100"));
        QString strField;
        // Plain variables are enough for this and strField: the UI thread reads them only after
        // the join. The count below is polled while the worker still runs, so it is atomic; -1
        // means not yet stored.
        int nCountAfterInserts = -1;
        std::atomic<int> nCountAfterDelete{-1};
        std::thread worker([&] {
            char szText[64];
            page.GetFieldText(IDC_READ_ADDRESS, szText, sizeof szText);
            strField = QString::fromLatin1(szText);
            for (int i = 0; i < 3; ++i)
                page.InsertRow(0);
            // Row 2 is filled, then row 0 is deleted, so these texts must end up in row 1, with
            // two of the three rows left.
            page.SetCellText(2, 0, "0x0102");
            page.SetCellText(2, 1, "0x0102");
            page.SetCellText(2, 2, "258");
            nCountAfterInserts = page.GetRowCount();
            page.DeleteRow(0);
            nCountAfterDelete.store(page.GetRowCount());
            page.SetStatisticsText("Total Request : 3,   Success Count : 2,   Fail Count : 1");
            page.EnableReadStart(false);
            page.EnableReadStop(true);
        });
        // Joined only once the UI thread has served the calls it waits for.
        QVERIFY(WaitFor([&] { return nCountAfterDelete.load() >= 0; }));
        worker.join();
        // The worker's last three calls come after the stored count, so the wait can end before
        // they reach the widgets. This runs what is still queued.
        QApplication::processEvents();
        QCOMPARE(strField, QStringLiteral("0x0100"));
        QCOMPARE(nCountAfterInserts, 3);
        QCOMPARE(nCountAfterDelete.load(), 2);
        QCOMPARE(Row(page.List(), 1), (QStringList{"0x0102", "0x0102", "258"}));
        QCOMPARE(FieldText(&page, 1049), QStringLiteral("Total Request : 3,   Success Count : 2,   Fail Count : 1"));
        QVERIFY(!page.Control(1044)->isEnabled());
        QVERIFY(page.Control(1045)->isEnabled());
    }

    void doubleClickWithoutSelectionOpensOnZero()
    {
        CParameterDlg page;
        page.show();
        // The click position is taken from the laid-out list, so the page has to be on screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QStringList shown;
        CModalAnswerer answerer([&](QWidget* pModal) {
            if (auto* pDlg = qobject_cast<CSetParaDlg*>(pModal)) {
                shown << FieldText(pDlg, 1075) << FieldText(pDlg, 1076);
                QTest::mouseClick(pDlg->Control(1080), Qt::LeftButton);
            }
        });
        DoubleClickRow(page, -1);
        // The list is empty, so both boxes fall back to zero. Exactly two entries also shows that
        // the dialog was handled once.
        QCOMPARE(shown, (QStringList{"0x0000", "0x0000"}));
        QCOMPARE(int(page.Exchange().PendingWrite().bPending), 0);
    }

    void doubleClickAndDecOkRequestsAWrite()
    {
        CParameterDlg page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        FillRow(page, 0, "0x0100", "0x0100", "256");
        // The second row is the one opened, so a page that took the first row, or the zero
        // fallback, would fail the comparison.
        FillRow(page, 1, "0x0101", "0x00FF", "255");
        QStringList shown;
        CModalAnswerer answerer([&](QWidget* pModal) {
            if (auto* pDlg = qobject_cast<CSetParaDlg*>(pModal)) {
                shown << FieldText(pDlg, 1075) << FieldText(pDlg, 1076) << FieldText(pDlg, 1077);
                // Only the decimal box is changed; 1079 must then request 4660 for address 0x101,
                // although the row held 255.
                TypeOver(FindControlAs<QLineEdit>(pDlg, 1077), QStringLiteral("4660"));
                QTest::mouseClick(pDlg->Control(1079), Qt::LeftButton);
            }
        });
        DoubleClickRow(page, 1);
        QCOMPARE(shown, (QStringList{"0x0101", "0x00FF", "255"}));
        QCOMPARE(int(page.Exchange().PendingWrite().bPending), 1);
        QCOMPARE(page.Exchange().PendingWrite().dwAddress, 0x101u);
        QCOMPARE(page.Exchange().PendingWrite().dwValue, 4660u);
    }

    // Enter in a value box of the dialog opened from the list, as typed:
    // the value typed is what the page writes; a refused one is written only
    // once corrected, and not at all when the dialog is then escaped.
    void writeDialogEnterThroughThePage_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second"); // typed after a refusal; null: Escape
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("written");
        QTest::addColumn<uint>("value");
        const QString strHex = QStringLiteral("Enter 1 to 4 hexadecimal digits (0x0000 to 0xFFFF).");
        const QString strDec = QStringLiteral("Enter a decimal value from -32768 to 65535.");
        QTest::newRow("hex box") << 1076 << "0x1234" << QString() << QString() << true << 0x1234u;
        // Negative input is written as 16-bit two's complement: 65536 - 2 = 65534, which is
        // 0xFFFE.
        QTest::newRow("dec box, negative") << 1077 << "-2" << QString() << QString() << true << 0xFFFEu;
        QTest::newRow("hex box refused, corrected") << 1076 << "12G" << "0x0042" << strHex << true << 0x42u;
        // 70000 is above 65535, so it is refused. The value column is not checked when nothing is
        // written.
        QTest::newRow("dec box refused, escaped") << 1077 << "70000" << QString() << strDec << false << 0u;
    }
    void writeDialogEnterThroughThePage()
    {
        QFETCH(int, box);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, message);
        QFETCH(bool, written);
        QFETCH(uint, value);
        CParameterDlg page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        FillRow(page, 0, "0x0100", "0x00FF", "255");
        // Counts the keys scheduled so far. For the corrected hex row, step 0 enters 12G and is
        // refused, step 1 enters 0x0042, and the dialog should then be gone.
        int nStep = 0;
        // True from scheduling a key until its handling returns, including the time a refusal box
        // is open inside it, so that no second key is scheduled meanwhile.
        bool bBusy = false;
        bool bLeftOpen = false;
        CModalAnswerer answerer([&](QWidget* pModal) {
            // Comes before the bBusy test, because a refusal box appears while bBusy is set and
            // must still be answered.
            if (ClickBoxButton(pModal, QMessageBox::Ok))
                return;
            auto* pDlg = qobject_cast<CSetParaDlg*>(pModal);
            if (!pDlg || bBusy)
                return;
            // A first entry that expects no message should have closed the dialog, so one key is
            // the limit there; the refused rows get two.
            if (nStep > 1 || (nStep == 1 && message.isEmpty())) {
                // Still open after its last key: closed here so that the
                // test fails instead of hanging.
                bLeftOpen = true;
                QTest::mouseClick(pDlg->Control(1080), Qt::LeftButton);
                return;
            }
            auto* pBox = FindControlAs<QLineEdit>(pDlg, box);
            // Tests for null, not empty: a default-constructed QString is the mark for Escape.
            const bool bEscape = nStep == 1 && second.isNull();
            if (!bEscape)
                TypeOver(pBox, nStep == 0 ? first : second);
            ++nStep;
            // A refusal opens a box from within the key; it is answered on a
            // later tick, so the key goes in outside this one.
            bBusy = true;
            // pBox and bEscape are captured by value because this callback returns before the
            // timer fires. The rest are locals of the test, which is still inside DoubleClickRow.
            // With pBox as context, the key is dropped if the box is destroyed first.
            QTimer::singleShot(0, pBox, [&, pBox, bEscape] {
                QTest::keyClick(pBox, bEscape ? Qt::Key_Escape : Qt::Key_Return);
                bBusy = false;
            });
        });
        DoubleClickRow(page, 0);
        QVERIFY(!bLeftOpen);
        // Compares the whole list, so a repeated or unexpected message fails too.
        QCOMPARE(answerer.Texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(int(page.Exchange().PendingWrite().bPending), written ? 1 : 0);
        if (written) {
            QCOMPARE(page.Exchange().PendingWrite().dwAddress, 0x100u);
            QCOMPARE(page.Exchange().PendingWrite().dwValue, static_cast<uint32_t>(value));
        }
    }

    void cancelledWriteChangesNothing()
    {
        CParameterDlg page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        FillRow(page, 0, "0x0100", "0x0100", "256");
        // Escape goes to a value box, with no refusal before it, and must close the dialog without
        // leaving a write pending.
        CModalAnswerer answerer([](QWidget* pModal) {
            if (auto* pDlg = qobject_cast<CSetParaDlg*>(pModal))
                QTest::keyClick(pDlg->Control(1076), Qt::Key_Escape);
        });
        DoubleClickRow(page, 0);
        QCOMPARE(int(page.Exchange().PendingWrite().bPending), 0);
    }

    void unopenablePortShowsTheLinkMessage()
    {
        CParameterDlg page;
        CModalAnswerer answerer(CModalAnswerer::PressOk());
        SelectComPort("/nonexistent/ttyQM0");
        QTest::mouseClick(page.Control(1044), Qt::LeftButton);
        // The wait keeps events running, so the message box can be shown and answered while the
        // worker finishes.
        QVERIFY(WaitFor([&] { return !page.Exchange().IsWorkerAlive(); }));
        // Runs what the worker queued for the page before the buttons are checked.
        QApplication::processEvents();
        QCOMPARE(answerer.Texts(), QStringList{QStringLiteral("시리얼 포트를 열지 못하였습니다.")});
        QVERIFY(page.Control(1044)->isEnabled());
        QVERIFY(!page.Control(1045)->isEnabled());
        QCOMPARE(g_nWorkMode.load(), 0);
    }

    void destroyWhileWorkerWaitsInABox()
    {
        auto pPage = std::make_unique<CParameterDlg>();
        SelectComPort("/nonexistent/ttyQM0");
        pPage->OnClickedReadStart();
        // No answerer is set up here, so the box stays open and the page is destroyed with it
        // still waiting.
        QVERIFY(WaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }));
        QElapsedTimer timer;
        timer.start();
        pPage.reset();
        // Destroying the page must end the run and close the box by itself, within two seconds.
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(g_nWorkMode.load(), 0);
    }

    void enterAndEscapeInASettingBoxDoNothing()
    {
        QDialog host;
        // The host owns the page. A QDialog acts on Enter and Escape that reach it, so the page
        // must keep these keys from its parent.
        auto* pPage = new CParameterDlg(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        for (int nKey : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            for (int nId : {1047, 1048, 1050})
                QTest::keyClick(pPage->Control(nId), Qt::Key(nKey));
        QVERIFY(host.isVisible());
        // A rejected dialog also has result 0, so this rules out only acceptance; the visibility
        // check above covers Escape.
        QCOMPARE(host.result(), 0);
    }
};

// Supplies main, which creates the application object and runs the test slots.
QTEST_MAIN(TestParameterPage)
#include "tst_parameter_page.moc"
