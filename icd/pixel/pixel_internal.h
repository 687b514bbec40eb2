// What the pixel subsystem's sources share: the layers below it and small helpers.
#ifndef QX4R_ICD_PIXEL_PIXEL_INTERNAL_H
#define QX4R_ICD_PIXEL_PIXEL_INTERNAL_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>
#include <math.h>
#include <string.h>

#include "gp_commands.h"
#include "icd/cmd/emit.h"
#include "icd/cmd/ring.h"
#include "icd/cmd/sync.h"
#include "icd/feedback/feedback.h"
#include "icd/frame/context.h"
#include "icd/frame/frame.h"
#include "icd/frame/ops_table.h"
#include "icd/frame/options.h"
#include "icd/frame/subsystems.h"
#include "icd/geometry/geometry.h"
#include "icd/pixel/pixel.h"

// The drawable check lives at the top of the driver.
static inline void DrawableCheck(GlContext* context)
{
    if (g_subsystems.drawableCheck) g_subsystems.drawableCheck(context);
}

// Host reasons that keep pixel drawing off the GP: texturing the board cannot do, and the
// option that sends everything through the host.
#define PIXEL_HOST_REASONS (HOST_REASON_TEXTURE | HOST_REASON_USE_SOFTWARE)
#define BITMAP_HOST_REASONS (HOST_REASON_TEXTURE | HOST_REASON_USE_SOFTWARE | HOST_REASON_RESERVED)

// Nop bit 2: nothing waits for the board.
#define PIXEL_NOP_DISCARD 0x04u

// Begin codes of the host's brackets.
#define PIXEL_FRAGMENT_PRIMITIVE 15u
#define PIXEL_RECTANGLE_PRIMITIVE 14u

static inline BOOL PixelRefuseInsideBeginEnd(GlContext* context)
{
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return TRUE;
    }
    return FALSE;
}

static inline uint32_t PixelFloatBits(GLfloat value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

static inline void PutFloatWord(uint32_t* word, GLfloat value)
{
    memcpy(word, &value, sizeof(value));
}

// A whole number of a float coordinate far outside any window, kept where it cannot overflow.
static inline int64_t SaturatedWhole(double value)
{
    if (!(value == value)) return 0;
    if (value > 1073741824.0) return 1073741824;
    if (value < -1073741824.0) return -1073741824;
    return (int64_t)floor(value);
}

// The packed position word of a biased window position: x low, y high, the bias removed.
static inline uint32_t PixelPackPosition(int32_t x, int32_t y)
{
    return ((uint32_t)(x - 12288) & 0xFFFFu) | ((uint32_t)(y - 12288) << 16);
}

// The host scissor rectangle as the state stands now (glScissor only marks it stale).
static inline void PixelFreshScissor(GlContext* context)
{
    if (context->hostDirty & HOST_DIRTY_SCISSOR) RecomputeHostScissor(context);
}

// Words left in the current command buffer.
static inline uint32_t RingRoom(const GlContext* context)
{
    const CommandRing* ring = &context->ring;
    return ring->limit > ring->writeIndex ? ring->limit - ring->writeIndex : 0u;
}

// Converted list images depend on the colour transfer state: the list space notes the change,
// and the texture code converts them again where the TextureCache option asks for it.
static inline void PixelStateChangedForLists(GlContext* context)
{
    if (context->listSpace) context->listSpace->pixelStateChanged = 1;
}

static inline void EmitPixelBracket(GlContext* context, uint32_t primitive)
{
    uint32_t* words = RingEmit(context, GpCode_Begin, 1);
    words[1] = primitive;
}

static inline void EmitPixelBracketEnd(GlContext* context)
{
    uint32_t* words = RingEmit(context, GpCode_End, 1);
    words[1] = 0;
}

// Bringing the host path up to date before it produces fragments.
void PixelPrepareHost(GlContext* context);
// The raster position for the GP's pixel operations (0x2A80 when it does not hold it).
void PixelSendRasterWindow(GlContext* context);

// The checks glDrawPixels (`read` FALSE) and glReadPixels share: the format is known and the
// pixel format has what it needs, the type is known and fits the format. FALSE: an error was
// recorded.
BOOL PixelCheckFormatAndType(GlContext* context, GLenum format, GLenum type, BOOL read);
// The colour-buffer scale factors' reciprocals, r, g, b, a.
void PixelReciprocalScale(const GlContext* context, GLfloat* reciprocal);

void InstallPixelStateEntries(OpsTable* table);
void InstallPixelDirectEntries(GLCLTPROCTABLE* direct);
void InstallRasterPositionEntries(OpsTable* table);
void InstallPixelRectangleEntries(OpsTable* table);
void InstallReadPixelsEntry(GLCLTPROCTABLE* direct);

// Render procedures (pixel_draw.cpp, pixel_read.cpp).
void PixelClientBitmap(GlContext* context, const BitmapHeader* header, const GLubyte* bitmap);
void PixelPackedBitmap(GlContext* context, const BitmapHeader* header, const GLubyte* bitmap);
BOOL PixelCacheBitmap(GlContext* context, const BitmapHeader* header, const GLubyte* packed, uint32_t* handle);
void PixelCachedBitmap(GlContext* context, uint32_t handle, GLfloat xmove, GLfloat ymove);
void PixelDrawImage(GlContext* context, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* image);
void PixelReadImage(GlContext* context, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    void* packed);
void PixelCopy(GlContext* context, GLint x, GLint y, GLsizei width, GLsizei height, GLenum type);
void PixelCopyWithoutScissor(GlContext* context, GLint x, GLint y, GLsizei width, GLsizei height, GLenum type);

#endif
