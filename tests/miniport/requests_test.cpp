// Modes, colour tables, the pointer and the remaining standard requests.
#include "miniport_fixture.h"

namespace {

// Twenty 32-bit fields laid over the bytes the mode queries return, 20 x 4 = 80, so their order
// matters as much as their values. A field added, dropped or widened shifts those behind it.
struct ModeInformation {
    uint32_t length, index, width, height, stride, planes, bits, frequency, xMillimeter, yMillimeter;
    uint32_t redBits, greenBits, blueBits, redMask, greenMask, blueMask, attributes, bitmapWidth, bitmapHeight,
        driverFlags;
};
static_assert(sizeof(ModeInformation) == 80, "the standard mode record");

class ModeTest : public MiniportTest {};

// Compares the whole write log in order, so a register write that is extra, missing or moved fails
// the test, not just a wrong final value.
TEST_F(ModeTest, ModeSetReplaysTheTimingOfItsClassThenClocksPixelFormatCursorAndEnable)
{
    BootOrFail();
    // Drops whatever was logged during the boot, leaving the writes of the mode set alone.
    board_->ClearWriteLog();
    uint32_t mode = 2;
    ASSERT_EQ(RequestIn(QX4R_IOCTL_VIDEO_SET_CURRENT_MODE, mode), kNoError);
    // Nine words for consecutive registers, from 0xCC0 up to 0xCC0 + 4 x 8 = 0xCE0.
    const uint32_t timing[] = {0x031F0146, 0x03010000, 0x03030017, 0x03000144, 0x031F0043,
                               0x000E0131, 0x000C0013, 0x01430140, 0x0042003F};
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    for (int i = 0; i < 9; i++) {
        expected.push_back({A(0xCC0 + 4 * i), timing[i]});
    }
    // One RAMDAC register takes three bus writes: low index byte, high index byte, value. Index
    // 0x21 with 0xBD is logged as 0x21, 0x00, 0xBD.
    auto ramdac = [&](uint32_t index, uint32_t value) {
        expected.push_back({board_hw::kRamdac + 0, index & 0xFF});
        expected.push_back({board_hw::kRamdac + 4, index >> 8});
        expected.push_back({board_hw::kRamdac + 8, value});
    };
    ramdac(0x21, 0xBD);
    ramdac(0x22, 0x10);
    ramdac(0x03, 0x41);
    ramdac(0x30, 0x60);
    // The display enable comes last, after timing, clocks, pixel format and cursor control are in
    // place.
    expected.push_back({A(0xE24), 1});
    std::vector<std::pair<uint32_t, uint32_t>> actual;
    for (const board_hw::RegisterWrite& write : Log()) {
        actual.push_back({write.offset, write.value});
    }
    EXPECT_EQ(actual, expected);

    ModeInformation info{};
    uint32_t returned = 0;
    ASSERT_EQ(Request(QX4R_IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, &info, sizeof(info), &returned), kNoError);
    EXPECT_EQ(returned, 80u);
    EXPECT_EQ(info.length, 80u);
    EXPECT_EQ(info.index, 2u);
    EXPECT_EQ(info.width, 1024u);
    EXPECT_EQ(info.height, 768u);
    // The stride is not width times pixel size: 1024 pixels of 4 bytes take 4096 bytes, yet rows
    // lie 8192 apart. Code that addresses the frame buffer has to use the reported stride.
    EXPECT_EQ(info.stride, 8192u);
    EXPECT_EQ(info.planes, 1u);
    EXPECT_EQ(info.bits, 32u);
    EXPECT_EQ(info.frequency, 75u);
    EXPECT_EQ(info.xMillimeter, 320u);
    EXPECT_EQ(info.yMillimeter, 240u);
    EXPECT_EQ(info.redBits, 8u);
    EXPECT_EQ(info.greenBits, 8u);
    EXPECT_EQ(info.blueBits, 8u);
    EXPECT_EQ(info.redMask, 0xFF0000u);
    EXPECT_EQ(info.greenMask, 0xFF00u);
    EXPECT_EQ(info.blueMask, 0xFFu);
    EXPECT_EQ(info.attributes, 3u);
}

// The pixel format register and the reported masks must change together, or a display driver that
// trusts the masks would draw with red and blue exchanged. Here red moves to the low byte and blue
// to the high one, the reverse of the masks in the mode set test.
TEST_F(ModeTest, PalModeOtherThanOnePutsBlueHigh)
{
    testsupport::SetDeviceDword("PalMode", 0);
    BootOrFail();
    uint32_t mode = 0;
    ASSERT_EQ(RequestIn(QX4R_IOCTL_VIDEO_SET_CURRENT_MODE, mode), kNoError);
    // Bit 0 is the difference from the 0x41 written when PalMode is left alone.
    EXPECT_EQ(board_->RamdacRegister(0x03), 0x40);
    ModeInformation info{};
    ASSERT_EQ(Request(QX4R_IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, &info, sizeof(info)), kNoError);
    EXPECT_EQ(info.redMask, 0xFFu);
    EXPECT_EQ(info.blueMask, 0xFF0000u);
}

TEST_F(ModeTest, The71HzModeUsesItsOwnTimingAndClocks)
{
    // Mode 3 is refused while AllModeUse is 0, so the setting is stored before the boot.
    testsupport::SetDeviceDword("AllModeUse", 1);
    BootOrFail();
    uint32_t mode = 3;
    ASSERT_EQ(RequestIn(QX4R_IOCTL_VIDEO_SET_CURRENT_MODE, mode), kNoError);
    // The first and last of the nine timing words are checked. Both differ from those of mode 2,
    // 0x031F0146 and 0x0042003F, so a table only partly replaced would show at one end.
    EXPECT_EQ(board_->Word(A(0xCC0)), 0x041E019Eu);
    EXPECT_EQ(board_->Word(A(0xCE0)), 0x00560053u);
    EXPECT_EQ(board_->RamdacRegister(0x21), 0x8A);
    EXPECT_EQ(board_->RamdacRegister(0x22), 0x06);
}

TEST_F(ModeTest, BadModeRequestsChangeNothing)
{
    BootOrFail();
    board_->ClearWriteLog();
    uint32_t hidden = 3;  // not in use while AllModeUse is 0
    EXPECT_EQ(RequestIn(QX4R_IOCTL_VIDEO_SET_CURRENT_MODE, hidden), kInvalidParameter);
    uint32_t beyond = 4;
    EXPECT_EQ(RequestIn(QX4R_IOCTL_VIDEO_SET_CURRENT_MODE, beyond), kInvalidParameter);
    // The top bit is not masked off as a flag: this value is refused, not taken as mode 0.
    uint32_t flagged = 0x80000000;
    EXPECT_EQ(RequestIn(QX4R_IOCTL_VIDEO_SET_CURRENT_MODE, flagged), kInvalidParameter);
    // Read as a number these bytes would be mode 1, which is in use, so only the missing fourth
    // byte can cause the refusal.
    uint8_t shortInput[3] = {1, 0, 0};
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_SET_CURRENT_MODE, shortInput, 3, nullptr, 0), kInsufficientBuffer);
    EXPECT_TRUE(Log().empty());
    ModeInformation info{};
    ASSERT_EQ(Request(QX4R_IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, &info, sizeof(info)), kNoError);
    // No mode was set since the boot, so index 0 is what the boot left and the refused requests
    // did not replace it.
    EXPECT_EQ(info.index, 0u);
}

