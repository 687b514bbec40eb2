// Command-buffer fuzzer of the board: random and mutated GP command buffers go through the real
// submission path (the display driver's buffers and submission escapes, the board's DMA engine,
// the firmware model). The board must finish every buffer within a bound, whatever it holds,
// and afterwards draw the next correct frame exactly right, with no error bit left behind.
#include "tests/fuzz/fuzz_workstation.h"

namespace {

// One row of the command table: a GP command code and the bounds of its data word count. Random
// draws counts between the two bounds most of the time and goes outside them on purpose in the
// rest.
struct CommandShape {
    uint32_t code;
    uint32_t fewest;
    uint32_t most;
};

// Expands the shared command list into rows by giving GP_COMMAND a meaning just for the include.
// The name and meaning columns are dropped. A command added to that list is picked up by Random
// without a change here. The vector is built on the first call and shared after that.
const std::vector<CommandShape>& Shapes()
{
    static const std::vector<CommandShape> shapes = {
#define GP_COMMAND(code, name, fewest, most, meaning) {code, fewest, most},
#include "gp_commands.inc"
#undef GP_COMMAND
    };
    return shapes;
}

constexpr int kWidth = 48;
constexpr int kHeight = 32;

// Input does not rebuild the workstation, so whatever a fuzzed buffer leaves in the board is still
// there for the known frames that follow and for a later Input on the same object.
class GpFuzzer {
public:
    GpFuzzer() : root_("gp-fuzz")
    {
        fuzz::Boot(workstation_, root_);
        client_ = std::make_unique<fuzz::Client>(workstation_);
        if (!client_->Register()) {
            fuzz::Fail("registration refused");
        }
        // Two programs: the one whose buffers are fuzzed and a bystander whose frame must be right.
        fuzzed_ = fuzz::MakeWindow(40, 40, kWidth, kHeight);
        bystander_ = fuzz::MakeWindow(200, 40, kWidth, kHeight);
        fuzzedContext_ = client_->CreateContext(fuzzed_.dc);
        bystanderContext_ = client_->CreateContext(bystander_.dc);
        fuzzedChannel_ = client_->MakeCurrent(fuzzed_.dc, fuzzedContext_);
        bystanderChannel_ = client_->MakeCurrent(bystander_.dc, bystanderContext_);
        if (!fuzzedChannel_ || !bystanderChannel_) {
            fuzz::Fail("no GP channels");
        }
        // Input picks a buffer by b % 3, so a fourth submission (b = 3) lands in buffer 0 again,
        // with no wait for the board in between.
        for (int i = 0; i < 3; ++i) {
            buffers_.push_back(&client_->NewBuffer(16384));
        }
        // The bystander has a buffer of its own, so its frame does not pass through memory that
        // held fuzzed words.
        known_ = &client_->NewBuffer(4096, bystanderContext_);
    }
    ~GpFuzzer()
    {
        // The client was made from the workstation, so it must go before Shutdown. Left to member
        // destruction, it would go only after this body had run.
        client_.reset();
        fuzz::DestroyWindow(fuzzed_);
        fuzz::DestroyWindow(bystander_);
        workstation_.Shutdown();
    }

    void Input(uint64_t seed)
    {
        // The random choices of an input all come from this one generator, so adding, removing or
        // reordering a draw changes what an existing seed produces.
        fuzz::Rng rng(seed);
        int buffers = (int)rng.Range(1, 4);
        for (int b = 0; b < buffers; ++b) {
            std::vector<uint32_t> words = rng.Chance(30) ? Mutated(rng) : Random(rng);
            // EscapeSubmit stands twice to be drawn twice as often as each of the others.
            static const uint32_t subs[] = {EscapeSubmit, EscapeSubmit, EscapeSubmitNoWait, EscapeSubmit46,
                                            EscapeSubmitReadBack, EscapeSubmitDiscard};
            fuzz::Bound bound(dog_, 20, "a fuzzed command buffer");
            // The result is dropped because a refused fuzzed buffer is no failure here.
            // KnownFrame, in contrast, insists on a result above 0.
            client_->Submit(fuzzed_.dc, *buffers_[b % buffers_.size()], words, fuzzedContext_, rng.Pick(subs));
        }
        {
            fuzz::Bound bound(dog_, 20, "the board's work on the fuzzed buffers");
            // Waiting here keeps leftover work from writing a completion word after KnownFrame has
            // cleared it, which would blame the good frame for the fuzzed one. The braces end this
            // bound before KnownFrame opens its own on the same watchdog.
            workstation_.board().WaitIdle();
        }
        // The bystander draws first, while the fuzzed program's state is still as the input left
        // it.
        KnownFrame(bystander_, bystanderContext_, bystanderChannel_, "the bystander's frame");
        // The fuzzed program starts over with a first upload and must draw right too.
        KnownFrame(fuzzed_, fuzzedContext_, fuzzedChannel_, "the fuzzed program's next frame");
    }

private:
    uint32_t Channel(fuzz::Rng& rng) const
    {
        // Of 100 headers about 85 name the fuzzed channel. The other 15 name a random one, which
        // can be the bystander's, so interference between channels is tried too.
        if (rng.Chance(85)) {
            return fuzzedChannel_;
        }
        return rng.Chance(70) ? (uint32_t)rng.Below(32) : (uint32_t)rng.Below(128);
    }

