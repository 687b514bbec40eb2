#include "icd/frame/context.h"
#include "icd/raster/raster.h"

// Copying attribute groups between contexts comes with the attribute stacks; until then
// nothing is copied.
void CopyAttributes(GlContext* source, GlContext* target, UINT mask)
{
    (void)source;
    (void)target;
    (void)mask;
}
