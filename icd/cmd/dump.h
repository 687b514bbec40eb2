// The firmware command dump: submitted buffers written to a text file, one word a line.
#ifndef QX4R_ICD_CMD_DUMP_H
#define QX4R_ICD_CMD_DUMP_H

#include <stdint.h>

// Opens the dump file the options name, new and empty (process attach, with the dump on). A file
// that cannot be made leaves the dump without a file: its writes fail and are ignored.
void OpenDumpFile(void);
// Closes the dump file, if one is open (process detach, or an attach that failed).
void CloseDumpFile(void);

// Writes a record of `words` words from `buffer` when the clear counter lies in the window.
void DumpBuffer(const volatile uint32_t* buffer, uint32_t words);
// The process-wide count of glClear calls of contexts created with the dump on.
uint32_t DumpClearCount(void);
void ResetDumpClearCount(void);  // process attach

// Formats `word` as eight lower-case hexadecimal digits and a line feed.
void FormatDumpLine(uint32_t word, char line[9]);

#endif
