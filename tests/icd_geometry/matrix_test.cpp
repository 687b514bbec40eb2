// Matrix kinds and products, the matrix commands and stacks, the deferred GP matrix upload,
// the viewport, depth range, scissor and clip planes.
#include <climits>
#include <cmath>
#include <random>

#include "geometry_fixture.h"

namespace {

// Builds matrices either as plain arrays or through GL commands, and compares the kind number, the
// stored values and the recorded GP commands with results worked out by hand. The first group of
// tests needs no context and works on single records and on the kind table for products. The
// fixture tests share one bound context: a command changes the top entry of a stack, and the test
// then reads that entry, the derived geometry values or the commands written since the last Mark.
// GP sends of the modelview and projection wait for a Begin or a clip plane, and host values may
// wait for a recompute call, so the order of calls matters in nearly every test.
MatrixRecord Record(const float* m)
{
    // The kind is stored before the procedures are chosen, because ChooseMatrixProcs is handed
    // nothing but the record.
    MatrixRecord r;
    std::memcpy(r.m, m, sizeof(r.m));
    r.kind = ClassifyMatrix(r.m);
    ChooseMatrixProcs(&r);
    return r;
}

// A random matrix with the pattern of zeros and ones of `kind`.
MatrixRecord RandomOfKind(int kind, std::mt19937& rng)
{
    // A drawn value could in principle be 0 or 1 and make the matrix fit a narrower kind; the
    // EXPECT_EQ at the end would report that, and the fixed seed of the caller keeps the draws
    // repeatable.
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    // Storage is by columns, so indexes 12 to 14 are the translation and 3, 7, 11 and 15 the
    // bottom row. Kind 0 is this identity left as it is.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    switch (kind) {
    case 1: m[0] = d(rng); m[5] = d(rng); m[10] = d(rng); m[12] = d(rng); m[13] = d(rng); m[14] = d(rng); break;
    // The perspective pattern: the bottom row is 0, 0, -1, 0, so the resulting w is -z. m[8] and
    // m[9] are free as well, which covers frustums that are off centre.
    case 2:
        m[0] = d(rng); m[5] = d(rng); m[8] = d(rng); m[9] = d(rng); m[10] = d(rng); m[11] = -1.0f; m[14] = d(rng);
        m[15] = 0.0f;
        break;
    case 3: m[12] = d(rng); m[13] = d(rng); m[14] = d(rng); break;
    case 4: m[0] = d(rng); m[5] = d(rng); m[10] = d(rng); break;
    // The indexes left out, 3, 7, 11 and 15, keep the bottom row 0, 0, 0, 1. That row is what
    // separates kind 5 from kind 6.
    case 5: for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14}) m[i] = d(rng); break;
    case 6: for (int i = 0; i < 16; ++i) m[i] = d(rng); break;
    default: break;
    }
    MatrixRecord r = Record(m);
    EXPECT_EQ(kind, r.kind);
    return r;
}

