#include "NonBlockingOutput.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

namespace imgdl::cli {
namespace {

// O_NONBLOCK on the descriptor the program was given would change it for everything
// sharing it: the shell's terminal, standard error dup'ed from the same open. A pipe or
// a terminal opened again through /proc is the same file, with flags of its own. A
// regular file is not reopened (that would lose its offset and O_APPEND): it never
// waits on a reader anyway.
UniqueFd ReopenNonBlocking(int fd, const struct stat& info) {
    if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) return {};
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// A write into a pipe whose reader left raises SIGPIPE at the writing thread. Its
// thread keeps the signal blocked, so it waits pending; taken here, it never reaches
// the program, whatever the program does with SIGPIPE.
void DiscardPipeSignal() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    ::sigtimedwait(&pipe, nullptr, &now);
}

}  // namespace

NonBlockingOutput::NonBlockingOutput(int fd) : fd_(fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return;
    socket_ = S_ISSOCK(info.st_mode);
    reopened_ = ReopenNonBlocking(fd, info);
    if (reopened_) fd_ = reopened_.get();
    nonBlocking_ = socket_ || reopened_;
}

void NonBlockingOutput::add(std::string piece) {
    if (!failed() && !piece.empty()) pieces_.push_back(std::move(piece));
}

NonBlockingOutput::Flush NonBlockingOutput::flush() {
    while (!pieces_.empty()) {
        // The rest of the first piece, then whole pieces while they fit in PIPE_BUF.
        batch_.assign(pieces_.front(), headWritten_);
        for (std::size_t i = 1; i < pieces_.size(); ++i) {
            if (batch_.size() + pieces_[i].size() > PIPE_BUF) break;
            batch_ += pieces_[i];
        }
        const long n = writeSome(batch_.data(), batch_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Flush::Waiting;
        if (n < 0) {
            fail(errno);
            return Flush::Failed;
        }
        for (auto left = static_cast<std::size_t>(n); left > 0;) {
            const std::size_t rest = pieces_.front().size() - headWritten_;
            if (left < rest) {
                headWritten_ += left;
                break;
            }
            left -= rest;
            pieces_.pop_front();
            headWritten_ = 0;
        }
    }
    return Flush::Written;
}

long NonBlockingOutput::writeSome(const char* bytes, std::size_t size) {
    if (socket_) return ::send(fd_, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (!nonBlocking_) {
        // Borrowed as it is: written only when it says it takes something now.
        pollfd out{fd_, POLLOUT, 0};
        if (::poll(&out, 1, 0) == 0) {
            errno = EAGAIN;
            return -1;
        }
    }
    return ::write(fd_, bytes, size);
}

void NonBlockingOutput::fail(int error) {
    if (error == EPIPE) DiscardPipeSignal();
    error_ = error;
    pieces_.clear();
    headWritten_ = 0;
}

}  // namespace imgdl::cli
