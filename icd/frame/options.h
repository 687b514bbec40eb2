// The client driver's options: read once at process attach from the environment ("ORV_GL_" +
// name), then the registry, then the defaults; read-only afterwards.
#ifndef QX4R_ICD_FRAME_OPTIONS_H
#define QX4R_ICD_FRAME_OPTIONS_H

#include <windows.h>
#include <stdint.h>

#define QX4R_OPTION_TEXT_BYTES 256
#define QX4R_OPTION_READ_BYTES 1024

enum OptionKind {
    OptionKindInteger = 0,
    OptionKindByte = 1,
    OptionKindFloat = 2,
    OptionKindText = 3
};

// One entry of the option table; the table ends with a record whose name is null.
struct OptionRecord {
    const char* name;
    DWORD registryType;
    uint32_t kind;
    uint32_t defaultValue;    // kinds 0 and 1
    const char* defaultText;  // kinds 2 and 3
    void* destination;
};

#define OPTION_TYPE_INTEGER uint32_t
#define OPTION_TYPE_BYTE uint8_t
#define OPTION_TYPE_FLOAT float

struct DriverOptionValues {
#define OPTION_FIELD_INTEGER(name) uint32_t name;
#define OPTION_FIELD_BYTE(name) uint8_t name;
#define OPTION_FIELD_FLOAT(name) float name;
#define OPTION_FIELD_TEXT(name) char name[QX4R_OPTION_TEXT_BYTES];
#define OPTION(name, kind, def) OPTION_FIELD_##kind(name)
#include "icd/frame/option_table.inc"
#undef OPTION
#undef OPTION_FIELD_INTEGER
#undef OPTION_FIELD_BYTE
#undef OPTION_FIELD_FLOAT
#undef OPTION_FIELD_TEXT
};

extern DriverOptionValues g_options;

// ---- bits of TerminateMode ----
#define TERMINATE_FINISH_WAITS 0x01u            // glFinish waits for the GP (else it flushes)
#define TERMINATE_NO_WAIT 0x02u                 // the finish submission does not wait
#define TERMINATE_FLUSH_FINISHES_MAIN 0x04u     // a flush of a main-plane context finishes
#define TERMINATE_FLUSH_FINISHES_OVERLAY 0x08u  // a flush of an overlay context finishes
#define TERMINATE_NO_ERROR_COLLECTION 0x10u
#define TERMINATE_FLUSH_BACK_BUFFER 0x20u       // glFlush flushes while drawing to the back buffer

// ---- bits of ProfileLevel ----
#define PROFILE_DISPATCH_TABLE 0x1u  // DrvSetContext hands out the profiling table, never patched
#define PROFILE_LIST_OPCODES 0x2u    // list-opcode executors are measured too
#define PROFILE_FORWARDED 0x4u       // the forwarded Drv* calls are measured

// ---- bits of SmoothLineMode ----
#define SMOOTH_LINE_SWITCH 0x1u        // a context's first upload sends the smooth-line switch
#define SMOOTH_LINE_HOST_STIPPLE 0x2u  // stippled smooth lines take the host path even at width 1
#define SMOOTH_LINE_WIDE 0x4u          // smooth lines up to 10 wide

// ---- bits of TextureMode ----
#define TEXTURE_MODE_NEAREST_MIPMAP 0x1u    // linear-mipmap filters go to the GP as nearest-mipmap
#define TEXTURE_MODE_SWITCH 0x2u            // a context's first upload sends the texture-mode switch
#define TEXTURE_MODE_LEVEL_ZERO_ONLY 0x4u   // only level 0 images; new textures minify GL_NEAREST

// ---- bits of LightingMode ----
#define LIGHTING_MODE_SWITCH 0x1u       // a context's first upload sends the lighting-mode switch
#define LIGHTING_MODE_OVERLAY_OFF 0x2u  // enabling lighting leaves it off in the GP off plane 0

// ---- bits of WindowMode ----
#define WINDOW_MODE_TRANSPARENCY 0x1u  // an overlay context's transparent window takes the host path

// ---- bits of Nop ----
#define NOP_DISCARD 0x04u  // buffers are submitted to be thrown away; finishes return at once
#define NOP_DROP 0x08u     // buffers are not submitted at all

// The option values users keep in their registries and environments name these bits.
static_assert(TERMINATE_FINISH_WAITS == 0x01u && TERMINATE_NO_WAIT == 0x02u && TERMINATE_FLUSH_FINISHES_MAIN == 0x04u &&
                  TERMINATE_FLUSH_FINISHES_OVERLAY == 0x08u && TERMINATE_NO_ERROR_COLLECTION == 0x10u &&
                  TERMINATE_FLUSH_BACK_BUFFER == 0x20u,
              "TerminateMode bits");
static_assert(PROFILE_DISPATCH_TABLE == 1u && PROFILE_LIST_OPCODES == 2u && PROFILE_FORWARDED == 4u, "ProfileLevel bits");
static_assert(SMOOTH_LINE_SWITCH == 1u && SMOOTH_LINE_HOST_STIPPLE == 2u && SMOOTH_LINE_WIDE == 4u, "SmoothLineMode bits");
static_assert(TEXTURE_MODE_NEAREST_MIPMAP == 1u && TEXTURE_MODE_SWITCH == 2u && TEXTURE_MODE_LEVEL_ZERO_ONLY == 4u,
              "TextureMode bits");
static_assert(LIGHTING_MODE_SWITCH == 1u && LIGHTING_MODE_OVERLAY_OFF == 2u, "LightingMode bits");
static_assert(WINDOW_MODE_TRANSPARENCY == 1u, "WindowMode bits");
static_assert(NOP_DISCARD == 4u && NOP_DROP == 8u, "Nop bits");
extern const OptionRecord DriverOptions[];

// Reads every option (environment, registry, default), in table order.
void LoadDriverOptions(void);

// The parsing rules of option texts, exposed for the tests.
uint32_t ParseOptionInteger(const char* text);
float ParseOptionFloat(const char* text);

#endif
