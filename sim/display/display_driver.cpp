/*
 * Serves the OpenGL client driver's escapes and the window manager's callbacks, and turns them
 * into work for the board. A call enters through a hook, finds the installed driver, and an
 * OPENGL_CMD is matched against kRules, which gives its minimum sizes and its handler. Handlers
 * run under mutex_ and share the tables of contexts, channels, buffers, textures, bitmaps and
 * palettes. Work that waits for the board is queued in the request and runs after the lock is
 * released. Channel placements have a lock of their own, so window lookups do not need mutex_.
 */
#include "sim/display/display_driver.h"

#include <standin/standin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

#include "address32.h"
#include "escape.h"
#include "registry_names.h"
#include "shared_word.h"
#include "sim/display/pixel_formats.h"

namespace sim {

// One escape as it arrives: sizes already made sane (negative or null means 0), the window facts
// read beforehand when the sub-command needs them, and work to do once the driver's lock is
// released (waiting for the board).
struct DisplayDriver::Request {
    HDC hdc = nullptr;
    HWND window = nullptr;
    // True only when the window facts were read successfully; info must not be used otherwise.
    bool haveWindow = false;
    standin::WindowInfo info;
    const uint8_t* in = nullptr;
    // Zero when the input pointer is null, so the bounds test in Word also covers a missing
    // buffer.
    int inBytes = 0;
    uint8_t* out = nullptr;
    int outBytes = 0;
    // Filled under mutex_ and run in order after its release. An item must capture what it needs
    // by value or look it up again, because the tables can change in between.
    std::vector<std::function<void()>> afterUnlock;

