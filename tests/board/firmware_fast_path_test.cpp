// The fragment writers made for one combination of fragment state against the general
// per-fragment routine: the same primitives (GP-path triangles, quads, lines, smooth lines and
// points, host-path spans and fragments) under many fragment states and pixel formats, drawn
// once each way, must leave the same bytes in every frame memory. Banded pipes (each geometry
// processor owning every bands-th row) must write only their rows, and all bands together
// must give what one pipe gives.
#include "tests/board/board_fixture.h"

#include <functional>
#include <limits>
#include <string>

#include "sim/board/firmware_internal.h"

namespace boardtest {
namespace {

// A window larger than the fixture's, placed so that it reaches off the frame's left edge:
// primitives are clipped by the window and by the frame.
constexpr int kWinX = -7, kWinY = 300, kWinW = 90, kWinH = 61;
constexpr int kMargin = 6;  // the frame around the window is compared too

// Formats() fills these members by position, so their order is part of its meaning. The defaults
// describe a double-buffered RGBA window with alpha, 24-bit depth and stencil.
struct Format {
    const char* name;
    bool doubleBuffered = true;
    bool rgba = true;
    int alphaBits = 8;
    int depthBits = 24;
    int stencilBits = 8;
};

// What a run leaves in the frame memories around the window.
struct Snapshot {
    std::vector<uint32_t> front, back, depth;
    std::vector<uint8_t> stencil;
};

// Copies the window and its margin row by row, starting at the frame's left edge because columns
// from -13 to -1 do not exist. That gives 89 columns by 73 rows, so element i is frame pixel (i %
// 89, 294 + i / 89), which helps to place a reported difference.
template <class T>
void Take(const T* memory, std::vector<T>* out)
{
    for (int y = kWinY - kMargin; y < kWinY + kWinH + kMargin; ++y) {
        for (int x = std::max(0, kWinX - kMargin); x < kWinX + kWinW + kMargin; ++x) {
            out->push_back(memory[sim::FrameMemories::Index(x, y)]);
        }
    }
}

// The first difference between two snapshots, or "".
std::string Difference(const Snapshot& a, const Snapshot& b)
{
    // Compares as many elements as the first vector has, so both must come from the same capture
    // routine. The message labels the first snapshot as the general one; callers pass them in that
    // order.
    auto first = [](const auto& x, const auto& y, const char* what) -> std::string {
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (x[i] != y[i]) {
                return std::string(what) + " differs at element " + std::to_string(i) + ": " +
                       std::to_string((uint32_t)x[i]) + " (general) against " + std::to_string((uint32_t)y[i]);
            }
        }
        return "";
    };
    for (std::string d : {first(a.front, b.front, "front"), first(a.back, b.back, "back"),
                          first(a.depth, b.depth, "depth"), first(a.stencil, b.stencil, "stencil")}) {
        if (!d.empty()) {
            return d;
        }
    }
    return "";
}

// A background that every fragment state has something to work on: each pixel its own colour,
// alpha, depth and stencil value, written with every test passing.
void Background(Stream& s, bool rgba)
{
    // The stencil starts from zero; colour and depth need no clear because the spans below cover
    // the whole window.
    s.Add(GpCode_ClearStencil, {0}).Add(GpCode_Clear, {4});
    s.Enable(GpCapDepthTest).Add(GpCode_DepthFunc, {7});
    // Operation 2 stores the reference value, so each row takes the reference set for it below: y
    // * 37 modulo 256, which is 111 for row 3 and 3 for row 7.
    s.Enable(GpCapStencilTest).Add(GpCode_StencilOp, {2, 2, 2});
    for (int y = 0; y < kWinH; ++y) {
        s.Add(GpCode_StencilFunc, {7, (uint32_t)(y * 37 & 255), 0xFF});
        // Depth starts at y * 200000 and grows by 90001 per pixel. From row 44 upwards the right
        // end passes 0xFFFFFF, so values beyond 24 bits are part of the background too.
        s.Begin(15).Add(GpCode_SpanStart, {Pos(0, y), Fl((float)(y * 200000)), Fl(90001.0f)});
        for (int x = 0; x < kWinW; ++x) {
            float r = (float)((x * 7 + y * 3) & 255), g = (float)((x * 13) & 255), b = (float)((y * 11 + x) & 255);
            float a = (float)((x * 5 + y * 17) & 255);
            if (rgba) {
                s.Add(GpCode_SpanPixel, {Fl(b), Fl(g), Fl(r), Fl(a)});
            } else {
                s.Add(GpCode_SpanIndex, {Fl((float)((x + y * 3) & 255))});
            }
        }
        s.End();
    }
    // Puts the tests back to a known start, since a case's state is added on top of this. Cases
    // that enable the depth test without naming a function rely on function 1, less, being set
    // here.
    s.Enable(GpCapDepthTest, false).Add(GpCode_DepthFunc, {1});
    s.Enable(GpCapStencilTest, false).Add(GpCode_StencilOp, {0, 0, 0}).Add(GpCode_StencilFunc, {7, 0, 0xFF});
}

// The primitives of every case: GP-path triangles, a quad, lines, a smooth line and points, then
// host-path spans and fragments; colours reach beyond [0, 1] and meet the window's edges.
void Primitives(Stream& s, bool rgba)
{
    s.PixelSpace(kWinW, kWinH);
    // Colours here run from 0 to 1, unlike the host path's 0 to 255. For index formats red and
    // green are folded into one index, often with a fraction: (1.0, 0.1) gives 40.7.
    auto colour = [&](float r, float g, float b, float a) {
        if (rgba) {
            s.Colour(r, g, b, a);
        } else {
            s.Add(GpCode_Index, {Fl(r * 40.0f + g * 7.0f)});
        }
    };
    // Both triangles have corners outside the 90 x 61 window, such as x = -10.5, x = 95.5 and y =
    // 70.9, so clipping takes part in the comparison.
    s.Begin(4);  // triangles
    colour(1.0f, 0.1f, 0.3f, 0.8f);
    s.V3(-10.5f, -4.25f, -0.6f);
    colour(0.1f, 0.9f, 0.2f, 0.3f);
    s.V3(70.3f, 10.7f, 0.2f);
    colour(0.2f, 0.4f, 1.2f, 0.55f);
    s.V3(20.1f, 70.9f, 0.9f);
    colour(0.7f, 0.7f, 0.1f, 0.1f);
    s.V3(50.0f, 2.0f, -0.9f);
    colour(0.0f, 0.3f, 0.9f, 1.0f);
    s.V3(95.5f, 30.2f, 0.5f);
    colour(0.9f, 0.2f, 0.6f, 0.6f);
    s.V3(60.2f, 58.8f, -0.1f);
    s.End();
    s.Begin(7);  // a quad
    colour(0.3f, 0.6f, 0.9f, 0.45f);
    s.V3(5.0f, 30.0f, 0.0f);
    colour(0.9f, 0.6f, 0.3f, 0.75f);
    s.V3(40.0f, 28.0f, -0.3f);
    colour(0.5f, 0.1f, 0.5f, 0.25f);
    s.V3(42.0f, 55.0f, 0.3f);
    colour(0.1f, 1.0f, 0.1f, 0.95f);
    s.V3(3.0f, 52.0f, 0.1f);
    s.End();
    // With flat shading one vertex supplies the colour. The third vertex has a colour of its own,
    // so taking it from the wrong vertex would show.
    s.Add(GpCode_ShadeModel, {0x1D00});  // flat
    s.Begin(4);
    colour(0.6f, 0.5f, 0.4f, 0.5f);
    s.V3(30.0f, 5.0f, -0.2f);
    s.V3(88.0f, 20.0f, 0.2f);
    colour(0.25f, 0.75f, 0.5f, 0.65f);
    s.V3(75.0f, 50.0f, 0.0f);
    s.End();
    // Smooth shading comes back here, so the lines that follow interpolate the colours of their
    // vertices.
    s.Add(GpCode_ShadeModel, {0x1D01});
    s.Add(GpCode_LineWidth, {Fl(1.0f)});
    s.Begin(3);  // a line strip
    colour(1.0f, 1.0f, 0.0f, 0.7f);
    s.V3(-5.0f, 3.5f, -0.5f);
    colour(0.0f, 1.0f, 1.0f, 0.2f);
    s.V3(85.5f, 40.5f, 0.5f);
    colour(1.0f, 0.0f, 1.0f, 0.9f);
    s.V3(30.5f, 65.0f, -0.2f);
    s.End();
    s.Add(GpCode_LineWidth, {Fl(3.0f)});
    s.Begin(1);
    colour(0.4f, 0.8f, 0.2f, 0.6f);
    s.V3(10.0f, 58.0f, 0.3f);
    colour(0.8f, 0.2f, 0.4f, 0.4f);
    s.V3(80.0f, 12.0f, -0.3f);
    s.End();
    s.Add(GpCode_LineWidth, {Fl(1.0f)});
    if (rgba) {
        s.Enable(GpCapLineSmooth);
        s.Begin(1);
        colour(0.9f, 0.9f, 0.9f, 1.0f);
        s.V3(2.3f, 20.7f, -0.4f);
        colour(0.1f, 0.5f, 0.9f, 1.0f);
        s.V3(60.8f, 45.1f, 0.4f);
        s.End();
        s.Enable(GpCapLineSmooth, false);
    }
    // The first point's x grows with its size, 9.3, 18.3 and 45.3, which keeps the three sizes
    // apart instead of drawing them over each other.
    for (float size : {1.0f, 2.0f, 5.0f}) {
        s.Add(GpCode_PointSize, {Fl(size)});
        s.Begin(17);
        colour(0.2f, 0.3f, 0.4f, 0.5f);
        s.V3(size * 9.0f + 0.3f, 15.6f, 0.1f);
        colour(0.9f, 0.8f, 0.7f, 0.6f);
        s.V3(0.2f, 40.0f + size, -0.1f);  // on the window's left edge
        colour(0.5f, 0.5f, 0.5f, 0.5f);
        s.V3(60.0f + size, 60.2f, 0.0f);  // on its top edge
        s.End();
    }
    s.Add(GpCode_PointSize, {Fl(1.0f)});
    // Host path: spans that start left of the window and run past its right edge, span rows
    // above the window, and single fragments.
    s.Begin(15);
    // Rows fall at y = -4, 9, 22, 35, 48 and 61, so the first and last miss the window entirely.
    // Starts run from x = -12 to 73, and with 70 pixels a span from 22 already passes the right
    // edge at 90. Negative positions survive packing as 16-bit two's complement: -4 becomes
    // 0xFFFC.
    for (int row = 0; row < 6; ++row) {
        int y = row * 13 - 4;
        int x = row * 17 - 12;
        s.Add(GpCode_SpanStart, {Pos(x, y), Fl(3000000.0f + (float)row * 1000000.0f), Fl(-20011.5f)});
        for (int i = 0; i < 70; ++i) {
            // The ramp goes from -20 to about 258, so components leave the 0 to 255 range at both
            // ends. The 0.37 per row shifts the fractions, so that rounding is tried at different
            // places.
            float v = (float)(i * 4 - 20) + 0.37f * (float)row;
            if (rgba) {
                s.Add(GpCode_SpanPixel, {Fl(v), Fl(255.0f - v), Fl(v * 0.5f + 0.5f), Fl(v + 100.25f)});
            } else {
                s.Add(GpCode_SpanIndex, {Fl(v + 0.5f)});
            }
        }
    }
    // The multipliers scatter the fragments over x from -5 to 94 and y from -3 to 63, some of them
    // outside the window. The largest z is 39 * 400000 = 15600000, still within 24 bits.
    for (int i = 0; i < 40; ++i) {
        int x = (i * 29) % (kWinW + 10) - 5, y = (i * 17) % (kWinH + 6) - 3;
        uint32_t z = (uint32_t)(i * 400000);
        if (rgba) {
            // The constant 127.5 sits exactly halfway between two byte values, where two rounding
            // rules would differ.
            s.Fragment(x, y, z, (float)(i * 7), (float)(255 - i * 5), 127.5f, (float)(i * 6) + 0.5f);
        } else {
            s.Add(GpCode_FragmentIndex, {Pos(x, y), z, Fl((float)(i * 9))});
        }
    }
    s.End();
}

// The state function adds its commands between the background and the primitives, so it changes
// how the primitives are drawn and not what they are drawn over.
struct Case {
    std::string name;
    std::function<void(Stream&)> state;
    bool everyFormat = true;  // false: the RGBA formats with and without alpha only
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    auto add = [&](std::string name, std::function<void(Stream&)> state, bool everyFormat = true) {
        cases.push_back({std::move(name), state, everyFormat});
    };
    add("plain", [](Stream&) {});
    // Each depth function runs with and without depth writes. With the mask off the test still
    // decides which colours land, but the stored depth must stay as the background left it.
    for (uint32_t func = 0; func < 8; ++func) {
        add("depth func " + std::to_string(func),
            [func](Stream& s) { s.Enable(GpCapDepthTest).Add(GpCode_DepthFunc, {func}); });
        add("depth func " + std::to_string(func) + ", mask off", [func](Stream& s) {
            s.Enable(GpCapDepthTest).Add(GpCode_DepthFunc, {func}).Add(GpCode_DepthMask, {0});
        });
    }
    // Factor 8 exists for the source alone, hence the uneven bounds: 9 * 8 = 72 pairs. They are
    // limited to two formats to keep the number of boards down.
    for (uint32_t src = 0; src <= 8; ++src) {
        for (uint32_t dst = 0; dst <= 7; ++dst) {
            add("blend " + std::to_string(src) + " " + std::to_string(dst),
                [src, dst](Stream& s) { s.Enable(GpCapBlend).Add(GpCode_BlendFunc, {src, dst}); }, false);
        }
    }
    add("blend source alpha, depth less equal", [](Stream& s) {
        s.Enable(GpCapBlend).Add(GpCode_BlendFunc, {4, 5}).Enable(GpCapDepthTest).Add(GpCode_DepthFunc, {3});
    });
    add("blend source alpha, depth greater, mask off, colour mask", [](Stream& s) {
        s.Enable(GpCapBlend).Add(GpCode_BlendFunc, {4, 5}).Enable(GpCapDepthTest).Add(GpCode_DepthFunc, {4});
        s.Add(GpCode_DepthMask, {0}).Add(GpCode_ColorMask, {0xFF00FF00u});
    });
    add("colour mask", [](Stream& s) { s.Add(GpCode_ColorMask, {0x00FFFF00u}); });
    // No colour may change here while depth is still tested and written, so a writer that skips
    // the whole fragment when the mask is empty would be caught. The function is the less left by
    // Background.
    add("colour mask nothing, depth less", [](Stream& s) {
        s.Add(GpCode_ColorMask, {0}).Enable(GpCapDepthTest);
    });
    add("colour mask, depth not equal, blend", [](Stream& s) {
        s.Add(GpCode_ColorMask, {0xFFFF00FFu}).Enable(GpCapDepthTest).Add(GpCode_DepthFunc, {5});
        s.Enable(GpCapBlend).Add(GpCode_BlendFunc, {2, 3});
    });
    // Both logic op switches are on because the same case runs for RGBA and index formats, and
    // each kind has its own.
    for (uint32_t op : {1u, 6u, 10u, 13u}) {
        add("logic op " + std::to_string(op),
            [op](Stream& s) { s.Enable(GpCapColorLogicOp).Enable(GpCapIndexLogicOp).Add(GpCode_LogicOp, {op}); });
    }
    // In OpenGL a colour logic operation takes the place of blending, so the blend state set here
    // must have no effect.
    add("logic op with blend enabled", [](Stream& s) {
        s.Enable(GpCapColorLogicOp).Add(GpCode_LogicOp, {6}).Enable(GpCapBlend).Add(GpCode_BlendFunc, {1, 1});
    });
    add("alpha test", [](Stream& s) { s.Enable(GpCapAlphaTest).Add(GpCode_AlphaFunc, {4, Fl(0.5f)}); });
    // The mask reduces the reference 100 to 96, so by OpenGL's less-or-equal rule stencil values
    // of 96 and up pass. The three operations differ, and the depth test is on, so that a stencil
    // failure, a depth failure and a pass each leave their own mark.
    add("stencil test", [](Stream& s) {
        s.Enable(GpCapStencilTest).Add(GpCode_StencilFunc, {3, 100, 0xF0}).Add(GpCode_StencilOp, {3, 5, 2});
        s.Enable(GpCapDepthTest);
    });
    add("linear fog, depth", [](Stream& s) {
        s.Enable(GpCapFog).Add(GpCode_Fog, {1, 1}).Add(GpCode_Fog, {3, Fl(-1.0f)}).Add(GpCode_Fog, {4, Fl(1.0f)});
        s.Add(GpCode_Fog, {6, Fl(0.2f), Fl(0.8f), Fl(0.4f), Fl(1.0f)}).Add(GpCode_Fog, {5, Fl(3.0f)});
        s.Enable(GpCapDepthTest);
    });
    add("exp fog, blend", [](Stream& s) {
        s.Enable(GpCapFog).Add(GpCode_Fog, {1, 2}).Add(GpCode_Fog, {2, Fl(1.5f)});
        s.Enable(GpCapBlend).Add(GpCode_BlendFunc, {4, 5});
    });
    add("polygon and line stipple", [](Stream& s) {
        // Each command carries eight rows of the 32 x 32 pattern, so four are needed. The
        // exclusive or makes the quarters differ: the second starts from 0x5B5BF10E, which shows
        // up a quarter stored in the wrong place.
        for (int quarter = 0; quarter < 4; ++quarter) {
            uint32_t q = 0x5A5AF00Fu ^ (uint32_t)quarter * 0x01010101u;
            s.Add(GpCode_PolygonStipple, {q, ~q, q << 1, q >> 1, q, ~q, q << 2, q >> 2});
        }
        s.Enable(GpCapPolygonStipple).Add(GpCode_LineStipple, {2, 0xF0F3}).Add(GpCode_LineStippleEnable, {1});
        s.Enable(GpCapDepthTest);
    });
    // The scissor box covers x 7 to 56 and y 5 to 44, well inside the window, so primitives are
    // cut at edges that are not the window's.
    add("scissor, depth, blend", [](Stream& s) {
        s.Enable(GpCapScissorTest).Add(GpCode_Scissor, {7, 5, 50, 40});
        s.Enable(GpCapDepthTest).Enable(GpCapBlend).Add(GpCode_BlendFunc, {1, 1});
    });
    add("texture replace, depth", [](Stream& s) {
        // A 2 x 2 texture: red, green over blue, white, half transparent.
        s.Raw(0x10047000u).Raw(0).Raw(0x200700u).Raw(0xF00E94u).Raw(0);
        s.Raw((1u << 21) | (2u << 10) | 0x300).Raw(0 * 4 + 0x2000000u).Raw(0x80FF0000u).Raw(0xFF00FF00u);
        s.Raw(0x10047000u).Raw(0).Raw(0x200700u).Raw(0xF00E94u).Raw(0);
        // The second row of texels goes 2048 words after the first, at 0x2002000 instead of
        // 0x2000000.
        s.Raw((1u << 21) | (2u << 10) | 0x300).Raw(2048 * 4 + 0x2000000u).Raw(0xFF0000FFu).Raw(0x40FFFFFFu);
        s.Add(GpCode_TexLevelStorage, {4, 0, 0, 2, 2, 0});
        s.Add(GpCode_TexParameter, {2, 1, 1}).Add(GpCode_TexParameter, {2, 2, 1});
        s.Add(GpCode_TexEnv, {1, 0}).Enable(GpCapTexture2D).Enable(GpCapDepthTest);
        s.Add(GpCode_TexCoord2, {Fl(0.3f), Fl(2.5f)});
        // Generated coordinates replace the constant pair set just above, so the texture varies
        // across the primitives that have vertices.
        s.Enable(GpCapTextureGenS).Enable(GpCapTextureGenT);
        s.Enable(GpCapBlend).Add(GpCode_BlendFunc, {4, 5});
    });
    return cases;
}

// Leaving out depth and stencil, or alpha, matters because tests and blend factors that need them
// must then behave alike on both paths. Index colours go through separate commands in Background
// and Primitives.
std::vector<Format> Formats()
{
    return {
        {"double-buffered RGBA"},
        {"single-buffered, no alpha", false, true, 0},
        {"no depth, no stencil", true, true, 8, 0, 0},
        {"colour index", true, false, 0},
    };
}

class FastPath : public ::testing::Test {
protected:
    // The switch is shared by the whole process, so it is put back for the tests that follow, even
    // after a failure.
    void TearDown() override { sim::fw::UseGeneralFragmentPath(false); }

