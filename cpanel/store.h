// The configuration store and the page's list of configurations: the built-in configurations,
// the user's own ones, labels, which buttons may act, and Modify, Default, Duplicate, Rename,
// Remove, Apply and the clearing of the store. No window code: the page and the command line
// both drive these procedures.
#ifndef QX4R_CPANEL_STORE_H
#define QX4R_CPANEL_STORE_H

#include <windows.h>
#include <stdint.h>

#include "cpanel/texts.h"
#include "cpanel/values.h"

#define CONFIG_NAME_CHARS 255
#define BUILTIN_CONFIG_COUNT 9
#define USER_CONFIG_COUNT 256
#define CONFIG_MAX (BUILTIN_CONFIG_COUNT + USER_CONFIG_COUNT)
#define USER_CONFIG_FIRST_ID 0x100
// "System%03d" and "User%03d" with room to spare.
#define CONFIG_KEY_NAME_BYTES 16

struct BuiltInOverride {
    const char* name;  // a value name of the value table
    uint32_t value;
};

struct BuiltInConfig {
    int number;              // key number n: stored as "System%03d"
    int nameString;          // string-table number of the name, or 0
    const char* literalName; // the name when it has no string
    const BuiltInOverride* overrides;
    int overrideCount;
};

// In list order; the first defines the defaults.
extern const BuiltInConfig BuiltInConfigs[BUILTIN_CONFIG_COUNT];

struct ConfigRecord {
    uint16_t id;  // built-in: its number n; user: 0x100 + k
    char name[CONFIG_NAME_CHARS + 1];
    ValueBlock values;
    int base;  // number n of the built-in configuration it derives from
};

struct ConfigPage {
    ConfigRecord configs[CONFIG_MAX];
    int count;
    int selected;        // list position
    uint16_t appliedId;  // the configuration the drivers read, from page start until an apply
    int writable;        // the Control key could be opened for writing
    HKEY control;        // the Control key (with write access when writable), or null
    TextProvider texts;
    ValueBlock builtIn[BUILTIN_CONFIG_COUNT];  // by number n
};

// ---- key names ------------------------------------------------------------------------------
// Accepts exactly "System%03d" (n = 0..8) and "User%03d" (k = 0..255); the prefix without regard
// to case, as the registry compares key names.
int ParseConfigKeyName(const char* name, uint16_t* id);
void ConfigKeyName(uint16_t id, char* out, size_t size);
int IsUserConfig(uint16_t id);

// Builds the values of built-in number n: the defaults, then its overrides in table order.
void BuiltInValues(int number, ValueBlock* block);
const BuiltInConfig* FindBuiltIn(int number);

// ---- the page's life ----------------------------------------------------------------------------
// Allocates a page (zero-filled); null without memory.
ConfigPage* ConfigPageCreate(const TextProvider* texts);
// Opens the store (read-only without write access), fills the list from the built-in
// configurations and the store, selects the applied configuration and loads the live values
// into it.
void ConfigPageStart(ConfigPage* page);
void ConfigPageDestroy(ConfigPage* page);

int FindConfigById(const ConfigPage* page, uint16_t id);
// By name (exact) or key name ("System001", "User003"); -1 when none.
int FindConfig(const ConfigPage* page, const char* nameOrKey);

// ---- what the page shows ------------------------------------------------------------------
// The name, with "(*)" for a built-in configuration whose values differ from its built-in ones.
void ConfigLabel(const ConfigPage* page, int index, char* out, size_t size);
int ConfigIsModifiedBuiltIn(const ConfigPage* page, int index);
// Whether the values differ from those of the configuration's base.
int ConfigDiffersFromBase(const ConfigPage* page, int index);
const ValueBlock* ConfigBaseValues(const ConfigPage* page, int index);

struct ButtonStates {
    int list;
    int modify;
    int resetDefault;
    int duplicate;
    int rename;
    int remove;
};
void ConfigButtons(const ConfigPage* page, ButtonStates* states);

// ---- actions ------------------------------------------------------------------------------------
// Results of the actions that can be refused.
enum ConfigResult {
    ConfigOk = 0,
    ConfigReadOnly,       // the store has no write access
    ConfigNoSuchEntry,
    ConfigNotUser,        // only user configurations can be renamed or removed
    ConfigApplied,        // the applied configuration cannot be removed
    ConfigFull,           // all 256 user identifiers are in use
    ConfigBadName         // empty or too long
};

void ConfigSelect(ConfigPage* page, int index);
// Modify's OK: the edited copy replaces the values.
int ConfigSetValues(ConfigPage* page, int index, const ValueBlock* values);
// Default's Yes: the values of the base configuration.
int ConfigResetToBase(ConfigPage* page, int index);
// Duplicate: string 26 with the base's name and the smallest free number d >= 1.
void ConfigProposeDuplicateName(const ConfigPage* page, int index, char* out, size_t size);
// Adds the copy at the end of the list; *newIndex receives its place.
int ConfigDuplicate(ConfigPage* page, int index, const char* name, int* newIndex);
int ConfigRename(ConfigPage* page, int index, const char* name);
// Deletes the user configuration's key at once and selects the next entry.
int ConfigRemove(ConfigPage* page, int index);
// Saves every entry to the store without touching the live keys or the applied configuration
// (the command line's edits, which have no later apply within one run).
int ConfigSaveStore(ConfigPage* page);
// The sheet's apply: the selected configuration becomes the applied one and reaches the live
// keys; every entry is saved to the store. *restartNeeded tells whether a miniport value changed.
int ConfigApply(ConfigPage* page, int* restartNeeded);

// Clearing the store, in its two steps: the live values and CurrentConfig go first; after the
// warning's Yes, every "User%03d" and "System%03d" key of the store.
void ClearLiveValues(void);
void ClearStoredConfigurations(void);

// The live values the drivers read (absent values as defaults).
void ReadLiveValues(ValueBlock* block);

#endif
