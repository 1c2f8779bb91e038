#pragma once
// What the register exchange needs of the parameter page, and what it reports
// to it. The desktop page serves it on its widgets, the command line on a
// terminal, tests on a fake. Called from the worker thread.
//
// The first group fills the page's widgets exactly as the page shows them.
// The events after it say the same things as values, so that a front never
// reads a display text or the list back; each has an empty default.
#include "link/LinkEvents.h"
#include "link/Protocol.h"

#include <cstddef>
#include <cstdint>

// The page's widget ids; the dialog's resource ids are these.
enum ParameterControlId : int {
    IDC_READ_START = 1044,
    IDC_READ_STOP = 1045,
    IDC_PERIOD = 1047,
    IDC_STATISTICS = 1049,
    IDC_READ_ADDRESS = 1048,
    IDC_READ_QUANTITY = 1050,
};

class IParameterPageServices {
public:
    virtual ~IParameterPageServices() = default;
    // Text of the period (1047), address (1048) or quantity (1050) field.
    virtual void GetFieldText(int nControlId, char* szText, size_t nSize) = 0;
    virtual int GetRowCount() = 0;
    virtual void InsertRow(int nRow) = 0;
    virtual void DeleteRow(int nRow) = 0;
    virtual void SetCellText(int nRow, int nColumn, const char* szText) = 0;
    virtual void SetStatisticsText(const char* szText) = 0;
    virtual void EnableReadStart(bool bEnable) = 0;
    virtual void EnableReadStop(bool bEnable) = 0;
    // Modal, OK button; returns when it has been dismissed.
    virtual void MessageBoxOk(const char* szText) = 0;

    // Events.
    // The work mode: WORK_MONITOR_SERIAL or WORK_MONITOR_LAN as the worker
    // thread starts, WORK_NONE as it ends (worker thread).
    virtual void OnWorkMode(WorkMode /*eMode*/) {}
    virtual void OnLinkUp() {}
    virtual void OnLinkFailure(LinkFailure /*eFailure*/) {}
    // A read reply has filled the list: nCount values from register
    // dwAddress on (the whole address the rows are numbered from).
    virtual void OnRegistersRead(uint32_t /*dwAddress*/, const uint16_t* /*pValues*/, int /*nCount*/) {}
    // A read request has been queued.
    virtual void OnReadSent() {}
    // The outstanding read had no reply within the time-out.
    virtual void OnReadTimedOut() {}
    // A write request has been queued (the low 16 bits go on the wire).
    virtual void OnWriteSent(uint32_t /*dwAddress*/, uint32_t /*dwValue*/) {}
    virtual void OnWriteAnswered() {}
    virtual void OnWriteTimedOut() {}
};
