/*
 * Fills the write dialog's boxes from one register and, on an OK, parses the box that OK belongs
 * to, storing an accepted value for Value() and answering a refused one with a warning that leaves
 * the stored value alone.
 */
#include "pages/RegisterWriteLogic.h"

#include "monitor/LenientNumber.h"
#include "pages/PageControls.h"

#include <cstdio>
#include <string>

const char* RefuseRegisterValue(RegisterValueBox eBox, std::string_view szText, uint16_t& wValue)
{
    const bool bHex = eBox == RegisterValueBox::Hex;
    // A string_view need not end in a zero byte, so it is copied before the parser gets a C
    // string.
    if (ParseRegisterValue(std::string(szText).c_str(), bHex ? 16 : 10, wValue))
        return nullptr;
    return bHex ? "Enter 1 to 4 hexadecimal digits (0x0000 to 0xFFFF)." : "Enter a decimal value from -32768 to 65535.";
}

void CRegisterWriteLogic::OnInitDialog(uint32_t dwAddress, uint32_t dwValue)
{
    m_dwValue = dwValue;
    char szText[24];
    std::snprintf(szText, sizeof szText, "0x%04X", static_cast<unsigned>(dwAddress));
    m_view.SetText(PageCtl::EditSetAddress, szText);
    // Padded to at least four digits: 10 shows as 0x000A here and as 10 in the decimal box.
    std::snprintf(szText, sizeof szText, "0x%04X", static_cast<unsigned>(dwValue));
    m_view.SetText(PageCtl::EditSetHex, szText);
    std::snprintf(szText, sizeof szText, "%d", static_cast<int>(dwValue));
    m_view.SetText(PageCtl::EditSetDec, szText);
}

bool CRegisterWriteLogic::OnClickedOk(RegisterValueBox eBox)
{
    const int nBoxId = eBox == RegisterValueBox::Hex ? PageCtl::EditSetHex : PageCtl::EditSetDec;
    uint16_t wValue = 0;
    if (const char* szRefusal = RefuseRegisterValue(eBox, m_view.Text(nBoxId), wValue)) {
        // Nothing is written: the technician corrects the box and tries again.
        m_view.MessageBox(szRefusal, BoxKind::Warning);
        return false;
    }
    m_dwValue = wValue;
    return true;
}
