// The pager on the host with UTF-8 files, names and keys: what the screen
// shows after a script of keys typed in UTF-8, against the same text in
// Shift-JIS, the columns of replaced characters, input left as it is, and
// a UTF-8 name chosen in the selector or completed on the prompt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/command_output.h"
#include "harness/scratch_directory.h"
#include "platform/host/host_machine.h"
#include "start/pager.h"

namespace {

constexpr uint16_t COLUMNS = 80;
constexpr uint16_t ROWS = 25;
constexpr int WAITS_AFTER_SCRIPT_MOST = 50;

// The screen as the child saw it: the characters of each row, and the
// attribute of each cell; and the text written to standard output and error
// until then, as the terminal got it.
struct screen_rows {
    std::vector<std::string> text;
    std::vector<std::string> attributes;
    std::string messages;
};

struct session_rec {
    std::vector<std::string> script;
    size_t next = 0;
    int waits_after_script = 0;
    std::string dump_path;
    bool dumped = false;
    capture_terminal* terminal = nullptr;
};
session_rec session;

void dump_screen() {
    screen_image screen = video_real_screen();
    std::ofstream out(session.dump_path, std::ios::binary);
    // Each cell as a PC's two bytes: the DOS code page's byte and the attribute.
    for (size_t i = 0; i < static_cast<size_t>(screen.columns) * screen.rows; ++i) {
        out.put(static_cast<char>(screen.cells[i].character));
        out.put(static_cast<char>(screen.cells[i].attr));
    }
    std::ofstream(session.dump_path + ".messages", std::ios::binary)
        << session.terminal->take_text();
}

void on_key_wait() {
    if (events_sequence_pending()) return;
    if (session.next < session.script.size()) {
        session.terminal->give_input(session.script[session.next++]);
        return;
    }
    if (!session.dumped) {
        dump_screen();
        session.dumped = true;
    }
    if (++session.waits_after_script > WAITS_AFTER_SCRIPT_MOST) std::_Exit(2);
    // Esc leaves a prompt, and then the pager.
    session.terminal->give_input("\x1b");
}

class Utf8Session : public testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(directory_.empty()); }
    void make_file(const std::string& name, const std::string& contents) {
        scratch_.write(name, contents);
    }

    // Runs the pager in the directory with the words and the keys (each
    // given at a wait for a key), and returns the screen after the last.
    screen_rows run(display_charset charset, const std::vector<std::string>& words,
                    const std::vector<std::string>& script, const char* tavocode = nullptr) {
        std::string dump = directory_ + "/.screen";
        pid_t child = fork();
        if (child == 0) {
            if (chdir(directory_.c_str()) != 0) std::_Exit(3);
            if (tavocode != nullptr) setenv("TAVOCODE", tavocode, 1);
            unsetenv("TAVO");
            session.terminal = &host_machine_start_capture(charset, COLUMNS, ROWS);
            session.script = script;
            session.dump_path = dump;
            session.terminal->on_key_wait(on_key_wait);
            // The words as main() gives them: in the code page.
            std::vector<std::string> written = {"tavo"};
            written.insert(written.end(), words.begin(), words.end());
            std::vector<char*> written_argv;
            for (std::string& word : written) written_argv.push_back(word.data());
            std::vector<std::string> argument_text =
                words_for_program(static_cast<int>(written_argv.size()), written_argv.data());
            std::vector<char*> argv;
            for (std::string& word : argument_text) argv.push_back(word.data());
            argv.push_back(nullptr);
            tavo_main(static_cast<int>(argv.size() - 1), argv.data());
            std::_Exit(session.dumped ? 0 : 4);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the session did not end well";
        std::ifstream in(dump, std::ios::binary);
        std::stringstream cells;
        cells << in.rdbuf();
        std::string all = cells.str();
        screen_rows rows;
        for (size_t row = 0; row < ROWS && (row + 1) * COLUMNS * 2 <= all.size(); ++row) {
            std::string text, attributes;
            for (size_t column = 0; column < COLUMNS; ++column) {
                text += all[(row * COLUMNS + column) * 2];
                attributes += all[(row * COLUMNS + column) * 2 + 1];
            }
            rows.text.push_back(text);
            rows.attributes.push_back(attributes);
        }
        std::ifstream messages(dump + ".messages", std::ios::binary);
        std::stringstream message_text;
        message_text << messages.rdbuf();
        rows.messages = message_text.str();
        return rows;
    }

    scratch_directory scratch_;
    const std::string& directory_ = scratch_.path();
};

