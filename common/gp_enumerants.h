// The GP encodings of GL enumerants, as one table of rows (gp_enumerants.inc) with a lookup in
// each direction. Include GL/gl.h first: the rows name GL enumerants.
#ifndef QX4R_COMMON_GP_ENUMERANTS_H
#define QX4R_COMMON_GP_ENUMERANTS_H

#include <stddef.h>
#include <stdint.h>

#ifndef GL_NEVER
#error "gp_enumerants.h names GL enumerants: include GL/gl.h before it"
#endif

enum GpEnumerantGroup {
#define GP_ENUMERANT_GROUP(group, meaning) GpEnumerantGroup_##group,
#define GP_ENUMERANT(group, code, enumerant)
#include "gp_enumerants.inc"
#undef GP_ENUMERANT
#undef GP_ENUMERANT_GROUP
    GpEnumerantGroupCount
};

typedef struct GpEnumerant {
    uint32_t group;    // GpEnumerantGroup
    uint32_t gpValue;  // the word the command carries
    uint32_t glValue;
    const char* glName;
} GpEnumerant;

static const GpEnumerant GpEnumerants[] = {
#define GP_ENUMERANT_GROUP(group, meaning)
#define GP_ENUMERANT(group, code, enumerant) {GpEnumerantGroup_##group, (uint32_t)(code), (uint32_t)(enumerant), #enumerant},
#include "gp_enumerants.inc"
#undef GP_ENUMERANT
#undef GP_ENUMERANT_GROUP
};

// The GP value of a GL enumerant in a group, or -1 when the command does not take it.
static inline int32_t GpEnumerantCode(enum GpEnumerantGroup group, uint32_t glValue)
{
    for (size_t i = 0; i < sizeof(GpEnumerants) / sizeof(GpEnumerants[0]); ++i) {
        if (GpEnumerants[i].group == (uint32_t)group && GpEnumerants[i].glValue == glValue) {
            return (int32_t)GpEnumerants[i].gpValue;
        }
    }
    return -1;
}

// The GL name of a GP value in a group, or null for a value the group does not have.
static inline const char* GpEnumerantName(enum GpEnumerantGroup group, uint32_t gpValue)
{
    for (size_t i = 0; i < sizeof(GpEnumerants) / sizeof(GpEnumerants[0]); ++i) {
        if (GpEnumerants[i].group == (uint32_t)group && GpEnumerants[i].gpValue == gpValue) {
            return GpEnumerants[i].glName;
        }
    }
    return 0;
}

#endif
