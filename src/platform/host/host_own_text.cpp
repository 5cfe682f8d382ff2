// The pager's own texts in the host's text code page (own_text.h): on
// UTF-8 each converted once from the code page it is written in, and kept
// by address; on the DOS code page as they are.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/host/host_jis.h"
#include "platform/host/host_machine.h"
#include "platform/own_text.h"

namespace {

// The texts met so far and what they are shown as, by the text's address.
// The pager has a few dozen own texts; each entry stays where it is for
// the run, so what own_text returned stays valid.
std::unordered_map<const char*, std::string> own_texts;

std::string in_utf8(const char* text, written_in code_page) {
    std::unique_ptr<input_converter> converter;
    if (code_page == written_in::shift_jis) {
        converter = std::make_unique<shift_jis_converter>();
    } else {
        converter = std::make_unique<code_page_437_converter>();
    }
    const size_t length = std::strlen(text);
    std::string utf8(CONVERT_GROWTH * length + UTF8_CONVERT_SLACK, '\0');
    auto* out = reinterpret_cast<uint8_t*>(utf8.data());
    size_t written = converter->convert(reinterpret_cast<const uint8_t*>(text), length, out);
    written += converter->finish(out + written);
    utf8.resize(written);
    return utf8;
}

}  // namespace

const char* own_text(const char* text, written_in code_page) {
    if (!host_text_is_utf8()) return text;
    auto [at, made] = own_texts.try_emplace(text);
    if (made) at->second = in_utf8(text, code_page);
    return at->second.c_str();
}
