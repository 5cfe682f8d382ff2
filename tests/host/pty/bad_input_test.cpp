// Bad input that only the host meets, each with its defined answer, given
// to the built pager in a terminal of its own:
// - a file it may not read opens the file selector, where choosing it says
//   why; a file whose reads fail is an empty text;
// - a 200 MB line is stored whole, or up to the memory cap;
// - a file that grows: it is read on as it grows, and F follows its end;
//   a file cut short or replaced is read again from its start;
// - /dev/zero, an endless pipe, a FIFO with an endless writer: the text ends
//   at the memory cap, the pager keeps answering keys, idles, and its
//   resident memory stays within the cap and a few MB;
// - a FIFO waits for its writer, and a signal meanwhile ends the pager;
// - a full disk under the pipe's spool: the text ends where the spool ends,
//   also when it is read again;
// - a pipe that stalls: keys are answered meanwhile, and what comes later
//   is loaded;
// - no controlling terminal: keys come from the terminal the output goes to;
// - a terminal that hangs up: the pager ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/pty/pager_process.h"
#include "host/pty/terminal_checks.h"

namespace {

constexpr int START_MS = 10000;
constexpr int ANSWER_MS = 10000;
constexpr int END_MS = 5000;
constexpr int LAST_TEXT_ROW = pager_process::STATUS_ROW - 1;

const std::string LF_MARK = "↓";
const std::string EOF_MARK = "←";
// Where a text that ends short of its input ends, the status row says so:
// the message in the title's place and a mark right after the count.
void expect_short_end(const pager_process& pager) {
    const std::string status = pager.row(pager_process::STATUS_ROW);
    EXPECT_EQ(status.rfind("Memory full: the text ends here", 0), 0u) << status;
    EXPECT_EQ(status.substr(status.find_last_not_of(' ')), "+") << status;
}

constexpr unsigned CAP_MIB = 64;
// What the pager takes besides its text: its program, tables and buffers.
constexpr long ALLOWANCE_KIB = 64 * 1024;  // the pager's own, and the spill pages it keeps

void quit_cleanly(pager_process& pager) {
    pager.send("q");
    end_rec end = pager.wait_for_end(END_MS);
    EXPECT_TRUE(end.ended && !end.by_signal && end.code == 0) << describe(end);
    EXPECT_EQ(terminal_given_back(pager), "");
}

bool screen_shows(const pager_process& pager, const std::string& text) {
    return pager.screen_text().find(text) != std::string::npos;
}

// ---- Files that cannot be read ------------------------------------------------------------

// A file the user may not read cannot be opened: the file selector opens on
// it, and choosing it there says why on the status row while the selector
// stays. As root every file can be read, so the pager then runs as an
// unprivileged user.
TEST(HostBadInput, UnreadableFileOpensTheSelector) {
    scratch_directory directory;
    std::string file = directory.write("secret.txt", "not for you\n");
    chmod(file.c_str(), 0);
    bool as_root = geteuid() == 0;
    if (as_root && !nobody_can_run_the_pager(directory.path()))
        GTEST_SKIP() << "running as root, which reads every file, and the unprivileged user "
                        "cannot run the pager from where it was built";
    pager_process pager({.arguments = {file}, .as_nobody = as_root});
    // The selector's list shows the name and the suffix in columns of their own.
    ASSERT_TRUE(pager.wait_for_row(1, "secret", START_MS)) << pager.screen_text();
    EXPECT_TRUE(pager.row(0).find("C: ]") != std::string::npos) << pager.screen_text();
    pager.send("\r");
    EXPECT_TRUE(pager.wait_for_row(pager_process::STATUS_ROW, " secret.txt: Permission denied",
                                   ANSWER_MS))
        << pager.screen_text();
    EXPECT_TRUE(pager.running());
    EXPECT_TRUE(pager.row(1).find("secret") != std::string::npos) << pager.screen_text();
    EXPECT_FALSE(screen_shows(pager, "not for you"));
    pager.send("\x1b");
    end_rec end = pager.wait_for_end(END_MS);
    EXPECT_TRUE(end.ended && !end.by_signal && end.code == 0) << describe(end);
    EXPECT_EQ(terminal_given_back(pager), "");
}

// A file that opens but whose reads fail (the memory of the pager itself
// at address 0): the text ends at once, with its end mark.
TEST(HostBadInput, FileWhoseReadsFailIsAnEmptyText) {
    pager_process pager({.arguments = {"/proc/self/mem"}});
    ASSERT_TRUE(pager.wait_for_row(pager_process::STATUS_ROW, "/proc/self/mem", START_MS))
        << pager.screen_text();
    EXPECT_EQ(pager.row(0), EOF_MARK);
    EXPECT_EQ(pager.status_count(), 0);
    quit_cleanly(pager);
}

// ---- A 200 MB line ---------------------------------------------------------------------------

constexpr size_t LONG_LINE_BYTES = 200'000'000;  // 2,500,000 rows of 80 cells
constexpr long LONG_LINE_ROWS = 2'500'000;

std::string write_long_line(const scratch_directory& directory) {
    std::string path = directory.file("long-line.txt");
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    for (int i = 0; i < 100'000; ++i) chunk += "0123456789";
    for (size_t written = 0; written < LONG_LINE_BYTES; written += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return path;
}

// With memory enough the line is stored whole: the last row holds its last
// 80 bytes and the end mark follows. Under a memory cap far below it, the
// same: the store goes on in its spill file, and memory stays near the cap.
TEST(HostBadInput, LineOf200Megabytes) {
    scratch_directory directory;
    std::string file = write_long_line(directory);
    std::string full_row;
    for (int i = 0; i < 8; ++i) full_row += "0123456789";
    {
        SCOPED_TRACE("memory enough");
        pager_process pager({.arguments = {file}, .environment = {"TAVOMEM=1024"}});
        ASSERT_TRUE(pager.wait_for_row(0, full_row, START_MS)) << pager.screen_text();
        EXPECT_TRUE(pager.wait_until([&] { return pager.status_count() == LONG_LINE_ROWS; }, 60000))
            << pager.screen_text();
        pager.send("G");
        ASSERT_TRUE(pager.wait_for_row(LAST_TEXT_ROW, EOF_MARK, ANSWER_MS)) << pager.screen_text();
        EXPECT_EQ(pager.row(LAST_TEXT_ROW - 1), full_row);
        quit_cleanly(pager);
    }
    {
        // Twelve times the cap: what is past it goes to the spill file.
        SCOPED_TRACE("a memory cap");
        pager_process pager({.arguments = {file}, .environment = {"TAVOMEM=16"}});
        ASSERT_TRUE(pager.wait_for_row(0, full_row, START_MS)) << pager.screen_text();
        EXPECT_TRUE(pager.wait_until([&] { return pager.status_count() == LONG_LINE_ROWS; }, 60000))
            << pager.screen_text();
        EXPECT_LE(pager.resident_kib(), 16L * 1024 + ALLOWANCE_KIB);
        pager.send("G");
        ASSERT_TRUE(pager.wait_for_row(LAST_TEXT_ROW, EOF_MARK, ANSWER_MS)) << pager.screen_text();
        EXPECT_EQ(pager.row(LAST_TEXT_ROW - 1), full_row);
        EXPECT_EQ(pager.status_count(), LONG_LINE_ROWS);
        EXPECT_EQ(pager.row(pager_process::STATUS_ROW).find('+'), std::string::npos);
        EXPECT_LE(pager.resident_kib(), 16L * 1024 + ALLOWANCE_KIB);
        quit_cleanly(pager);
    }
}

// ---- A file that changes while it is read ---------------------------------------------------

std::string lines_from(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

void append_to(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

const std::string NOTE_FOLLOWING = "Following the end of the file (any key stops)";
const std::string NOTE_READ_AGAIN = "The file shrank or was replaced: read again from its start";

bool status_begins(const pager_process& pager, const std::string& text) {
    return pager.row(pager_process::STATUS_ROW).rfind(text, 0) == 0;
}

// A file that grows is read on as it grows, whether named or standard
// input, by a few looks a second that cost the idle pager no CPU time to
// speak of; F follows the end until a key, which does nothing else.
TEST(HostBadInput, FileThatGrows) {
    for (bool named : {true, false}) {
        SCOPED_TRACE(named ? "named" : "standard input");
        scratch_directory directory;
        std::string file = directory.write("growing.txt", lines_from(1, 30));
        int input = named ? -1 : open(file.c_str(), O_RDONLY);
        pager_process pager(
            {.arguments = named ? std::vector<std::string>{file} : std::vector<std::string>{},
             .input_fd = input});
        if (input >= 0) close(input);
        ASSERT_TRUE(pager.wait_for_row(0, "line 1" + LF_MARK, START_MS)) << pager.screen_text();
        EXPECT_EQ(pager.wait_for_settled_count(300, START_MS), 30);
        long ticks = pager.cpu_ticks();
        long switches = pager.context_switches();
        pager.pump(2000);
        EXPECT_LE(pager.cpu_ticks() - ticks, 10) << "the pager does not idle at the end";
        EXPECT_LE(pager.context_switches() - switches, 40) << "it looks at the file too often";

        append_to(file, lines_from(31, 60));
        ASSERT_TRUE(pager.wait_until([&] { return pager.status_count() == 60; }, ANSWER_MS))
            << pager.screen_text();
        EXPECT_EQ(pager.row(0), "line 1" + LF_MARK);

        pager.send("F");
        ASSERT_TRUE(pager.wait_for_row(LAST_TEXT_ROW - 1, "line 60" + LF_MARK, ANSWER_MS))
            << pager.screen_text();
        EXPECT_TRUE(status_begins(pager, NOTE_FOLLOWING)) << pager.screen_text();
        append_to(file, "line 61\nline 62 ha");
        ASSERT_TRUE(pager.wait_for_row(LAST_TEXT_ROW, "line 62 ha" + EOF_MARK, ANSWER_MS))
            << pager.screen_text();
        append_to(file, "lf\n");
        ASSERT_TRUE(pager.wait_for_row(LAST_TEXT_ROW - 1, "line 62 half" + LF_MARK, ANSWER_MS))
            << pager.screen_text();

        pager.send("g");
        ASSERT_TRUE(
            pager.wait_until([&] { return !status_begins(pager, NOTE_FOLLOWING); }, ANSWER_MS))
            << pager.screen_text();
        append_to(file, lines_from(63, 70));
        ASSERT_TRUE(pager.wait_until([&] { return pager.status_count() == 70; }, ANSWER_MS))
            << pager.screen_text();
        EXPECT_EQ(pager.row(LAST_TEXT_ROW), "line 63" + LF_MARK);
        EXPECT_EQ(pager.status_top(), 40);
        quit_cleanly(pager);
    }
}

// A file cut short, or put aside for a new file of its name (a log's
// rotation), is read again from its start, with a note on the status row
// until the next key: also when it is cut short while it is still being
// read, and when its name names no file for a while in between.
TEST(HostBadInput, FileThatShrinksOrIsReplaced) {
    struct change_case {
        const char* what;
        int lines;                                // at the start
        void (*change)(const std::string& file);  // after the first screen
    };
    const change_case cases[] = {
        {"cut short after it was read", 1000,
         [](const std::string& file) {
             ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(lines_from(1, 10).size())), 0);
         }},
        {"cut short while it is read", 3'000'000,
         [](const std::string& file) {
             ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(lines_from(1, 10).size())), 0);
         }},
        {"moved away, and a new file of its name later", 1000,
         [](const std::string& file) {
             ASSERT_EQ(rename(file.c_str(), (file + ".1").c_str()), 0);
             usleep(600000);
             std::ofstream(file, std::ios::binary) << lines_from(1, 10);
         }},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_directory directory;
        std::string file = directory.write("changing.txt", lines_from(1, c.lines));
        pager_process pager({.arguments = {file}});
        ASSERT_TRUE(pager.wait_for_row(0, "line 1" + LF_MARK, START_MS)) << pager.screen_text();
        pager.send("j");
        ASSERT_TRUE(pager.wait_until([&] { return pager.status_top() == 2; }, ANSWER_MS));
        c.change(file);
        ASSERT_TRUE(pager.wait_until(
            [&] { return pager.status_count() == 10 && status_begins(pager, NOTE_READ_AGAIN); },
            60000))
            << pager.screen_text();
        EXPECT_EQ(pager.row(0), "line 1" + LF_MARK);
        EXPECT_EQ(pager.row(9), "line 10" + LF_MARK);
        EXPECT_EQ(pager.row(10), EOF_MARK);
        EXPECT_EQ(pager.status_top(), 1);
        pager.send("x");
        ASSERT_TRUE(
            pager.wait_until([&] { return !status_begins(pager, NOTE_READ_AGAIN); }, ANSWER_MS))
            << pager.screen_text();
        quit_cleanly(pager);
    }
}

// ---- Endless input: memory, then a full disk -----------------------------------------------

// Endless input is read while the user is idle only until the store holds
// the memory cap: the count then says that more may follow, and the pager
// idles. G reads on past the cap into the spill file, which lies on a disk
// of 96 MiB (the pager's own limit on the disk set above it): once that is
// full the text ends with no end mark but with the message; the pager
// keeps answering keys, and holds no more memory than the cap and its own.
constexpr unsigned SPILL_DISK_KIB = 96 * 1024;

struct small_disk_rec {
    scratch_directory directory;
    std::string at = directory.file("disk");
    small_disk_rec() { mkdir(at.c_str(), 0755); }
};

bool status_ends_with_mark(const pager_process& pager) {
    const std::string status = pager.row(pager_process::STATUS_ROW);
    return status.substr(status.find_last_not_of(' ')) == "+";
}

bool shows_short_end(const pager_process& pager) {
    return pager.row(pager_process::STATUS_ROW).rfind("Memory full: the text ends here", 0) == 0;
}

void expect_text_ends_on_the_full_disk(pager_process& pager, const std::string& first_row) {
    ASSERT_TRUE(pager.wait_for_row(0, first_row, START_MS)) << pager.screen_text();
    const long held = pager.wait_for_settled_count(500, 60000);
    ASSERT_GT(held, 100'000) << pager.screen_text();
    EXPECT_TRUE(status_ends_with_mark(pager)) << pager.row(pager_process::STATUS_ROW);
    EXPECT_LE(pager.resident_kib(), static_cast<long>(CAP_MIB) * 1024 + ALLOWANCE_KIB);
    long ticks = pager.cpu_ticks();
    pager.pump(1000);
    EXPECT_LE(pager.cpu_ticks() - ticks, 10) << "the pager does not idle where reading stopped";
    pager.send("G");
    ASSERT_TRUE(pager.wait_until([&] { return shows_short_end(pager); }, 60000))
        << pager.screen_text();
    const long count = pager.status_count();
    EXPECT_GT(count, held) << "G reads on past where idle reading stopped";
    EXPECT_GT(pager.status_top(), count - 100);
    EXPECT_FALSE(screen_shows(pager, EOF_MARK)) << pager.screen_text();
    expect_short_end(pager);
    pager.send("g");
    ASSERT_TRUE(pager.wait_until([&] { return pager.status_top() == 1; }, ANSWER_MS))
        << pager.screen_text();
    EXPECT_LE(pager.resident_kib(), static_cast<long>(CAP_MIB) * 1024 + ALLOWANCE_KIB);
    quit_cleanly(pager);
}

const std::string CAP = "TAVOMEM=" + std::to_string(CAP_MIB);
// Above the small disks: the disk itself ends the text.
const std::string DISK_ABOVE_THE_DISK = "TAVODISK=1024";

launch_rec on_small_disk(const small_disk_rec& disk, launch_rec options) {
    options.environment.push_back(CAP);
    options.environment.push_back(DISK_ABOVE_THE_DISK);
    options.environment.push_back("TMPDIR=" + disk.at);
    options.small_disk_at = disk.at;
    options.small_disk_kib = SPILL_DISK_KIB;
    return options;
}

TEST(HostBadInput, DevZeroFillsMemoryThenTheDisk) {
    std::string why_not = small_disk_unavailable();
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    small_disk_rec disk;
    pager_process pager(on_small_disk(disk, {.arguments = {"/dev/zero"}}));
    std::string nuls;
    for (int i = 0; i < 40; ++i) nuls += "^@";
    expect_text_ends_on_the_full_disk(pager, nuls);
}

TEST(HostBadInput, EndlessPipeFillsMemoryThenTheDisk) {
    std::string why_not = small_disk_unavailable();
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    small_disk_rec disk;
    pipe_rec pipe;
    helper_process writer("exec yes", pipe.write_end);
    pipe.close_write();
    pager_process pager(on_small_disk(disk, {.input_fd = pipe.read_end}));
    pipe.close_read();
    expect_text_ends_on_the_full_disk(pager, "y" + LF_MARK);
}

TEST(HostBadInput, FifoWithAnEndlessWriterFillsMemoryThenTheDisk) {
    std::string why_not = small_disk_unavailable();
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    small_disk_rec disk;
    scratch_directory directory;
    std::string fifo = directory.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    helper_process writer("exec yes fifo > " + fifo, -1);
    pager_process pager(on_small_disk(disk, {.arguments = {fifo}}));
    expect_text_ends_on_the_full_disk(pager, "fifo" + LF_MARK);
}

// ---- Idle reading of a pipe, and the pager's limit on the disk --------------------------------

// KiB of the disk that the pager's temporary files take (a pipe's spool,
// the spilled store), unlinked as they are: found by its descriptors.
long temporary_files_kib(pid_t pid) {
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
    long kib = 0;
    for (const auto& entry : std::filesystem::directory_iterator(descriptors)) {
        std::error_code failed;
        const std::string target = std::filesystem::read_symlink(entry.path(), failed).string();
        if (failed || (target.find("/tavo-spool-") == std::string::npos &&
                       target.find("/tavo-store-") == std::string::npos)) {
            continue;
        }
        struct stat status {};
        if (stat(entry.path().c_str(), &status) == 0) kib += status.st_blocks / 2;
    }
    return kib;
}

// A writer faster than any reader, into a pager left idle with a small
// memory cap: the pager reads only until its store holds the cap, then
// leaves the writer waiting, with a count that says more may follow; what
// it keeps on the disk stays within the text read so far and a window.
// G reads on, to the input's end (the mark then goes), or to the pager's
// limit on the disk (TAVODISK), where the text ends as on a full disk. On
// a small disk of its own where one can be had, so that a pager that
// filled the disk would fill only that.
TEST(HostBadInput, IdleReadingOfAPipeStopsAtTheMemoryCap) {
    constexpr long DISK_LIMIT_KIB = 64 * 1024;
    // The text that a store of the cap holds, a window of the spool's and
    // the spill pages placed ahead of the store.
    constexpr long IDLE_DISK_MOST_KIB = 40 * 1024;
    struct writer_case {
        const char* command;
        bool endless;
    };
    const writer_case cases[] = {{"exec yes", true}, {"exec seq 1 3000000", false}};
    for (const writer_case& c : cases) {
        SCOPED_TRACE(c.command);
        small_disk_rec disk;
        pipe_rec pipe;
        helper_process writer(c.command, pipe.write_end);
        pipe.close_write();
        launch_rec launch{.environment = {"TAVOMEM=16", "TAVODISK=64", "TMPDIR=" + disk.at},
                          .input_fd = pipe.read_end};
        if (small_disk_unavailable().empty()) {
            launch.small_disk_at = disk.at;
            launch.small_disk_kib = 256 * 1024;
        }
        pager_process pager(launch);
        pipe.close_read();
        ASSERT_TRUE(pager.wait_until([&] { return pager.status_count() > 1; }, START_MS))
            << pager.screen_text();
        const long held = pager.wait_for_settled_count(500, 20000);
        ASSERT_GT(held, 100'000) << pager.screen_text();
        EXPECT_TRUE(status_ends_with_mark(pager)) << pager.row(pager_process::STATUS_ROW);
        const long idle_kib = temporary_files_kib(pager.pid());
        EXPECT_LE(idle_kib, IDLE_DISK_MOST_KIB);
        pager.pump(1000);
        EXPECT_EQ(pager.status_count(), held);
        EXPECT_LE(temporary_files_kib(pager.pid()), idle_kib + 1024) << "the spool reads on";

        pager.send("G");
        if (c.endless) {
            ASSERT_TRUE(pager.wait_until([&] { return shows_short_end(pager); }, 60000))
                << pager.screen_text();
            expect_short_end(pager);
            EXPECT_LE(temporary_files_kib(pager.pid()), DISK_LIMIT_KIB);
        } else {
            ASSERT_TRUE(pager.wait_for_row(LAST_TEXT_ROW, EOF_MARK, 60000)) << pager.screen_text();
            EXPECT_EQ(pager.status_count(), 3000000);
            EXPECT_FALSE(status_ends_with_mark(pager)) << pager.row(pager_process::STATUS_ROW);
        }
        EXPECT_GT(pager.status_count(), held);
        quit_cleanly(pager);
    }
}

// A FIFO with no writer yet: the pager waits for one, then shows what it
// wrote, to its end.
TEST(HostBadInput, FifoWaitsForItsWriter) {
    scratch_directory directory;
    std::string fifo = directory.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pager_process pager({.arguments = {fifo}});
    pager.pump(300);
    EXPECT_TRUE(pager.running());
    helper_process writer("printf 'one\\ntwo\\n' > " + fifo, -1);
    ASSERT_TRUE(pager.wait_for_row(2, EOF_MARK, START_MS)) << pager.screen_text();
    EXPECT_EQ(pager.row(0), "one" + LF_MARK);
    EXPECT_EQ(pager.row(1), "two" + LF_MARK);
    quit_cleanly(pager);
}

// Ended while it waits for the FIFO's writer, the pager dies of the signal
// as it does anywhere else.
TEST(HostBadInput, FifoWithoutAWriterEndsBySignal) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        scratch_directory directory;
        std::string fifo = directory.file("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        pager_process pager({.arguments = {fifo}});
        pager.pump(300);
        ASSERT_TRUE(pager.running());
        kill(pager.pid(), signal_number);
        end_rec end = pager.wait_for_end(END_MS);
        EXPECT_TRUE(end.ended && end.by_signal && end.code == signal_number) << describe(end);
        EXPECT_EQ(terminal_given_back(pager), "");
    }
}

// ---- A full disk under the pipe's spool ----------------------------------------------------

// The spool of a pipe lies on a disk of 1 MiB: once it is full, the pipe
// ends with what the spool holds, the text ends there (cut inside a line,
// with the end mark) and says so (the count's mark, the message at the
// end), and a reload reads the same text from its start.
TEST(HostBadInput, FullDiskUnderThePipeSpool) {
    std::string why_not = small_disk_unavailable();
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    scratch_directory directory;
    std::string disk = directory.file("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    pipe_rec pipe;
    helper_process writer("exec seq 1 100000000", pipe.write_end);
    pipe.close_write();
    pager_process pager({.environment = {CAP, DISK_ABOVE_THE_DISK, "TMPDIR=" + disk},
                         .input_fd = pipe.read_end,
                         .small_disk_at = disk,
                         .small_disk_kib = 1024});
    pipe.close_read();
    ASSERT_TRUE(pager.wait_for_row(0, "1" + LF_MARK, START_MS)) << pager.screen_text();
    long count = pager.wait_for_settled_count(500, 60000);
    // 1 MiB of the numbers from 1 on: about 150,000 of them.
    EXPECT_GT(count, 100'000);
    EXPECT_LT(count, 200'000);
    pager.send("G");
    ASSERT_TRUE(pager.wait_until([&] { return pager.status_top() > count - 100; }, ANSWER_MS))
        << pager.screen_text();
    std::string end_of_text = pager.row(LAST_TEXT_ROW - 1) + "\n" + pager.row(LAST_TEXT_ROW);
    EXPECT_EQ(pager.row(LAST_TEXT_ROW - 1), std::to_string(count) + LF_MARK);
    std::string last = pager.row(LAST_TEXT_ROW);
    EXPECT_TRUE(last.size() > EOF_MARK.size() &&
                last.compare(last.size() - EOF_MARK.size(), EOF_MARK.size(), EOF_MARK) == 0)
        << last;
    expect_short_end(pager);
    pager.send("\t");
    ASSERT_TRUE(pager.wait_for_row(0, "1" + LF_MARK, ANSWER_MS)) << pager.screen_text();
    EXPECT_EQ(pager.row(1), "2" + LF_MARK);
    EXPECT_EQ(pager.wait_for_settled_count(500, 60000), count);
    pager.send("G");
    ASSERT_TRUE(pager.wait_until([&] { return pager.status_top() > count - 100; }, ANSWER_MS))
        << pager.screen_text();
    EXPECT_EQ(pager.row(LAST_TEXT_ROW - 1) + "\n" + pager.row(LAST_TEXT_ROW), end_of_text);
    quit_cleanly(pager);
}

// ---- A file whose size reads 0 ----------------------------------------------------------------

// A file of procfs reports its size as 0 and gives its text when read: it
// is read to its end as a stream, shown, and never taken for a file that
// shrank, however long it is looked at.
TEST(HostBadInput, FileWhoseSizeReadsZero) {
    pager_process pager({.arguments = {"/proc/self/maps"}});
    ASSERT_TRUE(pager.wait_for_row(0, "-", START_MS)) << pager.screen_text();
    const std::string first = pager.row(0);
    for (int look = 0; look < 4; ++look) {
        pager.send("j");
        pager.pump(300);
    }
    EXPECT_EQ(pager.status_top(), 5) << pager.screen_text();
    EXPECT_FALSE(screen_shows(pager, "shrank")) << pager.screen_text();
    EXPECT_GT(pager.status_count(), 5) << pager.screen_text();
    pager.send("g");
    ASSERT_TRUE(pager.wait_for_row(0, first, ANSWER_MS)) << pager.screen_text();
    quit_cleanly(pager);
}

// ---- No controlling terminal ----------------------------------------------------------------

// Started with no controlling terminal (no /dev/tty) and a pipe as
// standard input, the pager takes its keys from the terminal its output
// goes to.
TEST(HostBadInput, PipeWithoutAControllingTerminal) {
    pipe_rec pipe;
    helper_process writer("exec seq 1 100", pipe.write_end);
    pipe.close_write();
    pager_process pager({.input_fd = pipe.read_end, .controlling_terminal = false});
    pipe.close_read();
    ASSERT_TRUE(pager.wait_for_row(0, "1" + LF_MARK, START_MS)) << pager.screen_text();
    pager.send("j");
    ASSERT_TRUE(pager.wait_for_row(0, "2" + LF_MARK, ANSWER_MS)) << pager.screen_text();
    quit_cleanly(pager);
}

// ---- A pipe that stalls ---------------------------------------------------------------------

// The pager over a pipe that the test writes to when it likes.
struct slow_pipe_rec {
    pipe_rec pipe;
    pager_process pager{{.input_fd = pipe.read_end}};
    slow_pipe_rec() { pipe.close_read(); }
    void give(const std::string& text) {
        ASSERT_EQ(write(pipe.write_end, text.data(), text.size()),
                  static_cast<ssize_t>(text.size()));
    }
};

// A writer that gives a little more than a screenful and then nothing for a
// long while: keys are answered meanwhile, the idle pager sleeps, a jump to
// the end waits for the rest until ^G ends it, and what comes later is
// loaded and reached by a line.
TEST(HostBadInput, PipeThatStalls) {
    slow_pipe_rec slow;
    pager_process& pager = slow.pager;
    slow.give(numbered_lines(30));
    ASSERT_TRUE(pager.wait_for_row(0, "line 1", START_MS)) << pager.screen_text();
    // Every line that came is counted, the last one too.
    const long count = pager.wait_for_settled_count(200, ANSWER_MS);
    ASSERT_EQ(count, 30) << pager.screen_text();
    long ticks = pager.cpu_ticks();
    pager.pump(500);
    EXPECT_LE(pager.cpu_ticks() - ticks, 10) << "spinning while the pipe gives nothing";

    pager.send(std::string(10, 'j'));  // as far as the text goes: line 30 at the bottom
    ASSERT_TRUE(pager.wait_for_row(0, "line 7", ANSWER_MS)) << pager.screen_text();
    pager.send("G");
    pager.pump(300);
    EXPECT_TRUE(pager.row(pager_process::STATUS_ROW).find("Loading") != std::string::npos)
        << "the jump waits for the rest: " << pager.row(pager_process::STATUS_ROW);
    pager.send("\x07");
    ASSERT_TRUE(pager.wait_until([&] { return pager.status_top() == 7; }, ANSWER_MS))
        << pager.screen_text();

    slow.give("line 31\n");
    ASSERT_EQ(pager.wait_for_settled_count(200, ANSWER_MS), count + 1);
    pager.send("j");
    ASSERT_TRUE(pager.wait_for_row(LAST_TEXT_ROW, "line 31", ANSWER_MS)) << pager.screen_text();
    quit_cleanly(pager);
}

// A writer that has given nothing yet (a pager put behind a slow command):
// the window and the status row show at once and keys are answered; what
// comes later is shown; and q ends the pager while the writer still lives.
TEST(HostBadInput, PipeThatHasGivenNothingYet) {
    constexpr int PROMPTLY_MS = 2000;
    slow_pipe_rec slow;
    pager_process& pager = slow.pager;
    ASSERT_TRUE(pager.wait_until(
        [&] { return pager.row(pager_process::STATUS_ROW).find("1/") != std::string::npos; },
        PROMPTLY_MS))
        << pager.screen_text();
    EXPECT_EQ(pager.row(0), EOF_MARK);
    pager.send("j");
    pager.pump(200);
    slow.give("one\ntwo\n");
    ASSERT_TRUE(pager.wait_for_row(1, "two" + LF_MARK, ANSWER_MS)) << pager.screen_text();
    EXPECT_EQ(pager.row(0), "one" + LF_MARK);
    pager.send("q");
    end_rec end = pager.wait_for_end(PROMPTLY_MS);
    EXPECT_TRUE(end.ended && !end.by_signal && end.code == 0) << describe(end);
    EXPECT_EQ(terminal_given_back(pager), "");
}

// Quitting before anything came, with the writer still there, also ends at once.
TEST(HostBadInput, QuitBeforeThePipeGaveAnything) {
    for (const char* keys : {"q", "\x1b"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(keys)));
        slow_pipe_rec slow;
        pager_process& pager = slow.pager;
        ASSERT_TRUE(pager.wait_for_row(0, EOF_MARK, 2000)) << pager.screen_text();
        pager.send(keys);
        end_rec end = pager.wait_for_end(2000);
        EXPECT_TRUE(end.ended) << describe(end);
        EXPECT_EQ(terminal_given_back(pager), "");
    }
}

// A writer that gives its lines in small bursts, with pauses shorter than a
// frame: a jump to the end, and a search for the last line, look for lines
// after the last one many times as the bursts come. Lines that come between
// two of those looks are read on, not taken for the end of the input.
TEST(HostBadInput, AJumpAndASearchOverAPipeInBurstsReachTheEnd) {
    const std::string writer =
        "exec python3 -c \"import sys, time\n"
        "for i in range(1, 6001):\n"
        "    sys.stdout.write('line %d\\n' % i); sys.stdout.flush()\n"
        "    if i % 2 == 0: time.sleep(0.0003)\n"
        "print('the end kiwi')\"";
    for (const char* keys : {"G", "/kiwi\r"}) {
        SCOPED_TRACE(keys);
        pipe_rec pipe;
        helper_process bursts(writer, pipe.write_end);
        pipe.close_write();
        pager_process pager({.input_fd = pipe.read_end, .controlling_terminal = false});
        pipe.close_read();
        ASSERT_TRUE(pager.wait_for_row(0, "line 1", START_MS)) << pager.screen_text();
        pager.send(keys);
        ASSERT_TRUE(pager.wait_until([&] { return screen_shows(pager, "the end kiwi"); }, 20000))
            << pager.screen_text();
        quit_cleanly(pager);
    }
}

// A search for what a slow writer has not sent yet waits for it, as a jump
// to the end does, and finds it when it comes; ^G ends a search that waits.
TEST(HostBadInput, SearchWaitsForAPipeThatStalls) {
    slow_pipe_rec slow;
    pager_process& pager = slow.pager;
    slow.give(numbered_lines(30));
    ASSERT_TRUE(pager.wait_for_row(0, "line 1", START_MS)) << pager.screen_text();
    ASSERT_EQ(pager.wait_for_settled_count(200, ANSWER_MS), 30) << pager.screen_text();
    pager.send("/kiwi\r");
    pager.pump(300);
    EXPECT_TRUE(pager.row(pager_process::STATUS_ROW).find("Searching") != std::string::npos)
        << "the search waits for the rest: " << pager.row(pager_process::STATUS_ROW);
    slow.give("line 31 kiwi\n");
    ASSERT_TRUE(pager.wait_for_row(LAST_TEXT_ROW, "line 31 kiwi", ANSWER_MS)) << pager.screen_text();
    ASSERT_TRUE(pager.wait_until([&] { return pager.status_top() == 8; }, ANSWER_MS))
        << pager.screen_text();

    pager.send("n");
    pager.pump(300);
    EXPECT_TRUE(pager.row(pager_process::STATUS_ROW).find("Searching") != std::string::npos)
        << pager.row(pager_process::STATUS_ROW);
    pager.send("\x07");
    ASSERT_TRUE(pager.wait_until(
        [&] { return pager.row(pager_process::STATUS_ROW).find("Searching") == std::string::npos; },
        ANSWER_MS))
        << pager.screen_text();
    EXPECT_EQ(pager.status_top(), 8);
    quit_cleanly(pager);
}

// Less than a screenful, then a pause: what came shows at once with its
// count, and a line that comes later shows in the window's blank rows
// without a key.
TEST(HostBadInput, PipeThatPausesBeforeAScreenful) {
    slow_pipe_rec slow;
    pager_process& pager = slow.pager;
    slow.give(numbered_lines(3));
    ASSERT_TRUE(pager.wait_for_row(2, "line 3", START_MS)) << pager.screen_text();
    ASSERT_TRUE(pager.wait_until([&] { return pager.status_count() == 3; }, ANSWER_MS))
        << pager.screen_text();
    slow.give("line 4\n");
    ASSERT_TRUE(pager.wait_for_row(3, "line 4", ANSWER_MS)) << pager.screen_text();
    EXPECT_TRUE(pager.wait_until([&] { return pager.status_count() == 4; }, ANSWER_MS))
        << pager.screen_text();
    quit_cleanly(pager);
}

// A writer that pauses in the middle of a line: what came of the line shows
// at once, as the end for now, keys are answered, and the line goes on in
// place when the rest comes.
TEST(HostBadInput, PipeThatPausesInALine) {
    slow_pipe_rec slow;
    pager_process& pager = slow.pager;
    slow.give("first\nhal");
    ASSERT_TRUE(pager.wait_for_row(1, "hal" + EOF_MARK, START_MS)) << pager.screen_text();
    pager.send("h");
    ASSERT_TRUE(pager.wait_until([&] { return screen_shows(pager, "Display this help"); }, ANSWER_MS))
        << "keys are answered meanwhile\n" << pager.screen_text();
    pager.send(" ");
    ASSERT_TRUE(pager.wait_for_row(0, "first" + LF_MARK, ANSWER_MS)) << pager.screen_text();
    slow.give("f done\nnext\n");
    ASSERT_TRUE(pager.wait_for_row(1, "half done" + LF_MARK, ANSWER_MS)) << pager.screen_text();
    ASSERT_TRUE(pager.wait_for_row(2, "next" + LF_MARK, ANSWER_MS)) << pager.screen_text();
    EXPECT_TRUE(pager.wait_until([&] { return pager.status_count() == 3; }, ANSWER_MS))
        << pager.screen_text();
    quit_cleanly(pager);
}

// ---- A terminal that hangs up ---------------------------------------------------------------

// The terminal's far side goes away: the pager ends at once, as a hang-up
// ends it, whether the terminal is its controlling one (the system sends
// SIGHUP) or not (reading the terminal finds it gone), and also while it
// waits for a pipe that gives nothing.
TEST(HostBadInput, TerminalHangsUp) {
    struct case_rec {
        const char* name;
        bool controlling_terminal;
        bool pipe;
    };
    const case_rec cases[] = {
        {"showing a file", true, false},
        {"showing a file, the terminal not the controlling one", false, false},
        {"waiting for a pipe", true, true},
        {"waiting for a pipe, the terminal not the controlling one", false, true},
    };
    for (const case_rec& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_directory directory;
        std::string file = directory.write("lines.txt", numbered_lines(1000));
        pipe_rec pipe;  // its writer never writes
        launch_rec launch{.controlling_terminal = c.controlling_terminal};
        if (c.pipe) {
            launch.input_fd = pipe.read_end;
        } else {
            launch.arguments = {file};
        }
        pager_process pager(launch);
        if (!c.pipe) {
            ASSERT_TRUE(pager.wait_for_row(0, "line 1", START_MS)) << pager.screen_text();
        }
        pager.pump(200);
        ASSERT_TRUE(pager.running());
        long ticks = pager.cpu_ticks();
        pager.hang_up();
        end_rec end = pager.wait_for_end(END_MS);
        EXPECT_TRUE(end.ended && end.by_signal && end.code == SIGHUP) << describe(end);
        if (!end.ended) {
            EXPECT_LE(pager.cpu_ticks() - ticks, 50) << "spinning after the hang-up";
        }
    }
}

}  // namespace
