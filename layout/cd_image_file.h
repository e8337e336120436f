// CD image files (".CDI"): the description of a whole disc to be written again later, in the
// archive encoding. The magic "VANTREL_CDIMAGE100", then the disc description: write mode,
// total length, counts, description and author, creation date, the track descriptor records,
// the Disc-At-Once layout item records, the session types and the finalize type. The sectors
// are not in the file: every track names its track file, which lies beside the image.
//
// Loading reads outside bytes: every count is checked against the bytes left and every string
// against the field it had in memory (80 characters of description and author, 520 of a
// track path, 5 of an ISRC code). A stored track file name is taken relative to the image's
// own folder; an absolute name or one that climbs out with ".." is refused.
//
//     CCDImageFile file;
//     file.SetPath("/discs/copy.CDI");
//     if (file.Load() != 0) show(file.Message());
//     for (auto& t : file.Description()->tracks) open(file.TrackPath(t));
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "devices/scsi_address.h"
#include "iso/date_stamp.h"

namespace vantrel::layout {

inline constexpr const char* kCdImageMagic = "VANTREL_CDIMAGE100";
inline constexpr const char* kCdImageExtension = ".CDI";
inline constexpr const char* kCdImageFilter = "CD Image Files(*.CDI)";
// Messages of loading and saving ("%s" is the path).
inline constexpr const char* kCdImageMissingFile = "The file '%s' does not exist.";
inline constexpr const char* kCdImageInvalid = "The file '%s' is not a valid CD image file.";
inline constexpr const char* kCdImageMissingTrack = "This CD image file is missing the track source '%s'.";
inline constexpr const char* kCdImageWriteError = "Error writing the CD image file '%s'.";

// The longest texts the fixed fields hold (characters).
inline constexpr size_t kCdImageTextMax = 80;
inline constexpr size_t kCdImagePathMax = 520;
inline constexpr size_t kCdImageIsrcCodeMax = 5;
inline constexpr size_t kCdImageSessionSlots = 100;

// Source kinds whose track file the loader checks: a file on disk and an audio file.
inline constexpr int32_t kImageSourceFile = 0;
inline constexpr int32_t kImageSourceAudioFile = 5;

// One track descriptor as the file stores it.
struct CImageTrack {
    int32_t trackNumber = 0;
    int32_t trackType = 0;
    int32_t start = 0;
    int32_t length = 0;
    int32_t blockSize = 2048;
    int32_t preEmphasis = 0;
    int32_t fourChannels = 0;
    int32_t session = 1;
    int32_t gapLength = 0;
    int32_t sizeInBytes = 0;
    int32_t reserved = 0;
    int32_t sourceKind = kImageSourceFile;
    devices::CSCSIAddress unit;
    std::string sourcePath;
    bool operator==(const CImageTrack&) const = default;
};

// One Disc-At-Once layout item as the file stores it.
struct CImageLayoutItem {
    int32_t kind = 0;  // 0 track, 1 index, 2 end of track
    int32_t length = 0;
    int32_t start = 0;
    int32_t trackType = 0;
    int32_t trackNumber = 0;
    int32_t fourChannels = 0;
    int32_t preEmphasis = 0;
    int32_t hasIsrc = 0;
    std::string isrcCode;
    int32_t isrcSerial = 0;
    int32_t indexNumber = 0;
    bool operator==(const CImageLayoutItem&) const = default;
};

struct CDiscImage {
    int32_t writeMode = 0;  // 0 Track-At-Once, 1 Disc-At-Once
    int32_t totalLength = 0;
    int32_t tocTrackCount = 0;
    std::string description;
    std::string author;
    iso::CDateStamp created;  // the zone is not stored
    std::vector<CImageTrack> tracks;
    std::vector<CImageLayoutItem> items;
    std::array<int32_t, kCdImageSessionSlots> sessionTypes{};
    int32_t finalizeType = 0;
    bool operator==(const CDiscImage&) const = default;
};

// The file's bytes; false (and why in `error`) when a text does not fit its field, so that
// nothing is written that a later load would refuse.
bool EncodeCdImage(const CDiscImage& image, std::vector<uint8_t>& out, std::string& error);
// Reads the bytes of a file; none (and what was wrong in `error`) when they are no CD image.
std::unique_ptr<CDiscImage> DecodeCdImage(std::span<const uint8_t> bytes, std::string& error);
// Whether a stored track file name stays inside the image's folder: not absolute and no "..".
bool IsContainedTrackName(const std::string& name);

class CCDImageFile {
public:
    void SetPath(const std::filesystem::path& path) { path_ = path; }
    const std::filesystem::path& Path() const { return path_; }

    // Writes the file (through a staged copy renamed into place, so a failure leaves no half
    // file). 0 on success, 1 when it cannot be written (Message() says why).
    int Save();
    // Reads the file and checks that every file-backed track file can be opened. 0 on
    // success; 1 with Message() and Detail() set, and no description, on failure.
    int Load();

    // Replaces the description by a copy.
    void SetDescription(const CDiscImage& image) { image_ = std::make_unique<CDiscImage>(image); }
    const CDiscImage* Description() const { return image_.get(); }
    // Where a track's file lies: its stored name taken in the image's folder.
    std::filesystem::path TrackPath(const CImageTrack& track) const;

    const std::string& Message() const { return message_; }
    const std::string& Detail() const { return detail_; }

private:
    int Refuse(const char* format, const std::string& path, std::string detail);

    std::filesystem::path path_;
    std::unique_ptr<CDiscImage> image_;
    std::string message_;
    std::string detail_;
};

// The description's session count: distinct session numbers of its tracks.
int CountImageSessions(const CDiscImage& image);

}  // namespace vantrel::layout