    // Input words are copied bytewise because the caller's buffer need not be aligned. A word that
    // does not fit whole reads as 0: with 10 input bytes, index 1 ends at byte 8 and is read,
    // while index 2 would end at 12 and gives 0.
    uint32_t Word(int index) const
    {
        uint32_t value = 0;
        if ((index + 1) * 4 <= inBytes) {
            std::memcpy(&value, in + index * 4, 4);
        }
        return value;
    }
    int32_t SignedWord(int index) const { return (int32_t)Word(index); }
    // Drops a word that does not fit in the output. Handlers whose rule asks for no output bytes
    // can therefore still offer an answer word, which arrives only if the caller made room.
    void Put(int index, uint32_t value)
    {
        if ((index + 1) * 4 <= outBytes) {
            std::memcpy(out + index * 4, &value, 4);
        }
    }
};

namespace {

// The one driver the hooks forward to, not owned here. The hooks are plain functions without an
// object argument, so they find the driver through this pointer.
std::atomic<DisplayDriver*> g_installed{nullptr};

// With no driver installed the escape is answered 0, the same answer as for an unknown escape.
int HookEscape(HDC hdc, HWND window, int escape, int inputSize, const void* input, int outputSize, void* output)
{
    DisplayDriver* driver = g_installed.load();
    return driver ? driver->Escape(hdc, window, escape, inputSize, input, outputSize, output) : 0;
}

int HookDescribePixelFormat(int format, unsigned bytes, PIXELFORMATDESCRIPTOR* descriptor)
{
    DisplayDriver* driver = g_installed.load();
    return driver ? driver->DescribePixelFormat(format, bytes, descriptor) : 0;
}

void HookWindowChanged(HWND window)
{
    if (DisplayDriver* driver = g_installed.load()) {
        driver->WindowChanged(window);
    }
}

void HookWindowDestroyed(HWND window)
{
    if (DisplayDriver* driver = g_installed.load()) {
        driver->WindowDestroyed(window);
    }
}

BOOL HookSwapBuffers(HDC hdc, HWND window)
{
    DisplayDriver* driver = g_installed.load();
    return driver ? driver->SwapBuffers(hdc, window) : FALSE;
}

// Has static storage because Install passes its address to standin::SetDisplayDriver.
const standin::DisplayDriverHooks kHooks = {HookEscape, HookDescribePixelFormat, HookWindowChanged,
                                            HookWindowDestroyed, HookSwapBuffers};

// A format the table does not know counts as single-buffered.
bool IsDoubleBuffered(int format)
{
    PIXELFORMATDESCRIPTOR pfd;
    return DescribePixelFormatEntry(format, &pfd) && (pfd.dwFlags & PFD_DOUBLEBUFFER) != 0;
}

// A grey ramp: entry i has i in all three colour bytes, so entry 0x80 is 0x808080.
std::array<COLORREF, 256> DefaultPalette()
{
    std::array<COLORREF, 256> entries{};
    for (uint32_t i = 0; i < 256; ++i) {
        entries[i] = i | i << 8 | i << 16;
    }
    return entries;
}

// Number of submissions kept for Submissions(); Submit drops the oldest one beyond this.
constexpr std::size_t kSubmissionLog = 1024;

}  // namespace

// The OPENGL_CMD sub-commands: input words needed (the four header words included), output
// bytes needed, and the handler. Sub-commands not listed are unknown and answered 0.
const DisplayDriver::Rule DisplayDriver::kRules[] = {
    {EscapeMakeCurrent, 8, 4, true, &DisplayDriver::MakeCurrent},
    {EscapeRegisterBatch, 6, 0, false, &DisplayDriver::RegisterBatch},
    {EscapeDeleteContext, 5, 0, false, &DisplayDriver::DeleteContext},
    {EscapeReleaseContext, 5, 0, false, &DisplayDriver::ReleaseContext},
    {EscapeCreateContext, 8, 4, true, &DisplayDriver::CreateContext},
    {EscapeDescribeLayerPlane, 7, QX4R_DESCRIBE_LAYER_ANSWER_BYTES, false, &DisplayDriver::DescribeLayerPlane},
    {EscapeGetLayerPalette, 8, QX4R_PALETTE_COLOURS_OFFSET, true, &DisplayDriver::GetLayerPalette},
    {EscapeRealizeLayerPalette, 7, 0, true, &DisplayDriver::RealizeLayerPalette},
    {EscapeSetLayerPalette, 8, 0, true, &DisplayDriver::SetLayerPalette},
    {EscapeSwapLayerBuffers, 6, 0, true, &DisplayDriver::SwapLayerBuffers},
    {EscapeWindowChangeSeen, 5, 0, false, &DisplayDriver::WindowChangeSeen},
    {EscapeReadPixels, 10, 0, true, &DisplayDriver::ReadPixels},
    {EscapeGdiSyncOn, 4, 0, false, &DisplayDriver::GdiSync},
    {EscapeGdiSyncOff, 4, 0, false, &DisplayDriver::GdiSync},
    {EscapeListBitmapStorage, 6, QX4R_LIST_BITMAP_ANSWER_WORDS * 4, false, &DisplayDriver::ListBitmapStorage},
    {EscapeTextureLevelStorage, 6, kTextureAnswerWords * 4, false, &DisplayDriver::TextureLevelStorage},
    {EscapeTextureResidencyView, 7, kTextureAnswerWords * 4, false, &DisplayDriver::TextureResidencyView},
    {EscapeTextureRelease, 7, 0, false, &DisplayDriver::TextureRelease},
    {EscapeTextureResidency, 7, 4, false, &DisplayDriver::TextureResidency},
    {EscapeTextureSpaceRelease, 5, 0, false, &DisplayDriver::TextureSpaceRelease},
    {EscapeTexturePriority, 8, 0, false, &DisplayDriver::TexturePriority},
    {EscapeShareTextures, 6, 4, false, &DisplayDriver::ShareTextures},
    {EscapeTextureSpaceReleaseAnswered, 5, 0, false, &DisplayDriver::TextureSpaceRelease},
    {EscapeNewBuffer, 7, QX4R_NEW_BUFFER_ANSWER_WORDS * 4, false, &DisplayDriver::NewBuffer},
    {EscapeFreeBuffer, 4 + 2 + QX4R_BUFFER_DESCRIPTOR_WORDS + 1, 0, false, &DisplayDriver::FreeBuffer},
    {EscapeSubmit, 7, 4, false, &DisplayDriver::Submit},
    {EscapeSubmitDiscard, 7, 4, false, &DisplayDriver::Submit},
    {EscapeSubmitNoWait, 7, 4, false, &DisplayDriver::Submit},
    {EscapeSubmit46, 7, 4, false, &DisplayDriver::Submit},
    {EscapeSubmitReadBack, 7, 4, false, &DisplayDriver::Submit},
};

// A null memory source is replaced by the machine's low memory. If the shared area cannot be
// allocated the object still exists, but sharedArea_ stays null and Install and RegisterProcess
// refuse.
DisplayDriver::DisplayDriver(Board& board, std::shared_ptr<MemorySource> memory)
    : board_(board), memory_(memory ? std::move(memory) : MakeLowMemorySource())
{
    sharedArea_ = static_cast<volatile uint32_t*>(memory_->AllocateShared(kSharedAreaBytes));
    if (sharedArea_) {
        // The offsets are in bytes and sharedArea_ points to 32-bit words, hence the division by
        // 4.
        board_.SetCompletionWords(sharedArea_ + QX4R_COMPLETION_OFFSET / 4);
        board_.SetReadBackBlocks(sharedArea_ + kReadBackBlocksOffset / 4);
    }
}

DisplayDriver::~DisplayDriver()
{
    // The hooks go first, so that no new call is routed here while the members are torn down.
    Uninstall();
    // Nothing the board still holds may be freed under it.
    board_.WaitIdle();
    // The board holds pointers into the shared area; they are withdrawn before that memory is
    // freed below.
    board_.SetCompletionWords(nullptr);
    board_.SetReadBackBlocks(nullptr);
    // Takes every buffer still in the table, including those a process left behind when it
    // unregistered.
    for (auto& [id, buffer] : buffers_) {
        memory_->FreeShared(buffer.memory, buffer.bytes);
    }
    buffers_.clear();
    if (sharedArea_) {
        memory_->FreeShared(const_cast<uint32_t*>(sharedArea_), kSharedAreaBytes);
        sharedArea_ = nullptr;
    }
}

// Makes this driver the target of the hooks. Repeating the call on an installed driver returns
// true and changes nothing; without a shared area the answer is false.
bool DisplayDriver::Install()
{
    if (installed_ || !sharedArea_) {
        return installed_;
    }
    DisplayDriver* expected = nullptr;
    // Only one driver can be installed at a time. The exchange succeeds just when no other one
    // holds the place, so a second driver gets false and the first keeps working.
    if (!g_installed.compare_exchange_strong(expected, this)) {
        return false;
    }
    // The pointer is already set at this point, so a hook called immediately finds its driver.
    standin::SetDisplayDriver(&kHooks);
    installed_ = true;
    return true;
}

// Undoes Install in reverse order: the hooks are withdrawn first, then the pointer they read is
// cleared. On a driver that was not installed it does nothing, so another driver's installation is
// left alone.
void DisplayDriver::Uninstall()
{
    if (!installed_) {
        return;
    }
    standin::SetDisplayDriver(nullptr);
    g_installed.store(nullptr);
    installed_ = false;
}

// ---- escapes -----------------------------------------------------------------------------------

int DisplayDriver::Escape(HDC hdc, HWND window, int escape, int inputSize, const void* input, int outputSize,
                          void* output)
{
    Request request;
    request.hdc = hdc;
    request.window = window;
    request.in = static_cast<const uint8_t*>(input);
    // A null pointer or a negative size becomes length 0, which later size checks can compare
    // without a special case.
    request.inBytes = input && inputSize > 0 ? inputSize : 0;
    request.out = static_cast<uint8_t*>(output);
    request.outBytes = output && outputSize > 0 ? outputSize : 0;

    int result = 0;
    switch (escape) {
    case QUERYESCSUPPORT: {
        // The query carries the escape number it asks about in its first word; the answer is 1
        // just for the escapes this switch handles.
        if (request.inBytes < 4) {
            return 0;
        }
        int32_t asked = request.SignedWord(0);
        return asked == QUERYESCSUPPORT || asked == OPENGL_GETINFO || asked == OPENGL_CMD ||
                       asked == QX4R_ESCAPE_REGISTER_PROCESS || asked == QX4R_ESCAPE_UNREGISTER_PROCESS
                   ? 1
                   : 0;
    }
    case OPENGL_GETINFO:
        return GetInfo(request);
    case QX4R_ESCAPE_REGISTER_PROCESS: {
        std::lock_guard<std::mutex> lock(mutex_);
        return RegisterProcess(request);
    }
    case QX4R_ESCAPE_UNREGISTER_PROCESS: {
        std::lock_guard<std::mutex> lock(mutex_);
        return UnregisterProcess(request);
    }
    case OPENGL_CMD:
        // OpenGlCommand takes mutex_ itself, and not at its start, because the window facts must
        // be read before the lock.
        result = OpenGlCommand(request);
        break;
    default:
        return 0;
    }
    // The lock was released when OpenGlCommand returned. This matters because the work may wait
    // for the board, and the work queued by FreeBuffer locks mutex_ again, which would deadlock if
    // it were still held. The caller gets its result only after all of this has finished.
    for (auto& work : request.afterUnlock) {
        work();
    }
    return result;
}

// Tells the system which OpenGL client driver to load. It uses constants only and therefore takes
// no lock.
int DisplayDriver::GetInfo(Request& request)
{
    if (request.inBytes < (int)sizeof(OPENGL_INFO_INPUT) || request.Word(0) != OPENGL_GETINFO_DRVNAME ||
        request.outBytes < (int)sizeof(OPENGL_INFO_DRVNAME)) {
        return 0;
    }
    OPENGL_INFO_DRVNAME answer;
    std::memset(&answer, 0, sizeof(answer));
    answer.ulVersion = 2;
    answer.ulDriverVersion = 1;
    const char* name = QX4R_OPENGL_DRIVER_NAME;
    // Widens the name one character at a time; the zero fill above leaves the terminator behind a
    // shorter name.
    for (std::size_t i = 0; name[i] && i < MAX_PATH; ++i) {
        answer.awch[i] = (unsigned char)name[i];
    }
    std::memcpy(request.out, &answer, sizeof(answer));
    return 1;
}

// Admits a process, after which NewBuffer and Submit accept its handle. The answer gives the
// surface bases and the addresses inside the shared area as 32-bit words. Handle 0 is refused. The
// caller must hold mutex_.
int DisplayDriver::RegisterProcess(Request& request)
{
    if (request.inBytes < QX4R_PRIVATE_ESCAPE_BYTES || request.outBytes < QX4R_PRIVATE_ESCAPE_BYTES ||
        !sharedArea_) {
        return 0;
    }
    uint32_t handle = request.Word(0);
    if (handle == 0) {
        return 0;
    }
    processes_.insert(handle);
    // The area must lie in the low 4 GB for its address to fit in one answer word.
    uint32_t base = PackAddress32(const_cast<uint32_t*>(sharedArea_));
    request.Put(RegisterAnswerSurface1, kColourSurfaceBase);
    request.Put(RegisterAnswerSurface2, kDepthSurfaceBase);
    request.Put(RegisterAnswerSurface3, kStencilSurfaceBase);
    request.Put(RegisterAnswerCompletionBase, base);
    request.Put(RegisterAnswerBlockBase, base + kReadBackBlocksOffset);
    request.Put(RegisterAnswerChannelWords, base + kChannelWordsOffset);
    return 1;
}

// Answers 0 for a handle that was not registered. Afterwards NewBuffer and Submit refuse the
// handle, while FreeBuffer does not ask about registration and still works.
int DisplayDriver::UnregisterProcess(Request& request)
{
    if (request.inBytes < QX4R_PRIVATE_ESCAPE_BYTES) {
        return 0;
    }
    // The process's buffers stay until it frees them (its threads detach after it unregisters)
    // or the driver goes away.
    return processes_.erase(request.Word(0)) ? 1 : 0;
}

// Finds the rule for the sub-command in word 0, checks sizes, reads the window facts and calls the
// handler under mutex_. Words 0 to 3 are the header, so a handler's own arguments start at word 4.
int DisplayDriver::OpenGlCommand(Request& request)
{
    if (request.inBytes < QX4R_ESCAPE_HEADER_WORDS * 4) {
        return 0;
    }
    uint32_t sub = request.Word(0);
    const Rule* rule = nullptr;
    for (const Rule& candidate : kRules) {
        if (candidate.subCommand == sub) {
            rule = &candidate;
            break;
        }
    }
    // From here on a handler may rely on the fixed part of its input and output being present.
    // Handlers whose data varies in length check the rest themselves, as TextureLevelStorage, the
    // palette handlers and ReadPixels do.
    if (!rule || request.inBytes < rule->inputWords * 4 || request.outBytes < rule->outputBytes) {
        return 0;
    }
    // Without a window, or when its facts cannot be read, haveWindow stays false and the handler
    // decides what to answer.
    if (rule->needsWindow && request.window) {
        // Asked before the lock: the window manager calls this driver back while it holds its own.
        request.haveWindow = standin::GetWindowInfo(request.window, &request.info);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return (this->*rule->handler)(request);
}

// ---- contexts and channels ---------------------------------------------------------------------

int DisplayDriver::CreateContext(Request& request)
{
    // The format is compared with the one set on the window, and the layer with the planes of that
    // format; either mismatch creates nothing.
    int format = request.SignedWord(5);
    int layer = request.SignedWord(6);
    // A context draws into a window whose pixel format is already set, and only into planes the
    // format has.
    if (!request.haveWindow || request.info.pixelFormat != format || !IsLayerOf(format, layer)) {
        return 0;
    }
    // Context ids skip 0 when the counter wraps, because 0 stands for a free channel, a free
    // bitmap slot and a buffer bound to no context.
    uint32_t id = nextContext_++;
    if (nextContext_ == 0) {
        nextContext_ = 1;
    }
    // The new context is not given a channel here; that happens when it is first made current.
    Context& context = contexts_[id];
    context.window = request.window;
    context.pixelFormat = format;
    context.layer = layer;
    context.savingLsid = request.Word(7);
    textures_.AddContext(id);
    request.Put(0, id);
    return 1;
}

int DisplayDriver::DeleteContext(Request& request)
{
    auto found = contexts_.find(request.Word(4));
    if (found == contexts_.end()) {
        return 0;
    }
    // Clearing the channel record sets its owner to 0, which makes it free for the next
    // MakeCurrent. The placement is cleared too, so that ChannelWindowOf no longer reports the old
    // window.
    if (uint32_t channel = found->second.channel) {
        channels_[channel] = Channel{};
        SetPlacement(channel, nullptr, 0, 0);
    }
    // Must come before the erase: LeaveShareGroup looks the context up to find its peers, and
    // without the entry it would return early, leaving bitmap slots owned by a context that no
    // longer exists.
    LeaveShareGroup(found->first);
    textures_.RemoveContext(found->first);
    contexts_.erase(found);
    return 1;
}

// Only confirms that the context exists; channel, placement and buffer choices stay as they are.
int DisplayDriver::ReleaseContext(Request& request)
{
    // The context keeps its channel: made current again, it finds its state where it left it.
    return contexts_.count(request.Word(4)) ? 1 : 0;
}

// Binds a context to a window and gives it a channel if it has none, taking one from another
// context when all are owned. The answer word is the channel number. The window must have the
// pixel format the context was created with.
int DisplayDriver::MakeCurrent(Request& request)
{
    uint32_t id = request.Word(5);
    auto found = contexts_.find(id);
    if (found == contexts_.end() || !request.haveWindow || request.info.pixelFormat != found->second.pixelFormat) {
        return 0;
    }
    Context& context = found->second;
    // Remembered now because context.channel is filled in below, and only a newly assigned channel
    // needs its buffer registers written.
    bool newChannel = context.channel == 0;
    if (context.channel == 0) {
        uint32_t chosen = 0;
        // The search starts at 1 because channel 0 means "no channel" throughout the driver.
        for (uint32_t c = 1; c < QX4R_CHANNEL_COUNT; ++c) {
            if (channels_[c].owner == 0) {
                chosen = c;
                break;
            }
        }
        if (chosen == 0) {
            // Every channel is owned: the one made current longest ago changes hands, and its
            // state on the GP is lost for whoever holds it next.
            chosen = 1;
            // Looks for the smallest time stamp. If channels 1, 2 and 3 were last made current at
            // 7, 3 and 9, channel 2 is taken; on equal stamps the lower number wins.
            for (uint32_t c = 2; c < QX4R_CHANNEL_COUNT; ++c) {
                if (channels_[c].lastMadeCurrent < channels_[chosen].lastMadeCurrent) {
                    chosen = c;
                }
            }
            // The former owner is left without a channel, so its next MakeCurrent assigns one
            // again and rewrites its buffer registers.
            auto previous = contexts_.find(channels_[chosen].owner);
            if (previous != contexts_.end()) {
                previous->second.channel = 0;
            }
            // Tells the client that the state held on this channel is gone. The word stays 1 until
            // Submit accepts a submission from the context that owns the channel.
            SharedWordStore(ChannelWord(QX4R_STATE_LOST_OFFSET, chosen), 1);
            ++counters_.channelSteals;
        }
        // A new owner has never seen the window, whatever window the channel last served.
        channels_[chosen] = Channel{};
        // The cleared record has no window, so the comparison below finds a difference and raises
        // the window-changed word for the new owner.
        channels_[chosen].owner = id;
        context.channel = chosen;
    }
    Channel& channel = channels_[context.channel];
    // clock_ counts MakeCurrent calls rather than time; the stamp decides which channel is given
    // up first.
    channel.lastMadeCurrent = ++clock_;
    // Making the same window current again on the same channel does not raise the word, so the
    // client need not fetch window facts it already has.
    if (channel.window != request.window) {
        channel.window = request.window;
        SharedWordStore(ChannelWord(QX4R_WINDOW_CHANGED_OFFSET, context.channel), 1);
    }
    context.exStyle = request.Word(6);
    context.windowMode = request.Word(7);
    // Done on every call, since the window may be new even when the channel is not.
    SetPlacement(context.channel, request.window, context.pixelFormat, context.layer);
    if (newChannel) {
        // The channel's buffer registers follow their new owner; a context that never chose
        // draws to and reads from its format's default buffer.
        uint32_t fallback = IsDoubleBuffered(context.pixelFormat) ? 0x405u : 0x404u;  // GL_BACK, GL_FRONT
        // 0xFFFFFFFF marks a context that has not chosen a draw buffer. A choice made earlier
        // through RegisterBatch was kept in the context and is replayed here, so it survives the
        // loss of a channel.
        board_.WriteChannelRegister(context.channel, kRegisterDrawBuffer,
                                    context.drawBuffer != 0xFFFFFFFFu ? context.drawBuffer : fallback);
        board_.WriteChannelRegister(context.channel, kRegisterReadBuffer,
                                    context.readBuffer != 0xFFFFFFFFu ? context.readBuffer : fallback);
    }
    request.Put(0, context.channel);
    return 1;
}

// Records where a channel draws, for ChannelWindowOf to read without mutex_. Callers hold mutex_
// already, so the order is mutex_ first and then placementMutex_; taking them the other way round
// could deadlock. An empty placement means the channel draws nowhere.
void DisplayDriver::SetPlacement(uint32_t channel, HWND window, int pixelFormat, int layer)
{
    if (channel >= placements_.size()) {
        return;
    }
    std::lock_guard<std::mutex> lock(placementMutex_);
    placements_[channel] = Placement{window, pixelFormat, layer};
}

// Answers where a channel's pixels go at this moment. False means the channel number is out of
// range; a known channel that draws nowhere gives true with window->valid false, so callers must
// test both.
bool DisplayDriver::ChannelWindowOf(uint32_t channel, ChannelWindow* window) const
{
    if (channel >= placements_.size()) {
        return false;
    }
    Placement placement;
    {
        // Held only for the copy. The window manager is asked below without this lock, because it
        // may hold its own lock while WindowDestroyed waits for placementMutex_ in SetPlacement.
        std::lock_guard<std::mutex> lock(placementMutex_);
        placement = placements_[channel];
    }
    *window = ChannelWindow{};
    standin::WindowInfo info;
    PIXELFORMATDESCRIPTOR pfd;
    // The board keeps no overlay pixels: an overlay channel draws nowhere.
    if (!placement.window || placement.layer != 0 || !standin::GetWindowInfo(placement.window, &info) ||
        !DescribePixelFormatEntry(placement.pixelFormat, &pfd)) {
        return true;
    }
    // Position and size are read fresh on each call, so a moved window needs no new placement.
    window->valid = true;
    window->x = info.x;
    window->y = info.y;
    window->width = info.width;
    window->height = info.height;
    window->doubleBuffered = (pfd.dwFlags & PFD_DOUBLEBUFFER) != 0;
    window->rgba = pfd.iPixelType == PFD_TYPE_RGBA;
    window->alphaBits = pfd.cAlphaBits;
    window->depthBits = pfd.cDepthBits;
    window->stencilBits = pfd.cStencilBits;
    return true;
}

// The client calls this after it has taken notice of a window change; the word is lowered so that
// the next change can be seen. A context without a channel has no such word and gets 0.
int DisplayDriver::WindowChangeSeen(Request& request)
{
    auto found = contexts_.find(request.Word(4));
    if (found == contexts_.end() || found->second.channel == 0) {
        return 0;
    }
    SharedWordStore(ChannelWord(QX4R_WINDOW_CHANGED_OFFSET, found->second.channel), 0);
    return 1;
}

// Links two contexts in both directions. Only this pair is linked: after sharing 1 with 2 and 2
// with 3, contexts 1 and 3 do not list each other until 2 leaves and LeaveShareGroup joins them.
int DisplayDriver::ShareTextures(Request& request)
{
    uint32_t source = request.Word(4);
    uint32_t target = request.Word(5);
    auto a = contexts_.find(source);
    auto b = contexts_.find(target);
    if (a == contexts_.end() || b == contexts_.end()) {
        return 0;
    }
    // A context asked to share with itself is answered with success but not linked, otherwise it
    // would later appear among its own peers.
    if (source != target) {
        a->second.sharesWith.insert(target);
        b->second.sharesWith.insert(source);
        textures_.Share(source, target);
    }
    request.Put(0, 1);
    return 1;
}

// ---- texture memory ------------------------------------------------------------------------------

int DisplayDriver::TextureLevelStorage(Request& request)
{
    uint32_t context = request.Word(4);
    uint32_t count = request.Word(5);
    // The count is limited first, which keeps the entries within the array below and the size
    // calculation small. Each level takes five words after the first six, so two levels need (6 +
    // 10) * 4 = 64 input bytes.
    if (!contexts_.count(context) || count > (uint32_t)kTextureLevelCount ||
        request.inBytes < (int)((6 + 5 * count) * 4)) {
        return 0;
    }
    TextureLevelRequest entries[kTextureLevelCount];
    for (uint32_t i = 0; i < count; ++i) {
        int at = 6 + 5 * (int)i;
        entries[i] = TextureLevelRequest{request.Word(at), request.Word(at + 1), request.Word(at + 2),
                                         request.Word(at + 3), request.Word(at + 4)};
    }
    uint32_t answer[kTextureAnswerWords];
    textures_.LevelStorage(context, entries, count, answer);
    for (int i = 0; i < kTextureAnswerWords; ++i) {
        // The rule for this sub-command has already required room for all answer words.
        request.Put(i, answer[i]);
    }
    return 1;
}

int DisplayDriver::TextureResidencyView(Request& request)
{
    // The context is checked here because the texture tables are keyed by it; word 6 selects the
    // texture to locate.
    uint32_t context = request.Word(4);
    if (!contexts_.count(context)) {
        return 0;
    }
    uint32_t answer[kTextureAnswerWords];
    textures_.Locate(context, request.Word(6), answer);
    for (int i = 0; i < kTextureAnswerWords; ++i) {
        request.Put(i, answer[i]);
    }
    return 1;
}

int DisplayDriver::TextureRelease(Request& request)
{
    uint32_t context = request.Word(4);
    if (!contexts_.count(context)) {
        return 0;
    }
    textures_.Delete(context, request.Word(6));
    // The rule asks for no output, so this word reaches only callers that passed a buffer for it.
    request.Put(0, 1);
    return 1;
}

int DisplayDriver::TextureResidency(Request& request)
{
    uint32_t context = request.Word(4);
    if (!contexts_.count(context)) {
        return 0;
    }
    request.Put(0, textures_.Residency(context, request.Word(6)));
    return 1;
}

// Serves two sub-commands, told apart by word 0. One releases the space and leaves the sharing as
// it is. The other takes the context out of its texture space and out of its share group, which
// also passes on its bitmap slots. The context itself goes on existing in both cases.
int DisplayDriver::TextureSpaceRelease(Request& request)
{
    uint32_t context = request.Word(4);
    if (!contexts_.count(context)) {
        return 0;
    }
    if (request.Word(0) == EscapeTextureSpaceRelease) {
        textures_.ReleaseSpace(context);
    } else {
        textures_.LeaveSpace(context);
        LeaveShareGroup(context);
    }
    request.Put(0, 1);
    return 1;
}

int DisplayDriver::TexturePriority(Request& request)
{
    uint32_t context = request.Word(4);
    if (!contexts_.count(context)) {
        return 0;
    }
    // The priority travels as the bit pattern of a float, so it is copied rather than converted:
    // 0x3F800000 becomes 1.0.
    uint32_t bits = request.Word(7);
    float priority;
    std::memcpy(&priority, &bits, sizeof(priority));
    textures_.SetPriority(context, request.Word(6), priority);
    request.Put(0, 1);
    return 1;
}

// One of the entry points called from outside the escape path, which must therefore take mutex_
// themselves.
void DisplayDriver::SetTextureMemoryRows(uint32_t rows)
{
    std::lock_guard<std::mutex> lock(mutex_);
    textures_.SetCapacityRows(rows);
}

TextureMemoryStats DisplayDriver::TextureStats() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return textures_.Stats();
}

// The level's address as the texture tables have it, looked up under the lock; the result may be
// out of date once the lock is released.
uint32_t DisplayDriver::TextureLevelAddress(uint32_t context, uint32_t name, uint32_t level, uint32_t* page) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return textures_.LevelAddress(context, name, level, page);
}

