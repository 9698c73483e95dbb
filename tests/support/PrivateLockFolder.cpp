// Linked into every test program: its recorder locks (its own and those of every imgdl it
// starts) go to a folder of its own, removed when it ends, so that two test runs on one
// machine never lock each other out and no lock file of theirs is left in /run/lock.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

class PrivateLockFolder {
  public:
    PrivateLockFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "imgdl-locks-XXXXXX");
        if (!::mkdtemp(pattern.data())) return;
        folder_ = pattern;
        // Shared like /run/lock: tests hold locks as another user too.
        ::chmod(folder_.c_str(), 01777);
        ::setenv("IMGDL_LOCK_DIR", folder_.c_str(), 1);
    }
    ~PrivateLockFolder() {
        // A forked child that calls exit() must not take the folder from its parent.
        if (folder_.empty() || ::getpid() != owner_) return;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PrivateLockFolder(const PrivateLockFolder&) = delete;
    PrivateLockFolder& operator=(const PrivateLockFolder&) = delete;

  private:
    pid_t owner_ = ::getpid();
    std::string folder_;
};

const PrivateLockFolder kPrivateLockFolder;

}  // namespace
