// The configuration store under the Control key and the page's list of configurations.
#include "cpanel/store.h"

#include <stdio.h>
#include <string.h>

#include "common/registry_names.h"
#include "cpanel/format.h"
#include "cpanel/res/resource.h"

// CurrentConfig lies in the Control key itself and holds a key name such as "User003"; ConfigName
// and BaseConfig lie in the key of each user configuration.
#define CURRENT_CONFIG_VALUE "CurrentConfig"
#define CONFIG_NAME_VALUE "ConfigName"
#define BASE_CONFIG_VALUE "BaseConfig"

// ---- the built-in configurations ------------------------------------------------------------

static const BuiltInOverride kPerformance[] = {{"TerminateMode", 0x22}, {"UseNCL", 1}};
// The names must match the value table: BuiltInValues passes over a name it cannot find, so a
// misspelt one would silently leave that value at its default.
static const BuiltInOverride kMaximumPerformance[] = {
    {"ForceFastLine", 1}, {"ForceFastPolygon", 1}, {"TerminateMode", 0x22}, {"UseNCL", 1}, {"VOL", 60000}};
static const BuiltInOverride kEspri[] = {{"LightingMode", 1}, {"TerminateMode", 0x13}, {"UseNCL", 0}, {"WindowMode", 1}};
static const BuiltInOverride kProEngineer[] = {{"ForceFastLine", 1}, {"ForceFastFog", 1}};
static const BuiltInOverride kSoftimage[] = {{"PixelFormats", 0x4BB}, {"DelayedMVP", 0}, {"LightingMode", 2}};
static const BuiltInOverride kSolidDesigner[] = {{"SynchronizeGDI", 1}};
static const BuiltInOverride kUnigraphics[] = {{"WindowMode", 2}};

// Gives two initializers, the table and its element count (2 for kPerformance). It needs the array
// itself, since sizeof on a pointer would give a wrong count.
#define OVERRIDES(table) table, (int)(sizeof table / sizeof table[0])

// The row decides the list position, while the number forms the key name and indexes
// ConfigPage::builtIn. The two differ: number 8 stands third. Numbers must be distinct and below
// BUILTIN_CONFIG_COUNT, and changing one would tie stored keys and bases to another configuration.
const BuiltInConfig BuiltInConfigs[BUILTIN_CONFIG_COUNT] = {
    {0, IDS_STANDARD, nullptr, nullptr, 0},
    {1, IDS_PERFORMANCE, nullptr, OVERRIDES(kPerformance)},
    {8, IDS_MAXIMUM_PERFORMANCE, nullptr, OVERRIDES(kMaximumPerformance)},
    {2, 0, "ESPRi", OVERRIDES(kEspri)},
    {3, 0, "I-DEAS", nullptr, 0},
    {4, 0, "Pro/ENGINEER", OVERRIDES(kProEngineer)},
    {5, 0, "SOFTIMAGE|3D", OVERRIDES(kSoftimage)},
    {6, 0, "SolidDesigner", OVERRIDES(kSolidDesigner)},
    {7, 0, "Unigraphics / U-Graph", OVERRIDES(kUnigraphics)},
};

// Searches instead of indexing because the rows are not in number order: number 2 is at index 3.
// The null for an unknown number is what makes ParseConfigKeyName refuse "System009".
const BuiltInConfig* FindBuiltIn(int number)
{
    for (const BuiltInConfig& config : BuiltInConfigs) {
        if (config.number == number) {
            return &config;
        }
    }
    return nullptr;
}

// An unknown number leaves the plain defaults. Number 1 gives the defaults with TerminateMode 0x22
// and UseNCL 1.
void BuiltInValues(int number, ValueBlock* block)
{
    ValueBlockDefaults(block);
    const BuiltInConfig* config = FindBuiltIn(number);
    if (!config) {
        return;
    }
    for (int i = 0; i < config->overrideCount; ++i) {
        int index = ValueIndexByName(config->overrides[i].name);
        if (index >= 0) {
            ValueSetNumber(block, index, config->overrides[i].value);
        }
    }
}

