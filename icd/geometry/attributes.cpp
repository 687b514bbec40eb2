// The current vertex attributes and the vertex entry points, in the execute and the alternate
// table, their component conversions, the read-back of attributes the GP holds newer, and the
// vertex colour conversion of the host path.
#include <math.h>
#include <string.h>

#include "gp_commands.h"
#include "shared_word.h"
#include "icd/cmd/emit.h"
#include "icd/cmd/ring.h"
#include "icd/cmd/sync.h"
#include "icd/frame/frame.h"
#include "icd/frame/ops_table.h"
#include "icd/frame/options.h"
#include "icd/geometry/geometry.h"


// These four values index attributeStale. ReadBackStaleAttributes tests entries 0 to 3 by number
// in its early exit, so a new kind of attribute has to be added there as well.
#define STALE_COLOR 0
#define STALE_NORMAL 1
#define STALE_INDEX 2
#define STALE_TEXTURE 3

// ---- component conversions --------------------------------------------------------------------
// Unsigned bytes by table: entry i = i / 255.
struct UnsignedByteTable {
    // Covers every value of a GLubyte, so a lookup needs no range check.
    GLfloat value[256];
};

static UnsignedByteTable MakeUnsignedByteTable(void)
{
    UnsignedByteTable table;
    for (int i = 0; i < 256; ++i) table.value[i] = (GLfloat)((double)i * (1.0 / 255.0));
    return table;
}

// Filled during static initialisation and constant afterwards, so threads can read it without
// locking.
static const UnsignedByteTable UnsignedByteToFloat = MakeUnsignedByteTable();

// Colour and normal components: the GL 1.1 rules, products formed in double precision.
static inline GLfloat Unit_b(GLbyte c) { return (GLfloat)((2.0 * c + 1.0) * (1.0 / 255.0)); }
static inline GLfloat Unit_ub(GLubyte c) { return UnsignedByteToFloat.value[c]; }
// The signed mapping spreads the whole range evenly over -1 to 1: 32767 gives 65535/65535 = 1 and
// -32768 gives -1. Zero therefore becomes 1/65535 and not exactly 0.
static inline GLfloat Unit_s(GLshort c) { return (GLfloat)((2.0 * c + 1.0) * (1.0 / 65535.0)); }
static inline GLfloat Unit_us(GLushort c) { return (GLfloat)(c * (1.0 / 65535.0)); }
// The component is widened to double before it is doubled, as 2 * 2147483647 would overflow a
// 32-bit integer. The largest value then gives 4294967295/4294967295 = 1.
static inline GLfloat Unit_i(GLint c) { return (GLfloat)((2.0 * (double)c + 1.0) * (1.0 / 4294967295.0)); }
static inline GLfloat Unit_ui(GLuint c) { return (GLfloat)((double)c * (1.0 / 4294967295.0)); }
// Floating-point components pass without clamping. On the host path the range is limited, if at
// all, by the colour conversion chosen in SelectColorConversion.
static inline GLfloat Unit_f(GLfloat c) { return c; }
static inline GLfloat Unit_d(GLdouble c) { return (GLfloat)c; }
// Texture coordinates, vertices and indexes: the value itself.
#define PLAIN(c) ((GLfloat)(c))

// ---- execute-table cores ----------------------------------------------------------------------
static void ExecuteColor(GlContext* context, GLfloat r, GLfloat g, GLfloat b, GLfloat a, BOOL four)
{
    // The host copy is written first because both the colour material procedure and the colour
    // conversion below work from the context and not from the arguments. It stays unscaled, in the
    // order red, green, blue, alpha.
    GLfloat* color = context->gl.attrib.current.color;
    color[0] = r;
    color[1] = g;
    color[2] = b;
    color[3] = a;
    // The GP command carries blue, green, red and then alpha, the reverse of the host order for
    // the first three. The three-component form sends no alpha, although the host copy has
    // received the 1.0 passed by the entry point.
    uint32_t* words = RingEmit(context, four ? GpCode_Color4 : GpCode_Color3, four ? 4 : 3);
    PutFloat(&words[1], b);
    PutFloat(&words[2], g);
    PutFloat(&words[3], r);
    if (four) PutFloat(&words[4], a);
    // Without a reason for host rendering, the conversion is put off by marking the vertex colour
    // stale. Colour material cannot wait in the same way, since it changes the materials as well,
    // so its procedure runs at once when enabled and present.
    if (context->hostReasons == 0) {
        context->hostDerivedStale |= DERIVED_VERTEX_COLOR;
        if (context->gl.attrib.enable.colorMaterial && context->geometry.colorMaterialProc) {
            context->geometry.colorMaterialProc(context);
        }
    } else {
        // On the host path the next vertex may use the colour immediately, so it is converted now
        // and the stale mark removed. With colour material enabled, the selected conversion also
        // takes care of the materials.
        ApplyColorConversion(context);
        context->hostDerivedStale &= ~DERIVED_VERTEX_COLOR;
    }
}