    // Background, state, primitives on a board of its own, through the general routine or
    // through the writers chosen for the state.
    static Snapshot Draw(const Format& format, const std::function<void(Stream&)>& state, bool general,
                         uint32_t drawBuffer = 0)
    {
        // Set before the board starts, so the entire stream, background included, is drawn one
        // way.
        sim::fw::UseGeneralFragmentPath(general);
        // The shared words hold the completion words and, from byte 4096, the read-back blocks.
        // They are declared before the board and so outlive it.
        std::vector<uint32_t> shared(8192 / 4, 0);
        sim::Board board;
        sim::FirmwareExecutor firmware;
        board.SetCompletionWords(shared.data() + QX4R_COMPLETION_OFFSET / 4);
        board.SetReadBackBlocks(shared.data() + 4096 / 4);
        board.SetExecutor(&firmware);
        board.Start();
        sim::ChannelWindow w;
        w.valid = true;
        w.x = kWinX;
        w.y = kWinY;
        w.width = kWinW;
        w.height = kWinH;
        w.doubleBuffered = format.doubleBuffered;
        w.rgba = format.rgba;
        w.alphaBits = format.alphaBits;
        w.depthBits = format.depthBits;
        w.stencilBits = format.stencilBits;
        firmware.SetChannelWindow(1, w);
        // Zero leaves the channel's default draw buffer alone. The register is written before the
        // stream is submitted, so the background goes to the chosen buffer as well.
        if (drawBuffer) {
            board.WriteChannelRegister(1, sim::kRegisterDrawBuffer, drawBuffer);
        }
        Stream s;
        Background(s, format.rgba);
        state(s);
        Primitives(s, format.rgba);
        // The board is given a pointer to these words, so they must stay in place until WaitFor
        // returns.
        std::vector<uint32_t> words = s.words();
        board.WaitFor(board.SubmitBuffer(words.data(), (uint32_t)words.size()));
        Snapshot shot;
        board.Run([&](sim::FrameMemories& m) {
            Take(m.front.get(), &shot.front);
            Take(m.back.get(), &shot.back);
            Take(m.depth.get(), &shot.depth);
            Take(m.stencil.get(), &shot.stencil);
        });
        // Word 1 belongs to channel 1, the one the stream uses. Bit 0 is masked off and any other
        // bit counts as an error, because a rejected command would make both pictures agree for
        // the wrong reason.
        uint32_t completion = shared[QX4R_COMPLETION_OFFSET / 4 + 1];
        // The firmware is declared after the board and is destroyed first, so the board has to
        // stop and let go of it before this function returns.
        board.Stop();
        board.SetExecutor(nullptr);
        EXPECT_EQ(completion & ~1u, 0u) << "the stream raised an error";
        return shot;
    }
};

TEST_F(FastPath, EveryStateAndFormatGivesTheGeneralRoutinesBytes)
{
    for (const Format& format : Formats()) {
        // True for the first two formats, RGBA with a depth buffer, with and without alpha. The
        // blend pairs are limited to these.
        bool rgbaFormat = format.rgba && format.depthBits > 0;
        for (const Case& c : Cases()) {
            if (!c.everyFormat && !rgbaFormat) {
                continue;
            }
            Snapshot general = Draw(format, c.state, true);
            Snapshot fast = Draw(format, c.state, false);
            EXPECT_EQ(Difference(general, fast), "") << format.name << ", " << c.name;
        }
    }
}

TEST_F(FastPath, BothBuffersAndNoBufferGiveTheGeneralRoutinesBytes)
{
    Format format{"double-buffered RGBA"};
    auto state = [](Stream& s) {
        s.Enable(GpCapDepthTest).Add(GpCode_DepthFunc, {3}).Enable(GpCapBlend).Add(GpCode_BlendFunc, {4, 5});
    };
    // The values select both buffers, the front one and none. Draw takes 0 to mean the default, so
    // the last case passes 1 instead, a value that names no buffer.
    for (uint32_t buffer : {0x408u, 0x404u, 0u}) {
        Snapshot general = Draw(format, state, true, buffer ? buffer : 1);
        Snapshot fast = Draw(format, state, false, buffer ? buffer : 1);
        EXPECT_EQ(Difference(general, fast), "") << "draw buffer " << buffer;
    }
    // The fast picture is not the background alone: the test draws something.
    Snapshot background = Draw(format, [](Stream& s) { s.Add(GpCode_ColorMask, {0}); }, false);
    // Uses the default draw buffer, as the background run does, so that the two snapshots differ
    // through the primitives and not through where they were drawn.
    Snapshot drawn = Draw(format, state, false);
    EXPECT_NE(Difference(background, drawn), "");
}

// The writers against the general routine on single fragments: every source byte over every
// destination byte for each blend factor pair, and colours around every rounding step.
TEST_F(FastPath, WritersMatchTheGeneralRoutineOnEveryByte)
{
    sim::ChannelWindow w;
    w.valid = true;
    w.width = 256;
    w.height = 256;
    std::vector<uint32_t> a(256 * 256), b(256 * 256);
    // Red is j and green is i, so the 65536 pixels hold every pair of the two; alpha and blue are
    // mixed from both. For i = 1, j = 2 the word is 0x07020109.
    auto destination = [](int i, int j) {
        return (uint32_t)((i + j * 3) & 255) << 24 | (uint32_t)j << 16 | (uint32_t)i << 8 | (uint32_t)((i * 7 + j) & 255);
    };
    // Runs both writers over the same 65536 fragments. The choice depends on the pipe's state and
    // on the switch at the time of the call, so callers fill in the pipe first and the switch is
    // turned between the two choices. The chosen writers are then used side by side.
    auto run = [&](sim::fw::Pipe& pipe, const std::function<void(int, int, float*)>& source, const std::string& what) {
        pipe.colour[0] = a.data();
        sim::fw::UseGeneralFragmentPath(true);
        sim::fw::FragmentWriter general = sim::fw::ChooseFragmentWriter(pipe);
        sim::fw::UseGeneralFragmentPath(false);
        sim::fw::FragmentWriter fast = sim::fw::ChooseFragmentWriter(pipe);
        for (int j = 0; j < 256; ++j) {
            for (int i = 0; i < 256; ++i) {
                a[j * 256 + i] = b[j * 256 + i] = destination(i, j);
            }
        }
        for (int j = 0; j < 256; ++j) {
            for (int i = 0; i < 256; ++i) {
                float colour[4];
                source(i, j, colour);
                // One pipe serves both writers, so its colour pointer is moved before each call.
                // Otherwise both would blend into the same memory and the second would see the
                // first one's result.
                pipe.colour[0] = a.data();
                general(pipe, (std::size_t)(j * 256 + i), 0, colour);
                pipe.colour[0] = b.data();
                fast(pipe, (std::size_t)(j * 256 + i), 0, colour);
            }
        }
        int wrong = 0;
        // Stops after three differences, since one wrong rounding can spoil thousands of pixels.
        for (std::size_t k = 0; k < a.size() && wrong < 3; ++k) {
            if (a[k] != b[k]) {
                ADD_FAILURE() << what << ": at " << k << " general " << std::hex << a[k] << " fast " << b[k];
                ++wrong;
            }
        }
    };
    for (bool alpha : {true, false}) {
        for (uint32_t src = 0; src <= 8; ++src) {
            for (uint32_t dst = 0; dst <= 7; ++dst) {
                // Factors from 6 up read the destination's alpha. Pairs without one give the same
                // result with or without an alpha buffer, and the first round of the loop has
                // covered them.
                if (!alpha && src < 6 && dst < 6) {
                    continue;  // the destination's alpha is not a factor
                }
                sim::fw::Pipe pipe;
                pipe.colourCount = 1;
                pipe.anyColour = true;
                pipe.blend = true;
                pipe.blendSrc = src;
                pipe.blendDst = dst;
                pipe.hasAlpha = alpha;
                // The fractions push components just past the byte range: -0.5 gives -0.5 for i =
                // 0 and 255.5 for j = 255, and 0.37 gives 255.37 for i = 255.
                for (float fraction : {0.0f, 0.37f, -0.5f}) {
                    // Source red i over destination red j; the other components vary too.
                    run(pipe,
                        [fraction](int i, int j, float* c) {
                            c[0] = (float)i + fraction;
                            c[1] = (float)j - fraction;
                            c[2] = (float)((i * 3 + j) & 255) + fraction * 0.5f;
                            c[3] = (float)((i + j * 5) & 255) + fraction;
                        },
                        "blend " + std::to_string(src) + " " + std::to_string(dst) + (alpha ? "" : " without alpha") +
                            ", fraction " + std::to_string(fraction));
                }
            }
        }
    }
    // Opaque and masked writes: colours a few steps either side of every rounding step and of
    // every integer, and values no colour should have.
    auto around = [](int i, int j) {
        // The base is i - 2, plus a half for odd j, and j then picks a distance of -64 to 63
        // adjacent floats from it. For i = 3, j = 129 gives exactly 1.5 and j = 131 the next float
        // above. One float step is the finest difference at which two rounding methods can part.
        float base = (float)(i - 2) + (j & 1 ? 0.5f : 0.0f);
        float v = base;
        int steps = (j >> 1) - 64;
        for (int k = 0; k < std::abs(steps); ++k) {
            v = std::nextafter(v, steps > 0 ? 1e9f : -1e9f);
        }
        return v;
    };
    // The second mask cuts through bytes: it keeps the low half of alpha, nothing of red, all of
    // green and the high half of blue. A writer that masks whole bytes would fail.
    for (uint32_t mask : {0xFFFFFFFFu, 0x0F00FFF0u}) {
        sim::fw::Pipe pipe;
        pipe.colourCount = 1;
        pipe.anyColour = true;
        pipe.writeMask = mask;
        run(pipe,
            [&](int i, int j, float* c) {
                float v = around(i, j);
                c[0] = v;
                // Mirrors the ramp so that the upper end of the range is reached too; v alone
                // stops near 253.5, while this goes up to about 257.
                c[1] = 255.0f - v;
                c[2] = v * 0.5f;
                c[3] = v + 0.25f;
                // The last column is given up to values outside normal arithmetic. They rotate
                // with j, so each component meets each of them: for j = 1 red is infinite and
                // alpha is not a number.
                if (i == 255) {
                    float special[4] = {NAN, INFINITY, -INFINITY, 3e38f};
                    for (int k = 0; k < 4; ++k) c[k] = special[(j + k) & 3];
                }
            },
            "opaque, mask " + std::to_string(mask));
    }
}

// ---- banded pipes -------------------------------------------------------------------------------

// Raster routines called directly, with the pipe's band and bands set as the parallel
// geometry processors set them.
class Banded : public ::testing::Test {
protected:
    // The window covers frame columns 40 to 159 and rows 1000 to 1082, and lies wholly inside the
    // area that Sentinel fills and Shot copies.
    Banded()
    {
        window_.valid = true;
        window_.x = 40;
        window_.y = 1000;
        window_.width = 120;
        window_.height = 83;
    }

