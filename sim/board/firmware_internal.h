// The firmware model's per-channel state and the pieces its source files share.
#ifndef QX4R_SIM_BOARD_FIRMWARE_INTERNAL_H
#define QX4R_SIM_BOARD_FIRMWARE_INTERNAL_H

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "sim/board/firmware.h"
#include "sim/board/firmware_pixels.h"
#include "sim/board/firmware_texture.h"

namespace sim::fw {

constexpr uint32_t kDepthMax = 0xFFFFFFu;
constexpr float kBias = (float)kWindowBias;

// The implementation's limits, as the client driver reports them: the viewport's largest
// width and height, and the largest aliased point size and line width the board draws.
constexpr int kMaxViewport = 2048;
constexpr float kMaxPointSize = 10.0f;
constexpr float kMaxLineWidth = 10.0f;

// Values from a command stream may be NaN, infinite or far beyond any integer type, and a
// conversion of such a value to an integer is undefined. Every conversion of a computed value
// goes through Saturate: NaN becomes 0, everything else is clamped to +-2^46 first, which leaves
// room for the sums and steps the walkers add to it (a walk covers at most a few thousand
// pixels once it is clipped to the frame).
constexpr double kSaturation = 70368744177664.0;  // 2^46
inline int64_t Saturate(double v)
{
#if defined(__SSE2__) && defined(__x86_64__)  // the 64-bit conversion is x86-64 only
    // Without a branch: NaN is cleared to 0 by its own unordered comparison, and each clamp is
    // one maximum or minimum instruction (which gives the bound only where the value passes it).
    __m128d x = _mm_set_sd(v);
    x = _mm_and_pd(x, _mm_cmpord_sd(x, x));
    x = _mm_max_sd(x, _mm_set_sd(-kSaturation));
    x = _mm_min_sd(x, _mm_set_sd(kSaturation));
    return _mm_cvttsd_si64(x);
#else
    if (!(v == v)) {
        return 0;
    }
    v = v < -kSaturation ? -kSaturation : v;
    v = v > kSaturation ? kSaturation : v;
    return (int64_t)v;
#endif
}
// A float clamped to [low, high]; NaN becomes `low`.
inline float ClampFinite(float v, float low, float high)
{
    return v >= low ? (v <= high ? v : high) : low;
}

using Matrix = std::array<float, 16>;  // column-major, as GL keeps it

enum DrawSelect { DrawNone = 0, DrawFront = 1, DrawBack = 2, DrawBoth = 3 };

struct LightState {
    float ambient[4] = {0, 0, 0, 1};
    float diffuse[4] = {0, 0, 0, 1};
    float specular[4] = {0, 0, 0, 1};
    float position[4] = {0, 0, 1, 0};  // eye space
    float objectPosition[4] = {0, 0, 1, 0};
    float spotDirection[3] = {0, 0, -1};  // eye space
    float spotExponent = 0;
    float spotCutoff = 180;
    float attenuation[3] = {1, 0, 0};
};

// What lighting takes from one light that is the same at every vertex, worked out once per
// light and state (the arithmetic the per-vertex code would do, so the results are the same).
// Points and directions have a fourth coordinate of 0, so that they are read four at a time.
struct LightConstants {
    float position[4];       // a positional light's position divided by w
    float spotDirection[4];  // normalised
    float spotCosine;        // cosine of the cutoff
    bool unattenuated;       // attenuation factors (1, 0, 0): every vertex gets 1
    // A directional light with the viewer at infinity gives every vertex the same direction,
    // half vector and spot factor.
    bool uniform;
    bool contributes;
    float vp[4], h[4], attenuation;
};

struct MaterialState {
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
    float specular[4] = {0, 0, 0, 1};
    float emission[4] = {0, 0, 0, 1};
    float shininess = 0;
    float indexes[3] = {0, 1, 1};  // ambient, diffuse, specular
};

// One GP-path vertex after the per-vertex work. Made without clearing (a primitive's vertices
// are made at the command rate): the per-vertex work sets every field that is read.
struct GpVertex {
    GpVertex() {}
    float clip[4];
    float eye[4];
    float colour[2][4];  // front, back: colour-buffer units (index in [0])
    float fog;           // fog factor, unclamped
    float texture[4];    // s, t, r, q after generation and the texture matrix
    bool edge;
    uint32_t clipCodes;
    float window[4];  // biased window x, y; z in depth units; 1 / w
    // Lighting waits until a primitive that is drawn uses the vertex (culled and rejected
    // primitives need no colours): until then `colour` is not set, and the vertex keeps the
    // eye-space normal and the colour that colour material tracked when it was given.
    bool lit;
    float normal[3];
    float trackedColour[4];
};

struct ChannelState {
    // transform
    Matrix modelview{};
    Matrix projection{};
    Matrix texture{};
    Matrix composite{};
    Matrix normalMatrix{};  // inverse-transpose of the modelview
    bool compositeStale = true;
    bool normalStale = true;
    int viewport[4] = {0, 0, 0, 0};
    bool viewportSet = false;
    float depthNear = 0, depthFar = 1;
    float clipPlanes[6][4] = {};
    bool storedVectors = false;  // capability 26 off: vectors arrive in eye space already
    uint32_t lightingVariant = 1;

