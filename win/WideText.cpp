/*
 * Converts text in two calls each way: the first has no output buffer and only counts, the second
 * fills a string of that size.
 */
#include "win/WideText.h"

#include <windows.h>

std::wstring WideFromUtf8(std::string_view szText)
{
    // Windows refuses a length of zero, so empty text is answered here.
    if (szText.empty())
        return {};
    const int nSize = static_cast<int>(szText.size());
    const int nWide = MultiByteToWideChar(CP_UTF8, 0, szText.data(), nSize, nullptr, 0);
    std::wstring strWide(static_cast<size_t>(nWide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, szText.data(), nSize, strWide.data(), nWide);
    return strWide;
}

std::string Utf8FromWide(std::wstring_view szText)
{
    if (szText.empty())
        return {};
    const int nSize = static_cast<int>(szText.size());
    const int nBytes = WideCharToMultiByte(CP_UTF8, 0, szText.data(), nSize, nullptr, 0, nullptr, nullptr);
    std::string strText(static_cast<size_t>(nBytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, szText.data(), nSize, strText.data(), nBytes, nullptr, nullptr);
    return strText;
}