    uint32_t DataWord(fuzz::Rng& rng)
    {
        switch (rng.Below(6)) {
        case 0: return (uint32_t)rng.Below(20);
        case 1:
        case 2: return fuzz::FloatWord(rng.ExtremeFloat());
        // Plausible window coordinates: -4 to 60 reaches past both sides of the 48 by 32 window,
        // and the half puts some on pixel centres, such as 12.5.
        case 3: return fuzz::FloatWord((float)rng.Range(-4, 60) + (rng.Chance(50) ? 0.5f : 0.0f));
        case 4: return (uint32_t)rng.ExtremeInt();
        default: return rng.U32();
        }
    }

    void Command(fuzz::Rng& rng, std::vector<uint32_t>& out, uint32_t code, uint32_t count)
    {
        // The header's count always matches the data words appended after it. Callers rely on this
        // layout when they patch a word afterwards: the last data word is out.back() and the first
        // is out[out.size() - count].
        out.push_back(GpMakeHeader(Channel(rng), count, code));
        for (uint32_t i = 0; i < count; ++i) {
            out.push_back(DataWord(rng));
        }
    }

    // Commands from the table with counts and data that are mostly plausible, in runs that reach
    // the firmware's deeper states: primitives with their vertices, host runs of spans and
    // fragments, stipple runs.
    std::vector<uint32_t> Random(fuzz::Rng& rng)
    {
        std::vector<uint32_t> out;
        std::size_t limit = (std::size_t)rng.Range(1, 3000);
        const auto& shapes = Shapes();
        // The limit is tested only between runs, so the last run can take the buffer past it.
        while (out.size() < limit) {
            // Out of 100 draws, 20 give a primitive, 8 a host run, 3 a stipple run, 62 a single
            // table command, 4 a random code and 3 a bare word.
            uint32_t pick = (uint32_t)rng.Below(100);
            if (pick < 20) {
                uint32_t primitive = rng.Chance(90) ? (uint32_t)rng.Pick({1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 17u})
                                                    : (uint32_t)rng.Below(20);
                Command(rng, out, GpCode_Begin, 1);
                out.back() = primitive;
                int vertices = (int)rng.Range(0, 12);
                for (int v = 0; v < vertices; ++v) {
                    static const uint32_t vertexCodes[] = {GpCode_Vertex2, GpCode_Vertex3, GpCode_Vertex4};
                    uint32_t code = rng.Pick(vertexCodes);
                    Command(rng, out, code, code == GpCode_Vertex2 ? 2 : code == GpCode_Vertex3 ? 3 : 4);
                    if (rng.Chance(20)) {
                        Command(rng, out, GpCode_Color4, 4);
                    }
                }
                // One primitive in ten stays open, so the commands after it, perhaps another
                // Begin, arrive inside it.
                if (rng.Chance(90)) {
                    Command(rng, out, GpCode_End, 1);
                }
            } else if (pick < 28) {
                Command(rng, out, GpCode_Begin, 1);
                out.back() = rng.Chance(80) ? 15 : 14;
                int pieces = (int)rng.Range(0, 40);
                for (int p = 0; p < pieces; ++p) {
                    // The pieces come in random order, so a pixel can arrive before any span
                    // start.
                    static const uint32_t hostCodes[] = {GpCode_SpanStart, GpCode_SpanPixel, GpCode_SpanPixel,
                                                         GpCode_SpanIndex, GpCode_Fragment, GpCode_FragmentIndex,
                                                         GpCode_PixelPosition};
                    uint32_t code = rng.Pick(hostCodes);
                    const CommandShape* shape = nullptr;
                    for (const CommandShape& s : shapes) {
                        if (s.code == code) {
                            shape = &s;
                        }
                    }
                    Command(rng, out, code, shape ? shape->fewest : 1);
                }
                Command(rng, out, GpCode_End, 1);
            } else if (pick < 31) {
                for (int q = 0; q < 4; ++q) {
                    // Each of the four commands draws its own channel, so only about half of the
                    // runs (0.85 to the fourth power, 0.52) are sent wholly to the fuzzed channel
                    // by the main draw.
                    Command(rng, out, GpCode_PolygonStipple, 8);
                }
            } else if (pick < 93) {
                const CommandShape& s = rng.Pick(shapes);
                uint32_t count = rng.Chance(90) ? (uint32_t)rng.Range(s.fewest, s.most) : (uint32_t)rng.Below(16);
                Command(rng, out, s.code, count);
                // Enumerant-like first words are the interesting ones.
                if (count > 0 && rng.Chance(60)) {
                    // With 10 words in all and a count of 3 this is index 7, just after the header
                    // at 6. A count of 0 would index past the end, hence the test above.
                    out[out.size() - count] = (uint32_t)rng.Below(rng.Chance(80) ? 16 : 70);
                }
            } else if (pick < 97) {
                // A code the table does not know.
                Command(rng, out, (uint32_t)(rng.Below(512) << 7) | (rng.Chance(20) ? (uint32_t)rng.Below(128) : 0),
                        (uint32_t)rng.Below(16));
            } else {
                out.push_back(rng.U32());  // a word that is likely no header
            }
        }
        return out;
    }

