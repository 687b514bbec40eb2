// Kernel services: last error, environment, heap, low memory, handles, threads, affinity, time.
#include <windows.h>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "glslot.h"
#include "standin/standin.h"

namespace {

// Checks the process-level services through their Win32 calls: per-thread state, environment
// variables, heap and low memory, handles, threads and clocks. Per-thread values are checked by
// starting a second thread and joining it before its result is read. Memory tests fill blocks with
// patterns and look for zeroing, kept contents and overlap, with one shared helper for the 4 GB
// limit. Thread tests pass a log or a gate to the start routine by pointer, so they wait for the
// thread to end before that object goes out of scope. Injected faults, environment variables and
// registered callbacks outlast a single call, so each test uses them up or removes them.
bool Below4G(const void* p, std::size_t bytes)
{
    // Tests the end of the block, which is exclusive: 4096 bytes at 0xFFFFF000 end exactly at 4 GB
    // and pass, one byte more would fail.
    return reinterpret_cast<uintptr_t>(p) + bytes <= 0x100000000ull;
}

TEST(LastError, BelongsToEachThread)
{
    SetLastError(1234);
    DWORD other = 0;
    // Joined at once, so the read below comes after the thread has set its own value to 99. That
    // 99 must not show up here, and the new thread must start at 0.
    std::thread([&] {
        other = GetLastError();
        SetLastError(99);
    }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST(GlThreadSlot, BelongsToEachThread)
{
    int mine = 0;
    QxSetGlThreadSlot(&mine);
    // Starts non-null, so the null expected later must have been read by the other thread.
    void* seen = &mine;
    std::thread([&] { seen = QxGetGlThreadSlot(); }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(QxGetGlThreadSlot(), &mine);
    // The slot would otherwise keep pointing at a local variable of this function after it
    // returns, for later tests on the same thread.
    QxSetGlThreadSlot(nullptr);
}

// One call of GetEnvironmentVariableA and what it should give. The result has two meanings: the
// length without the terminator when the value was copied, the needed size with the terminator
// when it was not.
struct EnvironmentCase {
    const char* label;
    bool useBuffer;
    DWORD size;
    DWORD result;
    bool copied;
};

TEST(Environment, GetFollowsTheWin32LengthRules)
{
    ASSERT_TRUE(SetEnvironmentVariableA("QX4R_TEST_VAR", "four"));
    // The value has 4 characters and needs 5 bytes. A size of 5 copies it and returns 4; a size of
    // 4 copies nothing and returns 5, which is also the answer for size 0 or no buffer.
    const EnvironmentCase cases[] = {
        {"fits: length without terminator", true, 64, 4, true},
        {"exactly fits with terminator", true, 5, 4, true},
        {"no room for the terminator: required size", true, 4, 5, false},
        {"zero size", true, 0, 5, false},
        {"no buffer", false, 0, 5, false},
    };
    for (const EnvironmentCase& c : cases) {
        char buffer[64];
        // The fill shows whether the call wrote anything: the first byte must still be an x when
        // the value did not fit.
        std::memset(buffer, 'x', sizeof buffer);
        DWORD result = GetEnvironmentVariableA("QX4R_TEST_VAR", c.useBuffer ? buffer : nullptr, c.size);
        EXPECT_EQ(result, c.result) << c.label;
        if (c.copied) {
            EXPECT_STREQ(buffer, "four") << c.label;
        } else {
            EXPECT_EQ(buffer[0], 'x') << c.label;
        }
    }
    EXPECT_STREQ(getenv("QX4R_TEST_VAR"), "four") << "the process environment itself";

    // A null value removes the variable, while the empty string set further down keeps it.
    ASSERT_TRUE(SetEnvironmentVariableA("QX4R_TEST_VAR", nullptr));
    char buffer[8];
    SetLastError(0);
    EXPECT_EQ(GetEnvironmentVariableA("QX4R_TEST_VAR", buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));

    ASSERT_TRUE(SetEnvironmentVariableA("QX4R_TEST_VAR", ""));
    // An empty value and a missing variable both return 0, so only the last error separates them.
    // It starts at 77 to prove that the call itself clears it.
    SetLastError(77);
    EXPECT_EQ(GetEnvironmentVariableA("QX4R_TEST_VAR", buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), 0u) << "an empty value is told from a missing one";
    unsetenv("QX4R_TEST_VAR");

    // The equals sign separates name from value in the environment, so a name holding one is
    // refused, as is an empty name.
    EXPECT_FALSE(SetEnvironmentVariableA("BAD=NAME", "x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SetEnvironmentVariableA("", "x"));
}

TEST(Heap, BlocksOfEverySizeLieBelow4GAndAreZeroedWhenAsked)
{
    HANDLE heap = GetProcessHeap();
    ASSERT_NE(heap, nullptr);
    // Covers zero bytes, both sides of 16 and of 65536, and a block of 3 MB. Even the request for
    // zero bytes must return a real block that can be freed.
    for (SIZE_T bytes : {SIZE_T{0}, SIZE_T{1}, SIZE_T{16}, SIZE_T{17}, SIZE_T{4096}, SIZE_T{65536}, SIZE_T{65537},
                         SIZE_T{3u << 20}}) {
        // Dirty a block of the same size first, so that a recycled one shows whether it was zeroed.
        void* dirty = HeapAlloc(heap, 0, bytes);
        ASSERT_NE(dirty, nullptr) << bytes;
        std::memset(dirty, 0xAB, bytes);
        ASSERT_TRUE(HeapFree(heap, 0, dirty));
        auto* block = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes));
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_TRUE(Below4G(block, bytes)) << bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << bytes;
        // The heap must report the size that was asked for, not a rounded one: 17 stays 17.
        EXPECT_EQ(HeapSize(heap, 0, block), bytes);
        for (SIZE_T i = 0; i < bytes; ++i) {
            ASSERT_EQ(block[i], 0) << "byte " << i << " of " << bytes;
        }
        std::memset(block, 0x5A, bytes);  // the whole block is usable
        EXPECT_TRUE(HeapFree(heap, 0, block));
    }
}

TEST(Heap, ReAllocKeepsTheContentsAndZeroesWhatGrew)
{
    HANDLE heap = GetProcessHeap();
    // From 10 bytes to a little more, to several thousand and to 200000, so that the block is
    // grown by small and by large steps.
    for (SIZE_T grown : {SIZE_T{20}, SIZE_T{5000}, SIZE_T{200000}}) {
        auto* block = static_cast<unsigned char*>(HeapAlloc(heap, 0, 10));
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 10; ++i) {
            block[i] = static_cast<unsigned char>(i + 1);
        }
        auto* bigger = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, grown));
        ASSERT_NE(bigger, nullptr);
        EXPECT_TRUE(Below4G(bigger, grown));
        EXPECT_EQ(HeapSize(heap, 0, bigger), grown);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(bigger[i], i + 1);
        }
        // The flag covers only the added part, from byte 10 on. The first ten bytes must still
        // count from 1 to 10.
        for (SIZE_T i = 10; i < grown; ++i) {
            ASSERT_EQ(bigger[i], 0) << i;
        }
        // The block may move, so only the returned pointer is used from here on. Byte 2 still
        // holds 3 after shrinking to three bytes.
        auto* smaller = static_cast<unsigned char*>(HeapReAlloc(heap, 0, bigger, 3));
        ASSERT_NE(smaller, nullptr);
        EXPECT_EQ(HeapSize(heap, 0, smaller), 3u);
        EXPECT_EQ(smaller[2], 3);
        EXPECT_TRUE(HeapFree(heap, 0, smaller));
    }
}