// Raises the window-changed word on every owned channel that shows the window, since several
// contexts may draw into the same one. The window manager may hold its own lock during this call,
// which is why the driver must not ask it for window facts while holding mutex_.
void DisplayDriver::WindowChanged(HWND window)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint32_t c = 1; c < QX4R_CHANNEL_COUNT; ++c) {
        if (channels_[c].owner != 0 && channels_[c].window == window) {
            SharedWordStore(ChannelWord(QX4R_WINDOW_CHANGED_OFFSET, c), 1);
        }
    }
}

void DisplayDriver::WindowDestroyed(HWND window)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint32_t c = 1; c < QX4R_CHANNEL_COUNT; ++c) {
        if (channels_[c].owner != 0 && channels_[c].window == window) {
            // The context keeps its channel. With the window forgotten, the next MakeCurrent sees
            // a difference and raises the word, even if the system has reused the handle.
            channels_[c].window = nullptr;
            SetPlacement(c, nullptr, 0, 0);
            SharedWordStore(ChannelWord(QX4R_WINDOW_CHANGED_OFFSET, c), 1);
        }
    }
    // Palettes are keyed by window and layer. They are dropped here so that a later window with
    // the same handle starts from the default colours.
    for (auto it = palettes_.begin(); it != palettes_.end();) {
        it = it->first.first == window ? palettes_.erase(it) : std::next(it);
    }
}

