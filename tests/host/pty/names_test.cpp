// Words the user wrote: a name of the command line opens its file, and a
// name and a -N title stand on the status row as written, in any script and
// either mode; the reason a named file cannot be opened, with the name as it
// was typed; and a name completed into a command, which runs as that name
// and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/pty/pager_process.h"

namespace {

constexpr int START_MS = 10000;
constexpr int END_MS = 5000;

struct shown_case {
    const char* what;
    const char* mode;   // TAVOMODE
    std::string name;   // the file made and named
    std::string title;  // a -N option when not empty
    std::string shown;  // what the status row holds
};

TEST(CommandLineWords, OpenTheirFileAndStandAsWritten) {
    const shown_case cases[] = {
        {"a Japanese name", "jp", "日本語.txt", "", "日本語.txt"},
        {"an accented name", "us", "café.txt", "", "café.txt"},
        {"a Japanese name in US mode", "us", "日本.txt", "", "日本.txt"},
        {"a Japanese name in a folder", "jp", "フォルダ/中身.txt", "", "フォルダ/中身.txt"},
        {"an ASCII name", "us", "plain.txt", "", "plain.txt"},
        {"an accented title", "us", "plain.txt", "-Ncafé", "café"},
        {"a Japanese title", "jp", "plain.txt", "-N日本のメモ", "日本のメモ"},
    };
    for (const shown_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_directory directory;
        size_t slash = c.name.find('/');
        if (slash != std::string::npos) {
            ASSERT_EQ(mkdir(directory.file(c.name.substr(0, slash)).c_str(), 0755), 0);
        }
        std::string file = directory.write(c.name, "the text\n");
        std::vector<std::string> arguments = {file};
        if (!c.title.empty()) arguments.insert(arguments.begin(), c.title);
        pager_process pager({.arguments = arguments,
                             .environment = {std::string("TAVOMODE=") + c.mode}});
        ASSERT_TRUE(pager.wait_for_row(0, "the text", START_MS)) << pager.screen_text();
        EXPECT_TRUE(pager.wait_for_row(pager_process::STATUS_ROW, c.shown, START_MS))
            << pager.screen_text();
        pager.send("q");
        end_rec end = pager.wait_for_end(END_MS);
        EXPECT_TRUE(end.ended && end.code == 0) << describe(end);
    }
}

TEST(CommandLineWords, AFileThatCannotBeOpenedIsNamedAsTyped) {
    for (const char* mode : {"us", "jp"}) {
        SCOPED_TRACE(mode);
        scratch_directory directory;
        std::string missing = directory.file("日本語ł.txt");
        pager_process pager({.arguments = {missing},
                             .environment = {std::string("TAVOMODE=") + mode}});
        end_rec end = pager.wait_for_end(START_MS);
        EXPECT_TRUE(end.ended && end.code == 1) << describe(end);
        std::string message = "tavo: " + missing + ": No such file or directory";
        EXPECT_NE(pager.screen_text().find(message), std::string::npos) << pager.screen_text();
    }
}

// A name completed at the "!" prompt goes into the command quoted: names
// that would each run "touch X" as bare words are handed to the command
// whole, and nothing else runs.
TEST(CompletedNames, RunNoCommandHiddenInThem) {
    struct hostile_case {
        std::string name;
        std::string typed;  // the start of the name, before Tab
        const char* mode;   // TAVOMODE: the code page the name is shown in
    };
    const hostile_case cases[] = {
        {"zz\ntouch X\n.txt", "zz", "us"},
        {"yy;touch X;.txt", "yy", "us"},
        {"xx$(touch X).txt", "xx", "us"},
        // Shown converted into the code page, and run by its real name.
        {"ww日本$(touch X)'.txt", "ww", "jp"},
        {"vvcafé;touch X.txt", "vv", "us"},
    };
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.typed);
        scratch_directory directory;
        directory.write(c.name, "hostile\n");
        directory.write("shown.txt", "the text\n");
        pager_process pager({.arguments = {"shown.txt"},
                             .environment = {std::string("TAVOMODE=") + c.mode},
                             .working_directory = directory.path()});
        ASSERT_TRUE(pager.wait_for_row(0, "the text", START_MS)) << pager.screen_text();
        pager.send("!");
        ASSERT_TRUE(pager.wait_for_row(pager_process::STATUS_ROW - 1, "Dos Command :", START_MS))
            << pager.screen_text();
        pager.send("printf '[%s]' " + c.typed + "\t");
        pager.pump(200);
        pager.send(" > seen\r");
        ASSERT_TRUE(pager.wait_until(
            [&] { return pager.screen_text().find("Hit any key") != std::string::npos; },
            START_MS))
            << pager.screen_text();
        pager.send(" ");
        ASSERT_TRUE(pager.wait_for_row(0, "the text", START_MS)) << pager.screen_text();
        std::ifstream seen(directory.file("seen"), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(seen)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "[" + c.name + "]");
        EXPECT_FALSE(std::filesystem::exists(directory.file("X")));
        pager.send("q");
        end_rec end = pager.wait_for_end(END_MS);
        EXPECT_TRUE(end.ended && end.code == 0) << describe(end);
    }
}

// After "--" a word that begins with a dash is a file's name; "-" is
// standard input. The pager runs in the
// names' directory, so that a name can begin with the dash.
TEST(CommandLineWords, DoubleDashEndsTheOptionsAndDashIsStandardInput) {
    const shown_case cases[] = {
        {"a name that begins with a dash", "us", "-x.txt", "", "-x.txt"},
        {"a Japanese name that begins with a dash", "jp", "-日本語.txt", "", "-日本語.txt"},
    };
    for (const shown_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_directory directory;
        directory.write(c.name, "the text\n");
        pager_process pager({.arguments = {"--", c.name},
                             .environment = {std::string("TAVOMODE=") + c.mode},
                             .working_directory = directory.path()});
        ASSERT_TRUE(pager.wait_for_row(0, "the text", START_MS)) << pager.screen_text();
        EXPECT_TRUE(pager.wait_for_row(pager_process::STATUS_ROW, c.shown, START_MS))
            << pager.screen_text();
        pager.send("q");
        end_rec end = pager.wait_for_end(END_MS);
        EXPECT_TRUE(end.ended && end.code == 0) << describe(end);
    }
    {
        SCOPED_TRACE("- with a pipe as standard input");
        pipe_rec pipe;
        ASSERT_EQ(write(pipe.write_end, "piped text\n", 11), 11);
        pipe.close_write();
        pager_process pager({.arguments = {"-"}, .input_fd = pipe.read_end});
        ASSERT_TRUE(pager.wait_for_row(0, "piped text", START_MS)) << pager.screen_text();
        EXPECT_TRUE(pager.wait_for_row(pager_process::STATUS_ROW, "<STDIN>", START_MS))
            << pager.screen_text();
        pager.send("q");
        end_rec end = pager.wait_for_end(END_MS);
        EXPECT_TRUE(end.ended && end.code == 0) << describe(end);
    }
}

}  // namespace