    // current attributes
    float colour[4] = {1, 1, 1, 1};
    float index = 1;
    float normal[3] = {0, 0, 1};
    float texCoord[4] = {0, 0, 0, 1};
    bool edgeFlag = true;

    // enables by capability number (0-48) and line stipple
    uint64_t enables = 0;
    bool lineStipple = false;

    // lighting
    LightState lights[16];
    float modelAmbient[4] = {0.2f, 0.2f, 0.2f, 1};
    bool localViewer = false;
    bool twoSide = false;
    MaterialState materials[2];
    uint32_t colourMaterialFace = 3;  // 1 front, 2 back, 3 both
    uint32_t colourMaterialMode = 4;  // 0 emission .. 4 ambient and diffuse
    bool smooth = true;

    // raster position
    float rasterWindow[3] = {0, 0, 0};  // unbiased window x, y; z in [0, 1]
    bool rasterValid = true;
    float rasterColour[4] = {1, 1, 1, 1};
    float rasterIndex = 1;  // colour-index mode
    float rasterEyeZ = 0;   // eye z of the raster position, for fogging pixel fragments
    float rasterTexCoord[4] = {0, 0, 0, 1};
    uint32_t rasterExtra[2] = {0, 0};

    // per-fragment state
    uint32_t alphaFunc = 7;
    float alphaRef = 0;
    uint32_t blendSrc = 1, blendDst = 0;
    uint32_t logicOp = 3;  // copy
    uint32_t depthFunc = 1;  // less
    bool depthMask = true;
    uint32_t stencilFunc = 7;
    int stencilRef = 0;
    uint32_t stencilValueMask = 0xFF;
    uint32_t stencilOps[3] = {0, 0, 0};
    uint32_t stencilWriteMask = 0xFF;
    uint32_t colourMask = 0xFFFFFFFFu;
    uint32_t indexMask = 0xFFFFFFFFu;
    float clearColour[4] = {0, 0, 0, 0};  // r, g, b, a in [0, 1]
    float clearIndex = 0;
    float clearDepth = 1;
    uint32_t clearStencil = 0;
    int scissor[4] = {0, 0, 0, 0};
    bool scissorSet = false;
    int drawSelect = -1;  // -1: the pixel format's default
    int readSelect = -1;

    // points, lines, polygons, fog
    float pointSize = 1;
    float lineWidth = 1;
    uint32_t stippleFactor = 1;
    uint32_t stipplePattern = 0xFFFF;
    uint32_t polygonMode[2] = {2, 2};
    uint32_t cullFace = 0;  // 0 back, 1 front, 2 both
    uint32_t frontFace = 0;  // 0 ccw, 1 cw
    float offsetFactor = 0, offsetUnits = 0;
    uint32_t polygonStipple[32];
    int stippleQuarter = 0;  // next quarter of a PolygonStipple run
    uint32_t fogMode = 2;  // 1 linear, 2 exp, 3 exp2
    float fogDensity = 1, fogStart = 0, fogEnd = 1, fogIndex = 0;
    float fogColour[4] = {0, 0, 0, 0};  // r, g, b, a in [0, 1]

    // Begin/End
    uint32_t primitive = 0;  // 0: outside; else the Begin code
    std::vector<GpVertex> vertices;
    bool unlitVertices = false;  // some of `vertices` wait for their lighting
    bool unlitRgba = true;       // ... RGBA lighting, else colour-index lighting
    // lightConstants[l] holds for the state as it is while bit l is set; any command that may
    // change what lighting reads clears them all.
    uint32_t lightConstantsValid = 0;
    LightConstants lightConstants[16];
    bool spanOpen = false;
    int spanX = 0, spanY = 0;
    float spanZ = 0, spanStep = 0;
    int spanCount = 0;

