// The geometry subsystem's part of a rendering context: Begin/End and primitive assembly,
// current attributes as the host path keeps them, host vertices, matrices, lighting. The record
// is declared here, beside the context that embeds it, so that the frame never includes the
// geometry code; only the geometry code gives its fields meaning.
//
// The host path hands assembled primitives to the renderer slots below (points, segments,
// triangles, polygons); the host rasterisers install themselves there through the selectors of
// the host procedure revalidation (host_state.h).
#ifndef QX4R_ICD_FRAME_GEOMETRY_CONTEXT_H
#define QX4R_ICD_FRAME_GEOMETRY_CONTEXT_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

struct GlContext;
struct HostVertex;

#define QX4R_HOST_VERTEX_SLOTS 100

// Completed-part bits of a HostVertex, also the bits of a mask of needed parts.
#define VERTEX_FRONT_COLOR 0x01u
#define VERTEX_BACK_COLOR 0x02u
#define VERTEX_TEXTURE 0x04u
#define VERTEX_EYE_NORMAL 0x08u
#define VERTEX_EYE 0x10u
#define VERTEX_EYE_FOG 0x20u
#define VERTEX_WINDOW 0x40u

// Clip-code bits: the six frustum planes, then bit 6 + i for user clip plane i.
#define CLIP_LEFT 0x01u
#define CLIP_RIGHT 0x02u
#define CLIP_BOTTOM 0x04u
#define CLIP_TOP 0x08u
#define CLIP_NEAR 0x10u
#define CLIP_FAR 0x20u
#define CLIP_FRUSTUM_BITS 0x3Fu
#define CLIP_USER_PLANE0 0x40u
#define CLIP_USER_BITS 0xFC0u

// The colour conversion, vertex colour and completion procedures take the context first.
typedef void (*VertexCompletionProc)(GlContext* context, HostVertex* vertex, uint32_t needed);

// One host-path vertex.
struct HostVertex {
    GLfloat object[4];   // as passed; missing z is 0 and missing w is 1
    GLfloat normal[4];   // current normal when made; [3] carries d through the inverse modelview
    GLfloat texture[4];  // s, t, r, q
    GLfloat eye[4];
    GLfloat clip[4];
    GLfloat window[4];      // biased x, y, z scaled to the depth buffer, 1/w
    GLfloat frontColor[4];  // colour-buffer units; colour-index mode: the index in [0]
    GLfloat backColor[4];
    GLfloat* color;         // frontColor or backColor: what the rasteriser uses
    uint8_t edgeFlag;       // non-zero: the edge that starts here is a boundary edge
    uint8_t size;           // 2, 3 or 4 object coordinates
    uint8_t reserved[2];
    uint32_t clipCodes;
    uint32_t completed;
    VertexCompletionProc complete;
};

typedef void (*HostVertexProc)(GlContext* context, HostVertex* vertex, const GLfloat* coordinates);
typedef void (*VertexHandlerProc)(GlContext* context, HostVertex* vertex);
typedef void (*GeometryProc)(GlContext* context);

// The renderer slots the host path draws through. Window coordinates of every vertex handed to
// pointRenderer, lineRenderer and triangleRenderer are complete; a renderer completes any other
// part it needs with vertex->complete(context, vertex, bits). The winding of a triangle is the
// order of its arguments; the edge from argument i to argument i + 1 (mod 3) is a boundary
// edge when argument i's edgeFlag is non-zero.
typedef void (*PointRendererProc)(GlContext* context, HostVertex* vertex);
typedef void (*LineRendererProc)(GlContext* context, HostVertex* a, HostVertex* b, uint32_t flags);
typedef void (*ClippedLineRendererProc)(GlContext* context, HostVertex* a, HostVertex* b);
typedef void (*TriangleRendererProc)(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c);
typedef void (*PolygonRendererProc)(GlContext* context, HostVertex* first, uint32_t count);
typedef void (*FillProc)(GlContext* context, HostVertex* a, HostVertex* b, HostVertex* c);
// New vertex out = b + t (a - b) for the fields the procedure covers.
typedef void (*ClipInterpolateProc)(HostVertex* out, const HostVertex* a, const HostVertex* b, GLfloat t);
// Lighting of one face (0 front, 1 back) into the vertex's front or back colour.
typedef void (*LightingProc)(GlContext* context, HostVertex* vertex, uint32_t face);
// Texture generation and texture matrix into vertex->texture.
typedef void (*TextureCoordinateProc)(GlContext* context, HostVertex* vertex);

struct GeometryContext {
    // ---- Begin/End state and assembly (the identity of vertexHandler is the Begin/End state) ----
    VertexHandlerProc vertexHandler;
    HostVertexProc vertexProcs[3];         // what execute-table glVertex2/3/4 call
    HostVertexProc defaultVertexProcs[3];  // host transform procedures chosen by the needs
    GeometryProc hostBeginProcs[10];
    GeometryProc hostEndProc;
    GeometryProc pendingVertexFlush;
    GLenum primitiveMode;  // mode of the current glBegin

    // ---- host renderers ----
    PointRendererProc pointRenderer;
    LineRendererProc lineRenderer;
    ClippedLineRendererProc clippedLineRenderer;
    TriangleRendererProc triangleRenderer;
    TriangleRendererProc clippedTriangleRenderer;
    PolygonRendererProc polygonRenderer;
    FillProc frontFill;
    FillProc backFill;

    // ---- host vertex storage ----
    HostVertex vertexBuffer[QX4R_HOST_VERTEX_SLOTS];
    HostVertex* nextVertex;
    HostVertex* heldVertices[3];
    HostVertex* spareVertex;  // quad strips: the slot the second vertex of the next pair takes
    HostVertex* provokingVertex;
    uint32_t stippleCounters[2];
    uint32_t assembledCount;  // vertices received since glBegin (strip parity, loop closing)

    // ---- derived host values ----
    GLfloat vertexColor[4];  // current colour (or index) in colour-buffer units
    GLfloat colorScale[4];   // maximum component values of the pixel format, r, g, b, a
    uint32_t indexMask;      // colour-index mode: mask of the index bits of the buffer
    GeometryProc colorConversion;
    GLint aliasedPointSize;
    GLfloat smoothPointSize;
    GLint aliasedLineWidth;
    GLfloat smoothLineWidth;

    // ---- vertex processing ----
    uint32_t lineNeeds;
    uint32_t flushNeeds;
    ClipInterpolateProc lineInterpolate;
    ClipInterpolateProc polygonInterpolate;
    uint32_t lineInterpolateIndex;
    uint32_t polygonInterpolateIndex;
    LightingProc lightingProc;             // filled by the lighting code
    TextureCoordinateProc textureCoordProc;  // filled by the texture code
    GeometryProc colorMaterialProc;          // applies the current colour to the materials
    GeometryProc textureRecheckProc;         // deferred work bit 0: the texture re-check

    // ---- viewport transform: window = clip / w * scale + offset ----
    GLfloat viewportScale[3];
    GLfloat viewportOffset[3];
    GLfloat clipPlaneEye[6][4];  // eye-space user clip planes

    // ---- raster position bookkeeping (state uploads set both) ----
    uint8_t gpRasterCurrent;
    uint8_t hostRasterCurrent;
};

#endif
