// The spool of a pipe: what the pipe gives, kept in a file so that it can be
// read again from its start, and read by the program from there.
//
// Reading a pipe and writing what it gave into a file cost about as much as
// building the store from it. A thread of its own does both: it reads the
// pipe as its bytes come and writes them at the spool's end, and the program
// reads the spool as a file that grows until the pipe ends. The program
// never sees a byte the spool does not hold, so a full disk ends the pipe
// exactly where the spool ends, and a text read again is the text read
// first. The thread keeps at most a window of bytes beyond those the
// program has read: a program that reads no more (a pager idle) leaves the
// writer waiting rather than filling the disk. What it keeps counts
// against the pager's disk limit (disk_take); at the limit it ends as on a
// full disk.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

class spool_file {
  public:
    // Bytes the thread keeps at most beyond those the program has read.
    static constexpr uint64_t AHEAD_BYTES = uint64_t{8} << 20;

    // The spool in `fd`, an empty file that this takes over and closes.
    explicit spool_file(int fd, uint64_t ahead_bytes = AHEAD_BYTES);
    spool_file(const spool_file&) = delete;
    spool_file& operator=(const spool_file&) = delete;
    ~spool_file();

    // Starts the thread that reads `source` (a pipe, kept open by the
    // caller until the spool is gone or stopped) to its end and keeps what
    // it gives. False when no thread can be had: nothing is read then.
    bool fill_from(int source);
    // True from fill_from until the thread has ended or was stopped.
    bool filling() const { return filler_.joinable() && !ended(); }
    // Bytes kept so far, each readable from the file (readable_fd).
    uint64_t size() const { return size_.load(std::memory_order_acquire); }
    // True once nothing more comes: the source has ended, the disk took no
    // more (cut_short), or the spool was stopped.
    bool ended() const { return ended_.load(std::memory_order_acquire); }
    // True when the disk took no more of what the source gave.
    bool cut_short() const { return cut_short_.load(std::memory_order_acquire); }
    // The file, for reading what is kept.
    int readable_fd() const { return fd_; }
    // A descriptor that becomes readable once more is kept or the spool has
    // ended, for a wait that also serves other things; take_wake makes it
    // quiet again, before the size is looked at.
    int wake_fd() const { return wake_fd_; }
    void take_wake();
    // The program has read the bytes before `offset`: the thread may keep
    // up to the window beyond it.
    void read_to(uint64_t offset);
    // Ends the thread after the bytes it has read are kept; the source is
    // then the caller's to read on from where the thread left it.
    void stop();

  private:
    void fill(int source);
    size_t keep(const uint8_t* bytes, size_t length);
    void wake();

    bool wait_for_room();

    int fd_;
    uint64_t ahead_bytes_;
    int wake_fd_ = -1;  // an eventfd the thread writes when it has kept more
    int stop_fd_ = -1;  // an eventfd the program writes to end the thread
    int room_fd_ = -1;  // an eventfd the program writes when it has read on
    std::atomic<uint64_t> size_{0};
    std::atomic<uint64_t> keep_to_;  // the thread keeps no byte from here on (the window's end)
    std::atomic<bool> ended_{false};
    std::atomic<bool> cut_short_{false};
    std::thread filler_;
};
