#pragma once
// The login name of a user, as the recorder lock names a holder's user.
#include <pwd.h>
#include <unistd.h>

#include <string>

namespace imgdl::test {

inline std::string LoginName(uid_t uid = ::getuid()) {
    const passwd* entry = ::getpwuid(uid);
    return entry ? entry->pw_name : "uid " + std::to_string(uid);
}

}  // namespace imgdl::test
