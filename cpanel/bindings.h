// The Configure dialog's thirteen controls, each bound to one value of the configuration.
#ifndef QX4R_CPANEL_BINDINGS_H
#define QX4R_CPANEL_BINDINGS_H

#include <stdint.h>

#include "cpanel/values.h"

enum BindingRule {
    BindingFlag,    // p = 1: checked when v != 0, stores c; p = 0: checked when v == 0, stores !c
    BindingBit,     // mask p; q = 1: checked when the bit is set; q = 0: checked when it is clear
    BindingChoice,  // checked when v == p; stores p when checked, q otherwise
    BindingNumber   // an edit showing v as an unsigned decimal
};

struct Binding {
    int control;       // control identifier in the dialog template
    const char* text;  // its English text
    const char* value; // value name
    int rule;
    uint32_t p;
    uint32_t q;
};

#define BINDING_COUNT 13
extern const Binding Bindings[BINDING_COUNT];

// The size edit's range and the binding it belongs to.
#define NCL_SIZE_MIN 1
#define NCL_SIZE_MAX 3072
// The control that enables the size edit.
extern const int NclEnableControl;

// Check box state (0 or 1) of a check-box binding for the values.
int BindingChecked(const Binding* binding, const ValueBlock* values);
void BindingStoreChecked(const Binding* binding, ValueBlock* values, int checked);
// The number binding: the edit's text, and storing it back.
void BindingNumberText(const Binding* binding, const ValueBlock* values, char* out, size_t size);
void BindingStoreNumber(const Binding* binding, ValueBlock* values, uint32_t number);

// What the size edit shows once it loses the focus: no number or a value of 0 or less gives 1,
// a value above 3072 gives 3072.
uint32_t ClampNclSize(const char* text);
// Characters the size edit accepts: digits and control characters.
int NclSizeAccepts(unsigned int character);

const Binding* FindBinding(int control);

#endif
