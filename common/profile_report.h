// The layout of the call profiler's report file, shared by the client driver that writes it
// and the tool that reads it.
#ifndef QX4R_COMMON_PROFILE_REPORT_H
#define QX4R_COMMON_PROFILE_REPORT_H

#include <stdint.h>

#define QX4R_PROFILE_FILE_NAME "QX4ROGL.PRF"
#define QX4R_PROFILE_MAGIC 436u
#define QX4R_PROFILE_ENTRIES 675
#define QX4R_PROFILE_BYTES (8 + 12 * QX4R_PROFILE_ENTRIES)  // 8108
#define QX4R_PROFILE_GL_FIRST 0          // entries 0-335: the commands by dispatch index
#define QX4R_PROFILE_LIST_FIRST 336      // entries 336-659: list opcodes by their command's index
#define QX4R_PROFILE_FORWARDED_FIRST 660 // entries 660-674: the forwarded Drv* calls
#define QX4R_PROFILE_FORWARDED_COUNT 15

// Word 0 the magic, word 1 the counter frequency, then per entry {calls, milliseconds, ticks}.
struct ProfileReportEntry {
    uint32_t calls;
    uint32_t milliseconds;
    uint32_t ticks;
};

struct ProfileReport {
    uint32_t magic;
    uint32_t frequency;
    ProfileReportEntry entry[QX4R_PROFILE_ENTRIES];
};

// The forwarded calls in the order of their entries.
static const char* const ProfileForwardedNames[QX4R_PROFILE_FORWARDED_COUNT] = {
    "DrvCreateContext",        "DrvDeleteContext",          "DrvSetContext",          "DrvReleaseContext",
    "DrvValidateVersion",      "DrvShareLists",             "DrvSetCallbackProcs",    "DrvGetProcAddress",
    "DrvCopyContext",          "DrvCreateLayerContext",     "DrvDescribeLayerPlane",  "DrvSetLayerPaletteEntries",
    "DrvGetLayerPaletteEntries", "DrvRealizeLayerPalette",  "DrvSwapLayerBuffers"};

// The dispatch index whose list entry a list opcode's executor adds to.
static inline uint32_t ProfileListIndexOfOpcode(uint32_t k)
{
    if (k <= 1) return k + 2;
    if (k <= 4) return k + 4;
    if (k <= 21) return 2 * k;
    if (k <= 26) return 2 * k - 1;
    if (k <= 76) return 2 * k - 2;
    if (k <= 120) return k + 74;
    if (k <= 139) return k + 77;
    if (k <= 149) return k + 79;
    if (k <= 153) return 230 + 2 * (k - 150);
    if (k <= 166) return k + 83;
    if (k <= 171) return k + 85;
    if (k == 172) return 258;
    if (k <= 204) return k + 116;
    if (k <= 206) return 322;
    if (k == 207) return 323;
    if (k == 208) return 321;
    return 322;
}

#endif
