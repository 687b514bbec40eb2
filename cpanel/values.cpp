// The value table of a configuration and its passage to and from the registry.
#include "cpanel/values.h"

#include <stdio.h>
#include <string.h>

// The miniport parameters are consecutive 32-bit fields, so parameter n lies 4 * n bytes into the
// array: number 3 starts at byte 12.
#define CPANEL_MINIPORT_OFFSET(n) (offsetof(ValueBlock, miniport) + 4 * (size_t)(n))
#define CPANEL_OPTION_OFFSET(name) (offsetof(ValueBlock, options) + offsetof(OptionValues, name))

// The kind named in the option table selects one of these four macros. Numbers go into
// defaultNumber, where the cast turns -1 into 0xFFFFFFFF; floats and texts keep their default as
// text.
#define CPANEL_INFO_INTEGER(name, def) {#name, REG_DWORD, ValueKindInteger, CPANEL_OPTION_OFFSET(name), (uint32_t)(def), 0},
#define CPANEL_INFO_BYTE(name, def) {#name, REG_DWORD, ValueKindByte, CPANEL_OPTION_OFFSET(name), (uint32_t)(def), 0},
#define CPANEL_INFO_FLOAT(name, def) {#name, REG_SZ, ValueKindFloat, CPANEL_OPTION_OFFSET(name), 0, def},
#define CPANEL_INFO_TEXT(name, def) {#name, REG_SZ, ValueKindText, CPANEL_OPTION_OFFSET(name), 0, def},

// The order of the entries is the value numbering: miniport parameters first, then the options in
// the order that also builds OptionValueIndex. The accessors below index this table directly, so
// an index passed to them must lie in 0..VALUE_COUNT-1.
const ValueInfo ValueTable[VALUE_COUNT] = {
#define QX4R_MINIPORT_PARAMETER(name, def)                                                         \
    {#name, REG_DWORD, ValueKindInteger, CPANEL_MINIPORT_OFFSET(MiniportParameter_##name), (uint32_t)(def), 0},
#include "common/miniport_parameters.inc"
#undef QX4R_MINIPORT_PARAMETER
#define OPTION(name, kind, def) CPANEL_INFO_##kind(name, def)
#include "icd/frame/option_table.inc"
#undef OPTION
};

static const unsigned char* ValueAddress(const ValueBlock* block, int index)
{
    return (const unsigned char*)block + ValueTable[index].offset;
}

static unsigned char* ValueAddress(ValueBlock* block, int index)
{
    return (unsigned char*)block + ValueTable[index].offset;
}

static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// The loop ends at the first difference or at the end of the shorter name. The last comparison
// holds only if both ended together, so "ab" and "abc" are unequal.
int NamesEqual(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b)) {
            return 0;
        }
    }
    return *a == *b;
}

void CopyText(char* out, size_t size, const char* text)
{
    if (size == 0) {
        return;
    }
    // A text that does not fit is cut: with size 4, "abcdef" becomes "abc".
    size_t length = strlen(text);
    if (length >= size) {
        length = size - 1;
    }
    memcpy(out, text, length);
    out[length] = 0;
}

int ValueIndexByName(const char* name)
{
    for (int i = 0; i < VALUE_COUNT; ++i) {
        if (NamesEqual(ValueTable[i].name, name)) {
            return i;
        }
    }
    return -1;
}

int ValueIsMiniport(int index) { return index >= VALUE_FIRST_MINIPORT && index < VALUE_FIRST_OPTION; }

uint32_t ValueGetNumber(const ValueBlock* block, int index)
{
    const unsigned char* at = ValueAddress(block, index);
    switch (ValueTable[index].kind) {
    case ValueKindInteger: {
        uint32_t number;
        memcpy(&number, at, 4);
        return number;
    }
    case ValueKindByte:
        return *at;
    default:
        return 0;
    }
}

void ValueSetNumber(ValueBlock* block, int index, uint32_t number)
{
    unsigned char* at = ValueAddress(block, index);
    switch (ValueTable[index].kind) {
    case ValueKindInteger:
        memcpy(at, &number, 4);
        break;
    // Only the low eight bits are kept: 1 stays 1, and 257 becomes 1 as well.
    case ValueKindByte:
        *at = (unsigned char)number;
        break;
    default:
        break;
    }
}

float ValueGetFloat(const ValueBlock* block, int index)
{
    float number = 0.0f;
    if (ValueTable[index].kind == ValueKindFloat) {
        memcpy(&number, ValueAddress(block, index), sizeof number);
    }
    return number;
}

void ValueSetFloat(ValueBlock* block, int index, float number)
{
    if (ValueTable[index].kind == ValueKindFloat) {
        memcpy(ValueAddress(block, index), &number, sizeof number);
    }
}

const char* ValueGetText(const ValueBlock* block, int index)
{
    if (ValueTable[index].kind != ValueKindText) {
        return "";
    }
    return (const char*)ValueAddress(block, index);
}

int ValueSetText(ValueBlock* block, int index, const char* text)
{
    if (ValueTable[index].kind != ValueKindText || strlen(text) >= CPANEL_TEXT_BYTES) {
        return 0;
    }
    char* at = (char*)ValueAddress(block, index);
    // Clearing the whole slot terminates the new text and removes the tail of a longer old one.
    // The text must therefore not point into this same slot.
    memset(at, 0, CPANEL_TEXT_BYTES);
    memcpy(at, text, strlen(text));
    return 1;
}

// Uses the same setters and float parser as a value read from the registry, so a default and a
// stored value with the same text end up identical.
static void ValueSetDefault(ValueBlock* block, int index)
{
    const ValueInfo* info = &ValueTable[index];
    switch (info->kind) {
    case ValueKindFloat:
        ValueSetFloat(block, index, ParseFloatText(info->defaultText));
        break;
    case ValueKindText:
        ValueSetText(block, index, info->defaultText);
        break;
    default:
        ValueSetNumber(block, index, info->defaultNumber);
        break;
    }
}

