// Building stored lines with colours shown: SGR sequences take no cells and
// become runs of the line, other escapes keep their caret form, overstrikes
// become emphasis; and what SGR parameters make of a style.
#include <string>
#include <vector>

#include "harness/machine_fixture.h"
#include "harness/style_runs.h"

namespace {

const std::string EOF_LINE = "\x0d";

struct colour_case {
    const char* what;
    std::string input;
    std::vector<std::string> lines;  // the stored lines' text bytes
    std::vector<std::string> runs;   // each line's runs (style_runs.h)
    int16_t columns = 80;
    bool colours = true;  // -A
    bool raw = false;     // -R
    bool dosv = false;
};

const colour_case colour_cases[] = {
    {"an SGR sequence takes no cells",
     "\x1b[31mred\x1b[m plain\n",
     {"red plain\x0c", EOF_LINE},
     {"0:f1 3:plain", ""}},
    {"a colour carries over into the next lines until a reset",
     "\x1b[1;32mab\ncd\x1b[0m\nef\n",
     {"ab\x0c", "cd\x0c", "ef\x0c", EOF_LINE},
     {"0:bf2", "0:bf2 2:plain", "", ""}},
    {"tab stops count visible cells",
     "\x1b[32m\tx\x1b[m\ty\n",
     {"        x       y\x0c", EOF_LINE},
     {"0:f2 9:plain", ""}},
    {"a coloured line wrapped at the window's edge keeps its colour",
     "\x1b[31m0123456789abc\n",
     {"0123456789", "abc\x0c", EOF_LINE},
     {"0:f1", "0:f1", "0:f1"},
     10},
    {"256 colours, 24-bit colours with ';' and with ':', defaults again",
     "\x1b[38;5;196;48;2;1;2;3mX\x1b[38:2::10:20:30mY\x1b[39;49mZ",
     {"XYZ\x0d"},
     {"0:f196k#010203 1:f#0a141ek#010203 2:plain"}},
    {"bright colours, reverse and underline, and their ends",
     "\x1b[91;104ma\x1b[7;4mb\x1b[27mc\x1b[24;22md\n",
     {"abcd\x0c", EOF_LINE},
     {"0:f9k12 1:urf9k12 2:uf9k12 3:f9k12", "0:f9k12"}},
    {"grep's erase to the line's end takes no cells",
     "\x1b[01;31m\x1b[Kmatch\x1b[m\x1b[K rest\n",
     {"match rest\x0c", EOF_LINE},
     {"0:bf1 5:plain", ""}},
    {"other escape sequences keep their caret form",
     "\x1b[2Jx\x1b]0;t\x07\x1b(B\n",
     {"\x08[[2Jx\x08[]0;t\x08G\x08[(B\x0c", EOF_LINE},
     {"", ""}},
    {"a private marker is no colour", "\x1b[>4;2mx", {"\x08[[>4;2mx\x0d"}, {""}},
    {"a sequence cut by the input's end shows as it is", "ab\x1b[3", {"ab\x08[[3\x0d"}, {""}},
    {"an escape that does not fit goes on on the next line",
     "123456789\x1b[2J",
     {"123456789\x0a", "\x08[[2J\x0d"},
     {"", ""},
     10},
    {"an SGR sequence right after a full line colours the next",
     "abcd\x1b[31mef\n",
     {"abcd", "ef\x0c", EOF_LINE},
     {"", "0:f1", "0:f1"},
     4},
    {"overstrike: the same character is bold",
     "N\bNA\bAME\n",
     {"NAME\x0c", EOF_LINE},
     {"0:b 2:plain", ""}},
    {"overstrike: an underscore first underlines", "_\bf_\bo\n", {"fo\x0c", EOF_LINE},
     {"0:u 2:plain", ""}},
    {"overstrike: an underscore after underlines too", "x\b_\n", {"x\x0c", EOF_LINE},
     {"0:u 1:plain", ""}},
    {"overstrike: bold and underlined", "_\bx\bx\n", {"x\x0c", EOF_LINE}, {"0:bu 1:plain", ""}},
    {"overstrike: another character shows the later one", "a\bb\n", {"b\x0c", EOF_LINE},
     {"", ""}},
    {"overstrike within a colour keeps the colour",
     "\x1b[31mA\bA\x1b[mB\n",
     {"AB\x0c", EOF_LINE},
     {"0:bf1 1:plain", ""}},
    {"overstrike of a full line's last cell",
     "abcd\bd\n",
     {"abcd", "\x0c", EOF_LINE},
     {"3:b", "", ""},
     4},
    {"a backspace with nothing to strike keeps its caret form",
     "\bx\x01\by\n",
     {"\x08Hx\x08" "A\x08Hy\x0c", EOF_LINE},
     {"", ""}},
    {"a double-byte character struck by itself is bold in both its cells",
     "a\x96\xbc\b\x96\xbc" "b",
     {"a\x96\xbc" "b\x0d"},
     {"1:b 3:plain"},
     80,
     true,
     false,
     true},
    {"an underscore struck by a double-byte character underlines both its cells",
     "_\b\x83\x49_\b\x83\x76\n",
     {"\x83\x49\x83\x76\x0c", EOF_LINE},
     {"0:u 4:plain", ""},
     80,
     true,
     false,
     true},
    {"a double-byte character that would not fit where the underscore stood is no overstrike",
     "abc_\b\x83\x49",
     {"abc_", "\x08H\x83\x49", EOF_LINE},
     {"", "", ""},
     4,
     true,
     false,
     true},
    {"without -A escapes and backspaces keep their caret form",
     "\x1b[31mx\bx\n",
     {"\x08[[31mx\x08Hx\x0c", EOF_LINE},
     {"", ""},
     80,
     false},
    {"with -R colours still take no cells, other escapes are raw",
     "\x1b[31mx\x1b[2J",
     {"x\x1b[2J\x0d"},
     {"0:f1"},
     80,
     true,
     true},
};

TEST(ColourBuilding, StoredLinesAndRunsForEachInput) {
    for (const colour_case& c : colour_cases) {
        SCOPED_TRACE(c.what);
        pc_config config;
        config.dosv = c.dosv;
        config.files.push_back({"C:\\DOC.TXT", c.input});
        start_machine(config);
        set_text_window(0, 0, static_cast<int16_t>(c.columns - 1), 24);
        settings.show_colours = c.colours ? 1 : 0;
        settings.raw_controls = c.raw ? 1 : 0;
        file_rec file = file_for(stream_open("DOC.TXT"), "DOC.TXT");
        std::vector<std::string> lines;
        std::vector<std::string> runs;
        for (text_pos line = read_line(&file); !pos_is_none(line); line = read_line(&file)) {
            lines.push_back(stored_text(line));
            runs.push_back(stored_runs(line));
        }
        EXPECT_EQ(shown(lines), shown(c.lines));
        EXPECT_EQ(runs, c.runs);
        EXPECT_TRUE(pc_faults().empty());
    }
}

// Lines with more runs than the room kept for them move to a larger room,
// some into a new block: every line keeps its text and runs, and the chain
// of lines holds together. When no memory is left for the larger room, the
// line stays without its runs.
TEST(ColourBuilding, ManyRunsMoveTheLineAndEveryLineKeepsThem) {
    // Cells a line: so many that the last block of the scarce memory below
    // has room for a line, but not for the larger room its runs need.
    constexpr int CELLS = 41;
    std::string input;
    std::vector<std::string> expected_runs;
    for (int line = 0; line < 400; ++line) {
        std::string runs;
        for (int column = 0; column < CELLS; ++column) {
            const int red = (line + column) % 256;
            input += "\x1b[38;2;" + std::to_string(red) + ";0;0mx";
            char style[16];
            std::snprintf(style, sizeof style, "f#%02x0000", red);
            runs += (column == 0 ? "" : " ") + std::to_string(column) + ":" + style;
        }
        input += "\x1b[m\n";
        runs += " " + std::to_string(CELLS) + ":plain";
        expected_runs.push_back(runs);
    }
    pc_config config;
    config.ems_pages = 64;
    config.files.push_back({"C:\\DOC.TXT", input});
    start_machine(config);
    settings.show_colours = 1;
    file_rec file = file_for(stream_open("DOC.TXT"), "DOC.TXT");
    view_rec view{};
    view.file = &file;
    ASSERT_EQ(open_view(&view, open_kind::newly_opened), 0);
    text_pos line = file.first_line;
    for (size_t i = 0; i < expected_runs.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(pos_is_none(line));
        EXPECT_EQ(stored_text(line), std::string(CELLS, 'x') + "\x0c");
        EXPECT_EQ(stored_runs(line), expected_runs[i]);
        text_pos next = next_line_at_hand(&file, line);
        if (!pos_is_none(next)) {
            ems_map(next.page);
            EXPECT_EQ(line_prev(next).line.offset, line.line.offset);
        }
        line = next;
    }
    EXPECT_TRUE(pc_faults().empty());

    // No EMS and conventional memory for a few blocks only: the text goes on
    // as far as memory allows, a line that had no room for its runs without them.
    config.ems_present = false;
    config.memory_block_limit = 3 * 16400;
    start_machine(config);
    settings.show_colours = 1;
    file = file_for(stream_open("DOC.TXT"), "DOC.TXT");
    size_t stored = 0;
    size_t without_runs = 0;
    for (text_pos l = read_line(&file); !pos_is_none(l); l = read_line(&file)) {
        EXPECT_EQ(stored_text(l), std::string(CELLS, 'x') + "\x0c");
        const std::string runs = stored_runs(l);
        if (runs.empty()) {
            ++without_runs;
        } else {
            EXPECT_EQ(without_runs, 0u) << "only the lines at the end lack their runs";
            EXPECT_EQ(runs, expected_runs[stored]) << stored;
        }
        ++stored;
    }
    EXPECT_LT(stored, expected_runs.size());
    EXPECT_GE(without_runs, 1u);
    EXPECT_NE(file.ends_short, 0);
    EXPECT_TRUE(pc_faults().empty());
}

// A reload stores the text afresh from its start: the colour carried to the
// end of the text before does not colour its first line.
TEST(ColourBuilding, AReloadStartsPlain) {
    pc_config config;
    config.files.push_back({"C:\\DOC.TXT", "plain\n\x1b[31mred\n"});
    start_machine(config);
    settings.show_colours = 1;
    file_rec file = file_for(stream_open("DOC.TXT"), "DOC.TXT");
    view_rec view{};
    view.file = &file;
    ASSERT_EQ(open_view(&view, open_kind::newly_opened), 0);
    while (!pos_is_none(next_line_at_hand(&file, file.last_line))) {
    }
    store_release();
    stream_rewind(file.stream);
    ASSERT_EQ(open_view(&view, open_kind::reload), 0);
    EXPECT_EQ(stored_runs(file.first_line), "");
}

struct sgr_case {
    const char* parameters;
    const char* style;  // from plain
};

const sgr_case sgr_cases[] = {
    {"", "plain"},
    {"1;4;7", "bur"},
    {"1;0", "plain"},
    {"4:3", "u"},
    {"4;4:0", "plain"},
    {"33;44", "f3k4"},
    {"97;100", "f15k8"},
    {"38;5;300", "f255"},
    {"38;2;1;2", "plain"},  // incomplete: nothing after it counts
    {"38:5:17;1", "bf17"},
    {"48:2:0:9:8:7", "k#090807"},
    {"3;5;9;53;31", "f1"},
    {"99999;32", "f2"},
    {";;1", "b"},
};

TEST(ColourBuilding, SgrParametersMakeTheStyle) {
    for (const sgr_case& c : sgr_cases) {
        SCOPED_TRACE(c.parameters);
        text_style style = STYLE_PLAIN;
        const std::string parameters = c.parameters;
        apply_sgr(&style, reinterpret_cast<const uint8_t*>(parameters.data()),
                  static_cast<uint16_t>(parameters.size()));
        EXPECT_EQ(style_shown(style), c.style);
    }
}

}  // namespace
