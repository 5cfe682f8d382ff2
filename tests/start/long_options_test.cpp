// The long words --help and --version, as users expect of every command-line
// tool, in whole runs on the emulated PC; and the words beginning with "--"
// that stay unknown options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/ending_runs.h"
#include "platform/pc/pc_machine.h"

namespace {

struct long_case {
    const char* what;
    ending_run run;
    std::string stdout_text;
};

const long_case long_cases[] = {
    {"--help prints the usage text", {nullptr, false, {"--help"}, usage_part::english, ""}, ""},
    {"--help under DOS/V prints the Japanese usage text",
     {nullptr, true, {"--help"}, usage_part::japanese, ""},
     ""},
    {"--version prints the name and version on standard output",
     {nullptr, false, {"--version"}, usage_part::none, ""},
     "tavo 1.04a\r\n"},
    {"the same under DOS/V",
     {nullptr, true, {"--version"}, usage_part::none, ""},
     "tavo 1.04a\r\n"},
    // A file before the word is never shown; a bad option after it is never read.
    {"--help after a file name and an option, before a bad option",
     {nullptr, false, {"MEMO.TXT", "-T4", "--help", "-Z"}, usage_part::english, ""},
     ""},
    {"--version after a file name, before a bad option",
     {nullptr, false, {"MEMO.TXT", "--version", "-Z"}, usage_part::none, ""},
     "tavo 1.04a\r\n"},
    // TAVO is read first and keeps its one-letter words.
    {"TAVO's options come first",
     {"-T4", false, {"--version"}, usage_part::none, ""},
     "tavo 1.04a\r\n"},
    {"--help in TAVO is an unknown option",
     {"--help",
      false,
      {"MEMO.TXT"},
      usage_part::none,
      "You can not write the option : \"--\" in %TAVO%\r\n"},
     ""},
    {"--version in TAVO is an unknown option",
     {"--version",
      false,
      {"--version"},
      usage_part::none,
      "You can not write the option : \"--\" in %TAVO%\r\n"},
     ""},
    // Only the two whole words, spelt exactly so, are known.
    {"another long word",
     {nullptr, false, {"--verbose"}, usage_part::none, "Bad Option :\"-\"\r\n"},
     ""},
    {"--HELP in capitals",
     {nullptr, false, {"--HELP"}, usage_part::none, "Bad Option :\"-\"\r\n"},
     ""},
    {"--help with more after it",
     {nullptr, false, {"--help=all"}, usage_part::none, "Bad Option :\"-\"\r\n"},
     ""},
    {"--versions", {nullptr, false, {"--versions"}, usage_part::none, "Bad Option :\"-\"\r\n"}, ""},
    {"/-help with the switch character",
     {nullptr, false, {"/-help"}, usage_part::none, "Bad Option :\"-\"\r\n"},
     ""},
};

// The last line that the case prints, as the screen shows it.
std::string last_row_of(const long_case& c) {
    if (!c.stdout_text.empty()) return "tavo 1.04a";
    const std::string& message = c.run.message;
    if (!message.empty()) return message.substr(0, message.size() - 2);
    if (c.run.usage == usage_part::japanese) return "    \x97\xE1 set tavo4tab=c h cpp awk";
    return "          example : set tavo4tab=c h cpp awk";
}

// Each run ends at once with exit code 0, keeping its text on the screen (the
// cells found at start are not put back over it) and showing no file.
TEST(LongOptions, EndTheRunWithTheirTextOrAreUnknown) {
    for (const long_case& c : long_cases) {
        SCOPED_TRACE(c.what);
        scenario_result r =
            run_ending(ending_scenario(c.run, "memo line\r\n"), c.run, last_row_of(c));
        EXPECT_EQ(r.stdout_text, c.stdout_text);
        EXPECT_TRUE(r.faults.empty()) << r.describe();
        EXPECT_TRUE(r.int15_restored);
        // The file was never drawn.
        for (int row = 0; row < 25; ++row)
            EXPECT_EQ(r.real_row(row).find("memo line"), std::string::npos) << r.describe();
    }
}

}  // namespace
