// An input that grows while it is shown: what is added is stored as it would
// have been had it been there from the start, wherever the input first
// ended, and an input rewritten meanwhile is left to be read again.
#include <string>
#include <vector>

#include "harness/machine_fixture.h"
#include "harness/style_runs.h"
#include "platform/keyboard.h"

namespace {

constexpr uint8_t SCAN_SPACE = 0x39;
constexpr uint64_t WRITTEN_US = 1000000;  // when another program writes the file
constexpr uint64_t KEY_US = 2000000;      // when the user presses a key, long after

// Every stored line from the first, walked without reading more, with its
// runs of colours where it has them.
std::vector<std::string> stored_lines(const file_rec& file) {
    std::vector<std::string> lines;
    for (text_pos line = file.first_line; !pos_is_none(line); line = line_next(line)) {
        const std::string runs = stored_runs(line);
        lines.push_back(stored_text(line) + (runs.empty() ? "" : " [" + runs + "]"));
    }
    return lines;
}

struct growth_case {
    const char* what;
    std::string text;
    int16_t columns = 80;
    bool raw = false;   // control characters stored as they are
    bool dosv = false;  // Shift-JIS lead bytes known
    bool colours = false;  // colours and emphasis shown
    bool utf8 = false;     // the UTF-8 text code page
};

const growth_case growth_cases[] = {
    {"lines, the last one without its end", "one\ntwo\nthree"},
    {"CR LF line ends, and a lone CR", "a\r\nb\rc\r\n"},
    {"a lone CR stored raw", "a\rb\r\nc", 80, true},
    {"tabs", "a\tb\n\tc\td"},
    {"Shift-JIS characters", "\x82\xa0\x82\xa2x\n\x88\x9f", 80, false, true},
    {"lines wider than the window", "abcdefghijklmnop\nqrstuvwxyz0123456789\n", 8},
    {"a double-byte character at the window's edge", "1234567\x82\xa0z\n", 8, false, true},
    {"colours, carried over, and overstrikes", "a\x1b[31mred\x1b[1;4mboth\nstill\x1b[m x\bx _\by\n",
     80, false, false, true},
    {"UTF-8 characters of two to four bytes, and bytes of no character",
     "Привет 中文 😀\n\xff" "é\xe3\x81z\n", 80, false, false, false, true},
    {"UTF-8: a wide character at the edge, combining marks", "1234567中z\n\xcc\x81" "a\xcc\x81\n", 8,
     false, false, false, true},
    {"UTF-8: raw controls and DEL as pictures", "a\x1b\x7f\rb\r\n\x01", 80, true, false, false,
     true},
    {"UTF-8: overstrikes of wide characters", "名\b名 _\bオ\x1b[1mx\bx\n", 80, false, false, true,
     true},
};

// The stored lines of `first`, loaded to its end, once `rest` has been
// added and loaded too, before the user's key.
std::vector<std::string> lines_after_growth(const growth_case& c, const std::string& first,
                                            const std::string& rest, file_rec* file) {
    pc_config config;
    config.dosv = c.dosv;
    config.utf8_text = c.utf8;
    config.files.push_back({"C:\\LOG.TXT", first});
    if (!rest.empty()) {
        config.others.push_back({WRITTEN_US, pc_other_action::append_file, rest, "C:\\LOG.TXT"});
    }
    config.keys.push_back({KEY_US, SCAN_SPACE, ' ', false, false});
    start_machine(config);
    set_text_window(0, 0, static_cast<int16_t>(c.columns - 1), 24);
    settings.raw_controls = c.raw ? 1 : 0;
    settings.show_colours = c.colours ? 1 : 0;
    *file = file_for(stream_open("LOG.TXT"), "LOG.TXT");
    view_rec view{};
    view.file = file;
    EXPECT_EQ(open_view(&view, open_kind::newly_opened), 0);
    load_while_idle(file);
    EXPECT_TRUE(key_waiting());
    EXPECT_TRUE(pc_faults().empty());
    return stored_lines(*file);
}

TEST(GrowingInput, StoredAsIfWholeWhereverTheInputFirstEnded) {
    for (const growth_case& c : growth_cases) {
        SCOPED_TRACE(c.what);
        file_rec whole{};
        const std::vector<std::string> expected = lines_after_growth(c, c.text, "", &whole);
        for (size_t cut = 0; cut < c.text.size(); ++cut) {
            SCOPED_TRACE("first " + std::to_string(cut) + " bytes");
            file_rec file{};
            std::vector<std::string> lines =
                lines_after_growth(c, c.text.substr(0, cut), c.text.substr(cut), &file);
            EXPECT_EQ(shown(lines), shown(expected));
            EXPECT_EQ(file.line_count, expected.size() - 1);
            EXPECT_EQ(file.text_grew, 1);
        }
    }
}

// Rewritten while it is shown, the input is for the command loop to read
// again: the idle loader that watches for changes says so, and neither
// loader stores anything of the new text after the old.
TEST(GrowingInput, ARewrittenInputIsLeftToBeReadAgain) {
    for (bool until_change : {false, true}) {
        SCOPED_TRACE(until_change ? "load_until_change" : "load_while_idle");
        pc_config config;
        config.files.push_back({"C:\\LOG.TXT", "old 1\nold 2\n"});
        config.others.push_back(
            {WRITTEN_US, pc_other_action::rewrite_file, "new 1\nnew 2\nnew 3\n", "C:\\LOG.TXT"});
        config.keys.push_back({KEY_US, SCAN_SPACE, ' ', false, false});
        start_machine(config);
        file_rec file = file_for(stream_open("LOG.TXT"), "LOG.TXT");
        view_rec view{};
        view.file = &file;
        ASSERT_EQ(open_view(&view, open_kind::newly_opened), 0);
        if (until_change) {
            EXPECT_EQ(load_until_change(&file), idle_end::restarted);
            EXPECT_LT(pc_now_us(), KEY_US);
        } else {
            load_while_idle(&file);
            EXPECT_TRUE(key_waiting());
        }
        EXPECT_EQ(shown(stored_lines(file)), shown({"old 1\x0c", "old 2\x0c", "\x0d"}));
        EXPECT_EQ(file.text_grew, 0);
    }
}

}  // namespace
