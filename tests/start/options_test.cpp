// Reading the options from TAVO and the command line, on the emulated PC.
#include "start/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/settings.h"
#include "harness/bios_geometry.h"
#include "platform/bios.h"
#include "platform/video.h"
#include "screen/output.h"
#include "screen/video_setup.h"
#include "start/options_fixture.h"
#include "text/file_record.h"

namespace {

// ---- Settings and messages ----------------------------------------------------

struct settings_case {
    const char* what;
    // Null and an empty string are different cases here: null means that the variable does not
    // exist, while the "empty TAVO" row sets it to "" and still expects the command line's -T4 to
    // work.
    const char* tavo;                // the environment variable; null when not set
    std::vector<std::string> words;  // the command line after the program's name
    // A plain function pointer is enough because the lambdas in the table capture nothing. It gets
    // the defaults and changes just what the row is about, so a row also claims that the other
    // settings compared stay as they were.
    void (*expect)(settings_rec&);   // turns the defaults into the settings expected
    std::string stderr_text;         // with LF; the machine writes CR LF
    int result;                      // of read_options: 1 usage printed, 2 an option error
};

// The settings a run starts with on an 80-column screen.
settings_rec start_settings() {
    // Built from the constant and not from the live settings, which the run under test has already
    // changed. The width is set by hand because it follows the screen: on 80 columns even -W100
    // leaves it at 80.
    settings_rec s = DEFAULT_SETTINGS;
    s.window_width = 80;
    return s;
}

// Serves rows whose words have no effect, and also rows where a later word takes back an earlier
// one. In {"-T4", "-T0"} the first word changes the tab size, so the row passes only if -T0
// restores the default.
void unchanged(settings_rec&) {}

// A message that holds a NUL byte, taken whole.
template <size_t N>
std::string with_nul(const char (&text)[N]) {
    // N counts the literal's closing zero, hence N - 1. Building the string from a plain pointer
    // would stop at the first NUL, and the expected text for "/" would end right after the opening
    // quote.
    return std::string(text, N - 1);
}

// Every colour setting AND F7h, as -I leaves them from the defaults.
void darkened(settings_rec& s) {
    // Bit 3 of an attribute byte is the brightness of the foreground, so 0Fh becomes 07h and 1Fh
    // becomes 17h, with the background left as it was. The list holds the same ten colours that
    // expect_settings compares.
    for (uint16_t* colour :
         {&s.text_attr, &s.prompt_attr, &s.status_attr, &s.title_attr, &s.caret_attr, &s.mark_attr,
          &s.frame_attr, &s.entry_attr, &s.drive_attr, &s.select_attr}) {
        *colour &= 0xF7;
    }
}

// TAVO values around the work buffer's 127 characters.
const std::string FULL_TAVO = "-T4" + std::string(120, ' ') + "-W60";
// FULL_TAVO is 3 + 120 + 4 = 127 characters, the longest value that fits. The two extra digits
// make the last word -W6012, and cutting at 127 leaves -W60, so both values must give a width of
// 60 and only this one brings the message.
const std::string LONG_TAVO = FULL_TAVO + "12";

// The table must stay below the two TAVO strings, as it keeps their c_str() pointers and objects
// in one source file are initialised from top to bottom. Numbers too large for a setting stop at
// its limit and do not wrap: -T65536 gives 65535, and -V99999999999 gives INT32_MAX, so a long
// wait cannot turn into the negative value that a bare -V stores.
const settings_case settings_cases[] = {
    // One option, three spellings; the letter in either case.
    {"-T4", nullptr, {"-T4"}, [](settings_rec& s) { s.tab_size = 4; }, "", 0},
    {"/T4", nullptr, {"/T4"}, [](settings_rec& s) { s.tab_size = 4; }, "", 0},
    {"-t4", nullptr, {"-t4"}, [](settings_rec& s) { s.tab_size = 4; }, "", 0},
    {"-T alone is 8", nullptr, {"-T"}, [](settings_rec& s) { s.tab_size = 8; }, "", 0},
    {"-T0 is not given", nullptr, {"-T4", "-T0"}, unchanged, "", 0},
    {"-T digits stop at a letter",
     nullptr,
     {"-T12x3"},
     [](settings_rec& s) { s.tab_size = 12; },
     "",
     0},
    {"-T too large stays large",
     nullptr,
     {"-T65536"},
     [](settings_rec& s) { s.tab_size = 65535; },
     "",
     0},
    // The start line.
    {"-120", nullptr, {"-120"}, [](settings_rec& s) { s.start_line = 120; }, "", 0},
    {"-0", nullptr, {"-120", "-0"}, unchanged, "", 0},
    {"-70000 is beyond 16 bits",
     nullptr,
     {"-70000"},
     [](settings_rec& s) { s.start_line = 70000; },
     "",
     0},
    {"a start line too long for 32 bits",
     nullptr,
     {"-99999999999"},
     [](settings_rec& s) { s.start_line = UINT32_MAX; },
     "",
     0},
    // The three forms of -V.
    {"-V", nullptr, {"-V"}, [](settings_rec& s) { s.scroll_wait = -1; }, "", 0},
    {"-Vx", nullptr, {"-Vx"}, [](settings_rec& s) { s.scroll_wait = -1; }, "", 0},
    {"-V-", nullptr, {"-V", "-V-"}, unchanged, "", 0},
    {"-V0", nullptr, {"-V", "-V0"}, unchanged, "", 0},
    {"-V500", nullptr, {"-V500"}, [](settings_rec& s) { s.scroll_wait = 500; }, "", 0},
    {"-V beyond 16 bits",
     nullptr,
     {"-V100000"},
     [](settings_rec& s) { s.scroll_wait = 100000; },
     "",
     0},
    {"-V beyond 31 bits stays a wait",
     nullptr,
     {"-V99999999999"},
     [](settings_rec& s) { s.scroll_wait = INT32_MAX; },
     "",
     0},
    // The width, on 80 columns.
    {"-W100", nullptr, {"-W100"}, unchanged, "", 0},
    {"-W60", nullptr, {"-W60"}, [](settings_rec& s) { s.window_width = 60; }, "", 0},
    {"-W alone is 80", nullptr, {"-W60", "-W"}, unchanged, "", 0},
    {"-W1 is 2", nullptr, {"-W1"}, [](settings_rec& s) { s.window_width = 2; }, "", 0},
    {"-W0 is 2", nullptr, {"-W0"}, [](settings_rec& s) { s.window_width = 2; }, "", 0},
    // Colours.
    {"-CT1E", nullptr, {"-CT1E"}, [](settings_rec& s) { s.text_attr = 0x1E; }, "", 0},
    {"-ct1e", nullptr, {"-ct1e"}, [](settings_rec& s) { s.text_attr = 0x1E; }, "", 0},
    {"-CZ12", nullptr, {"-CZ12"}, unchanged, "", 0},
    {"bare -C", nullptr, {"-C"}, unchanged, "", 0},
    {"-CT without digits", nullptr, {"-CT"}, [](settings_rec& s) { s.text_attr = 0; }, "", 0},
    {"-C every letter",
     nullptr,
     {"-CT1", "-CP2", "-CL3", "-CN4", "-CC5", "-CE6", "-CF7", "-CU8", "-CD9", "-CSa"},
     [](settings_rec& s) {
         // Every letter gets a value of its own, so two letters storing into each other's field
         // would show up. The last one, "a", also checks a lower-case hexadecimal digit.
         s.text_attr = 1;
         s.prompt_attr = 2;
         s.status_attr = 3;
         s.title_attr = 4;
         s.caret_attr = 5;
         s.mark_attr = 6;
         s.frame_attr = 7;
         s.entry_attr = 8;
         s.drive_attr = 9;
         s.select_attr = 0xA;
     },
     "",
     0},
    {"-C with plus and 0x",
     nullptr,
     {"-CP+0x2a"},
     [](settings_rec& s) { s.prompt_attr = 0x2A; },
     "",
     0},
    {"-C with a minus sign", nullptr, {"-CL-5"}, [](settings_rec& s) { s.status_attr = 0; }, "", 0},
    {"-C keeps an attribute byte",
     nullptr,
     {"-CS8123"},
     [](settings_rec& s) { s.select_attr = 0x23; },
     "",
     0},
    {"-I after -CT1F",
     nullptr,
     {"-CT1F", "-I"},
     [](settings_rec& s) {
         // -I works on the colours as they stand when it is read: 1Fh from the earlier -CT1F AND
         // F7h is 17h. The helper darkens the default text colour, so the text colour has to be
         // set after it.
         darkened(s);
         s.text_attr = 0x17;
     },
     "",
     0},
    {"-CT1F after -I",
     nullptr,
     {"-I", "-CT1F"},
     [](settings_rec& s) {
         // In this order -CT1F replaces the darkened text colour and stays bright, while the other
         // nine colours keep the effect of -I.
         darkened(s);
         s.text_attr = 0x1F;
     },
     "",
     0},
    // What to do without a file.
    {"-S0", nullptr, {"-S0"}, [](settings_rec& s) { s.no_file_mode = 0; }, "", 0},
    {"-S-", nullptr, {"-S-"}, [](settings_rec& s) { s.no_file_mode = 0; }, "", 0},
    {"-S alone", nullptr, {"-S0", "-S"}, unchanged, "", 0},
    {"-S+", nullptr, {"-S0", "-S+"}, unchanged, "", 0},
    {"-S1", nullptr, {"-S0", "-S1"}, unchanged, "", 0},
    {"-S2", nullptr, {"-S2"}, [](settings_rec& s) { s.no_file_mode = 2; }, "", 0},
    {"-S9 is an error and goes on",
     nullptr,
     {"-S2", "-S9", "-T4"},
     [](settings_rec& s) {
         // The refused -S9 leaves the 2 from the word before it, and -T4 behind it still counts.
         // Unlike an unknown letter, this error gives result 0.
         s.no_file_mode = 2;
         s.tab_size = 4;
     },
     "Option -S Error\n",
     0},
    // -R toggles.
    {"-R", nullptr, {"-R"}, [](settings_rec& s) { s.raw_controls = 1; }, "", 0},
    {"-R twice", nullptr, {"-r", "/R"}, unchanged, "", 0},
    // -A asks for colours; -A- takes back what TAVO asked for.
    {"-A", nullptr, {"-a"}, [](settings_rec& s) { s.show_colours = 1; }, "", 0},
    {"-A twice stays on", nullptr, {"-A", "/A"}, [](settings_rec& s) { s.show_colours = 1; }, "", 0},
    {"TAVO -A, taken back by -A-", "-A", {"-A-"}, unchanged, "", 0},
    {"TAVO -A", "-T4 -A", {}, [](settings_rec& s) {
         s.tab_size = 4;
         s.show_colours = 1;
     }, "", 0},
    // Errors on the command line end the run at once.
    {"unknown letter",
     nullptr,
     {"-T4", "-Z", "-W60"},
     [](settings_rec& s) { s.tab_size = 4; },
     "Bad Option :\"Z\"\n",
     2},
    {"unknown letter keeps its case", nullptr, {"/q"}, unchanged, "Bad Option :\"q\"\n", 2},
    {"a bare switch character", nullptr, {"/"}, unchanged, with_nul("Bad Option :\"\0\"\n"), 2},
    // A bare dash is standard input's name, and "--" ends the options.
    {"a bare dash", nullptr, {"-"}, unchanged, "", 0},
    {"-- ends the options",
     nullptr,
     {"-T4", "--", "-T2", "-Z"},
     [](settings_rec& s) { s.tab_size = 4; },
     "",
     0},
    // TAVO comes first and the command line overrides it.
    {"TAVO -T4 and -W", "-T4 -W", {}, [](settings_rec& s) { s.tab_size = 4; }, "", 0},
    {"TAVO split at tabs, CR and LF",
     "\t-T4\r-W60\n-V  \r\n",
     {},
     [](settings_rec& s) {
         // Blanks at the start, between the words and at the end must not produce empty words: the
         // value holds just -T4, -W60 and -V.
         s.tab_size = 4;
         s.window_width = 60;
         s.scroll_wait = -1;
     },
     "",
     0},
    {"command line after TAVO",
     "-T4 -W60",
     {"-T8"},
     [](settings_rec& s) {
         // Only the tab size is overridden. The width of 60 from TAVO stays, since the command
         // line continues from the settings TAVO left and does not start again from the defaults.
         s.tab_size = 8;
         s.window_width = 60;
     },
     "",
     0},
    {"empty TAVO", "", {"-T4"}, [](settings_rec& s) { s.tab_size = 4; }, "", 0},
    {"TAVO with a file name",
     "-T4 README.TXT -W60",
     {"-T8"},
     [](settings_rec& s) { s.tab_size = 4; },
     "You can not write filename in %TAVO%\a\n",
     2},
    {"TAVO with an unknown letter",
     "-T4 -q -W60",
     {},
     [](settings_rec& s) { s.tab_size = 4; },
     "You can not write the option : \"-q\" in %TAVO%\n",
     2},
    {"TAVO with an unknown letter after a slash",
     "/Q",
     {},
     unchanged,
     "You can not write the option : \"-Q\" in %TAVO%\n",
     2},
    {"TAVO with a bare dash",
     "-",
     {},
     unchanged,
     with_nul("You can not write the option : \"-\0\" in %TAVO%\n"),
     2},
    // Longer than the work buffer: the first 127 characters count, the last
    // word cut where they end.
    {"TAVO too long",
     LONG_TAVO.c_str(),
     {},
     [](settings_rec& s) {
         s.tab_size = 4;
         s.window_width = 60;
     },
     "TAVO is too long (127 characters at most)\n",
     0},
    {"TAVO of 127 characters",
     FULL_TAVO.c_str(),
     {},
     [](settings_rec& s) {
         // The boundary itself: 127 characters fit whole, so no message is expected.
         s.tab_size = 4;
         s.window_width = 60;
     },
     "",
     0},
};

// Compares the live settings field by field, so that a failure names the field and one run reports
// all that differ. A setting added to the record needs a line here, or a wrong value in it goes
// unnoticed.
void expect_settings(const settings_rec& expected, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(settings.text_attr, expected.text_attr);
    EXPECT_EQ(settings.prompt_attr, expected.prompt_attr);
    EXPECT_EQ(settings.status_attr, expected.status_attr);
    EXPECT_EQ(settings.title_attr, expected.title_attr);
    EXPECT_EQ(settings.caret_attr, expected.caret_attr);
    EXPECT_EQ(settings.mark_attr, expected.mark_attr);
    EXPECT_EQ(settings.frame_attr, expected.frame_attr);
    EXPECT_EQ(settings.entry_attr, expected.entry_attr);
    EXPECT_EQ(settings.drive_attr, expected.drive_attr);
    EXPECT_EQ(settings.select_attr, expected.select_attr);
    EXPECT_EQ(settings.tab_size, expected.tab_size);
    EXPECT_EQ(settings.scroll_wait, expected.scroll_wait);
    EXPECT_EQ(settings.no_file_mode, expected.no_file_mode);
    EXPECT_EQ(settings.start_line, expected.start_line);
    EXPECT_EQ(settings.raw_controls, expected.raw_controls);
    EXPECT_EQ(settings.window_width, expected.window_width);
    EXPECT_EQ(settings.show_colours, expected.show_colours);
}

TEST(Options, EachWordActsOnTheSettingsWithItsMessages) {
    for (const settings_case& c : settings_cases) {
        SCOPED_TRACE(c.what);
        option_run run = run_options(machine_with_tavo(c.tavo), c.words);
        // The expectation starts from the defaults for every row, so the rows hold only if nothing
        // set by one run is carried into the next.
        settings_rec expected = start_settings();
        c.expect(expected);
        expect_settings(expected, c.what);
        EXPECT_EQ(run.stderr_text, crlf(c.stderr_text));
        EXPECT_EQ(run.result, c.result);
        // The text of an error that ends the run stays on the screen.
        EXPECT_EQ(restore_screen, c.result != 0 ? 0 : 1);
    }
}

// ---- File names ---------------------------------------------------------------

TEST(Options, TheLastFileNameCountsAndOptionsAfterItApply) {
    option_run run = run_options(pc_config{}, {"A.TXT", "-T4", "B.TXT", "-W60"});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.file_name, "B.TXT");
    EXPECT_EQ(settings.tab_size, 4);
    EXPECT_EQ(settings.window_width, 60);

