/*
 * Fills g_options from the records in DriverOptions. For each option LoadDriverOptions tries an
 * environment variable, then the registry, then the built-in default, and the first source that
 * gives an acceptable value wins. Text from either outside source goes through StoreParsed, while
 * registry numbers are copied as binary.
 */
#include "icd/frame/options.h"

#include <string.h>

#include "registry_names.h"

DriverOptionValues g_options;

// Each kind fills one of the two default fields: integers and bytes the number, floats and texts
// the string. The text record passes its destination without an address operator because that
// member is a character array.
#define OPTION_RECORD_INTEGER(name, def) {#name, REG_DWORD, OptionKindInteger, (uint32_t)(def), 0, &g_options.name},
#define OPTION_RECORD_BYTE(name, def) {#name, REG_DWORD, OptionKindByte, (uint32_t)(def), 0, &g_options.name},
#define OPTION_RECORD_FLOAT(name, def) {#name, REG_DWORD, OptionKindFloat, 0, def, &g_options.name},
#define OPTION_RECORD_TEXT(name, def) {#name, REG_SZ, OptionKindText, 0, def, g_options.name},
#define OPTION(name, kind, def) OPTION_RECORD_##kind(name, def)
const OptionRecord DriverOptions[] = {
#include "icd/frame/option_table.inc"
    {0, 0, 0, 0, 0, 0}};
#undef OPTION

// Decimal conversion as the C library's atoi does it: leading white space, an optional sign,
// digits up to the first other character; no digits give 0. Arithmetic wraps in 32 bits.
uint32_t ParseOptionInteger(const char* text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) {
        ++text;
    }
    int negative = 0;
    if (*text == '-' || *text == '+') {
        negative = *text == '-';
        ++text;
    }
    uint32_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10u + (uint32_t)(*text - '0');
        ++text;
    }
    // Negation wraps too, so "-1" gives 0xFFFFFFFF. Hexadecimal is not understood: "0x10" stops at
    // the x and gives 0.
    return negative ? 0u - value : value;
}

// Reads an optional minus, digits and a fraction, with a period as the decimal point in any
// locale. Unlike the integer parser it skips no white space and takes no plus sign, so " 1.5"
// gives 0. An exponent is ignored: "2e3" gives 2.
float ParseOptionFloat(const char* text)
{
    int negative = 0;
    if (*text == '-') {
        negative = 1;
        ++text;
    }
    float value = 0.0f;
    while (*text >= '0' && *text <= '9') {
        value = value * 10.0f + (float)(*text - '0');
        ++text;
    }
    if (text[0] == '.' && text[1] >= '0' && text[1] <= '9') {
        ++text;
        float scale = 0.1f;
        while (*text >= '0' && *text <= '9') {
            // For "2.25" the value goes from 2 to about 2.2 and then 2.25, as scale drops from 0.1
            // to 0.01.
            value += (float)(*text - '0') * scale;
            scale *= 0.1f;
            ++text;
        }
    }
    return negative ? -value : value;
}

// Text destinations hold 255 characters and the terminating zero. A longer text would not fit
// and a cut name would point at some other file, so such a value is treated as absent.
static int StoreText(const OptionRecord* option, const char* text)
{
    size_t length = strlen(text);
    if (length >= QX4R_OPTION_TEXT_BYTES) {
        return 0;
    }
    memcpy(option->destination, text, length + 1);
    return 1;
}

// Returns 0 only for a text that is too long. A number that cannot be read still counts as found:
// "abc" stores 0 and keeps the default from being used.
static int StoreParsed(const OptionRecord* option, const char* text)
{
    switch (option->kind) {
    case OptionKindInteger:
        *(uint32_t*)option->destination = ParseOptionInteger(text);
        return 1;
    // Only the low 8 bits are kept, so 256 is stored as 0 and 257 as 1.
    case OptionKindByte:
        *(uint8_t*)option->destination = (uint8_t)ParseOptionInteger(text);
        return 1;
    case OptionKindFloat:
        *(float*)option->destination = ParseOptionFloat(text);
        return 1;
    default:
        return StoreText(option, text);
    }
}

