// Bitmaps of display lists in the board's bitmap cache: what a compiled glBitmap records and
// loads, what calling it sends, when the whole bitmap is kept instead, and what the board
// draws from a slot.
#include "list_fixture.h"

#include "icd/frame/context_bits.h"

namespace {

uint32_t F(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

class CachedBitmapTest : public ListTest {
protected:
    // Window coordinates as object coordinates, so raster positions are where they are put.
    void BindWindow()
    {
        BindClean();
        if (HasFatalFailure()) return;
        Gl().MatrixMode(GL_PROJECTION);
        Gl().LoadIdentity();
        Gl().Ortho(0.0, 320.0, 0.0, 240.0, -1.0, 1.0);
        Gl().MatrixMode(GL_MODELVIEW);
        Gl().LoadIdentity();
        Mark();
    }

    // A bitmap of w x h whose row r is the byte pattern 0x80 >> (r % 8) repeated; rows of
    // (w + 7) / 8 bytes (unpack alignment 1).
    static std::vector<GLubyte> Bits(int w, int h)
    {
        int rowBytes = (w + 7) / 8;
        std::vector<GLubyte> bits((size_t)rowBytes * h);
        for (int r = 0; r < h; ++r) {
            for (int b = 0; b < rowBytes; ++b) bits[(size_t)r * rowBytes + b] = (GLubyte)((0x80u >> (r % 8)) | (b & 1));
        }
        return bits;
    }

    // The data word of row r of Bits(w, h), as the GP takes it: bits past the width are not
    // the bitmap's and arrive clear.
    static uint32_t RowWord(int w, int r)
    {
        int rowBytes = (w + 7) / 8;
        uint32_t word = 0;
        for (int b = 0; b < rowBytes && b < 4; ++b) word |= (uint32_t)((0x80u >> (r % 8)) | (b & 1)) << (24 - 8 * b);
        return w >= 32 ? word : word & ~(0xFFFFFFFFu >> w);
    }

    void CompileBitmap(GLuint name, int w, int h, const GLubyte* bits, GLenum mode = GL_COMPILE)
    {
        Gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        Compile(name, [&] { Gl().Bitmap(w, h, 1.5f, 2.0f, 7.0f, -1.0f, bits); }, mode);
        Gl().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }

    // The data words of the pieces after the load's ListBitmap, for the piece and close codes.
    static std::vector<uint32_t> PieceWords(const std::vector<Command>& commands, uint32_t piece, uint32_t close)
    {
        std::vector<uint32_t> words;
        for (const Command& c : commands) {
            if (c.code == piece) {
                EXPECT_EQ(8u, c.data.size());
                words.insert(words.end(), c.data.begin(), c.data.end());
            } else if (c.code == close) {
                EXPECT_EQ(c.data.size(), c.data.at(0) + 1u) << "closing piece count";
                words.insert(words.end(), c.data.begin() + 1, c.data.end());
            }
        }
        return words;
    }
};

TEST_F(CachedBitmapTest, ASmallBitmapTakesASmallSlotAndRecordsOnlyItsHandle)
{
    BindClean();
    std::vector<GLubyte> bits = Bits(10, 10);
    Mark();
    CompileBitmap(1, 10, 10, bits.data());
    // The list: opcode 207, the handle, xmove, ymove (16 bytes).
    EXPECT_EQ((std::vector<uint32_t>{207, 0, F(7.0f), F(-1.0f)}), Words(1));
    EXPECT_EQ(1u, workstation_.display().BitmapStats().smallInUse);
    EXPECT_EQ(context_->ddContextId, workstation_.display().BitmapSlotOwner(0));
    EXPECT_FALSE(NewSubmissions().empty()) << "glEndList pushes the load out to the board";
    EXPECT_EQ(0u, context_->ring.writeIndex);
}

TEST_F(CachedBitmapTest, TheLoadCommandsCarryTheHeaderAndTheRowsAsWords)
{
    struct Case {
        int w, h;
        uint32_t handle, piece, close;
    };
    // 10 x 10 fits a small slot (ImageData pieces); 20 x 20 and 16 x 17 only a large one
    // (BitmapData pieces, handles from 79).
    const Case cases[] = {{10, 10, 0, GpCode_ImageDataPiece, GpCode_ImageDataClose},
                          {20, 20, 79, GpCode_BitmapDataPiece, GpCode_BitmapDataClose},
                          {16, 17, 80, GpCode_BitmapDataPiece, GpCode_BitmapDataClose},
                          {16, 16, 1, GpCode_ImageDataPiece, GpCode_ImageDataClose},
                          {32, 32, 81, GpCode_BitmapDataPiece, GpCode_BitmapDataClose}};
    BindClean();
    GLuint name = 1;
    for (const Case& c : cases) {
        std::vector<GLubyte> bits = Bits(c.w, c.h);
        // Compiled inside a bracket of our own so the ring is read before glEndList pushes it.
        Gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        Gl().NewList(name, GL_COMPILE);
        Mark();
        Gl().Bitmap(c.w, c.h, 1.5f, 2.0f, 7.0f, -1.0f, bits.data());
        auto written = Written();
        Gl().EndList();
        Gl().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        ASSERT_FALSE(written.empty()) << c.w << "x" << c.h;
        EXPECT_EQ(uint32_t(GpCode_ListBitmap), written[0].code);
        EXPECT_EQ((std::vector<uint32_t>{c.handle, (uint32_t)c.w, (uint32_t)c.h, F(1.5f), F(2.0f), F(7.0f), F(-1.0f)}),
                  written[0].data)
            << c.w << "x" << c.h;
        std::vector<uint32_t> expected;
        for (int r = 0; r < c.h; ++r) expected.push_back(RowWord(c.w, r));
        EXPECT_EQ(expected, PieceWords(written, c.piece, c.close)) << c.w << "x" << c.h;
        for (const Command& cmd : written) {
            EXPECT_TRUE(cmd.code == GpCode_ListBitmap || cmd.code == c.piece || cmd.code == c.close)
                << c.w << "x" << c.h << ": code " << std::hex << cmd.code;
        }
        EXPECT_EQ((std::vector<uint32_t>{207, c.handle, F(7.0f), F(-1.0f)}), Words(name)) << c.w << "x" << c.h;
        ++name;
    }
    EXPECT_EQ(GL_NO_ERROR, TakeError());
}

TEST_F(CachedBitmapTest, CallingTheListSendsTheSlotCall)
{
    BindWindow();
    std::vector<GLubyte> bits = Bits(8, 8);
    CompileBitmap(1, 8, 8, bits.data());
    Gl().RasterPos2i(3, 4);
    Mark();
    Gl().CallList(1);
    // The raster position went to the GP with glRasterPos; the slot is called, nothing else.
    auto written = Written();
    ASSERT_EQ(2u, written.size());
    EXPECT_EQ(uint32_t(GpCode_BitmapCall), written[0].code);
    EXPECT_EQ((std::vector<uint32_t>{0}), written[0].data);
    EXPECT_EQ(uint32_t(GpCode_BitmapCallEnd), written[1].code);
    EXPECT_EQ((std::vector<uint32_t>{0}), written[1].data);
    EXPECT_EQ(0, context_->geometry.hostRasterCurrent) << "the GP moved the raster position";
    // A second call reuses the GP's raster position.
    Mark();
    Gl().CallList(1);
    EXPECT_EQ((std::vector<uint32_t>{GpCode_BitmapCall, GpCode_BitmapCallEnd}), Codes());
    // The host reads the position back where it is needed: moved twice by (7, -1).
    GLfloat position[4];
    Gl().GetFloatv(GL_CURRENT_RASTER_POSITION, position);
    EXPECT_FLOAT_EQ(3.0f + 14.0f, position[0]);
    EXPECT_FLOAT_EQ(4.0f - 2.0f, position[1]);
    EXPECT_EQ(GL_NO_ERROR, TakeError());
}

TEST_F(CachedBitmapTest, FeedbackAndSelectionMoveTheRasterPositionOnTheHost)
{
    BindWindow();
    std::vector<GLubyte> bits = Bits(8, 8);
    CompileBitmap(1, 8, 8, bits.data());
    GLfloat feedback[16] = {};
    Gl().FeedbackBuffer(16, GL_2D, feedback);
    Gl().RenderMode(GL_FEEDBACK);
    Gl().RasterPos2i(3, 4);
    Mark();
    Gl().CallList(1);
    for (uint32_t code : Codes()) {
        EXPECT_NE(uint32_t(GpCode_BitmapCall), code) << "nothing is drawn in feedback mode";
    }
    GLint values = Gl().RenderMode(GL_RENDER);
    ASSERT_EQ(3, values);
    EXPECT_EQ(GLfloat(GL_BITMAP_TOKEN), feedback[0]);
    EXPECT_FLOAT_EQ(3.0f, feedback[1]);
    EXPECT_FLOAT_EQ(4.0f, feedback[2]);
    GLfloat position[4];
    Gl().GetFloatv(GL_CURRENT_RASTER_POSITION, position);
    EXPECT_FLOAT_EQ(10.0f, position[0]);
    EXPECT_FLOAT_EQ(3.0f, position[1]);

    GLuint hits[8];
    Gl().SelectBuffer(8, hits);
    Gl().RenderMode(GL_SELECT);
    Gl().CallList(1);
    Gl().RenderMode(GL_RENDER);
    Gl().GetFloatv(GL_CURRENT_RASTER_POSITION, position);
    EXPECT_FLOAT_EQ(17.0f, position[0]);
    EXPECT_FLOAT_EQ(2.0f, position[1]);
    EXPECT_EQ(GL_NO_ERROR, TakeError());
}

TEST_F(CachedBitmapTest, AnInvalidRasterPositionStaysInvalid)
{
    BindWindow();
    std::vector<GLubyte> bits = Bits(8, 8);
    CompileBitmap(1, 8, 8, bits.data());
    Gl().RasterPos2f(-50.0f, 10.0f);  // outside the view volume: invalid
    Gl().CallList(1);
    GLboolean valid = GL_TRUE;
    Gl().GetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
    EXPECT_EQ(GL_FALSE, valid);
    EXPECT_EQ(GL_NO_ERROR, TakeError());
}

TEST_F(CachedBitmapTest, AHostTexturedRasterColourIsSentAroundTheCall)
{
    BindWindow();
    std::vector<GLubyte> bits = Bits(8, 8);
    CompileBitmap(1, 8, 8, bits.data());
    Gl().RasterPos2i(3, 4);
    context_->hostReasons |= HOST_REASON_TEXTURE;
    Mark();
    Gl().CallList(1);
    context_->hostReasons &= ~HOST_REASON_TEXTURE;
    std::vector<uint32_t> codes = Codes();
    std::vector<uint32_t> tail(codes.end() - std::min<std::ptrdiff_t>(4, (std::ptrdiff_t)codes.size()), codes.end());
    EXPECT_EQ((std::vector<uint32_t>{GpCode_CurrentRasterColor, GpCode_BitmapCall, GpCode_BitmapCallEnd,
                                     GpCode_CurrentRasterColor}),
              tail);
}

// When no slot is granted, or the bitmap is not one to cache, the list keeps the whole bitmap
// (record 4) or the recorded error; nothing is asked of the display driver for what cannot go
// into a slot.
TEST_F(CachedBitmapTest, WhatIsNotCachedKeepsTheWholeRecord)
{
    BindClean();
    std::vector<GLubyte> bits = Bits(40, 40);
    struct Case {
        const char* what;
        int w, h;
        const GLubyte* bits;
        uint32_t opcode;
    };
    const Case cases[] = {
        {"null bitmap", 8, 8, nullptr, 4},
        {"no columns", 0, 8, bits.data(), 4},
        {"no rows", 8, 0, bits.data(), 4},
        {"33 wide", 33, 1, bits.data(), 4},
        {"33 high", 1, 33, bits.data(), 4},
        {"negative width", -1, 4, bits.data(), 208},
        {"huge", 100000, 100000, nullptr, 208},
    };
    uint64_t asked = workstation_.display().BitmapStats().grants + workstation_.display().BitmapStats().refusals;
    GLuint name = 1;
    for (const Case& c : cases) {
        Compile(name, [&] { Gl().Bitmap(c.w, c.h, 0.0f, 0.0f, 1.0f, 2.0f, c.bits); });
        std::vector<uint32_t> words = Words(name);
        ASSERT_FALSE(words.empty()) << c.what;
        EXPECT_EQ(c.opcode, words[0]) << c.what;
        Gl().CallList(name);
        ++name;
    }
    EXPECT_EQ(asked, workstation_.display().BitmapStats().grants + workstation_.display().BitmapStats().refusals);
    // The recorded errors report when the lists run: negative sizes, and no memory for a huge one.
    EXPECT_NE(GLenum(GL_NO_ERROR), TakeError());
}

TEST_F(CachedBitmapTest, AFullCacheFallsBackToTheWholeBitmap)
{
    BindClean();
    std::vector<GLubyte> bits = Bits(10, 10);
    // One small slot and one large slot: the third bitmap finds nothing.
    workstation_.display().SetBitmapCacheLimits(1, 1);
    CompileBitmap(1, 10, 10, bits.data());
    CompileBitmap(2, 10, 10, bits.data());
    CompileBitmap(3, 10, 10, bits.data());
    EXPECT_EQ(207u, Words(1).at(0));
    EXPECT_EQ(207u, Words(2).at(0));
    EXPECT_EQ(79u, Words(2).at(1)) << "a small bitmap takes a large slot when no small one is left";
    std::vector<uint32_t> full = Words(3);
    ASSERT_EQ(1u + 6u + 10u * 2u / 4u, full.size());
    EXPECT_EQ((std::vector<uint32_t>{4, 10, 10, F(1.5f), F(2.0f), F(7.0f), F(-1.0f)}),
              std::vector<uint32_t>(full.begin(), full.begin() + 7));
    EXPECT_EQ(3u, workstation_.display().BitmapStats().refusals) << "small for the second, small and large for the third";
}

TEST_F(CachedBitmapTest, TheHostPathAndAnOpenPrimitiveKeepTheWholeBitmap)
{
    BindClean();
    std::vector<GLubyte> bits = Bits(10, 10);
    // A primitive open on the board refuses the load.
    Gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    Gl().NewList(1, GL_COMPILE_AND_EXECUTE);
    Gl().Begin(GL_POINTS);
    Gl().Bitmap(10, 10, 0.0f, 0.0f, 1.0f, 0.0f, bits.data());
    Gl().End();
    Gl().EndList();
    EXPECT_EQ(GLenum(GL_INVALID_OPERATION), TakeError());
    std::vector<uint32_t> words = Words(1);
    ASSERT_GE(words.size(), 3u);
    EXPECT_EQ(4u, words[2]) << "Begin record, then the whole bitmap";
    // A context that draws every bitmap on the host needs the bits.
    context_->hostReasons |= HOST_REASON_USE_SOFTWARE;
    CompileBitmap(2, 10, 10, bits.data());
    context_->hostReasons &= ~HOST_REASON_USE_SOFTWARE;
    EXPECT_EQ(4u, Words(2).at(0));
    EXPECT_EQ(0u, workstation_.display().BitmapStats().grants);
}

TEST_F(CachedBitmapTest, DeletingTheListsLeavesTheSlotsWithTheContext)
{
    BindClean();
    std::vector<GLubyte> bits = Bits(12, 9);
    for (GLuint name = 1; name <= 20; ++name) CompileBitmap(name, 12, 9, bits.data());
    EXPECT_EQ(20u, workstation_.display().BitmapStats().smallInUse);
    Gl().DeleteLists(1, 20);
    EXPECT_EQ(GL_NO_ERROR, TakeError());
    // The slots are the display driver's; they go when the context does.
    DrvReleaseContext(handle_);
    DrvDeleteContext(handle_);
    handle_ = 0;
    EXPECT_EQ(0u, workstation_.display().BitmapStats().smallInUse);
}

}  // namespace
