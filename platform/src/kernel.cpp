// kernel32's process, thread, handle, time and environment services on this workstation.
#include <windows.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal.h"
#include "standin/standin.h"

namespace qx4r_platform_detail {

// ---- last error -------------------------------------------------------------------------------
namespace {
// Each thread has its own slot, so a failure on one thread doesn't overwrite the code another is
// about to read. The functions below leave it alone on success, apart from an empty environment
// value, so it means something only after a failed call.
thread_local DWORD t_lastError = 0;
}

void SetError(DWORD code) { t_lastError = code; }

// ---- handle table -----------------------------------------------------------------------------
namespace {

// The mutex guards both the map and the counter. An entry holds one reference to its object, and
// callers that looked it up may hold more, so an object can outlive its handle.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Multiples of four from 0x1000 on: the registry's key handles take the values in between,
    // so a key handle never names a kernel object.
    uintptr_t next = 0x1000;
};

HandleTable& Handles()
{
    static HandleTable* table = new HandleTable;  // outlives every static destructor
    return *table;
}

}  // namespace

// Hands out 0x1000, then 0x1004, 0x1008 and so on. The counter moves only upward, so closing a
// handle doesn't make its value available again.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object)
{
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

// Returns a shared reference, so the object stays alive for the caller even if another thread
// closes the handle meanwhile. An unknown handle gives null and leaves the last error alone;
// setting it is up to the caller.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle)
{
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle)
{
    // It must be declared before the guard: locals are destroyed in reverse order, so the mutex is
    // released first and the object's destructor runs after that.
    std::shared_ptr<KernelObject> object;  // released outside the lock: a file closes here
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) {
        return false;
    }
    object = std::move(it->second);
    table.objects.erase(it);
    return true;
}

// ---- environment --------------------------------------------------------------------------------
namespace {
// getenv returns a pointer into storage that setenv may replace, so reads and writes take this one
// lock. It covers just the code that goes through the functions here.
std::mutex& EnvironmentMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}
}  // namespace

std::string GetEnvironment(const char* name, bool* found)
{
    // Held until the result string is built, because the pointer from getenv may go stale once
    // another thread changes the variable.
    std::lock_guard<std::mutex> lock(EnvironmentMutex());
    const char* value = name ? std::getenv(name) : nullptr;
    if (found) {
        *found = value != nullptr;
    }
    return value ? std::string(value) : std::string();
}

// ---- threads ------------------------------------------------------------------------------------
namespace {

struct ProcessObject : KernelObject {
    ProcessObject() : KernelObject(ObjectKind::Process) {}
};

// Kept apart from ThreadObject because the running thread needs it after its handle is closed. The
// mutex guards done and exitCode; id is set before the thread starts and doesn't change
// afterwards, so it is read without the lock.
struct ThreadState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    DWORD exitCode = STILL_ACTIVE;
    DWORD id = 0;
};

struct ThreadObject : KernelObject {
    ThreadObject() : KernelObject(ObjectKind::Thread) {}
    std::shared_ptr<ThreadState> state;
};

// One counter serves both threads made by CreateThread and threads that merely ask for their id,
// so the two kinds don't share a number.
std::atomic<DWORD> g_nextThreadId{1000};
thread_local DWORD t_threadId = 0;

// Gives an id on first request to threads that CreateThread did not start, such as the main
// thread. Zero means not assigned yet.
DWORD CurrentThreadId()
{
    if (t_threadId == 0) {
        t_threadId = g_nextThreadId.fetch_add(4);
    }
    return t_threadId;
}

struct Notifications {
    std::mutex mutex;
    std::vector<std::pair<standin::ThreadNotification, void*>> list;
};

Notifications& ThreadNotifications()
{
    static Notifications* notifications = new Notifications;
    return *notifications;
}

void Notify(DWORD reason)
{
    // The callbacks run from a copy with the lock released, so one of them may register or
    // unregister without deadlocking on this mutex. The price is that an entry removed after the
    // copy was taken can still be called once more.
    std::vector<std::pair<standin::ThreadNotification, void*>> copy;
    {
        Notifications& n = ThreadNotifications();
        std::lock_guard<std::mutex> lock(n.mutex);
        copy = n.list;
    }
    for (auto& [notify, cookie] : copy) {
        notify(reason, cookie);
    }
}

