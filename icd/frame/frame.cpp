// The frame core: the process registration record, the escape transport, the thread's record
// and error recording.
#include "icd/frame/frame.h"

#include "address32.h"
#include "escape.h"
#include "icd/frame/subsystems.h"

ProcessRegistration g_process;

static void NothingForContext(GlContext*)
{
}

SubsystemProcs g_subsystems = {NothingForContext, NothingForContext};

uint32_t PackHandle32(const void* handle)
{
    return PackAddress32(handle);
}

HDC CreateDisplayDC(void)
{
    return CreateDCA("DISPLAY", 0, 0, 0);
}

int SendOpenGLEscape(HDC hdc, const uint32_t* words, int wordCount, void* output, int outputBytes)
{
    return ExtEscape(hdc, OPENGL_CMD, wordCount * (int)sizeof(uint32_t), (LPCSTR)words, outputBytes,
                     (LPSTR)output);
}

ThreadBinding* CurrentBinding(void)
{
    return (ThreadBinding*)QxGetGlThreadSlot();
}

void RecordError(GlContext* context, GLenum code)
{
    if (context->error == GL_NO_ERROR) {
        if (!context->insideBeginEnd) {
            g_subsystems.collectGpError(context);
        }
        if (context->error == GL_NO_ERROR) {
            context->error = code;
        }
    }
    context->errorHook(context, code);
}