static void StoreDefault(const OptionRecord* option)
{
    switch (option->kind) {
    case OptionKindInteger:
        *(uint32_t*)option->destination = option->defaultValue;
        break;
    case OptionKindByte:
        *(uint8_t*)option->destination = (uint8_t)option->defaultValue;
        break;
    case OptionKindFloat:
        *(float*)option->destination = ParseOptionFloat(option->defaultText);
        break;
    default:
        StoreText(option, option->defaultText);
        break;
    }
}

static int LoadFromEnvironment(const OptionRecord* option, char* buffer)
{
    char name[QX4R_OPTION_READ_BYTES];
    size_t prefix = strlen(QX4R_OPTION_ENVIRONMENT_PREFIX);
    size_t length = strlen(option->name);
    // Equality is refused as well, because the terminating zero needs one more byte.
    if (prefix + length >= sizeof(name)) {
        return 0;
    }
    memcpy(name, QX4R_OPTION_ENVIRONMENT_PREFIX, prefix);
    memcpy(name + prefix, option->name, length + 1);
    // A variable set to an empty text also returns 0 here, so it cannot override the registry or
    // the default.
    DWORD got = GetEnvironmentVariableA(name, buffer, QX4R_OPTION_READ_BYTES);
    // 0: no such variable; a value too long for the buffer is not read at all.
    if (got == 0 || got >= QX4R_OPTION_READ_BYTES) {
        return 0;
    }
    return StoreParsed(option, buffer);
}

static int LoadFromRegistry(const OptionRecord* option, HKEY key, BYTE* buffer)
{
    DWORD type = 0;
    DWORD size = QX4R_OPTION_READ_BYTES;
    // On input size is the room in the buffer, on output the bytes stored. A value larger than the
    // buffer makes the call fail and counts as absent.
    if (RegQueryValueExA(key, option->name, 0, &type, buffer, &size) != ERROR_SUCCESS) {
        return 0;
    }
    // Nothing is converted between types: an integer option stored as the string "1" is passed
    // over and falls to its default.
    if (type != option->registryType) {
        return 0;
    }
    // If the string fills the whole buffer, its last byte gives way to the terminator; otherwise
    // the zero goes right behind the bytes read.
    if (type == REG_SZ) {
        // Registry strings need not carry their terminator.
        buffer[size < QX4R_OPTION_READ_BYTES ? size : QX4R_OPTION_READ_BYTES - 1] = 0;
        return StoreParsed(option, (const char*)buffer);
    }
    if (size < sizeof(uint32_t)) {
        return 0;
    }
    uint32_t value;
    memcpy(&value, buffer, sizeof(value));
    if (option->kind == OptionKindByte) {
        *(uint8_t*)option->destination = (uint8_t)value;
    } else if (option->kind == OptionKindInteger) {
        *(uint32_t*)option->destination = value;
    } else {
        // A float option is not taken from a DWORD, so its value comes from the environment or the
        // default.
        return 0;
    }
    return 1;
}

void LoadDriverOptions(void)
{
    HKEY key = 0;
    // Without the key the loop still runs, on environment variables and defaults alone.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, QX4R_OPENGL_OPTIONS_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        key = 0;
    }
    char buffer[QX4R_OPTION_READ_BYTES];
    // The table ends at the record with a null name. All options share one buffer, which works
    // because each value is copied to its destination before the next read.
    for (const OptionRecord* option = DriverOptions; option->name; ++option) {
        if (LoadFromEnvironment(option, buffer)) {
            continue;
        }
        if (key && LoadFromRegistry(option, key, (BYTE*)buffer)) {
            continue;
        }
        StoreDefault(option);
    }
    if (key) {
        RegCloseKey(key);
    }
}
