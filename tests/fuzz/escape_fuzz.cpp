// Escape fuzzer of the display driver: every OPENGL_CMD sub-command, the private registration
// escapes, OPENGL_GETINFO and QUERYESCSUPPORT, with random lengths and contents drawn from a pool
// of live and stale handles, contexts, buffers and addresses, on window, display and bogus DCs.
// No escape may crash or hang the workstation, an answer never exceeds the output length given,
// and afterwards a program that follows the rules still registers, draws a known frame exactly
// right and frees what it took.
#include "tests/fuzz/fuzz_workstation.h"

namespace {

// Boots one workstation and keeps it for the whole run, then hits it with a new series of
// malformed and half-valid escapes for each input seed. Input makes up to two contexts and two
// buffers properly, sends 1 to 60 escapes through OneEscape, waits for the board, lets Cleanup
// give back what is remembered, and ends with KnownProgram, which judges whether lasting damage
// was done. contexts_ and buffers_ tie these steps together: successful answers go into them,
// SomeWord draws from them for later escapes, and Cleanup empties them. A failed check ends the
// process through fuzz::Fail, so no step returns an error.
constexpr int kWidth = 40;
constexpr int kHeight = 30;

// Picked by index from the input's random stream, so adding or reordering entries changes what an
// older seed replays. A sub-command missing here would be reached just by a chance draw of
// SomeWord.
const uint32_t kSubCommands[] = {EscapeMakeCurrent,
                                 EscapeRegisterBatch,
                                 EscapeDeleteContext,
                                 EscapeReleaseContext,
                                 EscapeCreateContext,
                                 EscapeDescribeLayerPlane,
                                 EscapeGetLayerPalette,
                                 EscapeRealizeLayerPalette,
                                 EscapeSetLayerPalette,
                                 EscapeSwapLayerBuffers,
                                 EscapeWindowChangeSeen,
                                 EscapeReadPixels,
                                 EscapeGdiSyncOn,
                                 EscapeGdiSyncOff,
                                 EscapeListBitmapStorage,
                                 EscapeTextureLevelStorage,
                                 EscapeTextureResidencyView,
                                 EscapeTextureRelease,
                                 EscapeTextureResidency,
                                 EscapeTextureSpaceRelease,
                                 EscapeTexturePriority,
                                 EscapeShareTextures,
                                 EscapeTextureSpaceReleaseAnswered,
                                 EscapeNewBuffer,
                                 EscapeFreeBuffer,
                                 EscapeSubmit,
                                 EscapeSubmitDiscard,
                                 EscapeSubmitNoWait,
                                 EscapeSubmit46,
                                 EscapeSubmitReadBack};

class EscapeFuzzer {
public:
    EscapeFuzzer() : root_("escape-fuzz")
    {
        fuzz::Boot(workstation_, root_);
        client_ = std::make_unique<fuzz::Client>(workstation_);
        client_->Register();
        // The first two windows share format 1, and Input makes its proper contexts on those two.
        // The left edges fall at 20, 80, 140 and 200, which leaves 20 pixels between windows 40
        // wide.
        for (int format : {1, 1, 2, 3}) {
            windows_.push_back(fuzz::MakeWindow(20 + 60 * (int)windows_.size(), 30, kWidth, kHeight, format));
        }
        // Kept out of windows_, so that the pool does not offer its DC to the fuzzed escapes and
        // KnownProgram draws on a window they were not aimed at.
        known_ = fuzz::MakeWindow(400, 30, kWidth, kHeight, 1);
        heap_ = static_cast<uint32_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, QX4R_REGISTER_BATCH_BYTES));
        low_ = static_cast<uint32_t*>(standin::LowAlloc(QX4R_REGISTER_BATCH_BYTES));
        // Allocated and freed at once to obtain an address that was valid and no longer is.
        // SomeWord hands out words inside this block.
        void* hole = standin::LowAlloc(4096);
        standin::LowFree(hole, 4096);
        hole_ = Pack(hole);
    }
    ~EscapeFuzzer()
    {
        HeapFree(GetProcessHeap(), 0, heap_);
        standin::LowFree(low_, QX4R_REGISTER_BATCH_BYTES);
        // The client goes while the workstation is still up. Left to the implicit member
        // destruction, it would go after Shutdown.
        client_.reset();
        for (fuzz::Window& w : windows_) {
            fuzz::DestroyWindow(w);
        }
        fuzz::DestroyWindow(known_);
        workstation_.Shutdown();
    }

    void Input(uint64_t seed)
    {
        fuzz::Rng rng(seed);
        contexts_.clear();
        buffers_.clear();
        // A few things made the right way first, so that the fuzzed escapes reach past the checks
        // of their identifiers.
        for (int c = (int)rng.Range(0, 2); c > 0; --c) {
            fuzz::Window& w = windows_[rng.Below(2)];
            if (uint32_t context = client_->CreateContext(w.dc)) {
                contexts_.push_back(context);
                if (rng.Chance(70)) {
                    client_->MakeCurrent(w.dc, context);
                }
            }
        }
        for (int b = (int)rng.Range(0, 2); b > 0; --b) {
            std::vector<uint32_t> out;
            // An owner of 0 asks for a buffer tied to no context. It is used when no context
            // exists, and half the time otherwise.
            uint32_t owner = !contexts_.empty() && rng.Chance(50) ? contexts_[0] : 0;
            if (fuzz::Command(client_->displayDc(), EscapeNewBuffer, {client_->processHandle(), 4096, owner}, &out,
                              QX4R_NEW_BUFFER_ANSWER_WORDS) > 0) {
                fuzz::DmaBuffer buffer;
                // Word 0 of the answer is the buffer's packed address and the descriptor starts at
                // word 2. The capacity counts words: the 4096 bytes asked for are 1024.
                buffer.words = static_cast<volatile uint32_t*>(UnpackAddress32(out[0]));
                buffer.descriptor.assign(out.begin() + 2, out.end());
                buffer.capacity = 1024;
                buffers_.push_back(buffer);
            }
        }
        int escapes = (int)rng.Range(1, 60);
        for (int i = 0; i < escapes; ++i) {
            // Armed anew for each escape, so that a hang is reported against one call and not
            // against the sum of up to 60.
            fuzz::Bound bound(dog_, 20, "an escape");
            OneEscape(rng);
        }
        {
            // The watchdog holds a single deadline. This bound sits in its own scope so that it is
            // disarmed before KnownProgram arms another; nested bounds would overwrite each other,
            // and the end of the inner one would disarm both.
            fuzz::Bound bound(dog_, 20, "the board's work after the escapes");
            workstation_.board().WaitIdle();
        }
        Cleanup();
        KnownProgram();
    }

