// Where the control panel's texts come from: the string table of the chosen language in the
// Windows build, the English texts on the command line.
#ifndef QX4R_CPANEL_TEXTS_H
#define QX4R_CPANEL_TEXTS_H

#include <stddef.h>

struct TextProvider {
    // Copies the text with string-table number `id` into `out` (always terminated); an unknown
    // number gives an empty text.
    void (*load)(void* context, int id, char* out, size_t size);
    void* context;
};

void LoadText(const TextProvider* texts, int id, char* out, size_t size);

// The English string table, from the same texts as the English resources.
extern const TextProvider EnglishTexts;

#endif
