// Host primitive assembly for every mode: what reaches the renderers, in which order, with which
// winding and edge flags.
#include <cmath>

#include "geometry_fixture.h"

namespace {

// One primitive in comparable form: its kind letter, its vertex numbers in the order they reached
// the renderer, and its edge flags. Flags are collected and compared for kind 't' only, so points
// and lines leave that list empty.
struct Expected {
    char kind;
    std::vector<int> ids;
    std::vector<int> edges;
};

class AssemblyTest : public GeometryTest {
protected:
    void SetUp() override
    {
        GeometryTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the steps below would run on a fixture that is not ready.
        if (HasFatalFailure()) return;
        SetOption("UseSoftware", "1");
        BindClean();
        InstallRecorder();
    }

    // Vertex number i lies at x = i / 1000, inside the frustum.
    void V(int i) { Gl().Vertex2f(static_cast<float>(i) / 1000.0f, static_cast<float>(i % 7) / 100.0f); }

    // Numbers the vertices from 1 to count and clears the recorder first, so that a following
    // Check sees this primitive alone and a test can draw several times.
    void Draw(GLenum mode, int count)
    {
        Recorded().clear();
        Gl().Begin(mode);
        for (int i = 1; i <= count; ++i) V(i);
        Gl().End();
        EXPECT_FALSE(context_->insideBeginEnd);
    }

    std::vector<Expected> Got()
    {
        std::vector<Expected> out;
        for (auto& d : Recorded()) {
            Expected e{d.kind, {}, {}};
            // Fractions such as 3/1000 are not exact in float, so the product can land just under
            // the whole number; rounding recovers the vertex number where truncation could give
            // one less.
            for (float id : d.id) e.ids.push_back(static_cast<int>(std::lround(id * 1000.0f)));
            if (d.kind == 't') e.edges = d.edge;
            out.push_back(e);
        }
        return out;
    }

    void Check(const std::vector<Expected>& expected)
    {
        auto got = Got();
        // Stops here on a count mismatch, since the loop below indexes both lists by the expected
        // size.
        ASSERT_EQ(expected.size(), got.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i].kind, got[i].kind) << "primitive " << i;
            EXPECT_EQ(expected[i].ids, got[i].ids) << "primitive " << i;
            if (expected[i].kind == 't') {
                EXPECT_EQ(expected[i].edges, got[i].edges) << "primitive " << i;
            }
        }
    }
};

TEST_F(AssemblyTest, HostPathIsInUse)
{
    EXPECT_EQ(&ExecuteTable, context_->currentOps);
    EXPECT_EQ(0xFFFFFFFFu, context_->hostPrimitiveMask);
    Gl().Begin(GL_TRIANGLES);
    // Checked while the primitive is still open: on this path even the begin command must stay out
    // of the ring.
    EXPECT_TRUE(Written().empty()) << "no GP primitive for host-path geometry";
    Gl().End();
}

TEST_F(AssemblyTest, Points)
{
    Draw(GL_POINTS, 3);
    Check({{'p', {1}, {}}, {'p', {2}, {}}, {'p', {3}, {}}});
    EXPECT_EQ(context_->geometry.defaultVertexProcs[1], context_->geometry.vertexProcs[1]);
}

TEST_F(AssemblyTest, Lines)
{
    // The fifth vertex has no partner and is dropped.
    Draw(GL_LINES, 5);
    Check({{'l', {1, 2}, {}}, {'l', {3, 4}, {}}});
}

TEST_F(AssemblyTest, LineStrip)
{
    Draw(GL_LINE_STRIP, 4);
    Check({{'l', {1, 2}, {}}, {'l', {2, 3}, {}}, {'l', {3, 4}, {}}});
}

TEST_F(AssemblyTest, LineLoop)
{
    // glEnd adds the closing line from the last vertex to the first. One vertex gives no line at
    // all, while two give the line and its reverse.
    Draw(GL_LINE_LOOP, 4);
    Check({{'l', {1, 2}, {}}, {'l', {2, 3}, {}}, {'l', {3, 4}, {}}, {'l', {4, 1}, {}}});
    Draw(GL_LINE_LOOP, 1);
    Check({});
    Draw(GL_LINE_LOOP, 2);
    Check({{'l', {1, 2}, {}}, {'l', {2, 1}, {}}});
}