TEST(Heap, BadBlocksAreRefused)
{
    HANDLE heap = GetProcessHeap();
    // Freeing null succeeds, unlike freeing a block twice or an address on the stack.
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));
    void* block = HeapAlloc(heap, 0, 32);
    ASSERT_TRUE(HeapFree(heap, 0, block));
    EXPECT_FALSE(HeapFree(heap, 0, block)) << "freed twice";
    int local = 0;
    EXPECT_FALSE(HeapFree(heap, 0, &local));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(HeapSize(heap, 0, &local), static_cast<SIZE_T>(-1));
    // A null block is refused here, whereas the C function realloc would allocate one.
    EXPECT_EQ(HeapReAlloc(heap, 0, nullptr, 8), nullptr);
    EXPECT_EQ(HeapAlloc(reinterpret_cast<HANDLE>(0x1234), 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Heap, ThreadsAllocateAtOnceWithoutSharingBlocks)
{
    HANDLE heap = GetProcessHeap();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run. The heap handle and the counter are shared by reference and outlive the joins
        // below.
        threads.emplace_back([&, t] {
            std::vector<unsigned char*> blocks;
            for (int i = 0; i < 500; ++i) {
                // Spreads the sizes from 8 up to at most 3007 bytes: pass 0 asks for 8, pass 100
                // for 8 + 3700 % 3000 = 708.
                SIZE_T bytes = static_cast<SIZE_T>(8 + (i * 37) % 3000);
                auto* block = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes));
                if (block == nullptr) {
                    ++failures;
                    continue;
                }
                // Marks the whole block with the thread's own number, 1 to 4. If two threads were
                // given overlapping memory, one of them finds the other's mark below.
                std::memset(block, t + 1, bytes);
                blocks.push_back(block);
            }
            // Runs after all of this thread's allocations, so up to 500 blocks per thread are live
            // together. Only pointers were kept, and the size is asked back from the heap.
            for (unsigned char* block : blocks) {
                SIZE_T bytes = HeapSize(heap, 0, block);
                for (SIZE_T i = 0; i < bytes; ++i) {
                    if (block[i] != t + 1) {
                        ++failures;
                        break;
                    }
                }
                HeapFree(heap, 0, block);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

TEST(LowMemory, PagesBelow4GAndZeroed)
{
    for (std::size_t bytes : {std::size_t{1}, std::size_t{4096}, std::size_t{100000}}) {
        auto* block = static_cast<unsigned char*>(standin::LowAlloc(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(Below4G(block, bytes));
        // Even a request for one byte starts on a page boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u);
        for (std::size_t i = 0; i < bytes; ++i) {
            ASSERT_EQ(block[i], 0);
        }
        std::memset(block, 1, bytes);
        // The size has to be passed again when freeing; it is the one given to LowAlloc.
        standin::LowFree(block, bytes);
    }
    EXPECT_EQ(standin::LowAlloc(0), nullptr);
    standin::LowFree(nullptr, 0);
}

TEST(Handles, CloseFailsForUnknownAndClosedHandles)
{
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x7777770)));
    EXPECT_TRUE(CloseHandle(GetCurrentProcess())) << "pseudo-handles close as no-ops";
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));

    // Gives a real handle, unlike the pseudo-handle of GetCurrentProcess, so closing it counts:
    // the second close must fail.
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
    ASSERT_NE(process, nullptr);
    EXPECT_NE(process, GetCurrentProcess());
    EXPECT_TRUE(CloseHandle(process));
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(process));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

