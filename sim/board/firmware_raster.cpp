// The firmware's fragment pipeline and rasterisers: per-fragment operations into the frame
// memories, clears, and the point, line and triangle rasterisers of the GP path. The triangle
// and line walks use the same sampling rules as the client driver's host rasteriser (pixel
// centres, half-open rows and spans, 16.16 edge walks, the diamond rule for lines), so that the
// two paths draw the same pixels.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "sim/board/firmware_internal.h"

namespace sim::fw {
namespace {

// Maps a component in 0 to 255 units to a byte, halves upwards: 127.5 gives 128, 127.4 gives 127.
// The negated test also sends NaN to 0. Both range tests must stand before the cast, because
// converting a float outside the integer's range is undefined.
inline uint32_t ToByte(float v)
{
    if (!(v > 0.0f)) {
        return 0;
    }
    if (v >= 255.0f) {
        return 255;
    }
    return (uint32_t)(v + 0.5f);
}

// The codes run in OpenGL's order from never to always. Callers pass the incoming value (reference
// or fragment depth) as a and the stored one as b, so code 1 passes when the new value is the
// smaller. Codes from 7 up pass.
inline bool Compare(uint32_t func, uint32_t a, uint32_t b)
{
    switch (func) {
    case 0: return false;
    case 1: return a < b;
    case 2: return a == b;
    case 3: return a <= b;
    case 4: return a > b;
    case 5: return a != b;
    case 6: return a >= b;
    default: return true;
    }
}

// The same codes for the alpha test. A NaN operand fails the ordered comparisons and equality, but
// passes code 5 and the default.
inline bool CompareFloat(uint32_t func, float a, float b)
{
    switch (func) {
    case 0: return false;
    case 1: return a < b;
    case 2: return a == b;
    case 3: return a <= b;
    case 4: return a > b;
    case 5: return a != b;
    case 6: return a >= b;
    default: return true;
    }
}

// Increment and decrement stop at 255 and 0 instead of wrapping. Code 0 and unknown codes keep the
// value. The result is the unmasked one: callers merge it into the stored byte through the stencil
// write mask. PreparePipe clamps ref to a byte, so the cast in case 2 loses nothing.
inline uint8_t StencilOp(uint32_t op, uint8_t value, uint32_t ref)
{
    switch (op) {
    case 1: return 0;
    case 2: return (uint8_t)ref;
    case 3: return value == 255 ? 255 : (uint8_t)(value + 1);
    case 4: return value == 0 ? 0 : (uint8_t)(value - 1);
    case 5: return (uint8_t)~value;
    default: return value;
    }
}

// Works on the whole word, alpha byte included. The inverting operations set bits above an 8-bit
// index too, so the caller cuts the result back for index windows.
inline uint32_t LogicOp(uint32_t op, uint32_t s, uint32_t d)
{
    switch (op) {
    case 0: return 0;
    case 1: return s & d;
    case 2: return s & ~d;
    case 3: return s;
    case 4: return ~s & d;
    case 5: return d;
    case 6: return s ^ d;
    case 7: return s | d;
    case 8: return ~(s | d);
    case 9: return ~(s ^ d);
    case 10: return ~d;
    case 11: return s | ~d;
    case 12: return ~s;
    case 13: return ~s | d;
    case 14: return ~(s & d);
    default: return 0xFFFFFFFFu;
    }
}

// Blend factor for one component; s and d are the source and destination in [0, 1].
inline float SourceFactor(uint32_t code, float sa, float dc, float da, bool alpha)
{
    switch (code) {
    case 0: return 0;
    case 1: return 1;
    case 2: return dc;
    case 3: return 1 - dc;
    case 4: return sa;
    case 5: return 1 - sa;
    case 6: return da;
    case 7: return 1 - da;
    // Source-alpha saturate: with source alpha 0.75 and destination alpha 0.5 the colours are
    // scaled by 0.5, while alpha itself is scaled by 1. Without stored alpha da is 1, so the
    // colour factor is at most 0.
    case 8: return alpha ? 1.0f : std::min(sa, 1 - da);
    default: return 1;
    }
}

// Codes 2 and 3 mean the source colour here but the destination colour in SourceFactor, so the two
// tables can't be merged. Unknown codes give 0 here and 1 there, which leaves the source alone.
inline float DestinationFactor(uint32_t code, float sc, float sa, float da)
{
    switch (code) {
    case 0: return 0;
    case 1: return 1;
    case 2: return sc;
    case 3: return 1 - sc;
    case 4: return sa;
    case 5: return 1 - sa;
    case 6: return da;
    case 7: return 1 - da;
    default: return 0;
    }
}

// Unpacks the stored word into r, g, b, a, mixes in the 0 to 1 range and rounds once at the end.
// For red 255 with alpha 127.5 over red 0 and factors 4 and 5: 1 * 0.5 * 255 = 127.5, stored as
// 128. Sums above 1, as from factors 1 and 1, are cut to 255 by ToByte. A window without alpha
// reads as opaque.
uint32_t Blend(const Pipe& pipe, const float colour[4], uint32_t dst)
{
    float s[4], d[4];
    for (int i = 0; i < 4; ++i) {
        s[i] = std::clamp(colour[i], 0.0f, 255.0f) / 255.0f;
    }
    d[0] = (float)((dst >> 16) & 0xFF) / 255.0f;
    d[1] = (float)((dst >> 8) & 0xFF) / 255.0f;
    d[2] = (float)(dst & 0xFF) / 255.0f;
    d[3] = pipe.hasAlpha ? (float)(dst >> 24) / 255.0f : 1.0f;
    float out[4];
    for (int i = 0; i < 4; ++i) {
        float sf = SourceFactor(pipe.blendSrc, s[3], d[i], d[3], i == 3);
        float df = DestinationFactor(pipe.blendDst, s[i], s[3], d[3]);
        out[i] = (s[i] * sf + d[i] * df) * 255.0f;
    }
    return ColourWord(out, true);
}

}  // namespace

// Packs r, g, b, a into alpha, red, green, blue from the top byte down: (255, 128, 0, 255) gives
// 0xFFFF8000. An index is rounded and then wrapped to 8 bits rather than clamped, so 256 becomes
// 0. Going through Saturate first keeps the conversion defined for huge values.
uint32_t ColourWord(const float colour[4], bool rgba)
{
    if (!rgba) {
        return (uint32_t)Saturate(std::floor(colour[0] + 0.5f)) & 0xFFu;
    }
    return ToByte(colour[3]) << 24 | ToByte(colour[0]) << 16 | ToByte(colour[1]) << 8 | ToByte(colour[2]);
}

namespace {

// Sets the pipe's writer and the loop of its smooth triangle spans (see Pipe::writer).
void ChooseTriangleWriters(Pipe* pipe);

}  // namespace

void PreparePipe(const ChannelState& state, const ChannelWindow& window, FrameMemories& memories, Pipe* pipe)
{
    *pipe = Pipe{};
    pipe->originX = window.x;
    pipe->originY = window.y;
    pipe->height = window.height;
    pipe->rgba = window.rgba;
    pipe->hasAlpha = window.alphaBits > 0;
    // The pixel-ownership test: the window's client area, inside the frame.
    int x0 = std::max(0, -window.x), y0 = std::max(0, window.y + window.height - kFrameHeight);
    int x1 = std::min(window.width, kFrameWidth - window.x);
    int y1 = std::min(window.height, window.y + window.height);
    if (state.Enabled(GpCapScissorTest)) {
        // The box's far edges may lie beyond the integers.
        int64_t sx1 = state.scissorSet ? (int64_t)state.scissor[0] + state.scissor[2] : window.width;
        int64_t sy1 = state.scissorSet ? (int64_t)state.scissor[1] + state.scissor[3] : window.height;
        x0 = std::max(x0, state.scissor[0]);
        y0 = std::max(y0, state.scissor[1]);
        x1 = (int)std::min<int64_t>(x1, sx1);
        y1 = (int)std::min<int64_t>(y1, sy1);
    }
    pipe->clip[0] = x0;
    pipe->clip[1] = y0;
    pipe->clip[2] = std::max(x0, x1);
    pipe->clip[3] = std::max(y0, y1);
    if (!window.valid) {
        pipe->clip[2] = pipe->clip[0];
    }

    int select = state.drawSelect;
    if (select < 0) {
        select = window.doubleBuffered ? DrawBack : DrawFront;
    }
    if (!window.doubleBuffered && select == DrawBack) {
        select = DrawNone;
    }
    if (select & DrawFront) {
        pipe->colour[pipe->colourCount++] = memories.front.get();
    }
    if ((select & DrawBack) && window.doubleBuffered) {
        pipe->colour[pipe->colourCount++] = memories.back.get();
    }
    pipe->depth = memories.depth.get();
    pipe->stencil = memories.stencil.get();
    pipe->depthTest = state.Enabled(GpCapDepthTest) && window.depthBits > 0;
    pipe->depthWrite = pipe->depthTest && state.depthMask;
    pipe->depthFunc = state.depthFunc;
    pipe->stencilTest = state.Enabled(GpCapStencilTest) && window.stencilBits > 0;
    pipe->stencilFunc = state.stencilFunc;
    pipe->stencilRef = (uint32_t)std::clamp(state.stencilRef, 0, 255);
    pipe->stencilValueMask = state.stencilValueMask & 0xFF;
    pipe->stencilWriteMask = state.stencilWriteMask & 0xFF;
    std::memcpy(pipe->stencilOps, state.stencilOps, sizeof(pipe->stencilOps));
    pipe->alphaTest = window.rgba && state.Enabled(GpCapAlphaTest);
    pipe->alphaFunc = state.alphaFunc;
    pipe->alphaRef = state.alphaRef * 255.0f;
    pipe->logic = window.rgba ? state.Enabled(GpCapColorLogicOp) : state.Enabled(GpCapIndexLogicOp);
    pipe->logicOp = state.logicOp;
    // Logic operations take the place of blending.
    pipe->blend = window.rgba && state.Enabled(GpCapBlend) && !pipe->logic;
    pipe->blendSrc = state.blendSrc;
    pipe->blendDst = state.blendDst;
    pipe->writeMask = window.rgba ? state.colourMask : (state.indexMask & 0xFFu);
    pipe->anyColour = pipe->colourCount > 0;
    ChooseTriangleWriters(pipe);
}

namespace {

// The general routine behind WriteFragment, for a fragment inside the clip rectangle.
void GeneralFragment(const Pipe& pipe, std::size_t at, uint32_t z, const float colour[4])
{
    if (pipe.alphaTest && !CompareFloat(pipe.alphaFunc, colour[3], pipe.alphaRef)) {
        return;
    }
    if (pipe.stencilTest) {
        uint8_t stored = pipe.stencil[at];
        if (!Compare(pipe.stencilFunc, pipe.stencilRef & pipe.stencilValueMask, stored & pipe.stencilValueMask)) {
            uint8_t next = StencilOp(pipe.stencilOps[0], stored, pipe.stencilRef);
            pipe.stencil[at] = (uint8_t)((stored & ~pipe.stencilWriteMask) | (next & pipe.stencilWriteMask));
            return;
        }
    }
    if (pipe.depthTest) {
        uint32_t stored = pipe.depth[at] & kDepthMax;
        bool pass = Compare(pipe.depthFunc, z, stored);
        if (pipe.stencilTest) {
            uint8_t value = pipe.stencil[at];
            uint8_t next = StencilOp(pipe.stencilOps[pass ? 2 : 1], value, pipe.stencilRef);
            pipe.stencil[at] = (uint8_t)((value & ~pipe.stencilWriteMask) | (next & pipe.stencilWriteMask));
        }
        if (!pass) {
            return;
        }
        if (pipe.depthWrite) {
            pipe.depth[at] = z;
        }
    } else if (pipe.stencilTest) {
        uint8_t value = pipe.stencil[at];
        uint8_t next = StencilOp(pipe.stencilOps[2], value, pipe.stencilRef);
        pipe.stencil[at] = (uint8_t)((value & ~pipe.stencilWriteMask) | (next & pipe.stencilWriteMask));
    }
    if (!pipe.anyColour) {
        return;
    }
    uint32_t source = ColourWord(colour, pipe.rgba);
    for (int i = 0; i < pipe.colourCount; ++i) {
        uint32_t* word = pipe.colour[i] + at;
        uint32_t value = source;
        if (pipe.blend) {
            value = Blend(pipe, colour, *word);
        } else if (pipe.logic) {
            value = LogicOp(pipe.logicOp, source, *word);
            if (!pipe.rgba) {
                value &= 0xFFu;
            }
        }
        *word = (value & pipe.writeMask) | (*word & ~pipe.writeMask);
    }
}

// ---- writers made for one combination of fragment state ----------------------------------------
//
// Most primitives meet only a depth test, blending and masks. For those, a writer with the
// combination built in does per fragment only what that combination needs; its arithmetic is the
// general routine's, operation for operation, so that both give the same bytes: the float
// colours are rounded by the same sum and truncation, the blend takes the same quotients (the
// destination's from a table of the 256 that a byte can give) and the same products.

#if defined(__SSE2__)
// The colour (r, g, b, a) as a colour word, each component rounded as ToByte rounds it: NaN and
// everything below 0 to 0 (the maximum keeps its second operand for NaN), everything from 255 up
// to 255, the rest by the same sum and truncation.
[[gnu::always_inline]] inline uint32_t RgbaWordOf(__m128 rgba)
{
    __m128 x = _mm_max_ps(rgba, _mm_setzero_ps());
    x = _mm_min_ps(x, _mm_set1_ps(255.0f));
    x = _mm_add_ps(x, _mm_set1_ps(0.5f));
    __m128i bytes = _mm_shuffle_epi32(_mm_cvttps_epi32(x), _MM_SHUFFLE(3, 0, 1, 2));  // b, g, r, a
    bytes = _mm_packs_epi32(bytes, bytes);
    bytes = _mm_packus_epi16(bytes, bytes);
    return (uint32_t)_mm_cvtsi128_si32(bytes);
}

// The load is the unaligned one because callers pass plain float[4] arrays with no promise of
// 16-byte alignment.
inline uint32_t RgbaWord(const float colour[4])
{
    return RgbaWordOf(_mm_loadu_ps(colour));
}
#else
inline uint32_t RgbaWord(const float colour[4])
{
    return ColourWord(colour, true);
}
#endif

// The array sits in a struct because a function can't return a bare array, and MakeUnitTable has
// to return it to build the table at compile time.
struct UnitTable {
    float value[256];
};

constexpr UnitTable MakeUnitTable()
{
    UnitTable table{};
    for (int k = 0; k < 256; ++k) {
        table.value[k] = (float)k / 255.0f;
    }
    return table;
}

// A destination byte in [0, 1], as Blend divides it.
constexpr UnitTable kUnit = MakeUnitTable();

// Blend with the factor codes built in (-1: the pipe's).
template <int Src, int Dst>
inline uint32_t BlendWord(const Pipe& pipe, const float colour[4], uint32_t dst)
{
    uint32_t src = Src < 0 ? pipe.blendSrc : (uint32_t)Src;
    uint32_t dstCode = Dst < 0 ? pipe.blendDst : (uint32_t)Dst;
    float s[4], d[4];
    for (int i = 0; i < 4; ++i) {
        s[i] = std::clamp(colour[i], 0.0f, 255.0f) / 255.0f;
    }
    d[0] = kUnit.value[(dst >> 16) & 0xFF];
    d[1] = kUnit.value[(dst >> 8) & 0xFF];
    d[2] = kUnit.value[dst & 0xFF];
    d[3] = pipe.hasAlpha ? kUnit.value[dst >> 24] : 1.0f;
    float out[4];
    for (int i = 0; i < 4; ++i) {
        float sf = SourceFactor(src, s[3], d[i], d[3], i == 3);
        float df = DestinationFactor(dstCode, s[i], s[3], d[3]);
        out[i] = (s[i] * sf + d[i] * df) * 255.0f;
    }
    return RgbaWord(out);
}

#if defined(__SSE2__)
// Blend (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA) four components at a time, each as Blend does it:
// the source clamped as std::clamp clamps it (NaN stays NaN: each operation keeps its second
// operand then) and divided, the destination's quotients from the table, the same products and
// sums. The pieces are forced inline: called once per pixel from the span loops, they would
// cost as much as the blend.
//
// The source's quotients come first, on their own: a span of one colour divides them once.
[[gnu::always_inline]] inline __m128 SourceUnits(__m128 colour)
{
    const __m128 k255 = _mm_set1_ps(255.0f);
    return _mm_div_ps(_mm_max_ps(_mm_setzero_ps(), _mm_min_ps(k255, colour)), k255);
}

// The destination word's (r, g, b, a) in [0, 1], each byte's quotient from the table (the
// divider is the bottleneck of a blended span otherwise); without alpha, a reads as 1.
[[gnu::always_inline]] inline __m128 DestinationUnits(uint32_t dst, bool hasAlpha)
{
    // kUnit.value[255] is exactly 1.
    uint32_t a = (hasAlpha ? dst : dst | 0xFF000000u) >> 24;
    return _mm_setr_ps(kUnit.value[(dst >> 16) & 0xFF], kUnit.value[(dst >> 8) & 0xFF], kUnit.value[dst & 0xFF],
                       kUnit.value[a]);
}

[[gnu::always_inline]] inline uint32_t BlendSourceAlphaOf(__m128 s, uint32_t dst, bool hasAlpha)
{
    const __m128 k255 = _mm_set1_ps(255.0f);
    __m128 d = DestinationUnits(dst, hasAlpha);
    __m128 sa = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3));
    __m128 out = _mm_add_ps(_mm_mul_ps(s, sa), _mm_mul_ps(d, _mm_sub_ps(_mm_set1_ps(1.0f), sa)));
    return RgbaWordOf(_mm_mul_ps(out, k255));
}

