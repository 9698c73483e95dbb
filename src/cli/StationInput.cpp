/*
 * Turns standard input into station commands without ever blocking on it. poll waits briefly for
 * input, reads what is there, keeps any partial line in pending_, and hands each whole line to
 * act. act splits the line into words and calls the matching Station method, or complains. Once
 * ended_ is set, poll returns false at once and stdin is not read again.
 */
#include "StationInput.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "common/PrintableText.h"

namespace imgdl::cli {

bool StationInput::poll(std::chrono::milliseconds time) {
    if (ended_) return false;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    // A timeout and a poll error both count as nothing to read, so the caller simply polls again.
    if (::poll(&in, 1, static_cast<int>(time.count())) <= 0) return true;
    char buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        // EINTR and EAGAIN are passing conditions; end of file or any other read error ends input
        // for good.
        ended_ = n == 0 || (errno != EINTR && errno != EAGAIN);
        return !ended_;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    // Text after the last newline waits in pending_ for a later read. A last line without a
    // newline is never acted on.
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        act(pending_.substr(0, end));
        pending_.erase(0, end + 1);
    }
    return true;
}

void StationInput::act(const std::string& line) {
    std::istringstream words(line);
    std::string verb, port, extra;
    words >> verb >> port >> extra;
    const bool needsPort = verb == "cancel" || verb == "retry" || verb == "disable" ||
                           verb == "enable" || verb == "provision";
    // pause and resume take no port. The port verbs need exactly one word after them, so "cancel A
    // B" or an unknown verb falls through to the complaint. A blank line does nothing.
    if (verb == "pause" && port.empty())
        line_.pause();
    else if (verb == "resume" && port.empty())
        line_.resume();
    else if (needsPort && !port.empty() && extra.empty() && verb == "cancel")
        line_.cancel(port);
    else if (needsPort && !port.empty() && extra.empty() && verb == "retry")
        line_.retry(port);
    else if (needsPort && !port.empty() && extra.empty() && verb == "provision")
        line_.provision(port);
    else if (needsPort && !port.empty() && extra.empty())
        line_.setEnabled(port, verb == "enable");
    else if (!verb.empty())
        complain_("imgdl: '" + Printable(line) +
                  "' is not a station command (cancel, retry, provision, disable or "
                  "enable PORT; pause; resume)");
}

}  // namespace imgdl::cli
