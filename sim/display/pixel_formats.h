// The display driver's pixel formats and their layer planes.
#ifndef QX4R_SIM_DISPLAY_PIXEL_FORMATS_H
#define QX4R_SIM_DISPLAY_PIXEL_FORMATS_H

#include <windows.h>

namespace sim {

int PixelFormatCount();
// 1-based; false for a format the driver does not have.
bool DescribePixelFormatEntry(int format, PIXELFORMATDESCRIPTOR* descriptor);
// Layer 0 is the main plane, positive layers the overlays, negative ones the underlays (this
// board has none).
bool IsLayerOf(int format, int layer);
bool DescribeLayer(int format, int layer, LAYERPLANEDESCRIPTOR* descriptor);

}  // namespace sim

#endif
