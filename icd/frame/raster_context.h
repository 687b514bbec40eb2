// The raster subsystem's part of a rendering context: the procedures the host rasterisers
// install, and the derived lighting records the host lighting works from. Declared beside the
// context that embeds it, so that the frame never includes the raster code.
#ifndef QX4R_ICD_FRAME_RASTER_CONTEXT_H
#define QX4R_ICD_FRAME_RASTER_CONTEXT_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

struct GlContext;
struct HostVertex;
// One fragment as the host renderers and the pixel commands hand it to the fragment writer.
struct FragmentRecord {
    int32_t x, y;       // biased window coordinates
    int32_t z;          // 0 .. depth maximum
    GLfloat color[4];   // r, g, b, a in colour-buffer units; colour-index mode: the index in [0]
    GLfloat coverage;
};
struct SpanRecord;
struct TriangleSetup;
struct HostLight;

// One fragment to the GP (Fragment or FragmentIndex).
typedef void (*FragmentWriterProc)(GlContext* context, const FragmentRecord* fragment);
// Fog applied to a colour (RGBA, or the index in [0]) from a distance or from a factor.
typedef void (*FragmentFogProc)(GlContext* context, GLfloat* color, GLfloat value);
// The per-vertex fog factor (not clamped) from the vertex's eye z.
typedef GLfloat (*VertexFogProc)(GlContext* context, HostVertex* vertex);
// A triangle fill: the vertices sorted by window y (smallest first) and the setup the renderer
// started.
typedef void (*RasterFillProc)(GlContext* context, HostVertex* top, HostVertex* middle, HostVertex* bottom,
                               TriangleSetup* setup);
// One row of a filled triangle: clipped to the host rectangle, stippled, then drawn.
typedef void (*ScanlineProc)(GlContext* context, SpanRecord* span, const TriangleSetup* setup, int32_t count);
// One clipped row; the stippled member also gets the row's stipple word rotated so that bit
// 31 - (i mod 32) belongs to pixel x + i.
typedef void (*SpanProc)(GlContext* context, const SpanRecord* span, const TriangleSetup* setup, int32_t count);
typedef void (*StippledSpanProc)(GlContext* context, const SpanRecord* span, const TriangleSetup* setup,
                                 int32_t count, uint32_t maskWord);
// Texturing on the host path, filled by the texture code when a texture is in use.
typedef void (*TextureFragmentProc)(GlContext* context, GLfloat* color, GLfloat s, GLfloat t, GLfloat rho2);
typedef GLfloat (*LineLodProc)(GlContext* context, const GLfloat* lineSetup, GLfloat sw, GLfloat tw, GLfloat qw);
typedef GLfloat (*TriangleLodProc)(GlContext* context, const TriangleSetup* setup, GLfloat sw, GLfloat tw,
                                   GLfloat qw);

// The contribution of one light to one face of a vertex (RGBA lighting).
struct LightingInput;
typedef void (*LightContributionProc)(const HostLight* light, const LightingInput* input, GLfloat* color);

// A light as the host lighting uses it, rebuilt by the light-values validation.
struct HostLight {
    GLfloat ambientProduct[2][3];   // light ambient x material ambient, front and back
    GLfloat diffuseProduct[2][3];
    GLfloat specularProduct[2][3];
    GLfloat eyePosition[4];
    GLfloat spotDirection[3];       // normalised, eye space
    GLfloat cosCutoff;
    uint8_t cutoffIs180;
    uint8_t positional;
    uint8_t reserved[2];
    GLfloat spotExponent;
    GLfloat attenuation[3];         // constant, linear, quadratic
    GLfloat inverseConstant;        // 1 / constant when constant is not 0
    GLfloat direction[3];           // fast procedure: normalised direction to the light
    GLfloat halfVector[3];          // fast procedure: normalise(direction + (0, 0, 1))
    GLfloat diffuseLuminance;       // colour-index lighting
    GLfloat specularLuminance;
    HostLight* next;                // next enabled light, in light-number order
    LightContributionProc contribution;
};

// A material in colour-buffer units.
struct HostMaterial {
    GLfloat ambient[4];
    GLfloat diffuse[4];
    GLfloat specular[4];
    GLfloat emission[4];
};

struct RasterContext {
    // ---- fragments and fog ----
    FragmentWriterProc fragmentWriter;
    FragmentFogProc fragmentFog;  // lines and spans
    FragmentFogProc pointFog;
    VertexFogProc vertexFog;      // null under the GL_NICEST fog hint

    // ---- triangles ----
    RasterFillProc frontFill;
    RasterFillProc backFill;
    RasterFillProc fill;          // the fill procedure of the current state
    ScanlineProc scanline;
    SpanProc span;
    StippledSpanProc stippledSpan;
    int32_t pointZOffset;         // polygons drawn as points: the offset the point renderer adds

    // ---- texturing (null while no texture is in use on the host path) ----
    TextureFragmentProc textureFragment;
    LineLodProc lineLod;
    TriangleLodProc triangleLod;

    // ---- lighting ----
    HostLight light[16];
    HostLight* firstLight;
    HostMaterial material[2];     // front, back
    GLfloat sceneColor[2][4];     // per face
    GLfloat lightObjectPosition[16][4];  // as passed, for the eye spot direction
};

#endif
