/*
 * Reads and writes settings as strings through a QSettings it owns; values cross as UTF-8 in both
 * directions, keys as Latin-1.
 */
#pragma once
// ISettingsStore over a QSettings store: each value a string under its key.
#include "pages/SettingsStore.h"

#include <QSettings>

#include <memory>

class CQtSettingsStore final : public ISettingsStore {
public:
    explicit CQtSettingsStore(std::unique_ptr<QSettings> pSettings) : m_pSettings(std::move(pSettings)) {}

    bool IsReadable() const override { return m_pSettings->status() == QSettings::NoError; }
    std::string Get(std::string_view szKey) const override
    {
        // An absent key yields an invalid QVariant, whose string is empty, so callers cannot tell
        // it from a stored empty value.
        return m_pSettings->value(Key(szKey)).toString().toStdString();
    }
    void Set(std::string_view szKey, std::string_view szValue) override
    {
        m_pSettings->setValue(Key(szKey),
                              QString::fromUtf8(szValue.data(), static_cast<qsizetype>(szValue.size())));
    }
    // Until a sync, QSettings may keep new values in memory.
    void Flush() override { m_pSettings->sync(); }

private:
    static QString Key(std::string_view szKey)
    {
        return QString::fromLatin1(szKey.data(), static_cast<qsizetype>(szKey.size()));
    }

    std::unique_ptr<QSettings> m_pSettings;
};
