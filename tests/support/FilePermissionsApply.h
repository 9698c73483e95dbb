#pragma once
// While this lives, the calling thread meets file permissions as any user does, even as
// root: the capabilities that pass over them are dropped from its effective set (kept in
// its permitted set, so that they come back afterwards). Only this thread: capabilities
// are per thread on Linux, and the raw system call changes no other.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace imgdl::test {

class FilePermissionsApply {
  public:
    FilePermissionsApply() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        changed_ = ::syscall(SYS_capset, &header_, dropped) == 0;
    }
    ~FilePermissionsApply() {
        if (changed_) ::syscall(SYS_capset, &header_, saved_);
    }
    FilePermissionsApply(const FilePermissionsApply&) = delete;
    FilePermissionsApply& operator=(const FilePermissionsApply&) = delete;

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool changed_ = false;
};

}  // namespace imgdl::test
