// The RGB561's hardware cursor: a 64 x 64 two-bit image, a hot position and a control value.
#include "qx4r.h"

#define CURSOR_IMAGE_INDEX 0x2000
#define CURSOR_SIZE 64
#define CURSOR_ROW_BYTES 8
#define CURSOR_MASK_BYTES 512

// Each AND/XOR bit pair becomes a two-bit code (XOR bit, NOT (AND bit XOR XOR bit)):
// 00 transparent, 01 cursor colour 1, 10 cursor colour 2, 11 cursor colour 3. Eight pixels
// of one mask byte make two cursor bytes, the first four pixels in the first byte.
VOID CursorPixelsFromMasks(const UCHAR* image, UCHAR* pixels)
{
    for (ULONG i = 0; i < CURSOR_MASK_BYTES; i++) {
        ULONG andBits = image[i];
        ULONG xorBits = image[CURSOR_MASK_BYTES + i];
        ULONG codes = 0;
        for (int bit = 7; bit >= 0; bit--) {
            ULONG a = (andBits >> bit) & 1;
            ULONG x = (xorBits >> bit) & 1;
            codes = (codes << 2) | (x << 1) | ((a ^ x) ^ 1);
        }
        pixels[2 * i] = (UCHAR)(codes >> 8);
        pixels[2 * i + 1] = (UCHAR)codes;
    }
}

VOID ApplyCursorUpdates(PHW_DEVICE_EXTENSION ext)
{
    CursorState* cursor = &ext->cursor;
    if (cursor->pendingBits & CURSOR_UPDATE_IMAGE) {
        UCHAR pixels[QX4R_CURSOR_IMAGE_BYTES];
        CursorPixelsFromMasks(cursor->image, pixels);
        RamdacSetIndex(ext, CURSOR_IMAGE_INDEX);
        for (ULONG i = 0; i < QX4R_CURSOR_IMAGE_BYTES; i++) {
            RamdacWriteData(ext, pixels[i]);
        }
    }
    if (cursor->pendingBits & CURSOR_UPDATE_POSITION) {
        RamdacWriteRegister(ext, 0x36, cursor->hotColumn & 0xFF);
        RamdacWriteRegister(ext, 0x37, cursor->hotColumn >> 8);
        RamdacWriteRegister(ext, 0x38, cursor->hotRow & 0xFF);
        RamdacWriteRegister(ext, 0x39, cursor->hotRow >> 8);
    }
    if (cursor->pendingBits & CURSOR_UPDATE_CONTROL) {
        RamdacWriteRegister(ext, 0x30, cursor->control);
    }
    cursor->pendingBits = 0;
}

VOID EnablePointer(PHW_DEVICE_EXTENSION ext, ULONG control)
{
    ext->cursor.control = control;
    ext->cursor.pendingBits |= CURSOR_UPDATE_CONTROL;
    ApplyCursorUpdates(ext);
    ext->cursor.attributes.enable = 0;
}

VOID HidePointer(PHW_DEVICE_EXTENSION ext)
{
    ext->cursor.control = CURSOR_HIDDEN;
    ext->cursor.pendingBits |= CURSOR_UPDATE_CONTROL;
    ApplyCursorUpdates(ext);
}

static VOID WaitForRetrace(PHW_DEVICE_EXTENSION ext)
{
    // Switch the cursor on between two frames: wait for the retrace to begin and end.
    while ((ReadBlockA(ext, BLOCK_A_STATUS) & BLOCK_A_STATUS_RETRACE) == 0) {
    }
    while ((ReadBlockA(ext, BLOCK_A_STATUS) & BLOCK_A_STATUS_RETRACE) != 0) {
    }
}

static VOID PlacePointer(PHW_DEVICE_EXTENSION ext, SHORT column, SHORT row)
{
    CursorState* cursor = &ext->cursor;
    cursor->column = column;
    cursor->row = row;
    cursor->attributes.column = column;
    cursor->attributes.row = row;
    cursor->hotColumn = (USHORT)(column + 31);
    cursor->hotRow = (USHORT)(row + 31);
    cursor->pendingBits |= CURSOR_UPDATE_POSITION;
    if (cursor->imageLoading) {
        cursor->pendingBits |= CURSOR_UPDATE_IMAGE;
    }
    ApplyCursorUpdates(ext);
}

