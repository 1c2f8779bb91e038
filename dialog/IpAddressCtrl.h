#pragma once
// An IPv4 address control after the Windows one: four fields of 0 to 255
// between dots in one edit frame. Its value is in host byte order, the first
// field in the most significant byte. A dotted address typed or pasted over
// any content gives that address: a field entered with Tab or a click has its
// digits selected, and typing more fields than follow the one clicked into
// starts the address over from the first field.
#include <QFrame>

#include <cstdint>

class QAction;
class QLineEdit;
class QMenu;

class CIpAddressCtrl : public QFrame {
    Q_OBJECT
public:
    explicit CIpAddressCtrl(QWidget* pParent = nullptr);
    ~CIpAddressCtrl() override;

    void SetAddress(uint32_t dwAddress);
    // The address; blank fields count as 0. Returns the number of fields that
    // are not blank.
    int GetAddress(uint32_t& dwAddress) const;
    QLineEdit* Field(int nIndex) const { return m_pFields[nIndex]; }

signals:
    // The technician changed a field.
    void FieldChanged(int nField);

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    void ClampField(int nIndex);
    void LayoutFields();
    // Fills the four fields from a dotted address; false when strText is none.
    bool PasteAddress(const QString& strText);
    void PasteInto(int nIndex);
    // Focus to a field by the control itself (a dot, a full field).
    void MoveTo(int nIndex);
    // The fields typed since the run began, moved to the front: the typing
    // is a whole address.
    void RestartRunAtFirstField();
    static QAction* FindPasteAction(QMenu* pMenu);

    QLineEdit* m_pFields[4];
    QWidget* m_pDots[3];
    // The field a full field has just moved the focus to; -1 when none.
    int m_nAdvancedTo = -1;
    // The field a click has just given the focus to, whose digits its button
    // release selects; -1 when none.
    int m_nClickedInto = -1;
    // The field where the technician began typing over selected digits (after
    // Tab or a click), while only digits and dots have followed; -1 when none.
    int m_nRunStart = -1;
    bool m_bMoving = false;
};
