// The firmware model's command interpreter: per-channel state from every state command, the
// current attributes and their read-back, Begin/End brackets for the GP path and the host path,
// clears, registers written by the display driver, and the completion word's error bits.
#include "sim/board/firmware.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "escape.h"
#include "shared_word.h"
#include "sim/board/firmware_internal.h"
#include "sim/board/firmware_parallel.h"

namespace sim {

using namespace fw;

namespace fw {

// Gives a channel its starting state. UploadStart assigns a fresh ChannelState over a channel in
// use, so a value set here is also what that command resets it to.
ChannelState::ChannelState()
{
    LoadIdentity(&modelview);
    LoadIdentity(&projection);
    LoadIdentity(&texture);
    LoadIdentity(&composite);
    LoadIdentity(&normalMatrix);
    // The product and the inverse of identity matrices are identities too, so the derived matrices
    // loaded above already fit and need no update before first use.
    compositeStale = normalStale = false;
    // Light 0 alone gets white diffuse and specular colours here, alpha included, as OpenGL's
    // initial state has it.
    for (int i = 0; i < 4; ++i) {
        lights[0].diffuse[i] = 1;
        lights[0].specular[i] = 1;
    }
    std::fill(std::begin(polygonStipple), std::end(polygonStipple), 0xFFFFFFFFu);
    // GL_DITHER is the one capability that starts enabled.
    enables = 1ull << GpCapDither;
}

}  // namespace fw

namespace {

// The commands of a host run, which draw with the run's pipe.
constexpr bool IsRunCommand(uint32_t code)
{
    switch (code) {
    case GpCode_Fragment:
    case GpCode_FragmentIndex:
    case GpCode_SpanStart:
    case GpCode_SpanPixel:
    case GpCode_SpanIndex:
    case GpCode_PixelPosition:
        return true;
    default:
        return false;
    }
}

// What the interpreter checks of every command before it looks at the command itself, by code /
// 128: whether the code is one of the command table's, its data-word counts, and whether it
// belongs to a host run.
struct CommandRule {
    bool known = false;
    bool run = false;
    uint16_t counts = 0;  // bit n: n data words are right (none for an unknown code)
};

constexpr uint16_t CountsFrom(uint32_t fewest, uint32_t most)
{
    uint16_t counts = 0;
    for (uint32_t n = fewest; n <= most && n < 16; ++n) {
        counts |= (uint16_t)(1u << n);
    }
    return counts;
}

// Codes are multiples of 128 below 0x10000; a header can carry larger ones, which are unknown.
constexpr uint32_t kCodeSlots = 512;

struct RuleTable {
    CommandRule rules[kCodeSlots];
};

constexpr RuleTable MakeRuleTable()
{
    RuleTable table{};
#define GP_COMMAND(code, name, fewest, most, meaning) \
    table.rules[(code) >> 7] = CommandRule{true, IsRunCommand(code), CountsFrom(fewest, most)};
#include "gp_commands.inc"
#undef GP_COMMAND
    return table;
}

// Made by the compiler: nothing to construct or guard when the first command comes.
constexpr RuleTable kRules = MakeRuleTable();
constexpr CommandRule kUnknownCommand{};

inline const CommandRule& RuleOf(uint32_t code)
{
    uint32_t slot = code >> 7;
    return (code & 0x7F) == 0 && slot < kCodeSlots ? kRules.rules[slot] : kUnknownCommand;
}

// The commands the board's walk may hand over as runs (FirmwareExecutor::ExecuteAttributeRun),
// each of one count of data words, by what the run does with it.
enum class RunKind : uint8_t {
    None,
    Colour3,
    Colour4,
    Normal,
    TexCoord1,
    TexCoord2,
    TexCoord3,
    TexCoord4,
    Index,
    EdgeFlag,
    Vertex2,
    Vertex3,
    Vertex4,
};

constexpr RunKind RunKindOf(uint32_t code)
{
    switch (code) {
    case GpCode_Color3: return RunKind::Colour3;
    case GpCode_Color4: return RunKind::Colour4;
    case GpCode_Normal: return RunKind::Normal;
    case GpCode_TexCoord1: return RunKind::TexCoord1;
    case GpCode_TexCoord2: return RunKind::TexCoord2;
    case GpCode_TexCoord3: return RunKind::TexCoord3;
    case GpCode_TexCoord4: return RunKind::TexCoord4;
    case GpCode_Index: return RunKind::Index;
    case GpCode_EdgeFlag: return RunKind::EdgeFlag;
    case GpCode_Vertex2: return RunKind::Vertex2;
    case GpCode_Vertex3: return RunKind::Vertex3;
    case GpCode_Vertex4: return RunKind::Vertex4;
    default: return RunKind::None;
    }
}

// The bits of a header, once its channel's bits are taken off, that a well-formed header of a
// run's command has as its entry's `form` says: the count (bits 31-28), bit 27, bits 26-19 (beyond
// the code table), bits 9-8 (an engine block's) and 7-0 (channel and bits 2-0, never set).
constexpr uint32_t kRunFormBits = 0xFFF803FFu;

// A run's command: its kind, the one count of data words the command table allows it and the
// form a header of it has in kRunFormBits (for a code that is no run's, a bit outside them, which
// no header matches).
struct RunEntry {
    uint32_t form = 1u << 10;
    RunKind kind = RunKind::None;
    uint8_t words = 0xFF;
};

struct RunTable {
    RunEntry entries[kCodeSlots];
};

constexpr RunTable MakeRunTable()
{
    RunTable table{};
    for (uint32_t slot = 0; slot < kCodeSlots; ++slot) {
        const CommandRule& rule = kRules.rules[slot];
        RunKind kind = RunKindOf(slot << 7);
        if (kind != RunKind::None && rule.known && std::has_single_bit(rule.counts)) {
            uint32_t words = (uint32_t)std::countr_zero(rule.counts);
            table.entries[slot] = RunEntry{words << 28, kind, (uint8_t)words};
        }
    }
    return table;
}

constexpr RunTable kRunTable = MakeRunTable();

// Every code the walk offers as a run has its entry, and none other.
constexpr bool RunTableMatchesTheWalk()
{
    for (uint32_t slot = 0; slot < kCodeSlots; ++slot) {
        if ((kRunTable.entries[slot].kind != RunKind::None) != IsAttributeRunCode(slot << 7)) {
            return false;
        }
    }
    return true;
}
static_assert(RunTableMatchesTheWalk());

// The most data words a run's command takes.
constexpr uint32_t MostRunWords()
{
    uint32_t most = 0;
    for (const RunEntry& entry : kRunTable.entries) {
        if (entry.kind != RunKind::None) {
            most = std::max<uint32_t>(most, entry.words);
        }
    }
    return most;
}
constexpr std::ptrdiff_t kMostRunWords = MostRunWords();

// The entry of a header of the run's channel (`own`: that channel's bits of a header) with the
// count its code takes: null for another channel's header, a malformed one (bits 27 and 2-0 are
// never set, bits 9-8 are those of an engine block), a code beyond the table (bits 26-19) or
// another count. One comparison with the entry's form tests all of it.
inline const RunEntry* RunEntryOfHeader(uint32_t header, uint32_t own)
{
    uint32_t key = header ^ own;
    const RunEntry& entry = kRunTable.entries[(key >> 10) & (kCodeSlots - 1)];
    return (key & kRunFormBits) == entry.form ? &entry : nullptr;
}

inline float F(uint32_t word)
{
    // Reinterprets the bits and converts nothing: the word 0x3F800000 becomes 1.0f, where a cast
    // would give 1065353216.0f.
    return std::bit_cast<float>(word);
}

inline uint32_t W(float value)
{
    return std::bit_cast<uint32_t>(value);
}

inline int16_t Low16(uint32_t word)
{
    // Packed positions are signed halves, y above x. The word 0xFFFE0003 gives x = 3 here and y =
    // -2 from High16, so pixels off the frame's edge keep their true coordinates.
    return (int16_t)(word & 0xFFFF);
}

inline int16_t High16(uint32_t word)
{
    return (int16_t)(word >> 16);
}

// Colours arrive blue, green, red, alpha. Word: a data word copied out of the buffer, or one
// read from it in place (as the runs of attribute commands do).
// Stored at once: the vertex that follows reads the four as one, which four separate stores would
// keep waiting until they had all retired.
template <typename Word>
inline void ColourFromBgra(const Word* data, uint32_t count, float out[4])
{
    Store4(out, Float4{F(data[2]), F(data[1]), F(data[0]), count > 3 ? F(data[3]) : 1.0f});
}

// The other current attributes and a vertex's object point from their commands' words, for the
// interpreter and for the runs alike.
template <typename Word>
inline void TexCoordFrom(const Word* data, uint32_t count, float out[4])
{
    float t[4] = {0, 0, 0, 1};
    for (uint32_t i = 0; i < count; ++i) {
        t[i] = F(data[i]);
    }
    std::memcpy(out, t, sizeof(t));
}

template <typename Word>
inline void NormalFrom(const Word* data, float out[3])
{
    for (int i = 0; i < 3; ++i) {
        out[i] = F(data[i]);
    }
}

// z 0 and w 1 where the command leaves them out.
template <typename Word>
inline void ObjectFrom(const Word* data, uint32_t count, float object[4])
{
    object[0] = F(data[0]);
    object[1] = F(data[1]);
    object[2] = count > 2 ? F(data[2]) : 0.0f;
    object[3] = count > 3 ? F(data[3]) : 1.0f;
}

// An edge flag's word is 0 or 1; anything else is a bad enumerant, which sets nothing (false).
inline bool EdgeFlagFrom(uint32_t word, bool* flag)
{
    if (word > 1) {
        return false;
    }
    *flag = word != 0;
    return true;
}

void LoadRows(Matrix* m, const uint32_t* data, int firstRow)
{
    // The words come row by row while Matrix is stored by columns, and one command brings only two
    // rows. With firstRow 2, data[5] is row 1, column 1 of the command and lands in element 1 * 4
    // + 2 + 1 = 7.
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 4; ++c) {
            (*m)[c * 4 + firstRow + r] = F(data[r * 4 + c]);
        }
    }
}

}  // namespace

