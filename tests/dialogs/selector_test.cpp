// The file selector in the whole program on the emulated PC: the box and its
// label, moving the bar and scrolling, directories and drives, what is
// chosen and shown, and where the drive and directory are left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/scenario.h"

namespace {

// ---- Keys ------------------------------------------------------------------

const key ESC = KEY_ESC;
const key ENTER = KEY_ENTER;
const key BACKSPACE = KEY_BACKSPACE;
const key DOWN = KEY_DOWN;
const key UP = KEY_UP;
const key PGDN = KEY_PGDN;
const key PGUP = KEY_PGUP;
const key RIGHT = KEY_RIGHT;
const key LEFT = KEY_LEFT;
const key SPACE = KEY_SPACE;
const key F2 = KEY_F2;
const key KEY_Q = key_for_char('q');
const key KEY_J = key_for_char('j');
// A digit names a drive by its number, 1 for A: and 3 for C:, so digit('1') is the key that asks
// the selector for A:.
key digit(char d) {
    return key_for_char(d);
}
// The keypad with NumLock on: the digit as the character, the cursor key's
// scan code.
constexpr key PAD_1{0x4F, '1'};
constexpr key PAD_2 = KEY_PAD_2;
// The scan code is the one the cursor key PgDn sends and only the character is a digit, so this
// key can be read both as paging and as drive 3. The tables below expect paging to win for it.
constexpr key PAD_3{0x51, '3'};
constexpr key PAD_5{0x4C, '5'};
// Like 5, this keypad digit is expected to act as a drive number, unlike 2, 3 and 8, which move
// the bar.
constexpr key PAD_7{0x47, '7'};
constexpr key PAD_8 = KEY_PAD_8;

// Builds a run of one key for the tables, such as 22 times Down to push the bar one step past the
// last list row.
std::vector<key> repeat(key k, int times) {
    return std::vector<key>(times, k);
}
// Joins two key sequences so that a table can write them as a sum. The left one is taken by value
// and extended, so neither operand changes.
std::vector<key> operator+(std::vector<key> a, const std::vector<key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Puts the keys on the machine's clock before the run starts. The first comes at 300000 and each
// later one 100000 after the one before, so the third is pressed at 500000 and the order of the
// list is kept.
void type_keys(scenario& s, const std::vector<key>& keys) {
    uint64_t at = 300000;
    for (const key& k : keys) {
        press(s.machine, at, k);
        at += 100000;
    }
}

// ---- Machines ------------------------------------------------------------------

std::string numbered(const char* stem, int n) {
    char name[16];
    // Two digits at least, so numbers 1 to 99 with the stem "F" give names of one length, such as
    // F07.TXT. The scrolling test inserts its padding at a fixed position and depends on that. A
    // longer stem would be cut to the 15 characters the buffer holds.
    std::snprintf(name, sizeof name, "%s%02d.TXT", stem, n);
    return name;
}

// C: holds `count` files F01.TXT ... in its root, in that order, and nothing else.
scenario many_files(int count) {
    scenario s;
    for (int i = 1; i <= count; ++i) {
        // The files are added in number order and the selector lists in DOS order, so list entry n
        // is file n. That lets the move cases speak of entries by their file numbers.
        s.machine.files.push_back({"C:\\" + numbered("F", i), "file " + std::to_string(i) + "\n"});
    }
    return s;
}

// A small tree on C: and, when asked, a diskette in A:.
scenario small_tree(bool floppy = false) {
    scenario s;
    // The order matters: the root is expected to list README.TXT, SRC, DOS and NOTES just as they
    // stand here. Moving a line breaks the expected lists and the key sequences that count Down
    // presses.
    s.machine.files = {
        {"C:\\README.TXT", "read me\n"}, {"C:\\SRC\\", ""}, {"C:\\SRC\\MAIN.C", "int main;\n"},
        {"C:\\SRC\\UTIL.C", "util\n"},   {"C:\\DOS\\", ""}, {"C:\\NOTES", "notes\n"},
    };
    // Set in both cases, since the tests without a diskette rely on A: being there but empty.
    s.machine.floppy_present = floppy;
    if (floppy) {
        s.machine.files.push_back({"A:\\DISK.TXT", "on the diskette\n"});
        s.machine.files.push_back({"A:\\SUB\\", ""});
        s.machine.files.push_back({"A:\\SUB\\DEEP.TXT", "deep\n"});
    }
    return s;
}

// Takes the scenario by value, so the keys and arguments added here do not reach the caller's
// copy. Any argv already in the scenario is replaced; the default passes no file name, which opens
// the selector on the current directory. The keys must be scheduled before run_scenario.
scenario_result run(scenario s, const std::vector<key>& keys,
                    std::vector<std::string> argv = {"TAVO"}) {
    s.argv = argv;
    type_keys(s, keys);
    return run_scenario(s);
}

// ---- Reading the box back ----------------------------------------------------------

constexpr int BOX = 64;  // the box's left side on an 80-column screen
// Screen rows 1 to 22. The frame takes rows 0 and 23, and row 24 stays outside the box.
constexpr int LIST_ROWS = 22;

// Cuts 16 bytes, one for each cell from column 64 to 79, so it fits displays where a cell is one
// byte.
std::string box_row(const scenario_result& r, int row) {
    return r.real_rows[row].substr(BOX, 16);
}
// The text of list row i (0 for the first), without trailing blanks.
std::string entry(const scenario_result& r, int i) {
    // Skips the left side and the blank before the name. Of the 14 cells between the sides, 13
    // remain, which ends just before the right side.
    std::string text = r.real_rows[1 + i].substr(BOX + 2, 13);
    // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so an empty row
    // comes back as an empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}
std::vector<std::string> entries(const scenario_result& r) {
    std::vector<std::string> list;
    // The first empty row ends the list, so what comes back is at most the window's 22 entries and
    // not the whole directory.
    for (int i = 0; i < LIST_ROWS && !entry(r, i).empty(); ++i) list.push_back(entry(r, i));
    return list;
}
// The list row the bar is on, or -1.
int bar_row(const scenario_result& r) {
    for (int i = 0; i < LIST_ROWS; ++i) {
        // The bar is known by its colour alone. The first cell inside the left side is enough,
        // because the bar starts there.
        if (r.real_attrs[1 + i][BOX + 1] == 0x4F) return i;
    }
    return -1;
}

// ---- The box ------------------------------------------------------------------

TEST(Selector, BoxAtTheRightEdgeWithFrameLabelAndColours) {
    struct frame_case {
        bool dosv;
        // The frame's expected bytes. They differ because DOS/V has its own line characters in the
        // control range, while plain DOS uses the double lines of its character set.
        std::string top, side, bottom;
    };
    const frame_case cases[] = {
        {false, "\xC9\xCD\xCD\xCD\xCD[ C: ]\xCD\xCD\xCD\xCD\xBB", "\xBA",
         "\xC8" + std::string(14, '\xCD') + "\xBC"},
        {true, "\x01\x06\x06\x06\x06[ C: ]\x06\x06\x06\x06\x02", "\x05",
         "\x03" + std::string(14, '\x06') + "\x04"},
    };
    for (const frame_case& c : cases) {
        SCOPED_TRACE(c.dosv ? "DOS/V" : "plain DOS");
        scenario s = small_tree();
        s.machine.dosv = c.dosv;
        // Text on the row where the box's top goes, to show that only columns 64 to 79 are drawn
        // over. It has 22 characters, and the 42 blanks appended below fill it up to column 64.
        s.machine.initial_rows = {"a screen of the user's"};
        scenario_result r = run(s, {});
        ASSERT_TRUE(r.waiting) << r.crash;
        EXPECT_EQ(box_row(r, 0), c.top);
        EXPECT_EQ(box_row(r, 23), c.bottom);
        EXPECT_EQ(box_row(r, 1), c.side + " README  .TXT " + c.side);
        EXPECT_EQ(box_row(r, 2), c.side + " SRC\\         " + c.side);
        // Four entries fill rows 1 to 4, so row 5 is the first empty list row and row 22 the last.
        EXPECT_EQ(box_row(r, 5), c.side + std::string(14, ' ') + c.side);
        EXPECT_EQ(box_row(r, 22), c.side + std::string(14, ' ') + c.side);
        // The rest of the screen is as it was found.
        EXPECT_EQ(r.real_rows[0].substr(0, BOX),
                  std::string("a screen of the user's").append(42, ' '));
        // The box ends on row 23, so the bottom row must still be blank.
        EXPECT_EQ(r.real_rows[24], std::string(80, ' '));
        // Colours: frame, label, bar, entries, empty rows.
        EXPECT_EQ(r.real_attrs[0][BOX], 0x0B);
        // The label "[ C: ]" is six cells wide and starts at offset 5, so offsets 5 and 10 are its
        // ends and offset 11 is frame again.
        EXPECT_EQ(r.real_attrs[0][BOX + 5], 0x3F);
        EXPECT_EQ(r.real_attrs[0][BOX + 10], 0x3F);
        EXPECT_EQ(r.real_attrs[0][BOX + 11], 0x0B);
        EXPECT_EQ(r.real_attrs[1][BOX], 0x0B);
        // The bar fills all 14 cells between the sides, offsets 1 to 14, and leaves the sides in
        // the frame's colour.
        EXPECT_EQ(r.real_attrs[1][BOX + 1], 0x4F);
        EXPECT_EQ(r.real_attrs[1][BOX + 14], 0x4F);
        EXPECT_EQ(r.real_attrs[1][BOX + 15], 0x0B);
        // Row 2 holds an entry without the bar; row 5 holds none and keeps the frame's colour.
        EXPECT_EQ(r.real_attrs[2][BOX + 3], 0x0F);
        EXPECT_EQ(r.real_attrs[5][BOX + 3], 0x0B);
    }
}

TEST(Selector, EntriesInDosOrderWithDirectoriesMarked) {
    scenario_result r = run(small_tree(), {});
    ASSERT_TRUE(r.waiting) << r.crash;
    // Neither sorted nor grouped: SRC stands before DOS, and NOTES follows the directories. A
    // backslash after the name marks a directory.
    EXPECT_EQ(entries(r), (std::vector<std::string>{"README  .TXT", "SRC\\", "DOS\\", "NOTES"}));
    EXPECT_EQ(bar_row(r), 0);
}

TEST(Selector, PatternFromTheCommandLine) {
    scenario s;
    // The pattern has no directory part, so it is looked up in the current directory, here WORK
    // and not the root.
    s.machine.current_directory_c = "WORK";
    s.machine.files = {
        {"C:\\WORK\\", ""},          {"C:\\WORK\\ONE.TXT", "1"},   {"C:\\WORK\\TWO.DOC", "2"},
        {"C:\\WORK\\OLD.TXT\\", ""}, {"C:\\WORK\\THREE.TXT", "3"},
    };
    scenario_result r = run(s, {}, {"TAVO", "*.TXT"});
    ASSERT_TRUE(r.waiting) << r.crash;
    // Only the names that match, directories too; not "..".
    EXPECT_EQ(entries(r),
              (std::vector<std::string>{"ONE     .TXT", "OLD     .TXT\\", "THREE   .TXT"}));
}

// ---- Moving the bar --------------------------------------------------------------

struct move_case {
    const char* what;
    int files;
    std::vector<key> keys;
    // The three numbers hang together: chosen is top plus bar, since the bar counts from 0. With 2
    // on top and the bar on row 21, file 23 is under the bar.
    int top;     // the file number in the first list row
    int bar;     // the list row of the bar
    int chosen;  // the file number under the bar
};

// The first PgDn only takes the bar to row 21; from there a page is 22 entries, so the second
// leaves 23 on top and 44 under the bar. Right and Left page by 11, which gives a top of 12. With
// 30 files the top cannot pass 30 - 22 + 1 = 9.
const move_case move_cases[] = {
    {"Down within the window", 30, repeat(DOWN, 21), 1, 21, 22},
    {"Down on the last row scrolls by one", 30, repeat(DOWN, 22), 2, 21, 23},
    {"j, Space and the keypad's 2 move down too", 30,
     repeat(KEY_J, 20) + std::vector<key>{SPACE, PAD_2}, 2, 21, 23},
    {"Up within the window", 30, repeat(DOWN, 22) + repeat(UP, 21), 2, 0, 2},
    {"Up on the first row scrolls back", 30, repeat(DOWN, 22) + repeat(UP, 22), 1, 0, 1},
    {"Up on the first entry does nothing", 30, repeat(UP, 2), 1, 0, 1},
    {"Down on the last entry does nothing", 3, repeat(DOWN, 5), 1, 2, 3},
    {"PgDn moves the bar to the last row", 60, {PGDN}, 1, 21, 22},
    {"PgDn on the last row pages by a window", 60, {PGDN, PGDN}, 23, 21, 44},
    {"PgDn stops at the end of the directory", 30, {PGDN, PGDN}, 9, 21, 30},
    {"PgDn in a short directory", 3, {PGDN}, 1, 2, 3},
    {"PgDn again in a short directory does nothing more", 3, {PGDN, PGDN}, 1, 2, 3},
    {"Right pages by half a window", 60, {RIGHT, RIGHT}, 12, 21, 33},
    {"PgUp moves the bar to the first row", 60, {PGDN, PGDN, PGUP}, 23, 0, 23},
    {"PgUp on the first row pages back", 60, {PGDN, PGDN, PGUP, PGUP}, 1, 0, 1},
    {"Left pages back by half a window", 60, {PGDN, PGDN, PGUP, LEFT}, 12, 0, 12},
    {"PgUp stops at the first entry", 60, {DOWN, DOWN, DOWN, PGUP, PGUP}, 1, 0, 1},
    {"the keypad's 3 pages, it switches no drive", 60, {PAD_3, PAD_3}, 23, 21, 44},
    {"the keypad's 8 moves up", 30, repeat(DOWN, 22) + std::vector<key>{PAD_8}, 2, 20, 22},
    {"other keys are ignored", 30, {DOWN, F2, KEY_J}, 1, 2, 3},
};

TEST(Selector, MovingTheBarAndScrolling) {
    for (const move_case& c : move_cases) {
        SCOPED_TRACE(c.what);
        scenario_result r = run(many_files(c.files), c.keys);
        ASSERT_TRUE(r.waiting) << r.crash;
        // Five blanks after the third character turn F07.TXT into the drawn form, where the base
        // name is padded to eight cells and the extension follows.
        EXPECT_EQ(entry(r, 0), numbered("F", c.top).insert(3, 5, ' '));
        EXPECT_EQ(bar_row(r), c.bar);
        EXPECT_EQ(entry(r, c.bar), numbered("F", c.chosen).insert(3, 5, ' '));
        // The window shows consecutive entries from the top one.
        for (int i = 0; i < LIST_ROWS && c.top + i <= c.files; ++i) {
            // The loop stops at the last file, so a directory of 3 files checks three rows and
            // leaves the empty ones alone.
            EXPECT_EQ(entry(r, i), numbered("F", c.top + i).insert(3, 5, ' ')) << "row " << i;
        }
    }
}

// ---- Directories and drives --------------------------------------------------------

struct place_case {
    const char* what;
    bool floppy;
    std::vector<key> keys;
    // The whole list in order. Subdirectories begin with "." and "..", roots do not.
    std::vector<std::string> listed;
    // Square brackets go with C: and angle brackets with A:, so the label changes in more than its
    // letter.
    std::string label;
    uint8_t drive;  // current at the end (0 = A:)
    // Checked in every case, also when A: is current at the end, because switching drives must not
    // move the directory of C:.
    std::string directory_c;
};

// Several cases press Down or enter a directory first, so that the result differs from the opening
// state. With Down and then 9, the bar has left the first row, and finding it on row 0 again shows
// that the drive was listed anew.
const place_case place_cases[] = {
    {"Enter on a directory lists it",
     false,
     {DOWN, ENTER},
     {".", "..", "MAIN    .C", "UTIL    .C"},
     "[ C: ]",
     2,
     "SRC"},
    {"Backspace goes up to the parent",
     false,
     {DOWN, ENTER, BACKSPACE},
     {"README  .TXT", "SRC\\", "DOS\\", "NOTES"},
     "[ C: ]",
     2,
     ""},
    {"Enter on .. goes up too",
     false,
     {DOWN, ENTER, DOWN, ENTER},
     {"README  .TXT", "SRC\\", "DOS\\", "NOTES"},
     "[ C: ]",
     2,
     ""},
    {"Backspace in the root lists the root again",
     false,
     {BACKSPACE},
     {"README  .TXT", "SRC\\", "DOS\\", "NOTES"},
     "[ C: ]",
     2,
     ""},
    {"1 without a diskette falls back to C:",
     false,
     {DOWN, ENTER, digit('1')},
     {".", "..", "MAIN    .C", "UTIL    .C"},
     "[ C: ]",
     2,
     "SRC"},
    {"1 with a diskette lists A:", true, {digit('1')}, {"DISK    .TXT", "SUB\\"}, "< A: >", 0, ""},
    {"3 goes back to C:",
     true,
     {digit('1'), digit('3')},
     {"README  .TXT", "SRC\\", "DOS\\", "NOTES"},
     "[ C: ]",
     2,
     ""},
    {"a digit for a drive that does not exist lists the same drive",
     false,
     {DOWN, digit('9')},
     {"README  .TXT", "SRC\\", "DOS\\", "NOTES"},
     "[ C: ]",
     2,
     ""},
    {"after a missing drive, an empty A: still falls back to C:",
     false,
     {digit('9'), digit('1')},
     {"README  .TXT", "SRC\\", "DOS\\", "NOTES"},
     "[ C: ]",
     2,
     ""},
    {"the keypad's 1 switches to A:", true, {PAD_1}, {"DISK    .TXT", "SUB\\"}, "< A: >", 0, ""},
    {"the keypad's 7 and 5 switch drives by their digit",
     true,
     {PAD_1, PAD_7, PAD_5},
     {"DISK    .TXT", "SUB\\"},
     "< A: >",
     0,
     ""},
};

TEST(Selector, DirectoriesAndDrives) {
    for (const place_case& c : place_cases) {
        SCOPED_TRACE(c.what);
        scenario_result r = run(small_tree(c.floppy), c.keys);
        ASSERT_TRUE(r.waiting) << r.crash;
        EXPECT_EQ(entries(r), c.listed);
        // A new listing puts the bar on its first entry, whatever row it was on before.
        EXPECT_EQ(bar_row(r), 0);
        EXPECT_EQ(box_row(r, 0).substr(5, 6), c.label);
        EXPECT_EQ(r.current_drive, c.drive);
        EXPECT_EQ(r.current_directory_c, c.directory_c);
    }
}

// ---- Where it starts ------------------------------------------------------------

struct start_case {
    const char* what;
    std::string argument;
    // An empty list stands for a selector that does not open, and the test then takes its other
    // branch.
    std::vector<std::string> listed;
    std::string directory_c;  // current while the selector is open
};

// The directory part is entered before listing, so "\SRC\U*.*" leaves SRC current and shows only
// UTIL.C. When that part cannot be entered, as with NODIR, the pattern is kept and applied to the
// current directory.
const start_case start_cases[] = {
    {"a name that is not there", "NOFILE.TXT", {}, ""},
    {"a pattern", "*.C", {}, ""},
    {"a directory with a trailing backslash",
     "C:\\SRC\\",
     {".", "..", "MAIN    .C", "UTIL    .C"},
     "SRC"},
    {"a directory by its name", "SRC", {".", "..", "MAIN    .C", "UTIL    .C"}, "SRC"},
    {"a pattern in a directory", "\\SRC\\U*.*", {"UTIL    .C"}, "SRC"},
    {"a name in a directory that does not exist: the current directory, same pattern",
     "NODIR\\README.TXT",
     {"README  .TXT"},
     ""},
    {"a drive alone", "C:", {"README  .TXT", "SRC\\", "DOS\\", "NOTES"}, ""},
};

TEST(Selector, StartsFromTheNameThatCouldNotBeOpened) {
    for (const start_case& c : start_cases) {
        SCOPED_TRACE(c.what);
        scenario_result r = run(small_tree(), {}, {"TAVO", c.argument});
        if (c.listed.empty()) {
            // Nothing matches: the selector does not open, the program ends
            // as a failed open.
            EXPECT_EQ(r.exit_code, 1) << r.crash;
            EXPECT_FALSE(r.waiting);
            // The message repeats the argument as it was given, not the directory and pattern it
            // was split into.
            EXPECT_EQ(r.stderr_text, "tavo: " + c.argument + ": File not found\r\n");
            continue;
        }
        ASSERT_TRUE(r.waiting) << r.crash;
        EXPECT_EQ(entries(r), c.listed);
        EXPECT_EQ(r.current_directory_c, c.directory_c);
    }
}

// Asked for a name (-S0), an empty answer or one that cannot be opened leads
// to the selector as a name on the command line does.
TEST(Selector, TheFileNameQuestionFallsBackOnTheSelector) {
    struct answer_case {
        // The carriage return is the Enter that ends the answer, so "\r" alone is an empty answer.
        const char* typed;
        std::vector<std::string> listed;
    };
    // The empty answer lists everything in the current directory. The other is typed in small
    // letters and still finds the directory SRC.
    const answer_case cases[] = {
        {"\r", {"README  .TXT", "SRC\\", "DOS\\", "NOTES"}},
        {"src\r", {".", "..", "MAIN    .C", "UTIL    .C"}},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.typed);
        scenario s = small_tree();
        s.argv = {"TAVO", "-S0"};
        // The time of the first key is the one type_keys uses.
        type_text(s.machine, 300000, c.typed);
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        EXPECT_EQ(entries(r), c.listed);
    }
}

TEST(Selector, ADriveAloneListsItsCurrentDirectoryWithoutChangingIt) {
    scenario s = small_tree(true);
    // A: starts in SUB, so listing its root instead would show DISK.TXT and fail the test.
    s.machine.current_directory_a = "SUB";
    scenario_result r = run(s, {}, {"TAVO", "A:"});
    ASSERT_TRUE(r.waiting) << r.crash;
    EXPECT_EQ(entries(r), (std::vector<std::string>{".", "..", "DEEP    .TXT"}));
    EXPECT_EQ(box_row(r, 0).substr(5, 6), "< A: >");
    EXPECT_EQ(r.current_drive, 0);
}

TEST(Selector, AnEmptyDisketteDriveIsAnOrdinaryFailure) {
    // With the selector already open, 1 on an empty drive falls back to C:. Here A: is what the
    // command line asked for, so the program ends with an error instead.
    scenario_result r = run(small_tree(false), {}, {"TAVO", "A:"});
    EXPECT_EQ(r.exit_code, 1) << r.crash;
    EXPECT_FALSE(r.waiting);
    // The first colon after A belongs to the argument, the second to the message.
    EXPECT_EQ(r.stderr_text, "tavo: A:: Path not found\r\n");
    // Back on the drive of the start.
    EXPECT_EQ(r.current_drive, 2);
}

TEST(Selector, ABadDriveLetterOpensNothing) {
    scenario s = small_tree();
    s.machine.initial_rows = {"the user's screen"};
    // The cursor starts below the user's text, so the message lands on row 1 and row 0 can be
    // checked as untouched.
    s.machine.cursor_row = 1;
    scenario_result r = run(s, {}, {"TAVO", "1:X.TXT"});
    EXPECT_EQ(r.exit_code, 1) << r.crash;
    EXPECT_EQ(r.real_rows[0], std::string("the user's screen").append(63, ' '));
    EXPECT_EQ(r.stderr_text, "tavo: 1:X.TXT: Path not found\r\n");
    EXPECT_EQ(r.real_rows[1].substr(0, 29), "tavo: 1:X.TXT: Path not found");
}

// ---- Choosing and cancelling --------------------------------------------------------

TEST(Selector, AChosenFileInASubdirectoryIsShownAndThatDirectoryStaysCurrent) {
    // Down and Enter open SRC, two more Downs pass "." and ".." to reach MAIN.C, and the last
    // Enter chooses it.
    scenario_result r = run(small_tree(), {DOWN, ENTER, DOWN, DOWN, ENTER});
    ASSERT_TRUE(r.waiting) << r.crash;
    EXPECT_EQ(r.real_rows[0].substr(0, 9), "int main;");
    // The blank after the name is part of the check: the status row names the file without its
    // directory and nothing is joined to it.
    EXPECT_EQ(r.real_rows[24].substr(0, 7), "MAIN.C ");
    EXPECT_EQ(r.current_directory_c, "SRC");
}

TEST(Selector, ChoosingAFileOnTheCommandLinesBehalf) {
    // NODIR does not exist, so the current directory is listed with the pattern README.TXT. Its
    // only entry is under the bar at once, and Enter is enough.
    scenario_result r = run(small_tree(), {ENTER}, {"TAVO", "NODIR\\README.TXT"});
    ASSERT_TRUE(r.waiting) << r.crash;
    EXPECT_EQ(r.real_rows[0].substr(0, 7), "read me");
    EXPECT_EQ(r.real_rows[24].substr(0, 11), "README.TXT ");
}

// A chosen file that DOS will not open (another program holds it locked)
// is named on the status row with DOS's reason, and the choice goes on
// where it was: at start-up, and at "New File Name :".
TEST(Selector, AFileThatDoesNotOpenIsToldAndTheChoiceGoesOn) {
    struct refusal_case {
        const char* what;
        std::vector<std::string> argv;
        std::string typed;  // before the keys of the selector
    };
    // Both ways lead to the same two entries, so the same keys follow. In the second, README.TXT
    // is already shown, E asks for a new name, and the pattern given as the answer opens the
    // selector.
    const refusal_case cases[] = {
        {"at start-up", {"TAVO", "*.TXT"}, ""},
        {"at New File Name :", {"TAVO", "README.TXT"}, "E*.TXT\r"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.what);
        scenario s = small_tree();
        // Added after the tree's own files, so it is listed below README.TXT and a single Down
        // reaches it.
        s.machine.files.push_back({"C:\\LOCKED.TXT", "locked\n", 0x20, 0x6000, 0x1E21, 5});
        s.argv = c.argv;
        typist keys(s);
        keys.type(c.typed).press(DOWN).press(ENTER);
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        EXPECT_EQ(r.real_rows[24].substr(0, 26), " LOCKED.TXT: Access denied") << r.describe();
        EXPECT_EQ(entries(r), (std::vector<std::string>{"README  .TXT", "LOCKED  .TXT"}));
        // The bar stays on the refused file, so one Up is enough to get to README.TXT.
        EXPECT_EQ(bar_row(r), 1);

        // These keys are added to those already in the scenario, and the second run goes through
        // the refusal again before it reaches them.
        keys.press(UP).press(ENTER);
        scenario_result shown = run_scenario(s);
        ASSERT_TRUE(shown.waiting) << shown.describe();
        EXPECT_EQ(shown.real_rows[0].substr(0, 7), "read me");
        EXPECT_EQ(shown.real_rows[24].substr(0, 11), "README.TXT ");
        // Only the file now shown is open: the refused one leaves no stream behind, and in the
        // second case neither does the file shown before it.
        EXPECT_EQ(shown.streams_open, 1u);
    }
}

TEST(Selector, CancellingEndsTheProgramWithTheScreenAsItWas) {
    for (key cancel : {ESC, KEY_Q}) {
        scenario s = small_tree();
        s.machine.initial_rows = {"C:\\>TAVO", "the user's screen"};
        s.machine.cursor_row = 2;
        scenario_result r = run(s, {cancel});
        // Cancelling is no failure: it ends with 0, where a name that leads nowhere ends with 1.
        EXPECT_EQ(r.exit_code, 0) << r.crash;
        EXPECT_EQ(r.real_rows[0], std::string("C:\\>TAVO").append(72, ' '));
        EXPECT_EQ(r.real_rows[1], std::string("the user's screen").append(63, ' '));
        EXPECT_EQ(r.real_rows[2], std::string(80, ' '));
        // The cursor is back on the row it started from, below the user's two lines.
        EXPECT_EQ(r.cursor_row, 2);
    }
}

// The selector leaves the drive and directory where the user went; the end
// of the program puts back the drive of the start and its directory, while
// another drive's directory stays where the browsing left it.
TEST(Selector, TheStartDriveAndDirectoryComeBackAtTheEnd) {
    struct end_case {
        const char* what;
        std::vector<key> keys;
        std::string directory_a;
    };
    // The start is DOS, whose list begins with "." and "..", so Down and Enter go to the root.
    // There the same two keys open SRC, and two Downs reach MAIN.C. On A: they open SUB.
    const end_case cases[] = {
        {"Esc in the root, reached by ..", {DOWN, ENTER, ESC}, ""},
        {"quitting a file chosen in a subdirectory",
         {DOWN, ENTER, DOWN, ENTER, DOWN, DOWN, ENTER, KEY_Q},
         ""},
        {"Esc in a directory of A:", {digit('1'), DOWN, ENTER, ESC}, "SUB"},
    };
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.what);
        scenario s = small_tree(true);
        // A start outside the root lets the test tell a restored directory from the root the
        // browsing passed through.
        s.machine.current_directory_c = "DOS";
        scenario_result r = run(s, c.keys);
        EXPECT_EQ(r.exit_code, 0) << r.crash;
        EXPECT_EQ(r.current_drive, 2);
        EXPECT_EQ(r.current_directory_c, "DOS");
        // Empty means the root of A:, where the drive stays unless the keys entered SUB.
        EXPECT_EQ(r.current_directory_a, c.directory_a);
    }
}

}  // namespace
