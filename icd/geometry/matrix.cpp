// Matrix kinds, their transform procedures, the matrix stacks and commands, the viewport,
// depth range, scissor and user clip planes.
#include <math.h>
#include <string.h>

#include "gp_commands.h"
#include "icd/cmd/emit.h"
#include "icd/cmd/ring.h"
#include "icd/frame/ops_table.h"
#include "icd/frame/frame.h"
#include "icd/frame/options.h"
#include "icd/geometry/geometry.h"

// ---- kinds ----------------------------------------------------------------------------------
enum MatrixKind {
    // The values index both MatrixProductKind and KindProcs, so a kind that is added or renumbered
    // needs matching rows and columns there. A kind is a promise about which elements are exactly
    // zero or one: the specialised procedures skip those elements, so a kind that promises too
    // much gives wrong results, while a wider kind still transforms correctly and only does more
    // arithmetic.
    KindIdentity = 0,
    KindScaleTranslate = 1,
    // Only m[0], m[5], m[8] to m[11] and m[14] may be nonzero, which is the shape Impl_Frustum
    // builds.
    KindPerspective = 2,
    KindTranslate = 3,
    KindScale = 4,
    // The bottom row is 0 0 0 1, so w passes through unchanged; the other three rows are free.
    KindAffine = 5,
    KindGeneral = 6
};

// The kind of B x A (A applied first), indexed [A][B]. A product of simple matrices stays
// simple only when the kinds' patterns of zeros and ones survive the product.
const uint8_t MatrixProductKind[7][7] = {
    {0, 1, 2, 3, 4, 5, 6},
    {1, 1, 6, 1, 1, 5, 6},
    {2, 2, 6, 2, 2, 6, 6},
    {3, 1, 6, 3, 1, 5, 6},
    {4, 1, 6, 1, 4, 5, 6},
    {5, 5, 6, 5, 5, 5, 6},
    {6, 6, 6, 6, 6, 6, 6},
};

static inline BOOL IsZero(GLfloat value)
{
    return value == 0.0f;  // +0.0 and -0.0
}

// Elements are compared exactly, without a tolerance, so one that is off by rounding yields a
// wider kind. A NaN equals neither 0 nor 1 and is therefore never taken for a fixed element.
int ClassifyMatrix(const GLfloat* m)
{
    // A bottom row other than 0 0 0 1 leaves only the perspective and general kinds.
    if (!IsZero(m[3]) || !IsZero(m[7]) || !IsZero(m[11]) || m[15] != 1.0f) {
        // m[11] is not tested here because the perspective procedures read it from the matrix.
        if (!IsZero(m[1]) || !IsZero(m[2]) || !IsZero(m[3]) || !IsZero(m[4]) || !IsZero(m[6]) || !IsZero(m[7]) ||
            !IsZero(m[12]) || !IsZero(m[13])) {
            return KindGeneral;
        }
        // The perspective procedures leave m[15] out of w, so it has to be zero. An identity
        // matrix with m[15] = 2 is therefore general.
        return IsZero(m[15]) ? KindPerspective : KindGeneral;
    }
    // With nothing off the diagonal of the upper 3x3, the diagonal and the translation column
    // decide. A diagonal of 2, 2, 2 with m[12] = 3 gives KindScaleTranslate; the same diagonal
    // with no translation gives KindScale.
    if (IsZero(m[1]) && IsZero(m[2]) && IsZero(m[4]) && IsZero(m[6]) && IsZero(m[8]) && IsZero(m[9])) {
        BOOL noTranslation = IsZero(m[12]) && IsZero(m[13]) && IsZero(m[14]);
        BOOL unitScale = m[0] == 1.0f && m[5] == 1.0f && m[10] == 1.0f;
        if (noTranslation && unitScale) return KindIdentity;
        if (unitScale) return KindTranslate;
        if (noTranslation) return KindScale;
        return KindScaleTranslate;
    }
    return KindAffine;
}

