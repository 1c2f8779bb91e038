#pragma once
// What the register exchange needs of the parameter page. The desktop page
// serves it on its widgets, the command line on a terminal, tests on a fake.
// Called from the worker thread.
#include <cstddef>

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
};