// A host fragment's colour as its words carry it: blue, green, red, alpha for RGBA, the index alone
// in colour-index mode.
inline void HostColour(bool rgba, const uint32_t* words, float colour[4])
{
    // The caller's flag comes from the command code, not from the window, because the code settles
    // how many words there are. An index command carries one colour word, so words[1] to words[3]
    // must not be read for it.
    if (rgba) {
        colour[0] = F(words[2]);
        colour[1] = F(words[1]);
        colour[2] = F(words[0]);
        colour[3] = F(words[3]);
    } else {
        colour[0] = F(words[0]);
        colour[1] = colour[2] = colour[3] = 0;
    }
}

struct FirmwareExecutor::Impl {
    ChannelWindowSource source;
    SharedWords shared;
    std::unique_ptr<ChannelState[]> channels{new ChannelState[32]};
    // Windows are looked up in two stages: the source is asked first, and fixed, filled by
    // SetChannelWindow, stands in when there is no source or it declines. The answer stays in
    // windows for as long as windowFresh is set.
    ChannelWindow fixed[32];
    ChannelWindow windows[32];
    bool windowFresh[32] = {};

    // Texture uploads: drawing-engine blocks are taken after a TexelDownload in the same buffer
    // and write into the selected texture page.
    bool downloadOpen = false;
    // Set by a block written to kTexturePageRegister and kept from buffer to buffer, unlike
    // downloadOpen. Its value stays below kTexturePages because EngineBlock checks it before
    // storing.
    uint32_t texturePage = 0;

    // The geometry processors that draw what this front end sets up.
    GpProcessors processors;

    // Fragments of one host run are many; their pipe and its writer are resolved once per run.
    Pipe runPipe;
    FragmentWriter runWriter = nullptr;
    // Must be cleared wherever something the pipe was prepared from changes: channel state,
    // window, or the start and end of a run. Otherwise later fragments would be drawn with the old
    // settings.
    bool runPipeValid = false;
    uint32_t runPipeChannel = 0;

    // Inside the board's walk of a buffer, whose raster calls all go to `processors`.
    bool walking = false;
    uint64_t attributeRunCommands = 0;

    void Error(uint32_t channel, uint32_t bit)
    {
        // Bits are ORed in, so several errors add up and a completion bit already in the word
        // survives. Without completion words the error is dropped.
        if (shared.completion && channel < 32) {
            SharedWordOr(shared.completion + channel, bit);
        }
    }

    const ChannelWindow& Window(uint32_t channel)
    {
        // Asks for the window at most once until the cache is invalidated, so the commands of a
        // buffer see one consistent window. The channel indexes the arrays directly, so callers
        // must have checked that it is below 32.
        if (!windowFresh[channel]) {
            ChannelWindow window;
            if (source && source(channel, &window)) {
                windows[channel] = window;
            } else {
                windows[channel] = fixed[channel];
            }
            windowFresh[channel] = true;
        }
        return windows[channel];
    }

    const Pipe& RunPipe(uint32_t channel, FrameMemories& memories)
    {
        // One pipe serves one channel at a time, so a run on another channel prepares it anew. The
        // processors' context is closed before the pipe is overwritten, and the writer is chosen
        // after it because it depends on the finished pipe.
        if (!runPipeValid || runPipeChannel != channel) {
            processors.CloseContext();
            PreparePipe(channels[channel], Window(channel), memories, &runPipe);
            runWriter = ChooseFragmentWriter(runPipe);
            runPipeValid = true;
            runPipeChannel = channel;
        }
        return runPipe;
    }

    void WriteBlock(uint32_t channel, const uint32_t* words, uint32_t count)
    {
        if (!shared.readBackBlocks) {
            return;
        }
        // Word 0 of each block belongs to the fence counter, so the payload starts at word 1. A
        // 128-byte block has 32 words, which leaves room for 31; the loop stops there even if
        // count is larger.
        volatile uint32_t* block = shared.readBackBlocks + channel * (QX4R_CHANNEL_BLOCK_BYTES / 4);
        for (uint32_t i = 0; i < count && i + 1 < QX4R_CHANNEL_BLOCK_BYTES / 4; ++i) {
            SharedWordStore(block + 1 + i, words[i]);
        }
    }

