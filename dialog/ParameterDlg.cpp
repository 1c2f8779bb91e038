#include "dialog/ParameterDlg.h"

#include "dialog/SetParaDlg.h"
#include "monitor/LenientNumber.h"
#include "res/Resource.h"

#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>
#include <string>

CParameterDlg::CParameterDlg(QWidget* pParent) : QWidget(pParent)
{
    m_controls.Build(this, *FindDialogTemplate(IDD_PARAMETER));
    m_pExchange = std::make_unique<CRegisterExchange>(*this);

    connect(m_controls.ItemAs<QPushButton>(IDC_BUTTON_READSTART), &QPushButton::clicked, this,
            &CParameterDlg::OnClickedReadStart);
    connect(m_controls.ItemAs<QPushButton>(IDC_BUTTON_READSTOP), &QPushButton::clicked, this,
            &CParameterDlg::OnClickedReadStop);
    // The whole list area answers a double-click, on a row or not.
    List()->viewport()->installEventFilter(this);
    connect(List()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                if (!selected.isEmpty())
                    m_bMarkSet = true;
            });
    OnInitDialog();
}

CParameterDlg::~CParameterDlg()
{
    m_boxes.Shutdown();
    // The run ends (a stop holds even while the link still opens); its calls
    // to this page give up while the worker is waited for.
    CUiCaller::UiWait wait(m_caller);
    m_pExchange->RequestStop();
    m_pExchange->JoinWorker();
    m_pExchange.reset();
}

QTableWidget* CParameterDlg::List() const { return m_controls.ItemAs<QTableWidget>(IDC_LIST_RESULT); }

void CParameterDlg::OnInitDialog()
{
    auto setText = [this](int nId, const char* szText) {
        m_controls.ItemAs<QLineEdit>(nId)->setText(QString::fromLatin1(szText));
    };
    setText(IDC_EDIT_PERIOD, "100");
    Control(IDC_EDIT_PERIOD)->setEnabled(true);
    setText(IDC_EDIT_ADDRESS, "0x01");
    setText(IDC_EDIT_QUANTITY, "1");
    Control(IDC_BUTTON_READSTART)->setEnabled(true);
    Control(IDC_BUTTON_READSTOP)->setEnabled(false);

    QTableWidget* pList = List();
    pList->setShowGrid(true);
    pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    pList->setColumnCount(3);
    pList->setHorizontalHeaderLabels({QStringLiteral("Address"), QStringLiteral("Value(HEX)"), QStringLiteral("Value(DEC)")});
    const int nWidths[] = {150, 150, 120};
    for (int i = 0; i < 3; ++i)
        pList->setColumnWidth(i, nWidths[i]);
    setText(IDC_EDIT_STATISTICS, "");
}

void CParameterDlg::OnClickedReadStart()
{
    // A run that has cleared m_bRunning has only its last steps left; they
    // call nothing of the page, so waiting for them here cannot deadlock.
    m_pExchange->ReadStart();
}

void CParameterDlg::OnClickedReadStop() { m_pExchange->ReadStop(); }

void CParameterDlg::StopAndWait()
{
    OnClickedReadStop();
    // A worker waiting in a box of ours gives up while we wait for it.
    CUiCaller::UiWait wait(m_caller);
    m_pExchange->JoinWorker();
}

int CParameterDlg::SelectionMark() const { return m_bMarkSet ? List()->currentRow() : -1; }

void CParameterDlg::OnDblclkList()
{
    const int nRow = SelectionMark();
    auto cellText = [this, nRow](int nColumn) {
        const QTableWidgetItem* pItem = nRow >= 0 ? List()->item(nRow, nColumn) : nullptr;
        return pItem ? pItem->text().toLatin1() : QByteArray();
    };
    const uint32_t dwAddress = ParseLenient(cellText(0).constData(), 16);
    const uint32_t dwValue = ParseLenient(cellText(1).constData(), 16);

    CSetParaDlg dlg(this);
    dlg.SetAddress(dwAddress);
    dlg.SetValue(dwValue);
    if (dlg.exec() == QDialog::Accepted)
        m_pExchange->RequestWrite(dwAddress, dlg.GetValue());
}

bool CParameterDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == List()->viewport() && pEvent->type() == QEvent::MouseButtonDblClick) {
        // The first click of the pair has already selected the row.
        OnDblclkList();
        return true;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void CParameterDlg::GetFieldText(int nControlId, char* szText, size_t nSize)
{
    if (nSize == 0)
        return;
    const std::string strText = m_caller.Call<std::string>(
        [this, nControlId]() -> std::string {
            auto* pEdit = m_controls.ItemAs<QLineEdit>(nControlId);
            return pEdit ? pEdit->text().toStdString() : std::string();
        },
        std::string());
    std::snprintf(szText, nSize, "%s", strText.c_str());
}

int CParameterDlg::GetRowCount()
{
    // Runs after every row change queued before it, so the count is current.
    return m_caller.Call<int>([this] { return List()->rowCount(); }, 0);
}

void CParameterDlg::InsertRow(int nRow)
{
    m_caller.Post([this, nRow] {
        QTableWidget* pList = List();
        const int nAt = std::clamp(nRow, 0, pList->rowCount());
        pList->insertRow(nAt);
        for (int i = 0; i < 3; ++i)
            pList->setItem(nAt, i, new QTableWidgetItem());
    });
}

void CParameterDlg::DeleteRow(int nRow)
{
    m_caller.Post([this, nRow] {
        if (nRow >= 0 && nRow < List()->rowCount())
            List()->removeRow(nRow);
    });
}

void CParameterDlg::SetCellText(int nRow, int nColumn, const char* szText)
{
    // Copied as bytes: Qt's shared strings would cross threads unseen.
    m_caller.Post([this, nRow, nColumn, strText = std::string(szText)] {
        QTableWidgetItem* pItem = List()->item(nRow, nColumn);
        if (pItem)
            pItem->setText(QString::fromStdString(strText));
    });
}

void CParameterDlg::SetStatisticsText(const char* szText)
{
    m_caller.Post([this, strText = std::string(szText)] {
        m_controls.ItemAs<QLineEdit>(IDC_EDIT_STATISTICS)->setText(QString::fromStdString(strText));
    });
}

void CParameterDlg::EnableReadStart(bool bEnable)
{
    m_caller.Post([this, bEnable] { Control(IDC_BUTTON_READSTART)->setEnabled(bEnable); });
}

void CParameterDlg::EnableReadStop(bool bEnable)
{
    m_caller.Post([this, bEnable] { Control(IDC_BUTTON_READSTOP)->setEnabled(bEnable); });
}

void CParameterDlg::MessageBoxOk(const char* szText) { m_boxes.Show(szText, BoxKind::Warning); }
