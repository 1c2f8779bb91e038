#include "dialog/SetParaDlg.h"

#include "monitor/LenientNumber.h"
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
    m_controls.ItemAs<QLineEdit>(IDC_EDIT_SETADDRESS)->setText(QString::asprintf("0x%04X", m_dwAddress));
    m_controls.ItemAs<QLineEdit>(IDC_EDIT_SETHEX)->setText(QString::asprintf("0x%04X", m_dwValue));
    m_controls.ItemAs<QLineEdit>(IDC_EDIT_SETDEC)->setText(QString::asprintf("%d", static_cast<int>(m_dwValue)));
    m_controls.Item(IDC_EDIT_SETHEX)->setFocus();
}

void CSetParaDlg::OnClickedHexOk()
{
    m_dwValue = ParseLenient(m_controls.ItemAs<QLineEdit>(IDC_EDIT_SETHEX)->text().toLatin1().constData(), 16);
    accept();
}

void CSetParaDlg::OnClickedDecOk()
{
    m_dwValue = ParseLenient(m_controls.ItemAs<QLineEdit>(IDC_EDIT_SETDEC)->text().toLatin1().constData(), 10);
    accept();
}

void CSetParaDlg::OnClickedCancel() { reject(); }

void CSetParaDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // No button is the default: Enter in a box accepts the dialog as it was
    // opened; on a button it presses that button.
    if ((pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter)) {
        if (auto* pButton = qobject_cast<QPushButton*>(focusWidget()))
            pButton->click();
        else
            accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
