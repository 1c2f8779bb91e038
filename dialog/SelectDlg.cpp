#include "dialog/SelectDlg.h"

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
                [this] { m_nDevice = CheckedIndex(); });
    connect(m_controls.ItemAs<QPushButton>(IDC_BUTTON_SELECT_OK), &QPushButton::clicked, this,
            &CSelectDlg::OnClickedOk);
}

void CSelectDlg::showEvent(QShowEvent* pEvent)
{
    // The radio of m_nDevice is checked when the dialog opens.
    const int nIndex = m_nDevice >= 0 && m_nDevice < 3 ? m_nDevice : 0;
    SetCheck(m_controls.Item(kRadios[nIndex]), true);
    QDialog::showEvent(pEvent);
}

int CSelectDlg::CheckedIndex() const
{
    for (int i = 0; i < 3; ++i)
        if (IsChecked(m_controls.Item(kRadios[i])))
            return i;
    return -1;
}

void CSelectDlg::OnClickedOk()
{
    m_nDevice = CheckedIndex();
    accept();
}
