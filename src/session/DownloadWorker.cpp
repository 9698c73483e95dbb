/*
 * Runs one recorder session on its own socket. The steps are: attach the socket to the cancel,
 * connect and check that the socket is writable, set the send limit and keepalive, run the
 * handshake, pass the before-payload gate, send the payload piece by piece, then wait for the
 * acknowledgements. Every failure goes through fail(), which reports the cause and then the ERR_*
 * code and returns that code, so run() returns 0 or the code already reported. sent_ is the state
 * the steps share: it counts the payload bytes that went out and appears in each cause. The free
 * helpers size each piece, swap in the patch bytes and turn bytes sent into a percentage.
 */
#include "session/DownloadWorker.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "session/DownloadProtocol.h"
#include "session/SessionKeepalive.h"
#include "session/SocketIo.h"

namespace imgdl {

namespace {

using Clock = std::chrono::steady_clock;

// "0x%08X" always writes ten characters (for example 0x0000ABCD), which fits the 16-byte buffer
// with its terminator.
std::string Hex(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

// Milliseconds are shown as seconds with %g: 30000 gives "30 s", and 500 gives "0.5 s".
std::string Seconds(std::chrono::milliseconds t) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(t.count()) / 1000);
    return text;
}

// A blocking send that makes no progress for this long gives up instead of hanging.
void LimitSendTime(int fd, std::chrono::milliseconds limit) {
    // The limit is converted once to microseconds and split into seconds and the rest: 1500 ms
    // becomes tv_sec 1, tv_usec 500000.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
    timeval tv{static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The writability wait before a piece: repeated 1-second waits, bounded in total.
WaitResult WaitUntilWritable(int fd, const SessionTimeouts& t) {
    // The deadline is fixed before the loop, so the total wait stays within sendStall however many
    // slices it takes. With 30 s and 1 s slices, that is up to 30 polls, and the last slice is
    // shortened to what is left.
    const auto giveUp = Clock::now() + t.sendStall;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
        if (left.count() <= 0) return WaitResult::TimedOut;
        const WaitResult r = WaitForSocket(fd, POLLOUT, std::min(t.writableWait, left));
        // Any result other than a timeout (ready, or an error) ends the wait at once; the caller
        // treats everything but Ready as a stall.
        if (r != WaitResult::TimedOut) return r;
    }
}

// The session's socket known to its cancel while the session runs.
class CancelAttachment {
  public:
    // With no cancel at all, attached_ is true and the session runs. With a cancel that has
    // already fired, attach refuses, and run() fails before it connects.
    CancelAttachment(SessionCancel* cancel, int fd)
        : cancel_(cancel), attached_(!cancel || cancel->attach(fd)) {}
    // Detaches only what was attached, so a refused attach leaves the cancel untouched.
    ~CancelAttachment() {
        if (cancel_ && attached_) cancel_->detach();
    }
    CancelAttachment(const CancelAttachment&) = delete;
    CancelAttachment& operator=(const CancelAttachment&) = delete;
    explicit operator bool() const { return attached_; }

  private:
    SessionCancel* cancel_;
    bool attached_;
};

// One session on one socket; remembers how far it got for the cause of a failure.
class Session {
  public:
    // Holds the job by reference, so the job must outlive the Session; DownloadWorker keeps the
    // Session within its own call.
    explicit Session(const DownloadJob& job) : job_(job) {}

    // Each step returns 0 to go on, or a code it has already reported, so run() stops at the first
    // failure and never reports twice.
    int run() {
        UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!socket) return failErrno(ERR_NETWORK, SessionStep::Connect, "no socket");
        // fd_ is set before attaching, because every later step and fail() use it.
        fd_ = socket.get();
        // Detached before the socket closes (declared after it).
        const CancelAttachment attached(job_.cancel.get(), fd_);
        // The empty text is never seen on its own: the cancel has fired, so fail() replaces the
        // text with the cancel's wording.
        if (!attached) return fail(ERR_CONNECT, SessionStep::Connect, "");
        if (const int code = connect()) return code;
        // sendStall serves twice: here as the blocking send's SO_SNDTIMEO, and in
        // WaitUntilWritable as the total wait before each piece.
        LimitSendTime(fd_, job_.timeouts.sendStall);
        // Without the probes a gone recorder only shows at the step's own time limit; the
        // session still runs when the socket refuses them.
        KeepProbingPeer(fd_, job_.timeouts.keepalive);
        if (const int code = handshake()) return code;
        return transfer();
    }

  private:
    // The text follows the step name directly, so callers start it with ": " or " ". The cause is
    // reported before the code, in the order DownloadSink expects. payloadBytesSent is 0 for any
    // step before the payload.
    int fail(int code, SessionStep step, std::string text, int systemError = 0) {
        SessionCause cause;
        cause.step = step;
        cause.systemError = systemError;
        cause.text = std::string(SessionStepName(step)) + text;
        // Whatever the step saw of a shut-down socket, the reason is the cancel's.
        if (job_.cancel && job_.cancel->cancelled()) cause.text = cancelledText(step);
        cause.payloadBytesSent = static_cast<std::uint64_t>(sent_);
        ReportFailure(job_, cause);
        ReportError(job_, code);
        return code;
    }
    // Only called when a cancel exists. With the reason "link down on eth1", this gives "link down
    // on eth1 during " plus the step name; with no reason, it gives the step name plus ":
    // cancelled".
    std::string cancelledText(SessionStep step) const {
        const std::string reason = job_.cancel->reason();
        if (reason.empty()) return std::string(SessionStepName(step)) + ": cancelled";
        return reason + " during " + std::string(SessionStepName(step));
    }
    // The default argument reads errno at the call, so this must be called right after the failing
    // system call.
    int failErrno(int code, SessionStep step, std::string what, int error = errno) {
        return fail(code, step, ": " + what + ": " + std::strerror(error), error);
    }
    // A word that did not come, or came wrong.
    int failWord(int code, SessionStep step, const std::optional<std::uint32_t>& word,
                 std::uint32_t expected, const ReceiveFailure& why,
                 std::chrono::milliseconds waited) {
        // A word that arrived but differs is reported with both values in hex; only when no word
        // arrived does the kind of receive failure choose the text, and a timeout falls through to
        // the text after the switch.
        if (word) return fail(code, step, ": reply " + Hex(*word) + " is not " + Hex(expected));
        switch (why.kind) {
            case ReceiveFailure::Kind::Closed:
                return fail(code, step, ": connection closed by the recorder");
            case ReceiveFailure::Kind::Error:
                return failErrno(code, step, "receive", why.systemError);
            case ReceiveFailure::Kind::TimedOut:
                break;
        }
        return fail(code, step, ": no reply within " + Seconds(waited));
    }

    bool send(std::string_view step, std::uint32_t word) {
        // The word is traced before it is sent, so the trace shows it even when SendWord then
        // fails.
        if (job_.trace) job_.trace(step, true, word);
        return SendWord(fd_, word);
    }
    std::optional<std::uint32_t> receive(std::string_view step, std::chrono::milliseconds timeout,
                                         ReceiveFailure& why) {
        // On failure, `why` says whether the receive closed, erred or timed out, and the trace is
        // passed nothing.
        const auto word = ReceiveWord(fd_, timeout, &why);
        if (job_.trace) job_.trace(step, false, word);
        return word;
    }

    int connect() {
        // The leading space joins the target onto the step name; the binding case drops it with
        // substr(1), because failErrno adds ": " itself.
        const std::string where = std::string(" ").append(TargetText(job_.target));
        if (!job_.target) return fail(ERR_CONNECT, SessionStep::Connect, where + ": no address");
        // Runs before the connect, so socket options set by the hook apply to the connection.
        if (job_.configureSocket) job_.configureSocket(fd_);
        const ConnectFailure failure = ConnectToRecorder(fd_, *job_.target, job_.timeouts.connect);
        if (failure.binding)
            return failErrno(ERR_CONNECT, SessionStep::Connect, where.substr(1), failure.error);
        if (failure.error)
            return fail(ERR_CONNECT, SessionStep::Connect,
                        where + ": " + std::strerror(failure.error), failure.error);
        // A socket that is not writable right after connecting cannot carry the session;
        // reporting it lets the window close instead of waiting forever.
        // (An error state counts as writable here; the handshake then reports it.)
        if (WaitForSocket(fd_, POLLOUT, job_.timeouts.writableAfterConnect) != WaitResult::Ready)
            return fail(ERR_NETWORK, SessionStep::Connect, where + ": not writable");
        return 0;
    }

    // Both replies share the same time limit and the same `why`. Comparing an empty optional with
    // a value is unequal, so a missing word also reaches failWord.
    int handshake() {
        const auto wait = job_.timeouts.handshakeReply;
        ReceiveFailure why;
        if (!send("command", job_.command))
            return failErrno(ERR_NOT_RECORDER, SessionStep::Handshake, "command word not sent");
        const auto reply = receive("reply", wait, why);
        const std::uint32_t expected = HandshakeReply(job_.command);
        if (reply != expected)
            return failWord(ERR_NOT_RECORDER, SessionStep::Handshake, reply, expected, why, wait);
        // The length word is the payload length as unsigned; the echo must equal it exactly.
        const auto length = static_cast<std::uint32_t>(job_.payload.length());
        if (!send("length", length))
            return failErrno(ERR_LENGTH, SessionStep::LengthEcho, "length word not sent");
        const auto echo = receive("echo", wait, why);
        if (echo != length)
            return failWord(ERR_LENGTH, SessionStep::LengthEcho, echo, length, why, wait);
        return 0;
    }

    int transfer() {
        // The gate runs before STAGE_SENDING, so a refused session has sent no payload byte and
        // the sink never sees the sending stage.
        if (std::string why; job_.beforePayload && !job_.beforePayload(why))
            return fail(ERR_SEND, SessionStep::BeforePayload, ": " + why);
        ReportStage(job_, STAGE_SENDING);
        if (const int code = sendPayload()) return code;
        const auto& t = job_.timeouts;
        ReceiveFailure why;
        // A firmware-version session has one answer after the payload, and a refusal gets its own
        // ERR_INCOMPATIBLE. Every other command waits for two ACKs: one after the payload, then
        // the written one under the much longer writtenAck limit.
        if (job_.command == CMD_FIRMWARE_VERSION) {
            const auto answer = receive("answer", t.firstAck, why);
            if (answer == REPLY_ACK) return succeed();
            if (answer == REPLY_INCOMPATIBLE)
                return fail(ERR_INCOMPATIBLE, SessionStep::FirstAck,
                            ": the recorder refused version " + Hex(VersionWord()));
            return failWord(ERR_WRITE, SessionStep::FirstAck, answer, REPLY_ACK, why, t.firstAck);
        }
        const auto ack = receive("ack", t.firstAck, why);
        if (ack != REPLY_ACK)
            return failWord(ERR_WRITE, SessionStep::FirstAck, ack, REPLY_ACK, why, t.firstAck);
        ReportStage(job_, STAGE_WRITING);
        const auto written = receive("written", t.writtenAck, why);
        if (written != REPLY_ACK)
            return failWord(ERR_WRITE, SessionStep::WrittenAck, written, REPLY_ACK, why,
                            t.writtenAck);
        return succeed();
    }

    // The first four payload bytes read little-endian: 01 02 03 04 gives 0x04030201. A payload
    // shorter than four bytes gives 0.
    std::uint32_t VersionWord() const {
        const auto& b = job_.payload.bytes;
        if (b.size() < 4) return 0;
        return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
               std::uint32_t{b[3]} << 24;
    }

    // For example, " after 65536 of 200000 bytes".
    std::string progressText() const {
        return " after " + std::to_string(sent_) + " of " + std::to_string(job_.payload.length()) +
               " bytes";
    }

    // The payload in pieces of the socket's send-buffer size, one progress report each.
    int sendPayload() {
        const std::int32_t length = job_.payload.length();
        // The first piece is never larger than the payload, and a negative length counts as 0;
        // with a send buffer of 65536 and a payload of 40000, the piece is 40000.
        std::int32_t piece = std::min(SendBufferPieceSize(fd_), std::max(length, 0));
        // A payload of zero length sends nothing and reports no progress.
        while (sent_ < length) {
            piece = NextPieceSize(piece, sent_, length);
            // PieceBytes may return fewer bytes than `piece` when it stops at a patch edge.
            // `piece` itself is not changed, and sent_ grows only by what went out, so the next
            // loop resumes exactly there.
            const auto bytes = PieceBytes(job_.payload, sent_, piece);
            if (WaitUntilWritable(fd_, job_.timeouts) != WaitResult::Ready)
                return fail(
                    ERR_NETWORK, SessionStep::Payload,
                    ": no progress for " + Seconds(job_.timeouts.sendStall) + progressText());
            const auto started = Clock::now();
            const long taken = SendOnce(fd_, bytes.data(), bytes.size());
            // Saved at once, because Clock::now() and the rest of the code may change errno.
            const int error = errno;
            // Partial sends count too, so the cause's byte count matches what the recorder may
            // have received.
            if (taken > 0) sent_ += taken;
            if (taken != static_cast<long>(bytes.size())) {
                // A send cut short by the send-time limit is a stalled recorder, not a
                // refused piece.
                const bool timedOut =
                    (taken < 0 && (error == EAGAIN || error == EWOULDBLOCK)) ||
                    (taken >= 0 && Clock::now() - started >= job_.timeouts.sendStall);
                // There are two stall cases: SO_SNDTIMEO expired with nothing sent (EAGAIN or
                // EWOULDBLOCK), or a short send that had already taken sendStall or longer.
                if (timedOut)
                    return fail(
                        ERR_NETWORK, SessionStep::Payload,
                        ": no progress for " + Seconds(job_.timeouts.sendStall) + progressText());
                // Any other send error ends the session as ERR_SEND with the system's message; a
                // short send that came back before the limit is reported as cut short.
                if (taken < 0)
                    return fail(ERR_SEND, SessionStep::Payload,
                                ": " + std::string(std::strerror(error)) + progressText(), error);
                return fail(ERR_SEND, SessionStep::Payload, ": piece cut short" + progressText());
            }
            // One report per whole piece, after sent_ has grown.
            ReportProgress(job_, ProgressPercent(sent_, length));
        }
        return 0;
    }

    // STAGE_DONE is reported before the pause. The pause is a plain sleep, so a cancel does not
    // shorten it.
    int succeed() {
        ReportStage(job_, STAGE_DONE);
        // The recorder gets a moment to finish its side before the connection goes.
        std::this_thread::sleep_for(job_.timeouts.closeDelay);
        return 0;
    }

    const DownloadJob& job_;
    int fd_ = -1;
    // 64-bit, so adding a piece to it and multiplying it by 100 in ProgressPercent cannot
    // overflow.
    std::int64_t sent_ = 0;
};

}  // namespace

