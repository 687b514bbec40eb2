// A bound context whose executed commands are traced, with helpers that build host vertices
// and decode the fragments and spans the host renderers send.
#ifndef QX4R_TESTS_ICD_RASTER_FIXTURE_H
#define QX4R_TESTS_ICD_RASTER_FIXTURE_H

#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "bound_fixture.h"
#include "icd/geometry/geometry.h"
#include "icd/geometry/lighting.h"
#include "icd/raster/raster.h"
#include "icd/frame/subsystems.h"

inline float AsFloat(uint32_t word)
{
    return std::bit_cast<float>(word);
}

inline uint32_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

// One pixel as the GP receives it, window coordinates without the bias.
struct SentPixel {
    int x = 0, y = 0;
    double z = 0;
    float r = 0, g = 0, b = 0, a = 0;  // colour-index mode: the index in r
    bool fromSpan = false;
};

class RasterTest : public BoundTest {
protected:
    static constexpr float kBias = 12288.0f;

    // Binds a context of `format` (1: RGBA with depth and stencil, 2: single-buffered RGBA,
    // 3: colour index, 4: RGBA without depth or stencil) on a window of its own.
    void BindFormat(int format, int layer = 0)
    {
        UseWindowOfFormat(format);
        Bind(layer);
        workstation_.board().EnableTrace(true);
        Mark();
    }

    std::vector<sim::ExecutedCommand> Sent() { return SentSinceMark(true); }

    // Sent commands of one code.
    std::vector<sim::ExecutedCommand> SentOf(uint32_t code)
    {
        std::vector<sim::ExecutedCommand> out;
        for (auto& c : Sent()) {
            if (c.code == code) out.push_back(c);
        }
        return out;
    }

    // The pixels of every Fragment, FragmentIndex and span sent, checking that each lies inside
    // a Begin(15)/End bracket.
    std::vector<SentPixel> Pixels(const std::vector<sim::ExecutedCommand>& commands)
    {
        std::vector<SentPixel> pixels;
        bool open = false;
        SentPixel span;
        double zStep = 0;
        for (const auto& c : commands) {
            switch (c.code) {
            case GpCode_Begin:
                EXPECT_FALSE(open);
                if (c.data[0] == 15u) open = true;
                break;
            case GpCode_End:
                open = false;
                break;
            case GpCode_Fragment: {
                EXPECT_TRUE(open);
                SentPixel p;
                p.x = (int)(c.data[0] & 0xFFFFu);
                p.y = (int)(c.data[0] >> 16);
                p.z = c.data[1];
                p.b = AsFloat(c.data[2]);
                p.g = AsFloat(c.data[3]);
                p.r = AsFloat(c.data[4]);
                p.a = AsFloat(c.data[5]);
                pixels.push_back(p);
                break;
            }
            case GpCode_FragmentIndex: {
                EXPECT_TRUE(open);
                SentPixel p;
                p.x = (int)(c.data[0] & 0xFFFFu);
                p.y = (int)(c.data[0] >> 16);
                p.z = c.data[1];
                p.r = AsFloat(c.data[2]);
                pixels.push_back(p);
                break;
            }
            case GpCode_SpanStart:
                EXPECT_TRUE(open);
                span = SentPixel();
                span.x = (int)(c.data[0] & 0xFFFFu);
                span.y = (int)(c.data[0] >> 16);
                span.z = AsFloat(c.data[1]);
                span.fromSpan = true;
                zStep = AsFloat(c.data[2]);
                break;
            case GpCode_SpanPixel:
            case GpCode_SpanIndex: {
                EXPECT_TRUE(open);
                SentPixel p = span;
                if (c.code == GpCode_SpanPixel) {
                    p.b = AsFloat(c.data[0]);
                    p.g = AsFloat(c.data[1]);
                    p.r = AsFloat(c.data[2]);
                    p.a = AsFloat(c.data[3]);
                } else {
                    p.r = AsFloat(c.data[0]);
                }
                pixels.push_back(p);
                span.x += 1;
                span.z += zStep;
                break;
            }
            default:
                break;
            }
        }
        EXPECT_FALSE(open);
        return pixels;
    }

    std::vector<SentPixel> SentPixels() { return Pixels(Sent()); }

    static std::vector<std::pair<int, int>> Positions(const std::vector<SentPixel>& pixels)
    {
        std::vector<std::pair<int, int>> out;
        for (auto& p : pixels) out.emplace_back(p.x, p.y);
        return out;
    }

    // A host vertex at window (x, y) (without the bias) and depth z, completed so that the
    // renderers compute nothing more for it.
    HostVertex* Vertex(float x, float y, float z = 0.0f, float r = 255.0f, float g = 255.0f, float b = 255.0f,
                       float a = 255.0f)
    {
        vertices_.emplace_back(new HostVertex());
        HostVertex* v = vertices_.back().get();
        std::memset(v, 0, sizeof(*v));
        v->window[0] = x + kBias;
        v->window[1] = y + kBias;
        v->window[2] = z;
        v->window[3] = 1.0f;
        v->eye[3] = 1.0f;
        v->object[3] = 1.0f;
        v->normal[2] = 1.0f;
        float c[4] = {r, g, b, a};
        std::memcpy(v->frontColor, c, sizeof(c));
        std::memcpy(v->backColor, c, sizeof(c));
        v->color = v->frontColor;
        v->edgeFlag = 1;
        v->size = 3;
        v->completed = 0x7Fu;
        v->complete = CompleteGeneral;
        return v;
    }

    // Brings the host procedures up to date as a host-path glBegin would.
    void Revalidate()
    {
        if (context_->hostDerivedStale) RecomputeDerivedValues(context_);
        context_->hostDirty |= HOST_DIRTY_ALL_GROUPS;
        RevalidateHostProcedures(context_);
    }

    GLenum Error() { return Gl().GetError(); }

    std::vector<std::unique_ptr<HostVertex>> vertices_;
};

#endif
