// The frame core: the process registration record, the escape transport, the thread's record
// and error recording.
#include "icd/frame/frame.h"

#include "address32.h"
#include "escape.h"
#include "icd/frame/subsystems.h"

// Requests to the display driver travel as arrays of 32-bit words: SendOpenGLCommand puts the
// header before the body, and SendOpenGLEscape passes the result to ExtEscape. A caller brackets
// its use of a display DC with DisplayDCForCall and EndDisplayDCForCall, giving both the same
// binding. The slots of g_subsystems start out as procedures that do nothing or return zero, so
// they can be called without a null test.
ProcessRegistration g_process;

static void NothingForContext(GlContext*)
{
}

static void NothingForAccumulation(GlContext*, GLenum, GLfloat)
{
}

static BOOL NoPackedImage(GLsizei, GLsizei, GLenum, GLenum, uint64_t*)
{
    return FALSE;
}

static void NothingToUnpack(const PixelStoreModes*, GLsizei, GLsizei, GLenum, GLenum, const void*, void*)
{
}

static uint32_t NoListArrayDraw(GlContext*)
{
    return 0;
}

static void NothingAfterListArrayDraw(GlContext*, uint32_t)
{
}

static void NoTextureImageFromList(GlContext*, uint32_t, GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                   ListImage*, const GLvoid*)
{
}

static void NothingToRelease(GlContext*, ListImage*)
{
}

// The initialiser is positional, so its order must follow the fields of SubsystemProcs.
SubsystemProcs g_subsystems = {NothingForContext,      NothingForContext, NothingForContext,
                               NothingForAccumulation, NoPackedImage,     NothingToUnpack,
                               NoListArrayDraw,        NothingAfterListArrayDraw,
                               NoTextureImageFromList, NothingToRelease};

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
    // ExtEscape counts bytes: a bare four-word header goes out as 16.
    return ExtEscape(hdc, OPENGL_CMD, wordCount * (int)sizeof(uint32_t), (LPCSTR)words, outputBytes,
                     (LPSTR)output);
}

int SendOpenGLCommand(HDC hdc, uint32_t subCommand, uint32_t flag, const uint32_t* body, int bodyWords, void* output,
                      int outputBytes)
{
    uint32_t words[QX4R_ESCAPE_HEADER_WORDS + QX4R_ESCAPE_MAX_BODY_WORDS];
    // Tested before the copy, since the stack array holds no more than the header and the largest
    // body.
    if (bodyWords < 0 || bodyWords > QX4R_ESCAPE_MAX_BODY_WORDS) {
        return 0;
    }
    words[0] = subCommand;
    words[1] = flag;
    words[2] = 0;
    words[3] = 0;
    for (int i = 0; i < bodyWords; ++i) {
        words[QX4R_ESCAPE_HEADER_WORDS + i] = body[i];
    }
    return SendOpenGLEscape(hdc, words, QX4R_ESCAPE_HEADER_WORDS + bodyWords, output, outputBytes);
}

HDC DisplayDCForCall(ThreadBinding* binding)
{
    return binding ? binding->displayDC : CreateDisplayDC();
}

void EndDisplayDCForCall(ThreadBinding* binding, HDC dc)
{
    // A bound thread's DC outlives the call; only one made for it is deleted.
    if (!binding && dc) {
        DeleteDC(dc);
    }
}

void RecordError(GlContext* context, GLenum code)
{
    if (context->error == GL_NO_ERROR) {
        if (!context->insideBeginEnd) {
            g_subsystems.collectGpError(context);
        }
        // Tested again because the collection may have stored an earlier error, which then wins
        // over code.
        if (context->error == GL_NO_ERROR) {
            context->error = code;
        }
    }
    // Runs even when code was not stored, so errorHook must never be null.
    context->errorHook(context, code);
}