static void ExecuteIndex(GlContext* context, GLfloat index)
{
    // Stored and sent as given, without masking. Only the converted copy made by ConvertIndexColor
    // is wrapped to the range of the index mask.
    context->gl.attrib.current.index = index;
    uint32_t* words = RingEmit(context, GpCode_Index, 1);
    PutFloat(&words[1], index);
    if (context->hostReasons == 0) {
        context->hostDerivedStale |= DERIVED_VERTEX_COLOR;
    } else {
        ApplyColorConversion(context);
        context->hostDerivedStale &= ~DERIVED_VERTEX_COLOR;
    }
}

// Shared by both tables, which differ only in what they do with the host copy. The components go
// out in x, y, z order, without the reversal used for colours.
static inline void EmitNormal(GlContext* context, GLfloat x, GLfloat y, GLfloat z)
{
    uint32_t* words = RingEmit(context, GpCode_Normal, 3);
    PutFloat(&words[1], x);
    PutFloat(&words[2], y);
    PutFloat(&words[3], z);
}

static void ExecuteNormal(GlContext* context, GLfloat x, GLfloat y, GLfloat z)
{
    // No derived host value is marked stale here, unlike for colours and indexes; the current
    // normal itself is the only host state that changes.
    GLfloat* normal = context->gl.attrib.current.normal;
    normal[0] = x;
    normal[1] = y;
    normal[2] = z;
    EmitNormal(context, x, y, z);
}

// Indexed by component count less one, as texture coordinates have one to four components.
// VertexCodes below starts at two components and is indexed by the count less two.
static const uint32_t TexCoordCodes[4] = {GpCode_TexCoord1, GpCode_TexCoord2, GpCode_TexCoord3, GpCode_TexCoord4};
static const uint32_t VertexCodes[3] = {GpCode_Vertex2, GpCode_Vertex3, GpCode_Vertex4};

// The count n is in floats and the copy in bytes, hence the factor 4. The data starts at words[1],
// and the array must hold at least n values.
static inline void EmitFloats(GlContext* context, uint32_t code, const GLfloat* v, uint32_t n)
{
    uint32_t* words = RingEmit(context, code, n);
    memcpy(&words[1], v, 4 * n);
}

static void ExecuteTexCoord(GlContext* context, const GLfloat* v, uint32_t n)
{
    GLfloat* texCoord = context->gl.attrib.current.texCoord;
    // Components that were not given take the GL defaults 0, 0 and 1 in the host copy. A call with
    // (0.5, 0.25) stores (0.5, 0.25, 0, 1) but sends just two floats, under the two-component
    // code.
    texCoord[0] = v[0];
    texCoord[1] = n > 1 ? v[1] : 0.0f;
    texCoord[2] = n > 2 ? v[2] : 0.0f;
    texCoord[3] = n > 3 ? v[3] : 1.0f;
    EmitFloats(context, TexCoordCodes[n - 1], v, n);
}

static inline void ExecuteVertex(GlContext* context, const GLfloat* v, uint32_t n)
{
    // Emits nothing itself. The procedure for 2, 3 or 4 components receives the slot that
    // primitive assembly wants filled next, so nextVertex has to be correct before each vertex
    // arrives.
    context->geometry.vertexProcs[n - 2](context, context->geometry.nextVertex, v);
}

