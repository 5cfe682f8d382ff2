// The host's own threads (the page committer's workers, a file's
// read-ahead, a pipe's spool): none of them takes the program's signals,
// which the program's thread answers between its turns. Every one is
// started here, and every one is stopped and joined by stop_host_threads
// on every way the program ends, before anything it uses is destroyed.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

// Threads started by signal_free_thread whose work has not returned yet.
inline std::atomic<unsigned> host_threads_running{0};

// Runs `work` on a new thread that blocks every signal; a thread that is
// not joinable when the process can have no more threads.
template <typename Work>
std::thread signal_free_thread(Work&& work) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread thread;
    host_threads_running.fetch_add(1);
    try {
        thread = std::thread([work = std::forward<Work>(work)]() mutable {
            work();
            host_threads_running.fetch_sub(1);
        });
    } catch (const std::system_error&) {
        // No thread to be had (a process at its limit): the caller does without.
        host_threads_running.fetch_sub(1);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

// Stops and joins every thread of the host, in order: the inputs' spools
// and read-aheads first, then the page committer's workers, which place
// and commit the store's pages. Called on the way out (program_exit,
// program_abort, the end by a signal); the program makes no more reads
// nor stores after it. Safe to call more than once.
void stop_host_threads();