    // A second run without a name must report that there is none, and not hand back B.TXT from the
    // run before.
    run = run_options(pc_config{}, {"-T4"});
    EXPECT_TRUE(run.no_file_name);
}

// ---- Titles -------------------------------------------------------------------

struct title_case {
    const char* what;
    uint16_t columns;
    std::string title;     // the argument of -N
    std::string expected;  // the file record's title afterwards; "" for none
    // False unless a row says otherwise. Only the double-byte row needs DOS/V, where the two bytes
    // of a character count as one unit.
    bool dosv = false;
};

// Each character is the two bytes 82h A0h in code page 932, so 36 of them make 72 bytes, just over
// the 70 allowed on 80 columns.
std::string kana(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\x82\xa0";
    return text;
}

// The limit is the columns less 10, dots included: 70 bytes on 80 columns, so 71 bytes become 67
// and three dots; on 40 columns it is 27 and three dots. For the kana, 67 bytes would split the
// 34th character, so 33 characters (66 bytes) are kept and the result is 69 bytes long.
const title_case title_cases[] = {
    {"a short title", 80, "Notes", "Notes"},
    {"exactly columns - 10 bytes", 80, std::string(70, 'a'), std::string(70, 'a')},
    {"one byte more", 80, std::string(71, 'a'), std::string(67, 'a') + "..."},
    {"on 40 columns", 40, std::string(40, 'b'), std::string(27, 'b') + "..."},
    {"no double-byte character is cut for the dots", 80, kana(36), kana(33) + "...", true},
};