template <>
inline uint32_t BlendWord<4, 5>(const Pipe& pipe, const float colour[4], uint32_t dst)
{
    return BlendSourceAlphaOf(SourceUnits(_mm_loadu_ps(colour)), dst, pipe.hasAlpha);
}
#endif

// The last name in each of these enums is the count of modes and takes part in the writer
// numbering. A mode added before it changes the numbers, so WriterOf has to learn to choose it.
enum DepthMode { DepthOff, DepthLess, DepthLessEqual, DepthOther, DepthModes };
enum BlendMode { BlendOff, BlendAny, BlendSourceAlpha, BlendModes };  // source alpha: (4, 5)

// Correct only for a pipe whose state matches the template arguments and that WriterOf found fit:
// RGBA, at least one colour buffer, no alpha test, stencil test or logic operation. None of these
// is checked here, nor is the clip rectangle; at must already be the index of a pixel the pipe
// takes.
template <int Depth, bool DepthWrite, int Blending, bool Masked>
void MadeFragment(const Pipe& pipe, std::size_t at, uint32_t z, const float colour[4])
{
    if constexpr (Depth != DepthOff) {
        uint32_t stored = pipe.depth[at] & kDepthMax;
        bool pass = Depth == DepthLess        ? z < stored
                    : Depth == DepthLessEqual ? z <= stored
                                              : Compare(pipe.depthFunc, z, stored);
        if (!pass) {
            return;
        }
        if constexpr (DepthWrite) {
            pipe.depth[at] = z;
        }
    }
    // Without blending one word serves all buffers and is made once. With blending each buffer
    // needs its own result, so the rounding here is skipped.
    uint32_t source = Blending == BlendOff ? RgbaWord(colour) : 0;
    for (int i = 0; i < pipe.colourCount; ++i) {
        uint32_t* word = pipe.colour[i] + at;
        uint32_t value = source;
        if constexpr (Blending == BlendAny) {
            value = BlendWord<-1, -1>(pipe, colour, *word);
        } else if constexpr (Blending == BlendSourceAlpha) {
            value = BlendWord<4, 5>(pipe, colour, *word);
        }
        if constexpr (Masked) {
            value = (value & pipe.writeMask) | (*word & ~pipe.writeMask);
        }
        *word = value;
    }
}

// Writers are numbered ((depth * 2 + depth write) * blend modes + blend) * 2 + masked; the
// general routine comes after them.
constexpr int kMadeWriters = DepthModes * 2 * BlendModes * 2;
// Four depth modes, two depth-write settings, three blend modes and two mask settings make 48
// writers, numbered 0 to 47; the general one is number 48.
constexpr int kGeneralWriter = kMadeWriters;

// Takes a writer number apart again and must mirror the formula in WriterOf. Less-or-equal depth
// (2) with writes, source-alpha blending (2) and a full mask is ((2 * 2 + 1) * 3 + 2) * 2 = 34.
// Back from 34: 34 / 12 = 2, 34 / 6 = 5 is odd, 17 % 3 = 2, and 34 is even, so unmasked.
template <int N>
inline void WriteWith(const Pipe& pipe, std::size_t at, uint32_t z, const float colour[4])
{
    if constexpr (N == kGeneralWriter) {
        GeneralFragment(pipe, at, z, colour);
    } else {
        MadeFragment<N / (4 * BlendModes), (N / (2 * BlendModes)) % 2 != 0, (N / 2) % BlendModes, N % 2 != 0>(
            pipe, at, z, colour);
    }
}

// Instantiates one function per number, so that an entry's position in the table is its writer
// number.
template <std::size_t... N>
constexpr std::array<FragmentWriter, sizeof...(N)> MakeWriters(std::index_sequence<N...>)
{
    return {&WriteWith<(int)N>...};
}

constexpr std::array<FragmentWriter, kMadeWriters + 1> kWriters =
    MakeWriters(std::make_index_sequence<kMadeWriters + 1>{});

// Atomic because raster calls on several threads may read it while it is being set. Relaxed order
// is enough: both paths give the same bytes, so it doesn't matter which fragments see the change
// first.
std::atomic<bool> generalPath{false};

// The number of the writer for a pipe.
int WriterOf(const Pipe& pipe)
{
    // These are the cases MadeFragment leaves out. A new kind of per-fragment state must be added
    // either here or there, or it will be silently ignored for the pipes that get a made writer.
    if (!pipe.rgba || !pipe.anyColour || pipe.alphaTest || pipe.stencilTest || pipe.logic ||
        generalPath.load(std::memory_order_relaxed)) {
        return kGeneralWriter;
    }
    // 1 and 3 are the less and less-or-equal codes of Compare; the other functions share one
    // writer that calls Compare for each fragment.
    int depth = !pipe.depthTest ? DepthOff
                : pipe.depthFunc == 1 ? DepthLess
                : pipe.depthFunc == 3 ? DepthLessEqual
                                      : DepthOther;
    int blend = !pipe.blend ? BlendOff : (pipe.blendSrc == 4 && pipe.blendDst == 5) ? BlendSourceAlpha : BlendAny;
    bool masked = pipe.writeMask != 0xFFFFFFFFu;
    return ((depth * 2 + (pipe.depthWrite ? 1 : 0)) * BlendModes + blend) * 2 + (masked ? 1 : 0);
}

}  // namespace

// Takes window coordinates and does the clip and row-ownership test that GeneralFragment omits. It
// uses the general routine whatever the pipe's state. z is stored as given, so it must already lie
// within 0 to kDepthMax.
void WriteFragment(const Pipe& pipe, int x, int y, uint32_t z, const float colour[4])
{
    if (!PipeTakes(pipe, x, y)) {
        return;
    }
    GeneralFragment(pipe, PipeIndex(pipe, x, y), z, colour);
}

// The returned writer tests neither clip rectangle nor row ownership; callers check PipeTakes and
// pass a PipeIndex. It fits the pipe as it is now, so it must be chosen again if the pipe's state
// changes.
FragmentWriter ChooseFragmentWriter(const Pipe& pipe)
{
    return kWriters[WriterOf(pipe)];
}

// Takes effect when a writer is next chosen. A primitive that has already picked its writer
// finishes with it.
void UseGeneralFragmentPath(bool on)
{
    generalPath.store(on, std::memory_order_relaxed);
}

// Stores a stencil value directly, with no stencil test, operation, depth or alpha test; only
// clipping, row ownership and the write mask apply. With mask 0x0F, stored 0xA5 and value 0x3C the
// byte becomes 0xAC. Callers make sure that the window has stencil bits.
void WriteStencilValue(const Pipe& pipe, int x, int y, uint32_t value)
{
    if (x < pipe.clip[0] || x >= pipe.clip[2] || y < pipe.clip[1] || y >= pipe.clip[3] || !OwnsRow(pipe, y)) {
        return;
    }
    std::size_t at = FrameMemories::Index(pipe.originX + x, pipe.originY + pipe.height - 1 - y);
    uint8_t stored = pipe.stencil[at];
    pipe.stencil[at] = (uint8_t)((stored & ~pipe.stencilWriteMask) | (value & pipe.stencilWriteMask));
}

// Works out a clear without touching the memories, so that ClearRows can be run from the result
// alone, on one processor or several. Since it goes through PreparePipe, the scissor box limits a
// clear as it limits drawing. The flags are 1 for colour, 2 for depth and 4 for stencil.
void PrepareClear(const ChannelState& state, const ChannelWindow& window, FrameMemories& memories, uint32_t flags,
                  Pipe* pipe, ClearWork* work)
{
    PreparePipe(state, window, memories, pipe);
    float colour[4] = {state.clearColour[0] * 255.0f, state.clearColour[1] * 255.0f, state.clearColour[2] * 255.0f,
                       state.clearColour[3] * 255.0f};
    if (!window.rgba) {
        colour[0] = state.clearIndex;
    }
    *work = ClearWork{};
    work->colour = ColourWord(colour, window.rgba);
    work->depth = (uint32_t)std::lround(ClampFinite(state.clearDepth, 0.0f, 1.0f) * (float)kDepthMax);
    work->stencilMask = (uint8_t)(state.stencilWriteMask & 0xFF);
    work->stencilValue = (uint8_t)(state.clearStencil & 0xFF);
    work->colourBit = (flags & 1) && pipe->anyColour;
    // Asks for the window's depth bits and the depth mask, not for pipe->depthWrite: that is off
    // whenever the depth test is off, and a clear must work then too.
    work->depthBit = (flags & 2) && window.depthBits > 0 && state.depthMask;
    work->stencilBit = (flags & 4) && window.stencilBits > 0 && work->stencilMask != 0;
}

namespace {

// Words [0, n) of a row become (value & mask) | (word & ~mask): a plain fill under a full mask.
// A clear is a good part of a frame's work, and the compiler leaves these loops a word at a
// time, so they store four words at once.
void FillWords(uint32_t* word, std::size_t n, uint32_t value, uint32_t mask)
{
    std::size_t k = 0;
    if (mask == 0xFFFFFFFFu) {
#if defined(__SSE2__)
        const __m128i all = _mm_set1_epi32((int)value);
        for (; k + 8 <= n; k += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(word + k), all);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(word + k + 4), all);
        }
#endif
        for (; k < n; ++k) {
            word[k] = value;
        }
        return;
    }
#if defined(__SSE2__)
    const __m128i kept = _mm_set1_epi32((int)~mask), set = _mm_set1_epi32((int)(value & mask));
    for (; k + 4 <= n; k += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(word + k);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), kept), set));
    }
#endif
    for (; k < n; ++k) {
        word[k] = (value & mask) | (word[k] & ~mask);
    }
}

// The same for stencil bytes.
void FillBytes(uint8_t* byte, std::size_t n, uint8_t value, uint8_t mask)
{
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i kept = _mm_set1_epi8((char)~mask), set = _mm_set1_epi8((char)(value & mask));
    for (; k + 16 <= n; k += 16) {
        __m128i* at = reinterpret_cast<__m128i*>(byte + k);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), kept), set));
    }
#endif
    for (; k < n; ++k) {
        byte[k] = (uint8_t)((byte[k] & ~mask) | (value & mask));
    }
}

}  // namespace

