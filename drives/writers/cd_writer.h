// CCDWriter: the writer interface every CD-R/RW drive class implements, operation by
// operation in a fixed order (Track-At-Once operations 1-22, Disc-At-Once operations 23-32,
// the mode sense and disc status of 33-34 and the cue sheet values of 35-37). Like every
// drive object it leaves its outcome in the unit status; operations that answer a value
// (type checks, flags, gaps, forms) return that value instead.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "devices/drive_object.h"
#include "cdformat/sector_encoder.h"
#include "devices/track_entry.h"
#include "drives/writers/cue_list.h"

namespace vantrel::devices {
class CSCSIUnit;
}

namespace vantrel::drives {

using devices::CDriveObject;
using devices::CTrackEntry;

class CCDDrive;

// Drive-level status values of the writers.
namespace writer_status {
inline constexpr int kSpeedNotSupported = 1500;      // speed still set to the drive's default
inline constexpr int kCatalogueNotSupported = 1501;
inline constexpr int kNotSupported = 1503;           // every Disc-At-Once operation of a TAO-only class
inline constexpr int kIsrcNotSupported = 1504;
inline constexpr int kBufferUnderrun = 1505;
inline constexpr int kInvalidValue = 1506;           // a catalogue number or ISRC that does not fit its field
inline constexpr int kDataTrackAfterAudio = 1507;
inline constexpr int kDataModesDiffer = 1508;
inline constexpr int kTrackTooShort = 1509;
}  // namespace writer_status

// Bits of operation 8.
namespace writer_caps {
inline constexpr int kTrackAtOnce = 1;
inline constexpr int kDiscAtOnce = 2;
}  // namespace writer_caps

// Write modes of operation 7.
namespace write_mode {
inline constexpr int kTrackAtOnce = 0;
inline constexpr int kDiscAtOnce = 1;
}  // namespace write_mode

class CCDWriter : public CDriveObject {
public:
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    explicit CCDWriter(devices::CSCSIUnit& unit);
    ~CCDWriter() override;

    // --- Track-At-Once and common operations ---

    // 1: free blocks of the disc (after the last track).
    virtual int FreeBlocks(std::int32_t& blocks) = 0;
    // 2: next writable address for a track of this type; -150 (no writable track) reads 0.
    virtual int NextWritableAddress(std::int32_t& lba, int track_type) = 0;
    // 3: 1 when Track-At-Once can write the type, else 0.
    virtual int CanWriteTrackType(int track_type) = 0;
    // 4: write speed factor (0 = fastest). Status 1500 when the factor had to be replaced.
    virtual int SetWriteSpeed(int factor) = 0;
    // 5: test-write (no laser) mode on or off.
    virtual int SetSimulation(bool simulate) = 0;
    // 6: eject and load the disc again.
    virtual int ReloadDisc() = 0;
    // 7: audio byte order the drive wants for a write mode: 0 least significant byte first.
    virtual int AudioByteOrder(int mode) = 0;
    // 8: writer_caps bits.
    virtual int CapabilityFlags() = 0;
    // 9: the factor the drive will use for a requested one (0 asks for the fastest); 0 when
    // the request cannot be met.
    virtual int SpeedFactorFor(int requested) = 0;
    // 10: 1 when the disc in the drive is erasable.
    virtual int IsDiscErasable() = 0;
    // 11: writes count sectors (length bytes) of a track type at an LBA. Loss of streaming
    // becomes status 1505.
    virtual int WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t lba,
                             std::uint32_t length, int track_type) = 0;
    // 12: 0 when the drive accepts the track layout, else 1507, 1508 or 1509.
    virtual int CheckTrackLayout(int disc_type, int flags, const std::vector<CTrackEntry>& tracks) = 0;
    // 13: table-of-contents type (0 CD-DA/CD-ROM, 1 and 2 XA, 3 CD-I, 4 CD-ROM) and the
    // multisession value (2 = the session is closed with a next session allowed).
    virtual int SetSessionParameters(int toc_type, int multisession) = 0;
    // 14: prepares the drive for a track. Writers that learn the track's start here set
    // start_lba and the entry's track number; others leave them.
    virtual int BeginTrack(CTrackEntry& track, int block_size_code, std::int32_t& start_lba,
                           bool pre_emphasis) = 0;
    // 15
    virtual int CloseTrack(const CTrackEntry& track) = 0;
    // 16
    virtual int CloseSession(int toc_type, int multisession) = 0;
    // 17: closes the disc for writer classes that do it apart from the session.
    virtual int Finalize() = 0;
    // 18: catalogue number (13 digits of "%04.4ld%09.9ld": high part, then low part) or none.
    // Status 1501 when the drive has no catalogue number, 1506 when the value does not fit.
    virtual int SetCatalogueNumber(bool present, std::int32_t low, std::int32_t high) = 0;
    // 19
    virtual int Flush() = 0;
    // 20: sectors of gap before a track, from the types of the previous track and this one.
    virtual int GapBefore(int previous_type, int type) = 0;
    // 21: sectors a session costs besides its tracks (first session or a later one).
    virtual int SessionOverhead(bool first_session) = 0;
    // 22: readies a chunk for operation 11 (scrambling, packing); length may change.
    virtual int PrepareSectors(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& length,
                               int track_type) = 0;

