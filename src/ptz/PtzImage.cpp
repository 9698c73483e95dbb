/*
 * Keeps a PTZ image as one fixed byte array: a 4-byte checksum followed by kPtzImageSlotCount
 * slots of one PtzProtocol record each, with erased bytes set to 0xFF. A slot whose number field
 * reads -1 is empty, and the entries are the leading run of non-empty slots, so removal shifts
 * later slots down. The checksum is the negated sum of the little-endian 32-bit words after it,
 * written by Save and checked by IsValidPtzImage. Slot and SlotNumber check no index; the public
 * slot methods check with IsSlotIndex first.
 */
#include "ptz/PtzImage.h"

#include <algorithm>
#include <cstring>

#include "common/ByteOrder.h"
#include "common/WriteFileWhole.h"
#include "ptz/PtzFileIo.h"

namespace imgdl {
namespace {

constexpr std::uint8_t kEmptyByte = 0xFF;
constexpr std::int32_t kEmptySlotNumber = -1;  // what 0xFF 0xFF 0xFF 0xFF reads as

bool IsSlotIndex(int s) {
    return s >= 0 && s < kPtzImageSlotCount;
}

std::size_t SlotOffset(int s) {
    return kPtzImageChecksumSize + static_cast<std::size_t>(s) * PtzProtocol::kSize;
}

std::uint32_t SumWords(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    // Bytes past the last whole 32-bit word are left out of the sum.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) sum += LoadLe32(bytes.data() + i);
    return sum;
}

// A longer file loads its beginning; only a shorter one fails.
PtzLoadError WholeImageRead(std::size_t read) {
    return read == kPtzImageSize ? PtzLoadError::kNone : PtzLoadError::kShortImage;
}

}  // namespace

std::uint32_t ComputePtzImageChecksum(std::span<const std::uint8_t, kPtzImageSize> image) {
    // Negating the sum makes checksum plus sum wrap to zero; a sum of 5 gives 0xFFFFFFFB.
    return 0u - SumWords(std::span<const std::uint8_t>(image).subspan(kPtzImageChecksumSize));
}

bool IsValidPtzImage(std::span<const std::uint8_t> file) {
    if (file.size() != kPtzImageSize) return false;
    const std::span<const std::uint8_t, kPtzImageSize> image(file.data(), kPtzImageSize);
    // Only the exact length and the checksum are checked, not the records themselves.
    return LoadLe32(image.data()) == ComputePtzImageChecksum(image);
}

PtzImage::PtzImage() {
    Clear();
}

void PtzImage::Clear() {
    bytes_.fill(kEmptyByte);
}

std::span<std::uint8_t, PtzProtocol::kSize> PtzImage::Slot(int s) {
    return std::span<std::uint8_t, PtzProtocol::kSize>(bytes_.data() + SlotOffset(s),
                                                       PtzProtocol::kSize);
}

std::span<const std::uint8_t, PtzProtocol::kSize> PtzImage::Slot(int s) const {
    return std::span<const std::uint8_t, PtzProtocol::kSize>(bytes_.data() + SlotOffset(s),
                                                             PtzProtocol::kSize);
}

void PtzImage::SwapSlots(int a, int b) {
    std::swap_ranges(Slot(a).begin(), Slot(a).end(), Slot(b).begin());
}

int PtzImage::PutSlot(int s, const PtzProtocol& record) {
    if (!IsSlotIndex(s)) return 0;
    record.ToBytes(Slot(s));
    return 1;
}

int PtzImage::GetSlot(int s, PtzProtocol& record) const {
    if (!IsSlotIndex(s)) return 0;
    record = PtzProtocol::FromBytes(Slot(s));
    return 1;
}

std::int32_t PtzImage::SlotNumber(int s) const {
    // The number field is read at its offset within the slot, so an erased slot reads 0xFFFFFFFF,
    // that is -1.
    return static_cast<std::int32_t>(LoadLe32(Slot(s).data() + ptz_layout::kNumber));
}

int PtzImage::ContainsNumber(std::int32_t n) const {
    for (int s = 0; s < kPtzImageSlotCount; ++s)
        if (SlotNumber(s) == n) return 1;
    return 0;
}

int PtzImage::RemoveSlot(int s) {
    if (!IsSlotIndex(s)) return 0;
    const auto end = bytes_.end();
    // Every byte after slot `s` moves down one slot; removing slot 1 from A, B, C leaves A, C
    // followed by the rest.
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(SlotOffset(s + 1)), end,
              bytes_.begin() + static_cast<std::ptrdiff_t>(SlotOffset(s)));
    // The last slot, now a copy of what moved down, is erased to 0xFF.
    std::fill(Slot(kPtzImageSlotCount - 1).begin(), Slot(kPtzImageSlotCount - 1).end(), kEmptyByte);
    return 1;
}

int PtzImage::MoveUp(int s) {
    if (!IsSlotIndex(s)) return 0;
    // Moving slot 0 up, like moving the last slot down, changes nothing and still returns 1.
    if (s > 0) SwapSlots(s, s - 1);
    return 1;
}

int PtzImage::MoveDown(int s) {
    if (!IsSlotIndex(s)) return 0;
    if (s < kPtzImageSlotCount - 1) SwapSlots(s, s + 1);
    return 1;
}

int PtzImage::EntryCount() const {
    int count = 0;
    while (count < kPtzImageSlotCount && SlotNumber(count) != kEmptySlotNumber) ++count;
    return count;
}

int PtzImage::KeepOnlyEntries() {
    const int count = EntryCount();
    // Erases everything after the counted entries, which is how C in that example is dropped.
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(SlotOffset(count)), bytes_.end(),
              kEmptyByte);
    return count;
}

int PtzImage::Save(const std::filesystem::path& path) {
    // The checksum is stamped into the array itself before writing, which is why Save is not
    // const.
    StoreLe32(bytes_.data(), ComputePtzImageChecksum(bytes_));
    return WriteFileWhole(path, bytes_, WritePolicy::ChosenFile).ok() ? 1 : 0;
}

int PtzImage::Load(const std::filesystem::path& path) {
    PtzLoadError why = PtzLoadError::kNone;
    return Load(path, why);
}

int PtzImage::Load(const std::filesystem::path& path, PtzLoadError& why) {
    const UniqueFd fd = ptz_io::OpenForReading(path, why);
    if (!fd) return 0;
    // Bytes go straight into the image, so a short file returns kShortImage with the image holding
    // the bytes read followed by its earlier content; the checksum is not checked.
    why = WholeImageRead(ptz_io::ReadUpTo(fd.get(), bytes_));
    return why == PtzLoadError::kNone ? 1 : 0;
}

int PtzImage::LoadFromBytes(std::span<const std::uint8_t> bytes) {
    PtzLoadError why = PtzLoadError::kNone;
    return LoadFromBytes(bytes, why);
}

int PtzImage::LoadFromBytes(std::span<const std::uint8_t> bytes, PtzLoadError& why) {
    // A longer span loads only its first kPtzImageSize bytes, a shorter one overwrites its own
    // length and fails.
    const std::size_t n = std::min(bytes.size(), bytes_.size());
    if (n > 0) std::memcpy(bytes_.data(), bytes.data(), n);
    why = WholeImageRead(n);
    return why == PtzLoadError::kNone ? 1 : 0;
}

}  // namespace imgdl
