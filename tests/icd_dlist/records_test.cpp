// The bytes of recorded commands, opcode by opcode.
#include "list_fixture.h"

#include "icd/frame/texture_context.h"

#include <string>
#include <vector>

namespace {

// Compiles single commands into lists and compares the recorded words with expectations written
// out by hand. A record is an opcode word followed by its arguments, padded to whole words, and
// the small helpers below build those words. The tables give each case a list of its own with a
// rising name, and the empty error state is checked after every case because a refused command is
// recorded as an error record and reported when the list runs. Further tests replay lists and read
// back the maps, textures and errors that result.
class RecordsTest : public ListTest {};

// Splits each double into its two words in memory order, as the records hold it. On a
// little-endian host 1.0 becomes 0 and then 0x3FF00000. The copy through memcpy avoids reading a
// double through an integer pointer.
std::vector<uint32_t> DoubleWords(std::initializer_list<double> values)
{
    std::vector<uint32_t> words;
    for (double v : values) {
        uint32_t w[2];
        std::memcpy(w, &v, 8);
        words.push_back(w[0]);
        words.push_back(w[1]);
    }
    return words;
}

// Takes the first vector by value, so calls can be nested on temporaries to chain opcode, doubles
// and trailing arguments.
std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bit pattern of the float and not its converted value: 1.0f gives 0x3F800000.
uint32_t F(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Packs two 16-bit arguments with the first in the low half. An odd last argument is paired with
// 0, as in Shorts(3, 0).
uint32_t Shorts(uint16_t lo, uint16_t hi)
{
    return (uint32_t)lo | (uint32_t)hi << 16;
}

// One command, or a short sequence, with the complete content its list must have. An empty vector
// means that nothing may be recorded.
struct RecordCase {
    const char* what;
    std::function<void(GLDISPATCHTABLE&)> body;
    std::vector<uint32_t> words;
};

TEST_F(RecordsTest, RecordLayouts)
{
    BindClean();
    static const GLfloat light[4] = {0.5f, 0.25f, 1.0f, 0.0f};
    static const GLdouble plane[4] = {1.0, 2.0, 3.0, 4.0};
    static const GLubyte names[3] = {4, 5, 6};
    // Narrow arguments share words, first one lowest: the bytes 10, 20, 30 become 0x001E140A with
    // a zero pad byte. Doubles must start at a multiple of eight bytes, so opcode 209 is put in
    // front as a one-word pad: with 209 in word 0 and 69 in word 1, the doubles of glVertex3d
    // begin at byte 8. Enum values are not always stored as given: GL_POINTS, which is 0, is
    // recorded as 17, while GL_TRIANGLES stays 4.
    const RecordCase cases[] = {
        {"glColor3s", [](GLDISPATCHTABLE& gl) { gl.Color3s(1, 2, 3); }, {9, Shorts(1, 2), Shorts(3, 0)}},
        {"glColor3ubv",
         [](GLDISPATCHTABLE& gl) {
             GLubyte v[3] = {10, 20, 30};
             gl.Color3ubv(v);
         },
         {10, 10u | 20u << 8 | 30u << 16}},
        {"glColor4f", [](GLDISPATCHTABLE& gl) { gl.Color4f(0.1f, 0.2f, 0.3f, 0.4f); },
         {15, F(0.1f), F(0.2f), F(0.3f), F(0.4f)}},
        {"glEdgeFlag", [](GLDISPATCHTABLE& gl) { gl.EdgeFlag(GL_TRUE); }, {21, 1}},
        {"glBegin(GL_POINTS)", [](GLDISPATCHTABLE& gl) { gl.Begin(GL_POINTS); }, {3, 17}},
        {"glBegin(GL_TRIANGLES)", [](GLDISPATCHTABLE& gl) { gl.Begin(GL_TRIANGLES); }, {3, 4}},
        {"glEnd", [](GLDISPATCHTABLE& gl) { gl.End(); }, {22}},
        {"glVertex3d, doubles 8-aligned", [](GLDISPATCHTABLE& gl) { gl.Vertex3d(1.0, 2.0, 3.0); },
         Join({209, 69}, DoubleWords({1.0, 2.0, 3.0}))},
        {"glVertex3d behind a 4-byte record",
         [](GLDISPATCHTABLE& gl) {
             // This record fills words 0 and 1, so the pad is needed once more: 209 in word 2, the
             // opcode in word 3, the doubles from byte 16.
             gl.ShadeModel(GL_FLAT);
             gl.Vertex3d(1.0, 2.0, 3.0);
         },
         Join({104, GL_FLAT, 209, 69}, DoubleWords({1.0, 2.0, 3.0}))},
        {"glVertex2i", [](GLDISPATCHTABLE& gl) { gl.Vertex2i(-1, 7); }, {67, 0xFFFFFFFFu, 7}},
        {"glNormal3b", [](GLDISPATCHTABLE& gl) { gl.Normal3b(1, -1, 2); }, {28, 1u | 0xFFu << 8 | 2u << 16}},
        {"glRectf", [](GLDISPATCHTABLE& gl) { gl.Rectf(1, 2, 3, 4); }, {46, F(1), F(2), F(3), F(4)}},
        {"glLightfv(GL_POSITION)", [](GLDISPATCHTABLE& gl) { gl.Lightfv(GL_LIGHT1, GL_POSITION, light); },
         {87, GL_LIGHT1, GL_POSITION, F(0.5f), F(0.25f), F(1.0f), F(0.0f)}},
        {"glMaterialf", [](GLDISPATCHTABLE& gl) { gl.Materialf(GL_FRONT, GL_SHININESS, 8.0f); },
         {96, GL_FRONT, GL_SHININESS, F(8.0f)}},
        {"glLineStipple", [](GLDISPATCHTABLE& gl) { gl.LineStipple(3, 0xF0F0); }, {94, 3, 0xF0F0}},
        {"glColorMask", [](GLDISPATCHTABLE& gl) { gl.ColorMask(1, 0, 1, 1); }, {134, 0x01010001u}},
        {"glDepthMask", [](GLDISPATCHTABLE& gl) { gl.DepthMask(GL_FALSE); }, {135, 0}},
        {"glClipPlane: doubles first", [](GLDISPATCHTABLE& gl) { gl.ClipPlane(GL_CLIP_PLANE2, plane); },
         Join(Join({209, 77}, DoubleWords({1.0, 2.0, 3.0, 4.0})), {GL_CLIP_PLANE2})},
        {"glRotated", [](GLDISPATCHTABLE& gl) { gl.Rotated(90.0, 0.0, 0.0, 1.0); },
         Join({209, 184}, DoubleWords({90.0, 0.0, 0.0, 1.0}))},
        {"glTranslatef", [](GLDISPATCHTABLE& gl) { gl.Translatef(1, 2, 3); }, {189, F(1), F(2), F(3)}},
        {"glEnable", [](GLDISPATCHTABLE& gl) { gl.Enable(GL_LIGHTING); }, {139, GL_LIGHTING}},
        {"glPushMatrix, glPopMatrix", [](GLDISPATCHTABLE& gl) { gl.PushMatrix(); gl.PopMatrix(); }, {183, 182}},
        {"glClear", [](GLDISPATCHTABLE& gl) { gl.Clear(GL_COLOR_BUFFER_BIT); }, {127, GL_COLOR_BUFFER_BIT}},
        {"glListBase", [](GLDISPATCHTABLE& gl) { gl.ListBase(12); }, {2, 12}},
        {"glCallList", [](GLDISPATCHTABLE& gl) { gl.CallList(12); }, {0, 12}},
        {"glCallLists ubyte: 3 names and a pad byte",
         [](GLDISPATCHTABLE& gl) { gl.CallLists(3, GL_UNSIGNED_BYTE, names); },
         {1, 3, GL_UNSIGNED_BYTE, 4u | 5u << 8 | 6u << 16}},
        {"glCallLists(-1) records an error", [](GLDISPATCHTABLE& gl) { gl.CallLists(-1, GL_INT, names); },
         {208, GL_INVALID_VALUE}},
        {"glCallLists(GL_DOUBLE) records an error", [](GLDISPATCHTABLE& gl) { gl.CallLists(1, GL_DOUBLE, names); },
         {208, GL_INVALID_ENUM}},
        {"glTexParameterfv with a bad pname records an error",
         [](GLDISPATCHTABLE& gl) { gl.TexParameterfv(GL_TEXTURE_2D, GL_FOG_COLOR, light); }, {208, GL_INVALID_ENUM}},
        {"glPolygonStipple unpacked to 128 bytes",
         [](GLDISPATCHTABLE& gl) {
             GLubyte mask[128];
             // Each byte holds its own position, so a swapped row or byte shows up in the
             // comparison.
             for (int i = 0; i < 128; ++i) mask[i] = (GLubyte)i;
             gl.PolygonStipple(mask);
         },
         [] {
             // Built by a lambda called on the spot, since the table needs a finished vector. Word
             // 1, for example, holds the bytes 4 to 7 and reads 0x07060504.
             std::vector<uint32_t> w{102};
             for (uint32_t i = 0; i < 32; ++i) {
                 uint32_t b = 4 * i;
                 w.push_back(b | (b + 1) << 8 | (b + 2) << 16 | (b + 3) << 24);
             }
             return w;
         }()},
    };
    // Each case gets a fresh name, so a failure in one cannot change the content another one is
    // compared with.
    GLuint name = 100;
    for (const RecordCase& c : cases) {
        Gl().NewList(name, GL_COMPILE);
        c.body(Gl());
        Gl().EndList();
        EXPECT_EQ(c.words, Words(name)) << c.what;
        // This also holds for the cases that record an error: compiling must stay silent.
        EXPECT_EQ(GL_NO_ERROR, TakeError()) << c.what;
        ++name;
    }
}

TEST_F(RecordsTest, IntegerAttributesAreRecordedAsFloatsWithNativeLists)
{
    SetOption("UseNCL", "1");
    BindClean();
    Compile(1, [&] {
        Gl().Color3s(1, 2, 3);
        Gl().Vertex3d(1.0, 2.0, 3.0);
        Gl().Normal3b(-1, 0, 127);
        Gl().Indexi(3);  // indexes only with ConvertToFloat
    });
    // Signed integer colours and normals are mapped by (2c + 1) / (2^n - 1). The shorts 1, 2, 3
    // give 3, 5 and 7 over 65535; the bytes -1, 0, 127 give -1/255, 1/255 and 255/255 = 1. Vertex
    // coordinates are converted without scaling, and the doubles need no pad once they are floats.
    // The index keeps its integer form, 25 and 3.
    EXPECT_EQ((std::vector<uint32_t>{7, F(3.0f / 65535.0f), F(5.0f / 65535.0f), F(7.0f / 65535.0f), 70, F(1), F(2),
                                     F(3), 30, F(-1.0f / 255.0f), F(1.0f / 255.0f), F(1.0f), 25, 3}),
              Words(1));
}

TEST_F(RecordsTest, ConvertToFloatTurnsIndexesIntoFloatsToo)
{
    SetOption("ConvertToFloat", "1");
    BindClean();
    Compile(1, [&] {
        Gl().Indexs(9);
        Gl().TexCoord2i(4, 5);
    });
    // Indexes and texture coordinates are converted by value and not scaled to a range: 9 becomes
    // 9.0, and 4, 5 become 4.0, 5.0.
    EXPECT_EQ((std::vector<uint32_t>{24, F(9.0f), 54, F(4.0f), F(5.0f)}), Words(1));
}

TEST_F(RecordsTest, ARecordedErrorIsReportedEachTimeTheListRuns)
{
    BindClean();
    Compile(1, [&] { Gl().CallLists(-1, GL_INT, nullptr); });
    EXPECT_EQ(GL_NO_ERROR, TakeError());
    // Two runs, because TakeError has to find the error again on the second one: the record raises
    // it anew each time.
    for (int i = 0; i < 2; ++i) {
        Gl().CallList(1);
        EXPECT_EQ(GLenum(GL_INVALID_VALUE), TakeError());
    }
}

TEST_F(RecordsTest, EveryOpcodeHasANameAndASizeOrACount)
{
    for (int op = 0; op < QX4R_LIST_OPCODE_COUNT; ++op) {
        ASSERT_NE(nullptr, ListOpcodeTable[op].name) << op;
        int32_t bytes = ListOpcodeTable[op].argumentBytes;
        // A size is either -1, for records without a fixed length, or a multiple of four, since
        // the next opcode has to start on a whole word.
        EXPECT_TRUE(bytes == -1 || (bytes >= 0 && bytes % 4 == 0)) << op;
    }
    EXPECT_EQ(std::string("glColor3s"), ListOpcodeTable[9].name);
    // Three shorts take six bytes and are padded to two words.
    EXPECT_EQ(8, ListOpcodeTable[9].argumentBytes);
    // The sizes leave out the opcode word: 28 bytes for the whole record, 24 for its three
    // doubles.
    EXPECT_EQ(28 - 4, ListOpcodeTable[69].argumentBytes);
    EXPECT_EQ(128, ListOpcodeTable[177].argumentBytes);
    EXPECT_EQ(48, ListOpcodeTable[174].argumentBytes);
    EXPECT_EQ(16, ListOpcodeTable[203].argumentBytes);
}

}  // namespace

namespace {

// Images are stored packed whatever the unpack state: a 2 x 2 RGB image read from rows of 8
// bytes (alignment 4) with one row and one pixel skipped.
TEST_F(RecordsTest, ImageRecordsHoldThePackedImage)
{
    BindClean();
    // Rows of 3 pixels (row length 3), 9 bytes padded to 12; skip row 0 and pixel 0.
    GLubyte client[36];
    // Values start at 1, so an image byte can be told from zero padding.
    for (int i = 0; i < 36; ++i) client[i] = (GLubyte)(i + 1);
    // The unpack state stays the same for all the cases. Recording applies it once, and the
    // expected images are free of row length, skips and row padding.
    Gl().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    Gl().PixelStorei(GL_UNPACK_ROW_LENGTH, 3);
    Gl().PixelStorei(GL_UNPACK_SKIP_ROWS, 1);
    Gl().PixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
    // Row 1 starts at byte 12, pixel 1 at 15: bytes 16..21; row 2: bytes 28..33 (values +1).
    const uint32_t image[3] = {16u | 17u << 8 | 18u << 16 | 19u << 24, 20u | 21u << 8 | 28u << 16 | 29u << 24,
                               30u | 31u << 8 | 32u << 16 | 33u << 24};
    // In a glTexImage record the word behind the internal format is the number of the image
    // object: 1 for the first image of each list, 0 when there are no pixels. A row of two RGB
    // texels is 6 bytes and padded to 8, so only the low half of its second word carries data. The
    // sub-image records hold the padded byte count, 12 or 8, in front of the data.
    const RecordCase cases[] = {
        {"glDrawPixels", [&](GLDISPATCHTABLE& gl) { gl.DrawPixels(2, 2, GL_RGB, GL_UNSIGNED_BYTE, client); },
         {172, 2, 2, GL_RGB, GL_UNSIGNED_BYTE, image[0], image[1], image[2]}},
        {"glTexImage2D at an 8-byte boundary, image object 1",
         [&](GLDISPATCHTABLE& gl) { gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, client); },
         {110, GL_TEXTURE_2D, 0, GL_RGB, 1, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, image[0], image[1], image[2]}},
        {"glTexImage2D behind a 4-byte record is padded to an 8-byte boundary",
         [&](GLDISPATCHTABLE& gl) {
             // A record of a single word, which leaves the next one at byte 4. The pad opcode 209
             // moves the texture record to byte 8.
             gl.InitNames();
             gl.TexImage2D(GL_TEXTURE_2D, 1, 3, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, client);
         },
         {121, 209, 110, GL_TEXTURE_2D, 1, 3, 1, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, image[0], image[1], image[2]}},
        {"glTexImage2D without pixels has no image object",
         [&](GLDISPATCHTABLE& gl) { gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr); },
         {110, GL_TEXTURE_2D, 0, GL_RGB, 0, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, 0}},
        {"glTexImage1D: one row",
         [&](GLDISPATCHTABLE& gl) { gl.TexImage1D(GL_TEXTURE_1D, 0, GL_RGB, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, client); },
         {109, GL_TEXTURE_1D, 0, GL_RGB, 1, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, image[0], image[1] & 0xFFFFu}},
        {"glTexSubImage2D with its padded byte count",
         [&](GLDISPATCHTABLE& gl) { gl.TexSubImage2D(GL_TEXTURE_2D, 0, 1, 2, 2, 2, GL_RGB, GL_UNSIGNED_BYTE, client); },
         {196, GL_TEXTURE_2D, 0, 1, 2, 2, 2, GL_RGB, GL_UNSIGNED_BYTE, 12, image[0], image[1], image[2]}},
        {"glTexSubImage1D",
         [&](GLDISPATCHTABLE& gl) { gl.TexSubImage1D(GL_TEXTURE_1D, 0, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, client); },
         {195, GL_TEXTURE_1D, 0, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, 8, image[0], image[1] & 0xFFFFu}},
        {"glTexImage2D of a proxy runs at once and records nothing",
         [&](GLDISPATCHTABLE& gl) {
             // A proxy call only asks whether an image would fit, so it takes effect during
             // compiling, and the list stays empty.
             gl.TexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, client);
         },
         {}},
        {"glDrawPixels(-1) records an error",
         [&](GLDISPATCHTABLE& gl) { gl.DrawPixels(-1, 2, GL_RGB, GL_UNSIGNED_BYTE, client); }, {208, GL_INVALID_VALUE}},
        {"glDrawPixels of a bitmap in RGB records an error",
         [&](GLDISPATCHTABLE& gl) { gl.DrawPixels(2, 2, GL_RGB, GL_BITMAP, client); }, {208, GL_INVALID_ENUM}},
        {"glTexImage2D with border 2 records an error",
         [&](GLDISPATCHTABLE& gl) { gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 2, GL_RGB, GL_UNSIGNED_BYTE, client); },
         {208, GL_INVALID_VALUE}},
        {"glTexImage2D of the 1-D target records an error",
         [&](GLDISPATCHTABLE& gl) { gl.TexImage2D(GL_TEXTURE_1D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, client); },
         {208, GL_INVALID_ENUM}},
        {"glTexSubImage2D with a depth image records an error",
         [&](GLDISPATCHTABLE& gl) {
             gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, client);
         },
         {208, GL_INVALID_ENUM}},
    };
    GLuint name = 300;
    for (const RecordCase& c : cases) {
        Gl().NewList(name, GL_COMPILE);
        c.body(Gl());
        Gl().EndList();
        EXPECT_EQ(c.words, Words(name)) << c.what;
        EXPECT_EQ(GL_NO_ERROR, TakeError()) << c.what;
        ++name;
    }
    // The proxy's query answers what the immediate command made of it.
    GLint proxyWidth = 0;
    // None of the lists was run in this test, so the width of 2 can only come from the proxy call
    // made while compiling.
    Gl().GetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
    EXPECT_EQ(2, proxyWidth);
}

