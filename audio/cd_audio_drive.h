// What the audio layer needs from a CD drive to read audio tracks: the drive layer adapts
// its reader to this interface, and tests answer it with a fake drive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cdformat/sector_sizes.h"

namespace vantrel::audio {

inline constexpr uint32_t kCDAudioSectorBytes = cdformat::kRawSectorSize;
inline constexpr uint32_t kCDAudioFramesPerSector = 588;

// One track of a disc as the table of contents describes it.
struct CCDTrackInfo {
    int32_t start_lba = 0;
    uint32_t length_sectors = 0;
    bool audio = true;
};

class CCDAudioDrive {
public:
    virtual ~CCDAudioDrive() = default;
    // Opens the drive for use; 0 on success, else the drive's unit status. Streams on the
    // same drive each open and close it, so Open and Close calls nest.
    virtual int Open() = 0;
    virtual void Close() = 0;
    // Reads the table of contents and looks the track up; 0 when it exists.
    virtual int FindTrack(int track_number, CCDTrackInfo& track) = 0;
    // Prepares the drive for reading digital audio of this track; 0 on success.
    virtual int PrepareAudioRead(const CCDTrackInfo& track) = 0;
    // Reads `count` audio sectors of 2352 bytes starting at `lba` into `buffer`; 0 on success.
    virtual int ReadAudioSectors(void* buffer, uint32_t count, int32_t lba) = 0;
    // Byte order of the digital audio samples this drive delivers (0 = least significant first).
    virtual int AudioByteOrder() const = 0;
};

// Finds the drive that holds the file at `path` (a CD audio track shortcut file lives on the
// disc's own file system); none when the path is on no CD drive.
using CCDDriveLocator = std::function<std::shared_ptr<CCDAudioDrive>(const std::string& path)>;

// The locator used by the CD audio track file reader. None is installed by default, so such
// files are not recognised until the drive layer installs one. Safe to call from any thread.
void SetCDDriveLocator(CCDDriveLocator locator);
std::shared_ptr<CCDAudioDrive> LocateCDDrive(const std::string& path);

}  // namespace vantrel::audio
