// A byte stream over one audio track of a disc in a drive.
#include "audio/cd_track_stream.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vantrel::audio {

namespace {
// A function-local static is built on first use, so the lock and the locator exist before any
// caller touches them, whatever the order in which other static objects are initialised.
std::mutex& LocatorLock() {
    static std::mutex lock;
    return lock;
}
CCDDriveLocator& Locator() {
    static CCDDriveLocator locator;
    return locator;
}
}  // namespace

// Installing replaces any earlier locator; installing an empty one makes LocateCDDrive return none
// again.
void SetCDDriveLocator(CCDDriveLocator locator) {
    std::lock_guard<std::mutex> hold(LocatorLock());
    Locator() = std::move(locator);
}

// The locator is copied under the lock and called after releasing it, so a slow drive lookup never
// blocks SetCDDriveLocator, and a locator that itself installs a locator cannot deadlock.
std::shared_ptr<CCDAudioDrive> LocateCDDrive(const std::string& path) {
    CCDDriveLocator locator;
    {
        std::lock_guard<std::mutex> hold(LocatorLock());
        locator = Locator();
    }
    return locator ? locator(path) : nullptr;
}

CCDTrackStream::~CCDTrackStream() { Close(); }

void CCDTrackStream::Open(int mode) {
    // Closing first releases the drive Open of an earlier open, keeping the drive's nested Open
    // and Close calls balanced.
    Close();
    // Only mode 0 (reading) is accepted, because a disc track cannot be written.
    if (mode != 0 || !drive_ || drive_->Open() != 0) {
        error = kStreamOpenFailed;
        return;
    }
    open_ = true;
    // Cleared so that PrepareAudioRead runs again on the first Read after each open.
    prepared_ = false;
    position_ = 0;
    error = kStreamOk;
}

std::unique_ptr<CAudioStream> CCDTrackStream::Duplicate() const {
    return std::make_unique<CCDTrackStream>(drive_, track_);
}

// A disc track has no companion files, so none is ever returned.
std::unique_ptr<CAudioStream> CCDTrackStream::OpenCompanion(const std::string&) const {
    return nullptr;
}

void CCDTrackStream::Close() {
    // The drive is closed only when this stream's Open succeeded, matching exactly one drive Open.
    if (open_ && drive_) drive_->Close();
    open_ = false;
    prepared_ = false;
    position_ = 0;
    sector_.clear();
    sector_.shrink_to_fit();
    error = kStreamOk;
}

bool CCDTrackStream::ReadSectors(uint8_t* to, int64_t first_sector, uint32_t count) {
    // The caller never asks beyond the track; checked again here because a read past the
    // last sector would deliver the next track's (or the lead-out's) audio as this one's.
    if (first_sector < 0 || first_sector + count > track_.length_sectors) return false;
    const int64_t lba = track_.start_lba + first_sector;
    // The sum of a 32-bit start and a sector index can leave the int32 range, so it is checked
    // before narrowing.
    if (lba > INT32_MAX || lba < INT32_MIN) return false;
    return drive_->ReadAudioSectors(to, count, static_cast<int32_t>(lba)) == 0;
}

// Failure is preset, so every early return leaves kStreamFailed. On a failure partway through,
// position_ already counts the bytes copied so far.
void CCDTrackStream::Read(void* buffer, size_t bytes) {
    error = kStreamFailed;
    if (!open_) return;
    if (!prepared_) {
        if (drive_->PrepareAudioRead(track_) != 0) return;
        prepared_ = true;
    }
    const int64_t size = Size();
    // Only what lies inside the track is read; the part of a request past its end fails.
    const int64_t available = position_ < size ? size - position_ : 0;
    const bool whole = static_cast<uint64_t>(available) >= bytes;
    int64_t remaining = whole ? static_cast<int64_t>(bytes) : available;
    auto* out = static_cast<uint8_t*>(buffer);
    constexpr int64_t kSector = kCDAudioSectorBytes;

    // A start inside a sector, or at the track's first byte, goes through sector_, copied from
    // offset to that sector's end. Example: position 1000 and 5000 bytes copies 1352 here, one
    // whole sector in the loop, then 1296 in the tail.
    if (remaining > 0 && (position_ == 0 || position_ % kSector != 0)) {
        if (sector_.size() != kSector) sector_.assign(kSector, 0);
        const int64_t offset = position_ % kSector;
        if (!ReadSectors(sector_.data(), position_ / kSector, 1)) return;
        const int64_t n = std::min(remaining, kSector - offset);
        std::memcpy(out, sector_.data() + offset, static_cast<size_t>(n));
        out += n;
        position_ += n;
        remaining -= n;
    }
    while (remaining >= kSector) {
        // Whole sectors are read straight into the caller's buffer, at most 25 per command; 60
        // sectors take commands of 25, 25 and 10.
        const auto count =
            static_cast<uint32_t>(std::min<int64_t>(remaining / kSector, kSectorsPerCommand));
        if (!ReadSectors(out, position_ / kSector, count)) return;
        out += count * kSector;
        position_ += count * kSector;
        remaining -= count * kSector;
    }
    if (remaining > 0) {
        // The tail of under one sector is read through sector_ and copied from its start.
        if (sector_.size() != kSector) sector_.assign(kSector, 0);
        if (!ReadSectors(sector_.data(), position_ / kSector, 1)) return;
        std::memcpy(out, sector_.data(), static_cast<size_t>(remaining));
        position_ += remaining;
    }
    // A request that ran past the track's end still delivers the bytes inside the track but
    // reports failure.
    error = whole ? kStreamOk : kStreamFailed;
}

void CCDTrackStream::Write(const void*, size_t) { error = kStreamFailed; }

void CCDTrackStream::Seek(int64_t offset, int origin) {
    const int64_t size = Size();
    int64_t target = 0;
    if (origin == kSeekStart) {
        target = offset;
    } else if (origin == kSeekCurrent) {
        if (__builtin_add_overflow(position_, offset, &target)) target = -1;
    } else if (origin == kSeekEnd) {
        if (__builtin_sub_overflow(size, offset, &target)) target = -1;
    } else {
        error = kStreamFailed;
        return;
    }
    // A target at or past the end fails, as does any seek on a closed stream, so position_ stays
    // inside the track.
    if (!open_ || target < 0 || target >= size) {
        error = kStreamFailed;
        return;
    }
    position_ = target;
    error = kStreamOk;
}

int64_t CCDTrackStream::GetLength() {
    error = kStreamOk;
    return Size();
}

int64_t CCDTrackStream::GetPosition() {
    error = kStreamOk;
    return position_;
}

}  // namespace vantrel::audio
