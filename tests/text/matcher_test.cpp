// The matcher against stored lines built byte for byte in the page pool of the
// emulated PC: the pattern language, matches running on across stored lines,
// Shift-JIS characters, and patterns with many stars on long lines.
#include "text/matcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "harness/dosv_machine.h"
#include "harness/machine_start.h"
#include "platform/far_memory.h"
#include "screen/output.h"
#include "text/page_pool.h"
#include "text/text_store.h"

namespace {

// Stored lines, linked in order, holding exactly the given texts (codes
// included: "\x0C" LF, "\x1B" CR LF, "\x0D" end of file, "\x0A" continued; a
// text without a final code continues on the next line).
class stored_lines {
  public:
    explicit stored_lines(const std::vector<std::string>& texts) {
        text_pos prev = POS_NONE;
        for (const std::string& text : texts) {
            pool_page page = 0;
            auto room = line_room(static_cast<uint16_t>(text.size()));
            // As the loader does, the room keeps the place of a position
            // after the line, for a next line in another block.
            far_addr at = store_alloc(&page, static_cast<uint16_t>(room + POS_BYTES));
            store_give_back(POS_BYTES);
            EXPECT_FALSE(far_is_none(at));
            text_pos line{at, page};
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
            lines.push_back(line);
            prev = line;
        }
    }
    // '1' for each line where a match begins, '0' elsewhere.
    std::string matches(const char* pattern) const {
        std::string result;
        for (text_pos line : lines) result += match_line(pattern, line) ? '1' : '0';
        return result;
    }
    std::vector<text_pos> lines;
};

class matcher : public ::testing::Test {
  protected:
    void SetUp() override {
        start_dosv_machine(pc_config{});
    }
    void TearDown() override { store_release(); }
};

struct match_case {
    const char* what;
    const char* pattern;
    std::vector<std::string> lines;
    const char* expected;  // per line: '1' where a match begins
};

const std::string LONG_A(80, 'a');

const match_case match_cases[] = {
    {"literal", "abc", {"xabcx\x0C", "xabx\x0C", "abc"}, "101"},
    {"no case folding", "ABC", {"abc\x0C", "xABC\x0C"}, "01"},
    {"first byte repeated before the match", "aab", {"aaab\x0C", "abab\x0C"}, "10"},
    {"a word cut at the window's edge", "window", {"the win", "dow opens\x0C"}, "10"},
    {"across a continuation mark", "b\x82\xA0", {"ab\x0A", "\x82\xA0\x0C"}, "10"},
    {"line end across LF", "abc\\ndef", {"xabc\x0C", "def\x0C", "\x0D"}, "100"},
    {"line end across CR LF", "abc\\ndef", {"xabc\x1B", "defy\x1B", "\x0D"}, "100"},
    {"no line end in a continued line", "abc\\ndef", {"xabc", "def\x0C"}, "00"},
    {"end of file is no line end", "c\\n", {"abc\x0D"}, "0"},
    {"leading line-end escape", "\\n", {"abc\x0C", "abc", "def\x1B", "\x0D"}, "1010"},
    {"line end then the next line", "\\nb", {"a\x0C", "b\x0C", "c\x0C"}, "100"},
    {"trailing star", "ab*", {"xab\x0C", "a b\x0C", "ab"}, "101"},
    {"lone star", "*", {"abc\x0C", "\x0D"}, "11"},
    {"star inside", "a*c", {"abbbc\x0C", "ab\x0C", "ca\x0C"}, "100"},
    {"a star's run stays in its line", "a*c", {"ab", "c\x0C"}, "00"},
    {"escaped star", "\\*x", {"a*x\x0C", "ax\x0C", "a*y\x0C"}, "100"},
    {"escaped question mark", "a\\?", {"a?\x0C", "ab\x0C"}, "10"},
    {"escaped backslash", "\\\\n", {"a\\n\x0C", "a\x0C"}, "10"},
    {"backslash at the end matches nothing", "ab\\", {"ab\\\x0C", "ab\x0C"}, "00"},
    {"question mark inside", "a?c", {"abc\x0C", "ac\x0C"}, "10"},
    {"question mark over a double-byte character",
     "a?b",
     {"a\x82\xA0"
      "b\x0C",
      "a\x82\xA0\x82\xA0"
      "b\x0C"},
     "10"},
    {"two question marks are two characters",
     "a??b",
     {"a\x82\xA0"
      "b\x0C",
      "axyb\x0C"},
     "01"},
    // A leading ? that took only the lead byte would leave the trail byte A0h
    // to be found.
    {"leading question mark takes the whole character",
     "?\xA0",
     {"\x82\xA0\x0C", "x\xA0\x0C"},
     "01"},
    {"no match starts on a trail byte",
     "A",
     {"\x82"
      "A\x0C",
      "\x82"
      "AA\x0C"},
     "01"},
    // 88h is a lead byte and may also be a trail byte: whether an A begins a
    // character depends on how the lead bytes before it pair off.
    {"runs of lead bytes before a candidate",
     "A",
     {"\x88\x88"
      "A\x0C",
      "\x88\x88\x88"
      "A\x0C",
      "\x88"
      "A\x88\x88"
      "A\x0C",
      "\x88"
      "A\x88"
      "A\x0C"},
     "1010"},
    {"no anchored try starts on a trail byte", "xA", {"\x82xA\x0C", "yxA\x0C"}, "01"},
    {"a double-byte character matches itself as a pair",
     "\x88\x9F",
     {"a\x88\x9F"
      "b\x0C",
      "a\x88\xA0\x0C"},
     "10"},
    {"many stars, no b", "*a*a*a*a*a*a*a*a*a*a*b", {LONG_A, LONG_A, LONG_A + "\x0C"}, "000"},
    // A star met at a line's end begins its run in the next line.
    {"a star at a line's end", "ab*d", {"xxab", "cd\x0C"}, "10"},
    {"many stars, b in a later line",
     "*a*a*a*a*a*a*a*a*a*a*b",
     {LONG_A, std::string(20, 'a') + "b\x0C"},
     "11"},
    {"many stars, b only after a line end",
     "*a*a*a*a*a*a*a*a*a*a*b",
     {LONG_A + "\x0C", "b\x0C"},
     "00"},
};

TEST_F(matcher, pattern_table) {
    for (const match_case& c : match_cases) {
        stored_lines text(c.lines);
        EXPECT_EQ(text.matches(c.pattern), c.expected) << c.what << ": " << c.pattern;
    }
}

TEST_F(matcher, without_a_lead_byte_table_every_byte_is_a_character) {
    store_release();
    start_machine(pc_config{});
    stored_lines text(
        {"\x82"
         "A\x0C"});
    EXPECT_EQ(text.matches("A"), "1");
}

// Stars that backtracked into every split of a line would take years here:
// ten stars over stored lines of 255 cells that never hold a b.
TEST_F(matcher, many_stars_on_long_lines_stay_fast) {
    std::vector<std::string> lines(40, std::string(255, 'a'));
    stored_lines text(lines);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(text.matches("*a*a*a*a*a*a*a*a*a*a*b"), std::string(40, '0'));
    EXPECT_EQ(text.matches("a*a*a*a*a*a*a*a*a*a?b"), std::string(40, '0'));
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace

namespace {

// The matcher on the UTF-8 text code page: `?` is a whole sequence (or a
// byte of no character), a pattern's character matches only a whole
// character, and a match never begins inside one.
class utf8_matcher : public ::testing::Test {
  protected:
    void SetUp() override {
        pc_config config;
        config.utf8_text = true;
        start_machine(config);
    }
    void TearDown() override { store_release(); }
};

const match_case utf8_match_cases[] = {
    {"question mark over characters of two and three bytes and a byte of no character",
     "a?c",
     {"aあc\x0C", "aéc\x0C", "a\xff" "c\x0C", "a\xe3\x81" "c\x0C"},
     "1110"},
    {"question mark over a four-byte character", "?x", {"😀x\x0C", "x\x0C"}, "10"},
    {"a Cyrillic word, case-sensitive", "Привет", {"Привет, мир\x0C", "привет\x0C"}, "10"},
    {"a Japanese word", "日本語", {"これは日本語です\x0C", "日本\x0C"}, "10"},
    {"an emoji", "😀", {"emoji: 😀 👍\x0C", "emoji\x0C"}, "10"},
    {"a star before and inside", "*語", {"日本語\x0C", "日本\x0C"}, "10"},
    {"a star inside a word", "日*語", {"日本語\x0C", "語日\x0C"}, "10"},
    {"bytes of no character match only themselves, never part of a character",
     "\x81\x82",
     {"あ\x0C", "\xe3\x81\x81\x82\x0C", "x\x81\x82\x0C"},
     "001"},
    {"the last byte of another character is no place to begin",
     "あ",
     {"😂\x0C", "😂あ\x0C"},
     "01"},
    {"a word cut at the window's edge", "中文", {"ab中", "文\x0C"}, "10"},
};

TEST_F(utf8_matcher, pattern_table) {
    for (const match_case& c : utf8_match_cases) {
        stored_lines text(c.lines);
        EXPECT_EQ(text.matches(c.pattern), c.expected) << c.what << ": " << c.pattern;
    }
}

// A run searched at once finds the first line where a match begins, by a
// byte of the pattern's first character.
TEST_F(utf8_matcher, a_run_finds_the_line_of_the_match) {
    stored_lines text({"abc\x0C", "中文\x0C", "日本語です\x0C", "語\x0C"});
    ems_map(text.lines.front().page);
    const text_pos last = text.lines.back();
    const line_run run{text.lines.front(), last, 4,
                       static_cast<uint16_t>(last.line.offset + line_bytes(last))};
    struct run_case {
        const char* pattern;
        line_number index;  // 0: none
    };
    for (const run_case& c : {run_case{"語", 3}, run_case{"本語", 3}, run_case{"?語", 3},
                              run_case{"文", 2}, run_case{"語か", 0}, run_case{"*で", 3}}) {
        text_pos hit;
        line_number index = 0;
        ems_map(run.first.page);
        const bool found = match_in_run(c.pattern, run, &hit, &index);
        EXPECT_EQ(found ? index : 0, c.index) << c.pattern;
    }
}

}  // namespace
