#include "dialog/SetParaDlg.h"

#include "dialog/PageSupport.h"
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
    AcceptBox(IDC_EDIT_SETHEX, 16, QStringLiteral("Enter 1 to 4 hexadecimal digits (0x0000 to 0xFFFF)."));
}

void CSetParaDlg::OnClickedDecOk()
{
    AcceptBox(IDC_EDIT_SETDEC, 10, QStringLiteral("Enter a decimal value from -32768 to 65535."));
}

void CSetParaDlg::AcceptBox(int nBoxId, int nBase, const QString& strAccepted)
{
    auto* pBox = m_controls.ItemAs<QLineEdit>(nBoxId);
    uint16_t wValue = 0;
    if (!ParseRegisterValue(pBox->text().toUtf8().constData(), nBase, wValue)) {
        // Nothing is written: the technician corrects the box and tries again.
        ExecMessageBox(this, strAccepted, false);
        pBox->setFocus();
        pBox->selectAll();
        return;
    }
    m_dwValue = wValue;
    accept();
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
