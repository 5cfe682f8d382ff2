// The selector's pieces on the emulated PC, called directly: splitting the
// initial path, the lazily read directory list, and how an entry is drawn,
// long names included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialogs/file_selector.h"
#include "harness/dosv_machine.h"
#include "harness/machine_start.h"
#include "platform/dos.h"
#include "platform/pc/pc_machine.h"
#include "screen/output.h"

namespace {

pc_config tree_machine(int extra_files = 0) {
    pc_config config;
    config.files = {
        {"C:\\README.TXT", "read me\n"},
        {"C:\\SRC\\", ""},
        {"C:\\SRC\\MAIN.C", "int main;\n"},
    };
    for (int i = 0; i < extra_files; ++i) {
        config.files.push_back({"C:\\F" + std::to_string(100 + i) + ".TXT", "x"});
    }
    return config;
}

// Each test starts the machine and the pager's state afresh (start_machine).
class SelectorParts : public ::testing::Test {};

// ---- Splitting the initial path ---------------------------------------------------

struct split_case {
    const char* path;
    int16_t drive;
    bool change;
    const char* directory;  // not checked for a bad path
    const char* pattern;
};

const split_case split_cases[] = {
    {"", 0, false, ".", "*.*"},
    {"*.TXT", 0, false, ".", "*.TXT"},
    {"NOFILE.TXT", 0, false, ".", "NOFILE.TXT"},
    {"SRC", 0, true, "SRC", "*.*"},
    {"C:\\SRC\\", 3, true, "C:\\SRC", "*.*"},
    {"c:\\src\\*.c", 3, true, "c:\\src", "*.c"},
    {"C:\\", 3, true, "C:\\", "*.*"},
    {"C:\\README.TXT", 3, true, "C:\\", "README.TXT"},
    {"\\SRC\\U*.*", 0, true, "\\SRC", "U*.*"},
    {"\\*.C", 0, true, "\\", "*.C"},
    {"NODIR\\FILE.TXT", 0, true, "NODIR", "FILE.TXT"},
    {"A:", 1, false, "A:.", "*.*"},
    {"b:NAME.TXT", 2, false, "b:.", "NAME.TXT"},
    {"LONGERTHANTWELVE.TXT", 0, false, ".", "LONGERTHANTW"},
    {"1:X.TXT", -1, false, nullptr, nullptr},
    {":X.TXT", -1, false, nullptr, nullptr},
    {"C:\\A\\1:", -1, false, nullptr, nullptr},
};

TEST_F(SelectorParts, SplitsTheInitialPath) {
    start_machine(tree_machine());
    for (const split_case& c : split_cases) {
        SCOPED_TRACE(c.path);
        char directory[PATH_STORAGE] = "unchanged";
        char pattern[NAME_STORAGE] = "unchanged";
        selector_path split = split_selector_path(c.path, directory, pattern);
        EXPECT_EQ(split.drive, c.drive);
        if (c.drive < 0) continue;
        EXPECT_EQ(split.change_directory, c.change);
        EXPECT_STREQ(directory, c.directory);
        EXPECT_STREQ(pattern, c.pattern);
    }
}

// In Shift-JIS the second byte of a character can be 5Ch, the backslash:
// "ソ" is 83h 5Ch. It separates nothing.
TEST_F(SelectorParts, TheSecondByteOfADoubleByteCharacterIsNoSeparator) {
    start_dosv_machine(tree_machine());
    char directory[PATH_STORAGE];
    char pattern[NAME_STORAGE];
    selector_path split = split_selector_path("\x83\x5C.TXT", directory, pattern);
    EXPECT_EQ(split.drive, 0);
    EXPECT_FALSE(split.change_directory);
    EXPECT_STREQ(pattern, "\x83\x5C.TXT");
}

// ---- The directory list ---------------------------------------------------------------
// The list is the program's global state, registered once for program exit:
// each case runs in a child process as a small program of its own, which
// tells what it saw on standard output.

void say(const std::string& text) {
    write_stdout(text.data(), text.size());
}
std::string heap_blocks() {
    return std::to_string(pc_snapshot().heap_blocks_allocated);
}

std::string run_listing(const pc_config& config, pc_entry entry) {
    pc_run_result r = pc_run(config, {"TAVO"}, entry);
    EXPECT_EQ(r.end, pc_end::exited) << r.describe();
    return r.stdout_text;
}

int walk_a_little(int, char**) {
    dir_entry* first = first_dir_entry("*.*");
    if (first == nullptr) return 1;
    say(std::string(first->name) + (first->previous == nullptr ? " first" : " linked") +
        (first->next == nullptr ? " alone" : " followed") + " blocks " + heap_blocks());
    dir_entry* entry = first;
    for (int i = 0; i < 5; ++i) entry = next_dir_entry(entry);
    say(" / " + std::string(first->next->name) +
        ((first->next->attribute & ATTR_DIRECTORY) != 0 ? " dir" : " file") + " blocks " +
        heap_blocks());
    // Going back follows the links; asking for an entry already read reads nothing.
    int back = 0;
    for (dir_entry* e = entry; e->previous != nullptr; e = e->previous) ++back;
    say(" / back " + std::to_string(back) +
        (next_dir_entry(first) == first->next ? " same" : " other") + " blocks " + heap_blocks());
    // A new listing releases the old one; a second release does nothing.
    first_dir_entry("*.TXT");
    say(" / new blocks " + heap_blocks());
    release_dir_entries();
    release_dir_entries();
    say(" / released blocks " + heap_blocks());
    return 0;
}

TEST(SelectorList, EntriesAreReadOnlyAsFarAsAsked) {
    EXPECT_EQ(run_listing(tree_machine(40), walk_a_little),
              "README.TXT first alone blocks 1 / SRC dir blocks 6 / back 5 same blocks 6"
              " / new blocks 1 / released blocks 0");
}

int walk_to_the_end(int, char**) {
    int count = 0;
    dir_entry* last = nullptr;
    for (dir_entry* e = first_dir_entry("*.*"); e != nullptr; e = next_dir_entry(e)) {
        last = e;
        ++count;
    }
    say(std::to_string(count));
    // Once ended, the list stays ended.
    if (last != nullptr && next_dir_entry(last) != nullptr) say(" more");
    release_dir_entries();
    say(" blocks " + heap_blocks());
    return 0;
}

TEST(SelectorList, EndsAtTheEndOfTheDirectoryAndWhenTheHeapRunsOut) {
    pc_config config = tree_machine(40);
    // README.TXT, SRC and the 40 others.
    EXPECT_EQ(run_listing(config, walk_to_the_end), "42 blocks 0");
    for (uint32_t limit : {400u, 0u}) {
        SCOPED_TRACE(limit);
        config.heap_limit = limit;
        std::string said = run_listing(config, walk_to_the_end);
        int count = std::stoi(said);
        EXPECT_LT(count, 42);
        EXPECT_EQ(said, std::to_string(count) + " blocks 0");
    }
}

// At the program's end the release registered by the first listing frees
// what is still listed. A block of the program's own that it never freed
// shows that the machine reports what stays.
int list_then_end(int, char**) {
    dir_entry* entry = first_dir_entry("*.*");
    for (int i = 0; i < 3 && entry != nullptr; ++i) entry = next_dir_entry(entry);
    return 0;
}
int list_and_keep_a_block(int argc, char** argv) {
    heap_alloc(10);
    return list_then_end(argc, argv);
}

TEST(SelectorList, IsReleasedAtProgramExit) {
    pc_run_result released = pc_run(tree_machine(10), {"TAVO"}, list_then_end);
    EXPECT_EQ(released.end, pc_end::exited) << released.describe();
    EXPECT_EQ(released.heap_blocks_allocated, 0u);
    pc_run_result kept = pc_run(tree_machine(10), {"TAVO"}, list_and_keep_a_block);
    EXPECT_EQ(kept.heap_blocks_allocated, 1u);
}

// ---- Drawing an entry -------------------------------------------------------------------

struct text_case {
    const char* name;
    uint16_t attribute;
    const char* inside;  // the 14 cells between the two sides
};

const text_case text_cases[] = {
    {"README.TXT", ATTR_ARCHIVE, " README  .TXT "},
    {"NOTES", ATTR_ARCHIVE, " NOTES        "},
    {"DOS", ATTR_DIRECTORY, " DOS\\         "},
    {"NEW.DIR", ATTR_DIRECTORY, " NEW     .DIR\\"},
    {".", ATTR_DIRECTORY, " .            "},
    {"..", ATTR_DIRECTORY, " ..           "},
    // Names as long as the box allows, and longer (the host's).
    {"ABCDEFGHIJKLM", ATTR_ARCHIVE, " ABCDEFGHIJKLM"},
    {"ABCDEFGHIJKL", ATTR_DIRECTORY, " ABCDEFGHIJKL\\"},
    {"ABCDEFGHIJKLM", ATTR_DIRECTORY, " ABCDEFGHIJK~\\"},
    {"main.c", ATTR_ARCHIVE, " main    .c   "},
    {"CMakeLists.txt", ATTR_ARCHIVE, " CMakeLists.t~"},
    {"a_very_long_file_name.txt", ATTR_ARCHIVE, " a_very_long_~"},
    {"archive.tar.gz", ATTR_ARCHIVE, " archive.tar.~"},
    {"a_very_long_directory", ATTR_DIRECTORY, " a_very_long~\\"},
};

TEST_F(SelectorParts, AnEntryIsDrawnInItsRowAndALongNameIsCutWithAMark) {
    start_machine(tree_machine());
    for (const text_case& c : text_cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        dir_entry entry{nullptr, nullptr, c.attribute, name.data()};
        draw_selector_entry(64, 3, &entry, 0x4F);
        EXPECT_EQ(pc_real_row_text(3).substr(64, 16), "\xBA" + std::string(c.inside) + "\xBA");
        EXPECT_EQ(pc_real_cell_attr(3, 64), 0x0B);
        EXPECT_EQ(pc_real_cell_attr(3, 65), 0x4F);
        EXPECT_EQ(pc_real_cell_attr(3, 78), 0x4F);
        EXPECT_EQ(pc_real_cell_attr(3, 79), 0x0B);
        EXPECT_EQ(pc_real_row_text(3).substr(0, 64), std::string(64, ' '));
    }
}

// A cut never splits a double-byte character: the mark comes where the first
// character that does not fit whole would begin.
TEST_F(SelectorParts, ACutKeepsDoubleByteCharactersWhole) {
    start_dosv_machine(tree_machine());
    std::string pair = "\x83\x41";  // ア
    std::string name = "X";
    for (int i = 0; i < 8; ++i) name += pair;
    dir_entry entry{nullptr, nullptr, ATTR_ARCHIVE, name.data()};
    draw_selector_entry(64, 3, &entry, 0x0F);
    std::string shown = "X";
    for (int i = 0; i < 5; ++i) shown += pair;
    // DOS/V draws the box's sides with its own line character, 05h.
    EXPECT_EQ(pc_real_row_text(3).substr(64, 16), "\x05 " + shown + "~ \x05");
}

}  // namespace

// On a UTF-8 display a name walks by characters and counts cells: a base of
// wide or two-byte characters is padded to eight cells, not bytes, so the
// extensions line up, and a cut counts cells too.
TEST(SelectorPartsUtf8, NamesArePaddedAndCutByCells) {
    const text_case cases[] = {
        {"日本.TXT", ATTR_ARCHIVE, " 日本    .TXT "},
        {"Жук.c", ATTR_ARCHIVE, " Жук     .c   "},
        {"中文字符和日本語.txt", ATTR_ARCHIVE, " 中文字符和日~"},
        {"中文字符和日本", ATTR_DIRECTORY, " 中文字符和~\\ "},
    };
    pc_config config = tree_machine();
    config.utf8_text = true;
    start_machine(config);
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        dir_entry entry{nullptr, nullptr, c.attribute, name.data()};
        draw_selector_entry(64, 3, &entry, 0x4F);
        EXPECT_EQ(pc_real_row_text(3).substr(64), "║" + std::string(c.inside) + "║");
        EXPECT_EQ(pc_real_cell_attr(3, 78), 0x4F);
        EXPECT_EQ(pc_real_cell_attr(3, 79), 0x0B);
        EXPECT_TRUE(pc_faults().empty());
    }
}
