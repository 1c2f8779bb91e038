#pragma once
// The main window's remembered choices in the registry: string values under
// HKEY_CURRENT_USER\Software\Quillmark (another key for tests), written when
// the window closes.
#include "pages/SettingsStore.h"

#include <map>
#include <string>

class CRegistrySettingsStore final : public ISettingsStore {
public:
    explicit CRegistrySettingsStore(std::wstring strKey = L"Software\\Quillmark") : m_strKey(std::move(strKey)) {}

    // The registry keeps strings by name: nothing can be half read.
    bool IsReadable() const override { return true; }
    std::string Get(std::string_view szKey) const override;
    void Set(std::string_view szKey, std::string_view szValue) override;
    void Flush() override;

private:
    std::wstring m_strKey;
    std::map<std::string, std::string, std::less<>> m_pending;
};
