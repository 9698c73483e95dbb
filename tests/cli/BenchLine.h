#pragma once
// Stations on the network bench, as a line runs them: one or more imgdl station processes
// sharing the bench's ports in blocks, each port worked by a BenchPort, and what they all
// left behind read back for AgreementProblems.
#include <gmock/gmock.h>
#include <signal.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Background.h"
#include "BenchPorts.h"
#include "BenchRecords.h"
#include "support/NetBench.h"

namespace imgdl::test {

class BenchLine {
  public:
    // `dir` takes every station's and recorder's output.
    explicit BenchLine(std::string dir) : dir_(std::move(dir)) {}

    // `stations` station processes, the bench's first `ports` ports shared out among them
    // in blocks; each prints to stationN.out, N counting every station started. `more`
    // are options every one of them gets.
    void startStations(NetBench& bench, const std::string& ledger, int stations, int ports,
                       const std::vector<std::string>& more) {
        for (int s = 0; s < stations; ++s) {
            const std::string out = dir_ + "/station" + std::to_string(started_) + ".out";
            const std::string err = dir_ + "/station" + std::to_string(started_++) + ".err";
            errors_.push_back(err);
            std::vector<std::string> argv = {IMGDL_PROGRAM,
                                             "station",
                                             "--recipe",
                                             "identity",
                                             "--json",
                                             "--ledger",
                                             ledger,
                                             "--gone-after",
                                             "0.3",
                                             "--connect-timeout",
                                             "1",
                                             "--retries",
                                             "1"};
            argv.insert(argv.end(), more.begin(), more.end());
            for (int p = s * ports / stations; p < (s + 1) * ports / stations; ++p) {
                const std::string n = std::to_string(p);
                argv.insert(argv.end(), {"--port", "p" + n + "=192.168.0.1%vs" + n});
                ports_.push_back(std::make_unique<BenchPort>(bench, p, out, dir_));
            }
            stations_.push_back(std::make_unique<Background>(bench.inStationArgv(argv), out, err));
        }
    }
    // Stopped as a person stops them; a unit failed on purpose, so exit 3 is fine.
    void stopStations() {
        for (auto& s : stations_) ::kill(s->pid(), SIGINT);
        for (auto& s : stations_)
            EXPECT_THAT(s->wait(std::chrono::seconds(20)), testing::AnyOf(0, 3)) << errors();
    }
    std::string errors() const {
        std::string text;
        for (const auto& err : errors_) text += ReadText(err);
        return text;
    }
    // Every port worked at once, each on its own thread (`plans[p]` for port p, or one
    // piece of work per port); what went wrong.
    std::vector<std::string> work(const std::vector<std::vector<UnitPlan>>& plans) {
        return eachPort([&](BenchPort& port, std::size_t p) { return port.work(plans[p]); });
    }
    template <class Work>
    std::vector<std::string> eachPort(Work work) {
        std::vector<std::string> problems(ports_.size());
        {
            std::vector<std::jthread> people;
            for (std::size_t p = 0; p < ports_.size(); ++p)
                people.emplace_back([&, p] { problems[p] = work(*ports_[p], p); });
        }
        std::erase(problems, "");
        return problems;
    }
    std::vector<Plug> plugs() const {
        std::vector<Plug> all = extraPlugs_;
        for (const auto& p : ports_) all.insert(all.end(), p->plugs().begin(), p->plugs().end());
        return all;
    }
    std::vector<nlohmann::json> doneEvents() const {
        std::vector<nlohmann::json> done;
        for (const auto& p : ports_)
            for (const auto& e : p->events())
                if (e["state"] == "done" && !e.contains("label")) done.push_back(e);
        return done;
    }
    BenchPort& port(std::size_t p) { return *ports_[p]; }
    std::size_t portCount() const { return ports_.size(); }
    std::vector<std::unique_ptr<Background>>& stations() { return stations_; }
    std::vector<std::unique_ptr<BenchPort>>& ports() { return ports_; }
    // A recorder the test plugged itself, whose lines count as the others'.
    void addPlug(Plug plug) { extraPlugs_.push_back(std::move(plug)); }

  private:
    std::string dir_;
    std::vector<std::unique_ptr<Background>> stations_;
    std::vector<std::unique_ptr<BenchPort>> ports_;
    std::vector<std::string> errors_;
    std::vector<Plug> extraPlugs_;
    int started_ = 0;
};

}  // namespace imgdl::test
