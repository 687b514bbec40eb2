// Texture images: glTexImage, glTexSubImage, glCopyTexImage and glCopyTexSubImage in one and two
// dimensions, the proxy targets, completeness, glGetTexImage and glGetTexLevelParameter.
#include <math.h>
#include <string.h>

#include "icd/frame/frame.h"
#include "icd/frame/options.h"
#include "icd/geometry/geometry.h"
#include "icd/image/image.h"
#include "icd/texture/texture.h"
#include "icd/texture/texture_internal.h"

// Counts how often 1 must be shifted left to reach v. For 64 the loop stops at 1 << 6, giving 6. A
// value that is not a power of two rounds up (5 gives 3), and 0 or 1 gives 0. StoreLevel passes
// inner sizes that CheckImage has already held to powers of two.
static int32_t Log2Exact(int32_t v)
{
    int32_t l = 0;
    while ((1 << l) < v) ++l;
    return l;
}

// A power of two has a single bit set, so clearing the lowest set bit leaves nothing: 64 & 63 is
// 0, while 66 & 65 leaves 64 and is refused. Zero passes because an image of size zero is legal
// and empties the level; the sign test keeps negative sizes out, such as width 0 with a border of
// 1, whose inner width is -2.
static BOOL PowerOfTwoOrZero(int32_t v)
{
    return v >= 0 && (v & (v - 1)) == 0;
}

// Copies into level->sample the values the host samplers read, so that sampling never looks at the
// TextureLevel itself. The copy holds the buffer pointer too, so it goes out of date as soon as
// the buffer, the sizes, the border or the base format change: whoever changes one of these has to
// call this afterwards.
void RefreshSampleLevel(TextureLevel* level)
{
    SampleLevel* s = &level->sample;
    s->buffer = level->buffer;
    s->width = level->width;
    s->innerWidth = level->innerWidth;
    s->innerHeight = level->innerHeight;
    s->innerWidthF = (GLfloat)level->innerWidth;
    s->innerHeightF = (GLfloat)level->innerHeight;
    s->border = level->border;
    s->baseFormat = level->baseFormat;
    // Last, because the fetch procedure is chosen from the base format, border and buffer that
    // were just stored.
    ChooseTexelFetch(s);
}

// ---- completeness ------------------------------------------------------------------------------------
BOOL TextureComplete(const GlContext* context, const TextureObject* object)
{
    // TextureLevelsComplete takes flat arrays, so the sample copies and requested formats are
    // gathered from the levels first. The answer also depends on the environment mode, so it can
    // change without any change to the texture object.
    SampleLevel levels[TEXTURE_LEVELS];
    GLint formats[TEXTURE_LEVELS];
    for (int k = 0; k < TEXTURE_LEVELS; ++k) {
        levels[k] = object->levels[k].sample;
        formats[k] = object->levels[k].requestedFormat;
    }
    return TextureLevelsComplete(levels, formats, object->dimensions, object->parameters.minFilter,
                                 context->gl.attrib.texture.envMode);
}

// Counts the levels from 0 that the minification filter can reach: just one without a mipmap
// filter, otherwise up to and including the first level no larger than 1 x 1. Sizes 8x2, 4x1, 2x1,
// 1x1 give 4. An empty level has both sizes 0, so it is counted and ends the walk as well.
uint32_t TextureNeededLevels(const TextureObject* object)
{
    if (!TextureIsMipmapFilter(object->parameters.minFilter)) return 1;
    uint32_t count = 0;
    for (int k = 0; k < TEXTURE_LEVELS; ++k) {
        ++count;
        const TextureLevel* level = &object->levels[k];
        if (level->width <= 1 && level->height <= 1) break;
    }
    return count;
}

// ---- validation --------------------------------------------------------------------------------------
static BOOL ValidType(GLenum type)
{
    // The GL type enumerants from GL_BYTE to GL_FLOAT are consecutive, so one range test covers
    // them. GL_BITMAP lies outside that range, and the callers apply their own further rule to it.
    return (type >= GL_BYTE && type <= GL_FLOAT) || type == GL_BITMAP;
}

static BOOL ValidFormat(GLenum format)
{
    return format == GL_COLOR_INDEX || PixelFormatIsColour(format);
}

