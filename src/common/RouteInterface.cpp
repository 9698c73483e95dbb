#include "common/RouteInterface.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>

#include "common/UniqueFd.h"

namespace imgdl {
namespace {

// One RTM_GETROUTE for a single address: the kernel answers with the route it would take.
struct RouteRequest {
    nlmsghdr header;
    rtmsg route;
    alignas(NLMSG_ALIGNTO) unsigned char attributes[RTA_SPACE(4)];
};

RouteRequest RequestFor(const std::array<std::uint8_t, 4>& ip) {
    RouteRequest request{};
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg)) + RTA_SPACE(4);
    request.route.rtm_family = AF_INET;
    request.route.rtm_dst_len = 32;
    auto* destination = reinterpret_cast<rtattr*>(request.attributes);
    destination->rta_type = RTA_DST;
    destination->rta_len = RTA_LENGTH(4);
    std::memcpy(RTA_DATA(destination), ip.data(), 4);  // network order already
    return request;
}

// The output interface's index in a reply, 0 when it names none.
int OutputIndex(const nlmsghdr* header, std::size_t length) {
    for (; NLMSG_OK(header, length); header = NLMSG_NEXT(header, length)) {
        if (header->nlmsg_type != RTM_NEWROUTE) return 0;  // an error: no route
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
        auto space = static_cast<unsigned>(RTM_PAYLOAD(header));
        for (const auto* a = RTM_RTA(route); RTA_OK(a, space); a = RTA_NEXT(a, space)) {
            if (a->rta_type != RTA_OIF || RTA_PAYLOAD(a) < sizeof(int)) continue;
            int index = 0;
            std::memcpy(&index, RTA_DATA(a), sizeof index);
            return index;
        }
    }
    return 0;
}

}  // namespace

std::optional<std::string> RouteInterface(const std::array<std::uint8_t, 4>& ip) {
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd) return std::nullopt;
    // The kernel answers while handling the request; the bound only guards against a
    // reply that never comes.
    const timeval bound{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    const RouteRequest request = RequestFor(ip);
    if (::send(fd.get(), &request, request.header.nlmsg_len, 0) < 0) return std::nullopt;
    alignas(nlmsghdr) unsigned char reply[4096];
    const long got = ::recv(fd.get(), reply, sizeof reply, 0);
    if (got <= 0) return std::nullopt;
    const int index =
        OutputIndex(reinterpret_cast<const nlmsghdr*>(reply), static_cast<std::size_t>(got));
    char name[IF_NAMESIZE] = {};
    if (index <= 0 || !::if_indextoname(static_cast<unsigned>(index), name)) return std::nullopt;
    return std::string(name);
}

}  // namespace imgdl