    // Fills 140 x 110 pixels, at least ten beyond the window on each side, with values that depend
    // on the position. A stray write is then visible in any row, and the tests have varied depth
    // and stencil to work against.
    void Sentinel()
    {
        for (int y = 990; y < 1100; ++y) {
            for (int x = 30; x < 170; ++x) {
                std::size_t at = sim::FrameMemories::Index(x, y);
                memories_.back[at] = 0x5A000000u | ((uint32_t)(x * 131 + y * 7) & 0xFFFFFFu);
                memories_.depth[at] = (uint32_t)(x * 65537 + y * 4099) & 0xFFFFFFu;
                memories_.stencil[at] = (uint8_t)(x ^ y);
            }
        }
    }

    // Walks the area in the same order as Sentinel, 140 elements to a row, which the band test
    // relies on to find a pixel's element. The front buffer is not drawn here; it repeats the back
    // so that Difference can be used unchanged.
    Snapshot Shot()
    {
        Snapshot shot;
        for (int y = 990; y < 1100; ++y) {
            for (int x = 30; x < 170; ++x) {
                std::size_t at = sim::FrameMemories::Index(x, y);
                shot.back.push_back(memories_.back[at]);
                shot.depth.push_back(memories_.depth[at]);
                shot.stencil.push_back(memories_.stencil[at]);
            }
        }
        shot.front = shot.back;
        return shot;
    }

