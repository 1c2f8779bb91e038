#pragma once
// A tab control after the Windows one: a strip of tabs over a framed area in
// which the owner places its pages itself. The owner may refuse a change of
// tab before it happens; a refused click leaves the current tab in front.
#include <QTabBar>
#include <QWidget>

#include <functional>

class CTabStrip : public QTabBar {
public:
    using QTabBar::QTabBar;
    // Asked before the technician changes the tab; true refuses the change.
    std::function<bool()> m_fnSelChanging;

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;

private:
    bool Refuses() const { return m_fnSelChanging && m_fnSelChanging(); }
};

class CTabCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CTabCtrl(QWidget* pParent = nullptr);

    int InsertItem(int nIndex, const QString& strText);
    void DeleteAllItems();
    int GetCurSel() const;
    void SetCurSel(int nIndex); // no change notification, as on Windows
    CTabStrip* Strip() const { return m_pStrip; }
    // Asked before the technician changes the tab; true refuses the change.
    void SetSelChangingHandler(std::function<bool()> fn) { m_pStrip->m_fnSelChanging = std::move(fn); }

signals:
    void SelChange();

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    CTabStrip* m_pStrip;
    bool m_bSilent = false;
};