TEST_F(ModeTest, ModeQueryOneByteShortReportsTheSizeNeeded)
{
    BootOrFail();
    // Three records, because mode 3 stays hidden by default.
    std::vector<ModeInformation> modes(3);
    uint32_t returned = 0;
    // 3 x 80 = 240 bytes are needed and 239 are offered. The refusal still puts 240 in the
    // returned count, so a caller can allocate that much and ask again.
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, modes.data(), 3 * 80 - 1, &returned),
              kInsufficientBuffer);
    EXPECT_EQ(returned, 240u);
    ASSERT_EQ(Request(QX4R_IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, modes.data(), 3 * 80, &returned), kNoError);
    EXPECT_EQ(returned, 240u);
    const uint32_t widths[] = {1280, 1280, 1024};
    const uint32_t rates[] = {60, 75, 75};
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(modes[i].index, i);
        EXPECT_EQ(modes[i].width, widths[i]);
        EXPECT_EQ(modes[i].frequency, rates[i]);
        EXPECT_EQ(modes[i].length, 80u);
    }
}

TEST_F(ModeTest, FixedSizeQueriesNeedTheirWholeRecord)
{
    BootOrFail();
    uint8_t buffer[80] = {};
    // Starts at 5 so that the 0 below proves the refusal wrote it. Unlike the mode list, this
    // query does not report the size it needs.
    uint32_t returned = 5;
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, buffer, 7, &returned), kInsufficientBuffer);
    EXPECT_EQ(returned, 0u);
    // The lengths from here on are one byte under what each request needs, for example 79 for the
    // 80-byte mode record and 27 for the 28-byte pointer attributes.
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, buffer, 79, &returned), kInsufficientBuffer);
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_QUERY_POINTER_ATTR, nullptr, 0, buffer, 27), kInsufficientBuffer);
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_QUERY_POINTER_POSITION, nullptr, 0, buffer, 3), kInsufficientBuffer);
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_QUERY_POINTER_CAPABILITIES, nullptr, 0, buffer, 19), kInsufficientBuffer);
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_SET_POINTER_POSITION, buffer, 3, nullptr, 0), kInsufficientBuffer);
    // Mapping has two sizes to meet, 4 bytes in and 16 out. Each is cut by one in turn while the
    // other is long enough, so both checks are exercised.
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_MAP_VIDEO_MEMORY, buffer, 4, buffer, 15), kInsufficientBuffer);
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_MAP_VIDEO_MEMORY, buffer, 3, buffer, 16), kInsufficientBuffer);
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, buffer, 3, nullptr, 0), kInsufficientBuffer);
}

