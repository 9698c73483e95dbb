#pragma once
// How a session's socket finds out that the recorder is gone while the session waits on
// it (for an acknowledgement above all: the written one may take many minutes). Behind a
// switch the station's link stays up when a unit is unplugged, so only the connection
// can tell: TCP keepalive probes, which the recorder's kernel answers whatever its program
// is busy with. A recorder that takes minutes to write is therefore never cut; one that
// answers no probe is given up idle + probes × interval after the last thing it sent.
//
// Every session socket gets them (the dialog's, imgdl's and the station's): where the
// recorder is alive they cost a few bytes every `idle` and change nothing.
//
// TCP_USER_TIMEOUT is left unset on purpose: Linux lets it replace the probe count in the
// keepalive's decision (so it would have to be as short as the keepalive), and it also ends
// a connection whose peer keeps its receive window shut for that long while answering
// every probe (a recorder pausing its reads). Unacknowledged payload data is bounded by
// the session's own send-stall and acknowledgement limits instead.
#include <chrono>

namespace imgdl {

struct PeerKeepalive {
    std::chrono::seconds idle{3};      // silence before the first probe
    std::chrono::seconds interval{1};  // between unanswered probes
    int probes = 4;                    // unanswered probes that end the connection
};

// Turns the probes on for a TCP socket; false (errno set) when the socket refused one.
bool KeepProbingPeer(int socketFd, const PeerKeepalive& keepalive);

}  // namespace imgdl
