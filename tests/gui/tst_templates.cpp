// The dialog templates: the values the windows are built from, and the
// windows built from them, control by control.
#include "GuiTestSupport.h"

#include "dialog/AboutDlg.h"
#include "dialog/DialogBuilder.h"
#include "dialog/FirmwareDlg.h"
#include "dialog/IpAddressCtrl.h"
#include "dialog/ParameterDlg.h"
#include "dialog/QuillmarkDlg.h"
#include "dialog/SelectDlg.h"
#include "dialog/SetParaDlg.h"
#include "dialog/TabCtrl.h"
#include "res/AppIcon.h"
#include "res/Resource.h"

#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(QRect)

namespace {

QString TextOf(QWidget* p)
{
    if (auto* pButton = qobject_cast<QAbstractButton*>(p))
        return pButton->text();
    if (auto* pLabel = qobject_cast<QLabel*>(p))
        return pLabel->text();
    if (auto* pGroup = qobject_cast<QGroupBox*>(p))
        return pGroup->title();
    return QString();
}

bool IsKind(QWidget* p, ControlKind eKind)
{
    switch (eKind) {
    case ControlKind::GroupBox: return qobject_cast<QGroupBox*>(p);
    case ControlKind::Label: return qobject_cast<QLabel*>(p) && !qobject_cast<QLabel*>(p)->text().isEmpty();
    case ControlKind::Icon: return qobject_cast<QLabel*>(p) && !qobject_cast<QLabel*>(p)->pixmap().isNull();
    case ControlKind::PushButton: return qobject_cast<QPushButton*>(p);
    case ControlKind::RadioButton: return qobject_cast<QRadioButton*>(p);
    case ControlKind::Edit: return qobject_cast<QLineEdit*>(p);
    case ControlKind::ComboBox: return qobject_cast<QComboBox*>(p);
    case ControlKind::IpAddress: return qobject_cast<CIpAddressCtrl*>(p);
    case ControlKind::Tab: return qobject_cast<CTabCtrl*>(p);
    case ControlKind::Progress: return qobject_cast<QProgressBar*>(p);
    case ControlKind::ListView: return qobject_cast<QTableWidget*>(p);
    }
    return false;
}

// Every window of the program as it stands right after it is built.
std::unique_ptr<QWidget> BuildWindow(int nDialog, CListPorts& ports)
{
    switch (nDialog) {
    case IDD_ABOUTBOX: return std::make_unique<CAboutDlg>();
    case IDD_QUILLMARK_DIALOG: return std::make_unique<CQuillmarkDlg>(ports);
    case IDD_FIRMWARE: return std::make_unique<CFirmwareDlg>();
    case IDD_PARAMETER: return std::make_unique<CParameterDlg>();
    case IDD_SETPARA: return std::make_unique<CSetParaDlg>();
    case IDD_SELECT: return std::make_unique<CSelectDlg>();
    }
    return nullptr;
}

} // namespace