// Affinity masks are only recorded: the workstation runs the board model and the application
// on whatever processors the host gives them.
struct Affinities {
    std::mutex mutex;
    std::unordered_map<DWORD, DWORD_PTR> masks;
};

Affinities& ThreadAffinities()
{
    static Affinities* affinities = new Affinities;
    return *affinities;
}

// How many of the coming OpenProcess calls are still to fail.
std::atomic<int> g_failOpenProcess{0};

// Takes one from the counter if it is above zero. A failed exchange reloads value, so the loop
// tests the fresh number and the counter can't drop below zero when threads race. With a count of
// 2, two calls get true and the third gets false.
bool ConsumeFault(std::atomic<int>& counter)
{
    int value = counter.load();
    while (value > 0) {
        if (counter.compare_exchange_weak(value, value - 1)) {
            return true;
        }
    }
    return false;
}

// The origin is fixed by the first call, not when the library loads. It is the real clock without
// the test advance: after AdvanceClock(5000), a first GetTickCount returns about 5000.
std::chrono::steady_clock::time_point StartTime()
{
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}

// Test hooks (standin.h): what every Sleep reports to, and how far the clock was moved on.
std::atomic<void (*)(DWORD)> g_sleepObserver{nullptr};
// 64 bits wide, so many 32-bit advances can add up without wrapping.
std::atomic<int64_t> g_clockAdvanceMilliseconds{0};

// The tick count and the performance counter both read this clock, so a test advance moves them
// together. Sleep and the waits use real time and are not shortened by it.
std::chrono::steady_clock::time_point Now()
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(g_clockAdvanceMilliseconds.load());
}

}  // namespace
}  // namespace qx4r_platform_detail

using namespace qx4r_platform_detail;

