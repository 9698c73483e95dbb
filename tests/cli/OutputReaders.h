#pragma once
// The far end of a program's output as tests hold it: a pipe with a small buffer (what a
// slow reader leaves), a pseudo-terminal, and a reader that takes what comes on a thread
// of its own until the output ends.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "common/UniqueFd.h"

namespace imgdl::test {

struct PipeEnds {
    UniqueFd read, write;
};

// A pipe holding at most `bytes` (the kernel rounds up to a page), its ends closed on exec.
inline PipeEnds SmallPipe(int bytes = 4096) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    ::fcntl(fds[1], F_SETPIPE_SZ, bytes);
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A terminal of `columns` x `rows` whose line discipline stops output at Ctrl+S and
// starts it again at Ctrl+Q, as a person's terminal does; its ends closed on exec.
struct Terminal {
    UniqueFd master, slave;
};

inline Terminal OpenTerminal(unsigned short columns = 100, unsigned short rows = 30) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {};
    Terminal t{UniqueFd(master), UniqueFd(slave)};
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    termios modes{};
    ::tcgetattr(slave, &modes);
    modes.c_iflag |= IXON;
    modes.c_iflag &= ~IXANY;  // only Ctrl+Q starts it again
    ::tcsetattr(slave, TCSANOW, &modes);
    return t;
}

// Reads `fd` on a thread of its own from construction until its end: end of file, or
// EIO from a terminal whose every other end has closed.
class OutputReader {
  public:
    explicit OutputReader(int fd) : thread_([this, fd] { read(fd); }) {}
    ~OutputReader() {
        stop_ = true;
        thread_.join();
    }
    OutputReader(const OutputReader&) = delete;
    OutputReader& operator=(const OutputReader&) = delete;

    std::string text() const {
        const std::lock_guard lock(mutex_);
        return text_;
    }
    // True once the output has ended within `bound`.
    bool waitForEnd(std::chrono::seconds bound) const {
        const auto giveUp = std::chrono::steady_clock::now() + bound;
        while (!ended_ && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ended_;
    }

  private:
    void read(int fd) {
        char buffer[4096];
        while (!stop_) {
            pollfd in{fd, POLLIN, 0};
            if (::poll(&in, 1, 50) <= 0) continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            const std::lock_guard lock(mutex_);
            text_.append(buffer, static_cast<std::size_t>(n));
        }
        ended_ = true;
    }

    mutable std::mutex mutex_;
    std::string text_;
    std::atomic<bool> stop_{false}, ended_{false};
    std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace imgdl::test