TEST(Options, TitleIsTheArgumentCutToTheScreenWithDots) {
    for (const title_case& c : title_cases) {
        SCOPED_TRACE(c.what);
        pc_config config;
        config.columns = c.columns;
        config.dosv = c.dosv;
        // BIOS mode 1 is a 40-column text mode, so the mode has to agree with the column count set
        // above.
        if (c.columns == 40) config.video_mode = 1;
        option_run run = run_options(config, {"-N" + c.title});
        // Must be an ASSERT: building a std::string from a null pointer on the next line is
        // undefined, so the test has to stop here.
        ASSERT_NE(run.file.title, nullptr);
        EXPECT_EQ(std::string(run.file.title), c.expected);
        EXPECT_EQ(run.stderr_text, "");
    }
}

TEST(Options, EmptyTitleIsReportedAndTheRunGoesOn) {
    option_run run = run_options(pc_config{}, {"-N", "-T4"});
    EXPECT_EQ(run.file.title, nullptr);
    EXPECT_EQ(run.stderr_text, crlf("Option \"-N\" Error : No title string.\n"));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(settings.tab_size, 4);
    EXPECT_EQ(restore_screen, 1);
}

TEST(Options, TitleFromTavoOutlivesTheReading) {
    // The tab ends the title's word, as in any TAVO value. The title is looked at after the
    // reading has returned, so it must not point into a buffer that is gone or reused by then.
    option_run run = run_options(machine_with_tavo("-NFrom\tTAVO"), {});
    ASSERT_NE(run.file.title, nullptr);
    EXPECT_STREQ(run.file.title, "From");
}

