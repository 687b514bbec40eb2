// The GP command format: header word, command codes, the run rule for bitmap and pixel data,
// and the capability numbers of the Enable command.
#ifndef QX4R_COMMON_GP_COMMANDS_H
#define QX4R_COMMON_GP_COMMANDS_H

#include <stdint.h>

enum GpCode {
#define GP_COMMAND(code, name, fewest, most, meaning) GpCode_##name = code,
#include "gp_commands.inc"
#undef GP_COMMAND
};

#define QX4R_GP_MAX_DATA_WORDS 15u
#define QX4R_GP_RUN_PIECE_WORDS 8u

// Header = (channel | n << 25 | code) << 3 in 32 bits: n in bits 31-28, code / 128 in bits
// 26-10, channel in bits 9-3. Never 0, which marks a buffer as busy.
static inline uint32_t GpMakeHeader(uint32_t channel, uint32_t dataWords, uint32_t code)
{
    return (channel | (dataWords << 25) | code) << 3;
}

static inline uint32_t GpHeaderDataWords(uint32_t header)
{
    return header >> 28;
}

static inline uint32_t GpHeaderCode(uint32_t header)
{
    return (header >> 3) & 0x00FFFF80u;
}

static inline uint32_t GpHeaderChannel(uint32_t header)
{
    return (header >> 3) & 0x7Fu;
}

// Bits that are 0 in every header: bit 27 and bits 2-0.
static inline int GpHeaderWellFormed(uint32_t header)
{
    return header != 0 && (header & 0x08000007u) == 0;
}

// A run of t data words travels as t / 8 pieces of 8 words and, when t % 8 words remain, a
// closing piece of 1 + t % 8 words whose first word is the count of the words after it.
static inline uint32_t GpRunPieces(uint32_t words)
{
    return words / QX4R_GP_RUN_PIECE_WORDS;
}

static inline uint32_t GpRunRemainder(uint32_t words)
{
    return words % QX4R_GP_RUN_PIECE_WORDS;
}

// Capability numbers of the Enable command.
enum GpCapability {
#define GP_CAPABILITY(number, name, what) GpCap##name = number,
#include "gp_capabilities.inc"
#undef GP_CAPABILITY
};

// The completion word of a channel: bit 0 set by a Finish, bits 1 and 2 errors found by the GP.
#define QX4R_COMPLETION_FINISHED 1u
#define QX4R_COMPLETION_INVALID_ENUM 2u
#define QX4R_COMPLETION_INVALID_OPERATION 4u

#endif
