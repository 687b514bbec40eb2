// What the lower layers of the driver need from the layers above them. Includes point down
// only; where a lower layer has to reach up, it calls through one of these slots, which the
// top of the driver fills at process attach. Until then every slot does nothing.
#ifndef QX4R_ICD_FRAME_SUBSYSTEMS_H
#define QX4R_ICD_FRAME_SUBSYSTEMS_H

#include <windows.h>
#include <GL/gl.h>

struct GlContext;

struct SubsystemProcs {
    // Error recording: takes an error the GP reported into the context first (command layer).
    void (*collectGpError)(GlContext* context);
    // The drawable check at glBegin and before clears: re-reads the window when the display
    // driver flagged a change (contexts).
    void (*drawableCheck)(GlContext* context);
    // The accumulation buffer's part of glClear, and glAccum after its checks (pixel).
    void (*clearAccumulation)(GlContext* context);
    void (*accumulate)(GlContext* context, GLenum op, GLfloat value);
};

extern SubsystemProcs g_subsystems;

#endif
