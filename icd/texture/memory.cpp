// Board texture memory: the channels' 1-D slots, 2-D placement by the display driver, uploads
// through the command ring, level descriptions, the texture re-check before a primitive and the
// residency answers.
#include <string.h>

#include "escape.h"
#include "icd/cmd/ring.h"
#include "icd/frame/frame.h"
#include "icd/geometry/geometry.h"
#include "icd/texture/texture.h"
#include "icd/texture/texture_internal.h"

// The upload preamble: a texel download, then the drawing engine's texture page register.
#define UPLOAD_PREAMBLE_WORDS 5
// Each block that UploadRows writes starts with a size word and a destination word, and the texels
// follow.
#define BLOCK_HEADER_WORDS 2
#define ONE_DIMENSIONAL_PAGE 1u
// Neighbouring rows of a page lie this many texels apart, so texel (x, y) of a 2-D level is at its
// address + y * 2048 + x.
#define ROW_TEXELS 2048u

// For each channel 1-31 and level, the texel address of its 1-D slot (row channel - 1 of page 1).
static uint32_t OneDimensionalSlots[32][TEXTURE_LEVELS];

void BuildOneDimensionalSlots(void)
{
    // Even levels pack from column 1024 and odd levels from column 0. Each step to the next level
    // of the same half is (512 >> k) + 2 texels, the 2 being the border: level 2 at 1538 takes 130
    // and level 4 follows at 1668.
    static const uint32_t offsets[TEXTURE_LEVELS] = {1024, 0, 1538, 258, 1668, 324, 1702, 342, 1712, 348};
    // Channel 0 has no row and its entries stay 0, which is also a real address (channel 1, level
    // 1), so users of the table must test the channel first.
    for (uint32_t k = 1; k < 32; ++k) {
        uint32_t c = (k - 1) * ROW_TEXELS;
        for (int level = 0; level < TEXTURE_LEVELS; ++level) OneDimensionalSlots[k][level] = c + offsets[level];
    }
}

void RebuildTextureLayout(void)
{
    BuildOneDimensionalSlots();
}

// ---- level descriptions -------------------------------------------------------------------------------
void SendLevelDescriptor(GlContext* context, const TextureObject* object, uint32_t k)
{
    const TextureLevel* level = &object->levels[k];
    // A level without storage or texels is still described, with zero size and address, so that it
    // replaces whatever was described for that level before.
    BOOL placed = level->address != TEXTURE_ADDRESS_NONE && level->buffer;
    uint32_t border = (uint32_t)level->border;
    if (object->dimensions == 2) {
        uint32_t* words = RingEmit(context, GpCode_TexLevelStorage, 6);
        words[1] = level->componentCode;
        words[2] = k;
        words[3] = border;
        words[4] = placed ? (uint32_t)level->innerWidth : 0u;
        words[5] = placed ? (uint32_t)level->innerHeight : 0u;
        // The border offset 2049 is one row of 2048 plus one texel, which leads to the first inner
        // texel. The page goes above bit 20 and the whole is scaled to bytes: address 4096, border
        // 1, page 1 gives (6145 | 2097152) * 4 = 8413188.
        words[6] = placed ? ((level->address + border * 2049u) | level->page << 21) * 4u : 0u;
    } else {
        uint32_t* words = RingEmit(context, GpCode_TexLevel, 5);
        words[1] = level->componentCode;
        words[2] = k;
        words[3] = border;
        words[4] = placed ? (uint32_t)level->innerWidth : 0u;
        // A 1-D level occupies one row, so its border is skipped by a column only.
        words[5] = placed ? ((level->address + border) | level->page << 21) * 4u : 0u;
    }
}

// Sends descriptions only, from the addresses the levels hold now; no texels move. EnsureDefaults
// stores this function in the context as describeBoundLevels.
void DescribeBoundLevels(GlContext* context)
{
    for (uint32_t target = TARGET_1D; target <= TARGET_2D; ++target) {
        const TextureObject* object = context->texture.bound[target];
        if (!object) continue;
        for (uint32_t k = 0; k < TEXTURE_LEVELS; ++k) SendLevelDescriptor(context, object, k);
    }
}

