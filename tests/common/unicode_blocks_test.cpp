// The widths by block of 64 code points, which class most characters at one
// look, against the search of the ranges they stand in for.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/code_page.h"

namespace {

TEST(unicode_blocks, every_code_point_classed_as_the_ranges_say) {
    for (uint32_t code_point = 0x80; code_point <= 0x10FFFF; code_point++) {
        ASSERT_EQ(unicode_width_of(code_point), unicode_width_searched(code_point))
            << std::hex << code_point;
    }
}

// Every three bytes after a first byte of E0h-EFh: taken as wide at one look
// only when they are a whole, valid sequence of a wide character; and so
// are the punctuation, kana, ideographs and hangul syllables.
TEST(unicode_blocks, a_wide_three_byte_sequence_is_told_by_its_word) {
    for (uint32_t first = 0xE0; first <= 0xEF; first++) {
        for (uint32_t second = 0; second <= 0xFF; second++) {
            for (uint32_t third = 0; third <= 0xFF; third++) {
                const uint8_t bytes[3] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second),
                                          static_cast<uint8_t>(third)};
                const bool wide = utf8_sequence_bytes(bytes, 3, 3) == 3 &&
                                  unicode_width_searched(utf8_code_point(bytes, 3)) == UNICODE_WIDE;
                const uint32_t word = 0x5A000000u | third << 16 | second << 8 | first;
                if (begins_wide_three_bytes(word)) {
                    ASSERT_TRUE(wide) << std::hex << first << ' ' << second << ' ' << third;
                }
            }
        }
    }
    struct span {
        uint32_t first, last;
    };
    for (const span common : {span{0x3001, 0x3029}, span{0x3041, 0x3096}, span{0x30A1, 0x30FA}, span{0x4E00, 0x9FFF}, span{0xAC00, 0xD77F}}) {
        for (uint32_t code_point = common.first; code_point <= common.last; code_point++) {
            const uint32_t word = 0x80000000u | (0x80 | (code_point & 0x3F)) << 16 |
                                  (0x80 | (code_point >> 6 & 0x3F)) << 8 | (0xE0 | code_point >> 12);
            ASSERT_TRUE(begins_wide_three_bytes(word)) << std::hex << code_point;
        }
    }
}

}  // namespace
