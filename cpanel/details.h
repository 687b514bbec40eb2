// The Details dialog's table: every value of a configuration beside the live registry value,
// the base configuration's value and the default, with a comparison chosen by column.
#ifndef QX4R_CPANEL_DETAILS_H
#define QX4R_CPANEL_DETAILS_H

#include <stddef.h>
#include <stdint.h>

#include "cpanel/values.h"

enum DetailsColumn {
    DetailsColumnName,
    DetailsColumnCurrent,
    DetailsColumnRegistry,
    DetailsColumnBase,
    DetailsColumnDefault,
    DetailsColumnCount
};

struct DetailsColumnInfo {
    const char* title;
    int width;
};
extern const DetailsColumnInfo DetailsColumns[DetailsColumnCount];

enum DetailsMode {
    DetailsCompareNone,
    DetailsCurrentBase,      // "Current <-> Base"
    DetailsCurrentRegistry,  // "Current <-> Registry"
    DetailsBaseDefault       // "Base <-> Default"
};

// The blocks a row's cells come from.
struct DetailsBlocks {
    const ValueBlock* current;   // the working copy
    const ValueBlock* registry;  // the live values
    const ValueBlock* base;
    const ValueBlock* defaults;
};

// Rows: the client driver's options in table order, one empty row, the miniport parameters.
#define DETAILS_ROW_COUNT ((int)OptionValueCount + 1 + (int)MiniportParameterCount)
// The value number of a row, or -1 for the empty row.
int DetailsRowValue(int row);

void DetailsCellText(const DetailsBlocks* blocks, int row, int column, char* out, size_t size);

int DetailsModeForColumn(int column);
const char* DetailsModeLabel(int mode);  // "" without comparison
// Windows colour value (blue in the high byte) of a differing row.
uint32_t DetailsModeColour(int mode);
int DetailsRowDiffers(const DetailsBlocks* blocks, int row, int mode);

// Modify value: the text the edit starts with, and parsing it back into the working copy.
// Parsing fails (nothing changed) for the empty row and for text that is not a number of the
// value's kind.
void DetailsEditText(const ValueBlock* current, int row, char* out, size_t size);
int DetailsParseEdit(ValueBlock* current, int row, const char* text);

#endif
