// The spool of a pipe, written on a thread of its own.
#include "platform/host/host_spool.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The bytes of one piece of the queue: what one read of the pipe gives.
constexpr size_t PIECE_BYTES = 65536;
// Pieces kept but not yet written, at most: a disk slower than the pipe
// holds the reader back rather than fill memory.
constexpr size_t QUEUED_MOST = 64;
// A writer that sleeps is woken once this many pieces wait (or someone
// waits for them): a wake-up costs about as much as a piece's copy.
constexpr size_t WAKE_AFTER_PIECES = 16;
// The file's blocks are reserved this far ahead at a time.
constexpr uint64_t RESERVE_STEP_BYTES = uint64_t{64} << 20;

}  // namespace

spool_file::~spool_file() {
    {
        std::lock_guard<std::mutex> held(lock_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (writer_.joinable()) writer_.join();
    if (fd_ >= 0) close(fd_);
}

// The blocks up to `end` are reserved, else a step more is; false when the
// disk or the file system cannot reserve them.
bool spool_file::reserve_for(uint64_t end) {
    if (end <= reserved_) return true;
    const uint64_t step = std::max(RESERVE_STEP_BYTES, end - reserved_);
    if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_),
                  static_cast<off_t>(step)) != 0) {
        return false;
    }
    reserved_ += step;
    return true;
}

size_t spool_file::write_now(const uint8_t* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = pwrite(fd_, bytes + done, length - done, static_cast<off_t>(size_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t spool_file::append(const uint8_t* bytes, size_t length) {
    if (length == 0) return 0;
    if (!writes_at_once_ && !reserve_for(size_ + length)) {
        // Near a full disk every byte is written before it counts, so that
        // the pipe ends exactly where the spool does.
        writes_at_once_ = true;
        wait_written();
    }
    if (writes_at_once_) {
        size_t done = write_now(bytes, length);
        size_ += done;
        return done;
    }
    std::unique_lock<std::mutex> held(lock_);
    if (failed_) return 0;
    if (!writer_.joinable()) {
        // The signals are the program's: the writer takes none of them.
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        writer_ = std::thread([this] { work(); });
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    for (size_t done = 0; done < length;) {
        reader_waits_ = true;
        if (queue_.size() >= QUEUED_MOST) changed_.notify_all();
        changed_.wait(held, [this] { return queue_.size() < QUEUED_MOST || failed_; });
        reader_waits_ = false;
        if (failed_) return done;
        const size_t part = std::min(PIECE_BYTES, length - done);
        std::unique_ptr<uint8_t[]> buffer;
        if (!spare_.empty()) {
            buffer = std::move(spare_.back());
            spare_.pop_back();
        } else {
            buffer = std::make_unique<uint8_t[]>(PIECE_BYTES);
        }
        std::memcpy(buffer.get(), bytes + done, part);
        queue_.push_back(piece{std::move(buffer), part, size_});
        size_ += part;
        done += part;
        if (writer_idle_ && queue_.size() >= WAKE_AFTER_PIECES) changed_.notify_all();
    }
    return length;
}

void spool_file::wait_written() {
    std::unique_lock<std::mutex> held(lock_);
    reader_waits_ = true;
    if (!queue_.empty()) changed_.notify_all();
    changed_.wait(held, [this] { return (queue_.empty() && !writing_) || failed_; });
    reader_waits_ = false;
}

int spool_file::readable_fd() {
    wait_written();
    return fd_;
}

void spool_file::ended() {
    wait_written();
    // Blocks reserved past the end are the disk's again.
    if (reserved_ > size_) (void)ftruncate(fd_, static_cast<off_t>(size_));
    reserved_ = size_;
}

void spool_file::work() {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        writer_idle_ = true;
        changed_.wait(held, [this] { return stopping_ || !queue_.empty(); });
        writer_idle_ = false;
        if (stopping_) return;
        piece next = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        held.unlock();
        size_t done = 0;
        while (done < next.length) {
            ssize_t n = pwrite(fd_, next.bytes.get() + done, next.length - done,
                               static_cast<off_t>(next.at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        held.lock();
        writing_ = false;
        if (done < next.length) failed_ = true;
        spare_.push_back(std::move(next.bytes));
        if (reader_waits_) changed_.notify_all();
    }
}
