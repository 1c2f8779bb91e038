/*
 * Gives the page logic access to the Qt widgets by control number, with text as UTF-8. Each call
 * looks its widget up anew; if there is none of a fitting type, setters do nothing and getters
 * return an empty, false, 0 or -1 result. These calls touch the widgets directly on the calling
 * thread, so a worker has to wrap them in CallOnUi, which waits, or PostToUi, which does not.
 * MessageBox alone sorts out the thread by itself.
 */
#include "dialog/QtControlView.h"

#include "dialog/IpAddressCtrl.h"
#include "pages/PageControls.h"
#include "res/Resource.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>

#include <algorithm>

// The pages name the templates' controls by numbers of their own.
static_assert(PageCtl::RadioSerial == IDC_RADIO_SERIAL && PageCtl::RadioLan == IDC_RADIO_LAN &&
              PageCtl::ComboPort == IDC_COMBO_PORT && PageCtl::IpAddress == IDC_IPADDRESS &&
              PageCtl::ButtonComFind == IDC_BUTTON_COMFIND);
// A number that differs stops the build here; at run time it would make a page act on the wrong
// widget or on none.
static_assert(PageCtl::Progress == IDC_PROGRESS && PageCtl::ButtonBrowse == IDC_BUTTON_BROWSE &&
              PageCtl::ButtonReload == IDC_BUTTON_RELOAD && PageCtl::ButtonStart == IDC_BUTTON_START &&
              PageCtl::RadioBootLoader == IDC_RADIO_BOOTLOADER && PageCtl::RadioApplication == IDC_RADIO_APPLICATION &&
              PageCtl::EditPath == IDC_EDIT_PATH && PageCtl::StaticLoadMessage == IDC_STATIC_LOADMSG &&
              PageCtl::StaticStatus == IDC_STATIC_STATUS && PageCtl::ButtonStop == IDC_BUTTON_STOP);
static_assert(PageCtl::ButtonReadStart == IDC_BUTTON_READSTART && PageCtl::ButtonReadStop == IDC_BUTTON_READSTOP &&
              PageCtl::ListResult == IDC_LIST_RESULT && PageCtl::EditPeriod == IDC_EDIT_PERIOD &&
              PageCtl::EditAddress == IDC_EDIT_ADDRESS && PageCtl::EditStatistics == IDC_EDIT_STATISTICS &&
              PageCtl::EditQuantity == IDC_EDIT_QUANTITY);
static_assert(PageCtl::RadioK60Hex == IDC_RADIO_K60HEX && PageCtl::RadioK10 == IDC_RADIO_K10 &&
              PageCtl::RadioK60Bin == IDC_RADIO_K60BIN);
static_assert(PageCtl::EditSetAddress == IDC_EDIT_SETADDRESS && PageCtl::EditSetHex == IDC_EDIT_SETHEX &&
              PageCtl::EditSetDec == IDC_EDIT_SETDEC);

namespace {

QString FromUtf8(std::string_view szText)
{
    // The length is passed because a string_view need not end in a zero.
    return QString::fromUtf8(szText.data(), static_cast<qsizetype>(szText.size()));
}

} // namespace

CQtControlView::CQtControlView(QWidget* pPage, const CDialogControls& controls)
    : m_pPage(pPage), m_controls(controls)
{
    m_fnChooseFile = [pPage](const QString& strFilter) {
        return QFileDialog::getOpenFileName(pPage, QString(), QString(), QtFilter(strFilter));
    };
}

QString CQtControlView::QtFilter(const QString& strWindowsFilter)
{
    // "name|pattern|name|pattern||": Qt reads the patterns from the name's
    // parentheses, so a name without them gets its pattern appended.
    const QStringList parts = strWindowsFilter.split(QLatin1Char('|'));
    QStringList filters;
    // For example "Hex (*.hex)|*.hex|Bin|*.bin;*.img||" becomes "Hex (*.hex);;Bin (*.bin *.img)".
    // The closing bars leave an empty name, which ends the loop. Where a name has parentheses,
    // they count and its pattern is ignored.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString strPatterns = parts[i + 1];
        strPatterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << (parts[i].contains(QLatin1Char('(')) ? parts[i] : parts[i] + " (" + strPatterns + ")");
    }
    return filters.join(QStringLiteral(";;"));
}

