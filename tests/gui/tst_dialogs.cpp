// The register write dialog, the address control, the device selection
// dialog and the start-up.
#include "GuiTestSupport.h"

#include "app/QuillmarkApp.h"
#include "dialog/DialogBuilder.h"
#include "dialog/IpAddressCtrl.h"
#include "dialog/QuillmarkDlg.h"
#include "dialog/SelectDlg.h"
#include "dialog/SetParaDlg.h"
#include "firmware/FirmwareImage.h"
#include "pages/ImageStore.h"
#include "res/Resource.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <new>

namespace {

// Drives the dialogs and the address control with synthesized clicks and keys, then compares what
// they show and return. Each _data slot fills a table, and Qt Test runs the slot of the same name
// once per row, which fetches its columns by name. initTestCase redirects the settings once,
// before a test opens them, and init resets the process-wide values before every test and row. A
// modal box holds up the code that opens it, so a test that expects one creates a CModalAnswerer
// first, whose timer answers the box meanwhile. IpHost gives the address control a neighbour to
// tab from and a listener for its signal.
enum class Act { HexOk, DecOk, Cancel, EnterInHex, EnterInDec, EnterOnDecOk, Escape };

// Looks a line edit up by its numeric control id. In the write dialog 1075 is the register
// address, 1076 the hexadecimal value and 1077 the decimal value.
QLineEdit* Edit(QWidget* pDlg, int nId) { return FindControlAs<QLineEdit>(pDlg, nId); }

// Replaces a box's text with keys: a click into it, select all, delete, type.
void Retype(QLineEdit* pEdit, const QString& strText)
{
    // The click gives the box the focus, and Ctrl+A is needed because the click also puts the
    // caret somewhere inside the old text.
    QTest::mouseClick(pEdit, Qt::LeftButton);
    QTest::keyClick(pEdit, Qt::Key_A, Qt::ControlModifier);
    // Delete is a step of its own because keyClicks sends nothing for an empty string: the rows
    // that type "" would otherwise leave the old value in the box.
    QTest::keyClick(pEdit, Qt::Key_Delete);
    QTest::keyClicks(pEdit, strText);
}

uint32_t Dotted(const QString& strAddress)
{
    uint32_t dwAddress = 0;
    for (const QString& strField : strAddress.split(QLatin1Char('.')))
        dwAddress = dwAddress << 8 | strField.toUInt();
    return dwAddress;
}

// An address control in a window after an edit box, as in the main window,
// keeping the address read on each FieldChanged as the main window does.
class IpHost : public QWidget {
public:
    explicit IpHost(bool bEmpty)
    {
        // Created before the address control because Qt's tab order follows the order of creation:
        // one Tab from here must land in the control's first field.
        m_pBefore = new QLineEdit(this);
        m_pBefore->setGeometry(5, 5, 60, 22);
        m_pIp = new CIpAddressCtrl(this);
        m_pIp->setGeometry(70, 5, 180, 22);
        if (!bEmpty)
            m_pIp->SetAddress(0xC0A80064); // 192.168.0.100
        // Connected after SetAddress, so the starting address is not recorded and m_dwSeen keeps
        // its marker until a later change is signalled.
        QObject::connect(m_pIp, &CIpAddressCtrl::FieldChanged, this, [this] { m_pIp->GetAddress(m_dwSeen); });
        resize(260, 32);
    }
    // True once the window is active and the edit box has the focus. The tests send keys to
    // QApplication::focusWidget(), which is null while no window of the program is active.
    bool Show()
    {
        show();
        activateWindow();
        if (!QTest::qWaitForWindowActive(this))
            return false;
        m_pBefore->setFocus();
        return WaitFor([this] { return QApplication::focusWidget() == m_pBefore; });
    }
    // Reads the texts and not the packed address, so a field left empty shows as a gap, such as
    // "1..2.3", and cannot pass for a 0.
    QString Fields() const
    {
        QStringList fields;
        for (int i = 0; i < 4; ++i)
            fields << m_pIp->Field(i)->text();
        return fields.join(QLatin1Char('.'));
    }
    // An address counts only when GetAddress returns 4. Otherwise the marker 0xDEADBEEF comes
    // back, which no row of the tables expects.
    uint32_t Address() const
    {
        uint32_t dwAddress = 0;
        return m_pIp->GetAddress(dwAddress) == 4 ? dwAddress : 0xDEADBEEF;
    }

