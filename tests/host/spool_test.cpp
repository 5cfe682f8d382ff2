// The spool of a pipe: what the pipe gives is kept whole and in order however
// it comes, the end and a stop are told, and a disk that takes no more cuts
// the spool short where what it holds ends.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/host/host_machine.h"
#include "platform/host/host_spool.h"

namespace {

constexpr size_t MIB = 1024 * 1024;

// Bytes that tell their place: a write put at the wrong offset shows.
std::vector<uint8_t> numbered_bytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 65536);
    return bytes;
}

std::vector<uint8_t> read_back(int fd, size_t count) {
    std::vector<uint8_t> bytes(count);
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, bytes.data() + done, count - done, static_cast<off_t>(done));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

void write_all(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        ASSERT_GT(n, 0);
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

// Waits on the spool's wake descriptor, as the program's halt does, until
// the spool holds `count` bytes or has ended.
void wait_for(spool_file& spool, uint64_t count) {
    for (;;) {
        spool.take_wake();
        if (spool.ended() || spool.size() >= count) return;
        pollfd p{spool.wake_fd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1) << "the spool's thread kept nothing for 10 s";
    }
}

// A spool in a temporary file, filled from a pipe that the test writes to.
struct spool_fixture : ::testing::Test {
    spool_file spool{open_temporary_file("tavo-spool-test")};
    int pipe_fds[2] = {-1, -1};
    void SetUp() override {
        ASSERT_GE(spool.readable_fd(), 0);
        ASSERT_EQ(pipe(pipe_fds), 0);
        ASSERT_TRUE(spool.fill_from(pipe_fds[0]));
    }
    // The spool's thread ends before the pipe it reads is closed.
    void TearDown() override {
        spool.stop();
        for (int fd : pipe_fds) {
            if (fd >= 0) close(fd);
        }
    }
};

// Pieces of uneven sizes, some larger than the pipe holds, with pauses
// between them; read back whole while the pipe goes on and at its end.
TEST_F(spool_fixture, KeepsEveryByteThePipeGivesInOrderAndTellsItsEnd) {
    const std::vector<uint8_t> bytes = numbered_bytes(5 * MIB + 12345);
    const size_t sizes[] = {1, 4095, 65536, 65537, 300000, 2 * MIB};
    size_t at = 0;
    for (size_t turn = 0; at < bytes.size(); ++turn) {
        const size_t part = std::min(sizes[turn % std::size(sizes)], bytes.size() - at);
        write_all(pipe_fds[1], bytes.data() + at, part);
        at += part;
        if (turn == 3) {
            wait_for(spool, at);
            EXPECT_EQ(spool.size(), at);
            EXPECT_FALSE(spool.ended());
            EXPECT_EQ(read_back(spool.readable_fd(), at),
                      std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(at)));
        }
    }
    close(pipe_fds[1]);
    pipe_fds[1] = -1;
    wait_for(spool, bytes.size() + 1);
    EXPECT_TRUE(spool.ended());
    EXPECT_FALSE(spool.cut_short());
    EXPECT_EQ(spool.size(), bytes.size());
    EXPECT_EQ(read_back(spool.readable_fd(), bytes.size() + 1), bytes);
}

// A pipe whose writer is idle: a stop ends the thread at once, and what is
// still in the pipe is the caller's to read.
TEST_F(spool_fixture, AStopLeavesWhatIsStillToComeInThePipe) {
    const uint8_t first[] = "first\n";
    write_all(pipe_fds[1], first, 6);
    wait_for(spool, 6);
    spool.stop();
    EXPECT_TRUE(spool.ended());
    EXPECT_FALSE(spool.filling());
    write_all(pipe_fds[1], first, 6);
    uint8_t rest[16];
    EXPECT_EQ(read(pipe_fds[0], rest, sizeof rest), 6);
    EXPECT_EQ(spool.size(), 6u);
}

// A writer that gives `bytes` and ends, on a thread of its own, into a pipe
// that a spool with its own window and limit reads.
struct windowed_spool {
    std::vector<uint8_t> bytes;
    int pipe_fds[2] = {-1, -1};
    spool_file spool;
    std::thread writer;
    windowed_spool(size_t count, uint64_t window)
        : bytes(numbered_bytes(count)), spool(open_temporary_file("tavo-spool-test"), window) {
        EXPECT_EQ(pipe(pipe_fds), 0);
        writer = std::thread([this] {
            size_t at = 0;
            while (at < bytes.size()) {
                ssize_t n = write(pipe_fds[1], bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            close(pipe_fds[1]);
        });
        EXPECT_TRUE(spool.fill_from(pipe_fds[0]));
    }
    // What the spool left in the pipe is read to its end, so that the writer ends.
    ~windowed_spool() {
        spool.stop();
        uint8_t rest[65536];
        while (read(pipe_fds[0], rest, sizeof rest) > 0) {
        }
        writer.join();
        close(pipe_fds[0]);
    }
    // The size once the thread has stopped taking for a while.
    uint64_t settled_size() {
        uint64_t size = spool.size();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (spool.size() == size) return size;
            size = spool.size();
        }
    }
};

// The thread keeps no more than its window beyond what the program has
// read, leaving the writer waiting, and reads on as the program reads.
TEST(Spool, KeepsAWindowBeyondWhatTheProgramRead) {
    constexpr uint64_t WINDOW = 256 * 1024;
    windowed_spool filled(3 * MIB + 777, WINDOW);
    EXPECT_EQ(filled.settled_size(), WINDOW);
    EXPECT_FALSE(filled.spool.ended());
    filled.spool.read_to(WINDOW / 4);  // within half a window: the window stays
    EXPECT_EQ(filled.settled_size(), WINDOW);
    for (uint64_t read = WINDOW; !filled.spool.ended(); read = filled.spool.size()) {
        filled.spool.read_to(read);
        wait_for(filled.spool, read + 1);
    }
    EXPECT_FALSE(filled.spool.cut_short());
    EXPECT_EQ(read_back(filled.spool.readable_fd(), filled.bytes.size() + 1), filled.bytes);
}

// What every spool keeps counts against the pager's limit on the disk: at
// the limit the spool ends as on a full disk, and it gives its bytes back
// when it goes.
TEST(Spool, EndsAtTheLimitOnTheDisk) {
    constexpr uint64_t LIMIT = 100000;
    disk_start(LIMIT);
    {
        windowed_spool filled(MIB, spool_file::AHEAD_BYTES);
        wait_for(filled.spool, MIB + 1);
        EXPECT_TRUE(filled.spool.ended());
        EXPECT_TRUE(filled.spool.cut_short());
        EXPECT_EQ(filled.spool.size(), LIMIT);
        EXPECT_EQ(disk_in_use(), LIMIT);
        EXPECT_EQ(read_back(filled.spool.readable_fd(), MIB),
                  std::vector<uint8_t>(filled.bytes.begin(), filled.bytes.begin() + LIMIT));
    }
    EXPECT_EQ(disk_in_use(), 0u);
    disk_start(UINT64_MAX);
}

}  // namespace
