// The stored line's header: a byte length of ten bits beside the flags in
// one word, and lines longer than a byte can count walked as any other.
#include <cstring>
#include <string>
#include <vector>

#include "harness/machine_fixture.h"

namespace {

// The header's length and its flags share a word: each is read back as it
// was written, for lengths on both sides of every byte boundary.
TEST(stored_line_header, LengthAndFlagsKeepEachOther) {
    constexpr uint16_t lengths[] = {0, 1, 255, 256, 300, 511, 512, 767, 1023};
    constexpr uint8_t flag_sets[] = {0,
                                     LINE_NEXT_KNOWN,
                                     LINE_NEXT_KNOWN | LINE_NEXT_BESIDE,
                                     LINE_STYLED,
                                     LINE_STYLED | LINE_NEXT_KNOWN | LINE_NEXT_BESIDE};
    for (uint16_t length : lengths) {
        for (uint8_t flags : flag_sets) {
            SCOPED_TRACE("length " + std::to_string(length) + " flags " + std::to_string(flags));
            uint8_t header[LINE_TEXT] = {0xEE, 0xEE, 0x34, 0x12};
            begin_header(header, length);
            EXPECT_EQ(header_length(header), length);
            EXPECT_EQ(header[LINE_FLAGS] & ~LINE_LENGTH_HIGH_BITS, 0);
            header[LINE_FLAGS] = static_cast<uint8_t>(header[LINE_FLAGS] | flags);
            EXPECT_EQ(header_length(header), length);
            set_header(header, static_cast<uint16_t>(LINE_LENGTH_MOST - length),
                       static_cast<uint8_t>(header[LINE_FLAGS]));
            EXPECT_EQ(header_length(header), LINE_LENGTH_MOST - length);
            EXPECT_EQ(header[LINE_FLAGS] & ~LINE_LENGTH_HIGH_BITS, flags);
            EXPECT_EQ(header[LINE_PREV] | header[LINE_PREV + 1] << 8, 0x1234);
        }
    }
}

struct long_lines : ::testing::Test {
    void SetUp() override { start_machine(pc_config{}); }
    void TearDown() override { store_release(); }

    // Stores a line of `text`, linked after `prev`; the line after it, if
    // any, is to start right after its bytes or to lie in another block.
    text_pos store(const std::string& text, text_pos prev) {
        pool_page page = 0;
        const uint16_t room = line_room(static_cast<uint16_t>(text.size()));
        const far_addr at = store_alloc(&page, static_cast<uint16_t>(room + POS_BYTES));
        store_give_back(POS_BYTES);
        EXPECT_FALSE(far_is_none(at));
        const text_pos line{at, page};
        uint8_t* bytes = far_bytes(at, room);
        begin_header(bytes, static_cast<uint16_t>(text.size()));
        std::memcpy(bytes + LINE_TEXT, text.data(), text.size());
        bytes[LINE_TEXT + text.size()] = 0;
        set_line_prev(line, prev);
        set_line_next(line, POS_NONE);
        if (!pos_is_none(prev)) {
            ems_map(prev.page);
            set_line_next(prev, line);
        }
        return line;
    }
};

// Lines of more bytes than a byte counts keep their length, their text and
// their links: the walk down finds each next line right after the bytes of
// the one before, and the walk up finds each one again.
TEST_F(long_lines, LongerThanAByteCountsKeepTheirLengthAndLinks) {
    const std::vector<std::string> texts = {
        std::string(300, 'a') + "\x0c", std::string(LINE_LENGTH_MOST - 1, 'b') + "\x0c",
        std::string(255, 'c') + "\x0c", std::string(256, 'd') + "\x0d"};
    std::vector<text_pos> lines;
    text_pos prev = POS_NONE;
    for (const std::string& text : texts) lines.push_back(prev = store(text, prev));

    text_pos at = lines.front();
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        ASSERT_TRUE(pos_equal(at, lines[i]));
        ems_map(at.page);
        EXPECT_EQ(line_length(at), texts[i].size());
        EXPECT_EQ(line_bytes(at), line_room(static_cast<uint16_t>(texts[i].size())));
        EXPECT_EQ(stored_text(at), texts[i]);
        EXPECT_FALSE(line_styled(at));
        ems_map(at.page);
        at = line_next(at);
    }
    EXPECT_TRUE(pos_is_none(at));
    for (size_t i = texts.size() - 1; i > 0; --i) {
        ems_map(lines[i].page);
        EXPECT_TRUE(pos_equal(line_prev(lines[i]), lines[i - 1]));
    }
}

}  // namespace
