// Committing the pages of a big mapping ahead of the program, on threads of
// their own.
//
// A store that fills a gigabyte of fresh pages spends about as long in the
// kernel, having each page faulted in and cleared, as it spends building its
// lines. Other cores can take the faults before the program gets there:
// while the program works at some offset of the region, the pages up to a
// little beyond it are committed (MADV_POPULATE_WRITE, which never writes
// into a page the program has filled). The distance ahead grows with the
// offset reached, up to a few MB, so a small store stays small. The threads
// sleep when they are not needed and are gone once the region is.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// How a region is committed: a piece at a time, each worker taking the next
// piece, up to some distance ahead of the program.
struct commit_pacing {
    size_t piece = size_t{1} << 20;
    size_t ahead_most = size_t{4} << 20;
};

class page_committer {
  public:
    page_committer() = default;
    page_committer(const page_committer&) = delete;
    page_committer& operator=(const page_committer&) = delete;
    ~page_committer() { stop(); }

    // Called on a worker before [from, to) of the region is committed: what
    // must hold before its pages may be written (a file's blocks reserved).
    // False: nothing more is committed, and the program takes its own faults.
    using preparation = std::function<bool(size_t from, size_t to)>;

    // Starts committing ahead in [base, base + bytes), after stopping for any
    // region before.
    void start(uint8_t* base, size_t bytes, preparation prepare = {}, commit_pacing pace = {});
    // The program works at `offset` of the region.
    void reach(size_t offset);
    // Before the region is unmapped: waits until the workers have let go of
    // it; nothing is committed after this.
    void stop();
    // The region; null when there is none.
    const uint8_t* base() const { return base_; }

  private:
    void work();

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::thread> workers_;
    uint8_t* base_ = nullptr;         // the region; null: none
    size_t bytes_ = 0;                // its length
    preparation prepare_;             // run before each piece is committed; may be empty
    commit_pacing pace_;
    size_t handed_out_ = 0;           // bytes from base_ that workers have taken on
    std::atomic<size_t> wanted_ = 0;  // bytes from base_ to commit
    bool stopping_ = false;           // the region goes away: the workers end
};
