#include "icd/cmd/dump.h"

#include <windows.h>

#include "shared_word.h"
#include "icd/cmd/sync.h"
#include "icd/frame/frame.h"
#include "icd/frame/options.h"

static uint32_t g_clearCount;

uint32_t DumpClearCount(void)
{
    return g_clearCount;
}

void ResetDumpClearCount(void)
{
    g_clearCount = 0;
}

void CountClearForDump(GlContext* context)
{
    (void)context;
    ++g_clearCount;
}

void FormatDumpLine(uint32_t word, char line[9])
{
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        line[i] = digits[(word >> (28 - 4 * i)) & 0xFu];
    }
    line[8] = '\n';
}

void OpenDumpFile(void)
{
    g_process.dumpFile = CreateFileA(g_options.DumpFileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
}

void CloseDumpFile(void)
{
    if (g_process.dumpFile && g_process.dumpFile != INVALID_HANDLE_VALUE) {
        CloseHandle(g_process.dumpFile);
    }
    g_process.dumpFile = 0;
}

static void WriteLine(uint32_t word)
{
    char line[9];
    FormatDumpLine(word, line);
    DWORD written = 0;
    // A dump file that could not be created makes every write fail; that is ignored.
    WriteFile(g_process.dumpFile, line, sizeof(line), &written, 0);
}

void DumpBuffer(const volatile uint32_t* buffer, uint32_t words)
{
    // The window's ends are signed integer options: a negative start means from the first
    // buffer on, a negative end that nothing is dumped.
    int64_t clears = g_clearCount;
    if (clears < (int64_t)(int32_t)g_options.DumpCount || clears > (int64_t)(int32_t)g_options.DumpCountEnd) {
        return;
    }
    WriteLine(words);
    for (uint32_t i = 0; i < words; ++i) {
        WriteLine(i == 0 ? SharedWordLoad(buffer) : buffer[i]);
    }
}
