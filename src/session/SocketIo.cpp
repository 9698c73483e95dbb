/*
 * Bounded socket operations built on poll. Each wait becomes an absolute steady-clock deadline,
 * and RemainingMs turns what is left of it into a poll timeout, so early wake-ups and EINTR
 * retries never stretch the total time. ConnectWithin switches the socket to non-blocking for the
 * connect, waits for it to become writable, reads SO_ERROR, then restores blocking mode;
 * ConnectToRecorder binds the socket to its interface before that. ReceiveWord pairs WaitForSocket
 * with non-blocking recv to gather four big-endian bytes against one deadline.
 */
#include "session/SocketIo.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/ByteOrder.h"

namespace imgdl {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped to 2^30 ms so the cast to int cannot overflow on a very long timeout; a deadline
    // already past gives 0, and poll then returns at once.
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

bool SetBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    // Only O_NONBLOCK changes; every other status flag is written back as read.
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, wanted) == 0;
}

}  // namespace

WaitResult WaitForSocket(int fd, short events, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd p{fd, events, 0};
        // The timeout is recomputed on each pass, so a retry shrinks it: with 500 ms asked and an
        // EINTR after 200 ms, the next poll waits about 300 ms.
        const int n = ::poll(&p, 1, RemainingMs(deadline));
        if (n < 0 && errno == EINTR) continue;
        // POLLNVAL means the descriptor is not open. POLLERR and POLLHUP fall through to Ready, so
        // the following call reports them.
        if (n < 0 || (p.revents & POLLNVAL)) return WaitResult::Failed;
        if (n == 0) return WaitResult::TimedOut;
        return WaitResult::Ready;
    }
}

int ConnectWithin(int fd, const sockaddr_in& peer, std::chrono::milliseconds timeout) {
    if (!SetBlocking(fd, false)) return errno;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        // An interrupted connect goes on in the background, like one in progress.
        if (errno != EINPROGRESS && errno != EINTR) return errno;
        // With a non-blocking connect, writability means the attempt has finished, well or not;
        // SO_ERROR tells which.
        const WaitResult ready = WaitForSocket(fd, POLLOUT, timeout);
        if (ready == WaitResult::TimedOut) return ETIMEDOUT;
        // A POLLNVAL result leaves poll itself successful, so errno was not set by it; EIO is
        // returned when errno is zero.
        if (ready == WaitResult::Failed) return errno ? errno : EIO;
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
        if (error != 0) return error;
    }
    // Reached after an immediate connect and after a completed wait alike, so the caller always
    // gets a blocking socket back on success.
    return SetBlocking(fd, true) ? 0 : errno;
}

sockaddr_in SocketAddressOf(const RecorderAddress& address) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    std::memcpy(&peer.sin_addr.s_addr, address.ip.data(), 4);  // already network order
    peer.sin_port = htons(address.port);
    return peer;
}

ConnectFailure ConnectToRecorder(int fd, const RecorderAddress& address,
                                 std::chrono::milliseconds timeout) {
    const std::string& device = address.interfaceName;
    if (!device.empty() && ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                                        static_cast<socklen_t>(device.size())) != 0)
        return {errno, true};
    return {ConnectWithin(fd, SocketAddressOf(address), timeout), false};
}

long SendOnce(int fd, const std::uint8_t* data, std::size_t size) {
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE. A short count is
        // returned as it is, not retried.
        const long n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool SendWord(int fd, std::uint32_t word) {
    std::uint8_t bytes[4];
    StoreBe32(bytes, word);
    // A partial send counts as failure, and the rest of the word is not sent.
    return SendOnce(fd, bytes, sizeof bytes) == 4;
}

std::optional<std::uint32_t> ReceiveWord(int fd, std::chrono::milliseconds timeout,
                                         ReceiveFailure* failure) {
    const auto deadline = Clock::now() + timeout;
    std::uint8_t bytes[4];
    std::size_t got = 0;
    // Records how many bytes had already arrived, so a caller can tell a silent peer (0) from one
    // that stopped mid-word (say 2).
    const auto fail = [&](ReceiveFailure::Kind kind, int error) -> std::optional<std::uint32_t> {
        if (failure) *failure = {kind, error, got};
        return std::nullopt;
    };
    while (got < sizeof bytes) {
        // Each wait gets only what remains of the single deadline, so a word split into segments
        // still has one bound in total.
        const auto left = std::chrono::milliseconds(RemainingMs(deadline));
        const WaitResult ready = WaitForSocket(fd, POLLIN, left);
        if (ready == WaitResult::TimedOut) return fail(ReceiveFailure::Kind::TimedOut, 0);
        if (ready == WaitResult::Failed) return fail(ReceiveFailure::Kind::Error, errno);
        // MSG_DONTWAIT keeps a spurious wake-up from blocking; EAGAIN loops back to wait within
        // the same deadline.
        const long n = ::recv(fd, bytes + got, sizeof bytes - got, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n == 0) return fail(ReceiveFailure::Kind::Closed, 0);
        if (n < 0) return fail(ReceiveFailure::Kind::Error, errno);
        got += static_cast<std::size_t>(n);
    }
    // The bytes 00 00 01 02 give 258.
    return LoadBe32(bytes);
}

}  // namespace imgdl
