// A file read ahead on a thread: the program takes every byte in order
// however its takes and the thread's chunks fall, the end and a failed read
// stay what they are, and a stop anywhere leaves the program where it stands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "harness/scratch_directory.h"
#include "platform/host/host_readahead.h"

namespace {

// Bytes that tell their place: a chunk delivered twice or out of order shows.
std::string numbered_text(size_t count) {
    std::string text(count, ' ');
    for (size_t i = 0; i < count; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return text;
}

// Takes at most `most` bytes at a time until the end; `end` is what the
// last take answered.
std::string take_all(file_readahead& ahead, size_t most, ssize_t* end) {
    std::string text;
    const uint8_t* bytes = nullptr;
    ssize_t n;
    while ((n = ahead.take(&bytes, most)) > 0) text.append(reinterpret_cast<const char*>(bytes), n);
    *end = n;
    return text;
}

class HostReadahead : public testing::Test {
  protected:
    int open_file(const std::string& contents, int flags = O_RDONLY) {
        scratch_.write("file", contents);
        const int fd = open((scratch_.path() + "/file").c_str(), flags);
        EXPECT_GE(fd, 0);
        return fd;
    }
    scratch_directory scratch_;
};

// The file's end inside a chunk, right at one's end, in the first, and an
// empty file; takes smaller than a chunk, as large, and larger; a ring that
// fills up and one that never does; a start inside the file.
TEST_F(HostReadahead, TheProgramTakesEveryByteInOrderUpToTheEnd) {
    struct read_case {
        size_t file_bytes;
        size_t from;
        size_t chunk_bytes;
        size_t chunks;
        size_t most;  // bytes taken at a time at most
    };
    const read_case cases[] = {
        {1000, 0, 7, 2, 1000},  {1001, 0, 7, 3, 3},  {700, 0, 7, 4, 7},    {3, 0, 7, 2, 100},
        {0, 0, 7, 2, 100},      {5000, 1234, 64, 8, 50}, {100000, 0, 4096, 4, 1 << 20},
        {4096 * 4, 0, 4096, 4, 4096},
    };
    for (const read_case& c : cases) {
        const std::string text = numbered_text(c.file_bytes);
        const int fd = open_file(text);
        file_readahead ahead;
        ASSERT_TRUE(ahead.start(fd, c.from, readahead_pacing{c.chunk_bytes, c.chunks, 0}));
        ssize_t end = 1;
        EXPECT_TRUE(take_all(ahead, c.most, &end) == text.substr(c.from))
            << c.file_bytes << " bytes in chunks of " << c.chunk_bytes;
        EXPECT_EQ(end, 0);
        const uint8_t* bytes = nullptr;
        EXPECT_EQ(ahead.take(&bytes, c.most), 0) << "the end stays";
        EXPECT_EQ(ahead.taken_to(), c.file_bytes);
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "the descriptor's offset is the program's";
        ahead.stop();
        EXPECT_FALSE(ahead.running());
        close(fd);
    }
}

// Stopped with the ring full and the thread asleep, or in the middle of a
// chunk, it starts again where the program stands, and bytes added after
// the end are read by a new start.
TEST_F(HostReadahead, StartsAgainWhereTheProgramStands) {
    const std::string text = numbered_text(3000);
    const int fd = open_file(text);
    file_readahead ahead;
    const readahead_pacing tiny{10, 3, 0};
    ASSERT_TRUE(ahead.start(fd, 0, tiny));
    const uint8_t* bytes = nullptr;
    std::string taken;
    for (size_t most : {4, 10, 10, 3}) {
        const ssize_t n = ahead.take(&bytes, most);
        ASSERT_GT(n, 0);
        taken.append(reinterpret_cast<const char*>(bytes), n);
    }
    EXPECT_EQ(taken, text.substr(0, taken.size()));
    ahead.stop();
    EXPECT_EQ(ahead.taken_to(), taken.size());
    ASSERT_TRUE(ahead.start(fd, ahead.taken_to(), tiny));
    ssize_t end = 1;
    taken += take_all(ahead, 64, &end);
    EXPECT_TRUE(taken == text);
    ahead.stop();

    const int writer = open((scratch_.path() + "/file").c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(write(writer, "more", 4), 4);
    close(writer);
    ASSERT_TRUE(ahead.start(fd, ahead.taken_to(), tiny));
    EXPECT_EQ(take_all(ahead, 64, &end), "more");
    EXPECT_EQ(end, 0);
    close(fd);
}

// A read that fails is the program's to answer: every take after the
// bytes before it says so, with the read's errno.
TEST_F(HostReadahead, AFailedReadIsTheLastAnswer) {
    const int fd = open_file("text", O_WRONLY);
    file_readahead ahead;
    ASSERT_TRUE(ahead.start(fd, 0, readahead_pacing{7, 2, 0}));
    const uint8_t* bytes = nullptr;
    errno = 0;
    EXPECT_EQ(ahead.take(&bytes, 100), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(ahead.take(&bytes, 100), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(ahead.taken_to(), 0u);
    close(fd);
}

}  // namespace
