#pragma once
// What another local user can do to a recorder's lock: a process of its own (of user
// nobody, when the test runs as root) that takes the flock on the lock file, writes what it
// likes into the file and calls itself what it likes. Killed and reaped with this object.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/UniqueFd.h"

namespace imgdl::test {

class ForeignLockHolder {
  public:
    struct Plan {
        std::string path;       // the lock file
        std::string program;    // its name in /proc (at most 15 bytes)
        std::string fileText;   // what it writes into the file
        bool asNobody = false;  // needs root
    };

    explicit ForeignLockHolder(const Plan& plan) {
        int ready[2], hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        UniqueFd readyRead(ready[0]), readyWrite(ready[1]);
        if (::pipe2(hold, O_CLOEXEC) != 0) return;
        UniqueFd holdRead(hold[0]);
        hold_.reset(hold[1]);
        const passwd* nobody = plan.asNobody ? ::getpwnam("nobody") : nullptr;
        if (plan.asNobody && !nobody) return;
        const uid_t uid = nobody ? nobody->pw_uid : ::getuid();
        const gid_t gid = nobody ? nobody->pw_gid : ::getgid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls from here: the parent may have threads.
            hold_.reset();
            if (plan.asNobody && (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                                  ::setresuid(uid, uid, uid) != 0))
                ::_exit(1);
            ::prctl(PR_SET_NAME, plan.program.c_str());
            const int fd = ::open(plan.path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::ftruncate(fd, 0) != 0 ||
                ::write(fd, plan.fileText.data(), plan.fileText.size()) < 0 ||
                ::write(readyWrite.get(), "h", 1) != 1)
                ::_exit(1);
            char end = 0;
            while (::read(holdRead.get(), &end, 1) > 0) {
            }
            ::_exit(0);
        }
        readyWrite.reset();
        pollfd p{readyRead.get(), POLLIN, 0};
        char said = 0;
        holding_ = pid_ > 0 && ::poll(&p, 1, 10'000) == 1 && ::read(readyRead.get(), &said, 1) == 1;
    }
    ~ForeignLockHolder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ForeignLockHolder(const ForeignLockHolder&) = delete;
    ForeignLockHolder& operator=(const ForeignLockHolder&) = delete;

    // It holds the lock (it said so within ten seconds).
    bool holding() const { return holding_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    UniqueFd hold_;  // the child holds until this closes
    bool holding_ = false;
};

}  // namespace imgdl::test