// Steps 1-5 of the image commands' checks; the target's object in *object. FALSE: an error was
// recorded.
static BOOL CheckImage(GlContext* context, GLenum target, uint32_t dimensions, GLint level, GLint internalFormat,
                       GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, TextureObject** object,
                       TexelFormat* texel)
{
    // The order of the checks decides which error is recorded when several arguments are bad,
    // since the first failure returns. Nothing in the texture is changed here, so a refused
    // command leaves the level as it was.
    if (RefuseInsideBeginEnd(context)) return FALSE;
    int32_t index = TextureTargetIndex(target);
    TextureObject* bound = index >= 0 ? context->texture.bound[index] : 0;
    // Besides an unknown target, this refuses a target of the wrong dimension, such as a 1-D
    // target given to the 2-D command. Proxy targets pass when their dimensions match.
    if (!bound || bound->dimensions != dimensions) {
        RecordError(context, GL_INVALID_ENUM);
        return FALSE;
    }
    if (!ValidType(type) || (type == GL_BITMAP && format != GL_COLOR_INDEX) || !ValidFormat(format)) {
        RecordError(context, GL_INVALID_ENUM);
        return FALSE;
    }
    if (level < 0 || level >= TEXTURE_LEVELS) {
        RecordError(context, GL_INVALID_VALUE);
        return FALSE;
    }
    // TexelFormatOf also fills *texel, which StoreLevel later reads for the component code, base
    // format and component sizes.
    if (!TexelFormatOf(internalFormat, texel) || (border != 0 && border != 1)) {
        RecordError(context, GL_INVALID_VALUE);
        return FALSE;
    }
    // The border is part of width and height, and only the inner size has to be a power of two:
    // width 66 with border 1 has an inner width of 64. In one dimension the height plays no part,
    // so the inner height is fixed at 1.
    int32_t innerW = width - 2 * border, innerH = dimensions == 2 ? height - 2 * border : 1;
    if (!PowerOfTwoOrZero(innerW) || (dimensions == 2 && !PowerOfTwoOrZero(innerH))) {
        RecordError(context, GL_INVALID_VALUE);
        return FALSE;
    }
    *object = bound;
    return TRUE;
}

// ---- level storage ----------------------------------------------------------------------------------
static void ClearLevel(TextureLevel* level)
{
    FreeLevelStorage(level);
    // The level's page and address outlive the memset: emptying a level does not by itself give up
    // its place on the board.
    uint32_t page = level->page, address = level->address;
    memset(level, 0, sizeof(*level));
    level->page = page;
    level->address = address;
    // An empty level still carries a defined component code, so the zero left by the memset is
    // replaced.
    level->componentCode = TEXTURE_COMPONENT_LUMINANCE;
    RefreshSampleLevel(level);
}

// Stores sizes and format; allocates the buffer unless `proxy`. FALSE when the buffer could not
// be had (the level is left empty). With a list image the level shares the image's buffer,
// which is made now if the image has none yet (it then belongs to `context` and has to be
// converted); when that fails the level is left as it was.
static BOOL StoreLevel(GlContext* context, TextureObject* object, uint32_t k, const TexelFormat* texel,
                       GLint internalFormat, int32_t width, int32_t height, int32_t border, BOOL proxy,
                       ListImage* image)
{
    TextureLevel* level = &object->levels[k];
    int32_t innerW = width - 2 * border;
    int32_t innerH = object->dimensions == 2 ? height - 2 * border : 1;
    // A 1-D level with a border is stored as three rows, with its texels in the middle one, so
    // that row index `border` is the right one with or without a border. The callers write 1-D
    // data to that row.
    int32_t fullH = object->dimensions == 2 ? height : 1 + 2 * border;
    // An image without inner texels empties the level and counts as success, even if it has a
    // border (width 2 with border 1). Callers therefore have to test level->buffer before they
    // write.
    if (innerW == 0 || (object->dimensions == 2 && innerH == 0)) {
        ClearLevel(level);
        return TRUE;
    }
    // A level redefined with its own buffer at the same size keeps the buffer.
    BOOL reuse = !proxy && !image && level->buffer && !level->image && level->width == width && level->height == fullH;
    // An image passed in must not be attached to this level already: the second branch would then
    // replace it with a private buffer. TextureImageFromList keeps to this by calling only when
    // the level's image differs.
    if (image && level->image != image) {
        if (!image->buffer) {
            image->buffer = (uint32_t*)TextureAlloc((SIZE_T)width * fullH * 4);
            if (!image->buffer) return FALSE;
            image->owner = context;
            // A buffer just made holds no converted texels yet. The flag makes
            // TextureImageFromList convert the recorded pixels into it before the level is used.
            image->stale = 1;
        }
        // Every level that shares the image's buffer holds one reference, which
        // StopSharingListImage or the release of the level's storage gives back. The buffer must
        // outlive the last of them.
        ++image->referenceCount;
        // The board copy of the image the level used before is not this level's any more.
        BOOL hadImage = level->image != 0;
        FreeLevelStorage(level);
        if (hadImage) level->address = TEXTURE_ADDRESS_NONE;
        level->image = image;
        level->buffer = image->buffer;
    } else if (!reuse) {
        // Read before FreeLevelStorage, as the level's link to the image is needed to tell whether
        // its board address belonged to that image. A level that had its own storage keeps its
        // address.
        BOOL hadImage = level->image != 0;
        FreeLevelStorage(level);
        if (hadImage) level->address = TEXTURE_ADDRESS_NONE;
        // A proxy level records sizes and format for later queries but gets no memory, so its
        // buffer stays null.
        if (!proxy) {
            // The stored size includes the border, at four bytes a texel: 66 x 66 takes 17424
            // bytes. The cast to SIZE_T comes first so that the product is formed in that type.
            level->buffer = (uint32_t*)TextureAlloc((SIZE_T)width * fullH * 4);
            if (!level->buffer) {
                ClearLevel(level);
                return FALSE;
            }
        }
    }
    level->width = width;
    level->height = fullH;
    level->innerWidth = innerW;
    level->innerHeight = innerH;
    level->logWidth = Log2Exact(innerW);
    level->logHeight = Log2Exact(innerH);
    level->border = border;
    level->needsLoad = 0;
    level->componentCode = texel->componentCode;
    level->requestedFormat = internalFormat;
    level->baseFormat = texel->baseFormat;
    memcpy(level->bits, texel->bits, sizeof(level->bits));
    // Only level 0 sets the object's maxLog, the logarithm of its longer inner side: a 64 x 16
    // image has logarithms 6 and 4, so maxLog becomes 6.
    if (k == 0) object->maxLog = level->logWidth > level->logHeight ? level->logWidth : level->logHeight;
    // Needed even when the buffer was kept, because the base format may differ from before and
    // with it the fetch procedure.
    RefreshSampleLevel(level);
    return TRUE;
}