void ClearRows(const Pipe& pipe, const ClearWork& work)
{
    // Row by row, each memory on its own.
    std::size_t n = (std::size_t)(pipe.clip[2] - pipe.clip[0]);
    for (int y = pipe.clip[1]; y < pipe.clip[3]; ++y) {
        if (!OwnsRow(pipe, y)) {
            continue;
        }
        std::size_t first = PipeIndex(pipe, pipe.clip[0], y);
        if (work.colourBit) {
            for (int i = 0; i < pipe.colourCount; ++i) {
                FillWords(pipe.colour[i] + first, n, work.colour, pipe.writeMask);
            }
        }
        if (work.depthBit) {
            FillWords(pipe.depth + first, n, work.depth, 0xFFFFFFFFu);
        }
        if (work.stencilBit) {
            FillBytes(pipe.stencil + first, n, work.stencilValue, work.stencilMask);
        }
    }
}

// The immediate form: prepares the clear and runs it on the calling thread, with a pipe of its
// own.
void ClearBuffers(const ChannelState& state, const ChannelWindow& window, FrameMemories& memories, uint32_t flags)
{
    Pipe pipe;
    ClearWork work;
    PrepareClear(state, window, memories, flags, &pipe, &work);
    ClearRows(pipe, work);
}

// ---- triangles -----------------------------------------------------------------------------------

namespace {

// The order lets a primitive carry just a leading part of the list: 0 values for flat, 4 for
// smooth colour, 5 with fog, 8 with texture. Code that fills or reads the list depends on these
// positions.
constexpr int kMaxValues = 8;  // r, g, b, a, fog, s/w, t/w, q/w
constexpr int kTextureValue = 5;

// Truncation toward zero that stays defined for any value (see Saturate).
inline int64_t Trunc(double v)
{
    return Saturate(v);
}

// Checks the position only. Colours, fog and texture coordinates may still be non-finite; the
// later clamps and conversions deal with those.
inline bool Finite(const RasterVertex& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Finite for the three corners of a triangle. With SSE2 each corner's x, y and z (and the first
// colour value after them, ignored) are compared at once: |v| < infinity is false for NaN and
// the infinities alone, as isfinite is.
inline bool AllFinite(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c)
{
#if defined(__SSE2__)
    static_assert(offsetof(RasterVertex, y) == offsetof(RasterVertex, x) + 4 &&
                  offsetof(RasterVertex, z) == offsetof(RasterVertex, x) + 8 &&
                  sizeof(RasterVertex) >= offsetof(RasterVertex, x) + 16);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    auto finite = [&](const RasterVertex& v) { return _mm_cmplt_ps(_mm_and_ps(_mm_loadu_ps(&v.x), magnitude), infinity); };
    __m128 all = _mm_and_ps(_mm_and_ps(finite(a), finite(b)), finite(c));
    return (_mm_movemask_ps(all) & 7) == 7;
#else
    return Finite(a) && Finite(b) && Finite(c);
#endif
}

// The values and increments are set (and read) only on a left edge: the primitive's first
// Gradients::count of them, the rest 0.
struct Edge {
    int64_t x = 0;  // 16.16 plus 0x7FFF
    int64_t step = 0;
    float values[kMaxValues];
    float increments[kMaxValues];
    int64_t z = 0, zIncrement = 0;
};

// A vertex's values in the order the rasteriser steps them (r, g, b, a, fog, s/w, t/w, q/w):
// the vertex keeps them side by side in that order, so they are copied at once.
static_assert(offsetof(RasterVertex, fog) == offsetof(RasterVertex, colour) + 4 * sizeof(float) &&
                  offsetof(RasterVertex, texture) == offsetof(RasterVertex, fog) + sizeof(float),
              "the rasteriser's values lie side by side in a vertex");
inline void ValuesOf(const RasterVertex& v, float out[kMaxValues])
{
    std::memcpy(out, reinterpret_cast<const unsigned char*>(&v) + offsetof(RasterVertex, colour),
                kMaxValues * sizeof(float));
}

// Set whole by FillTriangle (values past `count` are 0): made without clearing, which would
// cost a triangle of a pixel more than the stores it takes.
struct Gradients {
    int count;
    float dx[kMaxValues], dy[kMaxValues];
    int64_t dzdx, dzdy;
};

// The pixels of one span that passed the clip rectangle and the row's ownership: colour,
// texture and fog as the values step along it, then the per-fragment operations of writer N.
template <int N>
void SpanPixels(const RasterSetup& setup, const Gradients& g, std::size_t at, int64_t wx, int64_t count, int64_t y,
                int64_t z, float* values)
{
    const Pipe& pipe = *setup.pipe;
    bool stipple = setup.state->Enabled(GpCapPolygonStipple);
    uint32_t stippleRow = setup.state->polygonStipple[(uint32_t)y & 31];
    // The values step all at once, in whole vectors: a value the primitive does not have stays
    // unread, and the colour is read back the way it was stored.
    alignas(16) float v[kMaxValues] = {};
    alignas(16) float dx[kMaxValues] = {};
    for (int c = 0; c < g.count; ++c) {
        v[c] = values[c];
        dx[c] = g.dx[c];
    }
    values = v;
    alignas(16) float colour[4];
    for (int64_t i = 0; i < count; ++i) {
        int px = (int)wx + (int)i;
        // The pattern is read from its top bit: a biased column that is a multiple of 32 takes bit
        // 31, the next one bit 30. The bias is added back so that column and row, which arrives
        // biased, are counted from the same origin.
        bool draw = !stipple || ((stippleRow >> (31 - ((uint32_t)(px + kWindowBias) & 31))) & 1u);
        if (draw) {
            if (setup.smooth) {
                std::memcpy(colour, values, sizeof(colour));
            } else {
                std::memcpy(colour, setup.flatColour, sizeof(colour));
            }
            if (setup.sampler) {
                const float* tv = values + kTextureValue;
                float rho2 = TriangleLod(*setup.sampler, g.dx + kTextureValue, g.dy + kTextureValue, tv[0], tv[1], tv[2]);
                // The interpolated values are s/w, t/w and q/w, which are linear across the
                // screen; dividing by the third at each pixel gives the perspective-correct
                // coordinate. A zero divisor yields coordinate 0 instead of an infinity or NaN.
                float ss = tv[2] == 0.0f ? 0.0f : tv[0] / tv[2], tt = tv[2] == 0.0f ? 0.0f : tv[1] / tv[2];
                TextureFragment(*setup.sampler, colour, ss, tt, rho2);
            }
            if (setup.fog) {
                // Fog comes after texture. A factor of 1 keeps the fragment's colour and 0
                // replaces it by the fog colour. An index is shifted instead: index 10, fog index
                // 8 and factor 0.25 give 10 + 0.75 * 8 = 16.
                float f = std::clamp(values[4], 0.0f, 1.0f);
                if (pipe.rgba) {
                    for (int c = 0; c < 3; ++c) {
                        colour[c] = f * colour[c] + (1 - f) * setup.fogColour[c];
                    }
                } else {
                    colour[0] += (1 - f) * setup.fogColour[0];
                }
            }
            // Stepped depth can run slightly past the range near an edge or after a depth offset.
            // The writers store z unchecked, so it is clamped here, while the running z stays
            // unclamped for the next step.
            uint32_t zz = (uint32_t)std::clamp<int64_t>(z, 0, kDepthMax);
            WriteWith<N>(pipe, at + (std::size_t)i, zz, colour);
        }
        // Runs for stippled-out pixels as well, otherwise the values after a gap would belong to
        // the wrong column. Unused slots hold 0 and add 0.
        for (int c = 0; c < kMaxValues; ++c) {
            v[c] += dx[c];
        }
        z += g.dzdx;
    }
}

using SpanWriter = void (*)(const RasterSetup& setup, const Gradients& g, std::size_t at, int64_t wx, int64_t count,
                            int64_t y, int64_t z, float* values);

template <std::size_t... N>
constexpr std::array<SpanWriter, sizeof...(N)> MakeSpanWriters(std::index_sequence<N...>)
{
    return {&SpanPixels<(int)N>...};
}

// Indexed by the same numbers as kWriters. Here the writer is compiled into the span loop, so a
// triangle pays for one indirect call per span rather than one per pixel.
constexpr std::array<SpanWriter, kMadeWriters + 1> kSpanWriters =
    MakeSpanWriters(std::make_index_sequence<kMadeWriters + 1>{});

// ---- spans of the common kind ---------------------------------------------------------------------
//
// A span with no stipple, texture or fog needs per pixel only its colour, its depth and the
// writer's operations. The loop below keeps those in registers: the colour steps as four floats
// at once by the same sums SpanPixels does (one rounding each), the depth as an integer. One
// span alone is a chain of dependent sums, so two spans on different rows run in one loop and
// their chains overlap; rows never share a pixel, so the order between them changes nothing.

// One clipped span waiting for its pixels.
struct SpanRun {
    std::size_t at;
    int64_t count;
    int64_t z;
    float values[kMaxValues];
};

using FastSpanWriter = void (*)(const RasterSetup& setup, const Gradients& g, const SpanRun* runs, int n);

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
#define QX4R_WIDE_SPANS 1
// One colour buffer's two pixels of a pair: the products of the source's quotients (`ss`, and
// `keep` = 1 - source alpha) with the destination's, then RgbaWordOf on each half.
template <bool Masked>
__attribute__((target("avx2"), always_inline)) inline void BlendPairInto(uint32_t* buffer, std::size_t a,
                                                                         std::size_t b, bool passA, bool passB,
                                                                         __m256 ss, __m256 keep, uint32_t alphaFill,
                                                                         uint32_t writeMask)
{
    const __m256 k255 = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps();
    uint32_t dstA = buffer[a], dstB = buffer[b];
    __m128i bytes = _mm_setr_epi32((int)(dstA | alphaFill), (int)(dstB | alphaFill), 0, 0);
    __m256i ints = _mm256_cvtepu8_epi32(bytes);                   // b, g, r, a of each
    ints = _mm256_shuffle_epi32(ints, _MM_SHUFFLE(3, 0, 1, 2));  // r, g, b, a of each
    __m256 d = _mm256_div_ps(_mm256_cvtepi32_ps(ints), k255);
    __m256 out = _mm256_mul_ps(_mm256_add_ps(ss, _mm256_mul_ps(d, keep)), k255);
    // RgbaWordOf on each half.
    __m256 x = _mm256_add_ps(_mm256_min_ps(_mm256_max_ps(out, zero), k255), half);
    __m256i w = _mm256_shuffle_epi32(_mm256_cvttps_epi32(x), _MM_SHUFFLE(3, 0, 1, 2));
    __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
    packed = _mm_packus_epi16(packed, packed);
    uint32_t wordA = (uint32_t)_mm_cvtsi128_si32(packed), wordB = (uint32_t)_mm_extract_epi32(packed, 1);
    if constexpr (Masked) {
        wordA = (wordA & writeMask) | (dstA & ~writeMask);
        wordB = (wordB & writeMask) | (dstB & ~writeMask);
    }
    if (passA) {
        buffer[a] = wordA;
    }
    if (passB) {
        buffer[b] = wordB;
    }
}

// Where the processor has 256-bit vectors, the two rows of a smooth source-alpha span pair blend
// as one: each half of a vector holds one pixel's components and takes, lane by lane, the
// operations BlendSourceAlphaOf does (the destination's quotients from the same division the
// table holds), so the bytes are the same. The depths stay scalar. Walks the pair's common
// length; gives back the stepped values and depths for the rest.
template <int Depth, bool DepthWrite, bool Masked, bool Clamp>
__attribute__((target("avx2"))) void BlendPairsWide(const Pipe& pipe, const std::size_t at[2], int64_t count,
                                                    int64_t z[2], int64_t dz, float* values[2], const float* dx)
{
    uint32_t* const depth = pipe.depth;
    uint32_t* const colour0 = pipe.colour[0];
    uint32_t* const colour1 = pipe.colourCount > 1 ? pipe.colour[1] : nullptr;
    const uint32_t writeMask = pipe.writeMask;
    const uint32_t alphaFill = pipe.hasAlpha ? 0 : 0xFF000000u;  // without alpha, a reads as 255
    const __m256 k255 = _mm256_set1_ps(255.0f), one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const __m128 dx4 = _mm_loadu_ps(dx);
    const __m256 step = _mm256_setr_m128(dx4, dx4);
    __m256 v = _mm256_setr_m128(_mm_loadu_ps(values[0]), _mm_loadu_ps(values[1]));  // row a low, row b high
    int64_t za = z[0], zb = z[1];
    for (int64_t i = 0; i < count; ++i) {
        std::size_t a = at[0] + (std::size_t)i, b = at[1] + (std::size_t)i;
        bool passA = true, passB = true;
        if constexpr (Depth != DepthOff) {
            uint32_t zzA = Clamp ? (uint32_t)std::clamp<int64_t>(za, 0, kDepthMax) : (uint32_t)za;
            uint32_t zzB = Clamp ? (uint32_t)std::clamp<int64_t>(zb, 0, kDepthMax) : (uint32_t)zb;
            uint32_t storedA = depth[a] & kDepthMax, storedB = depth[b] & kDepthMax;
            passA = Depth == DepthLess        ? zzA < storedA
                    : Depth == DepthLessEqual ? zzA <= storedA
                                              : Compare(pipe.depthFunc, zzA, storedA);
            passB = Depth == DepthLess        ? zzB < storedB
                    : Depth == DepthLessEqual ? zzB <= storedB
                                              : Compare(pipe.depthFunc, zzB, storedB);
            if constexpr (DepthWrite) {
                if (passA) {
                    depth[a] = zzA;
                }
                if (passB) {
                    depth[b] = zzB;
                }
            }
        }
        if (passA || passB) {
            __m256 s = _mm256_div_ps(_mm256_max_ps(zero, _mm256_min_ps(k255, v)), k255);
            __m256 sa = _mm256_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3));
            __m256 ss = _mm256_mul_ps(s, sa), keep = _mm256_sub_ps(one, sa);
            BlendPairInto<Masked>(colour0, a, b, passA, passB, ss, keep, alphaFill, writeMask);
            if (colour1) {
                BlendPairInto<Masked>(colour1, a, b, passA, passB, ss, keep, alphaFill, writeMask);
            }
        }
        v = _mm256_add_ps(v, step);
        za += dz;
        zb += dz;
    }
    _mm_storeu_ps(values[0], _mm256_castps256_ps128(v));
    _mm_storeu_ps(values[1], _mm256_extractf128_ps(v, 1));
    z[0] = za;
    z[1] = zb;
}