// ---- alternate-table cores: the GP gets the value, the host copy is marked stale -------------
static inline void AlternateColor(GlContext* context, GLfloat r, GLfloat g, GLfloat b, GLfloat a, BOOL four)
{
    // Outside glBegin/glEnd the execute path is taken, which keeps the host copy, the vertex
    // colour and the colour material up to date. Only inside a primitive is that work skipped and
    // the value left to the GP.
    if (!context->insideBeginEnd) {
        ExecuteColor(context, r, g, b, a, four);
        return;
    }
    // From here the host colour is out of date. ReadBackStaleAttributes fetches it again, together
    // with both materials, when it next runs with this flag set.
    context->attributeStale[STALE_COLOR] = 1;
    uint32_t* words = RingEmit(context, four ? GpCode_Color4 : GpCode_Color3, four ? 4 : 3);
    PutFloat(&words[1], b);
    PutFloat(&words[2], g);
    PutFloat(&words[3], r);
    if (four) PutFloat(&words[4], a);
}

static inline void AlternateIndex(GlContext* context, GLfloat index)
{
    // The same split as for colours: the full update outside a primitive, and only the stale flag
    // and the GP command inside one.
    if (!context->insideBeginEnd) {
        ExecuteIndex(context, index);
        return;
    }
    context->attributeStale[STALE_INDEX] = 1;
    uint32_t* words = RingEmit(context, GpCode_Index, 1);
    PutFloat(&words[1], index);
}

static inline void AlternateNormal(GlContext* context, GLfloat x, GLfloat y, GLfloat z)
{
    // No test for glBegin/glEnd here: the normal is marked stale in either case, so the host copy
    // has to be read back before it is used.
    context->attributeStale[STALE_NORMAL] = 1;
    EmitNormal(context, x, y, z);
}

static inline void AlternateTexCoord(GlContext* context, const GLfloat* v, uint32_t n)
{
    // Also stale both inside and outside a primitive. The defaults for missing components are not
    // filled in on this path, as the host copy is not touched.
    context->attributeStale[STALE_TEXTURE] = 1;
    EmitFloats(context, TexCoordCodes[n - 1], v, n);
}

static inline void AlternateVertex(GlContext* context, const GLfloat* v, uint32_t n)
{
    // The vertex goes straight to the GP with no host slot, vertex procedure or assembly step
    // involved. A position is not a current attribute, so there is nothing to mark stale.
    EmitFloats(context, VertexCodes[n - 2], v, n);
}

// ---- the 110 entry points of both tables, generated per family and type ----------------------
// Table prefix: Execute or Alternate. Every family is defined once for both.
#define COLOR_TYPES(X) X(b, GLbyte) X(d, GLdouble) X(f, GLfloat) X(i, GLint) X(s, GLshort) \
    X(ub, GLubyte) X(ui, GLuint) X(us, GLushort)
// Each list calls X once per GL type suffix and C type, and the same list drives both definition
// and installation, so a type added here gets its functions and its table entries together.
#define NORMAL_TYPES(X) X(b, GLbyte) X(d, GLdouble) X(f, GLfloat) X(i, GLint) X(s, GLshort)
#define INDEX_TYPES(X) X(d, GLdouble) X(f, GLfloat) X(i, GLint) X(s, GLshort) X(ub, GLubyte)
// Serves both texture coordinates and vertices, which GL defines for the same four types.
#define COORD_TYPES(X) X(d, GLdouble) X(f, GLfloat) X(i, GLint) X(s, GLshort)

// The prefix P selects both the function name and the core: Execute with ub yields
// Execute_Color3ub, which calls ExecuteColor with Unit_ub applied to each component. The final
// argument tells the core whether the caller supplied alpha, as a value of 1.0 alone could not.
#define DEFINE_COLOR(P, sfx, T)                                                                      \
    static void APIENTRY P##_Color3##sfx(T r, T g, T b)                                              \
    {                                                                                                \
        P##Color(CurrentGlContext(), Unit_##sfx(r), Unit_##sfx(g), Unit_##sfx(b), 1.0f, FALSE);      \
    }                                                                                                \
    static void APIENTRY P##_Color3##sfx##v(const T* v)                                              \
    {                                                                                                \
        P##Color(CurrentGlContext(), Unit_##sfx(v[0]), Unit_##sfx(v[1]), Unit_##sfx(v[2]), 1.0f, FALSE); \
    }                                                                                                \
    static void APIENTRY P##_Color4##sfx(T r, T g, T b, T a)                                         \
    {                                                                                                \
        P##Color(CurrentGlContext(), Unit_##sfx(r), Unit_##sfx(g), Unit_##sfx(b), Unit_##sfx(a), TRUE); \
    }                                                                                                \
    static void APIENTRY P##_Color4##sfx##v(const T* v)                                              \
    {                                                                                                \
        P##Color(CurrentGlContext(), Unit_##sfx(v[0]), Unit_##sfx(v[1]), Unit_##sfx(v[2]),           \
                 Unit_##sfx(v[3]), TRUE);                                                            \
    }

