// The geometry subsystem's part of a rendering context: Begin/End and primitive assembly,
// current attributes as the host path keeps them, host vertices, matrices, lighting.
#ifndef QX4R_ICD_GEOMETRY_GEOMETRY_CONTEXT_H
#define QX4R_ICD_GEOMETRY_GEOMETRY_CONTEXT_H

#include <stdint.h>

struct GeometryContext {
    uint32_t reserved;
};

#endif
