#pragma once
// The register write dialog's decisions (template 132): the address and the
// value shown when it opens, and HEX OK / DEC OK, each reading only its own
// box; a box holding no register value is refused with a box saying what it
// takes, and the dialog stays open. It sends nothing; the parameter page
// does, with the value accepted here.
#include "pages/ControlView.h"

#include <cstdint>
#include <string_view>

// Which value box an OK reads.
enum class RegisterValueBox { Hex, Dec };

// The refusal of a box's text, or nullptr when it holds a register value
// (then in wValue).
const char* RefuseRegisterValue(RegisterValueBox eBox, std::string_view szText, uint16_t& wValue);

class CRegisterWriteLogic {
public:
    explicit CRegisterWriteLogic(IControlView& view) : m_view(view) {}

    // The boxes as the dialog opens on the register at dwAddress holding dwValue.
    void OnInitDialog(uint32_t dwAddress, uint32_t dwValue);
    // HEX OK or DEC OK: true when the box's value is accepted (Value() holds
    // it and the dialog closes); false after the refusal's box.
    bool OnClickedOk(RegisterValueBox eBox);
    // Read only after an accepted OK: a 16-bit register value.
    uint32_t Value() const { return m_dwValue; }

private:
    IControlView& m_view;
    uint32_t m_dwValue = 0;
};
