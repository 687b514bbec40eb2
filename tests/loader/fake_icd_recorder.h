// What the fake client driver modules did, kept in a small shared library of its own so that it
// outlives each module (the loader closes refused and unloaded drivers) and so that the tests
// and the modules see one copy. Also the knobs the tests turn to make the fake misbehave.
#ifndef QX4R_TESTS_LOADER_FAKE_ICD_RECORDER_H
#define QX4R_TESTS_LOADER_FAKE_ICD_RECORDER_H

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

namespace fakeicd {

// The tables the fake driver hands out: kTableCount good ones, then one with a wrong count.
constexpr int kTableCount = 3;
constexpr int kBadTable = kTableCount;

struct Config {
    std::atomic<int> setContextEntries{336};      // cEntries of the table DrvSetContext returns
    std::atomic<bool> failSetContext{false};      // DrvSetContext returns null
    std::atomic<bool> failCreate{false};          // DrvCreate*Context returns 0
    std::atomic<int> patchDuringSetContext{-1};   // table passed to SetProcTable inside DrvSetContext
    std::atomic<BOOL> swapResult{FALSE};          // what DrvSwapBuffers returns
};
Config& TheConfig();

// Calls of the driver's exports, as text such as "DrvSetContext(101)", in order.
void Record(const std::string& event);
std::vector<std::string> Events();
int CountOf(const std::string& event);
// Position of the first event equal to `event` at or after `from`, or -1.
int Find(const std::string& event, int from = 0);

struct InitCall {
    DWORD reason;
    DWORD thread;  // GetCurrentThreadId of the calling thread
};
void RecordInit(DWORD reason);
std::vector<InitCall> InitCalls();
// Set when two DllInitialize calls were ever inside the driver at once.
bool InitOverlapSeen();
void EnterInit();
void LeaveInit();

// The calling thread's last call of a dispatch-table entry.
struct Call {
    int table = -1;
    int index = -1;
    double argumentSum = 0;  // the arguments added up (pointers as addresses)
    int count = 0;           // calls made on this thread since ClearCalls
};
void RecordCall(int table, int index, double argumentSum);
Call LastCall();
void ClearCalls();

// The loaded fake installs the procedure that calls the thread's SetProcTable callback with
// one of its tables (as the real driver does when it switches operation tables).
using Patcher = bool (*)(int table);
void SetPatcher(Patcher patcher);
bool Patch(int table);

// Back to the defaults, no events, no calls on this thread.
void Reset();

}  // namespace fakeicd

#endif
