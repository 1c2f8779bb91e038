/*
 * Keeps named string settings in one key under HKEY_CURRENT_USER. Set only notes a value in
 * memory, Get looks at those notes before it asks the registry, and Flush writes them all and
 * forgets them. What is set and never flushed is gone with the object.
 */
#include "win/RegistrySettingsStore.h"

#include "win/WideText.h"

#include <windows.h>

std::string CRegistrySettingsStore::Get(std::string_view szKey) const
{
    if (const auto it = m_pending.find(szKey); it != m_pending.end())
        return it->second;
    const std::wstring strName = WideFromUtf8(szKey);
    DWORD dwBytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, m_strKey.c_str(), strName.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &dwBytes) != ERROR_SUCCESS)
        return {};
    // The size comes in bytes with the terminator: "COM3" gives 10, so room for 6 characters, cut
    // back to 4 below.
    std::wstring strValue(dwBytes / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, m_strKey.c_str(), strName.c_str(), RRF_RT_REG_SZ, nullptr, strValue.data(),
                     &dwBytes) != ERROR_SUCCESS)
        return {};
    strValue.resize(wcsnlen(strValue.c_str(), strValue.size()));
    return Utf8FromWide(strValue);
}

void CRegistrySettingsStore::Set(std::string_view szKey, std::string_view szValue)
{
    m_pending[std::string(szKey)] = std::string(szValue);
}

void CRegistrySettingsStore::Flush()
{
    HKEY hKey = nullptr;
    // When the key cannot be opened the notes stay, so Get still answers with them.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, m_strKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr) !=
        ERROR_SUCCESS)
        return;
    for (const auto& [strName, strValue] : m_pending) {
        const std::wstring strWide = WideFromUtf8(strValue);
        RegSetValueExW(hKey, WideFromUtf8(strName).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(strWide.c_str()),
                       static_cast<DWORD>((strWide.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(hKey);
    m_pending.clear();
}