// ---- Backgrounds and the palette ------------------------------------------------

struct dac_colour {
    uint8_t red, green, blue;
    bool operator==(const dac_colour&) const = default;
};

// The VGA DAC takes the entry number once and then hands out red, green and blue on successive
// reads of the same port. The three reads must therefore stay in this order and all be made.
dac_colour read_dac(uint8_t entry) {
    write_port(PORT_DAC_READ_INDEX, entry);
    dac_colour c;
    c.red = read_port(PORT_DAC_DATA);
    c.green = read_port(PORT_DAC_DATA);
    c.blue = read_port(PORT_DAC_DATA);
    return c;
}

struct background_case {
    const char* what;
    bool dosv;
    std::string word;
    // With -1 no entry matches in the test's loop, so all three entries read must keep their
    // colours and the row's colour is not used.
    int entry;                   // the DAC entry that changes; -1 none
    dac_colour colour;           // its new colour
    uint16_t text, caret, mark;  // the three colours afterwards
};

// The number is the strength of the colour, 20 when left out: blue alone for B, all three parts
// alike for G. Without DOS/V the capital letters recolour entry 0 and the attributes stay. Under
// DOS/V the rows recolour entry 1 or 8 instead, and that number becomes the background half of the
// attributes, 0Fh turning into 1Fh or 8Fh.
const background_case background_cases[] = {
    {"-B without DOS/V", false, "-B", 0, {0, 0, 20}, 0x0F, 0x0D, 0x0E},
    {"-B40 without DOS/V", false, "-B40", 0, {0, 0, 40}, 0x0F, 0x0D, 0x0E},
    {"-G without DOS/V", false, "-G", 0, {20, 20, 20}, 0x0F, 0x0D, 0x0E},
    {"-b without DOS/V does nothing", false, "-b", -1, {}, 0x0F, 0x0D, 0x0E},
    {"-g7 without DOS/V does nothing", false, "-g7", -1, {}, 0x0F, 0x0D, 0x0E},
    {"-B under DOS/V", true, "-B", 1, {0, 0, 20}, 0x1F, 0x1D, 0x1E},
    {"-b33 under DOS/V", true, "-b33", 1, {0, 0, 33}, 0x1F, 0x1D, 0x1E},
    {"-g30 under DOS/V", true, "-g30", 8, {30, 30, 30}, 0x8F, 0x8D, 0x8E},
};

