/*
 * Turns on TCP keepalive probes with the given timing. The options are set in order, and the first
 * one refused stops the rest.
 */
#include "session/SessionKeepalive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace imgdl {
namespace {

bool SetInt(int fd, int level, int option, long long value) {
    const int v = static_cast<int>(value);
    return ::setsockopt(fd, level, option, &v, sizeof v) == 0;
}

}  // namespace

bool KeepProbingPeer(int socketFd, const PeerKeepalive& keepalive) {
    // SO_KEEPALIVE comes last, after the timing, so probing starts with these values; with the
    // defaults, a silent peer is dropped after 3 + 4 × 1 = 7 s.
    return SetInt(socketFd, IPPROTO_TCP, TCP_KEEPIDLE, keepalive.idle.count()) &&
           SetInt(socketFd, IPPROTO_TCP, TCP_KEEPINTVL, keepalive.interval.count()) &&
           SetInt(socketFd, IPPROTO_TCP, TCP_KEEPCNT, keepalive.probes) &&
           SetInt(socketFd, SOL_SOCKET, SO_KEEPALIVE, 1);
}

}  // namespace imgdl
