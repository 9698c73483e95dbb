#pragma once
// One of the program's standard streams, written without ever waiting for its reader:
// a pipe nobody reads, a terminal stopped with Ctrl+S. What it does not take yet stays
// here, piece by piece, until it does. A pipe is given whole pieces of at most PIPE_BUF
// bytes at a time, which it takes whole or not at all, so giving up on it never leaves
// half a line in it.
#include <cstddef>
#include <deque>
#include <string>

#include "common/UniqueFd.h"

namespace imgdl::cli {

class NonBlockingOutput {
  public:
    // `fd` stays the program's; it must stay open while this lives.
    explicit NonBlockingOutput(int fd);

    enum class Flush { Written, Waiting, Failed };
    // Queued behind what is already waiting; dropped once the output has failed.
    void add(std::string piece);
    // Writes what the descriptor takes now. Failed (once, then never again) when it
    // refuses for good: its reader went away, a disk is full.
    Flush flush();
    bool waiting() const { return !pieces_.empty(); }
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }
    // What to poll for POLLOUT while waiting.
    int descriptor() const { return fd_; }

  private:
    long writeSome(const char* bytes, std::size_t size);
    void fail(int error);

    UniqueFd reopened_;  // the same file with flags of its own; empty: fd_ is borrowed
    int fd_;
    bool socket_ = false;
    bool nonBlocking_ = false;
    std::deque<std::string> pieces_;
    std::size_t headWritten_ = 0;  // bytes of pieces_.front() already out
    std::string batch_;
    int error_ = 0;
};

}  // namespace imgdl::cli
