// Rendering contexts: creation, binding to threads, release, deletion, sharing, and tracking
// of the window a context draws into.
#include <string.h>

#include "address32.h"
#include "escape.h"
#include "shared_word.h"
#include "icd/cmd/ring.h"
#include "icd/cmd/sync.h"
#include "icd/dispatch/dispatch.h"
#include "icd/drv/drv.h"
#include "icd/frame/options.h"
#include "icd/raster/raster.h"
#include "icd/texture/texture.h"
#include "icd/geometry/geometry.h"
#include "icd/pixel/pixel.h"

// ---- live contexts ----------------------------------------------------------------------------
// Handles come from the application through the loader, so a handle is only trusted once it is
// found among the contexts this process created and has not deleted. The table is changed with
// atomic exchanges: two threads may create contexts at once.
#define QX4R_MAX_CONTEXTS 1024
// A null slot is free. Slots are claimed and cleared one at a time, so live entries may have gaps
// between them and every search has to walk the whole table.
static GlContext* volatile g_liveContexts[QX4R_MAX_CONTEXTS];

// Claims the first free slot by exchanging null for the context, so two threads racing for one
// slot cannot both win it; the loser moves on to the next. Returns FALSE when all slots are taken,
// and the caller must then dispose of the context itself.
static BOOL AddLiveContext(GlContext* context)
{
    for (int i = 0; i < QX4R_MAX_CONTEXTS; ++i) {
        // Reset on each pass because a failed exchange writes the slot's present value into
        // expected. Carried over, that value could match a later occupied slot and overwrite its
        // context.
        GlContext* expected = 0;
        if (__atomic_compare_exchange_n(&g_liveContexts[i], &expected, context, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
            return TRUE;
        }
    }
    return FALSE;
}

// Succeeds for only one caller per context: if two threads delete the same handle, one exchange
// finds the pointer and the other finds it gone. ImplDeleteContext relies on this to avoid freeing
// the context twice.
static BOOL RemoveLiveContext(GlContext* context)
{
    for (int i = 0; i < QX4R_MAX_CONTEXTS; ++i) {
        GlContext* expected = context;
        if (__atomic_compare_exchange_n(&g_liveContexts[i], &expected, (GlContext*)0, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
            return TRUE;
        }
    }
    return FALSE;
}

// Compares the handle as a bare address and does not read through it, so a stale or made-up value
// simply yields null.
GlContext* ContextFromHandle(DHGLRC handle)
{
    // Free slots hold null, so without this test a null handle would match the first free slot.
    if (!handle) {
        return 0;
    }
    for (int i = 0; i < QX4R_MAX_CONTEXTS; ++i) {
        if (__atomic_load_n(&g_liveContexts[i], __ATOMIC_ACQUIRE) == (GlContext*)handle) {
            return (GlContext*)handle;
        }
    }
    return 0;
}

// The zero fill matters to callers: a new context starts with channelId 0, and a new drawable
// record starts with no accumulation memory and a window size of 0 by 0.
static void* HeapZeroAlloc(SIZE_T bytes)
{
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

// Accepts null, so cleanup paths can pass whatever they have without first working out which
// allocation failed.
static void HeapRelease(void* block)
{
    if (block) {
        HeapFree(GetProcessHeap(), 0, block);
    }
}

// The count starts at 1 for the context that creates the space. ImplShareLists adds one for each
// further context that takes it over.
static SharedSpace* NewSharedSpace(void)
{
    SharedSpace* space = (SharedSpace*)HeapZeroAlloc(sizeof(SharedSpace));
    if (space) {
        space->referenceCount = 1;
    }
    return space;
}

// The tables inside the spaces belong to the display-list and texture code; a space is only
// freed here once nothing refers to it and it holds no table.
static void ReleaseSharedSpace(SharedSpace* space)
{
    // The order of the tests matters: the count drops on every call with a space, even when the
    // space is then kept because others refer to it or a table is still attached.
    if (space && --space->referenceCount == 0 && !space->table) {
        HeapRelease(space);
    }
}

// Turns a layer number into its bit in the per-plane option masks: layer 0 gives 1, layer 1 gives
// 2, and layer -1 wraps to bit 31. The mask keeps the shift count below 32, since a larger shift
// of a 32-bit value is undefined.
static uint32_t PlaneBit(int32_t layer)
{
    return 1u << ((uint32_t)layer & 31u);
}

// Stands in as the initial error hook, so the hook pointer in a new context is not null.
static void ErrorHookNothing(GlContext* context, GLenum code)
{
    (void)context;
    (void)code;
}

// Reads the format facts, so RecordFormatFacts must have run first. Element sizes are filled in
// even for buffers that are absent; the polygon offset scale in ImplCreateLayerContext uses the
// depth size either way.
static void SetUpBuffers(GlContext* context)
{
    const PixelFormatFacts* f = &context->format;
    context->front.present = 1;
    context->front.bytesPerElement = 4;
    context->back.present = f->doubleBuffered;
    context->back.bytesPerElement = 4;
    context->depth.present = f->depthPresent;
    context->depth.bytesPerElement = 4;
    context->stencil.present = f->stencilPresent;
    context->stencil.bytesPerElement = 1;
    context->accumulation.present = f->accumulationPresent;
    context->accumulation.bytesPerElement = 8;
    // 24-bit depth values; the same maximum without a depth buffer.
    context->depthMaximum = 0xFFFFFF;
}

// Reduces the layer's descriptor to the facts kept in the context. A buffer counts as present when
// its bit count is not zero, so a format with 0 stencil bits gets no stencil buffer.
static void RecordFormatFacts(GlContext* context, const LAYERPLANEDESCRIPTOR* d)
{
    PixelFormatFacts* f = &context->format;
    f->rgba = d->iPixelType == LPD_TYPE_RGBA;
    f->colorIndex = !f->rgba;
    f->doubleBuffered = (d->dwFlags & LPD_DOUBLEBUFFER) != 0;
    f->depthPresent = d->cDepthBits != 0;
    f->stencilPresent = d->cStencilBits != 0;
    f->accumulationPresent = d->cAccumBits != 0;
    f->auxBuffers = d->cAuxBuffers;
    f->colorBits = d->cColorBits;
    f->redBits = d->cRedBits;
    f->greenBits = d->cGreenBits;
    f->blueBits = d->cBlueBits;
    f->alphaBits = d->cAlphaBits;
    f->depthBits = d->cDepthBits;
    f->stencilBits = d->cStencilBits;
    f->accumRedBits = d->cAccumRedBits;
    f->accumGreenBits = d->cAccumGreenBits;
    f->accumBlueBits = d->cAccumBlueBits;
    f->accumAlphaBits = d->cAccumAlphaBits;
    // Shifts only have meaning for RGBA pixels; for colour-index formats they keep the zeros from
    // the allocation.
    if (f->rgba) {
        f->redShift = d->cRedShift;
        f->greenShift = d->cGreenShift;
        f->blueShift = d->cBlueShift;
    }
}

// Undoes the display driver's half of a context when creation fails later on. It takes the bare id
// because at that point there may be no GlContext to read it from. Without a display DC it gives
// up silently.
static void TellDisplayDriverDeleted(uint32_t ddContextId)
{
    ThreadBinding* binding = CurrentBinding();
    HDC dc = DisplayDCForCall(binding);
    if (!dc) {
        return;
    }
    uint32_t in[1] = {ddContextId};
    SendOpenGLCommand(dc, EscapeDeleteContext, 0, in, 1, 0, 0);
    EndDisplayDCForCall(binding, dc);
}

// Layer 0 is the main plane. Going through the forward table gives both creation entry points a
// single path.
DHGLRC WINAPI ImplCreateContext(HDC hdc)
{
    return DrvForwardTable.createLayerContext(hdc, 0);
}

// Creates the display driver's side first, then the host side, and enters the context in the live
// table last. Every failure after the escape must therefore send the id back through
// TellDisplayDriverDeleted. No channel or window is attached here; that waits for ImplSetContext.
DHGLRC WINAPI ImplCreateLayerContext(HDC hdc, int layer)
{
    if (!EnsureBinding()) {
        return 0;
    }
    int pixelFormat = GetPixelFormat(hdc);
    uint32_t in[4] = {PackHandle32(hdc), (uint32_t)pixelFormat, (uint32_t)layer, g_options.SavingLSID};
    uint32_t id = 0;
    // Success needs both a positive result and a non-zero id. Nothing has been allocated yet, so
    // this failure has nothing to undo.
    if (SendOpenGLCommand(hdc, EscapeCreateContext, 0, in, 4, &id, sizeof(id)) <= 0 || id == 0) {
        return 0;
    }
    GlContext* context = (GlContext*)HeapZeroAlloc(sizeof(GlContext));
    if (!context) {
        TellDisplayDriverDeleted(id);
        return 0;
    }
    context->initialised = 0;
    context->layerPlane = layer;

    LAYERPLANEDESCRIPTOR plane;
    memset(&plane, 0, sizeof(plane));
    if (!DrvForwardTable.describeLayerPlane(hdc, pixelFormat, layer, sizeof(plane), &plane)) {
        // The display driver already made its side of the context; do not leave it behind.
        TellDisplayDriverDeleted(id);
        HeapRelease(context);
        return 0;
    }
    // The format facts come before SetUpBuffers and InitialiseGlState, which both take the
    // double-buffer flag from them.
    RecordFormatFacts(context, &plane);
    context->currentOps = &AlternateTable;
    context->executeOrAlternate = &AlternateTable;
    context->errorHook = ErrorHookNothing;

    SetUpBuffers(context);
    context->windowBiasX = QX4R_WINDOW_BIAS;
    context->windowBiasY = QX4R_WINDOW_BIAS;
    context->maxViewportWidth = QX4R_MAX_VIEWPORT_DIMENSION;
    context->maxViewportHeight = QX4R_MAX_VIEWPORT_DIMENSION;
    InitialiseGlState(&context->gl, context->format.doubleBuffered);
    InitialiseGeometryContext(context);
    InitialisePixelContext(context);
    // The offset unit is one step of the depth buffer's resolution: 23 bits for 4-byte elements.
    uint32_t depthBits = 8 * context->depth.bytesPerElement;
    // SetUpBuffers has set 4 bytes per element, so depthBits is 32, the shift is capped at 23 and
    // the scale is 2000 / 8388607, about 0.000238. A 2-byte element would use its full 16 bits and
    // give 2000 / 65535, about 0.0305.
    context->polygonOffsetUnitScale = 2000.0f / (float)((1u << (depthBits <= 16 ? depthBits : 23)) - 1u);
    context->vendorString = "ORV Corporation";
    context->rendererString = "QX4R Installed Renderer";
    context->versionString = "1.1";
    context->extensionsString = "";
    context->clearCountProc = g_options.DumpFirmwareCommand ? CountClearForDump : 0;
    // The options say where the feature is on, while the fields say where it is off, hence the
    // test against zero. With ScissorOnCopy equal to 2, layer 1 gets 0 here and layer 0 gets 1.
    context->copyPixelsScissorOff = (g_options.ScissorOnCopy & PlaneBit(layer)) == 0;
    context->copyPixelsDitherOff = (g_options.DitherOnCopy & PlaneBit(layer)) == 0;

    context->listSpace = NewSharedSpace();
    context->textureSpace = NewSharedSpace();
    context->finishProc = FinishProcedure;
    context->flushProc = FlushProcedure;
    context->viewportTrackProc = TrackWindow;
    context->scissorTrackProc = TrackWindow;
    context->drawable = (DrawableRecord*)HeapZeroAlloc(sizeof(DrawableRecord));
    // The three allocations are checked together. Any of them may be null here, which HeapRelease
    // accepts, and the spaces can be freed directly because no other context shares them yet.
    if (!context->listSpace || !context->textureSpace || !context->drawable) {
        HeapRelease(context->listSpace);
        HeapRelease(context->textureSpace);
        HeapRelease(context->drawable);
        TellDisplayDriverDeleted(id);
        HeapRelease(context);
        return 0;
    }
    DescribePixelFormat(hdc, pixelFormat, sizeof(PIXELFORMATDESCRIPTOR), &context->drawable->pixelFormat);
    // Formats without an overlay plane leave the overlay descriptor empty.
    DrvForwardTable.describeLayerPlane(hdc, pixelFormat, 1, sizeof(LAYERPLANEDESCRIPTOR), &context->drawable->overlay);

    context->ddContextId = id;
    // Zero means that no channel is bound, so the first successful ImplSetContext sees a different
    // number and binds the ring.
    context->channelId = 0;
    context->savingLSID = g_options.SavingLSID;
    // Publishing comes last because from here on other threads can find the context by its handle,
    // so its fields must already be filled in.
    if (!AddLiveContext(context)) {
        HeapRelease(context->listSpace);
        HeapRelease(context->textureSpace);
        HeapRelease(context->drawable);
        TellDisplayDriverDeleted(id);
        HeapRelease(context);
        return 0;
    }
    return (DHGLRC)context;
}

// Brings a context up to date once its channel is bound. Host-side setup and the initial viewport
// happen only on the first binding, the state upload only when it is requested or the state was
// lost, and the texture recheck on every binding.
static void MakeCurrentWork(GlContext* context, ThreadBinding* binding)
{
    if (!context->initialised) {
        RefreshTextureResidency(context);
        RecomputeHostReasons(context);
        // RevalidateHostProcedures takes its work from hostDirty, so the flag is raised just
        // before the call and cleared just after it.
        context->hostDirty = HOST_DIRTY_MAKE_CURRENT;
        RevalidateHostProcedures(context);
        context->hostDirty = 0;
        context->pixelModeWord = 0;
        context->pixelStoreFlags[0] = 0;
        context->pixelStoreFlags[1] = 0;
        RebuildTextureLayout();
    }
    // Two separate causes lead to an upload: a request recorded in the context, and the shared
    // word reporting lost state. Only the first also replays the draw and read buffer choices
    // below, so needsFullUpload must stay set until that block has run.
    if (context->needsFullUpload || SharedWordLoad(context->ring.stateLostWord) != 0) {
        RunStateUpload(context);
        ResendTexture1DLevels(context);
    }
    if (context->needsFullUpload) {
        // Replays the context's own current selections through the table, so the values do not
        // change; only their effects are produced again.
        context->executeOrAlternate->DrawBuffer(context->gl.attrib.colorBuffer.drawBuffer);
        context->executeOrAlternate->ReadBuffer(context->gl.attrib.pixelMode.readBuffer);
        context->needsFullUpload = 0;
        context->uploadedMark = 1;
    }
    // OpenGL sets the viewport and scissor to the window's size the first time a context is made
    // current. Later bindings must leave them alone, since the application may have changed them
    // by then. A DC without a window skips the sizing but still counts as the first binding.
    if (!context->initialised) {
        RECT client;
        HWND window = WindowFromDC(binding->drawableDC);
        if (window && GetClientRect(window, &client)) {
            context->executeOrAlternate->Viewport(0, 0, client.right - client.left, client.bottom - client.top);
            context->executeOrAlternate->Scissor(0, 0, client.right - client.left, client.bottom - client.top);
        }
        context->initialised = 1;
    }
    context->textureStateChanged = 1;
    if (context->gl.attrib.enable.texture2D) {
        context->deferredGpWork |= DEFERRED_TEXTURE_RECHECK;
    }
}

// Binds a context to the calling thread and returns the table of entry points that the loader is
// to use. The pointer leads into the thread's binding, not to a shared table. Null reports
// failure.
PGLCLTPROCTABLE WINAPI ImplSetContext(HDC hdc, DHGLRC handle, PFN_SETPROCTABLE callback)
{
    ThreadBinding* binding = EnsureBinding();
    if (!binding) {
        return 0;
    }
    GlContext* context = ContextFromHandle(handle);
    if (!context) {
        return 0;
    }
    binding->drawableDC = hdc;
    binding->currentContext = context;

    DWORD exStyle = 0;
    // The extended window style is looked up only for layers other than the main plane, and only
    // with the transparency mode on. Otherwise the display driver receives 0.
    if (context->layerPlane != 0 && (g_options.WindowMode & WINDOW_MODE_TRANSPARENCY)) {
        HWND window = WindowFromDC(hdc);
        if (window) {
            exStyle = (DWORD)GetWindowLongA(window, GWL_EXSTYLE);
        }
    }
    context->lastExStyle = exStyle;

    uint32_t in[4] = {PackHandle32(hdc), context->ddContextId, exStyle, g_options.WindowMode};
    uint32_t channel = 0;
    int result = SendOpenGLCommand(hdc, EscapeMakeCurrent, 3, in, 4, &channel, sizeof(channel));
    if (result > 0) {
        binding->dispatch = (g_options.ProfileLevel & PROFILE_DISPATCH_TABLE) ? ProfilingTable : DirectEntryTable;
        binding->loaderCallback = callback;
        // A mask of zero means the option is unset, and the thread's affinity is left as it is.
        if (g_options.AffinityMask) {
            SetThreadAffinityMask(GetCurrentThread(), g_options.AffinityMask);
        }
    }
    // Usable channels run from 1 to QX4R_CHANNEL_COUNT - 1, since 0 marks a context without a
    // channel.
    if (result <= 0 || channel == 0 || channel >= QX4R_CHANNEL_COUNT) {
        return 0;
    }
    // Being given the same channel again keeps the existing ring binding; only a new number needs
    // RingBindChannel.
    if (channel != context->channelId) {
        context->channelId = channel;
        if (!RingBindChannel(context, binding, channel)) {
            // Without a single command buffer nothing can be drawn; a later attempt binds again.
            context->channelId = 0;
            return 0;
        }
    }
    MakeCurrentWork(context, binding);
    return &binding->dispatch;
}

// Detaches the context from the calling thread but keeps its channelId, so making it current again
// on the same channel needs no new ring binding. The thread's binding is cleared whatever the
// display driver answers; the return value reflects only that answer.
BOOL WINAPI ImplReleaseContext(DHGLRC handle)
{
    ThreadBinding* binding = CurrentBinding();
    GlContext* context = ContextFromHandle(handle);
    if (!binding || !context) {
        return FALSE;
    }
    // A context that has not obtained a channel has no command buffer to read back through or
    // submit.
    if (context->channelId) {
        ReadBackStaleAttributes(context);
        RingSubmitAndMoveOn(context, EscapeSubmit);
    }
    binding->drawableDC = 0;
    binding->currentContext = 0;
    uint32_t in[1] = {context->ddContextId};
    return SendOpenGLCommand(binding->displayDC, EscapeReleaseContext, 0, in, 1, 0, 0) > 0;
}

// Takes the context out of the live table before anything else, so new lookups fail while it is
// being torn down. The host side is freed even when the display driver refuses or no DC is
// available, so FALSE from the last line does not mean that the handle is still usable.
BOOL WINAPI ImplDeleteContext(DHGLRC handle)
{
    GlContext* context = ContextFromHandle(handle);
    if (!context || !RemoveLiveContext(context)) {
        return FALSE;
    }
    ThreadBinding* binding = CurrentBinding();
    HDC dc = DisplayDCForCall(binding);
    int result = 0;
    if (dc) {
        uint32_t in[1] = {context->ddContextId};
        result = SendOpenGLCommand(dc, EscapeDeleteContext, 0, in, 1, 0, 0);
        EndDisplayDCForCall(binding, dc);
    }
    // Clears this thread's reference before the memory goes, so that later calls on the thread do
    // not find a freed context.
    if (binding && binding->currentContext == context) {
        binding->currentContext = 0;
        binding->drawableDC = 0;
    }
    ReleasePixelContext(context);
    // A space that another context shares only loses one reference here and lives on with that
    // context.
    ReleaseSharedSpace(context->listSpace);
    ReleaseSharedSpace(context->textureSpace);
    if (context->drawable) {
        // The accumulation memory is reachable only through the drawable record, so it has to be
        // released first.
        HeapRelease(context->drawable->accumulation.hostMemory);
        HeapRelease(context->drawable);
    }
    HeapRelease(context);
    return result > 0;
}

// Makes the target use the source's display-list and texture spaces. The target must still have
// its own unused spaces: after A shares with B, the count is 2 and B is refused as a target, but B
// can still be the source for C, which raises the count to 3.
BOOL WINAPI ImplShareLists(DHGLRC sourceHandle, DHGLRC targetHandle)
{
    GlContext* source = ContextFromHandle(sourceHandle);
    GlContext* target = ContextFromHandle(targetHandle);
    if (!source || !target || source == target) {
        return FALSE;
    }
    if (target->listSpace->referenceCount != 1 || target->listSpace->table) {
        return FALSE;
    }
    if (target->textureSpace->referenceCount != 1 || target->textureSpace->table) {
        return FALSE;
    }
    // The checks above left each space with one reference and no table, so these calls free both.
    // They must come before the pointers are replaced, or the old spaces would be lost.
    ReleaseSharedSpace(target->listSpace);
    ReleaseSharedSpace(target->textureSpace);
    target->listSpace = source->listSpace;
    source->listSpace->referenceCount++;
    target->textureSpace = source->textureSpace;
    source->textureSpace->referenceCount++;
    ThreadBinding* binding = CurrentBinding();
    HDC dc = DisplayDCForCall(binding);
    // The host-side share is already complete here and stands even if there is no DC or the escape
    // fails.
    if (dc) {
        uint32_t in[2] = {source->ddContextId, target->ddContextId};
        uint32_t answer = 0;
        SendOpenGLCommand(dc, EscapeShareTextures, 0, in, 2, &answer, sizeof(answer));
        EndDisplayDCForCall(binding, dc);
    }
    return TRUE;
}

BOOL WINAPI ImplCopyContext(DHGLRC sourceHandle, DHGLRC targetHandle, UINT mask)
{
    GlContext* source = ContextFromHandle(sourceHandle);
    GlContext* target = ContextFromHandle(targetHandle);
    if (!source || !target) {
        return FALSE;
    }
    CopyAttributes(source, target, mask);
    return TRUE;
}

void* WINAPI ImplSetCallbackProcs(int count, PROC* procedures)
{
    // Kept for the loader's benefit only; nothing in the driver calls these procedures.
    static PROC* callbackProcs;
    (void)count;
    callbackProcs = procedures;
    return callbackProcs;
}

// Offers no extension procedures: the result is null for every name. The last error tells a
// missing procedure apart from a thread with no current context.
PROC WINAPI ImplGetProcAddress(LPCSTR name)
{
    (void)name;
    ThreadBinding* binding = CurrentBinding();
    SetLastError(binding && binding->currentContext ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_HANDLE);
    return 0;
}

BOOL WINAPI ImplValidateVersion(ULONG version)
{
    return version == 2;
}

// ---- layer planes and palettes ---------------------------------------------------------------
BOOL WINAPI ImplDescribeLayerPlane(HDC hdc, int pixelFormat, int layer, UINT bytes, LPLAYERPLANEDESCRIPTOR descriptor)
{
    if (!EnsureBinding() || !descriptor) {
        return FALSE;
    }
    uint32_t in[3] = {(uint32_t)pixelFormat, (uint32_t)layer, bytes};
    uint8_t out[QX4R_DESCRIBE_LAYER_ANSWER_BYTES];
    memset(out, 0, sizeof(out));
    if (SendOpenGLCommand(hdc, EscapeDescribeLayerPlane, 0, in, 3, out, sizeof(out)) <= 0) {
        return FALSE;
    }
    // Copies no more than the caller's buffer holds and no more than one descriptor. A smaller
    // size gets a truncated descriptor, and a size of 0 copies nothing yet still succeeds.
    UINT copy = bytes < sizeof(LAYERPLANEDESCRIPTOR) ? bytes : (UINT)sizeof(LAYERPLANEDESCRIPTOR);
    memcpy(descriptor, out + QX4R_DESCRIBE_LAYER_DESCRIPTOR_OFFSET, copy);
    return TRUE;
}

int WINAPI ImplGetLayerPaletteEntries(HDC hdc, int layer, int first, int count, COLORREF* colours)
{
    // The upper limit on count also bounds the copy out of the fixed-size answer below.
    if (!EnsureBinding() || !colours || count <= 0 || count > QX4R_PALETTE_MAX_ENTRIES) {
        return 0;
    }
    uint32_t in[4] = {0, (uint32_t)layer, (uint32_t)first, (uint32_t)count};
    uint8_t out[QX4R_PALETTE_ANSWER_BYTES];
    memset(out, 0, sizeof(out));
    int result = SendOpenGLCommand(hdc, EscapeGetLayerPalette, 1, in, 4, out, sizeof(out));
    if (result <= 0) {
        return 0;
    }
    // The positive result is taken as the number of entries supplied. Asking for 256 and receiving
    // 16 copies 16; a larger result is cut to the requested count so the caller's array is not
    // overrun.
    int copied = result < count ? result : count;
    memcpy(colours, out + QX4R_PALETTE_COLOURS_OFFSET, (size_t)copied * sizeof(COLORREF));
    return copied;
}

int WINAPI ImplSetLayerPaletteEntries(HDC hdc, int layer, int first, int count, const COLORREF* colours)
{
    if (!EnsureBinding() || !colours || count <= 0 || count > QX4R_PALETTE_MAX_ENTRIES) {
        return 0;
    }
    // Four header words are followed by one word per colour, as a COLORREF is 32 bits wide. Only
    // the part in use is sent: 16 colours make 20 words. The limit on count keeps the copy inside
    // this array.
    uint32_t in[4 + QX4R_PALETTE_MAX_ENTRIES] = {0, (uint32_t)layer, (uint32_t)first, (uint32_t)count};
    memcpy(&in[4], colours, (size_t)count * sizeof(COLORREF));
    return SendOpenGLCommand(hdc, EscapeSetLayerPalette, 1, in, 4 + count, 0, 0);
}

BOOL WINAPI ImplRealizeLayerPalette(HDC hdc, int layer, BOOL realize)
{
    uint32_t in[3] = {0, (uint32_t)layer, (uint32_t)realize};
    return SendOpenGLCommand(hdc, EscapeRealizeLayerPalette, 1, in, 3, 0, 0) > 0;
}

BOOL WINAPI ImplSwapLayerBuffers(HDC hdc, UINT planes)
{
    uint32_t in[2] = {0, planes};
    return SendOpenGLCommand(hdc, EscapeSwapLayerBuffers, 1, in, 2, 0, 0) > 0;
}

// ---- drawable tracking -----------------------------------------------------------------------
static void SetSurface(SurfaceRecord* surface, uint32_t bytes, uint32_t perElement, uint32_t base)
{
    surface->sizeBytes = bytes;
    surface->bytesPerElement = perElement;
    surface->base0 = base;
    surface->base1 = base;
}

// Combines a surface's addresses with the window's size and position, so the drawable record must
// hold the new values before this is called. The row length is fixed and does not follow the
// window's width.
static void HandToUnit(BufferUnit* unit, const SurfaceRecord* surface, const DrawableRecord* d)
{
    unit->base0 = surface->base0;
    unit->base1 = surface->base1;
    unit->width = d->width;
    unit->height = d->height;
    unit->originX = d->originX;
    unit->originY = d->originY;
    unit->rowLength = 2048;
}

// Measures the window of the thread's current DC and, if it moved or changed size, updates the
// drawable record and then the context's buffer units from it. It also serves as the viewport and
// scissor tracking procedure. If the window cannot be measured, the previous values stay.
void TrackWindow(GlContext* context)
{
    ThreadBinding* binding = CurrentBinding();
    if (!binding) {
        return;
    }
    HWND window = WindowFromDC(binding->drawableDC);
    RECT client;
    POINT origin = {0, 0};
    if (!window || !GetClientRect(window, &client) || !ClientToScreen(window, &origin)) {
        return;
    }
    DrawableRecord* d = context->drawable;
    int32_t width = client.right - client.left;
    int32_t height = client.bottom - client.top;
    // Position counts as well as size, because the units carry the window's screen origin. A mere
    // move passes this test but leaves the accumulation buffer below untouched.
    if (width == d->width && height == d->height && origin.x == d->originX && origin.y == d->originY) {
        return;
    }
    SetSurface(&d->front, 0x800000, 4, g_process.surface[0]);
    if (context->format.doubleBuffered) {
        SetSurface(&d->back, 0x800000, 4, g_process.surface[0]);
    }
    SetSurface(&d->depth, 0x800000, 4, g_process.surface[1]);
    SetSurface(&d->stencil, 0x200000, 1, g_process.surface[2]);
    AccumulationRecord* accum = &d->accumulation;
    // Only an accumulation buffer that already exists is resized; this code does not make the
    // first allocation. The block grows but does not shrink, so a smaller window reuses it.
    if ((width != d->width || height != d->height) && context->format.accumulationPresent && accum->hostMemory) {
        // Eight bytes per pixel plus 7 spare for alignment. A 640 by 480 window needs 307201 * 8 -
        // 1 = 2457607 bytes, which is 2457600 for the pixels and 7 for the largest possible shift
        // of the start.
        uint32_t needed = ((uint32_t)width * (uint32_t)height + 1u) * 8u - 1u;
        if (needed > accum->capacityBytes) {
            void* memory = HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, accum->hostMemory, needed);
            if (!memory) {
                // The old size stays recorded, so the next check tries again.
                return;
            }
            accum->hostMemory = memory;
            accum->capacityBytes = needed;
            // Rounds up to a multiple of 8, so 0x1003 becomes 0x1008 and 0x1008 stays put. It is
            // worked out anew here because the reallocation may move the block.
            accum->alignedStart = (uint8_t*)(((uintptr_t)memory + 7u) & ~(uintptr_t)7u);
        }
        // Becomes the accumulation row length below, so it follows the new width even when the
        // existing block was large enough.
        d->allocatedWidth = width;
    }
    d->width = width;
    d->height = height;
    d->originX = origin.x;
    d->originY = origin.y;

    HandToUnit(&context->front, &d->front, d);
    if (context->format.doubleBuffered) {
        HandToUnit(&context->back, &d->back, d);
    }
    HandToUnit(&context->depth, &d->depth, d);
    HandToUnit(&context->stencil, &d->stencil, d);
    context->accumulation.hostStart = accum->alignedStart;
    context->accumulation.hostMemory = accum->hostMemory;
    context->accumulation.width = width;
    context->accumulation.height = height;
    context->accumulation.rowLength = d->allocatedWidth;
    context->windowWidth = width;
    context->windowHeight = height;
    // Runs last, once the context holds the new window size and buffer origins.
    RecomputeHostScissor(context);
}

// Cheap check for window changes: one read of a shared word, and nothing more while it is zero.
void DrawableCheck(GlContext* context)
{
    if (SharedWordLoad(context->ring.windowChangedWord) == 0) {
        return;
    }
    ThreadBinding* binding = CurrentBinding();
    uint32_t in[1] = {context->ddContextId};
    // The escape goes out before the window is measured. In the opposite order, a move between the
    // two steps would be reported as seen without having been measured.
    SendOpenGLCommand(binding->drawableDC, EscapeWindowChangeSeen, 1, in, 1, 0, 0);
    TrackWindow(context);
}
