// The register write dialog's decisions: the boxes it opens with, and what
// each OK accepts or refuses.
#include "RecordingView.h"

#include "pages/PageControls.h"
#include "pages/RegisterWriteLogic.h"

#include <gtest/gtest.h>

#include <string>

using namespace PageCtl;

namespace {

// Both texts are matched whole against the message box, so a change of wording in the logic has to
// be repeated here.
constexpr const char* kHexRefusal = "Enter 1 to 4 hexadecimal digits (0x0000 to 0xFFFF).";
constexpr const char* kDecRefusal = "Enter a decimal value from -32768 to 65535.";

TEST(RegisterWriteLogic, OpensWithTheRegistersAddressAndValue)
{
    // The hex boxes are padded to four digits, so 0x01 opens as "0x0001". The decimal box opens
    // unsigned: 0xFFFF gives "65535", not "-1".
    const struct {
        uint32_t dwAddress, dwValue;
        const char *szAddress, *szHex, *szDec;
    } cases[] = {
        {0x01, 0x0000, "0x0001", "0x0000", "0"},
        {0x1234, 0xBEEF, "0x1234", "0xBEEF", "48879"},
        {0xFFFF, 0xFFFF, "0xFFFF", "0xFFFF", "65535"},
    };
    for (const auto& c : cases) {
        CRecordingView view;
        CRegisterWriteLogic logic(view);
        logic.OnInitDialog(c.dwAddress, c.dwValue);
        EXPECT_EQ(view.Text(EditSetAddress), c.szAddress);
        EXPECT_EQ(view.Text(EditSetHex), c.szHex);
        EXPECT_EQ(view.Text(EditSetDec), c.szDec);
    }
}

// Each OK reads its own box only: the other box holds something it would
// refuse, or another value.
struct OkCase {
    RegisterValueBox eBox;
    const char* szText;
    // An int holds the whole range 0 to 65535 beside the refusal mark. A typed "-1" that is
    // accepted stands here as 0xFFFF, so the two do not collide.
    int nAccepted; // -1: refused
};

class RegisterWriteOkTest : public ::testing::TestWithParam<OkCase> {};

TEST_P(RegisterWriteOkTest, AcceptsARegisterValueOrRefusesWithItsRule)
{
    const OkCase& c = GetParam();
    CRecordingView view;
    CRegisterWriteLogic logic(view);
    // 0x1111 equals none of the accepted values in the table, so a value left from opening cannot
    // pass for one just read.
    logic.OnInitDialog(0x10, 0x1111);
    const bool bHex = c.eBox == RegisterValueBox::Hex;
    view.SetText(bHex ? EditSetHex : EditSetDec, c.szText);
    view.SetText(bHex ? EditSetDec : EditSetHex, "not a value");

    const bool bAccepted = logic.OnClickedOk(c.eBox);
    EXPECT_EQ(bAccepted, c.nAccepted >= 0);
    if (c.nAccepted >= 0) {
        EXPECT_EQ(logic.Value(), static_cast<uint32_t>(c.nAccepted));
        EXPECT_TRUE(view.Boxes().empty());
    } else {
        // An assertion that ends the test here, since the next lines index the first box.
        ASSERT_EQ(view.Boxes().size(), 1u);
        EXPECT_EQ(view.Boxes()[0].strText, bHex ? kHexRefusal : kDecRefusal);
        EXPECT_EQ(view.Boxes()[0].eKind, BoxKind::Warning);
        // The box keeps what was typed, for the technician to correct.
        EXPECT_EQ(view.Text(bHex ? EditSetHex : EditSetDec), c.szText);
    }
    // The rule is also asked directly, where null means accepted, so that the dialog and the rule
    // must agree on every case.
    uint16_t wValue = 0;
    EXPECT_EQ(RefuseRegisterValue(c.eBox, c.szText, wValue) == nullptr, c.nAccepted >= 0);
}

// The decimal cases sit on both sides of each limit: 65535 and -32768 pass, 65536 and -32769 do
// not. Negative input is kept as 16-bit two's complement, so -1 becomes 0xFFFF and -32768 becomes
// 0x8000.
INSTANTIATE_TEST_SUITE_P(
    Boxes, RegisterWriteOkTest,
    ::testing::Values(OkCase{RegisterValueBox::Hex, "0x1A2B", 0x1A2B}, OkCase{RegisterValueBox::Hex, "ffff", 0xFFFF},
                      OkCase{RegisterValueBox::Hex, " 0x7 ", 7}, OkCase{RegisterValueBox::Hex, "0x10000", -1},
                      OkCase{RegisterValueBox::Hex, "", -1}, OkCase{RegisterValueBox::Hex, "0xG1", -1},
                      OkCase{RegisterValueBox::Dec, "65535", 0xFFFF}, OkCase{RegisterValueBox::Dec, "-1", 0xFFFF},
                      OkCase{RegisterValueBox::Dec, "-32768", 0x8000}, OkCase{RegisterValueBox::Dec, "65536", -1},
                      OkCase{RegisterValueBox::Dec, "-32769", -1}, OkCase{RegisterValueBox::Dec, "0x10", -1},
                      OkCase{RegisterValueBox::Dec, "", -1}));

} // namespace
