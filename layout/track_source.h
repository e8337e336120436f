// Sources and disc tracks of the track-level layouts (audio and advanced CDs).
// A source (CTrack) is a stretch of sectors taken from a file, blank space or a SCSI
// image; the sources lie end to end on the disc. For Disc-At-Once the same sectors are
// divided into disc tracks (CDiscTrack) and their indices.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cdformat/sector_sizes.h"

namespace vantrel::layout {

// Sectors per second of CD time; every length here is in sectors.
inline constexpr int32_t kSectorsPerSecond = 75;
inline constexpr int32_t kMinimumTrackSectors = 300;  // 4 seconds
inline constexpr int32_t kMinimumIndexSectors = 150;  // 2 seconds
inline constexpr int32_t kPregapSectors = 150;
inline constexpr int32_t kMaximumTracks = 99;
inline constexpr int32_t kAudioSectorBytes = cdformat::kRawSectorSize;

enum SourceType : int32_t {
    kSourceAudioFile = 0,
    kSourceBlankSpace = 1,
    kSourceDataFile = 2,
    kSourceScsiImage = 3,
};

// Bytes of one sector of a data file or SCSI image of the given track type, also the block
// size of the track descriptor written for it.
int32_t LayoutSectorSize(int32_t track_type);

// Ceiling of size / sector, with 1 for a size of 0 (an empty file still takes a sector).
int32_t SectorsFor(int64_t size, int32_t sector_size);

// "%02d:%02d:%02d" minutes, seconds, frames of a sector count.
std::string SectorTimeText(int64_t sectors);

// What opening an audio file tells about it: its parameters and how many frames it has once
// converted to 44 100 Hz. `error` is the audio source's last-error number (0 on success).
struct AudioFileProbe {
    int error = 0;
    int32_t sample_rate = 44100;
    int16_t bytes_per_sample = 2;
    int16_t channels = 2;
    int16_t byte_order = 0;
    std::string format_name;
    int64_t converted_frames = 0;
};

// The raw-audio parameters a source carries, used to answer the raw-format question.
struct RawAudioParameters {
    int32_t sample_rate = 44100;
    int16_t bytes_per_sample = 2;
    int16_t channels = 2;
    int16_t byte_order = 0;
};

// Opens a file as an audio source. The layout model does not read audio itself.
using AudioProber = std::function<AudioFileProbe(const std::string& path, const RawAudioParameters& raw)>;

class CTrack {
public:
    int32_t list_position = 0;
    int32_t type = kSourceAudioFile;
    int32_t mode = 0;  // track type
    int32_t length = 0;
    std::string name;
    int32_t reserved = 0;
    int32_t sample_rate = 44100;
    int16_t bytes_per_sample = 2;
    int16_t channels = 2;
    int16_t byte_order = 0;
    std::string format_name = "Raw CDDA audio data";

    static CTrack Blank(int32_t track_type, int32_t sectors);

    // Recomputes the length of file sources from the file; blank space and SCSI images keep
    // their stored length. Returns nullopt when the file cannot be measured.
    std::optional<int32_t> GetLengthInSectors(const AudioProber& prober) const;
    std::optional<int64_t> GetSizeInBytes(const AudioProber& prober) const;
    std::string GetDisplayName() const;
    bool Exists() const;
    RawAudioParameters RawParameters() const;
};

class CDiscTrack {
public:
    static constexpr uint32_t kFlagFourChannels = 1u << 24;
    static constexpr uint32_t kFlagPreEmphasis = 1u << 25;

    std::vector<int32_t> indices{0};  // index 0 is the pregap
    int32_t length = 0;
    int32_t list_position = 0;
    uint32_t flags = 0;
    std::string isrc;

    // A track of `sectors`; with a pregap its index 0 is 150 sectors (when the track is long
    // enough to hold it).
    static CDiscTrack Make(int32_t sectors, bool with_pregap);

    void SetLength(int32_t sectors);
    void InsertIndexAfter(size_t index, int32_t sectors);
    bool MergeIndexIntoPrevious(size_t index);
    int32_t GetIndexLength(size_t index) const;
    int32_t GetIndexStart(size_t index) const;
    size_t IndexCount() const { return indices.size(); }
};

// ISRC as typed: empty, or 12 characters once upper-cased, five of them digits or A-Z,
// then seven digits. Returns the stored form, or nullopt when invalid.
std::optional<std::string> NormalizeIsrc(const std::string& text);

}  // namespace vantrel::layout