// ---- pixel formats, layer planes, palettes, swaps ---------------------------------------------------

int DisplayDriver::DescribePixelFormat(int format, unsigned bytes, PIXELFORMATDESCRIPTOR* descriptor)
{
    // A null descriptor asks just for the number of formats.
    if (!descriptor) {
        return PixelFormatCount();
    }
    PIXELFORMATDESCRIPTOR pfd;
    if (!DescribePixelFormatEntry(format, &pfd)) {
        return 0;
    }
    // Copies no more than the caller has room for, so a shorter descriptor gets the leading
    // fields. Success returns the number of formats, not the number of bytes.
    std::memcpy(descriptor, &pfd, std::min<std::size_t>(bytes, sizeof(pfd)));
    return PixelFormatCount();
}

int DisplayDriver::DescribeLayerPlane(Request& request)
{
    LAYERPLANEDESCRIPTOR descriptor;
    if (!DescribeLayer(request.SignedWord(4), request.SignedWord(5), &descriptor)) {
        return 0;
    }
    // The answer is larger than the descriptor, so the bytes around it are zeroed and no stale
    // data stays in the caller's buffer.
    std::memset(request.out, 0, QX4R_DESCRIBE_LAYER_ANSWER_BYTES);
    std::memcpy(request.out + QX4R_DESCRIBE_LAYER_DESCRIPTOR_OFFSET, &descriptor, sizeof(descriptor));
    return 1;
}

