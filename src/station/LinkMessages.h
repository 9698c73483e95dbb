#pragma once
// The kernel's link messages on a NETLINK_ROUTE socket, read into what the link table
// takes, and the request for a description of every link.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "station/LinkTable.h"

namespace imgdl::station {

struct LinkMessage {
    enum class Kind {
        Link,       // a link described or removed: `report`
        DumpDone,   // the end of the answer to the request with sequence number `sequence`
        DumpError,  // that request was refused: `error` (an errno)
    } kind = Kind::Link;
    std::uint32_t sequence = 0;
    LinkReport report;
    int error = 0;
    // Links changed while the answer was being written: it may be inconsistent.
    bool interrupted = false;
};

// Every message in what one receive returned that concerns the links. Messages of other
// families (a bridge port's own RTM_NEWLINK and RTM_DELLINK) and acknowledgements are left out.
std::vector<LinkMessage> ReadLinkMessages(std::span<const std::uint8_t> received);

// RTM_GETLINK for every link of the namespace.
struct LinkDumpRequest {
    explicit LinkDumpRequest(std::uint32_t sequence);
    std::span<const std::uint8_t> bytes() const;

  private:
    alignas(4) std::uint8_t bytes_[32];
};

}  // namespace imgdl::station
