// The CD track source: reads with retries and error skipping, and the buffering of a track
// into its temporary track file.
#include "ops/cd_track_producer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "cdformat/sector_sizes.h"
#include "devices/cd_units.h"
#include "devices/track_entry.h"
#include "drives/readers/cd_reader.h"
#include "drives/sense.h"
#include "drives/track_types.h"
#include "ops/track_copy_operation.h"

namespace vantrel::engine {

namespace {

// Further tries of a failed audio read before it counts as failed.
constexpr int kAudioRetries = 3;
// Where an XA sector's subheader begins: after the sync pattern and the header.
constexpr int32_t kXaSubheaderAt = 16;

// Reads one track's sectors through a CD-ROM unit that it either borrows or owns. position_ counts
// the sectors handed out so far. After the first reported failure, every later Fill returns -1
// without reading.
class CCdTrackProducer : public CTrackProducer {
public:
    // Builds a track entry from the descriptor and asks the drive to prepare reading it. ready_
    // stays false when the unit's reader is not a CCDReader or the preparation fails, and every
    // Fill that has sectors to read then fails. block_ is kept at 1 or more because Fill divides
    // by it. Only tracks whose data form is 0 get the audio retries.
    CCdTrackProducer(const CTrackDescriptor& track, devices::CCDROMUnit& unit, bool skip,
                     std::function<void(const std::string&)> status,
                     std::unique_ptr<devices::CCDROMUnit> owned = nullptr)
        : owned_(std::move(owned)), unit_(unit), start_(static_cast<int32_t>(track.startSector)), length_(track.length),
          block_(std::max(1, track.blockSize)), audio_(drives::TrackTypeDataForm(track.trackType) == 0),
          skip_(skip), status_(std::move(status)) {
        devices::CTrackEntry entry;
        entry.track_number = track.trackNumber;
        entry.track_type = track.trackType;
        entry.start_lba = start_;
        entry.length = static_cast<int32_t>(track.length);
        entry.sector_size = block_;
        auto* reader = dynamic_cast<drives::CCDReader*>(unit_.Reader());
        ready_ = reader != nullptr && unit_.DrivePrepareTrackRead(TrackReadEntry(*reader, entry)) == 0;
        // A drive that reads an XA track's sectors whole hands them on from their subheader.
        if (reader != nullptr) read_block_ = reader->ReadBlockBytes(TrackReadEntry(*reader, entry).track_type);
        // Whole-sector reading is kept only when the drive delivers raw sectors and block_ fits
        // after the 16-byte subheader offset. In every other case, reads go straight into the
        // caller's buffer at block_ bytes per sector.
        if (read_block_ != static_cast<int32_t>(cdformat::kRawSectorSize) || block_ > read_block_ - kXaSubheaderAt) read_block_ = block_;
    }
    // Only a unit this producer owns is closed here; a borrowed unit stays open for its caller.
    ~CCdTrackProducer() override {
        if (owned_) owned_->Close();
    }

    // The buffer is zeroed first, so any tail shorter than a sector and any sectors past the end
    // of the track stay zero. For example, with length_ 100, position_ 90 and room for 26 sectors,
    // count is 10, the last 16 sectors are zeros, and position_ becomes 100. Success always
    // reports the full length.
    int64_t Fill(uint8_t* data, size_t length) override {
        if (fatal_) return -1;  // requests still queued after the failure, already reported
        const int64_t wanted = static_cast<int64_t>(length) / block_;
        const int64_t count = std::clamp<int64_t>(length_ - position_, 0, wanted);
        std::memset(data, 0, length);
        if (count > 0 && (!ready_ || !ReadRange(data, position_, count))) {
            // The drive's failure report is taken before the lines are posted. The lines then go
            // out in a fixed order: the reading error, the sense message if there is one, and the
            // error line.
            if (status_) {
                // The line of the failure, then what the drive said about it.
                const drives::DriveFailureReport report = drives::DescribeDriveFailure(unit_);
                status_(copy_texts::kErrorReadingCd);
                if (!report.sense.message.empty()) status_(std::string(report.sense.message));
                status_(report.error_line);
            }
            failed_after_ = 0;
            fatal_ = true;
            return -1;
        }
        position_ += count;
        return static_cast<int64_t>(length);
    }

    // Counted by ReadRange and read back through SkippedSectors.
    int64_t skipped = 0;

private:
    // The sector first + start_ is read. When whole sectors are read, whole_ is reused between
    // calls and only grows. Each sector's block_ bytes are cut from it at the subheader offset.
    bool Read(uint8_t* data, int64_t first, int64_t count) {
        const auto lba = start_ + static_cast<int32_t>(first);
        if (read_block_ == block_) return unit_.DriveReadSectors(data, static_cast<uint32_t>(count), lba) == 0;
        whole_.resize(static_cast<size_t>(count * read_block_));
        if (unit_.DriveReadSectors(whole_.data(), static_cast<uint32_t>(count), lba) != 0) return false;
        for (int64_t i = 0; i < count; ++i)
            std::memcpy(data + i * block_, whole_.data() + i * read_block_ + kXaSubheaderAt, static_cast<size_t>(block_));
        return true;
    }