    void StateReadBack(uint32_t channel, uint32_t selector);
    bool StateCommand(ChannelState& s, uint32_t channel, uint32_t code, const uint32_t* d, uint32_t n);
    // Inlined into the executor's entries: one call less per command.
    [[gnu::always_inline]] inline void Execute(FrameMemories& memories, uint32_t channel, uint32_t code,
                                               const uint32_t* d, uint32_t n);
    [[gnu::noinline]] void Command(FrameMemories& memories, uint32_t channel, ChannelState& s, uint32_t code,
                                   const uint32_t* d, uint32_t n, bool hostRun);
    template <typename Word>
    void SpanPixels(FrameMemories& memories, uint32_t channel, ChannelState& s, uint32_t code, const Word* d,
                    uint32_t stride, uint32_t commands);
    void ApplyColourMaterial(ChannelState& s);

    // A vertex of the open primitive (neither outside one nor in a host run). `plain`: the
    // caller found the state PlainVertexState's.
    [[gnu::always_inline]] inline void Vertex(FrameMemories& memories, uint32_t channel, ChannelState& s,
                                              const ChannelWindow& window, const float object[4], bool plain = false)
    {
        // With several processors the vertex may wait for a processor to transform it.
        if (!processors.KeepVertex(channel, s, object, window.rgba)) {
            if (plain) {
                PlainVertexCommand(s, object);
            } else {
                VertexCommand(s, object, window.rgba);
            }
        }
        processors.PrimitiveGrew(channel, s, window, memories);
    }
    CommandExecutor::RunTaken AttributeRun(FrameMemories& memories, uint32_t channel, ChannelState& s,
                                           uint32_t header, const volatile uint32_t* d, uint32_t left);
};

// Gathers the state a selector names and hands it to WriteBlock: 0 for the current attributes, 1
// for the raster position, 2 and 3 for the two materials. The host learns that the words have
// arrived from a later ReadBackFence, not from this command.
void FirmwareExecutor::Impl::StateReadBack(uint32_t channel, uint32_t selector)
{
    ChannelState& s = channels[channel];
    // Sized for the longest reply, a material: four colours of four words, the shininess and three
    // indexes make 20. The zero fill matters for selector 0, which leaves word 8 unset.
    uint32_t words[20] = {};
    switch (selector) {
    case 0:
        words[0] = W(s.normal[0]);
        words[1] = W(s.normal[1]);
        words[2] = W(s.normal[2]);
        // Colours go back in the order they arrive, blue, green, red, alpha, while the state holds
        // red first.
        words[3] = W(s.colour[2]);
        words[4] = W(s.colour[1]);
        words[5] = W(s.colour[0]);
        words[6] = W(s.colour[3]);
        words[7] = W(s.index);
        for (int i = 0; i < 4; ++i) {
            words[9 + i] = W(s.texCoord[i]);
        }
        WriteBlock(channel, words, 13);
        break;
    case 1:
        words[0] = W(s.rasterWindow[0]);
        words[1] = W(s.rasterWindow[1]);
        words[2] = W(s.rasterWindow[2]);
        words[3] = s.rasterValid ? 1 : 0;
        WriteBlock(channel, words, 4);
        break;
    case 2:
    case 3: {
        const MaterialState& m = s.materials[selector - 2];
        const float* colours[4] = {m.ambient, m.diffuse, m.specular, m.emission};
        for (int c = 0; c < 4; ++c) {
            words[c * 4 + 0] = W(colours[c][2]);
            words[c * 4 + 1] = W(colours[c][1]);
            words[c * 4 + 2] = W(colours[c][0]);
            words[c * 4 + 3] = W(colours[c][3]);
        }
        words[16] = W(m.shininess);
        words[17] = W(m.indexes[0]);
        words[18] = W(m.indexes[1]);
        words[19] = W(m.indexes[2]);
        WriteBlock(channel, words, 20);
        break;
    }
    default:
        Error(channel, QX4R_COMPLETION_INVALID_ENUM);
        break;
    }
}

// Called after each change that can affect tracking: a new colour, a new material, a new
// ColorMaterial setting, or the capability being switched on. A new command that changes one of
// these must call it too.
void FirmwareExecutor::Impl::ApplyColourMaterial(ChannelState& s)
{
    if (s.Enabled(GpCapColorMaterial)) {
        TrackColour(s, s.colour);
    }
}

namespace {

// Boolean words of the state commands are 0 or 1.
inline bool IsBoolean(uint32_t word)
{
    return word <= 1;
}

bool FaceMask(uint32_t face, uint32_t* mask)
{
    // The face number doubles as the mask: 1 selects entry 0, 2 selects entry 1, and 3 selects
    // both.
    if (face < 1 || face > 3) {
        return false;
    }
    *mask = face;
    return true;
}

}  // namespace

