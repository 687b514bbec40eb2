// Current attributes, raster position and materials read back; the completion word's error
// bits; per-channel state.
#include "tests/board/board_fixture.h"

namespace boardtest {
namespace {

// Runs short command streams on the board and checks what the firmware writes back. State tests
// set something, then send a state read-back whose selector picks the block (0 current attributes,
// 1 raster position, 2 front material, 3 back material) and a fence, and compare the channel's
// result slots. Error tests send raw words on channel 3 and compare the whole completion word. Two
// last tests mix both concerns: a rejected command must leave state alone, and completion bits
// must add up. State lasts from one Run to the next within a test, which the two-stream tests rely
// on.
class FirmwareState : public BoardTest {};

// The slots checked here fix the layout of block 0: normal in 0 to 2, colour in 3 to 6 as blue,
// green, red, alpha, colour index in 7, and s, t, r, q in 9 to 12. The short forms of colour and
// texture coordinate must fill in the components they leave out.
TEST_F(FirmwareState, CurrentAttributesReadBackInTheBlockLayout)
{
    Stream s;
    s.Add(GpCode_Color3, {Fl(0.25f), Fl(0.5f), Fl(0.75f)})  // blue, green, red
        .Add(GpCode_Normal, {Fl(1), Fl(2), Fl(3)})
        .Add(GpCode_Index, {Fl(7.5f)})
        .Add(GpCode_TexCoord2, {Fl(3), Fl(4)})
        .Add(GpCode_StateReadBack, {0})
        .Add(GpCode_ReadBackFence, {0, 0});
    Run(s);
    EXPECT_EQ(ResultF(1, 0), 1.0f);
    EXPECT_EQ(ResultF(1, 1), 2.0f);
    EXPECT_EQ(ResultF(1, 2), 3.0f);
    EXPECT_EQ(ResultF(1, 3), 0.25f) << "blue first";
    EXPECT_EQ(ResultF(1, 4), 0.5f);
    EXPECT_EQ(ResultF(1, 5), 0.75f);
    EXPECT_EQ(ResultF(1, 6), 1.0f) << "three-component colours have alpha 1";
    EXPECT_EQ(ResultF(1, 7), 7.5f);
    EXPECT_EQ(ResultF(1, 9), 3.0f);
    EXPECT_EQ(ResultF(1, 10), 4.0f);
    EXPECT_EQ(ResultF(1, 11), 0.0f) << "missing r is 0";
    EXPECT_EQ(ResultF(1, 12), 1.0f) << "missing q is 1";
    // The read-back area starts at byte 4096, word 1024, so this is word 1056. The stream sent one
    // fence, hence 1.
    EXPECT_EQ(shared_[4096 / 4 + 32], 1u) << "the fence count of channel 1";
    EXPECT_EQ(Completion(1), 0u);
}

TEST_F(FirmwareState, ColoursSetInsidePrimitivesAreReadBackAfterwards)
{
    Stream s;
    // Colour takes red first while the block stores blue first, so red 0.1 is expected in slot 5
    // and blue 0.3 in slot 3. Being set after Begin, the colour must still be current after End.
    s.PixelSpace(kWidth, kHeight).Begin(4).Colour(0.1f, 0.2f, 0.3f, 0.4f).V2(1, 1).V2(5, 1).V2(1, 5).End();
    s.Add(GpCode_StateReadBack, {0}).Add(GpCode_ReadBackFence, {0, 0});
    Run(s);
    EXPECT_EQ(ResultF(1, 5), 0.1f);
    EXPECT_EQ(ResultF(1, 4), 0.2f);
    EXPECT_EQ(ResultF(1, 3), 0.3f);
    EXPECT_EQ(ResultF(1, 6), 0.4f);
}

TEST_F(FirmwareState, MaterialsReadBackPerFaceWithColourMaterialApplied)
{
    Stream s;
    // The first word picks the material parameter and the second the face: 1 front, 2 back, 3
    // both. Values follow in blue, green, red order.
    s.Add(GpCode_Material, {2, 3, Fl(0.1f), Fl(0.2f), Fl(0.3f), Fl(0.4f)})  // diffuse both faces, b g r a
        .Add(GpCode_Material, {5, 2, Fl(64)})                                // back shininess
        .Add(GpCode_Material, {6, 1, Fl(1), Fl(2), Fl(3)})                   // front indexes
        .Add(GpCode_ColorMaterial, {1, 0})                                   // front emission
        .Enable(GpCapColorMaterial)
        .Colour(0.5f, 0.6f, 0.7f, 0.8f)
        .Add(GpCode_StateReadBack, {2})
        .Add(GpCode_ReadBackFence, {0, 0});
    Run(s);
    EXPECT_EQ(ResultF(1, 4), 0.1f) << "diffuse blue";
    EXPECT_EQ(ResultF(1, 6), 0.3f) << "diffuse red";
    EXPECT_EQ(ResultF(1, 7), 0.4f) << "diffuse alpha";
    EXPECT_EQ(ResultF(1, 12), 0.7f) << "emission blue follows the colour";
    EXPECT_EQ(ResultF(1, 14), 0.5f) << "emission red";
    EXPECT_EQ(ResultF(1, 16), 0.0f) << "front shininess untouched";
    EXPECT_EQ(ResultF(1, 17), 1.0f);
    EXPECT_EQ(ResultF(1, 18), 2.0f);
    EXPECT_EQ(ResultF(1, 19), 3.0f);

    // The second read-back lands in the same slots of channel 1, so the front face has to be
    // checked before this runs. No material is sent again: the values come from the first stream.
    Stream back;
    back.Add(GpCode_StateReadBack, {3}).Add(GpCode_ReadBackFence, {0, 0});
    Run(back);
    EXPECT_EQ(ResultF(1, 4), 0.1f);
    EXPECT_EQ(ResultF(1, 12), 0.0f) << "back emission is not tracked by a front colour material";
    EXPECT_EQ(ResultF(1, 16), 64.0f);
    EXPECT_EQ(ResultF(1, 0), 0.2f) << "initial ambient 0.2";
}

TEST_F(FirmwareState, RasterPositionIsTransformedAndReadBackInWindowCoordinates)
{
    Stream s;
    // In pixel space one unit is one pixel, so the transformed position should equal the input. It
    // passes through matrix arithmetic, hence the comparison with a tolerance; the window position
    // set further down skips the transform and is compared exactly.
    s.PixelSpace(kWidth, kHeight)
        .Add(GpCode_RasterPos, {Fl(5.5f), Fl(7.25f), Fl(0), Fl(1)})
        .Add(GpCode_StateReadBack, {1})
        .Add(GpCode_ReadBackFence, {0, 0});
    Run(s);
    EXPECT_FLOAT_EQ(ResultF(1, 0), 5.5f);
    EXPECT_FLOAT_EQ(ResultF(1, 1), 7.25f);

    Stream moved;
    moved.Add(GpCode_RasterWindowPos, {Fl(3), Fl(4)}).Add(GpCode_StateReadBack, {1}).Add(GpCode_ReadBackFence, {0, 0});
    Run(moved);
    EXPECT_EQ(ResultF(1, 0), 3.0f);
    EXPECT_EQ(ResultF(1, 1), 4.0f);
}

TEST_F(FirmwareState, EachChannelKeepsItsOwnState)
{
    Stream s(1);
    // Channel 1 is read back only after channel 2 has set its colour. If the two shared one
    // current colour, channel 1 would report green instead of red.
    s.Colour(1, 0, 0).Channel(2).Colour(0, 1, 0).Channel(1).Add(GpCode_StateReadBack, {0});
    s.Channel(2).Add(GpCode_StateReadBack, {0}).Add(GpCode_ReadBackFence, {0, 0});
    Run(s);
    EXPECT_EQ(ResultF(1, 5), 1.0f) << "channel 1 red";
    EXPECT_EQ(ResultF(1, 4), 0.0f);
    EXPECT_EQ(ResultF(2, 5), 0.0f);
    EXPECT_EQ(ResultF(2, 4), 1.0f) << "channel 2 green";
}

TEST_F(FirmwareState, UploadStartReturnsTheChannelToTheInitialState)
{
    Stream s;
    // All four components are first moved away from their initial 1, so the ones read back can
    // only come from the upload start.
    s.Colour(0, 0, 0, 0).Add(GpCode_UploadStart, {0}).Add(GpCode_StateReadBack, {0}).Add(GpCode_ReadBackFence, {0, 0});
    Run(s);
    for (int i = 3; i <= 6; ++i) {
        EXPECT_EQ(ResultF(1, i), 1.0f);
    }
    EXPECT_EQ(ResultF(1, 2), 1.0f) << "normal (0, 0, 1)";
}

// The words include the headers, so a case can announce a data count that its command does not
// accept or that the buffer does not hold.
struct ErrorCase {
    const char* name;
    std::vector<uint32_t> words;  // on channel 3
    uint32_t bits;
};

class FirmwareErrors : public BoardTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FirmwareErrors, SetTheCompletionWordsErrorBit)
{
    Stream s(3);
    for (uint32_t w : GetParam().words) {
        s.Raw(w);
    }
    Run(s);
    // Equality, not a bit test: a case also fails when it raises an error bit beyond the expected
    // ones.
    EXPECT_EQ(Completion(3), GetParam().bits);
    EXPECT_EQ(Completion(1), 0u) << "other channels are not touched";
}

// A header is made from the channel, the count of data words and the code. Wrong counts and
// commands in the wrong place give an invalid operation; unknown codes and out-of-range values
// give an invalid enum. For example, DataPastTheEnd announces four words but the buffer ends after
// two, while BadDepthFunction has the right count but 8 lies just past the last function, 7.
// BothKinds shows that decoding goes on after an error, since the second command must add its own
// bit.
const ErrorCase kErrorCases[] = {
    {"UnknownCode", {GpMakeHeader(3, 1, 0x0080), 0}, QX4R_COMPLETION_INVALID_ENUM},
    {"UnknownCodeInTheMiddleOfTheTable", {GpMakeHeader(3, 0, 0x4000)}, QX4R_COMPLETION_INVALID_ENUM},
    {"TooFewWords", {GpMakeHeader(3, 3, GpCode_Viewport), 0, 0, 0}, QX4R_COMPLETION_INVALID_OPERATION},
    {"TooManyWords", {GpMakeHeader(3, 2, GpCode_DepthMask), 0, 0}, QX4R_COMPLETION_INVALID_OPERATION},
    {"UnknownCodeBeyondTheTable", {GpMakeHeader(3, 1, 0x11000), 0}, QX4R_COMPLETION_INVALID_ENUM},
    {"ColourWithAWordTooMany", {GpMakeHeader(3, 4, GpCode_Color3), 0, 0, 0, 0}, QX4R_COMPLETION_INVALID_OPERATION},
    {"NormalWithAWordShort", {GpMakeHeader(3, 2, GpCode_Normal), 0, 0}, QX4R_COMPLETION_INVALID_OPERATION},
    {"VertexWithAWordShort",
     {GpMakeHeader(3, 1, GpCode_Begin), 4, GpMakeHeader(3, 1, GpCode_Vertex2), 0, GpMakeHeader(3, 1, GpCode_End), 0},
     QX4R_COMPLETION_INVALID_OPERATION},
    {"MalformedHeader", {GpMakeHeader(3, 1, GpCode_DepthMask), 1, (GpMakeHeader(3, 0, GpCode_Flush) | 4u)},
     QX4R_COMPLETION_INVALID_OPERATION},
    {"DataPastTheEnd", {GpMakeHeader(3, 4, GpCode_Viewport), 0, 0}, QX4R_COMPLETION_INVALID_OPERATION},
    {"BadDepthFunction", {GpMakeHeader(3, 1, GpCode_DepthFunc), 8}, QX4R_COMPLETION_INVALID_ENUM},
    {"BadBlendSource", {GpMakeHeader(3, 2, GpCode_BlendFunc), 9, 0}, QX4R_COMPLETION_INVALID_ENUM},
    {"BadCapability", {GpMakeHeader(3, 2, GpCode_Enable), 49, 1}, QX4R_COMPLETION_INVALID_ENUM},
    {"BadLight", {GpMakeHeader(3, 3, GpCode_Light), 16, 6, 0}, QX4R_COMPLETION_INVALID_ENUM},
    {"BadMaterialFace", {GpMakeHeader(3, 3, GpCode_Material), 5, 4, 0}, QX4R_COMPLETION_INVALID_ENUM},
    {"BadPrimitive", {GpMakeHeader(3, 1, GpCode_Begin), 10}, QX4R_COMPLETION_INVALID_ENUM},
    {"BadReadBackSelector", {GpMakeHeader(3, 1, GpCode_StateReadBack), 4}, QX4R_COMPLETION_INVALID_ENUM},
    {"EndWithoutBegin", {GpMakeHeader(3, 1, GpCode_End), 0}, QX4R_COMPLETION_INVALID_OPERATION},
    {"BeginInsideBegin", {GpMakeHeader(3, 1, GpCode_Begin), 4, GpMakeHeader(3, 1, GpCode_Begin), 4},
     QX4R_COMPLETION_INVALID_OPERATION},
    {"SpanPixelWithoutSpan",
     {GpMakeHeader(3, 1, GpCode_Begin), 15, GpMakeHeader(3, 4, GpCode_SpanPixel), 0, 0, 0, 0},
     QX4R_COMPLETION_INVALID_OPERATION},
    {"FragmentOutsideItsBracket", {GpMakeHeader(3, 6, GpCode_Fragment), 0, 0, 0, 0, 0, 0},
     QX4R_COMPLETION_INVALID_OPERATION},
    {"BothKinds", {GpMakeHeader(3, 1, GpCode_DepthFunc), 8, GpMakeHeader(3, 1, GpCode_End), 0},
     QX4R_COMPLETION_INVALID_ENUM | QX4R_COMPLETION_INVALID_OPERATION},
};

// Googletest builds the test names from these strings, so each must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, FirmwareErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareState, ABadEnumerantChangesNothing)
{
    // The depth memory is cleared to 0.5, about 0x800000 in 24 bits. Under greater, 0x900000
    // passes and 0x100000 fails; had the rejected 12 replaced the function with less, the two
    // pixels would come out the other way round.
    Stream s;
    s.Add(GpCode_DepthFunc, {4})  // greater
        .Add(GpCode_DepthFunc, {12})
        .Enable(GpCapDepthTest)
        .Add(GpCode_ClearDepth, {Fl(0.5f)})
        .Add(GpCode_Clear, {2})
        .Begin(15)
        .Fragment(2, 2, 0x900000, 255, 255, 255, 255)  // greater than 0.5: passes
        .Fragment(3, 2, 0x100000, 255, 255, 255, 255)  // fails
        .End();
    Run(s);
    EXPECT_EQ(Completion(1), QX4R_COMPLETION_INVALID_ENUM);
    EXPECT_EQ(Pixel(2, 2), kWhite);
    EXPECT_EQ(Pixel(3, 2), 0u);
}

TEST_F(FirmwareState, FinishSetsBitZeroAndErrorsAccumulate)
{
    Stream s;
    // The bad logic operation comes after the finish, so its error has to be merged into the word:
    // storing it alone would lose the finished bit.
    s.Add(GpCode_Finish, {0}).Add(GpCode_LogicOp, {16});
    Run(s);
    EXPECT_EQ(Completion(1), QX4R_COMPLETION_FINISHED | QX4R_COMPLETION_INVALID_ENUM);
}

}  // namespace
}  // namespace boardtest