bool ProcessorHasWideVectors()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

std::atomic<bool> wideSpans{ProcessorHasWideVectors()};

#define QX4R_FOUR_ROW_SPANS 1
#define QX4R_FOUR_ROW_TARGET target("avx512f,avx512bw,avx512vl,avx512dq")
// The compiler's own 512-bit intrinsics start from an undefined vector, which it then reports as
// read before it is set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// One colour buffer's four pixels of a four-row step: the products of the source's quotients
// (`ss`, and `keep` = 1 - source alpha) with the destination's, then RgbaWordOf on each quarter.
template <bool Masked>
__attribute__((QX4R_FOUR_ROW_TARGET, always_inline)) inline void FourRowsInto(uint32_t* buffer,
                                                                              const std::size_t at[4],
                                                                              const bool pass[4], __m512 ss,
                                                                              __m512 keep, __m128i alphaFill,
                                                                              __m128i writeMask)
{
    const __m512 k255 = _mm512_set1_ps(255.0f), zero = _mm512_setzero_ps(), half = _mm512_set1_ps(0.5f);
    __m128i dst = _mm_setr_epi32((int)buffer[at[0]], (int)buffer[at[1]], (int)buffer[at[2]], (int)buffer[at[3]]);
    __m512 d = _mm512_div_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_or_si128(dst, alphaFill))), k255);
    __m512 out = _mm512_mul_ps(_mm512_add_ps(ss, _mm512_mul_ps(d, keep)), k255);
    // RgbaWordOf on each quarter: after the clamp every lane is a byte.
    __m512 x = _mm512_add_ps(_mm512_min_ps(_mm512_max_ps(out, zero), k255), half);
    __m128i words = _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(x));
    if constexpr (Masked) {
        words = _mm_or_si128(_mm_and_si128(words, writeMask), _mm_andnot_si128(writeMask, dst));
    }
    if (pass[0]) {
        buffer[at[0]] = (uint32_t)_mm_cvtsi128_si32(words);
    }
    if (pass[1]) {
        buffer[at[1]] = (uint32_t)_mm_extract_epi32(words, 1);
    }
    if (pass[2]) {
        buffer[at[2]] = (uint32_t)_mm_extract_epi32(words, 2);
    }
    if (pass[3]) {
        buffer[at[3]] = (uint32_t)_mm_extract_epi32(words, 3);
    }
}

// Four words side by side in one colour buffer, blended as FourRowsInto blends its four: the
// words pass stores.
template <bool Masked>
__attribute__((QX4R_FOUR_ROW_TARGET, always_inline)) inline void FourWordsInto(uint32_t* word, __mmask8 pass,
                                                                               __m512 ss, __m512 keep,
                                                                               __m128i alphaFill, __m128i writeMask)
{
    const __m512 k255 = _mm512_set1_ps(255.0f), zero = _mm512_setzero_ps(), half = _mm512_set1_ps(0.5f);
    __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(word));
    __m512 d = _mm512_div_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_or_si128(dst, alphaFill))), k255);
    __m512 out = _mm512_mul_ps(_mm512_add_ps(ss, _mm512_mul_ps(d, keep)), k255);
    __m512 x = _mm512_add_ps(_mm512_min_ps(_mm512_max_ps(out, zero), k255), half);
    __m128i words = _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(x));
    if constexpr (Masked) {
        words = _mm_or_si128(_mm_and_si128(words, writeMask), _mm_andnot_si128(writeMask, dst));
    }
    _mm_mask_storeu_epi32(word, pass, words);
}

// Four pixels side by side on one row of a four-row step: their colours `r` (b, g, r, a each),
// their depths `z` as they step, tested, blended and written as the pixels of the loop below
// are, but with the row's words loaded and stored four at once. Without blending, the words are
// RgbaWordOf's of the colours.
template <int Depth, bool DepthWrite, int Blending, bool Masked, bool Clamp>
__attribute__((QX4R_FOUR_ROW_TARGET, always_inline)) inline void FourPixelsOfRow(const Pipe& pipe, uint32_t* colour0,
                                                                                 uint32_t* colour1, std::size_t at,
                                                                                 __m256i z, __m512 r,
                                                                                 __m128i alphaFill, __m128i writeMask)
{
    __mmask8 pass = 0xF;
    if constexpr (Depth != DepthOff) {
        if constexpr (Clamp) {
            z = _mm256_min_epi64(_mm256_max_epi64(z, _mm256_setzero_si256()), _mm256_set1_epi64x(kDepthMax));
        }
        __m128i zz = _mm256_cvtepi64_epi32(z);
        uint32_t* const word = pipe.depth + at;
        __m128i stored = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(word)),
                                       _mm_set1_epi32((int)kDepthMax));
        if constexpr (Depth == DepthLess) {
            pass = _mm_cmplt_epu32_mask(zz, stored);
        } else if constexpr (Depth == DepthLessEqual) {
            pass = _mm_cmple_epu32_mask(zz, stored);
        } else {
            switch (pipe.depthFunc) {
            case 0: pass = 0; break;
            case 1: pass = _mm_cmplt_epu32_mask(zz, stored); break;
            case 2: pass = _mm_cmpeq_epu32_mask(zz, stored); break;
            case 3: pass = _mm_cmple_epu32_mask(zz, stored); break;
            case 4: pass = _mm_cmpgt_epu32_mask(zz, stored); break;
            case 5: pass = _mm_cmpneq_epu32_mask(zz, stored); break;
            case 6: pass = _mm_cmpge_epu32_mask(zz, stored); break;
            default: pass = 0xF; break;
            }
        }
        if constexpr (DepthWrite) {
            _mm_mask_storeu_epi32(word, pass, zz);
        }
    }
    if (pass == 0) {
        return;
    }
    const __m512 k255 = _mm512_set1_ps(255.0f), zero = _mm512_setzero_ps();
    if constexpr (Blending == BlendOff) {
        __m512 x = _mm512_add_ps(_mm512_min_ps(_mm512_max_ps(r, zero), k255), _mm512_set1_ps(0.5f));
        const __m128i words = _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(x));
        for (uint32_t* buffer : {colour0, colour1}) {
            if (buffer) {
                __m128i value = words;
                if constexpr (Masked) {
                    __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + at));
                    value = _mm_or_si128(_mm_and_si128(words, writeMask), _mm_andnot_si128(writeMask, dst));
                }
                _mm_mask_storeu_epi32(buffer + at, pass, value);
            }
        }
        return;
    }
    __m512 s = _mm512_div_ps(_mm512_max_ps(zero, _mm512_min_ps(k255, r)), k255);
    __m512 sa = _mm512_permute_ps(s, _MM_SHUFFLE(3, 3, 3, 3));
    __m512 ss = _mm512_mul_ps(s, sa), keep = _mm512_sub_ps(_mm512_set1_ps(1.0f), sa);
    FourWordsInto<Masked>(colour0 + at, pass, ss, keep, alphaFill, writeMask);
    if (colour1) {
        FourWordsInto<Masked>(colour1 + at, pass, ss, keep, alphaFill, writeMask);
    }
}

// Where the processor has 512-bit vectors, four rows of smooth source-alpha spans blend in one
// vector, a pixel of each row in each quarter. Per pixel this halves the vector work of the
// pair loop, and the four colours' chains of sums overlap. Each quarter takes, lane by lane,
// the operations BlendSourceAlphaOf does, so the bytes are the same: the colours step by the
// same sums, the source is clamped and divided, the destination's bytes divided as the table
// holds them, the same products, sum and rounding. The lanes hold (b, g, r, a), the order of a
// colour word's bytes: the sums and products do not depend on a lane's place, and the words
// then go in and out without shuffles. The depths stay scalar. Walks the common length of the
// four runs and moves each run past it (position, count, depth and values), so that the rest
// can go on in pairs. Spans without blending take the same loop for whole fours of pixels (their
// words need no destination), the rest in pairs.
template <int Depth, bool DepthWrite, int Blending, bool Masked, bool Clamp>
__attribute__((QX4R_FOUR_ROW_TARGET)) void FourRows(const Pipe& pipe, SpanRun* runs, int64_t count, int64_t dz,
                                                    const float* dx)
{
    if constexpr (Blending == BlendOff) {
        count &= ~(int64_t)3;
    }
    uint32_t* const depth = pipe.depth;
    uint32_t* const colour0 = pipe.colour[0];
    uint32_t* const colour1 = pipe.colourCount > 1 ? pipe.colour[1] : nullptr;
    const __m128i writeMask = _mm_set1_epi32((int)pipe.writeMask);
    const __m128i alphaFill = _mm_set1_epi32(pipe.hasAlpha ? 0 : (int)0xFF000000u);  // without alpha, a reads as 255
    const __m512 k255 = _mm512_set1_ps(255.0f), one = _mm512_set1_ps(1.0f), zero = _mm512_setzero_ps();
    constexpr int kSwap = _MM_SHUFFLE(3, 0, 1, 2);  // (r, g, b, a) to (b, g, r, a) and back
    const __m128 dx4 = _mm_shuffle_ps(_mm_loadu_ps(dx), _mm_loadu_ps(dx), kSwap);
    const __m512 step = _mm512_broadcast_f32x4(dx4);
    __m512 v = _mm512_castps128_ps512(_mm_loadu_ps(runs[0].values));
    v = _mm512_insertf32x4(v, _mm_loadu_ps(runs[1].values), 1);
    v = _mm512_insertf32x4(v, _mm_loadu_ps(runs[2].values), 2);
    v = _mm512_insertf32x4(v, _mm_loadu_ps(runs[3].values), 3);
    v = _mm512_permute_ps(v, kSwap);
    const std::size_t a0 = runs[0].at, a1 = runs[1].at, a2 = runs[2].at, a3 = runs[3].at;
    int64_t z0 = runs[0].z, z1 = runs[1].z, z2 = runs[2].z, z3 = runs[3].z;
    auto test = [&](std::size_t at, int64_t z) __attribute__((always_inline)) {
        if constexpr (Depth == DepthOff) {
            (void)at;
            (void)z;
            return true;
        } else {
            uint32_t zz = Clamp ? (uint32_t)std::clamp<int64_t>(z, 0, kDepthMax) : (uint32_t)z;
            uint32_t stored = depth[at] & kDepthMax;
            bool pass = Depth == DepthLess        ? zz < stored
                        : Depth == DepthLessEqual ? zz <= stored
                                                  : Compare(pipe.depthFunc, zz, stored);
            if (DepthWrite && pass) {
                depth[at] = zz;
            }
            return pass;
        }
    };
    // Four pixels of each row at a time: the colours of four steps, one vector per step with a
    // pixel of each row, turned into one vector per row with four pixels side by side.
    int64_t i = 0;
    const __m256i offsets = _mm256_setr_epi64x(0, dz, 2 * dz, 3 * dz);
    for (; i + 4 <= count; i += 4) {
        const __m512 v0 = v, v1 = _mm512_add_ps(v0, step), v2 = _mm512_add_ps(v1, step), v3 = _mm512_add_ps(v2, step);
        v = _mm512_add_ps(v3, step);
        const __m512 t0 = _mm512_shuffle_f32x4(v0, v1, 0x44), t1 = _mm512_shuffle_f32x4(v0, v1, 0xEE);
        const __m512 t2 = _mm512_shuffle_f32x4(v2, v3, 0x44), t3 = _mm512_shuffle_f32x4(v2, v3, 0xEE);
        const std::size_t at = (std::size_t)i;
        FourPixelsOfRow<Depth, DepthWrite, Blending, Masked, Clamp>(pipe, colour0, colour1, a0 + at,
                                                          _mm256_add_epi64(_mm256_set1_epi64x(z0), offsets),
                                                          _mm512_shuffle_f32x4(t0, t2, 0x88), alphaFill, writeMask);
        FourPixelsOfRow<Depth, DepthWrite, Blending, Masked, Clamp>(pipe, colour0, colour1, a1 + at,
                                                          _mm256_add_epi64(_mm256_set1_epi64x(z1), offsets),
                                                          _mm512_shuffle_f32x4(t0, t2, 0xDD), alphaFill, writeMask);
        FourPixelsOfRow<Depth, DepthWrite, Blending, Masked, Clamp>(pipe, colour0, colour1, a2 + at,
                                                          _mm256_add_epi64(_mm256_set1_epi64x(z2), offsets),
                                                          _mm512_shuffle_f32x4(t1, t3, 0x88), alphaFill, writeMask);
        FourPixelsOfRow<Depth, DepthWrite, Blending, Masked, Clamp>(pipe, colour0, colour1, a3 + at,
                                                          _mm256_add_epi64(_mm256_set1_epi64x(z3), offsets),
                                                          _mm512_shuffle_f32x4(t1, t3, 0xDD), alphaFill, writeMask);
        z0 += 4 * dz;
        z1 += 4 * dz;
        z2 += 4 * dz;
        z3 += 4 * dz;
    }
    for (; Blending == BlendSourceAlpha && i < count; ++i) {
        const std::size_t p0 = a0 + (std::size_t)i, p1 = a1 + (std::size_t)i, p2 = a2 + (std::size_t)i,
                          p3 = a3 + (std::size_t)i;
        const bool pass0 = test(p0, z0), pass1 = test(p1, z1), pass2 = test(p2, z2), pass3 = test(p3, z3);
        if (pass0 || pass1 || pass2 || pass3) {
            __m512 s = _mm512_div_ps(_mm512_max_ps(zero, _mm512_min_ps(k255, v)), k255);
            __m512 sa = _mm512_permute_ps(s, _MM_SHUFFLE(3, 3, 3, 3));
            __m512 ss = _mm512_mul_ps(s, sa), keep = _mm512_sub_ps(one, sa);
            const std::size_t at[4] = {p0, p1, p2, p3};
            const bool pass[4] = {pass0, pass1, pass2, pass3};
            FourRowsInto<Masked>(colour0, at, pass, ss, keep, alphaFill, writeMask);
            if (colour1) {
                FourRowsInto<Masked>(colour1, at, pass, ss, keep, alphaFill, writeMask);
            }
        }
        v = _mm512_add_ps(v, step);
        z0 += dz;
        z1 += dz;
        z2 += dz;
        z3 += dz;
    }
    v = _mm512_permute_ps(v, kSwap);
    _mm_storeu_ps(runs[0].values, _mm512_castps512_ps128(v));
    _mm_storeu_ps(runs[1].values, _mm512_extractf32x4_ps(v, 1));
    _mm_storeu_ps(runs[2].values, _mm512_extractf32x4_ps(v, 2));
    _mm_storeu_ps(runs[3].values, _mm512_extractf32x4_ps(v, 3));
    const int64_t z[4] = {z0, z1, z2, z3};
    for (int k = 0; k < 4; ++k) {
        runs[k].at += (std::size_t)count;
        runs[k].count -= count;
        runs[k].z = z[k];
    }
}

