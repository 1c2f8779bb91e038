/*
 * Lets clicks, arrow keys and the wheel pass a veto before Qt may change the tab, and paints the
 * page frame under the strip. Changes by the owner's own calls skip the veto and run under
 * m_bSilent, which keeps SelChange for changes made on the strip. The strip is in no layout, so it
 * is sized by hand after an insertion and on a resize.
 */
#include "dialog/TabCtrl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QWheelEvent>

void CTabStrip::mousePressEvent(QMouseEvent* pEvent)
{
    // tabAt() gives -1 beside the tabs. Such presses, and those on the current tab, go on without
    // asking the handler.
    if (pEvent->button() == Qt::LeftButton && tabAt(pEvent->position().toPoint()) >= 0 &&
        tabAt(pEvent->position().toPoint()) != currentIndex() && Refuses()) {
        pEvent->accept();
        return;
    }
    QTabBar::mousePressEvent(pEvent);
}

void CTabStrip::keyPressEvent(QKeyEvent* pEvent)
{
    switch (pEvent->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
        if (Refuses()) {
            pEvent->accept();
            return;
        }
        break;
    default:
        break;
    }
    QTabBar::keyPressEvent(pEvent);
}

void CTabStrip::wheelEvent(QWheelEvent* pEvent)
{
    if (Refuses()) {
        pEvent->accept();
        return;
    }
    QTabBar::wheelEvent(pEvent);
}

CTabCtrl::CTabCtrl(QWidget* pParent) : QWidget(pParent), m_pStrip(new CTabStrip(this))
{
    m_pStrip->setDrawBase(false);
    m_pStrip->setExpanding(false);
    m_pStrip->setUsesScrollButtons(false);
    connect(m_pStrip, &QTabBar::currentChanged, this, [this](int) {
        if (!m_bSilent)
            emit SelChange();
    });
}

int CTabCtrl::InsertItem(int nIndex, const QString& strText)
{
    // The first tab inserted becomes current, which Qt reports as a change; the flag keeps that
    // from the owner.
    m_bSilent = true;
    const int n = m_pStrip->insertTab(nIndex, strText);
    m_bSilent = false;
    m_pStrip->resize(m_pStrip->sizeHint().boundedTo(size()));
    return n;
}

void CTabCtrl::DeleteAllItems()
{
    m_bSilent = true;
    while (m_pStrip->count() > 0)
        m_pStrip->removeTab(0);
    m_bSilent = false;
}

int CTabCtrl::GetCurSel() const { return m_pStrip->currentIndex(); }

void CTabCtrl::SetCurSel(int nIndex)
{
    m_bSilent = true;
    m_pStrip->setCurrentIndex(nIndex);
    m_bSilent = false;
}

void CTabCtrl::paintEvent(QPaintEvent*)
{
    // The frame of the page area, joined to the tab strip.
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame option;
    option.initFrom(this);
    option.shape = QTabBar::RoundedNorth;
    option.tabBarSize = m_pStrip->size();
    // One pixel of overlap joins frame and strip: a strip 24 high in a control of 200 gives y = 23
    // and height 177, still ending at 200.
    option.rect = QRect(0, m_pStrip->height() - 1, width(), height() - m_pStrip->height() + 1);
    option.tabBarRect = m_pStrip->geometry();
    painter.drawPrimitive(QStyle::PE_FrameTabWidget, option);
}

void CTabCtrl::resizeEvent(QResizeEvent* pEvent)
{
    m_pStrip->resize(m_pStrip->sizeHint().boundedTo(size()));
    QWidget::resizeEvent(pEvent);
}