// ---- key names ------------------------------------------------------------------------------

static int PrefixEqual(const char* text, const char* prefix)
{
    // NamesEqual takes whole strings, so the head of the text is first copied into a terminated
    // buffer of its own. The checks before the copy keep it from reading past a short text or
    // overrunning head.
    size_t length = strlen(prefix);
    char head[16];
    if (strlen(text) < length || length >= sizeof head) {
        return 0;
    }
    memcpy(head, text, length);
    head[length] = 0;
    return NamesEqual(head, prefix);
}

// Exactly three digits must make up the whole rest of the name: "003" gives 3, while "3", "0003"
// and "-03" are refused. The number is stored only on success.
static int ThreeDigits(const char* text, int* number)
{
    if (strlen(text) != 3) {
        return 0;
    }
    int value = 0;
    for (int i = 0; i < 3; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return 0;
        }
        value = value * 10 + (text[i] - '0');
    }
    *number = value;
    return 1;
}

// "System008" gives 8 and "User003" gives 0x103, while "User256" is refused. On refusal *id is
// left as it was.
int ParseConfigKeyName(const char* name, uint16_t* id)
{
    int number = 0;
    if (!name) {
        return 0;
    }
    // The offsets 6 here and 4 below are the prefix lengths. PrefixEqual has to come first: it
    // proves that the name is at least that long, so the offset stays within the string.
    if (PrefixEqual(name, "System") && ThreeDigits(name + 6, &number) && FindBuiltIn(number)) {
        *id = (uint16_t)number;
        return 1;
    }
    if (PrefixEqual(name, "User") && ThreeDigits(name + 4, &number) && number < USER_CONFIG_COUNT) {
        *id = (uint16_t)(USER_CONFIG_FIRST_ID + number);
        return 1;
    }
    return 0;
}

// Built-in numbers end at 8 and user identifiers start at 0x100, so one comparison separates them.
int IsUserConfig(uint16_t id) { return id >= USER_CONFIG_FIRST_ID; }

// The reverse of ParseConfigKeyName: 0x103 becomes "User003" and 8 becomes "System008". For
// identifiers from the list the longest result is nine characters and a terminator, which fits
// CONFIG_KEY_NAME_BYTES.
void ConfigKeyName(uint16_t id, char* out, size_t size)
{
    if (IsUserConfig(id)) {
        snprintf(out, size, "User%03d", (int)(id - USER_CONFIG_FIRST_ID));
    } else {
        snprintf(out, size, "System%03d", (int)id);
    }
}

// ---- registry helpers ---------------------------------------------------------------------------

static HKEY OpenKey(const char* path, REGSAM access)
{
    // Every failure, a missing key included, is reported as null, which CloseKey accepts.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, access, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

// Opens the key if it exists and otherwise creates it, together with missing keys along the path.
// Null on failure.
static HKEY CreateKey(HKEY parent, const char* path, REGSAM access)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

static void CloseKey(HKEY key)
{
    if (key) {
        RegCloseKey(key);
    }
}

// Reads a REG_SZ value of any length and keeps its first size-1 characters. False when the
// value is missing or of another type.
static int ReadTextValue(HKEY key, const char* name, char* out, size_t size)
{
    // The first query asks only for type and size, the second fetches the data. Emptying out
    // beforehand leaves the caller a terminated string on failure; size must be at least 1.
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    out[0] = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) {
        return 0;
    }
    HANDLE heap = GetProcessHeap();
    // The registry may hold a string without its terminator, so one extra byte is allocated for
    // it: four stored bytes "abcd" get their zero at data[4].
    char* data = (char*)HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes + 1);
    if (!data) {
        return 0;
    }
    DWORD got = bytes;
    // The value can change between the two queries, so the type is tested again; one that has
    // grown meanwhile makes the query fail and counts as not read.
    int ok = RegQueryValueExA(key, name, nullptr, &type, (LPBYTE)data, &got) == ERROR_SUCCESS && type == REG_SZ;
    if (ok) {
        data[got < bytes ? got : bytes] = 0;
        CopyText(out, size, data);
    }
    HeapFree(heap, 0, data);
    return ok;
}