// Normals use the same Unit conversions as colours, so an integer normal is mapped to the range -1
// to 1, while float and double components keep their value.
#define DEFINE_NORMAL(P, sfx, T)                                                                     \
    static void APIENTRY P##_Normal3##sfx(T x, T y, T z)                                             \
    {                                                                                                \
        P##Normal(CurrentGlContext(), Unit_##sfx(x), Unit_##sfx(y), Unit_##sfx(z));                  \
    }                                                                                                \
    static void APIENTRY P##_Normal3##sfx##v(const T* v)                                             \
    {                                                                                                \
        P##Normal(CurrentGlContext(), Unit_##sfx(v[0]), Unit_##sfx(v[1]), Unit_##sfx(v[2]));         \
    }

// Indexes are converted by value and not scaled to a unit range. A float holds whole numbers
// exactly up to 16777216, so larger integer indexes may lose their low bits here.
#define DEFINE_INDEX(P, sfx, T)                                                                      \
    static void APIENTRY P##_Index##sfx(T c) { P##Index(CurrentGlContext(), PLAIN(c)); }             \
    static void APIENTRY P##_Index##sfx##v(const T* c) { P##Index(CurrentGlContext(), PLAIN(c[0])); }

// The arguments are gathered into a float array of exactly the given length, so the cores handle a
// single type and read no further than n. Missing components are left to the core and are not
// padded here.
#define DEFINE_TEXCOORD(P, sfx, T)                                                                   \
    static void APIENTRY P##_TexCoord1##sfx(T s)                                                     \
    {                                                                                                \
        GLfloat v[1] = {PLAIN(s)};                                                                   \
        P##TexCoord(CurrentGlContext(), v, 1);                                                       \
    }                                                                                                \
    static void APIENTRY P##_TexCoord1##sfx##v(const T* c)                                           \
    {                                                                                                \
        GLfloat v[1] = {PLAIN(c[0])};                                                                \
        P##TexCoord(CurrentGlContext(), v, 1);                                                       \
    }                                                                                                \
    static void APIENTRY P##_TexCoord2##sfx(T s, T t)                                                \
    {                                                                                                \
        GLfloat v[2] = {PLAIN(s), PLAIN(t)};                                                         \
        P##TexCoord(CurrentGlContext(), v, 2);                                                       \
    }                                                                                                \
    static void APIENTRY P##_TexCoord2##sfx##v(const T* c)                                           \
    {                                                                                                \
        GLfloat v[2] = {PLAIN(c[0]), PLAIN(c[1])};                                                   \
        P##TexCoord(CurrentGlContext(), v, 2);                                                       \
    }                                                                                                \
    static void APIENTRY P##_TexCoord3##sfx(T s, T t, T r)                                           \
    {                                                                                                \
        GLfloat v[3] = {PLAIN(s), PLAIN(t), PLAIN(r)};                                               \
        P##TexCoord(CurrentGlContext(), v, 3);                                                       \
    }                                                                                                \
    static void APIENTRY P##_TexCoord3##sfx##v(const T* c)                                           \
    {                                                                                                \
        GLfloat v[3] = {PLAIN(c[0]), PLAIN(c[1]), PLAIN(c[2])};                                      \
        P##TexCoord(CurrentGlContext(), v, 3);                                                       \
    }                                                                                                \
    static void APIENTRY P##_TexCoord4##sfx(T s, T t, T r, T q)                                      \
    {                                                                                                \
        GLfloat v[4] = {PLAIN(s), PLAIN(t), PLAIN(r), PLAIN(q)};                                     \
        P##TexCoord(CurrentGlContext(), v, 4);                                                       \
    }                                                                                                \
    static void APIENTRY P##_TexCoord4##sfx##v(const T* c)                                           \
    {                                                                                                \
        GLfloat v[4] = {PLAIN(c[0]), PLAIN(c[1]), PLAIN(c[2]), PLAIN(c[3])};                         \
        P##TexCoord(CurrentGlContext(), v, 4);                                                       \
    }

