// The firmware model's texturing: the per-channel texture state that the TexParameter, TexEnv,
// TexGen and level-description commands set, texture-coordinate generation for GP-path vertices,
// and the sampling of texture memory with the filters, wraps, level of detail and environment
// functions of OpenGL 1.1.
//
// Layouts the firmware chooses where the command table leaves them open:
// - TexLevel (1-D) {component, level, border, inner width, address word} and TexLevelStorage
//   (2-D) {component, level, border, inner width, inner height, address word}; the address word
//   is the texel address of the level's first inner texel times 4, the page in bits 23 and up
//   (page << 21 of the texel address). A zero width describes an empty level.
// - Drawing-engine blocks are taken only after a TexelDownload command in the same buffer. A
//   destination with bit 25 set is a texel address × 4 in the selected page; without it, a
//   register: 0xF00E94 selects the texture page.
#ifndef QX4R_SIM_BOARD_FIRMWARE_TEXTURE_H
#define QX4R_SIM_BOARD_FIRMWARE_TEXTURE_H

#include <cstdint>

namespace sim {
struct FrameMemories;
}

namespace sim::fw {

constexpr uint32_t kTexturePageRegister = 0xF00E94u;
constexpr uint32_t kEngineTexelSpace = 0x2000000u;
constexpr int kTextureLevels = 10;

// Component codes of the level descriptions.
enum TexComponent : uint32_t {
    TexAlpha = 0,
    TexLuminance = 1,
    TexLuminanceAlpha = 2,
    TexRgb = 3,
    TexRgba = 4,
    TexIntensity = 5
};

struct TexLevelState {
    uint32_t component = TexLuminance;
    uint32_t border = 0;
    uint32_t width = 0;   // inner sizes; 0: empty
    uint32_t height = 0;
    uint32_t base = 0;    // texel address of inner texel (0, 0)
};

struct TexUnitState {
    uint32_t minFilter = 6;  // GP codes: 0 nearest, 1 linear, 4-7 the mipmap filters
    uint32_t magFilter = 1;
    uint32_t wrapS = 0;  // 0 repeat, 1 clamp
    uint32_t wrapT = 0;
    float borderColour[4] = {0, 0, 0, 0};  // r, g, b, a in [0, 1]
    TexLevelState levels[kTextureLevels];
};

struct TexGenState {
    uint32_t mode = 0;  // 0 eye linear, 1 object linear, 2 sphere map
    float objectPlane[4] = {0, 0, 0, 0};
    float eyePlane[4] = {0, 0, 0, 0};  // eye space
};

struct TexturingState {
    TexUnitState units[2];  // 0: 1-D, 1: 2-D
    uint32_t envMode = 0;   // 0 modulate, 1 decal, 2 blend, 3 replace
    float envColour[4] = {0, 0, 0, 0};  // r, g, b, a in [0, 1]
    TexGenState gen[4];
    TexturingState();
};

// What the rasterisers sample with, resolved once per primitive: null when texturing is off,
// the texture incomplete or the drawable colour-index.
struct TextureSampler {
    const uint32_t* memory = nullptr;
    const TexUnitState* unit = nullptr;
    bool twoD = false;
    int largestLevel = 0;
    float width0 = 0, height0 = 0;  // level 0's inner sizes
    float threshold = 1.0f;          // c, compared with rho squared
    bool lodNeeded = false;
    uint32_t envMode = 0;
    uint32_t baseComponent = 0;
    float envColour[4] = {0, 0, 0, 0};  // units
};

struct ChannelState;

// Texture commands; false for a bad enumerant or layout.
bool TextureCommand(ChannelState& state, uint32_t code, const uint32_t* data, uint32_t count);
// The sampler for the channel's current state, or false when no texture applies.
bool PrepareTextureSampler(const ChannelState& state, const FrameMemories& memories, bool rgba,
                           TextureSampler* sampler);
// Generated and transformed texture coordinates of a vertex (object and eye coordinates, the eye
// normal for sphere maps).
void VertexTexture(const ChannelState& state, const float object[4], const float eye[4], const float eyeNormal[3],
                   float out[4]);
// Whether a vertex's texture needs the eye normal (sphere-map generation enabled).
bool TextureNeedsEyeNormal(const ChannelState& state);

// Level of detail (rho squared) of a triangle fragment from the gradients of s/w, t/w, q/w in
// window x and y, and of a line fragment from the line's window delta and the change of
// s/w, t/w, q/w from its first to its last vertex.
float TriangleLod(const TextureSampler& sampler, const float dx[3], const float dy[3], float sw, float tw, float qw);
float LineLod(const TextureSampler& sampler, const float delta[2], const float change[3], float sw, float tw,
              float qw);
// Samples at (s, t) with rho squared and applies the environment to `colour` (units).
void TextureFragment(const TextureSampler& sampler, float colour[4], float s, float t, float rho2);

}  // namespace sim::fw

#endif
