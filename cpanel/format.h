// Formatting of texts taken from the string table. The formats come from resources that
// translators edit, so they are not handed to printf: only %s, %d, %c and %% are expanded, each
// from its own argument, and anything else is copied as it stands.
#ifndef QX4R_CPANEL_FORMAT_H
#define QX4R_CPANEL_FORMAT_H

#include <stddef.h>

// Expands %s with `text`, %d with `number`, %c with `character` (each as often as it appears),
// %% with '%'. The result is cut to size-1 characters and always terminated.
void FormatTextEx(char* out, size_t size, const char* format, const char* text, int number, char character);
void FormatText(char* out, size_t size, const char* format, const char* text, int number);

#endif