// The terminator belongs to the stored size of a REG_SZ value, hence the + 1: "User003" is written
// as 8 bytes.
static void WriteTextValue(HKEY key, const char* name, const char* text)
{
    RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
}

// One block is filled from two keys, each supplying its own range of indexes. The defaults have to
// be laid down before the reads, or they would overwrite what was read.
void ReadLiveValues(ValueBlock* block)
{
    ValueBlockDefaults(block);
    HKEY device = OpenKey(QX4R_MINIPORT_DEVICE_KEY, KEY_QUERY_VALUE);
    HKEY options = OpenKey(QX4R_OPENGL_OPTIONS_KEY, KEY_QUERY_VALUE);
    ValueBlockRead(device, block, VALUE_FIRST_MINIPORT, MiniportParameterCount);
    ValueBlockRead(options, block, VALUE_FIRST_OPTION, OptionValueCount);
    CloseKey(device);
    CloseKey(options);
}

// ---- the page's life ----------------------------------------------------------------------------

ConfigPage* ConfigPageCreate(const TextProvider* texts)
{
    // The page lives on the heap because of its size: the names of 265 records alone take 67,840
    // bytes. The zero fill makes control null, so the first ConfigPageStart, or a destroy without
    // a start, has no handle to close.
    ConfigPage* page = (ConfigPage*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ConfigPage));
    if (page && texts) {
        page->texts = *texts;
    }
    return page;
}

// The handle is closed before the memory that holds it is freed. Changes not yet saved are lost; a
// null page is ignored.
void ConfigPageDestroy(ConfigPage* page)
{
    if (!page) {
        return;
    }
    CloseKey(page->control);
    HeapFree(GetProcessHeap(), 0, page);
}

int FindConfigById(const ConfigPage* page, uint16_t id)
{
    for (int i = 0; i < page->count; ++i) {
        if (page->configs[i].id == id) {
            return i;
        }
    }
    return -1;
}

// Names are tried before key names, so a configuration titled "User003" is found ahead of the one
// stored under that key. Where several share a name, the first in the list is returned.
int FindConfig(const ConfigPage* page, const char* nameOrKey)
{
    for (int i = 0; i < page->count; ++i) {
        if (strcmp(page->configs[i].name, nameOrKey) == 0) {
            return i;
        }
    }
    uint16_t id = 0;
    if (ParseConfigKeyName(nameOrKey, &id)) {
        return FindConfigById(page, id);
    }
    return -1;
}

// A string number of 0 marks a name that is not translated and is taken from the table as it
// stands.
static void BuiltInName(const ConfigPage* page, const BuiltInConfig* config, char* out, size_t size)
{
    if (config->nameString) {
        LoadText(&page->texts, config->nameString, out, size);
    } else {
        CopyText(out, size, config->literalName);
    }
}

// The caller opens the key and closes it again. A full list or an identifier already listed leaves
// the page unchanged, which keeps identifiers unique for FindConfigById.
static void AddUserConfig(ConfigPage* page, uint16_t id, HKEY key)
{
    if (page->count >= CONFIG_MAX || FindConfigById(page, id) >= 0) {
        return;
    }
    ConfigRecord* config = &page->configs[page->count++];
    memset(config, 0, sizeof *config);
    config->id = id;
    if (!ReadTextValue(key, CONFIG_NAME_VALUE, config->name, sizeof config->name) || config->name[0] == 0) {
        LoadText(&page->texts, IDS_NO_TITLE, config->name, sizeof config->name);
    }
    // A longer stored text is cut to 16 characters, still more than the nine of the longest valid
    // key name, so cutting cannot turn a bad base name into a good one.
    char baseName[CONFIG_KEY_NAME_BYTES + 1];
    uint16_t baseId = 0;
    // Base 0 stands unless the key names a built-in configuration. A user configuration is refused
    // as base because builtIn has reference values only for the numbers 0 to 8.
    config->base = 0;
    if (ReadTextValue(key, BASE_CONFIG_VALUE, baseName, sizeof baseName) && ParseConfigKeyName(baseName, &baseId) &&
        !IsUserConfig(baseId)) {
        config->base = baseId;
    }
    ValueBlockRead(key, &config->values, 0, VALUE_COUNT);
}

