// The commands that run outside programs or open another file: v (the
// editor from TAVOEDIT, which ends the pager), ! (a command and back) and E
// (another file), on the emulated PC; and the expansion of the editor
// template, quoting for a POSIX shell included.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dialogs/outside_programs.h"
#include "harness/scenario.h"
#include "harness/scratch_directory.h"

namespace {

// ---- The editor template ---------------------------------------------------------

struct expansion_case {
    const char* editor_template;
    const char* name;
    line_number top_line;
    name_quoting quoting;
    const char* expected;  // null: does not fit
    uint16_t capacity = 65;
};

const std::string NAME_OF_61 = std::string(57, 'N') + ".TXT";
const std::string NAME_OF_62 = std::string(58, 'N') + ".TXT";
const std::string VI_NAME_OF_61 = "vi " + NAME_OF_61;

const expansion_case expansion_cases[] = {
    {"vi %s +%d", "MEMO.TXT", 100, name_quoting::none, "vi MEMO.TXT +111"},
    {"vi", "MEMO.TXT", 100, name_quoting::none, "vi MEMO.TXT"},
    {"vi %x %s", "MEMO.TXT", 100, name_quoting::none, "vi  MEMO.TXT"},
    {"vi %%s", "MEMO.TXT", 100, name_quoting::none, "vi s MEMO.TXT"},
    {"ed %S:%D:%T:%B", "MEMO.TXT", 100, name_quoting::none, "ed MEMO.TXT:111:100:123"},
    {"ed +%t %s %", "MEMO.TXT", 7, name_quoting::none, "ed +7 MEMO.TXT "},
    {"ed %", "MEMO.TXT", 7, name_quoting::none, "ed  MEMO.TXT"},
    {"ed +%t", "MEMO.TXT", 4000000000u, name_quoting::none, "ed +4000000000 MEMO.TXT"},
    {"ed %d", "A.TXT", 4000000000u, name_quoting::none, "ed 4000000011 A.TXT"},
    // DOS names pass as they stand, backslashes and all.
    {"vi %s", "C:\\DOCS\\A$B.TXT", 1, name_quoting::none, "vi C:\\DOCS\\A$B.TXT"},
    // A POSIX shell gets plain names as they are and every other one quoted.
    {"vi %s", "dir/a-b_c.d+e,f:g@h%i", 1, name_quoting::shell, "vi dir/a-b_c.d+e,f:g@h%i"},
    {"vi %s", "my file.txt", 1, name_quoting::shell, "vi 'my file.txt'"},
    {"vi %s", "x;rm -rf ~", 1, name_quoting::shell, "vi 'x;rm -rf ~'"},
    {"vi %s", "$(reboot)`id`", 1, name_quoting::shell, "vi '$(reboot)`id`'"},
    {"vi %s", "it's", 1, name_quoting::shell, "vi 'it'\\''s'"},
    {"vi", "a\"b\\c", 1, name_quoting::shell, "vi 'a\"b\\c'"},
    {"vi %s", "\x82\xA0.txt", 1, name_quoting::shell, "vi '\x82\xA0.txt'"},
    {"vi %s", "-c", 1, name_quoting::shell, "vi ./-c"},
    {"vi %s", "-c x", 1, name_quoting::shell, "vi './-c x'"},
    {"vi %s %s", "a b", 1, name_quoting::shell, "vi 'a b' 'a b'"},
    // The field holds 64 bytes: "vi " and a name of 61 fit, one more does not.
    {"vi %s", NAME_OF_61.c_str(), 1, name_quoting::none, VI_NAME_OF_61.c_str(), 65},
    {"vi %s", NAME_OF_62.c_str(), 1, name_quoting::none, nullptr, 65},
    {"vi %s +%d", "A.TXT", 1, name_quoting::none, nullptr, 12},
    {"vi %s +%d", "A.TXT", 1, name_quoting::none, "vi A.TXT +12", 13},
    {"vi %s", "a b", 1, name_quoting::shell, nullptr, 8},
};

TEST(editor_template, expands) {
    for (const expansion_case& c : expansion_cases) {
        SCOPED_TRACE(c.editor_template + std::string(" / ") + c.name);
        char out[100];
        std::memset(out, 'x', sizeof out);
        int16_t length = expand_editor_command(
            c.editor_template, c.name, window_row_numbers(c.top_line, 23), c.quoting, out,
            c.capacity);
        if (c.expected == nullptr) {
            EXPECT_EQ(length, -1);
            EXPECT_EQ(out[0], 0);
        } else {
            EXPECT_EQ(length, static_cast<int16_t>(std::strlen(c.expected)));
            EXPECT_EQ(std::string(out), c.expected);
        }
        // Nothing is ever written past the buffer.
        EXPECT_EQ(out[c.capacity], 'x');
    }
}

// A template that quotes %s itself keeps a hostile name one word: the name
// is put in as the template's quotes need it, and a real shell, running the
// command, hands the editor the name and runs nothing else. Each name would
// run "touch X" if it were put in bare.
struct quoted_template_case {
    const char* editor_template;  // "show" is the editor: it writes its arguments to "seen"
    const char* name;
    const char* expected;  // the command
    const char* seen;      // the editor's arguments, each in brackets
};

const quoted_template_case quoted_template_cases[] = {
    {"show %s", "zz\ntouch X\n.txt", "show 'zz\ntouch X\n.txt'", "[zz\ntouch X\n.txt]"},
    {"show %s", "yy;touch X;.txt", "show 'yy;touch X;.txt'", "[yy;touch X;.txt]"},
    {"show %s", "xx$(touch X).txt", "show 'xx$(touch X).txt'", "[xx$(touch X).txt]"},
    {"show '%s'", "a;$(touch X)", "show 'a;$(touch X)'", "[a;$(touch X)]"},
    {"show '%s'", "it's;touch X", "show 'it'\\''s;touch X'", "[it's;touch X]"},
    {"show '+%d' '%s'", "memo.txt", "show '+12' 'memo.txt'", "[+12][memo.txt]"},
    {"show \"%s\"", "xx$(touch X)`touch X`", "show \"\"'xx$(touch X)`touch X`'\"\"",
     "[xx$(touch X)`touch X`]"},
    {"show \"%s\"", "a\"b;touch X", "show \"\"'a\"b;touch X'\"\"", "[a\"b;touch X]"},
    {"show \"%s\"", "it's", "show \"\"'it'\\''s'\"\"", "[it's]"},
    {"show \"%s\"", "memo.txt", "show \"memo.txt\"", "[memo.txt]"},
    {"show \"dir/%s\"", "a b", "show \"dir/\"'a b'\"\"", "[dir/a b]"},
    {"show %s '%s' \"%s\"", "a;touch X", "show 'a;touch X' 'a;touch X' \"\"'a;touch X'\"\"",
     "[a;touch X][a;touch X][a;touch X]"},
    // Quotes the template escapes are no quotes, and a backslash before %s
    // is a backslash of the text.
    {"show \\'%s", "a;touch X", "show \\''a;touch X'", "['a;touch X]"},
    {"show \\%s", "a;touch X", "show \\\\'a;touch X'", "[\\a;touch X]"},
    {"show \"\\%s\"", "a;touch X", "show \"\\\\\"'a;touch X'\"\"", "[\\a;touch X]"},
    // Without %s the name goes after the template, where it ends.
    {"show '-x'", "a;touch X", "show '-x' 'a;touch X'", "[-x][a;touch X]"},
    {"show -n", "-a;b", "show -n './-a;b'", "[-n][./-a;b]"},
};

// Runs a command line with /bin/sh -c in `directory`, the directory first
// on PATH; false when the shell did not end with 0.
bool run_in_shell(const std::string& directory, const std::string& command) {
    pid_t child = fork();
    if (child == 0) {
        if (chdir(directory.c_str()) != 0) _exit(126);
        std::string path = directory + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/bin");
        setenv("PATH", path.c_str(), 1);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(editor_template, a_quoted_placeholder_keeps_the_name_one_word) {
    scratch_directory directory;
    std::string show = directory.write(
        "show", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > seen\n");
    ASSERT_EQ(chmod(show.c_str(), 0755), 0);
    for (const quoted_template_case& c : quoted_template_cases) {
        SCOPED_TRACE(c.editor_template + std::string(" / ") + c.name);
        char out[200];
        int16_t length = expand_editor_command(c.editor_template, c.name,
                                               window_row_numbers(1, 23), name_quoting::shell,
                                               out, sizeof out);
        ASSERT_GT(length, 0);
        EXPECT_EQ(std::string(out), c.expected);
        std::remove(directory.file("seen").c_str());
        EXPECT_TRUE(run_in_shell(directory.path(), out));
        EXPECT_EQ(file_text(directory.file("seen")), c.seen);
        EXPECT_FALSE(std::filesystem::exists(directory.file("X")));
    }
}

// The machine's editor command stands as the user wrote it, its '%' too;
// the line and the quoted name follow as " +%d %s" gives them.
TEST(editor_template, machine_editor_takes_the_line_and_the_name) {
    struct machine_editor_case {
        const char* editor;
        const char* name;
        uint16_t capacity;
        const char* expected;  // null: does not fit
    };
    const machine_editor_case cases[] = {
        {"vi", "memo.txt", 65, "vi +111 memo.txt"},
        {"emacs -nw", "my file", 65, "emacs -nw +111 'my file'"},
        {"ed %s", "a", 65, "ed %s +111 a"},
        {"vi", "memo.txt", 17, "vi +111 memo.txt"},
        {"vi", "memo.txt", 16, nullptr},
        {"vi", "a", 2, nullptr},
    };
    for (const machine_editor_case& c : cases) {
        SCOPED_TRACE(std::string(c.editor) + " / " + std::to_string(c.capacity));
        char out[100];
        std::memset(out, 'x', sizeof out);
        int16_t length = expand_machine_editor_command(
            c.editor, c.name, window_row_numbers(100, 23), name_quoting::shell, out, c.capacity);
        if (c.expected == nullptr) {
            EXPECT_EQ(length, -1);
            EXPECT_EQ(out[0], 0);
        } else {
            EXPECT_EQ(std::string(out), c.expected);
            EXPECT_EQ(length, static_cast<int16_t>(std::strlen(c.expected)));
        }
        EXPECT_EQ(out[c.capacity], 'x');
    }
}

// ---- Machines and keys --------------------------------------------------------------

constexpr const char* COMSPEC = "C:\\COMMAND.COM";

// The user's screen before the pager starts.
const std::vector<std::string> USER_SCREEN = {"C:\\>tavo memo.txt", "user's row 1"};

std::string numbered_lines(const char* word, int count) {
    std::string data;
    for (int i = 1; i <= count; i++) data += std::string(word) + " " + std::to_string(i) + "\n";
    return data;
}

// MEMO.TXT of 200 lines shown on a 25-row screen: 23 text rows.
scenario memo(const char* editor_template = "vi %s +%d", bool dosv = false) {
    scenario s;
    s.machine.dosv = dosv;
    s.machine.initial_rows = USER_SCREEN;
    s.machine.cursor_row = 2;
    s.machine.files.push_back({"C:\\MEMO.TXT", numbered_lines("memo", 200)});
    s.machine.files.push_back({"C:\\OTHER.TXT", numbered_lines("other", 50)});
    s.machine.files.push_back({"C:\\NOTES\\A.DOC", "note a\n"});
    s.machine.files.push_back({"C:\\NOTES\\B.TXT", "note b\n"});
    if (editor_template != nullptr)
        s.machine.environment.push_back(std::string("TAVOEDIT=") + editor_template);
    s.argv = {"TAVO", "MEMO.TXT"};
    return s;
}

// Time for a command to run out before the next key comes.
constexpr uint64_t COMMAND_RUN_US = 1000000;

// Types ! and the command line, leaves the command time to run out, and
// presses the key that returns to the pager.
typist run_command(typist keys, std::string_view command_line) {
    keys.type("!").type(command_line).type("\r").pause(COMMAND_RUN_US).type(" ");
    return keys;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> window_rows(const scenario_result& r) {
    return std::vector<std::string>(r.rows.begin(), r.rows.begin() + 23);
}

// What the command does when it runs: write some output, switch DOS/V.
pc_command_effect command_effect(std::string output, int switch_dosv = -1,
                                 uint32_t run_us = 200000) {
    pc_command_effect effect;
    effect.output = std::move(output);
    effect.switch_dosv = switch_dosv;
    effect.run_us = run_us;
    return effect;
}

// ---- v: the editor -------------------------------------------------------------------

// A 24-row screen: 23 text rows, the middle one 11 below the top.
TEST(editor_command, prompts_with_the_expanded_command) {
    scenario s = memo();
    s.machine.rows = 24;
    typist(s).type("#100\r").type("v");
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(trimmed(r.rows[22]), "Call Editor As:vi MEMO.TXT +111");
    EXPECT_TRUE(r.commands_run.empty());
}

// The editor counts the file's lines: with lines of 100 characters each
// takes two rows of 80 columns, so stored line 99 at the top is the file's
// line 50, the middle row (stored line 110) is in line 55 and the row after
// the window (122) in line 61.
TEST(editor_command, numbers_the_files_lines_not_the_rows) {
    scenario s = memo("ed %s %d:%t:%b");
    s.machine.rows = 24;
    std::string wide_lines;
    for (int i = 1; i <= 200; i++) {
        std::string line = "line " + std::to_string(i);
        wide_lines += line + std::string(100 - line.size(), '.') + "\n";
    }
    s.machine.files[0].data = wide_lines;
    typist(s).type("#99\r").type("v");
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(trimmed(r.rows[0]).substr(0, 8), "line 50.");
    EXPECT_EQ(trimmed(r.rows[22]), "Call Editor As:ed MEMO.TXT 55:50:61");
}

// %d, %t and %b stay within the file: a row of the window below the text's
// end (a short file, the end in view) counts as the file's last line. The
// window has 24 rows: the middle one is 12 below the top.
TEST(editor_command, line_numbers_stay_within_the_file) {
    struct lines_case {
        const char* what;
        std::string data;
        const char* moves;     // keys before v
        const char* numbers;   // %d:%t:%b
    };
    std::string long_line(300, 'x');
    std::string wide_lines;
    for (int i = 1; i <= 30; i++) wide_lines += std::string(99, 'w') + "\n";
    const lines_case cases[] = {
        {"an empty file", "", "", "1:1:1"},
        {"one line", "one\n", "", "1:1:1"},
        {"one line without its end", "one", "", "1:1:1"},
        {"one line of four rows", long_line + "\n", "", "1:1:1"},
        {"five lines", numbered_lines("short", 5), "", "5:1:5"},
        {"fifteen lines", numbered_lines("short", 15), "", "13:1:15"},
        {"a long file at its top", numbered_lines("long", 200), "", "13:1:25"},
        {"a long file further down", numbered_lines("long", 200), "#100\r", "112:100:124"},
        {"a long file at its end", numbered_lines("long", 200), "G", "190:178:200"},
        {"two rows a line, at the end", wide_lines, "G", "25:19:30"},
    };
    for (const lines_case& c : cases) {
        SCOPED_TRACE(c.what);
        scenario s = memo("ed %s %d:%t:%b");
        s.machine.files[0].data = c.data;
        typist(s).type(c.moves).type("v");
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        EXPECT_EQ(trimmed(r.rows[23]), std::string("Call Editor As:ed MEMO.TXT ") + c.numbers);
    }
}

// After a good start the program ends with 0: the file closed, the store
// and the EMS handle given back, the user's screen restored.
TEST(editor_command, runs_the_editor_and_ends) {
    scenario s = memo();
    s.machine.rows = 24;
    typist(s).type("#100\r").type("v\r");
    scenario_result r = run_scenario(s);
    ASSERT_EQ(r.end, pc_end::exited) << r.describe();
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.commands_run.size(), 1u);
    EXPECT_EQ(r.commands_run[0], std::string(COMSPEC) + " /C vi MEMO.TXT +111");
    EXPECT_EQ(r.real_row(0), USER_SCREEN[0]);
    EXPECT_EQ(r.real_row(1), USER_SCREEN[1]);
    EXPECT_EQ(r.cursor_shape, 0x0607);
    EXPECT_EQ(r.streams_open, 0u);
    EXPECT_EQ(r.ems_handles_open, 0u);
    EXPECT_EQ(r.dos_blocks_allocated, 0u);
    EXPECT_TRUE(r.int15_restored);
    EXPECT_TRUE(r.stderr_text.empty()) << r.stderr_text;
    EXPECT_TRUE(r.faults.empty()) << r.describe();
}

// The answer may be edited; the interpreter without COMSPEC is COMMAND.
TEST(editor_command, runs_the_edited_answer) {
    scenario s = memo("vi");
    s.machine.environment = {"TAVOEDIT=vi"};
    typist(s).type("v").press(KEY_BACKSPACE).press(KEY_BACKSPACE).type("XT -R\r");
    scenario_result r = run_scenario(s);
    ASSERT_EQ(r.end, pc_end::exited) << r.describe();
    ASSERT_EQ(r.commands_run.size(), 1u);
    EXPECT_EQ(r.commands_run[0], "COMMAND /C vi MEMO.TXT -R");
}

// Esc, or an answer erased to nothing, runs nothing and the pager goes on.
TEST(editor_command, cancel_runs_nothing) {
    scenario escaped = memo();
    typist(escaped).type("v").press(KEY_ESC).type("j");
    scenario erased = memo("vi");
    typist erase_keys(erased);
    erase_keys.type("v");
    for (int i = 0; i < 11; i++) erase_keys.press(KEY_BACKSPACE);
    erase_keys.type("\rj");
    for (const scenario& s : {escaped, erased}) {
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        EXPECT_TRUE(r.commands_run.empty());
        EXPECT_EQ(trimmed(r.rows[0]).substr(0, 6), "memo 2");
        EXPECT_EQ(trimmed(r.rows[23]).substr(0, 7), "memo 25");
    }
}

// The refusals: standard input, TAVOEDIT not set, a command that does not
// fit the field. Each stays on the status row until a key comes, and that key
// is the next command.
struct refusal_case {
    const char* what;
    bool dosv;
    const char* editor_template;  // null: not set
    bool standard_input;
    std::string message;
};

const std::string LONG_NAME_TEMPLATE = "edit " + std::string(56, 'x') + " %s";

const refusal_case refusal_cases[] = {
    {"standard input", false, "vi %s", true, "You can not edit <STDIN> !"},
    {"standard input, DOS/V", true, "vi %s", true,
     "\x95W\x8F\x80\x93\xFC\x97\xCD\x82\xF0\x83G\x83"
     "f\x83"
     "B\x83"
     "b\x83g\x82\xB7\x82\xE9"
     "\x82\xB1\x82\xC6\x82\xCD\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81"
     "B"},
    {"no TAVOEDIT", false, nullptr, false,
     "Set editor's name into environment-variables : TAVOEDIT !"},
    {"no TAVOEDIT, DOS/V", true, nullptr, false,
     "\x8A\xC2\x8B\xAB\x95\xCF\x90\x94 TAVOEDIT \x82\xC9\x8Eg\x97p\x82\xB7\x82\xE9\x83G\x83"
     "f"
     "\x83"
     "B\x83^\x81[\x96\xBC\x82\xF0\x83Z\x83"
     "b\x83g\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82"
     "\xB3\x82\xA2\x81"
     "B"},
    {"empty TAVOEDIT", false, "", false,
     "Set editor's name into environment-variables : TAVOEDIT !"},
    {"too long", false, LONG_NAME_TEMPLATE.c_str(), false, "Editor command is too long"},
    {"too long, DOS/V", true, LONG_NAME_TEMPLATE.c_str(), false,
     "\x83G\x83"
     "f\x83"
     "B\x83^\x81[\x82\xCC\x83R\x83}\x83\x93\x83h\x82\xAA\x92\xB7\x82\xB7"
     "\x82\xAC\x82\xDC\x82\xB7\x81"
     "B"},
};

TEST(editor_command, refusals_leave_the_key_as_the_next_command) {
    for (const refusal_case& c : refusal_cases) {
        SCOPED_TRACE(c.what);
        scenario s = memo(c.editor_template, c.dosv);
        if (c.standard_input) {
            s.machine.stdin_is_file = true;
            s.machine.stdin_data = numbered_lines("piped", 50);
            s.argv = {"TAVO"};
        }
        scenario shown = s;
        typist(shown).type("v");
        scenario_result waiting = run_scenario(shown);
        ASSERT_TRUE(waiting.waiting) << waiting.describe();
        EXPECT_EQ(trimmed(waiting.rows[24]), " " + c.message);

        scenario dismissed = s;
        typist(dismissed).type("v").type("q");
        scenario_result r = run_scenario(dismissed);
        EXPECT_EQ(r.end, pc_end::exited) << r.describe();
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(r.commands_run.empty());
    }
}

// The pager ends inside the command: the drive and directory that the file
// selector left current stay so.
TEST(editor_command, leaves_the_directory_where_the_user_went) {
    scenario s = memo("vi");
    typist(s).type("E").type("NOTES\r").press(KEY_DOWN).press(KEY_DOWN).type("\r").type("v\r");
    scenario_result r = run_scenario(s);
    ASSERT_EQ(r.end, pc_end::exited) << r.describe();
    ASSERT_EQ(r.commands_run.size(), 1u);
    EXPECT_EQ(r.commands_run[0], std::string(COMSPEC) + " /C vi A.DOC");
    EXPECT_EQ(r.current_directory_c, "NOTES");
}

// ---- !: a command and back ---------------------------------------------------------------

constexpr const char HIT_ANY_KEY[] = "\r\n\r\n*** Hit any key to return to tavo.***\r\n";

TEST(dos_command, runs_and_comes_back_to_the_same_view) {
    scenario before = memo();
    typist(before).type("#57\r");
    scenario_result shown = run_scenario(before);
    ASSERT_TRUE(shown.waiting) << shown.describe();

    scenario s = memo();
    s.machine.command_effects = {command_effect(" Volume in drive C\r\n")};
    run_command(typist(s).type("#57\r"), "dir");
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    ASSERT_EQ(r.commands_run.size(), 1u);
    EXPECT_EQ(r.commands_run[0], std::string(COMSPEC) + " /C dir");
    EXPECT_EQ(r.stderr_text, HIT_ANY_KEY);
    EXPECT_EQ(window_rows(r), window_rows(shown));
    EXPECT_EQ(r.real_rows, r.rows);
    EXPECT_EQ(trimmed(r.rows[24]), trimmed(shown.rows[24]));
    EXPECT_EQ(r.ems_handles_open, 1u);
    EXPECT_TRUE(r.faults.empty()) << r.describe();
}

// Tab in a prompt whose text becomes a command line puts a name in as the
// interpreter needs it: quoted where it is a POSIX shell (here a DOS port of
// one), so that "$(" or a quote in a name is no syntax; as it stands for
// COMMAND.COM; and a name at "New File Name :" is always the name itself.
struct completion_in_prompt_case {
    const char* what;
    bool posix_shell;
    const char* keys;     // after the file is shown
    const char* command;  // what the interpreter was asked to run; null: none
    const char* shown;    // for E: the file shown, on the status row
};

const completion_in_prompt_case completion_in_prompt_cases[] = {
    {"a shell's name with $( is quoted", true, "!type a$\t\r", "type 'A$(ID).TXT'", nullptr},
    {"a quote in it closes and reopens", true, "!type it\t\r", "type 'IT'\\''S.TXT'", nullptr},
    {"a word typed in quotes is read as the name", true, "!type 'it\t\r",
     "type 'IT'\\''S.TXT'", nullptr},
    {"and so is one in double quotes", true, "!type \"x\\$(\t\r", "type 'X$(ID).TXT'", nullptr},
    {"and one with backslashes", true, "!type x\\$\\(\t\r", "type 'X$(ID).TXT'", nullptr},
    {"an operator ends the word before it", true, "!type memo.txt;a$\t\r",
     "type memo.txt;'A$(ID).TXT'", nullptr},
    {"a plain name stays bare", true, "!type oth\t\r", "type OTHER.TXT", nullptr},
    {"the editor's command is a command line", true, "v a$\t\r", "vi MEMO.TXT 'A$(ID).TXT'",
     nullptr},
    {"COMMAND.COM takes the name as it stands", false, "!type a$\t\r", "type A$(ID).TXT",
     nullptr},
    {"New File Name : takes the name itself", true, "Ea$\t\r", nullptr, "A$(ID).TXT"},
    {"and so does it without a shell", false, "Eit\t\r", nullptr, "IT'S.TXT"},
};

TEST(completion, in_a_command_line_and_in_a_file_name) {
    for (const completion_in_prompt_case& c : completion_in_prompt_cases) {
        SCOPED_TRACE(c.what);
        scenario s = memo("vi");
        s.machine.posix_shell_interpreter = c.posix_shell;
        s.machine.files.push_back({"C:\\A$(ID).TXT", "dollar\n"});
        s.machine.files.push_back({"C:\\IT'S.TXT", "quote\n"});
        s.machine.files.push_back({"C:\\X$(ID).TXT", "x\n"});
        typist keys(s);
        keys.type(c.keys);
        if (c.command != nullptr) keys.pause(COMMAND_RUN_US).type(" ");
        scenario_result r = run_scenario(s);
        if (c.command != nullptr) {
            ASSERT_EQ(r.commands_run.size(), 1u) << r.describe();
            EXPECT_EQ(r.commands_run[0], std::string(COMSPEC) + " /C " + c.command);
        } else {
            ASSERT_TRUE(r.waiting) << r.describe();
            EXPECT_TRUE(r.commands_run.empty());
            EXPECT_EQ(r.rows[24].substr(0, std::strlen(c.shown)), c.shown) << r.rows[24];
        }
    }
}

// The command ran on the user's screen: at the end the pager puts back the
// screen it found on its return, which holds the user's rows and what the
// command wrote, and none of the pager's text.
TEST(dos_command, runs_on_the_users_screen) {
    scenario s = memo();
    s.machine.command_effects = {command_effect("command output\r\n")};
    run_command(typist(s), "dir").type("q");
    scenario_result r = run_scenario(s);
    ASSERT_EQ(r.end, pc_end::exited) << r.describe();
    std::string screen;
    for (const std::string& row : r.real_rows) screen += row + "\n";
    EXPECT_TRUE(contains(screen, USER_SCREEN[0])) << screen;
    EXPECT_TRUE(contains(screen, USER_SCREEN[1])) << screen;
    EXPECT_TRUE(contains(screen, "command output")) << screen;
    EXPECT_FALSE(contains(screen, "memo 1")) << screen;
}

// The key that returns is taken; keys typed while the command ran are
// dropped; until the key comes the message waits.
// The command's output waits for one key. What comes before it does not end
// the wait: a key that arrives while the command runs is dropped, and a
// change of the screen's size is no key (the view is laid out again after).
struct output_wait_case {
    const char* what;
    void (*before_the_key)(typist& keys);
};

const output_wait_case output_wait_cases[] = {
    {"a key typed while the command runs", [](typist& keys) { keys.type("j"); }},
    {"a resize while the output waits", [](typist& keys) { keys.pause(1500000).resize(); }},
};

TEST(dos_command, waits_for_one_key) {
    for (const output_wait_case& c : output_wait_cases) {
        SCOPED_TRACE(c.what);
        scenario waiting = memo();
        waiting.machine.command_effects = {command_effect("", -1, 1000000)};
        typist keys(waiting);
        keys.type("!").type("dir\r");
        c.before_the_key(keys);
        scenario_result r = run_scenario(waiting);
        ASSERT_TRUE(r.waiting) << r.describe();
        EXPECT_EQ(r.stderr_text, HIT_ANY_KEY);
        EXPECT_NE(trimmed(r.rows[0]), "memo 1");

        scenario back = waiting;
        typist t(back);
        t.at = 3500000;
        t.type("j");
        scenario_result after = run_scenario(back);
        ASSERT_TRUE(after.waiting) << after.describe();
        EXPECT_EQ(trimmed(after.rows[0]).substr(0, 6), "memo 1");
        EXPECT_EQ(after.keys_buffered, 0u);
    }
}

TEST(dos_command, empty_line_starts_the_interpreter_and_esc_runs_nothing) {
    scenario empty = memo();
    run_command(typist(empty), "");
    scenario_result r = run_scenario(empty);
    ASSERT_TRUE(r.waiting) << r.describe();
    ASSERT_EQ(r.commands_run.size(), 1u);
    EXPECT_EQ(r.commands_run[0], COMSPEC);

    scenario escaped = memo();
    typist(escaped).type("!dir").press(KEY_ESC);
    scenario_result e = run_scenario(escaped);
    ASSERT_TRUE(e.waiting) << e.describe();
    EXPECT_TRUE(e.commands_run.empty());
    EXPECT_TRUE(e.stderr_text.empty());
}

// A failed start of the interpreter. For v the message is in the language
// of the moment, and the error number is the exit status; for ! errors 2, 7
// and 12 print their Japanese message in both modes, and the pager comes
// back after the key all the same. Other numbers have no message.
const std::string DOS_NOT_FOUND =
    "\r\nCOMMAND.COM \x82\xDC\x82\xBD\x82\xCD \x83G\x83"
    "f\x83"
    "B\x83^\x81[\x82\xAA\x8C\xA9\x82"
    "\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1.\r\n";
const std::string DOS_TOO_LONG =
    "\r\n\x83R\x83}\x83\x93\x83h\x83\x89\x83"
    "C\x83\x93\x82\xAA\x92\xB7\x82\xB7\x82\xAC\x82\xDC"
    "\x82\xB7.\r\n";
const std::string DOS_NO_MEMORY =
    "\r\n\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xCC\x8E\xC0\x8Ds\x82\xC9\x95K\x97v\x82\xC8\x8B\xF3"
    "\x83\x81\x83\x82\x83\x8A\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1.\r\n";

struct start_error_case {
    int error;
    bool dosv;
    std::string editor_message;   // v
    std::string command_message;  // !
};

const start_error_case start_error_cases[] = {
    {2, false, "\r\nCan not find COMMAND.COM or editor !\r\n", DOS_NOT_FOUND},
    {2, true,
     "\r\nCOMMAND.COM \x82\xDC\x82\xBD\x82\xCD \x83G\x83"
     "f\x83"
     "B\x83^\x81[\x82\xAA\x8C\xA9"
     "\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81I\r\n",
     DOS_NOT_FOUND},
    {7, false, "\r\nCommand line is Too long !\r\n", DOS_TOO_LONG},
    {7, true,
     "\r\n\x83R\x83}\x83\x93\x83h\x83\x89\x83"
     "C\x83\x93\x82\xAA\x92\xB7\x82\xB7\x82\xAC\x82\xDC"
     "\x82\xB7\x81I\r\n",
     DOS_TOO_LONG},
    {12, false, "\r\nOut of memory to execute program!\r\n", DOS_NO_MEMORY},
    {12, true,
     "\r\n\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xCC\x8E\xC0\x8Ds\x82\xC9\x95K\x97v\x82\xC8\x8B"
     "\xF3\x83\x81\x83\x82\x83\x8A\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81I\r\n",
     DOS_NO_MEMORY},
    {8, false, "\r\nBad Editor Name!\r\n", ""},
    {8, true,
     "\r\n\x83G\x83"
     "f\x83"
     "B\x83^\x96\xBC\x82\xAA\x8E\xC0\x8Ds\x89\xC2\x94\x5C\x82\xC8\x83t"
     "\x83H\x81[\x83}\x83"
     "b\x83g\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81I\r\n",
     ""},
    {5, false, "", ""},
};

TEST(interpreter, failed_start_ends_the_editor_and_comes_back_from_a_command) {
    for (const start_error_case& c : start_error_cases) {
        SCOPED_TRACE(std::to_string(c.error) + (c.dosv ? " DOS/V" : " US"));
        scenario s = memo("vi %s", c.dosv);
        s.machine.interpreter_error = c.error;

        scenario editor = s;
        typist(editor).type("v\r");
        scenario_result ended = run_scenario(editor);
        ASSERT_EQ(ended.end, pc_end::exited) << ended.describe();
        EXPECT_EQ(ended.exit_code, c.error);
        EXPECT_EQ(ended.stderr_text, c.editor_message);
        EXPECT_EQ(ended.real_row(1), USER_SCREEN[1]);

        scenario command = s;
        run_command(typist(command), "dir");
        scenario_result back = run_scenario(command);
        ASSERT_TRUE(back.waiting) << back.describe();
        EXPECT_EQ(back.stderr_text, c.command_message + HIT_ANY_KEY);
        EXPECT_EQ(trimmed(back.rows[0]).substr(0, 6), "memo 1");
    }
}

// A memory-hungry interpreter meets the memory the text store leaves.
TEST(dos_command, out_of_memory_when_the_store_leaves_too_little) {
    scenario s = memo();
    s.machine.ems_present = false;
    s.machine.memory_block_limit = 0x8000;
    s.machine.child_memory_bytes = 0x8000;
    run_command(typist(s), "dir");
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(r.stderr_text, DOS_NO_MEMORY + HIT_ANY_KEY);
}

// A command that switched DOS/V's display is undone after the key; one that
// left it alone runs alone.
struct chev_case {
    const char* what;
    bool dosv_before;
    int switch_to;           // what the command does to DOS/V: -1 nothing, 0 off, 1 on
    const char* correction;  // null: none
};

const chev_case chev_cases[] = {
    {"US to Japanese", false, 1, "CHEV US /F >NUL"}, {"Japanese to US", true, 0, "CHEV JP /F >NUL"},
    {"no switch, US", false, -1, nullptr},           {"no switch, DOS/V", true, -1, nullptr},
    {"switched to what it was", true, 1, nullptr},
};

TEST(dos_command, undoes_a_display_switch) {
    for (const chev_case& c : chev_cases) {
        SCOPED_TRACE(c.what);
        scenario s = memo("vi", c.dosv_before);
        s.machine.command_effects = {command_effect("", c.switch_to)};
        run_command(typist(s), "chev");
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        std::vector<std::string> expected = {std::string(COMSPEC) + " /C chev"};
        if (c.correction != nullptr)
            expected.push_back(std::string(COMSPEC) + " /C " + c.correction);
        EXPECT_EQ(r.commands_run, expected);
        EXPECT_EQ(r.dosv, c.dosv_before);
        EXPECT_EQ(trimmed(r.rows[0]).substr(0, 6), "memo 1");
        EXPECT_EQ(r.real_rows, r.rows);
    }
}

// After the switch is undone, lines are stored by the US table again: a byte
// 82h in the last column is a single byte, not a lead byte that would need
// the next row.
TEST(dos_command, lead_bytes_follow_the_mode_that_is_back) {
    scenario s = memo("vi", false);
    s.machine.files.push_back({"C:\\WIDE.TXT", std::string(79, 'a') + "\x82\xA0\n"});
    s.machine.command_effects = {command_effect("", 1)};
    run_command(typist(s), "chev jp").type("EWIDE.TXT\r");
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    ASSERT_EQ(r.commands_run.size(), 2u);
    EXPECT_FALSE(r.dosv);
    EXPECT_EQ(r.rows[0], std::string(79, 'a') + "\x82");
    EXPECT_EQ(trimmed(r.rows[1]), "\xA0\x19");
}

// ---- E: another file ------------------------------------------------------------------

TEST(new_file_command, opens_the_typed_file) {
    scenario s = memo();
    s.argv = {"TAVO", "-NTITLE", "MEMO.TXT"};
    typist(s).type("#30\r").type("E").type("OTHER.TXT\r");
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(trimmed(r.rows[0]).substr(0, 7), "other 1");
    EXPECT_EQ(trimmed(r.rows[4]).substr(0, 7), "other 5");
    // The title of a file opened by E is its name.
    EXPECT_TRUE(contains(r.rows[24], "OTHER.TXT")) << r.rows[24];
    EXPECT_FALSE(contains(r.rows[24], "TITLE")) << r.rows[24];
    EXPECT_EQ(r.streams_open, 1u);
}

// Esc keeps the file, its name and its title, also after an earlier E.
TEST(new_file_command, esc_changes_nothing) {
    scenario first = memo();
    first.argv = {"TAVO", "-NTITLE", "MEMO.TXT"};
    typist(first).type("#30\r").type("E").press(KEY_ESC);
    scenario_result r = run_scenario(first);
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(trimmed(r.rows[0]).substr(0, 7), "memo 30");
    EXPECT_TRUE(contains(r.rows[24], "TITLE")) << r.rows[24];

    scenario again = memo();
    typist(again).type("EOTHER.TXT\r").type("j").type("Ex").press(KEY_ESC);
    scenario_result a = run_scenario(again);
    ASSERT_TRUE(a.waiting) << a.describe();
    EXPECT_EQ(trimmed(a.rows[0]).substr(0, 7), "other 2");
    EXPECT_TRUE(contains(a.rows[24], "OTHER.TXT")) << a.rows[24];
    EXPECT_EQ(a.streams_open, 1u);
}

// A name that cannot be opened leads to the selector, started from it: an
// empty line on the current directory, a directory name there, a pattern
// filtered by it. The entry chosen is shown.
struct selector_case {
    const char* what;
    const char* typed;
    std::vector<std::string> first_entries;  // the box's first list rows
    int downs;                               // Down presses before Enter
    const char* shown;                       // the first row of the file chosen
};

const selector_case selector_cases[] = {
    {"empty line", "", {"MEMO    .TXT", "OTHER   .TXT", "NOTES\\"}, 1, "other 1"},
    {"a directory", "NOTES", {".", "..", "A       .DOC", "B       .TXT"}, 2, "note a"},
    {"a directory with its separator", "NOTES\\", {".", "..", "A       .DOC"}, 3, "note b"},
    {"a pattern", "NOTES\\*.TXT", {"B       .TXT"}, 0, "note b"},
};

constexpr int BOX = 64;  // the selector's left side on an 80-column screen

std::string box_entry(const scenario_result& r, int i) {
    return trimmed(r.real_rows[1 + i].substr(BOX + 2, 13));
}

TEST(new_file_command, falls_back_on_the_selector) {
    for (const selector_case& c : selector_cases) {
        SCOPED_TRACE(c.what);
        scenario s = memo();
        typist t(s);
        t.type("E").type(c.typed).type("\r");
        scenario_result box = run_scenario(s);
        ASSERT_TRUE(box.waiting) << box.describe();
        for (size_t i = 0; i < c.first_entries.size(); i++) {
            EXPECT_EQ(box_entry(box, static_cast<int>(i)), c.first_entries[i]) << i;
        }

        for (int i = 0; i < c.downs; i++) t.press(KEY_DOWN);
        t.type("\r");
        scenario_result chosen = run_scenario(s);
        ASSERT_TRUE(chosen.waiting) << chosen.describe();
        EXPECT_EQ(trimmed(chosen.rows[0]).substr(0, std::strlen(c.shown)), c.shown);
        EXPECT_EQ(chosen.rows[1].substr(BOX), std::string(16, ' '));
    }
}

// Nothing chosen in the selector, or nothing there to list, brings the
// prompt back, empty, over the view drawn again; Esc there ends the command
// with the old file shown.
TEST(new_file_command, nothing_chosen_asks_again) {
    scenario cancelled = memo();
    typist(cancelled).type("#30\r").type("E\r").press(KEY_ESC);
    scenario nothing_listed = memo();
    typist(nothing_listed).type("#30\r").type("ENOSUCH.TXT\r");
    for (scenario s : {cancelled, nothing_listed}) {
        scenario_result asked = run_scenario(s);
        ASSERT_TRUE(asked.waiting) << asked.describe();
        EXPECT_EQ(trimmed(asked.rows[23]), "New File Name :");
        EXPECT_EQ(trimmed(asked.rows[0]), "memo 30\x19");
        EXPECT_EQ(trimmed(asked.rows[1]), "memo 31\x19");

        typist t(s);
        t.at = 5000000;
        t.press(KEY_ESC);
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        EXPECT_EQ(trimmed(r.rows[0]), "memo 30\x19");
        EXPECT_EQ(trimmed(r.rows[23]), "memo 53\x19");
        EXPECT_TRUE(contains(r.rows[24], "MEMO.TXT")) << r.rows[24];
    }
}

// E on standard input replaces it with the named file.
TEST(new_file_command, replaces_standard_input) {
    scenario s = memo();
    s.machine.stdin_is_file = true;
    s.machine.stdin_data = numbered_lines("piped", 50);
    s.argv = {"TAVO"};
    typist(s).type("EOTHER.TXT\r");
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(trimmed(r.rows[0]).substr(0, 7), "other 1");
    EXPECT_TRUE(contains(r.rows[24], "OTHER.TXT")) << r.rows[24];
}

}  // namespace