// ---- client pixels --------------------------------------------------------------------------------------
// Converts `width` x `height` client pixels into the level at texel (x, y) of its buffer. Images
// of unsigned bytes that no colour transfer changes go byte-wise straight from the client's
// rows; the rest go through the client-image unpacking the pixel rectangles use.
static void ConvertInto(GlContext* context, TextureLevel* level, int32_t x, int32_t y, int32_t width, int32_t height,
                        GLenum format, GLenum type, const void* pixels)
{
    // Null pixels are legal for glTexImage: the level is defined but its texels are not written,
    // so a buffer that was kept still holds the earlier ones. Empty rectangles end here too. The
    // caller must have checked that the rectangle lies within the level.
    if (!pixels || !level->buffer || width <= 0 || height <= 0) return;
    // Rows are level->width texels apart, border included. In a level 66 wide, (1, 1) is word 67.
    uint32_t* destination = level->buffer + (intptr_t)y * level->width + x;
    if (TexelByteFormat(format, type) && !(context->pixelModeWord & PIXEL_MODE_COLOR_OPERATIONS)) {
        uint64_t start, stride;
        // The client's unpack state decides where the first pixel starts and how far apart the
        // rows are, both in bytes, so rows need not be tightly packed.
        ClientRowLayout(&context->gl.unpack, width, format, type, &start, &stride);
        ConvertByteRows((const uint8_t*)pixels + start, format, width, height, (int32_t)stride, level->baseFormat,
                        destination, level->width);
        return;
    }
    // The general path holds the whole rectangle as four floats a pixel, 65536 bytes for 64 x 64.
    // The size is computed in 64 bits so that large images do not wrap. If the memory or the
    // unpacking fails, the level keeps the texels it had.
    GLfloat* rgba = (GLfloat*)PixelAllocate((uint64_t)width * (uint64_t)height * 4u * sizeof(GLfloat), FALSE);
    if (!rgba) return;
    if (UnpackRgbaImage(context, width, height, format, type, pixels, rgba)) {
        ConvertFloatRows(rgba, width, height, level->baseFormat, destination, level->width);
    }
    PixelFree(rgba);
}

// ---- the framebuffer ----------------------------------------------------------------------------------
// Reads a window rectangle (GL window coordinates) of the read buffer as RGBA bytes, rows from the
// bottom, once the board has drawn everything sent before. Free it with PixelFree.
static uint8_t* ReadFramebuffer(GlContext* context, GLint x, GLint y, GLsizei width, GLsizei height)
{
    if (!CurrentBinding() || width <= 0 || height <= 0) return 0;
    uint64_t count = (uint64_t)width * (uint64_t)height;
    uint32_t* words = (uint32_t*)PixelAllocate(count * 4u, FALSE);
    if (!words) return 0;
    if (!PixelReadWords(context, GL_COLOR, x, y, width, height, words)) {
        PixelFree(words);
        return 0;
    }
    // Converted in place: a colour word and an RGBA quadruple are both four bytes, so the same
    // allocation serves for both and the caller frees just one block. The flag tells the
    // conversion whether the frame buffer stores alpha at all.
    ColourWordsToRgbaBytes(words, (uint32_t)count, context->format.alphaBits != 0, (uint8_t*)words);
    return (uint8_t*)words;
}

