// The register write dialog, the device selection dialog and the start-up.
#include "GuiTestSupport.h"

#include "app/QuillmarkApp.h"
#include "dialog/DialogBuilder.h"
#include "dialog/QuillmarkDlg.h"
#include "dialog/SelectDlg.h"
#include "dialog/SetParaDlg.h"
#include "firmware/FirmwareImage.h"
#include "res/Resource.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <new>

namespace {

enum class Act { HexOk, DecOk, Cancel, EnterInHex, EnterInDec, EnterOnDecOk, Escape };

QLineEdit* Edit(QWidget* pDlg, int nId) { return FindControlAs<QLineEdit>(pDlg, nId); }

} // namespace

Q_DECLARE_METATYPE(Act)

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetUpGuiApp(); }
    void init() { ResetGlobals(); }

    // The boxes' answerer itself: a box is deleted and the next one may be
    // built at the same address (the heap hands the block back). Each box is
    // still recorded once; a test waiting for the second text must see it.
    void answererRecordsABoxBuiltWhereTheLastOneWas()
    {
        alignas(QMessageBox) unsigned char storage[sizeof(QMessageBox)];
        CModalAnswerer answerer(CModalAnswerer::PressOk());
        for (const char* szText : {"first", "second"}) {
            auto* pBox = new (storage) QMessageBox(QMessageBox::Warning, QStringLiteral("Quillmark"),
                                                   QString::fromLatin1(szText), QMessageBox::Ok);
            pBox->setWindowModality(Qt::ApplicationModal);
            pBox->show();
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
        QVERIFY(Edit(&dlg, 1075)->isReadOnly());
        QVERIFY(!Edit(&dlg, 1076)->isReadOnly());
    }

    void writeDialogCloses_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("dec");
        QTest::addColumn<Act>("act");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<uint>("value");
        // Opened on value 0xFF each time; a null text leaves the box as opened.
        QTest::newRow("HEX OK 1A2B") << "1A2B" << QString() << Act::HexOk << true << 0x1A2Bu;
        QTest::newRow("HEX OK 0x1A2B") << "0x1A2B" << QString() << Act::HexOk << true << 0x1A2Bu;
        QTest::newRow("HEX OK blanks, lower case, tail") << "  0x1a2bZZ" << QString() << Act::HexOk << true << 0x1A2Bu;
        QTest::newRow("HEX OK no digit") << "G12" << QString() << Act::HexOk << true << 0u;
        QTest::newRow("HEX OK reads its own box") << "0x0005" << "77" << Act::HexOk << true << 5u;
        QTest::newRow("DEC OK -1") << QString() << "-1" << Act::DecOk << true << 0xFFFFFFFFu;
        QTest::newRow("DEC OK 70000") << QString() << "70000" << Act::DecOk << true << 70000u;
        QTest::newRow("DEC OK reads its own box") << "0x99" << "12" << Act::DecOk << true << 12u;
        QTest::newRow("DEC OK no digit") << QString() << "abc" << Act::DecOk << true << 0u;
        QTest::newRow("CANCEL") << "0x1234" << "99" << Act::Cancel << false << 0xFFu;
        QTest::newRow("Enter in the hex box") << "0x1234" << QString() << Act::EnterInHex << true << 0xFFu;
        QTest::newRow("Enter in the dec box") << QString() << "99" << Act::EnterInDec << true << 0xFFu;
        QTest::newRow("Enter on DEC OK") << QString() << "99" << Act::EnterOnDecOk << true << 99u;
        QTest::newRow("Escape") << "0x1234" << QString() << Act::Escape << false << 0xFFu;
    }
    void writeDialogCloses()
    {
        QFETCH(QString, hex);
        QFETCH(QString, dec);
        QFETCH(Act, act);
        QFETCH(bool, accepted);
        QFETCH(uint, value);
        CSetParaDlg dlg;
        dlg.SetAddress(0x10);
        dlg.SetValue(0xFF);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        if (!hex.isNull())
            Edit(&dlg, 1076)->setText(hex);
        if (!dec.isNull())
            Edit(&dlg, 1077)->setText(dec);
        auto click = [&](int nId) { QTest::mouseClick(FindControl(&dlg, nId), Qt::LeftButton); };
        switch (act) {
        case Act::HexOk: click(1078); break;
        case Act::DecOk: click(1079); break;
        case Act::Cancel: click(1080); break;
        case Act::EnterInHex: QTest::keyClick(Edit(&dlg, 1076), Qt::Key_Return); break;
        case Act::EnterInDec: QTest::keyClick(Edit(&dlg, 1077), Qt::Key_Enter, Qt::KeypadModifier); break;
        case Act::EnterOnDecOk:
            FindControl(&dlg, 1079)->setFocus();
            QTest::keyClick(FindControl(&dlg, 1079), Qt::Key_Return);
            break;
        case Act::Escape: QTest::keyClick(Edit(&dlg, 1076), Qt::Key_Escape); break;
        }
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
        QCOMPARE(dlg.GetValue(), static_cast<uint32_t>(value));
    }

    void selectDialog_data()
    {
        QTest::addColumn<int>("radio"); // 0: untouched
        QTest::addColumn<int>("key");   // 0: click OK
        QTest::addColumn<bool>("accepted");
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
        QVERIFY(IsChecked(FindControl(&dlg, 1061)));
        if (radio)
            QTest::mouseClick(FindControl(&dlg, radio), Qt::LeftButton);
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
        QCOMPARE(app.InitInstance(), false);
        QCOMPARE(answerer.Texts(), QStringList{QStringLiteral("Windows sockets initialization failed.")});
    }

    void startUpRunsSelectionThenMainWindow()
    {
        CListPorts ports;
        ports.m_ports = {"COM3"};
        CQuillmarkApp app(ports);
        QStringList order;
        bool bMainHidden = false;
        CModalAnswerer answerer([&](QWidget* pModal) {
            if (auto* pSelect = qobject_cast<CSelectDlg*>(pModal)) {
                order << QStringLiteral("select");
                // The main window is not up while the selection is asked.
                bMainHidden = true;
                for (QWidget* p : QApplication::topLevelWidgets())
                    if (qobject_cast<CQuillmarkDlg*>(p) && p->isVisible())
                        bMainHidden = false;
                QTest::mouseClick(FindControl(pSelect, 1063), Qt::LeftButton);
                QTest::mouseClick(FindControl(pSelect, 1059), Qt::LeftButton);
            } else if (auto* pMain = qobject_cast<CQuillmarkDlg*>(pModal)) {
                order << QStringLiteral("main");
                pMain->close();
            }
        });
        QCOMPARE(app.InitInstance(), false);
        QCOMPARE(order, (QStringList{"select", "main"}));
        QVERIFY(bMainHidden);
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Velmorant"));
        QCOMPARE(g_nDeviceKind, 3);
        QCOMPARE(g_dwImageBase, 0x10000u);
    }
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