// May be called again on the same page: the old handle is closed and the list is rebuilt, dropping
// unsaved changes. The order matters: the built-in entries must exist before stored System keys
// are read into them, and the list must be complete before the applied entry is looked up.
void ConfigPageStart(ConfigPage* page)
{
    CloseKey(page->control);
    page->control = CreateKey(HKEY_LOCAL_MACHINE, QX4R_CONTROL_KEY, KEY_ALL_ACCESS);
    page->writable = page->control != nullptr;
    // Without write access the list can still be shown, but ConfigButtons leaves all states off
    // and the changing actions return ConfigReadOnly. If this open fails too, control is null and
    // only the built-in entries appear.
    if (!page->writable) {
        page->control = OpenKey(QX4R_CONTROL_KEY, KEY_READ);
    }

    // The built-in configurations in table order; the first one's values are the defaults.
    page->count = 0;
    for (const BuiltInConfig& builtIn : BuiltInConfigs) {
        ConfigRecord* config = &page->configs[page->count++];
        memset(config, 0, sizeof *config);
        config->id = (uint16_t)builtIn.number;
        config->base = builtIn.number;
        BuiltInName(page, &builtIn, config->name, sizeof config->name);
        // builtIn keeps the unchanged reference values, while the record gets a working copy that
        // stored and live values may replace. The slot follows the number, not the list position:
        // number 8 is third in the list but uses builtIn[8].
        BuiltInValues(builtIn.number, &page->builtIn[builtIn.number]);
        config->values = page->builtIn[builtIn.number];
    }

    // The store's keys. Names are gathered first: reading them does not change the key, but a
    // list made up front keeps the walk independent of what the reads do.
    if (page->control) {
        for (DWORD index = 0;; ++index) {
            char name[CONFIG_NAME_CHARS + 1];
            // RegEnumKeyExA takes the buffer size in length and returns the name's length there,
            // so it must be set anew each round; otherwise a short name would shrink the room for
            // the next one.
            DWORD length = sizeof name;
            LONG status = RegEnumKeyExA(page->control, index, name, &length, nullptr, nullptr, nullptr, nullptr);
            // Errors other than ERROR_MORE_DATA must end the walk, because the loop has no bound
            // of its own.
            if (status == ERROR_NO_MORE_ITEMS || (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)) {
                break;
            }
            uint16_t id = 0;
            if (status != ERROR_SUCCESS || !ParseConfigKeyName(name, &id)) {
                continue;  // a name too long for either form, or some other key: not ours
            }
            HKEY key = nullptr;
            if (RegOpenKeyExA(page->control, name, 0, KEY_READ, &key) != ERROR_SUCCESS) {
                continue;
            }
            if (IsUserConfig(id)) {
                AddUserConfig(page, id, key);
            } else {
                int at = FindConfigById(page, id);
                if (at >= 0) {
                    ValueBlockRead(key, &page->configs[at].values, 0, VALUE_COUNT);
                }
            }
            RegCloseKey(key);
        }
    }

    // The applied configuration, showing what the drivers read now.
    page->selected = 0;
    // A CurrentConfig that is absent, malformed or names an unlisted configuration leaves position
    // 0 selected, the standard configuration.
    char current[CONFIG_NAME_CHARS + 1];
    uint16_t currentId = 0;
    if (page->control && ReadTextValue(page->control, CURRENT_CONFIG_VALUE, current, sizeof current) &&
        ParseConfigKeyName(current, &currentId)) {
        int at = FindConfigById(page, currentId);
        if (at >= 0) {
            page->selected = at;
        }
    }
    // The live values replace the stored ones for this entry alone, so a change made to the live
    // keys elsewhere shows here. A built-in configuration can then carry the "(*)" mark although
    // its stored key is unchanged.
    page->appliedId = page->configs[page->selected].id;
    ReadLiveValues(&page->configs[page->selected].values);
}

