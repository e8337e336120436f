// CTrackCopyOperation: copies tracks of the disc in the job's track-copy CD-ROM unit into
// files, audio tracks as WAVE files and other tracks as raw copies of their sectors. Each file
// is written beside its destination under a temporary name and moved into place when its
// track has been copied whole, so a failed track leaves no file; the tracks copied before it
// stay. A destination that exists is refused unless the caller allows replacing it.
//
//     auto entry = std::make_shared<CTrackCopyEntry>();
//     entry->track = toc_entry;                  // from the disc's table of contents
//     entry->outputPath = "/music/disc_03.wav";
//     entry->outputFormat = kTrackCopyWave;
//     job.trackCopyEntries = {entry};
//     job.trackCopyCdromUnit = address;
//     CTrackCopyOperation op;
//     op.Run(job);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devices/track_entry.h"
#include "frame/operation.h"

namespace vantrel::devices {
class CCDROMUnit;
}
namespace vantrel::drives {
class CCDReader;
}

namespace vantrel::engine {

inline constexpr int kTrackCopyWave = 3;  // audio format number of a WAVE file
inline constexpr int kTrackCopyRaw = 9;

// One track to copy and the file it goes to.
struct CTrackCopyEntry {
    devices::CTrackEntry track;
    std::string outputPath;
    int outputFormat = kTrackCopyRaw;
};

namespace track_copy_texts {
inline constexpr const char* kTitle = "Copying CD-ROM tracks...";
inline constexpr const char* kProgress = "Progress:";
inline constexpr const char* kOperation = "Operation:";
inline constexpr const char* kDestination = "Destination:";
inline constexpr const char* kCannotOpen = "Cannot open CD-ROM drive";
inline constexpr const char* kNotCdrom = "Unit is not a CD-ROM drive";
inline constexpr const char* kNotSupported = "Drive is not supported";
inline constexpr const char* kExamining = "Examining CD-ROM disc type";
inline constexpr const char* kNoDisc = "No CD-ROM disc present";
inline constexpr const char* kSpeedNotSupported = "Read speed not supported by CD-ROM drive";
inline constexpr const char* kSpeedError = "Error setting read speed";
inline constexpr const char* kCopyingTrack = "Copying track ";
inline constexpr const char* kErrorReadingDisc = "Error reading CD-ROM disc";
}  // namespace track_copy_texts

// How a whole track is read: in its own type, except that an MMC drive reads an audio track
// as whole sectors of any kind (see the definition).
devices::CTrackEntry TrackReadEntry(drives::CCDReader& reader, const devices::CTrackEntry& track);

class CTrackCopyOperation : public COperation {
public:
    explicit CTrackCopyOperation(OpWindowFactory window_factory = nullptr);
    ~CTrackCopyOperation() override;

    // Lets an existing destination file be replaced; by default it is refused.
    void SetReplaceExisting(bool replace) { replace_existing_ = replace; }

    // Buffers of a track copy: 20 of 57 344 bytes, at least 5 of them.
    static constexpr int kBuffers = 20;
    static constexpr int kMinimumBuffers = 5;
    static constexpr size_t kBufferBytes = 57344;

protected:
    WindowSetup Window(const CCDRJob& job) const override;
    int Perform(CCDRJob& job) override;

private:
    // Opens the unit, checks its kind and the disc and sets the read speed; false after a
    // failure was posted.
    bool PrepareDrive(CCDRJob& job);
    void EndTracksAtNextPregap(CCDRJob& job);
    int CopyTrack(const CCDRJob& job, const CTrackCopyEntry& entry);

    std::unique_ptr<devices::CCDROMUnit> unit_;
    bool replace_existing_ = false;
    int64_t sectors_done_ = 0;
    int64_t sectors_total_ = 0;
};

}  // namespace vantrel::engine