// A progress bar has no text of its own to set, so its format takes the text, and an empty text
// brings the percentage back. Other kinds of widget are left alone.
void CQtControlView::SetText(int nId, std::string_view szText)
{
    QWidget* p = m_controls.Item(nId);
    if (auto* pEdit = qobject_cast<QLineEdit*>(p))
        pEdit->setText(FromUtf8(szText));
    else if (auto* pLabel = qobject_cast<QLabel*>(p))
        pLabel->setText(FromUtf8(szText));
    else if (auto* pButton = qobject_cast<QAbstractButton*>(p))
        pButton->setText(FromUtf8(szText));
    else if (auto* pBar = qobject_cast<QProgressBar*>(p))
        // "%" followed by p, v or m is all Qt replaces in the format; the
        // page's texts have none.
        pBar->setFormat(szText.empty() ? QStringLiteral("%p %") : FromUtf8(szText));
}

std::string CQtControlView::Text(int nId) const
{
    QWidget* p = m_controls.Item(nId);
    QString strText;
    if (auto* pEdit = qobject_cast<QLineEdit*>(p))
        strText = pEdit->text();
    else if (auto* pLabel = qobject_cast<QLabel*>(p))
        strText = pLabel->text();
    else if (auto* pButton = qobject_cast<QAbstractButton*>(p))
        strText = pButton->text();
    else if (auto* pBar = qobject_cast<QProgressBar*>(p))
        strText = pBar->format();
    // For a progress bar this is the format, so after SetText with an empty text it is "%p %", not
    // "".
    return strText.toStdString();
}

void CQtControlView::Enable(int nId, bool bEnable)
{
    if (QWidget* p = m_controls.Item(nId))
        p->setEnabled(bEnable);
}

bool CQtControlView::IsEnabled(int nId) const
{
    const QWidget* p = m_controls.Item(nId);
    // Also false when the widget is enabled itself but a parent is disabled.
    return p && p->isEnabled();
}

void CQtControlView::SetCheck(int nId, bool bChecked)
{
    // The leading :: picks the free function; the member of the same name would hide it.
    if (QWidget* p = m_controls.Item(nId))
        ::SetCheck(p, bChecked);
}

bool CQtControlView::IsChecked(int nId) const
{
    const QWidget* p = m_controls.Item(nId);
    return p && ::IsChecked(p);
}

void CQtControlView::SetProgressRange(int nId, int nLower, int nUpper)
{
    if (auto* pBar = m_controls.ItemAs<QProgressBar>(nId))
        pBar->setRange(nLower, nUpper);
}

// QProgressBar ignores a value outside its range and would keep the old position. With a range of
// 0 to 100, 130 becomes 100, so the range has to be set before the position.
void CQtControlView::SetProgressPos(int nId, int nPos)
{
    // Out-of-range positions are clamped, as a Windows progress bar does.
    if (auto* pBar = m_controls.ItemAs<QProgressBar>(nId))
        pBar->setValue(std::clamp(nPos, pBar->minimum(), pBar->maximum()));
}

void CQtControlView::SetComboItems(int nId, const std::vector<std::string>& items)
{
    auto* pCombo = m_controls.ItemAs<QComboBox>(nId);
    if (!pCombo)
        return;
    // The old selection goes with the old items, and Qt normally makes the first new item current,
    // so a caller wanting another one selects it afterwards.
    pCombo->clear();
    for (const std::string& strItem : items)
        pCombo->addItem(QString::fromStdString(strItem));
}

