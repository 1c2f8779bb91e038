#include "dialog/IpAddressCtrl.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpressionValidator>

#include <algorithm>

CIpAddressCtrl::CIpAddressCtrl(QWidget* pParent) : QFrame(pParent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* pValidator = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), this);
    for (int i = 0; i < 4; ++i) {
        QLineEdit* pField = new QLineEdit(this);
        pField->setFrame(false);
        pField->setAlignment(Qt::AlignCenter);
        pField->setMaxLength(3);
        pField->setValidator(pValidator);
        pField->installEventFilter(this);
        pField->setObjectName(QStringLiteral("field%1").arg(i));
        m_pFields[i] = pField;
        connect(pField, &QLineEdit::textEdited, this, [this, i](const QString& strText) {
            // A full field moves on to the next, as typing an address expects.
            if (strText.size() == 3 && i < 3) {
                ClampField(i);
                MoveTo(i + 1);
                m_pFields[i + 1]->selectAll();
                // The technician typing a whole address types a dot here too.
                m_nAdvancedTo = i + 1;
            }
            emit FieldChanged(i);
        });
        connect(pField, &QLineEdit::editingFinished, this, [this, i] { ClampField(i); });
    }
    for (int i = 0; i < 3; ++i) {
        QLabel* pDot = new QLabel(QStringLiteral("."), this);
        pDot->setAlignment(Qt::AlignCenter);
        m_pDots[i] = pDot;
    }
    setFocusProxy(m_pFields[0]);
}

CIpAddressCtrl::~CIpAddressCtrl()
{
    // The fields are deleted later, by the widget part of this object, and a
    // field that has the focus loses it then (editing finished, focus out):
    // nothing of theirs may reach the control once its own part is gone.
    for (QLineEdit* pField : m_pFields) {
        pField->removeEventFilter(this);
        disconnect(pField, nullptr, this, nullptr);
    }
}

void CIpAddressCtrl::SetAddress(uint32_t dwAddress)
{
    for (int i = 0; i < 4; ++i)
        m_pFields[i]->setText(QString::number((dwAddress >> (24 - 8 * i)) & 0xFF));
}

int CIpAddressCtrl::GetAddress(uint32_t& dwAddress) const
{
    dwAddress = 0;
    int nFilled = 0;
    for (int i = 0; i < 4; ++i) {
        const QString strText = m_pFields[i]->text();
        uint32_t dwField = 0;
        if (!strText.isEmpty()) {
            ++nFilled;
            dwField = std::min(strText.toUInt(), 255u);
        }
        dwAddress |= dwField << (24 - 8 * i);
    }
    return nFilled;
}

void CIpAddressCtrl::ClampField(int nIndex)
{
    QLineEdit* pField = m_pFields[nIndex];
    if (!pField->text().isEmpty() && pField->text().toUInt() > 255) {
        pField->setText(QStringLiteral("255"));
        emit FieldChanged(nIndex);
    }
}

bool CIpAddressCtrl::PasteAddress(const QString& strText)
{
    static const QRegularExpression reAddress(
        QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch match = reAddress.match(strText.trimmed());
    if (!match.hasMatch())
        return false;
    for (int i = 0; i < 4; ++i) {
        m_pFields[i]->setText(match.captured(i + 1));
        ClampField(i);
        emit FieldChanged(i);
    }
    m_nAdvancedTo = -1;
    m_nRunStart = -1;
    m_pFields[3]->setFocus();
    m_pFields[3]->end(false);
    return true;
}

void CIpAddressCtrl::MoveTo(int nIndex)
{
    m_bMoving = true;
    m_pFields[nIndex]->setFocus();
    m_bMoving = false;
}

void CIpAddressCtrl::RestartRunAtFirstField()
{
    const int nTyped = 4 - m_nRunStart;
    QString strTyped[4];
    for (int i = 0; i < nTyped; ++i)
        strTyped[i] = m_pFields[m_nRunStart + i]->text();
    // The fields after those typed held the old address: blank, they show
    // what is still to come.
    for (int i = 0; i < 4; ++i) {
        m_pFields[i]->setText(strTyped[i]);
        ClampField(i);
        emit FieldChanged(i);
    }
    m_nRunStart = 0;
    m_nAdvancedTo = -1;
    MoveTo(nTyped);
    m_pFields[nTyped]->selectAll();
}

void CIpAddressCtrl::PasteInto(int nIndex)
{
    // A whole address fills the four fields; anything else is an ordinary
    // paste into the field, which its validator checks.
    if (!PasteAddress(QGuiApplication::clipboard()->text()))
        m_pFields[nIndex]->paste();
}

QAction* CIpAddressCtrl::FindPasteAction(QMenu* pMenu)
{
    // Newer Qt names the entry; older Qt only shows the paste keys after its
    // text. Not found, the entry keeps the ordinary paste.
    const QString strKeys = QLatin1Char('\t') + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction* pAction : pMenu->actions())
        if (pAction->objectName() == QLatin1String("edit-paste") || pAction->text().endsWith(strKeys))
            return pAction;
    return nullptr;
}