// ---- transform procedures by kind; in has 2, 3 or 4 components, out always 4 --------------
#define M (matrix->m)
// Missing components count as z = 0 and w = 1. In this whole family no input component is
// overwritten before its last use, so in and out may be the same array if it has room for four
// values.
static void Identity2(const MatrixRecord*, const GLfloat* in, GLfloat* out)
{
    out[0] = in[0]; out[1] = in[1]; out[2] = 0.0f; out[3] = 1.0f;
}
static void Identity3(const MatrixRecord*, const GLfloat* in, GLfloat* out)
{
    out[0] = in[0]; out[1] = in[1]; out[2] = in[2]; out[3] = 1.0f;
}
static void Identity4(const MatrixRecord*, const GLfloat* in, GLfloat* out)
{
    out[0] = in[0]; out[1] = in[1]; out[2] = in[2]; out[3] = in[3];
}
static void ScaleTranslate2(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    // With z = 0 the M[10] term vanishes and z becomes the translation alone.
    out[0] = M[0] * in[0] + M[12]; out[1] = M[5] * in[1] + M[13]; out[2] = M[14]; out[3] = 1.0f;
}
static void ScaleTranslate3(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    out[0] = M[0] * in[0] + M[12]; out[1] = M[5] * in[1] + M[13]; out[2] = M[10] * in[2] + M[14]; out[3] = 1.0f;
}
static void ScaleTranslate4(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    // An explicit w scales the translation, so a direction with w = 0 is not moved.
    GLfloat w = in[3];
    out[0] = M[0] * in[0] + M[12] * w; out[1] = M[5] * in[1] + M[13] * w; out[2] = M[10] * in[2] + M[14] * w;
    out[3] = w;
}
static void Perspective2(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    // With z = 0 the terms in M[8] to M[11] drop out, and w is 0 because M[15] is zero for this
    // kind.
    out[0] = M[0] * in[0]; out[1] = M[5] * in[1]; out[2] = M[14]; out[3] = 0.0f;
}
static void Perspective3(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    // z is read first because out[2] is written before out[3] needs it, which matters when in and
    // out are the same array.
    GLfloat z = in[2];
    out[0] = M[0] * in[0] + M[8] * z; out[1] = M[5] * in[1] + M[9] * z; out[2] = M[10] * z + M[14]; out[3] = M[11] * z;
}
static void Perspective4(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    GLfloat z = in[2];
    out[0] = M[0] * in[0] + M[8] * z; out[1] = M[5] * in[1] + M[9] * z; out[2] = M[10] * z + M[14] * in[3];
    out[3] = M[11] * z;
}
static void Translate2(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    out[0] = in[0] + M[12]; out[1] = in[1] + M[13]; out[2] = M[14]; out[3] = 1.0f;
}
static void Translate3(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    out[0] = in[0] + M[12]; out[1] = in[1] + M[13]; out[2] = in[2] + M[14]; out[3] = 1.0f;
}
static void Translate4(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    GLfloat w = in[3];
    out[0] = in[0] + M[12] * w; out[1] = in[1] + M[13] * w; out[2] = in[2] + M[14] * w; out[3] = w;
}
static void Scale2(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    out[0] = M[0] * in[0]; out[1] = M[5] * in[1]; out[2] = 0.0f; out[3] = 1.0f;
}
static void Scale3(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    out[0] = M[0] * in[0]; out[1] = M[5] * in[1]; out[2] = M[10] * in[2]; out[3] = 1.0f;
}
static void Scale4(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    out[0] = M[0] * in[0]; out[1] = M[5] * in[1]; out[2] = M[10] * in[2]; out[3] = in[3];
}
static void Affine2(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    // Each output row mixes all the inputs, so they are copied to locals before the first write to
    // out.
    GLfloat x = in[0], y = in[1];
    out[0] = M[0] * x + M[4] * y + M[12];
    out[1] = M[1] * x + M[5] * y + M[13];
    out[2] = M[2] * x + M[6] * y + M[14];
    out[3] = 1.0f;
}
static void Affine3(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    GLfloat x = in[0], y = in[1], z = in[2];
    out[0] = M[0] * x + M[4] * y + M[8] * z + M[12];
    out[1] = M[1] * x + M[5] * y + M[9] * z + M[13];
    out[2] = M[2] * x + M[6] * y + M[10] * z + M[14];
    out[3] = 1.0f;
}
static void Affine4(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    GLfloat x = in[0], y = in[1], z = in[2], w = in[3];
    out[0] = M[0] * x + M[4] * y + M[8] * z + M[12] * w;
    out[1] = M[1] * x + M[5] * y + M[9] * z + M[13] * w;
    out[2] = M[2] * x + M[6] * y + M[10] * z + M[14] * w;
    out[3] = w;
}
static void General2(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    GLfloat x = in[0], y = in[1];
    out[0] = M[0] * x + M[4] * y + M[12];
    out[1] = M[1] * x + M[5] * y + M[13];
    out[2] = M[2] * x + M[6] * y + M[14];
    // Unlike the affine procedures, the general ones compute w from the bottom row.
    out[3] = M[3] * x + M[7] * y + M[15];
}
static void General3(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    GLfloat x = in[0], y = in[1], z = in[2];
    out[0] = M[0] * x + M[4] * y + M[8] * z + M[12];
    out[1] = M[1] * x + M[5] * y + M[9] * z + M[13];
    out[2] = M[2] * x + M[6] * y + M[10] * z + M[14];
    out[3] = M[3] * x + M[7] * y + M[11] * z + M[15];
}
static void General4(const MatrixRecord* matrix, const GLfloat* in, GLfloat* out)
{
    // This is the full product and assumes nothing about the elements, so it is correct for a
    // matrix of any kind.
    GLfloat x = in[0], y = in[1], z = in[2], w = in[3];
    out[0] = M[0] * x + M[4] * y + M[8] * z + M[12] * w;
    out[1] = M[1] * x + M[5] * y + M[9] * z + M[13] * w;
    out[2] = M[2] * x + M[6] * y + M[10] * z + M[14] * w;
    out[3] = M[3] * x + M[7] * y + M[11] * z + M[15] * w;
}
#undef M

// Rows follow the order of MatrixKind; the second index is the number of input components minus
// two.
static const MatrixTransformProc KindProcs[7][3] = {
    {Identity2, Identity3, Identity4},    {ScaleTranslate2, ScaleTranslate3, ScaleTranslate4},
    {Perspective2, Perspective3, Perspective4}, {Translate2, Translate3, Translate4},
    {Scale2, Scale3, Scale4},             {Affine2, Affine3, Affine4},
    {General2, General3, General4},
};

// Derives the procedures and the affine flag from the kind. It has to run after each change of
// kind, before the record is used to transform or multiply, because the procedures are stored
// pointers that do not follow the kind by themselves.
void ChooseMatrixProcs(MatrixRecord* record)
{
    int kind = record->kind;
    // A kind out of range falls back to the general procedures, which suit any matrix, and is
    // corrected in the record so that it can index the tables later.
    if (kind < 0 || kind > KindGeneral) {
        kind = KindGeneral;
        record->kind = kind;
    }
    record->transform[0] = KindProcs[kind][0];
    record->transform[1] = KindProcs[kind][1];
    record->transform[2] = KindProcs[kind][2];
    // The flag is 1 when the kind guarantees a bottom row of 0 0 0 1.
    record->affine = (kind == KindPerspective || kind == KindGeneral) ? 0 : 1;
}

