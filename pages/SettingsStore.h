#pragma once
// Where the main window keeps, between runs, the choices the technician made:
// strings by key. The desktop keeps them with QSettings, Windows in the
// registry, the tests in a map.
#include <string>
#include <string_view>

class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;

    // False when the store could not be read whole (a damaged file, one not
    // the program's): none of its values is taken.
    virtual bool IsReadable() const = 0;
    // The value kept under szKey; "" when none is.
    virtual std::string Get(std::string_view szKey) const = 0;
    virtual void Set(std::string_view szKey, std::string_view szValue) = 0;
    // What was set reaches the store now (the window closing).
    virtual void Flush() = 0;
};