// The reference product with all sixteen terms, whatever the kind. With a translation by 2 in
// m[12], out[0] is v[0] + 2 * v[3], so a w of 0.5 halves the shift.
void GeneralTransform(const float* m, const float* v, float* out)
{
    for (int row = 0; row < 4; ++row) {
        out[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
    }
}

// One matrix for each kind from 0 to 6, plus an identity with negative zeros. A diagonal other
// than 1 gives kind 4, a translation gives 3, and both together give 1, even when only one of the
// three translation values is set.
TEST(MatrixKinds, ClassificationOfTypicalMatrices)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1};
    const float scale[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    const float scaleTranslate[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 0, 0, 1};
    // glFrustum(-1, 1, -1, 1, 1, 10)
    const float frustum[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -11.0f / 9.0f, -1, 0, 0, -20.0f / 9.0f, 0};
    // -0.0f equals 0 as a number but has another bit pattern, so this must still count as the
    // identity. A comparison of raw bits would put it in a wider kind.
    const float negativeZeros[16] = {1, -0.0f, 0, 0, -0.0f, 1, 0, 0, 0, 0, 1, 0, -0.0f, 0, 0, 1};
    const float affine[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A single value in the bottom row, m[3], is enough to leave the affine kinds, as w then
    // depends on x.
    const float general[16] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(0, ClassifyMatrix(identity));
    EXPECT_EQ(3, ClassifyMatrix(translation));
    EXPECT_EQ(4, ClassifyMatrix(scale));
    EXPECT_EQ(1, ClassifyMatrix(scaleTranslate));
    EXPECT_EQ(2, ClassifyMatrix(frustum));
    EXPECT_EQ(0, ClassifyMatrix(negativeZeros));
    EXPECT_EQ(5, ClassifyMatrix(affine));
    EXPECT_EQ(6, ClassifyMatrix(general));
}

// Every kind's procedures give the full product's result, and every product kind of the table
// is one whose procedures still give the exact product: a wrong table entry would drop terms.
TEST(MatrixKinds, ProductKindsKeepTransformsExact)
{
    std::mt19937 rng(7);
    for (int a = 0; a < 7; ++a) {
        for (int b = 0; b < 7; ++b) {
            MatrixRecord ma = RandomOfKind(a, rng), mb = RandomOfKind(b, rng), product;
            // The call takes b before a, while the kind table is indexed [a][b]. Swapping either
            // one alone would check the wrong table entry for pairs such as translation and
            // frustum, where the order decides the kind.
            MultiplyMatrices(&product, &mb, &ma);
            ASSERT_EQ(MatrixProductKind[a][b], product.kind) << a << " " << b;
            float v[4] = {0.7f, -1.3f, 2.1f, 1.0f}, expected[4], got[4];
            // The expected values are taken from product.m, so these checks compare the procedures
            // chosen for the product's kind with the full sixteen-term product of the same matrix.
            GeneralTransform(product.m, v, expected);
            // The index of the procedure grows with the coordinates it has to honour: 0 is used
            // with z = 0 and w = 1, 1 with w = 1, and 2 with a free w.
            product.transform[1](&product, v, got);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(expected[i], got[i], 1e-3f) << "A " << a << " B " << b;
            // With w = 0.5 a procedure that adds the translation without multiplying it by w gives
            // a wrong result, which the vector above with w = 1 could not show.
            float v4[4] = {0.7f, -1.3f, 2.1f, 0.5f};
            GeneralTransform(product.m, v4, expected);
            product.transform[2](&product, v4, got);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(expected[i], got[i], 1e-3f) << "A " << a << " B " << b;
            float v2[4] = {0.7f, -1.3f, 0.0f, 1.0f};
            GeneralTransform(product.m, v2, expected);
            product.transform[0](&product, v2, got);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(expected[i], got[i], 1e-3f) << "A " << a << " B " << b;
        }
    }
}

// A vector of length 5 gives 3 / 5 = 0.6 and 4 / 5 = 0.8 within a tolerance. A unit vector has to
// come back exactly, and a zero vector has to stay zero where a plain division by its length would
// give NaN.
TEST(MatrixKinds, NormaliseFollowsTheFastInverseSquareRoot)
{
    float v[3] = {3, 4, 0};
    NormalizeVector3(v);
    EXPECT_NEAR(0.6f, v[0], 1e-5f);
    EXPECT_NEAR(0.8f, v[1], 1e-5f);
    float unit[3] = {0, 1, 0};
    NormalizeVector3(unit);
    EXPECT_EQ(1.0f, unit[1]);
    float zero[3] = {0, 0, 0};
    NormalizeVector3(zero);
    EXPECT_EQ(0.0f, zero[0]);
}

class MatrixTest : public GeometryTest {
protected:
    void SetUp() override
    {
        GeometryTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function. Without this check
        // BindClean would run on a fixture that is half set up.
        if (HasFatalFailure()) return;
        BindClean();
    }
    // Both helpers read the top pointer anew at each call, so a test sees the entry in use after a
    // push or pop and not one it looked up earlier.
    MatrixEntry* Modelview() { return context_->gl.matrices.modelviewTop; }
    MatrixEntry* Projection() { return context_->gl.matrices.projectionTop; }
};

// The kind after each command follows from the kinds of the two factors: scale then translation
// gives 1, and a rotation on top of that gives 5. The order counts too, since translation then
// frustum gives 2 while frustum then translation gives 6.
TEST_F(MatrixTest, CommandSequencesGiveTheirKinds)
{
    Gl().LoadIdentity();
    EXPECT_EQ(0, Modelview()->matrix.kind);
    Gl().Scalef(2, 3, 4);
    Gl().Translatef(1, 2, 3);
    EXPECT_EQ(1, Modelview()->matrix.kind);
    Gl().Rotatef(30, 0, 0, 1);
    EXPECT_EQ(5, Modelview()->matrix.kind);
    // A translation loaded, then multiplied by a frustum, keeps the perspective pattern.
    Gl().LoadIdentity();
    Gl().Translatef(1, 2, 3);
    Gl().Frustum(-1, 1, -1, 1, 1, 10);
    EXPECT_EQ(2, Modelview()->matrix.kind);
    // A frustum followed by a translation moves the translation into the fourth column.
    Gl().LoadIdentity();
    Gl().Frustum(-1, 1, -1, 1, 1, 10);
    Gl().Translatef(1, 2, 3);
    EXPECT_EQ(6, Modelview()->matrix.kind);
    const float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    // A loaded matrix has no factors to go by, so its kind comes from its values: ones on the
    // diagonal and 5, 6, 7 in the fourth column make it 3.
    Gl().LoadMatrixf(translation);
    EXPECT_EQ(3, Modelview()->matrix.kind);
    EXPECT_EQ(GL_NO_ERROR, TakeError());
}

// For 90 degrees about z the cosine is 0 and the sine 1, which puts 1 in m[1] and -1 in m[4]. Were
// the axis used at its length of 2, m[1] would be 2 and m[10] would be 4.
TEST_F(MatrixTest, RotateMatchesTheGlMatrix)
{
    Gl().Rotatef(90, 0, 0, 2);  // the axis is normalised
    const float* m = Modelview()->matrix.m;
    // The angle goes to radians in single precision, so the result is close, not exact.
    EXPECT_NEAR(0.0f, m[0], 1e-5f);
    EXPECT_NEAR(1.0f, m[1], 1e-5f);
    EXPECT_NEAR(-1.0f, m[4], 1e-5f);
    EXPECT_NEAR(1.0f, m[10], 1e-5f);
}

TEST_F(MatrixTest, FrustumAndOrthoRejectBadArguments)
{
    struct Case {
        double l, r, b, t, n, f;
    };
    // The five cases are a near value of 0, a negative far value, left equal to right, bottom
    // equal to top, and near equal to far. The last three would divide by zero, and the first two
    // break the rule that both distances are positive.
    for (Case c : {Case{-1, 1, -1, 1, 0, 10}, Case{-1, 1, -1, 1, 1, -1}, Case{1, 1, -1, 1, 1, 10},
                   Case{-1, 1, 2, 2, 1, 10}, Case{-1, 1, -1, 1, 5, 5}}) {
        Gl().Frustum(c.l, c.r, c.b, c.t, c.n, c.f);
        EXPECT_EQ(static_cast<GLenum>(GL_INVALID_VALUE), TakeError());
    }
    Gl().Ortho(1, 1, 0, 1, 0, 1);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_VALUE), TakeError());
    // The kind is still that of the starting identity, so none of the refused calls changed the
    // matrix.
    EXPECT_EQ(0, Modelview()->matrix.kind);
    // m[0] is 2 / (2 - 0) = 1 and m[12] is -(2 + 0) / 2 = -1. m[10] is -2 / 2 = -1, so the matrix
    // is not a pure translation and its kind is 1, not 3.
    Gl().Ortho(0, 2, 0, 2, -1, 1);
    EXPECT_EQ(1, Modelview()->matrix.kind);
    EXPECT_FLOAT_EQ(1.0f, Modelview()->matrix.m[0]);
    EXPECT_FLOAT_EQ(-1.0f, Modelview()->matrix.m[12]);
}

