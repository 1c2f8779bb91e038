#pragma once
// Shared pieces of the desktop program's tests: a port list to order, an
// answerer for modal boxes and dialogs, and the reset of process-wide state.
#include "platform/PortList.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <mutex>
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

class CListPorts : public IPortSource {
public:
    std::vector<std::string> m_ports;
    std::vector<std::string> ListPorts() override { return m_ports; }
};

// The program's look: Fusion and the dialog font.
void SetUpGuiApp();

// Every process-wide value the windows read or write, back to program start.
void ResetGlobals();

// Sends every QSettings store of the user and the system scope (the
// program's remembered settings among them) into strDir, away from the
// user's own. Stores opened before keep their place.
void RedirectSettings(const QString& strDir);

// Waits for fn, processing events, up to nTimeoutMs.
bool WaitFor(const std::function<bool()>& fn, int nTimeoutMs = 5000);

// Watches for modal windows while a test runs: each time a new one is active,
// records its text (a message box's text or the window title) and hands it to
// the handler, which closes it (or leaves it, to be handled on a later tick).
class CModalAnswerer : public QObject {
public:
    using Handler = std::function<void(QWidget* pModal)>;
    explicit CModalAnswerer(Handler fn = {});
    ~CModalAnswerer() override;

    // Texts of the message boxes seen so far, in order, and their icons
    // (QMessageBox::Icon values) in the same order.
    QStringList Texts() const;
    QList<int> Icons() const;
    void Clear();

    // Handlers for the common cases.
    static Handler PressOk();
    static Handler Answer(bool bYes);

private:
    void Tick();

    Handler m_fn;
    QTimer m_timer;
    // Guarded: a box deleted and a new one built at the same address is a new
    // box, and its text is recorded.
    QPointer<QWidget> m_pLast;
    mutable std::mutex m_lock;
    QStringList m_texts;
    QList<int> m_icons;
};

// Clicks the standard button of a message box.
bool ClickBoxButton(QWidget* pModal, int nStandardButton);

// Writes an Intel HEX file of data at flash address dwBase (16-byte records,
// an extended linear address record first). True when written.
bool WriteHexFile(const QString& strPath, uint32_t dwBase, const std::vector<uint8_t>& data);

// An image of nSize bytes with a counting pattern and szName at image offset
// nNameOffset (when szName is given).
std::vector<uint8_t> MakeImage(size_t nSize, const char* szName = nullptr, size_t nNameOffset = 0x420);
