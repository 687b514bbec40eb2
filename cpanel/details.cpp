/*
 * Supplies the text, colours, comparisons and edit parsing of a table that shows four
 * configuration blocks side by side. Every row-based call first maps the row to a value number,
 * then lets that value's kind decide how it is formatted or parsed. A chosen column gives a
 * comparison mode, and the mode in turn gives the label, the colour and the pair of blocks
 * compared. Edits are written only to the block passed in for editing.
 */
#include "cpanel/details.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const DetailsColumnInfo DetailsColumns[DetailsColumnCount] = {
    {"Value Name", 128}, {"Current", 80}, {"Registry", 80}, {"Base", 80}, {"Default", 80},
};

// With N options, rows 0 to N-1 are options, row N is the blank separator and row N+1 is the first
// miniport parameter. Subtracting N+1 turns the separator into -1, which fails the range test just
// as negative rows and rows past the end do.
int DetailsRowValue(int row)
{
    if (row >= 0 && row < (int)OptionValueCount) {
        return VALUE_FIRST_OPTION + row;
    }
    row -= (int)OptionValueCount + 1;
    if (row >= 0 && row < (int)MiniportParameterCount) {
        return VALUE_FIRST_MINIPORT + row;
    }
    return -1;
}

static void ValueText(const ValueBlock* block, int index, char* out, size_t size)
{
    switch (ValueTable[index].kind) {
    case ValueKindByte:
        // Any nonzero byte reads as TRUE here, so 1 and 2 look alike in the table although the
        // edit text shows them apart.
        CopyText(out, size, ValueGetNumber(block, index) ? "TRUE" : "FALSE");
        break;
    case ValueKindFloat:
        FormatFloat(ValueGetFloat(block, index), out, size);
        break;
    case ValueKindText:
        CopyText(out, size, ValueGetText(block, index));
        break;
    default:
        snprintf(out, size, "0x%08x", (unsigned)ValueGetNumber(block, index));
        break;
    }
}

void DetailsCellText(const DetailsBlocks* blocks, int row, int column, char* out, size_t size)
{
    int index = DetailsRowValue(row);
    // Clearing the buffer first gives the separator row and unknown columns an empty string
    // instead of stale text. A size of 0 must not be written to at all.
    if (size) {
        out[0] = 0;
    }
    if (index < 0) {
        return;
    }
    switch (column) {
    case DetailsColumnName:
        CopyText(out, size, ValueTable[index].name);
        break;
    case DetailsColumnCurrent:
        ValueText(blocks->current, index, out, size);
        break;
    case DetailsColumnRegistry:
        ValueText(blocks->registry, index, out, size);
        break;
    case DetailsColumnBase:
        ValueText(blocks->base, index, out, size);
        break;
    case DetailsColumnDefault:
        ValueText(blocks->defaults, index, out, size);
        break;
    default:
        break;
    }
}

// Name and Default start no comparison. The registry column pairs with the current block, while
// the base column pairs with the defaults.
int DetailsModeForColumn(int column)
{
    switch (column) {
    case DetailsColumnCurrent:
        return DetailsCurrentBase;
    case DetailsColumnRegistry:
        return DetailsCurrentRegistry;
    case DetailsColumnBase:
        return DetailsBaseDefault;
    default:
        return DetailsCompareNone;
    }
}

const char* DetailsModeLabel(int mode)
{
    switch (mode) {
    case DetailsCurrentBase:
        return "Current <-> Base";
    case DetailsCurrentRegistry:
        return "Current <-> Registry";
    case DetailsBaseDefault:
        return "Base <-> Default";
    default:
        return "";
    }
}

// Red is in the low byte, so 0x0000FF is red, 0xFF0000 is blue and 0x808000 is teal.
uint32_t DetailsModeColour(int mode)
{
    switch (mode) {
    case DetailsCurrentBase:
        return 0x808000;
    case DetailsCurrentRegistry:
        return 0x0000FF;
    case DetailsBaseDefault:
        return 0xFF0000;
    default:
        return 0;
    }
}

