// The records a write hands from the layout (or the copy) to the writing operation: one track
// descriptor per track of the Track-At-Once or Disc-At-Once list, and the layout items that
// describe a Disc-At-Once disc (track starts, index marks and track ends).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cdformat/sector_sizes.h"
#include "devices/scsi_address.h"

namespace vantrel::audio {
class CAudioSource;
}

namespace vantrel::engine {

class CVolumeTrackSource;

// Where a track's data comes from.
enum TrackSourceKind : int32_t {
    kSourceKindFile = 0,        // a data file, an image file's track, a temporary track file
    kSourceKindScsi = 1,        // sectors of a SCSI unit (hard-drive image)
    kSourceKindIsoVolume = 2,   // an ISO 9660 volume built while writing
    kSourceKindBlank = 4,       // blank sectors
    kSourceKindAudioFile = 5,   // an audio file converted to CD audio
    kSourceKindCdTrack = 6,     // a track read from a CD
    kSourceKindLeadIn = 10,     // Disc-At-Once lead-in produced by the host
    kSourceKindLeadOut = 11,    // Disc-At-Once lead-out produced by the host
};

struct CTrackDescriptor {
    int32_t trackNumber = 0;
    int32_t sourceKind = kSourceKindBlank;
    int32_t trackType = 0;
    int32_t blockSize = cdformat::kRawSectorSize;
    int64_t length = 0;        // sectors
    int32_t pregap = 0;        // sectors
    int64_t sizeInBytes = 0;   // what the source holds (the rest of the track is zeros)
    devices::CSCSIAddress unit;
    std::string filePath;
    int64_t startSector = 0;
    // Audio files: the opened template the producer opens the file again from.
    std::shared_ptr<audio::CAudioSource> audioSource;
    // Source kind 2: the volume planned for this attempt of the write.
    std::shared_ptr<CVolumeTrackSource> volumeSource;
    bool fourChannels = false;
    bool preEmphasis = false;
    std::string isrc;  // 12 characters or empty: written with the track by a Track-At-Once write
    int32_t session = 1;
    // Source kind 6: unreadable sectors become zeros (each named on statusSink) instead of
    // failing the write.
    bool skipReadErrors = false;
    std::function<void(const std::string&)> statusSink;

    // Bytes the track takes on the disc: whole sectors of its block size.
    int64_t TrackBytes() const { return length * blockSize; }
};

enum LayoutItemKind : int32_t {
    kItemTrackStart = 0,
    kItemIndexMark = 1,
    kItemTrackEnd = 2,
    kItemLeadIn = 3,
    kItemLeadOut = 4,
};

struct CLayoutItem {
    int32_t kind = kItemTrackStart;
    int32_t start = 0;      // absolute for a track start, relative to the track for an index
    int32_t length = 0;     // sectors
    int32_t trackType = 0;
    int32_t trackNumber = 0;
    int32_t indexNumber = 0;
    bool fourChannels = false;
    bool preEmphasis = false;
    bool hasIsrc = false;
    std::string isrcCode;   // country and owner code, 5 characters
    int32_t isrcSerial = 0; // year and designation, up to 7 digits
    int32_t blockSize = cdformat::kRawSectorSize;
};

}  // namespace vantrel::engine
