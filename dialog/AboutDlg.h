/*
 * A dialog that builds its widgets from a template and finds them by control id.
 */
#pragma once
// The About box (template 100).
#include "dialog/DialogBuilder.h"

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* pParent = nullptr);
    QWidget* Control(int nId) const { return m_controls.Item(nId); }

private:
    CDialogControls m_controls;
};