    // A good frame with a few words changed, cut or repeated.
    std::vector<uint32_t> Mutated(fuzz::Rng& rng)
    {
        std::vector<uint32_t> out = fuzz::KnownFrameCommands(fuzzedChannel_, kWidth, kHeight);
        int edits = (int)rng.Range(1, 8);
        for (int e = 0; e < edits && !out.empty(); ++e) {
            std::size_t at = rng.Below(out.size());
            switch (rng.Below(5)) {
            case 0: out[at] ^= 1u << rng.Below(32); break;
            case 1: out[at] = DataWord(rng); break;
            // Cutting at 0 would empty the buffer, so one word is kept.
            case 2: out.resize(std::max<std::size_t>(1, at)); break;
            case 3: out.insert(out.begin() + (long)at, out.begin(), out.begin() + (long)std::min(at, (std::size_t)40)); break;
            default: out[at] = rng.U32(); break;
            }
        }
        return out;
    }

    void KnownFrame(const fuzz::Window& window, uint32_t context, uint32_t channel, const std::string& what)
    {
        volatile uint32_t* completion = workstation_.display().CompletionWord(channel);
        // Cleared before the submission, so the bits read afterwards belong to this frame and not
        // to earlier fuzzed work.
        SharedWordStore(completion, 0);
        std::vector<uint32_t> words = fuzz::KnownFrameCommands(channel, kWidth, kHeight);
        // The fuzzed program reuses buffer 0, which has just carried fuzzed words.
        fuzz::DmaBuffer& buffer = context == bystanderContext_ ? *known_ : *buffers_[0];
        {
            fuzz::Bound bound(dog_, 20, what);
            if (client_->Submit(window.dc, buffer, words, context) <= 0) {
                fuzz::Fail(what + ": the submission was refused");
            }
            workstation_.board().WaitIdle();
        }
        uint32_t bits = SharedWordLoad(completion);
        // The whole word is compared, not just the finished bit, so an error bit set beside it
        // fails the frame as well.
        if (bits != QX4R_COMPLETION_FINISHED) {
            fuzz::Fail(what + ": completion word " + std::to_string(bits) + " after a correct frame");
        }
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        if (!workstation_.display().ReadWindowPixels(window.window, sim::FrameBuffer::Back, &rgba, &width, &height)) {
            fuzz::Fail(what + ": no pixels");
        }
        fuzz::CheckKnownFrame(rgba, width, height, what);
    }

    // Members are destroyed in reverse order, so the temporary root outlives the workstation that
    // was booted from it.
    fuzz::TempRoot root_;
    sim::Workstation workstation_;
    std::unique_ptr<fuzz::Client> client_;
    fuzz::Window fuzzed_, bystander_;
    uint32_t fuzzedContext_ = 0, bystanderContext_ = 0;
    uint32_t fuzzedChannel_ = 0, bystanderChannel_ = 0;
    std::vector<fuzz::DmaBuffer*> buffers_;
    fuzz::DmaBuffer* known_ = nullptr;
    fuzz::Watchdog dog_;
};

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::Main<GpFuzzer>("qx4r_fuzz_gp", argc, argv);
}
