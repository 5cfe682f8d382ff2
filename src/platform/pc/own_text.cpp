// The pager's own texts (own_text.h). The PC's text code page is the DOS
// one: a text is given as it is, or, for a test that asks, as a marked copy
// made once and kept by the text's address, as the host keeps its
// conversions.
#include <string>

#include "platform/own_text.h"
#include "platform/pc/machine.h"

namespace {

using pc::machine;

bool shift_jis_lead(uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The text with the case of its ASCII letters swapped; a double-byte
// character of a Shift-JIS text keeps both its bytes.
std::string marked(const char* text, written_in code_page) {
    std::string copy = text;
    for (size_t i = 0; i < copy.size(); ++i) {
        const auto byte = static_cast<uint8_t>(copy[i]);
        if (code_page == written_in::shift_jis && shift_jis_lead(byte) && i + 1 < copy.size()) {
            ++i;
        } else if (byte >= 'a' && byte <= 'z') {
            copy[i] = static_cast<char>(byte - 'a' + 'A');
        } else if (byte >= 'A' && byte <= 'Z') {
            copy[i] = static_cast<char>(byte - 'A' + 'a');
        }
    }
    return copy;
}

}  // namespace

const char* own_text(const char* text, written_in code_page) {
    if (!machine.mark_own_texts) return text;
    auto [at, made] = machine.own_text_copies.try_emplace(text);
    if (made) at->second = marked(text, code_page);
    return at->second.c_str();
}
