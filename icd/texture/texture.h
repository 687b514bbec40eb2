// What the contexts ask of the texture code when a context is made current.
#ifndef QX4R_ICD_TEXTURE_TEXTURE_H
#define QX4R_ICD_TEXTURE_TEXTURE_H

struct GlContext;

// The residency view of the current texture, the process-wide texture memory layout, and the
// levels of the bound 1D texture sent again after a state upload.
void RefreshTextureResidency(GlContext* context);
void RebuildTextureLayout(void);
void ResendTexture1DLevels(GlContext* context);

#endif