private:
    static uint32_t Pack(const void* address) { return fuzz::Pack(address); }

    // Five draws in eight give a real window, so that many escapes get past the check of the DC.
    // The rest split evenly between the display DC, a random value and null.
    HDC SomeDc(fuzz::Rng& rng)
    {
        switch (rng.Below(8)) {
        case 0: return client_->displayDc();
        case 1: return reinterpret_cast<HDC>((uintptr_t)rng.U32());
        case 2: return nullptr;
        default: return windows_[rng.Below(windows_.size())].dc;
        }
    }

    // A word from the pool of things the driver knows, things it knew, and noise.
    uint32_t SomeWord(fuzz::Rng& rng)
    {
        // Draws 12 and 13 both fall to the default, giving noise two times in 14. The empty checks
        // are needed because Pick on an empty vector would read element 0, which does not exist.
        switch (rng.Below(14)) {
        case 0: return contexts_.empty() ? 1 : rng.Pick(contexts_);
        case 1: return (uint32_t)rng.Range(0, 40);
        case 2: return client_->processHandle();
        case 3: return buffers_.empty() ? 1 : rng.Pick(buffers_).id();
        case 4: return buffers_.empty() ? 0 : Pack(const_cast<uint32_t*>(rng.Pick(buffers_).words));
        case 5: return Pack(windows_[rng.Below(windows_.size())].dc);
        case 6: return rng.Chance(50) ? Pack(heap_) : Pack(low_);
        // Stays word-aligned and within the freed 4096 bytes: the offsets run from 0 to 4092.
        case 7: return hole_ + 4 * (uint32_t)rng.Below(1024);
        case 8: return (uint32_t)rng.ExtremeInt();
        case 9: return (uint32_t)rng.Range(1, 3);  // pixel formats, layers
        case 10: return rng.Chance(50) ? 0x1800u + (uint32_t)rng.Below(3) : 0x404u + (uint32_t)rng.Below(2);
        case 11: return 1u << rng.Below(32);
        default: return rng.U32();
        }
    }

    // Writes a register batch whose three header words are each right four times in five, so that
    // the driver often gets as far as the entries. The batch must hold at least 30 words: with the
    // largest count, 11, the last write goes to word 29.
    void FillBatch(fuzz::Rng& rng, uint32_t* batch)
    {
        batch[0] = rng.Chance(80) ? QX4R_REGISTER_BATCH_CAPACITY : SomeWord(rng);
        batch[1] = rng.Chance(80) ? QX4R_REGISTER_BATCH_START : SomeWord(rng);
        uint32_t entries = (uint32_t)rng.Below(12);
        // The end offset in bytes, at 8 bytes for each pair of register and value. Three entries
        // give the start plus 24.
        batch[2] = rng.Chance(80) ? QX4R_REGISTER_BATCH_START + 8 * entries : SomeWord(rng);
        static const uint32_t registers[] = {812, 816, 1020, 0x100, 0};
        // Fills one pair more than the header declares, so that an end offset that is off still
        // meets fresh contents. Three entries write words 6 to 13.
        for (uint32_t e = 0; e < entries + 1; ++e) {
            batch[6 + 2 * e] = rng.Chance(80) ? rng.Pick(registers) : rng.U32();
            batch[7 + 2 * e] = SomeWord(rng);
        }
    }

    void OneEscape(fuzz::Rng& rng)
    {
        int escape;
        switch (rng.Below(10)) {
        case 0: escape = QX4R_ESCAPE_REGISTER_PROCESS; break;
        case 1: escape = QX4R_ESCAPE_UNREGISTER_PROCESS; break;
        case 2: escape = rng.Chance(50) ? OPENGL_GETINFO : QUERYESCSUPPORT; break;
        case 3: escape = (int)rng.U32(); break;
        // Six draws in ten end here, as this escape carries the sub-commands.
        default: escape = OPENGL_CMD; break;
        }
        std::vector<uint32_t> in((std::size_t)rng.Range(0, 300));
        for (uint32_t& word : in) {
            word = SomeWord(rng);
        }
        if (escape == OPENGL_CMD && !in.empty()) {
            in[0] = rng.Chance(92) ? rng.Pick(kSubCommands) : SomeWord(rng);
            if (in.size() > 1 && rng.Chance(70)) {
                in[1] = (uint32_t)rng.Below(4);
            }
            if (in[0] == EscapeRegisterBatch && rng.Chance(50)) {
                // The address of the filled batch is not put into the input here. It gets there
                // when SomeWord happens to draw it, so the escape may also meet the other batch
                // with contents from earlier.
                FillBatch(rng, rng.Chance(50) ? heap_ : low_);
            }
        }
        // Claimed lengths never exceed the memory handed over, as a program's own mistake would
        // fault in the program, not in the driver.
        int inBytes = (int)std::min<std::size_t>(in.size() * 4, (std::size_t)rng.Range(0, (int64_t)in.size() * 4 + 3));
        if (rng.Chance(5)) {
            inBytes = -(int)rng.Range(1, 100);
        }
        const void* input = rng.Chance(3) ? nullptr : in.data();
        // Half of the null inputs claim a length all the same, which tests the driver's handling
        // of a missing pointer.
        if (!input && rng.Chance(50)) {
            inBytes = (int)rng.Range(0, 100);
        }
        std::vector<uint32_t> out((std::size_t)rng.Range(0, 2200), 0xA5A5A5A5u);
        // Index of the first of 16 guard words behind the area offered for the answer. A non-null
        // output is claimed with at most canary * 4 bytes, so a change in the guard words is a
        // write beyond that area.
        std::size_t canary = out.size();
        out.resize(canary + 16, 0x5A5A5A5Au);
        int outBytes = (int)std::min<std::size_t>(canary * 4, (std::size_t)rng.Range(0, (int64_t)canary * 4));
        void* output = rng.Chance(5) ? nullptr : out.data();
        if (!output && rng.Chance(50)) {
            outBytes = (int)rng.Range(0, 5000);
        }
        HDC dc = SomeDc(rng);
        int result = ExtEscape(dc, escape, inBytes, reinterpret_cast<LPCSTR>(input), outBytes,
                               reinterpret_cast<LPSTR>(output));
        for (std::size_t i = canary; i < out.size(); ++i) {
            if (out[i] != 0x5A5A5A5Au) {
                fuzz::Fail("escape " + std::to_string(escape) + " wrote past the output length given");
            }
        }
        // Remember what the driver handed out, for later escapes to use and abuse.
        if (result > 0 && escape == OPENGL_CMD && in.size() >= 4 && output && outBytes >= 4) {
            if (in[0] == EscapeCreateContext) {
                contexts_.push_back(out[0]);
            } else if (in[0] == EscapeNewBuffer && outBytes >= (int)QX4R_NEW_BUFFER_ANSWER_WORDS * 4) {
                fuzz::DmaBuffer buffer;
                buffer.words = static_cast<volatile uint32_t*>(UnpackAddress32(out[0]));
                buffer.descriptor.assign(out.begin() + 2, out.begin() + QX4R_NEW_BUFFER_ANSWER_WORDS);
                // Descriptor word 1 is the size in bytes, so 4096 gives a capacity of 1024 words.
                // It is taken from the answer because the size asked for was itself random.
                buffer.capacity = buffer.descriptor[1] / 4;
                buffers_.push_back(buffer);
                // Fill it with commands, plausible or not, for a later submission.
                for (uint32_t w = 1; w < std::min<uint32_t>(buffer.capacity, 64); ++w) {
                    buffer.words[w] = rng.Chance(50) ? GpMakeHeader((uint32_t)rng.Below(32), 1, GpCode_Flush)
                                                     : rng.U32();
                }
                // Word 0 is stored last, once the words behind it are in place, and it is always a
                // header, so that a later submission starts with something that can be parsed.
                SharedWordStore(buffer.words, GpMakeHeader((uint32_t)rng.Below(32), 0, GpCode_Flush));
            }
        }
    }

    // What the fuzzed escapes left behind is given back, as a program's detach would.
    void Cleanup()
    {
        // A fuzzed escape may already have deleted some of these contexts, so the result is
        // ignored.
        for (uint32_t context : contexts_) {
            client_->DeleteContext(context);
        }
        // A buffer may have been freed by a fuzzed escape already (then its memory is gone and
        // the free is refused); the driver waits for the board before it frees one.
        for (fuzz::DmaBuffer& buffer : buffers_) {
            client_->Free(buffer);
        }
        contexts_.clear();
        buffers_.clear();
    }

    void KnownProgram()
    {
        fuzz::Bound bound(dog_, 20, "the known program");
        // A fuzzed escape may have unregistered the process or left it registered. Registration
        // has to succeed from either state.
        if (!client_->Register()) {
            fuzz::Fail("a correct registration was refused");
        }
        uint32_t context = client_->CreateContext(known_.dc);
        // A context of 0 skips MakeCurrent, so a failure of either call shows up as channel 0.
        uint32_t channel = context ? client_->MakeCurrent(known_.dc, context) : 0;
        if (!channel) {
            fuzz::Fail("a correct context was refused");
        }
        fuzz::DmaBuffer& buffer = client_->NewBuffer(4096, context);
        // Cleared before the submission, since clearing it afterwards could erase what the
        // submission writes there.
        SharedWordStore(workstation_.display().CompletionWord(channel), 0);
        if (client_->Submit(known_.dc, buffer, fuzz::KnownFrameCommands(channel, kWidth, kHeight), context) <= 0) {
            fuzz::Fail("a correct submission was refused");
        }
        // An accepted submission may still be running on the board. Reading the pixels before it
        // is idle could catch an unfinished frame.
        workstation_.board().WaitIdle();
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        workstation_.display().ReadWindowPixels(known_.window, sim::FrameBuffer::Back, &rgba, &width, &height);
        fuzz::CheckKnownFrame(rgba, width, height, "the known program");
        // The buffer is freed once it is no longer in use, and before the context that owns it is
        // deleted.
        fuzz::Client::WaitFree(buffer);
        client_->Free(buffer);
        client_->DeleteContext(context);
        client_->ForgetFreed();
    }

    // Declared before workstation_, and so destroyed after it, because the workstation is booted
    // on this root.
    fuzz::TempRoot root_;
    sim::Workstation workstation_;
    std::unique_ptr<fuzz::Client> client_;
    std::vector<fuzz::Window> windows_;
    fuzz::Window known_;
    uint32_t* heap_ = nullptr;
    uint32_t* low_ = nullptr;
    uint32_t hole_ = 0;
    std::vector<uint32_t> contexts_;
    std::vector<fuzz::DmaBuffer> buffers_;
    fuzz::Watchdog dog_;
};

}  // namespace

int main(int argc, char** argv)
{
    // The fuzzer object lives across inputs, so driver state and batch contents carry over from
    // one to the next, while a replay runs its input on a freshly booted workstation.
    return fuzz::Main<EscapeFuzzer>("qx4r_fuzz_escape", argc, argv);
}
