// Parameters, modes in use and the one-time initialisation against the board's write log.
#include "miniport_fixture.h"

namespace {

// The order is the order of the query's result. The defaults below run parallel to it, and the
// tests use fixed positions such as 3 for DebugMode and 16 for DMAMapSize, so a new name cannot go
// in the middle without changing them.
const char* const kParameterNames[25] = {
    "EnableOpenGL", "Enable2DFunc", "DrawNTGDI",  "DebugMode",    "PalMode",      "HwDivide",    "HWDivCnt",
    "NumGP",        "HWCursor",     "OverlayGL",  "EnableUSWC",   "RectCopyCtrl", "AllModeUse",  "GpDumpSize",
    "PixelFormats", "RepaintWID",   "DMAMapSize", "DMA2DBufSize", "Num2DDMABuf",  "Stop1Data",   "Stop2Data",
    "Stop3Data",    "SetLatency",   "CursorCtrl", "NCLLimit"};
// Some of these reappear as register values in the expected logs: 0xF, 6 and 0x1FE at positions 19
// to 21 are the stop data, and the 2 at position 6 goes to GP register 0x34.
const uint32_t kParameterDefaults[25] = {1, 0x37,    0,      3, 1,   0,   2,     0, 4,    1, 0, 1, 0,
                                         0, 0x437, 0, 0x10000, 0x4000, 2, 0xF, 6, 0x1FE, 0xC8, 1, 5};

class ParametersTest : public MiniportTest {
protected:
    // Uses EXPECT and not ASSERT, because a gtest ASSERT can only return from a void function.
    std::vector<uint32_t> Query()
    {
        // The filler makes a slot the driver left unwritten stand out, since no default and no
        // test value equals it.
        std::vector<uint32_t> values(25, 0xDEADBEEF);
        uint32_t returned = 0;
        EXPECT_EQ(Request(QueryMiniportParameters, nullptr, 0, values.data(), 100, &returned), kNoError);
        EXPECT_EQ(returned, 100u);
        return values;
    }
};

TEST_F(ParametersTest, WithoutRegistryValuesTheDefaultsComeBackInTableOrder)
{
    BootOrFail();
    EXPECT_EQ(Query(), std::vector<uint32_t>(kParameterDefaults, kParameterDefaults + 25));
}

TEST_F(ParametersTest, RegistryValuesReplaceTheDefaults)
{
    std::vector<uint32_t> expected;
    for (int i = 0; i < 25; i++) {
        // Each parameter gets its own value, from 0x1000 up to 0x1198 for the last, so two swapped
        // entries would show. SetLatency becomes 0x1176, too large for the latency timer, and is
        // still reported as stored.
        expected.push_back(0x1000 + 0x11 * i);
        testsupport::SetDeviceDword(kParameterNames[i], expected.back());
    }
    // A few values the boot needs to stay sane.
    expected[3] = 1;  // DebugMode
    // This has to come after the loop, which has already stored a value under the same name.
    testsupport::SetDeviceDword("DebugMode", 1);
    expected[16] = 0x20000;  // DMAMapSize
    testsupport::SetDeviceDword("DMAMapSize", 0x20000);
    BootOrFail();
    EXPECT_EQ(Query(), expected);
}

TEST_F(ParametersTest, ValuesThatAreNotFourBytesCountAsMissing)
{
    // A string and a two-byte binary value both have the wrong size, so positions 0 and 2 return
    // to their defaults 1 and 0. HWCursor is a proper DWORD and shows that the registry was read
    // at all.
    testsupport::SetDeviceString("EnableOpenGL", "15");
    testsupport::SetDeviceBinary("DrawNTGDI", {1, 2});
    testsupport::SetDeviceDword("HWCursor", 9);
    BootOrFail();
    std::vector<uint32_t> values = Query();
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values[2], 0u);
    EXPECT_EQ(values[8], 9u);
}

