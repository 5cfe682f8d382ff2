// The settings record, and the tab size the settings give a file.
#include "common/settings.h"

#include <cstring>

#include "platform/dos.h"

settings_rec settings;

void settings_start() {
    settings = DEFAULT_SETTINGS;
}

namespace {

constexpr uint16_t TAB_SIZE_LISTED = 4;
constexpr const char* TAB_SUFFIX_DELIMITERS = ". \t\n\r";

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equal_ignoring_case(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; i++) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return b[length] == 0;
}

bool is_suffix_delimiter(char c) {
    return c != 0 && std::strchr(TAB_SUFFIX_DELIMITERS, c);
}

// True when a word of `list` (split at the delimiters) equals `suffix`,
// ignoring case. `list` is a private copy and is cut into words in place.
bool suffix_listed(char* list, const char* suffix) {
    char* word = list;
    while (*word != 0) {
        while (is_suffix_delimiter(*word)) word++;
        char* end = word;
        while (*end != 0 && !is_suffix_delimiter(*end)) end++;
        if (end != word && equal_ignoring_case(word, suffix, static_cast<size_t>(end - word))) {
            return true;
        }
        word = end;
    }
    return false;
}

// 4 when the name's suffix (after its last dot) is listed in TAVO4TAB, else 8.
uint16_t tab_size_for(const char* name) {
    if (name == nullptr) return TAB_SIZE_DEFAULT;
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) return TAB_SIZE_DEFAULT;
    const char* listed = get_env("TAVO4TAB");
    if (listed == nullptr) return TAB_SIZE_DEFAULT;
    size_t bytes = std::strlen(listed) + 1;
    char* copy = static_cast<char*>(heap_alloc(bytes));
    if (copy == nullptr) return TAB_SIZE_DEFAULT;
    std::memcpy(copy, listed, bytes);
    uint16_t size = suffix_listed(copy, dot + 1) ? TAB_SIZE_LISTED : TAB_SIZE_DEFAULT;
    heap_free(copy);
    return size;
}

}  // namespace

uint16_t file_tab_size(const char* name) {
    return settings.tab_size != 0 ? settings.tab_size : tab_size_for(name);
}
