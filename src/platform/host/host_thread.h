// The host's own threads (the page committer's workers, a file's
// read-ahead, a pipe's spool): none of them takes the program's signals,
// which the program's thread answers between its turns.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>
#include <utility>

// Runs `work` on a new thread that blocks every signal; a thread that is
// not joinable when the process can have no more threads.
template <typename Work>
std::thread signal_free_thread(Work&& work) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread thread;
    try {
        thread = std::thread(std::forward<Work>(work));
    } catch (const std::system_error&) {
        // No thread to be had (a process at its limit): the caller does without.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}
