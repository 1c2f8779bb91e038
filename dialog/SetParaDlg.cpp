#include "dialog/SetParaDlg.h"

#include "dialog/PageSupport.h"
#include "res/Resource.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

CSetParaDlg::CSetParaDlg(QWidget* pParent) : QDialog(pParent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    m_controls.Build(this, *FindDialogTemplate(IDD_SETPARA));
    setFixedSize(m_controls.DialogSize());
    connect(m_controls.ItemAs<QPushButton>(IDC_BUTTON_HEXOK), &QPushButton::clicked, this, &CSetParaDlg::OnClickedHexOk);
    connect(m_controls.ItemAs<QPushButton>(IDC_BUTTON_DECOK), &QPushButton::clicked, this, &CSetParaDlg::OnClickedDecOk);
    connect(m_controls.ItemAs<QPushButton>(IDC_BUTTON_CANCEL), &QPushButton::clicked, this,
            &CSetParaDlg::OnClickedCancel);
}

void CSetParaDlg::showEvent(QShowEvent* pEvent)
{
    // The page sets address and value after building the dialog and before
    // showing it.
    if (!m_bInitDone) {
        m_bInitDone = true;
        OnInitDialog();
    }
    QDialog::showEvent(pEvent);
}

void CSetParaDlg::OnInitDialog()
{
    m_logic.OnInitDialog(m_dwAddress, m_dwValue);
    m_controls.Item(IDC_EDIT_SETHEX)->setFocus();
}

void CSetParaDlg::OnClickedHexOk() { AcceptBox(IDC_EDIT_SETHEX, RegisterValueBox::Hex); }

void CSetParaDlg::OnClickedDecOk() { AcceptBox(IDC_EDIT_SETDEC, RegisterValueBox::Dec); }

void CSetParaDlg::AcceptBox(int nBoxId, RegisterValueBox eBox)
{
    if (m_logic.OnClickedOk(eBox)) {
        accept();
        return;
    }
    auto* pBox = m_controls.ItemAs<QLineEdit>(nBoxId);
    pBox->setFocus();
    pBox->selectAll();
}

void CSetParaDlg::OnClickedCancel() { reject(); }

void CSetParaDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // No button is the default: Enter in a value box is that box's OK, on a
    // button it presses the button. Elsewhere (the read-only address box) it
    // does nothing, so that no value is written that was not asked for.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        QWidget* pFocus = focusWidget();
        if (auto* pButton = qobject_cast<QPushButton*>(pFocus))
            pButton->click();
        else if (pFocus == m_controls.Item(IDC_EDIT_SETHEX))
            OnClickedHexOk();
        else if (pFocus == m_controls.Item(IDC_EDIT_SETDEC))
            OnClickedDecOk();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