// State commands; false for a bad enumerant (nothing changes then).
bool FirmwareExecutor::Impl::StateCommand(ChannelState& s, uint32_t channel, uint32_t code, const uint32_t* d,
                                          uint32_t n)
{
    (void)channel;
    switch (code) {
    case GpCode_EdgeFlag: return EdgeFlagFrom(d[0], &s.edgeFlag);
    case GpCode_PointSize: s.pointSize = F(d[0]); return true;
    case GpCode_LineStipple:
        s.stippleFactor = std::clamp<uint32_t>(d[0], 1, 256);
        s.stipplePattern = d[1] & 0xFFFF;
        return true;
    case GpCode_LineWidth: s.lineWidth = F(d[0]); return true;
    case GpCode_PolygonMode: {
        uint32_t mask;
        if (!FaceMask(d[0], &mask) || d[1] > 2) {
            return false;
        }
        if (mask & 1) s.polygonMode[0] = d[1];
        if (mask & 2) s.polygonMode[1] = d[1];
        return true;
    }
    case GpCode_FrontFace:
        if (d[0] > 1) return false;
        s.frontFace = d[0];
        return true;
    case GpCode_CullFace:
        if (d[0] > 2) return false;
        s.cullFace = d[0];
        return true;
    case GpCode_LightModel:
        if (d[0] == 1 && n == 5) {
            ColourFromBgra(d + 1, 4, s.modelAmbient);
        } else if ((d[0] == 2 || d[0] == 3) && n == 2 && IsBoolean(d[1])) {
            (d[0] == 2 ? s.localViewer : s.twoSide) = d[1] != 0;
        } else {
            return false;
        }
        return true;
    case GpCode_Light: {
        if (d[0] > 15) return false;
        LightState& l = s.lights[d[0]];
        uint32_t p = d[1];
        if (p >= 1 && p <= 3 && n == 6) {
            ColourFromBgra(d + 2, 4, p == 1 ? l.ambient : p == 2 ? l.diffuse : l.specular);
        } else if (p == 4 && n == 6) {
            float pos[4] = {F(d[2]), F(d[3]), F(d[4]), F(d[5])};
            std::memcpy(l.objectPosition, pos, sizeof(pos));
            if (s.storedVectors) {
                std::memcpy(l.position, pos, sizeof(pos));
            } else {
                Transform(s.modelview, pos, l.position);
            }
        } else if (p == 5 && n == 5) {
            float dir[3] = {F(d[2]), F(d[3]), F(d[4])};
            if (s.storedVectors) {
                std::memcpy(l.spotDirection, dir, sizeof(dir));
            } else if (s.lightingVariant == 0) {
                // Brought to eye space like a normal, through the plane that holds the light.
                UpdateDerived(s);
                const float* pos = l.objectPosition;
                float w = pos[3];
                float dd = w != 0.0f ? -(pos[0] * dir[0] + pos[1] * dir[1] + pos[2] * dir[2]) / w : 0.0f;
                float in[4] = {dir[0], dir[1], dir[2], dd}, out[4];
                Transform(s.normalMatrix, in, out);
                std::memcpy(l.spotDirection, out, sizeof(l.spotDirection));
            } else {
                float in[4] = {dir[0], dir[1], dir[2], 0}, out[4];
                Transform(s.modelview, in, out);
                std::memcpy(l.spotDirection, out, sizeof(l.spotDirection));
            }
        } else if (p >= 6 && p <= 10 && n == 3) {
            float v = F(d[2]);
            if (p == 6) l.spotExponent = v;
            else if (p == 7) l.spotCutoff = v;
            else l.attenuation[p - 8] = v;
        } else {
            return false;
        }
        return true;
    }
    case GpCode_ShadeModel:
        if (d[0] == 0x1D00) s.smooth = false;
        else if (d[0] == 0x1D01) s.smooth = true;
        else return false;
        return true;
    case GpCode_TextureMatrixRows01: LoadRows(&s.texture, d, 0); return true;
    case GpCode_TextureMatrixRows23: LoadRows(&s.texture, d, 2); return true;
    case GpCode_Fog:
        if (d[0] == 1 && n == 2) {
            if (d[1] < 1 || d[1] > 3) return false;
            s.fogMode = d[1];
        } else if (d[0] >= 2 && d[0] <= 5 && n == 2) {
            float v = F(d[1]);
            if (d[0] == 2) s.fogDensity = v;
            else if (d[0] == 3) s.fogStart = v;
            else if (d[0] == 4) s.fogEnd = v;
            else s.fogIndex = v;
        } else if (d[0] == 6 && n == 5) {
            ColourFromBgra(d + 1, 4, s.fogColour);
            for (float& c : s.fogColour) c = std::clamp(c, 0.0f, 1.0f);
        } else {
            return false;
        }
        return true;
    case GpCode_ClipPlane: {
        if (d[0] > 5) return false;
        float plane[4] = {F(d[1]), F(d[2]), F(d[3]), F(d[4])};
        if (s.storedVectors) {
            std::memcpy(s.clipPlanes[d[0]], plane, sizeof(plane));
        } else {
            // Object-space plane to eye space: the plane times the inverse modelview.
            UpdateDerived(s);
            Transform(s.normalMatrix, plane, s.clipPlanes[d[0]]);
        }
        return true;
    }
    case GpCode_SecondMatrixRows01: LoadRows(&s.projection, d, 0); s.compositeStale = true; return true;
    case GpCode_SecondMatrixRows23: LoadRows(&s.projection, d, 2); s.compositeStale = true; return true;
    case GpCode_MvpRows01: LoadRows(&s.modelview, d, 0); s.compositeStale = s.normalStale = true; return true;
    case GpCode_MvpRows23: LoadRows(&s.modelview, d, 2); s.compositeStale = s.normalStale = true; return true;
    case GpCode_LoadIdentity:
        if (d[0] == 0) { LoadIdentity(&s.modelview); s.compositeStale = s.normalStale = true; }
        else if (d[0] == 1) { LoadIdentity(&s.projection); s.compositeStale = true; }
        else if (d[0] == 2) LoadIdentity(&s.texture);
        else return false;
        return true;
    case GpCode_Viewport:
        // Width and height are clamped to the implementation's maximum, as OpenGL does.
        s.viewport[0] = (int32_t)d[0];
        s.viewport[1] = (int32_t)d[1];
        s.viewport[2] = std::clamp((int32_t)d[2], 0, kMaxViewport);
        s.viewport[3] = std::clamp((int32_t)d[3], 0, kMaxViewport);
        s.viewportSet = true;
        return true;
    case GpCode_DepthRange:
        s.depthNear = ClampFinite(F(d[0]), 0.0f, 1.0f);
        s.depthFar = ClampFinite(F(d[1]), 0.0f, 1.0f);
        return true;
    case GpCode_LightingVariant:
        if (d[0] != 0 || !IsBoolean(d[1])) return false;
        s.lightingVariant = d[1];
        return true;
    case GpCode_DisplaySync:
        return IsBoolean(d[0]);
    case GpCode_DebugSwitch:
        return IsBoolean(d[0]) && IsBoolean(d[1]);
    case GpCode_RasterWindowPos:
        s.rasterWindow[0] = F(d[0]);
        s.rasterWindow[1] = F(d[1]);
        s.rasterValid = true;
        return true;
    case GpCode_CurrentRasterPosition:
        s.rasterWindow[0] = F(d[0]);
        s.rasterWindow[1] = F(d[1]);
        s.rasterWindow[2] = F(d[2]);
        s.rasterExtra[0] = d[3];
        s.rasterExtra[1] = d[4];
        s.rasterValid = d[4] != 0;
        return true;
    case GpCode_CurrentRasterColor:
        ColourFromBgra(d, 4, s.rasterColour);
        s.rasterIndex = F(d[0]);  // colour-index mode sends the index first
        return true;
    case GpCode_CurrentRasterTexCoord:
        for (int i = 0; i < 4; ++i) s.rasterTexCoord[i] = F(d[i]);
        return true;
    case GpCode_PolygonOffset:
        s.offsetFactor = F(d[0]);
        s.offsetUnits = F(d[1]);
        return true;
    case GpCode_Scissor:
        if ((int32_t)d[2] < 0 || (int32_t)d[3] < 0) return false;
        for (int i = 0; i < 4; ++i) s.scissor[i] = (int32_t)d[i];
        s.scissorSet = true;
        return true;
    case GpCode_ClearColor: {
        float c[4];
        ColourFromBgra(d, 4, c);
        for (int i = 0; i < 4; ++i) s.clearColour[i] = std::clamp(c[i], 0.0f, 1.0f);
        return true;
    }
    case GpCode_ClearIndex: s.clearIndex = F(d[0]); return true;
    case GpCode_ClearDepth: s.clearDepth = ClampFinite(F(d[0]), 0.0f, 1.0f); return true;
    case GpCode_ClearStencil: s.clearStencil = d[0] & 0xFF; return true;
    case GpCode_ColorMask: s.colourMask = d[0]; return true;
    case GpCode_IndexMask: s.indexMask = d[0]; return true;
    case GpCode_DepthMask:
        if (!IsBoolean(d[0])) return false;
        s.depthMask = d[0] != 0;
        return true;
    case GpCode_StencilMask: s.stencilWriteMask = d[0] & 0xFF; return true;
    case GpCode_AlphaFunc:
        if (d[0] > 7) return false;
        s.alphaFunc = d[0];
        s.alphaRef = ClampFinite(F(d[1]), 0.0f, 1.0f);
        return true;
    case GpCode_DepthFunc:
        if (d[0] > 7) return false;
        s.depthFunc = d[0];
        return true;
    case GpCode_StencilFunc:
        if (d[0] > 7) return false;
        s.stencilFunc = d[0];
        s.stencilRef = std::clamp((int32_t)d[1], 0, 255);
        s.stencilValueMask = d[2] & 0xFF;
        return true;
    case GpCode_BlendFunc:
        if (d[0] > 8 || d[1] > 7) return false;
        s.blendSrc = d[0];
        s.blendDst = d[1];
        return true;
    case GpCode_LogicOp:
        if (d[0] > 15) return false;
        s.logicOp = d[0];
        return true;
    case GpCode_StencilOp:
        if (d[0] > 5 || d[1] > 5 || d[2] > 5) return false;
        std::memcpy(s.stencilOps, d, sizeof(s.stencilOps));
        return true;
    case GpCode_PolygonStipple:
        for (int i = 0; i < 8; ++i) s.polygonStipple[s.stippleQuarter * 8 + i] = d[i];
        s.stippleQuarter = (s.stippleQuarter + 1) & 3;
        return true;
    case GpCode_Material: {
        uint32_t mask;
        if (!FaceMask(d[1], &mask)) return false;
        uint32_t p = d[0];
        for (int face = 0; face < 2; ++face) {
            if (!(mask & (1u << face))) continue;
            MaterialState& m = s.materials[face];
            if (p >= 1 && p <= 4 && n == 6) {
                float* target = p == 1 ? m.ambient : p == 2 ? m.diffuse : p == 3 ? m.specular : m.emission;
                ColourFromBgra(d + 2, 4, target);
            } else if (p == 5 && n == 3) {
                m.shininess = F(d[2]);
            } else if (p == 6 && n == 5) {
                m.indexes[0] = F(d[2]);
                m.indexes[1] = F(d[3]);
                m.indexes[2] = F(d[4]);
            } else {
                return false;
            }
        }
        // The material just set gives way to the colour where colour material tracks it.
        ApplyColourMaterial(s);
        return true;
    }
    case GpCode_ColorMaterial: {
        uint32_t mask;
        if (!FaceMask(d[0], &mask) || d[1] > 4) return false;
        s.colourMaterialFace = mask;
        s.colourMaterialMode = d[1];
        ApplyColourMaterial(s);
        return true;
    }
    case GpCode_Enable: {
        uint32_t cap = d[0];
        if (cap > 48 || cap == 21 || cap == 22 || !IsBoolean(d[1])) return false;
        if (cap == GpCapStoredVectors) {
            s.storedVectors = d[1] == 0;
            return true;
        }
        bool was = s.Enabled(cap);
        if (d[1]) s.enables |= 1ull << cap;
        else s.enables &= ~(1ull << cap);
        if (cap == GpCapColorMaterial && d[1] && !was) ApplyColourMaterial(s);
        return true;
    }
    case GpCode_LineStippleEnable:
        if (!IsBoolean(d[0])) return false;
        s.lineStipple = d[0] != 0;
        return true;
    case GpCode_TexParameter:
    case GpCode_TexEnv:
    case GpCode_TexGen:
    case GpCode_TexLevel:
    case GpCode_TexLevelStorage:
        return TextureCommand(s, code, d, n);
    default:
        return true;
    }
}

