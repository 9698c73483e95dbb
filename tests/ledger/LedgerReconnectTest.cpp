// The ledger comes back: a database server frozen, stopped and started again, a network
// gone silent, an SQLite file locked past the deadline or its folder not writable for a
// while. While the fault lasts operations fail as Unavailable, at once between attempts;
// once it ends the same ledger object works again without being opened anew. For a
// ledger of its own and for a station's shared one (group commit).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "LedgerTestSupport.h"
#include "ledger/GroupLedger.h"
#include "ledger/Ledger.h"
#include "ledger/MacRange.h"
#include "support/FilePermissionsApply.h"
#include "support/PgServer.h"
#include "support/PrivatePgServer.h"
#include "support/SqliteLock.h"
#include "support/TcpRelay.h"

namespace imgdl::ledger {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Backend;
using test::ScratchLedger;

constexpr std::uint64_t kFirst = 0x0012AB000000;
constexpr auto kDeadline = 1s;
// What an operation that waits for nothing may take on a loaded machine.
constexpr auto kAtOnce = 200ms;
// The longest a ledger may take to find a server that is back: the longest backoff, a
// connect (2 s at most with this deadline) and room for a loaded machine.
constexpr auto kComeBack = 8s + 2s + 3s;

enum class Kind { Own, Shared };

std::shared_ptr<Ledger> Open(Kind kind, const std::string& location) {
    const WaitLimits limits{std::chrono::duration_cast<std::chrono::milliseconds>(kDeadline), {}};
    if (kind == Kind::Shared) {
        auto opened = OpenGroupLedger(location, limits);
        EXPECT_TRUE(opened.ok()) << opened.error().message;
        return opened.ok() ? opened.value() : nullptr;
    }
    auto opened = OpenLedger(location, {}, limits);
    EXPECT_TRUE(opened.ok()) << opened.error().message;
    return opened.ok() ? std::shared_ptr<Ledger>(std::move(opened).value()) : nullptr;
}

AllocationRequest Unit() {
    return {"127.0.0.1:5000", "identity", "", "", "station-1", "", ""};
}

// The port of a URI's "@127.0.0.1:PORT/", and the URI with another port there.
int PortOf(const std::string& uri) {
    const auto at = uri.find("@127.0.0.1:");
    return at == std::string::npos ? 0 : std::stoi(uri.substr(at + 11));
}
std::string WithPort(const std::string& uri, int port) {
    const auto at = uri.find("@127.0.0.1:") + 11;
    return uri.substr(0, at) + std::to_string(port) + uri.substr(uri.find('/', at));
}

// Whether this thread may make a file in `folder` (access() would answer for the real
// user, whatever this thread's capabilities).
bool CanWriteIn(const std::string& folder) {
    const std::string probe = folder + "/probe";
    const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

bool CanList(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (d) ::closedir(d);
    return d != nullptr;
}

class LedgerReconnect : public testing::TestWithParam<Kind> {
  protected:
    void open(const std::string& location) {
        location_ = location;
        ledger_ = Open(GetParam(), location);
        ASSERT_TRUE(ledger_);
        const LedgerError e = ledger_->init(FormatMac48(kFirst), FormatMac48(kFirst + 63), 1);
        ASSERT_FALSE(e.failed()) << e.message;
        ASSERT_EQ(allocated(), kFirst);
    }
    // The MAC an allocation got, or 0.
    std::uint64_t allocated() {
        const auto a = ledger_->allocate(Unit());
        EXPECT_TRUE(a.ok()) << a.error().message;
        return a.ok() ? a.value().mac : 0;
    }

    // No message ever shows the URI's password, however the connection failed.
    void expectNoPassword(const std::string& message) {
        for (const std::string& secret : test::UriSecrets(location_))
            EXPECT_EQ(message.find(secret), std::string::npos) << message;
    }

    // The first operation that meets the fault waits for it (a deadline, a lock) and fails.
    void expectUnreachable(std::chrono::milliseconds within, const std::string& cause) {
        const auto started = Clock::now();
        const auto a = ledger_->allocate(Unit());
        ASSERT_FALSE(a.ok());
        expectNoPassword(a.error().message);
        EXPECT_TRUE(IsUnreachable(a.error())) << a.error().message;
        EXPECT_NE(a.error().message.find(cause), std::string::npos) << a.error().message;
        EXPECT_LT(Clock::now() - started, within);
    }
    // Until the backoff has passed: refused at once, saying why, without trying.
    void expectRefusedAtOnce(const std::string& cause) {
        const auto started = Clock::now();
        const auto s = ledger_->status();
        EXPECT_LT(Clock::now() - started, kAtOnce);
        ASSERT_FALSE(s.ok());
        expectNoPassword(s.error().message);
        EXPECT_TRUE(IsUnreachable(s.error())) << s.error().message;
        EXPECT_NE(s.error().message.find("the database server cannot be reached (" + cause),
                  std::string::npos)
            << s.error().message;
    }
    // Operations go on failing while the fault lasts, until one is an attempt to connect
    // again, which fails as well: true once that was seen.
    bool attemptFails() {
        const auto giveUp = Clock::now() + 8s + kComeBack;
        while (Clock::now() < giveUp) {
            const auto s = ledger_->status();
            if (s.ok()) return false;
            expectNoPassword(s.error().message);
            if (s.error().message.starts_with("cannot connect to")) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // The fault is over: the same object works again within the longest backoff.
    void expectBack() {
        const auto giveUp = Clock::now() + kComeBack;
        auto s = ledger_->status();
        while (!s.ok() && Clock::now() < giveUp) {
            std::this_thread::sleep_for(100ms);
            s = ledger_->status();
        }
        ASSERT_TRUE(s.ok()) << s.error().message;
    }

    std::string location_;
    std::shared_ptr<Ledger> ledger_;
};

TEST_P(LedgerReconnect, ANetworkGoneSilentComesBack) {
    ScratchLedger scratch(Backend::Postgres);
    if (scratch.location().empty()) GTEST_SKIP() << scratch.skipReason();
    test::TcpRelay relay(PortOf(scratch.location()));
    ASSERT_NE(relay.port(), 0);
    open(WithPort(scratch.location(), relay.port()));
    relay.cut();
    expectUnreachable(kDeadline + kAtOnce * 5, "did not answer within 1 s");
    expectRefusedAtOnce("the database server did not answer within 1 s");
    EXPECT_TRUE(attemptFails());
    relay.mend();
    expectBack();
    // Nothing of the allocation that met the cut landed.
    EXPECT_EQ(allocated(), kFirst + 1);
}

TEST_P(LedgerReconnect, AFrozenServerComesBack) {
    test::PrivatePgServer server;
    if (server.uri().empty()) GTEST_SKIP() << server.skipReason();
    open(server.uri());
    server.freeze();
    expectUnreachable(kDeadline + kAtOnce * 5, "did not answer within 1 s");
    expectRefusedAtOnce("the database server did not answer within 1 s");
    EXPECT_TRUE(attemptFails());
    server.thaw();
    expectBack();
    EXPECT_EQ(allocated(), kFirst + 1);
}

// A server stopped and started again may be a restored one: its schema is checked again
// on the new connection (here it was put back to version 5) before any row is written.
TEST_P(LedgerReconnect, AServerStartedAgainIsCheckedAgain) {
    test::PrivatePgServer server;
    if (server.uri().empty()) GTEST_SKIP() << server.skipReason();
    open(server.uri());
    ASSERT_TRUE(server.stop());
    expectUnreachable(kAtOnce * 5, "");
    EXPECT_TRUE(attemptFails());  // refused: nobody listens on the port
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(test::RunOnServer(server.uri(),
                                  "ALTER TABLE unit DROP COLUMN pid;"
                                  " ALTER TABLE unit DROP COLUMN boot_id;"
                                  " UPDATE ledger_range SET schema_version = 5"));
    expectBack();
    const auto a = ledger_->allocate(Unit());
    ASSERT_TRUE(a.ok()) << a.error().message;
    EXPECT_EQ(a.value().mac, kFirst + 1);
    const auto rows = ledger_->list();
    ASSERT_TRUE(rows.ok()) << rows.error().message;
    EXPECT_EQ(rows.value().back().pid, ::getpid());
}

TEST_P(LedgerReconnect, AnSqliteLockHeldPastTheDeadlineIsUnavailable) {
    ScratchLedger scratch(Backend::Sqlite);
    open(scratch.location());
    {
        test::SqliteLock lock(scratch.location());
        ASSERT_TRUE(lock.locked());
        expectUnreachable(kDeadline + kAtOnce * 5, "locked by another program");
    }
    EXPECT_EQ(allocated(), kFirst + 1);
}

// As root, file permissions are met only without the capabilities that pass over them.
// Taken before the ledger is opened: a shared ledger's thread inherits them.
TEST_P(LedgerReconnect, AnSqliteFolderThatCannotBeWrittenForAWhileIsUnavailable) {
    const test::FilePermissionsApply asAnyUser;
    ScratchLedger scratch(Backend::Sqlite);
    open(scratch.location());
    const std::string folder = scratch.dir().path().string();
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    if (CanWriteIn(folder)) {
        ::chmod(folder.c_str(), 0755);
        GTEST_SKIP() << "file permissions do not apply to this thread";
    }
    expectUnreachable(kAtOnce * 5, "cannot be written for now");
    EXPECT_TRUE(ledger_->status().ok());  // reading needs no journal
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(allocated(), kFirst + 1);
}

TEST_P(LedgerReconnect, AnSqliteFileThatCouldNotBeOpenedIsOpenedAtTheNextOperation) {
    const test::FilePermissionsApply asAnyUser;
    ScratchLedger scratch(Backend::Sqlite);
    open(scratch.location());
    ledger_.reset();
    const std::string folder = scratch.dir().path().string();
    ASSERT_EQ(::chmod(folder.c_str(), 0), 0);
    if (CanList(folder)) {
        ::chmod(folder.c_str(), 0755);
        GTEST_SKIP() << "file permissions do not apply to this thread";
    }
    ledger_ = Open(GetParam(), scratch.location());
    const auto refused = ledger_->status();
    ::chmod(folder.c_str(), 0755);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(IsUnreachable(refused.error())) << refused.error().message;
    const auto s = ledger_->status();
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(s.value().used, 1u);
}

INSTANTIATE_TEST_SUITE_P(Ledgers, LedgerReconnect, testing::Values(Kind::Own, Kind::Shared),
                         [](const auto& info) {
                             return info.param == Kind::Own ? "OwnConnection" : "Shared";
                         });

}  // namespace
}  // namespace imgdl::ledger
