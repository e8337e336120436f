// CCDDrive: the base of every drive command set. A drive object works through its unit:
// it fills the unit's CDB, executes it and leaves the outcome in the unit status.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/drive_object.h"

namespace vantrel::devices {
class CSCSIUnit;
}

namespace vantrel::drives {

// Drive-level status values of the base class.
namespace drive_status {
inline constexpr int kNotReady = 1000;
inline constexpr int kUnexpectedDataMode = 1002;
inline constexpr int kBufferUnderrun = 1505;
}  // namespace drive_status

using devices::CTrackEntry;

class CCDDrive : public devices::CReaderObject {
public:
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    explicit CCDDrive(devices::CSCSIUnit& unit);
    ~CCDDrive() override;

    // 1: TEST UNIT READY retries + 1 times, sleeping 1 s after each failing attempt when
    // retries > 0. Status 1000 when the drive stays not ready.
    virtual int TestUnitReady(int retries);
    // 2: TEST UNIT READY twice, then START STOP UNIT load (true) or eject.
    virtual int LoadOrEject(bool load);
    // 3: full table of contents (MSF) into the track list, then parse and finish.
    virtual int ReadTableOfContents(TrackList& tracks, int& first_track, int& last_track, int& disc_type);
    // 4
    virtual void FreeTrackList(TrackList& tracks);
    // 5
    virtual int StartOfLastSession(std::int32_t& lba) = 0;
    // 6: READ TOC with allocation length 4.
    virtual int FirstAndLastTrack(int& first_track, int& last_track);
    // 7: can the drive read tracks of this type.
    virtual int CanReadTrackType(int type) = 0;
    // 8
    virtual int SetReadSpeed(int factor) = 0;
    // 9
    virtual int PrepareTrackRead(const CTrackEntry& track) = 0;
    // 10: READ HEADER; mode 1 or 2, anything else status 1002.
    virtual int SectorDataMode(std::int32_t lba, int& mode);
    // 11, 12
    virtual int ReadSectors(void* buffer, std::uint32_t count, std::int32_t lba) = 0;
    virtual int ReadSectorsSecondForm(void* buffer, std::uint32_t count, std::int32_t lba) = 0;
    // 13: READ CAPACITY; 0 for 0x..FFFFFF replies and negative values.
    virtual int ReadCapacity(std::int32_t& last_lba);
    // 14-16: optional operations the base refuses with status 6.
    virtual int OptionalOperation14();
    virtual int OptionalOperation15();
    virtual int OptionalOperation16();
    // 17
    virtual std::vector<std::string> FirmwareUpdateInstructions() const;
    // 18
    virtual int SectorDataModeSecondForm(std::int32_t lba, int& mode);
    // 19, 20: parse of the table of contents reply and the finishing of the list.
    virtual int ParseTableOfContents(const std::uint8_t* reply, std::size_t length, TrackList& tracks,
                                     int& first_track, int& last_track, int& disc_type) = 0;
    virtual int FinishTrackList(TrackList& tracks) = 0;

    devices::CSCSIUnit& Unit() { return unit_; }
    bool TimesInBcd() const { return times_in_bcd_; }
    void SetTimesInBcd(bool on) { times_in_bcd_ = on; }
    int CurrentReadMode() const { return read_mode_; }
    void SetCurrentReadMode(int type) { read_mode_ = type; }

    // Tests replace the one-second sleep of the retries.
    void SetSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

protected:
    // True when the last command failed with check condition, valid sense and this
    // ASC/ASCQ. A transport or adapter failure never matches, whatever its bytes.
    bool FailedWith(int asc_ascq);
    void Sleep(std::chrono::milliseconds duration);

    devices::CSCSIUnit& unit_;
    bool times_in_bcd_ = true;
    TrackList tracks_;
    int read_mode_ = 0;

private:
    Sleeper sleeper_;
};

}  // namespace vantrel::drives