// ---- what the page shows ------------------------------------------------------------------

const ValueBlock* ConfigBaseValues(const ConfigPage* page, int index)
{
    // A base outside the table falls back to the defaults of number 0, which keeps the index
    // within builtIn.
    int base = page->configs[index].base;
    if (base < 0 || base >= BUILTIN_CONFIG_COUNT) {
        base = 0;
    }
    return &page->builtIn[base];
}

// The user test must stay first: an identifier such as 0x103 would index far beyond the nine slots
// of builtIn.
int ConfigIsModifiedBuiltIn(const ConfigPage* page, int index)
{
    const ConfigRecord* config = &page->configs[index];
    return !IsUserConfig(config->id) &&
           ValueBlocksDiffer(&config->values, &page->builtIn[config->id], 0, VALUE_COUNT);
}

// A built-in configuration is its own base, so for it this agrees with ConfigIsModifiedBuiltIn. A
// user configuration is measured against the built-in one it derives from.
int ConfigDiffersFromBase(const ConfigPage* page, int index)
{
    return ValueBlocksDiffer(&page->configs[index].values, ConfigBaseValues(page, index), 0, VALUE_COUNT);
}

void ConfigLabel(const ConfigPage* page, int index, char* out, size_t size)
{
    CopyText(out, size, page->configs[index].name);
    if (ConfigIsModifiedBuiltIn(page, index)) {
        // The mark starts on the name's terminator and gets only the room that is left: a
        // 10-character name in a 256-byte buffer leaves 246 bytes.
        size_t length = strlen(out);
        CopyText(out + length, size - length, "(*)");
    }
}

// The states begin at 0 and stay there when the store is read-only or nothing valid is selected.
// Removal depends on appliedId, not on the selection: a user configuration that is selected but
// not yet applied can still go.
void ConfigButtons(const ConfigPage* page, ButtonStates* states)
{
    memset(states, 0, sizeof *states);
    if (!page->writable || page->selected < 0 || page->selected >= page->count) {
        return;
    }
    const ConfigRecord* config = &page->configs[page->selected];
    states->list = 1;
    states->modify = 1;
    states->duplicate = 1;
    states->resetDefault = ConfigDiffersFromBase(page, page->selected);
    states->rename = IsUserConfig(config->id);
    states->remove = IsUserConfig(config->id) && config->id != page->appliedId;
}

// ---- actions ------------------------------------------------------------------------------------

static int ValidIndex(const ConfigPage* page, int index) { return index >= 0 && index < page->count; }

// Moves the selection only; the drivers' keys follow at ConfigApply. A position outside the list
// is ignored.
void ConfigSelect(ConfigPage* page, int index)
{
    if (ValidIndex(page, index)) {
        page->selected = index;
    }
}

// Changes the record in memory; the registry follows with ConfigApply or ConfigSaveStore.
int ConfigSetValues(ConfigPage* page, int index, const ValueBlock* values)
{
    if (!page->writable) {
        return ConfigReadOnly;
    }
    if (!ValidIndex(page, index)) {
        return ConfigNoSuchEntry;
    }
    page->configs[index].values = *values;
    return ConfigOk;
}

// Copies the reference values, so later edits of the entry leave builtIn untouched. As with
// ConfigSetValues, nothing is written yet.
int ConfigResetToBase(ConfigPage* page, int index)
{
    if (!page->writable) {
        return ConfigReadOnly;
    }
    if (!ValidIndex(page, index)) {
        return ConfigNoSuchEntry;
    }
    page->configs[index].values = *ConfigBaseValues(page, index);
    return ConfigOk;
}