TEST_F(MatrixTest, StackLimits)
{
    struct Case {
        GLenum mode;
        int depth;
    };
    for (Case c : {Case{GL_MODELVIEW, 32}, Case{GL_PROJECTION, 10}, Case{GL_TEXTURE, 10}}) {
        Gl().MatrixMode(c.mode);
        // The count starts at 1 because a stack begins with one entry in use. A modelview depth of
        // 32 therefore allows 31 pushes, and the next one overflows.
        for (int i = 1; i < c.depth; ++i) {
            Gl().PushMatrix();
            ASSERT_EQ(static_cast<GLenum>(GL_NO_ERROR), TakeError()) << c.mode << " push " << i;
        }
        Gl().PushMatrix();
        EXPECT_EQ(static_cast<GLenum>(GL_STACK_OVERFLOW), TakeError()) << c.mode;
        // The refused push must not have changed the depth: exactly depth - 1 pops succeed, and
        // one more underflows.
        for (int i = 1; i < c.depth; ++i) Gl().PopMatrix();
        EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), TakeError());
        Gl().PopMatrix();
        EXPECT_EQ(static_cast<GLenum>(GL_STACK_UNDERFLOW), TakeError()) << c.mode;
    }
    Gl().MatrixMode(GL_COLOR);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), TakeError());
}

