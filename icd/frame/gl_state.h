// The OpenGL 1.1 state a rendering context holds.
//
// Everything glPushAttrib can save sits in one AttributeBlock, group by group in the order of
// the OpenGL attribute groups, so that saving or restoring a group is a copy of that group's
// part of the block. The enables of all capabilities sit together in one EnableArea, one byte
// per capability, with each group's enables forming one contiguous run.
#ifndef QX4R_ICD_FRAME_GL_STATE_H
#define QX4R_ICD_FRAME_GL_STATE_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

#include "icd/frame/texture_context.h"

#define QX4R_MAX_LIGHTS 16
#define QX4R_MAX_CLIP_PLANES 6
#define QX4R_MAX_TEXTURE_SIZE 512
#define QX4R_MAX_TEXTURE_LEVELS 10
#define QX4R_MAX_PIXEL_MAP_TABLE 65536
#define QX4R_MAX_ATTRIB_STACK_DEPTH 16
#define QX4R_MAX_CLIENT_ATTRIB_STACK_DEPTH 16
#define QX4R_MAX_MODELVIEW_STACK_DEPTH 32
#define QX4R_MAX_PROJECTION_STACK_DEPTH 10
#define QX4R_MAX_TEXTURE_STACK_DEPTH 10
#define QX4R_MAX_NAME_STACK_DEPTH 128
#define QX4R_MAX_LIST_NESTING 64
#define QX4R_MAX_EVAL_ORDER 30
#define QX4R_MAX_VIEWPORT_DIMENSION 2048
#define QX4R_PIXEL_MAP_COUNT 10
#define QX4R_EVALUATOR_MAP_COUNT 9

// The window-coordinate bias every context adds to window x and y.
#define QX4R_WINDOW_BIAS 12288.0f

// ---- enables --------------------------------------------------------------------------------
struct EnableArea {
    // transform
    uint8_t normalize;
    uint8_t reservedTransform[3];
    uint32_t clipPlanes;  // bit i: GL_CLIP_PLANEi
    // lighting
    uint8_t lighting;
    uint8_t colorMaterial;
    uint8_t light[QX4R_MAX_LIGHTS];
    // evaluators: GL_MAP1_COLOR_4 .. GL_MAP1_VERTEX_4, GL_MAP2_COLOR_4 .. GL_MAP2_VERTEX_4
    uint8_t map1[QX4R_EVALUATOR_MAP_COUNT];
    uint8_t map2[QX4R_EVALUATOR_MAP_COUNT];
    uint8_t autoNormal;
    // texture
    uint8_t texture1D;
    uint8_t texture2D;
    uint8_t textureGen[4];  // s, t, r, q
    // colour buffer
    uint8_t alphaTest;
    uint8_t blend;
    uint8_t indexLogicOp;
    uint8_t colorLogicOp;
    uint8_t dither;
    // polygon
    uint8_t cullFace;
    uint8_t polygonSmooth;
    uint8_t polygonStipple;
    uint8_t polygonOffsetPoint;
    uint8_t polygonOffsetLine;
    uint8_t polygonOffsetFill;
    // depth buffer
    uint8_t depthTest;
    // line
    uint8_t lineSmooth;
    uint8_t lineStipple;
    // fog
    uint8_t fog;
    // point
    uint8_t pointSmooth;
    // scissor
    uint8_t scissorTest;
    // stencil buffer
    uint8_t stencilTest;
};

// ---- the attribute groups -------------------------------------------------------------------
struct CurrentState {
    GLfloat color[4];  // r, g, b, a
    GLfloat index;
    GLfloat normal[3];
    GLfloat texCoord[4];
    GLboolean edgeFlag;
    GLfloat rasterPosition[4];  // window coordinates (with the bias), depth, clip w
    GLfloat rasterDistance;
    GLfloat rasterColor[4];
    GLfloat rasterIndex;
    GLfloat rasterTexCoord[4];
    GLboolean rasterValid;
};

struct PointState {
    GLfloat size;
};

struct LineState {
    GLfloat width;
    GLushort stipplePattern;
    GLint stippleRepeat;
};

struct PolygonState {
    GLenum cullFaceMode;
    GLenum frontFace;
    GLenum frontMode;
    GLenum backMode;
    GLfloat offsetFactor;
    GLfloat offsetUnits;
};

struct PolygonStippleState {
    GLuint pattern[32];  // row 0 first, bit 31 of a word is the leftmost pixel after unpacking
};

