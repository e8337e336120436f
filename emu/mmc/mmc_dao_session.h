// Disc-At-Once (session at once) recording in the virtual MMC recorder: the cue sheet the
// host sends with SEND CUE SHEET, checked entry by entry, and the session it describes being
// written in one pass from the first pregap on. The recorder lays out tracks and indexes as
// the cue sheet says, gives every sector its Q subchannel (position, index, ISRC and
// catalogue number), and when the host finishes writes the lead-in with the table of
// contents and the lead-out, then closes the session, as a real recorder does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cdformat/sector_encoder.h"
#include "emu/disc/disc_model.h"
#include "emu/disc/virtual_disc.h"
#include "emu/virtual_drive.h"

namespace vantrel::emu {

// Data forms of the cue sheet (byte 3 of an entry).
namespace cue_form {
inline constexpr std::uint8_t kAudio = 0x00;             // 2352 bytes from the host
inline constexpr std::uint8_t kAudioGenerated = 0x01;    // silence made by the recorder
inline constexpr std::uint8_t kMode1 = 0x10;             // 2048 user bytes
inline constexpr std::uint8_t kMode1Raw = 0x11;          // whole sectors
inline constexpr std::uint8_t kMode1Generated = 0x14;
inline constexpr std::uint8_t kXa = 0x20;                // 2336: subheader and data
inline constexpr std::uint8_t kXaRaw = 0x21;             // whole sectors
inline constexpr std::uint8_t kXaGenerated = 0x24;
inline constexpr std::uint8_t kMode2 = 0x30;             // 2336 bytes
inline constexpr std::uint8_t kMode2Raw = 0x31;
inline constexpr std::uint8_t kMode2Generated = 0x34;
}  // namespace cue_form

// A whole data sector as a host sent it, for an LBA: true when it is a plain sector of that
// address, or a scrambled one (then it is descrambled in place).
bool NormalizeRawDataSector(std::uint8_t* sector, std::int32_t lba);

// Bytes the host sends per sector of a data form: 0 for the forms the recorder generates,
// -1 for a form it does not know.
int CueFormHostBytes(std::uint8_t form);

// The session a cue sheet describes, in LBAs.
struct DaoLayout {
    std::string mcn;                   // 13 digits or empty
    std::uint8_t lead_in_control = 0;  // control nibble of the lead-in entry
    std::uint8_t lead_in_form = 0;
    std::uint8_t lead_out_control = 0;
    std::uint8_t lead_out_form = 0;
    std::int32_t first_lba = 0;       // the first cue sheet position after the lead-in
    std::int32_t lead_out_start = 0;  // the lead-out entry
    std::vector<TrackInfo> tracks;    // numbers, control, mode, pregap, start, indexes, ISRC
    // Where each data form begins (ascending LBA); a form runs up to the next one.
    std::vector<std::pair<std::int32_t, std::uint8_t>> forms;

    std::uint8_t FormAt(std::int32_t lba) const;
};

// Parses the cue sheet a host sends with SEND CUE SHEET, for a session whose program area may
// begin at `session_start` (LBA of the first pregap the recorder allows) with track number
// `first_track`. kBadImage with the reason when the recorder refuses it; `out` is then left
// as it was.
DiscStatus ParseCueSheetBytes(const std::uint8_t* bytes, std::size_t length, std::int32_t session_start,
                              int first_track, DaoLayout& out);

// One session being written at once. Created by SEND CUE SHEET; Begin records the session
// as open on the disc, the host's writes follow in order, Finish lays the session down.
// While it runs the disc's table names every track the host has reached, so a recorder
// killed mid-session (a host crash) leaves an unfinished session with the sectors written.
class CDaoSession {
public:
    struct Setup {
        DaoLayout layout;
        bool simulated = false;     // test write: nothing reaches the disc
        int session = 1;            // number of the session being written
        std::int32_t session_start = -150;  // first LBA of its program area (first pregap)
        std::int32_t lead_in_start = 0;
        std::uint8_t session_format = 0;    // page 5 byte 8
    };

    // What the disc held before the session: the host's view while the session runs.
    struct DiscBefore {
        std::vector<SessionInfo> sessions;
        std::vector<TrackInfo> tracks;
        DiscState state = DiscState::kBlank;
    };

    explicit CDaoSession(Setup setup);

    // Takes note of the disc as it is and records the session on it as open, with its first
    // track unfinished (nothing for a test write).
    std::optional<SenseTriple> Begin(VirtualDisc* disc);
    const DiscBefore& Before() const { return before_; }

    // The LBA the next write must start at.
    std::int32_t NextWritableAddress() const { return next_; }
    bool Simulated() const { return setup_.simulated; }
    bool Complete() const { return next_ >= setup_.layout.lead_out_start; }
    const DaoLayout& Layout() const { return setup_.layout; }

    // The bytes the host sends for `count` sectors from lba; nullopt when the range leaves the
    // session.
    std::optional<std::uint64_t> TransferBytes(std::int32_t lba, std::uint32_t count) const;

    // A WRITE of `count` sectors at lba with `length` bytes of data. A failure leaves the
    // session where it was.
    std::optional<SenseTriple> Write(VirtualDisc* disc, std::int32_t lba, std::uint32_t count, const std::uint8_t* data,
                                     std::uint32_t length);

    // Writes what the recorder generates (silent pregaps, lead-in with the table of contents,
    // lead-out) and records the session: closed, and the disc closed unless allow_next.
    // A session the host did not write to its end keeps only what was written, in a session
    // left open, as a real recorder leaves an interrupted disc.
    std::optional<SenseTriple> Finish(VirtualDisc* disc, bool allow_next);

private:
    // Tracks as written so far, and unfinished ones for every track whose pregap begins
    // before `reach`: a cut-short track is unfinished, as a recorder leaves it.
    std::vector<TrackInfo> TracksReaching(std::int32_t reach) const;
    // Records the open session with TracksReaching(reach) on the disc, unless the tracks
    // reached and finished are those recorded last.
    std::optional<SenseTriple> SaveProgress(VirtualDisc* disc, std::int32_t reach);
    // The session being written, still open.
    SessionInfo OpenSessionInfo() const;
    const TrackInfo* TrackOf(std::int32_t lba) const;
    // Builds the raw sector and subchannel of one program-area sector from the host's bytes
    // (null for a generated sector).
    bool BuildSector(std::int32_t lba, std::uint8_t form, const std::uint8_t* host, std::uint8_t* record) const;
    // Writes the records of [from, to) that `build` makes (raw sector and subchannel of one
    // address into a zeroed record), a chunk at a time.
    std::optional<SenseTriple> WriteRecords(VirtualDisc* disc, std::int32_t from, std::int32_t to,
                                            const std::function<void(std::int32_t, std::uint8_t*)>& build);
    // The recorder's own sectors of a program-area range no host data covers.
    std::optional<SenseTriple> WriteGenerated(VirtualDisc* disc, std::int32_t from, std::int32_t to);
    std::optional<SenseTriple> WriteLeadIn(VirtualDisc* disc, bool allow_next, std::int32_t capacity);
    std::optional<SenseTriple> WriteLeadOut(VirtualDisc* disc, std::int32_t end);

    Setup setup_;
    std::int32_t next_;
    DiscBefore before_;
    // Tracks reached and tracks finished in the layout last recorded on the disc.
    std::pair<std::size_t, std::size_t> recorded_{0, 0};
    cdformat::CSectorEncoder encoder_;
};

}  // namespace vantrel::emu
