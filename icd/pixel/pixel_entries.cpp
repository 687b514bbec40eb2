// The pixel subsystem's entries in the operation and dispatch tables, and its part of a new
// context.
#include "icd/pixel/pixel_internal.h"

void InstallPixelEntries(const DispatchTables* tables)
{
    // One procedure serves the execute and the alternate table: each command chooses its path
    // itself. The compile table's slots are the display-list code's.
    OpsTable* both[2] = {tables->execute, tables->alternate};
    for (int i = 0; i < 2; ++i) {
        InstallPixelStateEntries(both[i]);
        InstallRasterPositionEntries(both[i]);
        InstallPixelRectangleEntries(both[i]);
    }
    InstallPixelDirectEntries(tables->direct);
    InstallReadPixelsEntry(tables->direct);
}

void InitialisePixelContext(GlContext* context)
{
    PixelContext* p = &context->pixel;
    p->clientBitmap = PixelClientBitmap;
    p->packedBitmap = PixelPackedBitmap;
    p->cacheBitmap = PixelCacheBitmap;
    p->cachedBitmap = PixelCachedBitmap;
    p->drawPixels = PixelDrawImage;
    p->readPixels = PixelReadImage;
    p->copyPixels = PixelCopy;
    p->copyPixelsEntry = context->copyPixelsScissorOff ? PixelCopyWithoutScissor : PixelCopy;
    p->readBuffer = context->format.doubleBuffered ? GL_BACK : GL_FRONT;
    context->pixelModeWord = PixelModeWord(&context->gl.attrib.pixelMode);
    context->pixelStoreFlags[0] = PixelStoreFlags(&context->gl.unpack);
    context->pixelStoreFlags[1] = PixelStoreFlags(&context->gl.pack);
}

void ReleasePixelContext(GlContext* context)
{
    FreePixelMaps(context->gl.pixelMap);
}
