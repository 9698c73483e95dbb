#pragma once
// A small real network on this machine for the station's tests: a namespace for the
// station and one per unit, each unit joined to the station by a veth pair (the station's
// end "vsN", the unit's "vuN"), every unit at the factory address 192.168.0.1 with the
// Ethernet address the test gives it. Nothing is routed out of the namespaces; all of it
// is removed when the bench goes. Needs root (CI runs as root); skipped otherwise.
//
// Wired through a switch, a third namespace holds a Linux bridge "br0" with two ports per
// unit: "bsN" paired with the station's vsN, "buN" with the unit's vuN. A unit's link
// then goes down without the station's.
#include <fcntl.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/UniqueFd.h"

namespace imgdl::test {

class NetBench {
  public:
    enum class Wiring { Direct, ThroughSwitch };

    // `tag` tells apart two benches of one test, which are wired alike.
    explicit NetBench(int units, Wiring wiring = Wiring::Direct, const std::string& tag = {})
        : station_("imgdl-st-" + std::to_string(::getpid()) + tag), wiring_(wiring) {
        if (::geteuid() != 0 || std::system("command -v ip > /dev/null") != 0) {
            skip_ = "network namespaces need root and iproute2";
            return;
        }
        if (!run("ip netns add " + station_)) {
            skip_ = "network namespaces are not allowed here";
            return;
        }
        made_.push_back(station_);
        run("ip -n " + station_ + " link set lo up");
        if (wiring_ == Wiring::ThroughSwitch && !addSwitch()) {
            skip_ = "cannot make a bridge as the switch";
            return;
        }
        for (int i = 0; i < units; ++i)
            if (!addUnit(i)) {
                skip_ = "cannot wire unit " + std::to_string(i) + " to the station";
                return;
            }
    }
    ~NetBench() {
        for (const auto& ns : made_) {
            run("ip netns pids " + ns + " | xargs -r kill -9");
            run("ip netns del " + ns);
        }
    }
    NetBench(const NetBench&) = delete;
    NetBench& operator=(const NetBench&) = delete;

