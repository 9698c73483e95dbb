#pragma once
// imgdl station run as a line runs it, on loopback recorders: a fresh ledger, units
// plugged into ports (a recorder-sim listening on each port's address), and what the
// station printed and the recorders received.
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Background.h"
#include "CliTestSupport.h"

namespace imgdl::test {

class StationRun : public CliTest {
  protected:
    StationRun() {
        const Result r = imgdl("ledger init --ledger " + ledger() +
                               " --mac-first 0012ab000000 --mac-last 0012AB0000FF "
                               "--serial-first 1");
        EXPECT_EQ(r.exit, 0) << r.err;
    }
    std::string ledger() { return file("ledger.sqlite"); }
    // A unit plugged into a port: a recorder listening on the port's address.
    std::unique_ptr<Background> plug(int port, const std::string& name) {
        return std::make_unique<Background>(
            std::vector<std::string>{RECORDER_SIM_PROGRAM, "--listen",
                                     "127.0.0.1:" + std::to_string(port)},
            file(name + ".out"), file(name + ".err"));
    }
    // The identities a unit's recorder received.
    std::vector<std::string> identities(const std::string& name) {
        std::vector<std::string> found;
        for (const auto& line : SplitLines(ReadText(file(name + ".out"))))
            if (line.find("CMD_MAC_AND_SERIAL") != std::string::npos)
                found.push_back(line.substr(line.find("mac=")));
        return found;
    }
    std::vector<nlohmann::json> events() {
        std::vector<nlohmann::json> found;
        for (const auto& line : SplitLines(ReadText(file("station.out"))))
            found.push_back(nlohmann::json::parse(line));
        return found;
    }
    std::size_t count(const std::string& state) {
        std::size_t n = 0;
        for (const auto& e : events()) n += e["state"] == state;
        return n;
    }
    // The sessions a run's working events said they were of, each once, in order.
    static std::vector<std::string> Stages(const std::string& out) {
        std::vector<std::string> stages;
        for (const auto& line : SplitLines(out)) {
            const nlohmann::json e = nlohmann::json::parse(line);
            if (!e.contains("stage")) continue;
            EXPECT_EQ(e["state"], "working") << line;
            if (stages.empty() || stages.back() != e["stage"]) stages.push_back(e["stage"]);
        }
        return stages;
    }
    // The identity is out, the whole payload sent: the station said so at 100 percent.
    bool waitForIdentitySent() {
        const auto sent = [&] {
            for (const auto& e : events())
                if (e["state"] == "working" && e.value("stage", "") == "identity" &&
                    e["percent"] == 100)
                    return true;
            return false;
        };
        for (int i = 0; i < 400 && !sent(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return sent();
    }
    bool waitFor(const std::string& state, std::size_t n) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (count(state) < n && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return count(state) >= n;
    }
    // The station took a stop signal and said so: the next signal is a second one.
    bool stopping() {
        const auto said = [&] {
            return ReadText(file("station.err")).find("imgdl: stopping:") != std::string::npos;
        };
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!said() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return said();
    }
};

}  // namespace imgdl::test
