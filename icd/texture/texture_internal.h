// What the texture code's files share: objects and names, levels and images, board memory and
// uploads, parameters, host sampling.
#ifndef QX4R_ICD_TEXTURE_TEXTURE_INTERNAL_H
#define QX4R_ICD_TEXTURE_TEXTURE_INTERNAL_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

#include "icd/frame/context.h"
#include "icd/frame/ops_table.h"
#include "icd/texture/host_sampling.h"
#include "icd/texture/texel.h"

// Target indexes.
#define TARGET_1D 0u
#define TARGET_2D 1u
#define TARGET_PROXY_1D 2u
#define TARGET_PROXY_2D 3u

// What texture changes make stale on the host path.
#define TEXTURE_DIRTY_IMAGE HOST_DIRTY_TEXTURE_ENABLE

void* TextureAlloc(SIZE_T bytes);
void TextureFree(void* block);

// ---- objects (objects.cpp) ----
// The target index of a GL target, or -1.
int32_t TextureTargetIndex(GLenum target);
BOOL TextureIsMipmapFilter(GLenum filter);
void InitialiseTextureObject(TextureObject* object, uint32_t target, GLuint name, GlContext* context);
void BindTextureObject(GlContext* context, uint32_t target, GLuint name);
TextureObject* FindTextureObject(GlContext* context, GLuint name);
// TRUE when the context is current on the calling thread with a GP channel: only then are GP
// commands and uploads sent.
BOOL TextureContextLive(const GlContext* context);
// The display DC of the calling thread for the texture escapes.
HDC TextureEscapeDC(void);
void FreeLevelStorage(TextureLevel* level);

// ---- levels (images.cpp) ----
BOOL TextureComplete(const GlContext* context, const TextureObject* object);
// The levels the minification filter needs: level 0, or the mipmap chain down to 1 x 1.
uint32_t TextureNeededLevels(const TextureObject* object);
void RefreshSampleLevel(TextureLevel* level);

// ---- board memory (memory.cpp) ----
void BuildOneDimensionalSlots(void);
void UploadLevel1D(GlContext* context, TextureObject* object, uint32_t level);
void UploadAllLevels1D(GlContext* context, TextureObject* object);
void MarkLevelChanged2D(GlContext* context, TextureObject* object, uint32_t level);
void SubImageChanged(GlContext* context, TextureObject* object, uint32_t level, int32_t x, int32_t y, int32_t width,
                     int32_t height);
void LocateLevels(GlContext* context, TextureObject* object);
BOOL MakeBoundTextureResident(GlContext* context);
void TextureRecheck(GlContext* context);
BOOL TextureResident(GlContext* context, TextureObject* object);
void SendLevelDescriptor(GlContext* context, const TextureObject* object, uint32_t level);
void DescribeBoundLevels(GlContext* context);
// The display driver drops its board copy of a list image (its list is being freed).
void ReleaseListImageCopy(GlContext* context, const ListImage* image);

// ---- parameters (parameters.cpp) ----
void SendTextureParameters(GlContext* context, const TextureObject* object, uint32_t unit);
GLenum ReducedMinFilter(GLenum filter);

// ---- host sampling (host.cpp) ----
void SelectHostTexturing(GlContext* context);
void TextureCoordinates(GlContext* context, HostVertex* vertex);

// ---- entries ----
void InstallTextureObjectEntries(const DispatchTables* tables);
void InstallTextureImageEntries(const DispatchTables* tables);
void InstallTextureParameterEntries(const DispatchTables* tables);

#endif
