#include "ProvisioningLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/CsvText.h"
#include "common/UniqueFd.h"
#include "common/UtcTime.h"

namespace imgdl::cli {
namespace {

// The log's own file: never the file a link put under its name points to, never a FIFO
// waited on (O_NONBLOCK). O_APPEND puts each line at the end even when two runs log to
// one file at once.
UniqueFd OpenLog(const std::string& path) {
    constexpr int kFlags =
        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    return UniqueFd(::open(path.c_str(), kFlags, 0666));
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

bool ProvisioningLog::Append(const LogEntry& e) const {
    const UniqueFd fd = OpenLog(path_);
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::string line;
    if (info.st_size == 0)
        line = "time_utc,target,command,length,image,mac,serial,version,result,message,cause\n";
    line += CsvLine({UtcNowText(), e.target, e.command, std::to_string(e.length), e.imagePath, e.mac,
                     e.serial, e.version, e.result, e.message, e.cause});
    return WriteAll(fd.get(), line);
}

}  // namespace imgdl::cli