void FirmwareExecutor::Impl::Execute(FrameMemories& memories, uint32_t channel, uint32_t code, const uint32_t* d,
                                     uint32_t n)
{
    const CommandRule& rule = RuleOf(code);
    // One test for both: an unknown code takes no count of data words.
    if (n >= 16 || !((rule.counts >> n) & 1u)) {
        Error(channel, rule.known ? QX4R_COMPLETION_INVALID_OPERATION : QX4R_COMPLETION_INVALID_ENUM);
        return;
    }
    ChannelState& s = channels[channel];
    processors.BeforeCommand(channel, s, code);
    // Vertices of the open primitive may still wait for their lighting: a command that changes
    // what lighting reads lights them first, with the state they were given in. With no vertex
    // waiting and no light constants kept there is nothing to light or forget.
    if ((s.unlitVertices || s.lightConstantsValid != 0) && !KeepsLightingInputs(s, code)) {
        LightingInputsMayChange(s);
    }
    // The four PolygonStipple quarters come in a row; anything else starts a new run.
    if (code != GpCode_PolygonStipple) {
        s.stippleQuarter = 0;
    }
    // A state change ends the pipe of the current run of host fragments.
    bool hostRun = s.primitive == 15 || s.primitive == 14;
    if (!rule.run && processors.Parallel()) {
        // The processors take the pipe and state of the next primitive afresh.
        processors.CloseContext();
    }
    switch (code) {
    // The current attributes and vertices, which come by the thousand, here; the other commands
    // in Command.
    case GpCode_Color3:
    case GpCode_Color4:
        // Straight into the state: a colour put together on the stack and then copied as one
        // 16-byte block stalls the load behind the four stores that made it.
        ColourFromBgra(d, n, s.colour);
        ApplyColourMaterial(s);
        break;
    case GpCode_TexCoord1:
    case GpCode_TexCoord2:
    case GpCode_TexCoord3:
    case GpCode_TexCoord4:
        TexCoordFrom(d, n, s.texCoord);
        break;
    case GpCode_Normal:
        NormalFrom(d, s.normal);
        break;
    case GpCode_Index:
        s.index = F(d[0]);
        break;
    case GpCode_Begin:
        if (s.primitive != 0) {
            Error(channel, QX4R_COMPLETION_INVALID_OPERATION);
            return;
        }
        if (!((d[0] >= 1 && d[0] <= 9) || d[0] == 14 || d[0] == 15 || d[0] == 17)) {
            Error(channel, QX4R_COMPLETION_INVALID_ENUM);
            return;
        }
        s.primitive = d[0];
        s.vertices.clear();
        processors.BeginPrimitive(channel);
        s.spanOpen = false;
        runPipeValid = false;
        return;
    case GpCode_End:
        if (s.primitive == 0) {
            Error(channel, QX4R_COMPLETION_INVALID_OPERATION);
            return;
        }
        // With several processors, a big enough primitive is assembled and drawn by them while
        // the front end reads on.
        if (s.primitive != 14 && s.primitive != 15) {
            processors.EndPrimitive(channel, s, Window(channel), memories);
        }
        s.primitive = 0;
        s.spanOpen = false;
        runPipeValid = false;
        return;
    case GpCode_Vertex2:
    case GpCode_Vertex3:
    case GpCode_Vertex4: {
        if (s.primitive == 0 || hostRun) {
            // Outside a primitive a vertex has no meaning for the firmware; the host never
            // relies on one.
            return;
        }
        float object[4];
        ObjectFrom(d, n, object);
        Vertex(memories, channel, s, Window(channel), object);
        return;
    }
    default:
        Command(memories, channel, s, code, d, n, hostRun);
        return;
    }
    // The current attributes.
    if (hostRun) {
        runPipeValid = false;
    }
}

namespace {

// Off: the walk's runs of attribute and vertex commands go command by command (to compare the two).
std::atomic<bool> attributeRuns{true};

}  // namespace

void fw::UseAttributeRuns(bool on)
{
    attributeRuns.store(on, std::memory_order_relaxed);
}

