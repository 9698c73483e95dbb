/*
 * LinkWatch owns a thread running LinkWatchCore::run, which polls a NETLINK_ROUTE socket joined to
 * the link group and an eventfd that stop() writes to. Received bytes go through ReadLinkMessages
 * into LinkTable under mutex_. The resulting events go to each subscriber whose name and up/down
 * choice match, called under calling_. When the kernel drops messages, the core asks for a full
 * dump and resyncs the table, with one dump out at a time. Start reads the first dump before the
 * thread exists; LinkSubscription holds a weak pointer and an id.
 */
#include "station/LinkWatch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "common/UniqueFd.h"
#include "station/LinkMessages.h"

namespace imgdl::station {

namespace {

struct Subscriber {
    std::string name;
    // true: only Up events; false: Down and Gone.
    bool up = false;  // told of Up; else of Down and Gone
    LinkCallback callback;
    // Cleared by unsubscribe, so a subscriber that tell had already picked is not called.
    std::atomic<bool> live{true};

    bool wants(const LinkEvent& event) const {
        return event.name == name && (event.change == LinkChange::Up) == up;
    }
};

std::string SystemError(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

// What the watcher's thread and its subscribers share; outlives the LinkWatch while a
// subscription still points at it.
class LinkWatchCore {
  public:
    LinkWatchCore(UniqueFd netlink, UniqueFd wake)
        : netlink_(std::move(netlink)), wake_(std::move(wake)) {}

    // The first description of every link, before the thread starts; empty or why not.
    std::string readAll(std::chrono::milliseconds bound);
    void run();
    void stop() {
        const std::uint64_t one = 1;
        // Any non-zero eventfd counter makes it readable, which is what run checks; the write's
        // result is not needed.
        [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);
    }
    void setThread(std::thread::id id) {
        const std::lock_guard lock(mutex_);
        // unsubscribe compares against this to avoid waiting on calling_ from within a callback.
        thread_ = id;
    }

    LinkState state(std::string_view name) const {
        const std::lock_guard lock(mutex_);
        return table_.state(name);
    }
    std::uint64_t resyncs() const {
        const std::lock_guard lock(mutex_);
        return resyncs_;
    }
    std::string failure() const {
        const std::lock_guard lock(mutex_);
        return failure_;
    }
    std::uint64_t subscribe(std::string name, bool up, LinkCallback callback);
    void unsubscribe(std::uint64_t id);

  private:
    // Reads what the socket holds; false when it cannot be read any more.
    bool drain();
    void handle(std::span<const std::uint8_t> received);
    void overrun();
    void askForAll();
    void endOfAll(bool complete);
    void tell(const std::vector<LinkEvent>& events);
    void failed(std::string why) {
        const std::lock_guard lock(mutex_);
        failure_ = std::move(why);
    }

    UniqueFd netlink_;
    UniqueFd wake_;  // an eventfd: the owner wants the thread to end

    mutable std::mutex mutex_;  // the table, the subscribers, the figures
    LinkTable table_;
    std::map<std::uint64_t, std::shared_ptr<Subscriber>> subscribers_;
    std::uint64_t lastId_ = 0;
    std::uint64_t resyncs_ = 0;
    std::string failure_;
    std::thread::id thread_;

    // Kept apart from mutex_: tell releases mutex_ before taking it, so a callback may call state,
    // subscribe or unsubscribe without deadlocking.
    std::mutex calling_;  // held while callbacks run

    // The watcher's thread alone (or Start's, before the thread is there).
    std::uint32_t sequence_ = 0;
    bool asking_ = false;    // an answer to RTM_GETLINK is coming
    bool askAgain_ = false;  // and another one is needed after it
    int refused_ = 0;        // the errno of the last request the kernel refused
    // Aligned for nlmsghdr, so the header casts in ReadLinkMessages read aligned memory.
    alignas(nlmsghdr) std::array<std::uint8_t, 64 * 1024> buffer_{};
};

std::string LinkWatchCore::readAll(std::chrono::milliseconds bound) {
    askForAll();
    // askForAll leaves asking_ false only when sendto failed, and it records why first.
    if (!asking_) return failure();  // the request never left
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (asking_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "no description of the links from the kernel";
        pollfd p{netlink_.get(), POLLIN, 0};
        // Both a wake-up and an EINTR go on to drain, which returns true on EAGAIN, so the loop
        // recomputes what is left of the bound.
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return SystemError("poll", errno);
        // The end of the answer or its refusal reaches endOfAll through drain, which clears
        // asking_.
        if (!drain()) return failure();
    }
    // A refused dump fails Start; the resync was abandoned, not completed.
    return refused_ ? SystemError("link dump", refused_) : std::string();
}

void LinkWatchCore::run() {
    ::pthread_setname_np(::pthread_self(), "link watch");
    for (;;) {
        std::array<pollfd, 2> p{{{netlink_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
        if (::poll(p.data(), p.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return failed(SystemError("poll", errno));
        }
        // A stop request wins over waiting netlink data, which is left unread.
        if (p[1].revents != 0) return;
        // drain has recorded the failure, which failure() then reports; the thread ends for good.
        if (!drain()) return;
    }
}

bool LinkWatchCore::drain() {
    for (;;) {
        // MSG_TRUNC makes recv return the datagram's full length even when it is larger than the
        // buffer, which the next check detects.
        const long n =
            ::recv(netlink_.get(), buffer_.data(), buffer_.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            // The socket's receive buffer overflowed and the kernel dropped messages; a dump is
            // requested and reading goes on.
            if (errno == ENOBUFS) {
                overrun();
                continue;
            }
            failed(SystemError("netlink receive", errno));
            return false;
        }
        if (static_cast<std::size_t>(n) > buffer_.size()) {
            overrun();  // a message cut short: as good as lost
            continue;
        }
        handle({buffer_.data(), static_cast<std::size_t>(n)});
    }
}

void LinkWatchCore::handle(std::span<const std::uint8_t> received) {
    for (const LinkMessage& m : ReadLinkMessages(received)) {
        // Only messages with the outstanding request's sequence count as its answer; an end marker
        // of an earlier request does not end the current one.
        const bool answer = asking_ && m.sequence == sequence_;
        // An interrupted answer still completes the resync, and another dump is requested right
        // after it.
        if (answer && m.interrupted) askAgain_ = true;
        switch (m.kind) {
            case LinkMessage::Kind::Link: {
                std::vector<LinkEvent> events;
                {
                    const std::lock_guard lock(mutex_);
                    // The table is updated under mutex_, and its events are told after the lock is
                    // released.
                    events = table_.apply(m.report);
                }
                tell(events);
                break;
            }
            case LinkMessage::Kind::DumpDone:
                if (answer) endOfAll(true);
                break;
            case LinkMessage::Kind::DumpError:
                if (answer) {
                    refused_ = m.error;
                    endOfAll(false);
                }
                break;
        }
    }
}

// The kernel dropped link messages: read every link again. One answer at a time, so
// while one comes the next is only noted.
void LinkWatchCore::overrun() {
    {
        const std::lock_guard lock(mutex_);
        // Counts overruns, not dumps: several during one answer add several but lead to one more
        // dump.
        ++resyncs_;
    }
    if (asking_)
        askAgain_ = true;
    else
        askForAll();
}

void LinkWatchCore::askForAll() {
    // A fresh sequence per request keeps a late part of an earlier answer from being taken for
    // this one.
    const LinkDumpRequest request(++sequence_);
    // An nl_pid of zero addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        const auto bytes = request.bytes();
        const long n = ::sendto(netlink_.get(), bytes.data(), bytes.size(), 0,
                                reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
        if (n >= 0) break;
        if (errno == EINTR) continue;
        failed(SystemError("link dump request", errno));
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        // The resync begins only once the request has been sent, so a failed send leaves the table
        // as it was.
        table_.beginResync();
    }
    asking_ = true;
    // Cleared, because this request covers every need noted so far.
    askAgain_ = false;
}

void LinkWatchCore::endOfAll(bool complete) {
    std::vector<LinkEvent> events;
    {
        const std::lock_guard lock(mutex_);
        if (complete)
            events = table_.endResync();
        else
            table_.abandonResync();
    }
    // Cleared before askAgain_ is checked, so askForAll can start the next request.
    asking_ = false;
    tell(events);
    // An overrun during a dump sets askAgain_, and the next dump starts only after this one's
    // events have been told.
    if (askAgain_) askForAll();
}

void LinkWatchCore::tell(const std::vector<LinkEvent>& events) {
    for (const LinkEvent& event : events) {
        // Subscribers are chosen per event under mutex_ and called without it.
        std::vector<std::shared_ptr<Subscriber>> told;
        {
            const std::lock_guard lock(mutex_);
            for (const auto& [id, s] : subscribers_)
                if (s->wants(event)) told.push_back(s);
        }
        // Serialises callbacks with unsubscribe calls from other threads.
        const std::lock_guard calls(calling_);
        // live is checked just before each call, so a subscriber removed after it was chosen is
        // skipped.
        for (const auto& s : told)
            if (s->live) s->callback(event);
    }
}

std::uint64_t LinkWatchCore::subscribe(std::string name, bool up, LinkCallback callback) {
    auto s = std::make_shared<Subscriber>();
    s->name = std::move(name);
    s->up = up;
    s->callback = std::move(callback);
    const std::lock_guard lock(mutex_);
    // Ids start at 1, so an id of 0 in LinkSubscription means no subscription.
    subscribers_.emplace(++lastId_, std::move(s));
    return lastId_;
}

void LinkWatchCore::unsubscribe(std::uint64_t id) {
    std::shared_ptr<Subscriber> s;
    bool onWatcherThread = false;
    {
        const std::lock_guard lock(mutex_);
        const auto it = subscribers_.find(id);
        if (it == subscribers_.end()) return;
        s = std::move(it->second);
        subscribers_.erase(it);
        onWatcherThread = thread_ == std::this_thread::get_id();
    }
    s->live = false;
    // A call under way ends before the handle's owner may release what it uses; on the
    // watcher's own thread that call is the caller itself.
    if (!onWatcherThread) {
        // Taking and releasing calling_ waits out any callback under way; after that, live being
        // false stops every later call.
        const std::lock_guard wait(calling_);
    }
}

LinkSubscription::LinkSubscription(LinkSubscription&& other) noexcept
    : core_(std::move(other.core_)), id_(std::exchange(other.id_, 0)) {}

LinkSubscription& LinkSubscription::operator=(LinkSubscription&& other) noexcept {
    if (this != &other) {
        // The subscription this handle held is ended first.
        reset();
        core_ = std::move(other.core_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void LinkSubscription::reset() {
    if (id_ == 0) return;
    // When the core is gone there is nothing left to remove.
    if (const auto core = core_.lock()) core->unsubscribe(id_);
    core_.reset();
    id_ = 0;
}

LinkWatchStart LinkWatch::Start(const LinkWatchOptions& options) {
    UniqueFd netlink(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!netlink) return {nullptr, SystemError("netlink socket", errno)};
    // More than the system's limit where allowed (CAP_NET_ADMIN), else up to the limit.
    const int size = options.receiveBuffer;
    // SO_RCVBUFFORCE needs CAP_NET_ADMIN; without it SO_RCVBUF is tried, and its failure is
    // ignored.
    if (::setsockopt(netlink.get(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(netlink.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Joins the multicast group of link changes, so RTM_NEWLINK and RTM_DELLINK arrive unasked.
    local.nl_groups = RTMGRP_LINK;
    if (::bind(netlink.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return {nullptr, SystemError("netlink bind", errno)};
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) return {nullptr, SystemError("eventfd", errno)};
    auto core = std::make_shared<LinkWatchCore>(std::move(netlink), std::move(wake));
    // Runs before the thread exists, so buffer_ and sequence_ have a single user, and the table is
    // filled before anyone can subscribe.
    if (std::string why = core->readAll(std::chrono::seconds(5)); !why.empty())
        return {nullptr, std::move(why)};
    try {
        return {std::make_unique<LinkWatch>(Key{}, std::move(core)), {}};
    } catch (const std::system_error& e) {
        return {nullptr, std::string("link watch thread: ") + e.what()};
    }
}

LinkWatch::LinkWatch(Key, std::shared_ptr<LinkWatchCore> core)
    : core_(std::move(core)), thread_([core = core_] { core->run(); }) {
    // No subscriber exists before the constructor returns, so the id is set before any callback
    // could compare against it.
    core_->setThread(thread_.get_id());
}

LinkWatch::~LinkWatch() {
    // stop only signals the thread; the join waits until run has returned.
    core_->stop();
    thread_.join();
}

LinkState LinkWatch::state(std::string_view interfaceName) const {
    return core_->state(interfaceName);
}

LinkSubscription LinkWatch::whenLost(std::string interfaceName, LinkCallback callback) {
    return subscribe(std::move(interfaceName), false, std::move(callback));
}

LinkSubscription LinkWatch::whenUp(std::string interfaceName, LinkCallback callback) {
    return subscribe(std::move(interfaceName), true, std::move(callback));
}

LinkSubscription LinkWatch::subscribe(std::string interfaceName, bool up, LinkCallback callback) {
    return {core_, core_->subscribe(std::move(interfaceName), up, std::move(callback))};
}

std::uint64_t LinkWatch::resyncs() const {
    return core_->resyncs();
}

std::string LinkWatch::failure() const {
    return core_->failure();
}

}  // namespace imgdl::station
