#pragma once
// The parameter page as a front shows it: the register exchange's values
// turned into the page's field reads, list, statistics label, buttons and
// boxes through the page's text table. A front (the desktop dialog, a test's
// recorder) supplies the widgets by control id; this decides what they show.
#include "monitor/ParameterPageServices.h"
#include "monitor/ParameterTexts.h"

#include <cstddef>
#include <cstdint>

class CParameterPageView : public IParameterPageServices, protected IRegisterList {
public:
    // Asked for the period (1047), address (1048) and quantity (1050) fields;
    // read as the technician types them (see monitor/LenientNumber.h).
    uint32_t ReadPeriodMs() override;
    RegisterBlock ReadBlock() override;

    void OnRunControls(bool bRunning) override;
    void OnLinkFailure(LinkFailure eFailure) override;
    void OnReplyCorrupt() override;
    void OnRegistersRead(uint32_t dwAddress, const uint16_t* pValues, int nCount) override;
    void OnStatistics(int nSuccess, int nFail) override;

protected:
    // The widgets, by control id; called from the worker thread.
    virtual void GetFieldText(int nControlId, char* szText, size_t nSize) = 0;
    virtual void SetStatisticsText(const char* szText) = 0;
    virtual void EnableReadStart(bool bEnable) = 0;
    virtual void EnableReadStop(bool bEnable) = 0;
    // Modal, OK button; returns when it has been dismissed.
    virtual void MessageBoxOk(const char* szText) = 0;
    // After a read has filled the list: the values themselves, for what the
    // front adds (a plot, a log).
    virtual void OnRegistersShown(uint32_t /*dwAddress*/, const uint16_t* /*pValues*/, int /*nCount*/) {}
    virtual void OnLinkFailed(LinkFailure /*eFailure*/) {}

private:
    uint32_t ParseField(int nControlId, int nBase);
};
