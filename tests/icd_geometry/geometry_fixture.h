// A bound context whose ring holds only what the test sends, a decoder of the commands written
// since, and a renderer that records what the host path hands to the renderer slots.
#ifndef QX4R_TESTS_ICD_GEOMETRY_FIXTURE_H
#define QX4R_TESTS_ICD_GEOMETRY_FIXTURE_H

#include <bit>
#include <cstring>
#include <vector>

#include "bound_fixture.h"
#include "icd/frame/subsystems.h"
#include "icd/geometry/geometry.h"

struct Command {
    uint32_t code = 0;
    std::vector<uint32_t> data;
    float F(size_t i) const
    {
        return std::bit_cast<float>(data.at(i));
    }
};

// One primitive as a renderer received it: the vertices' object x (the tests number vertices by
// it) and their edge flags at the time of the call.
struct Drawn {
    char kind = 0;  // 'p' point, 'l' segment, 't' triangle
    std::vector<float> id;
    std::vector<int> edge;
    std::vector<float> windowX;
    std::vector<float> windowY;
};

inline std::vector<Drawn>& Recorded()
{
    static std::vector<Drawn> drawn;
    return drawn;
}

inline void RecordVertices(char kind, std::initializer_list<HostVertex*> vertices)
{
    Drawn d;
    d.kind = kind;
    for (HostVertex* v : vertices) {
        d.id.push_back(v->object[0]);
        d.edge.push_back(v->edgeFlag);
        d.windowX.push_back(v->window[0]);
        d.windowY.push_back(v->window[1]);
    }
    Recorded().push_back(d);
}

inline void RecordPoint(GlContext*, HostVertex* v) { RecordVertices('p', {v}); }
inline void RecordLine(GlContext*, HostVertex* a, HostVertex* b, uint32_t) { RecordVertices('l', {a, b}); }
inline void RecordTriangle(GlContext*, HostVertex* a, HostVertex* b, HostVertex* c) { RecordVertices('t', {a, b, c}); }

class GeometryTest : public BoundTest {
protected:
    // Binds with large buffers and pushes the state upload out, so the ring is empty.
    void BindClean(int layer = 0)
    {
        SetOption("SizeOfBuffer", "16384");
        // No GP error collection: a recorded error must not push the ring out.
        if (!keepTerminateMode_) SetOption("TerminateMode", "51");
        Bind(layer);
        if (HasFatalFailure()) return;
        RingSubmitAndMoveOn(context_, EscapeSubmit);
        workstation_.board().WaitIdle();
        Mark();
    }

    void Mark() { mark_ = context_->ring.writeIndex; markBase_ = context_->ring.base; }

    // The commands written since the mark (the buffer must not have been submitted since).
    std::vector<Command> Written()
    {
        EXPECT_EQ(markBase_, context_->ring.base) << "the ring moved on";
        std::vector<Command> out;
        uint32_t i = mark_;
        while (i < context_->ring.writeIndex) {
            uint32_t header = context_->ring.base[i];
            Command c;
            c.code = GpHeaderCode(header);
            uint32_t n = GpHeaderDataWords(header);
            EXPECT_EQ(context_->channelId, GpHeaderChannel(header));
            c.data.assign(context_->ring.base + i + 1, context_->ring.base + i + 1 + n);
            out.push_back(c);
            i += 1 + n;
        }
        return out;
    }

    std::vector<uint32_t> Codes()
    {
        std::vector<uint32_t> codes;
        for (auto& c : Written()) codes.push_back(c.code);
        return codes;
    }

    // Pending selections run first, so that no later revalidation replaces the recorder.
    void InstallRecorder()
    {
        Recorded().clear();
        RevalidateHostProcedures(context_);
        GeometryContext* g = &context_->geometry;
        g->pointRenderer = RecordPoint;
        g->lineRenderer = RecordLine;
        g->triangleRenderer = RecordTriangle;
    }

    GLenum TakeError()
    {
        GLenum e = context_->error;
        context_->error = GL_NO_ERROR;
        return e;
    }

    bool keepTerminateMode_ = false;
    uint32_t mark_ = 0;
    uint32_t* markBase_ = nullptr;
};

#endif
