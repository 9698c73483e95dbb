// imgdl station: a production-line station without a window. Every port provisions the
// units plugged into it, one after the other, until a signal or --once N.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cinttypes>
#include <functional>
#include <set>
#include <sstream>
#include <variant>

#include "CommandLine.h"
#include "CommandSupport.h"
#include "CommonOptions.h"
#include "StationEventWriter.h"
#include "common/UnsignedField.h"
#include "common/WriteFileWhole.h"
#include "image/ImageLayout.h"
#include "labels/LabelLayout.h"
#include "station/ImagePin.h"
#include "station/Station.h"
#include "station/StationFile.h"
#include "units/ImageSnapshot.h"

namespace imgdl::cli {
namespace {

// The command's help, shown by the CommandHelp formatter.
constexpr const char* kStationUsage =
    "usage: imgdl station [FILE] --port NAME=A.B.C.D[:PORT][%INTERFACE] [--port ...]\n"
    "                     --recipe app|integrated|identity|app+identity\n"
    "                     [--image FILE] [--ledger L]\n"
    "                     [--settle S] [--gone-after S] [--once N] [--json]\n"
    "                     [--retries N] [--connect-timeout S] [--ack-timeout S]\n"
    "                     [--write-timeout S] [--ledger-timeout S]\n"
    "                     [--label-folder DIR] [--label-print PRINTER] [--label-layout FILE]\n"
    "                     [--provision-present] [--save FILE]\n"
    "FILE is a station file (key = value lines: recipe, image, image-sha256, ledger,\n"
    "settle, gone-after, retries, the timeouts, label-folder, label-print, label-layout,\n"
    "and port = NAME=ADDRESS once per port; relative paths from the file's folder). The\n"
    "options override it; any --port replaces its ports. --save FILE writes the set-up\n"
    "as a station file, the image's SHA-256 pinned, and ends.\n"
    "Each port looks for a unit (a TCP connection to its address, out of its interface),\n"
    "provisions the one it finds with the recipe and the ledger's next numbers, waits\n"
    "--settle seconds (the unit's restart after a write), then waits until the unit has\n"
    "not answered for --gone-after seconds (default 2) before it looks again: a unit left\n"
    "plugged is never provisioned twice. One JSON line per port event on standard output:\n"
    "{\"port\",\"state\",\"mac\",\"serial\",\"percent\",\"cause\"} (on a terminal, a live table\n"
    "instead, unless --json), state waiting, found, working, done, failed,\n"
    "already-provisioned (the ledger handed out its Ethernet address), present (it\n"
    "answered when the station started and cannot be told fresh: it waits for provision\n"
    "PORT or for going away; --provision-present provisions such units) or disabled.\n"
    "SIGINT or SIGTERM stops looking for units and lets working ones finish\n"
    "(at most 60 s; then, or at a second signal, they are cancelled: every row ends by\n"
    "the ledger's rule).\n"
    "Standard input takes commands, a line each: cancel PORT (its session ends within a\n"
    "second), retry PORT (a failed unit still plugged), provision PORT (a present unit),\n"
    "disable PORT, enable PORT, pause, resume. An event has \"hold\" when something keeps\n"
    "its port waiting: paused, link down, no address on its interface, ledger unreachable\n"
    "(a found unit starts once the ledger answers), in use by another program, recording\n"
    "(an outcome waiting for the ledger). A working event has \"stage\", the session its\n"
    "percent is of: version check, image or identity. A reader that falls behind (or a\n"
    "terminal stopped with Ctrl+S) never holds a port: a port's progress it has not taken\n"
    "is left out, the next line saying how many with \"skipped\". At the end the lines\n"
    "still wait for their reader (a second at most after a second signal); one more\n"
    "signal drops them.\n"
    "--once N ends after N units have ended. --label-folder and --label-print make the label\n"
    "of every unit done (label-MAC.pdf in DIR, a job on PRINTER; see imgdl ledger label); a\n"
    "later done event of the port then has \"label\" (where it went) or \"labelError\" (the\n"
    "unit stays done: imgdl ledger label prints it again). Exit: 0, 1 usage, 2 refused, 3 a unit "
    "failed.\n";

// How long working units may go on after the first signal, or after --once is reached, before
// RunPorts cancels them.
constexpr std::chrono::seconds kFinishBound{60};
// A cancelled unit's session ends within a second; its ledger write has this much more.
constexpr std::chrono::seconds kCancelBound{15};
// After units were cancelled, how long the output still waits for its reader.
constexpr std::chrono::seconds kHurriedOutputBound{1};

// Filled by the parser's callbacks. Only the fields named in `given` are copied over a station
// file. The recipe is kept as text until Override parses it.
struct StationArgs {
    station::StationConfig config;  // what the options said
    std::set<std::string> given;    // the options on the line, which override the file
    std::string file, save, labelLayout;
    std::string recipe;
    std::optional<std::size_t> once;
    bool json = false;
    bool provisionPresent = false;
};

// The options that set what a station file sets.
const char* const kFileOptions[] = {
    "--port",          "--recipe",         "--image",       "--ledger",          "--settle",
    "--gone-after",    "--ledger-timeout", "--retries",     "--connect-timeout", "--ack-timeout",
    "--write-timeout", "--label-folder",   "--label-print", "--label-layout"};

// The file's set-up with every option given on the line in its place.
void Override(station::StationFile& file, const StationArgs& a) {
    // A field is replaced only when its option was on the line; otherwise the file's value stays.
    // Without a FILE, that is the default StationFile's value.
    station::StationConfig& c = file.config;
    const station::StationConfig& o = a.config;
    const auto given = [&a](const char* name) { return a.given.count(name) > 0; };
    if (given("--port")) c.ports = o.ports;
    // The option's check limits the text to four names. Identity is taken only if ParseRecipe
    // rejects the text.
    if (given("--recipe"))
        c.recipe = units::ParseRecipe(a.recipe).value_or(units::Recipe::Identity);
    if (given("--image")) {
        c.image = o.image;
        file.imageSha256.clear();  // the file pinned its own image, not this one
    }
    if (given("--ledger")) c.ledger = o.ledger;
    if (given("--settle")) c.settle = o.settle;
    if (given("--gone-after")) c.goneAfter = o.goneAfter;
    if (given("--ledger-timeout")) c.ledgerWait = o.ledgerWait;
    if (given("--retries")) c.retries = o.retries;
    if (given("--connect-timeout")) c.timeouts.connect = o.timeouts.connect;
    if (given("--write-timeout")) c.timeouts.sendStall = o.timeouts.sendStall;
    // One option sets all three acknowledgement timeouts together.
    if (given("--ack-timeout")) {
        c.timeouts.handshakeReply = o.timeouts.handshakeReply;
        c.timeouts.firstAck = o.timeouts.firstAck;
        c.timeouts.writtenAck = o.timeouts.writtenAck;
    }
    if (given("--label-folder")) c.labels.folder = o.labels.folder;
    if (given("--label-print")) c.labels.printer = o.labels.printer;
    // The layout and its path are replaced together, so that --save writes the path that was
    // actually given.
    if (given("--label-layout")) {
        c.labels.layout = o.labels.layout;
        file.labelLayout = a.labelLayout;
    }
}

// The station file with the options over it; an error message when the file is wrong.
std::variant<station::StationFile, std::string> SetUp(const StationArgs& a) {
    // Without FILE, the set-up starts from a default StationFile.
    station::StationFile file;
    if (!a.file.empty()) {
        auto read = station::ReadStationFile(a.file);
        if (auto* e = std::get_if<station::StationFileError>(&read)) return e->message;
        file = std::get<station::StationFile>(read);
    }
    Override(file, a);
    // The default ledger is filled in only after the file and the options have had their say.
    if (file.config.ledger.empty()) file.config.ledger = ledger::DefaultLedgerPath();
    return file;
}

// SIGINT and SIGTERM, taken by waiting for them instead of by a handler.
class StopSignals {
  public:
    // Blocked before any thread starts, so every thread inherits the mask. SIGINT and SIGTERM then
    // stay pending for sigtimedwait instead of ending the process or landing on a port's thread.
    // The destructor restores the old mask.
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);  // before any port's thread starts
    }
    ~StopSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    bool arrived(std::chrono::milliseconds wait) {
        // The wait is turned from milliseconds into nanoseconds: 100 ms gives {0, 100000000}.
        // Callers pass only 0 or 100.
        const timespec t{0, static_cast<long>(wait.count()) * 1'000'000};
        // A positive result is the number of a signal that was taken, and taking it uses it up, so
        // each true is one signal. A timeout or an interruption returns false.
        return sigtimedwait(&set_, nullptr, &t) > 0;
    }

