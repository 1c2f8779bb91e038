/*
 * Turns the text of the page's fields into numbers and the exchange's events into list, label,
 * button and box updates through the virtual widget calls, keeping no state of its own.
 */
#include "pages/ParameterPageView.h"

#include "monitor/LenientNumber.h"

uint32_t CParameterPageView::ParseField(int nControlId, int nBase)
{
    // Empty before the call and terminated after it, so the parser gets a bounded string even if
    // the front leaves the buffer untouched or fills it.
    char szText[256] = "";
    GetFieldText(nControlId, szText, sizeof szText);
    szText[sizeof szText - 1] = '\0';
    return ParseLenient(szText, nBase);
}

uint32_t CParameterPageView::ReadPeriodMs() { return ParseField(IDC_PERIOD, 10); }

RegisterBlock CParameterPageView::ReadBlock()
{
    const uint32_t dwAddress = ParseField(IDC_READ_ADDRESS, 16);
    return {dwAddress, ParseField(IDC_READ_QUANTITY, 10)};
}

void CParameterPageView::OnRunControls(bool bRunning)
{
    EnableReadStart(!bRunning);
    EnableReadStop(bRunning);
}

void CParameterPageView::OnLinkFailure(LinkFailure eFailure)
{
    // The hook runs first, since the box returns only once it is dismissed.
    OnLinkFailed(eFailure);
    MessageBoxOk(ParameterLinkFailureText(eFailure));
}

void CParameterPageView::OnReplyCorrupt() { MessageBoxOk(PARAMETER_CRC_TEXT); }

void CParameterPageView::OnRegistersRead(uint32_t dwAddress, const uint16_t* pValues, int nCount)
{
    ShowRegisters(*this, dwAddress, pValues, nCount);
    OnRegistersShown(dwAddress, pValues, nCount);
}

void CParameterPageView::OnStatistics(int nSuccess, int nFail)
{
    char szText[STATISTICS_TEXT_SIZE];
    FormatStatistics(nSuccess, nFail, szText);
    SetStatisticsText(szText);
}