TEST_F(MatrixTest, MatrixCommandsInsideBeginEndAreRefused)
{
    Gl().Begin(GL_TRIANGLES);
    Mark();
    // GL holds an error until it is read, so these two refused calls are checked with one
    // TakeError. Reading it here also makes sure that the next check sees the error of Viewport.
    Gl().LoadIdentity();
    Gl().Translatef(1, 0, 0);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), TakeError());
    Gl().Viewport(0, 0, 10, 10);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_OPERATION), TakeError());
    Gl().End();
    EXPECT_EQ(0, Modelview()->matrix.kind);
}

TEST_F(MatrixTest, ModelviewAndProjectionGoOncePerBegin)
{
    Gl().Translatef(1, 2, 3);
    Gl().Rotatef(10, 1, 0, 0);
    Gl().MatrixMode(GL_PROJECTION);
    Gl().Ortho(0, 2, 0, 2, -1, 1);
    EXPECT_TRUE(Written().empty()) << "matrices are sent lazily";
    Gl().Begin(GL_POINTS);
    Gl().End();
    // Six commands are two for each matrix, then Begin and End. Three matrix commands were given
    // for the modelview and projection together, but only the final values travel.
    auto commands = Written();
    ASSERT_EQ(6u, commands.size());
    EXPECT_EQ(GpCode_MvpRows01, commands[0].code);
    EXPECT_EQ(GpCode_MvpRows23, commands[1].code);
    EXPECT_EQ(GpCode_SecondMatrixRows01, commands[2].code);
    EXPECT_EQ(GpCode_SecondMatrixRows23, commands[3].code);
    EXPECT_EQ(GpCode_Begin, commands[4].code);
    // Rows: row i = m[i], m[4+i], m[8+i], m[12+i]; the modelview's translation ends row 0.
    const float* m = Modelview()->matrix.m;
    // The rows are packed end to end, four values each. F(3) is the end of row 0, F(4) the start
    // of row 1, and F(7) of the second command the last value of row 3. The MvpRows pair carries
    // the modelview here.
    EXPECT_EQ(m[12], commands[0].F(3));
    EXPECT_EQ(m[1], commands[0].F(4));
    EXPECT_EQ(m[15], commands[1].F(7));
    // The second pair carries the projection: Ortho(0, 2, ...) has 1 in m[0] and -1 in m[12],
    // which are the first and the last value of row 0.
    EXPECT_EQ(1.0f, commands[2].F(0));
    EXPECT_EQ(-1.0f, commands[2].F(3));
    Mark();
    Gl().Begin(GL_POINTS);
    Gl().End();
    // Nothing changed since the last Begin, so only Begin and End are written.
    EXPECT_EQ(2u, Written().size());
}

