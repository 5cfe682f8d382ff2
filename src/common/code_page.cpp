// The text code page's table of character lengths, filled from the code
// page the machine names: on the DOS code page from DOS's own lead-byte
// ranges, on UTF-8 from UTF-8's rules. The core asks, never which machine
// it runs on.
#include "platform/code_page.h"

#include <cstring>

#include "platform/dos.h"

uint8_t character_lengths[257];
text_encoding text_code_page;
uint8_t ambiguous_cells;
bool double_cell_text;

void code_page_start() {
    std::memset(character_lengths, 1, sizeof character_lengths);
    text_code_page = text_encoding::dos;
    ambiguous_cells = 1;
    double_cell_text = false;
}

namespace {

// UTF-8's lengths by first byte: C2h-DFh two, E0h-EFh three, F0h-F4h four.
// Continuation bytes, C0h, C1h and F5h-FFh begin no character.
void fill_utf8_lengths() {
    std::memset(character_lengths, 1, sizeof character_lengths);
    for (unsigned v = 0xC2; v <= 0xDF; v++) character_lengths[v + 1] = 2;
    for (unsigned v = 0xE0; v <= 0xEF; v++) character_lengths[v + 1] = 3;
    for (unsigned v = 0xF0; v <= 0xF4; v++) character_lengths[v + 1] = 4;
}

}  // namespace

void load_code_page() {
    const text_code_page_info machine = machine_text_code_page();
    if (machine.encoding == text_encoding::utf8) {
        text_code_page = text_encoding::utf8;
        ambiguous_cells = machine.ambiguous_cells == 2 ? 2 : 1;
        fill_utf8_lengths();
        return;
    }
    text_code_page = text_encoding::dos;
    ambiguous_cells = 1;
    const uint8_t* ranges = get_dbcs_ranges();
    if (ranges == nullptr) return;
    std::memset(character_lengths, 1, sizeof character_lengths);
    for (; ranges[0] != 0 || ranges[1] != 0; ranges += 2) {
        for (unsigned v = ranges[0]; v <= ranges[1]; v++) character_lengths[v + 1] = 2;
    }
}
