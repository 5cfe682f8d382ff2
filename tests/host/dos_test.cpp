// DOS on the host: find first/next over long names, streams over files and
// pipes, the shell as command interpreter, options and the program's end.
#include "platform/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "harness/scratch_directory.h"
#include "host/text_encoding_seam.h"
#include "platform/ems.h"
#include "platform/host/host_machine.h"
#include "platform/host/host_thread.h"

namespace {

class HostDos : public testing::Test {
  protected:
    void SetUp() override {
        host_machine_start_capture(display_charset::us);
        ASSERT_FALSE(directory_.empty());
    }
    void make_file(const std::string& name, const std::string& contents) {
        scratch_.write(name, contents);
    }
    std::vector<std::string> found(const std::string& pattern, uint8_t attributes) {
        find_data area{};
        set_find_data_area(&area);
        std::vector<std::string> names;
        for (int result = find_first((directory_ + "/" + pattern).c_str(), attributes); result == 0;
             result = find_next()) {
            names.push_back(area.name);
        }
        return names;
    }
    static std::string read_all(dos_stream* stream) {
        std::string text;
        for (int c = stream_getc(stream); c >= 0; c = stream_getc(stream)) {
            text += static_cast<char>(c);
        }
        return text;
    }

    scratch_directory scratch_;
    const std::string& directory_ = scratch_.path();
};

using names = std::vector<std::string>;

// Regular files read by the program itself, as small files are, and read
// ahead on a thread in chunks far smaller than a line or a judged start,
// which cut characters and lines anywhere.
struct file_reading {
    const char* what;
    readahead_pacing pacing;
};
const file_reading FILE_READINGS[] = {
    {"ReadByTheProgram", readahead_pacing{}},
    {"ReadAheadInTinyChunks", readahead_pacing{61, 3, 0, 0}},
    // Started after the program's first read, once the encoding is judged:
    // a converted input is converted on the thread.
    {"ReadAheadInTinyChunksOnceJudged", readahead_pacing{61, 3, 0, 1}},
};

void PrintTo(const file_reading& reading, std::ostream* out) {
    *out << reading.what;
}

class HostDosFiles : public HostDos, public testing::WithParamInterface<file_reading> {
  protected:
    void SetUp() override {
        HostDos::SetUp();
        dos_set_read_ahead(GetParam().pacing);
    }
    void start(display_charset charset) {
        host_machine_start_capture(charset);
        dos_set_read_ahead(GetParam().pacing);
    }
    // The looks come a few times a second: waits for the next one to tell
    // something else than `not_this`.
    static stream_change change_after(dos_stream* stream, stream_change not_this) {
        stream_change change = stream_changed(stream);
        for (int i = 0; i < 100 && change == not_this; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            change = stream_changed(stream);
        }
        return change;
    }
};
INSTANTIATE_TEST_SUITE_P(Readings, HostDosFiles, testing::ValuesIn(FILE_READINGS),
                         [](const testing::TestParamInfo<file_reading>& info) {
                             return std::string(info.param.what);
                         });

TEST_F(HostDos, FindFirstMatchesLongNamesSortedWithoutRegardToCase) {
    make_file("b.txt", "bb");
    make_file("A.TXT", "a");
    make_file("Makefile", "");
    make_file(".hidden", "");
    ASSERT_EQ(mkdir((directory_ + "/sub").c_str(), 0755), 0);
    const uint8_t files_only = 0;
    EXPECT_EQ(found("*.*", files_only), (names{"A.TXT", "b.txt", "Makefile"}));
    EXPECT_EQ(found("*.*", ATTR_DIRECTORY),
              (names{".", "..", "A.TXT", "b.txt", "Makefile", "sub"}));
    EXPECT_EQ(found("*", ATTR_DIRECTORY | ATTR_HIDDEN),
              (names{".", "..", ".hidden", "A.TXT", "b.txt", "Makefile", "sub"}));
    EXPECT_EQ(found("*.txt", files_only), (names{"A.TXT", "b.txt"}));
    EXPECT_EQ(found("?.TXT", files_only), (names{"A.TXT", "b.txt"}));
    EXPECT_EQ(found("make*.*", files_only), (names{"Makefile"}));
    EXPECT_EQ(found("sub", ATTR_DIRECTORY), (names{"sub"}));

    find_data area{};
    set_find_data_area(&area);
    EXPECT_EQ(find_first((directory_ + "/b.txt").c_str(), 0), 0);
    EXPECT_EQ(area.size, 2u);
    EXPECT_EQ(area.attribute & ATTR_ARCHIVE, ATTR_ARCHIVE);
    EXPECT_EQ(find_first((directory_ + "/sub").c_str(), ATTR_DIRECTORY), 0);
    EXPECT_EQ(area.attribute & ATTR_DIRECTORY, ATTR_DIRECTORY);
    EXPECT_EQ(find_first((directory_ + "/nothing*").c_str(), 0), 2);
    EXPECT_EQ(find_first((directory_ + "/no/such/*").c_str(), 0), 3);
}

TEST_F(HostDos, TwoSearchesWithTheirOwnAreasDoNotDisturbEachOther) {
    make_file("one", "");
    make_file("two", "");
    find_data outer{}, inner{};
    set_find_data_area(&outer);
    ASSERT_EQ(find_first((directory_ + "/*").c_str(), 0), 0);
    EXPECT_STREQ(outer.name, "one");
    set_find_data_area(&inner);
    ASSERT_EQ(find_first((directory_ + "/t*").c_str(), 0), 0);
    EXPECT_EQ(find_next(), 18);
    set_find_data_area(&outer);
    ASSERT_EQ(find_next(), 0);
    EXPECT_STREQ(outer.name, "two");
    EXPECT_EQ(find_next(), 18);
}

TEST_P(HostDosFiles, NamedFilesAreReadAsTheyAre) {
    make_file("text",
              "a\r\nb\x1a"
              "c");
    dos_stream* stream = stream_open((directory_ + "/text").c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream_size(stream), 6u);
    EXPECT_EQ(read_all(stream),
              "a\r\nb\x1a"
              "c");
    EXPECT_TRUE(stream_at_end(stream));
    stream_rewind(stream);
    EXPECT_FALSE(stream_at_end(stream));
    EXPECT_EQ(stream_getc(stream), 'a');
    stream_close(stream);
    EXPECT_EQ(stream_open((directory_ + "/missing").c_str()), nullptr);
    EXPECT_EQ(stream_open(directory_.c_str()), nullptr) << "a directory is no file";
    EXPECT_EQ(stream_open(""), nullptr);
}

// A named file read to its end is looked at for what changed: bytes added
// are read on, and a file cut short or put aside for a new one of its name
// stays replaced until a rewind, which reads the file of that name.
TEST_P(HostDosFiles, AFileReadToItsEndIsLookedAtForWhatChanged) {
    const std::string name = directory_ + "/log";
    make_file("log", "one\n");
    dos_stream* stream = stream_open(name.c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(read_all(stream), "one\n");
    auto change_after = [&](stream_change not_this) { return HostDosFiles::change_after(stream, not_this); };
    EXPECT_EQ(stream_changed(stream), stream_change::none);
    make_file("log", "one\ntwo\n");
    ASSERT_EQ(change_after(stream_change::none), stream_change::grown);
    EXPECT_FALSE(stream_at_end(stream));
    EXPECT_EQ(read_all(stream), "two\n");

    ASSERT_EQ(truncate(name.c_str(), 2), 0);
    ASSERT_EQ(change_after(stream_change::none), stream_change::replaced);
    EXPECT_TRUE(stream_at_end(stream));
    EXPECT_EQ(change_after(stream_change::none), stream_change::replaced);
    stream_rewind(stream);
    EXPECT_EQ(read_all(stream), "on");

    ASSERT_EQ(rename(name.c_str(), (name + ".1").c_str()), 0);
    make_file("log", "new\n");
    ASSERT_EQ(change_after(stream_change::none), stream_change::replaced);
    stream_rewind(stream);
    EXPECT_EQ(read_all(stream), "new\n");
    EXPECT_EQ(change_after(stream_change::replaced), stream_change::none);
    stream_close(stream);

    // A name given relative to the current directory names the same file
    // when that directory changes.
    scratch_directory elsewhere;
    elsewhere.write("log", "another\n");
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(directory_.c_str()), 0);
    stream = stream_open("log");
    ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(read_all(stream), "new\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(stream_changed(stream), stream_change::none);
    stream_close(stream);
    ASSERT_EQ(chdir(here), 0);
}

// What the program has taken is where it stands in the file, however far
// ahead the file was read: a rewind from the middle reads it from its
// start, an end met right at the end of a chunk is the end, bytes added
// after it are read on, and a file cut short or replaced while it is being
// read is told so at its end and read anew by a rewind.
TEST_P(HostDosFiles, WhereTheProgramStandsIsWhatItHasTaken) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n";
    const std::string name = directory_ + "/log";
    auto taken = [](dos_stream* stream, size_t count) {
        std::string part;
        for (size_t i = 0; i < count; ++i) part += static_cast<char>(stream_getc(stream));
        return part;
    };

    make_file("log", text);
    dos_stream* stream = stream_open(name.c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(taken(stream, 100), text.substr(0, 100));
    stream_rewind(stream);
    EXPECT_EQ(read_all(stream), text);
    stream_close(stream);

    const std::string three_chunks(3 * 61, 'x');
    make_file("log", three_chunks);
    stream = stream_open(name.c_str());
    EXPECT_EQ(read_all(stream), three_chunks);
    EXPECT_EQ(change_after(stream, stream_change::grown), stream_change::none);
    make_file("log", three_chunks + "grown\n");
    ASSERT_EQ(change_after(stream, stream_change::none), stream_change::grown);
    EXPECT_EQ(read_all(stream), "grown\n");
    stream_close(stream);

    make_file("log", text);
    stream = stream_open(name.c_str());
    EXPECT_EQ(taken(stream, 100), text.substr(0, 100));
    ASSERT_EQ(truncate(name.c_str(), 50), 0);
    read_all(stream);
    EXPECT_EQ(change_after(stream, stream_change::none), stream_change::replaced);
    stream_rewind(stream);
    EXPECT_EQ(read_all(stream), text.substr(0, 50));

    make_file("log", text);
    stream_rewind(stream);
    EXPECT_EQ(taken(stream, 100), text.substr(0, 100));
    ASSERT_EQ(rename(name.c_str(), (name + ".1").c_str()), 0);
    make_file("log", "new\n");
    stream_rewind(stream);
    EXPECT_EQ(read_all(stream), "new\n");
    stream_close(stream);
}

// A read that fails goes to the critical-error handler on the program's
// thread, as many times as it answers retry (and a few at most); then the
// input ends there.
TEST_P(HostDosFiles, AFailedReadIsAnsweredByTheCriticalErrorHandler) {
    // Reading a process's memory at address 0 always fails (EIO).
    static int asked = 0;
    static int answer = 0;
    set_critical_error_handler([] {
        ++asked;
        return answer;
    });
    constexpr int RETRY = 1;
    constexpr int FAIL = 3;
    for (int given : {FAIL, RETRY}) {
        asked = 0;
        answer = given;
        dos_stream* stream = stream_open("/proc/self/mem");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream_getc(stream), -1);
        EXPECT_TRUE(stream_at_end(stream));
        EXPECT_EQ(asked, given == FAIL ? 1 : 4);
        stream_close(stream);
    }
    set_critical_error_handler(nullptr);
}

// A pipe is kept as it is read, so that a reload reads it again from its start.
TEST_F(HostDos, APipeIsSpooledAndCanBeReadAgain) {
    std::string fifo = directory_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string contents;
    for (int i = 0; i < 20000; ++i) contents += "line " + std::to_string(i) + "\n";
    std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY);
        size_t done = 0;
        while (done < contents.size()) {
            ssize_t n =
                write(fd, contents.data() + done, std::min<size_t>(4000, contents.size() - done));
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    });
    dos_stream* stream = stream_open(fifo.c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream_size(stream), 0u) << "a pipe has no size";
    std::string first_part;
    for (int i = 0; i < 1000; ++i) first_part += static_cast<char>(stream_getc(stream));
    stream_rewind(stream);
    EXPECT_EQ(read_all(stream), contents);
    writer.join();
    stream_rewind(stream);
    EXPECT_EQ(read_all(stream), contents);
    EXPECT_EQ(first_part, contents.substr(0, 1000));
    stream_close(stream);
}