    // The ISRC of the next Track-At-Once track, written with its track parameters at operation
    // 14 (null: none). Status 1504 when the drive cannot record one.
    virtual int SetTrackIsrc(const std::array<char, 12>* isrc);

    // --- Disc-At-Once operations; a class without Disc-At-Once answers status 1503 ---

    // 23: writes sectors during a Disc-At-Once pass.
    virtual int WriteDaoSectors(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba,
                                std::uint32_t length, int track_type);
    // 24: readies host-made lead-in generation (build: 1 from the lead-in source).
    virtual int PrepareLeadGeneration(int toc_type, const CueList& cues, const CatalogueNumber& catalogue,
                                      bool build);
    // 25: write parameters and the layout sent ahead of the pass. Status 1504 or 1501 when
    // the ISRCs or the catalogue number could not be recorded (the pass can go on). With
    // next_session the session is closed leaving the disc open for another one.
    virtual int BeginDiscAtOnce(int toc_type, const CueList& cues, const CatalogueNumber& catalogue, bool next_session);
    // 26
    virtual int FinishDiscAtOnce();
    // 27: 1 when Disc-At-Once can write the type.
    virtual int CanDaoWriteTrackType(int type);
    // 28: fills or encodes count sectors in place; the buffer has room for count * 2352 bytes.
    virtual int EncodeSectors(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, int type,
                              bool lead_in);
    // 29: 1 when ECC/EDC must be supplied by software.
    virtual int SoftwareEcc();
    // 30, 31: sectors the host must send for the lead-in and lead-out (0: the drive makes them).
    virtual int LeadInSize(std::int32_t& sectors);
    virtual int LeadOutSize(std::int32_t& sectors);
    // 32
    virtual int FlushAfterUnderrun();
    // Bytes of one block of the Disc-At-Once pass for a writer that turns every sector into
    // blocks of its own (2368 for raw sectors with P-Q subchannel); 0 for writers that take
    // the chunk's sectors as they are.
    virtual std::uint32_t DaoBlockBytes() { return 0; }
    // Operation 28 on a buffer of `capacity` bytes: a writer of its own blocks needs room for
    // count * DaoBlockBytes() (status 1506 otherwise; its operation 28 proper, whose callers
    // give room for 2352 bytes a sector only, refuses). Others run operation 28.
    virtual int EncodeDaoBlocks(std::uint8_t* buffer, std::size_t capacity, std::uint32_t count, std::int32_t lba,
                                int type, bool lead_in);

    // --- Drive information ---

    // 33: the buffer size in kilobytes (cached until a refresh is asked), and the unit's mode
    // sense (the page starts at byte 12 of a buffer of length + 12 bytes).
    virtual int BufferSize(bool refresh, int& kilobytes);
    virtual int ModeSense(std::uint8_t* buffer, std::uint32_t length, int page, int page_control);
    // 34: reads the disc status (erasable flag); status 1503 where the class has no such step.
    virtual int ReadDiscStatus();

    // 35-37: cue sheet values.
    virtual int ControlNibble(int type, bool pre_emphasis, bool four_channel);
    virtual int DataForm(int type);
    virtual int LeadDataForm(int type);

    devices::CSCSIUnit& Unit() { return unit_; }
    cdformat::CSectorEncoder& Encoder() { return encoder_; }

    // Tests replace the sleeps of the drive waits.
    void SetSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

protected:
    // Ends an operation with a status of ours (and returns it).
    int Fail(int status);
    int Succeed();
    // True when the last command failed with check condition, valid sense and this ASC/ASCQ.
    bool FailedWith(int asc_ascq);
    // True when the last command failed with check condition, valid sense and this ASC.
    bool FailedWithAsc(int asc);
    void Sleep(std::chrono::milliseconds duration);

    // The reader bound to the same unit (operations 2 and 6 of the reader), or null.
    CCDDrive* BoundReader();

    devices::CSCSIUnit& unit_;
    cdformat::CSectorEncoder encoder_;

private:
    Sleeper sleeper_;
};

// The writer a unit has bound (a CCDRUnit opened on a recorder), or null with the unit's
// status set to 5 when it has none.
CCDWriter* BoundWriter(devices::CSCSIUnit& unit);

}  // namespace vantrel::drives