// The proposal uses the name of the base, not of the entry, so duplicating a duplicate does not
// pile up name upon name. An invalid position gives an empty base name.
void ConfigProposeDuplicateName(const ConfigPage* page, int index, char* out, size_t size)
{
    char format[CONFIG_NAME_CHARS + 1];
    const char* baseName = "";
    if (ValidIndex(page, index)) {
        int base = FindConfigById(page, (uint16_t)page->configs[index].base);
        if (base >= 0) {
            baseName = page->configs[base].name;
        }
    }
    LoadText(&page->texts, IDS_USER_SETTING, format, sizeof format);
    for (int d = 1;; ++d) {
        // If a translated format lacks %d, each round yields the same text; the bound on d then
        // ends the loop. FindConfig also matches key names, so a proposal that reads like a listed
        // entry's key counts as taken.
        FormatText(out, size, format, baseName, d);
        if (FindConfig(page, out) < 0 || d > CONFIG_MAX) {
            return;  // a list of at most CONFIG_MAX names leaves one of the first CONFIG_MAX + 1 free
        }
    }
}

// Names longer than 255 characters are refused; an empty one becomes "no title", as an
// empty stored name reads back.
static int CheckName(const ConfigPage* page, const char* name, char* out, size_t size)
{
    // 255 characters and a terminator exactly fill the 256-byte name fields and the callers'
    // buffers, so an accepted name is not cut.
    if (strlen(name) > CONFIG_NAME_CHARS) {
        return 0;
    }
    if (name[0] == 0) {
        LoadText(&page->texts, IDS_NO_TITLE, out, size);
    } else {
        CopyText(out, size, name);
    }
    return 1;
}

// Each refusal comes before the first change to the page, so a failed call leaves the list as it
// was. The copy reaches the registry only with the next save or apply.
int ConfigDuplicate(ConfigPage* page, int index, const char* name, int* newIndex)
{
    if (!page->writable) {
        return ConfigReadOnly;
    }
    if (!ValidIndex(page, index)) {
        return ConfigNoSuchEntry;
    }
    char checked[CONFIG_NAME_CHARS + 1];
    if (!CheckName(page, name, checked, sizeof checked)) {
        return ConfigBadName;
    }
    uint16_t id = USER_CONFIG_FIRST_ID;
    // Takes the lowest free identifier, so gaps left by removals are filled: with 0x100 and 0x102
    // in use the copy gets 0x101, stored as "User001".
    while (id < USER_CONFIG_FIRST_ID + USER_CONFIG_COUNT && FindConfigById(page, id) >= 0) {
        ++id;
    }
    if (id >= USER_CONFIG_FIRST_ID + USER_CONFIG_COUNT || page->count >= CONFIG_MAX) {
        return ConfigFull;
    }
    // The whole record is copied, base included: a copy of number 2 has base 2, and so has a copy
    // of that copy. Only identifier and name are then replaced.
    ConfigRecord* copy = &page->configs[page->count];
    *copy = page->configs[index];
    copy->id = id;
    CopyText(copy->name, sizeof copy->name, checked);
    if (newIndex) {
        *newIndex = page->count;
    }
    ++page->count;
    return ConfigOk;
}

// Only the title changes. The key name comes from the identifier, so a renamed configuration keeps
// its key, and CurrentConfig still refers to it.
int ConfigRename(ConfigPage* page, int index, const char* name)
{
    if (!page->writable) {
        return ConfigReadOnly;
    }
    if (!ValidIndex(page, index)) {
        return ConfigNoSuchEntry;
    }
    if (!IsUserConfig(page->configs[index].id)) {
        return ConfigNotUser;
    }
    char checked[CONFIG_NAME_CHARS + 1];
    if (!CheckName(page, name, checked, sizeof checked)) {
        return ConfigBadName;
    }
    CopyText(page->configs[index].name, sizeof page->configs[index].name, checked);
    return ConfigOk;
}