// Creates the palette on first use, so reading a palette that was never set gives the grey ramp.
// The caller must hold mutex_ and have checked the layer.
DisplayDriver::Palette& DisplayDriver::PaletteOf(HWND window, int layer)
{
    auto [it, added] = palettes_.try_emplace({window, layer});
    if (added) {
        it->second.entries = DefaultPalette();
    }
    return it->second;
}

int DisplayDriver::GetLayerPalette(Request& request)
{
    int layer = request.SignedWord(5);
    uint32_t first = request.Word(6);
    uint32_t count = request.Word(7);
    // Layer 0 is the main plane and has no layer palette. The bound on first makes the subtraction
    // below valid.
    if (!request.haveWindow || layer == 0 || !IsLayerOf(request.info.pixelFormat, layer) ||
        first >= QX4R_PALETTE_MAX_ENTRIES || count == 0 || count > QX4R_PALETTE_MAX_ENTRIES) {
        return 0;
    }
    // The range is cut at the end of the palette: if first lies 6 entries before the end and count
    // is 20, then 6 entries are copied and 6 is returned.
    uint32_t copied = std::min(count, QX4R_PALETTE_MAX_ENTRIES - first);
    // Checked here and not by the rule, because the size needed depends on the number of entries
    // left after the cut.
    if (request.outBytes < (int)(QX4R_PALETTE_COLOURS_OFFSET + copied * 4)) {
        return 0;
    }
    const Palette& palette = PaletteOf(request.window, layer);
    std::memset(request.out, 0, QX4R_PALETTE_COLOURS_OFFSET);
    std::memcpy(request.out + QX4R_PALETTE_COLOURS_OFFSET, &palette.entries[first], copied * 4);
    return (int)copied;
}

int DisplayDriver::SetLayerPalette(Request& request)
{
    int layer = request.SignedWord(5);
    uint32_t first = request.Word(6);
    uint32_t count = request.Word(7);
    // Unlike the cut made below, the size check uses the full count: the input must hold every
    // colour it announces, even those past the end of the palette.
    if (!request.haveWindow || layer == 0 || !IsLayerOf(request.info.pixelFormat, layer) ||
        first >= QX4R_PALETTE_MAX_ENTRIES || count == 0 || count > QX4R_PALETTE_MAX_ENTRIES ||
        request.inBytes < (int)((8 + count) * 4)) {
        return 0;
    }
    // Colours that would fall beyond the last entry are ignored, and the return value tells how
    // many were stored.
    uint32_t stored = std::min(count, QX4R_PALETTE_MAX_ENTRIES - first);
    Palette& palette = PaletteOf(request.window, layer);
    std::memcpy(&palette.entries[first], request.in + 8 * 4, stored * 4);
    return (int)stored;
}

int DisplayDriver::RealizeLayerPalette(Request& request)
{
    int layer = request.SignedWord(5);
    if (!request.haveWindow || layer == 0 || !IsLayerOf(request.info.pixelFormat, layer)) {
        return 0;
    }
    // Stores the flag and leaves the colours untouched; a palette that does not exist yet is
    // created with its defaults.
    PaletteOf(request.window, layer).realized = request.Word(6) != 0;
    return 1;
}

// Queues the copy of the window's back buffer to the front. The caller must hold mutex_, have
// filled request.info, and run afterUnlock once the lock is released; otherwise the swap is
// counted but nothing moves.
void DisplayDriver::SwapMainPlane(Request& request)
{
    ++counters_.mainPlaneSwaps;
    // A single-buffered window has nothing to copy, yet its swap has been counted and the callers
    // still report success.
    if (!IsDoubleBuffered(request.info.pixelFormat)) {
        return;
    }
    // The window facts are captured by value, so the copy uses the rectangle read before the lock
    // was taken.
    standin::WindowInfo info = request.info;
    Board* board = &board_;
    request.afterUnlock.push_back(
        [board, info] { board->CopyBackToFront(info.x, info.y, info.width, info.height); });
}