TEST_F(ParametersTest, QueryNeedsAHundredBytes)
{
    BootOrFail();
    std::vector<uint32_t> values(25, 0);
    // Starts at a value other than zero, so the check below proves that the refused call reset the
    // count. The buffer is one byte short of 25 * 4.
    uint32_t returned = 7;
    EXPECT_EQ(Request(QueryMiniportParameters, nullptr, 0, values.data(), 99, &returned), kInsufficientBuffer);
    EXPECT_EQ(returned, 0u);
}

struct ModeUseCase {
    // Tells a missing registry value from a stored 0; both leave the last mode out.
    bool setAllModeUse;
    uint32_t allModeUse;
    std::vector<uint32_t> frequencies;
};

class ModesInUseTest : public MiniportTest, public ::testing::WithParamInterface<ModeUseCase> {};

TEST_P(ModesInUseTest, AllModeUseDecidesWhetherTheLastModeIsOffered)
{
    if (GetParam().setAllModeUse) {
        testsupport::SetDeviceDword("AllModeUse", GetParam().allModeUse);
    }
    BootOrFail();
    uint32_t count[2] = {0, 0};
    ASSERT_EQ(Request(QX4R_IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, count, 8), kNoError);
    EXPECT_EQ(count[0], GetParam().frequencies.size());
    // The second word of the answer is the length in bytes of one mode record.
    EXPECT_EQ(count[1], 80u);
    std::vector<uint32_t> frequencies;
    for (const standin::MiniportMode& mode : facts_.modes) {
        frequencies.push_back(mode.frequency);
        EXPECT_EQ(mode.bitsPerPixel, 32u);
    }
    // Compares the order as well as the content, since callers see the modes in this sequence.
    EXPECT_EQ(frequencies, GetParam().frequencies);
}

// 0x80 stands beside 1 to show that a value without bit 0 also brings in the last mode, the one at
// 71 Hz.
INSTANTIATE_TEST_SUITE_P(Values, ModesInUseTest,
                         ::testing::Values(ModeUseCase{false, 0, {60, 75, 75}}, ModeUseCase{true, 0, {60, 75, 75}},
                                           ModeUseCase{true, 1, {60, 75, 75, 71}},
                                           ModeUseCase{true, 0x80, {60, 75, 75, 71}}));

// ---- the expected register writes, spelled out from the board's documentation ----------------------
struct Expected {
    uint32_t offset;
    uint32_t value;
    // Set where the test fixes only the place of a write in the sequence. The value is then either
    // checked by another test or known only at run time.
    bool anyValue;
};

// Collects the expected writes in the order of the calls. The helpers turn a block's own offset
// into the board offset that the log records.
class ExpectedLog {
public:
    void A(uint32_t offset, uint32_t value) { Add(board_hw::kBlockA + offset, value); }
    void B(uint32_t offset, uint32_t value) { Add(board_hw::kBlockB + offset, value); }
    void Gp(uint32_t offset, uint32_t value) { Add(board_hw::kGpControl + offset, value); }
    void Mailbox(uint32_t gp, uint32_t word, uint32_t value) { Add(board_hw::kGpMemory + 32 * gp + word, value); }
    // Sends the low byte first, then the high one: 0x4201 becomes 0x01 at +0 and 0x42 at +4.
    void Index(uint32_t index)
    {
        Add(board_hw::kRamdac + 0x0, index & 0xFF);
        Add(board_hw::kRamdac + 0x4, index >> 8);
    }
    // Data and Palette do not set the index themselves. After one Index a run of them fills
    // successive entries, which is how the tables below are written.
    void Data(uint32_t value) { Add(board_hw::kRamdac + 0x8, value); }
    void Palette(uint32_t value) { Add(board_hw::kRamdac + 0xC, value); }
    void Register(uint32_t index, uint32_t value)
    {
        Index(index);
        Data(value);
    }
    // The zero is only a placeholder, as CompareLog skips the value of such an entry.
    void AnyB(uint32_t offset) { writes.push_back({board_hw::kBlockB + offset, 0, true}); }
    void Add(uint32_t offset, uint32_t value) { writes.push_back({offset, value, false}); }

    std::vector<Expected> writes;
};