// Unlike the other two matrices, the texture matrix is sent by the command that changes it and
// leaves no deferred work. Loading the identity has a short form of one command, whose data word 2
// selects this matrix.
TEST_F(MatrixTest, TextureMatrixGoesAtOnce)
{
    Gl().MatrixMode(GL_TEXTURE);
    Gl().Scalef(2, 2, 2);
    auto commands = Written();
    ASSERT_EQ(2u, commands.size());
    EXPECT_EQ(GpCode_TextureMatrixRows01, commands[0].code);
    EXPECT_EQ(2.0f, commands[0].F(0));
    Mark();
    Gl().LoadIdentity();
    commands = Written();
    ASSERT_EQ(1u, commands.size());
    EXPECT_EQ(GpCode_LoadIdentity, commands[0].code);
    EXPECT_EQ(2u, commands[0].data[0]);
    Mark();
    // A push copies the top entry, so the GP's matrix is still right and nothing is sent. A pop
    // may bring back another matrix, so it sends both row commands, even here where the values are
    // equal.
    Gl().PushMatrix();
    EXPECT_TRUE(Written().empty());
    Gl().PopMatrix();
    EXPECT_EQ(2u, Written().size());
    EXPECT_EQ(0u, context_->deferredGpWork);
}

TEST_F(MatrixTest, DelayedCompositeIsComputedForTheHostPath)
{
    // On the GP path the composite is left stale and the entry's cache invalidated.
    Gl().MatrixMode(GL_PROJECTION);
    Gl().Ortho(0, 2, 0, 2, -1, 1);
    Gl().MatrixMode(GL_MODELVIEW);
    Gl().Translatef(1, 0, 0);
    // The composite is the product of projection and modelview. A serial of 0 marks the entry's
    // cached composite as invalid, since live projections are numbered from 1.
    EXPECT_TRUE(context_->hostDerivedStale & DERIVED_COMPOSITE);
    EXPECT_EQ(0u, Modelview()->compositeSerial);
    RecomputeDerivedValues(context_);
    const float* c = Modelview()->composite.m;
    EXPECT_FLOAT_EQ(1.0f, c[0]);
    EXPECT_FLOAT_EQ(0.0f, c[12]);  // -1 + 1
    // The entry takes over the serial of the projection it was computed with. Equal serials are
    // the sign that the cached product is still current.
    EXPECT_EQ(Projection()->compositeSerial, Modelview()->compositeSerial);
    EXPECT_EQ(1, Modelview()->composite.kind);
}

TEST_F(MatrixTest, PushPopWithoutProjectionChangeKeepsTheCache)
{
    context_->hostReasons = HOST_REASON_USE_SOFTWARE;  // composites computed at once
    Gl().MatrixMode(GL_PROJECTION);
    Gl().Ortho(0, 2, 0, 2, -1, 1);
    Gl().MatrixMode(GL_MODELVIEW);
    Gl().PushMatrix();
    Gl().Translatef(1, 0, 0);
    Gl().PopMatrix();
    // The pop brings back an entry whose serial still matches the projection, so its composite is
    // reused. With an identity modelview the value is the projection's own m[12], -1.
    EXPECT_FALSE(context_->hostDerivedStale & DERIVED_COMPOSITE);
    EXPECT_FLOAT_EQ(-1.0f, Modelview()->composite.m[12]);
    // A projection change while pushed invalidates the entry below.
    Gl().PushMatrix();
    // The new projection gets a new serial while the lower modelview entry keeps the old one. The
    // pop sees the difference and recomputes, so m[12] goes from -1 to 0.
    Gl().MatrixMode(GL_PROJECTION);
    Gl().LoadIdentity();
    Gl().MatrixMode(GL_MODELVIEW);
    Gl().PopMatrix();
    EXPECT_FLOAT_EQ(0.0f, Modelview()->composite.m[12]);
    context_->hostReasons = 0;
}

// All three matrix commands run on the path that leaves the composite stale, so the recompute
// afterwards has to produce it from two identities and give kind 0.
TEST_F(MatrixTest, IdentityAfterPushPopOnTheGpPathReachesTheHostComposite)
{
    Gl().LoadIdentity();
    Gl().PushMatrix();
    Gl().PopMatrix();
    RecomputeDerivedValues(context_);
    EXPECT_EQ(0, Modelview()->composite.kind);
    EXPECT_FLOAT_EQ(1.0f, Modelview()->composite.m[0]);
}