// The image objects belong to the list: numbered in recording order, freed with it.
TEST_F(RecordsTest, TextureImageRecordsOwnNumberedImageObjects)
{
    BindClean();
    GLubyte texel[16] = {};
    Compile(320, [&] {
        Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        Gl().TexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    });
    DisplayList* list = FindList(context_, 320);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(2, list->imageCount);
    // The chain starts with the image recorded last, so the 1-D image with number 2 comes first
    // and leads to the 2-D image with number 1.
    const ListImage* last = (const ListImage*)list->images;
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(2u, last->imageNumber);
    EXPECT_EQ(0, last->twoD);
    ASSERT_NE(nullptr, last->next);
    EXPECT_EQ(1u, last->next->imageNumber);
    EXPECT_EQ(1, last->next->twoD);
    EXPECT_EQ(320u, last->next->listName);
    // The list holds the one reference. It has not run, so no texture level shares the image yet,
    // and deleting the list is enough to free it.
    EXPECT_EQ(1, last->next->referenceCount);
    // Nothing is converted before the list runs.
    EXPECT_EQ(1, last->stale);
    EXPECT_EQ(nullptr, last->buffer);
    EXPECT_EQ(nullptr, last->owner);
    // The sanitizer build's leak check sees the objects go with the list.
    Gl().DeleteLists(320, 1);
    EXPECT_EQ(nullptr, FindList(context_, 320));
    EXPECT_EQ(GL_NO_ERROR, TakeError());
}

}  // namespace

