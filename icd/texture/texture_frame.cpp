// The texture code's entries and the work the contexts ask of it.
#include "icd/geometry/geometry.h"
#include "icd/texture/texture.h"
#include "icd/texture/texture_internal.h"

void InstallTextureEntries(const DispatchTables* tables)
{
    InstallTextureObjectEntries(tables);
    InstallTextureImageEntries(tables);
    InstallTextureParameterEntries(tables);
    RegisterHostSelector(HOST_DIRTY_TEXTURE_SAMPLING, SelectHostTexturing);
}

// The deferred texture re-check before a primitive.
void InstallTextureRecheck(GlContext* context)
{
    context->geometry.textureRecheckProc = TextureRecheck;
    context->geometry.textureCoordProc = TextureCoordinates;
}
