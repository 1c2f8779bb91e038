#include "link/DottedQuad.h"

bool ParseDottedQuad(const std::string& strText, uint32_t& dwIp)
{
    uint32_t dwValue = 0;
    size_t nAt = 0;
    for (int nField = 0; nField < 4; ++nField) {
        if (nField > 0) {
            if (nAt >= strText.size() || strText[nAt] != '.')
                return false;
            ++nAt;
        }
        const size_t nStart = nAt;
        unsigned nFieldValue = 0;
        // Stopping at three digits keeps the sum below 1000; in "1234" the 4 is left over and
        // fails as a missing dot or trailing text.
        while (nAt < strText.size() && strText[nAt] >= '0' && strText[nAt] <= '9' && nAt - nStart < 3)
            nFieldValue = nFieldValue * 10 + static_cast<unsigned>(strText[nAt++] - '0');
        const size_t nDigits = nAt - nStart;
        if (nDigits == 0 || nFieldValue > 255 || (nDigits > 1 && strText[nStart] == '0'))
            return false;
        dwValue = dwValue << 8 | nFieldValue;
    }
    if (nAt != strText.size())
        return false;
    dwIp = dwValue;
    return true;
}

std::string FormatDottedQuad(uint32_t dwIp)
{
    return std::to_string(dwIp >> 24) + '.' + std::to_string((dwIp >> 16) & 0xFF) + '.' +
           std::to_string((dwIp >> 8) & 0xFF) + '.' + std::to_string(dwIp & 0xFF);
}