TEST(Options, BackgroundsByLetterCaseAndDisplayMode) {
    for (const background_case& c : background_cases) {
        SCOPED_TRACE(c.what);
        pc_config config;
        config.dosv = c.dosv;
        // The machine is started separately from the reading of the words, because the palette has
        // to be read in between to know what it held before the option.
        start_options_machine(config);
        dac_colour before[3] = {read_dac(0), read_dac(1), read_dac(8)};
        option_run run = read_words({c.word});
        EXPECT_EQ(run.result, 0);
        // Same entries in the same order as in the array before, since both are indexed by i.
        const uint8_t entries[3] = {0, 1, 8};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(entries[i]);
            dac_colour expected = entries[i] == c.entry ? c.colour : before[i];
            EXPECT_EQ(read_dac(entries[i]), expected);
        }
        EXPECT_EQ(settings.text_attr, c.text);
        EXPECT_EQ(settings.caret_attr, c.caret);
        EXPECT_EQ(settings.mark_attr, c.mark);
        // The status colour stands for those that must not take the new background: only text,
        // caret and mark do.
        EXPECT_EQ(settings.status_attr, 0x0F);
    }
}

// ---- Video mode -----------------------------------------------------------------

struct mode_case {
    const char* what;
    bool dosv;
    std::string word;
    // The digits of -X are hexadecimal, as -X12 gives 12h and -X1a gives 1Ah. This value and the
    // next differ where the BIOS refuses the mode: -Xw without DOS/V leaves 70h here and 03h in
    // the machine.
    uint8_t mode;          // program_mode afterwards
    uint8_t machine_mode;  // the mode the BIOS then reports
};

