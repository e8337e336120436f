// The drive-level write sequences: Track-At-Once (session parameters, speed, simulation,
// catalogue number, then per track begin, data, close; then close the session or the disc)
// and Disc-At-Once (simulation, speed, cue sheet, one pass from the first track's gap through
// the last record, finish). They run on whatever thread the caller gives them, take their data
// chunk by chunk from a feed, and report what happens as step codes: the operation that runs
// them turns the codes into its own texts and windows. The checks that come before writing
// (track types, track layout, capacity) are separate functions, because the operation asks
// the user questions between them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drives/sense.h"
#include "devices/track_entry.h"
#include "drives/writers/cd_writer.h"
#include "drives/writers/cue_list.h"

namespace vantrel::drives {

// Finalize types of a write.
namespace finalize_type {
inline constexpr int kCloseDisc = 0;         // "Close the entire disc"
inline constexpr int kLeaveSessionOpen = 1;  // "Leave this session open"
inline constexpr int kCloseSession = 2;      // "Close this session"
}  // namespace finalize_type

// One buffer of data on its way to the drive. The feed owns it; the sequence hands it back
// through ReleaseChunk once written.
struct WriteChunk {
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;    // bytes filled: whole sectors of the track's block size
    std::uint32_t capacity = 0;  // bytes the buffer holds; Disc-At-Once encodes in place up to 2352 a sector
                                 // (the writer's DaoBlockBytes for one of its own blocks)
    // Disc-At-Once: track type of the sectors in the chunk; -1 takes the current record's.
    int track_type = -1;
    // Disc-At-Once: the chunk is already in its final form (lead-in and lead-out sources
    // encode their own sectors); for a writer of its own blocks (DaoBlockBytes) the length
    // counts those blocks.
    bool prepared = false;
    void* tag = nullptr;  // the feed's own handle
};

class CWriteFeed {
public:
    virtual ~CWriteFeed() = default;
    // Track-At-Once: the next chunk of track `track_index` (0-based); false after its last one.
    // Disc-At-Once: track_index is -1 and the chunks run through the whole pass.
    // False also when the data cannot come (the user aborted, a source failed): Aborted and
    // Failed tell these apart from a plain end.
    virtual bool NextChunk(int track_index, WriteChunk& chunk) = 0;
    virtual void ReleaseChunk(WriteChunk& chunk) = 0;
    virtual bool Aborted() { return false; }
    virtual bool Failed() { return false; }
};

// Notes and progress of a sequence (no failures; those end in WriteResult).
enum class WriteNote {
    kWritingTrack,           // value: track number (TAO) or running number (DAO); total: track count
    kWritingLeadIn,
    kWritingLeadOut,
    kClosingSession,
    kClosingDisc,
    kSpeedNotSupported,      // the drive took another speed; writing goes on
    kCatalogueNotSupported,  // the catalogue number is not recorded; writing goes on
    kIsrcNotSupported,       // the ISRCs are not recorded; writing goes on
};

class CWriteObserver {
public:
    virtual ~CWriteObserver() = default;
    virtual void OnNote(WriteNote /*note*/, long /*value*/, long /*total*/) {}
    // After each chunk: bytes written so far in this pass, and the sector the write reached.
    virtual void OnProgress(std::uint64_t /*bytes_written*/, std::int32_t /*next_lba*/) {}
};

// Where a sequence ended.
enum class WriteFailure {
    kNone,
    kSessionParameters,  // setting the drive for TAO write
    kWriteSpeed,         // setting the write speed
    kSimulation,         // setting simulated write mode
    kCatalogue,          // setting the catalogue id
    kBeginTrack,         // beginning a track write
    kNextWritableAddress,
    kBufferUnderrun,     // status 1505 during a write or a close of track
    kWriteData,          // writing data to the disc
    kCloseTrack,
    kFinalize,           // closing the session or the disc (TAO), finishing the pass (DAO)
    kDaoNotSupported,    // status 1503 at the start of Disc-At-Once
    kDaoSetup,           // setting the drive for DAO write
    kMissingData,        // the feed ended before the layout was complete (DAO) or gave part of a sector
    kAborted,            // the feed reported an abort
    kSourceFailed,       // the feed reported a failed source
};

struct WriteResult {
    WriteFailure failure = WriteFailure::kNone;
    int status = 0;  // the unit status at the failure
    // The sense-key message and SCSI error line of the failed command, taken at the failure
    // (the drive is used again afterwards, for instance to flush after an under-run).
    bool has_report = false;
    DriveFailureReport report;
    int track_number = 0;              // the track being written at the failure
    std::uint64_t bytes_written = 0;
    bool ok() const { return failure == WriteFailure::kNone; }
};

// One track of a Track-At-Once write.
struct TaoTrack {
    int track_type = 0;
    int block_size = 0;       // bytes per sector of the chunks; 0 = the type's sector size
    std::int32_t length = 0;  // sectors (capacity checks)
    bool pre_emphasis = false;
    bool four_channel = false;
    bool isrc_present = false;
    std::string isrc_country_owner;
    std::int32_t isrc_serial = 0;
    int session = 1;
};

struct TaoParameters {
    int toc_type = 0;
    int finalize_type = finalize_type::kCloseSession;
    int speed_factor = 0;
    bool simulate = false;
    CatalogueNumber catalogue;
};

struct DaoParameters {
    int toc_type = 0;
    int speed_factor = 0;
    bool simulate = false;
    CatalogueNumber catalogue;
    // Anything but "close the entire disc" closes the session with the disc left open.
    int finalize_type = finalize_type::kCloseDisc;
};

// --- Checks before writing ---

// Index of the first track whose type operation 3 refuses, or none.
std::optional<std::size_t> FirstRefusedTrackType(CCDWriter& writer, const std::vector<TaoTrack>& tracks);
// Index of the first record of kind 0 whose type operation 27 refuses, or none.
std::optional<std::size_t> FirstRefusedDaoTrackType(CCDWriter& writer, const CueList& cues);
// Operation 12 on the tracks: 0 or the status 1507, 1508, 1509 (or another refusal).
int CheckTrackLayout(CCDWriter& writer, int disc_type, int flags, const std::vector<TaoTrack>& tracks);
// Free blocks a layout needs: sectors + 1 + 225 per track + 6750, and 9750 more when the
// session is to stay open for another one.
std::int64_t RequiredFreeBlocks(std::int64_t layout_sectors, std::int64_t track_count, bool next_session_allowed);

// --- Sequences ---

// Track-At-Once: steps from the two TEST UNIT READY commands to the close of the session or
// disc. Every track's start comes from the drive's next writable address.
WriteResult RunTrackAtOnce(CCDWriter& writer, const TaoParameters& parameters, const std::vector<TaoTrack>& tracks,
                           CWriteFeed& feed, CWriteObserver* observer = nullptr);

// Disc-At-Once: one pass over the cue list, starting at the first record's LBA (the first
// track's gap at -150, less any host-made lead-in). Every chunk goes to the drive with
// operation 23, data sectors encoded by operation 28 first.
WriteResult RunDiscAtOnce(CCDWriter& writer, const DaoParameters& parameters, const CueList& cues,
                          CWriteFeed& feed, CWriteObserver* observer = nullptr);

}  // namespace vantrel::drives
