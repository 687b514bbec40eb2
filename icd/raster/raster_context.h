// The raster subsystem's part of a rendering context: per-fragment and raster state as the
// host rasterisers use it, and the procedures they install.
#ifndef QX4R_ICD_RASTER_RASTER_CONTEXT_H
#define QX4R_ICD_RASTER_RASTER_CONTEXT_H

#include <stdint.h>

struct RasterContext {
    uint32_t reserved;
};

#endif
