// The DOS code page's table of character lengths, filled from DOS's own
// lead-byte ranges: the core asks DOS, never which machine it runs on.
#include "platform/code_page.h"

#include <cstring>

#include "platform/dos.h"

uint8_t character_lengths[257];

void code_page_start() {
    std::memset(character_lengths, 1, sizeof character_lengths);
}

void load_code_page() {
    const uint8_t* ranges = get_dbcs_ranges();
    if (ranges == nullptr) return;
    std::memset(character_lengths, 1, sizeof character_lengths);
    for (; ranges[0] != 0 || ranges[1] != 0; ranges += 2) {
        for (unsigned v = ranges[0]; v <= ranges[1]; v++) character_lengths[v + 1] = 2;
    }
}
