// State queries, the attribute stacks and the attribute copy between contexts. This layer reads
// and writes every state group, so it sits above all the state folders; each group that joins
// the driver adds its rows to the state-variable table (state_variables.inc) and its save and
// restore procedures to the attribute-group table (attrib_stack.cpp).
#ifndef QX4R_ICD_QUERY_QUERY_H
#define QX4R_ICD_QUERY_QUERY_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

#include "icd/frame/context.h"
#include "icd/frame/ops_table.h"

// How a state variable converts to the type asked for.
enum ValueClass {
    ClassBoolean,     // enables and flags
    ClassInteger,     // counts, enumerants, masks, sizes, depths
    ClassFloat,       // other floating-point state
    ClassNormalized,  // colours, normals, depth ranges: integers span the whole integer range
    ClassScaledColor  // kept in colour-buffer units: divided by the component's scale first
};

// The type a query asks for.
enum QueryType { QueryBoolean, QueryInteger, QueryFloat, QueryDouble };

#define QX4R_STATE_MAX_VALUES 16

// Fills `values` with the variable's values (at most QX4R_STATE_MAX_VALUES).
typedef void (*StateReaderProc)(GlContext* context, double* values);

struct StateVariable {
    GLenum name;
    uint8_t valueClass;
    uint8_t count;
    uint8_t storage;  // StateStorage of a field row; StoreReader for a reader row
    uint8_t reserved;
    uint32_t offset;  // of the field in GlContext
    StateReaderProc reader;
};

// The row of a state name, or null.
const StateVariable* FindStateVariable(GLenum name);
// Writes `count` values of class `valueClass` as `type` to `out`; the colour scale is the
// context's for the scaled-colour class.
void ConvertStateValues(const GlContext* context, uint32_t valueClass, const double* values, uint32_t count,
                        uint32_t type, void* out);

// The four glGet forms, glIsEnabled, glGetString, the object queries.
void InstallQueryEntries(const DispatchTables* tables);
// glPushAttrib, glPopAttrib (both operation tables), the client stack and client array enables.
void InstallAttribStackEntries(const DispatchTables* tables);

// The attribute groups of `mask` copied from one context to another (DrvCopyContext).
void CopyAttributes(GlContext* source, GlContext* target, UINT mask);
// Frees the stack records of a context that is deleted.
void ReleaseAttribStacks(GlContext* context);

#endif
