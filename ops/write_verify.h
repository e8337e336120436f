// Verify after writing. While the pump hands a track's buffers to the drive, each sector's
// user data is kept as a 64-bit fingerprint (audio: all of its samples, in the order the disc
// holds them); after the write every track is read back from the disc and its sectors are
// compared with those fingerprints, so that one changed sample or byte marks its sector.
// Each track that differs is named with its first differing sector, a summary line follows,
// and any difference (or a sector that cannot be read back) fails the write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ops/write_records.h"

namespace vantrel::engine {

class COpWindowLink;
class CWriteRecorder;

namespace verify_texts {
inline constexpr const char* kBar = "Verify:";
inline constexpr const char* kVerifyingTrack = "Verifying track";
inline constexpr const char* kVerifyingCopy = "Verifying copy";
}  // namespace verify_texts

// The fingerprint of one block's user data: the whole block of an audio track and of a
// cooked data track, the user data of a raw one (Mode 1: 2048 bytes after the header; Mode 2:
// 2336; XA: the subheader and the data of the form it names). `swap_samples` takes 16-bit
// samples the other way round first (a writer that wants them most significant byte first).
uint64_t SectorFingerprint(const uint8_t* block, int32_t track_type, int32_t block_size, bool swap_samples = false);

// What one attempt of a write handed to the drive, track by track in the pump's list.
class CSentSectors {
public:
    struct Track {
        int32_t trackType = 0;
        int32_t blockSize = 0;
        int64_t length = 0;          // sectors the track takes on the disc
        bool kept = false;           // lead-in and lead-out are the drive's business, not kept
        std::vector<uint64_t> sums;  // one fingerprint per sector handed over
    };

    // `audio_byte_order` is the writer's (1: samples most significant byte first).
    CSentSectors(const std::vector<std::shared_ptr<CTrackDescriptor>>& tracks, int audio_byte_order);
    // Whole blocks of track `track` on their way to the drive.
    void Add(size_t track, const uint8_t* data, size_t length);
    const std::vector<Track>& Tracks() const { return tracks_; }

private:
    std::vector<Track> tracks_;
    int audio_byte_order_ = 0;
};

// Where the verify shows itself in the write's window.
struct VerifyView {
    COpWindowLink* link = nullptr;
    int bar = 3;
    int operationLine = 3;
    std::string abortText;
};

// Reads back every track `sent` kept and compares it. Disc-At-Once tracks lie one after the
// other from the first track's gap (150 sectors before LBA 0; the gap itself is not read);
// Track-At-Once tracks are the disc's last tracks. kOpSuccess when everything matches,
// kOpAborted on the user's abort, else kOpFailure with the differences shown.
int VerifyWrittenDisc(const CSentSectors& sent, CWriteRecorder& recorder, bool dao, const VerifyView& view);

}  // namespace vantrel::engine