// Handles the planes named in the mask and answers 1 when at least one of them was swapped. Bits
// for planes other than the main plane and the first overlay have no effect.
int DisplayDriver::SwapLayerBuffers(Request& request)
{
    uint32_t planes = request.Word(5);
    if (!request.haveWindow || request.info.pixelFormat == 0) {
        return 0;
    }
    int swapped = 0;
    if (planes & WGL_SWAP_MAIN_PLANE) {
        SwapMainPlane(request);
        ++swapped;
    }
    // The overlay bit counts only when the window's format really has that layer.
    if ((planes & WGL_SWAP_OVERLAY1) && IsLayerOf(request.info.pixelFormat, 1)) {
        // The overlay's pixels are not kept by this board model; its swap is only counted.
        ++counters_.overlaySwaps;
        ++swapped;
    }
    return swapped > 0 ? 1 : 0;
}

// The system's own swap call, which does not pass through Escape. It therefore reads the window
// facts, takes the lock and runs the queued work itself, in the same order as the escape path.
BOOL DisplayDriver::SwapBuffers(HDC hdc, HWND window)
{
    Request request;
    request.hdc = hdc;
    request.window = window;
    request.haveWindow = window && standin::GetWindowInfo(window, &request.info);
    if (!request.haveWindow || request.info.pixelFormat == 0) {
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        SwapMainPlane(request);
    }
    for (auto& work : request.afterUnlock) {
        work();
    }
    return TRUE;
}

// Reads the whole client area of a window from one of the board's buffers. It uses no driver
// tables and takes no lock. On false the output arguments are left untouched.
bool DisplayDriver::ReadWindowPixels(HWND window, FrameBuffer buffer, std::vector<uint8_t>* rgba, int* width,
                                     int* height)
{
    standin::WindowInfo info;
    if (!window || !standin::GetWindowInfo(window, &info)) {
        return false;
    }
    *rgba = board_.ReadRgba(buffer, info.x, info.y, info.width, info.height);
    *width = info.width;
    *height = info.height;
    return true;
}

// ---- synchronisation -------------------------------------------------------------------------------

int DisplayDriver::GdiSync(Request& request)
{
    // Both sub-commands share this handler and are told apart by word 0; each is only counted.
    if (request.Word(0) == EscapeGdiSyncOn) {
        ++counters_.gdiSyncOn;
    } else {
        ++counters_.gdiSyncOff;
    }
    return 1;
}

// A context leaves the contexts it shares with: they stay a group among themselves, and the
// bitmap slots it took pass to one of them, since their lists may still call the slots. A
// context that shared with nobody gives its slots back.
void DisplayDriver::LeaveShareGroup(uint32_t id)
{
    // A missing context is ignored, so callers that reach this without a check do no harm.
    auto found = contexts_.find(id);
    if (found == contexts_.end()) {
        return;
    }
    // The set is taken out before the loops, which change the sets of the peers. The explicit
    // clear is needed because a moved-from set has no guaranteed content.
    std::set<uint32_t> peers = std::move(found->second.sharesWith);
    found->second.sharesWith.clear();
    uint32_t heir = 0;
    for (uint32_t other : peers) {
        auto peer = contexts_.find(other);
        if (peer == contexts_.end()) {
            continue;
        }
        peer->second.sharesWith.erase(id);
        // Links the remaining peers with each other. If context 1 leaves and its peers are 2, 3
        // and 5, then 2 gains 3 and 5, 3 gains 2 and 5, and 5 gains 2 and 3. Without this, peers
        // joined only through the leaver would lose their connection.
        for (uint32_t third : peers) {
            if (third != other && contexts_.count(third)) {
                peer->second.sharesWith.insert(third);
            }
        }
        // The set is ordered, so the heir is the peer with the lowest id that still exists.
        if (heir == 0) {
            heir = other;
        }
    }
    // With no peer left, heir is still 0, which frees the slots.
    bitmaps_.Pass(id, heir);
}

// ---- the bitmap cache ----------------------------------------------------------------------------

int DisplayDriver::ListBitmapStorage(Request& request)
{
    uint32_t context = request.Word(4);
    uint32_t sizeClass = request.Word(5);
    // Only the two known size classes are passed on to the cache.
    if (!contexts_.count(context) ||
        (sizeClass != QX4R_LIST_BITMAP_SMALL_CLASS && sizeClass != QX4R_LIST_BITMAP_LARGE_CLASS)) {
        return 0;
    }
    uint32_t handle = 0;
    bool granted = bitmaps_.Take(context, sizeClass, &handle);
    // A full cache is a normal answer and not a failure: the escape still returns 1, and the
    // client must look at word 0 before it uses the handle in word 1.
    request.Put(0, granted ? QX4R_LIST_BITMAP_GRANTED : QX4R_LIST_BITMAP_FULL);
    request.Put(1, granted ? handle : 0u);
    return 1;
}

// Slots already taken are kept, so usage may stay above a lowered limit for a while.
void DisplayDriver::SetBitmapCacheLimits(uint32_t smallSlots, uint32_t largeSlots)
{
    std::lock_guard<std::mutex> lock(mutex_);
    bitmaps_.SetLimits(smallSlots, largeSlots);
}

BitmapCacheStats DisplayDriver::BitmapStats() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bitmaps_.Stats();
}

uint32_t DisplayDriver::BitmapSlotOwner(uint32_t handle) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bitmaps_.OwnerOf(handle);
}

// ---- command buffers, submissions, register batches ----------------------------------------------

int DisplayDriver::NewBuffer(Request& request)
{
    uint32_t handle = request.Word(4);
    uint32_t bytes = request.Word(5);
    uint32_t contextId = request.Word(6);
    // The process must be registered. Context 0 makes a buffer that is not tied to one context;
    // any other id must exist.
    if (!processes_.count(handle) || bytes == 0 || bytes > kMaxBufferBytes ||
        (contextId != 0 && !contexts_.count(contextId))) {
        return 0;
    }
    // Rounded up to whole words: 10 bytes become 3 words, or 12 bytes. The rounded size is stored,
    // because FreeShared must be given the size that was allocated.
    uint32_t words = (bytes + 3) / 4;
    void* memory = memory_->AllocateShared((std::size_t)words * 4);
    // Tested before an id is used or an entry is made, so a failed allocation leaves the tables
    // unchanged.
    if (!memory) {
        return 0;
    }
    // Buffer ids skip 0 when the counter wraps, as context ids do.
    uint32_t id = nextBuffer_++;
    if (nextBuffer_ == 0) {
        nextBuffer_ = 1;
    }
    Buffer& buffer = buffers_[id];
    buffer.memory = memory;
    buffer.bytes = words * 4;
    buffer.words = words;
    buffer.processHandle = handle;
    // Opaque to the client driver, which sends word 2 back at every submission.
    buffer.descriptor = {0x51584246u, buffer.bytes, id, PackAddress32(memory), contextId, 0, 0, 0};
    // The answer is the buffer's address, a zero word, and then the descriptor, which the client
    // must return unchanged to free the buffer.
    request.Put(0, buffer.descriptor[3]);
    request.Put(1, 0);
    for (int i = 0; i < QX4R_BUFFER_DESCRIPTOR_WORDS; ++i) {
        request.Put(2 + i, buffer.descriptor[i]);
    }
    return 1;
}