// ---- colour tables -------------------------------------------------------------------------------------
struct ColourCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    uint32_t code;
    uint16_t count;
    uint16_t first;
    int inputShortBy;  // bytes missing from the table
    uint32_t status;
    // Left 0 in the refused cases, which return before it is used.
    uint32_t firstIndex;  // RAMDAC index of the first entry when loaded
};

// Builds a colour request: count and first index as little-endian 16-bit words, then four bytes
// per entry. The number of entries is passed apart from the count, so a header can claim more or
// less than the table holds.
std::vector<uint8_t> ColourTable(uint16_t count, uint16_t first, size_t entries)
{
    std::vector<uint8_t> table(4 + 4 * entries);
    table[0] = count & 0xFF;
    table[1] = count >> 8;
    table[2] = first & 0xFF;
    table[3] = first >> 8;
    for (size_t i = 0; i < entries; i++) {
        // The three components start far apart, 10, 100 and 200, so exchanged channels are
        // noticed. Values wrap at 8 bits: the third component of entry 56 is 200 + 56 = 256,
        // stored as 0. The comparison in LimitsAndLoads casts the same way.
        table[4 + 4 * i] = static_cast<uint8_t>(10 + i);
        table[5 + 4 * i] = static_cast<uint8_t>(100 + i);
        table[6 + 4 * i] = static_cast<uint8_t>(200 + i);
        // The fourth byte is not part of the colour compared later; a nonzero filler shows up if
        // it is loaded in place of a component.
        table[7 + 4 * i] = 0xEE;
    }
    return table;
}

