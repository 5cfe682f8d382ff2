// DOS and the run time on the emulated PC: memory blocks, find first/next,
// paths and drives, streams, the heap, and the command interpreter.
#include "platform/dos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness/scenario.h"
#include "platform/bios.h"
#include "platform/far_memory.h"
#include "platform/video.h"

namespace {

// ---- Memory blocks ------------------------------------------------------------------

TEST(Dos, MemoryBlocksStopAtTheArenaLimit) {
    pc_config c;
    // Sizes given to dos_alloc are in 16-byte paragraphs, and each block costs one more for its
    // header: (1024 + 1) * 16 is 16,400 bytes, three times that 49,200.
    c.memory_block_limit = 3 * (1024 + 1) * 16;  // three 16 KB blocks and their headers
    pc_start(c);
    std::vector<far_addr> blocks;
    for (int i = 0; i < 3; ++i) {
        blocks.push_back(dos_alloc(1024));
        ASSERT_FALSE(far_is_none(blocks.back())) << i;
        EXPECT_EQ(blocks.back().offset, 0);
    }
    EXPECT_TRUE(far_is_none(dos_alloc(1024)));
    // The three blocks and their headers fill all 3075 paragraphs of the arena, so not even the
    // smallest request finds room.
    EXPECT_TRUE(far_is_none(dos_alloc(1)));
    dos_free(blocks[1]);
    // The only hole is the middle one and the request fits it exactly, so the same address must
    // come back. From here on blocks[1] and again name one block, to be freed once.
    const far_addr again = dos_alloc(1024);
    EXPECT_TRUE(far_equal(again, blocks[1]));
    dos_free(blocks[0]);
    dos_free(again);  // two neighbours freed: they join into one
    // The joined hole is 1024 + 1 + 1024 = 2049 paragraphs, since the second block's header is
    // given up as well. That is just enough for 2048 and a header; two unjoined holes of 1024
    // would fail.
    EXPECT_FALSE(far_is_none(dos_alloc(2048)));
    // What remains is blocks[2] and the block of 2048.
    EXPECT_EQ(pc_snapshot().dos_blocks_allocated, 2u);
    EXPECT_TRUE(pc_faults().empty());
}

TEST(Dos, WritingPastABlockDestroysTheChainAndDosNotices) {
    pc_start(pc_config{});
    const far_addr block = dos_alloc(1);
    ASSERT_FALSE(far_is_none(block));
    // The block is one paragraph long, so the second 16 bytes land on the header that follows it.
    // The write itself raises nothing; the damage shows only when the next dos_alloc goes through
    // the chain.
    std::memset(far_bytes(block, 32), 0x55, 32);  // 16 bytes too many
    EXPECT_TRUE(far_is_none(dos_alloc(1)));
    ASSERT_EQ(pc_faults().size(), 1u);
    EXPECT_NE(pc_faults()[0].find("memory control blocks destroyed"), std::string::npos);
}

TEST(Dos, FreeingWhatDosNeverHandedOutIsAFault) {
    pc_start(pc_config{});
    dos_free(far_addr{0, 0x3000});
    const far_addr block = dos_alloc(4);
    dos_free(block);
    // Freeing the same block a second time is the second fault. The first came from the address at
    // the top, and the proper free between them adds none.
    dos_free(block);
    EXPECT_EQ(pc_faults().size(), 2u);
}

TEST(Dos, TheHeapHasItsLimit) {
    pc_config c;
    c.heap_limit = 1000;
    pc_start(c);
    std::vector<void*> blocks;
    while (void* block = heap_alloc(100)) blocks.push_back(block);
    // Eight blocks take 8 * 112 = 896 bytes; a ninth would bring the sum to 1008, past the limit
    // of 1000.
    EXPECT_EQ(blocks.size(), 8u);  // 104 + 8 bytes each
    heap_free(blocks[3]);
    EXPECT_NE(heap_alloc(100), nullptr);
    // A request for nothing gives null and is no fault: the one fault counted below belongs to the
    // foreign pointer.
    EXPECT_EQ(heap_alloc(0), nullptr);
    int not_from_the_heap = 0;
    heap_free(&not_from_the_heap);
    EXPECT_EQ(pc_faults().size(), 1u);
    // Eight blocks, one freed, one allocated again. The refused free of the foreign pointer must
    // not lower the count.
    EXPECT_EQ(pc_snapshot().heap_blocks_allocated, 8u);
}

// ---- Find first / next ---------------------------------------------------------------

pc_config tree() {
    pc_config c;
    // The order matters, as searches return names in this order. A trailing backslash makes an
    // entry a directory, and names given in lower case are found in capitals.
    c.files = {
        {"C:\\README.TXT", "read me"},
        {"C:\\a.c", "int x;"},
        {"C:\\MAKEFILE", "all:"},
        {"C:\\SRC\\", ""},
        {"C:\\SECRET.TXT", "", ATTR_HIDDEN},
        {"C:\\NOTES.TX", "n"},
        {"C:\\SRC\\MAIN.C", "main"},
        {"C:\\SRC\\UTIL.H", "util"},
    };
    return c;
}

// Collects the names of one whole search. The area has to be set before find_first, because each
// result is delivered there. The first result goes back separately, so that a caller can tell the
// reasons for an empty list apart.
std::vector<std::string> listing(const char* pattern, uint8_t attributes, int* first_result) {
    find_data area{};
    set_find_data_area(&area);
    std::vector<std::string> names;
    *first_result = find_first(pattern, attributes);
    for (int result = *first_result; result == 0; result = find_next()) names.push_back(area.name);
    return names;
}

// One search from the root of C: and what it must yield. A first_result of 0 means something was
// found, 2 that the directory exists but nothing in it matches (NOPE.*), 3 that the path leads
// nowhere (NODIR\*.*, or .. above the root).
struct find_case {
    const char* pattern;
    uint8_t attributes;
    std::vector<std::string> names;
    int first_result;
};

// Attributes widen a search and never narrow it: ATTR_DIRECTORY adds SRC and ATTR_HIDDEN adds
// SECRET.TXT to the ordinary files. Name and extension are matched apart, and whatever follows a
// '*' within its part is ignored, so R*ME.TXT finds what R*.TXT would.
const find_case FIND_CASES[] = {
    {"*.*", 0, {"README.TXT", "A.C", "MAKEFILE", "NOTES.TX"}, 0},
    {"*.*", ATTR_DIRECTORY, {"README.TXT", "A.C", "MAKEFILE", "SRC", "NOTES.TX"}, 0},
    {"*.*", ATTR_HIDDEN, {"README.TXT", "A.C", "MAKEFILE", "SECRET.TXT", "NOTES.TX"}, 0},
    {"*.TXT", ATTR_DIRECTORY, {"README.TXT"}, 0},
    {"*", ATTR_DIRECTORY, {"MAKEFILE", "SRC"}, 0},  // no extension only
    {"?.C", 0, {"A.C"}, 0},
    {"readme?.txt", 0, {"README.TXT"}, 0},  // '?' also matches the blank padding
    {"*.TX?", 0, {"README.TXT", "NOTES.TX"}, 0},
    {"R*ME.TXT", 0, {"README.TXT"}, 0},  // '*' ends the part
    {"make*", 0, {"MAKEFILE"}, 0},
    {"NOPE.*", 0, {}, 2},
    {"SRC\\*.*", ATTR_DIRECTORY, {".", "..", "MAIN.C", "UTIL.H"}, 0},
    {"/src/*.c", 0, {"MAIN.C"}, 0},
    {"C:\\SRC\\..\\*.C", 0, {"A.C"}, 0},
    {"SRC", ATTR_DIRECTORY, {"SRC"}, 0},
    {"SRC\\.", ATTR_DIRECTORY, {"."}, 0},
    {"NODIR\\*.*", 0, {}, 3},
    {"..\\*.*", 0, {}, 3},
};

TEST(Dos, FindFirstAndNextInInsertionOrderWithDosWildcards) {
    pc_start(tree());
    for (const find_case& test : FIND_CASES) {
        SCOPED_TRACE(test.pattern);
        // No case expects -1, so a listing that failed to report its first result would show up.
        int first = -1;
        EXPECT_EQ(listing(test.pattern, test.attributes, &first), test.names);
        EXPECT_EQ(first, test.first_result);
    }
}

// A search keeps its place in its own area, so switching areas switches searches. This is what
// lets a caller walk a subdirectory in the middle of listing its parent.
TEST(Dos, SearchesWithTheirOwnAreasRunSideBySide) {
    pc_start(tree());
    find_data outer{}, inner{};
    set_find_data_area(&outer);
    ASSERT_EQ(find_first("*.*", 0), 0);
    set_find_data_area(&inner);
    ASSERT_EQ(find_first("SRC\\*.C", 0), 0);
    EXPECT_STREQ(inner.name, "MAIN.C");
    set_find_data_area(&outer);
    ASSERT_EQ(find_next(), 0);
    EXPECT_STREQ(outer.name, "A.C");
    EXPECT_EQ(outer.size, 6u);
    set_find_data_area(&inner);
    // A search that runs out ends with 18, unlike the 2 of a first call that matches nothing.
    EXPECT_EQ(find_next(), 18);
}

// ---- Drives, directories, paths -------------------------------------------------------

TEST(Dos, EachDriveKeepsItsCurrentDirectory) {
    pc_config c = tree();
    c.floppy_present = true;
    // DISK has no entry of its own; the file's path is enough to make the directory exist.
    c.files.push_back({"A:\\DISK\\X.TXT", "x"});
    pc_start(c);
    char buffer[64];
    EXPECT_EQ(change_directory("src"), 0);
    EXPECT_EQ(change_directory("A:DISK"), 0);  // A:'s directory; C: stays current
    // Two ways of counting drives meet here. The current drive counts from A: as 0, so 2 is C:,
    // while get_current_directory and drive_is_fixed take 1 for A: and 3 for C:, and
    // get_current_directory takes 0 for the current drive.
    EXPECT_EQ(get_current_drive(), 2);
    ASSERT_EQ(get_current_directory(0, buffer), 0);
    EXPECT_STREQ(buffer, "SRC");
    ASSERT_EQ(get_current_directory(1, buffer), 0);
    EXPECT_STREQ(buffer, "DISK");
    EXPECT_EQ(get_current_directory(2, buffer), 15);  // there is no B:
    set_current_drive(0);
    EXPECT_EQ(get_current_drive(), 0);
    // The bare name is found only because A: is now current and its directory was set to DISK
    // earlier.
    EXPECT_NE(stream_open("X.TXT"), nullptr);
    EXPECT_EQ(set_current_drive(3), 5);  // no D: either: the drive stays
    EXPECT_EQ(get_current_drive(), 0);
    // This moves C: from SRC back to its root while A: is the current drive.
    EXPECT_EQ(change_directory("C:.."), 0);
    set_current_drive(2);
    ASSERT_EQ(get_current_directory(0, buffer), 0);
    // The root reads as an empty string: the answer carries neither drive nor leading backslash.
    EXPECT_STREQ(buffer, "");
    for (const char* bad : {"NOWHERE", "..", "SRC\\", "README.TXT", ""})
        EXPECT_EQ(change_directory(bad), 3) << bad;
    EXPECT_EQ(drive_is_fixed(1), 0);
    EXPECT_EQ(drive_is_fixed(3), 1);
    EXPECT_EQ(drive_is_fixed(2), -1);
}

// The run time's getcwd: the current drive's full path, and where it does
// not fit, the answer every machine gives.
TEST(Dos, TheWorkingDirectoryIsTheCurrentDrivesFullPath) {
    pc_start(tree());
    ASSERT_EQ(change_directory("src"), 0);
    char buffer[DOS_PATH_BYTES];
    ASSERT_EQ(get_working_directory(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "C:\\SRC");
    // "C:\SRC" is six characters, so seven bytes hold it with its NUL and six do not.
    EXPECT_EQ(get_working_directory(buffer, 7), 0);
    EXPECT_EQ(get_working_directory(buffer, 6), WORKING_DIRECTORY_TOO_LONG)
        << "no room for the NUL";
}

TEST(Dos, NamesAreCaseInsensitiveAndCutToEightDotThree) {
    pc_config c;
    c.files = {{"C:\\DOCS\\LONGFILE.TEX", "long"}};
    pc_start(c);
    // LongFileName.Text loses all past eight and three characters and so becomes LONGFILE.TEX.
    for (const char* name : {"C:\\DOCS\\LONGFILE.TEX", "docs/longfile.tex",
                             "\\Docs\\LongFileName.Text", "DOCS\\.\\LONGFILE.TEX"}) {
        dos_stream* stream = stream_open(name);
        EXPECT_NE(stream, nullptr) << name;
        if (stream != nullptr) stream_close(stream);
    }
    // Refused in turn: a directory, a trailing backslash, a wildcard, a doubled backslash and a
    // drive that does not exist.
    for (const char* name : {"DOCS", "DOCS\\", "DOCS\\LONG*.TEX", "DOCS\\\\LONGFILE.TEX", "Q:\\X"})
        EXPECT_EQ(stream_open(name), nullptr) << name;
}

int critical_calls = 0;
int answer_fail() {
    ++critical_calls;
    // 3 is the answer Fail: the DOS call returns an error to its caller, and the program goes on.
    return 3;
}

TEST(Dos, AnEmptyFloppyDriveFailsThroughTheCriticalErrorHandler) {
    pc_start(pc_config{});
    critical_calls = 0;
    set_critical_error_handler(answer_fail);
    EXPECT_EQ(stream_open("A:\\X.TXT"), nullptr);
    int first = 0;
    EXPECT_TRUE(listing("A:*.*", ATTR_DIRECTORY, &first).empty());
    EXPECT_EQ(first, 83);
    EXPECT_NE(change_directory("A:\\"), 0);
    // One call each for the open, the search and the change of directory. The listing stops at its
    // failed find_first and never reaches find_next.
    EXPECT_EQ(critical_calls, 3);
    EXPECT_EQ(drive_is_fixed(1), 0);  // no disk access: no critical error
    EXPECT_EQ(critical_calls, 3);
    EXPECT_EQ(pc_stderr(), "");
}

TEST(Dos, WithoutAHandlerDosAsksTheUser) {
    pc_config c;
    // 'x' is not among the answers, so the question is put again; 'f' then fails the open.
    type_text(c, 100000, "xf", 100000);
    pc_start(c);
    EXPECT_EQ(stream_open("A:\\X.TXT"), nullptr);
    EXPECT_EQ(pc_stderr(),
              "\r\nNot ready reading drive A\r\nAbort, Retry, Fail?x\r\nAbort, Retry, Fail?f\r\n");
    EXPECT_EQ(pc_real_row_text(3).substr(0, 20), "Abort, Retry, Fail?f");
}

// ---- Streams --------------------------------------------------------------------------

std::string read_all(dos_stream* stream) {
    std::string text;
    // The result stays an int until it is tested, so that a byte of FFh is not taken for the -1 of
    // the end.
    for (int c = stream_getc(stream); c >= 0; c = stream_getc(stream)) text += static_cast<char>(c);
    return text;
}

TEST(Dos, StandardInputIsReadInTextMode) {
    pc_config c;
    c.stdin_is_file = true;
    // Text mode drops every CR, also the lone one before X, and ends at the 1Ah, so "rest" is
    // never delivered.
    c.stdin_data = "one\r\ntwo\rX\x1Arest";
    pc_start(c);
    ASSERT_TRUE(stdin_is_file());
    dos_stream* in = stream_stdin();
    EXPECT_FALSE(stream_at_end(in));
    EXPECT_EQ(read_all(in), "one\ntwoX");
    EXPECT_TRUE(stream_at_end(in));
    EXPECT_EQ(stream_getc(in), -1);
    stream_rewind(in);
    EXPECT_FALSE(stream_at_end(in));
    EXPECT_EQ(read_all(in), "one\ntwoX");
    stream_close(in);  // standard input stays open
    EXPECT_EQ(stream_getc(in), -1);
    EXPECT_TRUE(pc_faults().empty());
}

TEST(Dos, FilesAreReadInBinaryModeAcrossManyBuffers) {
    std::string data;
    // The low byte of i * 7 runs through all 256 values, among them 0Dh and 1Ah, which text mode
    // would drop or stop at.
    for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 7);
    pc_config c;
    c.files = {{"C:\\BIG.BIN", data}};
    pc_start(c);
    dos_stream* stream = stream_open("big.bin");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream_size(stream), 3000u);
    const uint64_t before = pc_now_us();
    EXPECT_EQ(read_all(stream), data);
    EXPECT_GT(pc_now_us() - before, 600u);  // six buffers read from the disk
    stream_rewind(stream);
    EXPECT_EQ(stream_getc(stream), 0);
    stream_close(stream);
    EXPECT_EQ(pc_snapshot().streams_open, 0u);
    stream_close(stream);
    EXPECT_EQ(pc_faults().size(), 1u);
}

