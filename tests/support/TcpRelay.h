#pragma once
// A TCP relay on 127.0.0.1 in front of a server on 127.0.0.1, for tests of a network that
// goes silent: cut() stops forwarding in both directions without closing anything (a
// pulled cable, as both ends see it: no answer, no reset), mend() forwards again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <thread>
#include <utility>
#include <vector>

#include "common/UniqueFd.h"

namespace imgdl::test {

class TcpRelay {
  public:
    explicit TcpRelay(int serverPort) : serverPort_(serverPort) {
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address = Loopback(0);
        socklen_t size = sizeof address;
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), 16) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~TcpRelay() {
        stopping_ = true;
        wake();
        if (thread_.joinable()) thread_.join();
    }
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    // Where clients connect; 0 when the relay could not listen.
    int port() const { return port_; }
    void cut() {
        cut_ = true;
        wake();
    }
    void mend() {
        cut_ = false;
        wake();
    }

  private:
    struct Pair {
        UniqueFd client, server;
    };

    static sockaddr_in Loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);
    }

    // While cut, only the wake-up is watched: nothing is accepted, read or written.
    void run() {
        while (!stopping_) {
            std::vector<pollfd> fds = {{wake_.get(), POLLIN, 0}};
            if (!cut_) {
                fds.push_back({listener_.get(), POLLIN, 0});
                for (const Pair& p : pairs_) {
                    fds.push_back({p.client.get(), POLLIN, 0});
                    fds.push_back({p.server.get(), POLLIN, 0});
                }
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto n = ::read(wake_.get(), &count, sizeof count);
                continue;
            }
            if (fds.size() < 2) continue;  // cut: only the wake-up is watched
            // The pairs polled, before a new one is accepted: the list and the descriptors
            // polled stay in step.
            std::size_t i = 2;
            for (auto p = pairs_.begin(); p != pairs_.end() && i + 1 < fds.size(); i += 2) {
                const bool open = (!fds[i].revents || pass(p->client, p->server)) &&
                                  (!fds[i + 1].revents || pass(p->server, p->client));
                p = open ? std::next(p) : pairs_.erase(p);
            }
            if (fds[1].revents) accept();
        }
    }

    void accept() {
        UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        UniqueFd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address = Loopback(serverPort_);
        if (!client || ::connect(server.get(), reinterpret_cast<const sockaddr*>(&address),
                                 sizeof address) != 0)
            return;
        pairs_.push_back({std::move(client), std::move(server)});
    }

    // Forwards what `from` has; false once either end is closed.
    static bool pass(const UniqueFd& from, const UniqueFd& to) {
        char buffer[65536];
        const auto n = ::read(from.get(), buffer, sizeof buffer);
        if (n <= 0) return false;
        for (ssize_t sent = 0; sent < n;) {
            const auto m =
                ::send(to.get(), buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
            if (m <= 0) return false;
            sent += m;
        }
        return true;
    }

    int serverPort_;
    int port_ = 0;
    UniqueFd listener_;
    UniqueFd wake_{::eventfd(0, EFD_CLOEXEC)};
    std::list<Pair> pairs_;  // the relay thread's alone
    std::atomic<bool> cut_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;  // last: it starts once everything above is there
};

}  // namespace imgdl::test