// Checks that the client's descriptor matches and marks the buffer as going away. The entry and
// its memory are removed later, in the queued work, once the board has finished with them.
int DisplayDriver::FreeBuffer(Request& request)
{
    // The descriptor starts at input word 6, and its word 2 is the buffer id.
    uint32_t id = request.Word(6 + 2);
    auto found = buffers_.find(id);
    if (found == buffers_.end() || found->second.freeing || request.Word(4) != found->second.descriptor[3]) {
        return 0;
    }
    // Every descriptor word must match, so a stale or damaged descriptor frees nothing.
    for (int i = 0; i < QX4R_BUFFER_DESCRIPTOR_WORDS; ++i) {
        if (request.Word(6 + i) != found->second.descriptor[i]) {
            return 0;
        }
    }
    // A buffer still queued on the board is freed once the board is done with it.
    found->second.freeing = true;
    Board::Ticket ticket = found->second.ticket;
    // Holds the id and not an iterator, because other calls may change the table while this waits
    // without the lock. The freeing mark makes Submit and a second FreeBuffer refuse the buffer in
    // the meantime.
    request.afterUnlock.push_back([this, id, ticket] {
        board_.WaitFor(ticket);
        Buffer buffer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = buffers_.find(id);
            if (it == buffers_.end()) {
                return;
            }
            // The entry is copied and removed under the lock, and the memory is released after it,
            // so no other call can find an entry whose memory is already gone.
            buffer = it->second;
            buffers_.erase(it);
        }
        memory_->FreeShared(buffer.memory, buffer.bytes);
    });
    return 1;
}

// Hands a filled command buffer to the board, or discards it. All submit sub-commands arrive here;
// they differ only in whether the board gets the work and whether the caller waits. Each refusal
// is counted.
int DisplayDriver::Submit(Request& request)
{
    uint32_t sub = request.Word(0);
    uint32_t id = request.Word(4);
    uint32_t words = request.Word(5);
    uint32_t contextId = request.Word(6);
    auto buffer = buffers_.find(id);
    auto context = contexts_.find(contextId);
    // The word count must lie between 1 and the buffer's size. A buffer whose last submission the
    // board has not consumed is refused, so the same memory is not queued twice.
    if (buffer == buffers_.end() || buffer->second.freeing || context == contexts_.end() || words == 0 ||
        words > buffer->second.words || !board_.IsConsumed(buffer->second.ticket)) {
        ++counters_.refusedSubmissions;
        return 0;
    }
    // A submission belongs to the buffer's owner: a process that is still registered and, for a
    // buffer made for one context, that context. Nobody else's work reaches the board through it.
    uint32_t bufferContext = buffer->second.descriptor[4];
    if (!processes_.count(buffer->second.processHandle) || (bufferContext != 0 && bufferContext != contextId)) {
        ++counters_.refusedSubmissions;
        return 0;
    }
    volatile uint32_t* memory = static_cast<volatile uint32_t*>(buffer->second.memory);
    // A discard does not reach the board: it clears the first word of the buffer and leaves the
    // old ticket in place.
    if (sub == EscapeSubmitDiscard) {
        SharedWordStore(memory, 0);
    } else {
        Board::Ticket ticket = board_.SubmitBuffer(memory, words);
        // The next Submit tests this ticket to see whether the buffer is free again, and
        // FreeBuffer waits for it.
        buffer->second.ticket = ticket;
        if (sub == EscapeSubmitReadBack) {
            // The caller reads the SharedArea right after: answer once the board has run it.
            Board* board = &board_;
            request.afterUnlock.push_back([board, ticket] { board->WaitFor(ticket); });
        }
    }
    uint32_t channel = context->second.channel;
    // An accepted submission, including a discard, acknowledges the loss announced by MakeCurrent.
    // A context without a channel has no word to clear and is logged with channel 0.
    if (channel != 0) {
        SharedWordStore(ChannelWord(QX4R_STATE_LOST_OFFSET, channel), 0);
    }
    ++counters_.submissions[sub];
    // One record is dropped before each new one, so the log does not grow beyond 1024 entries.
    if (submissions_.size() == kSubmissionLog) {
        submissions_.pop_front();
    }
    submissions_.push_back(SubmissionRecord{sub, request.Word(1), id, words, contextId, channel});
    request.Put(0, 1);
    return 1;
}

int DisplayDriver::RegisterBatch(Request& request)
{
    uint32_t address = request.Word(4);
    // The address must be non-zero and a multiple of 4; the context in word 5 must exist.
    if (!contexts_.count(request.Word(5)) || address == 0 || (address & 3) != 0) {
        return 0;
    }
    // The batch is the client's fixed-size record: its header says how much of it is in use.
    // The address is the client's word: the driver reads only memory the process owns, the
    // header first, then the entries the header names.
    const uint8_t* batch = static_cast<const uint8_t*>(UnpackAddress32(address));
    uint32_t header[3];
    if (!standin::IsProcessMemory(batch, sizeof(header))) {
        ++counters_.refusedRegisterBatches;
        return 0;
    }
    std::memcpy(header, batch, sizeof(header));
    uint32_t capacity = header[0];
    uint32_t start = header[1];
    // The header words are byte offsets from the start of the batch. The end is cut to the
    // capacity, so a batch that claims more than its size is read only up to that size.
    uint32_t end = std::min(header[2], capacity);
    if (capacity > QX4R_REGISTER_BATCH_CAPACITY || start < sizeof(header) || (start & 3) != 0) {
        return 0;
    }
    if (end > start && !standin::IsProcessMemory(batch, end)) {
        ++counters_.refusedRegisterBatches;
        return 0;
    }
    std::vector<RegisterWrite> entries;
    for (uint32_t at = start; at + 8 <= end; at += 8) {
        RegisterWrite entry;
        std::memcpy(&entry.reg, batch + at, 4);
        // Register number 0 ends the list early; whatever follows it is ignored.
        if (entry.reg == 0) {
            break;
        }
        std::memcpy(&entry.value, batch + at + 4, 4);
        entries.push_back(entry);
    }
    // The buffer registers reach the board behind the work already submitted.
    Context& context = contexts_[request.Word(5)];
    // Three registers have an effect here. The draw and read buffer choices are also stored in the
    // context, so they hold while it has no channel and MakeCurrent can replay them. The clear
    // path is passed on without being stored.
    for (const RegisterWrite& entry : entries) {
        if (entry.reg == kRegisterDrawBuffer) {
            context.drawBuffer = entry.value;
        } else if (entry.reg == kRegisterReadBuffer) {
            context.readBuffer = entry.value;
        } else if (entry.reg != kRegisterClearPath) {
            continue;
        }
        // Without a channel there is nowhere to write, so only the stored choices remain.
        if (context.channel != 0) {
            board_.WriteChannelRegister(context.channel, entry.reg, entry.value);
        }
    }
    // Keeps all entries read, including registers that were not passed to the board.
    lastBatch_ = std::move(entries);
    ++counters_.registerBatches;
    return 1;
}

