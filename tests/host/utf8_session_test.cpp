// The pager on the host's UTF-8 code page with UTF-8 names, keys and
// templates: a name chosen in the selector or completed on the prompt, an
// editor's template and a shell's message as they were written, and a
// Japanese manual page in each of its encodings reaching the program as the
// same UTF-8.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/command_output.h"
#include "harness/scratch_directory.h"
#include "host/text_encoding_seam.h"
#include "platform/dos.h"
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
            host_set_text_encoding(text_encoding::utf8);
            session.terminal = &host_machine_start_capture(charset, COLUMNS, ROWS);
            session.script = script;
            session.dump_path = dump;
            session.terminal->on_key_wait(on_key_wait);
            // The words as main() gives them: as they were written.
            std::vector<std::string> written = {"tavo"};
            written.insert(written.end(), words.begin(), words.end());
            std::vector<char*> argv;
            for (std::string& word : written) argv.push_back(word.data());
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

// The column of the first cell of `needle` in the row, or -1.
int column_of(const std::string& row, const std::string& needle) {
    size_t at = row.find(needle);
    return at == std::string::npos ? -1 : static_cast<int>(at);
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
        // Lines where code page 932 and JIS name every character alike (the
        // wave dash is U+301C to JIS, U+FF5E to code page 932).
        const std::string sjis = iconv_text("SHIFT_JIS", line);
        if (!sjis.empty() && sjis == iconv_text("CP932", line) &&
            !iconv_text("EUC-JP", line).empty()) {
            kept += line;
        }
    }
    return kept;
}

// Everything a stream of the file gives the program.
std::string read_through_stream(const std::string& path, const char* tavocode) {
    setenv("TAVOCODE", tavocode, 1);
    dos_stream* stream = stream_open(path.c_str());
    unsetenv("TAVOCODE");
    if (stream == nullptr) return "(cannot be opened)";
    std::string text;
    for (int c = stream_getc(stream); c >= 0; c = stream_getc(stream)) text += static_cast<char>(c);
    stream_close(stream);
    return text;
}

// A manual page of Debian's manpages-ja in Shift-JIS, EUC-JP and
// ISO-2022-JP, as iconv writes them, reaches the program as the UTF-8 it
// was made from, whether auto judges it or TAVOCODE names it.
TEST_F(Utf8Session, AManualPageInEachJapaneseEncodingReadsAsItsUtf8) {
    std::string text = japanese_manual_text();
    if (text.empty()) GTEST_SKIP() << "no Japanese manual page: install manpages-ja";
    make_file("sjis.txt", iconv_text("SHIFT_JIS", text));
    make_file("eucj.txt", iconv_text("EUC-JP", text));
    make_file("iso2.txt", iconv_text("ISO-2022-JP", text));
    scoped_text_encoding utf8(text_encoding::utf8);
    host_machine_start_capture(display_charset::us);
    const std::pair<const char*, const char*> readings[] = {{"sjis.txt", "auto"},
                                                            {"eucj.txt", "auto"},
                                                            {"eucj.txt", "eucjp"},
                                                            {"iso2.txt", "auto"},
                                                            {"iso2.txt", "jis"}};
    for (const auto& [name, code] : readings) {
        EXPECT_TRUE(read_through_stream(directory_ + "/" + name, code) == text)
            << name << " with TAVOCODE=" << code;
    }
    host_machine_start_capture(display_charset::japanese);
    EXPECT_TRUE(read_through_stream(directory_ + "/sjis.txt", "raw") == text);
}

// A UTF-8 name the selector lists opens its file.
TEST_F(Utf8Session, AUtf8NameIsChosenInTheSelectorAndOpened) {
    make_file("日本語.txt", "the chosen file\n");
    screen_rows chosen = run(display_charset::japanese, {"*.txt"}, {"\r"});
    EXPECT_EQ(column_of(chosen.text[0], "the chosen file"), 0);
}

// A UTF-8 name completed with TAB on the prompt of E opens its file, from
// a beginning typed in ASCII or in UTF-8.
TEST_F(Utf8Session, AUtf8NameIsCompletedOnThePromptAndOpened) {
    make_file("first.txt", "first\n");
    make_file("tokyo東京メモ.txt", "the completed file\n");
    make_file("大阪メモ.txt", "the other completed file\n");
    const std::pair<const char*, const char*> typed[] = {{"tok", "the completed file"},
                                                         {"大阪", "the other completed file"}};
    for (const auto& [beginning, shown] : typed) {
        SCOPED_TRACE(beginning);
        screen_rows completed =
            run(display_charset::japanese, {"first.txt"}, {"E", beginning, "\t", "\r"});
        EXPECT_EQ(column_of(completed.text[0], shown), 0);
    }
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

// TAVOEDIT's own text reaches the editor as it was written, and the file's
// name as the file system has it.
TEST_F(Utf8Session, TheEditorTemplateReachesTheEditorAsWritten) {
    make_file("日本語.txt", "the file\n");
    make_file("ed.sh", "printf '%s\\n' \"$@\" > arguments.txt\n");
    ASSERT_EQ(chmod((directory_ + "/ed.sh").c_str(), 0755), 0);
    setenv("TAVOEDIT", "./ed.sh --x=café --y=日本ł %s", 1);
    setenv("SHELL", "/bin/sh", 1);
    for (display_charset charset : {display_charset::us, display_charset::japanese}) {
        unlink((directory_ + "/arguments.txt").c_str());
        run(charset, {"日本語.txt"}, {"v", "\r"});
        std::ifstream arguments(directory_ + "/arguments.txt");
        std::stringstream received;
        received << arguments.rdbuf();
        EXPECT_EQ(received.str(), "--x=café\n--y=日本ł\n日本語.txt\n");
    }
    unsetenv("TAVOEDIT");
    unsetenv("SHELL");
}

// A template that quotes %s itself gets the name quoted for that place, and
// the name reaches the editor as its own bytes: nothing in it runs.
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
