#pragma once
// Ends a running session from another thread: the worker's socket is shut down, so that
// whatever the worker waits for (a connect, a reply, room to send) returns at once and
// the session fails at the step it was in. A session that starts after the cancel fails
// before it connects. One per unit of work; never reset.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace imgdl {

class SessionCancel {
  public:
    // Any thread, any number of times. The session's cause then says "<step>: cancelled".
    void cancel();
    // The same, for a reason other than a person's ("link down on eth1"): the cause then
    // says "<reason> during <step>". The first cancel's reason is the one kept.
    void cancel(std::string reason);
    bool cancelled() const;
    // Why, once cancelled; empty for a plain cancel.
    std::string reason() const;
    // Sleeps `time` unless cancelled first; false then.
    bool sleepFor(std::chrono::milliseconds time);

    // The worker's socket while the session runs; false (nothing attached) once cancelled.
    bool attach(int socketFd);
    void detach();

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int socket_ = -1;
    bool cancelled_ = false;
    std::string reason_;
};

}  // namespace imgdl