// ---- handing levels to the board ------------------------------------------------------------------------
static void LevelChanged(GlContext* context, TextureObject* object, uint32_t level)
{
    // A 1-D level is uploaded at once if the texture context is live, whereas a 2-D one is only
    // marked here. In both cases the dirty bit tells the host path that the image changed.
    if (object->dimensions == 1) {
        if (TextureContextLive(context)) UploadLevel1D(context, object, level);
    } else {
        MarkLevelChanged2D(context, object, level);
    }
    context->hostDirty |= TEXTURE_DIRTY_IMAGE;
}

// ---- glTexImage ---------------------------------------------------------------------------------------
static void TexImage(GlContext* context, uint32_t dimensions, GLenum target, GLint level, GLint internalFormat,
                     GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid* pixels)
{
    TextureObject* object;
    TexelFormat texel;
    if (!CheckImage(context, target, dimensions, level, internalFormat, width, height, border, format, type, &object,
                    &texel)) {
        return;
    }
    // Tested after CheckImage, so that a bad call for a higher level still records its error; a
    // valid one is then dropped silently.
    if ((g_options.TextureMode & TEXTURE_MODE_LEVEL_ZERO_ONLY) && level != 0) return;
    int32_t innerW = width - 2 * border, innerH = dimensions == 2 ? height - 2 * border : 1;
    // Relies on the proxy targets being numbered from TARGET_PROXY_1D upwards, after the real
    // ones.
    BOOL proxy = object->target >= TARGET_PROXY_1D;
    // An image that is too large is an error for a real target, which keeps its old level. A proxy
    // records no error: its level is emptied, and the application sees the refusal as zero sizes
    // from glGetTexLevelParameter.
    if (innerW > QX4R_MAX_TEXTURE_SIZE || innerH > QX4R_MAX_TEXTURE_SIZE) {
        if (!proxy) {
            RecordError(context, GL_INVALID_VALUE);
            return;
        }
        ClearLevel(&object->levels[level]);
        return;
    }
    // A proxy ends here: it has no texels to convert and nothing to send to the board, so `pixels`
    // is not read.
    if (proxy) {
        StoreLevel(context, object, (uint32_t)level, &texel, internalFormat, width, height, border, TRUE, 0);
        return;
    }
    if (!StoreLevel(context, object, (uint32_t)level, &texel, internalFormat, width, height, border, FALSE, 0)) {
        // The failed allocation left the level empty, which the host path has to learn just as it
        // would a new image.
        context->hostDirty |= TEXTURE_DIRTY_IMAGE;
        return;
    }
    TextureLevel* l = &object->levels[level];
    // The buffer is null after an image of size zero. The conversion is then skipped, but the
    // change is still announced because the old texels are gone.
    if (l->buffer) {
        ConvertInto(context, l, 0, dimensions == 1 ? border : 0, width, dimensions == 1 ? 1 : height, format, type,
                    pixels);
    }
    LevelChanged(context, object, (uint32_t)level);
}

// The 1-D commands share the 2-D code by passing a height of 1 and the dimension count, which
// picks the row and the checks.
static void APIENTRY Impl_TexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,
                                     GLenum format, GLenum type, const GLvoid* pixels)
{
    TexImage(CurrentGlContext(), 1, target, level, internalFormat, width, 1, border, format, type, pixels);
}

static void APIENTRY Impl_TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                                     GLint border, GLenum format, GLenum type, const GLvoid* pixels)
{
    TexImage(CurrentGlContext(), 2, target, level, internalFormat, width, height, border, format, type, pixels);
}

// ---- texture images from display lists ------------------------------------------------------------------
// A pixel-transfer change since the last cached execution invalidates every converted list
// image of the space (only where the TextureCache option asks for it).
static void MarkListImagesStale(ListSpace* space)
{
    // Just sets flags on the images of every list in the space; each image is converted again when
    // its list is next executed. Clearing pixelStateChanged afterwards keeps the walk to one for
    // each run of changes.
    for (DisplayList* list = space->allLists; list; list = list->chainNext) {
        for (ListImage* image = (ListImage*)list->images; image; image = image->next) image->stale = 1;
    }
    space->pixelStateChanged = 0;
}