// ---- UTF-8 input ---------------------------------------------------------------------

// "日本語のテキスト" with a line end, in UTF-8 and in code page 932.
const std::string JAPANESE_UTF8 = "日本語のテキスト\r\n";
const std::string JAPANESE_SJIS =
    "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67\r\n";
const std::string JAPANESE_EUCJP =
    "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xa5\xc6\xa5\xad\xa5\xb9\xa5\xc8\r\n";

std::string repeated(const std::string& text, size_t times) {
    std::string all;
    for (size_t i = 0; i < times; ++i) all += text;
    return all;
}

// What reaches the program is UTF-8: UTF-8 as it is, bytes of no character
// included; the other encodings converted, the double-byte ones keeping
// DOS/V's cells; raw bytes in the mode's DOS code page.
TEST_P(HostDosFiles, FilesAreReadAsUtf8) {
    scoped_text_encoding utf8(text_encoding::utf8);
    // A character cut by the end of the first buffer, and one by the second.
    std::string padding(65535, 'a');
    std::string big_utf8 = padding + repeated(JAPANESE_UTF8, 5000) + "end";
    std::string big_sjis = padding + repeated(JAPANESE_SJIS, 5000) + "end";
    struct file_case {
        const char* what;
        display_charset charset;
        const char* tavocode;  // null: not set
        std::string contents;
        std::string delivered;
        bool double_cells;
    };
    constexpr display_charset JP = display_charset::japanese;
    constexpr display_charset US = display_charset::us;
    const file_case cases[] = {
        {"UTF-8", JP, nullptr, JAPANESE_UTF8, JAPANESE_UTF8, false},
        {"UTF-8, chosen", JP, "utf8", JAPANESE_UTF8, JAPANESE_UTF8, false},
        {"Shift-JIS", JP, nullptr, JAPANESE_SJIS, JAPANESE_UTF8, true},
        {"Shift-JIS in US mode", US, nullptr, JAPANESE_SJIS, JAPANESE_UTF8, true},
        {"Shift-JIS read raw", JP, "raw", JAPANESE_SJIS, JAPANESE_UTF8, true},
        {"code page 437 read raw", US, "raw", "caf\x82 \xc4\x1b\n", "café ─\x1b\n", false},
        {"Latin-1, no encoding judged, in US mode", US, nullptr, "caf\xe9 cr\xe8me\n",
         "cafΘ crΦme\n", false},
        {"Latin-1 taken for UTF-8", JP, "utf8", "caf\xe9 cr\xe8me\n", "caf\xe9 cr\xe8me\n", false},
        {"ASCII", JP, nullptr, "plain\n", "plain\n", false},
        {"Shift-JIS beyond the first 64 KB only", JP, nullptr,
         std::string(70000, 'a') + JAPANESE_SJIS, std::string(70000, 'a') + JAPANESE_UTF8, true},
        {"one Latin-1 byte near the top of UTF-8", JP, nullptr,
         "caf\xe9\n" + repeated(JAPANESE_UTF8, 2000), "caf\xe9\n" + repeated(JAPANESE_UTF8, 2000),
         false},
        {"a long Shift-JIS file", JP, nullptr, big_sjis, big_utf8, true},
        {"a broken byte after the judged start", JP, nullptr, big_sjis + "\xff",
         big_utf8 + "\uFFFD", true},
        // More than a read of the program's: the rest comes from a read-ahead.
        {"Shift-JIS beyond the program's first read", JP, nullptr,
         repeated(JAPANESE_SJIS, 20000) + "\x93", repeated(JAPANESE_UTF8, 20000) + "\uFFFD", true},
        {"EUC-JP beyond the program's first read", JP, nullptr, repeated(JAPANESE_EUCJP, 20000),
         repeated(JAPANESE_UTF8, 20000), true},
        {"Shift-JIS after a read of the program's of ASCII", JP, nullptr,
         std::string(300000, 'a') + repeated(JAPANESE_SJIS, 20000),
         std::string(300000, 'a') + repeated(JAPANESE_UTF8, 20000), true},
        {"an empty file", JP, nullptr, "", "", false},
    };
    for (const file_case& c : cases) {
        start(c.charset);
        if (c.tavocode != nullptr) setenv("TAVOCODE", c.tavocode, 1);
        make_file("text", c.contents);
        dos_stream* stream = stream_open((directory_ + "/text").c_str());
        unsetenv("TAVOCODE");
        ASSERT_NE(stream, nullptr) << c.what;
        EXPECT_TRUE(read_all(stream) == c.delivered) << c.what;
        EXPECT_EQ(stream_double_cells(stream), c.double_cells) << c.what;
        stream_rewind(stream);
        EXPECT_TRUE(read_all(stream) == c.delivered) << c.what << ", read again";
        EXPECT_EQ(stream_size(stream), c.contents.size()) << c.what;
        stream_close(stream);
    }
}

