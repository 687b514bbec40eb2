/*
 * Keeps one log of driver events for the whole process and one record of dispatch calls per
 * thread. The driver modules write both while the tests read them, so the log is locked and is
 * handed out as copies. Control also flows the other way: tests set Config values that the driver
 * reads, and Patch calls back into the loaded driver through the installed patcher.
 */
#include "fake_icd_recorder.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace fakeicd {
namespace {

struct Log {
    std::mutex lock;
    std::vector<std::string> events;
    std::vector<InitCall> inits;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<Patcher> patcher{nullptr};
};

Log& TheLog() {
    // Allocated once and never freed, so a thread or module that ends late in the process can
    // still record.
    static auto* log = new Log;
    return *log;
}

thread_local Call lastCall;

}  // namespace

Config& TheConfig() {
    static auto* config = new Config;
    return *config;
}

void Record(const std::string& event) {
    Log& log = TheLog();
    std::lock_guard<std::mutex> hold(log.lock);
    log.events.push_back(event);
}

std::vector<std::string> Events() {
    Log& log = TheLog();
    std::lock_guard<std::mutex> hold(log.lock);
    return log.events;
}

int CountOf(const std::string& event) {
    auto events = Events();
    return static_cast<int>(std::count(events.begin(), events.end(), event));
}

int Find(const std::string& event, int from) {
    auto events = Events();
    // from is converted to unsigned, so it must not be negative; a start beyond the end finds
    // nothing.
    for (size_t i = static_cast<size_t>(from); i < events.size(); ++i)
        if (events[i] == event) return static_cast<int>(i);
    return -1;
}

void RecordInit(DWORD reason) {
    Log& log = TheLog();
    std::lock_guard<std::mutex> hold(log.lock);
    // Both lists grow under one lock, so they agree on the order of initialisation calls.
    log.inits.push_back({reason, GetCurrentThreadId()});
    log.events.push_back("DllInitialize(" + std::to_string(reason) + ")");
}

std::vector<InitCall> InitCalls() {
    Log& log = TheLog();
    std::lock_guard<std::mutex> hold(log.lock);
    return log.inits;
}

bool InitOverlapSeen() {
    return TheLog().overlap.load();
}

void EnterInit() {
    Log& log = TheLog();
    // fetch_add returns the earlier count, so anything but 0 means another call is still inside.
    if (log.inside.fetch_add(1) != 0) log.overlap = true;
    // Widen the window in which a second, unserialised call would overlap this one.
    std::this_thread::yield();
}

void LeaveInit() {
    TheLog().inside.fetch_sub(1);
}

void RecordCall(int table, int index, double argumentSum) {
    // No lock is needed, as lastCall belongs to the calling thread.
    lastCall.table = table;
    lastCall.index = index;
    lastCall.argumentSum = argumentSum;
    ++lastCall.count;
}

Call LastCall() {
    return lastCall;
}

void ClearCalls() {
    lastCall = Call();
}

void SetPatcher(Patcher patcher) {
    TheLog().patcher = patcher;
}

bool Patch(int table) {
    Patcher patcher = TheLog().patcher.load();
    return patcher != nullptr && patcher(table);
}

void Reset() {
    Log& log = TheLog();
    {
        std::lock_guard<std::mutex> hold(log.lock);
        log.events.clear();
        log.inits.clear();
    }
    // The patcher is left alone, since a driver may still be loaded.
    log.overlap = false;
    Config& config = TheConfig();
    config.setContextEntries = 336;
    config.failSetContext = false;
    config.failCreate = false;
    config.patchDuringSetContext = -1;
    config.swapResult = FALSE;
    ClearCalls();
}

}  // namespace fakeicd