bool ProcessorHasFourRowVectors()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
}

std::atomic<bool> fourRowSpans{ProcessorHasFourRowVectors()};
#pragma GCC diagnostic pop
#endif

#if defined(__SSE2__)
// A span's depths step by a constant integer, so they stay in range when both ends are.
inline bool DepthsInRange(const SpanRun* runs, int n, int64_t dz)
{
    bool inRange = true;
    for (int k = 0; k < n; ++k) {
        int64_t last = runs[k].z + dz * (runs[k].count - 1);
        inRange = inRange && runs[k].z >= 0 && runs[k].z <= kDepthMax && last >= 0 && last <= kDepthMax;
    }
    return inRange;
}

// Up to four runs: with `Four`, four runs' common length in the four-row loop, then the rest of
// each (and fewer runs) in pairs.
template <int N, bool Flat, bool Wide, bool Four>
void FastSpans(const RasterSetup& setup, const Gradients& g, const SpanRun* runs, int n)
{
    constexpr int Depth = N / (4 * BlendModes);
    constexpr bool DepthWrite = (N / (2 * BlendModes)) % 2 != 0;
    constexpr int Blending = (N / 2) % BlendModes;
    constexpr bool Masked = N % 2 != 0;
    const Pipe& pipe = *setup.pipe;
    if (n > 2) {
#if defined(QX4R_FOUR_ROW_SPANS)
        if constexpr (Four) {
            // Four short rows (a small triangle's) cost less in pairs than taken apart for the
            // four-row loop.
            int64_t common = n == 4 ? std::min(std::min(runs[0].count, runs[1].count),
                                               std::min(runs[2].count, runs[3].count))
                                    : 0;
            if (common >= 8) {
                SpanRun rest[4];
                std::memcpy(rest, runs, sizeof(rest));
                if (DepthsInRange(rest, 4, g.dzdx)) {
                    FourRows<Depth, DepthWrite, Blending, Masked, false>(pipe, rest, common, g.dzdx, g.dx);
                } else {
                    FourRows<Depth, DepthWrite, Blending, Masked, true>(pipe, rest, common, g.dzdx, g.dx);
                }
                FastSpans<N, Flat, Wide, false>(setup, g, rest, 2);
                FastSpans<N, Flat, Wide, false>(setup, g, rest + 2, 2);
                return;
            }
        }
#endif
        FastSpans<N, Flat, Wide, false>(setup, g, runs, 2);
        FastSpans<N, Flat, Wide, false>(setup, g, runs + 2, n - 2);
        return;
    }
    uint32_t* const depth = pipe.depth;
    uint32_t* const colour0 = pipe.colour[0];
    uint32_t* const colour1 = pipe.colourCount > 1 ? pipe.colour[1] : nullptr;
    const uint32_t writeMask = pipe.writeMask;
    const bool hasAlpha = pipe.hasAlpha;
    // A flat span's word or source quotients are the same at every pixel.
    const __m128 flat = Flat ? _mm_loadu_ps(setup.flatColour) : _mm_setzero_ps();
    const uint32_t flatWord = Flat && Blending == BlendOff ? RgbaWordOf(flat) : 0;
    const __m128 flatSource = Flat && Blending == BlendSourceAlpha ? SourceUnits(flat) : _mm_setzero_ps();
    const __m128 dx = Flat ? _mm_setzero_ps() : _mm_loadu_ps(g.dx);
    const int64_t dz = g.dzdx;

    // Forced inline, like the blend: the loop holds two of these.
    // `clamp`: whether the span's depths may leave the depth range (else they pass as they are).
    auto pixel = [&](std::size_t at, int64_t z, __m128 colour, auto clamp) __attribute__((always_inline)) {
        if constexpr (Depth != DepthOff) {
            uint32_t zz = decltype(clamp)::value ? (uint32_t)std::clamp<int64_t>(z, 0, kDepthMax) : (uint32_t)z;
            uint32_t stored = depth[at] & kDepthMax;
            bool pass = Depth == DepthLess        ? zz < stored
                        : Depth == DepthLessEqual ? zz <= stored
                                                  : Compare(pipe.depthFunc, zz, stored);
            if (!pass) {
                return;
            }
            if constexpr (DepthWrite) {
                depth[at] = zz;
            }
        }
        uint32_t word = 0;
        __m128 source = flatSource;
        if constexpr (Blending == BlendOff) {
            word = Flat ? flatWord : RgbaWordOf(colour);
        } else if constexpr (Blending == BlendSourceAlpha) {
            source = Flat ? flatSource : SourceUnits(colour);
        }
        auto put = [&](uint32_t* buffer) __attribute__((always_inline)) {
            uint32_t* target = buffer + at;
            uint32_t value = word;
            if constexpr (Blending == BlendSourceAlpha) {
                value = BlendSourceAlphaOf(source, *target, hasAlpha);
            } else if constexpr (Blending == BlendAny) {
                alignas(16) float c[4];
                _mm_store_ps(c, Flat ? flat : colour);
                value = BlendWord<-1, -1>(pipe, c, *target);
            }
            if constexpr (Masked) {
                value = (value & writeMask) | (*target & ~writeMask);
            }
            *target = value;
        };
        put(colour0);
        if (colour1) {
            put(colour1);
        }
    };

    auto walk = [&](auto clamp) __attribute__((always_inline)) {
        std::size_t atA = runs[0].at;
        int64_t countA = runs[0].count, zA = runs[0].z;
        __m128 vA = Flat ? flat : _mm_loadu_ps(runs[0].values);
        int64_t i = 0;
        if (n == 2) {
            std::size_t atB = runs[1].at;
            int64_t countB = runs[1].count, zB = runs[1].z;
            __m128 vB = Flat ? flat : _mm_loadu_ps(runs[1].values);
            int64_t common = std::min(countA, countB);
#if defined(QX4R_WIDE_SPANS)
            if constexpr (Wide) {
                std::size_t at[2] = {atA, atB};
                int64_t z[2] = {zA, zB};
                alignas(16) float values[2][4];
                _mm_store_ps(values[0], vA);
                _mm_store_ps(values[1], vB);
                float* rows[2] = {values[0], values[1]};
                BlendPairsWide<Depth, DepthWrite, Masked, decltype(clamp)::value>(pipe, at, common, z, dz, rows, g.dx);
                vA = _mm_load_ps(values[0]);
                vB = _mm_load_ps(values[1]);
                zA = z[0];
                zB = z[1];
                i = common;
            }
#endif
            for (; i < common; ++i) {
                pixel(atA + (std::size_t)i, zA, vA, clamp);
                pixel(atB + (std::size_t)i, zB, vB, clamp);
                if constexpr (!Flat) {
                    vA = _mm_add_ps(vA, dx);
                    vB = _mm_add_ps(vB, dx);
                }
                zA += dz;
                zB += dz;
            }
            if (countB > countA) {
                atA = atB;
                countA = countB;
                zA = zB;
                vA = vB;
            }
        }
        for (; i < countA; ++i) {
            pixel(atA + (std::size_t)i, zA, vA, clamp);
            if constexpr (!Flat) {
                vA = _mm_add_ps(vA, dx);
            }
            zA += dz;
        }
    };
    if (DepthsInRange(runs, n, dz)) {
        walk(std::false_type{});
    } else {
        walk(std::true_type{});
    }
}

// Whether writer N's smooth spans have a wide pair loop.
constexpr bool HasWidePairs(int n)
{
#if defined(QX4R_WIDE_SPANS)
    return (n / 2) % BlendModes == BlendSourceAlpha;
#else
    (void)n;
    return false;
#endif
}

// Whether writer N's smooth spans have a four-row loop.
constexpr bool HasFourRows(int n)
{
    return (n / 2) % BlendModes == BlendSourceAlpha || (n / 2) % BlendModes == BlendOff;
}

template <std::size_t... N>
constexpr std::array<std::array<FastSpanWriter, 4>, sizeof...(N)> MakeFastSpanWriters(std::index_sequence<N...>)
{
#if defined(QX4R_FOUR_ROW_SPANS)
    constexpr bool kFour = true;
#else
    constexpr bool kFour = false;
#endif
    return {std::array<FastSpanWriter, 4>{
        &FastSpans<(int)N, false, false, false>, &FastSpans<(int)N, true, false, false>,
        HasWidePairs((int)N) ? &FastSpans<(int)N, false, HasWidePairs((int)N), false> : nullptr,
        HasFourRows((int)N) && kFour ? &FastSpans<(int)N, false, HasWidePairs((int)N), kFour> : nullptr}...};
}

// By writer number, then smooth, flat, smooth with the wide pair loop, or smooth with the
// four-row loop (null where there is none).
constexpr std::array<std::array<FastSpanWriter, 4>, kMadeWriters> kFastSpanWriters =
    MakeFastSpanWriters(std::make_index_sequence<kMadeWriters>{});
#endif

// Which of writer `writer`'s span loops its smooth spans take (an index into its row of
// kFastSpanWriters): the four-row loop, else the wide pair loop, where the writer has them and
// they are on, else the plain one.
int SmoothSpansOf([[maybe_unused]] int writer)
{
#if defined(QX4R_WIDE_SPANS)
    if (writer < kMadeWriters) {
        const auto& choices = kFastSpanWriters[writer];
        if (choices[3] && fourRowSpans.load(std::memory_order_relaxed)) {
            return 3;
        }
        if (choices[2] && wideSpans.load(std::memory_order_relaxed)) {
            return 2;
        }
    }
#endif
    return 0;
}

void ChooseTriangleWriters(Pipe* pipe)
{
    pipe->writer = WriterOf(*pipe);
    pipe->smoothSpans = SmoothSpansOf(pipe->writer);
}

// The loop for the common spans of a primitive, or null when its spans need SpanPixels; `writer`
// and `smoothSpans` as the pipe has them.
inline FastSpanWriter ChooseFastSpans(const RasterSetup& setup, int writer, [[maybe_unused]] int smoothSpans)
{
#if defined(__SSE2__)
    if (writer < kMadeWriters && !setup.sampler && !setup.fog && !setup.state->Enabled(GpCapPolygonStipple)) {
        return kFastSpanWriters[writer][setup.smooth ? smoothSpans : 1];
    }
#else
    (void)setup;
    (void)writer;
#endif
    return nullptr;
}

// Clips a span of *count pixels from biased x `xs` to the clip rectangle, moving the values and
// the depth past the pixels cut off on the left. Gives the window x of its first pixel, or
// false when nothing is left.
inline bool ClipSpan(const Pipe& pipe, const Gradients& g, int64_t xs, int64_t* count, int64_t* z, float* values,
                     int64_t* wxOut)
{
    int64_t wx = xs - kWindowBias;
    if (wx < pipe.clip[0]) {
        int64_t skip = pipe.clip[0] - wx;
        if (skip >= *count) {
            return false;
        }
        for (int i = 0; i < g.count; ++i) {
            values[i] += g.dx[i] * (float)skip;
        }
        *z = Trunc((double)*z + (double)g.dzdx * (double)skip);
        wx = pipe.clip[0];
        *count -= skip;
    }
    if (wx >= pipe.clip[2]) {
        return false;
    }
    *count = std::min<int64_t>(*count, pipe.clip[2] - wx);
    if (*count <= 0) {
        return false;
    }
    *wxOut = wx;
    return true;
}

// One span of a triangle: clipped to the clip rectangle once, on a row the pipe owns.
void WriteSpan(const RasterSetup& setup, SpanWriter pixels, const Gradients& g, int64_t xs, int64_t count, int64_t y,
               int64_t z, float* values)
{
    const Pipe& pipe = *setup.pipe;
    int64_t wx;
    if (!ClipSpan(pipe, g, xs, &count, &z, values, &wx)) {
        return;
    }
    pixels(setup, g, PipeIndex(pipe, (int)wx, (int)(y - kWindowBias)), wx, count, y, z, values);
}

// An edge's x moved `rows` rows down at once.
inline int64_t AdvanceX(int64_t x, int64_t step, int64_t rows)
{
    return Trunc((double)x + (double)step * (double)rows);
}

// Moves both edges `rows` rows down at once.
void AdvanceEdges(const Gradients& g, Edge& left, Edge& right, int64_t rows)
{
    if (rows <= 0) {
        return;
    }
    left.x = AdvanceX(left.x, left.step, rows);
    right.x = AdvanceX(right.x, right.step, rows);
    for (int i = 0; i < g.count; ++i) {
        left.values[i] += left.increments[i] * (float)rows;
    }
    left.z = Trunc((double)left.z + (double)left.zIncrement * (double)rows);
}