// A run of attribute and vertex commands inside a primitive, from the one at `header` on: what the
// interpreter does first for each of them is done once, as it comes to the same for all of them.
// None of them is a command after which the processors take a fresh snapshot or the waiting
// vertices are lit (KeepsSnapshot, KeepsLightingInputs); the PolygonStipple run each would end is
// ended by the first; and none can begin or end the primitive. The processors' context is closed once: what a
// vertex hands them on its way (a part of a long list) is published as it goes. Whether colour
// material tracks the colour is settled once, and the drawable at the run's first vertex.
CommandExecutor::RunTaken FirmwareExecutor::Impl::AttributeRun(FrameMemories& memories, uint32_t channel,
                                                               ChannelState& s, uint32_t header,
                                                               const volatile uint32_t* d, uint32_t left)
{
    const uint32_t own = channel << 3;
    const RunEntry* entry = RunEntryOfHeader(header, own);
    if (!entry) {
        // A count the command does not take: the interpreter reports it.
        return {};
    }
    s.stippleQuarter = 0;
    if (processors.Parallel()) {
        processors.CloseContext();
    }
    const bool track = s.Enabled(GpCapColorMaterial);
    const ChannelWindow* window = nullptr;
    // d: the current command's data words; the run ends at `end` at the latest.
    const volatile uint32_t* const first = d - 1;
    const volatile uint32_t* const end = d + left;
    uint32_t commands = 0;
    // Each kind's count is a constant where the command reads its words.
    bool plain = false;
    auto vertex = [&](uint32_t count) __attribute__((always_inline)) {
        float object[4];
        ObjectFrom(d, count, object);
        if (!window) {
            window = &Window(channel);
            plain = PlainVertexState(s, window->rgba);
        }
        Vertex(memories, channel, s, *window, object, plain);
    };
    for (;;) {
        // Each data word is read from the buffer once, where the command uses it.
        switch (entry->kind) {
        case RunKind::Colour3:
            ColourFromBgra(d, 3, s.colour);
            if (track) {
                TrackColour(s, s.colour);
            }
            break;
        case RunKind::Colour4:
            ColourFromBgra(d, 4, s.colour);
            if (track) {
                TrackColour(s, s.colour);
            }
            break;
        case RunKind::Normal:
            NormalFrom(d, s.normal);
            break;
        case RunKind::TexCoord1:
            TexCoordFrom(d, 1, s.texCoord);
            break;
        case RunKind::TexCoord2:
            TexCoordFrom(d, 2, s.texCoord);
            break;
        case RunKind::TexCoord3:
            TexCoordFrom(d, 3, s.texCoord);
            break;
        case RunKind::TexCoord4:
            TexCoordFrom(d, 4, s.texCoord);
            break;
        case RunKind::Index:
            s.index = F(d[0]);
            break;
        case RunKind::EdgeFlag:
            if (!EdgeFlagFrom(d[0], &s.edgeFlag)) {
                // A bad enumerant ends the run before it; the interpreter reports it.
                return {(uint32_t)(d - 1 - first), commands};
            }
            break;
        case RunKind::Vertex2:
            vertex(2);
            break;
        case RunKind::Vertex3:
            vertex(3);
            break;
        case RunKind::Vertex4:
            vertex(4);
            break;
        case RunKind::None:
        default:
            // No header with a count of this entry's leads here.
            __builtin_unreachable();
        }
        ++commands;
        d += entry->words;
        // The run goes on while the next command is one of its kinds, of this channel, with the
        // count its code takes and all its data words in the buffer. Far from the buffer's end,
        // where a header and the most words of any run's command fit, only the first needs a test.
        if (end - d > kMostRunWords) [[likely]] {
            entry = RunEntryOfHeader(*d, own);
            if (!entry) {
                break;
            }
        } else {
            if (d == end) {
                break;
            }
            entry = RunEntryOfHeader(*d, own);
            // Addresses compared as integers: the data words may not all be in the buffer.
            if (!entry || (uintptr_t)(d + 1) + entry->words * sizeof(*d) > (uintptr_t)end) {
                break;
            }
        }
        ++d;
    }
    return {(uint32_t)(d - first), commands};
}

// The commands that come less often than the current attributes and vertices, out of the way of
// those.
void FirmwareExecutor::Impl::Command(FrameMemories& memories, uint32_t channel, ChannelState& s, uint32_t code,
                                     const uint32_t* d, uint32_t n, bool hostRun)
{
    switch (code) {
    case GpCode_Fragment:
    case GpCode_FragmentIndex: {
        if (s.primitive != 15) {
            Error(channel, QX4R_COMPLETION_INVALID_OPERATION);
            return;
        }
        const Pipe& pipe = RunPipe(channel, memories);
        float colour[4];
        HostColour(code == GpCode_Fragment, d + 2, colour);
        uint32_t z = std::min<uint32_t>(d[1], kDepthMax);
        RasterFragment(pipe, runWriter, Low16(d[0]), High16(d[0]), z, colour);
        return;
    }
    case GpCode_SpanStart:
        if (s.primitive != 15) {
            Error(channel, QX4R_COMPLETION_INVALID_OPERATION);
            return;
        }
        s.spanOpen = true;
        s.spanX = Low16(d[0]);
        s.spanY = High16(d[0]);
        s.spanZ = F(d[1]);
        s.spanStep = F(d[2]);
        s.spanCount = 0;
        return;
    case GpCode_SpanPixel:
    case GpCode_SpanIndex:
        SpanPixels(memories, channel, s, code, d, 0, 1);
        return;
    case GpCode_PixelPosition: {
        if (s.primitive != 14) {
            Error(channel, QX4R_COMPLETION_INVALID_OPERATION);
            return;
        }
        const Pipe& pipe = RunPipe(channel, memories);
        if (Window(channel).stencilBits > 0) {
            RasterStencilValue(pipe, Low16(d[0]), High16(d[0]), d[1]);
        }
        return;
    }
    case GpCode_Clear: {
        if (s.primitive != 0) {
            Error(channel, QX4R_COMPLETION_INVALID_OPERATION);
            return;
        }
        // Queued behind what was drawn before it, every processor clearing its own rows.
        Pipe pipe;
        ClearWork work;
        PrepareClear(s, Window(channel), memories, d[0], &pipe, &work);
        RasterClear(pipe, work);
        return;
    }
    case GpCode_RasterPos: {
        float object[4] = {F(d[0]), F(d[1]), F(d[2]), F(d[3])};
        SetRasterPosition(s, Window(channel), object);
        return;
    }
    case GpCode_StateReadBack:
        StateReadBack(channel, d[0]);
        return;
    case GpCode_ReadBackFence:
        ++s.fences;
        if (shared.readBackBlocks) {
            SharedWordStore(shared.readBackBlocks + channel * (QX4R_CHANNEL_BLOCK_BYTES / 4), s.fences);
        }
        return;
    case GpCode_UploadStart:
        // A context's first upload: the channel starts from the initial state.
        s = ChannelState();
        runPipeValid = false;
        return;
    case GpCode_TexelDownload:
        downloadOpen = true;
        return;
    case GpCode_Finish:  // the DMA engine sets the completion bit
    case GpCode_Flush:
        return;
    case GpCode_CallNativeList:
        // The head of a native command list's buffer: the commands that follow are ordinary
        // ones, executed as they come.
        return;
    default:
        if (IsPixelCommand(code)) {
            // Pixel drawing, reading and copying work on the frame as every processor left it.
            processors.Drain();
            if (uint32_t bit = PixelCommand(s, Window(channel), memories, code, d, n)) {
                Error(channel, bit);
            }
            return;
        }
        if (!StateCommand(s, channel, code, d, n)) {
            Error(channel, QX4R_COMPLETION_INVALID_ENUM);
            return;
        }
        break;
    }
    // The state commands.
    if (hostRun) {
        runPipeValid = false;
    }
}

