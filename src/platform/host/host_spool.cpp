// The spool of a pipe, filled on a thread of its own.
#include "platform/host/host_spool.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <memory>

#include "platform/host/host_machine.h"
#include "platform/host/host_thread.h"

namespace {

// What one read of the pipe takes at most: all that a pipe of 1 MiB holds.
constexpr size_t READ_BYTES = size_t{1} << 20;

void signal_event(int fd) {
    const uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

}  // namespace

spool_file::spool_file(int fd, uint64_t ahead_bytes)
    : fd_(fd), ahead_bytes_(ahead_bytes), keep_to_(ahead_bytes) {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    room_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

spool_file::~spool_file() {
    stop();
    disk_give_back(size_.load());
    if (wake_fd_ >= 0) close(wake_fd_);
    if (stop_fd_ >= 0) close(stop_fd_);
    if (room_fd_ >= 0) close(room_fd_);
    if (fd_ >= 0) close(fd_);
}

bool spool_file::fill_from(int source) {
    if (filler_.joinable() || wake_fd_ < 0 || stop_fd_ < 0 || room_fd_ < 0) return false;
    filler_ = signal_free_thread([this, source] { fill(source); });
    return filler_.joinable();
}

void spool_file::take_wake() {
    uint64_t count = 0;
    while (read(wake_fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// The window moves on in steps of half its bytes, so that the thread is
// woken once for many reads of the program's.
void spool_file::read_to(uint64_t offset) {
    const uint64_t keep_to = keep_to_.load(std::memory_order_relaxed);
    if (offset + ahead_bytes_ / 2 <= keep_to) return;
    keep_to_.store(offset + ahead_bytes_, std::memory_order_release);
    signal_event(room_fd_);
}

void spool_file::stop() {
    if (!filler_.joinable()) return;
    signal_event(stop_fd_);
    filler_.join();
    ended_.store(true, std::memory_order_release);
}

void spool_file::wake() {
    signal_event(wake_fd_);
}

// Writes at the spool's end; returns how many bytes the disk, and the
// pager's limit on what it keeps there, took.
size_t spool_file::keep(const uint8_t* bytes, size_t length) {
    const uint64_t at = size_.load(std::memory_order_relaxed);
    const size_t granted = static_cast<size_t>(disk_take(0, length));
    size_t done = 0;
    while (done < granted) {
        ssize_t n = pwrite(fd_, bytes + done, granted - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    disk_give_back(granted - done);
    return done;
}

// Waits while the window is full; false when the spool was stopped
// meanwhile (the source is the program's again).
bool spool_file::wait_for_room() {
    for (;;) {
        uint64_t count = 0;
        while (read(room_fd_, &count, sizeof count) > 0) {
        }
        if (size_.load(std::memory_order_relaxed) < keep_to_.load(std::memory_order_acquire)) {
            return true;
        }
        pollfd watched[2] = {{room_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0 && errno != EINTR) return false;
        if (watched[1].revents != 0) return false;
    }
}

void spool_file::fill(int source) {
    const auto buffer = std::make_unique<uint8_t[]>(READ_BYTES);
    for (;;) {
        if (!wait_for_room()) return;
        pollfd watched[2] = {{source, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watched[1].revents != 0) return;  // stopped: the source is the program's again
        const uint64_t room =
            keep_to_.load(std::memory_order_acquire) - size_.load(std::memory_order_relaxed);
        ssize_t n =
            read(source, buffer.get(), static_cast<size_t>(std::min<uint64_t>(room, READ_BYTES)));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;  // the end, or a read that failed: the pipe ends here
        const size_t kept = keep(buffer.get(), static_cast<size_t>(n));
        size_.store(size_.load(std::memory_order_relaxed) + kept, std::memory_order_release);
        if (kept < static_cast<size_t>(n)) {
            cut_short_.store(true, std::memory_order_release);
            break;
        }
        wake();
    }
    ended_.store(true, std::memory_order_release);
    wake();
}