// Rows first..end-1 between the two edges; only the rows inside the clip rectangle are walked,
// the edges are moved past the others in one step, so a primitive reaching far outside the
// window costs no more than one that fits it.
void WalkPart(const RasterSetup& setup, SpanWriter pixels, FastSpanWriter fast, const Gradients& g, Edge& left,
              Edge& right, int64_t first, int64_t end)
{
    const Pipe& pipe = *setup.pipe;
    int64_t from = std::max<int64_t>(first, (int64_t)pipe.clip[1] + kWindowBias);
    int64_t to = std::min<int64_t>(end, (int64_t)pipe.clip[3] + kWindowBias);
    if (to <= from) {
        AdvanceEdges(g, left, right, end - first);
        return;
    }
    AdvanceEdges(g, left, right, from - first);
    // Spans for the fast loop wait in fours.
    SpanRun runs[4];
    int waiting = 0;
    // The pipe owns every bands-th row (see OwnsRow): the frame row counts down as y counts up,
    // so its remainder does too, and a countdown follows it without a division per row. The
    // rows walked lie in the frame, so the first remainder is not negative.
    int64_t phase = pipe.bands == 1 ? 0 : (pipe.originY + pipe.height - 1 - (from - kWindowBias)) % pipe.bands;
    const int64_t ownPhase = pipe.bands == 1 ? 0 : pipe.band;
    // The left edge's values step in locals of all eight (those the primitive lacks are 0 and
    // never read), which the compiler keeps in vector registers: through the edge they would
    // go to memory and back every row.
    float edgeValues[kMaxValues], increments[kMaxValues];
    std::memcpy(edgeValues, left.values, sizeof(edgeValues));
    std::memcpy(increments, left.increments, sizeof(increments));
    for (int64_t y = from; y < to; ++y) {
        int64_t xs = left.x >> 16;
        int64_t count = (right.x >> 16) - xs;
        bool owned = phase == ownPhase;
        phase = phase == 0 ? pipe.bands - 1 : phase - 1;
        // A row another processor owns costs only the edges' steps.
        if (count > 0 && owned) {
            float o = (float)(0xFFFF - (left.x & 0xFFFF)) / 65536.0f;
            float* values = runs[waiting].values;
            for (int i = 0; i < kMaxValues; ++i) {
                values[i] = edgeValues[i] + g.dx[i] * o;
            }
            int64_t z = Trunc((double)g.dzdx * o + (double)left.z);
            int64_t wx;
            if (!fast) {
                WriteSpan(setup, pixels, g, xs, count, y, z, values);
            } else if (ClipSpan(pipe, g, xs, &count, &z, values, &wx)) {
                SpanRun& run = runs[waiting];
                run.at = PipeIndex(pipe, (int)wx, (int)(y - kWindowBias));
                run.count = count;
                run.z = z;
                if (++waiting == 4) {
                    fast(setup, g, runs, 4);
                    waiting = 0;
                }
            }
        }
        left.x += left.step;
        right.x += right.step;
        for (int i = 0; i < kMaxValues; ++i) {
            edgeValues[i] += increments[i];
        }
        left.z += left.zIncrement;
    }
    std::memcpy(left.values, edgeValues, sizeof(edgeValues));
    if (waiting > 0) {
        fast(setup, g, runs, waiting);
    }
    AdvanceEdges(g, left, right, end - to);
}

// The one row `y` of a triangle on which TriangleHasSpan found a span: inside the clip
// rectangle's rows and, as WalksAnyRow found, a row this processor owns. WalkPart's arithmetic
// for that row, without its loop, its countdown of owned rows or the edges' steps, which most
// triangles of a pixel (a single row) never use.
//
// With the span loops (`fast`), a span of a single pixel, which most such triangles have, goes
// straight to the pipe's fragment writer `one`: the operations the loops do on each pixel, without
// their set-up.
void WalkRow(const RasterSetup& setup, SpanWriter pixels, FastSpanWriter fast, FragmentWriter one, const Gradients& g,
             const Edge& left, int64_t rightX, int64_t y)
{
    int64_t xs = left.x >> 16;
    int64_t count = (rightX >> 16) - xs;
    if (count <= 0) {
        return;
    }
    float o = (float)(0xFFFF - (left.x & 0xFFFF)) / 65536.0f;
    // The values the primitive has (the span's pixels read no others), four lanes at a time.
    SpanRun run;
    Store4(run.values, Load4(left.values) + Load4(g.dx) * o);
    if (g.count > 4) {
        Store4(run.values + 4, Load4(left.values + 4) + Load4(g.dx + 4) * o);
    }
    int64_t z = Trunc((double)g.dzdx * o + (double)left.z);
    if (!fast) {
        WriteSpan(setup, pixels, g, xs, count, y, z, run.values);
        return;
    }
    const Pipe& pipe = *setup.pipe;
    int64_t wx;
    if (ClipSpan(pipe, g, xs, &count, &z, run.values, &wx)) {
        run.at = PipeIndex(pipe, (int)wx, (int)(y - kWindowBias));
        if (count == 1) {
            one(pipe, run.at, (uint32_t)std::clamp<int64_t>(z, 0, kDepthMax),
                setup.smooth ? run.values : setup.flatColour);
            return;
        }
        run.count = count;
        run.z = z;
        fast(setup, g, &run, 1);
    }
}

// An edge's x on row `first` and its step per row, which need no gradients: the set-up can
// find a triangle without a span from these alone. `slope` and `d` are given for the values.
struct EdgeStart {
    int64_t x = 0, step = 0;
    float slope = 0, d = 0;
};

// The step is left to StepEdge: the walk of a single row never takes it.
inline EdgeStart StartEdge(const RasterVertex& top, const RasterVertex& bottom, int64_t first)
{
    EdgeStart e;
    e.slope = (bottom.y != top.y) ? (bottom.x - top.x) / (bottom.y - top.y) : 0.0f;
    e.d = (float)first + 0.5f - top.y;
    e.x = Trunc(((double)top.x + (double)e.slope * e.d) * 65536.0 + 0.5) + 0x7FFF;
    return e;
}

inline void StepEdge(EdgeStart& e)
{
    e.step = Trunc(std::floor((double)e.slope * 65536.0 + 0.5));
}

// `topZ`: the top vertex's depth with the primitive's offset added; `start` the edge's
// StartEdge from top to bottom on row `first`. `Walked`: the walk steps the edge from row to row;
// for WalkRow, which never does, the increments are worked out only as far as the values on
// `first` need them.
template <bool Walked = true>
[[gnu::always_inline]] inline void SetUpEdge(Edge& edge, const RasterVertex& top, float topZ, const EdgeStart& start,
                                             bool isLeft, const Gradients& g)
{
    float slope = start.slope, d = start.d;
    edge.x = start.x;
    edge.step = start.step;
    if (isLeft) {
        float topValues[kMaxValues];
        ValuesOf(top, topValues);
        // All eight, four lanes at a time (each lane the scalar operations), those the primitive
        // lacks set to 0: WalkPart then copies them at a fixed size, a few vector moves where one
        // of Gradients::count is a call.
        using Lanes = float __attribute__((vector_size(16)));
        using Mask = int32_t __attribute__((vector_size(16)));
        // WalkRow reads only the values the primitive has.
        for (int half = 0; half < (Walked || g.count > 4 ? kMaxValues : 4); half += 4) {
            Lanes dx, dy, topValue;
            std::memcpy(&dx, g.dx + half, sizeof(dx));
            std::memcpy(&dy, g.dy + half, sizeof(dy));
            std::memcpy(&topValue, topValues + half, sizeof(topValue));
            Lanes increment = dx * slope + dy, value = topValue + increment * d;
            Mask present = Mask{half, half + 1, half + 2, half + 3} < g.count;
            const Lanes none = {0, 0, 0, 0};
            value = present ? value : none;
            std::memcpy(edge.values + half, &value, sizeof(value));
            if (Walked) {
                increment = present ? increment : none;
                std::memcpy(edge.increments + half, &increment, sizeof(increment));
            }
        }
        edge.z = Trunc((double)topZ + ((double)g.dzdx * slope + (double)g.dzdy) * d);
        if (Walked) {
            edge.zIncrement = Trunc((double)g.dzdx * slope + (double)g.dzdy);
        }
    }
}

// Whether any of biased rows [first, end) lies inside the clip rectangle on a row the pipe owns.
bool WalksAnyRow(const Pipe& pipe, int64_t first, int64_t end)
{
    int64_t from = std::max<int64_t>(first, (int64_t)pipe.clip[1] + kWindowBias);
    int64_t to = std::min<int64_t>(end, (int64_t)pipe.clip[3] + kWindowBias);
    if (to <= from) {
        return false;
    }
    if (pipe.bands == 1 || to - from >= pipe.bands) {
        return true;
    }
    for (int64_t y = from; y < to; ++y) {
        if (OwnsRow(pipe, y - kWindowBias)) {
            return true;
        }
    }
    return false;
}

// Three vertices by y, as a stable insertion sort orders them: of two at the same height the
// earlier stays first (the coordinates are finite here, so every pair compares).
inline void SortByRow(const RasterVertex* v[3])
{
    if (v[1]->y < v[0]->y) {
        std::swap(v[0], v[1]);
    }
    if (v[2]->y < v[1]->y) {
        const RasterVertex* last = v[2];
        v[2] = v[1];
        if (last->y < v[0]->y) {
            v[1] = v[0];
            v[0] = last;
        } else {
            v[1] = last;
        }
    }
}

// Where an edge at `x` on row `first` is after WalkPart has walked rows [first, end): moved past
// the rows above the clip rectangle at once, a row at a time through it, at once past the rest.
int64_t XAfterPart(const Pipe& pipe, int64_t x, int64_t step, int64_t first, int64_t end)
{
    int64_t from = std::max<int64_t>(first, (int64_t)pipe.clip[1] + kWindowBias);
    int64_t to = std::min<int64_t>(end, (int64_t)pipe.clip[3] + kWindowBias);
    if (to <= from) {
        return end > first ? AdvanceX(x, step, end - first) : x;
    }
    if (from > first) {
        x = AdvanceX(x, step, from - first);
    }
    x += step * (to - from);
    return end > to ? AdvanceX(x, step, end - to) : x;
}

// Whether WalkPart finds a span on any row of [first, end) inside the clip rectangle's rows,
// with the edges on row `first` at `left` and `right`: the same steps, without the values.
bool PartHasSpan(const Pipe& pipe, int64_t left, int64_t leftStep, int64_t right, int64_t rightStep, int64_t first,
                 int64_t end)
{
    int64_t from = std::max<int64_t>(first, (int64_t)pipe.clip[1] + kWindowBias);
    int64_t to = std::min<int64_t>(end, (int64_t)pipe.clip[3] + kWindowBias);
    if (to <= from) {
        return false;
    }
    if (from > first) {
        left = AdvanceX(left, leftStep, from - first);
        right = AdvanceX(right, rightStep, from - first);
    }
    for (int64_t y = from; y < to; ++y) {
        if ((right >> 16) - (left >> 16) > 0) {
            return true;
        }
        left += leftStep;
        right += rightStep;
    }
    return false;
}

// Whether the walk of a triangle would find any span: the long edge from `longStart` (on the
// first row walked), the upper and lower short edges where those parts are walked. A triangle
// without one gives no pixels, so it needs neither gradients nor values.
bool TriangleHasSpan(const Pipe& pipe, bool longLeft, const EdgeStart& longStart, const EdgeStart* upper,
                     const EdgeStart* lower, int64_t rowTop, int64_t rowMiddle, int64_t rowBottom)
{
    auto part = [&](int64_t longX, const EdgeStart& shortEdge, int64_t first, int64_t end) {
        return longLeft ? PartHasSpan(pipe, longX, longStart.step, shortEdge.x, shortEdge.step, first, end)
                        : PartHasSpan(pipe, shortEdge.x, shortEdge.step, longX, longStart.step, first, end);
    };
    int64_t longX = longStart.x;
    if (upper) {
        if (part(longX, *upper, rowTop, rowMiddle)) {
            return true;
        }
        longX = XAfterPart(pipe, longX, longStart.step, rowTop, rowMiddle);
    }
    return lower && part(longX, *lower, rowMiddle, rowBottom);
}

std::atomic<bool> generalSetUp{false};

}  // namespace

void UseGeneralTriangleSetUp(bool on)
{
    generalSetUp.store(on, std::memory_order_relaxed);
}

namespace {

// Turns a vector form of the span loops on or off, where the processor has it; whether it has it.
[[maybe_unused]] bool SwitchSpanLoops(std::atomic<bool>& loops, bool available, bool on)
{
    loops.store(on && available, std::memory_order_relaxed);
    return available;
}

}  // namespace

bool UseWideSpanLoops([[maybe_unused]] bool on)
{
#if defined(QX4R_WIDE_SPANS)
    return SwitchSpanLoops(wideSpans, ProcessorHasWideVectors(), on);
#else
    return false;
#endif
}

bool UseFourRowSpanLoops([[maybe_unused]] bool on)
{
#if defined(QX4R_FOUR_ROW_SPANS)
    return SwitchSpanLoops(fourRowSpans, ProcessorHasFourRowVectors(), on);
#else
    return false;
#endif
}