  private:
    sigset_t set_{}, old_{};
};

// Commands a person or a script types on standard input, a line each: "cancel PORT",
// "retry PORT", "disable PORT", "enable PORT", "pause", "resume". Read only when there is
// something to read, so the station never waits on its input.
class StationInput {
  public:
    // `complain` takes a line for standard error; it must not wait for the reader.
    StationInput(station::Station& line, std::function<void(std::string)> complain)
        : line_(line), complain_(std::move(complain)) {}
    // Waits up to `time` for input and acts on every whole line; false once at its end.
    bool poll(std::chrono::milliseconds time) {
        // Once the input has ended it stays ended. RunPorts then waits on signals instead of here.
        if (ended_) return false;
        pollfd in{STDIN_FILENO, POLLIN, 0};
        // A timeout or a poll error reads nothing and still counts as open input.
        if (::poll(&in, 1, static_cast<int>(time.count())) <= 0) return true;
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // End of file, or an error other than EINTR or EAGAIN, ends the input for good. EINTR
            // and EAGAIN only skip this turn.
            ended_ = n == 0 || (errno != EINTR && errno != EAGAIN);
            return !ended_;
        }
        // A line can arrive split over several reads. pending_ keeps the part after the last
        // newline until its newline comes.
        pending_.append(buffer, static_cast<std::size_t>(n));
        for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            act(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
        return true;
    }

