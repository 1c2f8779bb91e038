#include "pages/ParameterPageLogic.h"

#include "monitor/LenientNumber.h"
#include "pages/LinkChoice.h"
#include "pages/PageControls.h"

#include <cstdio>
#include <string>

using namespace PageCtl;

CParameterPageLogic::CParameterPageLogic(IControlView& view)
    : m_view(view), m_pExchange(std::make_unique<CRegisterExchange>(*this))
{
}

CParameterPageLogic::~CParameterPageLogic() { EndPage(); }

void CParameterPageLogic::EndPage()
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    CWorkerWait wait(m_view);
    m_pExchange->RequestStop();
    m_pExchange->JoinWorker();
}

void CParameterPageLogic::OnInitDialog()
{
    m_view.SetText(EditPeriod, "100");
    m_view.Enable(EditPeriod, true);
    m_view.SetText(EditAddress, "0x01");
    m_view.SetText(EditQuantity, "1");
    m_view.Enable(ButtonReadStart, true);
    m_view.Enable(ButtonReadStop, false);
    m_view.SetText(EditStatistics, "");
}

void CParameterPageLogic::OnClickedReadStart()
{
    // A run that has cleared its running flag has only its last steps left;
    // they call nothing of the page, so waiting for them here cannot deadlock.
    m_pExchange->ReadStart(ChosenLink());
}

void CParameterPageLogic::OnClickedReadStop() { m_pExchange->ReadStop(); }

void CParameterPageLogic::StopAndWait()
{
    OnClickedReadStop();
    // A worker waiting in a box of ours gives up while we wait for it.
    CWorkerWait wait(m_view);
    m_pExchange->JoinWorker();
}

void CParameterPageLogic::OnDblclkList(int nRow)
{
    // A row never selected reads as two empty cells: register 0, value 0.
    const uint32_t dwAddress = ParseLenient(m_view.Cell(ListResult, nRow, 0).c_str(), 16);
    const uint32_t dwValue = ParseLenient(m_view.Cell(ListResult, nRow, 1).c_str(), 16);
    uint32_t dwNewValue = dwValue;
    if (m_fnRunWriteDialog && m_fnRunWriteDialog(dwAddress, dwValue, dwNewValue))
        m_pExchange->RequestWrite(dwAddress, dwNewValue);
}

void CParameterPageLogic::GetFieldText(int nControlId, char* szText, size_t nSize)
{
    if (nSize == 0)
        return;
    std::string strText;
    m_view.CallOnUi([&] { strText = m_view.Text(nControlId); });
    std::snprintf(szText, nSize, "%s", strText.c_str());
}

int CParameterPageLogic::GetRowCount()
{
    // Runs after every row change posted before it, so the count is current.
    int nCount = 0;
    m_view.CallOnUi([&] { nCount = m_view.RowCount(ListResult); });
    return nCount;
}

void CParameterPageLogic::InsertRow(int nRow)
{
    m_view.PostToUi([this, nRow] { m_view.InsertRow(ListResult, nRow); });
}

void CParameterPageLogic::DeleteRow(int nRow)
{
    m_view.PostToUi([this, nRow] { m_view.DeleteRow(ListResult, nRow); });
}

void CParameterPageLogic::SetCellText(int nRow, int nColumn, const char* szText)
{
    m_view.PostToUi(
        [this, nRow, nColumn, strText = std::string(szText)] { m_view.SetCell(ListResult, nRow, nColumn, strText); });
}

void CParameterPageLogic::SetStatisticsText(const char* szText)
{
    m_view.PostToUi([this, strText = std::string(szText)] { m_view.SetText(EditStatistics, strText); });
}

void CParameterPageLogic::EnableReadStart(bool bEnable)
{
    m_view.PostToUi([this, bEnable] { m_view.Enable(ButtonReadStart, bEnable); });
}

void CParameterPageLogic::EnableReadStop(bool bEnable)
{
    m_view.PostToUi([this, bEnable] { m_view.Enable(ButtonReadStop, bEnable); });
}

void CParameterPageLogic::MessageBoxOk(const char* szText) { m_view.MessageBox(szText, BoxKind::Warning); }

void CParameterPageLogic::OnWorkMode(WorkMode eMode)
{
    // The main window's store, which its tabs and link radios read.
    g_nWorkMode.store(eMode);
}