// The part of the boot that runs only with FRBInitialize set. The stop data written near the top
// are the parameter defaults, so this list holds only while the registry leaves them alone.
void ExpectBringUp(ExpectedLog& e)
{
    e.A(0xE28, 0);
    e.B(0x30, 0xF);
    e.B(0x34, 6);
    e.B(0x38, 0x1FE);
    e.A(0xE40, 0x10);
    e.A(0xE44, 0xFF000000);
    e.A(0xE40, 4);
    e.A(0xE44, 2);
    e.Register(0x21, 0xD0);
    e.Register(0x22, 0x0C);
    const uint32_t ramdacSetUp[][2] = {
        {0x01, 0x4C}, {0x02, 0x19}, {0x03, 0x40}, {0x04, 0x0C}, {0x05, 0}, {0x06, 0}, {0x07, 0}, {0x08, 0},
        {0x09, 0},    {0x10, 0},    {0x11, 0},    {0x12, 0},    {0x13, 0}, {0x20, 0x23}, {0x30, 0x60}, {0x31, 0x0A},
        {0x32, 0},    {0x33, 0},    {0x4C, 0},    {0x4D, 0},    {0x4E, 0}, {0x50, 0}, {0x51, 0}, {0x52, 0},
        {0x53, 0},    {0x54, 0},    {0x55, 0},    {0x56, 0},    {0x5F, 0x04}, {0x82, 0xB0}, {0xE00, 0x06},
        {0xE01, 0x06}, {0xF00, 0x06}, {0xF01, 0x0E}};
    // A pair turns into three writes. {0xE00, 0x06} becomes 0x00 and 0x0E for the index and then
    // 0x06, so the 34 pairs give 102 log entries.
    for (const auto& pair : ramdacSetUp) {
        e.Register(pair[0], pair[1]);
    }
    const uint32_t pixelSetUp[][3] = {{0x1000, 0x4C, 0x00}, {0x1001, 0x0D, 0x80}, {0x1400, 0x80, 0x00}, {0x1401, 0x80, 0x40}};
    // These entries take two palette writes after their index: 0x1000 is sent as 0x00, 0x10, then
    // 0x4C and 0x00.
    for (const auto& triple : pixelSetUp) {
        e.Index(triple[0]);
        e.Palette(triple[1]);
        e.Palette(triple[2]);
    }
    e.Register(0x34, 0x1F);
    e.Register(0x35, 0x1F);
    // Repeats a value already written by the table above. The log comparison counts it, so it
    // cannot be dropped as a duplicate.
    e.Register(0x30, 0x60);
    const uint32_t timing[] = {0x042901A4, 0x04010000, 0x04030023, 0x040001A2, 0x04290061,
                               0x000C0179, 0x000F0013, 0x01A1019E, 0x0060005D};
    for (int i = 0; i < 9; i++) {
        e.A(0xCC0 + 4 * i, timing[i]);
    }
    e.A(0xDC0, 1);
    // Three register groups with the same layout. They differ only at +0x08, where 0xD80 has its
    // own value, and at +0x0C, where 0xD40 has. Offsets 0x1C, 0x30 and 0x34 are not written.
    for (uint32_t base : {0xD00u, 0xD40u, 0xD80u}) {
        e.A(base + 0x00, 0xFFFFFFFF);
        e.A(base + 0x04, 0);
        e.A(base + 0x08, base == 0xD80 ? 0x1F000000 : 0);
        e.A(base + 0x0C, base == 0xD40 ? 0x00FFFFFF : 0);
        e.A(base + 0x10, 0x03030303);
        e.A(base + 0x14, 0x0A000000);
        e.A(base + 0x18, 0);
        e.A(base + 0x20, 0);
        e.A(base + 0x24, 0);
        e.A(base + 0x28, 0x00FF0000);
        e.A(base + 0x2C, 0x33300000);
        e.A(base + 0x38, 0x101);
        e.A(base + 0x3C, 0);
    }
    // Six writes to one register. Only their order tells them apart, so they must not be sorted or
    // merged.
    for (uint32_t value : {0x30u, 0x1000000u, 0x2000000u, 0x4000030u, 0x5000000u, 0x6000000u}) {
        e.A(0xE90, value);
    }
    e.A(0xE08, 0xFA0271);
    e.A(0xE10, 0x40);
    e.A(0xE20, 3);
    e.A(0xE14, 0);
    // 64 words hold the 256 one-byte entries of a curve. Their values are left to
    // BlockBCurvesHaveTheirDocumentedShape.
    for (int i = 0; i < 64; i++) {
        e.AnyB(0x44000 + 4 * i);
    }
    for (int i = 0; i < 64; i++) {
        e.AnyB(0x48000 + 4 * i);
    }
    // Write masks of the cleared regions, in region order (two regions have none).
    e.A(0x400, 0xFFFFFFFF);
    e.A(0x408, 0xFFFFFFFF);
    e.A(0x404, 0xFFFFFFFF);
    e.A(0x40C, 0xFFFFFFFF);
    for (int i = 0; i < 32; i++) {
        e.A(0xF80 + 4 * i, 0);
    }
    for (uint32_t table : {0x3000u, 0x3400u, 0x3800u}) {
        e.Index(table);
        // One index and then 512 data writes, so a table relies on the RAMDAC stepping to the next
        // entry by itself.
        for (int i = 0; i < 512; i++) {
            e.Data(0);
        }
    }
    e.Index(0x4000);
    // 1024 entries with three colour components each, from 0x4000 to 0x43FF. ExpectRamdacTables
    // later writes over most of them.
    for (int i = 0; i < 3 * 1024; i++) {
        e.Palette(0);
    }
    // Pairs of table index and value, gathered first so that their number can be checked before
    // they become writes.
    std::vector<std::pair<uint32_t, uint32_t>> loads;
    for (uint32_t i = 0; i < 16; i++) {
        // Falls in steps of 16, from 255 at index 0 to 15 at index 15.
        loads.push_back({i, 255 - 16 * i});
    }
    for (uint32_t i = 16; i < 32; i++) {
        loads.push_back({i, 0});
    }
    const uint32_t ramp[] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF3, 0xED, 0xE5, 0xDC, 0xD2, 0xC7, 0xBC, 0xAF,
                             0xA2, 0x94, 0x86, 0x77, 0x69, 0x5A, 0x4C, 0x3E, 0x30, 0x23, 0x16, 0x0B};
    for (uint32_t i = 0; i < 24; i++) {
        loads.push_back({32 + i, ramp[i]});
    }
    for (uint32_t i = 56; i < 64; i++) {
        loads.push_back({i, 0});
    }
    const uint32_t pattern[] = {0x08, 0x2A, 0xC4, 0xE6, 0x3B, 0x19, 0xF7, 0xD5};
    for (uint32_t i = 0; i < 8; i++) {
        loads.push_back({64 + i, pattern[i]});
    }
    // Indices 72 to 95 are not loaded at all, so the last entry stands alone.
    loads.push_back({96, 0x10});
    // 16 + 16 + 24 + 8 + 8 + 1 = 73. This guards the lists above against a lost or added entry.
    ASSERT_EQ(loads.size(), 73u);
    for (const auto& load : loads) {
        // The index goes into the upper half of the word: {96, 0x10} is written as 0x00600010.
        e.A(0xBB0, (load.first << 16) | load.second);
    }
    // Several registers appear twice, first with bits set and then with 0, so this has to stay an
    // ordered list.
    const uint32_t finalSetUp[][2] = {{0xBF4, 0x20003}, {0xBE4, 0x80001600}, {0xBEC, 0},   {0xBF0, 0},
                                      {0xBA4, 0xFFFFFFFF}, {0xBA8, 0xFFFFFFFF}, {0xBAC, 0xFF}, {0xB00, 0},
                                      {0xB04, 7},      {0xBA4, 0},          {0xBA8, 0},    {0xBAC, 0},
                                      {0xB00, 0},      {0xB04, 7}};
    for (const auto& pair : finalSetUp) {
        e.A(pair[0], pair[1]);
    }
}