// On the DOS code page the program's text is the code page's: the input is
// read as it is, and only a copy of it is written in UTF-8.
TEST_F(HostDos, OnTheDosCodePageInputIsReadAsItIs) {
    scoped_text_encoding dos(text_encoding::dos);
    host_machine_start_capture(display_charset::japanese);
    for (const std::string& text :
         {JAPANESE_SJIS, JAPANESE_UTF8, std::string("\xc6\xfc\xcb\xdc")}) {
        make_file("text", text);
        dos_stream* stream = stream_open((directory_ + "/text").c_str());
        ASSERT_NE(stream, nullptr);
        EXPECT_TRUE(read_all(stream) == text);
        EXPECT_FALSE(stream_double_cells(stream));
        stream_close(stream);
    }
}

// Writes the parts into a pipe, one write each, waiting between them.
void write_pipe_parts(const std::string& fifo, const std::vector<std::string>& parts,
                      int pause_ms) {
    int fd = open(fifo.c_str(), O_WRONLY);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        size_t done = 0;
        while (done < parts[i].size()) {
            ssize_t n = write(fd, parts[i].data() + done, parts[i].size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }
    close(fd);
}

// A pipe is judged by its start as it comes: ASCII is delivered at once,
// and the first byte beyond it decides. A reload reads it the same way.
TEST_F(HostDos, APipeIsJudgedAsItComes) {
    scoped_text_encoding utf8(text_encoding::utf8);
    host_machine_start_capture(display_charset::japanese);
    struct pipe_case {
        const char* what;
        std::vector<std::string> parts;
        int pause_ms;
        std::string delivered;
    };
    const pipe_case cases[] = {
        {"UTF-8 at once", {JAPANESE_UTF8}, 0, JAPANESE_UTF8},
        {"ASCII, a pause, then Shift-JIS",
         {"first line\n", JAPANESE_SJIS},
         100,
         "first line\n" + JAPANESE_UTF8},
        {"a pair cut across two writes", {"\x93\xfa\x93", "\xfa\n"}, 20, "日日\n"},
        {"Shift-JIS past a long pause is judged by what came",
         {"\x93\xfa ", "\xff"},
         400,
         "日 \uFFFD"},
        {"Shift-JIS", {JAPANESE_SJIS}, 0, JAPANESE_UTF8},
        {"Shift-JIS beyond the first 64 KB only",
         {std::string(70000, 'b'), JAPANESE_SJIS},
         20,
         std::string(70000, 'b') + JAPANESE_UTF8},
        {"EUC-JP", {"\xc6\xfc\xcb\xdc\xb8\xec\r\n"}, 0, "日本語\r\n"},
    };
    for (const pipe_case& c : cases) {
        std::string fifo = directory_ + "/fifo";
        unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer(write_pipe_parts, fifo, c.parts, c.pause_ms);
        dos_stream* stream = stream_open(fifo.c_str());
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(read_all(stream), c.delivered) << c.what;
        writer.join();
        stream_rewind(stream);
        EXPECT_EQ(read_all(stream), c.delivered) << c.what << ", read again";
        stream_close(stream);
    }
}

// ---- Names ----------------------------------------------------------------------------------

std::string read_named(const std::string& name) {
    dos_stream* stream = stream_open(name.c_str());
    if (stream == nullptr) return "(cannot be opened)";
    std::string text;
    for (int c = stream_getc(stream); c >= 0; c = stream_getc(stream)) text += static_cast<char>(c);
    stream_close(stream);
    return text;
}

// Names reach the program as the file system has them, in either mode and
// whatever TAVOCODE says: listed, opened, entered and given to the shell by
// their own bytes; ? is one character of UTF-8.
TEST_F(HostDos, NamesAreTheFileSystemsOwnBytes) {
    host_machine_start_capture(display_charset::japanese);
    make_file("日本語.txt", "nihongo");
    make_file("café.txt", "utf-8 cafe");
    make_file("it\u2019s.txt", "curly");
    make_file("it's.txt", "straight");
    make_file("\x93\xfa.sjis", "shift-jis name");
    ASSERT_EQ(mkdir((directory_ + "/フォルダ").c_str(), 0755), 0);
    make_file("フォルダ/中身.txt", "inside");
    for (const char* tavocode : {"auto", "raw"}) {
        setenv("TAVOCODE", tavocode, 1);
        EXPECT_EQ(found("*", ATTR_DIRECTORY),
                  (names{".", "..", "café.txt", "it's.txt", "it\u2019s.txt", "\x93\xfa.sjis",
                         "フォルダ", "日本語.txt"}))
            << tavocode;
    }
    unsetenv("TAVOCODE");
    EXPECT_EQ(found("?本語.*", 0), (names{"日本語.txt"}));
    EXPECT_EQ(found("caf?.txt", 0), (names{"café.txt"}));
    EXPECT_EQ(found("?.sjis", 0), (names{})) << "two bytes of no character are two";
    EXPECT_EQ(found("??.sjis", 0), (names{"\x93\xfa.sjis"}));
    EXPECT_EQ(read_named(directory_ + "/日本語.txt"), "nihongo");
    EXPECT_EQ(read_named(directory_ + "/\x93\xfa.sjis"), "shift-jis name");
    EXPECT_EQ(found("フォルダ/*.txt", 0), (names{"中身.txt"}));
    char start[PATH_STORAGE];
    ASSERT_EQ(get_working_directory(start, path_buffer_bytes()), 0);
    ASSERT_EQ(change_directory((directory_ + "/フォルダ").c_str()), 0);
    EXPECT_EQ(read_named("中身.txt"), "inside");
    EXPECT_EQ(read_named("../日本語.txt"), "nihongo");
    ASSERT_EQ(change_directory(start), 0);

    // A shell command gets the names as they are, a quote quoted as the
    // pager quotes it.
    setenv("SHELL", "/bin/sh", 1);
    std::string tail = " /C cat '" + directory_ + "/日本語.txt' '" + directory_ +
                       "/it\u2019s.txt' '" + directory_ + "/it'\\''s.txt' > '" + directory_ +
                       "/コピー'";
    EXPECT_EQ(load_and_execute("COMMAND", tail.c_str()), 0);
    unsetenv("SHELL");
    EXPECT_EQ(read_named(directory_ + "/コピー"), "nihongocurlystraight");
}

TEST_F(HostDos, CommandsRunInTheShell) {
    std::string marker = directory_ + "/ran";
    setenv("SHELL", "/bin/sh", 1);
    std::string tail = " /C echo done > '" + marker + "'";
    EXPECT_EQ(load_and_execute("COMMAND", tail.c_str()), 0);
    std::FILE* f = std::fopen(marker.c_str(), "r");
    ASSERT_NE(f, nullptr) << "the command ran";
    std::fclose(f);
    // The command's own failure is not reported; a shell that cannot start is.
    EXPECT_EQ(load_and_execute("COMMAND", " /C exit 3"), 0);
    setenv("SHELL", (directory_ + "/no-shell").c_str(), 1);
    EXPECT_EQ(load_and_execute("COMMAND", " /C true"), 2);
    // An empty command starts the shell by itself (here one that ends at once).
    setenv("SHELL", "/bin/true", 1);
    EXPECT_EQ(load_and_execute("COMMAND", ""), 0);
    unsetenv("SHELL");
}

TEST_F(HostDos, DirectoriesAreTheFileSystemsOwn) {
    char start[PATH_STORAGE];
    ASSERT_EQ(get_working_directory(start, path_buffer_bytes()), 0);
    ASSERT_EQ(change_directory(directory_.c_str()), 0);
    char here[PATH_STORAGE];
    ASSERT_EQ(get_working_directory(here, path_buffer_bytes()), 0);
    char real[PATH_STORAGE];
    ASSERT_NE(realpath(directory_.c_str(), real), nullptr);
    EXPECT_STREQ(here, real);
    char relative[PATH_STORAGE];
    ASSERT_EQ(get_current_directory(0, relative), 0);
    EXPECT_STREQ(relative, real + 1) << "no leading separator";
    EXPECT_EQ(get_current_directory(1, relative), 15) << "A: is no drive here";
    EXPECT_EQ(get_working_directory(here, 4), 1) << "too small a buffer";
    EXPECT_EQ(change_directory("/no/such/directory"), 3);
    EXPECT_EQ(change_directory(start), 0);
    EXPECT_EQ(get_current_drive(), 2);
    EXPECT_EQ(drive_is_fixed(0), 1);
    EXPECT_EQ(drive_is_fixed(1), -1);
}

TEST_F(HostDos, OptionsBeginWithADashOnly) {
    EXPECT_TRUE(begins_option('-'));
    EXPECT_FALSE(begins_option('/'));
    EXPECT_EQ(get_switch_char(), '/');
    EXPECT_EQ(get_dbcs_ranges()[0], 0) << "no lead bytes in US mode";
    host_machine_start_capture(display_charset::japanese);
    const uint8_t* ranges = get_dbcs_ranges();
    EXPECT_EQ(std::vector<uint8_t>(ranges, ranges + 6),
              (std::vector<uint8_t>{0x81, 0x9F, 0xE0, 0xFC, 0, 0}));
    EXPECT_GE(path_buffer_bytes(), 4096);
    EXPECT_GE(name_buffer_bytes(), 256);
}

// On the DOS code page a message is in the code page of its mode, or of
// Japanese: it reaches the terminal in UTF-8.
TEST_F(HostDos, MessagesReachTheTerminalInUtf8) {
    scoped_text_encoding dos(text_encoding::dos);
    struct message_case {
        display_charset charset;
        std::string text;      // as the program writes it, in its code page
        std::string expected;  // what the terminal gets
    };
    const message_case cases[] = {
        {display_charset::japanese, "\x89\xF0\x90\xE0: \xB5\xCC\xDF\xBC\xAE\xDD\n",
         "\u89e3\u8aac: \uff75\uff8c\uff9f\uff7c\uff6e\uff9d\n"},  // a heading, half-width kana
        {display_charset::us, "\xC9\xCD\xBB -W\tline\n", "\u2554\u2550\u2557 -W\tline\n"},
        // Bytes that are no text go out as the screen shows them, and what a
        // terminal would obey (a name's escape sequence) in caret form: the
        // message's line ends, tabs and bell stay.
        {display_charset::japanese, "bad \x80 byte", "bad \uFFFD byte"},
        // A message that is UTF-8 as a whole (a name of the command line).
        {display_charset::japanese, "tavo: 日本語.txt\n", "tavo: 日本語.txt\n"},
        {display_charset::us, "tavo: x\x1b]0;t\ay\x7f: gone\n", "tavo: x^[]0;t\ay\u2302: gone\n"},
    };
    for (const message_case& c : cases) {
        capture_terminal& terminal = host_machine_start_capture(c.charset);
        write_stderr(c.text.data(), c.text.size());
        EXPECT_EQ(terminal.take_text(), c.expected) << c.text;
        write_stdout(c.text.data(), c.text.size());
        EXPECT_EQ(terminal.take_text(), c.expected) << c.text;
    }
}

// On the UTF-8 code page a message is UTF-8 already (the pager's own texts
// come from own_text): it is written as it is, but for what a terminal
// would obey, and a Japanese one alike in both modes.
TEST_F(HostDos, MessagesOnTheUtf8CodePageAreWrittenAsTheyAre) {
    scoped_text_encoding utf8(text_encoding::utf8);
    for (display_charset charset : {display_charset::us, display_charset::japanese}) {
        capture_terminal& terminal = host_machine_start_capture(charset);
        const std::string text = "解説: ｵﾌﾟｼｮﾝ ╔═╗ \x80\x1b[m\n";
        write_stderr(text.data(), text.size());
        EXPECT_EQ(terminal.take_text(), "解説: ｵﾌﾟｼｮﾝ ╔═╗ \uFFFD^[[m\n");
        write_stderr_japanese(text.data(), text.size());
        EXPECT_EQ(terminal.take_text(), "解説: ｵﾌﾟｼｮﾝ ╔═╗ \uFFFD^[[m\n");
    }
}

void first_handler() {
    std::fputs("first ", stderr);
}
void second_handler() {
    std::fputs("second ", stderr);
}

// The user's editor: VISUAL before EDITOR, as written; an empty one is not set.
TEST(HostEditor, VisualThenEditor) {
    struct editor_case {
        const char* visual;  // null: unset
        const char* editor;
        const char* expected;
    };
    const editor_case cases[] = {
        {"emacs -nw", "vi", "emacs -nw"},
        {nullptr, "vi", "vi"},
        {"", "nano", "nano"},
        {nullptr, nullptr, nullptr},
        {"", "", nullptr},
    };
    for (const editor_case& c : cases) {
        SCOPED_TRACE(std::string(c.visual ? c.visual : "(unset)") + " / " +
                     (c.editor ? c.editor : "(unset)"));
        auto set = [](const char* name, const char* value) {
            if (value == nullptr) unsetenv(name);
            else setenv(name, value, 1);
        };
        set("VISUAL", c.visual);
        set("EDITOR", c.editor);
        const char* found = machine_editor();
        EXPECT_EQ(found == nullptr ? std::string("(none)") : std::string(found),
                  c.expected == nullptr ? std::string("(none)") : std::string(c.expected));
    }
    unsetenv("VISUAL");
    unsetenv("EDITOR");
}

TEST(HostProgramEnd, ExitHandlersRunLastRegisteredFirst) {
    EXPECT_EXIT(
        {
            host_machine_start_capture(display_charset::us);
            register_exit_handler(first_handler);
            register_exit_handler(second_handler);
            program_exit(4);
        },
        testing::ExitedWithCode(4), "second first");
}

TEST(HostProgramEnd, AbortRunsNoHandlersAndEndsWithThree) {
    EXPECT_EXIT(
        {
            host_machine_start_capture(display_charset::us);
            register_exit_handler(first_handler);
            program_abort();
        },
        testing::ExitedWithCode(3), "^$");
}

// The host's threads at work when the program ends: the page committer's
// workers placing the pages of a spilled store ahead of it, and a pipe's
// spool waiting on a writer that lives on. The check runs from the C
// library's exit list, before the static objects the threads use (the
// spill's lock among them) are destroyed.
constexpr int NO_THREADS_AT_WORK = 8;
constexpr int THREADS_LEFT_RUNNING = 9;

void no_thread_left_running() {
    if (host_threads_running.load() != 0) _exit(THREADS_LEFT_RUNNING);
}

void start_threads_at_work() {
    host_machine_start_capture(display_charset::us);
    int writer[2];
    if (pipe(writer) != 0 || dup2(writer[0], 0) < 0) _exit(NO_THREADS_AT_WORK);
    (void)stream_would_wait(stream_stdin());  // starts the spool's thread
    memory_start(0);                          // every EMS page spilled
    uint16_t handle = 0;
    if (emm_allocate(4096, &handle) != 0) _exit(NO_THREADS_AT_WORK);
    for (uint16_t page = 0; page < 1024; ++page) emm_map(0, page, handle);
    if (host_threads_running.load() < 2) _exit(NO_THREADS_AT_WORK);
    std::atexit(no_thread_left_running);
}

TEST(HostProgramEnd, NoThreadOutlivesTheWayOut) {
    EXPECT_EXIT(
        {
            start_threads_at_work();
            program_exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            start_threads_at_work();
            program_abort();
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            start_threads_at_work();
            stop_host_threads();
            _exit(host_threads_running.load() == 0 ? 0 : THREADS_LEFT_RUNNING);
        },
        testing::ExitedWithCode(0), "");
}

TEST(HostProgramEnd, TheExitListHoldsThirtyTwo) {
    host_machine_start_capture(display_charset::us);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(register_exit_handler(first_handler), 0);
    EXPECT_NE(register_exit_handler(first_handler), 0);
}

}  // namespace