struct PixelModeState {
    GLenum readBuffer;
    GLboolean mapColor;
    GLboolean mapStencil;
    GLint indexShift;
    GLint indexOffset;
    GLfloat redScale, redBias;
    GLfloat greenScale, greenBias;
    GLfloat blueScale, blueBias;
    GLfloat alphaScale, alphaBias;
    GLfloat depthScale, depthBias;
    GLfloat zoomX, zoomY;
};

struct LightSource {
    GLfloat ambient[4];
    GLfloat diffuse[4];
    GLfloat specular[4];
    GLfloat position[4];       // eye coordinates
    GLfloat spotDirection[3];  // eye coordinates
    GLfloat spotExponent;
    GLfloat spotCutoff;
    GLfloat constantAttenuation;
    GLfloat linearAttenuation;
    GLfloat quadraticAttenuation;
};

struct Material {
    GLfloat ambient[4];
    GLfloat diffuse[4];
    GLfloat specular[4];
    GLfloat emission[4];
    GLfloat shininess;
    GLfloat colorIndexes[3];  // ambient, diffuse, specular indexes
};

struct LightingState {
    GLenum shadeModel;
    GLenum colorMaterialFace;
    GLenum colorMaterialMode;
    GLfloat modelAmbient[4];
    GLboolean localViewer;
    GLboolean twoSide;
    Material material[2];  // front, back
    LightSource light[QX4R_MAX_LIGHTS];
};

struct FogState {
    GLenum mode;
    GLfloat density;
    GLfloat start;
    GLfloat end;
    GLfloat index;
    GLfloat color[4];
};

struct DepthBufferState {
    GLenum func;
    GLboolean writeMask;
    GLdouble clearValue;
};

struct AccumBufferState {
    GLfloat clearValue[4];
};

struct StencilBufferState {
    GLenum func;
    GLint reference;
    GLuint valueMask;
    GLenum failOp;
    GLenum depthFailOp;
    GLenum depthPassOp;
    GLuint writeMask;
    GLint clearValue;
};

struct ViewportState {
    GLint x, y;
    GLsizei width, height;
    GLdouble nearValue, farValue;
};

struct TransformState {
    GLenum matrixMode;
    GLdouble clipPlane[QX4R_MAX_CLIP_PLANES][4];  // eye coordinates
};

struct ColorBufferState {
    GLenum drawBuffer;
    GLenum alphaFunc;
    GLfloat alphaReference;
    GLenum blendSource;
    GLenum blendDestination;
    GLenum logicOp;
    GLfloat clearColor[4];
    GLfloat clearIndex;
    GLuint indexWriteMask;
    GLboolean colorWriteMask[4];
};

struct HintState {
    GLenum perspectiveCorrection;
    GLenum pointSmooth;
    GLenum lineSmooth;
    GLenum polygonSmooth;
    GLenum fog;
};

struct EvaluatorGridState {
    GLint grid1Segments;
    GLfloat grid1U1, grid1U2;
    GLint grid2USegments, grid2VSegments;
    GLfloat grid2U1, grid2U2, grid2V1, grid2V2;
};

struct ListState {
    GLuint listBase;
};

struct TextureGen {
    GLenum mode;
    GLfloat objectPlane[4];
    GLfloat eyePlane[4];
};

struct TextureState {
    GLuint binding1D;
    GLuint binding2D;
    GLenum envMode;
    GLfloat envColor[4];
    TextureGen gen[4];  // s, t, r, q
    // The parameter blocks of the objects bound to the four targets (1-D, 2-D and their
    // proxies), filled only when the group is saved: the objects hold the live values.
    TextureParameterBlock saved[TEXTURE_TARGETS];
};

struct ScissorState {
    GLint x, y;
    GLsizei width, height;
};

// Everything glPushAttrib can save, in the order of the attribute groups.
struct AttributeBlock {
    CurrentState current;
    PointState point;
    LineState line;
    PolygonState polygon;
    PolygonStippleState polygonStipple;
    PixelModeState pixelMode;
    LightingState lighting;
    FogState fog;
    DepthBufferState depth;
    AccumBufferState accum;
    StencilBufferState stencil;
    ViewportState viewport;
    TransformState transform;
    EnableArea enable;
    ColorBufferState colorBuffer;
    HintState hint;
    EvaluatorGridState eval;
    ListState list;
    TextureState texture;
    ScissorState scissor;
};

// ---- state outside the attribute block -------------------------------------------------------
struct MatrixRecord;
typedef void (*MatrixTransformProc)(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out);

struct MatrixRecord {
    GLfloat m[16];  // column-major, m[12..14] the translation
    MatrixTransformProc transform[3];  // 2-, 3- and 4-component vectors
    uint8_t affine;
    int32_t kind;
};