// Unlike the other edits, this one reaches the registry at once. A configuration that was never
// saved has no key to delete, and its entry leaves the list all the same.
int ConfigRemove(ConfigPage* page, int index)
{
    if (!page->writable) {
        return ConfigReadOnly;
    }
    if (!ValidIndex(page, index)) {
        return ConfigNoSuchEntry;
    }
    const ConfigRecord* config = &page->configs[index];
    if (!IsUserConfig(config->id)) {
        return ConfigNotUser;
    }
    if (config->id == page->appliedId) {
        return ConfigApplied;
    }
    char keyName[CONFIG_KEY_NAME_BYTES];
    ConfigKeyName(config->id, keyName, sizeof keyName);
    RegDeleteKeyA(page->control, keyName);
    // Closes the gap: with 12 entries and position 10 removed, one record moves down; for the last
    // entry the count is 0. The config pointer must not be used after this, as its slot may hold
    // another record.
    memmove(&page->configs[index], &page->configs[index + 1], sizeof(ConfigRecord) * (size_t)(page->count - index - 1));
    --page->count;
    // Keeps the selection on the same entry when one before it goes. If the selected entry itself
    // goes, the next one moves into its place; at the end of the list the selection steps back by
    // one.
    if (page->selected > index || page->selected >= page->count) {
        --page->selected;
    }
    return ConfigOk;
}

// Saves every entry: a built-in configuration as it was built in has no key; any other is
// written with the values that differ from the defaults (values now equal to a default are
// removed, so an earlier change cannot come back at the next page start).
static void SaveStore(ConfigPage* page)
{
    for (int i = 0; i < page->count; ++i) {
        const ConfigRecord* config = &page->configs[i];
        char keyName[CONFIG_KEY_NAME_BYTES];
        ConfigKeyName(config->id, keyName, sizeof keyName);
        if (!IsUserConfig(config->id) && !ConfigIsModifiedBuiltIn(page, i)) {
            RegDeleteKeyA(page->control, keyName);
            continue;
        }
        HKEY key = CreateKey(page->control, keyName, KEY_ALL_ACCESS);
        // A key that cannot be created is passed over, so the remaining entries are still saved.
        if (!key) {
            continue;
        }
        // The base is stored as a key name, base 2 as "System002", the form AddUserConfig parses.
        // Built-in configurations need neither value, since the table supplies their name and
        // base.
        if (IsUserConfig(config->id)) {
            char baseName[CONFIG_KEY_NAME_BYTES];
            ConfigKeyName((uint16_t)config->base, baseName, sizeof baseName);
            WriteTextValue(key, BASE_CONFIG_VALUE, baseName);
            WriteTextValue(key, CONFIG_NAME_VALUE, config->name);
        }
        ValueBlockWrite(key, &config->values, 0, VALUE_COUNT, 1);
        RegCloseKey(key);
    }
}

int ConfigSaveStore(ConfigPage* page)
{
    if (!page->writable) {
        return ConfigReadOnly;
    }
    SaveStore(page);
    return ConfigOk;
}

