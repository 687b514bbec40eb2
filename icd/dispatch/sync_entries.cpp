// glFinish, glFlush and glGetError: the GL entries in front of the command layer's finish,
// flush and GP error collection.
#include "icd/cmd/sync.h"
#include "icd/dispatch/dispatch.h"
#include "icd/frame/frame.h"
#include "icd/frame/options.h"

// Each entry takes the current context, refuses to work between glBegin and glEnd by recording
// GL_INVALID_OPERATION, and otherwise passes on to the context's finish or flush procedure or
// hands out its stored error.
static void APIENTRY Impl_Finish(void)
{
    GlContext* context = CurrentGlContext();
    if (context->insideBeginEnd) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    if (g_options.TerminateMode & TERMINATE_FINISH_WAITS) {
        context->finishProc(context);
    } else {
        context->flushProc(context);
    }
}

static void APIENTRY Impl_Flush(void)
{
    GlContext* context = CurrentGlContext();
    if (context->insideBeginEnd) {
        RecordError(context, GL_INVALID_OPERATION);
        return;
    }
    // While only the back buffer is drawn to, nothing visible waits for the flush, so it is
    // skipped unless the option asks for it.
    if ((g_options.TerminateMode & TERMINATE_FLUSH_BACK_BUFFER) || context->gl.attrib.colorBuffer.drawBuffer != GL_BACK) {
        context->flushProc(context);
    }
}

static GLenum APIENTRY Impl_GetError(void)
{
    GlContext* context = CurrentGlContext();
    if (context->insideBeginEnd) {
        RecordError(context, GL_INVALID_OPERATION);
        return 0;
    }
    // The GP is asked only when the context holds no error of its own, so an error already
    // recorded there is reported first.
    if (context->error == GL_NO_ERROR) {
        CollectGpError(context);
    }
    GLenum taken = context->error;
    context->error = GL_NO_ERROR;
    ResetGpError(context);
    return taken;
}

void InstallSyncEntries(GLCLTPROCTABLE* direct)
{
    direct->glDispatchTable.Finish = Impl_Finish;
    direct->glDispatchTable.Flush = Impl_Flush;
    direct->glDispatchTable.GetError = Impl_GetError;
}
