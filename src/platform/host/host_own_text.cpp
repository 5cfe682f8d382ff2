// The pager's own texts in the host's text code page (own_text.h): each
// converted once from the code page it is written in, and kept by address.
#include <cstddef>

#include "platform/own_text.h"

namespace {

// The texts met so far and what they are shown as. The pager has a few
// dozen own texts; one met when the table is full is converted again at
// every call, which costs time and nothing else.
struct own_text_entry {
    const char* text;
    const char* shown;
};
constexpr size_t OWN_TEXTS_KEPT = 128;
own_text_entry own_texts[OWN_TEXTS_KEPT];
size_t own_texts_count = 0;

// The text as the text code page holds it. The host's text code page is
// still the display's DOS code page, the one the texts are written in.
const char* in_text_code_page(const char* text, written_in) {
    return text;
}

}  // namespace

const char* own_text(const char* text, written_in code_page) {
    for (size_t i = 0; i < own_texts_count; ++i) {
        if (own_texts[i].text == text) return own_texts[i].shown;
    }
    const char* shown = in_text_code_page(text, code_page);
    if (own_texts_count < OWN_TEXTS_KEPT) own_texts[own_texts_count++] = {text, shown};
    return shown;
}