  private:
    // The line is split into at most three words. A third word makes any command invalid, and so
    // does a port after pause or resume: "pause x" is complained about. A blank line leaves verb
    // empty and is ignored.
    void act(const std::string& line) {
        std::istringstream words(line);
        std::string verb, port, extra;
        words >> verb >> port >> extra;
        const bool needsPort = verb == "cancel" || verb == "retry" || verb == "disable" ||
                               verb == "enable" || verb == "provision";
        if (verb == "pause" && port.empty())
            line_.pause();
        else if (verb == "resume" && port.empty())
            line_.resume();
        else if (needsPort && !port.empty() && extra.empty() && verb == "cancel")
            line_.cancel(port);
        else if (needsPort && !port.empty() && extra.empty() && verb == "retry")
            line_.retry(port);
        else if (needsPort && !port.empty() && extra.empty() && verb == "provision")
            line_.provision(port);
        else if (needsPort && !port.empty() && extra.empty())
            line_.setEnabled(port, verb == "enable");
        else if (!verb.empty())
            complain_("imgdl: '" + Printable(line) +
                      "' is not a station command (cancel, retry, provision, disable or "
                      "enable PORT; pause; resume)");
    }

    // A reference: the Station must outlive this object. In RunPorts both are locals, and the
    // input is declared after the Station.
    station::Station& line_;
    std::function<void(std::string)> complain_;
    std::string pending_;
    bool ended_ = false;
};

// --save: the set-up written as a station file, the image's SHA-256 pinned.
int SaveStationFile(station::StationFile file, const std::string& path,
                    const std::shared_ptr<const units::ImageSnapshot>& image, const Console& c) {
    // Only when the recipe sends an image is the pin replaced by the snapshot's hash. Otherwise
    // the file's own pin stays, including one that Override cleared.
    if (image) file.imageSha256 = image->sha256;
    const auto text = station::FormatStationFile(file, path);
    if (const auto* e = std::get_if<station::StationFileError>(&text))
        return RefuseWith(c, e->message);
    if (const auto e =
            WriteFileWhole(path, std::get<std::string>(text), WritePolicy::SharedFolder))
        return RefuseWith(c, e->message);
    std::fprintf(c.out, "station file written: %s\n", Printable(path).c_str());
    return kExitOk;
}

// How the ports' run ended, for the output's end.
struct PortsEnd {
    int exit = kExitOk;
    bool hurried = false;  // a second signal cancelled working units
};

