// What the contexts and the dispatch code ask of the texture code.
#ifndef QX4R_ICD_TEXTURE_TEXTURE_H
#define QX4R_ICD_TEXTURE_TEXTURE_H

struct GlContext;
struct DispatchTables;

// The residency view of the current texture, the process-wide texture memory layout, and the
// levels of the bound 1D texture sent again after a state upload.
void RefreshTextureResidency(GlContext* context);
void RebuildTextureLayout(void);
void ResendTexture1DLevels(GlContext* context);
// A context's texture procedures, installed when it is created.
void InstallTextureRecheck(GlContext* context);
// A context going away lets go of its texture space (the last one frees it) and its defaults.
void ReleaseTextureSpace(GlContext* context);

// The texture commands into the operation and dispatch tables.
void InstallTextureEntries(const DispatchTables* tables);

#endif
