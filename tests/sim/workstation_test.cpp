// Booting the workstation, and the display driver under two application threads.
#include <atomic>
#include <chrono>
#include "sim_fixture.h"

#include <thread>

#include "registry_names.h"

namespace simtest {
namespace {

// Checks booting, registration and shutdown, the number of geometry processors, and two threads
// submitting at once. RegisteredModule and QueryOpenGlCommand look at the machine as an
// application would, through the registry and a display DC, so the boot test can compare both with
// the workstation's own state. Tests that boot their own workstation first create a TempRoot,
// because the environment must point into a fresh folder before Boot; the thread test gets that
// from SimTest.
std::string RegisteredModule()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, QX4R_OPENGL_DRIVERS_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return "<no key>";
    }
    char value[64] = {};
    DWORD type = 0;
    // The size goes in as the buffer's capacity; a value too long for it fails the query and is
    // reported as "<no value>".
    DWORD size = sizeof(value);
    LONG status = RegQueryValueExA(key, QX4R_OPENGL_DRIVER_NAME, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) {
        return "<no value>";
    }
    return value;
}

int QueryOpenGlCommand()
{
    // A new DC for each call makes the answer reflect the display driver present now, before or
    // after Shutdown.
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    uint32_t asked = OPENGL_CMD;
    int result = ExtEscape(dc, QUERYESCSUPPORT, 4, reinterpret_cast<LPCSTR>(&asked), 0, nullptr);
    DeleteDC(dc);
    return result;
}

TEST(Workstation, BootsTwiceAndRegistersTheClientDriver)
{
    TempRoot root;
    // TempRoot creates only the outer folder, so the first round boots into a path that does not
    // exist yet and the second into what the first left.
    std::string nested = root.path() + "/machine/root";
    for (int round = 0; round < 2; ++round) {
        sim::Workstation workstation;
        std::string error;
        sim::WorkstationOptions options;
        options.root = nested;
        ASSERT_TRUE(workstation.Boot(options, &error)) << round << ": " << error;
        EXPECT_TRUE(workstation.Booted());
        EXPECT_EQ(std::string(getenv("QX4R_ROOT")), nested);
        EXPECT_EQ(RegisteredModule(), "qx4rogl");
        EXPECT_EQ(QueryOpenGlCommand(), 1) << "the display driver answers";
        EXPECT_FALSE(workstation.Boot(options, &error)) << "booted already";
        EXPECT_FALSE(error.empty());
        workstation.Shutdown();
        EXPECT_FALSE(workstation.Booted());
        EXPECT_EQ(QueryOpenGlCommand(), 0) << "no display driver after shutdown";
    }
    EXPECT_TRUE(std::filesystem::exists(root.path() + "/registry.reg")) << "the registration was saved";
}

TEST(Workstation, OnlyOneWorkstationAtATime)
{
    TempRoot root;
    sim::Workstation first;
    sim::Workstation second;
    sim::WorkstationOptions options;
    options.root = root.path();
    ASSERT_TRUE(first.Boot(options));
    std::string error;
    EXPECT_FALSE(second.Boot(options, &error));
    EXPECT_FALSE(error.empty());
    first.Shutdown();
    EXPECT_TRUE(second.Boot(options, &error)) << error;
}

// Two application threads, each with its own window and context, make current, fill their
// buffers and submit at once; every command arrives, in order per thread.
// The board draws with as many workers as the miniport enabled geometry processors: all that
// are fitted, or the mask NumGP gives.
TEST(Workstation, TheBoardDrawsWithTheProcessorsTheMiniportEnabled)
{
    struct Case {
        const char* fitted;  // QX4R_GP_COUNT; null: the usual board
        uint32_t numGp;      // 0: no value
        int processors;
    };
    // NumGP selects processors by bit: 0x3 gives two, and 0xF0 gives four when eight are fitted.
    // With four fitted, 0xF0 matches none of them, and one processor is still expected.
    for (Case c : {Case{nullptr, 0, 4}, Case{nullptr, 1, 1}, Case{nullptr, 0x3, 2}, Case{"8", 0, 8},
                   Case{"8", 0xF0, 4}, Case{nullptr, 0xF0, 1}}) {
        SCOPED_TRACE(testing::Message() << (c.fitted ? c.fitted : "4") << " fitted, NumGP " << c.numGp);
        TempRoot root;
        if (c.fitted) {
            setenv("QX4R_GP_COUNT", c.fitted, 1);
        }
        // Each case has its own registry file, so a NumGP value from the case before must not stay
        // loaded.
        standin::ReloadRegistry();
        if (c.numGp) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, QX4R_MINIPORT_DEVICE_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            RegSetValueExA(key, "NumGP", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.numGp), sizeof(c.numGp));
            RegCloseKey(key);
        }
        sim::Workstation workstation;
        sim::WorkstationOptions options;
        options.root = root.path();
        std::string error;
        bool booted = workstation.Boot(options, &error);
        // Clearing the variable before the assertion keeps a failed boot from passing its count on
        // to later tests.
        unsetenv("QX4R_GP_COUNT");
        ASSERT_TRUE(booted) << error;
        EXPECT_EQ(workstation.board().GeometryProcessors(), c.processors);
        workstation.board().Run([](sim::FrameMemories&) {});
        EXPECT_EQ(workstation.firmware().Processors(), c.processors);
        workstation.Shutdown();
    }
}

