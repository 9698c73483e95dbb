/*
 * Runs one download request: Run takes the recorder's lock when the request has a target, and
 * RunWhileHeld picks the flow by kind while that lock is held. The lock lives in Run's local
 * variable until RunWhileHeld returns, so the version session and the image session of an
 * application download run back to back under it. An application image is mapped, its firmware
 * version probed and sent as its own session, and only then is the image sent. A PTZ image is
 * checked by IsValidPtzImage instead of a version. Each mapped file goes out as a session payload
 * that holds the file's shared pointer next to the view of its bytes.
 */
#include "flows/DownloadFlows.h"

#include <climits>
#include <memory>

#include "image/MappedImageFile.h"
#include "image/ProbeFirmwareVersion.h"
#include "ptz/PtzImage.h"
#include "res/StringTable.h"
#include "session/DownloadProtocol.h"
#include "session/SessionPayloads.h"

namespace imgdl {

// Only the command and the target are set; the payload keeps its default until a caller fills it.
SessionRequest SessionTo(const DownloadRequest& request, std::uint32_t command) {
    SessionRequest session;
    session.command = command;
    session.target = request.target;
    return session;
}

// `mac` is a copy, so the caller's address is left as it was; the text is that of the incremented
// copy.
std::string NextMacText(MacAddress mac) {
    IncrementMacAddress(mac);
    return FormatMacAddress(mac);
}

// A refusal's own text wins; its string-table id is looked up only when that text is empty.
std::string RefusalText(const FlowOutcome& outcome) {
    if (!outcome.refusalText.empty()) return outcome.refusalText;
    return std::string(LoadString(outcome.refusal));
}

FlowOutcome DownloadFlows::Run(const DownloadRequest& request) {
    // No address (the dialog's blank parts): no session can reach anything to lock.
    if (!request.target) return RunWhileHeld(request);
    // Threads of one run take turns, for as long as a connect may take; other processes
    // are refused.
    auto lock =
        RecorderLock::AcquireAfterSiblings(*request.target, SessionTimeouts{}.connect, nullptr);
    if (!lock.ok()) return FlowOutcome::RefuseWith(RefusalMessage(*request.target, lock.error()));
    // On success `lock` holds the recorder until this return completes, and its destructor then
    // lets go.
    return RunWhileHeld(request);
}

FlowOutcome DownloadFlows::RunWhileHeld(const DownloadRequest& request) {
    switch (request.kind) {
        case DownloadKind::Integrated:
            return DownloadIntegratedImage(request);
        case DownloadKind::Identity:
            // With both chosen, one combined flow runs instead of the two single ones in turn.
            if (request.writeMac && request.writeSerial) return DownloadMacAndSerial(request);
            if (request.writeMac) return DownloadMacAddress(request);
            if (request.writeSerial) return DownloadSerialNumber(request);
            return {};  // nothing chosen, nothing sent
        case DownloadKind::Application:
            return DownloadApplicationImage(request);
        case DownloadKind::Ptz:
            return DownloadPtzImage(request);
    }
    // Reached only for a kind outside the enumerators, which gives the same empty outcome as
    // choosing nothing.
    return {};
}

// Nothing means the flow may go on. Otherwise it returns the outcome that stops it: a refusal when
// the probed value has a failure message, or the session's outcome when the version session
// reports a nonzero error.
std::optional<FlowOutcome> DownloadFlows::checkVersion(const DownloadRequest& request,
                                                       std::int32_t version) {
    if (const auto message = ProbeFailureMessage(version)) return FlowOutcome::Refuse(*message);
    // The encoded version lives on the heap, so the payload can own it along with its view.
    const auto payload = std::make_shared<const std::array<std::uint8_t, kVersionPayloadSize>>(
        EncodeVersionPayload(static_cast<std::uint32_t>(version)));
    SessionRequest session = SessionTo(request, CMD_FIRMWARE_VERSION);
    session.payload = {*payload, payload};
    if (const SessionOutcome outcome = runner_.run(session); outcome.error != 0)
        return FlowOutcome::Session(outcome);
    return std::nullopt;
}

namespace {

// The whole file mapped read-only, or null. A file beyond the protocol's signed
// 32-bit length cannot be announced, so it is refused like one that cannot be opened.
std::shared_ptr<MappedImageFile> MapReadOnly(const std::string& path) {
    auto file = std::make_shared<MappedImageFile>();
    // The length is checked after the file is mapped, and a file longer than INT32_MAX bytes is
    // dropped along with its mapping.
    if (!file->Open(path, true) || file->mappedLength() > static_cast<std::size_t>(INT32_MAX))
        return nullptr;
    return file;
}

SessionRequest WithFile(SessionRequest session, const std::shared_ptr<MappedImageFile>& file) {
    // The payload views the whole mapping and holds `file`, which keeps the mapping alive for as
    // long as the session keeps its payload.
    session.payload = {{file->view(), file->mappedLength()}, file};
    return session;
}

}  // namespace

FlowOutcome DownloadFlows::DownloadApplicationImage(const DownloadRequest& request) {
    const auto file = MapReadOnly(request.imagePath);
    if (!file) return FlowOutcome::Refuse(IDS_CANT_OPEN_IMAGE);
    // The version is probed from the path, apart from the mapping. A failing probe stops the flow
    // in checkVersion before any image session.
    const std::int32_t version =
        ProbeFirmwareVersion(request.imagePath, ImageLayout::Application, diagnostics_);
    if (auto stopped = checkVersion(request, version)) return *stopped;
    return FlowOutcome::Session(
        runner_.run(WithFile(SessionTo(request, CMD_APPLICATION_IMAGE), file)));
}

FlowOutcome DownloadFlows::DownloadPtzImage(const DownloadRequest& request) {
    const auto file = MapReadOnly(request.imagePath);
    if (!file) return FlowOutcome::Refuse(IDS_CANT_OPEN_IMAGE);
    // The whole mapping is validated before any session, so an invalid image sends nothing to the
    // recorder.
    if (!IsValidPtzImage(std::span<const std::uint8_t>(file->view(), file->mappedLength())))
        return FlowOutcome::Refuse(IDS_INVALID_PTZ_IMAGE);
    return FlowOutcome::Session(runner_.run(WithFile(SessionTo(request, CMD_PTZ_IMAGE), file)));
}

}  // namespace imgdl
