// A byte stream over one audio track of a disc in a drive: 2352 bytes per sector, read in
// commands of up to 25 sectors straight into the caller's buffer. It never reads past the
// track's last sector.
#pragma once

#include <vector>

#include "audio/audio_stream.h"
#include "audio/cd_audio_drive.h"

namespace vantrel::audio {

class CCDTrackStream : public CAudioStream {
public:
    static constexpr uint32_t kSectorsPerCommand = 25;

    CCDTrackStream(std::shared_ptr<CCDAudioDrive> drive, const CCDTrackInfo& track)
        : drive_(std::move(drive)), track_(track) {}
    ~CCDTrackStream() override;
    CCDTrackStream(const CCDTrackStream&) = delete;
    CCDTrackStream& operator=(const CCDTrackStream&) = delete;

    void Open(int mode) override;
    std::unique_ptr<CAudioStream> Duplicate() const override;
    std::unique_ptr<CAudioStream> OpenCompanion(const std::string& suffix) const override;
    void Close() override;
    void Read(void* buffer, size_t bytes) override;
    void Write(const void* buffer, size_t bytes) override;
    void Seek(int64_t offset, int origin) override;
    int64_t GetLength() override;
    int64_t GetPosition() override;
    std::string GetName() const override { return {}; }

    int AudioByteOrder() const { return drive_ ? drive_->AudioByteOrder() : 0; }
    int64_t Size() const { return static_cast<int64_t>(track_.length_sectors) * kCDAudioSectorBytes; }

private:
    bool ReadSectors(uint8_t* to, int64_t first_sector, uint32_t count);

    std::shared_ptr<CCDAudioDrive> drive_;
    CCDTrackInfo track_;
    bool open_ = false;
    bool prepared_ = false;
    int64_t position_ = 0;
    std::vector<uint8_t> sector_;
};

}  // namespace vantrel::audio