TEST_F(SimTest, TwoThreadsDriveTheDisplayDriverAtOnce)
{
    Register();
    board().EnableTrace(true);
    constexpr uint32_t kRounds = 200;
    // Both windows are made before the threads start, because MakeWindow appends to windows_
    // without a lock.
    HDC dcs[2] = {MakeWindow(1, 0, 0, 32, 32), MakeWindow(1, 500, 500, 32, 32)};
    uint32_t channels[2] = {};
    // Both contexts hold their channels before either submits, so the submissions interleave
    // (a context deleted early would hand its channel to the other).
    std::atomic<int> bound{0};
    auto run = [&](int who) {
        HDC dc = dcs[who];
        uint32_t ctx = CreateContext(dc);
        uint32_t channel = MakeCurrent(dc, ctx);
        channels[who] = channel;
        ++bound;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The deadline lets this thread go on if the other never binds, instead of hanging the
        // test.
        while (bound.load() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        DmaBuffer buffers[2] = {NewBuffer(4096, ctx), NewBuffer(4096, ctx)};
        for (uint32_t round = 0; round < kRounds; ++round) {
            const DmaBuffer& buffer = buffers[round % 2];
            while (SharedWordLoad(buffer.words) != 0) {
                std::this_thread::yield();
            }
            uint32_t words = Fill(buffer, channel, {{0x3180, {round}}});
            uint32_t sub = round % 10 == 9 ? EscapeSubmitReadBack : EscapeSubmit;
            if (Submit(dc, sub, buffer, words, ctx).result != 1) {
                ADD_FAILURE() << "refused submission " << round;
                // Left nonzero, the word would keep the wait above spinning when this buffer comes
                // up again two rounds later.
                SharedWordStore(buffer.words, 0);  // as the client driver does with a refused buffer
            }
            // Rounds 0, 50, 100 and 150 bind again in mid-stream; the channel from the first
            // MakeCurrent stays in use, so the new binding must keep it.
            if (round % 50 == 0) {
                MakeCurrent(dc, ctx);
                Cmd(dc, EscapeWindowChangeSeen, {ctx}, 0, 1);
            }
        }
        for (const DmaBuffer& buffer : buffers) {
            while (SharedWordLoad(buffer.words) != 0) {
                std::this_thread::yield();
            }
            EXPECT_EQ(FreeBuffer(buffer), 1);
        }
        EXPECT_EQ(Cmd(displayDc_, EscapeDeleteContext, {ctx}).result, 1);
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    a.join();
    b.join();
    board().WaitIdle();

    ASSERT_NE(channels[0], channels[1]);
    std::vector<uint32_t> next(2, 0);
    for (const sim::ExecutedCommand& command : board().Trace()) {
        // A channel other than the first thread's is taken for the second's, and the next
        // assertion rejects a third one.
        int who = command.channel == channels[0] ? 0 : 1;
        ASSERT_EQ(command.channel, channels[who]);
        // Each command carries its round number, so a lost, repeated or reordered one fails here;
        // losses at the very end show in the totals below.
        ASSERT_EQ(command.data, std::vector<uint32_t>{next[who]});
        ++next[who];
    }
    EXPECT_EQ(next, (std::vector<uint32_t>{kRounds, kRounds}));
    EXPECT_EQ(display().BufferCount(), 0u);
    EXPECT_EQ(display().ContextCount(), 0u);
}

}  // namespace
}  // namespace simtest
