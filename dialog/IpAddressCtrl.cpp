#include "dialog/IpAddressCtrl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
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
                m_pFields[i + 1]->setFocus();
                m_pFields[i + 1]->selectAll();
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

bool CIpAddressCtrl::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::KeyPress) {
        auto* pKey = static_cast<QKeyEvent*>(pEvent);
        for (int i = 0; i < 4; ++i) {
            if (pWatched != m_pFields[i])
                continue;
            // A dot, or moving past a field's edge, goes to the neighbour.
            // A dot in a field still empty stays there.
            const bool bNext = (pKey->key() == Qt::Key_Period && !m_pFields[i]->text().isEmpty()) ||
                               (pKey->key() == Qt::Key_Right && m_pFields[i]->cursorPosition() == m_pFields[i]->text().size());
            const bool bPrev = (pKey->key() == Qt::Key_Left || pKey->key() == Qt::Key_Backspace) &&
                               m_pFields[i]->cursorPosition() == 0 && !m_pFields[i]->hasSelectedText();
            if (bNext && i < 3) {
                ClampField(i);
                m_pFields[i + 1]->setFocus();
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
        }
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