TEST(Dos, TheRunTimeHasFifteenStreamsToOpen) {
    pc_config c;
    c.files = {{"C:\\F", "f"}};
    pc_start(c);
    // Each open takes a stream of its own, even for the same file, and none is closed here.
    for (int i = 0; i < 15; ++i) ASSERT_NE(stream_open("F"), nullptr) << i;
    EXPECT_EQ(stream_open("F"), nullptr);
}

// ---- Console output, environment, character set -----------------------------------------

TEST(Dos, OutputIsATextStreamAndShownUnlessRedirected) {
    for (const bool console : {true, false}) {
        pc_config c;
        c.stdout_is_console = console;
        pc_start(c);
        write_stdout("hi\nthere", 8);
        EXPECT_EQ(pc_stdout(), "hi\r\nthere");
        EXPECT_EQ(pc_real_row_text(1).substr(0, 5), console ? "there" : "     ");
    }
}

TEST(Dos, EnvironmentSwitchCharacterAndLeadBytes) {
    pc_config c;
    c.environment = {"TAVO=-t4", "PATH=C:\\DOS"};
    pc_start(c);
    EXPECT_STREQ(get_env("TAVO"), "-t4");
    // A variable's name must match in full and in case: neither the beginning TAV nor the
    // lower-case tavo finds TAVO.
    EXPECT_EQ(get_env("TAV"), nullptr);
    EXPECT_EQ(get_env("tavo"), nullptr);
    EXPECT_EQ(get_switch_char(), '/');
    EXPECT_TRUE(begins_option('/'));
    EXPECT_TRUE(begins_option('-'));
    EXPECT_FALSE(begins_option('A'));
    EXPECT_EQ(get_dbcs_ranges()[0], 0);
    EXPECT_EQ(path_buffer_bytes(), 65);
    // Eight characters, the dot, three more and the NUL.
    EXPECT_EQ(name_buffer_bytes(), 13);
    EXPECT_EQ(command_line_bytes(), 128);

    c.dosv = true;
    pc_start(c);
    // The table is pairs of first and last lead byte, closed by a pair of zeros. Without DOS/V it
    // starts with its end, which is why the first byte alone was tested above.
    const uint8_t* ranges = get_dbcs_ranges();
    EXPECT_EQ(std::vector<uint8_t>(ranges, ranges + 6),
              (std::vector<uint8_t>{0x81, 0x9F, 0xE0, 0xFC, 0, 0}));
}