namespace {

// What the pixels of one span have in common, taken out of the channel state and the pipe once.
struct SpanRow {
    const Pipe* pipe;
    FragmentWriter writer;
    GpProcessors* parallel;  // null: drawn here (SpanRowPixels), else by the processors
    int x, y;                // window position of the span's first pixel
    int clipX0, clipX1;
    std::size_t rowIndex;  // frame index of window (0, y)
    double z, step;
};

// The colour of pixel `count` of the span from its command's words at d, and its depth: the
// span's depth plus the pixel's number times the step, as for a single pixel, never a running sum.
template <bool Rgba, typename Word>
inline uint32_t SpanPixelOf(const SpanRow& row, const Word* d, int count, float colour[4])
{
    uint32_t words[4];
    words[0] = d[0];
    if constexpr (Rgba) {
        words[1] = d[1];
        words[2] = d[2];
        words[3] = d[3];
    }
    HostColour(Rgba, words, colour);
    double z = row.z + (double)count * row.step;
    return (uint32_t)std::clamp<int64_t>(Saturate(z), 0, kDepthMax);
}

// Pixels `count` on of the span, one command's words each at d, d + stride, ...; returns the span's
// count after them.
template <bool Rgba, typename Word>
int SpanRowPixels(const SpanRow& row, const Word* d, uint32_t stride, uint32_t commands, int count)
{
    for (uint32_t c = 0; c < commands; ++c, d += stride) {
        int x = row.x + count;
        if (x >= row.clipX0 && x < row.clipX1) {
            float colour[4];
            uint32_t z = SpanPixelOf<Rgba>(row, d, count, colour);
            row.writer(*row.pipe, row.rowIndex + (std::size_t)x, z, colour);
        }
        // A run never grows past the frame, however many pixels a stream sends.
        count = std::min(count + 1, 2 * kFrameWidth);
    }
    return count;
}

// The same with several processors: the pixels are worked out here as above and handed over in
// runs of neighbouring columns, each drawn whole by the processor owning the row.
template <bool Rgba, typename Word>
int SharedSpanRowPixels(const SpanRow& row, const Word* d, uint32_t stride, uint32_t commands, int count)
{
    constexpr uint32_t kRunPixels = 128;
    SpanPixel run[kRunPixels];
    uint32_t pixels = 0;
    int first = 0;
    for (uint32_t c = 0; c < commands; ++c, d += stride) {
        int x = row.x + count;
        if (x >= row.clipX0 && x < row.clipX1) {
            // A count held at its bound leaves x where it was: such pixels start runs of their own.
            if (pixels == kRunPixels || (pixels > 0 && x != first + (int)pixels)) {
                row.parallel->SpanRun(*row.pipe, row.writer, first, row.y, run, pixels);
                pixels = 0;
            }
            if (pixels == 0) {
                first = x;
            }
            SpanPixel& pixel = run[pixels++];
            pixel.z = SpanPixelOf<Rgba>(row, d, count, pixel.colour);
        }
        count = std::min(count + 1, 2 * kFrameWidth);
    }
    if (pixels > 0) {
        row.parallel->SpanRun(*row.pipe, row.writer, first, row.y, run, pixels);
    }
    return count;
}

}  // namespace

// The next pixels of the open span: the host path sends one command per pixel, the board hands
// over a run of them at once. The command's words of pixel c lie at d + c * stride; each is read
// once at most (a pixel the pipe does not take needs no colour).
template <typename Word>
void FirmwareExecutor::Impl::SpanPixels(FrameMemories& memories, uint32_t channel, ChannelState& s, uint32_t code,
                                        const Word* d, uint32_t stride, uint32_t commands)
{
    if (s.primitive != 15 || !s.spanOpen) {
        // Every pixel of the run is out of its bracket; one error bit stands for all of them.
        Error(channel, QX4R_COMPLETION_INVALID_OPERATION);
        return;
    }
    const Pipe& pipe = RunPipe(channel, memories);
    // A span lies on one row: whether the pipe takes that row is tested once, x pixel by pixel.
    if (!(s.spanY >= pipe.clip[1] && s.spanY < pipe.clip[3] && OwnsRow(pipe, s.spanY))) {
        s.spanCount = (int)std::min<int64_t>((int64_t)s.spanCount + commands, 2 * kFrameWidth);
        return;
    }
    SpanRow row;
    row.pipe = &pipe;
    row.writer = runWriter;
    row.parallel = processors.Parallel() ? &processors : nullptr;
    row.x = s.spanX;
    row.y = s.spanY;
    row.clipX0 = pipe.clip[0];
    row.clipX1 = pipe.clip[2];
    row.rowIndex = PipeIndex(pipe, 0, s.spanY);
    row.z = (double)s.spanZ;
    row.step = (double)s.spanStep;
    if (row.parallel) {
        if (code == GpCode_SpanPixel) {
            s.spanCount = SharedSpanRowPixels<true>(row, d, stride, commands, s.spanCount);
        } else {
            s.spanCount = SharedSpanRowPixels<false>(row, d, stride, commands, s.spanCount);
        }
    } else if (code == GpCode_SpanPixel) {
        s.spanCount = SpanRowPixels<true>(row, d, stride, commands, s.spanCount);
    } else {
        s.spanCount = SpanRowPixels<false>(row, d, stride, commands, s.spanCount);
    }
}

FirmwareExecutor::FirmwareExecutor(ChannelWindowSource source) : impl_(std::make_unique<Impl>())
{
    impl_->source = std::move(source);
}

// Defined here, not in the header, because destroying the unique_ptr needs the complete type Impl.
FirmwareExecutor::~FirmwareExecutor() = default;

void FirmwareExecutor::BeginBuffer(const SharedWords& shared)
{
    // Drops what may differ from one buffer to the next: the SharedArea pointers, the windows, the
    // run pipe and the right to upload texels. Channel states stay, so a primitive may continue in
    // the next buffer.
    impl_->shared = shared;
    std::fill(std::begin(impl_->windowFresh), std::end(impl_->windowFresh), false);
    impl_->runPipeValid = false;
    impl_->downloadOpen = false;
}

void FirmwareExecutor::EngineBlock(FrameMemories& memories, uint32_t first, uint32_t destination,
                                   const volatile uint32_t* data, uint32_t count)
{
    Impl& impl = *impl_;
    // Drawing set up before this block must see the texture memory as it was, so it is finished
    // before any texel is replaced.
    impl.processors.Drain();
    if (!impl.downloadOpen) {
        // Texels without the download command before them: not a texture upload.
        impl.Error(0, QX4R_COMPLETION_INVALID_OPERATION);
        return;
    }
    uint32_t rows = EngineBlockRows(first), width = EngineBlockWidth(first);
    // Destinations outside texel space are register writes. Only the texture page register has an
    // effect; others are accepted and ignored.
    if (!(destination & kEngineTexelSpace)) {
        if (destination == kTexturePageRegister && count >= 1) {
            // Read once into a local because the data is volatile: the value checked is then the
            // value stored.
            uint32_t page = data[0];
            if (page < kTexturePages) {
                impl.texturePage = page;
            } else {
                impl.Error(0, QX4R_COMPLETION_INVALID_OPERATION);
            }
        }
        return;
    }
    // The destination counts bytes and a texel has four. With page 1 and a byte offset of 0x2000,
    // offset is 2048 and start is 2097152 + 2048 = 2099200: row 1, column 0 of that page.
    uint32_t offset = (destination - kEngineTexelSpace) >> 2;
    uint64_t start = (uint64_t)impl.texturePage * kTexturePageTexels + offset;
    uint32_t* texels = memories.texture.get();
    for (uint32_t row = 0; row < rows; ++row) {
        // Source rows are packed at the block's width while texture rows are 2048 texels apart.
        // For width 64, row 2 is read from data word 128 and written at start + 4096.
        uint64_t at = start + (uint64_t)row * kTextureRowTexels;
        const volatile uint32_t* source = data + (std::size_t)row * width;
        for (uint32_t column = 0; column < width; ++column) {
            // Texels past the end of texture memory are dropped one by one; the rest of the block
            // is still written.
            if (at + column < kTextureTexels) {
                texels[at + column] = source[column];
            }
        }
    }
}