// Executes a recorded glTexImage. With an image object, the level shares the image's converted
// buffer, so that a repeated execution can skip the conversion and, if the level still holds the
// image, the upload too. Without one, or where sharing does not apply, it goes the ordinary way
// through TexImage.
void TextureImageFromList(GlContext* context, uint32_t dimensions, GLenum target, GLint level, GLint internalFormat,
                          GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, ListImage* image,
                          const GLvoid* packed)
{
    // Has to come before the staleness tests below, which would otherwise accept texels converted
    // under the old pixel-transfer state.
    if (image && g_options.TextureCache != 1 && context->listSpace && context->listSpace->pixelStateChanged) {
        MarkListImagesStale(context->listSpace);
    }
    // TextureCache 3 keeps another context's converted image to that context.
    if (image && g_options.TextureCache == 3 && image->owner && image->owner != context) image = 0;
    if (!image) {
        TexImage(context, dimensions, target, level, internalFormat, width, height, border, format, type, packed);
        return;
    }
    TextureObject* object;
    TexelFormat texel;
    if (!CheckImage(context, target, dimensions, level, internalFormat, width, height, border, format, type, &object,
                    &texel)) {
        return;
    }
    // These checks repeat those of TexImage because this path goes to StoreLevel directly. Proxies
    // and empty images were not told apart by CheckImage and are passed on just below.
    if ((g_options.TextureMode & TEXTURE_MODE_LEVEL_ZERO_ONLY) && level != 0) return;
    int32_t innerW = width - 2 * border, innerH = dimensions == 2 ? height - 2 * border : 1;
    BOOL proxy = object->target >= TARGET_PROXY_1D;
    if (proxy || innerW == 0 || innerH == 0) {
        // Nothing to share: recording makes no image object for these.
        TexImage(context, dimensions, target, level, internalFormat, width, height, border, format, type, packed);
        return;
    }
    // No proxy gets this far, so a size over the limit is an error here without exception.
    if (innerW > QX4R_MAX_TEXTURE_SIZE || innerH > QX4R_MAX_TEXTURE_SIZE) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    TextureLevel* l = &object->levels[level];
    // True when the level does not hold this image yet and has to be attached to it. StoreLevel
    // then takes a reference and makes the buffer if this is the image's first use.
    BOOL attached = l->image != image;
    if (attached && !StoreLevel(context, object, (uint32_t)level, &texel, internalFormat, width, height, border,
                                FALSE, image)) {
        context->hostDirty |= TEXTURE_DIRTY_IMAGE;
        return;
    }
    if (!attached && !image->stale) return;  // the level holds these very texels already
    // An image converted by an earlier execution is attached without touching its texels. A stale
    // one is converted into the shared buffer, which renews the texels for every level that uses
    // it, and convertedSinceUpload records that the board copy is behind.
    if (image->stale) {
        ConvertInto(context, l, 0, dimensions == 1 ? border : 0, width, dimensions == 1 ? 1 : height, format, type,
                    packed);
        image->stale = 0;
        image->convertedSinceUpload = 1;
    }
    LevelChanged(context, object, (uint32_t)level);
    // A 1-D level goes to its channel's slot at once; a 2-D one when it is made resident.
    if (dimensions == 1 && TextureContextLive(context)) image->convertedSinceUpload = 0;
}

// Drops the reference of the display list that recorded the image. If levels still use it, the
// image and its buffer live on without a list, and the last of those levels frees them; otherwise
// both are freed here.
void ReleaseListImageOfList(GlContext* context, ListImage* image)
{
    // Must come first: it needs the image intact, before it may be freed and before listName is
    // cleared. It applies only to a 2-D image that has a buffer and still belongs to a list.
    if (image->twoD && image->buffer && image->listName != 0) ReleaseListImageCopy(context, image);
    if (--image->referenceCount <= 0) {
        TextureFree(image->buffer);
        TextureFree(image);
        return;
    }
    // The list is going away, so the surviving image must no longer name it or point at the next
    // image in its chain.
    image->listName = 0;
    image->imageNumber = 0;
    image->next = 0;
}

// A level about to change part of its texels stops sharing a list image's buffer: the recorded
// image stays as it was. FALSE when the private copy could not be had.
static BOOL StopSharingListImage(TextureObject* object, TextureLevel* level)
{
    ListImage* image = level->image;
    if (!image) return TRUE;
    if (image->referenceCount <= 1) {
        // Its list is gone and no other level uses it: the buffer becomes the level's own.
        level->image = 0;
        // Frees the image object only. Its buffer stays, since level->buffer already points to it,
        // and for the same reason the sample copy needs no refresh.
        TextureFree(image);
        return TRUE;
    }
    SIZE_T bytes = (SIZE_T)level->width * level->height * 4;
    uint32_t* copy = (uint32_t*)TextureAlloc(bytes);
    // Nothing has been changed yet, so on failure the level goes on sharing the image as before.
    if (!copy) return FALSE;
    memcpy(copy, level->buffer, bytes);
    --image->referenceCount;
    level->image = 0;
    level->buffer = copy;
    if (object->dimensions == 2) {
        // The board copy belongs to the list image; this level needs space of its own.
        level->address = TEXTURE_ADDRESS_NONE;
        level->needsLoad = 1;
    }
    // The sample copy still points to the shared buffer; without this the host path would go on
    // reading the list's texels and miss the coming change.
    RefreshSampleLevel(level);
    return TRUE;
}

