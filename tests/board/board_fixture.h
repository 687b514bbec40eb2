// A board with the firmware model installed, a SharedArea of its own and one fixed drawable per
// channel, fed with hand-built command buffers.
#ifndef QX4R_TESTS_BOARD_FIXTURE_H
#define QX4R_TESTS_BOARD_FIXTURE_H

#include <bit>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "escape.h"
#include "gp_commands.h"
#include "sim/board/board.h"
#include "sim/board/firmware.h"

namespace boardtest {

inline uint32_t Fl(float value)
{
    return std::bit_cast<uint32_t>(value);
}

inline float AsFloat(uint32_t word)
{
    return std::bit_cast<float>(word);
}

// Packed position of a host fragment or span: window x low, y high (bias already removed).
inline uint32_t Pos(int x, int y)
{
    return ((uint32_t)x & 0xFFFF) | ((uint32_t)y & 0xFFFF) << 16;
}

// A command stream for one channel.
class Stream {
public:
    explicit Stream(uint32_t channel = 1) : channel_(channel) {}
    Stream& Add(uint32_t code, std::initializer_list<uint32_t> data)
    {
        words_.push_back(GpMakeHeader(channel_, (uint32_t)data.size(), code));
        words_.insert(words_.end(), data.begin(), data.end());
        return *this;
    }
    Stream& Raw(uint32_t word)
    {
        words_.push_back(word);
        return *this;
    }
    Stream& Channel(uint32_t channel)
    {
        channel_ = channel;
        return *this;
    }
    // Common commands.
    Stream& Enable(uint32_t cap, bool on = true) { return Add(GpCode_Enable, {cap, on ? 1u : 0u}); }
    Stream& Matrix(uint32_t firstCode, uint32_t secondCode, const float m[16])
    {
        // Rows i = m[i], m[4+i], m[8+i], m[12+i].
        std::vector<uint32_t> rows;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                rows.push_back(Fl(m[c * 4 + r]));
            }
        }
        words_.push_back(GpMakeHeader(channel_, 8, firstCode));
        words_.insert(words_.end(), rows.begin(), rows.begin() + 8);
        words_.push_back(GpMakeHeader(channel_, 8, secondCode));
        words_.insert(words_.end(), rows.begin() + 8, rows.end());
        return *this;
    }
    // Window coordinates map 1:1 to object x, y: viewport of the whole window and an
    // orthographic projection onto it; z in [-1, 1] maps to depth [0, 1] reversed (z = -1 near).
    Stream& PixelSpace(int width, int height)
    {
        float p[16] = {2.0f / width, 0, 0, 0, 0, 2.0f / height, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
        Add(GpCode_Viewport, {0, 0, (uint32_t)width, (uint32_t)height});
        return Matrix(GpCode_SecondMatrixRows01, GpCode_SecondMatrixRows23, p);
    }
    Stream& Colour(float r, float g, float b, float a = 1)
    {
        return Add(GpCode_Color4, {Fl(b), Fl(g), Fl(r), Fl(a)});
    }
    Stream& V2(float x, float y) { return Add(GpCode_Vertex2, {Fl(x), Fl(y)}); }
    Stream& V3(float x, float y, float z) { return Add(GpCode_Vertex3, {Fl(x), Fl(y), Fl(z)}); }
    Stream& Begin(uint32_t code) { return Add(GpCode_Begin, {code}); }
    Stream& End() { return Add(GpCode_End, {0}); }
    Stream& ClearColour(float r, float g, float b, float a)
    {
        return Add(GpCode_ClearColor, {Fl(b), Fl(g), Fl(r), Fl(a)});
    }
    Stream& Fragment(int x, int y, uint32_t z, float r, float g, float b, float a)
    {
        return Add(GpCode_Fragment, {Pos(x, y), z, Fl(b), Fl(g), Fl(r), Fl(a)});
    }
    const std::vector<uint32_t>& words() const { return words_; }

private:
    uint32_t channel_;
    std::vector<uint32_t> words_;
};

class BoardTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 32;
    static constexpr int kHeight = 24;
    static constexpr int kOriginX = 100;
    static constexpr int kOriginY = 60;

    void SetUp() override
    {
        shared_.assign(8192 / 4, 0);
        board_.SetCompletionWords(shared_.data() + QX4R_COMPLETION_OFFSET / 4);
        board_.SetReadBackBlocks(shared_.data() + 4096 / 4);
        board_.SetExecutor(&firmware_);
        board_.Start();
        for (uint32_t channel = 0; channel < 32; ++channel) {
            firmware_.SetChannelWindow(channel, Window());
        }
    }

    void TearDown() override
    {
        board_.Stop();
        board_.SetExecutor(nullptr);
    }

    static sim::ChannelWindow Window(bool doubleBuffered = true)
    {
        sim::ChannelWindow w;
        w.valid = true;
        w.x = kOriginX;
        w.y = kOriginY;
        w.width = kWidth;
        w.height = kHeight;
        w.doubleBuffered = doubleBuffered;
        return w;
    }

    // Runs the stream to its end (the busy word cleared).
    void Run(const Stream& stream)
    {
        buffers_.emplace_back(stream.words());
        std::vector<uint32_t>& buffer = buffers_.back();
        board_.WaitFor(board_.SubmitBuffer(buffer.data(), (uint32_t)buffer.size()));
    }

    uint32_t Completion(uint32_t channel) const
    {
        return shared_[QX4R_COMPLETION_OFFSET / 4 + channel];
    }
    void ClearCompletion() { std::fill(shared_.begin() + QX4R_COMPLETION_OFFSET / 4, shared_.begin() + 1024, 0); }
    // Result word i of a channel's read-back block (results start at the block's second word).
    uint32_t Result(uint32_t channel, int i) const { return shared_[4096 / 4 + channel * 32 + 1 + i]; }
    float ResultF(uint32_t channel, int i) const { return AsFloat(Result(channel, i)); }

    // Window coordinates (GL, from the bottom) to the frame memories.
    uint32_t Pixel(int x, int y, sim::FrameBuffer buffer = sim::FrameBuffer::Back)
    {
        uint32_t value = 0;
        board_.Run([&](sim::FrameMemories& m) {
            value = m.Colour(buffer)[sim::FrameMemories::Index(kOriginX + x, kOriginY + kHeight - 1 - y)];
        });
        return value;
    }
    uint32_t Depth(int x, int y)
    {
        uint32_t value = 0;
        board_.Run([&](sim::FrameMemories& m) {
            value = m.depth[sim::FrameMemories::Index(kOriginX + x, kOriginY + kHeight - 1 - y)];
        });
        return value;
    }
    uint8_t Stencil(int x, int y)
    {
        uint8_t value = 0;
        board_.Run([&](sim::FrameMemories& m) {
            value = m.stencil[sim::FrameMemories::Index(kOriginX + x, kOriginY + kHeight - 1 - y)];
        });
        return value;
    }
    // The window's pixels equal to `value`, as (x, y) pairs from the bottom row.
    std::vector<std::pair<int, int>> PixelsEqual(uint32_t value, sim::FrameBuffer buffer = sim::FrameBuffer::Back)
    {
        std::vector<std::pair<int, int>> found;
        board_.Run([&](sim::FrameMemories& m) {
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    if (m.Colour(buffer)[sim::FrameMemories::Index(kOriginX + x, kOriginY + kHeight - 1 - y)] ==
                        value) {
                        found.emplace_back(x, y);
                    }
                }
            }
        });
        return found;
    }

    std::vector<uint32_t> shared_;
    sim::Board board_;
    sim::FirmwareExecutor firmware_;
    std::vector<std::vector<uint32_t>> buffers_;
};

constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

}  // namespace boardtest

#endif