// Overlay entries run from 1 to 255, so count plus first may reach 256 (255 + 1) but not 257 (255
// + 2). The three cursor colours start at 0, so there the sum may reach 3. An accepted load lands
// at 0x4200 + first for the overlay and 0x0A11 + first for the cursor; cursor colour 2 goes to
// 0x0A13.
const ColourCase kColourCases[] = {
    {"ColorRegistersIn32BitMode", QX4R_IOCTL_VIDEO_SET_COLOR_REGISTERS, 1, 0, 0, kInvalidParameter, 0},
    {"OverlayFirstEntryZero", SetOverlayPalette, 1, 0, 0, kInvalidParameter, 0},
    {"OverlayLastEntry", SetOverlayPalette, 1, 255, 0, kNoError, 0x42FF},
    {"OverlayEntries1To255", SetOverlayPalette, 255, 1, 0, kNoError, 0x4201},
    {"OverlayPastTheEnd", SetOverlayPalette, 255, 2, 0, kInvalidParameter, 0},
    {"OverlayFirstBeyond256", SetOverlayPalette, 1, 257, 0, kInvalidParameter, 0},
    {"OverlayCountZero", SetOverlayPalette, 0, 1, 0, kInvalidParameter, 0},
    {"OverlayTableShortByOneByte", SetOverlayPalette, 2, 1, 1, kInsufficientBuffer, 0},
    {"CursorColoursAll", SetCursorColours, 3, 0, 0, kNoError, 0x0A11},
    {"CursorColourThird", SetCursorColours, 1, 2, 0, kNoError, 0x0A13},
    {"CursorColoursFour", SetCursorColours, 4, 0, 0, kInvalidParameter, 0},
    {"CursorColourBeyondThird", SetCursorColours, 1, 3, 0, kInvalidParameter, 0},
    {"CursorColoursCountZero", SetCursorColours, 0, 0, 0, kInvalidParameter, 0},
};

class ColourTableTest : public MiniportTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourTableTest, LimitsAndLoads)
{
    const ColourCase& c = GetParam();
    BootOrFail();
    board_->ClearWriteLog();
    std::vector<uint8_t> table = ColourTable(c.count, c.first, c.count);
    // Shortens the length passed, not the header's count. Two entries make 4 + 8 = 12 bytes, and
    // the short case sends 11.
    uint32_t bytes = static_cast<uint32_t>(table.size() - c.inputShortBy);
    EXPECT_EQ(Request(c.code, table.data(), bytes, nullptr, 0), c.status);
    if (c.status != kNoError) {
        // A refusal must come before the first register write, so that no part of a bad table is
        // loaded.
        EXPECT_TRUE(Log().empty());
        return;
    }
    for (uint32_t i = 0; i < c.count; i++) {
        EXPECT_EQ(board_->RamdacColour(c.firstIndex + i),
                  (board_hw::Colour{uint8_t(10 + i), uint8_t(100 + i), uint8_t(200 + i)}))
            << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ColourTableTest, ::testing::ValuesIn(kColourCases),
                         [](const ::testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

// A plain test on the parameterised fixture, so it must not call GetParam. The 32-bit mode refuses
// a complete colour register table as an invalid parameter, yet here the size error is reported,
// which shows that the header's length is checked first.
TEST_F(ColourTableTest, TableShorterThanItsHeader)
{
    BootOrFail();
    uint8_t header[3] = {1, 0, 1};
    EXPECT_EQ(Request(SetOverlayPalette, header, 3, nullptr, 0), kInsufficientBuffer);
    EXPECT_EQ(Request(SetCursorColours, header, 3, nullptr, 0), kInsufficientBuffer);
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_SET_COLOR_REGISTERS, header, 3, nullptr, 0), kInsufficientBuffer);
}

// ---- pointer -------------------------------------------------------------------------------------------
struct Pointer {
    // The defaults form a valid, enabled 64 by 64 pointer on the screen, so each test changes only
    // what it is about.
    uint32_t flags = 2;
    uint32_t width = 64;
    uint32_t height = 64;
    uint32_t widthInBytes = 8;
    uint32_t enable = 1;
    int16_t column = 100;
    int16_t row = 200;
    std::vector<uint8_t> andMask;  // widthInBytes x height; default: all transparent
    std::vector<uint8_t> xorMask;