// Each column of A transformed by B's 4-component procedure.
void MultiplyMatrices(MatrixRecord* out, const MatrixRecord* b, const MatrixRecord* a)
{
    // Computes out = b x a. b's procedures must match its kind, while a needs only its elements
    // and kind. out may be a, since each column is read before it is replaced, but not b, whose
    // elements are needed for all four columns.
    for (int column = 0; column < 4; ++column) {
        b->transform[2](b, &a->m[4 * column], &out->m[4 * column]);
    }
    // The table takes the matrix applied first as its row, so a's kind comes before b's.
    out->kind = MatrixProductKind[a->kind][b->kind];
    ChooseMatrixProcs(out);
}

static void SetIdentityRecord(MatrixRecord* record)
{
    memset(record->m, 0, sizeof(record->m));
    record->m[0] = record->m[5] = record->m[10] = record->m[15] = 1.0f;
    record->kind = KindIdentity;
    ChooseMatrixProcs(record);
}

// ---- normalisation ----------------------------------------------------------------------------
void NormalizeVector3(GLfloat* v)
{
    // This is the squared length; the root is only ever needed as its reciprocal.
    GLfloat length = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // The negated test also catches NaN, so a zero vector and one with a NaN component both become
    // 0, 0, 0.
    if (!(length > 0.0f)) {
        v[0] = v[1] = v[2] = 0.0f;
        return;
    }
    // A unit vector is left exactly as it is, so an axis such as (0, 0, 1) picks up no rounding
    // error from the approximation below.
    if (length == 1.0f) {
        return;
    }
    // Shifting the float's bits right halves its exponent and the subtraction negates it, which
    // gives a rough first estimate of 1 / sqrt(length).
    uint32_t guessBits = 0x5F375A00u - (FloatBits(length) >> 1);
    GLfloat r0 = WordFloat(guessBits);
    GLfloat e = r0 * r0 * length;
    GLfloat f = 3.0f - e;
    // Two Newton steps, each r = r * (3 - r * r * length) / 2, folded into one expression. For a
    // perfect guess e is 1 and f is 2, so the result is r0 * 2 * (12 - 4) / 16 = r0.
    GLfloat r = r0 * f * (12.0f - e * f * f) / 16.0f;
    v[0] *= r;
    v[1] *= r;
    v[2] *= r;
}

// ---- composite and inverse --------------------------------------------------------------------
void RecomputeHostComposite(GlContext* context)
{
    // The composite is projection x modelview, so one transform takes object coordinates to clip
    // coordinates. It is stored in the modelview entry and so travels with it through push and
    // pop.
    MatrixStacks* stacks = &context->gl.matrices;
    MatrixEntry* top = stacks->modelviewTop;
    MultiplyMatrices(&top->composite, &stacks->projectionTop->matrix, &top->matrix);
    // The copied serial records which projection the composite was built with; Impl_PopMatrix
    // compares the two to decide whether it can be reused.
    top->compositeSerial = stacks->projectionTop->compositeSerial;
    context->hostDerivedStale &= ~DERIVED_COMPOSITE;
}

// Gauss-Jordan elimination with partial pivoting, in single precision; a zero pivot stops it
// (a singular matrix gives an unspecified inverse, never an error).
void RecomputeInverse(GlContext* context)
{
    // Reduces a copy of the modelview to the identity while applying the same row operations to
    // inv, which then holds the inverse.
    MatrixEntry* top = context->gl.matrices.modelviewTop;
    GLfloat a[4][4], inv[4][4];
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            // The arrays are indexed by row and then column, whereas m is column-major.
            a[row][column] = top->matrix.m[4 * column + row];
            inv[row][column] = row == column ? 1.0f : 0.0f;
        }
    }
    for (int column = 0; column < 4; ++column) {
        int pivot = column;
        for (int row = column + 1; row < 4; ++row) {
            // Taking the largest remaining element as pivot keeps the multipliers small and limits
            // rounding error.
            if (fabsf(a[row][column]) > fabsf(a[pivot][column])) pivot = row;
        }
        if (a[pivot][column] == 0.0f) break;
        if (pivot != column) {
            // Both arrays swap the same rows, otherwise inv would no longer record the operations
            // done on a.
            for (int k = 0; k < 4; ++k) {
                GLfloat t = a[pivot][k]; a[pivot][k] = a[column][k]; a[column][k] = t;
                t = inv[pivot][k]; inv[pivot][k] = inv[column][k]; inv[column][k] = t;
            }
        }
        GLfloat scale = 1.0f / a[column][column];
        for (int k = 0; k < 4; ++k) {
            a[column][k] *= scale;
            inv[column][k] *= scale;
        }
        // Rows above the pivot are cleared as well as those below, so no back substitution is
        // needed afterwards.
        for (int row = 0; row < 4; ++row) {
            if (row == column) continue;
            GLfloat factor = a[row][column];
            if (factor == 0.0f) continue;
            for (int k = 0; k < 4; ++k) {
                a[row][k] -= factor * a[column][k];
                inv[row][k] -= factor * inv[column][k];
            }
        }
    }
    // The transpose of the inverse: element (row, column) of the inverse goes to column-major
    // position 4 * row + column.
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            top->inverseTranspose.m[4 * row + column] = inv[row][column];
        }
    }
    // The kind cannot be taken from the modelview: for a pure translation, the transposed inverse
    // has the translation in its bottom row and is general.
    top->inverseTranspose.kind = ClassifyMatrix(top->inverseTranspose.m);
    ChooseMatrixProcs(&top->inverseTranspose);
    // The result stays valid until MatrixChanged marks this entry again.
    top->inverseStale = 0;
}