    // A pipe of the state for the given band of `bands`.
    sim::fw::Pipe BandPipe(const sim::fw::ChannelState& state, int band, int bands)
    {
        sim::fw::Pipe pipe;
        sim::fw::PreparePipe(state, window_, memories_, &pipe);
        pipe.band = band;
        pipe.bands = bands;
        return pipe;
    }

    // Every primitive kind with a pipe of the state and the given band.
    void DrawAll(sim::fw::ChannelState& state, int band, int bands)
    {
        sim::fw::Pipe pipe = BandPipe(state, band, bands);
        float flat[4] = {200.0f, 100.0f, 50.0f, 128.0f};
        sim::fw::RasterSetup setup{&pipe, &state, true, state.Enabled(GpCapFog), {20.0f, 200.0f, 120.0f, 255.0f}, flat,
                                   nullptr};
        auto v = [](float x, float y, float z, float r, float g, float b, float a, float fog) {
            return sim::fw::RasterVertex{x + sim::kWindowBias, y + sim::kWindowBias, z, {r, g, b, a}, fog, {0, 0, 1}};
        };
        sim::fw::FillTriangle(setup, v(-9.3f, -3.1f, 100000, 255, 0, 30, 200, 0.1f),
                              v(130.2f, 20.6f, 9000000, 0, 250, 60, 90, 0.9f),
                              v(40.5f, 95.2f, 16000000, 20, 60, 255, 150, 0.5f), 0);
        sim::fw::FillTriangle(setup, v(10.0f, 70.0f, 5000000, 255, 255, 0, 60, 0.3f),
                              v(100.0f, 5.0f, 7000000, 0, 255, 255, 255, 0.7f),
                              v(115.0f, 80.0f, 2000000, 255, 0, 255, 10, 0.2f), 3);
        setup.smooth = false;
        sim::fw::FillTriangle(setup, v(60.0f, 10.0f, 1000, 1, 2, 3, 4, 0.6f), v(90.0f, 30.0f, 9000, 5, 6, 7, 8, 0.6f),
                              v(70.0f, 60.0f, 4000, 9, 10, 11, 12, 0.6f), 0);
        setup.smooth = true;
        state.lineWidth = 1;
        uint32_t counter = 0;
        sim::fw::DrawLine(setup, v(-5.0f, 2.5f, 4000000, 255, 128, 0, 255, 0.4f),
                          v(125.5f, 70.5f, 12000000, 0, 128, 255, 128, 0.8f), 0, &counter);
        sim::fw::DrawLine(setup, v(20.5f, -3.0f, 4000000, 30, 200, 90, 200, 0.4f),
                          v(35.0f, 90.0f, 3000000, 90, 20, 250, 100, 0.8f), 0, &counter);
        state.lineWidth = 3;
        sim::fw::DrawLine(setup, v(5.0f, 60.0f, 6000000, 255, 255, 255, 255, 0.5f),
                          v(110.0f, 50.0f, 6000000, 10, 10, 10, 10, 0.5f), 0, &counter);
        state.lineWidth = 1;
        sim::fw::DrawSmoothLine(setup, v(3.3f, 40.7f, 1000000, 200, 150, 100, 255, 0.5f),
                                v(118.2f, 12.4f, 1000000, 100, 150, 200, 255, 0.5f), 0, &counter);
        for (float size : {1.0f, 4.0f, 7.0f}) {
            state.pointSize = size;
            sim::fw::DrawPoint(setup, v(size * 12.0f, 41.5f, 3000, 10, 20, 30, 40, 0.5f), 0);
            sim::fw::DrawPoint(setup, v(1.0f, 81.0f, 3000, 250, 240, 230, 220, 0.5f), 0);
        }
        state.pointSize = 1;
    }

