#pragma once
// The device selection dialog (template 134), run once before the main window
// shows its pages: which board the firmware is for. The widgets; the radio
// checked and the device it names are pages/DeviceSelection's.
#include "dialog/DialogBuilder.h"
#include "dialog/QtControlView.h"

#include <QDialog>

class CSelectDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSelectDlg(QWidget* pParent = nullptr);

    // Index of the checked radio button: 0 K60(HEX), 1 K10(non-OS), 2 K60(BIN).
    int m_nDevice = 0;
    QWidget* Control(int nId) const { return m_controls.Item(nId); }

    void OnClickedOk();

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    CDialogControls m_controls;
    CQtControlView m_view{this, m_controls};
};