int DetailsRowDiffers(const DetailsBlocks* blocks, int row, int mode)
{
    int index = DetailsRowValue(row);
    if (index < 0) {
        return 0;
    }
    switch (mode) {
    case DetailsCurrentBase:
        return !ValueEquals(blocks->current, blocks->base, index);
    case DetailsCurrentRegistry:
        return !ValueEquals(blocks->current, blocks->registry, index);
    case DetailsBaseDefault:
        return !ValueEquals(blocks->base, blocks->defaults, index);
    default:
        return 0;
    }
}

// Bytes are given as a decimal number rather than TRUE or FALSE, because DetailsParseEdit accepts
// only digits for them. The 0x form of the default case also parses back to the same number.
void DetailsEditText(const ValueBlock* current, int row, char* out, size_t size)
{
    int index = DetailsRowValue(row);
    if (size) {
        out[0] = 0;
    }
    if (index < 0) {
        return;
    }
    switch (ValueTable[index].kind) {
    case ValueKindByte:
        snprintf(out, size, "%d", (int)ValueGetNumber(current, index));
        break;
    case ValueKindFloat:
        FormatFloat(ValueGetFloat(current, index), out, size);
        break;
    case ValueKindText:
        CopyText(out, size, ValueGetText(current, index));
        break;
    default:
        snprintf(out, size, "0x%08x", (unsigned)ValueGetNumber(current, index));
        break;
    }
}

// An unsigned number whose prefix selects the base: 0x hexadecimal, a leading 0 octal, else
// decimal; surrounding blanks allowed, nothing else. Values beyond 32 bits are refused.
static int ParseUnsigned(const char* text, uint32_t* number)
{
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    // Requiring a digit keeps signs away from strtoull, which accepts a minus and wraps the
    // result: "-18446744073709551615" would come back as 1. It also refuses empty text.
    if (*text < '0' || *text > '9') {
        return 0;
    }
    char* end = nullptr;
    unsigned long long value = strtoull(text, &end, 0);
    while (*end == ' ' || *end == '\t') {
        ++end;
    }
    // Leftover characters mean the text was not wholly a number: "09" stops after the octal 0 and
    // is refused, while "010" is accepted as 8. On overflow strtoull returns its largest value,
    // which the range test also catches.
    if (*end != 0 || value > 0xFFFFFFFFull) {
        return 0;
    }
    *number = (uint32_t)value;
    return 1;
}

// Checks the shape of the text before ParseFloatText converts it. "-1.5" and "2." pass; ".5", "+1"
// and "1e3" are refused, and the output is left untouched.
static int ParseDecimalFloat(const char* text, float* number)
{
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    const char* at = text;
    if (*at == '-') {
        ++at;
    }
    if (*at < '0' || *at > '9') {
        return 0;
    }
    while (*at >= '0' && *at <= '9') {
        ++at;
    }
    if (*at == '.') {
        ++at;
        while (*at >= '0' && *at <= '9') {
            ++at;
        }
    }
    while (*at == ' ' || *at == '\t') {
        ++at;
    }
    if (*at != 0) {
        return 0;
    }
    *number = ParseFloatText(text);
    return 1;
}

// Numbers are parsed into a local first, so the block changes only after the whole text has been
// accepted. For text values the result is whatever ValueSetText reports.
int DetailsParseEdit(ValueBlock* current, int row, const char* text)
{
    int index = DetailsRowValue(row);
    if (index < 0) {
        return 0;
    }
    switch (ValueTable[index].kind) {
    case ValueKindFloat: {
        float number = 0.0f;
        if (!ParseDecimalFloat(text, &number)) {
            return 0;
        }
        ValueSetFloat(current, index, number);
        return 1;
    }
    case ValueKindText:
        return ValueSetText(current, index, text);
    case ValueKindByte: {
        uint32_t number = 0;
        if (!ParseUnsigned(text, &number) || number > 0xFF) {
            return 0;  // a flag is one byte: a larger number would silently become another value
        }
        ValueSetNumber(current, index, number);
        return 1;
    }
    default: {
        uint32_t number = 0;
        if (!ParseUnsigned(text, &number)) {
            return 0;
        }
        ValueSetNumber(current, index, number);
        return 1;
    }
    }
}
