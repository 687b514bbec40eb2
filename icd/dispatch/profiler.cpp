// The call profiler: counts and times the OpenGL commands (through the profiling dispatch
// table), the display-list opcode executors and the forwarded Drv* calls, in a report file
// mapped into memory so that the file holds the current figures while the application runs.
#include <string.h>

#include <type_traits>
#include <utility>

#include "profile_report.h"
#include "icd/dispatch/dispatch.h"
#include "icd/dlist/dlist.h"
#include "icd/frame/options.h"

// Wraps OpenGL commands and display-list executors in timing functions and adds call counts and
// durations to a report that lives in a mapped file. StartProfiler prepares the clock scale and
// the mapping, then fills ProfilingTable and publishes a hook through which SetUpListExecution
// later swaps in the list wrappers. Each wrapper reads ProfileClock, runs the real function and
// passes the start value to ProfileAdd. Times are inclusive, so a command that runs display lists
// also contains the time of their records.
static uint32_t g_ticksPerMillisecond;
static HANDLE g_reportFile;
static HANDLE g_reportMapping;
static ProfileReport* g_report;

// Keeps the low 32 bits of the counter. The unsigned subtraction in ProfileAdd still gives the
// right interval across one wrap: from 0xFFFFFFF0 to 0x10 is 32 ticks.
uint32_t ProfileClock(void)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (uint32_t)now.QuadPart;
}

void ProfileAdd(uint32_t entry, uint32_t started)
{
    uint32_t elapsed = ProfileClock() - started;
    ProfileReportEntry* e = &g_report->entry[entry];
    // Several threads may add to one entry; the counts are kept with atomic additions so that
    // none is lost, the split into milliseconds and ticks is approximate under contention.
    __atomic_fetch_add(&e->calls, 1u, __ATOMIC_RELAXED);
    // With 10000 ticks per millisecond, 9500 stored ticks plus 1200 new ones make 10700: one
    // millisecond is carried over and 700 ticks remain.
    uint32_t r = __atomic_add_fetch(&e->ticks, elapsed, __ATOMIC_RELAXED);
    if (r >= g_ticksPerMillisecond) {
        uint32_t whole = r / g_ticksPerMillisecond;
        __atomic_fetch_add(&e->milliseconds, whole, __ATOMIC_RELAXED);
        __atomic_fetch_sub(&e->ticks, whole * g_ticksPerMillisecond, __ATOMIC_RELAXED);
    }
}

// ---- the profiling dispatch table -------------------------------------------------------------
template <class R, class Call>
static inline R Timed(uint32_t entry, Call call)
{
    uint32_t started = ProfileClock();
    if constexpr (std::is_void_v<R>) {
        call();
        ProfileAdd(entry, started);
    } else {
        R result = call();
        ProfileAdd(entry, started);
        return result;
    }
}

// The direct table is read at call time, so a wrapper follows whatever entry is installed there at
// that moment.
#define GL_ENTRY(index, slot, ret, name, params, args)                                             \
    static ret APIENTRY Profiled_##name params                                                     \
    {                                                                                              \
        return Timed<ret>(index, [&]() { return DirectEntryTable.glDispatchTable.name args; }); \
    }
#include "gl_api.inc"
#undef GL_ENTRY

static void FillProfilingTable(void)
{
    ProfilingTable.cEntries = QX4R_GL_ENTRY_COUNT;
#define GL_ENTRY(index, slot, ret, name, params, args) ProfilingTable.glDispatchTable.name = Profiled_##name;
#include "gl_api.inc"
#undef GL_ENTRY
}

// ---- the list-opcode executors ------------------------------------------------------------------
template <int Opcode>
static uint32_t ProfiledExecutor(GlContext* context, const uint8_t* args)
{
    uint32_t started = ProfileClock();
    // Calls through ListDirectExecutors, because ListExecuteTable may hold this very wrapper and
    // would recurse. The opcode is a template parameter since the ListExecutor signature does not
    // carry it.
    uint32_t consumed = ListDirectExecutors[Opcode](context, args);
    ProfileAdd(QX4R_PROFILE_LIST_FIRST + ProfileListIndexOfOpcode(Opcode), started);
    return consumed;
}

template <int... Opcodes>
static void CopyProfiledExecutors(ListExecutor* table, std::integer_sequence<int, Opcodes...>)
{
    ((table[Opcodes] = ProfiledExecutor<Opcodes>), ...);
}

static void InstallProfiledExecutors(ListExecutor* table)
{
    CopyProfiledExecutors(table, std::make_integer_sequence<int, QX4R_LIST_OPCODE_COUNT>());
}

// ---- start --------------------------------------------------------------------------------------
BOOL StartProfiler(void)
{
    LARGE_INTEGER frequency;
    // The report field and the tick arithmetic are 32 bits wide, so a faster counter is refused.
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 ||
        (uint64_t)frequency.QuadPart > 0xFFFFFFFFull) {
        return FALSE;
    }
    g_ticksPerMillisecond = (uint32_t)(frequency.QuadPart / 1000);
    // A counter below 1000 Hz would make ProfileAdd divide by zero.
    if (g_ticksPerMillisecond == 0) return FALSE;
    HANDLE file = CreateFileA(QX4R_PROFILE_FILE_NAME, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    HANDLE mapping = CreateFileMappingA(file, 0, PAGE_READWRITE, 0, QX4R_PROFILE_BYTES, 0);
    if (!mapping) {
        CloseHandle(file);
        return FALSE;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, QX4R_PROFILE_BYTES);
    if (!view) {
        CloseHandle(mapping);
        CloseHandle(file);
        return FALSE;
    }
    g_reportFile = file;
    g_reportMapping = mapping;
    g_report = (ProfileReport*)view;
    memset(view, 0, QX4R_PROFILE_BYTES);
    g_report->frequency = (uint32_t)frequency.QuadPart;
    g_report->magic = QX4R_PROFILE_MAGIC;
    FillProfilingTable();
    // Takes effect only when SetUpListExecution next runs with PROFILE_LIST_OPCODES set.
    g_listProfileHook = InstallProfiledExecutors;
    return TRUE;
}

void StopProfiler(void)
{
    // Makes a second call, or one after a failed start, do nothing.
    if (!g_report) return;
    UnmapViewOfFile(g_report);
    CloseHandle(g_reportMapping);
    CloseHandle(g_reportFile);
    g_report = 0;
    g_reportMapping = 0;
    g_reportFile = 0;
    g_listProfileHook = 0;
}
