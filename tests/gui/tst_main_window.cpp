// The main window: start-up with the selection dialog, the link controls, the
// tab refusal during an exchange, the address control, Enter and Escape, the
// About item, closing during an exchange, and the command line.
#include "GuiTestSupport.h"

#include "app/QuillmarkApp.h"
#include "dialog/AboutDlg.h"
#include "dialog/DialogBuilder.h"
#include "dialog/FirmwareDlg.h"
#include "dialog/IpAddressCtrl.h"
#include "dialog/ParameterDlg.h"
#include "dialog/QuillmarkDlg.h"
#include "dialog/SelectDlg.h"
#include "dialog/TabCtrl.h"
#include "firmware/FirmwareImage.h"
#include "pages/ImageStore.h"
#include "pages/LinkChoice.h"
#include "res/Resource.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The main window on ports, remembering nothing unless given a store.
std::unique_ptr<CQuillmarkDlg> OpenMain(IPortSource& ports, std::unique_ptr<QSettings> pSettings = nullptr)
{
    // The window goes on reading ports after this function returns: COM Find lists them anew.
    // Callers therefore declare the port source before the window, so that it is destroyed after
    // it.
    auto pDlg = std::make_unique<CQuillmarkDlg>(ports);
    // The store is handed over before OnInitDialog, so that the window already has it while it
    // sets itself up. Without a store the window starts with its defaults.
    if (pSettings)
        pDlg->SetSettings(std::move(pSettings));
    // The runner takes the place of the modal selection dialog, which OnInitDialog would otherwise
    // run and which would wait here for a user. It has to be set before that call. It picks entry
    // 0 and returns true, as if confirmed.
    pDlg->SetSelectRunner([](int& nDevice) {
        nDevice = 0;
        return true;
    });
    pDlg->OnInitDialog();
    pDlg->show();
    // QVERIFY cannot be used in a function that returns a value, because it expands to a bare
    // return. A window that never appears is reported as null instead, and each caller checks the
    // pointer before using it.
    if (!QTest::qWaitForWindowExposed(pDlg.get()))
        return nullptr;
    return pDlg;
}

// Gives the texts as displayed. The full device path is kept apart, in the item data, so "ttyS0"
// here can stand for "/dev/ttyS0".
QStringList ComboItems(QComboBox* pCombo)
{
    QStringList items;
    for (int i = 0; i < pCombo->count(); ++i)
        items << pCombo->itemText(i);
    return items;
}

uint32_t Dotted(const QString& strAddress)
{
    uint32_t dwAddress = 0;
    for (const QString& strField : strAddress.split(QLatin1Char('.')))
        dwAddress = dwAddress << 8 | strField.toUInt();
    return dwAddress;
}

CTabCtrl* Tab(CQuillmarkDlg& dlg) { return FindControlAs<CTabCtrl>(&dlg, IDC_TAB); }

