/*
 * Blocks SIGINT and SIGTERM for the object's lifetime, takes them with sigtimedwait, and restores
 * the previous mask when destroyed.
 */
#include "StopSignals.h"

#include <pthread.h>

#include <ctime>

namespace imgdl::cli {

StopSignals::StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
}

StopSignals::~StopSignals() {
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

bool StopSignals::arrived(std::chrono::milliseconds wait) {
    const timespec t{0, static_cast<long>(wait.count()) * 1'000'000};
    // sigtimedwait returns -1 on timeout or error, so neither counts as a signal.
    return sigtimedwait(&set_, nullptr, &t) > 0;
}

}  // namespace imgdl::cli
