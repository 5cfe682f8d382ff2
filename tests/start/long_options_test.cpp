// The long words --help and --version, as users expect of every command-line
// tool, in whole runs on the emulated PC; and the words beginning with "--"
// that stay unknown options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/scenario.h"
#include "platform/pc/pc_machine.h"
#include "start/usage.h"

namespace {

// The usage text exactly as standard error delivers it on a machine with or
// without DOS/V.
std::string usage_as_printed(bool dosv) {
    pc_config config;
    config.dosv = dosv;
    pc_start(config);
    print_usage();
    return pc_stderr();
}

enum class usage_part { none, english, japanese };

struct long_case {
    const char* what;
    const char* tavo;  // null: not set
    bool dosv;
    std::vector<std::string> words;  // the command line after the program's name
    usage_part usage;                // the usage text that starts standard error
    std::string more_stderr;         // what follows it on standard error
    std::string stdout_text;
};

const long_case long_cases[] = {
    {"--help prints the usage text", nullptr, false, {"--help"}, usage_part::english, "", ""},
    {"--help under DOS/V prints the Japanese usage text",
     nullptr,
     true,
     {"--help"},
     usage_part::japanese,
     "",
     ""},
    {"--version prints the name and version on standard output",
     nullptr,
     false,
     {"--version"},
     usage_part::none,
     "",
     "tavo 1.04a\r\n"},
    {"the same under DOS/V", nullptr, true, {"--version"}, usage_part::none, "", "tavo 1.04a\r\n"},
    // A file before the word is never shown; a bad option after it is never read.
    {"--help after a file name and an option, before a bad option",
     nullptr,
     false,
     {"MEMO.TXT", "-T4", "--help", "-Z"},
     usage_part::english,
     "",
     ""},
    {"--version after a file name, before a bad option",
     nullptr,
     false,
     {"MEMO.TXT", "--version", "-Z"},
     usage_part::none,
     "",
     "tavo 1.04a\r\n"},
    // TAVO is read first and keeps its one-letter words.
    {"TAVO's options come first",
     "-T4",
     false,
     {"--version"},
     usage_part::none,
     "",
     "tavo 1.04a\r\n"},
    {"--help in TAVO is an unknown option",
     "--help",
     false,
     {"MEMO.TXT"},
     usage_part::none,
     "You can not write the option : \"--\" in %TAVO%\r\n",
     ""},
    {"--version in TAVO is an unknown option",
     "--version",
     false,
     {"--version"},
     usage_part::none,
     "You can not write the option : \"--\" in %TAVO%\r\n",
     ""},
    // Only the two whole words, spelt exactly so, are known.
    {"another long word",
     nullptr,
     false,
     {"--verbose"},
     usage_part::none,
     "Bad Option :\"-\"\r\n",
     ""},
    {"--HELP in capitals",
     nullptr,
     false,
     {"--HELP"},
     usage_part::none,
     "Bad Option :\"-\"\r\n",
     ""},
    {"--help with more after it",
     nullptr,
     false,
     {"--help=all"},
     usage_part::none,
     "Bad Option :\"-\"\r\n",
     ""},
    {"--versions", nullptr, false, {"--versions"}, usage_part::none, "Bad Option :\"-\"\r\n", ""},
    {"a bare --",
     nullptr,
     false,
     {"--", "MEMO.TXT"},
     usage_part::none,
     "Bad Option :\"-\"\r\n",
     ""},
    {"/-help with the switch character",
     nullptr,
     false,
     {"/-help"},
     usage_part::none,
     "Bad Option :\"-\"\r\n",
     ""},
};

// The last line that the case prints, as the screen shows it (the rest of
// the row keeps what was there).
std::string last_row_of(const long_case& c) {
    if (!c.stdout_text.empty()) return "tavo 1.04a";
    if (!c.more_stderr.empty()) return c.more_stderr.substr(0, c.more_stderr.size() - 2);
    if (c.usage == usage_part::japanese) return "    \x97\xE1 set tavo4tab=c h cpp awk";
    return "          example : set tavo4tab=c h cpp awk";
}

// Each run ends at once with exit code 0, keeping its text on the screen (the
// cells found at start are not put back over it) and showing no file.
TEST(LongOptions, EndTheRunWithTheirTextOrAreUnknown) {
    for (const long_case& c : long_cases) {
        SCOPED_TRACE(c.what);
        std::string expected_stderr = c.more_stderr;
        if (c.usage != usage_part::none)
            expected_stderr = usage_as_printed(c.usage == usage_part::japanese) + expected_stderr;

        scenario s;
        s.machine.dosv = c.dosv;
        s.machine.initial_cells.assign(80 * 25, 0x07 << 8 | '#');
        if (c.tavo != nullptr) s.machine.environment.push_back(std::string("TAVO=") + c.tavo);
        s.machine.files = {{"C:\\MEMO.TXT", "memo line\r\n"}};
        s.argv.insert(s.argv.end(), c.words.begin(), c.words.end());
        scenario_result r = run_scenario(s);
        ASSERT_EQ(r.end, pc_end::exited) << r.describe();
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.stderr_text, expected_stderr);
        EXPECT_EQ(r.stdout_text, c.stdout_text);
        EXPECT_TRUE(r.faults.empty()) << r.describe();
        EXPECT_TRUE(r.int15_restored);

        // The last line printed stays visible on the row above the cursor,
        // and the file was never drawn.
        ASSERT_GT(r.cursor_row, 0) << r.describe();
        const std::string last_row = last_row_of(c);
        EXPECT_EQ(r.real_row(r.cursor_row - 1).substr(0, last_row.size()), last_row)
            << r.describe();
        for (int row = 0; row < 25; ++row)
            EXPECT_EQ(r.real_row(row).find("memo line"), std::string::npos) << r.describe();
    }
}

}  // namespace