// ---- uploads -----------------------------------------------------------------------------------------
static void WritePreamble(GlContext* context, uint32_t page)
{
    // The page travels in a register and not in the block headers, so UploadRows has to send this
    // before the first block that relies on it.
    uint32_t* words = RingReserve(context, UPLOAD_PREAMBLE_WORDS);
    words[0] = GpMakeHeader(0, 1, GpCode_TexelDownload);
    words[1] = 0;
    words[2] = 1u << 21 | 1u << 10 | 0x300u;  // a block of one texel ...
    words[3] = 0xF00E94u;                       // ... into the texture page register
    words[4] = page;
}

// Copies `rows` rows of `width` texels from `source` (rows `sourceRow` texels apart) to the texel
// address `destination` of `page`, as blocks of whole rows that fill the ring's buffers.
static void UploadRows(GlContext* context, uint32_t page, uint32_t destination, const uint32_t* source,
                       int32_t sourceRow, int32_t width, int32_t rows)
{
    // The width is a divisor below, so zero must not get past here.
    if (width <= 0 || rows <= 0) return;
    WritePreamble(context, page);
    while (rows > 0) {
        uint32_t free = context->ring.limit - context->ring.writeIndex;
        // The comparison keeps the unsigned subtraction from wrapping when two words or fewer are
        // free. With 1026 free words and a width of 100, 1024 / 100 gives 10 rows.
        uint32_t fit = free > BLOCK_HEADER_WORDS ? (free - BLOCK_HEADER_WORDS) / (uint32_t)width : 0;
        if (fit == 0) {
            // Not even one row: on to a fresh buffer, which needs the preamble again.
            RingSubmitAndMoveOn(context, EscapeSubmit);
            WritePreamble(context, page);
            // The room is measured again in the new buffer. Progress depends on a fresh buffer
            // holding the preamble, a block header and at least one full row.
            continue;
        }
        uint32_t count = fit < (uint32_t)rows ? fit : (uint32_t)rows;
        // The row count has ten bits in the header; 1024 would be masked to 0.
        if (count > 1023) count = 1023;
        uint32_t* words = RingReserve(context, BLOCK_HEADER_WORDS + count * (uint32_t)width);
        // Rows go from bit 21 and the width from bit 10: 4 rows of 66 texels give 8388608 + 67584
        // + 768 = 8456960.
        words[0] = (count & 0x3FFu) << 21 | ((uint32_t)width & 0x7FFu) << 10 | 0x300u;
        words[1] = destination * 4u + 0x2000000u;
        uint32_t* out = words + BLOCK_HEADER_WORDS;
        for (uint32_t r = 0; r < count; ++r) {
            // Rows are packed without gaps in the ring, while the source advances by its own row
            // length; that lets a rectangle be cut out of a wider level.
            memcpy(out, source, (size_t)width * 4);
            out += width;
            source += sourceRow;
        }
        destination += count * ROW_TEXELS;
        rows -= (int32_t)count;
    }
}

// Uses width and height, which include the border, where the descriptors use the inner sizes. A
// level without texels or without an address is skipped.
static void UploadWholeLevel(GlContext* context, const TextureLevel* level, BOOL twoD)
{
    if (!level->buffer || level->address == TEXTURE_ADDRESS_NONE) return;
    if (twoD) {
        UploadRows(context, level->page, level->address, level->buffer, level->width, level->width, level->height);
    } else {
        // One row: the texels with their two border texels, the middle of a bordered level's rows.
        UploadRows(context, level->page, level->address, level->buffer + (intptr_t)level->border * level->width,
                   level->width, level->width, 1);
    }
}

// ---- 1-D levels ----------------------------------------------------------------------------------------
void UploadLevel1D(GlContext* context, TextureObject* object, uint32_t k)
{
    TextureLevel* level = &object->levels[k];
    uint32_t channel = context->channelId & 31u;
    // The width limit halves with each level, as the slots do. Channel 0 never fits because it has
    // no slots.
    BOOL fits = level->innerWidth <= (QX4R_MAX_TEXTURE_SIZE >> k) && channel != 0;
    // The slot is worked out on each call because it belongs to the channel of this context, while
    // the texture may be shared with contexts on other channels.
    level->address = fits ? OneDimensionalSlots[channel][k] : TEXTURE_ADDRESS_NONE;
    level->page = ONE_DIMENSIONAL_PAGE;
    if (context->channelId == 0) return;
    if (level->buffer && level->address != TEXTURE_ADDRESS_NONE) UploadWholeLevel(context, level, FALSE);
    // Sent for a level that does not fit as well, which then goes out as empty.
    SendLevelDescriptor(context, object, k);
}

