#pragma once
// Builds a dialog's widgets from its template (res/DialogTemplates.h):
// positions and sizes in dialog units become pixels through the dialog
// font's base units, as Windows does for its dialog templates.
#include "res/DialogTemplates.h"

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

// Horizontal base unit (average width of the Latin letters, rounded the
// Windows way) and vertical base unit (character height), in pixels.
struct DialogUnits {
    int cxBase;
    int cyBase;
};

// The template fonts are Windows fonts. "MS Shell Dlg" and "Microsoft Sans
// Serif" at 8 points become DejaVu Sans at 8 points, the nearest sans serif
// that every Debian desktop has; Hangul, which DejaVu lacks, comes from Noto
// Sans CJK KR.
QFont TemplateFont(const char* szFace, int nPointSize);
// The font for message boxes and other windows without a template.
QFont DefaultDialogFont();

DialogUnits BaseUnitsFor(const QFont& font);
// Dialog units to pixels: x and width by cxBase/4, y and height by cyBase/8.
QRect MapDialogRect(const DialogUnits& units, int x, int y, int cx, int cy);

// A control's id as it was given in the template.
int ControlId(const QWidget* pWidget);
// The control with the id among pRoot's descendants, or nullptr.
QWidget* FindControl(const QWidget* pRoot, int nId);
template <class T> T* FindControlAs(const QWidget* pRoot, int nId) { return qobject_cast<T*>(FindControl(pRoot, nId)); }

// Checks or unchecks a button without touching the other radio buttons of
// its group, as on Windows.
void SetCheck(QWidget* pButton, bool bChecked);
bool IsChecked(const QWidget* pButton);

class CDialogControls {
public:
    // Sets pDialog's font, caption and size from the template and creates its
    // controls in template order (the later ones on top).
    void Build(QWidget* pDialog, const DialogTemplate& dlg);

    QWidget* Item(int nId) const;
    template <class T> T* ItemAs(int nId) const { return qobject_cast<T*>(Item(nId)); }
    const DialogUnits& Units() const { return m_units; }
    QSize DialogSize() const { return m_dialogSize; }

    struct Entry {
        const ControlTemplate* pTemplate;
        QWidget* pWidget;
    };
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    DialogUnits m_units{4, 8};
    QSize m_dialogSize;
    std::vector<Entry> m_entries;
};