std::int32_t SendBufferPieceSize(int socketFd) {
    int size = 0;
    socklen_t len = sizeof size;
    // A failed read, or a size of 0 or less, falls back to 64 KiB.
    if (::getsockopt(socketFd, SOL_SOCKET, SO_SNDBUF, &size, &len) != 0 || size <= 0)
        return kFallbackPieceSize;
    return size;
}

// With a piece of 65536, 131072 bytes sent and a length of 150000, 18928 are left, so the piece
// becomes 18928.
std::int32_t NextPieceSize(std::int32_t pieceSize, std::int64_t sent, std::int32_t length) {
    const std::int64_t left = length - sent;
    return left < pieceSize ? static_cast<std::int32_t>(left) : pieceSize;
}

// The three cases, with patchOffset 100, a 6-byte patch and 64-byte pieces: at 64 the piece stops
// at byte 100 (36 bytes); at 100 it is patch bytes 0..5; at 106 it is the payload's own bytes
// again. The payload bytes under the patch are never sent.
std::span<const std::uint8_t> PieceBytes(const SessionPayload& payload, std::int64_t sent,
                                         std::int32_t piece) {
    const auto at = static_cast<std::size_t>(sent);
    auto size = static_cast<std::size_t>(piece);
    const std::size_t from = payload.patchOffset, to = from + payload.patch.size();
    // There is no patch, or the piece lies wholly before the patch or wholly after it.
    if (payload.patch.empty() || at + size <= from || at >= to)
        return payload.bytes.subspan(at, size);
    if (at < from) return payload.bytes.subspan(at, from - at);
    return payload.patch.subspan(at - from, std::min(size, to - at));
}

std::uint32_t ProgressPercent(std::int64_t sent, std::int32_t length) {
    if (length <= 0) return 0;
    // The product is taken in 64 bits, so even an INT32_MAX length cannot overflow: 50000 of
    // 200000 gives 25. A length of 0 or less gives 0.
    return static_cast<std::uint32_t>(sent * 100 / length);
}

int DownloadWorker(const DownloadJob& job) {
    return Session(job).run();
}

}  // namespace imgdl