// These tables are loaded on every successful boot here, with or without the bring-up.
void ExpectRamdacTables(ExpectedLog& e)
{
    e.Index(0x4000);
    // A grey ramp: entry i gets i in all three components, so 0x4000 + 77 reads back as 77, 77,
    // 77.
    for (uint32_t i = 0; i < 256; i++) {
        e.Palette(i);
        e.Palette(i);
        e.Palette(i);
    }
    e.Index(0x4100);
    for (int i = 0; i < 3 * 256; i++) {
        e.Palette(0);
    }
    // Starts one entry after 0x4200 and covers 255 entries, up to 0x42FF. Entry 0x4200 is left as
    // it was.
    e.Index(0x4201);
    for (int i = 0; i < 3 * 255; i++) {
        e.Palette(255);
    }
    // The boot's first write set this register to 3; it goes to 0 only here, once the tables are
    // loaded.
    e.A(0xE04, 0);
    e.Index(0x0A11);
    e.Palette(0);
    e.Palette(0);
    e.Palette(0);
    e.Index(0x0A12);
    e.Palette(255);
    e.Palette(255);
    e.Palette(255);
    e.Index(0x0A13);
    e.Palette(255);
    e.Palette(0);
    e.Palette(0);
}

// Describes a start with gps present GPs, numbered from 0 without a gap. For four the enable mask
// is (1 << 4) - 1 = 0xF.
void ExpectGpStart(ExpectedLog& e, uint32_t gps)
{
    e.Gp(0x04, 0x80010);
    e.Gp(0x08, (1u << gps) - 1);
    const uint32_t startUp[][2] = {{0x10, 0x17C}, {0x14, 0x17B}, {0x18, 0x17B}, {0x20, 0},
                                   {0x30, 0},     {0x44, 0},     {0x48, 0},     {0x84, 0}};
    for (const auto& pair : startUp) {
        e.Gp(pair[0], pair[1]);
    }
    // The defaults of HwDivide and HWDivCnt. A test that stores other values cannot use this
    // sequence.
    e.Gp(0x98, 0);
    e.Gp(0x34, 2);
    // The handshake word goes in last, after the other mailbox words have been set, so a GP cannot
    // answer and then have its reply wiped by the clearing. The log shows one GP's writes complete
    // before the next one's begin.
    for (uint32_t gp = 0; gp < gps; gp++) {
        e.Mailbox(gp, 8, 0xFFFFFFFF);
        e.Mailbox(gp, 4, 0);
        e.Mailbox(gp, 0, 0);
        e.Mailbox(gp, 0, QX4R_GP_HANDSHAKE_WORD);
    }
}

