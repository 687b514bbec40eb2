// The values a configuration holds: the miniport's parameters and the client driver's options,
// with the names, registry types, kinds and defaults of the drivers' own tables (the same table
// files are included here, so the three deliverables can never disagree about a default).
#ifndef QX4R_CPANEL_VALUES_H
#define QX4R_CPANEL_VALUES_H

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "common/miniport.h"

#define CPANEL_TEXT_BYTES 256  // a text value: 255 characters and the terminating zero

enum ValueKind {
    ValueKindInteger = 0,  // 32-bit, REG_DWORD
    ValueKindByte = 1,     // byte flag, REG_DWORD
    ValueKindFloat = 2,    // single precision, REG_SZ as decimal text
    ValueKindText = 3      // REG_SZ
};

// Client driver options by table position.
enum OptionValueIndex {
#define OPTION(name, kind, def) OptionValue_##name,
#include "icd/frame/option_table.inc"
#undef OPTION
    OptionValueCount
};

struct OptionValues {
#define CPANEL_FIELD_INTEGER(name) uint32_t name;
#define CPANEL_FIELD_BYTE(name) uint8_t name;
#define CPANEL_FIELD_FLOAT(name) float name;
#define CPANEL_FIELD_TEXT(name) char name[CPANEL_TEXT_BYTES];
#define OPTION(name, kind, def) CPANEL_FIELD_##kind(name)
#include "icd/frame/option_table.inc"
#undef OPTION
#undef CPANEL_FIELD_INTEGER
#undef CPANEL_FIELD_BYTE
#undef CPANEL_FIELD_FLOAT
#undef CPANEL_FIELD_TEXT
};

// Every value of one configuration: first the 25 miniport parameters in the miniport's order,
// then the client driver's options at fixed places.
struct ValueBlock {
    uint32_t miniport[MiniportParameterCount];
    OptionValues options;
};

// Value numbers: 0..24 the miniport parameters, then the options in option-table order.
#define VALUE_FIRST_MINIPORT 0
#define VALUE_FIRST_OPTION ((int)MiniportParameterCount)
#define VALUE_COUNT ((int)MiniportParameterCount + (int)OptionValueCount)

struct ValueInfo {
    const char* name;
    DWORD registryType;
    int kind;
    size_t offset;            // of the value inside a ValueBlock
    uint32_t defaultNumber;   // integers and bytes
    const char* defaultText;  // floats (as text) and texts
};

extern const ValueInfo ValueTable[VALUE_COUNT];

// The value number of a name (case-insensitive, as registry names are), or -1.
int ValueIndexByName(const char* name);
int ValueIsMiniport(int index);

void ValueBlockDefaults(ValueBlock* block);
// Integers and byte flags; 0 for the other kinds.
uint32_t ValueGetNumber(const ValueBlock* block, int index);
void ValueSetNumber(ValueBlock* block, int index, uint32_t number);
float ValueGetFloat(const ValueBlock* block, int index);
void ValueSetFloat(ValueBlock* block, int index, float number);
const char* ValueGetText(const ValueBlock* block, int index);
// False (and nothing changed) when the text does not fit.
int ValueSetText(ValueBlock* block, int index, const char* text);

// Floats compare by value, texts by exact text.
int ValueEquals(const ValueBlock* a, const ValueBlock* b, int index);
int ValueIsDefault(const ValueBlock* block, int index);
// Whether any value with number first..first+count-1 differs between the blocks.
int ValueBlocksDiffer(const ValueBlock* a, const ValueBlock* b, int first, int count);

// ---- the registry -------------------------------------------------------------------------
// Reads values first..first+count-1 from `key` (which may be null: nothing to read). A value
// that is absent, of another registry type, of another size, or a text too long for its place
// takes its default.
void ValueBlockRead(HKEY key, ValueBlock* block, int first, int count);
// Writes every value of the range that differs from its default. With `removeDefaults`, a
// value equal to its default is deleted from the key, so that an older, different value cannot
// survive in it. Registry failures are skipped.
void ValueBlockWrite(HKEY key, const ValueBlock* block, int first, int count, int removeDefaults);
void ValueBlockDelete(HKEY key, int first, int count);

// ---- texts ----------------------------------------------------------------------------------
// The decimal text a float is stored as ("%f").
void FormatFloat(float value, char* out, size_t size);
// Optional '-', digits, optionally '.' and digits; any other character ends the number.
float ParseFloatText(const char* text);

// Case-insensitive comparison of ASCII names.
int NamesEqual(const char* a, const char* b);
// Copies at most size-1 characters and always terminates.
void CopyText(char* out, size_t size, const char* text);

#endif
