#include "dialog/SelectDlg.h"

#include "pages/DeviceSelection.h"
#include "res/Resource.h"

#include <QPushButton>
#include <QRadioButton>

namespace {
const int kRadios[] = {IDC_RADIO_K60HEX, IDC_RADIO_K10, IDC_RADIO_K60BIN};
}

CSelectDlg::CSelectDlg(QWidget* pParent) : QDialog(pParent)
{
    // A caption but no system menu, so no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_controls.Build(this, *FindDialogTemplate(IDD_SELECT));
    setFixedSize(m_controls.DialogSize());
    for (int nId : kRadios)
        connect(m_controls.ItemAs<QRadioButton>(nId), &QRadioButton::clicked, this,
                [this] { m_nDevice = CheckedDevice(m_view); });
    connect(m_controls.ItemAs<QPushButton>(IDC_BUTTON_SELECT_OK), &QPushButton::clicked, this,
            &CSelectDlg::OnClickedOk);
}

void CSelectDlg::showEvent(QShowEvent* pEvent)
{
    // The radio of m_nDevice is checked when the dialog opens.
    CheckDeviceRadio(m_view, m_nDevice);
    QDialog::showEvent(pEvent);
}

void CSelectDlg::OnClickedOk()
{
    m_nDevice = CheckedDevice(m_view);
    accept();
}
