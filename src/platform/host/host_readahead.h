// Reading a regular file ahead of the program, on a thread of its own.
//
// A big file read from the page cache costs the program's thread a large
// part of its loading time in the kernel's copy. A thread of its own makes
// that copy instead: it reads the file in order into a ring of a few
// chunks, and the program takes the bytes of a filled chunk where they lie,
// giving the chunk back to the ring when it takes the next. Not all of the
// copy's cost goes: the program's first look at a chunk brings its bytes
// over from the other core's cache. The thread reads at offsets of its own
// (pread): the descriptor's offset is never moved, so that the program's
// own reads go on where it says once the read-ahead is stopped. While the
// ring is full the thread looks now and then for room, and sleeps until
// woken once the program has taken nothing for a while; it ends at the end
// of the file or at a failed read, and takes no signals.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/host_utf8.h"

// How a file is read ahead, and which files are.
struct readahead_pacing {
    size_t chunk_bytes = size_t{256} << 10;  // one read of the thread's, one chunk of the ring
    size_t chunks = 8;                       // the ring's chunks
    uint64_t least_bytes = uint64_t{8} << 20;  // a file with fewer bytes still to come is read
                                               // by the program itself
    // The file's first bytes are read by the program itself: they hold the
    // first screen and what the encoding is judged by, which would
    // otherwise wait for the thread's start (half a millisecond here).
    uint64_t program_reads_first = uint64_t{1} << 20;
};

class file_readahead {
  public:
    file_readahead() = default;
    file_readahead(const file_readahead&) = delete;
    file_readahead& operator=(const file_readahead&) = delete;
    ~file_readahead() { stop(); }

    // Starts reading `fd` ahead from the offset `from`, after stopping any
    // read-ahead before. The descriptor stays the caller's; it is not to be
    // closed before stop. False when no thread can be had: nothing runs.
    // With a converter, the thread converts each chunk as it reads it, and
    // the program takes UTF-8: the converter is the thread's until stop,
    // and must read nothing it would write (input_converter::fill_tables).
    bool start(int fd, uint64_t from, readahead_pacing pace,
               input_converter* converter = nullptr);
    // True while the bytes taken are converted ones.
    bool converts() const { return converter_ != nullptr && running(); }
    // True from start until stop.
    bool running() const { return thread_.joinable(); }
    // The file's next bytes, at most `most` (at least 1) of them, waiting for
    // the thread where it has not read them yet. *bytes points into the
    // ring, valid until the next take or stop. Returns how many: 0 at the
    // end of the file, -1 when the thread's read failed (errno is what the
    // read left in it); then every later take answers the same, and the
    // caller stops the read-ahead to read on by itself.
    ssize_t take(const uint8_t** bytes, size_t most);
    // The offset of the file up to which the program has taken its bytes
    // (converting, all of a chunk once it takes from it): where a read of
    // the program's own goes on. Kept after stop.
    uint64_t taken_to() const { return taken_to_; }
    // Ends the thread, after the read it is making; the ring's chunks are
    // kept for the next start.
    void stop();

  private:
    struct chunk_rec {
        std::unique_ptr<uint8_t[]> bytes;
        std::unique_ptr<uint8_t[]> converted;  // converting: the bytes read, in UTF-8
        size_t read = 0;    // bytes read into it
        size_t length = 0;  // bytes handed out: read, or converted ones
        bool last = false;  // the end of the file, or a failed read
        int error = 0;      // the errno of a failed read
        const uint8_t* handed() const { return converted ? converted.get() : bytes.get(); }
    };
    // The chunk the program holds, or is to hold next.
    chunk_rec& held_chunk() { return ring_[given_back_ % ring_.size()]; }
    void hold_next_chunk();
    void work(int fd, uint64_t from);
    void wait_for_room(std::unique_lock<std::mutex>& held);
    size_t free_chunks() const { return ring_.size() - static_cast<size_t>(filled_ - given_back_); }

    // The thread writes the chunk at filled_ (mod the ring's size) while
    // fewer than the ring's chunks are filled and not given back; the
    // program reads the chunk at given_back_ once it is filled.
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<chunk_rec> ring_;
    size_t chunk_bytes_ = 0;
    input_converter* converter_ = nullptr;  // the thread's while it runs
    uint64_t filled_ = 0;      // chunks the thread has filled since start (lock_)
    uint64_t given_back_ = 0;  // chunks the program is done with (lock_)
    bool reader_looks_ = false;    // the thread waits a little for chunks given back (lock_)
    bool reader_sleeps_ = false;   // the thread waits for chunks given back until woken (lock_)
    bool program_waits_ = false;   // the program waits for a chunk filled (lock_)
    bool stopping_ = false;        // the thread is to end (lock_)
    // The program's side, touched by its thread only.
    bool holding_ = false;     // the chunk at given_back_ is the program's
    size_t held_at_ = 0;       // of which the bytes before this are taken
    uint64_t taken_to_ = 0;
    std::thread thread_;
};
