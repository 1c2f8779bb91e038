/*
 * Support for the GUI tests: it puts process-wide state into a known condition, waits while Qt
 * keeps running, answers modal dialogs and makes firmware input. CModalAnswerer polls from a
 * timer, so it still gets its turn while a dialog's nested event loop blocks the test's own code.
 * Bytes from MakeImage can go to WriteHexFile, which turns them into Intel HEX text.
 */
#include "GuiTestSupport.h"

#include "dialog/DialogBuilder.h"
#include "firmware/FirmwareImage.h"
#include "pages/ImageStore.h"
#include "pages/LinkChoice.h"
#include "dialog/QuillmarkDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <cstring>

void SetUpGuiApp()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(DefaultDialogFont());
}

// These globals outlive a single test, so a value left by one would otherwise be seen by the next.
void ResetGlobals()
{
    g_bUseLan.store(0);
    SelectComPort("");
    g_dwDeviceIp.store(0);
    g_nDevicePort.store(502);
    g_nWorkMode.store(0);
    g_bComPortFound.store(0);
    g_dwImageSize = 0;
    g_wImageCrc = 0;
    g_dwImageBase = 0;
    g_bImageBaseSet = 0;
    std::memset(g_szDeviceName, 0, sizeof g_szDeviceName);
    g_nDeviceKind = 0;
}

// Call this before the code under test creates its QSettings objects, since a new path does not
// affect existing ones.
void RedirectSettings(const QString& strDir)
{
    for (QSettings::Format eFormat : {QSettings::NativeFormat, QSettings::IniFormat})
        for (QSettings::Scope eScope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(eFormat, eScope, strDir);
}

bool WaitFor(const std::function<bool()>& fn, int nTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns at once, even
    // with a zero timeout.
    while (!fn()) {
        if (timer.elapsed() > nTimeoutMs)
            return false;
        // qWait runs the event loop; a plain sleep would hold up the timers and signals the
        // condition may depend on.
        QTest::qWait(5);
    }
    return true;
}

CModalAnswerer::CModalAnswerer(Handler fn) : m_fn(std::move(fn))
{
    connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
    m_timer.start(10);
}

CModalAnswerer::~CModalAnswerer() { m_timer.stop(); }

void CModalAnswerer::Tick()
{
    QWidget* pModal = QApplication::activeModalWidget();
    if (!pModal || !pModal->isVisible())
        return;
    // An open dialog is met again on later ticks; comparing it with the last one keeps its text
    // from being recorded each time.
    if (pModal != m_pLast) {
        m_pLast = pModal;
        if (auto* pBox = qobject_cast<QMessageBox*>(pModal)) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_texts << pBox->text();
            m_icons << static_cast<int>(pBox->icon());
        }
    }
    // The lock is released by now, so a handler may call Texts or Clear without deadlock. It runs
    // on every tick that finds a visible modal, message box or not.
    if (m_fn)
        m_fn(pModal);
}

QStringList CModalAnswerer::Texts() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_texts;
}

QList<int> CModalAnswerer::Icons() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_icons;
}

void CModalAnswerer::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_texts.clear();
    m_icons.clear();
}

bool ClickBoxButton(QWidget* pModal, int nStandardButton)
{
    auto* pBox = qobject_cast<QMessageBox*>(pModal);
    if (!pBox)
        return false;
    QAbstractButton* pButton = pBox->button(static_cast<QMessageBox::StandardButton>(nStandardButton));
    if (!pButton)
        return false;
    pButton->click();
    return true;
}

CModalAnswerer::Handler CModalAnswerer::PressOk()
{
    return [](QWidget* pModal) { ClickBoxButton(pModal, QMessageBox::Ok); };
}

CModalAnswerer::Handler CModalAnswerer::Answer(bool bYes)
{
    return [bYes](QWidget* pModal) {
        // A box without the wanted Yes or No button gets Ok instead.
        if (!ClickBoxButton(pModal, bYes ? QMessageBox::Yes : QMessageBox::No))
            ClickBoxButton(pModal, QMessageBox::Ok);
    };
}

bool WriteHexFile(const QString& strPath, uint32_t dwBase, const std::vector<uint8_t>& data)
{
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    auto record = [&](uint16_t wAddress, uint8_t byType, const uint8_t* p, size_t n) {
        // The checksum byte makes all bytes of a record add up to 0 modulo 256. The end record
        // sums to 1, so it closes with FF: ":00000001FF".
        uint8_t bySum = static_cast<uint8_t>(n + (wAddress >> 8) + (wAddress & 0xFF) + byType);
        QByteArray line = QByteArray(":") + QByteArray::number(static_cast<int>(n), 16).rightJustified(2, '0') +
                          QByteArray::number(wAddress, 16).rightJustified(4, '0') +
                          QByteArray::number(byType, 16).rightJustified(2, '0');
        for (size_t i = 0; i < n; ++i) {
            line += QByteArray::number(p[i], 16).rightJustified(2, '0');
            bySum = static_cast<uint8_t>(bySum + p[i]);
        }
        line += QByteArray::number(static_cast<uint8_t>(-bySum), 16).rightJustified(2, '0');
        file.write(line.toUpper() + "\r\n");
    };
    // No 16-bit upper half equals this value, so the first data record always follows an address
    // record, even at base 0.
    uint32_t dwUpper = 0xFFFFFFFF;
    for (size_t nAt = 0; nAt < data.size(); nAt += 16) {
        const uint32_t dwAddress = dwBase + static_cast<uint32_t>(nAt);
        if ((dwAddress >> 16) != dwUpper) {
            dwUpper = dwAddress >> 16;
            const uint8_t upper[2] = {static_cast<uint8_t>(dwUpper >> 8), static_cast<uint8_t>(dwUpper)};
            record(0, 0x04, upper, 2);
        }
        // Only the low 16 address bits go here. With 32 bytes at 0xFFF0, the second record has
        // address 0000 after an upper half of 0001.
        record(static_cast<uint16_t>(dwAddress), 0x00, data.data() + nAt, std::min<size_t>(16, data.size() - nAt));
    }
    record(0, 0x01, nullptr, 0);
    return true;
}

std::vector<uint8_t> MakeImage(size_t nSize, const char* szName, size_t nNameOffset)
{
    std::vector<uint8_t> image(nSize);
    // The second term shifts the pattern per 256-byte block: index 0 gives 0, index 256 gives 1.
    for (size_t i = 0; i < nSize; ++i)
        image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    // The name is copied without its terminating zero and cut off at the end of the image.
    if (szName)
        for (size_t i = 0; szName[i] && nNameOffset + i < nSize; ++i)
            image[nNameOffset + i] = static_cast<uint8_t>(szName[i]);
    return image;
}
