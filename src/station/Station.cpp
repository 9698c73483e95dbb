/*
 * Builds and tears down a Station, starts its port threads, and carries out a person's controls,
 * along with the Port callbacks that report a unit's allocation and each session's start. Every
 * control sets a flag on the port or station and then calls controlChanged, which bumps controls_
 * under mutex_ and wakes the naps on controlsChanged_. Unit counts change in unitEnded and are
 * waited on through unitsChanged_. The ledger, and the label queue that uses it, are built in the
 * constructor, the ledger is opened in start() before any port thread runs, and both are reset
 * only after finish() has joined every thread.
 */
#include "station/Station.h"

#include <algorithm>
#include "common/Mac48.h"
#include "ledger/MacRange.h"

#include "station/LabelQueue.h"
#include "station/LinkCancel.h"
#include "station/StationLedger.h"
#include "station/StationPortWork.h"

namespace imgdl::station {
namespace {

// The step of a unit's provisioning that a session of `command` is, as a bench says it.
std::string SessionStage(std::uint32_t command) {
    // Any command not listed is reported as a plain "session".
    switch (command) {
        case CMD_FIRMWARE_VERSION:
            return "version check";
        case CMD_INTEGRATED_IMAGE:
        case CMD_APPLICATION_IMAGE:
            return "image";
        case CMD_MAC_AND_SERIAL:
            return "identity";
        default:
            return "session";
    }
}

// The memory of the port of the same name, where it still reaches the same recorder.
std::optional<PortMemory> MemoryOf(const StationPort& port, const std::vector<PortMemory>& all) {
    // Both the name and the address must match, so a renamed or readdressed port starts with no
    // memory; the first match is returned as a copy.
    for (const PortMemory& m : all)
        if (m.port.name == port.name && m.port.address == port.address) return m;
    return std::nullopt;
}

}  // namespace

void Station::Port::allocated(const ledger::Allocation& unit) {
    owned();
    event.mac = FormatMac48(unit.mac);
    event.serial = unit.serial;
    station.listener_.portChanged(event);
}

std::shared_ptr<DownloadSink> Station::Port::sessionSink(std::uint32_t command) {
    owned();
    // Link loss cancels a session only when the station watches links and this port names an
    // interface.
    if (station.links_ && !config.address.interfaceName.empty()) {
        const std::string& link = config.address.interfaceName;
        // The generation is taken only while unset, so later sessions measure link loss from the
        // generation first seen.
        if (!linkSince) linkSince = station.links_->generation(link);
        // Assigning the new guard replaces the one from the previous session.
        linkGuard = CancelOnLinkLoss(*station.links_, link, sessionCancel(), linkSince);
    }
    // Each session is reported from zero percent under its stage name before progress arrives
    // through the sink.
    event.percent = 0;
    event.stage = SessionStage(command);
    station.listener_.portChanged(event);
    return std::make_shared<ProgressSink>(*this);
}

Station::Station(StationConfig config, std::shared_ptr<const units::ImageSnapshot> image,
                 PortListener& listener, StationStart start)
    : config_(std::move(config)),
      listener_(listener),
      provisionPresent_(start.provisionPresent),
      world_(start.world ? std::move(start.world) : SystemPortWorld()) {
    // The plan's restart wait is the configured settle time.
    plan_.recipe = config_.recipe;
    plan_.image = std::move(image);
    plan_.station = ledger::StationName();
    plan_.retries = config_.retries;
    plan_.timeouts = config_.timeouts;
    plan_.restartWait = config_.settle;
    for (const StationPort& p : config_.ports) {
        auto port = std::make_unique<Port>(*this, p);
        port->memory = MemoryOf(p, start.memory);
        // A remembered port keeps its enabled state across the restart; any other port keeps the
        // Port's own default.
        if (port->memory) port->enabled = port->memory->enabled;
        ports_.push_back(std::move(port));
    }
    // A ledger change tells the listener and bumps the controls, so that napping ports look again.
    ledger_ = std::make_unique<StationLedger>(
        config_.ledger, ledger::WaitLimits{config_.ledgerWait, {}},
        [this](const std::string& cause) {
            listener_.ledgerChanged(cause);
            controlChanged();  // ports holding for the ledger look again
        },
        [this](ledger::Ledger& l) { return firstContact(l); });
    // Built after ledger_, because the queue takes ledger_->ledger(); with no image, the version
    // text is empty.
    if (config_.labels.wanted())
        labels_ = std::make_unique<LabelQueue>(config_.labels,
                                               plan_.image ? plan_.image->versionText : "",
                                               ledger_->ledger(), listener_);
}

Station::~Station() {
    finish();
    labels_.reset();  // every label asked for is made, with the ledger still there
    ledger_.reset();  // its watcher tells this station until it ends
}

ledger::LedgerError Station::start() {
    // A refused ledger returns before any thread starts, so no port runs.
    if (auto e = ledger_->open(); e.failed()) return e;
    // One watcher of the links for every port that has an interface; without it (netlink
    // refused) a session on a lost link ends by its time limits and keepalives alone.
    const bool interfaces = std::any_of(ports_.begin(), ports_.end(), [](const auto& p) {
        return !p->config.address.interfaceName.empty();
    });
    if (interfaces) links_ = LinkWatch::Start().watch;
    // Each thread holds a reference to its Port; the unique_ptrs in ports_ keep each Port at one
    // address.
    for (auto& port : ports_) port->thread = std::thread([this, &p = *port] { runPort(p); });
    return {};
}

void Station::stopLooking() {
    {
        // stopping_ is set under mutex_, although it is atomic, so that a waiter testing its
        // predicate under the lock cannot miss the notify that follows.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    controlsChanged_.notify_all();
    unitsChanged_.notify_all();
}

void Station::finish() {
    stopLooking();
    // The joinable check lets finish() run again, as the destructor does after an explicit call.
    for (auto& port : ports_)
        if (port->thread.joinable()) port->thread.join();
}

std::vector<PortMemory> Station::memory() const {
    std::vector<PortMemory> all;
    // One entry per port, in the configured order.
    for (const auto& port : ports_)
        all.push_back({port->config, port->event, port->unitPresent, port->enabled});
    return all;
}

std::uint64_t Station::controlsSeen() {
    const std::lock_guard lock(mutex_);
    return controls_;
}

bool Station::nap(std::chrono::milliseconds time, std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    // The wait goes through world_, so a PortWorld other than the system's decides how time
    // passes. Passing `seen`, read before the controls were checked, ends the nap at once when a
    // control changed in between.
    world_->waitFor(lock, controlsChanged_, time, [&] { return stopping_ || controls_ != seen; });
    return !stopping_;
}

bool Station::waitUntilNoneWorking(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // Stopping does not end this wait early; only no working units or the bound do.
    return unitsChanged_.wait_for(lock, bound, [this] { return working_ == 0; });
}

bool Station::waitForUnits(std::size_t count, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // Stopping ends the wait early, but the result is true only when `count` units have ended.
    return unitsChanged_.wait_for(lock, bound, [&] { return ended_ >= count || stopping_; }) &&
           ended_ >= count;
}

void Station::unitEnded(bool failed) {
    {
        // The counts change under mutex_, so the predicates on unitsChanged_ see them; a failed
        // unit counts in both ended_ and failed_.
        std::lock_guard lock(mutex_);
        ++ended_;
        if (failed) ++failed_;
        --working_;
    }
    unitsChanged_.notify_all();
}

Station::Port* Station::find(const std::string& name) {
    // A linear search that returns the first port of that name; CheckStationConfig refuses
    // repeated names.
    for (auto& port : ports_)
        if (port->config.name == name) return port.get();
    return nullptr;
}

void Station::controlChanged() {
    {
        const std::lock_guard lock(mutex_);
        ++controls_;
    }
    controlsChanged_.notify_all();
}

void Station::cancel(const std::string& name) {
    if (Port* port = find(name)) {
        {
            // cancelMutex keeps port->cancel from changing while it is signalled; with no cancel
            // there is nothing to end, but the controls still change.
            const std::lock_guard lock(port->cancelMutex);
            if (port->cancel) port->cancel->cancel();
        }
        controlChanged();  // an outcome waiting for the ledger is given up
    }
}

void Station::cancelAll() {
    for (auto& port : ports_) cancel(port->config.name);
}

void Station::retry(const std::string& name) {
    if (Port* port = find(name)) {
        // The flag is acted on by the port's own thread, which the control change wakes.
        port->retryAsked = true;
        controlChanged();
    }
}

void Station::provision(const std::string& name) {
    if (Port* port = find(name)) {
        port->provisionAsked = true;
        controlChanged();
    }
}

void Station::setEnabled(const std::string& name, bool enabled) {
    if (Port* port = find(name)) {
        port->enabled = enabled;
        controlChanged();
    }
}

void Station::pause() {
    paused_ = true;
    controlChanged();
}

void Station::resume() {
    paused_ = false;
    controlChanged();
}

bool Station::ledgerReady() const {
    return ledger_->ready();
}

std::string_view PortStateName(PortState state) {
    switch (state) {
        case PortState::Waiting:
            return "waiting";
        case PortState::Found:
            return "found";
        case PortState::Working:
            return "working";
        case PortState::Done:
            return "done";
        case PortState::Failed:
            return "failed";
        case PortState::AlreadyProvisioned:
            return "already-provisioned";
        case PortState::Present:
            return "present";
        case PortState::Disabled:
            return "disabled";
    }
    // A value outside the enumerators gives an empty name.
    return {};
}

}  // namespace imgdl::station
