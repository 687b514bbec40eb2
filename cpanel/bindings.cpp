/*
 * Translates between check boxes or an edit field and the numbers held in a configuration block.
 * Each access takes a table row, resolves its value name to an index, reads the current number and
 * interprets it by the row's rule. Storing runs the same path backwards and writes into the
 * caller's block. A name that resolves to no index reads as unchecked or 0, and storing to it does
 * nothing.
 */
#include "cpanel/bindings.h"

#include <stdio.h>

#include "cpanel/res/resource.h"
#include "cpanel/res/texts_en.h"

// Columns are control, text, value name, rule, p and q. Two rows share TextureMode with masks 1
// and 4, so checking both sets bits worth 5. HWCursor stores 4 when checked and 1 when unchecked.
const Binding Bindings[BINDING_COUNT] = {
    {IDC_SYNCHRONIZE_DISPLAY, TXT_SYNCHRONIZE_DISPLAY, "SynchronizeDisplay", BindingFlag, 0, 0},
    {IDC_DISABLE_FINISH, TXT_DISABLE_FINISH, "TerminateMode", BindingBit, 1, 0},
    {IDC_FAST_LINE, TXT_FAST_LINE, "ForceFastLine", BindingFlag, 1, 0},
    {IDC_FAST_POLYGON, TXT_FAST_POLYGON, "ForceFastPolygon", BindingFlag, 1, 0},
    {IDC_FAST_FOG, TXT_FAST_FOG, "ForceFastFog", BindingFlag, 1, 0},
    {IDC_IGNORE_LINEAR, TXT_IGNORE_LINEAR, "TextureMode", BindingBit, 1, 1},
    {IDC_IGNORE_MIPMAP, TXT_IGNORE_MIPMAP, "TextureMode", BindingBit, 4, 1},
    {IDC_HW_CURSOR, TXT_HW_CURSOR, "HWCursor", BindingChoice, 4, 1},
    {IDC_LIGHTING_CACHE, TXT_LIGHTING_CACHE, "LightingMode", BindingBit, 1, 1},
    {IDC_USE_NCL, TXT_USE_NCL, "UseNCL", BindingFlag, 1, 0},
    {IDC_NCL_SIZE, TXT_NCL_SIZE, "NCLLimit", BindingNumber, 0, 0},
    {IDC_SYNCHRONIZE_GDI, TXT_SYNCHRONIZE_GDI, "SynchronizeGDI", BindingFlag, 1, 0},
    {IDC_SPEC10, TXT_SPEC10, "Spec10", BindingFlag, 0, 0},
};

const int NclEnableControl = IDC_USE_NCL;

static int BindingValue(const Binding* binding) { return ValueIndexByName(binding->value); }

int BindingChecked(const Binding* binding, const ValueBlock* values)
{
    int index = BindingValue(binding);
    if (index < 0) {
        return 0;
    }
    uint32_t v = ValueGetNumber(values, index);
    switch (binding->rule) {
    case BindingFlag:
        return binding->p ? v != 0 : v == 0;
    case BindingBit:
        return binding->q ? (v & binding->p) != 0 : (v & binding->p) == 0;
    case BindingChoice:
        // Any number other than p shows as unchecked, not just q. A HWCursor of 0 therefore looks
        // unchecked, and storing that state turns it into 1.
        return v == binding->p;
    default:
        return 0;
    }
}

void BindingStoreChecked(const Binding* binding, ValueBlock* values, int checked)
{
    int index = BindingValue(binding);
    if (index < 0) {
        return;
    }
    uint32_t v = ValueGetNumber(values, index);
    switch (binding->rule) {
    case BindingFlag:
        v = binding->p ? (checked ? 1u : 0u) : (checked ? 0u : 1u);
        break;
    case BindingBit: {
        // With q = 0 the box means the opposite of the bit. Checking the TerminateMode box when
        // the value is 3 clears mask 1 and leaves 2; the other bits must survive because rows may
        // share a value.
        int setBit = binding->q ? checked : !checked;
        v = (v & ~binding->p) | (setBit ? binding->p : 0u);
        break;
    }
    case BindingChoice:
        v = checked ? binding->p : binding->q;
        break;
    default:
        return;
    }
    ValueSetNumber(values, index, v);
}

void BindingNumberText(const Binding* binding, const ValueBlock* values, char* out, size_t size)
{
    int index = BindingValue(binding);
    snprintf(out, size, "%u", index >= 0 ? (unsigned)ValueGetNumber(values, index) : 0u);
}

void BindingStoreNumber(const Binding* binding, ValueBlock* values, uint32_t number)
{
    int index = BindingValue(binding);
    if (index >= 0 && binding->rule == BindingNumber) {
        ValueSetNumber(values, index, number);
    }
}

uint32_t ClampNclSize(const char* text)
{
    // The edit takes only digits, but a pasted text may hold anything: read the leading
    // digits, saturating long before an overflow.
    uint32_t value = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
        // Once the value passes 3072 further digits are only skipped, so it never exceeds 30729.
        // "99999" stops growing at 9999 and is returned as 3072.
        if (value <= NCL_SIZE_MAX) {
            value = value * 10 + (uint32_t)(*text - '0');
        }
    }
    if (digits == 0 || value < NCL_SIZE_MIN) {
        return NCL_SIZE_MIN;
    }
    return value > NCL_SIZE_MAX ? NCL_SIZE_MAX : value;
}

// Codes below 0x20 must pass because backspace and the Ctrl key shortcuts reach an edit control as
// such characters.
int NclSizeAccepts(unsigned int character) { return (character >= '0' && character <= '9') || character < 0x20; }

const Binding* FindBinding(int control)
{
    for (const Binding& binding : Bindings) {
        if (binding.control == control) {
            return &binding;
        }
    }
    return nullptr;
}
