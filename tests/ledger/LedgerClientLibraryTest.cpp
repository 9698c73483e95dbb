// A PostgreSQL ledger whose client library cannot be loaded fails like an unreachable
// server: an error value that says why, without the password, and no crash.
#include <gtest/gtest.h>

#include "ledger/PgConnection.h"

namespace imgdl::ledger {
namespace {

TEST(LedgerClientLibraryTest, AMissingOrWrongLibraryIsAnErrorThatSaysWhy) {
    const struct {
        const char* name;
        const char* library;
        const char* reason;  // part of dlerror's text
    } cases[] = {
        {"not installed", "libimgdl-absent-pq.so.5", "cannot open shared object file"},
        // A library that loads but lacks libpq's functions: none of them may be called.
        {"not libpq", "libc.so.6", "undefined symbol: PQclear"},
    };
    const std::string uri = "postgresql://line:Lib-7731@127.0.0.1:1/ledger";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto connected = ConnectPostgres(uri, c.library);
        ASSERT_FALSE(connected.ok());
        const LedgerError& e = connected.error();
        EXPECT_EQ(e.code, LedgerErrc::Unavailable);
        EXPECT_NE(e.message.find("postgresql://line:***@127.0.0.1:1/ledger"), std::string::npos)
            << e.message;
        EXPECT_NE(e.message.find(std::string("PostgreSQL client library ") + c.library +
                                 " cannot be loaded: "),
                  std::string::npos)
            << e.message;
        EXPECT_NE(e.message.find(c.reason), std::string::npos) << e.message;
        EXPECT_EQ(e.message.find("Lib-7731"), std::string::npos) << e.message;
    }
}

}  // namespace
}  // namespace imgdl::ledger
