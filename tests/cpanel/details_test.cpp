// The Details dialog's table.
#include <string>

#include "cpanel/details.h"
#include "registry_fixture.h"

namespace {

// Compares four blocks of values, the current, registry, base and default ones, as the rows and
// columns of a table. All four start equal, so a difference that a test sees is one it made
// itself. The helpers turn a value name into a row and a row into its cell text, which keeps most
// tests free of fixed row numbers. No page is started here; the base fixture serves for its access
// to numbers by name.
class Details : public RegistryTest {
protected:
    void SetUp() override
    {
        ValueBlockDefaults(&current_);
        ValueBlockDefaults(&registry_);
        ValueBlockDefaults(&base_);
        ValueBlockDefaults(&defaults_);
    }
    // Holds pointers to the fixture's blocks, so a change made after the call is still seen
    // through the result. The order has to match the members of DetailsBlocks.
    DetailsBlocks Blocks() { return {&current_, &registry_, &base_, &defaults_}; }
    // Searches by value index and not by shown text. A miss is reported as a failure and gives -1,
    // which is no row.
    int Row(const char* name)
    {
        for (int row = 0; row < DETAILS_ROW_COUNT; ++row) {
            if (DetailsRowValue(row) == ValueIndexByName(name)) {
                return row;
            }
        }
        ADD_FAILURE() << name;
        return -1;
    }
    std::string Cell(int row, int column)
    {
        DetailsBlocks blocks = Blocks();
        // Leaves room for the longest text value, as the edit test below sees 256 characters
        // refused.
        char text[300];
        DetailsCellText(&blocks, row, column, text, sizeof text);
        return text;
    }
    ValueBlock current_, registry_, base_, defaults_;
};

TEST_F(Details, RowsAreTheOptionsAnEmptyRowAndTheMiniportParameters)
{
    // The options take rows 0 to 34, the empty row is 35, and the 25 parameters take 36 to 60.
    EXPECT_EQ(DETAILS_ROW_COUNT, 35 + 1 + 25);
    EXPECT_EQ(Cell(0, DetailsColumnName), "ProfileLevel");
    EXPECT_EQ(Cell(34, DetailsColumnName), "VOL");
    // The empty row maps to no value, so code that goes from a row to a value must check for -1
    // before using it as an index.
    EXPECT_EQ(DetailsRowValue(35), -1);
    for (int column = 0; column < DetailsColumnCount; ++column) {
        EXPECT_EQ(Cell(35, column), "");
    }
    EXPECT_EQ(Cell(36, DetailsColumnName), "EnableOpenGL");
    EXPECT_EQ(Cell(60, DetailsColumnName), "NCLLimit");
    EXPECT_STREQ(DetailsColumns[DetailsColumnName].title, "Value Name");
    EXPECT_EQ(DetailsColumns[DetailsColumnName].width, 128);
}

TEST_F(Details, CellsShowEachKindInItsOwnForm)
{
    // Changes the registry block alone, so the current column must still show the default 0x23
    // while its neighbour shows 0x22.
    SetNumber(registry_, "TerminateMode", 0x22);
    EXPECT_EQ(Cell(Row("TerminateMode"), DetailsColumnCurrent), "0x00000023");
    EXPECT_EQ(Cell(Row("TerminateMode"), DetailsColumnRegistry), "0x00000022");
    // Switches are shown as words: the default 1 of Spec10 reads TRUE and the 0 of UseNCL reads
    // FALSE. HWCursor keeps the hexadecimal form, as it has more than two states.
    EXPECT_EQ(Cell(Row("Spec10"), DetailsColumnDefault), "TRUE");
    EXPECT_EQ(Cell(Row("UseNCL"), DetailsColumnBase), "FALSE");
    EXPECT_EQ(Cell(Row("DumpFileName"), DetailsColumnCurrent), "QX4RFW.log");
    EXPECT_EQ(Cell(Row("HWCursor"), DetailsColumnCurrent), "0x00000004");
}

TEST_F(Details, AColumnHeaderChoosesTheComparison)
{
    // A mode belongs to the clicked column. The name column has nothing to compare, so it gives
    // the same mode, empty label and colour 0 as the Default column.
    struct Case {
        int column;
        int mode;
        const char* label;
        uint32_t colour;
    } cases[] = {
        {DetailsColumnName, DetailsCompareNone, "", 0},
        {DetailsColumnCurrent, DetailsCurrentBase, "Current <-> Base", 0x808000},
        {DetailsColumnRegistry, DetailsCurrentRegistry, "Current <-> Registry", 0x0000FF},
        {DetailsColumnBase, DetailsBaseDefault, "Base <-> Default", 0xFF0000},
        {DetailsColumnDefault, DetailsCompareNone, "", 0},  // the Default header switches it off
    };
    for (const Case& c : cases) {
        int mode = DetailsModeForColumn(c.column);
        EXPECT_EQ(mode, c.mode) << c.column;
        EXPECT_STREQ(DetailsModeLabel(mode), c.label);
        EXPECT_EQ(DetailsModeColour(mode), c.colour);
    }
}

TEST_F(Details, RowsDifferByTheChosenPair)
{
    SetNumber(current_, "VOL", 1);    // current differs from base and registry
    SetNumber(registry_, "UseNCL", 1);  // registry differs from current
    SetNumber(base_, "ForceFastLine", 1);  // base differs from default and current
    ValueSetText(&current_, ValueIndexByName("DumpFileName"), "x.log");
    DetailsBlocks blocks = Blocks();
    // A changed block shows up in each pair it belongs to and in no other. ForceFastLine was
    // changed in the base, so it differs for current against base and base against default, but
    // not for current against registry.
    struct Case {
        const char* name;
        int mode;
        bool differs;
    } cases[] = {
        {"VOL", DetailsCurrentBase, true},        {"VOL", DetailsCurrentRegistry, true},
        {"VOL", DetailsBaseDefault, false},       {"UseNCL", DetailsCurrentRegistry, true},
        {"UseNCL", DetailsCurrentBase, false},    {"ForceFastLine", DetailsBaseDefault, true},
        {"ForceFastLine", DetailsCurrentBase, true}, {"ForceFastLine", DetailsCurrentRegistry, false},
        {"DumpFileName", DetailsCurrentBase, true}, {"VOL", DetailsCompareNone, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetailsRowDiffers(&blocks, Row(c.name), c.mode) != 0, c.differs) << c.name << " " << c.mode;
    }
    // The empty row has no value to compare, so it must not be marked even in a mode where other
    // rows differ.
    EXPECT_FALSE(DetailsRowDiffers(&blocks, 35, DetailsCurrentBase));
}

TEST_F(Details, ModifyValueParsesNumbersByTheirPrefix)
{
    // The prefix sets the base: "0x10" is 16, "010" is octal 8 and "10" is ten. Blanks around the
    // number are allowed, trailing letters and a sign are not. 4294967295 is the largest 32-bit
    // number; one more is refused instead of wrapping to 0. UseNCL stops at 255.
    struct Case {
        const char* name;
        const char* text;
        bool accepted;
        uint32_t stored;
    } cases[] = {
        {"VOL", "0x10", true, 16},        {"VOL", "010", true, 8},     {"VOL", "10", true, 10},
        {"VOL", " 42 ", true, 42},        {"VOL", "0", true, 0},       {"VOL", "4294967295", true, 0xFFFFFFFF},
        {"VOL", "4294967296", false, 0},  {"VOL", "abc", false, 0},    {"VOL", "12abc", false, 0},
        {"VOL", "", false, 0},            {"VOL", "-1", false, 0},     {"UseNCL", "1", true, 1},
        {"UseNCL", "0x0", true, 0},       {"UseNCL", "256", false, 0}, {"HWCursor", "0x2", true, 2},
    };
    for (const Case& c : cases) {
        ValueBlockDefaults(&current_);
        // 7 is a marker that no accepted row stores, so finding it afterwards proves that a
        // refused edit left the value alone.
        SetNumber(current_, c.name, 7);
        int row = Row(c.name);
        EXPECT_EQ(DetailsParseEdit(&current_, row, c.text) != 0, c.accepted) << c.name << " '" << c.text << "'";
        EXPECT_EQ(Number(current_, c.name), c.accepted ? c.stored : 7u) << c.name << " '" << c.text << "'";
    }
}

TEST_F(Details, ModifyValueStartsFromTheCurrentValue)
{
    char text[300];
    SetNumber(current_, "VOL", 60000);
    DetailsEditText(&current_, Row("VOL"), text, sizeof text);
    // 60000 is 0xea60, padded to eight digits. The prefix matters, because the parser would read
    // the same digits differently without it.
    EXPECT_STREQ(text, "0x0000ea60");
    DetailsEditText(&current_, Row("Spec10"), text, sizeof text);
    // The edit field starts with the number and not with the TRUE of the cell, so unchanged text
    // can be parsed again.
    EXPECT_STREQ(text, "1");
    DetailsEditText(&current_, Row("DumpFileName"), text, sizeof text);
    EXPECT_STREQ(text, "QX4RFW.log");
    EXPECT_TRUE(DetailsParseEdit(&current_, Row("DumpFileName"), "other.log"));
    EXPECT_STREQ(ValueGetText(&current_, ValueIndexByName("DumpFileName")), "other.log");
    // Text that is too long is refused as a whole and not cut to fit.
    EXPECT_FALSE(DetailsParseEdit(&current_, Row("DumpFileName"), std::string(256, 'z').c_str()));
    EXPECT_FALSE(DetailsParseEdit(&current_, 35, "1")) << "the empty row cannot be edited";
}

}  // namespace