void ExpectStatusPageAndFirmware(ExpectedLog& e)
{
    e.B(0x14, 0x607);
    e.B(0x18, 0x617);
    e.B(0x20, 0);
    e.B(0x24, 0xC);
    e.B(0x1C, 0x36);
    e.Gp(0x20, 0);
    // The address of the status page, which depends on where the buffer was allocated.
    e.AnyB(0x08);
    e.Gp(0x84, 0);
    std::vector<uint8_t> image = board_hw::MakeFirmwareImage();
    // Every word goes to the same port address, so only the order places it in GP memory. The
    // image length must be a multiple of four, or the last step would read past its end.
    for (size_t i = 0; i < image.size(); i += 4) {
        e.Add(board_hw::kGpDownload + 0x40,
              (uint32_t(image[i]) << 24) | (uint32_t(image[i + 1]) << 16) | (uint32_t(image[i + 2]) << 8) | image[i + 3]);
    }
}

// The sizes are compared first, which makes the shared index valid for both lists. The first
// difference ends the comparison, because a single missing write would shift everything after it.
void CompareLog(const std::vector<board_hw::RegisterWrite>& log, const ExpectedLog& expected)
{
    ASSERT_EQ(log.size(), expected.writes.size());
    for (size_t i = 0; i < log.size(); i++) {
        const Expected& e = expected.writes[i];
        ASSERT_EQ(log[i].offset, e.offset) << "write " << i;
        if (!e.anyValue) {
            ASSERT_EQ(log[i].value, e.value) << "write " << i << " to 0x" << std::hex << e.offset;
        }
    }
}