TEST_F(MatrixTest, ProjectionSerialWrapRenumbers)
{
    context_->hostReasons = HOST_REASON_USE_SOFTWARE;
    Gl().MatrixMode(GL_PROJECTION);
    // A second projection entry shows that the renumbering covers the whole stack and not only the
    // top.
    Gl().PushMatrix();
    // With the counter at its largest value the next projection change would give 0, the number of
    // an invalid cache. The entries are numbered afresh from the bottom instead: 1 for
    // projection[0] and 2 for the top.
    context_->gl.matrices.projectionSerial = 0xFFFFFFFFu;
    Gl().LoadIdentity();
    EXPECT_EQ(2u, context_->gl.matrices.projectionSerial);
    EXPECT_EQ(1u, context_->gl.matrices.projection[0].compositeSerial);
    EXPECT_EQ(2u, Projection()->compositeSerial);
    // The modelview cache was invalidated by the renumbering, then recomputed with the new tag.
    EXPECT_EQ(2u, Modelview()->compositeSerial);
    // The pop makes the projection with serial 1 current, and the modelview's composite is
    // recomputed and tagged to match.
    Gl().PopMatrix();
    EXPECT_EQ(1u, Modelview()->compositeSerial);
    context_->hostReasons = 0;
}

TEST_F(MatrixTest, InverseTransposeOfTheModelview)
{
    Gl().Scalef(2, 4, 8);
    Gl().Translatef(1, 1, 1);
    RecomputeInverse(context_);
    // The diagonal holds 1/2, 1/4 and 1/8. The translation was applied before the scale, so its
    // inverse comes last and stays -1 on each axis. Transposed, it fills m[3], m[7] and m[11],
    // which makes the kind 6.
    const MatrixRecord* it = &Modelview()->inverseTranspose;
    // (S T)^-1 = T^-1 S^-1; its transpose has the translation in the bottom row.
    EXPECT_FLOAT_EQ(0.5f, it->m[0]);
    EXPECT_FLOAT_EQ(0.25f, it->m[5]);
    EXPECT_FLOAT_EQ(0.125f, it->m[10]);
    EXPECT_FLOAT_EQ(-1.0f, it->m[3]);
    EXPECT_FLOAT_EQ(-1.0f, it->m[7]);
    EXPECT_FLOAT_EQ(-1.0f, it->m[11]);
    EXPECT_EQ(6, it->kind);
    EXPECT_EQ(0, Modelview()->inverseStale);
}

TEST_F(MatrixTest, ViewportIsClampedAndSent)
{
    // The limit is set by hand so that the expected width does not depend on the board.
    context_->maxViewportWidth = 2048;
    Gl().Viewport(10, 20, 5000, 100);
    auto commands = Written();
    ASSERT_GE(commands.size(), 1u);
    EXPECT_EQ(GpCode_Viewport, commands[0].code);
    EXPECT_EQ((std::vector<uint32_t>{10, 20, 2048, 100}), commands[0].data);
    EXPECT_EQ(2048, context_->gl.attrib.viewport.width);
    // The scale is half the clamped width, 2048 / 2 = 1024, and the offset is the viewport's
    // centre plus a bias of 12288. Using the requested 5000 would give 2500 for the scale.
    EXPECT_FLOAT_EQ(1024.0f, context_->geometry.viewportScale[0]);
    EXPECT_FLOAT_EQ(12288.0f + 10 + 1024, context_->geometry.viewportOffset[0]);
    EXPECT_FLOAT_EQ(12288.0f + 20 + 50, context_->geometry.viewportOffset[1]);
    Mark();
    Gl().Viewport(0, 0, -1, 10);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_VALUE), TakeError());
    // The negative width is refused before anything is written, so the GP keeps the earlier
    // viewport.
    EXPECT_TRUE(Written().empty());
}

