// Committing a big mapping's pages ahead of the program: how far ahead, what
// the program wrote is kept, and the worker lets go before the region goes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/host/host_prefault.h"

namespace {

constexpr size_t MIB = 1024 * 1024;

struct region {
    explicit region(size_t length) : bytes(length) {
        void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base = mapping == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapping);
    }
    ~region() {
        if (base != nullptr) munmap(base, bytes);
    }
    // Bytes of the region that are resident.
    size_t resident() const {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGE_SIZE));
        std::vector<unsigned char> pages(bytes / page);
        if (mincore(base, bytes, pages.data()) != 0) return 0;
        size_t count = 0;
        for (unsigned char p : pages) count += p & 1;
        return count * page;
    }
    // Waits up to two seconds for at least `wanted` resident bytes.
    size_t resident_once(size_t wanted) const {
        for (int tries = 0; tries < 200 && resident() < wanted; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return resident();
    }
    uint8_t* base;
    size_t bytes;
};

TEST(HostPrefault, CommitsAheadOfTheOffsetReachedAndNoFurther) {
    region r(64 * MIB);
    ASSERT_NE(r.base, nullptr);
    page_committer committer;
    committer.start(r.base, r.bytes);
    EXPECT_EQ(r.resident(), 0u) << "nothing before the program works in the region";

    // Early on, the distance ahead is the offset itself: a small store stays small.
    std::memset(r.base, 'a', 2 * MIB);
    committer.reach(2 * MIB);
    EXPECT_GE(r.resident_once(4 * MIB), 4 * MIB);
    EXPECT_LE(r.resident(), 4 * MIB);

    // Further on, it is at most 4 MB: what is committed past the store's
    // end when the text ends stays resident for nothing.
    committer.reach(30 * MIB);
    EXPECT_GE(r.resident_once(34 * MIB), 34 * MIB);
    EXPECT_LE(r.resident(), 34 * MIB + MIB);

    // At the end, the region is committed to its last byte and never past it.
    committer.reach(63 * MIB);
    EXPECT_EQ(r.resident_once(64 * MIB), 64 * MIB);

    // Committing never touched what the program had written.
    for (size_t at = 0; at < 2 * MIB; at += 4096) ASSERT_EQ(r.base[at], 'a') << at;
    EXPECT_EQ(r.base[3 * MIB], 0);
    committer.stop();
}

TEST(HostPrefault, StopsWhileWorkingAndStartsAgainOnAnotherRegion) {
    page_committer committer;
    for (int round = 0; round < 3; ++round) {
        region r(256 * MIB);
        ASSERT_NE(r.base, nullptr);
        committer.start(r.base, r.bytes);  // stops for the region before, if any
        committer.reach(200 * MIB);        // work for the threads, then at once:
        committer.stop();                  // the region can go away after this
        EXPECT_EQ(committer.base(), nullptr);
        const size_t resident = r.resident();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(r.resident(), resident) << "nothing is committed after the stop";
    }
    // Destroyed while working: the region outlives it.
    region r(64 * MIB);
    {
        page_committer working;
        working.start(r.base, r.bytes);
        working.reach(60 * MIB);
    }
    const size_t resident = r.resident();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(r.resident(), resident);
}

}  // namespace