bool CIpAddressCtrl::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    int i = 0;
    while (i < 4 && pWatched != m_pFields[i])
        ++i;
    if (i == 4)
        return QFrame::eventFilter(pWatched, pEvent);
    QLineEdit* pField = m_pFields[i];

    switch (pEvent->type()) {
    case QEvent::KeyPress: {
        auto* pKey = static_cast<QKeyEvent*>(pEvent);
        // A modifier alone (the Shift some layouts need for the dot) types
        // nothing and ends nothing.
        const int nKey = pKey->key();
        if (nKey == Qt::Key_Shift || nKey == Qt::Key_Control || nKey == Qt::Key_Alt || nKey == Qt::Key_AltGr ||
            nKey == Qt::Key_Meta)
            break;
        // The dot right after a move to the next field made by a full field
        // is that move, not a second one.
        const bool bAdvanced = m_nAdvancedTo == i;
        m_nAdvancedTo = -1;
        if (pKey->key() == Qt::Key_Period && bAdvanced)
            return true;
        // Anything but digits and dots ends the typing of an address.
        if (nKey != Qt::Key_Period && (nKey < Qt::Key_0 || nKey > Qt::Key_9))
            m_nRunStart = -1;
        // A dot after the last field's digits, in typing that began in a
        // later field than the first: more fields than that one had after
        // it, so a whole address, which goes from the first field on.
        if (nKey == Qt::Key_Period && i == 3 && m_nRunStart > 0 && !pField->text().isEmpty()) {
            RestartRunAtFirstField();
            return true;
        }
        if (pKey->matches(QKeySequence::Paste)) {
            PasteInto(i);
            return true;
        }
        // A dot, or moving past a field's edge, goes to the neighbour.
        // A dot in a field still empty stays there.
        const bool bNext = (pKey->key() == Qt::Key_Period && !pField->text().isEmpty()) ||
                           (pKey->key() == Qt::Key_Right && pField->cursorPosition() == pField->text().size());
        const bool bPrev = (pKey->key() == Qt::Key_Left || pKey->key() == Qt::Key_Backspace) &&
                           pField->cursorPosition() == 0 && !pField->hasSelectedText();
        if (bNext && i < 3) {
            ClampField(i);
            MoveTo(i + 1);
            m_pFields[i + 1]->selectAll();
            return true;
        }
        if (bPrev && i > 0) {
            m_pFields[i - 1]->setFocus();
            m_pFields[i - 1]->setCursorPosition(m_pFields[i - 1]->text().size());
            return true;
        }
        if (pKey->key() == Qt::Key_Period)
            return true;
        break;
    }
    case QEvent::FocusIn: {
        // Tab or a click begins the typing of a field, or of a whole address,
        // over its digits; the control's own moves carry that typing on.
        const Qt::FocusReason eReason = static_cast<QFocusEvent*>(pEvent)->reason();
        if (m_bMoving)
            break;
        if (eReason == Qt::MouseFocusReason) {
            m_nClickedInto = i;
            m_nRunStart = i;
        } else if (eReason == Qt::TabFocusReason || eReason == Qt::BacktabFocusReason) {
            m_nRunStart = i;
        } else {
            m_nRunStart = -1;
        }
        break;
    }
    case QEvent::FocusOut:
    case QEvent::MouseButtonPress:
        // Elsewhere or clicked: the next dot is the technician's own.
        if (m_nAdvancedTo == i)
            m_nAdvancedTo = -1;
        if (pEvent->type() == QEvent::FocusOut) {
            m_nClickedInto = -1;
        } else if (m_nClickedInto != i) {
            // A click into the field being edited places the caret among
            // its digits, to edit them.
            m_nRunStart = -1;
        }
        break;
    case QEvent::MouseButtonRelease:
        // The click that brought the focus selects the field's digits, as
        // Tab does, so that typing replaces them: a full field would refuse
        // every digit. Selected after the field's own handling, which leaves
        // a dragged selection as it is.
        if (m_nClickedInto != i)
            break;
        m_nClickedInto = -1;
        if (static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton) {
            static_cast<QObject*>(pField)->event(pEvent);
            if (!pField->hasSelectedText())
                pField->selectAll();
            return true;
        }
        break;
    case QEvent::ContextMenu: {
        // The field's own menu, its Paste taking a whole address as the keys do.
        QMenu* pMenu = pField->createStandardContextMenu();
        if (QAction* pPaste = FindPasteAction(pMenu)) {
            pPaste->disconnect();
            connect(pPaste, &QAction::triggered, this, [this, i] { PasteInto(i); });
        }
        pMenu->setAttribute(Qt::WA_DeleteOnClose);
        pMenu->popup(static_cast<QContextMenuEvent*>(pEvent)->globalPos());
        return true;
    }
    default:
        break;
    }
    return QFrame::eventFilter(pWatched, pEvent);
}

void CIpAddressCtrl::changeEvent(QEvent* pEvent)
{
    // A disabled control greys its whole face, as an edit box does.
    if (pEvent->type() == QEvent::EnabledChange)
        setBackgroundRole(isEnabled() ? QPalette::Base : QPalette::Window);
    QFrame::changeEvent(pEvent);
}

void CIpAddressCtrl::resizeEvent(QResizeEvent* pEvent)
{
    LayoutFields();
    QFrame::resizeEvent(pEvent);
}

void CIpAddressCtrl::LayoutFields()
{
    const QRect rc = contentsRect();
    const int nDot = fontMetrics().horizontalAdvance(QLatin1Char('.')) + 2;
    const int nField = (rc.width() - 3 * nDot) / 4;
    int x = rc.left();
    for (int i = 0; i < 4; ++i) {
        m_pFields[i]->setGeometry(x, rc.top(), nField, rc.height());
        x += nField;
        if (i < 3) {
            m_pDots[i]->setGeometry(x, rc.top(), nDot, rc.height());
            x += nDot;
        }
    }
}