void UploadAllLevels1D(GlContext* context, TextureObject* object)
{
    for (uint32_t k = 0; k < TEXTURE_LEVELS; ++k) UploadLevel1D(context, object, k);
}

// All 1-D textures of a channel use the same slots, so the slots hold whatever was uploaded last
// and the bound texture has to be written whole to get them back.
void ResendTexture1DLevels(GlContext* context)
{
    TextureObject* object = context->texture.bound[TARGET_1D];
    if (!object || context->channelId == 0) return;
    // A texture without images has nothing for the slots: the state upload described its
    // empty levels already, or the channel starts with them.
    BOOL images = FALSE;
    for (int k = 0; k < TEXTURE_LEVELS; ++k) images = images || object->levels[k].buffer != 0;
    if (images) UploadAllLevels1D(context, object);
}

// ---- 2-D levels ----------------------------------------------------------------------------------------
static HDC EscapeDC(void)
{
    return TextureEscapeDC();
}

// Sub-command 33 for the levels in `levels` (count entries); FALSE when it failed.
static BOOL RequestStorage(GlContext* context, const uint32_t* entries, uint32_t count, uint32_t* answer)
{
    HDC dc = EscapeDC();
    // The answer is left untouched on this path, so callers must look at the result before they
    // read it.
    if (!dc) return FALSE;
    // The body has a fixed length; entries beyond `count` go out as zeros.
    uint32_t body[2 + 5 * TEXTURE_LEVELS];
    memset(body, 0, sizeof(body));
    body[0] = context->ddContextId;
    body[1] = count;
    memcpy(&body[2], entries, count * 5 * sizeof(uint32_t));
    // As the callers read it, word 0 is nonzero on success, word 1 counts the pairs, word 2 is the
    // page, and a load flag and address follow for each entry: 3 + 2 * 10 = 23 words.
    memset(answer, 0, 23 * sizeof(uint32_t));
    return SendOpenGLCommand(dc, EscapeTextureLevelStorage, 0, body, 2 + 5 * TEXTURE_LEVELS, answer, 23 * 4) > 0;
}

void ReleaseListImageCopy(GlContext* context, const ListImage* image)
{
    // Sizes 0 with a list name release that image's copy, not a level of the current texture.
    uint32_t entry[5] = {0, image->listName, image->imageNumber, 0, 0};
    uint32_t answer[23];
    // The outcome is not looked at; the array is there because RequestStorage clears and fills 23
    // words.
    RequestStorage(context, entry, 1, answer);
}

// Drops all levels, not just the needed ones, and marks them for loading so that the next
// MakeBoundTextureResident asks for storage again.
static void MarkNotResident(TextureObject* object)
{
    for (int k = 0; k < TEXTURE_LEVELS; ++k) {
        object->levels[k].address = TEXTURE_ADDRESS_NONE;
        object->levels[k].needsLoad = 1;
    }
}

void MarkLevelChanged2D(GlContext* context, TextureObject* object, uint32_t k)
{
    TextureLevel* level = &object->levels[k];
    // The level has lost its texels but still owns board storage. An entry with list name 0 and
    // sizes 0 gives level k back, and the new description stops the board from using the old
    // address.
    if (!level->buffer && level->address != TEXTURE_ADDRESS_NONE) {
        uint32_t entry[5] = {k, 0, 0, 0, 0};
        uint32_t answer[23];
        RequestStorage(context, entry, 1, answer);
        level->address = TEXTURE_ADDRESS_NONE;
        if (TextureContextLive(context)) SendLevelDescriptor(context, object, k);
    }
    // The upload is put off to the re-check. With the 2-D target disabled only the flag is kept,
    // and the work is queued once a later step finds it set.
    context->textureStateChanged = 1;
    level->needsLoad = 1;
    if (context->gl.attrib.enable.texture2D) context->deferredGpWork |= DEFERRED_TEXTURE_RECHECK;
}