    // The sentinel in the front buffer too, different from the back's.
    void sentinelBoth()
    {
        Sentinel();
        for (int y = 990; y < 1100; ++y) {
            for (int x = 30; x < 170; ++x) {
                std::size_t at = sim::FrameMemories::Index(x, y);
                memories_.front[at] = memories_.back[at] ^ 0x33CC55AAu;
            }
        }
    }

    std::vector<uint32_t> front()
    {
        std::vector<uint32_t> out;
        for (int y = 990; y < 1100; ++y) {
            for (int x = 30; x < 170; ++x) {
                out.push_back(memories_.front[sim::FrameMemories::Index(x, y)]);
            }
        }
        return out;
    }

    sim::FrameMemories memories_;
    sim::ChannelWindow window_;
};

// First draws with one undivided pipe for the expected picture, then with 2 to 4 bands. Each band
// is checked alone against that picture and the untouched sentinel, and then the bands are drawn
// in turn over one sentinel. The second check alone would miss a band that writes a neighbour's
// row with the right value.
TEST_F(Banded, EachBandWritesOnlyItsRowsAndTheBandsTogetherGiveOnePipesPicture)
{
    std::vector<std::pair<std::string, std::function<void(sim::fw::ChannelState&)>>> states = {
        {"plain", [](sim::fw::ChannelState&) {}},
        {"depth less equal",
         [](sim::fw::ChannelState& s) {
             // The enable bits form a 64-bit mask indexed by capability number, so the shifted one
             // has to be 64 bits wide.
             s.enables |= 1ull << GpCapDepthTest;
             s.depthFunc = 3;
         }},
        {"blend, depth greater, no depth write",
         [](sim::fw::ChannelState& s) {
             s.enables |= 1ull << GpCapBlend | 1ull << GpCapDepthTest;
             s.blendSrc = 4;
             s.blendDst = 5;
             s.depthFunc = 4;
             s.depthMask = false;
         }},
        {"stencil, fog, colour mask",
         [](sim::fw::ChannelState& s) {
             s.enables |= 1ull << GpCapStencilTest | 1ull << GpCapFog;
             s.stencilFunc = 5;
             s.stencilRef = 3;
             // The depth test is off in this state, so the operation for a depth failure cannot
             // come into play and is left as it is.
             s.stencilOps[0] = 3;
             s.stencilOps[2] = 5;
             s.colourMask = 0xFFF0F0F0u;
         }},
    };
    for (auto& [name, set] : states) {
        for (bool general : {true, false}) {
            sim::fw::UseGeneralFragmentPath(general);
            sim::fw::ChannelState state;
            set(state);
            Sentinel();
            Snapshot before = Shot();
            DrawAll(state, 0, 1);
            Snapshot one = Shot();
            // Without this check a routine that draws nothing would pass, since both pictures
            // would be the bare sentinel.
            ASSERT_NE(Difference(before, one), "") << name;
            for (int bands = 2; bands <= 4; ++bands) {
                for (int band = 0; band < bands; ++band) {
                    Sentinel();
                    DrawAll(state, band, bands);
                    Snapshot alone = Shot();
                    // Rows of other bands keep the sentinel; this band's rows are one pipe's.
                    for (int y = 990; y < 1100; ++y) {
                        // Ownership goes by the frame row, not the row within the window. With
                        // three bands, row 1000 belongs to band 1 and row 1001 to band 2. Rows
                        // outside the window belong to no band and must keep the sentinel.
                        bool owned = y >= 1000 && y < 1083 && y % bands == band;
                        for (int x = 30; x < 170; ++x) {
                            std::size_t k = (std::size_t)(y - 990) * 140 + (std::size_t)(x - 30);
                            const Snapshot& expected = owned ? one : before;
                            if (alone.back[k] != expected.back[k] || alone.depth[k] != expected.depth[k] ||
                                alone.stencil[k] != expected.stencil[k]) {
                                FAIL() << name << (general ? " (general)" : "") << ": band " << band << " of " << bands
                                       << " at frame " << x << ", " << y << (owned ? " (owned)" : " (not owned)");
                            }
                        }
                    }
                }
                // All bands one after the other on the same memories.
                Sentinel();
                // The rows of the bands do not overlap, so no pixel is blended or tested twice and
                // the result must equal the single pipe's, whichever band goes first.
                for (int band = 0; band < bands; ++band) {
                    DrawAll(state, band, bands);
                }
                EXPECT_EQ(Difference(one, Shot()), "") << name << ", " << bands << " bands together";
            }
        }
    }
    sim::fw::UseGeneralFragmentPath(false);
}

// Triangles of a pixel or two at sub-pixel positions, some covering no pixel centre at all: a
// processor skips the set-up of a triangle none of whose rows it walks, so each band alone and
// each scissor box must still give exactly one whole pipe's pixels on the rows and columns it
// takes, and the sentinel everywhere else.
TEST_F(Banded, TinyTrianglesGiveOnePipesPixelsOnEachBandAndInsideEachScissorBox)
{
    // Corner offsets from a grid point: legs of 0.3 to 2.6 pixels, both windings, tall and flat.
    const float shapes[][6] = {
        {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f},   {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f},
        {0.1f, 0.2f, 2.6f, 0.4f, 0.3f, 2.1f},   {0.0f, 0.0f, 0.3f, 0.1f, 0.1f, 0.3f},
        {0.5f, 0.0f, 1.5f, 0.9f, -0.4f, 1.2f},  {0.0f, 0.0f, 2.0f, 0.25f, 1.0f, 0.5f},
        {0.0f, 0.0f, 0.25f, 2.5f, -0.25f, 1.0f}, {1.0f, 1.0f, 0.0f, 0.0f, 2.0f, 0.0f},
    };
    const float fractions[] = {0.0f, 0.25f, 0.5f, 0.49f, 0.51f, 0.75f, 0.999f};
    auto draw = [&](sim::fw::ChannelState& state, int band, int bands) {
        sim::fw::Pipe pipe = BandPipe(state, band, bands);
        float flat[4] = {0, 0, 0, 0};
        sim::fw::RasterSetup setup{&pipe, &state, true, false, {0, 0, 0, 0}, flat, nullptr};
        auto v = [](float x, float y, float r, float g) {
            return sim::fw::RasterVertex{x + sim::kWindowBias, y + sim::kWindowBias, 0, {r, g, 90, 255}, 0, {0, 0, 1}};
        };
        int k = 0;
        for (const auto& shape : shapes) {
            for (float fx : fractions) {
                for (float fy : fractions) {
                    // A grid of cells 4 pixels wide and 6.6 high over the window, some cut by its edges.
                    float x = (float)(k % 31) * 4.0f - 2.0f + fx, y = (float)(k / 31) * 6.6f - 1.0f + fy;
                    float r = (float)(k * 37 % 256), g = (float)(k * 11 % 256);
                    sim::fw::FillTriangle(setup, v(x + shape[0], y + shape[1], r, g),
                                          v(x + shape[2], y + shape[3], g, r),
                                          v(x + shape[4], y + shape[5], 255 - r, 255 - g), 0);
                    ++k;
                }
            }
        }
    };
    sim::fw::ChannelState plain;
    Sentinel();
    Snapshot before = Shot();
    draw(plain, 0, 1);
    Snapshot one = Shot();
    ASSERT_NE(Difference(before, one), "");
    // Scissor boxes in window coordinates (x, y, width, height); the first is the whole window.
    const int boxes[][4] = {{0, 0, 120, 83}, {3, 2, 50, 1}, {17, 40, 1, 30}, {0, 81, 120, 2}, {61, 7, 33, 13}};
    for (const auto& box : boxes) {
        for (int bands = 1; bands <= 4; ++bands) {
            for (int band = 0; band < bands; ++band) {
                sim::fw::ChannelState state;
                state.enables |= 1ull << GpCapScissorTest;
                std::copy(box, box + 4, state.scissor);
                state.scissorSet = true;
                Sentinel();
                draw(state, band, bands);
                Snapshot alone = Shot();
                for (int y = 990; y < 1100; ++y) {
                    // Window row of frame row y (the window's rows count up from its bottom).
                    int wy = 1000 + 83 - 1 - y;
                    bool rowTaken = y >= 1000 && y < 1083 && y % bands == band && wy >= box[1] && wy < box[1] + box[3];
                    for (int x = 30; x < 170; ++x) {
                        int wx = x - 40;
                        bool taken = rowTaken && wx >= box[0] && wx < box[0] + box[2];
                        std::size_t at = (std::size_t)(y - 990) * 140 + (std::size_t)(x - 30);
                        ASSERT_EQ(alone.back[at], (taken ? one : before).back[at])
                            << "box " << box[0] << ", " << box[1] << ", " << box[2] << ", " << box[3] << ", band "
                            << band << " of " << bands << " at frame " << x << ", " << y;
                    }
                }
            }
        }
    }
}

// The depth test and blending states the writers' tests run through.
std::function<void(sim::fw::ChannelState&)> DepthState(uint32_t func, bool write)
{
    return [func, write](sim::fw::ChannelState& s) {
        s.enables |= 1ull << GpCapDepthTest;
        s.depthFunc = func;
        s.depthMask = write;
    };
}
std::function<void(sim::fw::ChannelState&)> BlendState(uint32_t src, uint32_t dst)
{
    return [src, dst](sim::fw::ChannelState& s) {
        s.enables |= 1ull << GpCapBlend;
        s.blendSrc = src;
        s.blendDst = dst;
    };
}

// Triangles of about a pixel, most with a span of one pixel or none, which go to the pipe's
// fragment writer on their own: the same bytes as through the general routine, in both colour
// buffers, for the writers' kinds of depth test, blending and masks, smooth and flat, with colours
// outside [0, 255] and between its steps, and depths crossing those already there. The third way
// is a pipe made by hand (no writer chosen with it), which chooses for each triangle.
TEST_F(Banded, OnePixelSpansGiveTheGeneralRoutinesBytes)
{
    using State = std::function<void(sim::fw::ChannelState&)>;
    auto depth = &DepthState;
    auto blend = &BlendState;
    auto mask = [](sim::fw::ChannelState& s) { s.colourMask = 0xF0FF00F0u; };
    const std::vector<std::pair<std::string, State>> states = {
        {"plain", [](sim::fw::ChannelState&) {}},
        {"masked", mask},
        {"blend source alpha", blend(4, 5)},
        {"blend other factors, masked",
         [&](sim::fw::ChannelState& s) {
             blend(2, 7)(s);
             mask(s);
         }},
        {"depth less", depth(1, true)},
        {"depth less or equal, blend source alpha",
         [&](sim::fw::ChannelState& s) {
             depth(3, true)(s);
             blend(4, 5)(s);
         }},
        {"depth greater, no write", depth(4, false)},
    };
    const float shapes[][6] = {
        {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f},  {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f},
        {0.1f, 0.2f, 2.6f, 0.4f, 0.3f, 0.9f},  {0.0f, 0.0f, 0.3f, 0.1f, 0.1f, 0.3f},
        {0.5f, 0.0f, 1.5f, 0.9f, -0.4f, 0.6f}, {0.0f, 0.0f, 2.0f, 0.25f, 1.0f, 0.5f},
    };
    const float fractions[] = {0.0f, 0.25f, 0.49f, 0.5f, 0.51f, 0.999f};
    enum Way { General, Chosen, ByHand };
    auto draw = [&](sim::fw::ChannelState& state, bool smooth, Way way) {
        sim::fw::UseGeneralFragmentPath(way == General);
        sim::fw::Pipe pipe = BandPipe(state, 0, 1);
        sim::fw::UseGeneralFragmentPath(false);
        if (way == ByHand) {
            pipe.writer = -1;
        }
        float flat[4] = {300.0f, 99.6f, -20.0f, 140.4f};
        sim::fw::RasterSetup setup{&pipe, &state, smooth, false, {0, 0, 0, 0}, flat, nullptr};
        auto v = [](float x, float y, float z, float r, float g, float b, float a) {
            return sim::fw::RasterVertex{x + sim::kWindowBias, y + sim::kWindowBias, z, {r, g, b, a}, 0, {0, 0, 1}};
        };
        int k = 0;
        // Twice over the same cells, the second time at other depths and colours.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& shape : shapes) {
                for (float fx : fractions) {
                    for (float fy : fractions) {
                        float x = (float)(k % 36) * 3.3f - 1.0f + fx, y = (float)(k / 36 % 12) * 6.7f - 0.5f + fy;
                        float r = (float)(k * 37 % 300) - 20.0f, g = (float)(k * 11 % 256) + 0.5f;
                        float z = (float)((k * 293003) % 17000000) - 400000.0f;
                        sim::fw::FillTriangle(setup, v(x + shape[0], y + shape[1], z, r, g, 127.5f, 255 - r),
                                              v(x + shape[2], y + shape[3], z + 90000.0f, g, r, -3, 128.49f),
                                              v(x + shape[4], y + shape[5], z - 70000.0f, 255 - r, 255 - g, 270, r),
                                              0);
                        ++k;
                    }
                }
            }
        }
    };
    for (const auto& [name, set] : states) {
        for (bool smooth : {true, false}) {
            Snapshot pictures[3];
            for (Way way : {General, Chosen, ByHand}) {
                sim::fw::ChannelState state;
                set(state);
                state.drawSelect = sim::fw::DrawBoth;
                sentinelBoth();
                Snapshot before = Shot();
                before.front = front();
                draw(state, smooth, way);
                pictures[way] = Shot();
                pictures[way].front = front();
                ASSERT_NE(Difference(before, pictures[way]), "") << name;
            }
            EXPECT_EQ(Difference(pictures[General], pictures[Chosen]), "") << name << (smooth ? "" : ", flat");
            EXPECT_EQ(Difference(pictures[General], pictures[ByHand]), "") << name << (smooth ? "" : ", flat")
                                                                           << ", pipe made by hand";
        }
    }
}

