// The spool of a pipe: what is kept reads back the same, however the writes
// on its thread lag behind, and the blocks reserved ahead go back at the end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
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

// Pieces of uneven sizes, some larger than a piece of the queue and more
// than the queue holds, read back whole; once more after further appends,
// and the file holds no reserved blocks past its end once it has ended.
TEST(HostSpool, KeepsEveryByteInOrderAndGivesBackWhatItReservedAhead) {
    const int fd = open_temporary_file("tavo-spool-test");
    ASSERT_GE(fd, 0);
    spool_file spool(fd);
    const std::vector<uint8_t> bytes = numbered_bytes(12 * MIB + 12345);
    const size_t sizes[] = {1, 4095, 65536, 65537, 300000, 1 * MIB};
    size_t at = 0;
    for (size_t turn = 0; at < bytes.size(); ++turn) {
        size_t part = std::min(sizes[turn % std::size(sizes)], bytes.size() - at);
        ASSERT_EQ(spool.append(bytes.data() + at, part), part);
        at += part;
        if (turn == 20) {
            EXPECT_EQ(read_back(spool.readable_fd(), at),
                      std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(at)));
        }
    }
    EXPECT_EQ(spool.size(), bytes.size());
    spool.ended();
    EXPECT_EQ(read_back(spool.readable_fd(), bytes.size() + 1), bytes);
    struct stat status {};
    ASSERT_EQ(fstat(fd, &status), 0);
    EXPECT_EQ(static_cast<size_t>(status.st_size), bytes.size());
    EXPECT_LT(static_cast<size_t>(status.st_blocks) * 512, bytes.size() + MIB)
        << "the blocks reserved past the end are the disk's again";
}

}  // namespace