// The new texels must already be in the level's buffer, since the upload reads them from there. x
// and y count from the buffer's first texel, border included.
void SubImageChanged(GlContext* context, TextureObject* object, uint32_t k, int32_t x, int32_t y, int32_t width,
                     int32_t height)
{
    if (width <= 0 || height <= 0) return;
    TextureLevel* level = &object->levels[k];
    if (object->dimensions == 1) {
        if (TextureContextLive(context) && level->address != TEXTURE_ADDRESS_NONE) {
            // Only the middle row of a bordered 1-D level is on the board, so y and height play no
            // part.
            UploadRows(context, level->page, level->address + (uint32_t)x,
                       level->buffer + (intptr_t)level->border * level->width + x, level->width, width, 1);
        }
        return;
    }
    if (!level->needsLoad && level->address != TEXTURE_ADDRESS_NONE) {
        if (TextureContextLive(context)) {
            // Only the rectangle is sent: x = 8, y = 3 starts 3 * 2048 + 8 = 6152 texels past the
            // level's address, but 3 * width + 8 texels into its buffer.
            UploadRows(context, level->page, level->address + (uint32_t)y * ROW_TEXELS + (uint32_t)x,
                       level->buffer + (intptr_t)y * level->width + x, level->width, width, height);
        }
    } else if (level->needsLoad) {
        // The whole level is waiting to be loaded anyway, and that load will carry this rectangle
        // with it.
        context->textureStateChanged = 1;
        if (context->gl.attrib.enable.texture2D) context->deferredGpWork |= DEFERRED_TEXTURE_RECHECK;
    }
}

void LocateLevels(GlContext* context, TextureObject* object)
{
    if (object->dimensions != 2) return;
    HDC dc = EscapeDC();
    uint32_t answer[23];
    memset(answer, 0, sizeof(answer));
    uint32_t body[3] = {context->ddContextId, 1, object->parameters.name};
    int result = dc ? SendOpenGLCommand(dc, EscapeTextureResidencyView, 0, body, 3, answer, sizeof(answer)) : 0;
    if (result > 0 && answer[0] == 1) {
        // The count comes from the driver and is cut to the size of the levels array.
        uint32_t count = answer[1] < TEXTURE_LEVELS ? answer[1] : TEXTURE_LEVELS;
        for (uint32_t k = 0; k < count; ++k) {
            TextureLevel* level = &object->levels[k];
            // The flag is only ever set here, so a level changed on the host stays pending even if
            // the driver reports its storage as loaded.
            if (answer[3 + 2 * k]) level->needsLoad = 1;
            level->page = answer[2];
            level->address = answer[4 + 2 * k];
        }
        return;
    }
    for (int k = 0; k < TEXTURE_LEVELS; ++k) object->levels[k].address = TEXTURE_ADDRESS_NONE;
}

