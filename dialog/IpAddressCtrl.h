#pragma once
// An IPv4 address control after the Windows one: four fields of 0 to 255
// between dots in one edit frame. Its value is in host byte order, the first
// field in the most significant byte. A dotted address typed or pasted over
// any content gives that address.
#include <QFrame>

#include <cstdint>

class QAction;
class QLineEdit;
class QMenu;

class CIpAddressCtrl : public QFrame {
    Q_OBJECT
public:
    explicit CIpAddressCtrl(QWidget* pParent = nullptr);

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
    static QAction* FindPasteAction(QMenu* pMenu);

    QLineEdit* m_pFields[4];
    QWidget* m_pDots[3];
    // The field a full field has just moved the focus to; -1 when none.
    int m_nAdvancedTo = -1;
};
