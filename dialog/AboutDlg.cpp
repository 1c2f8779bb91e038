/*
 * Builds the About box from its template as a window of fixed size with a title bar and close
 * button; its OK button accepts the dialog.
 */
#include "dialog/AboutDlg.h"

#include "res/Resource.h"

#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    m_controls.Build(this, *FindDialogTemplate(IDD_ABOUTBOX));
    setFixedSize(m_controls.DialogSize());
    connect(m_controls.ItemAs<QPushButton>(IDOK), &QPushButton::clicked, this, &QDialog::accept);
}
