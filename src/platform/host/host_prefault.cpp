// Committing the pages of a big mapping ahead of the program.
#include "platform/host/host_prefault.h"

#include <sys/mman.h>

#include <utility>

#include "platform/host/host_thread.h"

namespace {

// The kernel commits pages on several cores at once about as fast as on
// one each: two workers, where the machine has a core to spare for each.
constexpr unsigned WORKERS_MOST = 2;

unsigned worker_count() {
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned spare = cores > 1 ? cores - 1 : 1;
    return spare < WORKERS_MOST ? spare : WORKERS_MOST;
}

}  // namespace

void page_committer::start(uint8_t* base, size_t bytes, preparation prepare, commit_pacing pace) {
    stop();
    if (base == nullptr || bytes == 0) return;
    {
        std::lock_guard<std::mutex> held(lock_);
        base_ = base;
        bytes_ = bytes;
        prepare_ = std::move(prepare);
        pace_ = pace;
        handed_out_ = 0;
        wanted_ = 0;
        stopping_ = false;
    }
    for (unsigned n = worker_count(); n > 0; --n) {
        std::thread worker = signal_free_thread([this] { work(); });
        if (worker.joinable()) workers_.push_back(std::move(worker));
    }
}

void page_committer::reach(size_t offset) {
    if (base_ == nullptr) return;
    const size_t ahead = offset < pace_.ahead_most ? offset : pace_.ahead_most;
    const size_t wanted = offset + ahead < bytes_ ? offset + ahead : bytes_;
    // The lock is taken only when the workers get a chunk more to do.
    const size_t asked = wanted_.load(std::memory_order_relaxed);
    if (wanted <= asked || (wanted < asked + pace_.piece && wanted != bytes_)) return;
    std::lock_guard<std::mutex> held(lock_);
    wanted_ = wanted;
    // One worker woken: it takes piece after piece while there are more,
    // and waking is dear (a few tens of microseconds of the program's time).
    wake_.notify_one();
}

void page_committer::stop() {
    if (base_ == nullptr) return;
    {
        std::lock_guard<std::mutex> held(lock_);
        stopping_ = true;
        wake_.notify_all();
    }
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    base_ = nullptr;
    bytes_ = 0;
    prepare_ = nullptr;
}

void page_committer::work() {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        wake_.wait(held, [this] { return stopping_ || wanted_.load() > handed_out_; });
        if (stopping_) return;
        const size_t from = handed_out_;
        const size_t wanted = wanted_.load();
        const size_t to = wanted - from > pace_.piece ? from + pace_.piece : wanted;
        handed_out_ = to;
        held.unlock();
        // Fails only where the kernel cannot commit (an old kernel, memory
        // short): the program then takes its faults itself, as without us.
        const bool committed = (!prepare_ || prepare_(from, to)) &&
                               madvise(base_ + from, to - from, MADV_POPULATE_WRITE) == 0;
        held.lock();
        if (!committed) handed_out_ = bytes_;
    }
}