void CQtControlView::SetComboSelection(int nId, int nIndex)
{
    // An index of -1, or one past the last item, leaves nothing selected.
    if (auto* pCombo = m_controls.ItemAs<QComboBox>(nId))
        pCombo->setCurrentIndex(nIndex);
}

int CQtControlView::ComboSelection(int nId) const
{
    const auto* pCombo = m_controls.ItemAs<QComboBox>(nId);
    return pCombo ? pCombo->currentIndex() : -1;
}

void CQtControlView::SetAddress(int nId, uint32_t dwAddress)
{
    if (auto* pAddress = m_controls.ItemAs<CIpAddressCtrl>(nId))
        pAddress->SetAddress(dwAddress);
}

bool CQtControlView::Address(int nId, uint32_t& dwAddress) const
{
    const auto* pAddress = m_controls.ItemAs<CIpAddressCtrl>(nId);
    return pAddress && pAddress->GetAddress(dwAddress) == 4;
}

int CQtControlView::RowCount(int nId) const
{
    const auto* pList = m_controls.ItemAs<QTableWidget>(nId);
    return pList ? pList->rowCount() : 0;
}

void CQtControlView::InsertRow(int nId, int nRow)
{
    auto* pList = m_controls.ItemAs<QTableWidget>(nId);
    if (!pList)
        return;
    // A row past the end is appended and a negative one goes first: in a list of 3 rows, 99
    // becomes 3 and -1 becomes 0.
    const int nAt = std::clamp(nRow, 0, pList->rowCount());
    pList->insertRow(nAt);
    // insertRow makes no items, and SetCell and Cell work only on items that exist. The table owns
    // them and deletes them with the row.
    for (int i = 0; i < pList->columnCount(); ++i)
        pList->setItem(nAt, i, new QTableWidgetItem());
}

void CQtControlView::DeleteRow(int nId, int nRow)
{
    auto* pList = m_controls.ItemAs<QTableWidget>(nId);
    if (pList && nRow >= 0 && nRow < pList->rowCount())
        pList->removeRow(nRow);
}

// Text for a row or column outside the table is dropped; no cell is created for it.
void CQtControlView::SetCell(int nId, int nRow, int nColumn, std::string_view szText)
{
    auto* pList = m_controls.ItemAs<QTableWidget>(nId);
    if (QTableWidgetItem* pItem = pList ? pList->item(nRow, nColumn) : nullptr)
        pItem->setText(FromUtf8(szText));
}

std::string CQtControlView::Cell(int nId, int nRow, int nColumn) const
{
    const auto* pList = m_controls.ItemAs<QTableWidget>(nId);
    const QTableWidgetItem* pItem = pList && nRow >= 0 ? pList->item(nRow, nColumn) : nullptr;
    // An empty result can mean a blank cell or no cell at all.
    return pItem ? pItem->text().toStdString() : std::string();
}

bool CQtControlView::MessageBox(std::string_view szText, BoxKind eKind)
{
    // Show needs a terminated string, which the view does not promise. The temporary lives until
    // Show returns, and for a worker's box Show makes its own copy.
    return m_boxes.Show(std::string(szText).c_str(), eKind);
}

// Empty when the user cancels the file dialog. The chooser runs on the calling thread, which must
// be the UI thread for a dialog.
std::string CQtControlView::ChooseFile(std::string_view szFilter)
{
    return m_fnChooseFile(FromUtf8(szFilter)).toStdString();
}

bool CQtControlView::CallOnUi(const std::function<void()>& fn)
{
    return m_caller.Call<bool>(
        [fn] {
            // fn has no result of its own, so true reports that it ran, as against the false
            // passed as the other outcome.
            fn();
            return true;
        },
        false);
}

// The caller goes on without waiting, so fn must own the data it uses, as the copied values in
// CParameterDlg::OnRegistersShown do.
void CQtControlView::PostToUi(std::function<void()> fn) { m_caller.Post(std::move(fn)); }
