/*
 * Turns a dialog template into Qt widgets. Build sets the font first, takes the base units from
 * it, then sizes the dialog and creates and places the controls, so that all measures follow from
 * one font. Each widget carries its template id as a property, by which FindControl searches a
 * widget tree, while Item looks through the list that Build filled. The check helpers work on any
 * kind of button.
 */
#include "dialog/DialogBuilder.h"

#include "dialog/IpAddressCtrl.h"
#include "dialog/TabCtrl.h"
#include "res/AppIcon.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <cmath>
#include <cstring>

namespace {

// Build writes this property and the id lookups read it. Child widgets that Qt creates inside a
// control lack it and are passed over.
const char* const kControlIdProperty = "controlId";

// MulDiv: the product rounded to the nearest integer, halves away from zero.
// A group box drawn as on Windows: an etched frame whose top line runs
// through the middle of the title, so that the template's controls, placed
// for that look, sit inside the frame.
class CGroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        // With a text height of 14 the top line lies at y = 7, the middle of the title. The right
        // and bottom edges come in because drawRect covers one pixel more than the rectangle's
        // width and height.
        const QRect rcFrame = rect().adjusted(0, metrics.height() / 2, -1, -1);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rcFrame.adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::Light));
        // The light frame, one pixel right and down of the dark one, gives the etched look.
        painter.drawRect(rcFrame.adjusted(1, 1, 0, 0));
        if (title().isEmpty())
            return;
        const int nGap = metrics.horizontalAdvance(QLatin1Char(' ')) / 2 + 1;
        const QRect rcText(metrics.averageCharWidth() + nGap, 0, metrics.horizontalAdvance(title()), metrics.height());
        // Clears the frame line behind the title, so it must come after both frames and before the
        // text.
        painter.fillRect(rcText.adjusted(-nGap, 0, nGap, 0), palette().brush(QPalette::Window));
        style()->drawItemText(&painter, rcText, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, palette(),
                              isEnabled(), title(), QPalette::WindowText);
    }
};

// Division truncates toward zero, so half the denominator is added with the sign of the product: 7
// * 6 / 4 gives 44 / 4 = 11, and -7 gives -11. The product is formed in 64 bits so that it cannot
// overflow. The denominator must be positive.
int MulDiv(int nNumber, int nNumerator, int nDenominator)
{
    const long long n = static_cast<long long>(nNumber) * nNumerator;
    const long long nHalf = nDenominator / 2;
    return static_cast<int>(n >= 0 ? (n + nHalf) / nDenominator : (n - nHalf) / nDenominator);
}

// The new widget belongs to pParent. Id and geometry are left to Build, which must have set the
// parent's font already, since labels and lists measure with it.
QWidget* CreateControl(QWidget* pParent, const ControlTemplate& ctl)
{
    const QString strText = QString::fromUtf8(ctl.szText);
    switch (ctl.eKind) {
    case ControlKind::GroupBox: {
        auto* p = new CGroupBox(strText, pParent);
        p->setFocusPolicy(Qt::NoFocus);
        return p;
    }
    case ControlKind::Label: {
        auto* p = new QLabel(strText, pParent);
        p->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Static text wraps at word ends, where its box has room for a
        // second line; a one-line box shows its line whole instead.
        const QFontMetrics metrics(pParent->font());
        // With a character height of 14, a box 8 units high is 14 pixels and stays on one line,
        // while one of 16 units is 28 pixels and wraps.
        p->setWordWrap(MapDialogRect(BaseUnitsFor(pParent->font()), 0, 0, ctl.cx, ctl.cy).height() >=
                       2 * metrics.height());
        // Keeps text that looks like markup from being shown as rich text.
        p->setTextFormat(Qt::PlainText);
        return p;
    }
    case ControlKind::Icon: {
        auto* p = new QLabel(pParent);
        p->setPixmap(AppIcon().pixmap(32, 32));
        p->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return p;
    }
    case ControlKind::PushButton: {
        auto* p = new QPushButton(strText, pParent);
        // Only a template's default button takes Enter; the dialogs decide
        // what Enter does everywhere else.
        p->setAutoDefault(false);
        p->setDefault((ctl.nStyle & CS_DEFAULT) != 0);
        return p;
    }
    case ControlKind::RadioButton:
        return new QRadioButton(strText, pParent);
    case ControlKind::Edit: {
        auto* p = new QLineEdit(strText, pParent);
        if (ctl.nStyle & CS_READONLY) {
            p->setReadOnly(true);
            // A read-only edit box shows the face colour, as on Windows.
            QPalette palette = p->palette();
            palette.setBrush(QPalette::Base, palette.brush(QPalette::Window));
            p->setPalette(palette);
        }
        return p;
    }
    case ControlKind::ComboBox: {
        auto* p = new QComboBox(pParent);
        p->setInsertPolicy(QComboBox::InsertAtBottom);
        return p;
    }
    case ControlKind::IpAddress:
        return new CIpAddressCtrl(pParent);
    case ControlKind::Tab:
        return new CTabCtrl(pParent);
    case ControlKind::Progress: {
        auto* p = new QProgressBar(pParent);
        p->setRange(0, 100);
        p->setValue(0);
        p->setTextVisible(false);
        return p;
    }
    case ControlKind::ListView: {
        auto* p = new QTableWidget(pParent);
        p->verticalHeader()->hide();
        p->setShowGrid(false);
        p->setEditTriggers(QAbstractItemView::NoEditTriggers);
        p->setWordWrap(false);
        p->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        p->horizontalHeader()->setHighlightSections(false);
        p->verticalHeader()->setDefaultSectionSize(QFontMetrics(pParent->font()).height() + 4);
        return p;
    }
    }
    // A kind without a case still yields a widget, so Build never handles a null pointer.
    return new QWidget(pParent);
}

} // namespace