    // Lays out the request as the driver receives it: 24 bytes of attributes, the AND mask, then
    // the XOR mask.
    std::vector<uint8_t> Bytes() const
    {
        // The product is taken in 32 bits. It is 8 x 64 = 512 by default, but 0x80000000 x 2 wraps
        // to 0, which keeps that case's buffer at 28 bytes while its fields claim enormous masks.
        size_t maskBytes = widthInBytes * height;
        // The total counts 28 bytes beside the masks although they start at byte 24, so four zero
        // bytes follow the XOR mask. The default request is 28 + 1024 = 1052 bytes, with the XOR
        // mask at 24 + 512 = 536.
        std::vector<uint8_t> bytes(28 + 2 * maskBytes, 0);
        uint32_t words[5] = {flags, width, height, widthInBytes, enable};
        std::memcpy(bytes.data(), words, sizeof(words));
        std::memcpy(bytes.data() + 20, &column, 2);
        std::memcpy(bytes.data() + 22, &row, 2);
        for (size_t i = 0; i < maskBytes; i++) {
            // Mask bytes a test leaves out become AND 1 and XOR 0, the transparent code.
            bytes[24 + i] = i < andMask.size() ? andMask[i] : 0xFF;
            bytes[24 + maskBytes + i] = i < xorMask.size() ? xorMask[i] : 0;
        }
        return bytes;
    }
};

// 20 + 4 + 4 = 28 bytes, the size the attribute query needs; with 27 it is refused.
struct StoredAttributes {
    uint32_t flags, width, height, widthInBytes, enable;
    int16_t column, row;
    uint32_t firstMaskWord;
};

class PointerTest : public MiniportTest {
protected:
    // Cuts bytes off the end of the length passed, so the attributes stay whole and the XOR mask
    // area comes up short.
    uint32_t Set(const Pointer& pointer, int shortBy = 0)
    {
        std::vector<uint8_t> bytes = pointer.Bytes();
        return Request(QX4R_IOCTL_VIDEO_SET_POINTER_ATTR, bytes.data(), static_cast<uint32_t>(bytes.size() - shortBy),
                       nullptr, 0);
    }
    StoredAttributes Stored()
    {
        StoredAttributes stored{};
        // A fatal assertion needs a function returning void, so this one only records the failure
        // and the caller gets whatever is in the record, zeros if nothing was copied.
        EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_QUERY_POINTER_ATTR, nullptr, 0, &stored, sizeof(stored)), kNoError);
        return stored;
    }
    // Reads 0x61 when the pointer is shown and 0x60 when it is hidden.
    uint8_t Control() { return board_->RamdacRegister(0x30); }
    // The position is split over two 8-bit registers, low byte first: 331 is 0x4B in 0x36 and 0x01
    // in 0x37.
    uint32_t HotColumn() { return board_->RamdacRegister(0x36) | (board_->RamdacRegister(0x37) << 8); }
    uint32_t HotRow() { return board_->RamdacRegister(0x38) | (board_->RamdacRegister(0x39) << 8); }
    // The image starts at RAMDAC index 0x2000 with two bits per pixel, so a row of 64 pixels takes
    // 16 bytes and the whole image 1024.
    uint8_t CursorByte(uint32_t i) { return board_->RamdacRegister(0x2000 + i); }
};

TEST_F(PointerTest, CapabilitiesAreAMonochrome64By64Pointer)
{
    BootOrFail();
    uint32_t capabilities[5] = {};
    uint32_t returned = 0;
    ASSERT_EQ(Request(QX4R_IOCTL_VIDEO_QUERY_POINTER_CAPABILITIES, nullptr, 0, capabilities, 20, &returned), kNoError);
    EXPECT_EQ(returned, 20u);
    EXPECT_EQ(std::vector<uint32_t>(capabilities, capabilities + 5),
              (std::vector<uint32_t>{2, 64, 64, 0xFFFFFFFF, 0xFFFFFFFF}));
}

