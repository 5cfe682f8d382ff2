// Colours and emphasis (-A) in the whole program on the emulated PC: the
// attributes of the cells where the colours are, a search for a word in
// colour with its highlight, and the reloads that store the text afresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/scenario.h"

namespace {

constexpr uint8_t PLAIN = 0x0F;        // the default text colour: bright white on black
constexpr uint8_t HIGHLIGHTED = 0xF0;  // its halves swapped

// A diff as git colours it, and a manual page's overstrikes: row by row the
// text and each cell's attribute, one letter a cell.
const char COLOURED[] =
    "\x1b[33mcommit 1\x1b[m\n"                            // yellow: ANSI 3, PC brown
    "\x1b[31m-\told\x1b[m\n"                              // red; the tab counts visible cells
    "\x1b[32m+\x1b[1mnew\x1b[m \x1b[38;5;196m256\x1b[m\n"  // green, bold green, 196 nearest red
    "\x1b[38;2;0;0;255mblue\x1b[7mrev\x1b[m\n"            // 24-bit blue, then reversed
    "N\bNA\bAM\bME\bE _\bu_\bl\n"                             // bold on bright white, underline
    "\x1b[44mcarried\nover\x1b[m\n";                      // a background carried to the next line

struct attr_key {
    char letter;
    uint8_t attr;
};
const attr_key ATTR_KEYS[] = {
    {'.', PLAIN}, {'y', 0x06}, {'r', 0x04}, {'g', 0x02}, {'G', 0x0A},
    {'b', 0x01},  {'v', 0x10}, {'Y', 0x0E}, {'c', 0x0B}, {'k', 0x1F},
};

struct coloured_row {
    std::string text;
    std::string attrs;  // letters of ATTR_KEYS, one a cell of the text
};

const coloured_row COLOURED_ROWS[] = {
    {"commit 1", "yyyyyyyy"},
    {"-       old", "rrrrrrrrrrr"},
    {"+new 256", "gGGG.rrr"},
    {"bluerev", "bbbbvvv"},
    {"NAME ul", "YYYY.cc"},
    {"carried", "kkkkkkk"},
    {"over", "kkkk"},
};

uint8_t attr_of(char letter) {
    for (const attr_key& k : ATTR_KEYS) {
        if (k.letter == letter) return k.attr;
    }
    ADD_FAILURE() << "no attribute for " << letter;
    return 0;
}

void expect_coloured_rows(const scenario_result& r, int first_row) {
    for (size_t i = 0; i < std::size(COLOURED_ROWS); ++i) {
        const coloured_row& row = COLOURED_ROWS[i];
        const size_t at = static_cast<size_t>(first_row) + i;
        SCOPED_TRACE(row.text);
        EXPECT_EQ(r.rows[at].substr(0, row.text.size()), row.text);
        for (size_t column = 0; column < row.attrs.size(); ++column) {
            EXPECT_EQ(r.attrs[at][column], attr_of(row.attrs[column])) << "column " << column;
        }
    }
}

scenario coloured_file(std::vector<std::string> argv) {
    scenario s;
    s.machine.files.push_back({"C:\\GIT.TXT", COLOURED});
    s.argv = std::move(argv);
    return s;
}

scenario_result run(const scenario& s) {
    scenario_result r = run_scenario(s);
    EXPECT_TRUE(r.waiting) << r.crash << r.stderr_text;
    return r;
}

TEST(colours, each_colour_at_its_columns) {
    expect_coloured_rows(run(coloured_file({"TAVO", "-A", "GIT.TXT"})), 0);
}

// TAB and w store the text afresh: the colours come out the same (the
// tab's cells change with the tab size); so with -R.
TEST(colours, reloads_keep_them) {
    for (const char* keys : {"\t\t", "ww"}) {
        for (bool raw : {false, true}) {
            SCOPED_TRACE(std::string(keys) + (raw ? " with -R" : ""));
            scenario s = coloured_file({"TAVO", "-A", "GIT.TXT"});
            if (raw) s.argv.insert(s.argv.begin() + 1, "-R");
            typist(s).type(keys);
            expect_coloured_rows(run(s), 0);
        }
    }
    scenario s = coloured_file({"TAVO", "-A", "GIT.TXT"});
    typist(s).type("\t");
    scenario_result r = run(s);
    EXPECT_EQ(r.rows[1].substr(0, 7), "-   old");
    EXPECT_EQ(r.attrs[1][6], attr_of('r'));
}

TEST(colours, without_the_option_escapes_show_in_caret_form) {
    scenario_result r = run(coloured_file({"TAVO", "GIT.TXT"}));
    EXPECT_EQ(r.rows[0].substr(0, 15), "^[[33mcommit 1^");
    EXPECT_EQ(r.attrs[0][6], PLAIN);
}

// The word is found in the visible text, inside a coloured run that an
// escape splits; the found line shows in the highlight, the others keep
// their colours.
TEST(colours, a_search_finds_a_word_in_colour_and_highlights_it) {
    scenario s;
    std::string data;
    for (int i = 1; i <= 60; ++i) data += "\x1b[36mline\x1b[m " + std::to_string(i) + "\n";
    data += "\x1b[32mgreen ne\x1b[1medle\x1b[m here\n";
    s.machine.files.push_back({"C:\\LOG.TXT", data});
    s.argv = {"TAVO", "-A", "LOG.TXT"};
    typist(s).press(key_for_char('/')).type("needle").press(KEY_ENTER);
    scenario_result r = run(s);
    constexpr int LAST_TEXT_ROW = 23;
    EXPECT_EQ(r.rows[LAST_TEXT_ROW].substr(0, 17), "green needle here");
    for (int column = 0; column < 17; ++column) {
        EXPECT_EQ(r.attrs[LAST_TEXT_ROW][column], HIGHLIGHTED) << column;
    }
    EXPECT_EQ(r.rows[LAST_TEXT_ROW - 1].substr(0, 7), "line 60");
    EXPECT_EQ(r.attrs[LAST_TEXT_ROW - 1][0], 0x03);  // cyan
    EXPECT_EQ(r.attrs[LAST_TEXT_ROW - 1][5], PLAIN);
}

// Under DOS/V, runs after double-byte characters start at the cells where
// their bytes show, and a tab after them reaches the next tab stop's cell.
TEST(colours, runs_after_double_byte_characters_keep_their_cells) {
    scenario s;
    s.machine.dosv = true;
    s.machine.files.push_back({"C:\\SJIS.TXT",
                               "\x1b[31m\x82\xA0\x82\xA2\x1b[32mab\x1b[m\n"
                               "\x88\x9F\x1b[33m\tx\x1b[m y\n"});
    s.argv = {"TAVO", "-A", "SJIS.TXT"};
    scenario_result r = run(s);
    const coloured_row rows[] = {
        {"\x82\xA0\x82\xA2" "ab", "rrrrgg"},
        {"\x88\x9F      x y", "..yyyyyyy.."},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.rows[i].substr(0, rows[i].text.size()), rows[i].text);
        for (size_t column = 0; column < rows[i].attrs.size(); ++column) {
            EXPECT_EQ(r.attrs[i][column], attr_of(rows[i].attrs[column])) << "column " << column;
        }
    }
}

}  // namespace