// ---- glCopyTexImage -------------------------------------------------------------------------------------
static void CopyTexImage(uint32_t dimensions, GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y,
                         GLsizei width, GLsizei height, GLint border)
{
    GlContext* context = CurrentGlContext();
    TextureObject* object;
    TexelFormat texel;
    // CheckImage accepts proxy targets, which glTexImage may use, so the copy commands have to
    // turn them away beforehand.
    if (target == GL_PROXY_TEXTURE_1D || target == GL_PROXY_TEXTURE_2D) {
        if (RefuseInsideBeginEnd(context)) return;
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // A copy has no client format or type. GL_RGB and GL_FLOAT merely satisfy those checks and
    // have no effect on the conversion.
    if (!CheckImage(context, target, dimensions, level, (GLint)internalFormat, width, height, border, GL_RGB, GL_FLOAT,
                    &object, &texel)) {
        return;
    }
    // The component counts 1 to 4 are an old shorthand of glTexImage only: the copy commands take
    // their internal format as an enumerant, so a count there is an unknown enumerant.
    if (internalFormat >= 1 && internalFormat <= 4) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    if ((g_options.TextureMode & TEXTURE_MODE_LEVEL_ZERO_ONLY) && level != 0) return;
    int32_t innerW = width - 2 * border, innerH = dimensions == 2 ? height - 2 * border : 1;
    if (innerW > QX4R_MAX_TEXTURE_SIZE || innerH > QX4R_MAX_TEXTURE_SIZE) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    // With no list image passed, a level that shared one gets a buffer of its own here, so the
    // copy cannot overwrite recorded texels.
    if (!StoreLevel(context, object, (uint32_t)level, &texel, (GLint)internalFormat, width, height, border, FALSE, 0)) {
        return;
    }
    TextureLevel* l = &object->levels[level];
    int32_t rows = dimensions == 2 ? height : 1;
    // The rectangle read includes the border, as width and height do. In one dimension the single
    // row goes to row `border` of the buffer, the middle one of three when there is a border.
    if (l->buffer && width != 0) {
        uint8_t* rgba = ReadFramebuffer(context, x, y, width, rows);
        if (rgba) {
            ConvertRgbaByteRows(rgba, width, rows, l->baseFormat, l->buffer + (dimensions == 1 ? border * l->width : 0),
                                l->width);
            PixelFree(rgba);
        }
    }
    LevelChanged(context, object, (uint32_t)level);
}

static void APIENTRY Impl_CopyTexImage1D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y,
                                         GLsizei width, GLint border)
{
    CopyTexImage(1, target, level, internalFormat, x, y, width, 1, border);
}

static void APIENTRY Impl_CopyTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y,
                                         GLsizei width, GLsizei height, GLint border)
{
    CopyTexImage(2, target, level, internalFormat, x, y, width, height, border);
}

// ---- sub-images ---------------------------------------------------------------------------------------
// Checks of the sub-image commands; the level in *out. FALSE: an error was recorded or the
// command is to be ignored.
static BOOL CheckSubImage(GlContext* context, GLenum target, uint32_t dimensions, GLint level, GLint xoffset,
                          GLint yoffset, GLsizei width, GLsizei height, BOOL copy, GLenum format, GLenum type,
                          TextureObject** object)
{
    if (RefuseInsideBeginEnd(context)) return FALSE;
    // Unlike CheckImage this accepts the two real targets only; a proxy has no texels to replace.
    GLenum wanted = dimensions == 1 ? GL_TEXTURE_1D : GL_TEXTURE_2D;
    if (target != wanted) {
        RecordError(context, GL_INVALID_ENUM);
        return FALSE;
    }
    // The copy commands have no client format or type, so `copy` skips this test and the values
    // they pass are ignored.
    if (!copy && (!ValidType(type) || (type == GL_BITMAP && format != GL_COLOR_INDEX) || !ValidFormat(format))) {
        RecordError(context, GL_INVALID_ENUM);
        return FALSE;
    }
    if (level < 0 || level >= TEXTURE_LEVELS) {
        RecordError(context, GL_INVALID_VALUE);
        return FALSE;
    }
    TextureObject* bound = context->texture.bound[dimensions == 1 ? TARGET_1D : TARGET_2D];
    if (!bound) {
        RecordError(context, GL_INVALID_OPERATION);
        return FALSE;
    }
    TextureLevel* l = &bound->levels[level];
    // Only a level that has texels can be changed in part: one never defined, or emptied by an
    // image of size zero, gives GL_INVALID_OPERATION.
    if (!l->buffer) {
        RecordError(context, GL_INVALID_OPERATION);
        return FALSE;
    }
    // Offsets count from the first inner texel, so the border is reached with -1. For a stored
    // width of 66 with border 1, offset -1 and width 66 end at 65, which is just allowed. The
    // 64-bit sums keep a huge offset or width from wrapping round into the valid range.
    int64_t b = l->border;
    if (width < 0 || xoffset < -b || (int64_t)xoffset + width > (int64_t)l->width - b) {
        RecordError(context, GL_INVALID_VALUE);
        return FALSE;
    }
    if (dimensions == 2 && (height < 0 || yoffset < -b || (int64_t)yoffset + height > (int64_t)l->height - b)) {
        RecordError(context, GL_INVALID_VALUE);
        return FALSE;
    }
    // Returns FALSE without an error, after all the checks, so that the command is ignored only if
    // it was otherwise valid.
    if ((g_options.TextureMode & TEXTURE_MODE_LEVEL_ZERO_ONLY) && level != 0) return FALSE;
    *object = bound;
    return TRUE;
}