TEST_F(PointerTest, ShapeBecomesTwoBitCodesMostSignificantPixelFirst)
{
    BootOrFail();
    Pointer pointer;
    pointer.andMask.assign(512, 0xFF);
    pointer.xorMask.assign(512, 0x00);
    // The first four pixels have AND 1111 and XOR 1100, giving 11 11 00 00 = 0xF0. The next four
    // have AND 0000 and XOR 1100, giving 10 10 01 01 = 0xA5. Each mask byte fills two image bytes,
    // so mask byte 511 fills 1022 and 1023.
    pointer.andMask[0] = 0xF0;
    pointer.xorMask[0] = 0xCC;
    pointer.andMask[511] = 0x00;
    pointer.xorMask[511] = 0x0F;
    ASSERT_EQ(Set(pointer), kNoError);
    // AND 1 XOR 1: 11, AND 1 XOR 0: 00, AND 0 XOR 1: 10, AND 0 XOR 0: 01.
    EXPECT_EQ(CursorByte(0), 0xF0);
    EXPECT_EQ(CursorByte(1), 0xA5);
    EXPECT_EQ(CursorByte(2), 0x00);
    EXPECT_EQ(CursorByte(1022), 0x55);
    EXPECT_EQ(CursorByte(1023), 0xAA);
}

TEST_F(PointerTest, SmallerPointersArePaddedTransparent)
{
    BootOrFail();
    Pointer pointer;
    pointer.width = 32;
    pointer.height = 32;
    pointer.widthInBytes = 4;
    // AND 0 with XOR 0 gives code 01, so four pixels inside the shape read 0x55 and cannot be
    // mistaken for the padding's 0x00.
    pointer.andMask.assign(128, 0x00);
    pointer.xorMask.assign(128, 0x00);
    ASSERT_EQ(Set(pointer), kNoError);
    EXPECT_EQ(CursorByte(0), 0x55);            // row 0, pixels 0-3: colour 1
    EXPECT_EQ(CursorByte(2 * 3 + 1), 0x55);    // row 0, pixels 28-31
    EXPECT_EQ(CursorByte(2 * 4), 0x00);        // row 0, pixels 32-35: outside
    // Source rows are 4 bytes wide but image rows span 8 mask bytes, so row r starts at image byte
    // 2 x 8r: 496 for row 31 and 512 for row 32. Copying the mask without widening its rows would
    // put later rows in the wrong place.
    EXPECT_EQ(CursorByte(2 * (31 * 8)), 0x55); // row 31
    EXPECT_EQ(CursorByte(2 * (32 * 8)), 0x00); // row 32: outside
}

TEST_F(PointerTest, PositionIsTheHotSpotOffsetBy31)
{
    BootOrFail();
    Pointer pointer;
    pointer.column = 300;
    pointer.row = 200;
    ASSERT_EQ(Set(pointer), kNoError);
    EXPECT_EQ(HotColumn(), 331u);
    EXPECT_EQ(HotRow(), 231u);
    // A position may be negative. The offset of 31 keeps it representable: -5 + 31 = 26, and 1000
    // + 31 = 1031.
    int16_t position[2] = {-5, 1000};
    ASSERT_EQ(Request(QX4R_IOCTL_VIDEO_SET_POINTER_POSITION, position, 4, nullptr, 0), kNoError);
    EXPECT_EQ(HotColumn(), 26u);
    EXPECT_EQ(HotRow(), 1031u);
    int16_t stored[2] = {};
    uint32_t returned = 0;
    ASSERT_EQ(Request(QX4R_IOCTL_VIDEO_QUERY_POINTER_POSITION, nullptr, 0, stored, 4, &returned), kNoError);
    EXPECT_EQ(returned, 4u);
    // The query gives back the signed position as it was set, without the offset.
    EXPECT_EQ(stored[0], -5);
    EXPECT_EQ(stored[1], 1000);
}

TEST_F(PointerTest, EnabledPointerOnTheScreenIsShownAndItsEnableCleared)
{
    BootOrFail();
    Pointer pointer;
    ASSERT_EQ(Set(pointer), kNoError);
    EXPECT_EQ(Control(), 0x61);
    StoredAttributes stored = Stored();
    // A stored enable of 1 means the pointer is still waiting to be shown. It is 0 here because
    // showing the pointer used it up.
    EXPECT_EQ(stored.enable, 0u);
    EXPECT_EQ(stored.width, 64u);
    EXPECT_EQ(stored.column, 100);
    // It was switched on between two frames.
    EXPECT_GE(board_->ReadCount(A(0xE00)), 2u);
}