// ---- The command interpreter -------------------------------------------------------------

TEST(Dos, TheInterpreterRecordsCommandsAndDoesAsConfigured) {
    pc_config c;
    c.command_effects.resize(2);
    c.command_effects[0].output = "done\r\n";
    c.command_effects[1].error = 2;
    pc_start(c);
    EXPECT_EQ(load_and_execute("C:\\COMMAND.COM", " /C dir"), 0);
    EXPECT_EQ(load_and_execute("C:\\COMMAND.COM", " /C vi MEMO.TXT"), 2);
    // A tail this long is refused with 7 but still recorded. The record puts a blank before a tail
    // that lacks one, and none after the program when the tail is empty.
    EXPECT_EQ(load_and_execute("C:\\COMMAND.COM", std::string(127, 'x').c_str()), 7);
    EXPECT_EQ(load_and_execute("C:\\COMMAND.COM", ""), 0);
    EXPECT_EQ(
        pc_commands_run(),
        (std::vector<std::string>{"C:\\COMMAND.COM /C dir", "C:\\COMMAND.COM /C vi MEMO.TXT",
                                  "C:\\COMMAND.COM " + std::string(127, 'x'), "C:\\COMMAND.COM"}));
    EXPECT_EQ(pc_real_row_text(0).substr(0, 4), "done");
}

