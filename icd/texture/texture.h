// What the contexts and the dispatch code ask of the texture code.
#ifndef QX4R_ICD_TEXTURE_TEXTURE_H
#define QX4R_ICD_TEXTURE_TEXTURE_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

struct GlContext;
struct ListImage;
struct DispatchTables;
struct TextureParameterBlock;

// The residency view of the current texture, the process-wide texture memory layout, and the
// levels of the bound 1D texture sent again after a state upload.
void RefreshTextureResidency(GlContext* context);
void RebuildTextureLayout(void);
void ResendTexture1DLevels(GlContext* context);
// A context's texture procedures, installed when it is created.
void InstallTextureRecheck(GlContext* context);
// A context going away lets go of its texture space (the last one frees it) and its defaults.
void ReleaseTextureSpace(GlContext* context);

// The texture attribute group. Saving copies the parameter blocks of the objects bound to the
// four targets into the context's texture attributes; binding the saved names goes before the
// saved attributes are copied back (into the context's own texture space, also for the target
// of an attribute copy), and restoring then writes the copied-back blocks into the objects now
// bound. Restoring sends the parameters to the GP only when asked and the context is live here.
void SaveBoundTextureParameters(GlContext* context);
void BindSavedTextureNames(GlContext* context, const TextureParameterBlock* saved);
void RestoreBoundTextureParameters(GlContext* context, BOOL sendLive);

// A glTexImage1D/2D record executed from a display list, its packed image read with the unpack
// state the caller set for packed images. With the record's image object the level shares that
// object's converted texels, converted only when they are stale; without one (or when the
// TextureCache option refuses it) the record runs like the command itself.
void TextureImageFromList(GlContext* context, uint32_t dimensions, GLenum target, GLint level, GLint internalFormat,
                          GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, ListImage* image,
                          const GLvoid* packed);
// The list holding `image` is being freed: the display driver drops its board copy, and the
// image goes unless levels still use it, which keep it detached from the list.
void ReleaseListImageOfList(GlContext* context, ListImage* image);

// The texture commands into the operation and dispatch tables.
void InstallTextureEntries(const DispatchTables* tables);

#endif