TEST_F(PointerTest, PointerAtColumnMinusOneIsStoredAndPositionedButNotShown)
{
    BootOrFail();
    Pointer pointer;
    pointer.column = -1;
    ASSERT_EQ(Set(pointer), kNoError);
    EXPECT_EQ(Control(), 0x60);
    EXPECT_EQ(HotColumn(), 30u);
    // The enable is kept because the pointer was not shown; it is what lets the position request
    // below switch the pointer on.
    EXPECT_EQ(Stored().enable, 1u);
    // The next position on the screen shows it.
    int16_t position[2] = {50, 60};
    ASSERT_EQ(Request(QX4R_IOCTL_VIDEO_SET_POINTER_POSITION, position, 4, nullptr, 0), kNoError);
    EXPECT_EQ(Control(), 0x61);
    EXPECT_EQ(Stored().enable, 0u);
    EXPECT_EQ(HotColumn(), 81u);
}

TEST_F(PointerTest, DisabledPointerIsLoadedHidden)
{
    BootOrFail();
    Pointer pointer;
    pointer.enable = 0;
    ASSERT_EQ(Set(pointer), kNoError);
    EXPECT_EQ(Control(), 0x60);
    // The same kind of move that reveals an enabled off-screen pointer must leave this one hidden,
    // since its enable was 0 from the start.
    int16_t position[2] = {50, 60};
    ASSERT_EQ(Request(QX4R_IOCTL_VIDEO_SET_POINTER_POSITION, position, 4, nullptr, 0), kNoError);
    EXPECT_EQ(Control(), 0x60);
}

TEST_F(PointerTest, AsynchronousPointerIsNotHiddenBeforeItsImage)
{
    BootOrFail();
    // Puts a visible pointer up first, so that both rounds below start with something to hide.
    ASSERT_EQ(Set(Pointer()), kNoError);
    // 0x12 is the monochrome flag 2 with the asynchronous flag 0x10 added; 0x02 is the ordinary
    // case.
    for (uint32_t flags : {0x12u, 0x02u}) {
        SCOPED_TRACE(flags);
        board_->ClearWriteLog();
        Pointer pointer;
        pointer.flags = flags;
        ASSERT_EQ(Set(pointer), kNoError);
        std::vector<board_hw::RegisterWrite> log = Log();
        // Fatal, because the entries indexed below must exist. One RAMDAC access is three writes,
        // and the first two hold the index.
        ASSERT_GE(log.size(), 3u);
        // The first RAMDAC access either hides the cursor (register 0x30) or starts the image.
        uint32_t firstIndex = log[0].value | (log[1].value << 8);
        EXPECT_EQ(firstIndex, flags & 0x10 ? 0x2000u : 0x30u);
    }
}

struct RefusedPointer {
    const char* name;
    // A plain function pointer, which the captureless lambdas in the table convert to. It alters
    // an otherwise valid pointer in place.
    void (*change)(Pointer* pointer);
    int shortBy;
    uint32_t status;
};

// Each case departs from the default pointer in one respect. ColourPointer keeps flag 2, so adding
// flag 4 is enough for a refusal, and 65 is the first width or height over the limit of 64.
const RefusedPointer kRefusedPointers[] = {
    {"ColourPointer", [](Pointer* p) { p->flags = 2 | 4; }, 0, kInvalidParameter},
    {"NotMonochrome", [](Pointer* p) { p->flags = 0; }, 0, kInvalidParameter},
    {"TooWide", [](Pointer* p) { p->width = 65; }, 0, kInvalidParameter},
    {"TooTall", [](Pointer* p) { p->height = 65; }, 0, kInvalidParameter},
    {"MasksShortByOneByte", [](Pointer*) {}, 1, kInsufficientBuffer},
    // Masks of 2 x 2^31 x 2 bytes: a size that wraps to 0 in 32 bits.
    {"MaskSizeBeyond32Bits", [](Pointer* p) { p->widthInBytes = 0x80000000; p->height = 2; }, 0, kInsufficientBuffer},
};

class RefusedPointerTest : public PointerTest, public ::testing::WithParamInterface<RefusedPointer> {};

