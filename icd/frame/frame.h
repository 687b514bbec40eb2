// Process-wide state of the client driver and the frame's operations.
#ifndef QX4R_ICD_FRAME_FRAME_H
#define QX4R_ICD_FRAME_FRAME_H

#include <windows.h>
#include <stdint.h>

#include "escape.h"
#include "glslot.h"
#include "icd/frame/context.h"

// Written at process attach, read-only afterwards.
struct ProcessRegistration {
    HANDLE process;
    uint8_t registered;
    uint32_t surface[3];          // colour, depth and stencil surface values
    uint32_t channelWordBase;     // display-clear, window-changed and state-lost words
    uint32_t channelBlockBase;    // 128-byte read-back blocks
    uint32_t completionWord[QX4R_CHANNEL_COUNT];
    GLfloat lineWidthMaximum;     // upper end of the smooth line width range
    HANDLE dumpFile;
};

extern ProcessRegistration g_process;

// ---- the thread's record ----
static inline ThreadBinding* CurrentBinding(void)
{
    return (ThreadBinding*)QxGlThreadSlot();
}

// ---- escapes ----
HDC CreateDisplayDC(void);
// Sends OPENGL_CMD with `words` input words (the first four are sub-command, flag and two
// reserved words) and `outputBytes` of output. Returns the escape's result.
int SendOpenGLEscape(HDC hdc, const uint32_t* words, int wordCount, void* output, int outputBytes);
uint32_t PackHandle32(const void* handle);
// Sends OPENGL_CMD as the four header words {sub-command, flag, 0, 0} followed by `bodyWords`
// words of `body`. A body longer than the largest request is refused (returns 0).
#define QX4R_ESCAPE_HEADER_WORDS 4
#define QX4R_ESCAPE_MAX_BODY_WORDS (4 + QX4R_PALETTE_MAX_ENTRIES)
int SendOpenGLCommand(HDC hdc, uint32_t subCommand, uint32_t flag, const uint32_t* body, int bodyWords, void* output,
                      int outputBytes);
// The display DC for a call that names no drawable: the thread's own when it has a binding,
// else one made for the call, which EndDisplayDCForCall deletes again. Null when none can be made.
HDC DisplayDCForCall(ThreadBinding* binding);
void EndDisplayDCForCall(ThreadBinding* binding, HDC dc);

// ---- errors and the current context ----
// Records a GL error: the first one wins until glGetError takes it.
void RecordError(GlContext* context, GLenum code);

// The context current on the calling thread (the loader only calls GL entries then).
static inline GlContext* CurrentGlContext(void)
{
    return CurrentBinding()->currentContext;
}

#endif