class InitialisationTest : public MiniportTest {};

TEST_F(InitialisationTest, FullBringUpWritesEverySequenceInOrder)
{
    testsupport::SetDeviceDword("FRBInitialize", 1);
    BootOrFail();
    ExpectedLog expected;
    // This write comes before the bring-up and is expected even when that part is skipped.
    expected.A(0xE04, 3);
    ExpectBringUp(expected);
    ExpectRamdacTables(expected);
    ExpectGpStart(expected, 4);
    ExpectStatusPageAndFirmware(expected);
    // The log covers the whole boot, so an extra register write anywhere fails this test. A
    // deliberate change to the sequence has to be made in the Expect functions too.
    CompareLog(Log(), expected);
}

TEST_F(InitialisationTest, WithoutFRBInitializeTheBringUpIsSkipped)
{
    // Stores an explicit 0. The expected log is the full one without ExpectBringUp, so the later
    // stages must not depend on it.
    testsupport::SetDeviceDword("FRBInitialize", 0);
    BootOrFail();
    ExpectedLog expected;
    expected.A(0xE04, 3);
    ExpectRamdacTables(expected);
    ExpectGpStart(expected, 4);
    ExpectStatusPageAndFirmware(expected);
    CompareLog(Log(), expected);
}

TEST_F(InitialisationTest, BringUpUsesTheStopDataParameters)
{
    testsupport::SetDeviceDword("FRBInitialize", 1);
    testsupport::SetDeviceDword("Stop1Data", 0x11);
    testsupport::SetDeviceDword("Stop2Data", 0x22);
    testsupport::SetDeviceDword("Stop3Data", 0x33);
    BootOrFail();
    // One write per register, carrying the registry value in place of the defaults 0xF, 6 and
    // 0x1FE.
    EXPECT_EQ(WritesTo(B(0x30)), std::vector<uint32_t>{0x11});
    EXPECT_EQ(WritesTo(B(0x34)), std::vector<uint32_t>{0x22});
    EXPECT_EQ(WritesTo(B(0x38)), std::vector<uint32_t>{0x33});
}

// Unpacks the 0x100 bytes at base into single entries, the top byte first: 0xFFFEFCFA gives 255,
// 254, 252, 250. The entries follow the order of the log, not the offsets, so the result is a
// curve only if the words were written in rising order.
std::vector<uint8_t> CurveEntries(const std::vector<board_hw::RegisterWrite>& log, uint32_t base)
{
    std::vector<uint8_t> entries;
    for (const board_hw::RegisterWrite& write : log) {
        if (write.offset >= board_hw::kBlockB + base && write.offset < board_hw::kBlockB + base + 0x100) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                entries.push_back(static_cast<uint8_t>(write.value >> shift));
            }
        }
    }
    return entries;
}

TEST_F(InitialisationTest, BlockBCurvesHaveTheirDocumentedShape)
{
    testsupport::SetDeviceDword("FRBInitialize", 1);
    BootOrFail();
    std::vector<uint8_t> falling = CurveEntries(Log(), 0x44000);
    ASSERT_EQ(falling.size(), 256u);
    EXPECT_EQ(std::vector<uint8_t>(falling.begin(), falling.begin() + 10),
              (std::vector<uint8_t>{255, 254, 252, 250, 248, 246, 244, 242, 240, 239}));
    EXPECT_EQ(falling[128], 85);
    EXPECT_EQ(std::vector<uint8_t>(falling.end() - 8, falling.end()), (std::vector<uint8_t>{4, 4, 3, 3, 2, 2, 1, 1}));
    // Sorted when read backwards means the curve never rises; repeated entries such as 4, 4 are
    // allowed.
    EXPECT_TRUE(std::is_sorted(falling.rbegin(), falling.rend()));

    std::vector<uint8_t> rising = CurveEntries(Log(), 0x48000);
    ASSERT_EQ(rising.size(), 256u);
    EXPECT_EQ(std::vector<uint8_t>(rising.begin(), rising.begin() + 10),
              (std::vector<uint8_t>{0, 1, 3, 4, 6, 7, 9, 10, 11, 13}));
    // The middle of the curve lies above the straight line's 128, so this catches a plain linear
    // ramp.
    EXPECT_EQ(rising[128], 150);
    EXPECT_EQ(std::vector<uint8_t>(rising.end() - 6, rising.end()), (std::vector<uint8_t>{252, 252, 253, 254, 255, 255}));
    EXPECT_TRUE(std::is_sorted(rising.begin(), rising.end()));
}

