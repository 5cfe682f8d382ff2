// The spool of a pipe: what the pipe gave, kept in a file so that it can be
// read again from its start.
//
// Writing a pipe's bytes into a file costs about as much as building the
// store from them. A thread of its own writes them: the reader only copies
// them into a queue and goes on. So that a full disk still ends the pipe
// exactly where the spool ends, the file's blocks are reserved ahead in big
// steps (fallocate) before bytes are taken; where a step cannot be
// reserved (the disk nearly full, a file system without it), the bytes are
// written at once, as they come, and a short write ends the pipe there.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class spool_file {
  public:
    // The spool in `fd`, an empty file that this takes over and closes.
    explicit spool_file(int fd) : fd_(fd) {}
    spool_file(const spool_file&) = delete;
    spool_file& operator=(const spool_file&) = delete;
    ~spool_file();

    // Keeps bytes at the spool's end; returns how many it kept, fewer only
    // when the disk took no more (nothing is kept after that).
    size_t append(const uint8_t* bytes, size_t length);
    // Bytes kept so far.
    uint64_t size() const { return size_; }
    // The file, every byte kept written into it: for reading it again.
    int readable_fd();
    // No more comes: the blocks reserved past the end go back to the disk.
    void ended();

  private:
    struct piece {
        std::unique_ptr<uint8_t[]> bytes;
        size_t length;
        uint64_t at;
    };
    bool reserve_for(uint64_t end);
    size_t write_now(const uint8_t* bytes, size_t length);
    void wait_written();
    void work();

    int fd_;
    uint64_t size_ = 0;      // bytes kept
    uint64_t reserved_ = 0;  // the file's blocks are reserved up to here
    bool writes_at_once_ = false;  // no reservation: every append writes before it returns
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<piece> queue_;                         // kept, not yet written
    std::vector<std::unique_ptr<uint8_t[]>> spare_;  // written pieces' buffers, for reuse
    bool writing_ = false;  // the writer holds a piece taken from the queue
    bool writer_idle_ = false;   // the writer sleeps until a piece comes
    bool reader_waits_ = false;  // append or wait_written sleeps until the writer has written
    bool failed_ = false;   // a write into reserved blocks failed: nothing more is kept
    bool stopping_ = false;
    std::thread writer_;
};