// The text rows of the screen, the status row left out.
std::vector<std::string> text_rows(const screen_rows& screen) {
    return std::vector<std::string>(screen.text.begin(), screen.text.end() - 1);
}

// A line of Japanese for each number, with a word to search for in line 40.
std::string japanese_lines(bool utf8) {
    std::string text;
    for (int i = 1; i <= 60; ++i) {
        text += utf8 ? "第" : "\x91\xe6";
        text += std::to_string(i);
        text += utf8 ? "行\tの日本語テキスト、ｶﾀｶﾅ"
                     : "\x8d\x73\t\x82\xcc\x93\xfa\x96\x7b\x8c\xea"
                       "\x83\x65\x83\x4c\x83\x58\x83\x67\x81\x41\xb6\xc0\xb6\xc5";
        if (i == 40) text += utf8 ? " 検索語" : " \x8c\x9f\x8d\xf5\x8c\xea";
        text += "\r\n";
    }
    return text;
}

// The column of the first cell of `needle` in the row, or -1.
int column_of(const std::string& row, const std::string& needle) {
    size_t at = row.find(needle);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

TEST_F(Utf8Session, AUtf8FileShowsAsTheSameTextInShiftJis) {
    make_file("utf8.txt", japanese_lines(true));
    make_file("sjis.txt", japanese_lines(false));
    const std::vector<std::string> moves = {"f", "j", "j"};
    screen_rows utf8 = run(display_charset::japanese, {"utf8.txt"}, moves);
    screen_rows sjis = run(display_charset::japanese, {"sjis.txt"}, moves);
    ASSERT_EQ(utf8.text.size(), ROWS);
    EXPECT_EQ(text_rows(utf8), text_rows(sjis));
    EXPECT_EQ(utf8.attributes, sjis.attributes);
    EXPECT_EQ(column_of(utf8.text[0],
                        "\x91\xe6"
                        "27\x8d\x73"),
              0)
        << "a window of 24 lines and two lines down";
}

// The text in another encoding by the C library's converter; empty when
// it cannot convert it.
std::string iconv_text(const char* to, const std::string& utf8) {
    iconv_t handle = iconv_open(to, "UTF-8");
    if (handle == reinterpret_cast<iconv_t>(-1)) return "";
    std::string out(4 * utf8.size() + 16, '\0');
    char* in_next = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* out_next = out.data();
    size_t out_left = out.size();
    size_t result = iconv(handle, &in_next, &in_left, &out_next, &out_left);
    if (result != static_cast<size_t>(-1))
        result = iconv(handle, nullptr, nullptr, &out_next, &out_left);
    iconv_close(handle);
    if (result == static_cast<size_t>(-1)) return "";
    out.resize(out.size() - out_left);
    return out;
}

// The lines of an installed Japanese manual page that every encoding here
// holds, as UTF-8; empty when there is none.
std::string japanese_manual_text() {
    const std::string page = command_output("gzip -dc /usr/share/man/ja/man1/ls.1.gz 2>/dev/null");
    std::string kept;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        line += '\n';
        if (!iconv_text("SHIFT_JIS", line).empty() && !iconv_text("EUC-JP", line).empty()) {
            kept += line;
        }
    }
    return kept;
}

// A manual page of Debian's manpages-ja in EUC-JP and in ISO-2022-JP, as
// iconv writes them, shows the screens of its Shift-JIS twin, whether auto
// judges it or TAVOCODE names it.
TEST_F(Utf8Session, AManualPageInEucJpOrIso2022JpShowsAsItsShiftJisTwin) {
    std::string text = japanese_manual_text();
    if (text.empty()) GTEST_SKIP() << "no Japanese manual page: install manpages-ja";
    make_file("sjis.txt", iconv_text("SHIFT_JIS", text));
    make_file("eucj.txt", iconv_text("EUC-JP", text));
    make_file("iso2.txt", iconv_text("ISO-2022-JP", text));
    const std::vector<std::string> moves = {"f", "j", "j", "f"};
    screen_rows sjis = run(display_charset::japanese, {"sjis.txt"}, moves, "raw");
    ASSERT_EQ(sjis.text.size(), ROWS);
    const std::pair<const char*, const char*> readings[] = {
        {"eucj.txt", "auto"}, {"eucj.txt", "eucjp"}, {"iso2.txt", "auto"}, {"iso2.txt", "jis"}};
    for (const auto& [name, code] : readings) {
        screen_rows screen = run(display_charset::japanese, {name}, moves, code);
        EXPECT_EQ(text_rows(screen), text_rows(sjis)) << name << " with TAVOCODE=" << code;
        EXPECT_EQ(screen.attributes, sjis.attributes) << name << " with TAVOCODE=" << code;
    }
}

