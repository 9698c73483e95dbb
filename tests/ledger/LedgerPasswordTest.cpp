// A database password never shows in a message; libpq's own ways of finding one work.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "LedgerTestSupport.h"
#include "ledger/Ledger.h"
#include "ledger/PgUri.h"

namespace imgdl::ledger {
namespace {

using test::Backend;
using test::ScratchLedger;

// What libpq reads as a password is one, however it is written; a message shows the rest
// rebuilt from libpq's reading, which libpq reads back the same.
TEST(PgUriTest, LibpqSaysWhatIsAPasswordAndTheRestIsShownRebuilt) {
    const struct {
        const char* uri;
        const char* shown;
        std::vector<std::string> secretKeys;
    } cases[] = {
        {"postgresql://station:se?cret@db.local/line1",
         "postgresql://station@db.local/line1",
         {"password"}},
        {"postgresql://station@db.local/line1?pass%77ord=s3cret",
         "postgresql://station@db.local/line1",
         {"password"}},
        {"postgres://line:s3cret@db.local:5432/ledger?sslmode=require&application_name=x",
         "postgresql://line@db.local:5432/ledger",
         {"password"}},
        {"postgresql://line@db.local/ledger?sslpassword=k3y",
         "postgresql://line@db.local/ledger",
         {"sslpassword"}},
        {"postgresql://line:p%40s%2Fs@db.local/ledger",
         "postgresql://line@db.local/ledger",
         {"password"}},
        // Empty: libpq looks in ~/.pgpass, as without one.
        {"postgresql://line:@db.local/ledger?password=", "postgresql://line@db.local/ledger", {}},
        {"postgresql://line@db.local:5432/ledger", "postgresql://line@db.local:5432/ledger", {}},
        {"postgresql://db1:5432,db2:5433/ledger", "postgresql://db1:5432,db2:5433/ledger", {}},
        {"postgresql://db1,db2:5433/ledger", "postgresql://db1,db2:5433/ledger", {}},
        // One port for every host.
        {"postgresql:///ledger?host=db1,db2&port=5433", "postgresql://db1:5433,db2:5433/ledger",
         {}},
        {"postgresql://[::1]:5432/ledger", "postgresql://[::1]:5432/ledger", {}},
        {"postgresql:///ledger?host=/run/pg&port=5433&user=me%40corp",
         "postgresql://me%40corp@%2Frun%2Fpg:5433/ledger",
         {}},
        {"postgresql://", "postgresql://", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto parsed = ParsePgUri(c.uri);
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(ShownUri(parsed.value()), c.shown);
        EXPECT_EQ(parsed.value().secretKeys, c.secretKeys);
        EXPECT_EQ(ShownLocation(c.uri), c.shown);
        const auto again = ParsePgUri(c.shown);
        ASSERT_TRUE(again.ok()) << again.error().message;
        EXPECT_EQ(again.value().user, parsed.value().user);
        EXPECT_EQ(again.value().host, parsed.value().host);
        EXPECT_EQ(again.value().database, parsed.value().database);
        EXPECT_TRUE(again.value().secretKeys.empty());
    }
}

// What libpq cannot read, or reads as a password's rest taken for a host, port or database,
// is refused without a word of it: "postgresql://..." stands for it.
TEST(PgUriTest, WhatLibpqMisreadsIsRefusedUnquoted) {
    const struct {
        const char* uri;
        const char* why;
        const char* secret;
    } cases[] = {
        {"postgresql://line:Pw-1@Pw-2@db.local/ledger", "an '@' after the user part", "Pw-"},
        {"postgresql://line:Pw-1/Pw-2@db.local/ledger", "an '@' after the user part", "Pw-"},
        {"postgresql://line:77/Pw-2@db.local/ledger", "an '@' after the user part", "Pw-"},
        {"postgres://line:Pw-1/Pw-2/ledger", "port is not a number", "Pw-"},
        {"postgresql://line@db.local/ledger?password=Pw-1%zz", "invalid percent-encoded token",
         "Pw-"},
        {"postgresql://line:Pw-1@[db.local/ledger", "end of string reached", "Pw-"},
        {"postgresql://line@db.local/ledger?password=Pw-1=Pw-2", "extra key/value separator",
         "Pw-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto parsed = ParsePgUri(c.uri);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().code, LedgerErrc::Unusable);
        EXPECT_NE(parsed.error().message.find(c.why), std::string::npos) << parsed.error().message;
        EXPECT_EQ(parsed.error().message.find(c.secret), std::string::npos)
            << parsed.error().message;
        const bool shortScheme = std::string_view(c.uri).starts_with("postgres:");
        EXPECT_EQ(ShownLocation(c.uri), shortScheme ? "postgres://..." : "postgresql://...");
    }
}

// libpq's own key=value strings are no location: refused, never an SQLite file of that name.
TEST(PgUriTest, KeyValueStringsAreToldFromPaths) {
    const struct {
        const char* location;
        bool connectionString;
    } cases[] = {
        {"host=db.local password=Pw-1", true},
        {"  dbname = ledger", true},
        {"password=", true},
        {"date=2024/ledger.sqlite", false},  // no option of libpq's is called so
        {"/srv/date=2024/ledger.sqlite", false},
        {"ledger.sqlite", false},
        {"postgresql://db.local/ledger?password=Pw-1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(IsConnectionString(c.location), c.connectionString);
        if (!c.connectionString) continue;
        const auto opened = OpenLedger(c.location);
        EXPECT_EQ(ShownLocation(c.location), "a key=value connection string");
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().code, LedgerErrc::Unusable);
        EXPECT_EQ(opened.error().message.find("Pw-1"), std::string::npos);
    }
}

// What may be written in a file: no password in any form, nothing libpq would not read.
TEST(PgUriTest, AKeptLocationHoldsNoPassword) {
    const struct {
        const char* location;
        const char* refusal;  // empty: kept
    } cases[] = {
        {"/var/lib/imgdl/ledger.sqlite", ""},
        {"postgresql://station@db.local/line1?sslmode=require", ""},
        {"postgresql://station:@db.local/line1", ""},
        {"postgresql://station:se?cret@db.local/line1",
         "postgresql://station@db.local/line1 carries a password (password)"},
        {"postgresql://station@db.local/line1?pass%77ord=se%3Fcret&sslpassword=k3y",
         "postgresql://station@db.local/line1 carries a password (password, sslpassword)"},
        {"postgresql://station:se@cret@db.local/line1", "postgresql://... cannot be used: it has"},
        {"host=db.local password=se?cret", "a key=value connection string is not a ledger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        const LedgerError e = CheckKeptLocation(c.location);
        if (std::string(c.refusal).empty())
            EXPECT_FALSE(e.failed()) << e.message;
        else
            EXPECT_EQ(e.message.find(c.refusal), 0u) << e.message;
        EXPECT_EQ(e.message.find("cret"), std::string::npos) << e.message;
        EXPECT_EQ(e.message.find("k3y"), std::string::npos) << e.message;
    }
}

TEST(PgUriTest, ScrubsEveryPassword) {
    EXPECT_EQ(Scrub("a p/ss b two c", {"p/ss", "two", ""}), "a *** b *** c");
}

std::string ServerPassword(const std::string& uri) {
    const auto secrets = test::UriSecrets(uri);
    return secrets.empty() ? std::string() : secrets[0];
}

// `uri` with its password replaced by `password`, or left out when that is empty.
std::string WithPassword(const std::string& uri, const std::string& password) {
    const std::string old = ":" + ServerPassword(uri) + "@";
    std::string out = uri;
    out.replace(out.find(old), old.size(), password.empty() ? "@" : ":" + password + "@");
    return out;
}

void ExpectHidden(const std::string& message, const std::vector<std::string>& secrets) {
    for (const std::string& s : secrets) {
        if (!s.empty()) {
            EXPECT_EQ(message.find(s), std::string::npos) << message;
        }
    }
}

TEST(LedgerPasswordTest, ConnectionFailuresNeverShowThePassword) {
    const struct {
        const char* name;
        std::string uri;
        std::vector<std::string> secrets;
    } cases[] = {
        {"nothing listening",
         "postgresql://postgres:BadPort-7731@127.0.0.1:1/postgres",
         {"BadPort-7731"}},
        {"short scheme", "postgres://postgres:Short-7731@127.0.0.1:1/postgres", {"Short-7731"}},
        {"password parameter",
         "postgresql://postgres@127.0.0.1:1/postgres?password=Query-7731",
         {"Query-7731"}},
        {"'?' in the password",
         "postgresql://postgres:Qm?Pw-7731@127.0.0.1:1/postgres",
         {"Qm?Pw-7731", "Pw-7731"}},
        {"encoded parameter name",
         "postgresql://postgres@127.0.0.1:1/postgres?pass%77ord=Key-7731",
         {"Key-7731"}},
        {"escaped password",
         "postgresql://postgres:Enc%2FPw-7731@127.0.0.1:1/postgres",
         {"Enc%2FPw-7731", "Enc/Pw-7731"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = OpenLedger(c.uri);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().code, LedgerErrc::Unavailable);
        EXPECT_NE(opened.error().message.find("127.0.0.1"), std::string::npos)
            << opened.error().message;
        ExpectHidden(opened.error().message, c.secrets);
    }
}

class LedgerServerTest : public testing::Test {
  protected:
    void SetUp() override {
        server_ = test::TestServerUri();
        if (server_.empty()) GTEST_SKIP() << test::kNoServer;
    }
    std::string server_;
};

TEST_F(LedgerServerTest, WrongPasswordIsNotShown) {
    const auto opened = OpenLedger(WithPassword(server_, "Wrong-7731"));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, LedgerErrc::Unusable);
    EXPECT_NE(opened.error().message.find(ShownLocation(server_)), std::string::npos)
        << opened.error().message;
    ExpectHidden(opened.error().message, {"Wrong-7731", ServerPassword(server_)});
}

TEST_F(LedgerServerTest, ErrorsOfAnOpenLedgerDoNotShowThePassword) {
    ScratchLedger scratch(Backend::Postgres);
    auto ledger = OpenLedger(scratch.location());
    ASSERT_TRUE(ledger.ok()) << ledger.error().message;
    const auto missing = ledger.value()->status();
    ASSERT_FALSE(missing.ok());
    ExpectHidden(missing.error().message, {ServerPassword(server_)});
    ASSERT_FALSE(ledger.value()->init("0012AB000000", "0012AB0000FF", 1).failed());
    const LedgerError twice = ledger.value()->init("0012AB000000", "0012AB0000FF", 1);
    EXPECT_EQ(twice.code, LedgerErrc::AlreadyExists);
    ExpectHidden(twice.message, {ServerPassword(server_)});
}

// A restorer of one environment variable.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(LedgerServerTest, PasswordFromPgpassFile) {
    test::TempDir dir;
    const std::string passfile = dir.file("pgpass");
    std::ofstream(passfile) << "127.0.0.1:*:*:postgres:" << ServerPassword(server_) << "\n";
    ::chmod(passfile.c_str(), 0600);
    ScopedEnv env("PGPASSFILE", passfile);
    const auto opened = OpenLedger(WithPassword(server_, ""));
    EXPECT_TRUE(opened.ok()) << opened.error().message;
}

TEST_F(LedgerServerTest, UnixSocketUri) {
    const char* socket = std::getenv("IMGDL_TEST_PG_SOCKET_URI");
    if (!socket) GTEST_SKIP() << "IMGDL_TEST_PG_SOCKET_URI is not set";
    const auto opened = OpenLedger(socket);
    EXPECT_TRUE(opened.ok()) << opened.error().message;
}

}  // namespace
}  // namespace imgdl::ledger
