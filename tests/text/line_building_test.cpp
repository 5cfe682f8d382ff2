// Building stored lines from the input: every rule of the line builder, as
// a table of inputs and the stored lines they must give.
#include <string>
#include <vector>

#include "harness/machine_fixture.h"

namespace {

// The source changes the result: from standard input the CR of a CR LF pair is dropped and 1Ah
// ends the text, while in a named file CR LF becomes the single code 1Bh and 1Ah is stored as a
// caret pair.
enum class source { named_file, standard_input };

// Cases are filled by position, so one that needs only `dosv` must spell out the width, source and
// `raw` before it. A new field belongs at the end, or the existing rows shift their meaning.
struct building_case {
    const char* what;
    std::string input;
    std::vector<std::string> lines;  // the stored lines' text bytes, in order
    int16_t columns = 80;            // the text window's width
    source from = source::named_file;
    bool raw = false;   // control characters stored as they are
    bool dosv = false;  // Shift-JIS lead bytes known
};

// The end mark stands alone only when the input is empty or its last line was ended. Otherwise it
// closes the last text, as in "a\r", which gives "a\x08M\x0d".
const std::string EOF_LINE = "\x0d";

// Each cell takes one byte, and a closing code takes one too. At width 10, "0123456789\n" fills
// the line, so its LF code moves to a line of its own. A two-cell character that finds one cell
// left goes to the next line, and code 0Ah fills that cell. Literals are split after some hex
// escapes because a following letter such as b would be read as another hex digit.
const building_case building_cases[] = {
    {"empty input: one line holding the end mark", "", {EOF_LINE}},
    {"abc LF, then the end line", "abc\n", {"abc\x0c", EOF_LINE}},
    {"CR LF in a named file", "a\r\nb\r\n", {"a\x1b", "b\x1b", EOF_LINE}},
    {"CR LF through standard input: CR dropped",
     "a\r\nb\r\n",
     {"a\x0c", "b\x0c", EOF_LINE},
     80,
     source::standard_input},
    {"lone CR as caret M, the next character follows", "a\rb\n", {"a\x08Mb\x0c", EOF_LINE}},
    {"CR as the last byte", "a\r", {"a\x08M\x0d"}},
    {"^Z in a named file is caret Z",
     "a\x1a"
     "b\n",
     {"a\x08Zb\x0c", EOF_LINE}},
    {"^Z ends standard input",
     "a\x1a"
     "b\n",
     {"a\x0d"},
     80,
     source::standard_input},
    {"form feed as caret L ends the line",
     "a\x0c"
     "b",
     {"a\x08L", "b\x0d"}},
    {"form feed raw ends the line",
     "a\x0c"
     "b",
     {"a\x0c", "b\x0d"},
     80,
     source::named_file,
     true},
    {"other control raw", "\x01\x1f\n", {"\x01\x1f\x0c", EOF_LINE}, 80, source::named_file, true},
    {"a zero byte takes the caret form also raw",
     std::string("a\0b", 3),
     {std::string("a\x08@b\x0d")},
     80,
     source::named_file,
     true},
    {"tab to the next stop", "a\tb\n", {"a       b\x0c", EOF_LINE}},
    {"tab reaching the last column is cut there", "abcdefgh\tZ", {"abcdefgh  ", "Z\x0d"}, 10},
    {"caret pair that would start in the last cell",
     "123456789\x01x",
     {"123456789\x0a",
      "\x08"
      "Ax\x0d"},
     10},
    {"lone CR that does not fit keeps its look-ahead",
     "123456789\rX",
     {"123456789\x0a", "\x08MX\x0d"},
     10},
    {"CR at the end that does not fit is not lost",
     "123456789\r",
     {"123456789\x0a", "\x08M\x0d"},
     10},
    {"double-byte character that would start in the last cell",
     "123456789\x82\xa0",
     {"123456789\x0a", "\x82\xa0\x0d"},
     10,
     source::named_file,
     false,
     true},
    {"without DOS/V the same bytes are single cells",
     "123456789\x82\xa0",
     {"123456789\x82", "\xa0\x0d"},
     10},
    {"line exactly as wide as the window", "0123456789\n", {"0123456789", "\x0c", EOF_LINE}, 10},
    {"truncated double-byte character at the end",
     "ab\x82",
     {"ab\x0d"},
     80,
     source::named_file,
     false,
     true},
    {"half-width katakana and 7Fh are single cells",
     "\xb1\x7f\n",
     {"\xb1\x7f\x0c", EOF_LINE},
     80,
     source::named_file,
     false,
     true},
    {"long line cut into full stored lines",
     "abcdefghijklmnopqrstuvwxy",
     {"abcdefghij", "klmnopqrst", "uvwxy\x0d"},
     10},
};

TEST(LineBuilding, StoredLinesForEachInput) {
    for (const building_case& c : building_cases) {
        SCOPED_TRACE(c.what);
        pc_config config;
        config.dosv = c.dosv;
        config.files.push_back({"C:\\DOC.TXT", c.input});
        config.stdin_is_file = c.from == source::standard_input;
        // The input is given both as the file and as standard input; the stream opened below
        // decides which copy is read.
        config.stdin_data = c.input;
        start_machine(config);
        // The right edge is inclusive, so 10 columns run from 0 to 9.
        set_text_window(0, 0, static_cast<int16_t>(c.columns - 1), 24);
        settings.raw_controls = c.raw ? 1 : 0;
        dos_stream* stream = c.from == source::named_file ? stream_open("DOC.TXT") : stream_stdin();
        ASSERT_NE(stream, nullptr);
        // The name is null for both sources, so it cannot be what tells them apart.
        file_rec file = file_for(stream, nullptr);
        std::vector<std::string> lines = build_all_lines(&file);
        EXPECT_EQ(shown(lines), shown(c.lines));
        EXPECT_TRUE(pos_is_none(file.last_line)) << "the input must end with a stored end line";
        // The size includes the closing code: "123456789\x0a" is exactly 10 bytes at width 10.
        for (const std::string& line : lines) EXPECT_LE(line.size(), size_t(c.columns));
        EXPECT_TRUE(pc_faults().empty());
    }
}

// The first line sets the count to 0, each further one raises it: a file of
// n lines that end with a line end counts n.
TEST(LineBuilding, OpenViewCountsStoredLinesMinusOne) {
    pc_config config;
    config.files.push_back({"C:\\DOC.TXT", "one\ntwo\nthree\n"});
    start_machine(config);
    file_rec file = file_for(stream_open("DOC.TXT"), "DOC.TXT");
    view_rec view{};
    view.file = &file;
    ASSERT_EQ(open_view(&view, open_kind::newly_opened), 0);
    // Line numbers begin at 1 but the count at 0, so the end line here is number 4 while the count
    // is 3.
    EXPECT_EQ(view.top_line, 1u);
    EXPECT_EQ(file.line_count, 3u);  // the window asked for all four stored lines
    EXPECT_EQ(stored_text(file.first_line), "one\x0c");
}

struct tab_case {
    const char* name;    // null: standard input
    const char* listed;  // TAVO4TAB, or null when unset
    uint16_t option;     // the -T setting
    uint16_t tab_size;
};

// A nonzero option wins over the list, as 3 does for DOC.C although c is listed. With option 0 a
// listed suffix gives 4; an unlisted or missing suffix, an unset list or standard input gives 8.
// Spaces, dots and tabs all separate suffixes.
const tab_case tab_cases[] = {
    {"DOC.C", "c h cpp awk", 0, 4},  {"DOC.CPP", "c h cpp awk", 0, 4},
    {"README", "c h cpp awk", 0, 8}, {"DOC.TXT", "c h cpp awk", 0, 8},
    {"DOC.H", ".c.h\t.awk", 0, 4},   {"DOC.C", nullptr, 0, 8},
    {"DOC.C", "c h", 3, 3},          {"DOC.TXT", "c", 2, 2},
    {nullptr, "c h", 0, 8},
};

TEST(LineBuilding, TabSizeFromOptionOrSuffixList) {
    for (const tab_case& c : tab_cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "<stdin>") + " with " +
                     (c.listed ? c.listed : "no TAVO4TAB"));
        pc_config config;
        // With standard input there is no name to use, so the file gets the filler name X and is
        // not opened.
        config.files.push_back({std::string("C:\\") + (c.name ? c.name : "X"), "\tx\n"});
        config.stdin_is_file = c.name == nullptr;
        config.stdin_data = "\tx\n";
        if (c.listed != nullptr) config.environment.push_back(std::string("TAVO4TAB=") + c.listed);
        start_machine(config);
        settings.tab_size = c.option;
        file_rec file = file_for(c.name ? stream_open(c.name) : stream_stdin(), c.name);
        // Clearing the size makes sure that the value checked below was set by `open_view`.
        file.tab_size = 0;
        view_rec view{};
        view.file = &file;
        ASSERT_EQ(open_view(&view, open_kind::newly_opened), 0);
        EXPECT_EQ(file.tab_size, c.tab_size);
        // A tab in the first column expands to the full tab size, so this also shows that the size
        // was settled before the first line was built.
        EXPECT_EQ(stored_text(file.first_line), std::string(c.tab_size, ' ') + "x\x0c");
    }
}