// "検索語" typed in UTF-8, as a terminal's input method sends it, finds the
// word in both files: the same screen, the line of the match in the window.
TEST_F(Utf8Session, ASearchTypedInUtf8FindsTheWordInBoth) {
    make_file("utf8.txt", japanese_lines(true));
    make_file("sjis.txt", japanese_lines(false));
    const std::vector<std::string> search = {"/", "検索", "語", "\r"};
    screen_rows utf8 = run(display_charset::japanese, {"utf8.txt"}, search);
    screen_rows sjis = run(display_charset::japanese, {"sjis.txt"}, search);
    EXPECT_EQ(text_rows(utf8), text_rows(sjis));
    bool shown = false;
    for (const std::string& row : utf8.text) {
        shown = shown || column_of(row,
                                   "\x91\xe6"
                                   "40\x8d\x73") == 0;
    }
    EXPECT_TRUE(shown) << "line 40 is in the window";
}

TEST_F(Utf8Session, CharactersOutsideTheCodePageKeepTheirColumns) {
    // The bars stand where a terminal would show them for the UTF-8 text:
    // after a wide emoji, an accented letter, a combining accent, a kanji.
    make_file("columns.txt", "a😀|\nbé|\nce\u0301|\nd漢|\n");
    screen_rows jp = run(display_charset::japanese, {"columns.txt"}, {});
    EXPECT_EQ(jp.text[0].substr(0, 4), "a\x81\xac|");
    EXPECT_EQ(jp.text[1].substr(0, 3), "b?|");
    EXPECT_EQ(jp.text[2].substr(0, 3), "ce|");
    EXPECT_EQ(jp.text[3].substr(0, 4), "d\x8a\xbf|");
    screen_rows us = run(display_charset::us, {"columns.txt"}, {});
    EXPECT_EQ(us.text[0].substr(0, 4), "a??|");
    EXPECT_EQ(us.text[1].substr(0, 3), "b\x82|");
    EXPECT_EQ(us.text[2].substr(0, 3), "ce|");
    EXPECT_EQ(us.text[3].substr(0, 4), "d??|");
}

TEST_F(Utf8Session, InputThatIsNoUtf8OrReadRawIsShownAsItIs) {
    make_file("latin1.txt", "caf\xe9 cr\xe8me\n");
    screen_rows latin1 = run(display_charset::us, {"latin1.txt"}, {});
    EXPECT_EQ(latin1.text[0].substr(0, 10), "caf\xe9 cr\xe8me");
    make_file("utf8.txt", "caf\xc3\xa9\n");
    screen_rows raw = run(display_charset::us, {"utf8.txt"}, {}, "raw");
    EXPECT_EQ(raw.text[0].substr(0, 5), "caf\xc3\xa9");
    screen_rows converted = run(display_charset::us, {"utf8.txt"}, {});
    EXPECT_EQ(converted.text[0].substr(0, 4), "caf\x82");
}

// A name the selector lists converted opens the file of the real name; the
// name shown on the status row is the converted one.
TEST_F(Utf8Session, AUtf8NameIsChosenInTheSelectorAndOpened) {
    make_file("日本語.txt", "the chosen file\n");
    screen_rows chosen = run(display_charset::japanese, {"*.txt"}, {"\r"});
    EXPECT_EQ(column_of(chosen.text[0], "the chosen file"), 0);
    EXPECT_NE(column_of(chosen.text[ROWS - 1], "\x93\xfa\x96\x7b\x8c\xea.txt"), -1);
}