namespace {

// Map control points are copied with the caller's strides into packed floats.
TEST_F(RecordsTest, MapRecordsHoldPackedFloatControlPoints)
{
    BindClean();
    // Three components a point, stride 4: the fourth value of each point is not copied.
    static const GLdouble points1[8] = {1.5, 2.5, 3.5, 99.0, 4.25, 5.25, 6.25, 99.0};
    // One component, ustride 5, vstride 2: points (0,0)=0 (0,1)=2 (1,0)=5 (1,1)=7.
    static const GLfloat points2[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    // Strides are used up while recording and do not appear in the record; orders and domain do.
    // In the glMap1d record the doubles follow three words, so they begin at byte 12 without a
    // pad, and code that reads them cannot count on 8-byte alignment. With stride 3 the points of
    // glMap1f are the values at 0, 3 and 6, that is 10, 13 and 16.
    const RecordCase cases[] = {
        {"glMap1d without padding, doubles rounded to float",
         [](GLDISPATCHTABLE& gl) { gl.Map1d(GL_MAP1_VERTEX_3, 0.0, 2.0, 4, 2, points1); },
         Join(Join({142, GL_MAP1_VERTEX_3, 2}, DoubleWords({0.0, 2.0})),
              {F(1.5f), F(2.5f), F(3.5f), F(4.25f), F(5.25f), F(6.25f)})},
        {"glMap1f", [](GLDISPATCHTABLE& gl) { gl.Map1f(GL_MAP1_INDEX, 1.0f, 3.0f, 3, 3, points2); },
         {143, GL_MAP1_INDEX, 3, F(1.0f), F(3.0f), F(10), F(13), F(16)}},
        {"glMap2f u-major, v fastest",
         [](GLDISPATCHTABLE& gl) { gl.Map2f(GL_MAP2_TEXTURE_COORD_1, 0, 1, 5, 2, 2, 3, 2, 2, points2); },
         {145, GL_MAP2_TEXTURE_COORD_1, 2, 2, F(0), F(1), F(2), F(3), F(10), F(12), F(15), F(17)}},
        {"glMap2d",
         [](GLDISPATCHTABLE& gl) {
             // One point in u and two in v, so the two values are the v points of the single row;
             // both are exact as floats.
             static const GLdouble p[2] = {0.5, 0.75};
             gl.Map2d(GL_MAP2_INDEX, 0, 1, 1, 1, 0, 1, 1, 2, p);
         },
         Join(Join({144, GL_MAP2_INDEX, 1, 2}, DoubleWords({0, 1, 0, 1})), {F(0.5f), F(0.75f)})},
        {"glMap1f of an unknown target records an error",
         [](GLDISPATCHTABLE& gl) { gl.Map1f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, points2); }, {208, GL_INVALID_ENUM}},
        {"glMap1f of order 31 records an error",
         [](GLDISPATCHTABLE& gl) { gl.Map1f(GL_MAP1_INDEX, 0, 1, 1, 31, points2); }, {208, GL_INVALID_VALUE}},
        {"glMap1d with a stride below the components records an error",
         [](GLDISPATCHTABLE& gl) { gl.Map1d(GL_MAP1_VERTEX_3, 0, 1, 2, 2, points1); }, {208, GL_INVALID_VALUE}},
        {"glMap2f with v1 = v2 records an error",
         [](GLDISPATCHTABLE& gl) { gl.Map2f(GL_MAP2_INDEX, 0, 1, 1, 2, 1, 1, 1, 2, points2); },
         {208, GL_INVALID_VALUE}},
        {"glMap1f without points records an error",
         [](GLDISPATCHTABLE& gl) { gl.Map1f(GL_MAP1_INDEX, 0, 1, 1, 2, nullptr); }, {208, GL_INVALID_VALUE}},
    };
    // The replay below relies on the order of the table: the glMap1d case becomes list 400,
    // glMap2f list 402 and the unknown target list 404. A case inserted among the first five
    // shifts these names.
    GLuint name = 400;
    for (const RecordCase& c : cases) {
        Gl().NewList(name, GL_COMPILE);
        c.body(Gl());
        Gl().EndList();
        EXPECT_EQ(c.words, Words(name)) << c.what;
        EXPECT_EQ(GL_NO_ERROR, TakeError()) << c.what;
        ++name;
    }
    // Replayed, the maps hold what the commands would have set.
    Gl().CallList(400);
    Gl().CallList(402);
    EXPECT_EQ(GL_NO_ERROR, TakeError());
    // Eight floats cover the larger of the two queries, two points of three components.
    GLfloat coefficients[8] = {};
    Gl().GetMapfv(GL_MAP1_VERTEX_3, GL_COEFF, coefficients);
    // The filler value 99 from the fourth place of each point must not come back.
    EXPECT_EQ((std::vector<float>{1.5f, 2.5f, 3.5f, 4.25f, 5.25f, 6.25f}),
              std::vector<float>(coefficients, coefficients + 6));
    GLfloat domain[4] = {};
    Gl().GetMapfv(GL_MAP2_TEXTURE_COORD_1, GL_DOMAIN, domain);
    // The domain is returned as u1, u2, v1, v2.
    EXPECT_EQ((std::vector<float>{0, 1, 2, 3}), std::vector<float>(domain, domain + 4));
    Gl().GetMapfv(GL_MAP2_TEXTURE_COORD_1, GL_COEFF, coefficients);
    EXPECT_EQ((std::vector<float>{10, 12, 15, 17}), std::vector<float>(coefficients, coefficients + 4));
    Gl().CallList(404);
    // The error recorded for the unknown target is raised now that its list runs.
    EXPECT_EQ(GL_INVALID_ENUM, TakeError());
}

// Every list numbers its images from 1: a record finds its image in the list that holds it, also
// when a nested list with images of its own ran in between.
TEST_F(RecordsTest, NestedListsFindTheImagesOfTheirOwnRecords)
{
    BindClean();
    // A 2 x 2 RGBA image of one colour, so each texture can be recognised by its texels alone.
    auto solid = [](GLubyte r, GLubyte g, GLubyte b) {
        std::vector<GLubyte> texels(16);
        for (int i = 0; i < 4; ++i) {
            texels[4 * i] = r;
            texels[4 * i + 1] = g;
            texels[4 * i + 2] = b;
            texels[4 * i + 3] = 255;
        }
        return texels;
    };
    std::vector<GLubyte> red = solid(255, 0, 0), green = solid(0, 255, 0), blue = solid(0, 0, 255);
    // The inner list has one image, and its number is 1, the same as that of the first image in
    // the outer list.
    Compile(331, [&] {
        Gl().BindTexture(GL_TEXTURE_2D, 2);
        Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, blue.data());
    });
    Compile(330, [&] {
        Gl().BindTexture(GL_TEXTURE_2D, 1);
        Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, red.data());
        // The nested call sits between the two images of list 330. The green image behind it is
        // number 2 of 330, and list 331 has no such number, so the search has to be back in the
        // outer list after the call returns.
        Gl().CallList(331);
        Gl().BindTexture(GL_TEXTURE_2D, 3);
        Gl().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, green.data());
    });
    Gl().CallList(330);
    // The list and the number that the image of a texture must carry, with the texels it must
    // show.
    struct Want {
        GLuint texture;
        GLuint list;
        uint32_t number;
        const std::vector<GLubyte>* texels;
    };
    for (const Want& want : {Want{1, 330, 1, &red}, Want{2, 331, 1, &blue}, Want{3, 330, 2, &green}}) {
        Gl().BindTexture(GL_TEXTURE_2D, want.texture);
        // Level 0 of the texture just bound refers to the image object itself, so its list name
        // and number tell which record supplied it.
        const TextureLevel& level = context_->texture.bound[1]->levels[0];
        ASSERT_NE(nullptr, level.image) << want.texture;
        EXPECT_EQ(want.list, level.image->listName) << want.texture;
        EXPECT_EQ(want.number, level.image->imageNumber) << want.texture;
        std::vector<GLubyte> texels(16);
        // Two RGBA texels make rows of 8 bytes, so the default pack alignment of 4 adds no padding
        // and 16 bytes are enough.
        Gl().GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        EXPECT_EQ(*want.texels, texels) << want.texture;
    }
    // The pointer to the running list has to be put back after the nested call and cleared after
    // the outer one.
    EXPECT_EQ(nullptr, context_->list.executing) << "no list runs any more";
    EXPECT_EQ(GL_NO_ERROR, TakeError());
}

}  // namespace