static void TexSubImage(uint32_t dimensions, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                        GLsizei height, GLenum format, GLenum type, const GLvoid* pixels)
{
    GlContext* context = CurrentGlContext();
    TextureObject* object;
    if (!CheckSubImage(context, target, dimensions, level, xoffset, yoffset, width, height, FALSE, format, type,
                       &object)) {
        return;
    }
    TextureLevel* l = &object->levels[level];
    // Before any texel is written, because the buffer may still be shared with a display list and
    // with other levels. If no private copy can be had, the command changes nothing.
    if (!StopSharingListImage(object, l)) return;
    // Turns offsets relative to the inner image into positions in the buffer: offset -1 with
    // border 1 becomes column 0. A 1-D level always uses row `border`.
    int32_t x = xoffset + l->border, y = dimensions == 2 ? yoffset + l->border : l->border;
    ConvertInto(context, l, x, y, width, dimensions == 2 ? height : 1, format, type, pixels);
    SubImageChanged(context, object, (uint32_t)level, x, y, width, dimensions == 2 ? height : 1);
    context->hostDirty |= TEXTURE_DIRTY_IMAGE;
}

static void APIENTRY Impl_TexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                                        GLenum type, const GLvoid* pixels)
{
    TexSubImage(1, target, level, xoffset, 0, width, 1, format, type, pixels);
}

static void APIENTRY Impl_TexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                        GLsizei height, GLenum format, GLenum type, const GLvoid* pixels)
{
    TexSubImage(2, target, level, xoffset, yoffset, width, height, format, type, pixels);
}

// Works as TexSubImage does, but takes its texels from the read buffer, and so converts RGBA bytes
// instead of client pixels. x and y are window coordinates of the source, while tx and ty are the
// place in the level.
static void CopyTexSubImage(uint32_t dimensions, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x,
                            GLint y, GLsizei width, GLsizei height)
{
    GlContext* context = CurrentGlContext();
    TextureObject* object;
    if (!CheckSubImage(context, target, dimensions, level, xoffset, yoffset, width, height, TRUE, GL_RGBA,
                       GL_UNSIGNED_BYTE, &object)) {
        return;
    }
    TextureLevel* l = &object->levels[level];
    if (!StopSharingListImage(object, l)) return;
    int32_t tx = xoffset + l->border, ty = dimensions == 2 ? yoffset + l->border : l->border;
    int32_t rows = dimensions == 2 ? height : 1;
    uint8_t* rgba = ReadFramebuffer(context, x, y, width, rows);
    // Null for an empty rectangle or a failed read; the texels of the level then stay as they are.
    if (rgba) {
        ConvertRgbaByteRows(rgba, width, rows, l->baseFormat, l->buffer + (intptr_t)ty * l->width + tx, l->width);
        PixelFree(rgba);
    }
    SubImageChanged(context, object, (uint32_t)level, tx, ty, width, rows);
    context->hostDirty |= TEXTURE_DIRTY_IMAGE;
}

static void APIENTRY Impl_CopyTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width)
{
    CopyTexSubImage(1, target, level, xoffset, 0, x, y, width, 1);
}

static void APIENTRY Impl_CopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                                            GLsizei width, GLsizei height)
{
    CopyTexSubImage(2, target, level, xoffset, yoffset, x, y, width, height);
}

// ---- glGetTexImage ------------------------------------------------------------------------------------
static void APIENTRY Impl_GetTexImage(GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels)
{
    GlContext* context = CurrentGlContext();
    if (RefuseInsideBeginEnd(context)) return;
    if (target != GL_TEXTURE_1D && target != GL_TEXTURE_2D) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    if (level < 0 || level >= TEXTURE_LEVELS) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    // Stricter than ValidFormat and ValidType alone: texels cannot be returned as colour indices,
    // so GL_BITMAP, which goes with them, is refused too.
    if (format == GL_COLOR_INDEX || !ValidFormat(format) || type == GL_BITMAP || !ValidType(type)) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // The index needs no test, as the target was already narrowed to the two real ones.
    TextureObject* object = context->texture.bound[TextureTargetIndex(target)];
    if (!object || !pixels) return;
    const TextureLevel* l = &object->levels[level];
    if (!l->buffer) return;
    // The level's texels as RGBA floats, packed like any image the driver returns.
    int32_t rows = object->dimensions == 1 ? 1 : l->height;
    // A 1-D level returns a single row, and with a border that is row 1 of the three stored. A 2-D
    // level returns all its rows, border included, from row 0.
    int32_t firstRow = object->dimensions == 1 ? l->border : 0;
    GLfloat* rgba = (GLfloat*)PixelAllocate((uint64_t)l->width * (uint64_t)rows * 4u * sizeof(GLfloat), FALSE);
    if (!rgba) return;
    GLfloat* out = rgba;
    for (int32_t y = 0; y < rows; ++y) {
        const uint32_t* source = l->buffer + (intptr_t)(firstRow + y) * l->width;
        // Each packed texel becomes four floats according to the base format, so `out` moves on by
        // 4 and runs through all rows without gaps. PackRgbaImage then applies the client's
        // format, type and pack state.
        for (int32_t x = 0; x < l->width; ++x, out += 4) ExpandTexel(source[x], l->baseFormat, out);
    }
    PackRgbaImage(&context->gl.pack, l->width, rows, format, type, rgba, pixels);
    PixelFree(rgba);
}