TEST_F(AssemblyTest, Triangles)
{
    // The completing vertex comes first: (3, 1, 2) is a rotation of (1, 2, 3), so the winding is
    // unchanged. Vertex 7 starts a triangle that never completes.
    Draw(GL_TRIANGLES, 7);
    Check({{'t', {3, 1, 2}, {1, 1, 1}}, {'t', {6, 4, 5}, {1, 1, 1}}});
    Draw(GL_TRIANGLES, 2);
    Check({});
}

// Each vertex keeps the edge flag that was current when it was issued. Only vertex 2 is issued
// with the flag off, and it is third in the order (3, 1, 2), hence {1, 1, 0}.
TEST_F(AssemblyTest, TrianglesTakeTheCurrentEdgeFlag)
{
    Recorded().clear();
    Gl().Begin(GL_TRIANGLES);
    V(1);
    Gl().EdgeFlag(GL_FALSE);
    V(2);
    Gl().EdgeFlag(GL_TRUE);
    V(3);
    Gl().End();
    Check({{'t', {3, 1, 2}, {1, 1, 0}}});
}

TEST_F(AssemblyTest, TriangleStripAlternatesWinding)
{
    Gl().EdgeFlag(GL_FALSE);  // forced to 1 in strips
    Draw(GL_TRIANGLE_STRIP, 5);
    // The second triangle is (3, 2, 4) and not (2, 3, 4), which keeps it facing the same way as
    // its neighbours.
    Check({{'t', {1, 2, 3}, {1, 1, 1}}, {'t', {3, 2, 4}, {1, 1, 1}}, {'t', {3, 4, 5}, {1, 1, 1}}});
    Gl().EdgeFlag(GL_TRUE);
}

TEST_F(AssemblyTest, TriangleFan)
{
    Draw(GL_TRIANGLE_FAN, 5);
    Check({{'t', {3, 1, 2}, {1, 1, 1}}, {'t', {4, 1, 3}, {1, 1, 1}}, {'t', {5, 1, 4}, {1, 1, 1}}});
    // The newest vertex provokes, so after five vertices it is number 5 and not the shared centre,
    // number 1.
    EXPECT_EQ(5, std::lround(context_->geometry.provokingVertex->object[0] * 1000.0f));
}

TEST_F(AssemblyTest, QuadsHideTheDiagonal)
{
    // The ninth vertex begins a third quad that is never finished, so it draws nothing.
    Draw(GL_QUADS, 9);
    // (P4, P1, P2) with P2's flag off, then (P4, P2, P3) with P4's flag off.
    Check({{'t', {4, 1, 2}, {1, 1, 0}}, {'t', {4, 2, 3}, {0, 1, 1}},
           {'t', {8, 5, 6}, {1, 1, 0}}, {'t', {8, 6, 7}, {0, 1, 1}}});
}

TEST_F(AssemblyTest, QuadStrip)
{
    // The quads are 1, 2, 4, 3 and 3, 4, 6, 5. The first splits along 2-3: vertex 2's flag hides
    // that edge in one half and vertex 3's flag hides it in the other. Vertex 7 has no partner.
    Draw(GL_QUAD_STRIP, 7);
    Check({{'t', {3, 1, 2}, {1, 1, 0}}, {'t', {3, 2, 4}, {0, 1, 1}},
           {'t', {5, 3, 4}, {1, 1, 0}}, {'t', {5, 4, 6}, {0, 1, 1}}});
}

TEST_F(AssemblyTest, PolygonIsAFanWithHiddenInteriorEdges)
{
    // A vertex's flag belongs to the edge that starts at it. In (1, 3, 4) the edges 1 to 3 and 4
    // to 1 are interior, so only vertex 3 keeps its flag.
    Draw(GL_POLYGON, 5);
    Check({{'t', {1, 2, 3}, {1, 1, 0}}, {'t', {1, 3, 4}, {0, 1, 0}}, {'t', {1, 4, 5}, {0, 1, 1}}});
    Draw(GL_POLYGON, 2);
    Check({});
}

