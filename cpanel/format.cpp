/*
 * Expands the format in one pass from left to right, appending each piece through a shared length
 * that keeps the output within its buffer.
 */
#include "cpanel/format.h"

#include <stdio.h>
#include <string.h>

static void Append(char* out, size_t size, size_t* length, const char* text, size_t count)
{
    // The + 1 keeps one byte free for the terminator: a size of 4 takes at most three characters,
    // and the rest is dropped.
    for (size_t i = 0; i < count && *length + 1 < size; ++i) {
        out[(*length)++] = text[i];
    }
}

void FormatTextEx(char* out, size_t size, const char* format, const char* text, int number, char character)
{
    if (size == 0) {
        return;
    }
    size_t length = 0;
    for (const char* at = format; *at; ++at) {
        // Looking at at[1] stays inside the string: after a final '%' it is the terminator, so
        // that '%' is copied.
        if (at[0] == '%' && at[1] == 's') {
            Append(out, size, &length, text ? text : "", text ? strlen(text) : 0);
            ++at;
        } else if (at[0] == '%' && at[1] == 'd') {
            char digits[16];
            snprintf(digits, sizeof digits, "%d", number);
            Append(out, size, &length, digits, strlen(digits));
            ++at;
        } else if (at[0] == '%' && at[1] == 'c') {
            Append(out, size, &length, &character, 1);
            ++at;
        } else if (at[0] == '%' && at[1] == '%') {
            Append(out, size, &length, "%", 1);
            ++at;
        } else {
            Append(out, size, &length, at, 1);
        }
    }
    out[length] = 0;
}

void FormatText(char* out, size_t size, const char* format, const char* text, int number)
{
    FormatTextEx(out, size, format, text, number, 0);
}
