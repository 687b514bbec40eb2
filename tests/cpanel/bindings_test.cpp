// The Configure dialog's bindings: what each control shows and what it stores.
#include <string>

#include "cpanel/bindings.h"
#include "cpanel/res/resource.h"
#include "registry_fixture.h"

namespace {

// Drives the dialog's control-to-value rules in both directions, first from stored numbers to what
// a control shows, then from a click or typed text back to the number. The fixture adds a lookup
// that joins a configuration of the started page with a control's binding, so the first test needs
// StartPage before it. The storing tests work on a bare block of defaults and need no page. The
// size field is checked apart, because it stores a number after a clamp where the other controls
// store a checked state.
class Bindings : public RegistryTest {
protected:
    // Reads the block held by page_, which is null until StartPage has run. The rule's int result
    // becomes a bool, so it can be compared with the table.
    bool Checked(const char* config, int control)
    {
        const Binding* binding = FindBinding(control);
        EXPECT_NE(binding, nullptr);
        return BindingChecked(binding, &page_->configs[Find(config)].values) != 0;
    }
};

TEST_F(Bindings, EachControlShowsItsValueByItsRule)
{
    StartPage();
    // The finish box is inverted on bit 0 of TerminateMode: 0x23 & 1 is 1, so the box is empty,
    // while 0x22 & 1 is 0, so it is checked. The cursor box goes by a whole value and the lighting
    // box by one bit.
    struct Case {
        const char* config;
        int control;
        bool checked;
    } cases[] = {
        {"Standard", IDC_DISABLE_FINISH, false},  // 0x23: bit 0 set
        {"Performance", IDC_DISABLE_FINISH, true},  // 0x22: bit 0 clear
        {"ESPRi", IDC_DISABLE_FINISH, false},  // 0x13
        {"Standard", IDC_SYNCHRONIZE_DISPLAY, true},  // SynchronizeDisplay 0
        {"Standard", IDC_SPEC10, false},  // Spec10 1
        {"Standard", IDC_FAST_FOG, true},  // default 1
        {"Pro/ENGINEER", IDC_FAST_FOG, true},
        {"Standard", IDC_FAST_LINE, false},
        {"Pro/ENGINEER", IDC_FAST_LINE, true},
        {"Maximum performance", IDC_FAST_POLYGON, true},
        {"Standard", IDC_HW_CURSOR, true},  // HWCursor 4
        {"Standard", IDC_USE_NCL, false},
        {"Performance", IDC_USE_NCL, true},
        {"ESPRi", IDC_USE_NCL, false},
        {"Standard", IDC_LIGHTING_CACHE, false},
        {"ESPRi", IDC_LIGHTING_CACHE, true},  // LightingMode 1
        {"SOFTIMAGE|3D", IDC_LIGHTING_CACHE, false},  // LightingMode 2: bit 0 clear
        {"SolidDesigner", IDC_SYNCHRONIZE_GDI, true},
        {"Standard", IDC_IGNORE_LINEAR, false},
        {"Standard", IDC_IGNORE_MIPMAP, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Checked(c.config, c.control), c.checked) << c.config << " control " << c.control;
    }
}

TEST_F(Bindings, StoringFollowsTheSameRules)
{
    // Bit rules must keep the neighbouring bits: clearing the mipmap box turns 0x7 into 0x3, and
    // checking the lighting box turns 2 into 3. The cursor rule replaces the whole value instead,
    // so unchecking writes 1 even when 2 was stored.
    struct Case {
        int control;
        const char* value;
        uint32_t before;
        int checked;
        uint32_t after;
    } cases[] = {
        {IDC_SYNCHRONIZE_DISPLAY, "SynchronizeDisplay", 0, 0, 1},
        {IDC_SYNCHRONIZE_DISPLAY, "SynchronizeDisplay", 1, 1, 0},
        {IDC_DISABLE_FINISH, "TerminateMode", 0x23, 1, 0x22},
        {IDC_DISABLE_FINISH, "TerminateMode", 0x22, 0, 0x23},
        {IDC_FAST_LINE, "ForceFastLine", 0, 1, 1},
        {IDC_FAST_LINE, "ForceFastLine", 1, 0, 0},
        {IDC_IGNORE_MIPMAP, "TextureMode", 0x7, 0, 0x3},  // only bit 2; bit 0 stays
        {IDC_IGNORE_MIPMAP, "TextureMode", 0x0, 1, 0x4},
        {IDC_IGNORE_LINEAR, "TextureMode", 0x4, 1, 0x5},
        {IDC_IGNORE_LINEAR, "TextureMode", 0x5, 0, 0x4},
        {IDC_HW_CURSOR, "HWCursor", 1, 1, 4},
        {IDC_HW_CURSOR, "HWCursor", 4, 0, 1},
        {IDC_HW_CURSOR, "HWCursor", 2, 0, 1},
        {IDC_LIGHTING_CACHE, "LightingMode", 2, 1, 3},
        {IDC_SPEC10, "Spec10", 1, 1, 0},
        {IDC_SPEC10, "Spec10", 0, 0, 1},
    };
    for (const Case& c : cases) {
        ValueBlock block;
        // Fills every value first, so the rule under test starts from a complete block in which
        // one number is then replaced.
        ValueBlockDefaults(&block);
        SetNumber(block, c.value, c.before);
        BindingStoreChecked(FindBinding(c.control), &block, c.checked);
        EXPECT_EQ(Number(block, c.value), c.after) << "control " << c.control << " before " << c.before;
        // What was stored shows as what was set.
        EXPECT_EQ(BindingChecked(FindBinding(c.control), &block), c.checked) << "control " << c.control;
    }
}

// The box stands for the value 4 and not for any nonzero number; a plain test against zero would
// show 2 as checked.
TEST_F(Bindings, AStoredCursorValueOfTwoShowsTheBoxUnchecked)
{
    ValueBlock block;
    ValueBlockDefaults(&block);
    SetNumber(block, "HWCursor", 2);
    EXPECT_EQ(BindingChecked(FindBinding(IDC_HW_CURSOR), &block), 0);
}

TEST(BindingTable, BindsThirteenControlsToValuesOfTheTable)
{
    // The leading :: is needed, as the fixture class of the same name hides the global table
    // inside this namespace.
    for (const Binding& binding : ::Bindings) {
        EXPECT_GE(ValueIndexByName(binding.value), 0) << binding.value;
        // Comparing addresses also proves that control ids are unique: of two entries sharing an
        // id, the lookup could return just one, and the other would fail here.
        EXPECT_EQ(FindBinding(binding.control), &binding);
    }
    EXPECT_STREQ(FindBinding(IDC_DISABLE_FINISH)->text, "Disable glFinish()");
    EXPECT_EQ(FindBinding(IDC_NCL_SIZE)->rule, BindingNumber);
}

TEST(SizeEdit, LimitsTheSizeWhenItLosesTheFocus)
{
    // The result stays within 1 to 3072. Empty, zero and negative text give 1, digits too many for
    // any integer type give 3072 instead of wrapping, and "12x" counts up to its first non-digit,
    // giving 12.
    struct Case {
        const char* text;
        uint32_t shown;
    } cases[] = {{"5000", 3072}, {"", 1}, {"0", 1}, {"3072", 3072}, {"3073", 3072}, {"1", 1},
                 {"64", 64}, {"-5", 1}, {"99999999999999999999", 3072}, {"12x", 12}};
    for (const Case& c : cases) {
        EXPECT_EQ(ClampNclSize(c.text), c.shown) << '"' << c.text << '"';
    }
    // The key filter works apart from the clamp: '-' is refused as a keystroke, yet the clamp
    // still has an answer for "-5". Backspace has to pass, or typed digits could not be deleted.
    EXPECT_TRUE(NclSizeAccepts('7'));
    EXPECT_TRUE(NclSizeAccepts('\b'));
    EXPECT_FALSE(NclSizeAccepts('-'));
    EXPECT_FALSE(NclSizeAccepts('a'));

    ValueBlock block;
    ValueBlockDefaults(&block);
    char text[16];
    BindingNumberText(FindBinding(IDC_NCL_SIZE), &block, text, sizeof text);
    // 5 is the default of NCLLimit, as nothing has been stored in the block yet.
    EXPECT_STREQ(text, "5");
    BindingStoreNumber(FindBinding(IDC_NCL_SIZE), &block, ClampNclSize("5000"));
    // Reading back by value name shows which value the control is bound to, and that 5000 was
    // stored as 3072.
    EXPECT_EQ(ValueGetNumber(&block, ValueIndexByName("NCLLimit")), 3072u);
}

}  // namespace
