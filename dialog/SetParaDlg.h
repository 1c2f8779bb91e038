#pragma once
// The register write dialog (template 132): the register's address, its value
// in hexadecimal and in decimal, and HEX OK / DEC OK, each reading only its
// own box; a box holding no register value is refused with a message and the
// dialog stays open. It sends nothing; the parameter page does.
#include "dialog/DialogBuilder.h"
#include "dialog/QtControlView.h"
#include "pages/RegisterWriteLogic.h"

#include <QDialog>

#include <cstdint>

class CSetParaDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSetParaDlg(QWidget* pParent = nullptr);

    void SetAddress(uint32_t dwAddress) { m_dwAddress = dwAddress; }
    void SetValue(uint32_t dwValue) { m_dwValue = dwValue; }
    // Read only after the dialog was accepted: a 16-bit register value.
    uint32_t GetValue() const { return m_bInitDone ? m_logic.Value() : m_dwValue; }
    QWidget* Control(int nId) const { return m_controls.Item(nId); }

    void OnClickedHexOk();
    void OnClickedDecOk();
    void OnClickedCancel();

protected:
    void showEvent(QShowEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void OnInitDialog();
    // The OK of one value box: its value accepted and the dialog closed, or
    // the box ready to be corrected.
    void AcceptBox(int nBoxId, RegisterValueBox eBox);

    CDialogControls m_controls;
    CQtControlView m_view{this, m_controls};
    CRegisterWriteLogic m_logic{m_view};
    uint32_t m_dwAddress = 0;
    uint32_t m_dwValue = 0;
    bool m_bInitDone = false;
};