    QLineEdit* m_pBefore;
    CIpAddressCtrl* m_pIp;
    // Starts on the same marker, so a test that compares it with the expected address fails if
    // FieldChanged never came.
    uint32_t m_dwSeen = 0xDEADBEEF;
};

} // namespace

// Lets Act be stored in a table column and fetched again. It stands outside the unnamed namespace
// because the macro specializes a Qt template, which has to happen at global scope.
Q_DECLARE_METATYPE(Act)

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        SetUpGuiApp();
        // The program's start-up opens its settings: here in a folder of
        // the test's own.
        QVERIFY(m_settingsDir.isValid());
        RedirectSettings(m_settingsDir.path());
    }
    void init() { ResetGlobals(); }

    // The boxes' answerer itself: a box is deleted and the next one may be
    // built at the same address (the heap hands the block back). Each box is
    // still recorded once; a test waiting for the second text must see it.
    void answererRecordsABoxBuiltWhereTheLastOneWas()
    {
        // One fixed buffer forces the reuse of the address that the heap would give only by
        // chance. The alignas is needed because a plain byte array may be aligned too loosely for
        // the object.
        alignas(QMessageBox) unsigned char storage[sizeof(QMessageBox)];
        CModalAnswerer answerer(CModalAnswerer::PressOk());
        for (const char* szText : {"first", "second"}) {
            auto* pBox = new (storage) QMessageBox(QMessageBox::Warning, QStringLiteral("Quillmark"),
                                                   QString::fromLatin1(szText), QMessageBox::Ok);
            // Made modal and shown, not run with exec(), so that control returns here and WaitFor
            // can process the answerer's ticks.
            pBox->setWindowModality(Qt::ApplicationModal);
            pBox->show();
            // The result is kept and checked only after the destructor call: QVERIFY returns from
            // the function on failure, and a box built by placement new is not destroyed on its
            // own.
            const bool bAnswered = WaitFor([&] { return !pBox->isVisible(); });
            pBox->~QMessageBox();
            QVERIFY(bAnswered);
        }
        QCOMPARE(answerer.Texts(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    }

    void writeDialogShowsAddressAndValue()
    {
        CSetParaDlg dlg;
        dlg.SetAddress(0x10);
        dlg.SetValue(0xFF);
        dlg.show();
        QCOMPARE(Edit(&dlg, 1075)->text(), QStringLiteral("0x0010"));
        QCOMPARE(Edit(&dlg, 1076)->text(), QStringLiteral("0x00FF"));
        QCOMPARE(Edit(&dlg, 1077)->text(), QStringLiteral("255"));
        // The address is fixed by the caller through SetAddress; only the value is open to typing.
        QVERIFY(Edit(&dlg, 1075)->isReadOnly());
        QVERIFY(!Edit(&dlg, 1076)->isReadOnly());
    }

    // Each value box typed into with keys (a null text leaves it as opened,
    // on value 0xFF), then the act. A refused box shows what is accepted,
    // keeps the dialog open with nothing written, and takes a corrected value.
    void writeDialogAcceptsOrRefuses_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("dec");
        QTest::addColumn<Act>("act");
        QTest::addColumn<bool>("accepted");
        // For a refused or cancelled row this is 0xFF, the value the dialog was opened with, since
        // GetValue must not change.
        QTest::addColumn<uint>("value");
        QTest::addColumn<QString>("message"); // empty: none
        // Compared word for word with the text of the box, so a change of wording in the dialog
        // has to be made here too.
        const QString strHex = QStringLiteral("Enter 1 to 4 hexadecimal digits (0x0000 to 0xFFFF).");
        const QString strDec = QStringLiteral("Enter a decimal value from -32768 to 65535.");
        QTest::newRow("HEX OK 1A2B") << "1A2B" << QString() << Act::HexOk << true << 0x1A2Bu << QString();
        QTest::newRow("HEX OK blanks, 0x, lower case") << " 0x1a2b " << QString() << Act::HexOk << true << 0x1A2Bu
                                                       << QString();
        // Each OK button parses its own box only: the junk in the decimal box neither raises a
        // message nor stops the 5.
        QTest::newRow("HEX OK reads its own box") << "0x0005" << "junk" << Act::HexOk << true << 5u << QString();
        // "" is an empty but non-null string, so the box is cleared; QString() is null and leaves
        // the box as opened. The test tells them apart with isNull().
        QTest::newRow("HEX OK empty") << "" << QString() << Act::HexOk << false << 0xFFu << strHex;
        QTest::newRow("HEX OK no digit") << "G12" << QString() << Act::HexOk << false << 0xFFu << strHex;
        QTest::newRow("HEX OK trailing junk") << "0x1A2BZZ" << QString() << Act::HexOk << false << 0xFFu << strHex;
        QTest::newRow("HEX OK five digits") << "12345" << QString() << Act::HexOk << false << 0xFFu << strHex;
        QTest::newRow("HEX OK 0x alone") << "0x" << QString() << Act::HexOk << false << 0xFFu << strHex;
        // Negative input is kept as 16-bit two's complement: -1 becomes 65536 - 1 = 0xFFFF, the
        // same value as 65535, and -32768 becomes 0x8000.
        QTest::newRow("DEC OK -1") << QString() << "-1" << Act::DecOk << true << 0xFFFFu << QString();
        QTest::newRow("DEC OK -32768") << QString() << "-32768" << Act::DecOk << true << 0x8000u << QString();
        QTest::newRow("DEC OK 65535") << QString() << "65535" << Act::DecOk << true << 0xFFFFu << QString();
        QTest::newRow("DEC OK reads its own box") << "junk" << "12" << Act::DecOk << true << 12u << QString();
        // The accepted range is the union of the signed and unsigned 16-bit ranges: 70000 is above
        // 65535, and -32769 is one below the lowest value.
        QTest::newRow("DEC OK 70000") << QString() << "70000" << Act::DecOk << false << 0xFFu << strDec;
        QTest::newRow("DEC OK -32769") << QString() << "-32769" << Act::DecOk << false << 0xFFu << strDec;
        QTest::newRow("DEC OK no digit") << QString() << "abc" << Act::DecOk << false << 0xFFu << strDec;
        QTest::newRow("DEC OK trailing junk") << QString() << "12abc" << Act::DecOk << false << 0xFFu << strDec;
        QTest::newRow("DEC OK empty") << QString() << "" << Act::DecOk << false << 0xFFu << strDec;
        QTest::newRow("Enter in the hex box") << "0x1234" << "junk" << Act::EnterInHex << true << 0x1234u << QString();
        // Enter goes by the box it is pressed in: the hex box still holds 0x00FF, so the result is
        // 0xFF although 7 was typed in the decimal box.
        QTest::newRow("Enter in the hex box as opened") << QString() << "7" << Act::EnterInHex << true << 0xFFu
                                                        << QString();
        QTest::newRow("Enter in the hex box refused") << "xyz" << "7" << Act::EnterInHex << false << 0xFFu << strHex;
        QTest::newRow("Enter in the dec box") << "junk" << "99" << Act::EnterInDec << true << 99u << QString();
        QTest::newRow("Enter in the dec box refused") << "0x7" << "70000" << Act::EnterInDec << false << 0xFFu
                                                      << strDec;
        QTest::newRow("Enter on DEC OK") << QString() << "99" << Act::EnterOnDecOk << true << 99u << QString();
        // CANCEL and Escape are not accepted but bring no message either, so they take the branch
        // in which the dialog has closed, and the typed numbers are dropped.
        QTest::newRow("CANCEL") << "0x1234" << "99" << Act::Cancel << false << 0xFFu << QString();
        QTest::newRow("Escape") << "0x1234" << QString() << Act::Escape << false << 0xFFu << QString();
    }
    void writeDialogAcceptsOrRefuses()
    {
        QFETCH(QString, hex);
        QFETCH(QString, dec);
        QFETCH(Act, act);
        QFETCH(bool, accepted);
        QFETCH(uint, value);
        QFETCH(QString, message);
        CModalAnswerer answerer(CModalAnswerer::PressOk());
        CSetParaDlg dlg;
        dlg.SetAddress(0x10);
        dlg.SetValue(0xFF);
        dlg.show();
        // Focus follows the active window, and the focus is checked further down, so typing must
        // not begin before the dialog is active.
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        if (!hex.isNull())
            Retype(Edit(&dlg, 1076), hex);
        if (!dec.isNull())
            Retype(Edit(&dlg, 1077), dec);
        // Of the ids passed here, 1078 is HEX OK, 1079 is DEC OK and 1080 is CANCEL.
        auto click = [&](int nId) { QTest::mouseClick(FindControl(&dlg, nId), Qt::LeftButton); };
        switch (act) {
        case Act::HexOk: click(1078); break;
        case Act::DecOk: click(1079); break;
        case Act::Cancel: click(1080); break;
        case Act::EnterInHex:
            // The click is needed because a row may have typed into the decimal box last, which
            // then holds the focus.
            QTest::mouseClick(Edit(&dlg, 1076), Qt::LeftButton);
            QTest::keyClick(Edit(&dlg, 1076), Qt::Key_Return);
            break;
        case Act::EnterInDec:
            QTest::mouseClick(Edit(&dlg, 1077), Qt::LeftButton);
            // The keypad's Enter is a different key code from Return, used in the hex box, so the
            // two cases cover both keys.
            QTest::keyClick(Edit(&dlg, 1077), Qt::Key_Enter, Qt::KeypadModifier);
            break;
        case Act::EnterOnDecOk:
            // The focus is set by a call, since a click would already press the button and leave
            // nothing for the key to do.
            FindControl(&dlg, 1079)->setFocus();
            QTest::keyClick(FindControl(&dlg, 1079), Qt::Key_Return);
            break;
        case Act::Escape: QTest::keyClick(Edit(&dlg, 1076), Qt::Key_Escape); break;
        }
        // Compared without waiting: the box is opened and answered while the click or key above is
        // still being handled.
        QCOMPARE(answerer.Texts(), message.isEmpty() ? QStringList() : QStringList{message});
        if (message.isEmpty()) {
            QVERIFY(!dlg.isVisible());
            QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
            QCOMPARE(dlg.GetValue(), static_cast<uint32_t>(value));
            return;
        }
        QVERIFY(dlg.isVisible());
        // 0 is also the value of QDialog::Rejected, so this alone would not show that the dialog
        // is still open; the visibility check before it does.
        QCOMPARE(dlg.result(), 0);
        QCOMPARE(dlg.GetValue(), 0xFFu);
        // The refused box has the focus back; a value fit for it is taken.
        const bool bHex = act == Act::HexOk || act == Act::EnterInHex;
        QLineEdit* pBox = Edit(&dlg, bHex ? 1076 : 1077);
        QCOMPARE(dlg.focusWidget(), pBox);
        // Typed with no click or deletion first, so the refused text must give way to the new one:
        // added to the end of "G12", the keys would make "G120x42" and be refused again.
        QTest::keyClicks(pBox, bHex ? QStringLiteral("0x42") : QStringLiteral("66"));
        QTest::keyClick(pBox, Qt::Key_Return);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.GetValue(), bHex ? 0x42u : 66u);
        // Still one text: the corrected value was taken without a second box.
        QCOMPARE(answerer.Texts().size(), 1);
    }

    // The address control, typed into as the technician does: Tab from the
    // widget before it, then the whole dotted address, every key going
    // wherever the focus is.
    void ipControlTyped_data()
    {
        QTest::addColumn<bool>("empty"); // false: over 192.168.0.100
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("fields");
        for (bool bEmpty : {false, true}) {
            const char* szOver = bEmpty ? "empty" : "default";
            // The same string serves as the keys and as the expected fields. The addresses mix
            // one-digit and three-digit fields, because a dot after a full field such as 255 must
            // still advance by one field and not by two.
            for (const char* szAddress : {"127.0.0.1", "192.168.1.20", "10.0.0.255", "172.16.254.3", "1.2.3.4",
                                          "255.255.255.255", "0.0.0.0"})
                QTest::addRow("%s over %s", szAddress, szOver) << bEmpty << szAddress << szAddress;
            // A field above 255 is cut to 255 when the focus leaves it.
            QTest::addRow("1.300.2.3 over %s", szOver) << bEmpty << "1.300.2.3" << "1.255.2.3";
        }
    }
    void ipControlTyped()
    {
        QFETCH(bool, empty);
        QFETCH(QString, keys);
        QFETCH(QString, fields);
        IpHost host(empty);
        QVERIFY(host.Show());
        QTest::keyClick(host.m_pBefore, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), host.m_pIp->Field(0));
        // The focus is looked up afresh for every key, because the typing itself moves it from
        // field to field.
        for (QChar ch : keys)
            QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
        // Leaving the control, as a click on READ START would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Read only after the Tab above, since a field is cut when it loses the focus: 300 in the
        // second field has become 255 by now.
        QCOMPARE(host.Fields(), fields);
        // These two could agree while both hold the marker; the comparison with the expected
        // fields that follows rules that out.
        QCOMPARE(host.Address(), host.m_dwSeen);
        QCOMPARE(host.Address(), Dotted(fields));
    }

    // The address control reached with the mouse, from the box before it:
    // steps separated by ';', each one of
    //   click F AT   a click into field F; AT is start, mid (its middle),
    //                end, or a caret position in the field's text
    //   type KEYS    keys typed wherever the focus is
    //   backspace    one Backspace where the focus is
    // then Tab leaves the control. A click that brings the focus selects the
    // field's digits; a click into the field already being edited places the
    // caret. More fields typed than the clicked one has after it make the
    // typing a whole address, from the first field.
    void ipControlClicked_data()
    {
        QTest::addColumn<bool>("empty"); // false: over 192.168.0.100
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("fields");
        for (bool bEmpty : {false, true}) {
            const char* szOver = bEmpty ? "empty" : "default";
            QTest::addRow("first field at its end, 127.0.0.1 over %s", szOver)
                << bEmpty << "click 0 end; type 127.0.0.1" << "127.0.0.1";
            QTest::addRow("first field at its start, 10.1.2.3 over %s", szOver)
                << bEmpty << "click 0 start; type 10.1.2.3" << "10.1.2.3";
            QTest::addRow("first field inside, 172.16.254.3 over %s", szOver)
                << bEmpty << "click 0 mid; type 172.16.254.3" << "172.16.254.3";
            QTest::addRow("second field, 1.2.3.4 over %s", szOver)
                << bEmpty << "click 1 start; type 1.2.3.4" << "1.2.3.4";
            QTest::addRow("third field, 10.1.2.3 over %s", szOver)
                << bEmpty << "click 2 end; type 10.1.2.3" << "10.1.2.3";
            QTest::addRow("last field, 192.168.1.20 over %s", szOver)
                << bEmpty << "click 3 mid; type 192.168.1.20" << "192.168.1.20";
            QTest::addRow("last field, 10.0.0.255 over %s", szOver)
                << bEmpty << "click 3 end; type 10.0.0.255" << "10.0.0.255";
            QTest::addRow("third field, 255.255.255.255 over %s", szOver)
                << bEmpty << "click 2 start; type 255.255.255.255" << "255.255.255.255";
        }
        // Digits alone replace the clicked field; a dot moves on as typed.
        QTest::newRow("third field, 5") << false << "click 2 end; type 5" << "192.168.5.100";
        QTest::newRow("last field, 7") << false << "click 3 start; type 7" << "192.168.0.7";
        // Two fields fit from the second one on, so this is no whole address: 20 replaces 168, the
        // dot moves on, 30 replaces 0, and 192 and 100 stay.
        QTest::newRow("second field, 20.30") << false << "click 1 end; type 20.30" << "192.20.30.100";
        QTest::newRow("second field above 255") << false << "click 1 end; type 300" << "192.255.0.100";
        // The second click brings the focus to the first field and selects its 192, so 10 replaces
        // it, while the 7 typed before stays in the third field.
        QTest::newRow("typing over after a second click") << false << "click 2 end; type 7; click 0 end; type 10"
                                                          << "10.168.7.100";
        // The field being edited keeps its caret where it is clicked: the
        // digits go in between those left.
        QTest::newRow("caret between digits left after deleting")
            << false << "click 1 end; click 1 end; backspace; click 1 1; type 2" << "192.126.0.100";
        // The first click selects the old digits and 100 replaces them. The next click, in the
        // field now being edited, only places the caret, two Backspaces leave 1, and the last
        // click must not select that 1: 23 then makes 123.
        QTest::newRow("caret at the end of a field cut short")
            << false << "click 3 end; type 100; click 3 end; backspace; backspace; click 3 end; type 23"
            << "192.168.0.123";
    }
    void ipControlClicked()
    {
        QFETCH(bool, empty);
        QFETCH(QString, steps);
        QFETCH(QString, fields);
        IpHost host(empty);
        QVERIFY(host.Show());
        for (const QString& strStep : steps.split(QLatin1Char(';'))) {
            const QStringList words = strStep.trimmed().split(QLatin1Char(' '));
            if (words[0] == "click") {
                QLineEdit* pField = host.m_pIp->Field(words.value(1).toInt());
                const QString strAt = words.value(2);
                // A number is taken as a caret position: "click 1 1" on a field cut from 168 to 16
                // puts the caret between 1 and 6, so a 2 typed next makes 126. For "mid" toInt
                // gives 0, which does not matter because the point is replaced below.
                const int nCaret = strAt == "start" ? 0 : strAt == "end" ? pField->text().size() : strAt.toInt();
                // The first point of the field whose click puts the caret there.
                QPoint pt(-1, pField->height() / 2);
                // x stays at -1 until a pixel matches, which also ends the loop. If none does, the
                // check below fails and names the step.
                for (int x = 1; x < pField->width() - 1 && pt.x() < 0; ++x)
                    if (pField->cursorPositionAt(QPoint(x, pt.y())) == nCaret)
                        pt.setX(x);
                // width() - 2 still lies inside the field, whose last pixel is width() - 1.
                if (strAt == "end")
                    pt.setX(pField->width() - 2);
                else if (strAt == "mid")
                    pt.setX(pField->width() / 2);
                QVERIFY2(pt.x() >= 0, qPrintable(strStep));
                QTest::mouseClick(pField, Qt::LeftButton, {}, pt);
                // The later type and backspace steps go to the focus widget, so a click that did
                // not bring the focus has to fail here and not as a puzzling result later.
                QCOMPARE(QApplication::focusWidget(), pField);
            } else if (words[0] == "type") {
                for (QChar ch : words.value(1))
                    QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
            } else if (words[0] == "backspace") {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
            } else {
                // A misspelt step fails the row; skipped silently, it would leave the row testing
                // something else.
                QFAIL(qPrintable(strStep));
            }
        }
        // Moves the focus out of the field being edited, which is when a number above 255 is cut.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(host.Fields(), fields);
        QCOMPARE(host.Address(), Dotted(fields));
        // Shows that the last FieldChanged came with the final fields in place, since this value
        // is read only when the signal arrives.
        QCOMPARE(host.m_dwSeen, Dotted(fields));
    }

    void ipControlPaste_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<int>("field"); // where the paste is made
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QKeySequence>("keys"); // empty: the field's context menu
        QTest::addColumn<QString>("fields");
        const QKeySequence ctrlV(Qt::CTRL | Qt::Key_V), shiftIns(Qt::SHIFT | Qt::Key_Insert);
        QTest::newRow("Ctrl+V in the first field over default")
            << false << 0 << "10.20.30.40" << ctrlV << "10.20.30.40";
        QTest::newRow("Shift+Insert in the third field, empty") << true << 2 << "10.20.30.40" << shiftIns
                                                                << "10.20.30.40";
        QTest::newRow("blanks and a line end around") << false << 3 << " 127.0.0.1\n" << ctrlV << "127.0.0.1";
        QTest::newRow("a field above 255") << false << 1 << "1.2.3.999" << ctrlV << "1.2.3.255";
        QTest::newRow("context menu Paste") << false << 1 << "172.16.0.9" << QKeySequence() << "172.16.0.9";
        // Text with dots that is not a full address is refused as a whole: the clicked field does
        // not even take the 10.
        QTest::newRow("three fields is no address") << false << 1 << "10.20.30" << ctrlV << "192.168.0.100";
        // A number without dots goes into the field with the focus, whose 168 is selected and so
        // replaced.
        QTest::newRow("a number goes into its field") << false << 1 << "42" << ctrlV << "192.42.0.100";
    }
    void ipControlPaste()
    {
        QFETCH(bool, empty);
        QFETCH(int, field);
        QFETCH(QString, clipboard);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, fields);
        IpHost host(empty);
        QVERIFY(host.Show());
        QGuiApplication::clipboard()->setText(clipboard);
        // Tab into the control and on to the field, each field selected whole.
        QTest::keyClick(host.m_pBefore, Qt::Key_Tab);
        // One Tab for each field to pass: the first Tab has reached field 0, so field 3 takes
        // three more.
        for (int i = 0; i < field; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QLineEdit* pField = host.m_pIp->Field(field);
        QCOMPARE(QApplication::focusWidget(), pField);
        if (!keys.isEmpty()) {
            QTest::keySequence(pField, keys);
        } else {
            QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(2, 2), pField->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(pField, &menuEvent);
            QMenu* pMenu = nullptr;
            // The assignment inside the condition is meant: it keeps the menu found for use below,
            // and a null pointer keeps the wait going.
            QVERIFY(WaitFor([&] { return (pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
            QAction* pPaste = nullptr;
            // Only the start is compared, as Qt's own edit menus append a tab and the shortcut to
            // the name.
            for (QAction* pAction : pMenu->actions())
                if (pAction->text().startsWith(QStringLiteral("&Paste")))
                    pPaste = pAction;
            // Checked first because trigger() does nothing on a disabled action, and the failure
            // would show only in the fields.
            QVERIFY(pPaste && pPaste->isEnabled());
            // trigger() runs the action but leaves the menu open, so it is closed by hand.
            pPaste->trigger();
            pMenu->close();
        }
        QCOMPARE(host.Fields(), fields);
        QCOMPARE(host.Address(), Dotted(fields));
        // In the refused row the address never changes, so no FieldChanged need have come and
        // m_dwSeen may still hold the marker.
        if (fields != QStringLiteral("192.168.0.100"))
            QCOMPARE(host.m_dwSeen, Dotted(fields));
    }

    void selectDialog_data()
    {
        QTest::addColumn<int>("radio"); // 0: untouched
        QTest::addColumn<int>("key");   // 0: click OK
        QTest::addColumn<bool>("accepted");
        // The choice counts from 0 in the order of the radio buttons: 1061 gives 0, 1062 gives 1
        // and 1063 gives 2.
        QTest::addColumn<int>("device");
        QTest::newRow("OK untouched") << 0 << 0 << true << 0;
        QTest::newRow("K10, Enter") << 1062 << int(Qt::Key_Return) << true << 1;
        QTest::newRow("K60(BIN), OK") << 1063 << 0 << true << 2;
        QTest::newRow("Escape") << 0 << int(Qt::Key_Escape) << false << 0;
    }
    void selectDialog()
    {
        QFETCH(int, radio);
        QFETCH(int, key);
        QFETCH(bool, accepted);
        QFETCH(int, device);
        CSelectDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // The first button is checked from the start, which is why OK without a choice returns
        // device 0.
        QVERIFY(IsChecked(FindControl(&dlg, 1061)));
        if (radio)
            QTest::mouseClick(FindControl(&dlg, radio), Qt::LeftButton);
        // The key goes where the keyboard would send it. The test waits only for the window to be
        // exposed, so there may be no focus widget yet, and the dialog itself then takes the key.
        if (key)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dlg, Qt::Key(key));
        else
            QTest::mouseClick(FindControl(&dlg, 1059), Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
        QCOMPARE(dlg.m_nDevice, device);
    }

    void selectDialogHasNoCloseBox()
    {
        CSelectDlg dlg;
        // The flags are read without showing the dialog, so they have to be in place once the
        // constructor is done.
        QVERIFY(!(dlg.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(dlg.windowFlags() & Qt::WindowSystemMenuHint));
        QVERIFY(dlg.windowFlags() & Qt::WindowTitleHint);
    }

    void startUpWithoutSocketsShowsStringAndEnds()
    {
        CListPorts ports;
        CQuillmarkApp app(ports);
        app.m_fnSocketInit = [] { return false; };
        CModalAnswerer answerer([](QWidget* pModal) {
            // Anything but the message box would be a main window: leave it
            // up so that the test fails on the texts below.
            ClickBoxButton(pModal, QMessageBox::Ok);
        });
        // A complete start-up returns false as well, as the next test shows, so it is the recorded
        // text that tells a failed one apart.
        QCOMPARE(app.InitInstance(), false);
        QCOMPARE(answerer.Texts(), QStringList{QStringLiteral("Windows sockets initialization failed.")});
    }

    void startUpRunsSelectionThenMainWindow()
    {
        CListPorts ports;
        // With a port listed the main window does not start on LAN, so the click on LAN below is a
        // real change of the setting.
        ports.m_ports = {"COM3"};
        CQuillmarkApp app(ports);
        QStringList order;
        bool bMainHidden = false;
        CModalAnswerer answerer([&](QWidget* pModal) {
            if (auto* pSelect = qobject_cast<CSelectDlg*>(pModal)) {
                order << QStringLiteral("select");
                // The main window is not up while the selection is asked.
                bMainHidden = true;
                // The list also holds top-level windows that exist but are hidden, so the type
                // alone is not enough and visibility is asked too.
                for (QWidget* p : QApplication::topLevelWidgets())
                    if (qobject_cast<CQuillmarkDlg*>(p) && p->isVisible())
                        bMainHidden = false;
                QTest::mouseClick(FindControl(pSelect, 1063), Qt::LeftButton);
                QTest::mouseClick(FindControl(pSelect, 1059), Qt::LeftButton);
            } else if (auto* pMain = qobject_cast<CQuillmarkDlg*>(pModal)) {
                order << QStringLiteral("main");
                // A choice the program's settings keep for the next run.
                QWidget* pLan = pMain->Control(IDC_RADIO_LAN);
                // Clicked 5 pixels from the left, on the button's indicator: a radio button reacts
                // only over its indicator and text, and the middle of a wide one may lie beyond
                // both.
                QTest::mouseClick(pLan, Qt::LeftButton, {}, QPoint(5, pLan->height() / 2));
                pMain->close();
            }
        });
        QCOMPARE(app.InitInstance(), false);
        QCOMPARE(order, (QStringList{"select", "main"}));
        const auto pSettings = OpenProgramSettings();
        // The path must lie in the redirected folder; another one would mean that the click on LAN
        // had been stored among the user's own settings.
        QCOMPARE(pSettings->fileName(), m_settingsDir.filePath(QStringLiteral("Velmorant/quillmark.conf")));
        QCOMPARE(pSettings->value(QStringLiteral("link")).toString(), QStringLiteral("lan"));
        QVERIFY(bMainHidden);
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Velmorant"));
        // The handler picked 1063, device 2 in the dialog, which the start-up turned into device
        // kind 3 with image base 0x10000.
        QCOMPARE(g_nDeviceKind, 3);
        QCOMPARE(g_dwImageBase, 0x10000u);
    }

private:
    // A member, so that the folder outlives all the tests and is removed together with the test
    // object.
    QTemporaryDir m_settingsDir;
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
