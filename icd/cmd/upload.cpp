#include "icd/frame/context.h"
#include "icd/frame/subsystems.h"

// The state upload sends nothing until the GP state commands are built; the context is then
// taken as uploaded.
void RunStateUpload(GlContext* context)
{
    context->firstUploadDone = 1;
}
