// The DOS code page as the core walks text through it: characters of one
// or two bytes from DOS's DBCS table, a cell a byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "harness/dosv_machine.h"
#include "harness/machine_start.h"
#include "platform/code_page.h"

namespace {

const uint8_t* bytes_of(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.c_str());
}

struct length_case {
    const char* what;
    int first;
    uint16_t dosv_length;  // with Shift-JIS's lead bytes in the table
};

// The lengths by first byte are the DBCS table's: lead bytes begin two-byte
// characters under DOS/V and nowhere else; the input's end is one.
TEST(code_page, lengths_by_first_byte_follow_the_dbcs_table) {
    const length_case cases[] = {
        {"a letter", 'A', 1},
        {"the first lead byte", 0x81, 2},
        {"the last lead byte of the first range", 0x9F, 2},
        {"a half-width katakana", 0xA0, 1},
        {"the first lead byte of the second range", 0xE0, 2},
        {"the last lead byte", 0xFC, 2},
        {"past the lead bytes", 0xFD, 1},
        {"a control code", 0x1B, 1},
        {"the input's end", -1, 1},
    };
    for (bool dosv : {false, true}) {
        pc_config config;
        config.dosv = dosv;
        start_machine(config);
        for (const length_case& c : cases) {
            const uint16_t expected = dosv ? c.dosv_length : 1;
            EXPECT_EQ(character_length(c.first), expected) << c.what << (dosv ? " (DOS/V)" : "");
            EXPECT_EQ(is_lead_byte(c.first), expected > 1) << c.what;
        }
    }
}

struct text_case {
    const char* what;
    std::string text;
    uint16_t first_bytes;  // bytes of the character at the text's start
    uint16_t cells;        // cells of the whole text
};

// In a text that ends at a zero byte, a lead byte with a byte after it is
// one character of two cells; a lead byte that the zero cuts off is one of
// its own, as it is drawn.
TEST(code_page, characters_and_cells_of_a_text) {
    start_dosv_machine(pc_config{});
    const text_case cases[] = {
        {"plain letters", "abc", 1, 3},
        {"a double-byte character", "\x82\xA0", 2, 2},
        {"a lead byte cut by the end", "\x82", 1, 1},
        {"a lead byte as a trail byte", "\x82\x82\x82", 2, 3},
        {"mixed", "a\x88\x9F" "b", 1, 4},
        {"half-width katakana", "\xB1\xB2", 1, 2},
    };
    for (const text_case& c : cases) {
        EXPECT_EQ(character_bytes(bytes_of(c.text)), c.first_bytes) << c.what;
        EXPECT_EQ(character_bytes(c.text.c_str()), c.first_bytes) << c.what;
        EXPECT_EQ(text_cells(c.text.c_str()), c.cells) << c.what;
        EXPECT_EQ(cells_of(bytes_of(c.text), static_cast<uint16_t>(c.text.size())), c.cells)
            << c.what;
    }
    // The first bytes of a text only: a character that the count cuts
    // counts the bytes it has.
    EXPECT_EQ(cells_of(bytes_of("a\x82\xA0"), 2), 2);
}

// Whether a byte begins a character, told by the lead bytes right before
// it: a trail byte that is itself a lead byte does not begin one.
TEST(code_page, a_byte_begins_a_character_where_the_lead_bytes_before_it_pair_off) {
    start_dosv_machine(pc_config{});
    const std::string text = "a\x82\x82\x82\x82" "b\x82\xA0";
    const uint8_t* start = bytes_of(text);
    const bool begins[] = {true, true, false, true, false, true, true, false};
    for (uint16_t at = 0; at < text.size(); at++) {
        EXPECT_EQ(begins_character(start, 0, at), begins[at]) << "at " << at;
    }
    // From a known start in the middle.
    EXPECT_TRUE(begins_character(start, 2, 4));
}

}  // namespace
