// A ledger whose client library cannot be loaded fails like one that cannot be reached:
// an error value that says why, without the password, and no crash.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "ledger/Ledger.h"
#include "ledger/PgConnection.h"
#include "ledger/SqliteConnection.h"
#include "support/TempDir.h"

namespace imgdl::ledger {
namespace {

TEST(LedgerClientLibraryTest, AMissingOrWrongLibraryIsAnErrorThatSaysWhy) {
    const struct {
        const char* name;
        bool postgres;
        const char* library;
        const char* reason;  // part of dlerror's text
    } cases[] = {
        {"libpq not installed", true, "libimgdl-absent-pq.so.5", "cannot open shared object file"},
        // A library that loads but lacks the client's functions: none of them may be called.
        {"libc for libpq", true, "libc.so.6", "undefined symbol: PQclear"},
        {"SQLite for libpq", true, kLibSqliteName, "undefined symbol: PQclear"},
        {"SQLite not installed", false, "libimgdl-absent-sqlite3.so.0",
         "cannot open shared object file"},
        {"libpq for SQLite", false, kLibPqName, "undefined symbol: sqlite3_"},
    };
    const std::string uri = "postgresql://line:Lib-7731@127.0.0.1:1/ledger";
    const test::TempDir dir;
    const std::string path = dir.file("ledger.sqlite");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto connected =
            c.postgres ? ConnectPostgres(uri, {}, c.library) : ConnectSqlite(path, {}, c.library);
        ASSERT_FALSE(connected.ok());
        const LedgerError& e = connected.error();
        EXPECT_EQ(e.code, LedgerErrc::Unusable);
        const std::string where = c.postgres
                                      ? "cannot connect to postgresql://...: "
                                        "PostgreSQL client library "
                                      : "cannot open the ledger " + path + ": SQLite library ";
        EXPECT_NE(e.message.find(where + c.library + " cannot be loaded: "), std::string::npos)
            << e.message;
        EXPECT_NE(e.message.find(c.reason), std::string::npos) << e.message;
        EXPECT_EQ(e.message.find("Lib-7731"), std::string::npos) << e.message;
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// This program does not link the SQLite library: a ledger holds it loaded while it lives
// and lets it go with its last ledger.
TEST(LedgerClientLibraryTest, TheSqliteLibraryIsLoadedWhileALedgerUsesIt) {
    const auto loaded = [] {
        void* handle = ::dlopen(kLibSqliteName, RTLD_NOW | RTLD_NOLOAD);
        if (handle) ::dlclose(handle);
        return handle != nullptr;
    };
    ASSERT_FALSE(loaded());
    const test::TempDir dir;
    {
        auto first = OpenLedger(dir.file("ledger.sqlite"));
        ASSERT_TRUE(first.ok()) << first.error().message;
        auto second = OpenLedger(dir.file("ledger.sqlite"));
        ASSERT_TRUE(second.ok()) << second.error().message;
        const LedgerError e = first.value()->init("0012AB000000", "0012AB0000FF", 1);
        ASSERT_FALSE(e.failed()) << e.message;
        first.value().reset();
        EXPECT_TRUE(loaded());
        const auto status = second.value()->status();
        ASSERT_TRUE(status.ok()) << status.error().message;
        EXPECT_EQ(status.value().free, 256u);
    }
    EXPECT_FALSE(loaded());
}

}  // namespace
}  // namespace imgdl::ledger