void FirmwareExecutor::WalkBuffer(const SharedWords& shared, void (*walk)(void*), void* context)
{
    BeginBuffer(shared);
    // One raster target for all the buffer's commands, rather than one per command.
    RasterTarget target(&impl_->processors);
    struct Walking {
        bool& flag;
        bool was;
        ~Walking() { flag = was; }
    } walking{impl_->walking, impl_->walking};
    impl_->walking = true;
    walk(context);
}

namespace {

// Span pixels come by the thousand, one command each: they go straight to their case, with what
// the interpreter does first for any command (the count check, the end of a PolygonStipple run)
// done by the caller. Pixels with another count go the common way, which rejects them.
inline bool IsSpanPixel(uint32_t code, uint32_t count)
{
    return (code == GpCode_SpanPixel && count == 4) || (code == GpCode_SpanIndex && count == 1);
}

}  // namespace

void FirmwareExecutor::Execute(FrameMemories& memories, uint32_t channel, uint32_t code, const uint32_t* data,
                               uint32_t count)
{
    Impl& impl = *impl_;
    if (impl.walking && channel < 32) {
        // The board's walk hands span pixels over as runs (ExecuteRun); the few that come here
        // take the interpreter's own case for them.
        impl.Execute(memories, channel, code, data, count);
        return;
    }
    ExecuteOutsideWalk(memories, channel, code, data, count);
}

void FirmwareExecutor::ExecuteOutsideWalk(FrameMemories& memories, uint32_t channel, uint32_t code,
                                          const uint32_t* data, uint32_t count)
{
    if (channel >= 32) {
        return;
    }
    Impl& impl = *impl_;
    if (IsSpanPixel(code, count)) {
        ChannelState& s = impl.channels[channel];
        s.stippleQuarter = 0;
        impl.SpanPixels(memories, channel, s, code, data, 0, 1);
        return;
    }
    RasterTarget target(&impl.processors);
    impl.Execute(memories, channel, code, data, count);
}

void FirmwareExecutor::ExecuteRun(FrameMemories& memories, uint32_t channel, uint32_t code,
                                  const volatile uint32_t* data, uint32_t count, uint32_t commands)
{
    if (channel >= 32) {
        return;
    }
    if (!IsSpanPixel(code, count)) {
        CommandExecutor::ExecuteRun(memories, channel, code, data, count, commands);
        return;
    }
    ChannelState& s = impl_->channels[channel];
    s.stippleQuarter = 0;
    impl_->SpanPixels(memories, channel, s, code, data, count + 1, commands);
}

CommandExecutor::RunTaken FirmwareExecutor::ExecuteAttributeRun(FrameMemories& memories, uint32_t header,
                                                                const volatile uint32_t* data, uint32_t left)
{
    Impl& impl = *impl_;
    uint32_t channel = GpHeaderChannel(header);
    // Outside the board's walk (a call of its own has no raster target) or with the runs off,
    // every command goes the walk's usual way; so do attributes outside a primitive and in a host
    // run, where they are few.
    if (!impl.walking || channel >= 32 || !attributeRuns.load(std::memory_order_relaxed)) {
        return {};
    }
    ChannelState& s = impl.channels[channel];
    if (s.primitive == 0 || s.primitive == 14 || s.primitive == 15) {
        return {};
    }
    RunTaken taken = impl.AttributeRun(memories, channel, s, header, data, left);
    impl.attributeRunCommands += taken.commands;
    return taken;
}

uint64_t FirmwareExecutor::AttributeRunCommands() const
{
    return impl_->attributeRunCommands;
}

void FirmwareExecutor::MalformedHeader(uint32_t header)
{
    // A word that is no header may hold any number in its channel field; beyond 31 the error is
    // reported on channel 0.
    uint32_t channel = GpHeaderChannel(header);
    impl_->Error(channel < 32 ? channel : 0, QX4R_COMPLETION_INVALID_OPERATION);
}

void FirmwareExecutor::WriteRegister(FrameMemories& memories, uint32_t channel, uint32_t reg, uint32_t value)
{
    if (channel >= 32) {
        return;
    }
    Impl& impl = *impl_;
    impl.processors.Drain();
    ChannelState& s = impl.channels[channel];
    impl.processors.StateChanged(channel, s);
    // Registers arrive between buffers: the drawable may have moved since the last one.
    impl.windowFresh[channel] = false;
    impl.runPipeValid = false;
    auto selectOf = [](uint32_t mode) {
        switch (mode) {
        case 0: return (int)DrawNone;            // GL_NONE
        case 0x400: case 0x404: return (int)DrawFront;  // GL_FRONT_LEFT, GL_FRONT
        case 0x402: case 0x405: return (int)DrawBack;   // GL_BACK_LEFT, GL_BACK
        case 0x406: case 0x408: return (int)DrawBoth;   // GL_LEFT, GL_FRONT_AND_BACK
        default: return -2;  // right buffers and aux buffers: this board has none
        }
    };
    switch (reg) {
    case kRegisterDrawBuffer: {
        int select = selectOf(value);
        s.drawSelect = select == -2 ? (int)DrawNone : select;
        break;
    }
    case kRegisterReadBuffer: {
        int select = selectOf(value);
        s.readSelect = select == DrawBack ? (int)DrawBack : (int)DrawFront;
        break;
    }
    case kRegisterClearPath: {
        uint32_t flags = 0;
        if (value & 0x4000) flags |= 1;  // GL_COLOR_BUFFER_BIT
        if (value & 0x100) flags |= 2;   // GL_DEPTH_BUFFER_BIT
        if (value & 0x400) flags |= 4;   // GL_STENCIL_BUFFER_BIT
        if (flags) {
            ClearBuffers(s, impl.Window(channel), memories, flags);
        }
        break;
    }
    default:
        break;
    }
}

void FirmwareExecutor::SetProcessors(int count)
{
    impl_->processors.SetCount(count);
}

void FirmwareExecutor::CopyBackToFront(FrameMemories& memories, int x0, int y0, int x1, int y1)
{
    impl_->processors.CopyBackToFront(memories, x0, y0, x1, y1);
}

bool FirmwareExecutor::DrainOrLeave()
{
    return impl_->processors.DrainOrLeave();
}

bool FirmwareExecutor::Drawn()
{
    return impl_->processors.Drawn();
}

void FirmwareExecutor::Drain()
{
    impl_->processors.Drain();
}

int FirmwareExecutor::Processors() const
{
    return impl_->processors.Count();
}

void FirmwareExecutor::SetProcessorWakeWork(uint64_t pixels)
{
    impl_->processors.SetWakeWork(pixels);
}

uint64_t FirmwareExecutor::ProcessorPackets() const
{
    return impl_->processors.WorkerPackets();
}

uint64_t FirmwareExecutor::ProcessorGeometryJobs() const
{
    return impl_->processors.GeometryJobs();
}

void FirmwareExecutor::SetChannelWindow(uint32_t channel, const ChannelWindow& window)
{
    if (channel < 32) {
        // Takes effect at the next lookup, even within a buffer, but only shows where the window
        // source gives no answer for this channel.
        impl_->fixed[channel] = window;
        impl_->windowFresh[channel] = false;
    }
}

}  // namespace sim
