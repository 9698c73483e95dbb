#pragma once
// A PostgreSQL server of one test's own, for faults that would disturb every other test
// on the shared one of scripts/with-postgres: the whole server frozen, stopped and started
// again. It lives in a temporary folder, listens on 127.0.0.1 only (and a socket in that
// folder), trusts every local connection, and is stopped and removed when it goes. As
// root it runs as the postgres user, since initdb refuses root.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/UniqueFd.h"

namespace imgdl::test {

class PrivatePgServer {
  public:
    // On 127.0.0.1 of this namespace, or on `address` inside the network namespace named
    // `netns` (a bench's), where every port is free.
    explicit PrivatePgServer(std::string netns = {}, std::string address = "127.0.0.1")
        : address_(std::move(address)) {
        if (!netns.empty()) in_ = "ip netns exec " + netns + " ";
        bin_ = FindBinaries();
        if (bin_.empty()) {
            skip_ = "initdb not found (scripts/deps test)";
            return;
        }
        if (::geteuid() == 0) as_ = "runuser -u postgres -- ";
        char base[] = "/tmp/imgdl-private-pg.XXXXXX";
        if (!::mkdtemp(base)) {
            skip_ = "no temporary folder";
            return;
        }
        base_ = base;
        std::filesystem::permissions(base_, std::filesystem::perms(0755));
        if (::geteuid() == 0 && !run("chown postgres: " + base_)) {
            skip_ = "cannot hand the folder to the postgres user";
            return;
        }
        if (!run(as_ + bin_ + "/initdb -D " + data() + " -U postgres --auth=trust -E UTF8" +
                 " --no-locale > " + base_ + "/initdb.log 2>&1")) {
            skip_ = "initdb failed, see " + base_ + "/initdb.log";
            return;
        }
        // Reached across the bench's cable, not from this machine's loopback alone.
        if (!in_.empty())
            std::ofstream(data() + "/pg_hba.conf", std::ios::app)
                << "host all all 0.0.0.0/0 trust\n";
        for (int attempt = 0; attempt < 5 && !port_; ++attempt) {
            const int port = in_.empty() ? FreePort() : 5432 + attempt;
            if (start(port)) port_ = port;
        }
        if (!port_) skip_ = "the server did not start, see " + base_ + "/server.log";
    }
    ~PrivatePgServer() {
        thaw();
        if (port_)
            run(in_ + as_ + bin_ + "/pg_ctl -D " + data() + " -m immediate stop > /dev/null 2>&1");
        if (!base_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(base_, ignored);
        }
    }
    PrivatePgServer(const PrivatePgServer&) = delete;
    PrivatePgServer& operator=(const PrivatePgServer&) = delete;

    // Empty when the server could not be made (see skipReason()).
    std::string uri() const {
        return port_
                   ? "postgresql://postgres@" + address_ + ":" + std::to_string(port_) + "/postgres"
                   : "";
    }
    const std::string& skipReason() const { return skip_; }

    // Stopped as an administrator stops it: its connections are ended.
    bool stop() {
        return run(in_ + as_ + bin_ + "/pg_ctl -D " + data() + " -w -m fast stop > /dev/null");
    }
    // Started again on the same port.
    bool start() { return start(port_); }
    // Every process of the server stopped (SIGSTOP), as a hung machine looks: connections
    // stay open, nothing answers, a new connection is taken by the kernel and then waits.
    void freeze() {
        frozen_ = ServerProcesses();
        for (const int pid : frozen_) ::kill(pid, SIGSTOP);
    }
    void thaw() {
        for (auto pid = frozen_.rbegin(); pid != frozen_.rend(); ++pid) ::kill(*pid, SIGCONT);
        frozen_.clear();
    }

  private:
    std::string data() const { return base_ + "/data"; }

    bool start(int port) {
        return run(in_ + as_ + bin_ + "/pg_ctl -D " + data() + " -w -t 30 -l " + base_ +
                   "/server.log -o '-c listen_addresses=" + address_ + " -p " +
                   std::to_string(port) + " -c unix_socket_directories=" + base_ +
                   "' start > /dev/null 2>&1");
    }

    static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

    static std::string FindBinaries() {
        if (const char* dir = std::getenv("PG_BINDIR")) return dir;
        std::string found;
        std::error_code ec;
        for (const auto& version : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
            if (std::filesystem::exists(version.path() / "bin/initdb"))
                found = (version.path() / "bin").string();
        return found;
    }

    static int FreePort() {
        UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return 0;
        return ntohs(a.sin_port);
    }

    // The postmaster first, so that it starts no process while the others are stopped.
    std::vector<int> ServerProcesses() const {
        std::ifstream pidFile(data() + "/postmaster.pid");
        int postmaster = 0;
        if (!(pidFile >> postmaster) || postmaster <= 0) return {};
        std::vector<int> pids = {postmaster};
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // pid (comm) state ppid ...: the command may hold blanks and parentheses.
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 1));
            std::string state;
            int parent = 0;
            if (rest >> state >> parent && parent == postmaster) pids.push_back(std::stoi(name));
        }
        return pids;
    }

    std::string address_;
    std::string in_;  // the command prefix that runs in the server's namespace
    std::string bin_;
    std::string as_;  // the command prefix that runs as the postgres user
    std::string base_;
    std::string skip_;
    int port_ = 0;
    std::vector<int> frozen_;
};

}  // namespace imgdl::test