// 150 vertices: the first piece is vertices 1-99, the second 1, 99, 100 ... 150; the edges
// 99 -> 1 of the first piece and 1 -> 99 of the second are interior.
TEST_F(AssemblyTest, PolygonOverflowDrawsPieces)
{
    // Static because the renderer below captures nothing and can reach no automatic variable;
    // cleared because statics outlive one run of the test.
    static std::vector<std::vector<int>> pieces;
    static std::vector<std::vector<int>> flags;
    pieces.clear();
    flags.clear();
    context_->geometry.polygonRenderer = [](GlContext*, HostVertex* first, uint32_t count) {
        std::vector<int> ids, edges;
        for (uint32_t i = 0; i < count; ++i) {
            ids.push_back(static_cast<int>(std::lround(first[i].object[0] * 1000.0f)));
            edges.push_back(first[i].edgeFlag);
        }
        pieces.push_back(ids);
        flags.push_back(edges);
    };
    Draw(GL_POLYGON, 150);
    ASSERT_EQ(2u, pieces.size());
    ASSERT_EQ(99u, pieces[0].size());
    EXPECT_EQ(1, pieces[0].front());
    EXPECT_EQ(99, pieces[0].back());
    EXPECT_EQ(1, flags[0].front());
    EXPECT_EQ(0, flags[0].back());
    std::vector<int> second = {1, 99};
    for (int i = 100; i <= 150; ++i) second.push_back(i);
    EXPECT_EQ(second, pieces[1]);
    EXPECT_EQ(0, flags[1][0]);
    EXPECT_EQ(1, flags[1][1]);
    EXPECT_EQ(1, flags[1].back());
    context_->geometry.polygonRenderer = PolygonRenderer;
}

TEST_F(AssemblyTest, PolygonOverflowShowsNoInteriorEdge)
{
    Draw(GL_POLYGON, 150);
    // Count boundary edges reaching the renderer: exactly the 150 edges of the polygon.
    int boundary = 0;
    for (auto& d : Recorded()) {
        for (int e : d.edge) boundary += e;
    }
    EXPECT_EQ(150, boundary);
    // The piece of 99 vertices gives 97 triangles and the piece of 53 gives 51, together the 150 -
    // 2 that one undivided fan would have.
    EXPECT_EQ(148u, Recorded().size());
}

TEST_F(AssemblyTest, VertexOutsideBeginEndIsDropped)
{
    Recorded().clear();
    V(1);
    V(2);
    V(3);
    EXPECT_TRUE(Recorded().empty());
    EXPECT_TRUE(Written().empty());
}

TEST_F(AssemblyTest, WindowCoordinatesCarryTheBias)
{
    Gl().Viewport(0, 0, 200, 100);
    Recorded().clear();
    Gl().Begin(GL_POINTS);
    Gl().Vertex2f(0.5f, -0.5f);
    Gl().End();
    ASSERT_EQ(1u, Recorded().size());
    // The viewport maps x to (0.5 + 1) * 100 = 150 and y to (-0.5 + 1) * 50 = 25. The 12288 stays
    // in the recorded coordinates, and y is not flipped, which would give 75.
    EXPECT_FLOAT_EQ(12288.0f + 150.0f, Recorded()[0].windowX[0]);
    EXPECT_FLOAT_EQ(12288.0f + 25.0f, Recorded()[0].windowY[0]);
}

TEST_F(AssemblyTest, HostBeginReadsStaleAttributesBack)
{
    // A stale flag left by the GP path is brought back before host vertices take attributes.
    context_->attributeStale[1] = 1;
    workstation_.board().EnableTrace(true);
    Gl().Begin(GL_POINTS);
    Gl().End();
    // The board works through the ring on its own, so the trace is complete only once it is idle.
    workstation_.board().WaitIdle();
    EXPECT_EQ(0, context_->attributeStale[1]);
    bool asked = false;
    for (auto& c : workstation_.board().Trace()) asked |= c.code == GpCode_StateReadBack;
    EXPECT_TRUE(asked);
}

}  // namespace
