// Committing the pages of a big mapping ahead of the program.
#include "platform/host/host_prefault.h"

#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr size_t AHEAD_MOST = 8u << 20;  // committed beyond the offset reached, at most
constexpr size_t CHUNK = 1u << 20;       // committed in one call, the lock let go

struct prefault_rec {
    std::mutex lock;
    std::condition_variable wake;
    std::thread worker;
    uint8_t* base = nullptr;         // the region; null: none
    size_t bytes = 0;                // its length
    size_t committed = 0;            // bytes from base the worker has committed
    std::atomic<size_t> wanted = 0;  // bytes from base to commit
    bool stopping = false;           // the region goes away: the worker ends
};
prefault_rec prefault;

void work() {
    std::unique_lock<std::mutex> held(prefault.lock);
    for (;;) {
        prefault.wake.wait(held, [] {
            return prefault.stopping || prefault.wanted.load() > prefault.committed;
        });
        if (prefault.stopping) return;
        const size_t from = prefault.committed;
        const size_t wanted = prefault.wanted.load();
        const size_t to = wanted - from > CHUNK ? from + CHUNK : wanted;
        held.unlock();
        // Fails only where the kernel cannot commit (an old kernel, memory
        // short): the program then takes its faults itself, as without us.
        const bool committed = madvise(prefault.base + from, to - from, MADV_POPULATE_WRITE) == 0;
        held.lock();
        prefault.committed = committed ? to : prefault.bytes;
    }
}

}  // namespace

void prefault_start(uint8_t* base, size_t bytes) {
    std::lock_guard<std::mutex> held(prefault.lock);
    if (prefault.base != nullptr || base == nullptr || bytes == 0) return;
    prefault.base = base;
    prefault.bytes = bytes;
    prefault.committed = 0;
    prefault.wanted = 0;
    prefault.stopping = false;
    // The signals are the program's: the worker takes none of them.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    prefault.worker = std::thread(work);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void prefault_reach(const uint8_t* base, size_t offset) {
    if (base != prefault.base || base == nullptr) return;
    size_t ahead = offset < AHEAD_MOST ? offset : AHEAD_MOST;
    size_t wanted = offset + ahead < prefault.bytes ? offset + ahead : prefault.bytes;
    // The lock is taken only when the worker gets a chunk more to do.
    const size_t asked = prefault.wanted.load(std::memory_order_relaxed);
    if (wanted <= asked || (wanted < asked + CHUNK && wanted != prefault.bytes)) return;
    std::lock_guard<std::mutex> held(prefault.lock);
    if (wanted <= prefault.wanted.load()) return;
    prefault.wanted = wanted;
    prefault.wake.notify_one();
}

void prefault_stop(const uint8_t* base) {
    {
        std::lock_guard<std::mutex> held(prefault.lock);
        if (base != prefault.base || base == nullptr) return;
        prefault.stopping = true;
        prefault.wake.notify_one();
    }
    prefault.worker.join();
    std::lock_guard<std::mutex> held(prefault.lock);
    prefault.base = nullptr;
    prefault.bytes = 0;
}