// ---- GP matrix commands -----------------------------------------------------------------------
void SendMatrixRows(GlContext* context, uint32_t code01, uint32_t code23, const GLfloat* m)
{
    // Sends one matrix as two commands, each a header and eight words: rows 0 and 1 follow
    // words[0], rows 2 and 3 follow words[9].
    uint32_t* words = RingReserve(context, 18);
    words[0] = GpMakeHeader(context->channelId, 8, code01);
    words[9] = GpMakeHeader(context->channelId, 8, code23);
    for (int row = 0; row < 4; ++row) {
        uint32_t* out = &words[row < 2 ? 1 + 4 * row : 10 + 4 * (row - 2)];
        for (int column = 0; column < 4; ++column) {
            // Column-major elements are turned into rows, copied bit for bit as floats. m[12], row
            // 0 and column 3, goes to words[4]; m[14], row 2 and column 3, goes to words[13].
            memcpy(&out[column], &m[4 * column + row], 4);
        }
    }
}

static void SendTextureMatrix(GlContext* context)
{
    SendMatrixRows(context, GpCode_TextureMatrixRows01, GpCode_TextureMatrixRows23,
                   context->gl.matrices.textureTop->matrix.m);
}

BOOL FlushDeferredGpWork(GlContext* context)
{
    // Sends the matrices whose upload was put off, so several changes between two flushes cost one
    // upload of the final matrix. The result is TRUE only if the texture recheck replaced the
    // operations table, which tells the caller that a table pointer it already holds is out of
    // date.
    uint32_t work = context->deferredGpWork;
    if (!work) {
        return FALSE;
    }
    // The mask is cleared before the work is done, so work requested by the recheck procedure is
    // kept for the next flush.
    context->deferredGpWork = 0;
    MatrixStacks* stacks = &context->gl.matrices;
    if (work & DEFERRED_MODELVIEW) {
        // The modelview goes out on its own, not multiplied by the projection, which has its own
        // command below.
        SendMatrixRows(context, GpCode_MvpRows01, GpCode_MvpRows23, stacks->modelviewTop->matrix.m);
    }
    if (work & DEFERRED_PROJECTION) {
        SendMatrixRows(context, GpCode_SecondMatrixRows01, GpCode_SecondMatrixRows23, stacks->projectionTop->matrix.m);
    }
    if (work & DEFERRED_TEXTURE_RECHECK) {
        // The table is remembered so that a replacement made inside the recheck can be noticed.
        const OpsTable* before = context->executeOrAlternate;
        if (context->geometry.textureRecheckProc) {
            context->geometry.textureRecheckProc(context);
        }
        return context->executeOrAlternate != before;
    }
    return FALSE;
}

// ---- after a change of the current matrix -----------------------------------------------------
static BOOL DeferComposite(const GlContext* context)
{
    // The composite may wait only while there is no host reason set and the option allows it.
    return context->hostReasons == 0 && g_options.DelayedMVP;
}

static void CompositeChanged(GlContext* context)
{
    // Either the composite is rebuilt at once, or it is marked stale and its serial set to 0, so
    // that a later pop back to this entry cannot mistake it for a current one.
    if (DeferComposite(context)) {
        context->hostDerivedStale |= DERIVED_COMPOSITE;
        context->gl.matrices.modelviewTop->compositeSerial = 0;
    } else {
        RecomputeHostComposite(context);
    }
}

// Serials start at 1 so that 0 always means "no valid composite". On wrap every modelview
// entry is invalidated and the projection entries are numbered again from the bottom.
static void NextProjectionSerial(GlContext* context)
{
    // Gives the changed projection a number not carried by any existing composite, so composites
    // saved lower in the modelview stack stop matching without being visited.
    MatrixStacks* stacks = &context->gl.matrices;
    uint32_t serial = stacks->projectionSerial + 1;
    if (serial == 0) {
        // After a wrap the old numbers could come up again and match by chance, so all entries are
        // cleared, including those above the current top.
        for (int i = 0; i < QX4R_MAX_MODELVIEW_STACK_DEPTH; ++i) {
            stacks->modelview[i].compositeSerial = 0;
        }
        uint32_t number = 0;
        for (MatrixEntry* entry = stacks->projection; entry <= stacks->projectionTop; ++entry) {
            entry->compositeSerial = ++number;
        }
        stacks->projectionSerial = number;
        return;
    }
    stacks->projectionSerial = serial;
    stacks->projectionTop->compositeSerial = serial;
}

static MatrixEntry* CurrentEntry(GlContext* context)
{
    MatrixStacks* stacks = &context->gl.matrices;
    // Impl_MatrixMode admits just three modes, so the default case stands for the modelview.
    switch (context->gl.attrib.transform.matrixMode) {
    case GL_PROJECTION:
        return stacks->projectionTop;
    case GL_TEXTURE:
        return stacks->textureTop;
    default:
        return stacks->modelviewTop;
    }
}

