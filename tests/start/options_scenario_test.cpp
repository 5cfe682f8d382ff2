// The options in whole runs of the program: how a run that the options end
// leaves the screen, and the options a shown file obeys.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "harness/ending_runs.h"
#include "platform/pc/pc_machine.h"
#include "platform/video.h"

namespace {

// DAC entry 0 (the black of every background) of a freshly started machine.
std::array<uint8_t, 3> black_at_start(const pc_config& config) {
    pc_start(config);
    write_port(PORT_DAC_READ_INDEX, 0);
    std::array<uint8_t, 3> colour;
    for (uint8_t& component : colour) component = read_port(PORT_DAC_DATA);
    return colour;
}

struct ending_case {
    const char* what;
    ending_run run;
    std::string last_row;  // the start of the row above the cursor at the end
    uint32_t bells;
};

const ending_case ending_cases[] = {
    {"-H",
     {nullptr, false, {"-H", "MEMO.TXT"}, usage_part::english, ""},
     "          example : set tavo4tab=c h cpp awk",
     0},
    {"-? under DOS/V",
     {nullptr, true, {"-?"}, usage_part::japanese, ""},
     "    \x97\xE1 set tavo4tab=c h cpp awk",
     0},
    {"-J in TAVO",
     {"-J", false, {"MEMO.TXT"}, usage_part::english, "Bad Option in %TAVO% : \"-J\"\r\n"},
     "Bad Option in %TAVO% : \"-J\"",
     0},
    {"an unknown option",
     {nullptr, false, {"-B", "MEMO.TXT", "-Z"}, usage_part::none, "Bad Option :\"Z\"\r\n"},
     "Bad Option :\"Z\"",
     0},
    {"an unknown option in TAVO",
     {"-y",
      false,
      {"MEMO.TXT"},
      usage_part::none,
      "You can not write the option : \"-y\" in %TAVO%\r\n"},
     "You can not write the option : \"-y\" in %TAVO%",
     0},
    {"a file name in TAVO",
     {"-T4 MEMO.TXT",
      false,
      {"MEMO.TXT"},
      usage_part::none,
      "You can not write filename in %TAVO%\a\r\n"},
     "You can not write filename in %TAVO%",
     1},
};

// Ends with exit code 0 and leaves its text on the screen, over the cells
// found at start; the palette is given back all the same.
TEST(OptionRuns, EndingRunsLeaveTheirTextOnTheScreen) {
    for (const ending_case& c : ending_cases) {
        SCOPED_TRACE(c.what);
        scenario s = ending_scenario(c.run, "memo\r\n");
        s.argv.push_back("-B");  // never read: the run has ended before
        std::array<uint8_t, 3> black = black_at_start(s.machine);
        scenario_result r = run_ending(s, c.run, c.last_row);
        // The screen found at start is not put back; the palette is.
        EXPECT_EQ(r.real_row(24), std::string(80, '#'));
        ASSERT_EQ(r.palette.size(), 256u);
        EXPECT_EQ(r.palette[0], black);
        EXPECT_EQ(r.bells, c.bells);
        EXPECT_EQ(r.streams_open, 0u);
    }
}

// Options from TAVO and the command line shape the file shown; the message of
// an option that lets the run go on is overdrawn by the first screen.
TEST(OptionRuns, ShownFileObeysTheOptions) {
    scenario s;
    s.machine.environment = {"TAVO=-S9 -T4"};
    std::string data;
    for (int line = 1; line <= 200; ++line) data += "ab\t" + std::to_string(line) + "\r\n";
    s.machine.files = {{"C:\\MEMO.TXT", data}};
    s.argv = {"TAVO", "-NNotes", "-120", "MEMO.TXT"};
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(r.stderr_text, "Option -S Error\r\n");
    EXPECT_EQ(r.real_row(0).substr(0, 8), "ab  120\x19") << r.describe();
    EXPECT_EQ(r.real_row(24).substr(0, 6), "Notes ") << r.describe();
    for (int row = 0; row < 25; ++row)
        EXPECT_EQ(r.real_row(row).find("Option"), std::string::npos) << row;
}

// The real screen's rows, one after the other.
std::string screen_of(const scenario_result& r) {
    std::string text;
    for (const std::string& row : r.real_rows) text += row + "\n";
    return text;
}

// "--" ends the options and "-" names standard input, as in other
// command-line tools, on a machine whose switch character is "/" as well.
struct ending_words_case {
    const char* what;
    std::vector<std::string> words;  // after the program's name
    bool stdin_is_file;              // standard input redirected from a file
    std::string first_row;           // the start of the top row
    std::string title;               // the start of the status row
};

const ending_words_case ending_words_cases[] = {
    {"a name after -- that begins with a dash", {"--", "-X.TXT"}, false, "dash", "-X.TXT "},
    {"options before -- still act", {"-NNotes", "--", "-X.TXT"}, false, "dash", "Notes "},
    {"an unknown option after -- is a name",
     {"MEMO.TXT", "--", "-Z", "-X.TXT"},
     false,
     "dash",
     "-X.TXT "},
    {"a second -- is a name, the last", {"--", "MEMO.TXT", "--"}, false, "", ""},
    {"- is standard input", {"-"}, true, "piped", "<STDIN> "},
    {"- after a name", {"MEMO.TXT", "-"}, true, "piped", "<STDIN> "},
    {"a name after -", {"-", "MEMO.TXT"}, true, "memo", "MEMO.TXT "},
    {"- after --", {"--", "-"}, true, "piped", "<STDIN> "},
    {"- with a title", {"-NPipe", "-"}, true, "piped", "Pipe "},
};

TEST(OptionRuns, DoubleDashEndsTheOptionsAndDashIsStandardInput) {
    for (const ending_words_case& c : ending_words_cases) {
        SCOPED_TRACE(c.what);
        scenario s;
        s.machine.files = {{"C:\\MEMO.TXT", "memo\r\n"}, {"C:\\-X.TXT", "dash\r\n"}};
        s.machine.stdin_is_file = c.stdin_is_file;
        s.machine.stdin_data = "piped\r\n";
        s.argv = {"TAVO"};
        s.argv.insert(s.argv.end(), c.words.begin(), c.words.end());
        scenario_result r = run_scenario(s);
        if (c.title.empty()) {
            // A name that names nothing, reported as such.
            EXPECT_EQ(r.exit_code, 1) << r.describe();
            EXPECT_EQ(r.stderr_text.rfind("tavo: --: ", 0), 0u) << r.describe();
            continue;
        }
        ASSERT_TRUE(r.waiting) << r.describe();
        EXPECT_EQ(r.stderr_text, "") << r.describe();
        EXPECT_EQ(r.real_row(0).substr(0, c.first_row.size()), c.first_row) << r.describe();
        EXPECT_EQ(r.real_row(24).substr(0, c.title.size()), c.title) << r.describe();
    }
}

// "-" with standard input on the console is as no name: the file selector opens.
TEST(OptionRuns, DashWithTheConsoleAsInputOpensTheSelector) {
    scenario s;
    s.machine.files = {{"C:\\MEMO.TXT", "memo\r\n"}};
    s.argv = {"TAVO", "-"};
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(r.stderr_text, "") << r.describe();
    EXPECT_NE(screen_of(r).find("MEMO    .TXT"), std::string::npos) << r.describe();
    EXPECT_EQ(r.real_row(0).find("memo"), std::string::npos) << r.describe();
}

TEST(OptionRuns, WidthCutsTheShownLines) {
    scenario s;
    s.machine.files = {{"C:\\MEMO.TXT", std::string(60, 'x') + "\r\n"}};
    s.argv = {"TAVO", "-W40", "MEMO.TXT"};
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(r.real_row(0), std::string(40, 'x')) << r.describe();
    EXPECT_EQ(r.real_row(1).substr(0, 21), std::string(20, 'x') + "\x19") << r.describe();
}

}  // namespace