void ValueBlockDefaults(ValueBlock* block)
{
    memset(block, 0, sizeof *block);
    for (int i = 0; i < VALUE_COUNT; ++i) {
        ValueSetDefault(block, i);
    }
}

int ValueEquals(const ValueBlock* a, const ValueBlock* b, int index)
{
    switch (ValueTable[index].kind) {
    case ValueKindFloat:
        return ValueGetFloat(a, index) == ValueGetFloat(b, index);
    case ValueKindText:
        return strcmp(ValueGetText(a, index), ValueGetText(b, index)) == 0;
    default:
        return ValueGetNumber(a, index) == ValueGetNumber(b, index);
    }
}

// Builds the default in a scratch block and compares that one slot. Floats are thus compared after
// parsing: a stored "1" equals a default written as "1.000000".
int ValueIsDefault(const ValueBlock* block, int index)
{
    ValueBlock defaults;
    memset(&defaults, 0, sizeof defaults);
    ValueSetDefault(&defaults, index);
    return ValueEquals(block, &defaults, index);
}

int ValueBlocksDiffer(const ValueBlock* a, const ValueBlock* b, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        if (!ValueEquals(a, b, i)) {
            return 1;
        }
    }
    return 0;
}

// ---- the registry -------------------------------------------------------------------------

static void ValueRead(HKEY key, ValueBlock* block, int index)
{
    const ValueInfo* info = &ValueTable[index];
    // Room for a text one character longer than fits, so an overlong text is recognised.
    char data[CPANEL_TEXT_BYTES + 4];
    DWORD type = REG_NONE;
    DWORD size = sizeof data;
    // The default goes in first, so each early return below leaves a usable value behind.
    ValueSetDefault(block, index);
    LONG status = RegQueryValueExA(key, info->name, nullptr, &type, (LPBYTE)data, &size);
    if (status != ERROR_SUCCESS || type != info->registryType) {
        return;
    }
    if (info->registryType == REG_DWORD) {
        if (size != 4) {
            return;
        }
        uint32_t number;
        memcpy(&number, data, 4);
        ValueSetNumber(block, index, number);
        return;
    }
    // At most 259 bytes pass, which keeps the terminator below inside the 260-byte buffer. A text
    // of 256 characters still gets through here and is then refused by ValueSetText, whose limit
    // is 255.
    if (size >= sizeof data) {
        return;
    }
    data[size] = 0;  // a text stored without its terminator still ends here
    if (info->kind == ValueKindFloat) {
        ValueSetFloat(block, index, ParseFloatText(data));
    } else {
        ValueSetText(block, index, data);  // too long: stays at the default
    }
}

void ValueBlockRead(HKEY key, ValueBlock* block, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        // Without a key the range still receives its defaults, so the caller need not prepare it.
        // Values outside the range are left alone.
        if (key) {
            ValueRead(key, block, i);
        } else {
            ValueSetDefault(block, i);
        }
    }
}

void ValueBlockWrite(HKEY key, const ValueBlock* block, int first, int count, int removeDefaults)
{
    if (!key) {
        return;
    }
    for (int i = first; i < first + count; ++i) {
        const ValueInfo* info = &ValueTable[i];
        // Defaults are not stored, because ValueBlockRead takes an absent value as its default.
        if (ValueIsDefault(block, i)) {
            if (removeDefaults) {
                RegDeleteValueA(key, info->name);
            }
            continue;
        }
        switch (info->kind) {
        case ValueKindFloat: {
            // Large enough for every finite float: a sign, 39 digits, the point and six decimals
            // make 47 characters.
            char text[64];
            FormatFloat(ValueGetFloat(block, i), text, sizeof text);
            RegSetValueExA(key, info->name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
            break;
        }
        case ValueKindText: {
            const char* text = ValueGetText(block, i);
            RegSetValueExA(key, info->name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
            break;
        }
        default: {
            // Widened to a DWORD, so that a byte flag is also stored in the four bytes ValueRead
            // requires.
            DWORD number = ValueGetNumber(block, i);
            RegSetValueExA(key, info->name, 0, REG_DWORD, (const BYTE*)&number, 4);
            break;
        }
        }
    }
}

void ValueBlockDelete(HKEY key, int first, int count)
{
    if (!key) {
        return;
    }
    for (int i = first; i < first + count; ++i) {
        RegDeleteValueA(key, ValueTable[i].name);
    }
}

// ---- texts ----------------------------------------------------------------------------------

void FormatFloat(float value, char* out, size_t size) { snprintf(out, size, "%f", (double)value); }

// Works digit by digit: "-12.5" gives 1, then 12, then 12 + 5 * 0.1, and the sign is applied last.
// An empty text gives 0, ".5" gives 0.5, and "1e3" gives 1 because exponents are not read.
float ParseFloatText(const char* text)
{
    int negative = 0;
    float value = 0.0f;
    if (*text == '-') {
        negative = 1;
        ++text;
    }
    while (*text >= '0' && *text <= '9') {
        value = value * 10.0f + (float)(*text - '0');
        ++text;
    }
    // A point counts only with a digit after it, so "3." is 3. Looking at text[1] stays inside the
    // string, because text[0] is then the point and not the terminator.
    if (text[0] == '.' && text[1] >= '0' && text[1] <= '9') {
        ++text;
        float scale = 0.1f;
        while (*text >= '0' && *text <= '9') {
            value += (float)(*text - '0') * scale;
            scale *= 0.1f;
            ++text;
        }
    }
    return negative ? -value : value;
}