static void MatrixChanged(GlContext* context, BOOL loadedIdentity)
{
    // Follow-up shared by the calls that write the current matrix; m and kind must already be set.
    // Texture matrices go to the GP immediately, while modelview and projection are only flagged
    // for FlushDeferredGpWork.
    MatrixStacks* stacks = &context->gl.matrices;
    switch (context->gl.attrib.transform.matrixMode) {
    case GL_PROJECTION:
        ChooseMatrixProcs(&stacks->projectionTop->matrix);
        // The procedures and the new serial must be in place before CompositeChanged, which may
        // multiply by this matrix and copy its serial.
        NextProjectionSerial(context);
        context->deferredGpWork |= DEFERRED_PROJECTION;
        CompositeChanged(context);
        break;
    case GL_TEXTURE:
        ChooseMatrixProcs(&stacks->textureTop->matrix);
        // An identity has its own one-word command, which spares the 18 words of a full matrix.
        if (loadedIdentity) {
            uint32_t* words = RingEmit(context, GpCode_LoadIdentity, 1);
            words[1] = 2;
        } else {
            SendTextureMatrix(context);
        }
        break;
    default:
        ChooseMatrixProcs(&stacks->modelviewTop->matrix);
        // The inverse is computed only on demand, as in Impl_ClipPlane. A projection change does
        // not affect it.
        stacks->modelviewTop->inverseStale = 1;
        context->deferredGpWork |= DEFERRED_MODELVIEW;
        CompositeChanged(context);
        break;
    }
}

// current = current x argument, with the kind from the table.
static void MultiplyCurrent(GlContext* context, const MatrixRecord* argument)
{
    // The argument goes on the right, so the transform issued last is applied to vertices first.
    MatrixRecord* current = &CurrentEntry(context)->matrix;
    // A separate product is needed because the current matrix is the left operand and is read for
    // each column.
    MatrixRecord product;
    MultiplyMatrices(&product, current, argument);
    // Only elements and kind are copied; MatrixChanged picks the procedures again from the kind.
    memcpy(current->m, product.m, sizeof(product.m));
    current->kind = product.kind;
    MatrixChanged(context, FALSE);
}

static GlContext* OutsideBeginEnd(void)
{
    GlContext* context = CurrentGlContext();
    // Common entry check: between Begin and End the error is recorded, and callers return on the
    // null result without changing state.
    if (InsideBeginEnd(context)) {
        RecordError(context, GL_INVALID_OPERATION);
        return 0;
    }
    return context;
}

// ---- GL entry points --------------------------------------------------------------------------
static void APIENTRY Impl_MatrixMode(GLenum mode)
{
    GlContext* context = OutsideBeginEnd();
    if (!context) return;
    if (mode != GL_MODELVIEW && mode != GL_PROJECTION && mode != GL_TEXTURE) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    // Only selects the stack for later calls; no matrix changes and nothing is sent.
    context->gl.attrib.transform.matrixMode = mode;
}

static void APIENTRY Impl_LoadIdentity(void)
{
    GlContext* context = OutsideBeginEnd();
    if (!context) return;
    SetIdentityRecord(&CurrentEntry(context)->matrix);
    MatrixChanged(context, TRUE);
}

static void APIENTRY Impl_LoadMatrixf(const GLfloat* m)
{
    GlContext* context = OutsideBeginEnd();
    if (!context) return;
    MatrixRecord* current = &CurrentEntry(context)->matrix;
    memcpy(current->m, m, sizeof(current->m));
    current->kind = ClassifyMatrix(current->m);
    MatrixChanged(context, FALSE);
}

static void APIENTRY Impl_LoadMatrixd(const GLdouble* m)
{
    GLfloat f[16];
    // Narrowed to single precision here; the Begin/End check is left to the float version.
    for (int i = 0; i < 16; ++i) f[i] = (GLfloat)m[i];
    Impl_LoadMatrixf(f);
}

static void APIENTRY Impl_MultMatrixf(const GLfloat* m)
{
    GlContext* context = OutsideBeginEnd();
    if (!context) return;
    MatrixRecord argument;
    memcpy(argument.m, m, sizeof(argument.m));
    argument.kind = ClassifyMatrix(argument.m);
    // The argument is a right operand, so only its elements and kind are used in the product; the
    // procedures complete the record.
    ChooseMatrixProcs(&argument);
    MultiplyCurrent(context, &argument);
}

static void APIENTRY Impl_MultMatrixd(const GLdouble* m)
{
    GLfloat f[16];
    for (int i = 0; i < 16; ++i) f[i] = (GLfloat)m[i];
    Impl_MultMatrixf(f);
}

static void APIENTRY Impl_Rotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    GlContext* context = OutsideBeginEnd();
    if (!context) return;
    GLfloat axis[3] = {x, y, z};
    // The formula below requires a unit axis. A zero axis stays zero, which leaves cos(angle) on
    // the upper diagonal.
    NormalizeVector3(axis);
    x = axis[0];
    y = axis[1];
    z = axis[2];
    GLfloat radians = angle * 0.017453292f;
    GLfloat s = sinf(radians), c = cosf(radians), t = 1.0f - c;
    MatrixRecord rotation;
    memset(rotation.m, 0, sizeof(rotation.m));
    // The axis-angle rotation formula, column by column. For 90 degrees about z, m[1] is 1 and
    // m[4] is -1 while m[0] and m[5] are about 0, so the x axis turns onto the y axis.
    rotation.m[0] = x * x * t + c;
    rotation.m[1] = x * y * t + z * s;
    rotation.m[2] = x * z * t - y * s;
    rotation.m[4] = x * y * t - z * s;
    rotation.m[5] = y * y * t + c;
    rotation.m[6] = y * z * t + x * s;
    rotation.m[8] = x * z * t + y * s;
    rotation.m[9] = y * z * t - x * s;
    rotation.m[10] = z * z * t + c;
    rotation.m[15] = 1.0f;
    // Set without classifying, so even a rotation by 0 degrees makes the product at least affine.
    rotation.kind = KindAffine;
    ChooseMatrixProcs(&rotation);
    MultiplyCurrent(context, &rotation);
}