TEST_F(InitialisationTest, MemoryClearsFillTheirRowsAndLeaveTheGaps)
{
    testsupport::SetDeviceDword("FRBInitialize", 1);
    // Runs before the driver starts, so that memory the boot does not touch still shows 0xAA
    // afterwards.
    beforeBoot_ = [](board_hw::BoardHardware& board) {
        board.Fill(0x0400000, 0x400000, 0xAA);  // two regions of 320-word rows
        // Reaches 0x40000 bytes past the end of the region at 0x0E00000, which the last check of
        // this test needs.
        board.Fill(0x0C00000, 0x240000, 0xAA);  // the 0x60606060 region and what follows it
        board.Fill(0x1000000, 0x1800000, 0xAA); // two regions of 1280-word rows and a whole one
    };
    BootOrFail();
    // The first two rows, one in the middle and the last. A region has 1024 rows, so 1024 * 2048
    // bytes bring it to the start of the next one.
    for (uint32_t row : {0u, 1u, 511u, 1023u}) {
        SCOPED_TRACE(row);
        for (uint32_t base : {0x0400000u, 0x0600000u}) {
            EXPECT_EQ(board_->Word(base + row * 2048), 0u);
            // 320 words are 1280 bytes: 1276 is the last cleared word of a row and 1280 the first
            // one of the gap, which must keep its fill.
            EXPECT_EQ(board_->Word(base + row * 2048 + 1276), 0u);
            EXPECT_EQ(board_->Word(base + row * 2048 + 1280), 0xAAAAAAAAu);
        }
        EXPECT_EQ(board_->Word(0x0C00000 + row * 2048), 0x60606060u);
        EXPECT_EQ(board_->Word(0x0C00000 + row * 2048 + 1276), 0x60606060u);
        EXPECT_EQ(board_->Word(0x0C00000 + row * 2048 + 1280), 0xAAAAAAAAu);
        for (uint32_t base : {0x1000000u, 0x1800000u}) {
            EXPECT_EQ(board_->Word(base + row * 8192), 0u);
            // The same edges for the wide rows: 1280 words are 5120 bytes out of a row of 8192.
            EXPECT_EQ(board_->Word(base + row * 8192 + 5116), 0u);
            EXPECT_EQ(board_->Word(base + row * 8192 + 5120), 0xAAAAAAAAu);
        }
    }
    // The step is one word short of 8192, so the samples move through the columns instead of
    // hitting the same one in each row. It does not land on the region's last word, which is
    // checked separately below.
    for (uint32_t offset = 0x2000000; offset < 0x2800000; offset += 0x1FFC) {
        ASSERT_EQ(board_->Word(offset), 0u) << std::hex << offset;
    }
    EXPECT_EQ(board_->Word(0x27FFFFC), 0u);
    // The first word after the last 0x60606060 row, 0x0C00000 + 1024 * 2048, must be untouched.
    EXPECT_EQ(board_->Word(0x0E00000), 0xAAAAAAAAu);
}