void FillTriangle(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                  int zOffset)
{
    // Non-finite coordinates give no pixels (OpenGL leaves them undefined).
    if (!AllFinite(a, b, c)) {
        return;
    }
    // The vertices from the top down; of two at the same height the earlier stays first, as the
    // edges were always built.
    const RasterVertex* v[3] = {&a, &b, &c};
    SortByRow(v);
    const RasterVertex& t = *v[0];
    const RasterVertex& m = *v[1];
    const RasterVertex& bo = *v[2];
    // The walk covers rows [rowTop, rowBottom) at most: with none of them in this processor's
    // part of the clip rectangle, the triangle has no pixels here and needs no set-up. Every
    // processor sees every triangle, so for small ones this is most of the work of the others.
    int64_t rowTop = RowOf(t.y), rowMiddle = RowOf(m.y), rowBottom = RowOf(bo.y);
    if (!WalksAnyRow(*setup.pipe, rowTop, rowBottom)) {
        return;
    }
    float area = (t.x - bo.x) * (m.y - bo.y) - (m.x - bo.x) * (t.y - bo.y);
    if (area == 0.0f || !std::isfinite(area)) {
        return;
    }
    const RasterVertex &top = t, &middle = m, &bottom = bo;
    bool middleRight = area > 0;  // the long edge is on the left
    bool upperPart = top.y != middle.y && rowMiddle > rowTop;
    bool lowerPart = middle.y != bottom.y && rowBottom > rowMiddle;
    // The edges' positions come first: most triangles of a pixel or less have no span at all
    // (no pixel centre inside them), and those stop here, before the gradients and the values.
    EdgeStart longStart = StartEdge(top, bottom, upperPart ? rowTop : rowMiddle);
    EdgeStart upperStart, lowerStart;
    if (upperPart) {
        upperStart = StartEdge(top, middle, rowTop);
    }
    if (lowerPart) {
        lowerStart = StartEdge(middle, bottom, rowMiddle);
    }
    auto stepEdges = [&] {
        StepEdge(longStart);
        if (upperPart) {
            StepEdge(upperStart);
        }
        if (lowerPart) {
            StepEdge(lowerStart);
        }
    };
    // A triangle of a single row (most of those of a pixel) has one part, whose test for a span
    // reads the edges on that row only: their steps wait until it has one.
    bool oneRow = rowBottom - rowTop == 1;
    if (!oneRow) {
        stepEdges();
    }
    bool general = generalSetUp.load(std::memory_order_relaxed);
    if (oneRow && !general) {
        // One row has exactly one part, and WalksAnyRow found the row inside the clip
        // rectangle's rows: TriangleHasSpan reduces to whether the edges are a pixel apart on it.
        int64_t shortX = upperPart ? upperStart.x : lowerStart.x;
        int64_t leftX = middleRight ? longStart.x : shortX, rightX = middleRight ? shortX : longStart.x;
        if ((rightX >> 16) - (leftX >> 16) <= 0) {
            return;
        }
    } else if (!general && !TriangleHasSpan(*setup.pipe, middleRight, longStart, upperPart ? &upperStart : nullptr,
                                            lowerPart ? &lowerStart : nullptr, rowTop, rowMiddle, rowBottom)) {
        return;
    }
    // A single row with a span is drawn by WalkRow, which never steps the edges.
    bool walkRow = oneRow && !general;
    if (oneRow && !walkRow) {
        stepEdges();
    }
    Gradients g;
    g.count = setup.sampler ? 8 : setup.fog ? 5 : (setup.smooth ? 4 : 0);
    // The values one at a time, for those after the colour's and for the general set-up.
    float tv[kMaxValues], mv[kMaxValues], bv[kMaxValues];
    if (g.count > 4 || general) {
        ValuesOf(t, tv);
        ValuesOf(m, mv);
        ValuesOf(bo, bv);
    }
    // The colour's four values (every count but 0 has them) four lanes at a time, each lane the
    // scalar operations of the loop after it, which the general set-up keeps for all of them.
    int i = 0;
    const Float4 none = {0, 0, 0, 0};
    Store4(g.dx + 4, none);
    Store4(g.dy + 4, none);
    if (g.count < 4) {
        Store4(g.dx, none);
        Store4(g.dy, none);
    } else if (!general) {
        using Lanes = float __attribute__((vector_size(16)));
        Lanes top = Load4(t.colour), middle = Load4(m.colour), bottom = Load4(bo.colour);
        Lanes dx = ((top - bottom) * (m.y - bo.y) - (middle - bottom) * (t.y - bo.y)) / area;
        Lanes dy = ((middle - bottom) * (t.x - bo.x) - (top - bottom) * (m.x - bo.x)) / area;
        std::memcpy(g.dx, &dx, sizeof(dx));
        std::memcpy(g.dy, &dy, sizeof(dy));
        i = 4;
    }
    for (; i < std::min(g.count, kTextureValue); ++i) {
        g.dx[i] = ((tv[i] - bv[i]) * (m.y - bo.y) - (mv[i] - bv[i]) * (t.y - bo.y)) / area;
        g.dy[i] = ((mv[i] - bv[i]) * (t.x - bo.x) - (tv[i] - bv[i]) * (m.x - bo.x)) / area;
    }
    if (setup.sampler) {
        // Texture gradients as the host computes them, so that both paths pick the same texels.
        float inverse = 1.0f / area;
        float dxTB = t.x - bo.x, dxMB = m.x - bo.x, dyTB = t.y - bo.y, dyMB = m.y - bo.y;
        for (int i = kTextureValue; i < kMaxValues; ++i) {
            g.dx[i] = ((tv[i] - bv[i]) * dyMB - (mv[i] - bv[i]) * dyTB) * inverse;
            g.dy[i] = ((mv[i] - bv[i]) * dxTB - (tv[i] - bv[i]) * dxMB) * inverse;
        }
    }
    g.dzdx = Trunc(((t.z - bo.z) * (m.y - bo.y) - (m.z - bo.z) * (t.y - bo.y)) / area);
    g.dzdy = Trunc(((m.z - bo.z) * (t.x - bo.x) - (t.z - bo.z) * (m.x - bo.x)) / area);

    // The edges start from the top and the middle vertex, at their depths with the offset.
    float topZ = t.z + (float)zOffset, middleZ = m.z + (float)zOffset;
    // Chosen with the pipe, unless the pipe was made by hand.
    const Pipe& pipe = *setup.pipe;
    int writer = pipe.writer, smoothSpans = pipe.smoothSpans;
    if (writer < 0) [[unlikely]] {
        writer = WriterOf(pipe);
        smoothSpans = SmoothSpansOf(writer);
    }
    SpanWriter pixels = kSpanWriters[writer];
    FastSpanWriter fast = ChooseFastSpans(setup, writer, smoothSpans);
    FragmentWriter one = kWriters[writer];

    if (walkRow) {
        // The span lies on rowTop, in the upper part or the lower: the left edge is the long one
        // (from the top) or the short one of that part (from the top or the middle), the right
        // edge the other.
        bool fromTop = middleRight || upperPart;
        const EdgeStart& leftStart = middleRight ? longStart : upperPart ? upperStart : lowerStart;
        int64_t rightX = !middleRight ? longStart.x : upperPart ? upperStart.x : lowerStart.x;
        Edge left;
        SetUpEdge<false>(left, fromTop ? top : middle, fromTop ? topZ : middleZ, leftStart, true, g);
        WalkRow(setup, pixels, fast, one, g, left, rightX, rowTop);
        return;
    }
    Edge longEdge, shortEdge;
    if (upperPart || lowerPart) {
        SetUpEdge(longEdge, top, topZ, longStart, middleRight, g);
    }
    if (upperPart) {
        SetUpEdge(shortEdge, top, topZ, upperStart, !middleRight, g);
        if (middleRight) {
            WalkPart(setup, pixels, fast, g, longEdge, shortEdge, rowTop, rowMiddle);
        } else {
            WalkPart(setup, pixels, fast, g, shortEdge, longEdge, rowTop, rowMiddle);
        }
    }
    if (lowerPart) {
        SetUpEdge(shortEdge, middle, middleZ, lowerStart, !middleRight, g);
        if (middleRight) {
            WalkPart(setup, pixels, fast, g, longEdge, shortEdge, rowMiddle, rowBottom);
        } else {
            WalkPart(setup, pixels, fast, g, shortEdge, longEdge, rowMiddle, rowBottom);
        }
    }
}

// ---- lines and points ------------------------------------------------------------------------------

namespace {

// Texture of a line fragment at biased pixel (px, py): the coordinates at the pixel's projection
// onto the line, measured from a, as the host measures them.
void LineTexture(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int64_t px, int64_t py,
                 float colour[4])
{
    float delta[2] = {b.x - a.x, b.y - a.y};
    float d2 = delta[0] * delta[0] + delta[1] * delta[1];
    // The position along the line as a share of its length: from (10, 5) to (20, 5), pixel 15
    // gives 0.5. It uses the pixel's whole coordinates without the half-pixel centre and isn't
    // clamped, so it can fall slightly outside 0 to 1.
    float u = d2 == 0.0f ? 0.0f : (((float)px - a.x) * delta[0] + ((float)py - a.y) * delta[1]) / d2;
    float change[3];
    float tv[3];
    for (int k = 0; k < 3; ++k) {
        change[k] = b.texture[k] - a.texture[k];
        tv[k] = a.texture[k] + u * change[k];
    }
    float rho2 = LineLod(*setup.sampler, delta, change, tv[0], tv[1], tv[2]);
    float s = tv[2] == 0.0f ? 0.0f : tv[0] / tv[2], t = tv[2] == 0.0f ? 0.0f : tv[1] / tv[2];
    TextureFragment(*setup.sampler, colour, s, t, rho2);
}

// The line stipple counter (bit << 16 | repeat) after `steps` pixels, stepped as the line walk
// steps it.
uint32_t AdvanceStipple(uint32_t counter, int64_t steps, uint32_t factor)
{
    if (steps <= 0) {
        return counter;
    }
    uint32_t bit = counter >> 16, repeat = counter & 0xFFFF;
    // The first step is taken by itself, since a counter left by an earlier line with a larger
    // factor may hold a repeat beyond the present one; this resets it as the walk would. After
    // that the pattern has a period of 16 * factor. With factor 3, bit 2, repeat 1 and 5 steps:
    // repeat 2, position 6 + 2 + 4 = 12, so bit 4, repeat 0. factor must not be 0.
    if (++repeat >= factor) {
        repeat = 0;
        bit = (bit + 1) & 15;
    }
    uint64_t period = 16ull * factor;
    uint64_t position = ((uint64_t)bit * factor + repeat + (uint64_t)(steps - 1) % period) % period;
    return (uint32_t)(position / factor) << 16 | (uint32_t)(position % factor);
}

}  // namespace

// Walks the major axis one pixel at a time in 16.16, with the minor coordinate following the
// slope. A wide line repeats the walk once per pixel of width, shifted along the minor axis, with
// the same stipple, depth and colours each time.
void DrawLine(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
              uint32_t* stippleCounter)
{
    const ChannelState& state = *setup.state;
    if (!Finite(a) || !Finite(b)) {
        return;
    }
    int64_t xa = Trunc((double)a.x * 65536.0 + 0.5), ya = Trunc((double)a.y * 65536.0 + 0.5);
    int64_t xb = Trunc((double)b.x * 65536.0 + 0.5), yb = Trunc((double)b.y * 65536.0 + 0.5);
    auto inside = [](int64_t x, int64_t y) {
        int64_t fx = x % 65536, fy = y % 65536;
        // True if the point is strictly inside the diamond around its pixel's centre. A point at
        // fractions (0.5, 0.75) is at distance 0.25 and inside; at (0.1, 0.2) the distance is 0.7
        // and it is outside.
        return std::llabs(fx - 0x8000) + std::llabs(fy - 0x8000) < 0x8000;
    };
    int64_t dX = xb - xa, dY = yb - ya;
    bool xMajor = std::llabs(dX) >= std::llabs(dY);
    int64_t Ma = xMajor ? xa : ya, Mb = xMajor ? xb : yb, ma = xMajor ? ya : xa;
    int64_t dM = xMajor ? dX : dY, dm = xMajor ? dY : dX;
    bool aInside = inside(xa, ya), bInside = inside(xb, yb);
    // An endpoint outside its diamond is pushed half a pixel along the direction of travel, which
    // selects the next centre ahead. Going right, 3.1 becomes 3.6 and starts at pixel 3, while 3.9
    // becomes 4.4 and starts at pixel 4.
    int64_t S = aInside ? Ma : (dM > 0 ? Ma + 0x8000 : Ma - 0x8000);
    int64_t E = bInside ? Mb : (dM > 0 ? Mb + 0x8000 : Mb - 0x8000);
    int64_t s = S >> 16, e = E >> 16;
    // The end pixel e is not drawn, so connected segments don't draw their joint twice. A line
    // that leaves no diamond therefore has no pixels, and the stipple counter stays where it is.
    if (e == s) {
        return;
    }
    int64_t n = std::llabs(e - s);
    int width = state.lineWidth >= 1.0f ? (int)std::floor(std::min(state.lineWidth, kMaxLineWidth) + 0.5f) : 1;
    int64_t K = (s << 16) | 0x8000;
    float k = dM != 0 ? (float)dm / (float)dM : 0.0f;
    // Minor coordinate at the centre of the first major pixel, moved back by half the extra width
    // so that the passes lie centred on the line: width 3 starts one pixel lower, width 2 half a
    // pixel.
    int64_t minor0 = Trunc((double)(K - Ma) * k) + ((int64_t)(1 - width) * 65536) / 2 + ma;
    int64_t majorStep = e > s ? 0x10000 : -0x10000;
    int64_t minorStep = Trunc((double)majorStep * k);
    float majorDiff = xMajor ? (b.x - a.x) : (b.y - a.y);
    float inv = majorDiff != 0.0f ? 1.0f / std::fabs(majorDiff) : 0.0f;
    float zStep = setup.pipe->depthTest ? (b.z - a.z) * inv : 0.0f;
    float fogStep = (b.fog - a.fog) * inv;
    float colourStep[4];
    for (int i = 0; i < 4; ++i) {
        colourStep[i] = (b.colour[i] - a.colour[i]) * inv;
    }
    uint32_t saved = stippleCounter ? *stippleCounter : 0;
    uint32_t counter = saved;
    // Only the steps whose major coordinate lies inside the clip rectangle are walked; the
    // stipple, depth, fog and colour are moved past the others at once.
    const Pipe& pipe = *setup.pipe;
    int64_t lo = (int64_t)(xMajor ? pipe.clip[0] : pipe.clip[1]) + kWindowBias;
    int64_t hi = (int64_t)(xMajor ? pipe.clip[2] : pipe.clip[3]) + kWindowBias;
    // The first step inside the clip range, and below it the first step past the range. Travelling
    // down from s = 20 with lo = 10 and hi = 15, step 6 reaches pixel 14 and step 10 reaches pixel
    // 10, so first is 6 and end is 11.
    int64_t first = e > s ? std::max<int64_t>(0, lo - s) : std::max<int64_t>(0, s - hi + 1);
    int64_t end = e > s ? std::min<int64_t>(n, hi - s) : std::min<int64_t>(n, s - lo + 1);
    uint32_t factor = std::max<uint32_t>(state.stippleFactor, 1);
    FragmentWriter write = ChooseFragmentWriter(pipe);
    for (int pass = 0; pass < width && first < end; ++pass) {
        float skipped = (float)first;
        float z = a.z + (float)zOffset + zStep * skipped;
        float fog = a.fog + fogStep * skipped;
        float colour[4];
        std::memcpy(colour, setup.smooth ? a.colour : setup.flatColour, sizeof(colour));
        if (setup.smooth && first > 0) {
            for (int c = 0; c < 4; ++c) {
                colour[c] += colourStep[c] * skipped;
            }
        }
        // Each pass starts again from the saved counter, so the dashes of a wide line are level
        // across its width.
        counter = state.lineStipple ? AdvanceStipple(saved, first, factor) : saved;
        int64_t major = K + first * majorStep, minor = minor0 + (int64_t)pass * 0x10000 + first * minorStep;
        for (int64_t i = first; i < end; ++i) {
            bool draw = true;
            if (state.lineStipple) {
                uint32_t bit = counter >> 16, repeat = counter & 0xFFFF;
                draw = (state.stipplePattern >> bit) & 1u;
                if (++repeat >= state.stippleFactor) {
                    repeat = 0;
                    bit = (bit + 1) & 15;
                }
                counter = bit << 16 | repeat;
            }
            int64_t px = (xMajor ? major : minor) >> 16;
            int64_t py = (xMajor ? minor : major) >> 16;
            // The loop bounds cover only the major axis; this catches the minor axis and the rows
            // another processor owns.
            if (draw && PipeTakes(pipe, px - kWindowBias, py - kWindowBias)) {
                // Texture and fog work on a copy, because colour is the running value that the
                // next pixel is stepped from.
                float out[4];
                std::memcpy(out, colour, sizeof(out));
                if (setup.sampler) {
                    LineTexture(setup, a, b, px, py, out);
                }
                if (setup.fog) {
                    float f = std::clamp(fog, 0.0f, 1.0f);
                    if (setup.pipe->rgba) {
                        for (int c = 0; c < 3; ++c) {
                            out[c] = f * out[c] + (1 - f) * setup.fogColour[c];
                        }
                    } else {
                        out[0] += (1 - f) * setup.fogColour[0];
                    }
                }
                uint32_t zz = (uint32_t)std::clamp<int64_t>(Trunc(z), 0, kDepthMax);
                write(pipe, PipeIndex(pipe, (int)(px - kWindowBias), (int)(py - kWindowBias)), zz, out);
            }
            z += zStep;
            fog += fogStep;
            if (setup.smooth) {
                for (int c = 0; c < 4; ++c) {
                    colour[c] += colourStep[c];
                }
            }
            major += majorStep;
            minor += minorStep;
        }
    }
    // Advances over the full length n, once, whatever the clipping and width were. The next
    // segment of a strip then continues the pattern as if the whole line had been visible.
    if (stippleCounter) {
        *stippleCounter = state.lineStipple ? AdvanceStipple(saved, n, factor) : saved;
    }
}