static void APIENTRY Impl_Rotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z)
{
    Impl_Rotatef((GLfloat)angle, (GLfloat)x, (GLfloat)y, (GLfloat)z);
}

static void APIENTRY Impl_Scalef(GLfloat x, GLfloat y, GLfloat z)
{
    GlContext* context = OutsideBeginEnd();
    if (!context) return;
    MatrixRecord* current = &CurrentEntry(context)->matrix;
    // Multiplying by a scale on the right just scales the first three columns, so this is done in
    // place. The translation column stays as it was: a matrix with m[12] = 5 keeps it after any
    // scale.
    for (int i = 0; i < 4; ++i) {
        current->m[i] *= x;
        current->m[4 + i] *= y;
        current->m[8 + i] *= z;
    }
    // The scale is applied first, so its kind selects the row. Scaling a translation gives
    // KindScaleTranslate.
    current->kind = MatrixProductKind[KindScale][current->kind];
    MatrixChanged(context, FALSE);
}

static void APIENTRY Impl_Scaled(GLdouble x, GLdouble y, GLdouble z)
{
    Impl_Scalef((GLfloat)x, (GLfloat)y, (GLfloat)z);
}

static void APIENTRY Impl_Translatef(GLfloat x, GLfloat y, GLfloat z)
{
    GlContext* context = OutsideBeginEnd();
    if (!context) return;
    MatrixRecord* current = &CurrentEntry(context)->matrix;
    // A translation on the right changes only the last column, which becomes the current matrix
    // times (x, y, z, 1). With m[0] = 2 and m[12] = 1, translating by x = 3 gives m[12] = 2 * 3 +
    // 1 = 7.
    GLfloat v[4] = {x, y, z, 1.0f}, column[4];
    ChooseMatrixProcs(current);
    current->transform[2](current, v, column);
    memcpy(&current->m[12], column, sizeof(column));
    // On a perspective matrix this gives KindGeneral, because the last column can then have
    // nonzero x, y and w.
    current->kind = MatrixProductKind[KindTranslate][current->kind];
    MatrixChanged(context, FALSE);
}

static void APIENTRY Impl_Translated(GLdouble x, GLdouble y, GLdouble z)
{
    Impl_Translatef((GLfloat)x, (GLfloat)y, (GLfloat)z);
}

static void APIENTRY Impl_Frustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f)
{
    GlContext* context = OutsideBeginEnd();
    if (!context) return;
    // The differences are rounded to float before the zero test, so a nonzero difference too small
    // for a float is rejected too.
    double width = (GLfloat)(r - l), height = (GLfloat)(t - b), depth = (GLfloat)(f - n);
    if (n <= 0.0 || f <= 0.0 || width == 0.0 || height == 0.0 || depth == 0.0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    MatrixRecord frustum;
    memset(frustum.m, 0, sizeof(frustum.m));
    // With l = b = -1, r = t = 1, n = 1 and f = 3, m[10] is -2 and m[14] is -3. A point at z = -1
    // gets z = -1 and w = 1, one at z = -3 gets z = 3 and w = 3, so the near and far planes land
    // on -1 and 1 after division by w.
    frustum.m[0] = (GLfloat)(2.0 * n / width);
    frustum.m[5] = (GLfloat)(2.0 * n / height);
    frustum.m[8] = (GLfloat)((r + l) / width);
    frustum.m[9] = (GLfloat)((t + b) / height);
    frustum.m[10] = (GLfloat)(-(f + n) / depth);
    frustum.m[11] = -1.0f;
    frustum.m[14] = (GLfloat)(-2.0 * f * n / depth);
    frustum.kind = KindPerspective;
    ChooseMatrixProcs(&frustum);
    MultiplyCurrent(context, &frustum);
}

static void APIENTRY Impl_Ortho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f)
{
    GlContext* context = OutsideBeginEnd();
    if (!context) return;
    if (r == l || t == b || f == n) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    MatrixRecord ortho;
    memset(ortho.m, 0, sizeof(ortho.m));
    // Each axis maps its range onto -1 to 1. With l = 0 and r = 640, m[0] is 2 / 640 and m[12] is
    // -1, so x = 0 gives -1 and x = 640 gives 1.
    ortho.m[0] = (GLfloat)(2.0 / (r - l));
    ortho.m[5] = (GLfloat)(2.0 / (t - b));
    ortho.m[10] = (GLfloat)(-2.0 / (f - n));
    ortho.m[12] = (GLfloat)(-(r + l) / (r - l));
    ortho.m[13] = (GLfloat)(-(t + b) / (t - b));
    ortho.m[14] = (GLfloat)(-(f + n) / (f - n));
    ortho.m[15] = 1.0f;
    ortho.kind = KindScaleTranslate;
    ChooseMatrixProcs(&ortho);
    MultiplyCurrent(context, &ortho);
}

static void StackBounds(GlContext* context, MatrixEntry** bottom, MatrixEntry*** top, int* depth)
{
    // top receives the address of the stack's own top pointer, so push and pop move the real top
    // through it.
    MatrixStacks* stacks = &context->gl.matrices;
    switch (context->gl.attrib.transform.matrixMode) {
    case GL_PROJECTION:
        *bottom = stacks->projection;
        *top = &stacks->projectionTop;
        *depth = QX4R_MAX_PROJECTION_STACK_DEPTH;
        break;
    case GL_TEXTURE:
        *bottom = stacks->texture;
        *top = &stacks->textureTop;
        *depth = QX4R_MAX_TEXTURE_STACK_DEPTH;
        break;
    default:
        *bottom = stacks->modelview;
        *top = &stacks->modelviewTop;
        *depth = QX4R_MAX_MODELVIEW_STACK_DEPTH;
        break;
    }
}