struct MatrixEntry {
    MatrixRecord matrix;
    MatrixRecord inverseTranspose;  // modelview stack only
    MatrixRecord composite;         // projection x modelview, modelview stack only
    uint32_t compositeSerial;
    uint8_t inverseStale;
};

struct MatrixStacks {
    MatrixEntry modelview[QX4R_MAX_MODELVIEW_STACK_DEPTH];
    MatrixEntry projection[QX4R_MAX_PROJECTION_STACK_DEPTH];
    MatrixEntry texture[QX4R_MAX_TEXTURE_STACK_DEPTH];
    MatrixEntry* modelviewTop;
    MatrixEntry* projectionTop;
    MatrixEntry* textureTop;
    uint32_t projectionSerial;
};

// Pixel storage: the unpack and the pack set.
struct PixelStoreModes {
    GLboolean swapBytes;
    GLboolean lsbFirst;
    GLint rowLength;
    GLint skipRows;
    GLint skipPixels;
    GLint alignment;
};

// The ten pixel maps (GL_PIXEL_MAP_I_TO_I .. GL_PIXEL_MAP_A_TO_A).
struct PixelMap {
    GLint size;
    GLfloat* values;  // null while the map holds its single default entry
    GLfloat defaultValue;
};

struct ClientArray {
    GLint size;
    GLenum type;
    GLsizei stride;
    const GLvoid* pointer;
};

// Vertex arrays: vertex, normal, colour, index, texture coordinate, edge flag.
enum ClientArrayNumber {
    ClientArrayVertex = 0,
    ClientArrayNormal = 1,
    ClientArrayColor = 2,
    ClientArrayIndex = 3,
    ClientArrayTexCoord = 4,
    ClientArrayEdgeFlag = 5
};

// Besides what the pointer commands store, each array keeps what they derive from it: the byte
// offset in the dispatch table of the entry that takes one element (the edge flag has none: it
// is executed directly) and the effective stride. The whole record is client state, so saving
// and restoring it is a copy.
struct VertexArrayState {
    ClientArray array[6];
    uint8_t enabled[6];
    uint32_t elementEntry[6];
    uint32_t effectiveStride[6];
};

struct EvaluatorMap1 {
    GLfloat u1, u2;
    GLint order;
    GLfloat* points;  // null: the default single point
};

struct EvaluatorMap2 {
    GLfloat u1, u2, v1, v2;
    GLint uOrder, vOrder;
    GLfloat* points;
};

struct SelectionState {
    GLuint* buffer;
    GLsizei bufferSize;
    GLuint nameStack[QX4R_MAX_NAME_STACK_DEPTH];
    GLint nameStackDepth;
    GLuint hitCount;
    GLboolean hitFlag;  // a hit record is open: further hits widen its depth range
    GLuint hitRecord;   // index of the open record's first word
    GLuint writeIndex;
    GLboolean overflow;
};

struct FeedbackState {
    GLfloat* buffer;
    GLsizei bufferSize;
    GLenum type;
    GLuint writeIndex;
    GLboolean overflow;
};

// Saved attribute groups; made the first time their stack depth is reached (query layer).
struct AttribStackRecord;
struct ClientAttribStackRecord;

// All GL state of a context that is not in the attribute block.
struct GlState {
    AttributeBlock attrib;
    MatrixStacks matrices;
    PixelStoreModes unpack;
    PixelStoreModes pack;
    PixelMap pixelMap[QX4R_PIXEL_MAP_COUNT];
    VertexArrayState arrays;
    EvaluatorMap1 map1[QX4R_EVALUATOR_MAP_COUNT];
    EvaluatorMap2 map2[QX4R_EVALUATOR_MAP_COUNT];
    SelectionState select;
    FeedbackState feedback;
    GLenum renderMode;
    GLint attribStackDepth;
    GLint clientAttribStackDepth;
    AttribStackRecord* attribStack[QX4R_MAX_ATTRIB_STACK_DEPTH];
    ClientAttribStackRecord* clientAttribStack[QX4R_MAX_CLIENT_ATTRIB_STACK_DEPTH];
    GLenum listMode;      // GL_COMPILE or GL_COMPILE_AND_EXECUTE while compiling, else 0
    GLuint listIndex;     // the list being compiled, 0 when none
    GLint listNesting;    // depth of glCallList nesting
};

// Sets every state of `state` to its OpenGL 1.1 initial value. `doubleBuffered` selects the
// initial draw and read buffer.
void InitialiseGlState(GlState* state, BOOL doubleBuffered);

#endif