TEST(Handles, OpenProcessOnlyForTheOwnProcessAndWithInjectedFaults)
{
    EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId() + 1), nullptr);
    // Both failures are used up by the next two calls, so none is left over for another test.
    standin::FailNextOpenProcess(2);
    EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId()), nullptr);
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
    EXPECT_NE(process, nullptr) << "only two were to fail";
    CloseHandle(process);
}

TEST(Affinity, MaskIsKeptPerThread)
{
    // Runs on a new thread because the mask belongs to the thread: it starts at 0, meaning none
    // was set, and the main thread's mask stays as it was.
    std::thread([] {
        EXPECT_EQ(standin::ThreadAffinityMask(), 0u);
        // The call returns the previous mask, but 0 means failure. With no mask set before it must
        // therefore return something else, here 1.
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 0x4), 1u) << "first time: non-zero success";
        EXPECT_EQ(standin::ThreadAffinityMask(), 0x4u);
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 0x3), 0x4u) << "the previous mask";
        SetLastError(0);
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 0), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(standin::ThreadAffinityMask(), 0x3u) << "a refused mask changes nothing";
        // A new thread starts without a mask even though the thread that made it has one.
        std::thread([] { EXPECT_EQ(standin::ThreadAffinityMask(), 0u); }).join();
        EXPECT_EQ(SetThreadAffinityMask(reinterpret_cast<HANDLE>(0x7777770), 1), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }).join();
}

