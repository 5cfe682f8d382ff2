// A Shift-JIS text keeps the cells it had on DOS/V in a UTF-8 terminal,
// from its very first character: a frame drawn with line characters lines
// up with the text beneath it, in both modes, also where the file begins
// with such a character (the input is judged as its first bytes are read).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "harness/scratch_directory.h"
#include "host/pty/pager_process.h"
#include "host/pty/terminal_checks.h"

namespace {

constexpr int START_MS = 10000;
constexpr int END_MS = 5000;

// "───x" over "│あ│x" in Shift-JIS: on DOS/V each x stands in column 6.
constexpr char FRAME[] = "\x84\x9f\x84\x9f\x84\x9fx\n\x84\xa0\x82\xa0\x84\xa0x\n";

TEST(ConvertedText, KeepsDosVCellsFromItsFirstCharacter) {
    scratch_directory scratch;
    const std::string file = scratch.path() + "/frame.txt";
    std::ofstream(file, std::ios::binary) << FRAME;
    for (const char* mode : {"TAVOMODE=us", "TAVOMODE=jp"}) {
        SCOPED_TRACE(mode);
        pager_process pager({.arguments = {file}, .environment = {mode, "TAVOAMBIGUOUS=1"}});
        ASSERT_TRUE(pager.wait_for_row(pager_process::STATUS_ROW, "frame.txt", START_MS))
            << pager.screen_text();
        for (int row : {0, 1}) {
            EXPECT_EQ(pager.terminal().cell(row, 6).chars[0], uint32_t{'x'})
                << "row " << row << ": " << pager.screen_text();
        }
        pager.send("q");
        const end_rec end = pager.wait_for_end(END_MS);
        EXPECT_TRUE(end.ended && !end.by_signal && end.code == 0) << describe(end);
    }
}

}  // namespace