// The set-up stops before the gradients for a triangle whose walk would find no span. Against
// the set-up that walks every triangle: tiny triangles at sub-pixel offsets, with corners and
// edges exactly on pixel centres (where the top-left rule decides), slivers, triangles with a
// flat top or bottom, degenerate ones and ones far larger than the window, with and without
// bands and a scissor box. Blending adds every triangle's colour, so no pixel of one can hide
// behind another's. A triangle of one row with a span is drawn without the walk's loop, so each
// case runs both with the span loops and (an alpha test that passes every fragment) without.
TEST_F(Banded, TrianglesWithoutSpansGiveTheFullSetUpsPixels)
{
    // Corner offsets from a grid point.
    const float shapes[][6] = {
        {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f},        {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f},
        {0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 1.5f},        {0.5f, 0.5f, 0.5f, 1.5f, 1.5f, 1.5f},
        {0.0f, 0.5f, 1.0f, 0.5f, 0.5f, 1.0f},        {0.5f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f},
        {0.1f, 0.2f, 0.6f, 0.4f, 0.3f, 0.7f},        {0.0f, 0.0f, 0.3f, 0.1f, 0.1f, 0.3f},
        {0.5f, 0.0f, 1.5f, 0.9f, -0.4f, 1.2f},       {0.0f, 0.0f, 2.0f, 0.25f, 1.0f, 0.5f},
        {0.0f, 0.0f, 0.25f, 2.5f, -0.25f, 1.0f},     {0.0f, 0.0f, 0.05f, 3.0f, 0.1f, 0.0f},
        {0.0f, 0.0f, 3.0f, 0.05f, 0.0f, 0.1f},       {0.5f, 0.5f, 1.5f, 0.5f, 2.5f, 0.5f},
        {0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 2.0f},        {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f},
        {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},        {0.0f, 0.5f, 0.999f, 0.5f, 0.5f, 0.5001f},
        {-40.0f, -30.0f, 200.0f, 10.0f, 3.0f, 150.0f}, {1e6f, 1.0f, -1e6f, 1.5f, 0.0f, 2.5f},
        // A row above the middle vertex without a span and one below it with a span, the long
        // edge on either side.
        {0.7f, 0.1f, 1.9f, 0.9f, 0.0f, 2.9f},        {0.7f, 0.1f, -0.5f, 0.9f, 1.4f, 2.9f},
        {0.2f, 0.0f, 0.4f, 1.6f, 0.1f, 5.9f},        {0.4f, 0.0f, 0.2f, 1.6f, 0.9f, 5.9f},
    };
    const float fractions[] = {0.0f, 0.25f, 0.5f, 0.49f, 0.51f, 0.999f};
    auto draw = [&](sim::fw::ChannelState& state, int band, int bands, bool smooth) {
        sim::fw::Pipe pipe = BandPipe(state, band, bands);
        float flat[4] = {3, 5, 7, 0};
        sim::fw::RasterSetup setup{&pipe, &state, smooth, false, {0, 0, 0, 0}, flat, nullptr};
        auto v = [](float x, float y, float r, float g) {
            return sim::fw::RasterVertex{x + sim::kWindowBias, y + sim::kWindowBias, 0, {r, g, 3, 0}, 0, {0, 0, 1}};
        };
        int k = 0;
        for (const auto& shape : shapes) {
            for (float fx : fractions) {
                for (float fy : fractions) {
                    // Cells 4 pixels wide and 3.3 high over the window, some cut by its edges.
                    float x = (float)(k % 31) * 4.0f - 2.0f + fx, y = (float)(k / 31 % 27) * 3.3f - 1.0f + fy;
                    float r = (float)(k % 5 + 1), g = (float)(k % 3 + 1);
                    // Both windings and every order of the corners.
                    int first = k % 3;
                    sim::fw::RasterVertex c[3] = {v(x + shape[0], y + shape[1], r, g), v(x + shape[2], y + shape[3], g, r),
                                                  v(x + shape[4], y + shape[5], 2, 2)};
                    if (k % 2) {
                        std::swap(c[1], c[2]);
                    }
                    sim::fw::FillTriangle(setup, c[first], c[(first + 1) % 3], c[(first + 2) % 3], 0);
                    ++k;
                }
            }
        }
    };
    const int boxes[][4] = {{0, 0, 120, 83}, {3, 2, 50, 1}, {17, 40, 1, 30}, {61, 7, 33, 13}};
    for (const auto& box : boxes) {
        for (int bands : {1, 3}) {
            for (bool smooth : {true, false}) {
                for (bool spanLoops : {true, false}) {
                    Snapshot shots[2];
                    for (bool full : {true, false}) {
                        sim::fw::UseGeneralTriangleSetUp(full);
                        Sentinel();
                        Snapshot before = Shot();
                        for (int band = 0; band < bands; ++band) {
                            sim::fw::ChannelState state;
                            state.enables |= 1ull << GpCapScissorTest | 1ull << GpCapBlend;
                            if (!spanLoops) {
                                state.enables |= 1ull << GpCapAlphaTest;
                            }
                            state.blendSrc = 1;
                            state.blendDst = 1;
                            std::copy(box, box + 4, state.scissor);
                            state.scissorSet = true;
                            draw(state, band, bands, smooth);
                        }
                        shots[full] = Shot();
                        ASSERT_NE(Difference(before, shots[full]), "");
                    }
                    sim::fw::UseGeneralTriangleSetUp(false);
                    EXPECT_EQ(Difference(shots[1], shots[0]), "")
                        << "box " << box[0] << ", " << box[1] << ", " << box[2] << ", " << box[3] << ", " << bands
                        << " bands" << (smooth ? ", smooth" : ", flat") << (spanLoops ? "" : ", no span loops");
                }
            }
        }
    }
}