class TestTemplates : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetUpGuiApp(); }

    void mapDialogRect_data()
    {
        QTest::addColumn<int>("cxBase");
        QTest::addColumn<int>("cyBase");
        QTest::addColumn<QRect>("units");
        QTest::addColumn<QRect>("pixels");
        // Each coordinate is rounded on its own, halves away from zero.
        QTest::newRow("tab control, 6x13") << 6 << 13 << QRect(7, 43, 348, 300) << QRect(11, 70, 522, 488);
        QTest::newRow("IP control, 7x13") << 7 << 13 << QRect(219, 18, 110, 12) << QRect(383, 29, 193, 20);
        QTest::newRow("one unit, 6x13") << 6 << 13 << QRect(1, 1, 1, 1) << QRect(2, 2, 2, 2);
        QTest::newRow("origin") << 7 << 13 << QRect(0, 0, 4, 8) << QRect(0, 0, 7, 13);
    }
    void mapDialogRect()
    {
        QFETCH(int, cxBase);
        QFETCH(int, cyBase);
        QFETCH(QRect, units);
        QFETCH(QRect, pixels);
        QCOMPARE(MapDialogRect({cxBase, cyBase}, units.x(), units.y(), units.width(), units.height()), pixels);
    }

    void fontIsDejaVuSansAtEightPoints()
    {
        const QFont font = TemplateFont("Microsoft Sans Serif", 8);
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(QFontInfo(font).pointSize(), 8);
        QVERIFY(font.families().contains(QStringLiteral("Noto Sans CJK KR")));
    }

    // Values from the window descriptions, written out here independently of
    // the template data.
    void describedControls_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("units");
        QTest::newRow("COM Find") << IDD_QUILLMARK_DIALOG << 1004 << "COM Find" << QRect(15, 18, 40, 12);
        QTest::newRow("IP address") << IDD_QUILLMARK_DIALOG << 1003 << "" << QRect(219, 18, 110, 12);
        QTest::newRow("tab") << IDD_QUILLMARK_DIALOG << 1008 << "" << QRect(7, 43, 348, 300);
        QTest::newRow("boot-loader radio")
            << IDD_FIRMWARE << 1017 << "Request from the boot-loader (Case 1. There isn't appliction on MCU)"
            << QRect(16, 79, 242, 8);
        QTest::newRow("status line") << IDD_FIRMWARE << 1021 << "[ Status for Frimware Downloading]"
                                     << QRect(18, 138, 306, 8);
        QTest::newRow("START") << IDD_FIRMWARE << 1016 << "[ START ]" << QRect(61, 163, 102, 21);
        QTest::newRow("READ START") << IDD_PARAMETER << 1044 << "READ START" << QRect(258, 19, 64, 13);
        QTest::newRow("result list") << IDD_PARAMETER << 1046 << "" << QRect(17, 77, 305, 177);
        QTest::newRow("CANCEL") << IDD_SETPARA << 1080 << "CANCEL" << QRect(105, 55, 40, 14);
        QTest::newRow("VALUE (DEC)") << IDD_SETPARA << 1072 << "VALUE (DEC)" << QRect(5, 40, 40, 14);
        QTest::newRow("K10") << IDD_SELECT << 1062 << "K10(non-OS)" << QRect(105, 50, 60, 10);
        QTest::newRow("select OK") << IDD_SELECT << 1059 << "OK" << QRect(134, 86, 50, 14);
        QTest::newRow("about OK") << IDD_ABOUTBOX << 1 << "OK" << QRect(113, 41, 50, 14);
    }
    void describedControls()
    {
        QFETCH(int, dialog);
        QFETCH(int, id);
        QFETCH(QString, text);
        QFETCH(QRect, units);
        const DialogTemplate* pDialog = FindDialogTemplate(dialog);
        QVERIFY(pDialog);
        const ControlTemplate* pControl = FindControlTemplate(*pDialog, id);
        QVERIFY(pControl);
        QCOMPARE(QString::fromUtf8(pControl->szText), text);
        QCOMPARE(QRect(pControl->x, pControl->y, pControl->cx, pControl->cy), units);
    }

    void captionsAndStrings()
    {
        const struct {
            int nId;
            const char* szCaption;
            QSize size;
        } kDialogs[] = {
            {IDD_ABOUTBOX, "About MODBUS/TCP V3.02", {170, 62}},
            {IDD_QUILLMARK_DIALOG, "MODBUS/RTU, Version 3.02", {364, 350}},
            {IDD_FIRMWARE, "", {340, 280}},
            {IDD_PARAMETER, "", {340, 280}},
            {IDD_SETPARA, "데이터 쓰기", {165, 80}},
            {IDD_SELECT, "Select Device", {191, 107}},
        };
        for (const auto& dlg : kDialogs) {
            const DialogTemplate* p = FindDialogTemplate(dlg.nId);
            QVERIFY2(p, qPrintable(QString::number(dlg.nId)));
            QCOMPARE(QString::fromUtf8(p->szCaption), QString::fromUtf8(dlg.szCaption));
            QCOMPARE(QSize(p->cx, p->cy), dlg.size);
        }
        QCOMPARE(QString::fromUtf8(LoadResString(101)), QStringLiteral("&MODBUS/TCP Downloading..."));
        QCOMPARE(QString::fromUtf8(LoadResString(102)), QStringLiteral("Windows sockets initialization failed."));
        QCOMPARE(QString::fromUtf8(LoadResString(4711)), QString());
    }

    // Every window, right after it is built, holds each control of its
    // template with its id, kind, text and place in pixels.
    void windowsHoldTheirTemplates_data()
    {
        QTest::addColumn<int>("dialog");
        for (int nId : {IDD_ABOUTBOX, IDD_QUILLMARK_DIALOG, IDD_FIRMWARE, IDD_PARAMETER, IDD_SETPARA, IDD_SELECT})
            QTest::newRow(qPrintable(QString::number(nId))) << nId;
    }
    void windowsHoldTheirTemplates()
    {
        QFETCH(int, dialog);
        CListPorts ports;
        std::unique_ptr<QWidget> pWindow = BuildWindow(dialog, ports);
        const DialogTemplate& dlg = *FindDialogTemplate(dialog);
        const DialogUnits units = BaseUnitsFor(pWindow->font());
        if (!(dlg.nStyle & DS_CHILD)) {
            QCOMPARE(pWindow->size(), MapDialogRect(units, 0, 0, dlg.cx, dlg.cy).size());
            QCOMPARE(pWindow->windowTitle(), QString::fromUtf8(dlg.szCaption));
        }

        std::vector<QWidget*> controls;
        for (QWidget* pChild : pWindow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (pChild->property("controlId").isValid())
                controls.push_back(pChild);
        QCOMPARE(controls.size(), dlg.nControls);
        for (size_t i = 0; i < dlg.nControls; ++i) {
            const ControlTemplate& ctl = dlg.pControls[i];
            QWidget* p = controls[i]; // creation order is template order
            const QString strWhere = QStringLiteral("control %1 (%2)").arg(i).arg(ctl.nId);
            QVERIFY2(ControlId(p) == ctl.nId, qPrintable(strWhere));
            if (ctl.nId > 0)
                QVERIFY2(FindControl(pWindow.get(), ctl.nId) == p, qPrintable(strWhere));
            QVERIFY2(IsKind(p, ctl.eKind), qPrintable(strWhere));
            if (ctl.eKind != ControlKind::Edit)
                QCOMPARE(TextOf(p), QString::fromUtf8(ctl.szText));
            const QRect rc = MapDialogRect(units, ctl.x, ctl.y, ctl.cx, ctl.cy);
            if (ctl.eKind == ControlKind::ComboBox) {
                // The closed drop-down is as high as the style draws it.
                QCOMPARE(p->geometry().topLeft(), rc.topLeft());
                QCOMPARE(p->width(), rc.width());
                QVERIFY(p->height() <= rc.height());
            } else {
                QVERIFY2(p->geometry() == rc, qPrintable(strWhere));
            }
        }
    }

    void defaultButtons()
    {
        CSelectDlg select;
        QVERIFY(FindControlAs<QPushButton>(&select, 1059)->isDefault());
        CAboutDlg about;
        QVERIFY(FindControlAs<QPushButton>(&about, IDOK)->isDefault());
        CSetParaDlg write;
        for (QPushButton* p : write.findChildren<QPushButton*>())
            QVERIFY2(!p->isDefault() && !p->autoDefault(), qPrintable(p->text()));
    }

    void iconIsDrawnInEverySize()
    {
        const QIcon icon = AppIcon();
        for (int nSize : {16, 32, 48}) {
            const QImage image = icon.pixmap(nSize, nSize).toImage();
            QCOMPARE(image.size(), QSize(nSize, nSize));
            // Some of it is painted, some left transparent.
            QVERIFY(image.pixelColor(nSize / 2, nSize / 2).alpha() > 0);
            QCOMPARE(image.pixelColor(0, nSize - 1).alpha(), 0);
        }
    }
};

QTEST_MAIN(TestTemplates)
#include "tst_templates.moc"
