// The configuration store and the page's list: page start, labels, buttons and the actions.
#include <cstring>
#include <string>

#include "cpanel/store.h"
#include "registry_fixture.h"

namespace {

// Runs the configuration page against registry keys that a test prepares first. StartPage reads
// those keys into a ConfigPage, the Config functions change its records, and ConfigApply writes
// the result back, so the checks look both at the page in memory and at the keys. Keys must be in
// place before StartPage, and a test that wants to see what was stored calls StartPage again and
// looks its index up afresh with Find. A removal reaches the registry at once, while edits and
// duplicates are checked there after an apply.
class Store : public RegistryTest {};

TEST_F(Store, AFreshStoreListsTheNineBuiltInConfigurationsWithStandardApplied)
{
    ConfigPage* page = StartPage();
    ASSERT_EQ(page->count, 9);
    const char* names[] = {"Standard", "Performance", "Maximum performance", "ESPRi", "I-DEAS", "Pro/ENGINEER",
                           "SOFTIMAGE|3D", "SolidDesigner", "Unigraphics / U-Graph"};
    // Identifier 8 stands third in the list, so position and identifier part from index 2 on:
    // index 3 holds identifier 2 and index 8 holds identifier 7. Key names follow the identifier,
    // so an index must not be used in its place.
    const int ids[] = {0, 1, 8, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(Label(i), names[i]);
        EXPECT_EQ(page->configs[i].id, ids[i]);
    }
    EXPECT_TRUE(page->writable);
    EXPECT_EQ(page->selected, 0);
    EXPECT_EQ(page->appliedId, 0);
    EXPECT_TRUE(KeyExists(Control())) << "the Control key is created at page start";
}

TEST_F(Store, BuiltInConfigurationsAreTheDefaultsWithTheirOverrides)
{
    ConfigPage* page = StartPage();
    const ValueBlock& performance = page->configs[Find("Performance")].values;
    EXPECT_EQ(Number(performance, "TerminateMode"), 0x22u);
    EXPECT_EQ(Number(performance, "UseNCL"), 1u);
    // The cursor value is the plain default 4: a value without an override keeps the default.
    EXPECT_EQ(Number(performance, "HWCursor"), 4u);
    const ValueBlock& maximum = page->configs[Find("Maximum performance")].values;
    EXPECT_EQ(Number(maximum, "VOL"), 60000u);
    EXPECT_EQ(Number(maximum, "ForceFastPolygon"), 1u);
    const ValueBlock& softimage = page->configs[Find("SOFTIMAGE|3D")].values;
    // The default of PixelFormats is 0x437, so this override really changes a miniport parameter.
    // The restart test below depends on that difference.
    EXPECT_EQ(Number(softimage, "PixelFormats"), 0x4BBu);
    EXPECT_EQ(Number(softimage, "DelayedMVP"), 0u);
    EXPECT_EQ(Number(softimage, "LightingMode"), 2u);
    const ValueBlock& espri = page->configs[Find("ESPRi")].values;
    EXPECT_EQ(Number(espri, "TerminateMode"), 0x13u);
    EXPECT_EQ(Number(espri, "WindowMode"), 1u);
    // Every override names a value of the table.
    for (const BuiltInConfig& config : BuiltInConfigs) {
        for (int i = 0; i < config.overrideCount; ++i) {
            // ValueIndexByName gives -1 for an unknown name, so a misspelled override fails here
            // and its name is printed.
            EXPECT_GE(ValueIndexByName(config.overrides[i].name), 0) << config.overrides[i].name;
        }
    }
    // I-DEAS carries nothing of its own.
    EXPECT_FALSE(ValueBlocksDiffer(&page->configs[Find("I-DEAS")].values, &page->configs[0].values, 0, VALUE_COUNT));
}

// A System name carries its number as the identifier, 0 to 8. A User name adds 0x100 to its
// number: User007 gives 0x107 and User255 gives 0x1FF, the last one. The number needs exactly
// three digits, but the case of the letters does not matter, so user012 is 0x100 + 12 = 0x10C.
TEST(ConfigKeyNames, AcceptExactlyTheTwoForms)
{
    struct Case {
        const char* name;
        bool accepted;
        uint16_t id;
    } cases[] = {
        {"System000", true, 0},  {"System008", true, 8},  {"System009", false, 0}, {"User000", true, 0x100},
        {"User007", true, 0x107}, {"User255", true, 0x1FF}, {"User256", false, 0},  {"user012", true, 0x10C},
        {"User7", false, 0},     {"User0007", false, 0},  {"User00a", false, 0},   {"Foo", false, 0},
        {"Users001", false, 0},  {"System", false, 0},    {"", false, 0},
    };
    for (const Case& c : cases) {
        // No accepted name yields 0xFFFF, so a parser that reports success without storing an
        // identifier is caught.
        uint16_t id = 0xFFFF;
        EXPECT_EQ(ParseConfigKeyName(c.name, &id) != 0, c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(id, c.id) << c.name;
        }
    }
    char name[CONFIG_KEY_NAME_BYTES];
    // The way back from identifier to name pads the number to three digits, which is the only
    // width the parser accepts.
    ConfigKeyName(0x107, name, sizeof name);
    EXPECT_STREQ(name, "User007");
    ConfigKeyName(8, name, sizeof name);
    EXPECT_STREQ(name, "System008");
}

TEST_F(Store, AUserKeyAddsAConfigurationAndOtherSubkeysAreIgnored)
{
    SetText(Control("User007"), "ConfigName", "Mine");
    SetText(Control("User007"), "BaseConfig", "System001");
    SetDword(Control("User007"), "VOL", 17);
    // This key has a ConfigName like a real configuration, so only the form of the key's name can
    // keep it out of the list.
    SetText(Control("Foo"), "ConfigName", "Not a configuration");
    ConfigPage* page = StartPage();
    ASSERT_EQ(page->count, 10);
    // User configurations follow the nine built-in ones, so the first of them is at index 9.
    const ConfigRecord& mine = page->configs[9];
    EXPECT_STREQ(mine.name, "Mine");
    EXPECT_EQ(mine.id, 0x107);
    EXPECT_EQ(mine.base, 1);
    EXPECT_EQ(Number(mine.values, "VOL"), 17u);
    // Absent values are the defaults, not the base's values.
    EXPECT_EQ(Number(mine.values, "TerminateMode"), 35u);
    EXPECT_EQ(Label(9), "Mine") << "user configurations never get the mark";

    int restart = -1;
    ASSERT_EQ(ConfigApply(page, &restart), ConfigOk);
    EXPECT_TRUE(KeyExists(Control("Foo"))) << "a key that is not ours survives an apply";
    EXPECT_EQ(GetText(Control("Foo"), "ConfigName"), "Not a configuration");
}

TEST_F(Store, DuplicatingStandardTwiceProposesNumberedNamesAndTheNextIdentifiers)
{
    ConfigPage* page = StartPage();
    // One byte more than the longest name, for the terminating null.
    char name[CONFIG_NAME_CHARS + 1];
    int added = -1;
    ConfigProposeDuplicateName(page, 0, name, sizeof name);
    EXPECT_STREQ(name, "Standard(User setting 1)");
    ASSERT_EQ(ConfigDuplicate(page, 0, name, &added), ConfigOk);
    EXPECT_EQ(added, 9);
    // Identifier 0x100 becomes the key User000 at the apply below.
    EXPECT_EQ(page->configs[9].id, 0x100);
    ConfigProposeDuplicateName(page, 0, name, sizeof name);
    EXPECT_STREQ(name, "Standard(User setting 2)");
    ASSERT_EQ(ConfigDuplicate(page, 0, name, &added), ConfigOk);
    EXPECT_EQ(page->configs[10].id, 0x101);
    // A duplicate of a user configuration is named after its base.
    ConfigProposeDuplicateName(page, 10, name, sizeof name);
    // Index 10 is itself called "Standard(User setting 2)", but the proposal starts from its
    // base's name and so does not nest the suffix. Numbers 1 and 2 are in use, which leaves 3.
    EXPECT_STREQ(name, "Standard(User setting 3)");

    ASSERT_EQ(ConfigApply(page, nullptr), ConfigOk);
    EXPECT_EQ(GetText(Control("User000"), "ConfigName"), "Standard(User setting 1)");
    EXPECT_EQ(GetText(Control("User001"), "ConfigName"), "Standard(User setting 2)");
    // The base is stored as a key name, not as a number or a display name, so identifier 0 becomes
    // System000.
    EXPECT_EQ(GetText(Control("User001"), "BaseConfig"), "System000");
}

TEST_F(Store, DuplicateTakesTheSmallestFreeIdentifierAndCopiesValuesAndBase)
{
    SetText(Control("User000"), "ConfigName", "a");
    SetText(Control("User002"), "ConfigName", "b");
    ConfigPage* page = StartPage();
    int performance = Find("Performance");
    // The edit is made on a copy and handed over through ConfigSetValues. Nothing is applied
    // before the duplication, so the duplicate has to take its values from the page's record and
    // not from the registry or the built-in table.
    ValueBlock edited = page->configs[performance].values;
    SetNumber(edited, "VOL", 5);
    ASSERT_EQ(ConfigSetValues(page, performance, &edited), ConfigOk);
    int added = -1;
    ASSERT_EQ(ConfigDuplicate(page, performance, "copy", &added), ConfigOk);
    // User000 and User002 hold 0x100 and 0x102, so the gap at 0x101 is filled before 0x103 is
    // considered.
    EXPECT_EQ(page->configs[added].id, 0x101);
    // The base is the identifier of Performance, although its values had been edited when they
    // were copied.
    EXPECT_EQ(page->configs[added].base, 1);
    EXPECT_EQ(Number(page->configs[added].values, "VOL"), 5u);
    EXPECT_EQ(Number(page->configs[added].values, "TerminateMode"), 0x22u);
}

TEST_F(Store, DuplicateRefusesWhenAllUserIdentifiersAreTaken)
{
    ConfigPage* page = StartPage();
    // User identifiers run from 0x100 to 0x1FF, which makes 256 duplicates. They all take the name
    // "x", so names need not be unique, and a null pointer is accepted for the new index.
    for (int k = 0; k < 256; ++k) {
        ASSERT_EQ(ConfigDuplicate(page, 0, "x", nullptr), ConfigOk) << k;
    }
    EXPECT_EQ(ConfigDuplicate(page, 0, "x", nullptr), ConfigFull);
    // The nine built-in entries and 256 user entries make 265, so the list has room for every
    // identifier and runs full just when the identifiers do.
    EXPECT_EQ(page->count, CONFIG_MAX);
}

TEST_F(Store, ButtonsFollowTheSelection)
{
    SetText(Control("User000"), "ConfigName", "applied");
    SetText(Control("User001"), "ConfigName", "other");
    // Makes User000 the applied configuration. It may be renamed but not removed, while User001
    // allows both and a built-in entry allows neither.
    SetText(Control(), "CurrentConfig", "User000");
    ConfigPage* page = StartPage();
    struct Case {
        const char* name;
        bool rename, remove;
    } cases[] = {{"Standard", false, false}, {"applied", true, false}, {"other", true, true}};
    for (const Case& c : cases) {
        ConfigSelect(page, Find(c.name));
        ButtonStates states;
        ConfigButtons(page, &states);
        EXPECT_TRUE(states.list && states.modify && states.duplicate) << c.name;
        EXPECT_EQ(states.rename != 0, c.rename) << c.name;
        EXPECT_EQ(states.remove != 0, c.remove) << c.name;
    }
    // The actions enforce the rules themselves and do not rely on a disabled button. ConfigApplied
    // is a refusal here: the configuration is in use, and its key has to stay.
    EXPECT_EQ(ConfigRemove(page, Find("applied")), ConfigApplied);
    EXPECT_TRUE(KeyExists(Control("User000")));
    EXPECT_EQ(ConfigRemove(page, Find("Standard")), ConfigNotUser);
    EXPECT_EQ(ConfigRename(page, Find("Standard"), "new"), ConfigNotUser);
}

TEST_F(Store, DefaultIsEnabledOnlyWhileTheValuesDifferFromTheBase)
{
    ConfigPage* page = StartPage();
    int performance = Find("Performance");
    ConfigSelect(page, performance);
    ButtonStates states;
    ConfigButtons(page, &states);
    EXPECT_FALSE(states.resetDefault);
    ValueBlock edited = page->configs[performance].values;
    // Performance sets UseNCL to 1, so 0 is a difference from its base even though 0 is the
    // default of the value table.
    SetNumber(edited, "UseNCL", 0);
    ConfigSetValues(page, performance, &edited);
    ConfigButtons(page, &states);
    EXPECT_TRUE(states.resetDefault);
    EXPECT_EQ(Label(performance), "Performance(*)");
    ASSERT_EQ(ConfigResetToBase(page, performance), ConfigOk);
    // The reset brings back the built-in override 1, not the table's default 0.
    EXPECT_EQ(Number(page->configs[performance].values, "UseNCL"), 1u);
    EXPECT_EQ(Label(performance), "Performance");
}

TEST_F(Store, RemoveDeletesTheKeyAtOnceAndSelectsTheNextOrThePrevious)
{
    // Each configuration is named like its key, so Find can look it up by the key name. They land
    // at indices 9, 10 and 11.
    for (const char* key : {"User000", "User001", "User002"}) {
        SetText(Control(key), "ConfigName", key);
    }
    ConfigPage* page = StartPage();
    ASSERT_EQ(page->count, 12);
    int middle = Find("User001");
    ConfigSelect(page, middle);
    // There is no apply in this test: the key is gone as soon as ConfigRemove returns. User002
    // moves from index 11 to 10 and becomes the selected entry.
    ASSERT_EQ(ConfigRemove(page, middle), ConfigOk);
    EXPECT_FALSE(KeyExists(Control("User001")));
    EXPECT_STREQ(page->configs[page->selected].name, "User002");
    ASSERT_EQ(ConfigRemove(page, page->selected), ConfigOk);
    EXPECT_STREQ(page->configs[page->selected].name, "User000") << "the last removed: the previous one";
    EXPECT_EQ(page->count, 10);
    EXPECT_TRUE(KeyExists(Control("User000")));
}

TEST_F(Store, RenameKeepsUpTo255Characters)
{
    SetText(Control("User000"), "ConfigName", "old");
    ConfigPage* page = StartPage();
    int user = Find("old");
    // A name of 256 characters is refused as a whole and the old name stays. An overlong name read
    // from the registry is cut to 255 characters instead, as the test of corrupt keys shows.
    EXPECT_EQ(ConfigRename(page, user, std::string(256, 'n').c_str()), ConfigBadName);
    EXPECT_STREQ(page->configs[user].name, "old");
    ASSERT_EQ(ConfigRename(page, user, std::string(255, 'n').c_str()), ConfigOk);
    // An empty name is no error; it is replaced by a title, so the list has no blank entry.
    ASSERT_EQ(ConfigRename(page, user, ""), ConfigOk);
    EXPECT_STREQ(page->configs[user].name, "no title");
}

// Which applies ask for a restart: only those that change a miniport parameter.
TEST_F(Store, TheRestartQuestionComesOnlyForMiniportChanges)
{
    struct Case {
        const char* config;
        const char* value;  // changed in the configuration before the apply, or null
        uint32_t number;
        bool restart;
    } cases[] = {
        {"Performance", nullptr, 0, false},   // client driver options only
        {"Maximum performance", nullptr, 0, false},
        {"SOFTIMAGE|3D", nullptr, 0, true},   // PixelFormats
        {"Standard", nullptr, 0, true},       // back from SOFTIMAGE's PixelFormats
        {"Standard", "HWCursor", 1, true},
        {"Standard", "NCLLimit", 64, true},
        {"Standard", "TerminateMode", 0x21, false},
        {"Standard", nullptr, 0, false},      // the same values again
    };
    // The cases share one registry and must run in this order, because each apply is compared with
    // the live values that the one before it left. Standard asks for a restart after SOFTIMAGE|3D
    // since PixelFormats goes from 0x4BB back to 0x437. The last case asks for none: page start
    // has read HWCursor 1 and NCLLimit 64 from the live keys into Standard, so the apply changes
    // nothing.
    for (const Case& c : cases) {
        ConfigPage* page = StartPage();
        int index = Find(c.config);
        ConfigSelect(page, index);
        if (c.value) {
            ValueBlock edited = page->configs[index].values;
            SetNumber(edited, c.value, c.number);
            ConfigSetValues(page, index, &edited);
        }
        // If an apply left this untouched, -1 would count as a restart and the cases that expect
        // none would fail.
        int restart = -1;
        ASSERT_EQ(ConfigApply(page, &restart), ConfigOk);
        EXPECT_EQ(restart != 0, c.restart) << c.config << " " << (c.value ? c.value : "");
    }
}

TEST_F(Store, ApplyWritesOnlyValuesThatDifferFromTheDefaultsIntoTheLiveKeys)
{
    // Stale values that an apply must clear, equal to their defaults or not.
    SetDword(kDevice, "HWCursor", 4);
    SetDword(kDevice, "PalMode", 0);
    SetDword(kOpenGL, "UseNCL", 0);
    SetDword(kOpenGL, "VOL", 3);
    SetDword(kDevice, "ActiveGP", 8);  // not a parameter: stays
    ConfigPage* page = StartPage();
    // No CurrentConfig is set, so the stale live values were taken up by Standard. Selecting
    // another entry means that none of them may remain after the apply.
    ConfigSelect(page, Find("Maximum performance"));
    ASSERT_EQ(ConfigApply(page, nullptr), ConfigOk);
    EXPECT_EQ(GetText(Control(), "CurrentConfig"), "System008");
    EXPECT_EQ(GetDword(kOpenGL, "TerminateMode"), 0x22u);
    EXPECT_EQ(GetDword(kOpenGL, "UseNCL"), 1u);
    EXPECT_EQ(GetDword(kOpenGL, "VOL"), 60000u);
    EXPECT_EQ(GetDword(kOpenGL, "ForceFastLine"), 1u);
    EXPECT_EQ(GetDword(kOpenGL, "ForceFastPolygon"), 1u);
    // The five overrides checked above are all that the key may hold. A sixth name would be a
    // stale value or a default that was written.
    EXPECT_EQ(ValueNames(kOpenGL).size(), 5u);
    EXPECT_FALSE(Get(kDevice, "HWCursor"));
    EXPECT_FALSE(Get(kDevice, "PalMode")) << "the page's values were the live ones, but Maximum performance has the default";
    EXPECT_EQ(GetDword(kDevice, "ActiveGP"), 8u);
    // Nothing of an unmodified built-in configuration reaches the store.
    EXPECT_FALSE(KeyExists(Control("System008")));
}

TEST_F(Store, PageStartShowsTheLiveValuesInTheAppliedConfiguration)
{
    SetText(Control(), "CurrentConfig", "System001");
    // One live value for each key: driver options come from the OpenGL key and miniport parameters
    // from the device key, and both must end up in the same record.
    SetDword(kOpenGL, "VOL", 77);
    SetDword(kDevice, "HWCursor", 2);
    ConfigPage* page = StartPage();
    int performance = Find("Performance");
    EXPECT_EQ(page->selected, performance);
    EXPECT_EQ(page->appliedId, 1);
    EXPECT_EQ(Number(page->configs[performance].values, "VOL"), 77u);
    EXPECT_EQ(Number(page->configs[performance].values, "HWCursor"), 2u);
    // The live keys lack Performance's own values, so they are the defaults now.
    EXPECT_EQ(Number(page->configs[performance].values, "TerminateMode"), 35u);
    // The mark compares with the built-in values, not with the defaults. TerminateMode is now 35
    // where Performance has 0x22, which is 34.
    EXPECT_EQ(Label(performance), "Performance(*)");
}

TEST_F(Store, ABuiltInEditedBackLosesItsMarkAndItsKeyAtTheNextApply)
{
    ConfigPage* page = StartPage();
    int pro = Find("Pro/ENGINEER");
    ValueBlock edited = page->configs[pro].values;
    SetNumber(edited, "VOL", 12);
    ConfigSetValues(page, pro, &edited);
    ASSERT_EQ(ConfigApply(page, nullptr), ConfigOk);
    // Standard is the selected and applied entry here, so this shows that an apply stores every
    // edited configuration and not only the selected one. Pro/ENGINEER has identifier 4, hence
    // System004.
    EXPECT_EQ(GetDword(Control("System004"), "VOL"), 12u);
    // This value was not edited; it is an override of the built-in configuration. The key holds
    // what differs from the defaults, not what differs from the base, so the override has to be
    // written along with the edit.
    EXPECT_EQ(GetDword(Control("System004"), "ForceFastLine"), 1u);
    EXPECT_FALSE(Get(Control("System004"), "ForceFastFog")) << "equal to the default";

    page = StartPage();
    pro = Find("Pro/ENGINEER");
    EXPECT_EQ(Label(pro), "Pro/ENGINEER(*)");
    // Pro/ENGINEER is not the applied configuration, so this 12 can only come from its stored key
    // and not from the live one.
    EXPECT_EQ(Number(page->configs[pro].values, "VOL"), 12u);
    edited = page->configs[pro].values;
    SetNumber(edited, "VOL", 0);
    ConfigSetValues(page, pro, &edited);
    EXPECT_EQ(Label(pro), "Pro/ENGINEER");
    ASSERT_EQ(ConfigApply(page, nullptr), ConfigOk);
    // With the values equal to the built-in ones again, the whole key goes, including the
    // ForceFastLine it held.
    EXPECT_FALSE(KeyExists(Control("System004")));
}

// A value set back to its default must not come back from the user's key.
TEST_F(Store, AUserValueSetBackToTheDefaultIsGoneFromItsKey)
{
    SetText(Control("User003"), "ConfigName", "mine");
    SetDword(Control("User003"), "VOL", 44);
    ConfigPage* page = StartPage();
    int mine = Find("mine");
    ValueBlock edited = page->configs[mine].values;
    SetNumber(edited, "VOL", 0);
    ConfigSetValues(page, mine, &edited);
    ASSERT_EQ(ConfigApply(page, nullptr), ConfigOk);
    // Just skipping a default while writing would leave 44 in the key for the next page start to
    // read, so the apply has to delete the value. The key itself stays because it still holds the
    // configuration's name.
    EXPECT_FALSE(Get(Control("User003"), "VOL"));
    page = StartPage();
    EXPECT_EQ(Number(page->configs[Find("mine")].values, "VOL"), 0u);
}

TEST_F(Store, WithoutWriteAccessThePageIsReadOnlyAndNothingIsWritten)
{
    SetText(Control("User000"), "ConfigName", "mine");
    SetText(Control(), "CurrentConfig", "User000");
    SetDword(kOpenGL, "VOL", 5);
    // The keys are written before the denial starts, and it ends before the final checks of the
    // registry.
    standin::DenyRegistryWrites(true);
    ConfigPage* page = StartPage();
    EXPECT_FALSE(page->writable);
    ASSERT_EQ(page->count, 10) << "the list is still filled";
    EXPECT_EQ(Number(page->configs[page->selected].values, "VOL"), 5u);
    ButtonStates states;
    ConfigButtons(page, &states);
    EXPECT_FALSE(states.list || states.modify || states.resetDefault || states.duplicate || states.rename ||
                 states.remove);
    // Selects something other than the applied configuration. An apply that got through would
    // change CurrentConfig, and the check at the end would see it.
    ConfigSelect(page, 0);
    EXPECT_EQ(ConfigApply(page, nullptr), ConfigReadOnly);
    EXPECT_EQ(ConfigDuplicate(page, 0, "x", nullptr), ConfigReadOnly);
    // Index 9 is also the applied configuration, which would give ConfigApplied on a writable
    // page. Missing write access is reported first.
    EXPECT_EQ(ConfigRemove(page, 9), ConfigReadOnly);
    standin::DenyRegistryWrites(false);
    EXPECT_EQ(GetText(Control(), "CurrentConfig"), "User000");
    EXPECT_EQ(GetDword(kOpenGL, "VOL"), 5u);
}

TEST_F(Store, CorruptKeysGiveDefaultsWithoutLosingAnythingElse)
{
    // Wrong types, an overlong name, a base naming nothing, a missing applied entry.
    SetDword(Control("User000"), "ConfigName", 5);
    SetText(Control("User000"), "TerminateMode", "0x22");
    SetDword(Control("User000"), "UseNCL", 1);
    SetText(Control("User001"), "ConfigName", std::string(300, 'L'));
    SetText(Control("User001"), "BaseConfig", "System099");
    SetText(Control("User002"), "ConfigName", "based on a user");
    // User001 is a well-formed name of an existing configuration, but only a built-in one can
    // serve as a base, so the base falls back to Standard.
    SetText(Control("User002"), "BaseConfig", "User001");
    SetText(Control("User003"), "ConfigName", "");
    SetDword(Control("User003"), "BaseConfig", 4);
    SetText(Control("User004"), "ConfigName", "foreign values");
    SetText(Control("User004"), "SomethingElse", "kept");
    // The name has the right form but no such key exists, so Standard counts as applied.
    SetText(Control(), "CurrentConfig", "User042");
    SetText(Control(), "Unrelated", "kept");
    SetText(Control("System001"), "ConfigName", "ignored for built-ins");
    ConfigPage* page = StartPage();
    // Nine built-in entries and the five keys User000 to User004: no damage makes an entry
    // disappear.
    ASSERT_EQ(page->count, 14);
    EXPECT_EQ(page->selected, 0) << "CurrentConfig names no entry";
    EXPECT_EQ(page->appliedId, 0);
    EXPECT_STREQ(page->configs[9].name, "no title");
    EXPECT_EQ(Number(page->configs[9].values, "TerminateMode"), 35u);
    EXPECT_EQ(Number(page->configs[9].values, "UseNCL"), 1u);
    EXPECT_EQ(std::string(page->configs[10].name), std::string(255, 'L'));
    EXPECT_EQ(page->configs[10].base, 0);
    EXPECT_EQ(page->configs[11].base, 0);
    EXPECT_STREQ(page->configs[12].name, "no title");
    EXPECT_EQ(page->configs[12].base, 0);
    EXPECT_STREQ(page->configs[1].name, "Performance");

    // Index 13 is User004, the last of the five.
    ConfigSelect(page, 13);
    ASSERT_EQ(ConfigApply(page, nullptr), ConfigOk);
    EXPECT_EQ(GetText(Control(), "Unrelated"), "kept");
    EXPECT_EQ(GetText(Control("User004"), "SomethingElse"), "kept");
    EXPECT_EQ(GetText(Control("User004"), "ConfigName"), "foreign values");
    // An apply also writes back what page start repaired: the unknown System099 is replaced by the
    // base that was used for it.
    EXPECT_EQ(GetText(Control("User001"), "BaseConfig"), "System000");
    // The text in this value was read as the default, and defaults are deleted from the key. The
    // valid UseNCL beside it survives.
    EXPECT_FALSE(Get(Control("User000"), "TerminateMode"));
    EXPECT_EQ(GetDword(Control("User000"), "UseNCL"), 1u);
    EXPECT_EQ(GetText(Control(), "CurrentConfig"), "User004");
}

TEST_F(Store, HundredsOfUserKeysFillTheListUpToItsIdentifiers)
{
    for (int k = 0; k < 300; ++k) {
        char name[16];
        // Produces User000 to User299. The last 44 keys have three digits as well, so it is their
        // number and not their form that shuts them out.
        std::snprintf(name, sizeof name, "User%03d", k);
        SetText(Control(name), "ConfigName", name);
    }
    ConfigPage* page = StartPage();
    EXPECT_EQ(page->count, 9 + 256) << "User256 and above are not configuration keys";
    EXPECT_EQ(ConfigDuplicate(page, 0, "one more", nullptr), ConfigFull);
    EXPECT_GE(FindConfig(page, "User255"), 0);
    EXPECT_LT(FindConfig(page, "User256"), 0);
}

TEST_F(Store, ClearingTheStoreRemovesTheLiveValuesThenTheConfigurationKeys)
{
    SetText(Control(), "CurrentConfig", "System001");
    SetDword(kOpenGL, "UseNCL", 1);
    SetDword(kDevice, "HWCursor", 1);
    SetDword(kDevice, "GPFWFileName", 1);
    SetText(Control("User000"), "ConfigName", "mine");
    SetDword(Control("System002"), "VOL", 1);
    SetText(Control("Foo"), "ConfigName", "not ours");
    // Clearing has two steps. The first removes CurrentConfig and the values of the table from
    // both live keys, but leaves values that the table does not know and all configuration keys.
    ClearLiveValues();
    EXPECT_FALSE(Get(Control(), "CurrentConfig"));
    EXPECT_FALSE(Get(kOpenGL, "UseNCL"));
    EXPECT_FALSE(Get(kDevice, "HWCursor"));
    EXPECT_TRUE(Get(kDevice, "GPFWFileName"));
    EXPECT_TRUE(KeyExists(Control("User000"))) << "the keys go only after the warning's Yes";
    // The second step removes the keys of user and built-in configurations alike, and spares a
    // subkey whose name has neither form.
    ClearStoredConfigurations();
    EXPECT_FALSE(KeyExists(Control("User000")));
    EXPECT_FALSE(KeyExists(Control("System002")));
    EXPECT_TRUE(KeyExists(Control("Foo")));
}

}  // namespace