// A name begun in UTF-8 on the prompt of E and completed with TAB.
TEST_F(Utf8Session, AUtf8NameIsCompletedOnThePromptAndOpened) {
    make_file("first.txt", "first\n");
    make_file("東京メモ.txt", "the completed file\n");
    screen_rows completed = run(display_charset::japanese, {"first.txt"}, {"E", "東", "\t", "\r"});
    EXPECT_EQ(column_of(completed.text[0], "the completed file"), 0);
}

// A message that exists only in Japanese reaches the terminal in Japanese
// in either mode: here the DOS command's, when the shell cannot start.
TEST_F(Utf8Session, AJapaneseMessageIsJapaneseInBothModes) {
    make_file("first.txt", "first\n");
    setenv("SHELL", (directory_ + "/no-shell").c_str(), 1);
    for (display_charset charset : {display_charset::us, display_charset::japanese}) {
        screen_rows after = run(charset, {"first.txt"}, {"!", "true\r", "x"});
        EXPECT_NE(after.messages.find("COMMAND.COM または エディターが見つかりません."),
                  std::string::npos)
            << after.messages;
    }
    unsetenv("SHELL");
}

// TAVOEDIT's own text reaches the editor as it was written, characters
// the code page lacks included, and shows readably on the prompt; the
// file's name is put in as its real bytes.
TEST_F(Utf8Session, TheEditorTemplateReachesTheEditorAsWritten) {
    make_file("日本語.txt", "the file\n");
    make_file("ed.sh", "printf '%s\\n' \"$@\" > arguments.txt\n");
    ASSERT_EQ(chmod((directory_ + "/ed.sh").c_str(), 0755), 0);
    setenv("TAVOEDIT", "./ed.sh --x=café --y=日本ł %s", 1);
    setenv("SHELL", "/bin/sh", 1);
    struct prompt_case {
        display_charset charset;
        std::string prompt;  // the prompt row as the code page holds it
    };
    const prompt_case cases[] = {
        {display_charset::us, "Call Editor As:./ed.sh --x=caf\x82 --y=????l '??????.txt'"},
        {display_charset::japanese,
         "Call Editor As:./ed.sh --x=caf? --y=\x93\xfa\x96\x7b? "
         "'\x93\xfa\x96\x7b\x8c\xea.txt'"},
    };
    for (const prompt_case& c : cases) {
        screen_rows prompt = run(c.charset, {"日本語.txt"}, {"v"});
        EXPECT_EQ(column_of(prompt.text[ROWS - 2], c.prompt), 0) << prompt.text[ROWS - 2];
        unlink((directory_ + "/arguments.txt").c_str());
        run(c.charset, {"日本語.txt"}, {"v", "\r"});
        std::ifstream arguments(directory_ + "/arguments.txt");
        std::stringstream received;
        received << arguments.rdbuf();
        EXPECT_EQ(received.str(), "--x=café\n--y=日本ł\n日本語.txt\n");
    }
    unsetenv("TAVOEDIT");
    unsetenv("SHELL");
}

// A template that quotes %s itself gets the name quoted for that place, and
// the name reaches the editor as its real bytes, converted back from the
// code page: nothing in it runs.
TEST_F(Utf8Session, AQuotedPlaceholderGetsTheRealNameAndRunsNothing) {
    const std::string name = "日本$(touch X)'.txt";
    make_file(name, "the file\n");
    make_file("ed.sh", "printf '%s\\n' \"$@\" > arguments.txt\n");
    ASSERT_EQ(chmod((directory_ + "/ed.sh").c_str(), 0755), 0);
    setenv("TAVOEDIT", "./ed.sh \"%s\" '%s' %s", 1);
    setenv("SHELL", "/bin/sh", 1);
    for (display_charset charset : {display_charset::us, display_charset::japanese}) {
        unlink((directory_ + "/arguments.txt").c_str());
        run(charset, {name}, {"v", "\r"});
        std::ifstream arguments(directory_ + "/arguments.txt");
        std::stringstream received;
        received << arguments.rdbuf();
        EXPECT_EQ(received.str(), name + "\n" + name + "\n" + name + "\n");
        EXPECT_NE(access((directory_ + "/X").c_str(), F_OK), 0);
    }
    unsetenv("TAVOEDIT");
    unsetenv("SHELL");
}

}  // namespace