extern "C" {

DWORD WINAPI GetLastError(void) { return t_lastError; }

void WINAPI SetLastError(DWORD code) { t_lastError = code; }

// The result has two meanings. If the value fits, it is the length without the terminator; if not,
// the buffer stays untouched and the result is the size needed with it. For "abc", a size of 4
// copies four bytes and returns 3, while a size of 3 returns 4.
DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size)
{
    if (name == nullptr || *name == '\0') {
        SetError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    bool found = false;
    std::string value = GetEnvironment(name, &found);
    if (!found) {
        SetError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // Keeps length + 1 below from wrapping to zero in a DWORD.
    if (value.size() >= 0xFFFFFFFFu) {
        SetError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    DWORD length = static_cast<DWORD>(value.size());
    if (buffer != nullptr && size > length) {
        std::memcpy(buffer, value.c_str(), length + 1);
        if (length == 0) {
            SetError(ERROR_SUCCESS);  // tells an empty value from a missing one
        }
        return length;
    }
    return length + 1;
}

// A null value removes the variable, while an empty string stores an empty value. A name with '='
// is refused because that character separates name and value in the environment.
BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value)
{
    if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(EnvironmentMutex());
    int result = value ? setenv(name, value, 1) : unsetenv(name);
    if (result != 0) {
        SetError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

HANDLE WINAPI GetCurrentProcess(void) { return CurrentProcessPseudoHandle(); }

DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

HANDLE WINAPI GetCurrentThread(void) { return CurrentThreadPseudoHandle(); }

DWORD WINAPI GetCurrentThreadId(void) { return CurrentThreadId(); }

HANDLE WINAPI OpenProcess(DWORD access, BOOL inherit, DWORD processId)
{
    (void)access;
    (void)inherit;
    // Tested before the process id, so a call with a foreign id also uses up one planned failure.
    if (ConsumeFault(g_failOpenProcess)) {
        SetError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (processId != GetCurrentProcessId()) {
        // Other processes are not visible from the workstation.
        SetError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A new object and handle for every successful call, each to be closed on its own.
    return InsertHandle(std::make_shared<ProcessObject>());
}

BOOL WINAPI CloseHandle(HANDLE handle)
{
    if (handle == CurrentProcessPseudoHandle() || handle == CurrentThreadPseudoHandle()) {
        return TRUE;  // closing a pseudo-handle does nothing
    }
    // Closing a thread's handle doesn't stop the thread, which keeps its own reference to the
    // shared state.
    if (!RemoveHandle(handle)) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD_PTR WINAPI SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask)
{
    DWORD id = 0;
    if (thread == CurrentThreadPseudoHandle()) {
        id = CurrentThreadId();
    } else if (auto object = LookupHandleAs<ThreadObject>(thread, ObjectKind::Thread)) {
        id = object->state->id;
    } else {
        SetError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (mask == 0) {
        SetError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Affinities& a = ThreadAffinities();
    std::lock_guard<std::mutex> lock(a.mutex);
    auto it = a.masks.find(id);
    // Zero is the failure result, so a thread without a recorded mask reports 1 instead. Setting 4
    // and then 2 on a new thread returns 1 and then 4.
    DWORD_PTR previous = it == a.masks.end() ? 1 : it->second;
    a.masks[id] = mask;
    return previous;
}

void WINAPI Sleep(DWORD milliseconds)
{
    // The observer runs before any waiting, on the sleeping thread, and also hears of zero and
    // INFINITE.
    if (void (*observer)(DWORD) = g_sleepObserver.load()) {
        observer(milliseconds);
    }
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    if (milliseconds == INFINITE) {
        // INFINITE is the largest DWORD; taken as a number of milliseconds it would end after
        // about 49.7 days.
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(24));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize,
                           LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                           LPDWORD threadId)
{
    (void)security;
    (void)stackSize;  // the host's default stack is larger than any NT stack reservation
    // Only STACK_SIZE_PARAM_IS_A_RESERVATION (0x10000) is understood; CREATE_SUSPENDED would need
    // ResumeThread, which this platform does not offer.
    if (start == nullptr || (flags & ~0x00010000u) != 0) {
        SetError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto state = std::make_shared<ThreadState>();
    state->id = g_nextThreadId.fetch_add(4);
    auto object = std::make_shared<ThreadObject>();
    object->state = state;
    // The handle is entered before the thread starts, so the one failure left to undo is the start
    // itself, which removes the handle again.
    HANDLE handle = InsertHandle(object);
    try {
        // The lambda holds its own reference to the state, so the detached thread can record its
        // result even when the caller has closed the handle.
        std::thread([state, start, parameter] {
            // Set before the callbacks and the start routine run, so that they see the same id as
            // the handle's owner.
            t_threadId = state->id;
            Notify(DLL_THREAD_ATTACH);
            DWORD code = start(parameter);
            Notify(DLL_THREAD_DETACH);
            {
                // Done before the thread is marked finished, so a waiter that wakes finds the mask
                // gone. The inner block releases this lock before the state's lock is taken.
                Affinities& a = ThreadAffinities();
                std::lock_guard<std::mutex> lock(a.mutex);
                a.masks.erase(state->id);
            }
            // The exit code and the flag change under one lock, so a waiter that sees done also
            // sees the final code.
            std::lock_guard<std::mutex> lock(state->mutex);
            state->exitCode = code;
            state->done = true;
            state->finished.notify_all();
        }).detach();
    } catch (...) {
        RemoveHandle(handle);
        SetError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId) {
        *threadId = state->id;
    }
    return handle;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    std::shared_ptr<KernelObject> object;
    bool self = handle == CurrentThreadPseudoHandle() || handle == CurrentProcessPseudoHandle();
    if (!self) {
        object = LookupHandle(handle);
        if (!object) {
            SetError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        // OpenProcess accepts no other process, so a process object stands for this one, just as
        // the pseudo-handle does.
        self = object->kind == ObjectKind::Process;
    }
    if (self) {
        // The own thread or process never ends while it waits for itself: a bounded wait times
        // out, an unbounded one would never return and is refused.
        if (milliseconds == INFINITE) {
            SetError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        // Goes through Sleep, so the observer sees this wait too. A wait of zero yields and then
        // times out.
        Sleep(milliseconds);
        return WAIT_TIMEOUT;
    }
    switch (object->kind) {
    case ObjectKind::Thread: {
        auto state = std::static_pointer_cast<ThreadObject>(object)->state;
        std::unique_lock<std::mutex> lock(state->mutex);
        if (milliseconds == INFINITE) {
            // The predicate covers a thread that ended before the wait began as well as spurious
            // wakeups. The flag is not reset, so later waits on the same thread also succeed at
            // once.
            state->finished.wait(lock, [&] { return state->done; });
            return WAIT_OBJECT_0;
        }
        bool done = state->finished.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                             [&] { return state->done; });
        return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    case ObjectKind::File:
        return WAIT_OBJECT_0;  // synchronous I/O only: a file handle is always signalled
    default:
        SetError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    if (thread == CurrentThreadPseudoHandle()) {
        if (exitCode == nullptr) {
            SetError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    // The handle is checked before the pointer, so a bad handle together with a null pointer
    // reports ERROR_INVALID_HANDLE.
    auto object = LookupHandleAs<ThreadObject>(thread, ObjectKind::Thread);
    if (!object) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (exitCode == nullptr) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Until the thread records its result, the code read here is STILL_ACTIVE. A thread that
    // returns that same number can't be told from a running one; waiting on the handle settles it.
    std::lock_guard<std::mutex> lock(object->state->mutex);
    *exitCode = object->state->exitCode;
    return TRUE;
}

// The counter runs at 10 MHz, the rate of the modern Windows performance counter.
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (count == nullptr) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Counted from the steady clock's own epoch, not from StartTime, so only differences between
    // two readings carry meaning. One millisecond is 10,000 counts.
    auto elapsed = Now().time_since_epoch();
    count->QuadPart =
        std::chrono::duration_cast<std::chrono::duration<LONGLONG, std::ratio<1, 10000000>>>(elapsed)
            .count();
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (frequency == nullptr) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Must agree with the ratio in QueryPerformanceCounter, or callers turn counts into wrong
    // times.
    frequency->QuadPart = 10000000;
    return TRUE;
}

DWORD WINAPI GetTickCount(void)
{
    // The cast below keeps the low 32 bits, so the count returns to zero after about 49.7 days.
    auto elapsed = Now() - StartTime();
    // Milliseconds since the platform started, wrapping like the real tick count.
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // extern "C"

namespace standin {

// There is one observer for all threads. A later call replaces it, and null turns it off.
void SetSleepObserver(void (*observer)(DWORD milliseconds))
{
    g_sleepObserver.store(observer);
}

// Advances add up and can't be taken back. An advance of 1000 adds 1000 ticks and 10,000,000
// performance counts.
void AdvanceClock(uint32_t milliseconds)
{
    g_clockAdvanceMilliseconds.fetch_add(milliseconds);
}

// Threads already running get no attach call for a new entry. A pair registered twice is called
// twice.
void RegisterThreadNotification(ThreadNotification notify, void* cookie)
{
    if (notify == nullptr) {
        return;
    }
    Notifications& n = ThreadNotifications();
    std::lock_guard<std::mutex> lock(n.mutex);
    n.list.emplace_back(notify, cookie);
}

void UnregisterThreadNotification(ThreadNotification notify, void* cookie)
{
    Notifications& n = ThreadNotifications();
    std::lock_guard<std::mutex> lock(n.mutex);
    // Function and cookie must both match, and one entry goes per call, so a pair registered twice
    // needs two removals.
    auto it = std::find(n.list.begin(), n.list.end(), std::make_pair(notify, cookie));
    if (it != n.list.end()) {
        n.list.erase(it);
    }
}

// Replaces the remaining count instead of adding to it; zero or a negative number cancels the
// planned failures.
void FailNextOpenProcess(int count) { g_failOpenProcess.store(count > 0 ? count : 0); }

// Reports zero for a calling thread with no recorded mask, where SetThreadAffinityMask would
// return 1.
DWORD_PTR ThreadAffinityMask()
{
    Affinities& a = ThreadAffinities();
    std::lock_guard<std::mutex> lock(a.mutex);
    auto it = a.masks.find(CurrentThreadId());
    return it == a.masks.end() ? 0 : it->second;
}

}  // namespace standin
