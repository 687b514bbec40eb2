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

// ---- bits of Nop ----
#define NOP_DISCARD 0x04u  // buffers are submitted to be thrown away; finishes return at once
#define NOP_DROP 0x08u     // buffers are not submitted at all
extern const OptionRecord DriverOptions[];

// Reads every option (environment, registry, default), in table order.
void LoadDriverOptions(void);

// The parsing rules of option texts, exposed for the tests.
uint32_t ParseOptionInteger(const char* text);
float ParseOptionFloat(const char* text);

#endif