// Runs in three steps: look for units until --once is reached or a signal comes, let working units
// finish, then report whether any unit failed.
PortsEnd RunPorts(const station::StationConfig& config,
                  const std::shared_ptr<const units::ImageSnapshot>& image, const StationArgs& args,
                  StopSignals& signals, StationEventWriter& output, const Console& c) {
    station::Station line(config, image, output,
                          station::StationStart().provisioningPresent(args.provisionPresent));
    // A station that cannot start is refused before any unit is touched.
    if (const auto e = line.start(); e.failed()) return {RefuseWith(c, e.message), false};
    // Complaints about typed commands go through the event writer, so they follow its rule of
    // never waiting for a slow reader.
    StationInput input(line, [&output](const std::string& text) { output.note(text); });
    while (!(args.once && line.unitsEnded() >= *args.once)) {
        // When input is still open, poll has already waited up to 100 ms, so the signal check
        // below does not wait. Once input has ended, sigtimedwait supplies the 100 ms pause
        // instead, and the loop does not spin.
        const bool reading = input.poll(std::chrono::milliseconds(100));
        // The paused state is shown again on each turn, roughly every 100 ms.
        output.showPaused(line.paused());
        if (signals.arrived(std::chrono::milliseconds(reading ? 0 : 100))) {
            // Said, so that a person (or a script) knows the signal was taken and that
            // one more cancels the working units.
            output.note("imgdl: stopping: no new unit is taken; working units finish (a "
                        "second signal cancels them)");
            break;
        }
    }
    line.stopLooking();
    // Working units go on to their end, unless a second signal or the bound cancels them;
    // a cancelled unit's row still ends by the ledger's rule.
    bool hurried = false;
    // The 60 s bound counts from the end of the looking loop, not from the start of any unit.
    const auto giveUp = std::chrono::steady_clock::now() + kFinishBound;
    while (!line.waitUntilNoneWorking(std::chrono::milliseconds(100))) {
        // Only a signal taken during this loop counts as the second one, because the first was
        // used up to leave the loop above.
        hurried = signals.arrived(std::chrono::milliseconds(0));
        if (hurried || std::chrono::steady_clock::now() > giveUp) {
            line.cancelAll();
            if (!line.waitUntilNoneWorking(kCancelBound))
                std::_Exit(kExitSession);  // a ledger that does not answer: its rule holds
            break;
        }
    }
    // A failed unit gives the session exit code even when the station stopped normally.
    return {line.unitsFailed() ? kExitSession : kExitOk, hurried};
}  // the ports' threads end here: no event comes after

// The station's lines are its results: a reader slow to take them still gets every one.
// A signal while they wait for it gives up on them, and so does a second's wait after
// the units were cancelled.
void FinishOutput(StationEventWriter& output, StopSignals& signals, bool hurried) {
    // The one-second bound applies only when hurried. Otherwise the output waits for its reader
    // until it is done or another signal comes.
    const auto giveUp = std::chrono::steady_clock::now() + kHurriedOutputBound;
    while (!output.finish(std::chrono::milliseconds(100)))
        if (signals.arrived(std::chrono::milliseconds(0)) ||
            (hurried && std::chrono::steady_clock::now() > giveUp)) {
            output.abandon();
            return;
        }
}

// The order matters: the set-up is checked, then the image is taken and checked against its pin,
// and --save returns before any signal is blocked or any thread starts.
int RunStation(const StationArgs& args, const Console& c) {
    auto setUp = SetUp(args);
    if (auto* e = std::get_if<std::string>(&setUp)) return RefuseWith(c, *e);
    const auto& file = std::get<station::StationFile>(setUp);
    const station::StationConfig& config = file.config;
    // Only the first problem is reported.
    if (const auto problems = station::CheckStationConfig(config); !problems.empty())
        return RefuseWith(c, problems.front());
    std::shared_ptr<const units::ImageSnapshot> image;
    // One snapshot of the image is checked against the pin and then handed to every port, so the
    // bytes that were checked are the bytes that are sent.
    if (units::RecipeSendsImage(config.recipe)) {
        const auto snapshot =
            units::TakeImageSnapshot(config.image, units::RecipeImageLayout(config.recipe));
        if (!snapshot.image) return Refuse(c, snapshot.refusal);
        if (const std::string e = station::ImagePinMismatch(file, *snapshot.image); !e.empty())
            return RefuseWith(c, e);
        image = snapshot.image;
    }
    if (!args.save.empty()) return SaveStationFile(file, args.save, image, c);
    StopSignals signals;  // before the output's and the ports' threads start
    // A person at a terminal gets the table; a script, and --json, the event lines.
    const bool table = !args.json && ::isatty(fileno(c.out)) == 1;
    std::vector<std::string> names;
    for (const auto& p : config.ports) names.push_back(p.name);
    // Flushed before the writer takes the raw descriptors, so text still buffered by stdio is
    // written before the writer's lines and not mixed into them.
    std::fflush(c.out);
    std::fflush(c.err);
    StationEventWriter output(
        table ? StationEventWriter::Form::Table : StationEventWriter::Form::JsonLines,
        fileno(c.out), fileno(c.err), names);
    const PortsEnd end = RunPorts(config, image, args, signals, output, c);
    FinishOutput(output, signals, end.hurried);
    return end.exit;
}

// Zero is accepted only as the exact text "0" or "0.0", and only where zeroAllowed is set
// (--settle). Any other text, "0.00" included, is left to ParseSeconds.
std::chrono::milliseconds SecondsOrUsageError(const std::string& name, const std::string& text,
                                              bool zeroAllowed) {
    if (zeroAllowed && (text == "0" || text == "0.0")) return std::chrono::milliseconds(0);
    const auto limit = ParseSeconds(text);
    if (!limit) UsageError(name + " must be a number of seconds, got '" + Printable(text) + "'");
    return *limit;
}

}  // namespace