// Follows the texture coordinate pattern but starts at two components, the lowest count that the
// cores' n - 2 indexing allows.
#define DEFINE_VERTEX(P, sfx, T)                                                                     \
    static void APIENTRY P##_Vertex2##sfx(T x, T y)                                                  \
    {                                                                                                \
        GLfloat v[2] = {PLAIN(x), PLAIN(y)};                                                         \
        P##Vertex(CurrentGlContext(), v, 2);                                                         \
    }                                                                                                \
    static void APIENTRY P##_Vertex2##sfx##v(const T* c)                                             \
    {                                                                                                \
        GLfloat v[2] = {PLAIN(c[0]), PLAIN(c[1])};                                                   \
        P##Vertex(CurrentGlContext(), v, 2);                                                         \
    }                                                                                                \
    static void APIENTRY P##_Vertex3##sfx(T x, T y, T z)                                             \
    {                                                                                                \
        GLfloat v[3] = {PLAIN(x), PLAIN(y), PLAIN(z)};                                               \
        P##Vertex(CurrentGlContext(), v, 3);                                                         \
    }                                                                                                \
    static void APIENTRY P##_Vertex3##sfx##v(const T* c)                                             \
    {                                                                                                \
        GLfloat v[3] = {PLAIN(c[0]), PLAIN(c[1]), PLAIN(c[2])};                                      \
        P##Vertex(CurrentGlContext(), v, 3);                                                         \
    }                                                                                                \
    static void APIENTRY P##_Vertex4##sfx(T x, T y, T z, T w)                                        \
    {                                                                                                \
        GLfloat v[4] = {PLAIN(x), PLAIN(y), PLAIN(z), PLAIN(w)};                                     \
        P##Vertex(CurrentGlContext(), v, 4);                                                         \
    }                                                                                                \
    static void APIENTRY P##_Vertex4##sfx##v(const T* c)                                             \
    {                                                                                                \
        GLfloat v[4] = {PLAIN(c[0]), PLAIN(c[1]), PLAIN(c[2]), PLAIN(c[3])};                         \
        P##Vertex(CurrentGlContext(), v, 4);                                                         \
    }

// Takes the name of a DEFINE macro as an argument and expands it once per table prefix. The
// wrappers below fix that name, because the type lists pass only a suffix and a type.
#define FOR_BOTH_TABLES(DEFINE, sfx, T) DEFINE(Execute, sfx, T) DEFINE(Alternate, sfx, T)
#define COLOR_BOTH(sfx, T) FOR_BOTH_TABLES(DEFINE_COLOR, sfx, T)
#define NORMAL_BOTH(sfx, T) FOR_BOTH_TABLES(DEFINE_NORMAL, sfx, T)
#define INDEX_BOTH(sfx, T) FOR_BOTH_TABLES(DEFINE_INDEX, sfx, T)
#define TEXCOORD_BOTH(sfx, T) FOR_BOTH_TABLES(DEFINE_TEXCOORD, sfx, T)
#define VERTEX_BOTH(sfx, T) FOR_BOTH_TABLES(DEFINE_VERTEX, sfx, T)
// These five lines generate 32 colour, 10 normal, 10 index, 32 texture coordinate and 24 vertex
// functions for each table, 108 in all. The two edge flag functions bring each table to 110
// entries.
COLOR_TYPES(COLOR_BOTH)
NORMAL_TYPES(NORMAL_BOTH)
INDEX_TYPES(INDEX_BOTH)
COORD_TYPES(TEXCOORD_BOTH)
COORD_TYPES(VERTEX_BOTH)

// The edge flag has one version for both tables: the host copy is always kept.
static void APIENTRY Impl_EdgeFlag(GLboolean flag)
{
    GlContext* context = CurrentGlContext();
    // The stored flag is what primitive assembly reads for triangles, quads and polygons, so it
    // has to be current whichever table is installed. No stale flag or read-back exists for it.
    context->gl.attrib.current.edgeFlag = flag;
    uint32_t* words = RingEmit(context, GpCode_EdgeFlag, 1);
    // Any nonzero GLboolean is sent as 1, while the host copy keeps the value as given.
    words[1] = flag ? 1u : 0u;
}