TEST_P(RefusedPointerTest, RefusedPointerIsHiddenAndItsEnableCleared)
{
    BootOrFail();
    // This pointer is already hidden but has its enable stored, so the stored enable is the
    // telling check below. If a refusal left it at 1, the next position on the screen would bring
    // the old shape back.
    Pointer shown;
    shown.column = -1;  // stored with its enable, not shown
    ASSERT_EQ(Set(shown), kNoError);
    Pointer pointer;
    GetParam().change(&pointer);
    EXPECT_EQ(Set(pointer, GetParam().shortBy), GetParam().status);
    if (GetParam().status != kNoError) {
        EXPECT_EQ(Control(), 0x60);
        EXPECT_EQ(Stored().enable, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedPointerTest, ::testing::ValuesIn(kRefusedPointers),
                         [](const ::testing::TestParamInfo<RefusedPointer>& info) { return info.param.name; });

TEST_F(PointerTest, AttributesShorterThan28BytesAreRefused)
{
    BootOrFail();
    Pointer pointer;
    std::vector<uint8_t> bytes = pointer.Bytes();
    // The pointer is visible before the short request, so the 0x60 below shows that even a request
    // too short to read its attributes hides it.
    ASSERT_EQ(Set(pointer), kNoError);
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_SET_POINTER_ATTR, bytes.data(), 27, nullptr, 0), kInsufficientBuffer);
    EXPECT_EQ(Control(), 0x60);
}

TEST_F(PointerTest, EnableAndDisableSetTheControlValue)
{
    BootOrFail();
    // No shape has been set since the boot; both requests act on the control value without one.
    ASSERT_EQ(Request(QX4R_IOCTL_VIDEO_ENABLE_POINTER, nullptr, 0, nullptr, 0), kNoError);
    EXPECT_EQ(Control(), 0x61);
    ASSERT_EQ(Request(QX4R_IOCTL_VIDEO_DISABLE_POINTER, nullptr, 0, nullptr, 0), kNoError);
    EXPECT_EQ(Control(), 0x60);
}

// ---- the rest --------------------------------------------------------------------------------------------
class OtherRequestTest : public MiniportTest {};

TEST_F(OtherRequestTest, ResetDeviceWaitsForDmaIdleThenDisablesTheDisplay)
{
    BootOrFail();
    board_->ClearWriteLog();
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0), kNoError);
    // Exactly one write of 0 to the register where a mode set writes 1.
    EXPECT_EQ(WritesTo(A(0xE24)), std::vector<uint32_t>{0});
}

TEST_F(OtherRequestTest, UnknownCodesAreInvalidFunction)
{
    BootOrFail();
    // Large enough in both directions that a refusal cannot come from a buffer size. The returned
    // count starts at 9, so the 0 below has to be written by the request.
    uint8_t buffer[128] = {};
    for (uint32_t code : {0u, 0x230418u, 0x232028u, 0x23202Cu, 0x12345678u}) {
        uint32_t returned = 9;
        EXPECT_EQ(Request(code, buffer, sizeof(buffer), buffer, sizeof(buffer), &returned), kInvalidFunction) << code;
        EXPECT_EQ(returned, 0u);
    }
}

TEST_F(OtherRequestTest, RequestsWithoutInputOrOutputBytesCopyNothing)
{
    // No input and no output length: the system buffer is empty, and nothing is copied back
    // into the caller's output (the sanitizer build checks that no null source reaches memcpy).
    BootOrFail();
    // A real buffer passed with length 0, so the length and not a null pointer must stop the copy.
    // The first and last bytes are checked afterwards.
    uint8_t output[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t returned = 7;
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, output, 0, &returned), kNoError);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_ENABLE_POINTER, output, 0, output, 0), kNoError);
    EXPECT_EQ(output[0], 1);
    EXPECT_EQ(output[7], 8);
}

TEST_F(OtherRequestTest, RequestsBeforeBootFindNoDevice)
{
    // SetUp does not boot, so board_ is still null here and helpers that read the board, such as
    // Log or WritesTo, cannot be used.
    uint32_t returned = 0;
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0, &returned), kDevNotExist);
}

}  // namespace