// Antialiased line, drawn the way the client driver draws it on the host so that both paths
// agree: passes parallel to the major axis, one pixel apart across the line, each walking the
// pixels under it; a pixel's coverage is the share of its 64 samples inside the line's
// rectangle (length from a to b, width the smooth width), and the colour's alpha is scaled by
// it. Depth, fog and colour are stepped per pixel from a, starting at the first pixel of the
// pass that the line touches.
void DrawSmoothLine(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
                    uint32_t* stippleCounter)
{
    const ChannelState& state = *setup.state;
    float dx = b.x - a.x, dy = b.y - a.y;
    if (!Finite(a) || !Finite(b) || !std::isfinite(dx) || !std::isfinite(dy) || (dx == 0.0f && dy == 0.0f)) {
        return;
    }
    float sx = dx > 0.0f ? 1.0f : -1.0f, sy = dy > 0.0f ? 1.0f : -1.0f;
    bool xMajor = std::fabs(dx) >= std::fabs(dy);
    float majorDiff = xMajor ? dx : dy, minorDiff = xMajor ? dy : dx;
    float kappa = std::fabs(minorDiff / majorDiff);
    // Change of the minor coordinate for each major step, signed by the direction of travel along
    // the minor axis. kappa is at most 1, so theta stays within 45 degrees and its cosine well
    // away from 0.
    float slope = kappa * (xMajor ? sy : sx);
    float theta = std::atan(kappa);
    float cosTheta = std::cos(theta), sinTheta = std::sin(theta);

    // The smooth width: at least 0.5, at most 1 (wider smooth lines are drawn by the host), in
    // steps of 1/8 above 0.5.
    float width = state.lineWidth;
    if (width <= 0.5f) {
        width = 0.5f;
    } else if (width >= 1.0f) {
        width = 1.0f;
    } else {
        // Rounds to the nearest eighth above 0.5: 0.8 gives (int)(2.4 + 0.5) = 2 eighths, a width
        // of 0.75.
        width = (float)(int32_t)((width - 0.5f) * 8.0f + 0.5f) * 0.125f + 0.5f;
    }
    float h = width * 0.5f;
    float length = std::sqrt(dx * dx + dy * dy);
    float cx = dx / length, cy = dy / length;
    uint32_t factor = state.stippleFactor > 0 ? state.stippleFactor : 1u;
    uint32_t counter = stippleCounter ? *stippleCounter : 0;
    uint32_t bit0 = counter >> 16, repeat0 = counter & 0xFFFF;

    // Covered 64ths of pixel (px, py); *touched tells whether any sample lay inside the line,
    // the stipple aside.
    auto coverage = [&](int64_t px, int64_t py, bool* touched) {
        int count = 0;
        bool any = false;
        for (int j = 0; j < 8; ++j) {
            float qy = (float)py + ((float)j + 0.5f) / 8.0f - a.y;
            for (int i = 0; i < 8; ++i) {
                float qx = (float)px + ((float)i + 0.5f) / 8.0f - a.x;
                // Turns the sample into the line's own axes: the distance along it from a, and the
                // signed distance from its centre line.
                float along = cx * qx + cy * qy, across = cy * qx - cx * qy;
                if (along < 0.0f || along >= length || across <= -h || across >= h) {
                    continue;
                }
                // Set before the stipple is looked at: a line that begins in a gap of the pattern
                // must still start its pass there, or depth, fog and colour would be stepped from
                // too late a pixel.
                any = true;
                if (state.lineStipple) {
                    // The pattern is measured in distance along the line, not in pixels walked as
                    // DrawLine does. With factor 2, bit0 3, repeat0 1 and along 4.6 the position
                    // is 4 + 6 + 1 = 11, which selects bit 5.
                    uint32_t position = (uint32_t)Trunc(along) + factor * bit0 + repeat0;
                    if (!((state.stipplePattern >> ((position / factor) & 15)) & 1u)) {
                        continue;
                    }
                }
                ++count;
            }
        }
        *touched = any;
        return (float)count / 64.0f;
    };

    // Major length plus a margin for the slanted ends of the rectangle, which reach past a and b
    // by up to h * tan(theta) in major steps.
    float steps = std::fabs(majorDiff) + 1.0f + 2.0f * h * std::tan(theta);
    // A clipped line is never longer than the viewport's diagonal; a longer walk only comes from
    // coordinates no viewport gives, and is cut there.
    int64_t walkSteps = std::min<int64_t>(Trunc(std::ceil(steps + 2.0f)), 4 * kMaxViewport);
    // The first pass starts this far from a, at right angles to the line and clear of its edge;
    // later passes move across to the other side one pixel at a time.
    float reach = h + 1.0f;
    float startX, startY;
    if (xMajor) {
        startX = a.x - reach * sinTheta * sx;
        startY = a.y + reach * cosTheta * sy;
    } else {
        startX = a.x + reach * cosTheta * sx;
        startY = a.y - reach * sinTheta * sy;
    }
    float majorUnit = xMajor ? sx : sy;
    float inv = 1.0f / std::fabs(majorDiff);
    float zStep = setup.pipe->depthTest ? (b.z - a.z) * inv : 0.0f;
    float fogStep = (b.fog - a.fog) * inv;
    float colourStep[4];
    for (int c = 0; c < 4; ++c) {
        colourStep[c] = setup.smooth ? (b.colour[c] - a.colour[c]) * inv : 0.0f;
    }
    // Enough passes to cross the line with room on both sides. For a level line with h = 0.5 that
    // is 5, at offsets 1.5, 0.5, -0.5, -1.5 and -2.5.
    int64_t passes = (int64_t)std::ceil((h / cosTheta + 2.0f) * 2.0f);
    const Pipe& pipe = *setup.pipe;
    FragmentWriter write = ChooseFragmentWriter(pipe);
    for (int64_t pass = 0; pass < passes; ++pass) {
        float z = a.z + (float)zOffset;
        float fog = a.fog;
        float colour[4];
        std::memcpy(colour, setup.smooth ? a.colour : setup.flatColour, sizeof(colour));
        // One step before the pass's start.
        float qx = startX, qy = startY;
        if (xMajor) {
            qx -= majorUnit;
            qy -= slope;
        } else {
            qy -= majorUnit;
            qx -= slope;
        }
        bool started = false;
        for (int64_t step = 0; step < walkSteps; ++step) {
            int64_t px = Trunc(qx), py = Trunc(qy);
            // Once the pass has started, a pixel the pipe does not take needs no coverage;
            // before, its coverage tells whether the pass starts there.
            bool takes = PipeTakes(pipe, px - kWindowBias, py - kWindowBias);
            bool touched = false;
            float share = takes || !started ? coverage(px, py, &touched) : 0.0f;
            started = started || touched;
            if (takes && share > 0.0f) {
                float out[4];
                std::memcpy(out, colour, sizeof(out));
                if (setup.sampler) {
                    LineTexture(setup, a, b, px, py, out);
                }
                if (setup.fog) {
                    float f = std::clamp(fog, 0.0f, 1.0f);
                    for (int c = 0; c < 3; ++c) {
                        out[c] = f * out[c] + (1 - f) * setup.fogColour[c];
                    }
                }
                // Coverage goes into alpha alone, so the soft edge shows only if the pipe blends
                // by source alpha. It comes after texturing so that the sampler works on the
                // unscaled alpha.
                out[3] *= share;
                uint32_t zz = (uint32_t)std::clamp<int64_t>(Trunc(z), 0, kDepthMax);
                write(pipe, PipeIndex(pipe, (int)(px - kWindowBias), (int)(py - kWindowBias)), zz, out);
            }
            // The values stay at those of a until the pass has met the line, because the walk
            // begins a little before it. From then on they step for undrawn pixels too.
            if (started) {
                z += zStep;
                fog += fogStep;
                for (int c = 0; c < 4; ++c) {
                    colour[c] += colourStep[c];
                }
            }
            if (xMajor) {
                qx += majorUnit;
                qy += slope;
            } else {
                qy += majorUnit;
                qx += slope;
            }
        }
        if (xMajor) {
            startY -= sy;
        } else {
            startX -= sx;
        }
    }
    if (stippleCounter && state.lineStipple) {
        // The pattern moves on by the length rounded up: 4.2 counts as 5. With factor 2, bit0 3
        // and repeat0 1, t is 5 + 6 + 1 = 12, leaving bit 6 and repeat 0.
        uint32_t t = (uint32_t)Trunc(length + 0.999f) + factor * bit0 + repeat0;
        *stippleCounter = ((t / factor) & 15) << 16 | (t % factor);
    }
}

// Draws a square of n by n pixels in one colour, depth and texture sample, so everything is worked
// out once before the loops. The colour comes from the vertex, whatever the shading mode.
void DrawPoint(const RasterSetup& setup, const RasterVertex& v, int zOffset)
{
    const ChannelState& state = *setup.state;
    if (!Finite(v)) {
        return;
    }
    float size = state.pointSize;
    // Rounded to the nearest whole size, 2.5 to 3; sizes below 1 draw one pixel. The limit is
    // applied before the conversion to an integer, which would be undefined for a huge size.
    int n = size >= 1.0f ? (int)(std::min(size, kMaxPointSize) + 0.5f) : 1;
    int64_t z = Trunc(v.z) + zOffset;
    uint32_t zz = (uint32_t)std::clamp<int64_t>(z, 0, kDepthMax);
    float colour[4];
    std::memcpy(colour, v.colour, sizeof(colour));
    if (setup.sampler) {
        // A point takes its vertex's coordinates; it is magnified.
        float q = v.texture[2];
        TextureFragment(*setup.sampler, colour, q == 0.0f ? 0.0f : v.texture[0] / q, q == 0.0f ? 0.0f : v.texture[1] / q,
                        1.0f);
    }
    if (setup.fog) {
        float f = std::clamp(v.fog, 0.0f, 1.0f);
        if (setup.pipe->rgba) {
            for (int c = 0; c < 3; ++c) {
                colour[c] = f * colour[c] + (1 - f) * setup.fogColour[c];
            }
        } else {
            colour[0] += (1 - f) * setup.fogColour[0];
        }
    }
    // An odd square is centred on the pixel holding the vertex, an even one on the nearest pixel
    // corner. At x = 10.7, size 3 covers columns 9 to 11 and size 2 covers 10 and 11.
    int64_t x0, y0;
    if (n == 1) {
        x0 = Trunc(v.x);
        y0 = Trunc(v.y);
    } else if (n & 1) {
        x0 = Trunc(v.x) - n / 2;
        y0 = Trunc(v.y) - n / 2;
    } else {
        x0 = Trunc(v.x + 0.5f) - n / 2;
        y0 = Trunc(v.y + 0.5f) - n / 2;
    }
    const Pipe& pipe = *setup.pipe;
    FragmentWriter write = ChooseFragmentWriter(pipe);
    int64_t columnFirst = std::max<int64_t>(0, (int64_t)pipe.clip[0] + kWindowBias - x0);
    int64_t columnEnd = std::min<int64_t>(n, (int64_t)pipe.clip[2] + kWindowBias - x0);
    for (int row = 0; row < n; ++row) {
        int64_t wy = y0 + row - kWindowBias;
        // The columns are already cut to the clip rectangle, so testing the first one settles the
        // row and its ownership for the rest. The empty case is tested first, since that column
        // would then lie outside.
        if (columnFirst >= columnEnd || !PipeTakes(pipe, x0 + columnFirst - kWindowBias, wy)) {
            continue;
        }
        std::size_t at = PipeIndex(pipe, (int)(x0 + columnFirst - kWindowBias), (int)wy);
        for (int64_t column = columnFirst; column < columnEnd; ++column) {
            write(pipe, at + (std::size_t)(column - columnFirst), zz, colour);
        }
    }
}

}  // namespace sim::fw