TEST_F(MatrixTest, DepthRangeClamps)
{
    Gl().DepthRange(-1, 2);
    EXPECT_EQ(0.0, context_->gl.attrib.viewport.nearValue);
    EXPECT_EQ(1.0, context_->gl.attrib.viewport.farValue);
    auto commands = Written();
    ASSERT_EQ(1u, commands.size());
    EXPECT_EQ(GpCode_DepthRange, commands[0].code);
    EXPECT_EQ(0.0f, commands[0].F(0));
    EXPECT_EQ(1.0f, commands[0].F(1));
    Gl().DepthRange(0.25, 0.75);
    float maximum = static_cast<float>(context_->depthMaximum);
    // The z scale is half the distance, (0.75 - 0.25) / 2 = 0.25, and the offset the middle, (0.25
    // + 0.75) / 2 = 0.5, both times the largest depth value.
    EXPECT_FLOAT_EQ(0.25f * maximum, context_->geometry.viewportScale[2]);
    EXPECT_FLOAT_EQ(0.5f * maximum, context_->geometry.viewportOffset[2]);
}

TEST_F(MatrixTest, ScissorIsSentAndRejectsNegativeSizes)
{
    Gl().Scissor(1, 2, 3, 4);
    auto commands = Written();
    ASSERT_EQ(1u, commands.size());
    EXPECT_EQ(GpCode_Scissor, commands[0].code);
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), commands[0].data);
    Gl().Scissor(1, 2, 3, -4);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_VALUE), TakeError());
    // The width from the first call is still there: the refused call stored none of its four
    // values.
    EXPECT_EQ(3, context_->gl.attrib.scissor.width);
}

// A box of the largest size reaches the window's edges: its far corner passes 32 bits.
TEST_F(MatrixTest, AScissorBoxOfTheLargestSizeReachesTheWindowEdges)
{
    Gl().Enable(GL_SCISSOR_TEST);
    // 10 + INT_MAX does not fit in a signed 32-bit integer. A wrapped corner would be negative and
    // leave an empty box instead of one cut at the window's edge.
    Gl().Scissor(10, 10, INT_MAX, INT_MAX);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), TakeError());
    ASSERT_GT(context_->windowWidth, 10);
    ASSERT_GT(context_->windowHeight, 10);
    // The order is left, bottom, right, top, in window coordinates with the same 12288 bias as the
    // viewport offset.
    EXPECT_EQ((std::vector<int32_t>{12288 + 10, 12288 + 10, 12288 + context_->windowWidth,
                                    12288 + context_->windowHeight}),
              std::vector<int32_t>(context_->hostScissor, context_->hostScissor + 4));
}

TEST_F(MatrixTest, ClipPlaneFlushesTheModelviewAndStoresTheEyePlane)
{
    Gl().Translatef(0, 0, -5);
    const GLdouble plane[4] = {0, 0, 1, 0};
    Gl().ClipPlane(GL_CLIP_PLANE0 + 2, plane);
    // The plane is given in object coordinates and belongs to the modelview in force at the call,
    // so that matrix goes out first. The projection has no part in this and stays unsent.
    auto commands = Written();
    ASSERT_EQ(3u, commands.size());
    EXPECT_EQ(GpCode_MvpRows01, commands[0].code);
    EXPECT_EQ(GpCode_ClipPlane, commands[2].code);
    // Word 0 is the plane's index and the four coefficients follow, so F(3) is the third one, the
    // factor of z.
    EXPECT_EQ(2u, commands[2].data[0]);
    EXPECT_EQ(1.0f, commands[2].F(3));
    // In eye space the plane z = 0 of the object lies at z = -5: (0, 0, 1, 5).
    const GLfloat* eye = context_->geometry.clipPlaneEye[2];
    EXPECT_FLOAT_EQ(1.0f, eye[2]);
    EXPECT_FLOAT_EQ(5.0f, eye[3]);
    // Six planes are numbered 0 to 5, so this is the first number beyond them.
    Gl().ClipPlane(GL_CLIP_PLANE0 + 6, plane);
    EXPECT_EQ(static_cast<GLenum>(GL_INVALID_ENUM), TakeError());
}

}  // namespace
