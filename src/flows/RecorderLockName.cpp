#include "flows/RecorderLockName.h"

#include <sys/stat.h>

#include <string_view>

#include "common/RouteInterface.h"

namespace imgdl {
namespace {

// The inode of this process's network namespace; 0 where /proc cannot say.
unsigned long long NetworkNamespace() {
    struct stat info {};
    return ::stat("/proc/self/ns/net", &info) == 0 ? info.st_ino : 0;
}

std::string FileNamePart(std::string_view text) {
    std::string part;
    for (const char c : text) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '_';
        part += plain ? c : '_';
    }
    return part;
}

// Where the session's packets leave: SO_BINDTODEVICE for a named one, else the route.
std::string OutgoingInterface(const RecorderAddress& recorder) {
    if (!recorder.interfaceName.empty()) return recorder.interfaceName;
    return RouteInterface(recorder.ip).value_or("");
}

}  // namespace

std::string RecorderLockName(const RecorderAddress& recorder) {
    std::string name = "imgdl-recorder-net" + std::to_string(NetworkNamespace()) + "-" +
                       recorder.hostText() + "-" + std::to_string(recorder.port);
    if (const std::string device = OutgoingInterface(recorder); !device.empty())
        name.append("-").append(FileNamePart(device));
    return name + ".lock";
}

}  // namespace imgdl
