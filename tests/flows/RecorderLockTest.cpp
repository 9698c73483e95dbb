// The per-recorder lock file: shared by every user of the machine, keyed by what the
// sessions reach, and proof against what another local user puts under its name or into it.
#include "flows/RecorderLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <pwd.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <variant>

#include "flows/LockFile.h"
#include "session/SessionCancel.h"
#include "support/ForeignLockHolder.h"
#include "support/LoginName.h"

namespace imgdl {
namespace {

using Clock = std::chrono::steady_clock;
using Failure = RecorderLock::Failure;
using Outcome = RecorderLock::Acquired;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Parses with the default port and the two flags given, then dereferences the result, so every
// address text in these tests must parse.
RecorderAddress Recorder(const std::string& text) {
    return *ParseRecorderAddress(text, {kDefaultRecorderPort, true, true});
}

bool Held(const Outcome& outcome) {
    return outcome.ok();
}

// A held outcome has no error() to read. This returns a CannotLock refusal saying "it was taken"
// instead, so a test that expects a refusal fails on comparing fields rather than reading an
// absent error.
RecorderLock::Refusal RefusalOf(const Outcome& outcome) {
    return outcome.ok() ? RecorderLock::Refusal{Failure::CannotLock, {}, "it was taken"}
                        : outcome.error();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string ThisProgram() {
    std::string comm = ReadFile("/proc/self/comm");
    // /proc/self/comm ends in a newline, which is dropped here; an unreadable file gives an empty
    // name.
    if (!comm.empty()) comm.pop_back();
    return comm;
}

// The holder that a refusal must name whenever this very process holds the lock.
RecorderHolder ThisProcess() {
    return {ThisProgram(), test::LoginName(), ::getpid()};
}

// A lock folder of the test's own, shared like /run/lock, named by IMGDL_LOCK_DIR while
// the test runs.
class RecorderLockTest : public testing::Test {
  protected:
    void SetUp() override {
        // Saves any IMGDL_LOCK_DIR first so that TearDown can put it back.
        if (const char* before = std::getenv("IMGDL_LOCK_DIR")) saved_ = before;
        char pattern[] = "/tmp/imgdl-lock-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // Mode 01777, writable by every user with the sticky bit set, so the folder is shared the
        // way a system lock folder is.
        ASSERT_EQ(::chmod(pattern, 01777), 0);
        ::setenv("IMGDL_LOCK_DIR", pattern, 1);
    }
    void TearDown() override {
        // Restores the caller's IMGDL_LOCK_DIR, or unsets it if there was none, before removing
        // the folder. folder_ stays empty if mkdtemp failed, and then nothing is removed.
        if (saved_)
            ::setenv("IMGDL_LOCK_DIR", saved_->c_str(), 1);
        else
            ::unsetenv("IMGDL_LOCK_DIR");
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // Where the lock for this recorder lies in the test's folder, built from the same FileName
    // that the lock uses.
    std::string path(const RecorderAddress& recorder) const {
        return folder_ + "/" + RecorderLock::FileName(recorder);
    }
    // The entry names in the lock folder, used to see which lock files remain.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::string folder_;

  private:
    std::optional<std::string> saved_;
};

TEST_F(RecorderLockTest, TheLockFolderIsTheOneTheEnvironmentNames) {
    EXPECT_EQ(RecorderLock::Folder(), folder_);
}

TEST_F(RecorderLockTest, ASecondHolderOfTheSameRecorderIsRefusedNamingTheFirst) {
    const RecorderAddress recorder = Recorder("127.0.0.1:47001");
    auto first = RecorderLock::Acquire(recorder);
    ASSERT_TRUE(Held(first));
    const auto refusal = RefusalOf(RecorderLock::Acquire(recorder));
    EXPECT_EQ(refusal.failure, Failure::Busy);
    EXPECT_EQ(refusal.holder, ThisProcess());
    EXPECT_EQ(RefusalMessage(recorder, refusal),
              "The recorder 127.0.0.1:47001 is in use by " + ThisProgram() + " of user " +
                  test::LoginName() + " (process " + std::to_string(::getpid()) + ").");
    // Replacing the held outcome destroys its lock, which releases it, so the next Acquire
    // succeeds.
    first = RecorderLock::Refusal{};  // released
    EXPECT_TRUE(Held(RecorderLock::Acquire(recorder)));
}

// The line for people is written over the last one's: a longer one left behind must not
// trail after it.
TEST_F(RecorderLockTest, ALongerLineOfAnEarlierHolderIsCutAway) {
    const RecorderAddress recorder = Recorder("127.0.0.1:47007");
    {
        // Writes a line longer than the one Acquire writes. Afterwards the file holds only the
        // short name and the pid, so Acquire must have cut the rest away.
        std::ofstream earlier(path(recorder), std::ios::trunc);
        earlier << "a-much-longer-program-name-of-an-earlier-holder 4000000000\n";
    }
    const auto held = RecorderLock::Acquire(recorder);
    ASSERT_TRUE(Held(held));
    EXPECT_EQ(ReadFile(path(recorder)),
              std::string(program_invocation_short_name) + " " + std::to_string(::getpid()) + "\n");
}

TEST_F(RecorderLockTest, TheFileIsOpenToEveryUserWhateverTheUmask) {
    const RecorderAddress recorder = Recorder("127.0.0.1:47004");
    // umask 077 would strip the group and other bits from a new file, yet the file must still come
    // out 0666. The mask is restored right after Acquire so later steps run with the old one.
    const mode_t saved = ::umask(077);
    const auto held = RecorderLock::Acquire(recorder);
    ::umask(saved);
    ASSERT_TRUE(Held(held));
    struct stat info {};
    ASSERT_EQ(::lstat(path(recorder).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u);
}

TEST_F(RecorderLockTest, AnotherThreadOfThisRunIsWaitedForInsteadOfRefused) {
    const RecorderAddress recorder = Recorder("127.0.0.1:47006");
    auto held = RecorderLock::Acquire(recorder);
    ASSERT_TRUE(Held(held));
    // Releases after 200 ms by replacing held; held is read again only after join.
    std::thread releaser([&held] {
        std::this_thread::sleep_for(milliseconds(200));
        held = RecorderLock::Refusal{};
    });
    const auto started = Clock::now();
    const auto next = RecorderLock::AcquireAfterSiblings(recorder, seconds(10), nullptr);
    releaser.join();
    EXPECT_TRUE(Held(next));
    // Checking for 150 ms rather than 200 ms leaves room for clock jitter; the wait must not
    // return before the release.
    EXPECT_GE(Clock::now() - started, milliseconds(150));
}

// A thread of this run that never lets go (or a false claim to be this process) holds
// a waiter no longer than its bound, and a person's cancel ends the wait at once.
TEST_F(RecorderLockTest, AWaitForAnotherThreadEndsAtItsBoundOrACancel) {
    const struct {
        const char* name;
        milliseconds bound;
        bool cancelled;
        Failure failure;
        milliseconds atLeast;
    } cases[] = {
        {"the bound passes", milliseconds(300), false, Failure::Busy, milliseconds(300)},
        {"a cancel", seconds(60), true, Failure::Cancelled, milliseconds(0)},
    };
    const RecorderAddress recorder = Recorder("127.0.0.1:47008");
    const auto held = RecorderLock::Acquire(recorder);
    ASSERT_TRUE(Held(held));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cancel = std::make_shared<SessionCancel>();
        const auto started = Clock::now();
        // In the cancel case this thread cancels at once. In the bound case it does nothing, and
        // the wait runs out at 300 ms.
        std::thread person([&] {
            if (c.cancelled) cancel->cancel();
        });
        const auto refusal =
            RefusalOf(RecorderLock::AcquireAfterSiblings(recorder, c.bound, cancel.get()));
        const auto took = Clock::now() - started;
        person.join();
        EXPECT_EQ(refusal.failure, c.failure);
        EXPECT_GE(took, c.atLeast);
        // Finishing under 10 s shows that the 60 s bound of the cancel case was cut short.
        EXPECT_LT(took, seconds(10));
        if (c.failure == Failure::Busy) {
            EXPECT_EQ(refusal.holder, ThisProcess());
        }
    }
}

// Another user holds the recorder and writes into the file whatever it likes: the real
// holder is named, its name made printable, and nobody waits for it.
TEST_F(RecorderLockTest, AnotherUsersHolderIsNamedFromTheKernelAndRefusedAtOnce) {
    // When run as root, the foreign holder runs as nobody, so the refusal must name a user other
    // than this one. Otherwise it runs as the login user.
    const bool asNobody = ::geteuid() == 0 && ::getpwnam("nobody");
    const std::string user = asNobody ? "nobody" : test::LoginName();
    const struct {
        const char* name;
        std::string recorder;
        std::string program;
        std::string fileText;
        std::string shown;
    } cases[] = {
        {"a false name in the file", "127.0.0.1:47010", "holder",
         "imgdl " + std::to_string(::getpid()) + "\n", "holder"},
        {"control bytes in its name", "127.0.0.1:47011", "\x1b]0;x\x07\n\x1b[2J",
         "image-downloader 1\n", "\\x1B]0;x\\x07\\x0A\\x1B[2J"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RecorderAddress recorder = Recorder(c.recorder);
        // The holder writes fileText into the lock file under the program name given. The first
        // case's text claims this process's pid; taken at its word, it would make the holder look
        // like a sibling and be waited on for 30 s, which the 2 s check rules out.
        test::ForeignLockHolder holder({path(recorder), c.program, c.fileText, asNobody});
        ASSERT_TRUE(holder.holding());
        const auto started = Clock::now();
        const auto refusal =
            RefusalOf(RecorderLock::AcquireAfterSiblings(recorder, seconds(30), nullptr));
        EXPECT_LT(Clock::now() - started, seconds(2));
        EXPECT_EQ(refusal.failure, Failure::Busy);
        EXPECT_EQ(refusal.holder, (RecorderHolder{c.shown, user, holder.pid()}));
        // Control bytes in the name come out as \xHH escapes in capital hex, the newline as \x0A,
        // so the message stays one printable line.
        EXPECT_EQ(RefusalMessage(recorder, refusal),
                  "The recorder " + c.recorder + " is in use by " + c.shown + " of user " + user +
                      " (process " + std::to_string(holder.pid()) + ").");
    }
}

// Whatever stands under the lock's name that is not a plain file of one name is refused,
// said why, at once, and nothing it leads to is written or cut.
TEST_F(RecorderLockTest, ANameThatIsNoPlainFileOfItsOwnIsRefusedAndNothingWritten) {
    const std::string precious = "precious bytes of another file\n";
    const struct {
        const char* name;
        int (*plant)(const char* victim, const char* name);
        bool victimExists;
        const char* why;
    } cases[] = {
        {"a symbolic link", ::symlink, true, " is a symbolic link"},
        {"a symbolic link to no file", ::symlink, false, " is a symbolic link"},
        {"a hard link", ::link, true, " has 2 links"},
        {"a FIFO", [](const char*, const char* name) { return ::mkfifo(name, 0666); }, true,
         " is not a regular file"},
    };
    // Each case gets its own port, and so its own lock file and victim.
    int port = 47020;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RecorderAddress recorder = Recorder("127.0.0.1:" + std::to_string(port++));
        const std::string victim = folder_ + "/victim-" + std::to_string(recorder.port);
        if (c.victimExists) std::ofstream(victim) << precious;
        // Plants a symlink, a hard link or a FIFO under the lock's name; the FIFO lambda ignores
        // the victim.
        ASSERT_EQ(c.plant(victim.c_str(), path(recorder).c_str()), 0);

        const auto started = Clock::now();
        const auto refusal =
            RefusalOf(RecorderLock::AcquireAfterSiblings(recorder, seconds(30), nullptr));
        EXPECT_LT(Clock::now() - started, seconds(2));
        // The refusal is CannotLock rather than Busy, and it comes within 2 s of a 30 s bound, so
        // nothing waited.
        EXPECT_EQ(refusal.failure, Failure::CannotLock);
        EXPECT_EQ(refusal.why, path(recorder) + c.why);
        EXPECT_EQ(RefusalMessage(recorder, refusal),
                  "The recorder " + recorder.text() +
                      " could not be locked for this download: " + path(recorder) + c.why + ".");
        struct stat info {};
        if (c.victimExists) {
            EXPECT_EQ(ReadFile(victim), precious);
        } else {
            // With no victim, a target still missing after Acquire shows the dangling symlink was
            // not followed to create it.
            EXPECT_NE(::stat(victim.c_str(), &info), 0) << "the link's target was created";
        }
        EXPECT_EQ(::lstat(path(recorder).c_str(), &info), 0) << "what was planted is left alone";
    }
}

TEST_F(RecorderLockTest, TheSameRecorderHoweverItsAddressIsWritten) {
    const struct {
        const char* held;
        const char* other;
        bool same;
    } cases[] = {
        {"127.0.0.1:47100", "127.0.0.1:47100%lo", true},  // the route leads out of lo
        {"127.0.0.1:47101%lo", "127.0.0.1:47101", true},
        {"127.0.0.1:47102", "127.0.0.2:47102", false},
        {"127.0.0.1:47103", "127.0.0.1:47104", false},
        {"127.0.0.1:47105%lo", "127.0.0.1:47105%imgdl-test0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.held) + " and " + c.other);
        // Each case uses its own ports, and the held lock is released at the end of each
        // iteration.
        const auto held = RecorderLock::Acquire(Recorder(c.held));
        ASSERT_TRUE(Held(held));
        // Equal file names are what make two address texts one recorder. An interface suffix that
        // matches the route leaves the name unchanged, while another address, port or interface
        // changes it.
        EXPECT_EQ(
            RecorderLock::FileName(Recorder(c.held)) == RecorderLock::FileName(Recorder(c.other)),
            c.same);
        const auto other = RecorderLock::Acquire(Recorder(c.other));
        EXPECT_EQ(Held(other), !c.same);
        if (c.same) {
            EXPECT_EQ(RefusalOf(other).holder, ThisProcess());
        }
    }
}

TEST_F(RecorderLockTest, NoLockFileIsLeftOnceItsHolderLetsGo) {
    const RecorderAddress one = Recorder("127.0.0.1:47200"), two = Recorder("127.0.0.1:47201");
    auto lock = RecorderLock::Acquire(one);
    ASSERT_TRUE(Held(lock));
    EXPECT_FALSE(Held(RecorderLock::Acquire(one)));  // a refused one removes nothing
    // Only the first recorder's file exists while that recorder is held.
    EXPECT_EQ(files().size(), 1u);
    lock = RecorderLock::Acquire(two);  // the first let go as the second is taken
    ASSERT_TRUE(Held(lock));
    EXPECT_EQ(files(), std::vector<std::string>{RecorderLock::FileName(two)});
    // Releasing the last holder leaves the folder empty.
    lock = RecorderLock::Refusal{};
    EXPECT_TRUE(files().empty());
}

// An acquirer opened the file while its holder still held it; the holder let go and
// removed it (and a third may have made and locked a new one). Locking the removed file
// would be a lock on nothing: the acquirer must open the name again.
TEST_F(RecorderLockTest, AFileRemovedOrReplacedMeanwhileIsOpenedAgain) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        const RecorderAddress recorder = Recorder(replaced ? "127.0.0.1:47301" : "127.0.0.1:47300");
        auto first = RecorderLock::Acquire(recorder);
        ASSERT_TRUE(Held(first));
        // Opens the lock file while first still holds it, as a racing acquirer would.
        auto opened = OpenLockFile(path(recorder));
        ASSERT_TRUE(opened.ok());
        const UniqueFd stale = std::move(opened).value();
        // Releasing first removes the file that the stale descriptor points to.
        first = RecorderLock::Refusal{};
        // Starts as a refusal so that the removed case holds nothing. In the replaced case a new
        // Acquire creates and locks a new file under the name.
        Outcome third = RecorderLock::Refusal{};
        if (replaced) third = RecorderLock::Acquire(recorder);
        ASSERT_EQ(Held(third), replaced);

        // In both cases the stale descriptor no longer matches the file under the name, so
        // TryLockFile reports NameMoved instead of taking a lock.
        EXPECT_EQ(TryLockFile(stale.get(), path(recorder)), LockAttempt::NameMoved);
        // The name's current file decides what happens next: it is free once removed, and held by
        // third once replaced.
        const auto again = RecorderLock::Acquire(recorder);
        EXPECT_EQ(Held(again), !replaced) << "one holder at a time";
    }
}

// The holder removes its file only while the name still is that file: a file put there
// since is someone else's.
TEST_F(RecorderLockTest, ALetGoLeavesAFileThatTookTheNameSince) {
    const RecorderAddress recorder = Recorder("127.0.0.1:47302");
    auto held = RecorderLock::Acquire(recorder);
    ASSERT_TRUE(Held(held));
    const std::string other = folder_ + "/other";
    std::ofstream(other) << "another file\n";
    // Renames another file over the lock's name while the lock is held.
    ASSERT_EQ(::rename(other.c_str(), path(recorder).c_str()), 0);
    held = RecorderLock::Refusal{};
    EXPECT_EQ(ReadFile(path(recorder)), "another file\n");
}

// A child in a network namespace of its own that locks a recorder and holds it until
// the test is done with it. It reports its lock file's name, or why it did not lock.
class NamespaceLocker {
  public:
    explicit NamespaceLocker(const RecorderAddress& recorder) {
        int report[2], hold[2];
        // If either pipe fails, nothing is forked, pid_ stays -1 and report_ stays empty. said()
        // then fails its first read and returns empty text.
        if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return;
        report_.reset(report[0]);
        // The parent keeps only report's read end and hold's write end. Its copies of the other
        // two ends close when these locals leave scope at the end of the constructor, so EOF on
        // report depends on the child alone and EOF on hold on hold_ alone.
        UniqueFd reportWrite(report[1]), holdRead(hold[0]);
        hold_.reset(hold[1]);
        pid_ = ::fork();
        if (pid_ != 0) return;
        // In the child, closing its copy of hold's write end leaves the parent's hold_ as the only
        // writer. The child's read on hold therefore ends when the parent resets hold_.
        hold_.reset();
        // The _exit that follows skips exit handlers and static destructors, which belong to the
        // parent's test run.
        LockInNewNamespace(recorder, reportWrite, holdRead);
        ::_exit(0);
    }
    ~NamespaceLocker() {
        // Closing hold first lets the child's read return 0 and the child exit; waiting before
        // that would never return.
        hold_.reset();
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    NamespaceLocker(const NamespaceLocker&) = delete;
    NamespaceLocker& operator=(const NamespaceLocker&) = delete;

    // "locked NAME", "refused", or "no namespace" when it cannot make one.
    std::string said() {
        std::string text;
        char buffer[512];
        // Reads until EOF, which comes once the child's say closes its only write end, so this
        // blocks until the child reports.
        for (long n; (n = ::read(report_.get(), buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

  private:
    // Runs in the child: reports, then holds the lock until `hold` ends.
    static void LockInNewNamespace(const RecorderAddress& recorder, UniqueFd& report,
                                   const UniqueFd& hold) {
        // Writes once and closes report, which ends the parent's said(); the write's result is
        // ignored.
        const auto say = [&report](const std::string& text) {
            [[maybe_unused]] const long n = ::write(report.get(), text.data(), text.size());
            report.reset();
        };
        // An unshare failure is reported as "no namespace", which the test turns into a skip.
        if (::unshare(CLONE_NEWNET) != 0) return say("no namespace");
        // Its loopback up, so that the route names the same interface as the test's.
        const UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        // A new network namespace starts with its loopback down; SIOCSIFFLAGS with IFF_UP brings
        // it up.
        ifreq request{};
        std::strcpy(request.ifr_name, "lo");
        request.ifr_flags = IFF_UP;
        if (::ioctl(socket.get(), SIOCSIFFLAGS, &request) != 0) return say("no namespace");
        const Outcome lock = RecorderLock::Acquire(recorder);
        say(Held(lock) ? "locked " + RecorderLock::FileName(recorder) : "refused");
        char end = 0;
        // Blocks until the parent closes hold, keeping the lock held meanwhile.
        while (::read(hold.get(), &end, 1) > 0) {
        }
    }

    pid_t pid_ = -1;
    UniqueFd report_, hold_;
};

TEST_F(RecorderLockTest, TheSameAddressInTwoNetworkNamespacesIsTwoRecorders) {
    const RecorderAddress recorder = Recorder("127.0.0.1:47400");
    NamespaceLocker first(recorder);
    const std::string firstSaid = first.said();
    if (firstSaid == "no namespace") GTEST_SKIP() << "cannot make a network namespace";
    // The second locker starts only after the first has reported, while the first still holds its
    // lock in its own namespace.
    NamespaceLocker second(recorder);
    const std::string secondSaid = second.said();
    ASSERT_TRUE(firstSaid.starts_with("locked ")) << firstSaid;
    ASSERT_TRUE(secondSaid.starts_with("locked ")) << secondSaid;
    // Both lock, so their names differ, yet both share the address, port and interface ending; the
    // part that differs comes before that ending.
    EXPECT_NE(firstSaid, secondSaid);
    EXPECT_TRUE(firstSaid.ends_with("-127.0.0.1-47400-lo.lock")) << firstSaid;
    EXPECT_TRUE(secondSaid.ends_with("-127.0.0.1-47400-lo.lock")) << secondSaid;
}

TEST(FlockHolderPid, IsTheHolderOfAnFlockOnTheFileAlone) {
    // Device fe:01 and inode 5678, written as "fe:01:5678" in the lines below.
    const dev_t device = ::makedev(0xfe, 0x01);
    const ino_t inode = 5678;
    // A line in the /proc/locks format: a FLOCK write lock held by pid 4242 on that device and
    // inode.
    const std::string holder = "3: FLOCK  ADVISORY  WRITE 4242 fe:01:5678 0 EOF\n";
    const struct {
        const char* name;
        std::string locks;
        std::optional<pid_t> pid;
    } cases[] = {
        {"the holder", holder, 4242},
        {"a waiter", "1: -> FLOCK  ADVISORY  WRITE 99 fe:01:5678 0 EOF\n", std::nullopt},
        {"a POSIX lock", "2: POSIX  ADVISORY  WRITE 77 fe:01:5678 0 EOF\n", std::nullopt},
        {"another inode", "1: FLOCK  ADVISORY  WRITE 42 fe:01:56789 0 EOF\n", std::nullopt},
        {"another device", "1: FLOCK  ADVISORY  WRITE 42 fe:00:5678 0 EOF\n", std::nullopt},
        {"among others",
         "1: POSIX  ADVISORY  WRITE 77 fe:01:5678 0 EOF\n"
         "2: FLOCK  ADVISORY  WRITE 11 08:01:5678 0 EOF\n" +
             holder + "3: -> FLOCK  ADVISORY  WRITE 99 fe:01:5678 0 EOF\n",
         4242},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only a held FLOCK on exactly this device and inode counts. A "->" waiter, a POSIX lock,
        // inode 56789 (no prefix match) and device fe:00 all give nothing, and among others the
        // one match, 4242, is found.
        EXPECT_EQ(FlockHolderPid(c.locks, device, inode), c.pid);
    }
}

}  // namespace
}  // namespace imgdl