// Replaces the live values with those of the selected entry, then saves the whole list, so pending
// edits to other entries are stored as well.
int ConfigApply(ConfigPage* page, int* restartNeeded)
{
    if (restartNeeded) {
        *restartNeeded = 0;
    }
    if (!page->writable) {
        return ConfigReadOnly;
    }
    if (!ValidIndex(page, page->selected)) {
        return ConfigNoSuchEntry;
    }
    const ConfigRecord* applied = &page->configs[page->selected];
    page->appliedId = applied->id;

    ValueBlock live;
    // The old live values have to be read before the deletions below, as the restart question is
    // answered by comparing against them.
    ReadLiveValues(&live);

    HKEY device = CreateKey(HKEY_LOCAL_MACHINE, QX4R_MINIPORT_DEVICE_KEY, KEY_ALL_ACCESS);
    HKEY options = CreateKey(HKEY_LOCAL_MACHINE, QX4R_OPENGL_OPTIONS_KEY, KEY_ALL_ACCESS);
    // The name goes before the old values and returns only after they are deleted, so stopping in
    // between leaves no name of a configuration whose values are already gone.
    RegDeleteValueA(page->control, CURRENT_CONFIG_VALUE);
    ValueBlockDelete(device, VALUE_FIRST_MINIPORT, MiniportParameterCount);
    ValueBlockDelete(options, VALUE_FIRST_OPTION, OptionValueCount);
    char keyName[CONFIG_KEY_NAME_BYTES];
    ConfigKeyName(applied->id, keyName, sizeof keyName);
    WriteTextValue(page->control, CURRENT_CONFIG_VALUE, keyName);
    ValueBlockWrite(device, &applied->values, VALUE_FIRST_MINIPORT, MiniportParameterCount, 0);
    ValueBlockWrite(options, &applied->values, VALUE_FIRST_OPTION, OptionValueCount, 0);
    CloseKey(device);
    CloseKey(options);

    SaveStore(page);

    // Only the miniport range is compared: a change confined to the OpenGL options leaves the
    // answer at 0.
    if (restartNeeded) {
        *restartNeeded = ValueBlocksDiffer(&applied->values, &live, VALUE_FIRST_MINIPORT, MiniportParameterCount);
    }
    return ConfigOk;
}

// Opens the keys without creating them, so clearing does not bring missing keys into being. The
// stored configurations stay until ClearStoredConfigurations.
void ClearLiveValues(void)
{
    HKEY control = OpenKey(QX4R_CONTROL_KEY, KEY_SET_VALUE);
    HKEY device = OpenKey(QX4R_MINIPORT_DEVICE_KEY, KEY_SET_VALUE);
    HKEY options = OpenKey(QX4R_OPENGL_OPTIONS_KEY, KEY_SET_VALUE);
    if (control) {
        RegDeleteValueA(control, CURRENT_CONFIG_VALUE);
    }
    ValueBlockDelete(device, VALUE_FIRST_MINIPORT, MiniportParameterCount);
    ValueBlockDelete(options, VALUE_FIRST_OPTION, OptionValueCount);
    CloseKey(control);
    CloseKey(device);
    CloseKey(options);
}

void ClearStoredConfigurations(void)
{
    HKEY control = OpenKey(QX4R_CONTROL_KEY, KEY_ALL_ACCESS);
    if (!control) {
        return;
    }
    // Deleting while enumerating would skip keys; gather the names first.
    static const int kMaxKeys = 1024;
    HANDLE heap = GetProcessHeap();
    // One 16-byte slot per name. If the allocation fails, names is null, the walk is skipped and
    // count stays 0, so nothing is deleted.
    char(*names)[CONFIG_KEY_NAME_BYTES] =
        (char(*)[CONFIG_KEY_NAME_BYTES])HeapAlloc(heap, HEAP_ZERO_MEMORY, (size_t)kMaxKeys * CONFIG_KEY_NAME_BYTES);
    int count = 0;
    for (DWORD index = 0; names && count < kMaxKeys; ++index) {
        char name[CONFIG_NAME_CHARS + 1];
        DWORD length = sizeof name;
        LONG status = RegEnumKeyExA(control, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS || (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)) {
            break;
        }
        uint16_t id = 0;
        if (status == ERROR_SUCCESS && ParseConfigKeyName(name, &id)) {
            // A name that passed ParseConfigKeyName has at most nine characters and fits its slot.
            // Other subkeys of the Control key are not gathered and so remain.
            CopyText(names[count++], CONFIG_KEY_NAME_BYTES, name);
        }
    }
    for (int i = 0; i < count; ++i) {
        RegDeleteKeyA(control, names[i]);
    }
    if (names) {
        HeapFree(heap, 0, names);
    }
    RegCloseKey(control);
}