void AddStationCommand(CLI::App& main, Action& chosen) {
    auto o = std::make_shared<StationArgs>();
    CLI::App& leaf = AddLeaf(main, "station");
    leaf.formatter(std::make_shared<CommandHelp>(kStationUsage, "command"));
    auto& config = o->config;
    // Each --port takes one value, and repeating the option adds ports in order. One that does not
    // parse is a usage error that quotes its text.
    leaf.add_option_function<std::vector<std::string>>(
            "--port",
            [&config](const std::vector<std::string>& given) {
                for (const std::string& text : given) {
                    std::string error;
                    const auto port = station::ParseStationPort(text, error);
                    if (!port) UsageError(error + ", got '" + Printable(text) + "'");
                    config.ports.push_back(*port);
                }
            })
        ->allow_extra_args(false)
        ->type_name("NAME=ADDRESS");
    leaf.add_option("FILE", o->file);
    leaf.add_option("--save", o->save)->type_name("FILE");
    leaf.add_option("--recipe", o->recipe)
        ->check(CLI::IsMember({"app", "integrated", "identity", "app+identity"}));
    leaf.add_option("--image", config.image)->type_name("FILE");
    AddLedgerOption(leaf, config.ledger);
    leaf.add_option_function<std::string>("--settle",
                                          [&config](const std::string& t) {
                                              config.settle =
                                                  SecondsOrUsageError("--settle", t, true);
                                          })
        ->type_name("S");
    leaf.add_option_function<std::string>("--gone-after",
                                          [&config](const std::string& t) {
                                              config.goneAfter =
                                                  SecondsOrUsageError("--gone-after", t, false);
                                          })
        ->type_name("S");
    leaf.add_option_function<std::string>("--ledger-timeout",
                                          [&config](const std::string& t) {
                                              config.ledgerWait =
                                                  SecondsOrUsageError("--ledger-timeout", t, false);
                                          })
        ->type_name("S");
    // Zero is refused, since a station that ends after no unit would do nothing.
    leaf.add_option_function<std::string>("--once",
                                          [&o = *o](const std::string& t) {
                                              const auto n = ParseUnsignedField(t);
                                              if (!n || *n == 0)
                                                  UsageError("--once must be a number above 0");
                                              o.once = *n;
                                          })
        ->type_name("N");
    leaf.add_option("--label-folder", config.labels.folder)->type_name("DIR");
    leaf.add_option("--label-print", config.labels.printer)->type_name("PRINTER");
    // The layout file is read while the line is parsed, so a bad layout is a usage error. Its path
    // is kept for --save.
    leaf.add_option_function<std::string>("--label-layout",
                                          [&config, &o = *o](const std::string& path) {
                                              o.labelLayout = path;
                                              auto read = labels::ReadLabelLayout(path);
                                              if (auto* e = std::get_if<labels::LayoutError>(&read))
                                                  UsageError(e->message);
                                              config.labels.layout =
                                                  std::get<labels::LabelLayout>(read);
                                          })
        ->type_name("FILE");
    leaf.add_flag("--json", o->json);
    leaf.add_flag("--provision-present", o->provisionPresent);
    // Filled by the shared session options and copied into config once parsing is done.
    auto sessionLimits = std::make_shared<SessionLimits>();
    AddSessionLimitOptions(leaf, *sessionLimits);
    OnParsed(
        leaf, chosen,
        [o, sessionLimits, &leaf] {
            // Copied whatever the line said. Override then uses these values over a file's only
            // when their options were given.
            o->config.retries = sessionLimits->retries;
            o->config.timeouts = sessionLimits->timeouts;
            // Records which of the file-setting options appeared on the line. Override goes by
            // this set, not by whether a value differs from its default.
            for (const char* name : kFileOptions)
                if (leaf.count(name) > 0) o->given.insert(name);
            // Without FILE, the line must give the ports and the recipe itself. With FILE, the
            // merged set-up is left to CheckStationConfig.
            if (o->file.empty() && (o->config.ports.empty() || o->recipe.empty()))
                UsageError("a station needs --port and --recipe, or a station FILE");
            // The identity recipe sends no image, so it alone needs no --image.
            if (o->file.empty() && o->recipe != "identity" && o->config.image.empty())
                UsageError("the " + o->recipe + " recipe needs --image FILE");
        },
        [o](const Console& c) { return RunStation(*o, c); });
}

}  // namespace imgdl::cli
