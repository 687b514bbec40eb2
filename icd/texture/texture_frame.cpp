// Texture work the frame runs at make-current. Until texture objects and board texture memory
// exist there is no residency to refresh, no layout to rebuild and no bound level to re-send.
#include "icd/texture/texture.h"

void RefreshTextureResidency(GlContext* context)
{
    (void)context;
}

void RebuildTextureLayout(void)
{
}

void ResendTexture1DLevels(GlContext* context)
{
    (void)context;
}
