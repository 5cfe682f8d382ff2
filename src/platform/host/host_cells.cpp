// The clusters of the host's cells: each kept once, for as long as the
// program runs, since saved cells and the renderer's model of the terminal
// may name them at any time.
#include "platform/host/host_cells.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/code_page.h"
#include "platform/host/host_charset.h"

namespace {

// Far more clusters than a screen shows; beyond them a new one shows its
// first character alone, so that no text can make the table grow without end.
constexpr uint32_t CLUSTERS_MOST = 1u << 16;

struct cluster_table {
    std::vector<std::string> texts;
    std::unordered_map<std::string, uint32_t> index_of;
};
cluster_table& clusters() {
    static cluster_table table;
    return table;
}

// The bytes of a UTF-8 sequence by its first byte (the cluster's text is
// valid UTF-8, whatever code page is loaded now).
uint16_t utf8_length_of(uint8_t first) {
    return first < 0xC0 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
}

}  // namespace

uint32_t cluster_character(const uint8_t* bytes, uint16_t first, uint16_t length) {
    const uint32_t base = utf8_code_point(bytes, first);
    if (first >= length) return base;
    cluster_table& table = clusters();
    std::string text(reinterpret_cast<const char*>(bytes), length);
    const auto found = table.index_of.find(text);
    if (found != table.index_of.end()) return CELL_CLUSTER | found->second;
    if (table.texts.size() >= CLUSTERS_MOST) return base;
    const auto index = static_cast<uint32_t>(table.texts.size());
    table.texts.push_back(text);
    table.index_of.emplace(std::move(text), index);
    return CELL_CLUSTER | index;
}

std::string_view character_text(uint32_t character, char* room) {
    if ((character & CELL_CLUSTER) != 0) {
        const std::string& text = clusters().texts[character & ~CELL_CLUSTER];
        return std::string_view(text);
    }
    return std::string_view(room, encode_utf8(character, room));
}

uint32_t character_base(uint32_t character) {
    if ((character & CELL_CLUSTER) == 0) return character;
    const std::string& text = clusters().texts[character & ~CELL_CLUSTER];
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    return utf8_code_point(bytes, utf8_length_of(bytes[0]));
}
