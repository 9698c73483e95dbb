// A database password never shows in a message; libpq's own ways of finding one work.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "LedgerTestSupport.h"
#include "ledger/Ledger.h"
#include "ledger/RedactUri.h"

namespace imgdl::ledger {
namespace {

using test::Backend;
using test::ScratchLedger;

TEST(RedactUriTest, HidesEveryPasswordAndNothingElse) {
    const struct {
        const char* uri;
        const char* shown;
    } cases[] = {
        {"postgresql://line:s3cret@db.local:5432/ledger",
         "postgresql://line:***@db.local:5432/ledger"},
        {"postgres://line:s3cret@db.local/ledger?sslmode=require",
         "postgres://line:***@db.local/ledger?sslmode=require"},
        {"postgresql://line@db.local/ledger?password=s3cret&sslmode=require",
         "postgresql://line@db.local/ledger?password=***&sslmode=require"},
        {"postgresql:///ledger?host=/run/pg&PASSWORD=s3cret",
         "postgresql:///ledger?host=/run/pg&PASSWORD=***"},
        {"postgresql://line:p%40ss@db.local/ledger", "postgresql://line:***@db.local/ledger"},
        // Unescaped '@' or '/' in a password: hide up to the last '@'.
        {"postgresql://line:p@ss@db.local/ledger", "postgresql://line:***@db.local/ledger"},
        {"postgresql://line:a/b@db.local/ledger", "postgresql://line:***@db.local/ledger"},
        {"postgresql://line@db.local:5432/ledger", "postgresql://line@db.local:5432/ledger"},
        {"postgresql://db.local:5432/ledger", "postgresql://db.local:5432/ledger"},
        {"/var/lib/imgdl/ledger.sqlite", "/var/lib/imgdl/ledger.sqlite"},
    };
    for (const auto& c : cases) EXPECT_EQ(RedactUri(c.uri), c.shown) << c.uri;
}

TEST(RedactUriTest, ScrubsPasswordsAsWrittenAndDecoded) {
    const auto secrets = UriPasswords("postgresql://line:p%2Fss@db/x?password=two");
    EXPECT_EQ(Scrub("a p%2Fss b p/ss c two", secrets), "a *** b *** c ***");
}

std::string ServerPassword(const std::string& uri) {
    const auto secrets = UriPasswords(uri);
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
    EXPECT_NE(opened.error().message.find("***"), std::string::npos) << opened.error().message;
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