// ---- glGetTexLevelParameter ------------------------------------------------------------------------------
static BOOL LevelParameter(GlContext* context, GLenum target, GLint level, GLenum pname, GLint* value)
{
    // Proxy targets are valid here, as this query is how an application learns whether a proxy
    // image was accepted. *value is written only when TRUE is returned.
    if (RefuseInsideBeginEnd(context)) return FALSE;
    int32_t index = TextureTargetIndex(target);
    if (index < 0 || !context->texture.bound[index]) {
        RecordError(context, GL_INVALID_ENUM);
        return FALSE;
    }
    if (level < 0 || level >= TEXTURE_LEVELS) {
        RecordError(context, GL_INVALID_VALUE);
        return FALSE;
    }
    const TextureObject* object = context->texture.bound[index];
    const TextureLevel* l = &object->levels[level];
    switch (pname) {
    case GL_TEXTURE_WIDTH: *value = l->width; break;
    // The stored height of a 1-D level is 1 or 3 depending on the border, so the answer comes from
    // the width instead: 1 for a defined level, 0 for an empty one.
    case GL_TEXTURE_HEIGHT: *value = object->dimensions == 1 ? (l->width ? 1 : 0) : l->height; break;
    case GL_TEXTURE_BORDER: *value = l->border; break;
    // An emptied level has a requested format of 0 and reports 1. Otherwise the application gets
    // back the very value it passed, not the format chosen for it.
    case GL_TEXTURE_INTERNAL_FORMAT: *value = l->requestedFormat ? l->requestedFormat : 1; break;
    case GL_TEXTURE_RED_SIZE: *value = l->bits[0]; break;
    case GL_TEXTURE_GREEN_SIZE: *value = l->bits[1]; break;
    case GL_TEXTURE_BLUE_SIZE: *value = l->bits[2]; break;
    case GL_TEXTURE_ALPHA_SIZE: *value = l->bits[3]; break;
    case GL_TEXTURE_LUMINANCE_SIZE: *value = l->bits[4]; break;
    case GL_TEXTURE_INTENSITY_SIZE: *value = l->bits[5]; break;
    default:
        RecordError(context, GL_INVALID_ENUM);
        return FALSE;
    }
    return TRUE;
}

static void APIENTRY Impl_GetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params)
{
    GLint value;
    // The value is fetched before params is looked at, so errors are recorded even when params is
    // null.
    if (LevelParameter(CurrentGlContext(), target, level, pname, &value) && params) *params = value;
}

static void APIENTRY Impl_GetTexLevelParameterfv(GLenum target, GLint level, GLenum pname, GLfloat* params)
{
    GLint value;
    if (LevelParameter(CurrentGlContext(), target, level, pname, &value) && params) *params = (GLfloat)value;
}

// The image commands go into both the execute and the alternate table, so they behave the same
// whichever is in use. The queries go into the direct table only, since GL executes them at once
// and does not compile them into display lists.
void InstallTextureImageEntries(const DispatchTables* tables)
{
    OpsTable* both[2] = {tables->execute, tables->alternate};
    for (int i = 0; i < 2; ++i) {
        both[i]->TexImage1D = Impl_TexImage1D;
        both[i]->TexImage2D = Impl_TexImage2D;
        both[i]->TexSubImage1D = Impl_TexSubImage1D;
        both[i]->TexSubImage2D = Impl_TexSubImage2D;
        both[i]->CopyTexImage1D = Impl_CopyTexImage1D;
        both[i]->CopyTexImage2D = Impl_CopyTexImage2D;
        both[i]->CopyTexSubImage1D = Impl_CopyTexSubImage1D;
        both[i]->CopyTexSubImage2D = Impl_CopyTexSubImage2D;
    }
    GLDISPATCHTABLE* direct = &tables->direct->glDispatchTable;
    direct->GetTexImage = Impl_GetTexImage;
    direct->GetTexLevelParameteriv = Impl_GetTexLevelParameteriv;
    direct->GetTexLevelParameterfv = Impl_GetTexLevelParameterfv;
}