    const std::string& skipReason() const { return skip_; }
    // A command line run inside the station's namespace, or a unit's.
    std::string inStation(const std::string& command) const {
        return "ip netns exec " + station_ + " " + command;
    }
    std::string inUnit(int i, const std::string& command) const {
        return "ip netns exec " + unit(i) + " " + command;
    }
    std::vector<std::string> inUnitArgv(int i, std::vector<std::string> argv) const {
        argv.insert(argv.begin(), {IpProgram(), "netns", "exec", unit(i)});
        return argv;
    }
    std::vector<std::string> inStationArgv(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), {IpProgram(), "netns", "exec", station_});
        return argv;
    }
    // The unit's Ethernet address, as the harness (not the recorder) sets it; the link
    // goes down and up, as a unit's does when it restarts.
    bool setEthernet(int i, const std::string& mac) {
        const std::string dev = " dev vu" + std::to_string(i);
        return run("ip -n " + unit(i) + " link set" + dev + " down") &&
               run("ip -n " + unit(i) + " link set" + dev + " address " + mac) &&
               run("ip -n " + unit(i) + " link set" + dev + " up");
    }

    // The unit's Ethernet address changed with its link up, as behind a switch: nothing
    // tells the station's kernel, whose neighbour entry keeps the old one.
    bool changeEthernet(int i, const std::string& mac) {
        return run("ip -n " + unit(i) + " link set dev vu" + std::to_string(i) + " address " + mac);
    }
    // The unit's end of its cable, as when it is pulled out or plugged in again.
    bool setLink(int i, bool up) {
        return run("ip -n " + unit(i) + " link set dev vu" + std::to_string(i) +
                   (up ? " up" : " down"));
    }
    // `ip ARGS` inside the station's namespace ("link set vs0 down").
    bool stationIp(const std::string& args) { return run("ip -n " + station_ + " " + args); }
    // The station's end of unit i's cable removed (with the pair: the unit's end goes too),
    // and a new pair made in its place under the same names.
    bool removeStationEnd(int i) { return stationIp("link del vs" + std::to_string(i)); }
    bool wireAgain(int i) { return wire(i); }

    // Moves the calling thread into the station's (or a unit's) namespace. Never the
    // test's main thread: the bench's clean-up ends every process whose main thread is in
    // one of its namespaces. Sockets made there stay in that namespace wherever they are
    // used afterwards.
    bool enterStation() const { return Enter(station_); }
    bool enterUnit(int i) const { return Enter(unit(i)); }
    // `work()` on a thread of its own in the station's (a unit's) namespace; nothing when
    // the thread could not enter it.
    template <class Work>
    auto onStationThread(Work work) const {
        return OnThreadIn(station_, std::move(work));
    }
    template <class Work>
    auto onUnitThread(int i, Work work) const {
        return OnThreadIn(unit(i), std::move(work));
    }

    // A namespace for a database server, joined to the station's by a cable of its own:
    // the station reaches it at ServerAddress(). Its end of the cable goes down and up
    // with setServerLink().
    static constexpr const char* kServerAddress = "10.77.0.1";
    bool addServer() {
        const std::string db = serverNamespace();
        if (!run("ip netns add " + db)) return false;
        made_.push_back(db);
        return run("ip -n " + db + " link set lo up") &&
               run("ip link add vdb netns " + station_ + " type veth peer name vdbs netns " + db) &&
               run("ip -n " + station_ + " addr add 10.77.0.2/24 dev vdb") &&
               run("ip -n " + db + " addr add " + kServerAddress + "/24 dev vdbs") &&
               run("ip -n " + station_ + " link set vdb up") &&
               run("ip -n " + db + " link set vdbs up");
    }
    std::string serverNamespace() const { return station_ + "-db"; }
    const std::string& stationNamespace() const { return station_; }
    bool setServerLink(bool up) {
        return run("ip -n " + serverNamespace() + " link set vdbs" + (up ? " up" : " down"));
    }

  private:
    static bool Enter(const std::string& ns) {
        const UniqueFd fd(::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC));
        return fd && ::setns(fd.get(), CLONE_NEWNET) == 0;
    }
    template <class Work>
    static auto OnThreadIn(const std::string& ns, Work work) {
        std::optional<decltype(work())> result;
        std::thread([&] {
            if (Enter(ns)) result.emplace(work());
        }).join();
        return result;
    }
    static std::string IpProgram() {
        for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
            if (::access(path, X_OK) == 0) return path;
        return "ip";
    }
    std::string unit(int i) const { return station_ + "-u" + std::to_string(i); }
    static bool run(const std::string& command) {
        return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
    }
    std::string switchName() const { return station_ + "-sw"; }
    bool addSwitch() {
        const std::string sw = switchName();
        if (!run("ip netns add " + sw)) return false;
        made_.push_back(sw);
        return run("ip -n " + sw + " link add br0 type bridge forward_delay 0") &&
               run("ip -n " + sw + " link set br0 up");
    }
    bool addUnit(int i) {
        const std::string u = unit(i);
        if (!run("ip netns add " + u)) return false;
        made_.push_back(u);
        return run("ip -n " + u + " link set lo up") && wire(i);
    }
    // A veth pair from one namespace to another, both ends down; an end in the switch
    // joins its bridge, up.
    bool pair(const std::string& a, const std::string& nsA, const std::string& b,
              const std::string& nsB) {
        if (!run("ip link add " + a + " netns " + nsA + " type veth peer name " + b + " netns " +
                 nsB))
            return false;
        return nsB != switchName() || (run("ip -n " + nsB + " link set " + b + " master br0") &&
                                       run("ip -n " + nsB + " link set " + b + " up"));
    }
    bool wire(int i) {
        const std::string u = unit(i), n = std::to_string(i);
        const bool cabled = wiring_ == Wiring::Direct
                                ? pair("vs" + n, station_, "vu" + n, u)
                                : pair("vs" + n, station_, "bs" + n, switchName()) &&
                                      pair("vu" + n, u, "bu" + n, switchName());
        return cabled && run("ip -n " + u + " link set vu" + n + " address 02:00:00:00:00:01") &&
               run("ip -n " + u + " addr add 192.168.0.1/24 dev vu" + n) &&
               run("ip -n " + u + " link set vu" + n + " up") &&
               run("ip -n " + station_ + " addr add 192.168.0.2/24 dev vs" + n) &&
               run("ip -n " + station_ + " link set vs" + n + " up");
    }

    std::string station_;
    Wiring wiring_;
    std::vector<std::string> made_;
    std::string skip_;
};

}  // namespace imgdl::test
