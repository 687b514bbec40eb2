/*
 * Fills caller buffers with numbered texts through a replaceable provider; the English provider
 * searches a table built from the shared message list.
 */
#include "cpanel/texts.h"

#include "cpanel/res/resource.h"
#include "cpanel/res/texts_en.h"
#include "cpanel/values.h"

namespace {

struct MessageEntry {
    int id;
    const char* text;
};

const MessageEntry kEnglishMessages[] = {
#define QX4R_MESSAGE(id, text) {id, text},
#include "cpanel/res/messages.inc"
#undef QX4R_MESSAGE
};

void LoadEnglish(void* context, int id, char* out, size_t size)
{
    (void)context;
    for (const MessageEntry& entry : kEnglishMessages) {
        if (entry.id == id) {
            CopyText(out, size, entry.text);
            return;
        }
    }
    CopyText(out, size, "");
}

}  // namespace

const TextProvider EnglishTexts = {LoadEnglish, nullptr};

void LoadText(const TextProvider* texts, int id, char* out, size_t size)
{
    if (size == 0) {
        return;
    }
    // Emptied first, so a missing provider gives an empty text.
    out[0] = 0;
    if (texts && texts->load) {
        texts->load(texts->context, id, out, size);
        // Ends the text even if a provider filled the whole buffer.
        out[size - 1] = 0;
    }
}