static void APIENTRY Impl_PushMatrix(void)
{
    GlContext* context = OutsideBeginEnd();
    if (!context) return;
    MatrixEntry* bottom;
    MatrixEntry** top;
    int depth;
    StackBounds(context, &bottom, &top, &depth);
    // The last usable entry is bottom + depth - 1; a push from there records the error and leaves
    // the stack alone.
    if (*top == bottom + depth - 1) {
        RecordError(context, GL_STACK_OVERFLOW);
        return;
    }
    (*top)[1] = **top;
    // The whole entry was copied, including composite, serial and inverse state, so the current
    // matrix is unchanged and nothing needs sending or recomputing.
    ++*top;
}

static void APIENTRY Impl_PopMatrix(void)
{
    GlContext* context = OutsideBeginEnd();
    if (!context) return;
    MatrixEntry* bottom;
    MatrixEntry** top;
    int depth;
    StackBounds(context, &bottom, &top, &depth);
    if (*top == bottom) {
        RecordError(context, GL_STACK_UNDERFLOW);
        return;
    }
    // The uncovered entry still has its own matrix and procedures, but the GP holds the matrix
    // just dropped, so the restored one must be uploaded.
    --*top;
    MatrixStacks* stacks = &context->gl.matrices;
    switch (context->gl.attrib.transform.matrixMode) {
    case GL_PROJECTION:
        context->deferredGpWork |= DEFERRED_PROJECTION;
        break;
    case GL_TEXTURE:
        SendTextureMatrix(context);
        // Texture matrices take no part in the composite, so the check below does not apply.
        return;
    default:
        context->deferredGpWork |= DEFERRED_MODELVIEW;
        break;
    }
    MatrixEntry* modelview = stacks->modelviewTop;
    // The stored composite is reusable if it was built with the projection now on top. After a
    // push, a modelview change and a pop, the serials still match and no multiplication is needed;
    // a projection change in between makes them differ.
    if (modelview->compositeSerial != 0 && modelview->compositeSerial == stacks->projectionTop->compositeSerial) {
        context->hostDerivedStale &= ~DERIVED_COMPOSITE;
    } else if (DeferComposite(context)) {
        context->hostDerivedStale |= DERIVED_COMPOSITE;
    } else {
        RecomputeHostComposite(context);
    }
}

// ---- viewport, depth range, scissor, clip planes ----------------------------------------------
void RecomputeViewportTransform(GlContext* context)
{
    // Prepares scale and offset so that window = normalised coordinate * scale + offset. With x =
    // 0, width 640 and no bias, both are 320, which maps -1 to 0 and 1 to 640.
    const ViewportState* viewport = &context->gl.attrib.viewport;
    GeometryContext* g = &context->geometry;
    GLfloat halfWidth = (GLfloat)viewport->width * 0.5f, halfHeight = (GLfloat)viewport->height * 0.5f;
    g->viewportScale[0] = halfWidth;
    g->viewportOffset[0] = context->windowBiasX + (GLfloat)viewport->x + halfWidth;
    g->viewportScale[1] = halfHeight;
    g->viewportOffset[1] = context->windowBiasY + (GLfloat)viewport->y + halfHeight;
    double depthMaximum = (double)context->depthMaximum;
    // Depth runs from nearValue to farValue in units of depthMaximum. If nearValue is 1 and
    // farValue is 0 the scale is negative and depth is reversed.
    g->viewportScale[2] = (GLfloat)((viewport->farValue - viewport->nearValue) * depthMaximum / 2.0);
    g->viewportOffset[2] = (GLfloat)((viewport->farValue + viewport->nearValue) * depthMaximum / 2.0);
}

void EmitViewport(GlContext* context)
{
    const ViewportState* viewport = &context->gl.attrib.viewport;
    uint32_t* words = RingEmit(context, GpCode_Viewport, 4);
    // The payload starts at words[1]. A negative origin keeps its two's complement bits through
    // the cast.
    words[1] = (uint32_t)viewport->x;
    words[2] = (uint32_t)viewport->y;
    words[3] = (uint32_t)viewport->width;
    words[4] = (uint32_t)viewport->height;
}

void EmitDepthRange(GlContext* context)
{
    const ViewportState* viewport = &context->gl.attrib.viewport;
    // The state holds doubles, but the command carries the bits of two floats.
    GLfloat nearValue = (GLfloat)viewport->nearValue, farValue = (GLfloat)viewport->farValue;
    uint32_t* words = RingEmit(context, GpCode_DepthRange, 2);
    memcpy(&words[1], &nearValue, 4);
    memcpy(&words[2], &farValue, 4);
}

void EmitScissor(GlContext* context)
{
    const ScissorState* box = &context->gl.attrib.scissor;
    uint32_t* words = RingEmit(context, GpCode_Scissor, 4);
    words[1] = (uint32_t)box->x;
    words[2] = (uint32_t)box->y;
    words[3] = (uint32_t)box->width;
    words[4] = (uint32_t)box->height;
}

void EmitClipPlane(GlContext* context, uint32_t plane, const GLfloat* equation)
{
    uint32_t* words = RingEmit(context, GpCode_ClipPlane, 5);
    words[1] = plane;
    // Four floats of the equation follow the plane index.
    memcpy(&words[2], equation, 16);
}

