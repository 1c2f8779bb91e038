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
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QTableWidget>
#include <QTest>

#include <memory>

// Checks in two stages: template data against figures written out by hand, then real windows
// against that same data. An error in a number therefore shows in the first stage and an error in
// building in the second. The window check computes its expected pixels with MapDialogRect, which
// has its own table of worked values, so a failure there makes the geometry failures that follow
// suspect. TextOf, IsKind and BuildWindow let one test body handle every dialog. The tests share
// no state beyond the set-up in initTestCase, and each one builds the windows it needs.
Q_DECLARE_METATYPE(QRect)

namespace {

// Gives the caption a widget shows, whatever its class. The QAbstractButton branch serves push
// buttons and radio buttons alike. Any other class, line edits included, yields a null string,
// which compares equal to the empty text that templates carry for controls such as the tab or the
// progress bar.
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

// Tells whether the built widget is of the class its template kind calls for. The casts give null
// for a foreign class or a null widget, and that turns into false.
bool IsKind(QWidget* p, ControlKind eKind)
{
    switch (eKind) {
    case ControlKind::GroupBox: return qobject_cast<QGroupBox*>(p);
    // Labels and icons are both QLabel, so the class alone can't tell them apart: a label must
    // have text and an icon must have a pixmap. A label built with empty text would therefore fail
    // as the wrong kind.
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

// Qt Test pairs each slot with the slot of the same name ending in _data and runs it once per row.
// The names and types in addColumn must match those in QFETCH, or the row fails when it is
// fetched. Control kinds travel as int for this reason, on both sides.
class TestTemplates : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so the set-up is in place before any font or
    // window is made.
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
        // The smallest case that tells the two ways of rounding apart: 1*6/4 = 1.5 gives 2 for
        // both x and width. Taking the width from rounded edges would give 3 - 2 = 1.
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
        // QFontInfo reports the font that was really matched, not the one asked for, so this fails
        // where DejaVu Sans can't be found, even if the QFont names it. The Korean family is
        // checked on the QFont itself, as it is only a further entry in its list.
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(QFontInfo(font).pointSize(), 8);
        QVERIFY(font.families().contains(QStringLiteral("Noto Sans CJK KR")));
    }

    // The write dialog's caption and the parameter page's link messages are
    // Korean: the font of the dialogs and boxes must draw Hangul, not boxes.
    void hangulHasGlyphsInTheDialogFont()
    {
        const QFont font = DefaultDialogFont();
        const QString strKorean = QStringLiteral("한데이터쓰기시리얼포트를열지못하였습니다");
        const QFontMetrics metrics(font);
        for (const QChar c : strKorean)
            QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));
        // And they come from the Korean face the font names, not from
        // whatever the system would fall back to.
        const QRawFont raw = QRawFont::fromFont(font, QFontDatabase::Korean);
        // Must hold before the family name and the glyphs mean anything: an invalid raw font has
        // neither.
        QVERIFY(raw.isValid());
        QCOMPARE(raw.familyName(), QStringLiteral("Noto Sans CJK KR"));
        for (const QChar c : strKorean)
            QVERIFY2(raw.supportsCharacter(c), qPrintable(QString(c)));
    }

    // Values from the window descriptions, written out here independently of
    // the template data: every control of every dialog. A control without an
    // id is found by its kind and position. The About box's description
    // gives no sizes but its button's, and leaves the wording of its second
    // line open: those rows carry an empty size and a null text.
    void describedControls_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("units");
        // Written as a number, as the control ids below are. describedControls compares it with
        // IDC_STATIC to choose the search by position, so the rows without an id rely on the two
        // being equal.
        const int nStatic = -1;
        // A null szText becomes a null QString, which tells describedControls to skip the text
        // check. An empty literal becomes an empty string that is not null, so the template's text
        // must then really be empty. Passing one for the other changes what the row checks.
        auto row = [](const char* szName, int nDialog, int nId, ControlKind eKind, const char* szText, QRect units) {
            QTest::newRow(szName) << nDialog << nId << int(eKind)
                                  << (szText ? QString::fromUtf8(szText) : QString()) << units;
        };
        using K = ControlKind;

        row("About icon", IDD_ABOUTBOX, nStatic, K::Icon, "", QRect(14, 14, 0, 0));
        row("About version", IDD_ABOUTBOX, nStatic, K::Label, "MODBUS/RTU, Version 3.02", QRect(42, 14, 0, 0));
        row("About second line", IDD_ABOUTBOX, nStatic, K::Label, nullptr, QRect(42, 26, 0, 0));
        row("about OK", IDD_ABOUTBOX, 1, K::PushButton, "OK", QRect(113, 41, 50, 14));

        row("Select Comm", IDD_QUILLMARK_DIALOG, nStatic, K::GroupBox, "Select Comm", QRect(7, 7, 335, 30));
        row("COM Find", IDD_QUILLMARK_DIALOG, 1004, K::PushButton, "COM Find", QRect(15, 18, 40, 12));
        row("Serial", IDD_QUILLMARK_DIALOG, 1000, K::RadioButton, "Serial", QRect(80, 18, 30, 12));
        // The height of 85 covers the opened list as well, which is why it is far more than the 30
        // units of the group box around it. The closed box is lower, and windowsHoldTheirTemplates
        // allows for that.
        row("port", IDD_QUILLMARK_DIALOG, 1002, K::ComboBox, "", QRect(115, 18, 50, 85));
        row("LAN", IDD_QUILLMARK_DIALOG, 1001, K::RadioButton, "LAN", QRect(182, 18, 30, 12));
        row("IP address", IDD_QUILLMARK_DIALOG, 1003, K::IpAddress, "", QRect(219, 18, 110, 12));
        row("tab", IDD_QUILLMARK_DIALOG, 1008, K::Tab, "", QRect(7, 43, 348, 300));

        row("Target File Select", IDD_FIRMWARE, nStatic, K::GroupBox, "Target File Select", QRect(7, 2, 326, 54));
        row("path", IDD_FIRMWARE, 1019, K::Edit, "", QRect(16, 17, 243, 12));
        row("...", IDD_FIRMWARE, 1014, K::PushButton, "...", QRect(264, 17, 17, 12));
        row("RELOAD", IDD_FIRMWARE, 1015, K::PushButton, "RELOAD", QRect(284, 17, 41, 12));
        row("load message", IDD_FIRMWARE, 1020, K::Label, "[Message for loding Target file]", QRect(16, 37, 264, 8));
        row("Firmware Download", IDD_FIRMWARE, nStatic, K::GroupBox, "Firmware Download", QRect(7, 64, 326, 91));
        row("boot-loader radio", IDD_FIRMWARE, 1017, K::RadioButton,
            "Request from the boot-loader (Case 1. There isn't appliction on MCU)", QRect(16, 79, 242, 8));
        row("application radio", IDD_FIRMWARE, 1018, K::RadioButton,
            "download F/W on Application (Case2. Operating application on MCU)", QRect(16, 93, 236, 8));
        row("progress", IDD_FIRMWARE, 1011, K::Progress, "", QRect(16, 111, 309, 19));
        row("status line", IDD_FIRMWARE, 1021, K::Label, "[ Status for Frimware Downloading]", QRect(18, 138, 306, 8));
        row("START", IDD_FIRMWARE, 1016, K::PushButton, "[ START ]", QRect(61, 163, 102, 21));
        row("STOP", IDD_FIRMWARE, 1022, K::PushButton, "[ STOP ]", QRect(178, 163, 102, 21));

        row("Monitoring Setting", IDD_PARAMETER, nStatic, K::GroupBox, "Monitoring Setting", QRect(7, 7, 326, 51));
        row("Read Period label", IDD_PARAMETER, nStatic, K::Label, "Read Period (msec)", QRect(17, 19, 73, 13));
        row("period", IDD_PARAMETER, 1047, K::Edit, "", QRect(95, 19, 47, 13));
        row("Read Address label", IDD_PARAMETER, nStatic, K::Label, "Read Address (HEX)", QRect(17, 37, 73, 13));
        row("address", IDD_PARAMETER, 1048, K::Edit, "", QRect(95, 37, 47, 13));
        row("Quantity label", IDD_PARAMETER, nStatic, K::Label, "Quantity", QRect(162, 36, 28, 13));
        row("quantity", IDD_PARAMETER, 1050, K::Edit, "", QRect(190, 37, 47, 13));
        row("READ START", IDD_PARAMETER, 1044, K::PushButton, "READ START", QRect(258, 19, 64, 13));
        row("READ STOP", IDD_PARAMETER, 1045, K::PushButton, "READ STOP", QRect(258, 37, 64, 13));
        row("Result", IDD_PARAMETER, nStatic, K::GroupBox, "Result", QRect(7, 64, 326, 209));
        row("result list", IDD_PARAMETER, 1046, K::ListView, "", QRect(17, 77, 305, 177));
        row("statistics", IDD_PARAMETER, 1049, K::Edit, "", QRect(17, 257, 305, 11));

        row("ADDRESS", IDD_SETPARA, 1070, K::Label, "ADDRESS", QRect(5, 5, 40, 14));
        row("VALUE (HEX)", IDD_SETPARA, 1071, K::Label, "VALUE (HEX)", QRect(5, 25, 40, 14));
        row("VALUE (DEC)", IDD_SETPARA, 1072, K::Label, "VALUE (DEC)", QRect(5, 40, 40, 14));
        row("address box", IDD_SETPARA, 1075, K::Edit, "", QRect(50, 5, 50, 14));
        row("hex box", IDD_SETPARA, 1076, K::Edit, "", QRect(50, 25, 50, 14));
        row("dec box", IDD_SETPARA, 1077, K::Edit, "", QRect(50, 40, 50, 14));
        row("HEX OK", IDD_SETPARA, 1078, K::PushButton, "HEX OK", QRect(105, 25, 40, 14));
        row("DEC OK", IDD_SETPARA, 1079, K::PushButton, "DEC OK", QRect(105, 40, 40, 14));
        row("CANCEL", IDD_SETPARA, 1080, K::PushButton, "CANCEL", QRect(105, 55, 40, 14));

        row("select label", IDD_SELECT, nStatic, K::Label, "Select the device of your target", QRect(41, 21, 103, 8));
        row("K60(HEX)", IDD_SELECT, 1061, K::RadioButton, "K60(HEX)", QRect(35, 50, 50, 10));
        row("K10", IDD_SELECT, 1062, K::RadioButton, "K10(non-OS)", QRect(105, 50, 60, 10));
        row("K60(BIN)", IDD_SELECT, 1063, K::RadioButton, "K60(BIN)", QRect(35, 65, 50, 10));
        row("select OK", IDD_SELECT, 1059, K::PushButton, "OK", QRect(134, 86, 50, 14));
    }
    void describedControls()
    {
        QFETCH(int, dialog);
        QFETCH(int, id);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QRect, units);
        const DialogTemplate* pDialog = FindDialogTemplate(dialog);
        QVERIFY(pDialog);
        const ControlTemplate* pControl = nullptr;
        // Ids are unique within a dialog but IDC_STATIC is shared, so a search by it could not
        // single out a control. Kind and top left corner together do: the About icon is at (14,
        // 14) and its two labels at (42, 14) and (42, 26).
        if (id != IDC_STATIC) {
            pControl = FindControlTemplate(*pDialog, id);
        } else {
            for (size_t i = 0; i < pDialog->nControls && !pControl; ++i) {
                const ControlTemplate& ctl = pDialog->pControls[i];
                if (ctl.nId == IDC_STATIC && int(ctl.eKind) == kind && QPoint(ctl.x, ctl.y) == units.topLeft())
                    pControl = &ctl;
            }
        }
        QVERIFY(pControl);
        QCOMPARE(int(pControl->eKind), kind);
        // The test is for null, not for empty: a row with empty text still demands empty text from
        // the template.
        if (!text.isNull())
            QCOMPARE(QString::fromUtf8(pControl->szText), text);
        QCOMPARE(QPoint(pControl->x, pControl->y), units.topLeft());
        // A QRect of width and height 0 counts as empty but keeps its corner, so the About rows
        // without a size still have their position checked above.
        if (!units.isEmpty())
            QCOMPARE(QSize(pControl->cx, pControl->cy), units.size());
    }

    void captionsAndStrings()
    {
        const struct {
            int nId;
            const char* szCaption;
            QSize size;
            // The rows of describedControls_data show that each described control exists, but not
            // that there are no others. This count closes that gap, so a control added to a
            // template needs a new row there and a higher number here.
            size_t nControls; // as many as the description's rows above
        } kDialogs[] = {
            {IDD_ABOUTBOX, "About MODBUS/TCP V3.02", {170, 62}, 4},
            {IDD_QUILLMARK_DIALOG, "MODBUS/RTU, Version 3.02", {364, 350}, 7},
            {IDD_FIRMWARE, "", {340, 280}, 12},
            {IDD_PARAMETER, "", {340, 280}, 12},
            {IDD_SETPARA, "데이터 쓰기", {165, 80}, 9},
            {IDD_SELECT, "Select Device", {191, 107}, 5},
        };
        for (const auto& dlg : kDialogs) {
            const DialogTemplate* p = FindDialogTemplate(dlg.nId);
            QVERIFY2(p, qPrintable(QString::number(dlg.nId)));
            QCOMPARE(QString::fromUtf8(p->szCaption), QString::fromUtf8(dlg.szCaption));
            QCOMPARE(QSize(p->cx, p->cy), dlg.size);
            QCOMPARE(p->nControls, dlg.nControls);
        }
        QCOMPARE(QString::fromUtf8(LoadResString(101)), QStringLiteral("&MODBUS/TCP Downloading..."));
        QCOMPARE(QString::fromUtf8(LoadResString(102)), QStringLiteral("Windows sockets initialization failed."));
        // An id with no string yields an empty text. Null and empty compare equal here, so either
        // passes.
        QCOMPARE(QString::fromUtf8(LoadResString(4711)), QString());
    }

    // Every window, right after it is built, holds each control of its
    // template with its id, kind, text and place in pixels.
    void windowsHoldTheirTemplates_data()
    {
        QTest::addColumn<int>("dialog");
        // One row per window, so a failure in one does not keep the others from being checked.
        for (int nId : {IDD_ABOUTBOX, IDD_QUILLMARK_DIALOG, IDD_FIRMWARE, IDD_PARAMETER, IDD_SETPARA, IDD_SELECT})
            QTest::newRow(qPrintable(QString::number(nId))) << nId;
    }
    void windowsHoldTheirTemplates()
    {
        QFETCH(int, dialog);
        // Declared before the window, so it is destroyed after it and the main window never
        // outlives the list it was given.
        CListPorts ports;
        std::unique_ptr<QWidget> pWindow = BuildWindow(dialog, ports);
        const DialogTemplate& dlg = *FindDialogTemplate(dialog);
        // The units come from the font the window really has, so the expected pixels follow the
        // font metrics of the machine instead of being fixed numbers.
        const DialogUnits units = BaseUnitsFor(pWindow->font());
        // Templates with the DS_CHILD style are left out of the size and caption checks. Their
        // controls are checked like those of the other windows.
        if (!(dlg.nStyle & DS_CHILD)) {
            QCOMPARE(pWindow->size(), MapDialogRect(units, 0, 0, dlg.cx, dlg.cy).size());
            QCOMPARE(pWindow->windowTitle(), QString::fromUtf8(dlg.szCaption));
        }

        std::vector<QWidget*> controls;
        // Only direct children with a controlId property count. This keeps out the inner widgets
        // of compound controls and any helper the window adds for itself.
        for (QWidget* pChild : pWindow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (pChild->property("controlId").isValid())
                controls.push_back(pChild);
        // Must come before the loop, which uses one index for both lists. With fewer widgets than
        // template entries, controls[i] would read past the end.
        QCOMPARE(controls.size(), dlg.nControls);
        for (size_t i = 0; i < dlg.nControls; ++i) {
            const ControlTemplate& ctl = dlg.pControls[i];
            // Qt lists children in the order they were created, but raise() and lower() move them
            // within that list. A window that calls either on a control while it is being built
            // would break this pairing.
            QWidget* p = controls[i]; // creation order is template order
            const QString strWhere = QStringLiteral("control %1 (%2)").arg(i).arg(ctl.nId);
            QVERIFY2(ControlId(p) == ctl.nId, qPrintable(strWhere));
            // Controls without an id share one value, so a search can't be expected to return this
            // very widget. For the others it also shows that no earlier control answers to the
            // same id.
            if (ctl.nId > 0)
                QVERIFY2(FindControl(pWindow.get(), ctl.nId) == p, qPrintable(strWhere));
            QVERIFY2(IsKind(p, ctl.eKind), qPrintable(strWhere));
            // TextOf does not read line edits, so their contents are not compared.
            if (ctl.eKind != ControlKind::Edit)
                QCOMPARE(TextOf(p), QString::fromUtf8(ctl.szText));
            const QRect rc = MapDialogRect(units, ctl.x, ctl.y, ctl.cx, ctl.cy);
            if (ctl.eKind == ControlKind::ComboBox) {
                // The closed drop-down is as high as the style draws it.
                QCOMPARE(p->geometry().topLeft(), rc.topLeft());
                QCOMPARE(p->width(), rc.width());
                // Only an upper limit, since the height of the template includes the opened list:
                // at a base height of 13, 85 units are 138 pixels.
                QVERIFY(p->height() <= rc.height());
            } else {
                QVERIFY2(p->geometry() == rc, qPrintable(strWhere));
            }
        }
    }

    // Keys typed into each edit box: the boxes the program fills itself take
    // none, the technician's boxes take them.
    void editBoxesTakeKeysUnlessReadOnly_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("readOnly");
        // The table has a row for each Edit control in describedControls_data. A new edit box
        // needs one here too, with its read-only state.
        QTest::newRow("image path") << IDD_FIRMWARE << 1019 << true;
        QTest::newRow("period") << IDD_PARAMETER << 1047 << false;
        QTest::newRow("address") << IDD_PARAMETER << 1048 << false;
        QTest::newRow("quantity") << IDD_PARAMETER << 1050 << false;
        QTest::newRow("statistics") << IDD_PARAMETER << 1049 << true;
        QTest::newRow("write address") << IDD_SETPARA << 1075 << true;
        QTest::newRow("write hex") << IDD_SETPARA << 1076 << false;
        QTest::newRow("write dec") << IDD_SETPARA << 1077 << false;
    }
    void editBoxesTakeKeysUnlessReadOnly()
    {
        QFETCH(int, dialog);
        QFETCH(int, id);
        QFETCH(bool, readOnly);
        CListPorts ports;
        std::unique_ptr<QWidget> pWindow = BuildWindow(dialog, ports);
        auto* pEdit = FindControlAs<QLineEdit>(pWindow.get(), id);
        QVERIFY(pEdit);
        // setText works on a read-only box too, so both cases start from the same text.
        pEdit->setText(QStringLiteral("12"));
        QTest::keyClick(pEdit, Qt::Key_End);
        QTest::keyClicks(pEdit, QStringLiteral("34"));
        QTest::keyClick(pEdit, Qt::Key_Home);
        QTest::keyClick(pEdit, Qt::Key_Delete);
        // In a writable box the keys turn 12 into 1234, and Delete at the start then leaves 234. A
        // read-only box ignores typing and Delete alike and keeps 12, so one comparison covers
        // both ways of editing.
        QCOMPARE(pEdit->text(), readOnly ? QStringLiteral("12") : QStringLiteral("234"));
        QCOMPARE(pEdit->isReadOnly(), readOnly);
    }

    void defaultButtons()
    {
        CSelectDlg select;
        // The OK button of this dialog has its own id, 1059, while the About box uses IDOK.
        QVERIFY(FindControlAs<QPushButton>(&select, 1059)->isDefault());
        CAboutDlg about;
        QVERIFY(FindControlAs<QPushButton>(&about, IDOK)->isDefault());
        CSetParaDlg write;
        // Push buttons in a QDialog are autoDefault unless this is turned off, and Enter in an
        // edit box would then press one of them. This dialog has separate buttons for the hex and
        // the decimal value, so both properties must be off on each button.
        for (QPushButton* p : write.findChildren<QPushButton*>())
            QVERIFY2(!p->isDefault() && !p->autoDefault(), qPrintable(p->text()));
    }

    void iconIsDrawnInEverySize()
    {
        const QIcon icon = AppIcon();
        for (int nSize : {16, 32, 48}) {
            const QImage image = icon.pixmap(nSize, nSize).toImage();
            // QIcon does not scale a stored pixmap up, so an icon lacking a large enough picture
            // returns a smaller one and fails here.
            QCOMPARE(image.size(), QSize(nSize, nSize));
            // Some of it is painted, some left transparent.
            QVERIFY(image.pixelColor(nSize / 2, nSize / 2).alpha() > 0);
            // The bottom left pixel, (0, 15) at size 16, must be fully transparent. An image
            // without an alpha channel reports 255 everywhere and would fail.
            QCOMPARE(image.pixelColor(0, nSize - 1).alpha(), 0);
        }
    }
};

// Supplies main() with the application object that fonts and widgets need. The moc file is
// included below because the Q_OBJECT class is defined in this source and not in a header; without
// it the class has no meta-object and the program does not link.
QTEST_MAIN(TestTemplates)
#include "tst_templates.moc"
