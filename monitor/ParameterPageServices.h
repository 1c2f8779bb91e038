#pragma once
// What the register exchange asks of the parameter page, and what it reports
// to it, as values: the page (the desktop's widgets, the command line's
// terminal, a test's recorder) turns them into its texts with the page's
// table (monitor/ParameterTexts.h). Called from the worker thread.
#include "link/LinkEvents.h"
#include "link/Protocol.h"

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

// The block a read asks for.
struct RegisterBlock {
    uint32_t dwAddress; // the first register; its low 16 bits go on the wire
    uint32_t dwQuantity;
};

class IParameterPageServices {
public:
    virtual ~IParameterPageServices() = default;

    // What a run reads while it runs, asked afresh each time: the period
    // when the link comes up and when each read falls due (so a period typed
    // during a run takes effect after the next read), the block when each
    // read request is built.
    virtual uint32_t ReadPeriodMs() = 0;
    virtual RegisterBlock ReadBlock() = 0;

    // Events.
    // The work mode: WORK_MONITOR_SERIAL or WORK_MONITOR_LAN as the worker
    // thread starts, WORK_NONE as it ends; nothing of the run follows.
    virtual void OnWorkMode(WorkMode /*eMode*/) {}
    // True as the run opens its link (READ START off, READ STOP on), false
    // as it ends or its link fails.
    virtual void OnRunControls(bool /*bRunning*/) {}
    virtual void OnLinkUp() {}
    virtual void OnLinkFailure(LinkFailure /*eFailure*/) {}
    // A reply whose CRC does not add up; it is dropped.
    virtual void OnReplyCorrupt() {}
    // A read reply: nCount values from register dwAddress on (the whole
    // address the rows are numbered from).
    virtual void OnRegistersRead(uint32_t /*dwAddress*/, const uint16_t* /*pValues*/, int /*nCount*/) {}
    // The request counts after each answer or time-out.
    virtual void OnStatistics(int /*nSuccess*/, int /*nFail*/) {}
    // A read request has been queued.
    virtual void OnReadSent() {}
    // The outstanding read had no reply within the time-out.
    virtual void OnReadTimedOut() {}
    // A write request has been queued (the low 16 bits go on the wire).
    virtual void OnWriteSent(uint32_t /*dwAddress*/, uint32_t /*dwValue*/) {}
    virtual void OnWriteAnswered() {}
    virtual void OnWriteTimedOut() {}
};
