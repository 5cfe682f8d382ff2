// The help screen, run in the whole program on the emulated PC: which list,
// how many of its lines, what stays of the screen, and what the key that
// ends it does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/code_page_932.h"
#include "harness/scenario.h"

namespace {

constexpr uint8_t SCAN_H = 0x23;
constexpr uint8_t SCAN_Q = 0x10;
constexpr uint8_t SCAN_CONVERT = 0x79;

// The lists as the user reads them. The program holds them in Shift-JIS; the
// test converts these with the C library's own code page 932 tables, so that
// a wrong escaped byte in the program shows.
const char* const long_lines[] = {
    "------ Roll-Up/Down Pager \"TAVO.ExE\" Version 1.04a------",
    "^X ^N j ENTER CONVERSION(変換)   : Forward  1 line.  (一行先へ)",
    "^E ^P k BS NO-CONVERSION(無変換) : Backward 1 line.  (一行前へ)",
    "^C f ^F ^V SPACE PGDN  : Forward  1 screen.          (次の画面へ)",
    "^R b ^B ^Z       PGUP  : Backward 1 screen.          (前の画面へ)",
    "q ESC  ALT+F4          : Quit.                       (終了)",
    "h H F1 : Display this help.                          (ヘルプ)",
    "< HOME : Go to first line.                           (ファイルの先頭へ)",
    "> END  : Go to last line.                            (ファイルの末尾へ)",
    "/      : Search Forward first.                       (前方検索)",
    "?      : Search Backward first.                      (後方検索)",
    "n      : Repeat previous search.                     (次検索)",
    "N      :   (in reverse direction)                    (反対方向へ次検索)",
    "E      : Examine a new file.                         (別のファイルを見る)",
    "!      : DOS-command.                                (DOSコマンド)",
    "TAB    : change tab size (4 <-> 8).                  (TAB幅変更)",
    "w      : change width (80 <-> Max).                  (画面横幅変更)",
    "v      : Edit the current file with %TAVOEDIT%.      (ｴﾃﾞｨﾀｰ起動)",
    "m      : Mark the current position                   (現在の位置をマーク)",
    "'      : Go to the marked position                   (マークした位置に跳ぶ)",
    "#      : Go to the position pointed with line number (指定した行に跳ぶ)",
    "^L     : Redraw the screen.                          (画面の再表示)",
    "F      : Follow the end of a growing file.           (末尾を追い続ける)",
};
// Without DOS/V: the long list's English part alone, on any width.
const char* const english_lines[] = {
    "------ Roll-Up/Down Pager \"TAVO.ExE\" Version 1.04a------",
    "^X ^N j ENTER CONVERSION   : Forward  1 line.",
    "^E ^P k BS NO-CONVERSION : Backward 1 line.",
    "^C f ^F ^V SPACE PGDN  : Forward  1 screen.",
    "^R b ^B ^Z       PGUP  : Backward 1 screen.",
    "q ESC  ALT+F4          : Quit.",
    "h H F1 : Display this help.",
    "< HOME : Go to first line.",
    "> END  : Go to last line.",
    "/      : Search Forward first.",
    "?      : Search Backward first.",
    "n      : Repeat previous search.",
    "N      :   (in reverse direction)",
    "E      : Examine a new file.",
    "!      : DOS-command.",
    "TAB    : change tab size (4 <-> 8).",
    "w      : change width (80 <-> Max).",
    "v      : Edit the current file with %TAVOEDIT%.",
    "m      : Mark the current position",
    "'      : Go to the marked position",
    "#      : Go to the position pointed with line number",
    "^L     : Redraw the screen.",
    "F      : Follow the end of a growing file.",
};
const char* const short_lines[] = {
    "^X ^N j ENTER DOWN 変換 :次の一行",     "^E ^P k BS UP 無変換    :前の一行",
    "^C f ^F ^V SPACE PGDN   :次の画面",     "^R b ^B ^Z       PGUP   :前の画面",
    "q ESC ALT+F4            :終了",         "h H F1                  :ヘルプ",
    "< HOME                  :先頭へ",       "> END                   :末尾へ",
    "/                       :前方検索",     "?                       :後方検索",
    "n                       :次検索",       "N                       :反対方向検索",
    "E                       :別のファイル", "v                       :ｴﾃﾞｨﾀ起動",
    "^L                      :再表示",       "F                       :末尾を追う",
};

std::string pad(std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
}

// A file of 200 numbered lines on a screen of the given size, with the keys
// pressed in order.
scenario help_scenario(uint16_t columns, uint16_t rows, const std::vector<uint8_t>& scans,
                       const std::string& chars, bool dosv = false) {
    scenario s;
    s.machine.dosv = dosv;
    s.machine.columns = columns;
    s.machine.rows = rows;
    // DOS/V shows Japanese in its text mode 3 alone, whatever its width.
    s.machine.video_mode = columns < 80 && !dosv ? 1 : 3;
    std::string data;
    for (int i = 1; i <= 200; ++i) data += "line " + std::to_string(i) + "\n";
    s.machine.files.push_back({"C:\\DOC.TXT", data});
    s.argv = {"TAVO", "DOC.TXT"};
    for (size_t i = 0; i < scans.size(); ++i) {
        press_key(s.machine, 300000 + 300000 * i, scans[i], static_cast<uint8_t>(chars[i]));
    }
    return s;
}

struct help_case {
    const char* what;
    bool dosv;
    uint16_t columns;
    uint16_t rows;
    const char* const* lines;  // the list expected
    size_t shown;              // how many of its lines
};

const help_case help_cases[] = {
    {"DOS/V 80x25: all 23 long lines", true, 80, 25, long_lines, 23},
    {"DOS/V 40 columns: all 16 short lines", true, 40, 25, short_lines, 16},
    {"DOS/V 12 rows: as many long lines as rows above the status row", true, 80, 12, long_lines,
     11},
    {"DOS/V 40 columns and 12 rows: 11 short lines", true, 40, 12, short_lines, 11},
    {"DOS/V 80x50: 23 long lines, the rest of the window blank", true, 80, 50, long_lines, 23},
    {"US 80x25: the English part of all 23 long lines", false, 80, 25, english_lines, 23},
    {"US 40 columns: the same, cut to the width", false, 40, 25, english_lines, 23},
    {"US 40 columns and 12 rows: 11 of them", false, 40, 12, english_lines, 11},
};

TEST(HelpScreen, ShowsTheListChosenByWidthOverTheWindowAndKeepsTheStatusRow) {
    static_assert(std::size(long_lines) == 23 && std::size(short_lines) == 16);
    static_assert(std::size(english_lines) == 23);
    for (const help_case& c : help_cases) {
        SCOPED_TRACE(c.what);
        scenario_result before = run_scenario(help_scenario(c.columns, c.rows, {}, "", c.dosv));
        scenario_result r = run_scenario(help_scenario(c.columns, c.rows, {SCAN_H}, "h", c.dosv));
        ASSERT_TRUE(r.waiting) << r.crash;
        ASSERT_EQ(r.real_rows.size(), c.rows);
        int status_row = c.rows - 1;
        for (int row = 0; row < status_row; ++row) {
            std::string expected = row < static_cast<int>(c.shown) ? to_cp932(c.lines[row]) : "";
            expected.resize(std::min<size_t>(expected.size(), c.columns));
            EXPECT_EQ(r.real_rows[row], pad(expected, c.columns)) << "row " << row;
            EXPECT_EQ(r.real_attrs[row][0], 0x0F) << "row " << row;
        }
        EXPECT_EQ(r.real_rows[status_row], before.real_rows[status_row]);
        EXPECT_EQ(r.real_attrs[status_row], before.real_attrs[status_row]);
    }
}

// The key that ends the help screen is thrown away, whatever it is; a
// conversion key held meanwhile does not end it.
struct dismiss_case {
    const char* what;
    std::vector<uint8_t> scans;
    std::string chars;
    bool help_shown;  // at the end
};

const dismiss_case dismiss_cases[] = {
    {"q ends the help screen, not the pager", {SCAN_H, SCAN_Q}, "hq", false},
    {"h ends the help screen", {SCAN_H, SCAN_H}, "hh", false},
    {"a second h shows it again", {SCAN_H, SCAN_H, SCAN_H}, "hhh", true},
};

TEST(HelpScreen, TheKeyThatEndsItIsNotCarriedOut) {
    scenario_result file_shown = run_scenario(help_scenario(80, 25, {}, ""));
    for (const dismiss_case& c : dismiss_cases) {
        SCOPED_TRACE(c.what);
        scenario_result r = run_scenario(help_scenario(80, 25, c.scans, c.chars));
        ASSERT_TRUE(r.waiting) << r.crash;  // still running: q was not a quit
        if (c.help_shown) {
            EXPECT_EQ(r.real_rows[0], pad(long_lines[0], 80));
        } else {
            EXPECT_EQ(r.real_rows, file_shown.real_rows);
        }
    }
}

TEST(HelpScreen, AHeldConversionKeyDoesNotEndIt) {
    scenario s = help_scenario(80, 25, {SCAN_H}, "h");
    s.machine.keys.push_back({1000000, SCAN_CONVERT, 0, false, false});
    s.machine.keys.push_back({2000000, SCAN_CONVERT, 0, true, false});
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.crash;
    EXPECT_EQ(r.real_rows[0], pad(long_lines[0], 80));
    EXPECT_EQ(r.real_rows[20], pad(english_lines[20], 80));
}

// The key is waiting before the loop first looks, so the first screen is all
// that was read when the help screen comes up; the rest of the file is read
// while it is shown, and the count on the status row grows with it.
TEST(HelpScreen, LoadingGoesOnWhileItIsShown) {
    scenario s = help_scenario(80, 25, {}, "");
    press_key(s.machine, 0, SCAN_H, 'h');
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.crash;
    EXPECT_EQ(r.real_rows[0], pad(long_lines[0], 80));
    EXPECT_EQ(r.real_rows[24].substr(72, 8), "1/  200 ");
}

}  // namespace
