#include "icd/frame/context.h"
#include "icd/raster/raster.h"

// Copies the attribute groups of `mask` from source to target. The copy of the groups
// themselves comes with the attribute stacks, which own the group layout; until then only the
// target is marked, so that whatever it receives reaches its GP channel: its next make-current
// sends the full state, not the short first upload of a context in its initial state.
void CopyAttributes(GlContext* source, GlContext* target, UINT mask)
{
    (void)source;
    if (mask == 0) {
        return;
    }
    target->needsFullUpload = 1;
    target->firstUploadDone = 1;
}