static void APIENTRY Impl_EdgeFlagv(const GLboolean* flag)
{
    // Goes through the scalar version so that the host copy and the GP command cannot drift apart.
    Impl_EdgeFlag(*flag);
}

// The suffix is pasted into both the table member and the function name, so the two must be
// spelled alike. A mismatch shows up as a compile error and not as a wrong entry.
#define INSTALL_COLOR(P, table, sfx)                                                                 \
    table->Color3##sfx = P##_Color3##sfx;                                                            \
    table->Color3##sfx##v = P##_Color3##sfx##v;                                                      \
    table->Color4##sfx = P##_Color4##sfx;                                                            \
    table->Color4##sfx##v = P##_Color4##sfx##v;
#define INSTALL_NORMAL(P, table, sfx)                                                                \
    table->Normal3##sfx = P##_Normal3##sfx;                                                          \
    table->Normal3##sfx##v = P##_Normal3##sfx##v;
#define INSTALL_INDEX(P, table, sfx)                                                                 \
    table->Index##sfx = P##_Index##sfx;                                                              \
    table->Index##sfx##v = P##_Index##sfx##v;
#define INSTALL_TEXCOORD(P, table, sfx)                                                              \
    table->TexCoord1##sfx = P##_TexCoord1##sfx;                                                      \
    table->TexCoord1##sfx##v = P##_TexCoord1##sfx##v;                                                \
    table->TexCoord2##sfx = P##_TexCoord2##sfx;                                                      \
    table->TexCoord2##sfx##v = P##_TexCoord2##sfx##v;                                                \
    table->TexCoord3##sfx = P##_TexCoord3##sfx;                                                      \
    table->TexCoord3##sfx##v = P##_TexCoord3##sfx##v;                                                \
    table->TexCoord4##sfx = P##_TexCoord4##sfx;                                                      \
    table->TexCoord4##sfx##v = P##_TexCoord4##sfx##v;
#define INSTALL_VERTEX(P, table, sfx)                                                                \
    table->Vertex2##sfx = P##_Vertex2##sfx;                                                          \
    table->Vertex2##sfx##v = P##_Vertex2##sfx##v;                                                    \
    table->Vertex3##sfx = P##_Vertex3##sfx;                                                          \
    table->Vertex3##sfx##v = P##_Vertex3##sfx##v;                                                    \
    table->Vertex4##sfx = P##_Vertex4##sfx;                                                          \
    table->Vertex4##sfx##v = P##_Vertex4##sfx##v;

// The lower-case names are the parameters of InstallAttributeEntries, so these macros work only
// where variables called execute and alternate are in scope. T is not used; it is there to fit the
// form of the type lists.
#define INSTALL_COLOR_BOTH(sfx, T) INSTALL_COLOR(Execute, execute, sfx) INSTALL_COLOR(Alternate, alternate, sfx)
#define INSTALL_NORMAL_BOTH(sfx, T) INSTALL_NORMAL(Execute, execute, sfx) INSTALL_NORMAL(Alternate, alternate, sfx)
#define INSTALL_INDEX_BOTH(sfx, T) INSTALL_INDEX(Execute, execute, sfx) INSTALL_INDEX(Alternate, alternate, sfx)
#define INSTALL_TEXCOORD_BOTH(sfx, T) \
    INSTALL_TEXCOORD(Execute, execute, sfx) INSTALL_TEXCOORD(Alternate, alternate, sfx)
#define INSTALL_VERTEX_BOTH(sfx, T) INSTALL_VERTEX(Execute, execute, sfx) INSTALL_VERTEX(Alternate, alternate, sfx)

// Writes the attribute and vertex entries of both tables and leaves their other members alone.
// Both pointers must refer to valid tables.
void InstallAttributeEntries(OpsTable* execute, OpsTable* alternate)
{
    COLOR_TYPES(INSTALL_COLOR_BOTH)
    NORMAL_TYPES(INSTALL_NORMAL_BOTH)
    INDEX_TYPES(INSTALL_INDEX_BOTH)
    COORD_TYPES(INSTALL_TEXCOORD_BOTH)
    COORD_TYPES(INSTALL_VERTEX_BOTH)
    execute->EdgeFlag = alternate->EdgeFlag = Impl_EdgeFlag;
    // Both tables share the edge flag functions, so switching between them does not change how the
    // flag is kept.
    execute->EdgeFlagv = alternate->EdgeFlagv = Impl_EdgeFlagv;
}

