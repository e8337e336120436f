// What the writing operation needs from the recorder it writes on: opening and checking the
// unit, the disc's state, speeds, reload and eject, and the drive-level write sequence that
// the writer worker runs (Track-At-Once or Disc-At-Once). The unit recorder answers through
// the unit's writer; tests put a scripted recorder in its place.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/scsi_address.h"
#include "ops/track_producer.h"
#include "ops/write_records.h"

namespace vantrel::engine {

class CCDRJob;
class COpWindowLink;

// Disc state as READ DISC INFORMATION reports it.
enum class RecorderDisc { kNone, kBlank, kAppendable, kComplete };

// What the recorder left off the disc although the layout had it: the drive cannot record
// it and the write went on without it. Set on the writer's thread, read after it ends.
struct WriteOmissions {
    std::atomic<bool> catalogue{false};
    std::atomic<bool> isrc{false};
    bool Any() const { return catalogue || isrc; }
};

// Everything a write sequence needs, fixed for one attempt.
struct WriteSequenceSetup {
    CCDRJob* job = nullptr;
    std::vector<std::shared_ptr<CTrackDescriptor>> tracks;  // DAO: with lead-in and lead-out
    std::vector<std::shared_ptr<CLayoutItem>> items;        // DAO only
    bool dao = false;
    bool simulate = false;
    int speed = 0;
    int tocType = 0;
    int finalizeType = 2;
    bool hasCatalog = false;
    int64_t catalogLow = 0;   // 9 digits
    int64_t catalogHigh = 0;  // 4 digits
    int64_t totalBytes = 0;
    COpWindowLink* link = nullptr;
    WriteOmissions* omissions = nullptr;  // told what the drive left off; none when null
    int operationLine = 3;
    int writeLine = 2;
    int progressBar = 1;
};

// A track of the disc in the recorder, as its table of contents gives it.
struct RecorderTrack {
    int32_t number = 0;
    int32_t start = 0;
};

// One buffer on its way from the pump to the drive.
struct PumpChunk {
    uint8_t* data = nullptr;
    size_t length = 0;     // whole sectors of the track's block size
    size_t capacity = 0;   // the buffer's size (room for encoding in place)
    size_t track = 0;      // index into the setup's track list
    void* tag = nullptr;
};

// The writer worker's side of the pump: the buffers in write order.
class CChunkFeed {
public:
    virtual ~CChunkFeed() = default;
    // The next buffer. With track >= 0 only a buffer of that track: false after its last one.
    // With track -1 any buffer. False also at the end of the data or on an abort.
    virtual bool Next(int track, PumpChunk& chunk) = 0;
    // The buffer is written; it goes back to the pump.
    virtual void Release(PumpChunk& chunk) = 0;
    virtual bool Aborted() = 0;
};

// One write of a track list, run on the writer worker. Statuses: kOpSuccess, the writers'
// buffer under-run status, kOpAborted, anything else a failure already reported on the window.
class CWriteSequence {
public:
    virtual ~CWriteSequence() = default;
    virtual int Run(CChunkFeed& feed) = 0;
};

class CWriteRecorder {
public:
    enum OpenResult : int { kOpened = 0, kCannotOpen = 1, kNotWriter = 2, kNotSupported = 3 };

    virtual ~CWriteRecorder() = default;
    virtual int Open(const devices::CSCSIAddress& address) = 0;
    virtual void Close() = 0;
    // Bit 0 Track-At-Once, bit 1 Disc-At-Once.
    virtual int CapabilityFlags() = 0;
    virtual bool TestUnitReady() = 0;
    virtual RecorderDisc DiscState() = 0;
    // Sectors from where the next track begins to the end of the disc's writable area: all a
    // blank disc holds, or what an appendable disc has left for another session; -1 when
    // there is no writable disc or the unit cannot tell.
    virtual int64_t WritableCapacity() { return -1; }
    // True when the recorder needs time to settle after a write before it is used again (a
    // real drive); an emulated one is ready at once.
    virtual bool NeedsSettleTime() { return true; }
    // Where the next track of the disc would start; false when the drive cannot tell.
    virtual bool NextWritableAddress(int32_t& /*lba*/) { return false; }
    // The start of the disc's last session, with the drive made ready to read its 2048-byte
    // sectors; false when the drive cannot tell.
    virtual bool LastSessionStart(int32_t& /*lba*/) { return false; }
    // Reads `count` 2048-byte sectors of the disc at `lba` in one command.
    virtual bool ReadDataSectors(uint8_t* /*buffer*/, uint32_t /*count*/, int32_t /*lba*/) { return false; }
    // After a write, for reading it back: the disc's tracks; false when the drive cannot tell.
    virtual bool DiscTracks(std::vector<RecorderTrack>& /*tracks*/) { return false; }
    // A source of `range.length` sectors of the disc from `range.startSector` on, of its track
    // type in blocks of its block size (audio least significant byte first); its status lines
    // go to range.statusSink. Null when the recorder cannot read its disc.
    virtual std::unique_ptr<CTrackProducer> ReadBack(const CTrackDescriptor& /*range*/) { return nullptr; }
    // The factor the drive uses for a requested one (0 asks for its fastest); 0 when the
    // requested factor is not available.
    virtual int SpeedFactorFor(int factor) = 0;
    // Sets the write speed; 0 when the drive takes it.
    virtual int SetWriteSpeed(int factor) = 0;
    // Clears what a previous attempt left on the unit (sense, block size).
    virtual void Reset() {}
    // Eject and load: the drive forgets a simulated write.
    virtual void Reload() = 0;
    virtual void Eject() = 0;
    // Sectors of lead-in and lead-out the host must send for Disc-At-Once (0 for MMC drives).
    virtual int LeadInSize() { return 0; }
    virtual int LeadOutSize() { return 0; }
    // Readies the writer to build host-made lead-in (lead_in) or lead-out sectors for the
    // layout; 0 on success.
    virtual int PrepareLeadGeneration(const WriteSequenceSetup& /*setup*/, bool /*lead_in*/) { return 0; }
    // Builds lead-in or lead-out sectors in place (count raw sectors at lba). A writer that
    // makes blocks of its own (sector and subchannel) builds them in the pass itself, in
    // order, on the writer's thread: its sources hand over zeroed raw sectors.
    virtual int EncodeLeadSectors(uint8_t* /*buffer*/, int /*count*/, int32_t /*lba*/, int /*mode*/,
                                  bool /*lead_in*/) {
        return 0;
    }
    // Byte order of audio samples for a write mode (0 least significant byte first).
    virtual int AudioByteOrder(bool /*dao*/) { return 0; }
    // The checks before anything is written (track types, layout, capacity), on the operation
    // thread: 0, 3 when the user aborted at a question, else a failure already shown. May
    // change the setup (the finalize type).
    virtual int CheckLayout(WriteSequenceSetup& /*setup*/) { return 0; }
    virtual std::unique_ptr<CWriteSequence> CreateSequence(const WriteSequenceSetup& setup) = 0;
};

}  // namespace vantrel::engine