// Records what happens around threads made with CreateThread, in order.
struct ThreadLog {
    std::mutex mutex;
    std::vector<std::pair<std::string, DWORD>> events;
    // Stores the id of the calling thread, so it must be called on the thread the event is about.
    void Add(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.emplace_back(what, GetCurrentThreadId());
    }
};

// The cookie is the pointer given at registration. Detach is logged only if the log is still
// alive, so the log must be unregistered before it goes away.
void LogNotification(DWORD reason, void* cookie)
{
    auto* log = static_cast<ThreadLog*>(cookie);
    log->Add(reason == DLL_THREAD_ATTACH ? "attach" : reason == DLL_THREAD_DETACH ? "detach" : "other");
}

DWORD WINAPI LoggedStart(LPVOID parameter)
{
    static_cast<ThreadLog*>(parameter)->Add("start");
    // Comes back through GetExitCodeThread after the thread has ended.
    return 42;
}

TEST(Threads, NotificationsSurroundTheStartRoutineOnTheNewThread)
{
    ThreadLog log;
    standin::RegisterThreadNotification(LogNotification, &log);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, LoggedStart, &log, 0, &id);
    ASSERT_NE(thread, nullptr);
    // The detach entry is expected ahead of the plain one logged next, so this wait may only end
    // once the detach notification has run.
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(thread));

    // Threads made another way are not announced.
    std::thread([&] { log.Add("plain"); }).join();
    // Takes the same function and cookie as the registration. Left registered, the callback would
    // write to a destroyed log as soon as a later test creates a thread.
    standin::UnregisterThreadNotification(LogNotification, &log);
    thread = CreateThread(nullptr, 0, LoggedStart, &log, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);

    // Three events from the first thread, one from the plain thread and one from the last. The
    // exact count must hold before the entries are indexed.
    ASSERT_EQ(log.events.size(), 5u);
    EXPECT_EQ(log.events[0].first, "attach");
    EXPECT_EQ(log.events[1].first, "start");
    EXPECT_EQ(log.events[2].first, "detach");
    EXPECT_EQ(log.events[3].first, "plain");
    EXPECT_EQ(log.events[4].first, "start") << "no notifications after unregistering";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log.events[i].second, id) << "all on the new thread, whose id CreateThread gave";
    }
    EXPECT_NE(id, GetCurrentThreadId());
}

// Holds a thread back until the test lets it go. The flag is read and written under the mutex.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
};

DWORD WINAPI WaitAtGate(LPVOID parameter)
{
    auto* gate = static_cast<Gate*>(parameter);
    std::unique_lock<std::mutex> lock(gate->mutex);
    // The condition is checked before waiting and after each wake-up, so the thread also passes if
    // the gate opened before it got here, and a spurious wake-up does not let it through.
    gate->changed.wait(lock, [&] { return gate->open; });
    return 7;
}

TEST(Threads, WaitTimesOutWhileTheThreadRunsAndSucceedsWhenItEnds)
{
    Gate gate;
    HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The gate is still shut, so the thread cannot have ended, however slowly or quickly it
    // started. A timeout of 0 only looks, 20 waits for a while.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    {
        // The flag is set in a scope of its own, so the lock is free again when the thread is
        // woken and needs it.
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
    }
    gate.changed.notify_all();
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "stays signalled";
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(thread);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    // A thread that waits for its own end would hang, so the infinite wait has to be refused at
    // once.
    EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), INFINITE), WAIT_FAILED) << "would never return";
}

TEST(Time, CountersAdvance)
{
    LARGE_INTEGER frequency, before, after;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency.QuadPart, 0);
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    DWORD tickBefore = GetTickCount();
    Sleep(20);  // sleeps at least this long
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    // Converts 20 ms to counter units: at 10,000,000 counts per second that is 200,000.
    EXPECT_GE(after.QuadPart - before.QuadPart, frequency.QuadPart * 20 / 1000);
    // Allows one millisecond of slack between the two clocks. The unsigned subtraction also gives
    // the right distance if the 32-bit count wraps in between.
    EXPECT_GE(GetTickCount() - tickBefore, 19u);
}

}  // namespace
