// The value table and the passage of values to and from the registry.
#include <cstring>
#include <string>

#include "cpanel/values.h"
#include "icd/frame/options.h"
#include "registry_fixture.h"

namespace {

// Checks the table of values and how a ValueBlock travels to and from a registry key. A block
// starts from the defaults, ValueBlockRead replaces what the key holds in a usable form, and
// ValueBlockWrite stores only what differs from the defaults. The index of a value is shared by
// the table, the block and the ranges given to read and write, so the order of the table matters
// to all of them. Float texts are covered separately at the end.
TEST(ValueTable, HasTheMiniportsParametersThenTheDriversOptionsWithTheirDefaults)
{
    // Indices 0 to 24 are the miniport's parameters and 25 to 59 the driver's options. The names
    // checked below pin both ends of each group.
    ASSERT_EQ(VALUE_COUNT, 25 + 35);
    EXPECT_STREQ(ValueTable[0].name, "EnableOpenGL");
    EXPECT_STREQ(ValueTable[24].name, "NCLLimit");
    EXPECT_STREQ(ValueTable[25].name, "ProfileLevel");
    EXPECT_STREQ(ValueTable[VALUE_COUNT - 1].name, "VOL");

    ValueBlock defaults;
    ValueBlockDefaults(&defaults);
    struct Case {
        const char* name;
        uint32_t value;
    } cases[] = {{"HWCursor", 4}, {"PixelFormats", 0x437}, {"NCLLimit", 5}, {"TerminateMode", 35},
                 {"ForceFastFog", 1}, {"Spec10", 1}, {"UseNCL", 0}, {"DumpCountEnd", 2147483647u}};
    for (const Case& c : cases) {
        int index = ValueIndexByName(c.name);
        ASSERT_GE(index, 0) << c.name;
        EXPECT_EQ(ValueGetNumber(&defaults, index), c.value) << c.name;
    }
    EXPECT_STREQ(ValueGetText(&defaults, ValueIndexByName("DumpFileName")), "QX4RFW.log");
    // Names are looked up without regard to case.
    EXPECT_EQ(ValueIndexByName("tERMINATEmODE"), ValueIndexByName("TerminateMode"));
    EXPECT_EQ(ValueIndexByName("NoSuchValue"), -1);
}

// The control panel's registry types and kinds are the client driver's own.
TEST(ValueTable, AgreesWithTheClientDriversOptionRecords)
{
    int count = 0;
    for (const OptionRecord* option = DriverOptions; option->name; ++option, ++count) {
        // Options are matched by position, so an entry inserted or moved in only one of the two
        // lists fails here. The driver's list ends at a null name.
        const ValueInfo& info = ValueTable[VALUE_FIRST_OPTION + count];
        EXPECT_STREQ(info.name, option->name);
        EXPECT_EQ(info.kind, (int)option->kind) << option->name;
        // Float options are compared by name and kind only; their registry types are not required
        // to agree.
        if (option->kind != OptionKindFloat) {
            EXPECT_EQ(info.registryType, option->registryType) << option->name;
        }
    }
    // The loop follows the driver's list alone, so this count is what notices further options at
    // the end of the control panel's table.
    EXPECT_EQ(count, (int)OptionValueCount);
}

class ValueRegistry : public RegistryTest {};

TEST_F(ValueRegistry, ReadsMatchingTypesAndTakesDefaultsForEverythingElse)
{
    const std::string path = "SOFTWARE\\Test";
    SetDword(path, "TerminateMode", 0x22);
    SetText(path, "HWCursor", "1");           // REG_SZ for a REG_DWORD value
    SetDword(path, "UseNCL", 0x1234);         // a byte flag keeps the low byte
    SetDword(path, "DumpFileName", 7);        // REG_DWORD for a text
    SetBinary(path, "NCLLimit", "\x07\x00", 2);  // wrong type and size
    SetText(path, "DumpCount", "12");
    HKEY key = Create(path);
    ValueBlock block;
    ValueBlockDefaults(&block);
    ValueBlockRead(key, &block, 0, VALUE_COUNT);
    RegCloseKey(key);
    EXPECT_EQ(Number(block, "TerminateMode"), 0x22u);
    EXPECT_EQ(Number(block, "HWCursor"), 4u);
    // Only the low byte of 0x1234 is kept, which is 0x34.
    EXPECT_EQ(Number(block, "UseNCL"), 0x34u);
    EXPECT_STREQ(ValueGetText(&block, ValueIndexByName("DumpFileName")), "QX4RFW.log");
    EXPECT_EQ(Number(block, "NCLLimit"), 5u);
    // The text "12" is not converted to a number; the type is wrong, so the default 0 stands.
    EXPECT_EQ(Number(block, "DumpCount"), 0u);
}

TEST_F(ValueRegistry, AnOverlongTextTakesItsDefaultAndALongestOneFits)
{
    const std::string path = "SOFTWARE\\Test";
    HKEY key = Create(path);
    ValueBlock block;
    int dump = ValueIndexByName("DumpFileName");
    SetText(path, "DumpFileName", std::string(300, 'x'));
    // The block has not been filled with defaults beforehand, so the default checked next must
    // have been put there by the read itself.
    ValueBlockRead(key, &block, 0, VALUE_COUNT);
    EXPECT_STREQ(ValueGetText(&block, dump), "QX4RFW.log");
    // 255 characters and the terminating null are the most that a text value can hold; the 300
    // above are refused as a whole, not cut.
    SetText(path, "DumpFileName", std::string(255, 'y'));
    ValueBlockRead(key, &block, 0, VALUE_COUNT);
    EXPECT_EQ(std::string(ValueGetText(&block, dump)), std::string(255, 'y'));
    RegCloseKey(key);
}

TEST_F(ValueRegistry, WritesOnlyValuesThatDifferFromTheDefaults)
{
    const std::string path = "SOFTWARE\\Test";
    SetDword(path, "VOL", 9);  // left from before, now equal to its default in the block
    HKEY key = Create(path);
    ValueBlock block;
    ValueBlockDefaults(&block);
    SetNumber(block, "TerminateMode", 0x22);
    ValueSetText(&block, ValueIndexByName("DumpFileName"), "trace.log");
    ValueBlockWrite(key, &block, 0, VALUE_COUNT, 0);
    EXPECT_EQ(GetDword(path, "TerminateMode"), 0x22u);
    EXPECT_EQ(GetText(path, "DumpFileName"), "trace.log");
    EXPECT_EQ(GetDword(path, "VOL"), 9u) << "without removeDefaults an old value stays";
    // The three are the two changed values and the old VOL.
    EXPECT_EQ(ValueNames(path).size(), 3u);

    // With removeDefaults set, a value equal to its default is deleted from the key. An apply
    // needs this, or old settings would stay in force.
    ValueBlockWrite(key, &block, 0, VALUE_COUNT, 1);
    EXPECT_FALSE(Get(path, "VOL"));
    EXPECT_EQ(ValueNames(path).size(), 2u);
    RegCloseKey(key);
}

TEST(ValueTexts, FloatsParseAsTheClientDriverReadsThem)
{
    EXPECT_FLOAT_EQ(ParseFloatText("2.5"), 2.5f);
    // Parsing stops at the first character that cannot belong to the number and keeps what came
    // before it.
    EXPECT_FLOAT_EQ(ParseFloatText("-0.25x"), -0.25f);
    EXPECT_FLOAT_EQ(ParseFloatText("7."), 7.0f);
    // Without any digits the result is 0, with no sign of an error.
    EXPECT_FLOAT_EQ(ParseFloatText("abc"), 0.0f);
    char text[32];
    FormatFloat(1.5f, text, sizeof text);
    EXPECT_STREQ(text, "1.500000");
}

}  // namespace