TEST_F(InitialisationTest, RamdacTablesAreLoaded)
{
    BootOrFail();
    EXPECT_EQ(board_->RamdacColour(0x4000 + 77), (board_hw::Colour{77, 77, 77}));
    EXPECT_EQ(board_->RamdacColour(0x4100 + 5), (board_hw::Colour{0, 0, 0}));
    // The entry just below the white run, which starts at 0x4201.
    EXPECT_EQ(board_->RamdacColour(0x4200), (board_hw::Colour{0, 0, 0}));
    EXPECT_EQ(board_->RamdacColour(0x4201), (board_hw::Colour{255, 255, 255}));
    EXPECT_EQ(board_->RamdacColour(0x42FF), (board_hw::Colour{255, 255, 255}));
    EXPECT_EQ(board_->RamdacColour(0x0A11), (board_hw::Colour{0, 0, 0}));
    EXPECT_EQ(board_->RamdacColour(0x0A12), (board_hw::Colour{255, 255, 255}));
    EXPECT_EQ(board_->RamdacColour(0x0A13), (board_hw::Colour{255, 0, 0}));
}

TEST_F(InitialisationTest, StatusPageHoldsHalfTheDmaStatus)
{
    config_.dmaStatus = 0x1E0;
    BootOrFail();
    ApertureMapBlock block{};
    ASSERT_EQ(Request(MapBoardApertures, &block, sizeof(block), &block, sizeof(block)), kNoError);
    const uint32_t* page = static_cast<const uint32_t*>(UnpackAddress32(block.statusPage));
    // Half of the configured status: 0x1E0 / 2 = 0xF0.
    EXPECT_EQ(page[0], 0xF0u);
    // The board was told where the page is.
    std::vector<uint32_t> pageRegister = WritesTo(B(0x08));
    ASSERT_EQ(pageRegister.size(), 1u);
    EXPECT_NE(pageRegister[0], 0u);
    // The page must start on a 4096-byte boundary.
    EXPECT_EQ(pageRegister[0] % 4096, 0u);
    // Comes last, because the page pointer is taken from this mapping and must not be read after
    // it is gone.
    EXPECT_EQ(Request(UnmapBoardApertures, &block, sizeof(block), nullptr, 0), kNoError);
}

TEST_F(InitialisationTest, StatusPageFollowsDebugModeForCaching)
{
    // The default is 3; with 2 the common buffer has to be allocated uncached.
    testsupport::SetDeviceDword("DebugMode", 2);
    BootOrFail();
    EXPECT_FALSE(standin::GetVideoPortCounters().lastCommonBufferCached);
}

TEST_F(InitialisationTest, NoDmaAdapterFailsTheInitialisation)
{
    // Without an adapter the whole boot fails, unlike a missing status page, which the boot
    // survives.
    standin::FailVideoPortService("HalGetAdapter");
    std::string error;
    EXPECT_FALSE(Boot(&error));
    EXPECT_NE(error.find("DMA adapter"), std::string::npos) << error;
}

TEST_F(InitialisationTest, AdapterWithoutMapRegistersFailsTheInitialisation)
{
    standin::SetNoMapRegisters(true);
    std::string error;
    EXPECT_FALSE(Boot(&error));
    EXPECT_NE(error.find("map registers"), std::string::npos) << error;
}

TEST_F(InitialisationTest, MissingStatusPageSkipsBlockBAndFailsTheRequestsThatNeedIt)
{
    standin::FailVideoPortService("HalAllocateCommonBuffer");
    // The boot still succeeds. The lost page shows up only later, as skipped block B writes and as
    // requests that return an invalid parameter.
    BootOrFail();
    EXPECT_TRUE(WritesTo(B(0x14)).empty());
    EXPECT_TRUE(WritesTo(B(0x08)).empty());
    // The firmware is still loaded.
    EXPECT_EQ(board_->DownloadedWords(), board_hw::MakeFirmwareImage().size() / 4);
    ApertureMapBlock block{};
    EXPECT_EQ(Request(MapBoardApertures, &block, sizeof(block), &block, sizeof(block)), kInvalidParameter);
    EXPECT_EQ(Request(QX4R_IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0), kInvalidParameter);
    // The words did reach the board, but without a status page the firmware is still not reported
    // as ready.
    EXPECT_FALSE(facts_.firmwareReady);
}

}  // namespace