TEST(Dos, ChevSwitchesTheDisplayAndTheLeadByteTable) {
    pc_config c;
    c.dosv_rows = 30;
    pc_start(c);
    ASSERT_TRUE(far_equal(get_video_buffer(TEXT_MEMORY), TEXT_MEMORY));
    EXPECT_EQ(load_and_execute("C:\\COMMAND.COM", " /C CHEV JP /F >NUL"), 0);
    // The display's text now lives at another address, so one fetched before the command is out of
    // date.
    EXPECT_FALSE(far_equal(get_video_buffer(TEXT_MEMORY), TEXT_MEMORY));
    EXPECT_EQ(get_dbcs_ranges()[0], 0x81);
    EXPECT_EQ(bios_last_row(), 29);
    EXPECT_EQ(load_and_execute("C:\\COMMAND.COM", " /c chev us"), 0);
    EXPECT_TRUE(far_equal(get_video_buffer(TEXT_MEMORY), TEXT_MEMORY));
    EXPECT_EQ(get_dbcs_ranges()[0], 0);

    c.dosv_installed = false;
    pc_start(c);
    // The command reports success though nothing was switched; only asking for the video buffer
    // again tells.
    EXPECT_EQ(load_and_execute("C:\\COMMAND.COM", " /C CHEV JP"), 0);
    EXPECT_TRUE(far_equal(get_video_buffer(TEXT_MEMORY), TEXT_MEMORY));
}

TEST(Dos, TheInterpreterNeedsFreeMemory) {
    pc_config c;
    c.memory_block_limit = 0x20000;
    c.child_memory_bytes = 0x10000;
    pc_start(c);
    ASSERT_FALSE(far_is_none(dos_alloc(0x1800)));  // 96 KB of the 128
    // 1800h paragraphs are 96 KB, which leaves less than 32 KB where the child needs 64.
    EXPECT_EQ(load_and_execute("C:\\COMMAND.COM", " /C dir"), 12);
}

}  // namespace
