// A ledger's password, in any form libpq takes one, never shows in what imgdl prints, and a
// station file never holds one: neither read nor written by --save.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "CliTestSupport.h"
#include "ledger/LedgerTestSupport.h"
#include "ledger/PgUri.h"

namespace imgdl::test {
namespace {

using testing::HasSubstr;
using testing::Not;

std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

class LedgerPasswordCliTest : public CliTest {
  protected:
    void expectHidden(const Result& r, const std::vector<std::string>& secrets) {
        for (const std::string& secret : secrets) {
            EXPECT_THAT(r.out, Not(HasSubstr(secret)));
            EXPECT_THAT(r.err, Not(HasSubstr(secret)));
        }
    }
    // A station of one port (nothing listens on it) with `ledger` as its ledger.
    std::string stationFile(const std::string& name, const std::string& ledger) {
        std::ofstream(file(name)) << "recipe = identity\nledger = " << ledger
                                  << "\nport = p=127.0.0.1:9\n";
        return file(name);
    }
};

// Port 1 of the loopback: nothing listens there, so every connection is refused at once.
TEST_F(LedgerPasswordCliTest, EveryFormOfPasswordIsHiddenAndNeverKeptInAStationFile) {
    const struct {
        const char* name;
        std::string location;
        std::vector<std::string> secrets;
        std::string shown;    // what the connection error names
        std::string refusal;  // after "FILE:2: ledger: "; empty: the file is kept
    } cases[] = {
        {"'?' in the password",
         "postgresql://station:Qm?Pw-1@127.0.0.1:1/line1",
         {"Qm?Pw-1", "Pw-1"},
         "cannot connect to postgresql://station@127.0.0.1:1/line1: ",
         "postgresql://station@127.0.0.1:1/line1 carries a password (password)"},
        {"encoded parameter name",
         "postgresql://station@127.0.0.1:1/line1?pass%77ord=Pw-2",
         {"Pw-2"},
         "cannot connect to postgresql://station@127.0.0.1:1/line1: ",
         "postgresql://station@127.0.0.1:1/line1 carries a password (password)"},
        {"unescaped '@' in the password",
         "postgresql://station:Pw-3@Pw-4@127.0.0.1:1/line1",
         {"Pw-3", "Pw-4"},
         "cannot connect to postgresql://...: it has an '@' after the user part",
         "postgresql://... cannot be used: it has an '@' after the user part"},
        {"key=value string",
         "host=127.0.0.1 port=1 password=Pw-5",
         {"Pw-5"},
         "a key=value connection string is not a ledger location",
         "a key=value connection string is not a ledger location"},
        {"no password",
         "postgresql://station@127.0.0.1:1/line1",
         {},
         "cannot connect to postgresql://station@127.0.0.1:1/line1: ",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ledger = " --ledger " + Quote(c.location);
        for (const std::string& command :
             {"ledger status" + ledger, "ledger status --json" + ledger,
              "ledger init --mac-first 0012AB000000 --mac-last 0012AB0000FF --serial-first 1" +
                  ledger}) {
            const Result r = imgdl(command);
            EXPECT_EQ(r.exit, 2) << command;
            EXPECT_EQ(r.out, "") << command;
            EXPECT_THAT(r.err, HasSubstr(c.shown)) << command;
            expectHidden(r, c.secrets);
        }

        const std::string saved = file("saved.station");
        std::filesystem::remove(saved);
        const std::string station = stationFile("bench.station", c.location);
        const Result read = imgdl("station " + station + " --save " + saved);
        const Result save =
            imgdl("station --recipe identity --port p=127.0.0.1:9" + ledger + " --save " + saved);
        expectHidden(read, c.secrets);
        expectHidden(save, c.secrets);
        if (c.refusal.empty()) {
            EXPECT_EQ(read.exit, 0) << read.err;
            EXPECT_EQ(save.exit, 0) << save.err;
            EXPECT_THAT(CliTest::read(saved), HasSubstr("\nledger = " + c.location + "\n"));
            continue;
        }
        EXPECT_EQ(read.exit, 2);
        EXPECT_THAT(read.err, HasSubstr(station + ":2: ledger: " + c.refusal));
        EXPECT_EQ(save.exit, 2);
        EXPECT_THAT(save.err, HasSubstr(saved + ": ledger: " + c.refusal));
        EXPECT_FALSE(std::filesystem::exists(saved));
    }
    // No key=value string became an SQLite file of that name.
    for (const auto& made : std::filesystem::directory_iterator(file("")))
        EXPECT_THAT(made.path().filename().string(), Not(HasSubstr("="))) << made.path();
}

// A login role whose password holds a '?', and a schema of its own, on the test server.
class PasswordRole {
  public:
    PasswordRole() {
        const char* server = std::getenv("IMGDL_TEST_PG_URI");
        if (!server) return;
        server_ = server;
        const std::string tag = std::to_string(::getpid());
        role_ = "imgdl_pw_" + tag;
        password_ = "Qm?Pw-" + tag;
        if (!RunOnServer(server_, "CREATE ROLE " + role_ + " LOGIN PASSWORD '" + password_ + "'"))
            role_.clear();
        else if (!RunOnServer(server_, "CREATE SCHEMA " + role_ + " AUTHORIZATION " + role_))
            drop();
    }
    ~PasswordRole() { drop(); }
    PasswordRole(const PasswordRole&) = delete;
    PasswordRole& operator=(const PasswordRole&) = delete;

    bool ready() const { return !role_.empty(); }
    const std::string& role() const { return role_; }
    const std::string& password() const { return password_; }
    // "postgresql://ROLE@HOST:PORT/postgres", as the server's own URI names it.
    std::string uri() const {
        const auto server = ledger::ParsePgUri(server_);
        return "postgresql://" + role_ + "@" + server.value().host + ":" + server.value().port +
               "/" + server.value().database;
    }
    // The role's schema as the search path, as libpq's "options" parameter.
    std::string options() const { return "options=-csearch_path%3D" + role_; }

  private:
    void drop() {
        if (role_.empty()) return;
        RunOnServer(server_, "DROP SCHEMA IF EXISTS " + role_ + " CASCADE");
        RunOnServer(server_, "DROP ROLE " + role_);
        role_.clear();
    }
    std::string server_, role_, password_;
};

// Connected, the location shown is what libpq read of it, without the password.
TEST_F(LedgerPasswordCliTest, ALedgerOnTheServerIsShownWithoutItsPassword) {
    const PasswordRole role;
    if (!role.ready()) GTEST_SKIP() << kNoServer;
    const std::string shown = role.uri();
    const std::string inUser = "postgresql://" + role.role() + ":" + role.password() + "@" +
                               shown.substr(shown.find('@') + 1) + "?" + role.options();
    const std::string inQuery =
        shown + "?" + role.options() + "&pass%77ord=Qm%3F" + role.password().substr(3);
    const std::vector<std::string> secrets = {role.password(), "Pw-"};
    const std::string init =
        "ledger init --mac-first 0012AB000000 --mac-last 0012AB0000FF --serial-first 1 --ledger ";
    const struct {
        std::string command;
        int exit;
        std::string said;  // on standard output, or standard error for a refusal
    } cases[] = {
        {init + Quote(inUser), 0, "ledger created: " + shown + "\n"},
        {init + Quote(inQuery), 2, "a ledger already exists there"},
        {"ledger status --ledger " + Quote(inUser), 0, "ledger: " + shown + "\n"},
        {"ledger status --ledger " + Quote(inQuery), 0, "ledger: " + shown + "\n"},
        {"ledger status --json --ledger " + Quote(inQuery), 0, "\"" + shown + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Result r = imgdl(c.command);
        EXPECT_EQ(r.exit, c.exit) << r.err;
        EXPECT_THAT(c.exit == 0 ? r.out : r.err, HasSubstr(c.said));
        expectHidden(r, secrets);
    }
}

}  // namespace
}  // namespace imgdl::test