// TRUE means that the board can go on with the bound 2-D texture, or that no texture applies;
// FALSE makes TextureRecheck set the host reason.
BOOL MakeBoundTextureResident(GlContext* context)
{
    TextureObject* object = context->texture.bound[TARGET_2D];
    if (!object) return TRUE;
    if (!TextureComplete(context, object)) {
        // Not applied on either path: nothing needs the board.
        return TRUE;
    }
    uint32_t needed = TextureNeededLevels(object);
    BOOL anyLoad = FALSE;
    for (uint32_t k = 0; k < needed; ++k) anyLoad = anyLoad || object->levels[k].needsLoad;
    if (anyLoad) {
        uint32_t entries[5 * TEXTURE_LEVELS];
        uint32_t count = 0;
        // One pending level is enough to ask for all needed levels, because the answer names a
        // single page for the whole texture.
        for (uint32_t k = 0; k < needed; ++k) {
            const TextureLevel* level = &object->levels[k];
            uint32_t* e = &entries[5 * count++];
            e[0] = k;
            e[1] = level->image ? level->image->listName : 0;
            e[2] = level->image ? level->image->imageNumber : 0;
            e[3] = (uint32_t)level->innerWidth;
            e[4] = (uint32_t)level->innerHeight;
        }
        uint32_t answer[23];
        BOOL ok = RequestStorage(context, entries, count, answer);
        uint32_t pairs = ok && answer[0] != 0 ? answer[1] : 0;
        BOOL refused = !ok || answer[0] == 0 || pairs == 0;
        // A single level without an address refuses the whole texture; it is never left partly
        // placed.
        for (uint32_t i = 0; i < pairs && i < count && !refused; ++i) {
            if (answer[4 + 2 * i] == TEXTURE_ADDRESS_NONE) refused = TRUE;
        }
        if (refused) {
            MarkNotResident(object);
        } else {
            for (uint32_t i = 0; i < pairs && i < count; ++i) {
                // Pair i answers entry i, whose first word is the level number.
                TextureLevel* level = &object->levels[entries[5 * i]];
                if (answer[3 + 2 * i]) {
                    level->needsLoad = 1;
                } else if (level->image && !level->image->convertedSinceUpload) {
                    level->needsLoad = 0;
                }
                level->page = answer[2];
                level->address = answer[4 + 2 * i];
            }
            for (uint32_t k = 0; k < needed; ++k) {
                TextureLevel* level = &object->levels[k];
                if (level->needsLoad && level->address != TEXTURE_ADDRESS_NONE) {
                    UploadWholeLevel(context, level, TRUE);
                    level->needsLoad = 0;
                    if (level->image) level->image->convertedSinceUpload = 0;
                }
            }
        }
    }
    // LocateLevels changes addresses without sending anything, so the descriptions go out even
    // when nothing was loaded.
    for (uint32_t k = 0; k < TEXTURE_LEVELS; ++k) SendLevelDescriptor(context, object, k);
    for (uint32_t k = 0; k < needed; ++k) {
        const TextureLevel* level = &object->levels[k];
        // An unplaced level 0 is accepted when it has no texels; any other needed level must have
        // an address.
        if (level->address == TEXTURE_ADDRESS_NONE && (k != 0 || level->buffer)) return FALSE;
    }
    return TRUE;
}

void TextureRecheck(GlContext* context)
{
    BOOL reasonsWereZero = context->hostReasons == 0;
    BOOL resident = MakeBoundTextureResident(context);
    // A texture that did not fit is tried again when the 2-D target is enabled next.
    context->textureStateChanged = resident ? 0 : 1;
    if (resident) {
        context->hostReasons &= ~HOST_REASON_TEXTURE;
    } else {
        context->hostReasons |= HOST_REASON_TEXTURE;
    }
    RecomputePrimitiveMask(context);
    // The table depends on whether there is any host reason at all. If the texture bit goes but
    // another remains, the choice stands.
    if (reasonsWereZero != (context->hostReasons == 0)) ChooseTable(context);
}

BOOL TextureResident(GlContext* context, TextureObject* object)
{
    if (!TextureComplete(context, object)) return FALSE;
    uint32_t needed = TextureNeededLevels(object);
    for (uint32_t k = 0; k < needed; ++k) {
        if (!object->levels[k].buffer) return FALSE;
    }
    // The 1-D slots are fixed, so the size decides and the driver is not asked.
    if (object->dimensions == 1) return object->levels[0].innerWidth <= QX4R_MAX_TEXTURE_SIZE;
    // Pending changes are settled first so that the driver answers for the current levels. This
    // query can therefore upload texels and change the host reasons.
    if (object == context->texture.bound[TARGET_2D] && context->textureStateChanged && TextureContextLive(context)) {
        TextureRecheck(context);
    }
    HDC dc = EscapeDC();
    if (!dc) return FALSE;
    uint32_t body[3] = {context->ddContextId, 1, object->parameters.name};
    uint32_t answer = 0;
    if (SendOpenGLCommand(dc, EscapeTextureResidency, 0, body, 3, &answer, sizeof(answer)) <= 0) return FALSE;
    if (answer == 2) return TRUE;
    // Answer 1 is enough only for a filter that does not use mipmaps: TRUE with GL_LINEAR, FALSE
    // with GL_LINEAR_MIPMAP_LINEAR.
    return answer == 1 && !TextureIsMipmapFilter(object->parameters.minFilter);
}
