#pragma once
// What both tab pages need to serve their exchange from the widgets: the
// message boxes the exchange asks for (from either thread), and Enter and
// Escape kept from closing anything.
#include "dialog/UiCaller.h"
#include "pages/ControlView.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <string>
#include <vector>

class QMessageBox;
class QWidget;

// A message box as the program shows them: the program's title, and the
// kind's icon and buttons.
QMessageBox* CreateMessageBox(QWidget* pParent, const QString& strText, BoxKind eKind);
inline QMessageBox* CreateMessageBox(QWidget* pParent, const QString& strText, bool bYesNo)
{
    return CreateMessageBox(pParent, strText, bYesNo ? BoxKind::Question : BoxKind::Warning);
}
// Modal on the calling (UI) thread; true for OK or Yes.
bool ExecMessageBox(QWidget* pParent, const QString& strText, BoxKind eKind);
inline bool ExecMessageBox(QWidget* pParent, const QString& strText, bool bYesNo)
{
    return ExecMessageBox(pParent, strText, bYesNo ? BoxKind::Question : BoxKind::Warning);
}

// Swallows key presses of Enter and Escape aimed at pRoot or a widget in it,
// so that neither closes the window they are in.
class CEnterEscapeFilter : public QObject {
public:
    explicit CEnterEscapeFilter(QWidget* pRoot);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void Watch(QObject* pObject);

    QWidget* m_pRoot;
};

// The boxes of one page. From the UI thread a box is modal there; from the
// worker it is opened on the UI thread and only the worker waits for it.
class CPageBoxes {
public:
    CPageBoxes(QWidget* pPage, CUiCaller& caller) : m_pPage(pPage), m_caller(caller) {}

    // szText is UTF-8. True for OK or Yes.
    bool Show(const char* szText, BoxKind eKind);
    // The page is going away: no more boxes, the open ones are closed and a
    // worker waiting in one gets "No".
    void Shutdown();

private:
    QWidget* m_pPage;
    CUiCaller& m_caller;
    std::vector<QPointer<QMessageBox>> m_open;
};