// The set-up works out a smooth triangle's colour gradients four at a time; the general set-up
// one value at a time. Seeded triangles of one to forty pixels across with colours anywhere in
// [0, 255], each drawn alone on the sentinel, give the same bytes both ways.
TEST_F(Banded, SmoothTrianglesGiveTheGeneralSetUpsColours)
{
    uint32_t seed = 12345;
    auto next = [&seed](float range) {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) / 16777216.0f * range;
    };
    sim::fw::ChannelState state;
    sim::fw::Pipe pipe = BandPipe(state, 0, 1);
    float flat[4] = {3, 5, 7, 0};
    sim::fw::RasterSetup setup{&pipe, &state, true, false, {0, 0, 0, 0}, flat, nullptr};
    for (int k = 0; k < 400; ++k) {
        float size = 1.0f + next(39.0f), x = next(100.0f), y = next(70.0f);
        sim::fw::RasterVertex c[3];
        for (auto& v : c) {
            v = sim::fw::RasterVertex{x + next(size) + sim::kWindowBias, y + next(size) + sim::kWindowBias, next(1e6f),
                                      {next(255.0f), next(255.0f), next(255.0f), next(255.0f)}, 0, {0, 0, 1}};
        }
        Snapshot shots[2];
        for (bool full : {true, false}) {
            sim::fw::UseGeneralTriangleSetUp(full);
            Sentinel();
            sim::fw::FillTriangle(setup, c[0], c[1], c[2], 0);
            shots[full] = Shot();
        }
        sim::fw::UseGeneralTriangleSetUp(false);
        ASSERT_EQ(Difference(shots[1], shots[0]), "") << "triangle " << k;
    }
}

// A triangle with a corner whose x, y or z is NaN or infinite draws nothing (its pixels are
// undefined); one whose first colour value is NaN is still drawn, as its position is finite.
TEST_F(Banded, ATriangleWithANonFiniteCornerDrawsNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    sim::fw::ChannelState state;
    sim::fw::Pipe pipe = BandPipe(state, 0, 1);
    float flat[4] = {3, 5, 7, 0};
    sim::fw::RasterSetup setup{&pipe, &state, true, false, {0, 0, 0, 0}, flat, nullptr};
    auto corners = [](sim::fw::RasterVertex c[3]) {
        const float at[3][2] = {{2.5f, 1.5f}, {60.0f, 4.0f}, {20.0f, 50.0f}};
        for (int i = 0; i < 3; ++i) {
            c[i] = sim::fw::RasterVertex{at[i][0] + sim::kWindowBias, at[i][1] + sim::kWindowBias, 1000, {9, 8, 7, 6},
                                         0, {0, 0, 1}};
        }
    };
    for (int corner = 0; corner < 3; ++corner) {
        for (int coordinate = 0; coordinate < 4; ++coordinate) {
            for (float bad : {nan, inf, -inf}) {
                sim::fw::RasterVertex c[3];
                corners(c);
                float* target[4] = {&c[corner].x, &c[corner].y, &c[corner].z, &c[corner].colour[0]};
                *target[coordinate] = bad;
                Sentinel();
                Snapshot before = Shot();
                sim::fw::FillTriangle(setup, c[0], c[1], c[2], 0);
                bool drawn = Difference(before, Shot()) != "";
                EXPECT_EQ(drawn, coordinate == 3)
                    << "corner " << corner << ", coordinate " << coordinate << ", value " << bad;
            }
        }
    }
}