QFont TemplateFont(const char* /*szFace*/, int nPointSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK KR")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(nPointSize);
    return font;
}

QFont DefaultDialogFont() { return TemplateFont("MS Shell Dlg", 8); }

// The sum over 52 letters divided by 26 is twice the average width; adding 1 and halving rounds
// it. For 338 pixels: 13, then 14 / 2 = 7.
DialogUnits BaseUnitsFor(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int nLetters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(nLetters / 26 + 1) / 2, metrics.height()};
}

// Each value is rounded alone, so a mapped right edge can differ from the mapped sum. With cxBase
// 7, x = 2 and cx = 2 give 4 + 4 = 8, but 4 units map to 7.
QRect MapDialogRect(const DialogUnits& units, int x, int y, int cx, int cy)
{
    return QRect(MulDiv(x, units.cxBase, 4), MulDiv(y, units.cyBase, 8), MulDiv(cx, units.cxBase, 4),
                 MulDiv(cy, units.cyBase, 8));
}

// Returns 0 for a null widget and for one without an id.
int ControlId(const QWidget* pWidget)
{
    const QVariant id = pWidget ? pWidget->property(kControlIdProperty) : QVariant();
    return id.isValid() ? id.toInt() : 0;
}

// Searches all levels below pRoot, not pRoot itself; the first match is returned.
QWidget* FindControl(const QWidget* pRoot, int nId)
{
    if (!pRoot)
        return nullptr;
    for (QWidget* pChild : pRoot->findChildren<QWidget*>()) {
        const QVariant id = pChild->property(kControlIdProperty);
        if (id.isValid() && id.toInt() == nId)
            return pChild;
    }
    return nullptr;
}

// Does nothing for null or for a widget that is no button.
void SetCheck(QWidget* pButton, bool bChecked)
{
    auto* pAbstract = qobject_cast<QAbstractButton*>(pButton);
    if (!pAbstract)
        return;
    // Checking from the code leaves the other radios of the group as they
    // are, as on Windows; only the technician's click switches them over.
    const bool bExclusive = pAbstract->autoExclusive();
    // While auto-exclusive, Qt would also refuse to uncheck the group's checked radio. The former
    // setting is put back afterwards, so other buttons keep theirs.
    pAbstract->setAutoExclusive(false);
    pAbstract->setChecked(bChecked);
    pAbstract->setAutoExclusive(bExclusive);
}

bool IsChecked(const QWidget* pButton)
{
    auto* pAbstract = qobject_cast<const QAbstractButton*>(pButton);
    return pAbstract && pAbstract->isChecked();
}

void CDialogControls::Build(QWidget* pDialog, const DialogTemplate& dlg)
{
    const QFont font = TemplateFont(dlg.szFontFace, dlg.nPointSize);
    pDialog->setFont(font);
    m_units = BaseUnitsFor(font);
    if (dlg.szCaption && *dlg.szCaption)
        pDialog->setWindowTitle(QString::fromUtf8(dlg.szCaption));
    m_dialogSize = MapDialogRect(m_units, 0, 0, dlg.cx, dlg.cy).size();
    pDialog->resize(m_dialogSize);

    m_entries.clear();
    for (size_t i = 0; i < dlg.nControls; ++i) {
        const ControlTemplate& ctl = dlg.pControls[i];
        QWidget* pWidget = CreateControl(pDialog, ctl);
        pWidget->setProperty(kControlIdProperty, ctl.nId);
        // Controls with an id of 0 or less get the property but no object name.
        if (ctl.nId > 0)
            pWidget->setObjectName(QStringLiteral("control%1").arg(ctl.nId));
        QRect rc = MapDialogRect(m_units, ctl.x, ctl.y, ctl.cx, ctl.cy);
        if (auto* pCombo = qobject_cast<QComboBox*>(pWidget)) {
            // A drop-down's template height is that of its open list; the
            // closed box is as high as the style draws it.
            const int nBoxHeight = pCombo->sizeHint().height();
            const int nItem = QFontMetrics(font).height() + 2;
            // A template height of 100 pixels with a box of 22 and rows of 16 gives 78 / 16 = 4
            // visible rows; at least one is kept.
            pCombo->setMaxVisibleItems(std::max(1, (rc.height() - nBoxHeight) / nItem));
            rc.setHeight(std::min(rc.height(), nBoxHeight));
        }
        pWidget->setGeometry(rc);
        // The entry points into the template's own array, so the template must outlive this
        // object.
        m_entries.push_back({&ctl, pWidget});
    }
}

// Returns the first control in template order with the id, or nullptr.
QWidget* CDialogControls::Item(int nId) const
{
    for (const Entry& entry : m_entries)
        if (entry.pTemplate->nId == nId)
            return entry.pWidget;
    return nullptr;
}
