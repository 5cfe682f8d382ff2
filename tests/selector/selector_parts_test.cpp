// The selector's pieces on the emulated PC, called directly: splitting the
// initial path, the lazily read directory list, and how an entry is drawn,
// long names included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialogs/file_selector.h"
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

class SelectorParts : public ::testing::Test {
  protected:
    void TearDown() override {
        release_dir_entries();
        std::memset(dbcs_lead, 0, sizeof dbcs_lead);
    }
};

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
    pc_start(tree_machine());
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
    pc_start(tree_machine());
    for (int lead = 0x81; lead <= 0x9F; ++lead) dbcs_lead[lead + 1] = 1;
    char directory[PATH_STORAGE];
    char pattern[NAME_STORAGE];
    selector_path split = split_selector_path("\x83\x5C.TXT", directory, pattern);
    EXPECT_EQ(split.drive, 0);
    EXPECT_FALSE(split.change_directory);
    EXPECT_STREQ(pattern, "\x83\x5C.TXT");
}

// ---- The directory list ---------------------------------------------------------------

uint32_t heap_blocks() {
    return pc_snapshot().heap_blocks_allocated;
}

TEST_F(SelectorParts, EntriesAreReadOnlyAsFarAsAsked) {
    pc_start(tree_machine(40));
    dir_entry* first = first_dir_entry("*.*");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "README.TXT");
    EXPECT_EQ(first->previous, nullptr);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(heap_blocks(), 1u);

    dir_entry* entry = first;
    for (int i = 0; i < 5; ++i) entry = next_dir_entry(entry);
    EXPECT_EQ(heap_blocks(), 6u);
    EXPECT_STREQ(first->next->name, "SRC");
    EXPECT_NE(first->next->attribute & ATTR_DIRECTORY, 0);

    // Going back follows the links; asking again for a read entry reads nothing.
    int back = 0;
    for (dir_entry* e = entry; e->previous != nullptr; e = e->previous) ++back;
    EXPECT_EQ(back, 5);
    EXPECT_EQ(next_dir_entry(first), first->next);
    EXPECT_EQ(heap_blocks(), 6u);

    // A new listing releases the old one.
    ASSERT_NE(first_dir_entry("*.TXT"), nullptr);
    EXPECT_EQ(heap_blocks(), 1u);
    release_dir_entries();
    EXPECT_EQ(heap_blocks(), 0u);
    release_dir_entries();  // a second release does nothing
    EXPECT_EQ(heap_blocks(), 0u);
}

TEST_F(SelectorParts, TheListEndsAtTheEndOfTheDirectoryAndWhenTheHeapRunsOut) {
    struct heap_case {
        uint32_t heap_limit;
        bool all;  // every entry could be read
    };
    for (heap_case c : {heap_case{0x10000, true}, heap_case{400, false}, heap_case{0, false}}) {
        SCOPED_TRACE(c.heap_limit);
        pc_config config = tree_machine(40);
        config.heap_limit = c.heap_limit;
        pc_start(config);
        int count = 0;
        dir_entry* last = nullptr;
        for (dir_entry* e = first_dir_entry("*.*"); e != nullptr; e = next_dir_entry(e)) {
            last = e;
            ++count;
        }
        if (c.all) {
            EXPECT_EQ(count, 42);  // README.TXT, SRC and the 40 others
        } else {
            EXPECT_LT(count, 42);
        }
        // Once ended, the list stays ended.
        if (last != nullptr) EXPECT_EQ(next_dir_entry(last), nullptr);
        release_dir_entries();
        EXPECT_EQ(heap_blocks(), 0u);
    }
}

// Run in a child, to the program's end: the release registered by the first
// listing frees what is still listed. An unfreed heap block of the program's
// own shows that the machine would report what stays.
int list_then_end(int, char**) {
    dir_entry* entry = first_dir_entry("*.*");
    for (int i = 0; i < 3 && entry != nullptr; ++i) entry = next_dir_entry(entry);
    return 0;
}
int list_and_keep_a_block(int argc, char** argv) {
    heap_alloc(10);
    return list_then_end(argc, argv);
}

TEST_F(SelectorParts, TheListIsReleasedAtProgramExit) {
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
    pc_start(tree_machine());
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
    pc_start(tree_machine());
    for (int lead = 0x81; lead <= 0x9F; ++lead) dbcs_lead[lead + 1] = 1;
    std::string pair = "\x83\x41";  // ア
    std::string name = "X";
    for (int i = 0; i < 8; ++i) name += pair;
    dir_entry entry{nullptr, nullptr, ATTR_ARCHIVE, name.data()};
    draw_selector_entry(64, 3, &entry, 0x0F);
    std::string shown = "X";
    for (int i = 0; i < 5; ++i) shown += pair;
    EXPECT_EQ(pc_real_row_text(3).substr(64, 16), "\xBA " + shown + "~ \xBA");
}

}  // namespace