static void APIENTRY Impl_Viewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    GlContext* context = OutsideBeginEnd();
    if (!context) return;
    if (width < 0 || height < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    // An oversized viewport is reduced to the limit without an error, so the stored size can be
    // smaller than the one requested.
    if (width > context->maxViewportWidth) width = context->maxViewportWidth;
    if (height > context->maxViewportHeight) height = context->maxViewportHeight;
    ViewportState* viewport = &context->gl.attrib.viewport;
    viewport->x = x;
    viewport->y = y;
    viewport->width = width;
    viewport->height = height;
    // The state is written first because the emit, the transform and the tracking procedure all
    // take only the context.
    EmitViewport(context);
    RecomputeViewportTransform(context);
    if (context->viewportTrackProc) {
        context->viewportTrackProc(context);
    }
}

static void APIENTRY Impl_DepthRange(GLclampd nearValue, GLclampd farValue)
{
    GlContext* context = OutsideBeginEnd();
    if (!context) return;
    // Written so that NaN clamps to 0 as well.
    nearValue = nearValue > 0.0 ? (nearValue < 1.0 ? nearValue : 1.0) : 0.0;
    farValue = farValue > 0.0 ? (farValue < 1.0 ? farValue : 1.0) : 0.0;
    // nearValue may exceed farValue; the order is not checked.
    context->gl.attrib.viewport.nearValue = nearValue;
    context->gl.attrib.viewport.farValue = farValue;
    RecomputeViewportTransform(context);
    EmitDepthRange(context);
}

static void APIENTRY Impl_Scissor(GLint x, GLint y, GLsizei width, GLsizei height)
{
    GlContext* context = OutsideBeginEnd();
    if (!context) return;
    if (width < 0 || height < 0) {
        RecordError(context, GL_INVALID_VALUE);
        return;
    }
    ScissorState* box = &context->gl.attrib.scissor;
    // Unlike the viewport, the size is stored without an upper limit.
    box->x = x;
    box->y = y;
    box->width = width;
    box->height = height;
    EmitScissor(context);
    RecomputeHostScissor(context);
    if (context->scissorTrackProc) {
        context->scissorTrackProc(context);
    }
}

static void APIENTRY Impl_ClipPlane(GLenum plane, const GLdouble* equation)
{
    GlContext* context = OutsideBeginEnd();
    if (!context) return;
    // Six planes are accepted, giving indices 0 to 5.
    if (plane < GL_CLIP_PLANE0 || plane > GL_CLIP_PLANE0 + 5) {
        RecordError(context, GL_INVALID_ENUM);
        return;
    }
    uint32_t index = plane - GL_CLIP_PLANE0;
    GLfloat object[4] = {(GLfloat)equation[0], (GLfloat)equation[1], (GLfloat)equation[2], (GLfloat)equation[3]};
    // The GP transforms the plane itself, with the modelview it holds.
    FlushDeferredGpWork(context);
    // The GP gets the plane in object coordinates, while the host computes its own eye-space copy
    // below.
    EmitClipPlane(context, index, object);
    MatrixEntry* top = context->gl.matrices.modelviewTop;
    if (top->inverseStale) {
        RecomputeInverse(context);
    }
    GLfloat* eye = context->geometry.clipPlaneEye[index];
    // Planes transform by the transposed inverse of the modelview. With a translation of -5 along
    // z, the plane (0, 0, 1, 0) becomes (0, 0, 1, 5), which is z >= -5 in eye space. Later
    // modelview changes leave this result as it is.
    top->inverseTranspose.transform[2](&top->inverseTranspose, object, eye);
    for (int i = 0; i < 4; ++i) {
        // The same eye-space equation is kept in the attribute state as well as in the geometry
        // context.
        context->gl.attrib.transform.clipPlane[index][i] = eye[i];
    }
}

void InstallMatrixEntries(OpsTable* table)
{
    // Writes only these slots of the table. The double versions of the matrix calls reach their
    // float versions directly, so replacing a float slot does not redirect them.
    table->MatrixMode = Impl_MatrixMode;
    table->LoadIdentity = Impl_LoadIdentity;
    table->LoadMatrixf = Impl_LoadMatrixf;
    table->LoadMatrixd = Impl_LoadMatrixd;
    table->MultMatrixf = Impl_MultMatrixf;
    table->MultMatrixd = Impl_MultMatrixd;
    table->Rotatef = Impl_Rotatef;
    table->Rotated = Impl_Rotated;
    table->Scalef = Impl_Scalef;
    table->Scaled = Impl_Scaled;
    table->Translatef = Impl_Translatef;
    table->Translated = Impl_Translated;
    table->PushMatrix = Impl_PushMatrix;
    table->PopMatrix = Impl_PopMatrix;
    table->Frustum = Impl_Frustum;
    table->Ortho = Impl_Ortho;
    table->Viewport = Impl_Viewport;
    table->DepthRange = Impl_DepthRange;
    table->Scissor = Impl_Scissor;
    table->ClipPlane = Impl_ClipPlane;
}

void InitialiseMatrices(GlContext* context)
{
    MatrixStacks* stacks = &context->gl.matrices;
    for (int i = 0; i < QX4R_MAX_MODELVIEW_STACK_DEPTH; ++i) {
        // Only procedures and flags are derived here; the elements and kinds must already hold
        // their starting values. Entries above the top are prepared too.
        ChooseMatrixProcs(&stacks->modelview[i].matrix);
        ChooseMatrixProcs(&stacks->modelview[i].inverseTranspose);
        ChooseMatrixProcs(&stacks->modelview[i].composite);
    }
    for (int i = 0; i < QX4R_MAX_PROJECTION_STACK_DEPTH; ++i) {
        ChooseMatrixProcs(&stacks->projection[i].matrix);
        ChooseMatrixProcs(&stacks->texture[i].matrix);
    }
    // Uses the viewport, depth range, window bias and depthMaximum, so these must be set before
    // this call.
    RecomputeViewportTransform(context);
}