// A reload keeps the tab size the file has, whatever TAVO4TAB says; the
// suffix test ignores case, and a failed copy of the list leaves 8.
TEST(LineBuilding, ReloadKeepsTabSizeAndNoHeapGivesEight) {
    pc_config config;
    config.files.push_back({"C:\\DOC.C", "\tx\n"});
    config.environment.push_back("TAVO4TAB=C");
    start_machine(config);
    // The name is in lower case and the list in upper case, so the 4 expected below depends on the
    // suffix test ignoring case.
    file_rec file = file_for(stream_open("doc.c"), "doc.c");
    view_rec view{};
    view.file = &file;
    ASSERT_EQ(open_view(&view, open_kind::newly_opened), 0);
    EXPECT_EQ(file.tab_size, 4);

    store_release();
    // The size must differ from the 4 that the list would give, or a reload that chose it anew
    // would go unnoticed.
    file.tab_size = 8;
    // The first opening has already read from this stream, so it must go back to the start for the
    // reload to find the text again.
    stream_rewind(file.stream);
    ASSERT_EQ(open_view(&view, open_kind::reload), 0);
    EXPECT_EQ(file.tab_size, 8);

    // The list still names C, so a copy that succeeded would give 4; the 8 below can only come
    // from the failed one. Opening the view must succeed all the same.
    config.heap_limit = 0;
    start_machine(config);
    // The machine has been started again, so the file is opened anew and its record replaced,
    // which also drops the tab size set by hand above.
    file = file_for(stream_open("DOC.C"), "DOC.C");
    view.file = &file;
    ASSERT_EQ(open_view(&view, open_kind::newly_opened), 0);
    EXPECT_EQ(file.tab_size, 8);
}

}  // namespace