// Mode 70h is DOS/V's; a plain VGA BIOS ignores it, as it ignores modes it
// does not know, and the pager's mode stays what the option chose.
const mode_case mode_cases[] = {
    {"-X3", false, "-X3", 0x03, 0x03},
    {"-X12", false, "-X12", 0x12, 0x12},
    {"-X80", true, "-X80", 0x70, 0x70},
    {"-X0", true, "-X0", 0x70, 0x70},
    {"-X", true, "-X", 0x70, 0x70},
    {"-XW", true, "-XW", 0x70, 0x70},
    {"-Xw without DOS/V", false, "-Xw", 0x70, 0x03},
    {"-XS", true, "-XS", 0x03, 0x03},
    {"-Xs", false, "-Xs", 0x03, 0x03},
    {"-Xl without DOS/V", false, "-Xl", 0x03, 0x03},
    {"-Xq", true, "-Xq", 0x70, 0x70},
    {"-X7", false, "-X7", 0x07, 0x07},
    {"-X1a", false, "-X1a", 0x1A, 0x03},
    {"-X10003", true, "-X10003", 0x70, 0x70},
};

TEST(Options, VideoModeIsSetAndTheScreenSizeReadBack) {
    for (const mode_case& c : mode_cases) {
        SCOPED_TRACE(c.what);
        start_options_machine(machine_with_dosv_rows(c.dosv));
        // -W60 comes first on purpose. The width is expected to equal the screen's columns
        // afterwards, which shows that setting a mode replaces a narrower width given before it.
        option_run run = read_words({"-W60", c.word});
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(program_mode, c.mode);
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
        // would take the commas inside them as separating macro arguments.
        EXPECT_EQ(reported_geometry(), (bios_geometry{c.machine_mode, screen_cols, screen_rows}));
        EXPECT_EQ(settings.window_width, screen_cols);
    }
}

