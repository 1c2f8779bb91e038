/*
 * Builds and runs message boxes, and swallows Enter and Escape within one window. On the UI thread
 * a box runs modally in place. For a worker, CPageBoxes::Show has the box built through the
 * CUiCaller, and the box's finished signal delivers the answer the worker waits for. Boxes opened
 * that way stay in m_open so that Shutdown can delete them.
 */
#include "dialog/PageSupport.h"

#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QMessageBox>

#include <algorithm>

QMessageBox* CreateMessageBox(QWidget* pParent, const QString& strText, BoxKind eKind)
{
    const QMessageBox::Icon eIcon = eKind == BoxKind::Question      ? QMessageBox::Question
                                    : eKind == BoxKind::Information ? QMessageBox::Information
                                                                    : QMessageBox::Warning;
    auto* pBox = new QMessageBox(eIcon, QGuiApplication::applicationDisplayName(), strText,
                                 eKind == BoxKind::Question ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                                 pParent);
    // Plain text keeps a message holding "<" or "&" from being read as markup.
    pBox->setTextFormat(Qt::PlainText);
    return pBox;
}

bool ExecMessageBox(QWidget* pParent, const QString& strText, BoxKind eKind)
{
    QMessageBox* pBox = CreateMessageBox(pParent, strText, eKind);
    const int nResult = pBox->exec();
    delete pBox;
    // Closing a box counts as its escape button: No for a question, but OK where OK is the only
    // button.
    return nResult == QMessageBox::Ok || nResult == QMessageBox::Yes;
}

CEnterEscapeFilter::CEnterEscapeFilter(QWidget* pRoot) : m_pRoot(pRoot) { Watch(pRoot); }

void CEnterEscapeFilter::Watch(QObject* pObject)
{
    // Only the widgets of the window are watched, so events for anything
    // else (the workers' queued calls among them) never pass through here.
    if (!pObject->isWidgetType())
        return;
    pObject->removeEventFilter(this);
    pObject->installEventFilter(this);
    for (QObject* pChild : pObject->children())
        Watch(pChild);
}

bool CEnterEscapeFilter::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // A widget added later is watched with its children; false lets the event go on to its
    // receiver.
    if (pEvent->type() == QEvent::ChildAdded) {
        Watch(static_cast<QChildEvent*>(pEvent)->child());
        return false;
    }
    if (pEvent->type() != QEvent::KeyPress)
        return false;
    const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
    if (nKey != Qt::Key_Return && nKey != Qt::Key_Enter && nKey != Qt::Key_Escape)
        return false;
    // Popups (a combo box's list) and other windows keep their keys.
    auto* pWidget = static_cast<QWidget*>(pWatched);
    // isAncestorOf is false for the widget itself, hence the first test, and for a widget in
    // another window, which leaves popups their keys.
    return pWidget == m_pRoot || m_pRoot->isAncestorOf(pWidget);
}

bool CPageBoxes::Show(const char* szText, BoxKind eKind)
{
    if (m_caller.IsUiThread())
        return ExecMessageBox(m_pPage->window(), QString::fromUtf8(szText), eKind);
    // The text crosses as bytes; the box's string is made on the UI thread.
    const int nAnswer = m_caller.CallAsync(
        [this, strText = std::string(szText), eKind](std::function<void(int)> fnDone) {
            QMessageBox* pBox = CreateMessageBox(m_pPage->window(), QString::fromStdString(strText), eKind);
            pBox->setAttribute(Qt::WA_DeleteOnClose);
            pBox->setWindowModality(Qt::ApplicationModal);
            QObject::connect(pBox, &QDialog::finished, &m_caller, [fnDone](int nResult) {
                fnDone(nResult == QMessageBox::Ok || nResult == QMessageBox::Yes ? 1 : 0);
            });
            // A closed box deletes itself and its QPointer turns null; dropping those keeps the
            // list to open boxes.
            m_open.erase(std::remove_if(m_open.begin(), m_open.end(), [](const auto& p) { return p.isNull(); }),
                         m_open.end());
            m_open.emplace_back(pBox);
            pBox->show();
        },
        0);
    return nAnswer != 0;
}

void CPageBoxes::Shutdown()
{
    m_caller.Release();
    for (const QPointer<QMessageBox>& pBox : m_open)
        delete pBox.data();
    m_open.clear();
}