// Shows the pointer if it is meant to be visible and on the screen; returns TRUE when shown.
static BOOLEAN ShowPointerIfEnabled(PHW_DEVICE_EXTENSION ext, ULONG enable, SHORT column, SHORT row)
{
    if (enable == 0 || column == -1 || row == -1) {
        return FALSE;
    }
    ext->cursor.control = CURSOR_SHOWN;
    ext->cursor.pendingBits |= CURSOR_UPDATE_CONTROL;
    WaitForRetrace(ext);
    ApplyCursorUpdates(ext);
    return TRUE;
}

static VP_STATUS RefusePointer(PHW_DEVICE_EXTENSION ext, VP_STATUS status)
{
    HidePointer(ext);
    ext->cursor.attributes.enable = 0;
    return status;
}

// The masks sit after the first 24 bytes of the attributes: the AND mask, then the XOR mask,
// each `widthInBytes` x `height`. They are laid into the 64 x 64 image row by row; whatever
// the pointer does not cover is transparent (AND 1, XOR 0).
static VOID CopyPointerMasks(CursorState* cursor, const UCHAR* masks, ULONG widthInBytes, ULONG height)
{
    for (ULONG i = 0; i < CURSOR_MASK_BYTES; i++) {
        cursor->image[i] = 0xFF;
        cursor->image[CURSOR_MASK_BYTES + i] = 0;
    }
    ULONG rowBytes = widthInBytes < CURSOR_ROW_BYTES ? widthInBytes : CURSOR_ROW_BYTES;
    ULONG rows = height < CURSOR_SIZE ? height : CURSOR_SIZE;
    const UCHAR* xorMask = masks + widthInBytes * height;
    for (ULONG row = 0; row < rows; row++) {
        for (ULONG b = 0; b < rowBytes; b++) {
            cursor->image[row * CURSOR_ROW_BYTES + b] = masks[row * widthInBytes + b];
            cursor->image[CURSOR_MASK_BYTES + row * CURSOR_ROW_BYTES + b] = xorMask[row * widthInBytes + b];
        }
    }
}

VP_STATUS SetPointerAttributes(PHW_DEVICE_EXTENSION ext, const UCHAR* input, ULONG inputLength)
{
    if (inputLength < QX4R_POINTER_ATTRIBUTES_BYTES) {
        return RefusePointer(ext, ERROR_INSUFFICIENT_BUFFER);
    }
    PointerAttributes attributes;
    VideoPortMoveMemory(&attributes, (PVOID)input, sizeof(attributes));
    if ((attributes.flags & VIDEO_MODE_COLOR_POINTER) != 0 || (attributes.flags & VIDEO_MODE_MONO_POINTER) == 0 ||
        attributes.width > CURSOR_SIZE || attributes.height > CURSOR_SIZE) {
        return RefusePointer(ext, ERROR_INVALID_PARAMETER);
    }
    ULONGLONG maskBytes = 2ull * attributes.widthInBytes * attributes.height;
    if ((ULONGLONG)inputLength < QX4R_POINTER_ATTRIBUTES_BYTES + maskBytes) {
        return RefusePointer(ext, ERROR_INSUFFICIENT_BUFFER);
    }

    CursorState* cursor = &ext->cursor;
    if ((attributes.flags & POINTER_ASYNCHRONOUS) == 0) {
        HidePointer(ext);
    }
    CopyPointerMasks(cursor, input + QX4R_POINTER_MASKS_OFFSET, attributes.widthInBytes, attributes.height);
    cursor->imageLoading = 1;

    PlacePointer(ext, attributes.column, attributes.row);
    if (ShowPointerIfEnabled(ext, attributes.enable, attributes.column, attributes.row)) {
        attributes.enable = 0;
    }
    cursor->attributes = attributes;
    cursor->imageLoading = 0;
    return NO_ERROR;
}

VP_STATUS SetPointerPosition(PHW_DEVICE_EXTENSION ext, SHORT column, SHORT row)
{
    PlacePointer(ext, column, row);
    if (ShowPointerIfEnabled(ext, ext->cursor.attributes.enable, column, row)) {
        ext->cursor.attributes.enable = 0;
    }
    return NO_ERROR;
}