void ClickTab(CQuillmarkDlg& dlg, int nIndex)
{
    // Clicks the strip itself instead of setting the selection, so that the refusal of a tab
    // change is exercised the way a user meets it. tabRect is in the strip's own coordinates,
    // which is what mouseClick expects.
    CTabStrip* pStrip = Tab(dlg)->Strip();
    QTest::mouseClick(pStrip, Qt::LeftButton, {}, pStrip->tabRect(nIndex).center());
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data supplies the rows for
// the slot of the same name, which then runs once per row. The tests share the program's globals
// (work mode, link, port, device address), so a test must neither rely on what an earlier one left
// there nor expect it to survive.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Runs once, before all tests. If the check below fails, Qt Test runs none of them, so no
        // test can go on with unredirected settings.
        SetUpGuiApp();
        // No test here reaches the user's own settings.
        QVERIFY(m_settingsDir.isValid());
        RedirectSettings(m_settingsDir.path());
    }
    // Runs before every test and every data row. Rows depend on it: one row of transportControls
    // ends with the work mode still at 2, and "--port 5020" leaves a port number behind while
    // later rows expect 502.
    void init() { ResetGlobals(); }

    void startUpPlacesThePages()
    {
        // A fresh CListPorts lists no port, so this is the start-up of a machine without serial
        // devices.
        CListPorts ports;
        auto pDlg = OpenMain(ports);
        QVERIFY(pDlg);
        CTabCtrl* pTab = Tab(*pDlg);
        QCOMPARE(pTab->Strip()->count(), 2);
        QCOMPARE(pTab->Strip()->tabText(0), QStringLiteral("Update F/W"));
        QCOMPARE(pTab->Strip()->tabText(1), QStringLiteral("Parameter"));
        QCOMPARE(pTab->GetCurSel(), 0);
        QCOMPARE(pDlg->CurrentPage(), pDlg->FirmwarePage());
        QVERIFY(pDlg->FirmwarePage()->isVisible());
        QVERIFY(!pDlg->ParameterPage()->isVisible());
        // The page leaves 5 pixels free at the left, right and bottom, and 25 at the top for the
        // tab strip. In a tab control of 400 by 300 it would be 390 by 270 at (5, 25). Both pages
        // have the same rectangle; visibility alone decides which one is seen.
        const QRect rcPage(5, 25, pTab->width() - 10, pTab->height() - 30);
        QCOMPARE(pDlg->FirmwarePage()->geometry(), rcPage);
        QCOMPARE(pDlg->ParameterPage()->geometry(), rcPage);
        QCOMPARE(pDlg->FirmwarePage()->parentWidget(), pTab);
        // The tab strip stays clear of the pages.
        QVERIFY(pTab->Strip()->geometry().bottom() < rcPage.top());
        QCOMPARE(pDlg->windowTitle(), QStringLiteral("MODBUS/RTU, Version 3.02"));
        QVERIFY(!pDlg->windowIcon().isNull());
    }

    void transportControls_data()
    {
        // "actions" is a list of words carried out from left to right on the open window; the
        // remaining columns are what must hold after the last one. The "state" digits follow the
        // order in which the test body reads the controls.
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QStringList>("items");
        // Serial enabled, checked; LAN enabled, checked; combo, IP enabled.
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("useLan");
        QTest::addColumn<int>("comPort");
        const QStringList two{"COM3", "COM7"};
        // Without a port serial cannot be used, so the window starts on LAN. "001101" reads:
        // Serial disabled and unchecked, LAN enabled and checked, combo disabled, address enabled.
        QTest::newRow("no ports") << QStringList() << "" << QStringList() << "001101" << 1 << 0;
        QTest::newRow("COM3 then COM7") << two << "" << two << "111010" << 0 << 3;
        // Changing the link greys the combo but does not forget the port: the port number stays 3,
        // ready for a return to serial.
        QTest::newRow("LAN clicked") << two << "lan" << two << "101101" << 1 << 3;
        QTest::newRow("LAN, then Serial") << two << "lan serial" << two << "111010" << 0 << 3;
        QTest::newRow("COM7 chosen") << two << "com7" << two << "111010" << 0 << 7;
        // A click during an exchange greys the four controls and leaves the
        // check mark on the link in use; they stay so after the run until
        // the next update.
        QTest::newRow("LAN during an exchange") << two << "mode2 lan" << two << "010000" << 0 << 3;
        // "mode0" only stores the global and tells the window nothing, which is why the expected
        // state equals that of the row before.
        QTest::newRow("LAN during an exchange, run ended") << two << "mode2 lan mode0" << two << "010000" << 0 << 3;
        QTest::newRow("Serial during an exchange on LAN")
            << two << "lan mode2 serial mode0" << two << "000100" << 1 << 3;
        // The click on COM Find is the update that enables the controls again. Serial is still
        // checked, since the LAN click during the exchange was not kept for later.
        QTest::newRow("after the exchange, COM Find")
            << two << "mode2 lan mode0 find" << two << "111010" << 0 << 3;
        // This differs from starting without ports: Serial turns grey but stays checked, the combo
        // is empty yet enabled, and the port number remains 3. The window does not switch to LAN
        // on its own here.
        QTest::newRow("COM Find after the last port went")
            << two << "noports find" << QStringList() << "011010" << 0 << 3;
        // The list is not sorted: ttyUSB1 stays ahead of ttyS0. The port number is 0 because these
        // names are not of the COMn form; the device is then known by its path alone.
        QTest::newRow("device paths in the system's order")
            << QStringList{"/dev/ttyUSB1", "/dev/ttyS0"} << "" << QStringList{"ttyUSB1", "ttyS0"} << "111010" << 0 << 0;
        // A device outside /dev itself is named by its whole path: "5" alone
        // would say nothing of a pseudo-terminal.
        QTest::newRow("devices deeper than /dev by their paths")
            << QStringList{"/dev/ttyS0", "/dev/pts/5", "/tmp/vport"} << ""
            << QStringList{"ttyS0", "/dev/pts/5", "/tmp/vport"} << "111010" << 0 << 0;
    }
    void transportControls()
    {
        QFETCH(QStringList, ports);
        QFETCH(QString, actions);
        CListPorts source;
        for (const QString& strPort : ports)
            source.m_ports.push_back(strPort.toStdString());
        auto pDlg = OpenMain(source);
        QVERIFY(pDlg);
        QWidget* pSerial = pDlg->Control(IDC_RADIO_SERIAL);
        QWidget* pLan = pDlg->Control(IDC_RADIO_LAN);
        auto* pCombo = qobject_cast<QComboBox*>(pDlg->Control(IDC_COMBO_PORT));
        // Splitting an empty string would otherwise give one empty word, which would end in the
        // QFAIL below. With SkipEmptyParts a row without actions skips the loop.
        for (const QString& strAction : actions.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // The click is aimed close to the left edge, at the radio mark, and not at the
            // widget's centre, which may lie beyond the end of a short label.
            if (strAction == "lan")
                QTest::mouseClick(pLan, Qt::LeftButton, {}, QPoint(5, pLan->height() / 2));
            else if (strAction == "serial")
                QTest::mouseClick(pSerial, Qt::LeftButton, {}, QPoint(5, pSerial->height() / 2));
            else if (strAction == "com7") {
                // setCurrentIndex does not emit activated, which Qt reserves for a choice made by
                // the user. The signal is sent by hand so that the window reacts as it would to a
                // real choice. Index 1 needs a row with at least two ports.
                pCombo->setCurrentIndex(1);
                emit pCombo->activated(1);
            } else if (strAction == "mode2")
                g_nWorkMode.store(2);
            else if (strAction == "mode0")
                g_nWorkMode.store(0);
            else if (strAction == "find")
                QTest::mouseClick(pDlg->Control(IDC_BUTTON_COMFIND), Qt::LeftButton);
            else if (strAction == "noports")
                source.m_ports.clear();
            else
                QFAIL(qPrintable(strAction));
        }
        // One digit per property, '1' for true, always in this order, so a failure shows the whole
        // state at once. A new control belongs at the end, or every row's string has to be
        // rewritten.
        QString strState;
        for (bool b : {pSerial->isEnabled(), IsChecked(pSerial), pLan->isEnabled(), IsChecked(pLan),
                       pCombo->isEnabled(), pDlg->Control(IDC_IPADDRESS)->isEnabled()})
            strState += b ? QLatin1Char('1') : QLatin1Char('0');
        // QTEST compares with the column of that name in the current row. The types must match
        // exactly, hence the int conversions of the globals below.
        QTEST(ComboItems(pCombo), "items");
        QTEST(strState, "state");
        QTEST(int(g_bUseLan.load()), "useLan");
        QTEST(int(g_nComPort.load()), "comPort");
        // Out of a run, the link checked is the link the next run uses.
        if (g_nWorkMode.load() == 0) {
            QCOMPARE(IsChecked(pLan), g_bUseLan.load() == 1);
            QCOMPARE(IsChecked(pSerial), g_bUseLan.load() == 0);
        }
        // In a window nobody has touched, the first port listed is selected. The global holds the
        // full path even where the combo shows a short name: "ttyUSB1" is displayed,
        // "/dev/ttyUSB1" is stored.
        if (pCombo->count() > 0 && actions.isEmpty()) {
            QCOMPARE(pCombo->currentIndex(), 0);
            QCOMPARE(QString::fromLocal8Bit(g_szComPort), QString::fromStdString(source.m_ports[0]));
        }
        // This holds in every row, also during an exchange and with no port left, since COM Find
        // is the way back from the greyed state.
        QVERIFY(pDlg->Control(IDC_BUTTON_COMFIND)->isEnabled());
    }

    // What the window remembers between runs: the choices of an earlier
    // run ("-": none, a first run), its window closed, then a new window on
    // the ports listed now; or the store's file replaced first.
    void rememberedSettings_data()
    {
        QTest::addColumn<QStringList>("portsBefore");
        QTest::addColumn<QString>("actions");
        // When filled, these bytes replace the file after the earlier window has gone, so they win
        // over whatever that window saved.
        QTest::addColumn<QByteArray>("store"); // written over the store; empty: as left
        QTest::addColumn<QStringList>("portsNow");
        QTest::addColumn<bool>("lan");
        QTest::addColumn<QString>("port"); // the device selected; "": none
        QTest::addColumn<QString>("ip");   // "": the default address
        QTest::addColumn<bool>("image");   // the earlier run's image in the path box
        const QStringList two{"/dev/ttyS3", "/dev/ttyUSB7"}, first{"/dev/ttyS3"}, none;
        const QByteArray as;
        // "-" means that no earlier window is opened at all, so unless the row writes a store
        // there is none to read.
        QTest::newRow("first run") << two << "-" << as << two << false << "/dev/ttyS3" << "" << false;
        QTest::newRow("first run without ports") << none << "-" << as << none << true << "" << "" << false;
        // In the rows that type an address, "ip" follows "lan", because the address control is
        // disabled while serial is the link.
        QTest::newRow("LAN, second port, address and image chosen")
            << two << "port2 lan ip image" << as << two << true << "/dev/ttyUSB7" << "10.1.2.3" << true;
        // Here the port is chosen while LAN is the link and the combo is grey. The choice still
        // counts once serial is selected again.
        QTest::newRow("serial on the second port") << two << "lan port2 serial" << as << two << false
                                                  << "/dev/ttyUSB7" << "" << false;
        // The remembered port, ttyUSB7, is no longer listed. The link stays serial and the first
        // port listed takes its place.
        QTest::newRow("serial, its port gone") << two << "lan port2 serial" << as << first << false << "/dev/ttyS3"
                                              << "" << false;
        // With no port at all the remembered serial link cannot be used, so the window starts on
        // LAN just as a first run would.
        QTest::newRow("serial, no port now") << two << "port2 lan serial" << as << none << true << "" << "" << false;
        // The reverse case: ports have appeared since, but the remembered LAN link is kept. No
        // port was remembered, so the first one is selected, ready for a change to serial.
        QTest::newRow("LAN with ports listed") << none << "lan" << as << two << true << "/dev/ttyS3" << "" << false;
        QTest::newRow("image only") << none << "image" << as << two << false << "/dev/ttyS3" << "" << true;
        // The address is remembered on its own, whichever link was in use when the window closed.
        QTest::newRow("address typed on LAN, then serial")
            << two << "lan ip serial" << as << two << false << "/dev/ttyS3" << "10.1.2.3" << false;
        // A store that does not read whole is none, even where a value in
        // it would pass; a value that does not pass is not taken.
        QTest::newRow("store not an INI file") << two << "-" << QByteArray("[General\nlink=lan\ndeviceIp=10.9.8.7\n")
                                              << two << false << "/dev/ttyS3" << "" << false;
        // The length is given because the data begin with a zero byte, at which a plain C string
        // would end. It counts the literal's closing zero as well.
        QTest::newRow("store of binary garbage")
            << two << "-" << QByteArray("\x00\xff\xfe[[[\n=\n\x01\x02\x03", 13) << two << false << "/dev/ttyS3"
            << "" << false;
        // Each value fails for its own reason: a link that is no known word, a port that is not
        // listed, a field above 255, and QSettings' notation for an invalid value. The file itself
        // reads well, so every value has to be judged separately.
        QTest::newRow("values that do not pass")
            << two << "-"
            << QByteArray("[General]\nlink=banana\nserialPort=/dev/ttyGONE\ndeviceIp=300.1.2.3\nimagePath=@Invalid()\n")
            << two << false << "/dev/ttyS3" << "" << false;
        // Values are taken or dropped one by one: the bad address falls back to the default while
        // link=lan from the same file is kept.
        QTest::newRow("LAN kept, an address of three fields not")
            << two << "-" << QByteArray("[General]\nlink=lan\ndeviceIp=10.1.2\n") << two << true << "/dev/ttyS3"
            << "" << false;
        // The earlier run saves good choices and the garbage then replaces them. Expecting
        // defaults here shows that the choices are kept nowhere but in this file.
        QTest::newRow("over a store of garbage") << two << "port2 lan ip image" << QByteArray("\xff\xfe\x00", 3)
                                                 << two << false << "/dev/ttyS3" << "" << false;
    }
    void rememberedSettings()
    {
        QFETCH(QStringList, portsBefore);
        QFETCH(QString, actions);
        QFETCH(QByteArray, store);
        QFETCH(QStringList, portsNow);
        QFETCH(bool, lan);
        QFETCH(QString, port);
        QFETCH(QString, ip);
        QFETCH(bool, image);
        // Each row gets a folder of its own, so a store saved by one row cannot feed the next.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        RedirectSettings(dir.path());
        const QString strStore = dir.filePath(QStringLiteral("Velmorant/quillmark.conf"));
        // Checked before anything is saved: if the redirection did not work, the test stops here
        // instead of writing to another place.
        QCOMPARE(OpenProgramSettings()->fileName(), strStore);
        const QString strHex = dir.filePath(QStringLiteral("app.hex"));
        QVERIFY(WriteHexFile(strHex, 0x4000, MakeImage(800, "CORVANE1")));
        // Stays in force for both windows. In the earlier run it presses OK on boxes so that none
        // blocks the test, and it records their texts, which the second start is checked against.
        CModalAnswerer answerer(CModalAnswerer::PressOk());
        auto listed = [](const QStringList& ports) {
            CListPorts source;
            for (const QString& strPort : ports)
                source.m_ports.push_back(strPort.toStdString());
            return source;
        };

        // The block confines the earlier run: at its end the window is destroyed first, then its
        // port source. Only after that is the store replaced or read again.
        if (actions != "-") {
            CListPorts source = listed(portsBefore);
            auto pDlg = OpenMain(source, OpenProgramSettings());
            QVERIFY(pDlg);
            auto* pCombo = qobject_cast<QComboBox*>(pDlg->Control(IDC_COMBO_PORT));
            // Empty parts are not skipped here, as each row gives either "-" or at least one word.
            for (const QString& strAction : actions.split(QLatin1Char(' '))) {
                if (strAction == "lan" || strAction == "serial") {
                    QWidget* pRadio = pDlg->Control(strAction == "lan" ? IDC_RADIO_LAN : IDC_RADIO_SERIAL);
                    QTest::mouseClick(pRadio, Qt::LeftButton, {}, QPoint(5, pRadio->height() / 2));
                } else if (strAction == "port2") {
                    pCombo->setCurrentIndex(1);
                    emit pCombo->activated(1);
                } else if (strAction == "ip") {
                    // Typed by the technician over the address shown.
                    pDlg->activateWindow();
                    // Key presses go to the focus widget, and there is one only while a window of
                    // the program is active.
                    QVERIFY(QTest::qWaitForWindowActive(pDlg.get()));
                    auto* pIp = qobject_cast<CIpAddressCtrl*>(pDlg->Control(IDC_IPADDRESS));
                    // Unlike in addressControl, the fields are not cleared first, so the typed
                    // digits have to replace what each field shows. Typing a dot moves on to the
                    // next field, which is why the focus widget is looked up again for every key.
                    QTest::mouseClick(pIp->Field(0), Qt::LeftButton);
                    for (QChar ch : QStringLiteral("10.1.2.3"))
                        QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
                    QCOMPARE(g_dwDeviceIp.load(), 0x0A010203u);
                } else if (strAction == "image") {
                    // Replaces the file dialog and returns the path whatever filter is offered.
                    // The lambda refers to strHex, which is declared outside the block and so
                    // outlives this window.
                    pDlg->FirmwarePage()->SetFileChooser([&](const QString&) { return strHex; });
                    pDlg->FirmwarePage()->OnClickedBrowse();
                    QCOMPARE(pDlg->FirmwarePage()->ImagePath(), strHex);
                } else {
                    QFAIL(qPrintable(strAction));
                }
            }
            QVERIFY(pDlg->close());
        }
        if (!store.isEmpty()) {
            QFile file(strStore);
            // In rows without an earlier run nothing has created the folder yet. mkpath also
            // succeeds when the folder is already there. The file is closed at the end of this
            // block, before the second window reads it.
            QVERIFY(QDir().mkpath(QFileInfo(strStore).path()));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(store), store.size());
        }

        // A new run: the process starts over.
        ResetGlobals();
        CListPorts source = listed(portsNow);
        // Forgets the boxes of the earlier run, so that the check below speaks of the second start
        // alone.
        answerer.Clear();
        auto pDlg = OpenMain(source, OpenProgramSettings());
        QVERIFY(pDlg);
        // A damaged store, a refused value or a vanished port must not raise a message box at
        // start-up.
        QCOMPARE(answerer.Texts(), QStringList());
        QCOMPARE(IsChecked(pDlg->Control(IDC_RADIO_LAN)), lan);
        QCOMPARE(IsChecked(pDlg->Control(IDC_RADIO_SERIAL)), !lan);
        QCOMPARE(g_bUseLan.load(), lan ? 1 : 0);
        auto* pCombo = qobject_cast<QComboBox*>(pDlg->Control(IDC_COMBO_PORT));
        // An empty combo has no current data, which converts to an empty string and so matches the
        // rows that expect no port.
        QCOMPARE(pCombo->currentData().toString(), port);
        QCOMPARE(QString::fromLocal8Bit(g_szComPort), port);
        const uint32_t dwIp = ip.isEmpty() ? DefaultDeviceIp() : Dotted(ip);
        QCOMPARE(g_dwDeviceIp.load(), dwIp);
        // The address is checked twice, in the global that the exchange uses and in the control
        // the user sees, as either could be restored without the other. The 4 stands for all four
        // fields being filled.
        uint32_t dwShown = 0;
        QCOMPARE(qobject_cast<CIpAddressCtrl*>(pDlg->Control(IDC_IPADDRESS))->GetAddress(dwShown), 4);
        QCOMPARE(dwShown, dwIp);
        CFirmwareDlg* pPage = pDlg->FirmwarePage();
        // The remembered file is shown in the path box but not loaded: ImagePath() stays empty
        // until RELOAD is pressed. Start-up therefore does not depend on whether the file still
        // exists.
        QCOMPARE(FindControlAs<QLineEdit>(pPage, IDC_EDIT_PATH)->text(), image ? strHex : QString());
        QCOMPARE(pPage->ImagePath(), QString());
        if (image) {
            // RELOAD loads the remembered file, ready to start.
            QTest::mouseClick(pPage->Control(IDC_BUTTON_RELOAD), Qt::LeftButton);
            QCOMPARE(pPage->ImagePath(), strHex);
            QCOMPARE(g_dwImageSize, 800u);
            QVERIFY(pPage->Control(IDC_BUTTON_START)->isEnabled());
        }
    }

    void addressControl()
    {
        CListPorts ports;
        auto pDlg = OpenMain(ports);
        QVERIFY(pDlg);
        // A private address set when the program is built.
        const uint32_t dwDefault = DefaultDeviceIp();
        QCOMPARE(g_dwDeviceIp.load(), dwDefault);
        QVERIFY((dwDefault >> 24) == 10 || (dwDefault >> 20) == 0xAC1 || (dwDefault >> 16) == 0xC0A8);
        auto* pIp = qobject_cast<CIpAddressCtrl*>(pDlg->Control(IDC_IPADDRESS));
        // Field 0 holds the most significant byte and field 3 the least significant one.
        QCOMPARE(pIp->Field(0)->text(), QString::number(dwDefault >> 24));
        QCOMPARE(pIp->Field(3)->text(), QString::number(dwDefault & 0xFF));

        // Typed: 127.0.0.1, the dot moving on; a field above 255 is cut to 255.
        for (int i = 0; i < 4; ++i)
            pIp->Field(i)->clear();
        pDlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(pDlg.get()));
        // Keys go where the focus is, as the technician types them.
        auto type = [](const QString& strKeys) {
            // The focus widget is asked for again at each key, since a dot moves the focus to the
            // next field. A pointer kept from before the loop would put all the keys into the
            // first field.
            for (QChar ch : strKeys)
                QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
        };
        pIp->Field(0)->setFocus();
        type(QStringLiteral("127.0.0.1"));
        QCOMPARE(g_dwDeviceIp.load(), 0x7F000001u);
        pIp->Field(2)->setFocus();
        // With the old text selected, the typed digits replace the 0 and are not appended to it.
        pIp->Field(2)->selectAll();
        type(QStringLiteral("300"));
        // The focus is moved on before the text is read, so the field has been left by the time
        // its limit is checked. Only the third byte of the address changes: 0x7F000001 becomes
        // 0x7F00FF01.
        pIp->Field(3)->setFocus();
        QCOMPARE(pIp->Field(2)->text(), QStringLiteral("255"));
        QCOMPARE(g_dwDeviceIp.load(), 0x7F00FF01u);
    }

    void tabRefusedDuringAnExchange_data()
    {
        QTest::addColumn<int>("mode");
        // The index of the tab expected after an attempt to move to tab 1. It is 1 only when idle;
        // every busy mode must stay at 0.
        QTest::addColumn<int>("page");
        QTest::newRow("idle") << 0 << 1;
        QTest::newRow("download") << 2 << 0;
        QTest::newRow("boot-loader download") << 1 << 0;
        QTest::newRow("monitor on serial") << 4 << 0;
        QTest::newRow("monitor on Ethernet") << 5 << 0;
    }
    void tabRefusedDuringAnExchange()
    {
        QFETCH(int, mode);
        QFETCH(int, page);
        CListPorts ports;
        auto pDlg = OpenMain(ports);
        QVERIFY(pDlg);
        // Only the global is set; no worker is started. The refusal must follow from the work mode
        // alone.
        g_nWorkMode.store(mode);
        ClickTab(*pDlg, 1);
        // Tries the keyboard as well as the mouse. In a busy mode the click was refused, so the
        // key tries for tab 1 again from tab 0. When idle, tab 1 is already current and is the
        // last one, so the key changes nothing.
        QTest::keyClick(Tab(*pDlg)->Strip(), Qt::Key_Right);
        QCOMPARE(Tab(*pDlg)->GetCurSel(), page);
        QWidget* pExpected = page == 0 ? static_cast<QWidget*>(pDlg->FirmwarePage()) : pDlg->ParameterPage();
        QCOMPARE(pDlg->CurrentPage(), pExpected);
        QVERIFY(pExpected->isVisible());
        QCOMPARE(pDlg->FirmwarePage()->isVisible(), page == 0);
        QCOMPARE(pDlg->ParameterPage()->isVisible(), page == 1);
        // Back to idle before the window is destroyed at the end of the function, so that it does
        // not go down in a busy mode.
        g_nWorkMode.store(0);
    }

    void enterAndEscapeDoNothing()
    {
        CListPorts ports;
        // With a port listed, the Serial button and the combo are enabled and can take the keys
        // sent to them.
        ports.m_ports = {"COM3"};
        auto pDlg = OpenMain(ports);
        QVERIFY(pDlg);
        // A plain QDialog presses its default button on Enter and closes on Escape. The keys are
        // sent to different kinds of child control because each may handle them itself or pass
        // them up to the dialog.
        for (int nKey : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            for (int nId : {IDC_BUTTON_COMFIND, IDC_RADIO_SERIAL, IDC_COMBO_PORT, IDC_TAB})
                QTest::keyClick(pDlg->Control(nId), Qt::Key(nKey));
        QVERIFY(pDlg->isVisible());
        // 0 is both the initial result and QDialog::Rejected, so this line can only catch an
        // accepted dialog. A rejected one is caught by the visibility check above.
        QCOMPARE(pDlg->result(), 0);
    }

    void selectionDialogSetsTheKind_data()
    {
        QTest::addColumn<int>("radio"); // 0: untouched
        QTest::addColumn<bool>("escape");
        QTest::addColumn<int>("kind");
        QTest::addColumn<uint>("base");
        QTest::addColumn<QString>("filter");
        QTest::newRow("OK untouched") << 0 << false << 1 << 0x4000u << "Intel HEX File (*.hex)|*.hex||";
        QTest::newRow("K10(non-OS)") << 1062 << false << 2 << 0x2000u << "Intel HEX File (*.hex)|*.hex||";
        QTest::newRow("K60(BIN)") << 1063 << false << 3 << 0x10000u << "Binary File (*.bin)|*.bin||";
        // A radio button is clicked before Escape, to show that cancelling drops the choice: the
        // kind and base are both 0, not the values of the K60(BIN) row.
        QTest::newRow("Escape") << 1063 << true << 0 << 0u << "Intel HEX File (*.hex)|*.hex||";
    }
    void selectionDialogSetsTheKind()
    {
        QFETCH(int, radio);
        QFETCH(bool, escape);
        // Set beforehand so that the 0 expected below proves that the start-up cleared it, also
        // after Escape.
        g_bImageBaseSet = 1;
        CListPorts ports;
        // Built directly and not through OpenMain, whose runner would bypass the selection dialog
        // under test.
        CQuillmarkDlg dlg(ports);
        bool bSeen = false;
        // It has to exist before OnInitDialog is called, because that call does not return until
        // the modal dialog is closed. Other modal windows are left alone.
        CModalAnswerer answerer([&](QWidget* pModal) {
            auto* pSelect = qobject_cast<CSelectDlg*>(pModal);
            if (!pSelect)
                return;
            bSeen = true;
            if (radio)
                QTest::mouseClick(pSelect->Control(radio), Qt::LeftButton, {}, QPoint(5, 5));
            QTest::keyClick(pSelect->Control(1059), escape ? Qt::Key_Escape : Qt::Key_Return);
        });
        dlg.OnInitDialog();
        // Without this check, a start-up that never showed the dialog could be mistaken for one
        // whose answer had no effect.
        QVERIFY(bSeen);
        QTEST(int(g_nDeviceKind), "kind");
        QTEST(uint(g_dwImageBase), "base");
        QCOMPARE(g_bImageBaseSet, 0);
        QString strFilter;
        // Returning an empty path acts like a cancelled file dialog: the filter offered is
        // captured and no image is loaded.
        dlg.FirmwarePage()->SetFileChooser([&](const QString& strOffered) {
            strFilter = strOffered;
            return QString();
        });
        dlg.FirmwarePage()->OnClickedBrowse();
        QTEST(strFilter, "filter");
    }

    void aboutFromTheContextMenu()
    {
        CListPorts ports;
        auto pDlg = OpenMain(ports);
        QVERIFY(pDlg);
        QString strItem;
        QStringList aboutTexts;
        // Two timers: the About box runs modally inside the menu's handler,
        // where the menu's own timer does not fire again.
        QTimer aboutTimer;
        connect(&aboutTimer, &QTimer::timeout, this, [&] {
            if (auto* pAbout = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
                // The title is recorded ahead of the labels, so value(0) below is the title
                // whatever order the labels are found in.
                aboutTexts << pAbout->windowTitle();
                for (QLabel* pLabel : pAbout->findChildren<QLabel*>())
                    if (!pLabel->text().isEmpty())
                        aboutTexts << pLabel->text();
                // Closing the box lets trigger() in the menu timer's handler return; until then
                // that handler is held up inside it.
                QTest::mouseClick(pAbout->Control(IDOK), Qt::LeftButton);
            }
        });
        aboutTimer.start(10);
        QTimer popupTimer;
        connect(&popupTimer, &QTimer::timeout, this, [&] {
            if (auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                // The text is copied before trigger(), which runs the whole About box, and the
                // menu is closed only after that.
                strItem = pMenu->actions().value(0)->text();
                pMenu->actions().value(0)->trigger();
                pMenu->close();
            }
        });
        popupTimer.start(10);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 5), pDlg->mapToGlobal(QPoint(20, 5)));
        // sendEvent delivers the event at once and may stay inside the menu's own event loop, so
        // both timers have to be running already.
        QApplication::sendEvent(pDlg.get(), &event);
        // Also covers a menu that opens without blocking: the event loop is then run here until
        // the About box has been read.
        QVERIFY(WaitFor([&] { return !aboutTexts.isEmpty(); }));
        QCOMPARE(strItem, QStringLiteral("&MODBUS/TCP Downloading..."));
        QCOMPARE(aboutTexts.value(0), QStringLiteral("About MODBUS/TCP V3.02"));
        QVERIFY(aboutTexts.contains(QStringLiteral("MODBUS/RTU, Version 3.02")));
    }

    // Closing the window asks first while a run is under way: No keeps the
    // window and the run, Yes stops the run and closes only once its worker
    // has ended. Here the runs wait in their link-failure box, which the
    // close does not answer; the download stays in its running state.
    void closeDuringARun_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("question");
        QTest::newRow("nothing running") << "" << "";
        QTest::newRow("monitor") << "monitor" << "The monitor is running. Stop it and close?";
        QTest::newRow("download") << "download" << "A download is running. Stop it and close?";
    }
    void closeDuringARun()
    {
        QFETCH(QString, run);
        QFETCH(QString, question);
        CListPorts ports;
        // Opening this device fails, so a run soon comes to its link-failure box and waits there
        // without any hardware.
        ports.m_ports = {"/nonexistent/ttyQM0"};
        auto pDlg = OpenMain(ports);
        QVERIFY(pDlg);
        // The lambda below holds this by reference, so changing it later turns the answer from No
        // to Yes without a new answerer.
        bool bYes = false;
        // The link-failure box matches neither branch and is deliberately left open: that keeps
        // the run under way while the window is being closed.
        CModalAnswerer answerer([&](QWidget* pModal) {
            auto* pBox = qobject_cast<QMessageBox*>(pModal);
            if (pBox && pBox->text().endsWith(QStringLiteral("Stop it and close?")))
                ClickBoxButton(pModal, bYes ? QMessageBox::Yes : QMessageBox::No);
            else if (pBox && pBox->text().startsWith(QStringLiteral("Your choice")))
                ClickBoxButton(pModal, QMessageBox::Ok);
        });
        // Asks both pages, as the monitor and the download each have an exchange of their own. It
        // goes through pDlg, so it must not be called once the window has been reset.
        auto workerAlive = [&] {
            return pDlg->FirmwarePage()->Exchange().IsWorkerAlive() ||
                   pDlg->ParameterPage()->Exchange().IsWorkerAlive();
        };
        QString strFailure;
        QTemporaryDir dir;
        if (run == "monitor") {
            ClickTab(*pDlg, 1);
            QTest::mouseClick(pDlg->ParameterPage()->Control(IDC_BUTTON_READSTART), Qt::LeftButton);
            strFailure = QString::fromUtf8("시리얼 포트를 열지 못하였습니다.");
        } else if (run == "download") {
            const QString strHex = dir.filePath(QStringLiteral("app.hex"));
            QVERIFY(WriteHexFile(strHex, 0x4000, MakeImage(800, "CORVANE1")));
            pDlg->FirmwarePage()->SetFileChooser([&](const QString&) { return strHex; });
            pDlg->FirmwarePage()->OnClickedBrowse();
            QTest::mouseClick(pDlg->FirmwarePage()->Control(IDC_BUTTON_START), Qt::LeftButton);
            strFailure = QStringLiteral("Fail To Open The Serial Port.");
        }
        if (!run.isEmpty()) {
            // Waits until the failure box has been seen, so that the close always meets the run at
            // the same point.
            QVERIFY(WaitFor([&] { return answerer.Texts().contains(strFailure); }));
            // close() returns false when the window refuses. The question must be the last text
            // recorded, after the failure message.
            QVERIFY(!pDlg->close());
            QVERIFY(pDlg->isVisible());
            QCOMPARE(answerer.Texts().last(), question);
            // The run is still there: the monitor's worker in its box, the
            // download in its running state.
            if (run == "monitor")
                QVERIFY(pDlg->ParameterPage()->Exchange().IsWorkerAlive());
            else
                QCOMPARE(g_nWorkMode.load(), 2);
            bYes = true;
        }
        // Leaves only the boxes of the second attempt. The list compared below then holds the
        // question exactly once, or nothing when no run was started.
        answerer.Clear();
        // One call is enough even with a run under way: when it returns true, the worker has ended
        // and the work mode is back at 0, as the checks below demand.
        QVERIFY(pDlg->close());
        QVERIFY(!pDlg->isVisible());
        QVERIFY(!workerAlive());
        QCOMPARE(g_nWorkMode.load(), 0);
        QCOMPARE(answerer.Texts(), question.isEmpty() ? QStringList() : QStringList{question});
        QElapsedTimer timer;
        timer.start();
        // Destroying the window must not be held up by a worker that is still being waited for;
        // two seconds leave ample room on a slow machine. No box may be left open without its
        // window either.
        pDlg.reset();
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // The command line: "--port N" sets the board's TCP port, "--serial
    // PATH" (repeatable) adds a device to COM Find's list; an invalid value
    // is refused, and the program then prints its usage and ends with 2.
    // Other arguments are let by, each with a warning. Rows that would open
    // the window run the program only with --help or a refused value after
    // them, for it to end on its own.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("result"); // CommandLineResult
        QTest::addColumn<int>("port");
        QTest::addColumn<QStringList>("serial");
        QTest::addColumn<QStringList>("ignored");
        // The result is carried as an int in the rows, and the test body converts what it gets in
        // the same way.
        const int nRun = int(CommandLineResult::Run);
        const int nBad = int(CommandLineResult::Invalid);
        const int nHelp = int(CommandLineResult::ShowHelp);
        const QStringList none;
        QTest::newRow("none") << none << nRun << 502 << none << none;
        QTest::newRow("--port 5020") << QStringList{"--port", "5020"} << nRun << 5020 << none << none;
        QTest::newRow("--port=1") << QStringList{"--port=1"} << nRun << 1 << none << none;
        QTest::newRow("--port 65535") << QStringList{"--port", "65535"} << nRun << 65535 << none << none;
        // The valid range is 1 to 65535: the rows above take both ends, this one and the next step
        // just outside them. A refused value leaves the default of 502 in place.
        QTest::newRow("--port 0") << QStringList{"--port", "0"} << nBad << 502 << none << none;
        QTest::newRow("--port 65536") << QStringList{"--port", "65536"} << nBad << 502 << none << none;
        // Only plain decimal digits pass. A lenient number parser could read both "+80" here and
        // "0x50" below as 80.
        QTest::newRow("--port +80") << QStringList{"--port", "+80"} << nBad << 502 << none << none;
        QTest::newRow("--port 0x50") << QStringList{"--port", "0x50"} << nBad << 502 << none << none;
        QTest::newRow("--port=") << QStringList{"--port="} << nBad << 502 << none << none;
        QTest::newRow("--port, no value") << QStringList{"--port"} << nBad << 502 << none << none;
        QTest::newRow("--help") << QStringList{"--help"} << nHelp << 502 << none << none;
        QTest::newRow("--serial") << QStringList{"--serial", "/dev/pts/5"} << nRun << 502
                                  << QStringList{"/dev/pts/5"} << none;
        QTest::newRow("--serial twice, with --port between")
            << QStringList{"--serial", "/dev/pts/5", "--port", "5020", "--serial=/tmp/vport"} << nRun << 5020
            << QStringList{"/dev/pts/5", "/tmp/vport"} << none;
        QTest::newRow("--serial, no value") << QStringList{"--serial"} << nBad << 502 << none << none;
        QTest::newRow("--serial=") << QStringList{"--serial="} << nBad << 502 << none << none;
        // An option name is not accepted as the value of --serial. The whole line is refused, so
        // the 5020 that follows is not applied and the port stays 502.
        QTest::newRow("--serial, an option for value") << QStringList{"--serial", "--port", "5020"} << nBad << 502
                                                       << none << none;
        QTest::newRow("unknown option") << QStringList{"--lan", "127.0.0.1"} << nRun << 502 << none
                                        << QStringList{"--lan", "127.0.0.1"};
        // Unknown arguments do not stop the reading: the known options between and after them
        // still take effect, and the ignored ones are kept in the order given.
        QTest::newRow("unknown option among known ones")
            << QStringList{"--verbose", "--port", "5020", "-x", "--serial", "/dev/pts/5"} << nRun << 5020
            << QStringList{"/dev/pts/5"} << QStringList{"--verbose", "-x"};
        QTest::newRow("unknown option, then --help") << QStringList{"--lan", "--help"} << nHelp << 502 << none
                                                     << QStringList{"--lan"};
        QTest::newRow("unknown options, then a refused port")
            << QStringList{"extra", "--lan=1", "--port", "0"} << nBad << 502 << none << QStringList{"extra", "--lan=1"};
        // Qt's own options are Qt's: the program never sees them.
        QTest::newRow("Qt's options, an unknown one, --help")
            << QStringList{"-platform", "offscreen", "--lan", "--help"} << nHelp << 502 << none
            << QStringList{"-platform", "offscreen", "--lan"};
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, result);
        QFETCH(QStringList, ignored);
        QString strError;
        CommandLineOptions options;
        // The first entry is the program's name, as in argv, and is not read as an option. The
        // process started below gets args without it, since QProcess supplies the name itself.
        QCOMPARE(int(ApplyCommandLine(QStringList{"quillmark"} + args, strError, options)), result);
        QTEST(int(g_nDevicePort.load()), "port");
        // An error text is there exactly when the line is refused, neither for a run nor for help.
        QCOMPARE(strError.isEmpty(), result != int(CommandLineResult::Invalid));
        QTEST(options.serialPaths, "serial");
        QCOMPARE(options.ignored, ignored);
        if (result == int(CommandLineResult::Run))
            return; // the program would open its window
        QProcess program;
        // Its settings, were it to reach them, in a folder of the test's own.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_settingsDir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QUILLMARK_PATH), args);
        // This also fails when the program could not be started at all. The generous limit only
        // matters if the program fails to end on its own.
        QVERIFY(program.waitForFinished(60000));
        // An exit code means something only after a normal exit, so this comes before the code is
        // looked at.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        const bool bHelp = result == int(CommandLineResult::ShowHelp);
        QCOMPARE(program.exitCode(), bHelp ? 0 : 2);
        const QByteArray out = program.readAllStandardOutput();
        const QByteArray err = program.readAllStandardError();
        // Usage on standard output when asked for, on standard error otherwise.
        const QByteArray usage = "usage: quillmark [--port N] [--serial PATH]...";
        QCOMPARE(out.contains(usage), bHelp);
        QCOMPARE(err.contains(usage), !bHelp);
        // One warning line for each argument let by, Qt's own aside.
        QStringList warnings;
        for (const QByteArray& line : err.split('\n'))
            if (line.contains("ignoring"))
                warnings << QString::fromLocal8Bit(line);
        // Built in the order of the arguments, so the comparison checks the order and number of
        // the warnings too. For "--lan --help" exactly one line is expected, naming '--lan'.
        QStringList expected;
        for (const QString& strArg : ignored)
            if (strArg != "-platform" && strArg != "offscreen")
                expected << QStringLiteral("quillmark: ignoring unknown argument '%1'").arg(strArg);
        QCOMPARE(warnings, expected);
    }

    // The devices given with --serial, listed by COM Find after the
    // system's own, each once, also when the system's list changes.
    void commandLineSerialDevicesInComFind()
    {
        QString strError;
        CommandLineOptions options;
        // /dev/ttyS0 is given here and is also listed by the system below, to show that a device
        // known from both sides appears once.
        QCOMPARE(ApplyCommandLine({"quillmark", "--serial", "/dev/pts/5", "--serial", "/dev/ttyS0", "--serial=/tmp/vport"},
                                  strError, options),
                 CommandLineResult::Run);
        CListPorts system;
        system.m_ports = {"/dev/ttyS0"};
        // The wrapper goes on asking system each time the ports are listed, as the later change to
        // system.m_ports shows. The order of declaration matters: the window is destroyed first,
        // then the wrapper, then system.
        CExtraPortSource ports(system, options.serialPaths);
        auto pDlg = OpenMain(ports);
        QVERIFY(pDlg);
        auto* pCombo = qobject_cast<QComboBox*>(pDlg->Control(IDC_COMBO_PORT));
        // The system's port comes first, then the given ones in their order without ttyS0, which
        // is already there. The extra parentheses keep the macro from splitting the list at its
        // commas.
        QCOMPARE(ComboItems(pCombo), (QStringList{"ttyS0", "/dev/pts/5", "/tmp/vport"}));
        QCOMPARE(pCombo->itemData(1).toString(), QStringLiteral("/dev/pts/5"));
        // Chosen: the link opens the device by its path.
        pCombo->setCurrentIndex(1);
        emit pCombo->activated(1);
        QCOMPARE(QString::fromLocal8Bit(g_szComPort), QStringLiteral("/dev/pts/5"));
        // The system's ports gone, the given ones stay, in their order, the
        // one the system listed too among them; serial stays usable.
        system.m_ports.clear();
        QTest::mouseClick(pDlg->Control(IDC_BUTTON_COMFIND), Qt::LeftButton);
        // ttyS0 is no longer listed by the system, so it now appears at its place on the command
        // line, between the other two.
        QCOMPARE(ComboItems(pCombo), (QStringList{"/dev/pts/5", "ttyS0", "/tmp/vport"}));
        QVERIFY(pDlg->Control(IDC_RADIO_SERIAL)->isEnabled());
        // The chosen device is kept by its path, not by its position: it has moved from index 1 to
        // index 0.
        QCOMPARE(QString::fromLocal8Bit(g_szComPort), QStringLiteral("/dev/pts/5"));
    }

private:
    // Lives as long as the test object, and its folder is removed with it. It serves the settings
    // of this process and, through the environment, those of the program that commandLine starts.
    QTemporaryDir m_settingsDir;
};

// Supplies main(). The include after it is needed because a class with Q_OBJECT is defined in this
// .cpp file, so the code moc generates for it has to be compiled here, where the class is visible.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