// The span loops made for triangles without stipple, texture or fog against the general span
// routine: every writer's state, smooth and flat, spans of 1 to 17 pixels cut by the clip
// rectangle at either end, depths inside and beyond the depth range, colours beyond [0, 255],
// one and two colour buffers, with and without alpha, with one pipe and with several bands.
TEST_F(Banded, SpanLoopsGiveTheGeneralRoutinesBytes)
{
    using State = std::function<void(sim::fw::ChannelState&)>;
    auto depth = &DepthState;
    auto blend = &BlendState;
    auto both = [](State a, State b) {
        return [a, b](sim::fw::ChannelState& s) {
            a(s);
            b(s);
        };
    };
    auto mask = [](sim::fw::ChannelState& s) { s.colourMask = 0xF0FF00F0u; };
    std::vector<std::pair<std::string, State>> states = {
        {"plain", [](sim::fw::ChannelState&) {}},
        {"masked", mask},
        {"blend source alpha", blend(4, 5)},
        {"blend source alpha, masked", both(blend(4, 5), mask)},
        {"blend other factors", blend(2, 7)},
        {"blend other factors, masked", both(blend(8, 3), mask)},
    };
    for (uint32_t func : {1u, 3u, 4u, 7u}) {
        for (bool write : {true, false}) {
            std::string name = "depth " + std::to_string(func) + (write ? "" : ", no write");
            states.push_back({name, depth(func, write)});
            states.push_back({name + ", blend source alpha", both(depth(func, write), blend(4, 5))});
            states.push_back(
                {name + ", blend other factors, masked", both(both(depth(func, write), blend(6, 3)), mask)});
        }
    }
    // The triangles: rows of 1 to 17 pixels, meeting the clip rectangle's left and right edges
    // (the window's, or the scissor box's) and the frame inside.
    auto draw = [&](sim::fw::ChannelState& state, int band, int bands, bool smooth) {
        sim::fw::Pipe pipe = BandPipe(state, band, bands);
        float flat[4] = {300.0f, 99.6f, -20.0f, 140.4f};
        sim::fw::RasterSetup setup{&pipe, &state, smooth, false, {0, 0, 0, 0}, flat, nullptr};
        auto v = [](float x, float y, float z, float r, float g, float b, float a) {
            return sim::fw::RasterVertex{x + sim::kWindowBias, y + sim::kWindowBias, z, {r, g, b, a}, 0, {0, 0, 1}};
        };
        for (int width = 1; width <= 17; ++width) {
            for (float x : {-8.3f, 50.2f, 112.6f}) {
                float y = (float)(width * 4 % 70) + 0.4f, w = (float)width;
                // Depths from below 0 to beyond the depth range on some, inside it on others.
                float z0 = x < 0 ? -3000000.0f : 2000000.0f, z1 = x > 100 ? 20000000.0f : 9000000.0f;
                sim::fw::FillTriangle(setup, v(x, y, z0, -30, 128, 255, 10),
                                      v(x + w + 0.7f, y + 9.5f, z1, 270, 0.4f, 90, 250),
                                      v(x + 0.2f, y + 9.9f, 5000000, 30, 300, 128.5f, 127.5f), 0);
                sim::fw::FillTriangle(setup, v(x + w, y + 1.0f, z1, 1, 2, 250, 200),
                                      v(x + 2 * w, y + 6.6f, z0, 255, 80, 0, 30),
                                      v(x, y + 6.3f, 1000, 90, 90, 90, 90), 2);
            }
        }
        // Tall ones with long rows of different lengths, starting at different columns: whole runs
        // of four rows at once, and what is left of each row after the four's common length. The
        // first has depths below 0 and beyond the range, and comes twice, the second time on
        // depths equal to its own.
        for (float r : {250.0f, 20.0f}) {
            sim::fw::FillTriangle(setup, v(-5.5f, 3.3f, -4000000, r, 10, 128, 240),
                                  v(90.4f, 20.1f, 20000000, 0, 255, r, 1), v(20.2f, 66.8f, 7000000, 128, r, 260, 128),
                                  0);
        }
        sim::fw::FillTriangle(setup, v(60.1f, 40.6f, 4000000, 17, 200, 90, 100),
                              v(140.7f, 44.2f, -200000, 255, 255, 255, 255), v(100.3f, 79.5f, 9000000, 0, 0, 0, 0),
                              0);
    };
    auto shot = [&] {
        Snapshot s = Shot();
        s.front.clear();
        for (int y = 990; y < 1100; ++y) {
            for (int x = 30; x < 170; ++x) {
                s.front.push_back(memories_.front[sim::FrameMemories::Index(x, y)]);
            }
        }
        return s;
    };
    auto sentinel = [&] {
        Sentinel();
        for (int y = 990; y < 1100; ++y) {
            for (int x = 30; x < 170; ++x) {
                std::size_t at = sim::FrameMemories::Index(x, y);
                memories_.front[at] = memories_.back[at] ^ 0x33CC55AAu;
            }
        }
    };
    // The general routine, the span loops, and the 256-bit and 512-bit span loops where the
    // processor has them.
    bool wide = sim::fw::UseWideSpanLoops(true), four = sim::fw::UseFourRowSpanLoops(true);
    const char* wayNames[4] = {"", "", ", wide loops", ", four-row loops"};
    std::vector<int> ways = {0, 1};
    if (wide) {
        ways.push_back(2);
    }
    if (four) {
        ways.push_back(3);
    }
    for (auto& [name, set] : states) {
        for (int variant = 0; variant < 4; ++variant) {
            bool smooth = variant % 2 == 0;
            window_.alphaBits = variant < 2 ? 8 : 0;
            for (bool scissor : {false, true}) {
                for (int bands = 1; bands <= 3; ++bands) {
                    Snapshot pictures[4];
                    for (int way : ways) {
                        sim::fw::UseGeneralFragmentPath(way == 0);
                        sim::fw::UseWideSpanLoops(way >= 2);
                        sim::fw::UseFourRowSpanLoops(way == 3);
                        sim::fw::ChannelState state;
                        set(state);
                        state.drawSelect = variant == 1 ? sim::fw::DrawBoth : sim::fw::DrawBack;
                        if (scissor) {
                            state.enables |= 1ull << GpCapScissorTest;
                            state.scissor[0] = 3;
                            state.scissor[1] = 2;
                            state.scissor[2] = 111;
                            state.scissor[3] = 70;
                            state.scissorSet = true;
                        }
                        sentinel();
                        for (int band = 0; band < bands; ++band) {
                            draw(state, band, bands, smooth);
                        }
                        pictures[way] = shot();
                    }
                    for (std::size_t k = 1; k < ways.size(); ++k) {
                        int way = ways[k];
                        EXPECT_EQ(Difference(pictures[0], pictures[way]), "")
                            << name << (smooth ? ", smooth" : ", flat") << (variant == 1 ? ", both buffers" : "")
                            << (variant >= 2 ? ", no alpha" : "") << (scissor ? ", scissor" : "") << ", " << bands
                            << " bands" << wayNames[way];
                    }
                }
            }
        }
    }
    sim::fw::UseGeneralFragmentPath(false);
    sim::fw::UseWideSpanLoops(true);
    sim::fw::UseFourRowSpanLoops(true);
    window_.alphaBits = 8;
}

// Clears of every width from 0 to 40 pixels and several left edges (the row fills store several
// words at once, then the rest one by one), with full and partial colour and stencil masks, with
// one pipe and in bands: each pixel inside the box takes the masked value, nothing outside the
// box or on another band's rows changes.
TEST_F(Banded, ClearsWriteEveryPixelOfTheBoxAndNothingElse)
{
    struct Masks {
        uint32_t colour;
        uint8_t stencil;
    };
    for (Masks masks : {Masks{0xFFFFFFFFu, 0xFF}, Masks{0x00FF00F0u, 0x3C}}) {
        for (int bands = 1; bands <= 3; bands += 2) {
            for (int left : {0, 1, 3, 5}) {
                for (int width = 0; width <= 40; ++width) {
                    sim::fw::ChannelState state;
                    state.enables |= 1ull << GpCapScissorTest;
                    state.scissor[0] = left;
                    state.scissor[1] = 10;
                    state.scissor[2] = width;
                    state.scissor[3] = 7;
                    state.scissorSet = true;
                    state.drawSelect = sim::fw::DrawBoth;
                    state.colourMask = masks.colour;
                    sim::fw::Pipe pipe;
                    sim::fw::ClearWork work;
                    sentinelBoth();
                    Snapshot before = Shot();
                    std::vector<uint32_t> frontBefore = front();
                    for (int band = 0; band < bands; ++band) {
                        sim::fw::PrepareClear(state, window_, memories_, 1, &pipe, &work);
                        work = {0x8123A5C7u, 0x00ABCDEFu, 0x5A, masks.stencil, true, true, true};
                        pipe.band = band;
                        pipe.bands = bands;
                        sim::fw::ClearRows(pipe, work);
                    }
                    Snapshot after = Shot();
                    std::vector<uint32_t> frontAfter = front();
                    std::string what = "width " + std::to_string(width) + " from " + std::to_string(left) + ", " +
                                       std::to_string(bands) + " bands, colour mask " + std::to_string(masks.colour);
                    for (int y = 990; y < 1100; ++y) {
                        for (int x = 30; x < 170; ++x) {
                            std::size_t k = (std::size_t)(y - 990) * 140 + (std::size_t)(x - 30);
                            // Window row r (from the bottom) is frame row 1000 + 82 - r.
                            int wx = x - window_.x, wy = window_.y + window_.height - 1 - y;
                            bool inside = wx >= left && wx < left + width && wy >= 10 && wy < 17;
                            uint32_t colour = inside ? (0x8123A5C7u & masks.colour) | (before.back[k] & ~masks.colour)
                                                     : before.back[k];
                            uint32_t frontColour = inside ? (0x8123A5C7u & masks.colour) |
                                                                (frontBefore[k] & ~masks.colour)
                                                          : frontBefore[k];
                            uint32_t depth = inside ? 0x00ABCDEFu : before.depth[k];
                            uint8_t stencil = inside ? (uint8_t)((0x5A & masks.stencil) |
                                                                 (before.stencil[k] & ~masks.stencil))
                                                     : before.stencil[k];
                            if (after.back[k] != colour || frontAfter[k] != frontColour ||
                                after.depth[k] != depth || after.stencil[k] != stencil) {
                                FAIL() << what << ": frame pixel " << x << ", " << y
                                       << (inside ? " (inside)" : " (outside)");
                            }
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace boardtest