TEST(Options, LargeScreenUnderDosV) {
    pc_config config;
    config.dosv = true;
    config.dosv_rows = 33;
    start_options_machine(config);
    read_words({"-W60", "-XL"});
    EXPECT_EQ(program_mode, 3);
    EXPECT_EQ(screen_rows, 33);
    EXPECT_EQ(screen_cols, 80);
    EXPECT_EQ(settings.window_width, 80);

    // -XS keeps the ordinary row count.
    start_options_machine(config);
    // The machine again offers 33 rows, so the 25 comes from the option and not from a display
    // that lacks the larger screen.
    read_words({"-XS"});
    EXPECT_EQ(screen_rows, 25);
}

// ---- Raw control characters -------------------------------------------------------

TEST(Options, RawControlsShowEveryCodeInTheTextColour) {
    // One -R switches the setting on and two switch it off again, yet the glyph table must come
    // out the same both times. The vectors are spelled out because auto cannot deduce a type from
    // nested braces.
    for (const auto& words :
         {std::vector<std::string>{"-CT1E", "-R"}, std::vector<std::string>{"-CT1E", "-R", "-R"}}) {
        start_options_machine(pc_config{});
        read_words(words);
        // Two words mean a single -R, three mean that it was toggled back.
        EXPECT_EQ(settings.raw_controls, words.size() == 2 ? 1 : 0);
        for (int code = 0; code < 32; ++code) {
            SCOPED_TRACE(code);
            EXPECT_EQ(glyph_table[code].glyph, code);
            // 1Eh is the colour from -CT1E, so the control characters follow the chosen text
            // colour and not the default one.
            EXPECT_EQ(glyph_table[code].attr, 0x1E);
        }
    }
}

}  // namespace