    // A data track gets a single try, while an audio track gets up to three more. With skipping
    // on, each sector of the range then gets one more try of its own. An unreadable sector becomes
    // zeros, is counted, and is named by its absolute LBA. A skipping range therefore always
    // succeeds.
    bool ReadRange(uint8_t* data, int64_t first, int64_t count) {
        if (Read(data, first, count)) return true;
        for (int retry = 0; audio_ && retry < kAudioRetries; ++retry)
            if (Read(data, first, count)) return true;
        if (!skip_) return false;
        for (int64_t i = 0; i < count; ++i) {
            uint8_t* sector = data + i * block_;
            if (Read(sector, first + i, 1)) continue;
            std::memset(sector, 0, static_cast<size_t>(block_));
            ++skipped;
            char text[64];
            std::snprintf(text, sizeof text, "%s %ld", copy_texts::kSkippingReadError,
                          static_cast<long>(start_ + first + i));
            if (status_) status_(text);
        }
        // Clears the status that the failed reads left on the unit before the range is reported as
        // read.
        unit_.SetStatus(0);
        return true;
    }

    std::unique_ptr<devices::CCDROMUnit> owned_;
    devices::CCDROMUnit& unit_;
    bool ready_ = false;
    int32_t start_;
    int64_t length_;
    int32_t block_;
    int32_t read_block_ = block_;  // bytes a read delivers for each sector
    std::vector<uint8_t> whole_;   // whole sectors before they are cut to block_
    bool audio_;
    bool skip_;
    std::function<void(const std::string&)> status_;
    int64_t position_ = 0;
};

}  // namespace

// Only the reading fields are set here. skipReadErrors and statusSink keep their defaults.
CTrackDescriptor CdTrackDescriptor(const devices::CTrackEntry& track, const devices::CSCSIAddress& unit,
                                   int block_size) {
    CTrackDescriptor descriptor;
    descriptor.sourceKind = kSourceKindCdTrack;
    descriptor.trackNumber = track.track_number;
    descriptor.trackType = track.track_type;
    descriptor.startSector = track.start_lba;
    descriptor.length = track.length;
    descriptor.blockSize = block_size;
    descriptor.unit = unit;
    return descriptor;
}

std::unique_ptr<CTrackProducer> CreateCdTrackProducer(const CTrackDescriptor& track, devices::CCDROMUnit& unit,
                                                      bool skip_read_errors,
                                                      std::function<void(const std::string&)> status) {
    return std::make_unique<CCdTrackProducer>(track, unit, skip_read_errors, std::move(status));
}

// The reference is taken before the pointer is moved into the producer. The unit must not be null.
std::unique_ptr<CTrackProducer> CreateCdTrackProducer(const CTrackDescriptor& track,
                                                      std::unique_ptr<devices::CCDROMUnit> unit) {
    devices::CCDROMUnit& ref = *unit;
    return std::make_unique<CCdTrackProducer>(track, ref, track.skipReadErrors, track.statusSink, std::move(unit));
}

// A fresh unit is opened at the descriptor's address. The producer built on it owns it.
std::unique_ptr<CTrackProducer> CreateCdTrackProducer(const CTrackDescriptor& track, std::string& error) {
    auto unit = std::make_unique<devices::CCDROMUnit>();
    if (!unit->OpenByAddress(track.unit)) {
        error = copy_texts::kCannotOpenCdrom;
        return nullptr;
    }
    return CreateCdTrackProducer(track, std::move(unit));
}

// Producers of any other kind report 0.
int64_t SkippedSectors(const CTrackProducer& producer) {
    const auto* cd = dynamic_cast<const CCdTrackProducer*>(&producer);
    return cd != nullptr ? cd->skipped : 0;
}

// The image's extension is dropped and the track number is appended with at least two digits. For
// example, "disc.img" with track 3 gives "disc_03.raw", and track 123 gives "disc_123.raw".
std::filesystem::path TemporaryTrackPath(const std::filesystem::path& image_path, long number) {
    std::filesystem::path base = image_path;
    base.replace_extension();
    // "%02.2ld" of the design: the precision alone already gives two digits at least.
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_%.2ld.raw", number);
    return base.string() + suffix;
}

// The track is read in chunks of 26 sectors, and the last chunk holds what is left. A track of 60
// sectors goes as 26, 26 and 8. The first failure ends the loop. A track of length 0 leaves an
// empty file and returns true.
bool BufferTrackToFile(CTrackProducer& producer, const CTrackDescriptor& track, const std::filesystem::path& path,
                       std::string& error) {
    constexpr int64_t kSectorsPerRead = 26;
    const int64_t block = std::max(1, track.blockSize);
    std::vector<uint8_t> buffer(static_cast<size_t>(kSectorsPerRead * block));
    bool ok = true;
    {
        // The stream lives only inside this block, so the file is closed before it may be removed
        // below.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot create the track file " + path.string();
            return false;
        }
        for (int64_t done = 0; ok && done < track.length; done += kSectorsPerRead) {
            const int64_t n = std::min(kSectorsPerRead, track.length - done);
            const size_t bytes = static_cast<size_t>(n * block);
            if (producer.Fill(buffer.data(), bytes) < 0) {
                error = copy_texts::kErrorReadingCd;
                ok = false;
            } else if (!out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(bytes))) {
                error = "cannot write the track file " + path.string();
                ok = false;
            }
        }
        if (ok && !out.flush()) {
            error = "cannot write the track file " + path.string();
            ok = false;
        }
    }
    // On failure the partial file is removed. Errors from the removal are swallowed through the
    // error code.
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return ok;
}

}  // namespace vantrel::engine