// ---- vertex colour for the host path ----------------------------------------------------------
static void ConvertIndexColor(GlContext* context)
{
    GLfloat index = context->gl.attrib.current.index;
    // The mask doubles as the largest index that passes unchanged. An index from 0 up to the mask
    // skips the integer work and keeps its fraction.
    GLfloat mask = (GLfloat)context->geometry.indexMask;
    GLfloat result = index;
    if (index > mask || index < 0.0f) {
        // Negative values round down and positive ones towards zero, so the part left over is
        // never negative. For -0.25 the whole part is -1 and the remainder 0.75.
        double whole = index < 0.0f ? floor((double)index) : trunc((double)index);
        // Indexes beyond 32 bits keep only their low bits, as the integer conversion would.
        int64_t integer = (int64_t)fmod(whole, 4294967296.0);
        // Wraps the whole part and adds the fraction back. With a mask of 255, 300.5 gives 0.5 +
        // (300 & 255) = 44.5, and -0.25 gives 0.75 + (-1 & 255) = 255.75.
        result = (GLfloat)((double)index - whole + (double)((uint64_t)integer & context->geometry.indexMask));
    }
    // In colour index mode only the first component carries the result; the other three are left
    // as they were.
    context->geometry.vertexColor[0] = result;
}

static void ConvertLitColor(GlContext* context)
{
    const GLfloat* color = context->gl.attrib.current.color;
    const GLfloat* scale = context->geometry.colorScale;
    // Scaled without clamping, so values outside 0 to 1 remain available to the lighting
    // calculation. ConvertClampedColor is the variant that limits them.
    for (int i = 0; i < 4; ++i) context->geometry.vertexColor[i] = color[i] * scale[i];
}

static void ConvertClampedColor(GlContext* context)
{
    const GLfloat* color = context->gl.attrib.current.color;
    const GLfloat* scale = context->geometry.colorScale;
    for (int i = 0; i < 4; ++i) {
        // Seen as a signed integer, the float's bit pattern is zero or negative for +0, -0 and
        // everything with the sign bit set, so one comparison covers the whole lower end.
        int32_t bits = (int32_t)FloatBits(color[i]);
        GLfloat value;
        if (bits <= 0) {
            value = 0.0f;
        } else if (color[i] >= 1.0f) {
            // Values of 1 and above give exactly the scale. With a scale of 255, 1.7 becomes 255,
            // 0.5 becomes 127.5 and -0.2 becomes 0.
            value = scale[i];
        } else {
            value = color[i] * scale[i];
        }
        context->geometry.vertexColor[i] = value;
    }
}

// With colour material the lighting code keeps the materials and the vertex colour in step.
static void ConvertColorMaterial(GlContext* context)
{
    if (context->geometry.colorMaterialProc) {
        context->geometry.colorMaterialProc(context);
    } else {
        // Without a colour material procedure the colour is still converted, unclamped as for
        // lighting, so that vertexColor does not keep an old value.
        ConvertLitColor(context);
    }
}

void SelectColorConversion(GlContext* context)
{
    GeometryProc chosen;
    // The order of the tests is the priority. Colour index formats have no RGBA colour to convert
    // and come first; colour material is tested before lighting, so it wins when both are enabled.
    if (context->format.colorIndex) {
        chosen = ConvertIndexColor;
    } else if (context->gl.attrib.enable.colorMaterial) {
        chosen = ConvertColorMaterial;
    } else if (context->gl.attrib.enable.lighting) {
        chosen = ConvertLitColor;
    } else {
        chosen = ConvertClampedColor;
    }
    // The vertex colour may have been brought up to date with the previous procedure just
    // before this revalidation; a new procedure converts it again.
    if (context->geometry.colorConversion != chosen) {
        context->geometry.colorConversion = chosen;
        chosen(context);
    }
}

void ApplyColorConversion(GlContext* context)
{
    // Calls whatever SelectColorConversion chose last, so a selection must have been made before
    // the first colour or index reaches the host path.
    context->geometry.colorConversion(context);
}