// Pixel read-back. Rectangles are read whole or not at all: one that reaches outside the
// window's client area or the frame memories is refused, so the caller clips to the window
// first and never takes words that stand for no pixel as pixels.
int DisplayDriver::ReadPixels(Request& request)
{
    auto found = contexts_.find(request.Word(4));
    if (found == contexts_.end() || !request.haveWindow) {
        return 0;
    }
    uint32_t kind = request.Word(5);
    int32_t x = request.SignedWord(6), y = request.SignedWord(7);
    int32_t width = request.SignedWord(8), height = request.SignedWord(9);
    // 0x1800 reads colour, 0x1801 depth and 0x1802 stencil, as the copy loop at the end shows.
    if (kind != 0x1800 && kind != 0x1801 && kind != 0x1802) {
        return QX4R_READ_PIXELS_BAD_REQUEST;
    }
    if (width < 0 || height < 0) {
        return QX4R_READ_PIXELS_BAD_REQUEST;
    }
    // Computed in 64 bits: a request of 65536 by 65536 would come out as 0 in 32 bits and pass the
    // size check below.
    uint64_t words = (uint64_t)width * (uint64_t)height;
    if (words * 4 > (uint64_t)request.outBytes) {
        return QX4R_READ_PIXELS_BAD_REQUEST;
    }
    const Context& context = found->second;
    PIXELFORMATDESCRIPTOR pfd;
    if (!DescribePixelFormatEntry(context.pixelFormat, &pfd)) {
        return 0;
    }
    // An overlay plane has colour only; the main plane has the buffers its format names.
    bool overlay = context.layer != 0;
    if ((kind == 0x1801 && (overlay || pfd.cDepthBits == 0)) || (kind == 0x1802 && (overlay || pfd.cStencilBits == 0))) {
        return QX4R_READ_PIXELS_NO_BUFFER;
    }
    standin::WindowInfo info = request.info;
    // Widened before adding, so a large x or y cannot overflow and slip past the bounds test.
    int64_t x1 = (int64_t)x + width, y1 = (int64_t)y + height;
    // Window rows count from the bottom; the frame's from the top.
    int64_t screenLeft = (int64_t)info.x + x, screenRight = (int64_t)info.x + x1;
    // For a window at y 100 with height 200, reading 20 rows from y 10 gives y1 = 30, screenTop =
    // 270 and screenBottom = 290, so frame rows 270 to 289 are read.
    int64_t screenTop = (int64_t)info.y + info.height - y1, screenBottom = (int64_t)info.y + info.height - y;
    // An empty rectangle is not tested and is answered as done wherever it lies.
    if (words != 0 && (x < 0 || y < 0 || x1 > info.width || y1 > info.height || screenLeft < 0 || screenTop < 0 ||
                       screenRight > kFrameWidth || screenBottom > kFrameHeight)) {
        return QX4R_READ_PIXELS_OUTSIDE;
    }
    bool doubleBuffered = (pfd.dwFlags & PFD_DOUBLEBUFFER) != 0;
    uint32_t mode = context.readBuffer != 0xFFFFFFFFu ? context.readBuffer : (doubleBuffered ? 0x405u : 0x404u);
    // Modes 0x402 and 0x405 select the back buffer, but only if the format has one; everything
    // else reads the front buffer.
    FrameBuffer buffer = (mode == 0x402 || mode == 0x405) && doubleBuffered ? FrameBuffer::Back : FrameBuffer::Front;
    uint8_t* out = request.out;  // the caller's buffer need not be word-aligned
    if (words == 0) {
        return QX4R_READ_PIXELS_DONE;
    }
    // Comes after the bounds test, so an overlay read outside the window is refused like any
    // other.
    if (overlay) {
        // The board keeps no overlay pixels: the plane is transparent (index 0) everywhere.
        std::memset(out, 0, (size_t)words * 4);
        return QX4R_READ_PIXELS_DONE;
    }
    ++counters_.pixelReads;
    Board* board = &board_;
    // Read once the board has drawn everything submitted before: rows from the window's bottom,
    // as GL numbers them.
    request.afterUnlock.push_back([board, info, buffer, kind, x, y, width, height, out] {
        board->Run([&](FrameMemories& m) {
            const uint32_t* colour = m.Colour(buffer);
            for (int32_t row = 0; row < height; ++row) {
                // Row 0 of the answer is the lowest row asked for. With the window at y 100,
                // height 200 and y 10, it comes from frame row 100 + 200 - 1 - 10 = 289, and each
                // further row is one higher up in the frame.
                int sy = info.y + info.height - 1 - (y + row);
                std::size_t at = FrameMemories::Index(info.x + x, sy);
                // Rows follow each other without padding, four bytes for each pixel.
                uint8_t* target = out + (std::size_t)row * (std::size_t)width * 4;
                if (kind == 0x1800) {
                    std::memcpy(target, colour + at, (size_t)width * 4);
                    continue;
                }
                for (int32_t column = 0; column < width; ++column) {
                    // Depth is cut to its low 24 bits, so 0xFF123456 is delivered as 0x123456; a
                    // stencil value is widened to a full word.
                    uint32_t value = kind == 0x1801 ? m.depth[at + (size_t)column] & 0xFFFFFFu
                                                    : (uint32_t)m.stencil[at + (size_t)column];
                    std::memcpy(target + (std::size_t)column * 4, &value, 4);
                }
            }
        });
    });
    return QX4R_READ_PIXELS_DONE;
}

// ---- accessors ---------------------------------------------------------------------------------------

volatile uint32_t* DisplayDriver::ChannelWord(uint32_t offset, uint32_t channel) const
{
    // Each kind of channel word is an array indexed by channel: the byte offsets become a word
    // index, and the channel is added to it. Neither the range nor a missing shared area is
    // checked, so callers must ensure both.
    return sharedArea_ + (kChannelWordsOffset + offset) / 4 + channel;
}

volatile uint32_t* DisplayDriver::WindowChangedWord(uint32_t channel) const
{
    // Null for a channel out of range or when the shared area could not be allocated.
    return channel < QX4R_CHANNEL_COUNT && sharedArea_ ? ChannelWord(QX4R_WINDOW_CHANGED_OFFSET, channel) : nullptr;
}

volatile uint32_t* DisplayDriver::StateLostWord(uint32_t channel) const
{
    return channel < QX4R_CHANNEL_COUNT && sharedArea_ ? ChannelWord(QX4R_STATE_LOST_OFFSET, channel) : nullptr;
}

volatile uint32_t* DisplayDriver::CompletionWord(uint32_t channel) const
{
    // Completion words have their own offset from the start of the area, the same place the
    // constructor gave to the board.
    return channel < QX4R_CHANNEL_COUNT && sharedArea_ ? sharedArea_ + QX4R_COMPLETION_OFFSET / 4 + channel
                                                       : nullptr;
}

// Returns a copy made under the lock, so the numbers belong together even while other threads go
// on working.
DisplayCounters DisplayDriver::Counters() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

std::vector<RegisterWrite> DisplayDriver::LastRegisterBatch() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastBatch_;
}

std::vector<SubmissionRecord> DisplayDriver::Submissions() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy lists submissions from oldest to newest, limited to those still in the log.
    return std::vector<SubmissionRecord>(submissions_.begin(), submissions_.end());
}

uint32_t DisplayDriver::ChannelOf(uint32_t context) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = contexts_.find(context);
    // 0 stands both for an unknown context and for one that has no channel at present.
    return found == contexts_.end() ? 0 : found->second.channel;
}

std::size_t DisplayDriver::ContextCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return contexts_.size();
}

std::size_t DisplayDriver::BufferCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A buffer being freed still counts until the board is done with it and the queued work
    // removes its entry.
    return buffers_.size();
}

}  // namespace sim