    uint32_t fences = 0;

    // a bitmap or pixel drawing in progress
    PixelWork pixelWork;
    TexturingState texturing;

    ChannelState();
    bool Enabled(uint32_t capability) const { return (enables >> capability) & 1u; }
};

// Everything a fragment needs, resolved once per command or primitive.
struct Pipe {
    uint32_t* colour[2] = {nullptr, nullptr};
    int colourCount = 0;
    uint32_t* depth = nullptr;
    uint8_t* stencil = nullptr;
    int originX = 0, originY = 0, height = 0;
    int clip[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 in window coordinates, half-open
    bool rgba = true;
    bool depthTest = false, depthWrite = false;
    uint32_t depthFunc = 1;
    bool stencilTest = false;
    uint32_t stencilFunc = 7;
    uint32_t stencilRef = 0, stencilValueMask = 0xFF, stencilWriteMask = 0xFF;
    uint32_t stencilOps[3] = {0, 0, 0};
    bool alphaTest = false;
    uint32_t alphaFunc = 7;
    float alphaRef = 0;  // colour-buffer units
    bool blend = false;
    uint32_t blendSrc = 1, blendDst = 0;
    bool logic = false;
    uint32_t logicOp = 3;
    uint32_t writeMask = 0xFFFFFFFFu;
    bool hasAlpha = true;
    bool anyColour = false;
    // With several geometry processors drawing, each owns the frame rows whose number modulo
    // `bands` is `band` and writes nothing elsewhere.
    int band = 0, bands = 1;
    // The fragment writer for the state above, as the rasteriser numbers its writers, and which
    // of its span loops smooth triangle spans take: PreparePipe chooses both once, as they change
    // only with the pipe, not per triangle. -1: not chosen (a pipe made by hand), and a triangle
    // chooses for itself.
    int writer = -1;
    int smoothSpans = 0;
};

// ---- a vertex's arithmetic, four lanes at a time -------------------------------------------------

// Four floats in one register, for work done the same way on each channel or coordinate: the
// operations per lane are the scalar ones, so the results are too.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

inline Float4 Load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void Store4(float* p, Float4 v)
{
    std::memcpy(p, &v, sizeof(v));
}

// A colour clamped to [0, 1] as std::clamp does it (NaN and -0 kept) in colour-buffer units.
// Clamped to 1 first, then to 0: a value below 0 is below 1 and stays itself through the first
// step, so the result is the same, and each step is a single minimum or maximum instruction
// (which gives its second operand, here the colour, when that is NaN, and of two equal ones the
// second too: -0 stays -0).
inline Float4 ColourUnits(Float4 c)
{
    const Float4 zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
#if defined(__SSE2__)
    c = (Float4)_mm_max_ps((__m128)zero, _mm_min_ps((__m128)one, (__m128)c));
#else
    c = one < c ? one : c;
    c = zero > c ? zero : c;
#endif
    return c * Float4{255.0f, 255.0f, 255.0f, 255.0f};
}

// Row r of the result is m[r] x + m[4 + r] y + m[8 + r] z + m[12 + r] w, summed left to right:
// a column of the matrix per input coordinate, all four rows at once.
inline Float4 Transformed(const Matrix& m, float x, float y, float z, float w)
{
    return Load4(&m[0]) * x + Load4(&m[4]) * y + Load4(&m[8]) * z + Load4(&m[12]) * w;
}

inline Float4 Transformed(const Matrix& m, Float4 in)
{
    return Transformed(m, in[0], in[1], in[2], in[3]);
}

// The frustum's codes alone. Written as "not inside" so that a NaN coordinate is outside every
// plane: bits 2i (below -w) and 2i + 1 (above w) for x, y and z. The three tests of each side
// are one comparison; the two results interleaved lane by lane put the tests in the codes' order,
// whose sign bits are then the codes (those of w's own tests dropped).
inline uint32_t FrustumCodes(Float4 clip)
{
#if defined(__SSE2__)
    __m128 c = (__m128)clip;
    __m128 w = _mm_shuffle_ps(c, c, 0xFF);
    __m128 below = _mm_cmpnge_ps(c, _mm_xor_ps(w, _mm_set1_ps(-0.0f)));  // !(c >= -w)
    __m128 above = _mm_cmpnle_ps(c, w);                                  // !(c <= w)
    uint32_t xy = (uint32_t)_mm_movemask_ps(_mm_unpacklo_ps(below, above));
    uint32_t zw = (uint32_t)_mm_movemask_ps(_mm_unpackhi_ps(below, above));
    return xy | (zw & 3u) << 4;
#else
    Float4 w = {clip[3], clip[3], clip[3], clip[3]};
    Int4 below = ~(clip >= -w) & Int4{0x01, 0x04, 0x10, 0};
    Int4 above = ~(clip <= w) & Int4{0x02, 0x08, 0x20, 0};
    Int4 bits = below | above;
    return (uint32_t)(bits[0] | bits[1] | bits[2]);
#endif
}

// Whether the pipe's processor owns window row y (rows count up from the window's bottom).
inline bool OwnsRow(const Pipe& pipe, int64_t y)
{
    return pipe.bands == 1 || (pipe.originY + pipe.height - 1 - y) % pipe.bands == pipe.band;
}

// The first biased row whose pixel centres lie at or below biased window y, in the triangle
// walk's 16.16 fixed point: a triangle covers rows [RowOf(top y), RowOf(bottom y)) at most.
inline int64_t RowOf(float y)
{
    return (Saturate((double)y * 65536.0 + 0.5) + 0x7FFF) >> 16;
}

// Whether window pixel (x, y) passes the pipe's clip rectangle and lies on a row it owns.
inline bool PipeTakes(const Pipe& pipe, int64_t x, int64_t y)
{
    return x >= pipe.clip[0] && x < pipe.clip[2] && y >= pipe.clip[1] && y < pipe.clip[3] && OwnsRow(pipe, y);
}

// Where window pixel (x, y) lies in the frame memories.
inline std::size_t PipeIndex(const Pipe& pipe, int x, int y)
{
    return FrameMemories::Index(pipe.originX + x, pipe.originY + pipe.height - 1 - y);
}

struct Impl;

// Raster side (firmware_raster.cpp).
void PreparePipe(const ChannelState& state, const ChannelWindow& window, FrameMemories& memories, Pipe* pipe);
// The general per-fragment routine: every operation the pipe has, tested one by one.
void WriteFragment(const Pipe& pipe, int x, int y, uint32_t z, const float colour[4]);
// The per-fragment operations of a fragment that passed PipeTakes, at frame index `at`. A
// writer is chosen once for a pipe: one made for its combination of depth test, blending and
// masks where there is one, else the general routine; all of them give the same pixels.
using FragmentWriter = void (*)(const Pipe& pipe, std::size_t at, uint32_t z, const float colour[4]);
FragmentWriter ChooseFragmentWriter(const Pipe& pipe);
// On: every writer chosen is the general routine (to compare the two, and to find a fault).
void UseGeneralFragmentPath(bool on);
// On (the default): the board's walk hands runs of attribute and vertex commands inside a
// primitive to the firmware at once; off, they go command by command (to compare the two).
void UseAttributeRuns(bool on);
// On: every triangle gets its gradients and edges set up and walked, even one the set-up can
// tell has no span (to compare the two).
void UseGeneralTriangleSetUp(bool on);
// On: every polygon is copied and clipped, faced and culled by the general routine, even one inside
// every clip plane (to compare the two).
void UseGeneralPolygonPath(bool on);
// On (the default where the processor has 256-bit vectors): blended triangle spans may use the
// span loop made for such vectors. Gives whether the processor has them, so that a test can
// compare both loops.
bool UseWideSpanLoops(bool on);
// On (the default where the processor has 512-bit vectors): those spans, and smooth triangle
// spans without blending, may go four rows at a time through the loop made for such vectors,
// which comes before the 256-bit one. Gives whether the processor has them.
bool UseFourRowSpanLoops(bool on);
// On (the default where the processor has 256-bit vectors): vertices are lit four at a time by
// the form compiled for such vectors. Gives whether the processor has them.
bool UseWideLighting(bool on);
void WriteStencilValue(const Pipe& pipe, int x, int y, uint32_t value);
void ClearBuffers(const ChannelState& state, const ChannelWindow& window, FrameMemories& memories, uint32_t flags);
// A clear taken apart: the pipe it writes through (clip rectangle, colour buffers, write mask)
// and the values; ClearRows writes the rows the pipe owns, so processors can share a clear.
struct ClearWork {
    uint32_t colour = 0;
    uint32_t depth = 0;
    uint8_t stencilValue = 0, stencilMask = 0;
    bool colourBit = false, depthBit = false, stencilBit = false;
};
void PrepareClear(const ChannelState& state, const ChannelWindow& window, FrameMemories& memories, uint32_t flags,
                  Pipe* pipe, ClearWork* work);
void ClearRows(const Pipe& pipe, const ClearWork& work);
uint32_t ColourWord(const float colour[4], bool rgba);

// A vertex as the rasteriser takes it: biased window x, y, z in depth units, colour in units,
// fog factor.
struct RasterVertex {
    float x, y, z;
    float colour[4];
    float fog;
    float texture[3];  // s/w, t/w, q/w
};
struct RasterSetup {
    const Pipe* pipe;
    const ChannelState* state;
    bool smooth;
    bool fog;
    float fogColour[4];  // units
    const float* flatColour;
    const TextureSampler* sampler;  // null: no texturing
};
void FillTriangle(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                  int zOffset);
void DrawLine(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
              uint32_t* stippleCounter);
void DrawSmoothLine(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, int zOffset,
                    uint32_t* stippleCounter);
void DrawPoint(const RasterSetup& setup, const RasterVertex& v, int zOffset);

// Geometry side (firmware_geometry.cpp).
void MultiplyMatrix(const Matrix& a, const Matrix& b, Matrix* out);  // out = a x b
void Transform(const Matrix& m, const float in[4], float out[4]);
void LoadIdentity(Matrix* m);
void UpdateDerived(ChannelState& state);
void LightVertex(ChannelState& state, const float eye[4], const float normal[3], float out[2][4]);
// LightWaiting for up to four waiting vertices at once (RGBA), LightVertex's arithmetic lane by
// lane: sets their colours and marks them lit.
void LightVertices(ChannelState& state, GpVertex* const* vertices, int count);
void VertexCommand(ChannelState& state, const float object[4], bool rgba);
// Whether a vertex in this state is plain: RGBA, with no lighting, texture, fog or clip plane, the
// most common kind, and the derived matrices up to date. Such a vertex needs only its transform,
// its frustum codes and its colour from the register (PlainVertexCommand). A run of attribute and
// vertex commands changes none of this, so the run asks once.
inline bool PlainVertexState(const ChannelState& state, bool rgba)
{
    constexpr uint64_t kNotPlain = 1ull << GpCapLighting | 1ull << GpCapTexture1D | 1ull << GpCapTexture2D |
                                   1ull << GpCapFog | 0x3Full << GpCapClipPlane0;
    return !(state.enables & kNotPlain) && rgba && !state.compositeStale && !state.normalStale;
}
// VertexCommand for a vertex in a state PlainVertexState accepts. Everything that may call out is
// left to the other vertices' path, so that this one saves no registers.
void PlainVertexCommand(ChannelState& state, const float object[4]);
// On (the default where the processor has AVX): the plain vertices take the version of their path
// made for such a processor, the same operations. Gives whether it has AVX, so that a test can
// compare both.
bool UseWideVertexPath(bool on);
// Whether command `code` leaves alone everything the lighting of the open primitive's waiting
// vertices reads; before any other command the executor calls LightingInputsMayChange, which
// lights them and forgets the light constants. Inline: the executor asks before every command.
// Those are the current attributes and the vertices (a waiting vertex keeps the normal and the
// colour it came with, even where colour material makes the colour change the material) and End.
inline bool KeepsLightingInputs(const ChannelState& /*state*/, uint32_t code)
{
    return IsAttributeRunCode(code) || code == GpCode_End;
}
void LightingInputsMayChange(ChannelState& state);
// Sets the material fields that colour material replaces (its face and mode) to `colour`.
void TrackColour(ChannelState& state, const float colour[4]);
// x to the power e for the specular and spot terms (x >= 0, e in [0, 128] as OpenGL keeps it):
// whole exponents by repeated squaring, within a unit in the last place of the library's power.
float SpecularPower(float x, float e);
void EndPrimitive(ChannelState& state, const ChannelWindow& window, FrameMemories& memories);
void SetRasterPosition(ChannelState& state, const ChannelWindow& window, const float object[4]);
float FogFactor(const ChannelState& state, float eyeZ);

}  // namespace sim::fw

#endif
