// Reading a regular file ahead of the program, on a thread of its own.
#include "platform/host/host_readahead.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/host/host_thread.h"

namespace {

// A thread whose ring is full looks again this often for chunks given
// back, for as many looks: waking a sleeping thread costs the program tens
// of microseconds (more on a virtual machine), a look costs the program
// nothing. Only a program that has stopped taking for that long (a pager
// idle at its first screen) must wake it.
constexpr std::chrono::microseconds LOOK_EVERY{200};
constexpr int LOOKS_BEFORE_SLEEP = 100;

}  // namespace

bool file_readahead::start(int fd, uint64_t from, readahead_pacing pace,
                           input_converter* converter) {
    stop();
    const size_t chunks = pace.chunks < 2 ? 2 : pace.chunks;
    const size_t chunk_bytes = pace.chunk_bytes < 1 ? 1 : pace.chunk_bytes;
    if (ring_.size() != chunks || chunk_bytes_ != chunk_bytes) {
        ring_.clear();
        ring_.resize(chunks);
        // Left as they are: every byte handed out was read into them first.
        for (chunk_rec& chunk : ring_) chunk.bytes.reset(new uint8_t[chunk_bytes]);
        chunk_bytes_ = chunk_bytes;
    }
    for (chunk_rec& chunk : ring_) {
        if (converter == nullptr) {
            chunk.converted.reset();
        } else if (!chunk.converted) {
            chunk.converted.reset(new uint8_t[CONVERT_GROWTH * chunk_bytes + UTF8_CONVERT_SLACK]);
        }
    }
    converter_ = converter;
    filled_ = 0;
    given_back_ = 0;
    reader_looks_ = false;
    reader_sleeps_ = false;
    program_waits_ = false;
    stopping_ = false;
    holding_ = false;
    held_at_ = 0;
    taken_to_ = from;
    // Where no thread can be had, the program reads alone.
    thread_ = signal_free_thread([this, fd, from] { work(fd, from); });
    return running();
}

// The chunk held is given back, and the next one, once filled, is held.
void file_readahead::hold_next_chunk() {
    std::unique_lock<std::mutex> held(lock_);
    if (holding_) {
        ++given_back_;
        // Woken when half the ring is free: it then reads several chunks in a row.
        if (reader_sleeps_ && free_chunks() >= ring_.size() / 2) changed_.notify_all();
    }
    if (filled_ == given_back_) {
        // Nothing to take: the thread is not to look for room only later.
        if (reader_looks_) changed_.notify_all();
        program_waits_ = true;
        changed_.wait(held, [this] { return filled_ > given_back_; });
        program_waits_ = false;
    }
    holding_ = true;
    held_at_ = 0;
}

ssize_t file_readahead::take(const uint8_t** bytes, size_t most) {
    // The end mark, once held, stays. A converted chunk may hold nothing to
    // hand out (only the start of a character, kept by the converter).
    while (!holding_ || (held_at_ == held_chunk().length && !held_chunk().last)) {
        hold_next_chunk();
        if (converter_ != nullptr) taken_to_ += held_chunk().read;
    }
    const chunk_rec& chunk = held_chunk();
    if (chunk.last) {
        errno = chunk.error;
        return chunk.error != 0 ? -1 : 0;
    }
    const size_t rest = chunk.length - held_at_;
    const size_t length = most < rest ? most : rest;
    *bytes = chunk.handed() + held_at_;
    held_at_ += length;
    if (converter_ == nullptr) taken_to_ += length;
    return static_cast<ssize_t>(length);
}

void file_readahead::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> held(lock_);
        stopping_ = true;
        changed_.notify_all();
    }
    thread_.join();
    holding_ = false;
}

// Once the ring is full, reading goes on when half of it is free again.
void file_readahead::wait_for_room(std::unique_lock<std::mutex>& held) {
    auto enough = [this] { return stopping_ || free_chunks() >= ring_.size() / 2; };
    for (int looks = 0; !enough();) {
        if (looks == LOOKS_BEFORE_SLEEP) {
            reader_sleeps_ = true;
            changed_.wait(held, enough);
            reader_sleeps_ = false;
            return;
        }
        const uint64_t given_back = given_back_;
        reader_looks_ = true;
        changed_.wait_for(held, LOOK_EVERY, enough);
        reader_looks_ = false;
        looks = given_back_ != given_back ? 0 : looks + 1;
    }
}

void file_readahead::work(int fd, uint64_t from) {
    uint64_t offset = from;
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        if (free_chunks() == 0) wait_for_room(held);
        if (stopping_) return;
        chunk_rec& chunk = ring_[filled_ % ring_.size()];
        held.unlock();
        ssize_t n;
        do {
            n = pread(fd, chunk.bytes.get(), chunk_bytes_, static_cast<off_t>(offset));
        } while (n < 0 && (errno == EINTR || errno == EAGAIN));
        const int error = n < 0 ? errno : 0;
        chunk.read = n > 0 ? static_cast<size_t>(n) : 0;
        chunk.length = chunk.read;
        if (converter_ != nullptr && n > 0) {
            chunk.length = converter_->convert(chunk.bytes.get(), chunk.read, chunk.converted.get());
        }
        held.lock();
        chunk.last = n <= 0;
        chunk.error = error;
        ++filled_;
        if (program_waits_) changed_.notify_all();
        // The end of the file, or a read that failed: the program reads on
        // by itself from here, when it is asked to.
        if (n <= 0) return;
        offset += static_cast<uint64_t>(n);
    }
}