// ---- read-back of attributes the GP holds newer ----------------------------------------------
static inline GLfloat ResultFloat(const volatile uint32_t* results, int word)
{
    // The word is loaded through the shared-memory accessor because the results are volatile, and
    // its bits are then taken as a float.
    return WordFloat(SharedWordLoad(&results[word]));
}

static void ReadBackMaterial(GlContext* context, uint32_t selector, Material* material)
{
    // The read-back has to finish before the results are looked at. The selector decides which
    // state they hold: the caller uses 2 for the first material and 3 for the second.
    SynchronousReadBack(context, selector);
    const volatile uint32_t* results = ReadBackResults(context);
    const GLfloat* scale = context->geometry.colorScale;
    // This order matches the order of the four colours in the results, four words each, so the
    // loop index gives both the destination and the offset.
    GLfloat* colors[4] = {material->ambient, material->diffuse, material->specular, material->emission};
    for (int c = 0; c < 4; ++c) {
        int base = 4 * c;
        // Each colour arrives as blue, green, red, alpha, so red and blue change places. For
        // diffuse the base is 4: red comes from word 6, green from 5, blue from 4 and alpha from
        // 7. The host keeps material colours multiplied by the colour scale.
        colors[c][0] = ResultFloat(results, base + 2) * scale[0];
        colors[c][1] = ResultFloat(results, base + 1) * scale[1];
        colors[c][2] = ResultFloat(results, base + 0) * scale[2];
        colors[c][3] = ResultFloat(results, base + 3) * scale[3];
    }
    // Shininess and the three colour indexes follow the 16 colour words and are taken over without
    // scaling.
    material->shininess = ResultFloat(results, 16);
    material->colorIndexes[0] = ResultFloat(results, 17);
    material->colorIndexes[1] = ResultFloat(results, 18);
    material->colorIndexes[2] = ResultFloat(results, 19);
}

void ReadBackStaleAttributes(GlContext* context)
{
    uint8_t* stale = context->attributeStale;
    // Returns early when nothing is stale, which avoids a synchronous wait on the GP. With
    // NOP_DISCARD set nothing is read either, and the stale flags stay as they are.
    if ((g_options.Nop & NOP_DISCARD) || !(stale[0] | stale[1] | stale[2] | stale[3])) {
        return;
    }
    // One read-back with selector 0 serves all four attributes. In its results the normal is in
    // words 0 to 2, the colour in 3 to 6, the index in 7 and the texture coordinates in 9 to 12.
    SynchronousReadBack(context, 0);
    const volatile uint32_t* results = ReadBackResults(context);
    CurrentState* current = &context->gl.attrib.current;
    BOOL colorWasStale = stale[STALE_COLOR];
    if (stale[STALE_NORMAL]) {
        stale[STALE_NORMAL] = 0;
        for (int i = 0; i < 3; ++i) current->normal[i] = ResultFloat(results, i);
    }
    if (stale[STALE_INDEX]) {
        stale[STALE_INDEX] = 0;
        current->index = ResultFloat(results, 7);
        // The current index has changed without passing through ExecuteIndex, so the converted
        // vertex colour no longer matches it and must be derived again.
        context->hostDerivedStale |= DERIVED_VERTEX_COLOR;
    }
    if (stale[STALE_TEXTURE]) {
        stale[STALE_TEXTURE] = 0;
        for (int i = 0; i < 4; ++i) current->texCoord[i] = ResultFloat(results, 9 + i);
    }
    // Colour comes last because the material read-backs below start new ones through the same
    // interface. Everything needed from the first set of results has to be copied out before that.
    if (colorWasStale) {
        stale[STALE_COLOR] = 0;
        // Red and blue change places as in the colour command, with alpha in word 6. Unlike the
        // material colours, the current colour is stored unscaled; the colour conversion applies
        // the scale later.
        current->color[0] = ResultFloat(results, 5);
        current->color[1] = ResultFloat(results, 4);
        current->color[2] = ResultFloat(results, 3);
        current->color[3] = ResultFloat(results, 6);
        context->hostDerivedStale |= DERIVED_VERTEX_COLOR;
        // With colour material the GP may have changed the materials as well.
        ReadBackMaterial(context, 2, &context->gl.attrib.lighting.material[0]);
        ReadBackMaterial(context, 3, &context->gl.attrib.lighting.material[1]);
    }
}
