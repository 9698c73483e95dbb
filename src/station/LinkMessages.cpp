/*
 * Parses the bytes of one netlink receive into LinkMessage values and builds the RTM_GETLINK dump
 * request. ReadLinkMessages walks the headers and keeps end-of-dump markers, non-zero errors and
 * RTM_NEWLINK/RTM_DELLINK of the general family. ReadLink takes the index, flags, name and
 * carrier-down count from the attributes. Every kept message carries its sequence number and
 * interrupted flag, so the watcher can match answers to its own request.
 */
#include "station/LinkMessages.h"

#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

namespace imgdl::station {
namespace {

// A link counts as up only when all three flags are set.
constexpr unsigned kCarrying = IFF_UP | IFF_LOWER_UP | IFF_RUNNING;

// RTM_NEWLINK or RTM_DELLINK of the general family; nothing for any other.
std::optional<LinkReport> ReadLink(const nlmsghdr& header) {
    // A message too short to hold an ifinfomsg is dropped rather than read past its end.
    if (header.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return std::nullopt;
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&header));
    if (info->ifi_family != AF_UNSPEC) return std::nullopt;
    LinkReport report;
    report.index = info->ifi_index;
    report.removed = header.nlmsg_type == RTM_DELLINK;
    // IFF_RUNNING is the kernel's operational state: up, or unknown for a device that
    // does not tell.
    report.up = (info->ifi_flags & kCarrying) == kCarrying;
    // Counts the attribute bytes after the ifinfomsg; RTA_OK stops at an attribute that runs past
    // them.
    int left = static_cast<int>(IFLA_PAYLOAD(&header));
    for (const rtattr* a = IFLA_RTA(info); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        const auto size = RTA_PAYLOAD(a);
        // strnlen bounds the name by the attribute's size and leaves out the terminating NUL, even
        // when none is present.
        if (a->rta_type == IFLA_IFNAME && size > 0)
            report.name.assign(static_cast<const char*>(RTA_DATA(a)),
                               ::strnlen(static_cast<const char*>(RTA_DATA(a)), size));
        else if (a->rta_type == IFLA_CARRIER_DOWN_COUNT && size >= sizeof(std::uint32_t)) {
            std::uint32_t count = 0;
            // Copied out with memcpy so an attribute payload that is not 4-aligned is never read
            // through a cast pointer.
            std::memcpy(&count, RTA_DATA(a), sizeof count);
            report.carrierDowns = count;
        }
    }
    return report;
}

}  // namespace

std::vector<LinkMessage> ReadLinkMessages(std::span<const std::uint8_t> received) {
    std::vector<LinkMessage> messages;
    // NLMSG_OK rejects a header whose length exceeds what is left, so a cut-off last message ends
    // the loop.
    int left = static_cast<int>(received.size());
    for (auto* header = reinterpret_cast<const nlmsghdr*>(received.data()); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
        LinkMessage message;
        message.sequence = header->nlmsg_seq;
        message.interrupted = (header->nlmsg_flags & NLM_F_DUMP_INTR) != 0;
        if (header->nlmsg_type == NLMSG_DONE) {
            message.kind = LinkMessage::Kind::DumpDone;
        } else if (header->nlmsg_type == NLMSG_ERROR) {
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) continue;
            // The kernel stores a negative errno; it is negated here, and 0 is an acknowledgement.
            message.error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
            if (message.error == 0) continue;  // an acknowledgement
            message.kind = LinkMessage::Kind::DumpError;
        } else if (header->nlmsg_type == RTM_NEWLINK || header->nlmsg_type == RTM_DELLINK) {
            auto report = ReadLink(*header);
            // Link messages of other families give nothing and are skipped.
            if (!report) continue;
            message.report = std::move(*report);
        } else {
            continue;
        }
        messages.push_back(std::move(message));
    }
    return messages;
}

LinkDumpRequest::LinkDumpRequest(std::uint32_t sequence) : bytes_{} {
    // 16 bytes of nlmsghdr plus 16 of ifinfomsg make the 32 bytes of the array.
    static_assert(sizeof bytes_ == NLMSG_LENGTH(sizeof(ifinfomsg)));
    nlmsghdr header{};
    header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    header.nlmsg_type = RTM_GETLINK;
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    header.nlmsg_seq = sequence;
    std::memcpy(bytes_, &header, sizeof header);  // the ifinfomsg after it stays zero: every family
}

std::span<const std::uint8_t> LinkDumpRequest::bytes() const {
    return bytes_;
}

}  // namespace imgdl::station
