#pragma once
// The states of a station's port, and what a port tells its front ends when it moves.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace imgdl::station {

enum class PortState {
    Waiting,             // no unit on the port
    Found,               // a unit answered the probe
    Working,             // its sessions run
    Done,                // it holds its identity and the ledger says so
    Failed,              // it does not; `cause` says why
    AlreadyProvisioned,  // its Ethernet address is one the ledger handed out
    // It answered when the station started (or restarted) and cannot be told fresh: it
    // waits for a person (provision it) or for going away.
    Present,
    Disabled,  // the person took the port out of service
};

// "waiting", "found", "working", "done", "failed", "already-provisioned", "present",
// "disabled".
std::string_view PortStateName(PortState state);

struct PortEvent {
    std::string port;
    PortState state = PortState::Waiting;
    std::string mac;                      // twelve hex digits, once the unit has numbers
    std::optional<std::uint32_t> serial;  // likewise
    std::uint32_t percent = 0;            // of the session running, while working
    // What that session does, while working: "version check", "image", "identity", or
    // whatever a front end is told; a free text, so a new step needs no new type.
    std::string stage;
    std::string cause;  // why it failed
    // A failed unit's numbers went back to the ledger before anything of them reached it:
    // `mac` and `serial` say which, but the unit holds none and the next unit may get them.
    bool numbersGivenBack = false;
    // A done unit's label, told by a later event of its port (state done, the unit's
    // numbers): where it went, or why there is none (the unit is done all the same).
    std::string label;
    std::string labelError;
    // What the port waits for in its state: "paused", "link down on IF", "ledger
    // unreachable: ...", "in use by ...", "recording" (an outcome waiting for the ledger).
    std::string hold;
};

// A port's event with nothing known yet of a unit.
inline PortEvent FreshEvent(std::string port, PortState state) {
    PortEvent event;
    event.port = std::move(port);
    event.state = state;
    return event;
}

}  // namespace imgdl::station
