#pragma once
// One watcher of the network links for a whole station: a thread on a NETLINK_ROUTE
// socket that hears every change of every interface's link (RTMGRP_LINK) in the network
// namespace it was started in, keeps the table of them (see LinkTable.h), and tells
// whoever asked when a named interface's link goes down, goes away or comes up.
//
// Callbacks run on the watcher's thread, one at a time: they must be short and must not
// wait for anything that waits for the watcher (a cancel, a notify, a flag are fine).
// Events the kernel could not queue (a full socket buffer) are not lost for good: the
// watcher then reads every link afresh and tells what changed meanwhile.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "station/LinkTable.h"

namespace imgdl::station {

class LinkWatchCore;
using LinkCallback = std::function<void(const LinkEvent&)>;

// What a subscriber holds: the callback is told until the handle goes. Once reset or
// destroyed the callback is not running (unless it is the one dropping its own handle)
// and is never called again. May outlive its watcher, after which it holds nothing.
class LinkSubscription {
  public:
    LinkSubscription() = default;
    ~LinkSubscription() { reset(); }
    LinkSubscription(LinkSubscription&& other) noexcept;
    LinkSubscription& operator=(LinkSubscription&& other) noexcept;
    LinkSubscription(const LinkSubscription&) = delete;
    LinkSubscription& operator=(const LinkSubscription&) = delete;

    void reset();
    explicit operator bool() const { return id_ != 0; }

  private:
    friend class LinkWatch;
    LinkSubscription(std::weak_ptr<LinkWatchCore> core, std::uint64_t id)
        : core_(std::move(core)), id_(id) {}
    std::weak_ptr<LinkWatchCore> core_;
    std::uint64_t id_ = 0;
};

struct LinkWatchOptions {
    // Bytes of link messages the kernel may hold for the watcher before it drops some
    // (it asks for more than the system's limit allows ordinary programs when it may).
    int receiveBuffer = 1 << 20;
};

class LinkWatch;
struct LinkWatchStart {
    std::unique_ptr<LinkWatch> watch;
    std::string error;  // why there is none: "netlink socket: Permission denied"
};

class LinkWatch {
    struct Key {
        explicit Key() = default;
    };

  public:
    // Watches the namespace the calling thread is in. Every interface's state is known
    // when it returns.
    static LinkWatchStart Start(const LinkWatchOptions& options = {});
    LinkWatch(Key, std::shared_ptr<LinkWatchCore> core);
    ~LinkWatch();  // stops and joins the thread; callbacks are not called afterwards
    LinkWatch(const LinkWatch&) = delete;
    LinkWatch& operator=(const LinkWatch&) = delete;

    LinkState state(std::string_view interfaceName) const;
    std::uint64_t generation(std::string_view interfaceName) const {
        return state(interfaceName).generation;
    }

    // Told of Down and Gone for the interface of that name, whichever it is at the time.
    LinkSubscription whenLost(std::string interfaceName, LinkCallback callback);
    // Told of Up for it.
    LinkSubscription whenUp(std::string interfaceName, LinkCallback callback);

    // How often link messages were dropped and every link read again.
    std::uint64_t resyncs() const;
    // The last thing that went wrong with the kernel's socket ("netlink receive: ..."),
    // after which what the watcher knows may be out of date; empty when nothing did.
    std::string failure() const;

  private:
    LinkSubscription subscribe(std::string interfaceName, bool up, LinkCallback callback);
    std::shared_ptr<LinkWatchCore> core_;
    std::thread thread_;
};

}  // namespace imgdl::station
