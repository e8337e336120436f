// Plain records of a virtual disc: its kind and state, sessions, tracks, PMA entries, and
// the status value every disc operation returns. The virtual recorder reads and updates these
// through VirtualDisc; import, export and the command line show them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::emu {

enum class DiscKind : std::uint8_t {
    kCdRom = 1,   // pressed, read-only
    kCdr74 = 2,
    kCdr80 = 3,
    kCdrw74 = 4,
    kCdrw80 = 5,
};

enum class DiscState : std::uint8_t {
    kBlank = 0,
    kAppendable = 1,  // the last session is open, or closed with a next session allowed
    kClosed = 2,      // finalized: nothing more can be written
};

enum class TrackMode : std::uint8_t {
    kAudio = 0,
    kMode1 = 1,
    kMode2 = 2,  // formless or XA (TrackInfo::xa tells)
};

enum class TrackState : std::uint8_t {
    kComplete = 0,
    kIncomplete = 1,  // being written: length grows with the written sectors
    kReserved = 2,    // reserved with a fixed length, not yet written
};

enum class WriteMethod : std::uint8_t {
    kPressed = 0,
    kTrackAtOnce = 1,
    kSessionAtOnce = 2,  // cue sheet Disc-At-Once
    kRaw = 3,            // raw Disc-At-Once with subchannel from the host
    kPacket = 4,
};

// Control nibble of the Q channel and the table of contents.
namespace control {
constexpr std::uint8_t kPreEmphasis = 0x1;
constexpr std::uint8_t kCopyPermitted = 0x2;
constexpr std::uint8_t kData = 0x4;
constexpr std::uint8_t kFourChannel = 0x8;
}  // namespace control

// Session format byte of the table of contents.
namespace session_format {
constexpr std::uint8_t kCdDaOrCdRom = 0x00;
constexpr std::uint8_t kCdI = 0x10;
constexpr std::uint8_t kCdRomXa = 0x20;
}  // namespace session_format

struct SessionInfo {
    std::uint8_t number = 1;
    std::uint8_t format = session_format::kCdDaOrCdRom;
    bool closed = false;
    std::int32_t leadInStart = 0;   // first LBA of this session's lead-in
    std::int32_t leadOutStart = 0;  // first LBA of its lead-out; meaningful once closed
};

struct TrackInfo {
    std::uint8_t number = 1;
    std::uint8_t session = 1;
    TrackMode mode = TrackMode::kMode1;
    bool xa = false;  // Mode 2 sectors carry XA subheaders (Form 1 / Form 2)
    std::uint8_t control = control::kData;
    TrackState state = TrackState::kComplete;
    WriteMethod method = WriteMethod::kPressed;
    std::int32_t pregapStart = 0;  // LBA of index 0; equal to start when there is no pregap
    std::int32_t start = 0;        // LBA of index 1
    std::int32_t length = 0;       // sectors from index 1 to the end of the track
    std::vector<std::int32_t> indexes;  // LBAs of index 2, 3, ... in order
    std::string isrc;                   // 12 characters, or empty

    std::int32_t End() const { return start + length; }  // first LBA after the track
    bool IsData() const { return (control & control::kData) != 0; }
};

// One PMA entry: the ten Q data bytes (ADR/control, TNO, POINT, MIN, SEC, FRAME, ZERO,
// PMIN, PSEC, PFRAME) as the recorder writes them.
using PmaEntry = std::array<std::uint8_t, 10>;

enum class DiscError : std::uint8_t {
    kNone = 0,
    kIo,               // the file system failed
    kNotADiscFile,     // wrong magic
    kVersion,          // a version this program does not read
    kDamaged,          // checksums or structure do not hold
    kInUse,            // another process has the file open for writing
    kInvalidArgument,  // a value out of its range
    kOutOfRange,       // an LBA outside the storable area
    kNotWritten,       // the sector has never been written
    kState,            // not allowed in the disc's state or kind
    kBadImage,         // an imported image or cue sheet is malformed
};

struct DiscStatus {
    DiscError error = DiscError::kNone;
    std::string message;

    bool ok() const { return error == DiscError::kNone; }
    static DiscStatus Ok() { return {}; }
    static DiscStatus Fail(DiscError e, std::string text) { return DiscStatus{e, std::move(text)}; }
};

// Progress of a long import or export: sectors done of the total, called now and then.
using DiscProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// Fixed properties of each kind.
struct DiscKindProfile {
    std::string_view name;         // "CD-R 80 min"
    std::string_view option;       // "cdr80" on the command line
    bool recordable;
    bool erasable;
    std::int32_t capacity;         // last possible lead-out start (LBA); 0 for pressed discs
    std::int32_t atipLeadInStart;  // first LBA of the lead-in; -150 for pressed discs
};

const DiscKindProfile* ProfileOf(DiscKind kind);            // nullptr for an unknown value
const DiscKindProfile* ProfileByOption(std::string_view option);  // recordable kinds only
DiscKind KindOfProfile(const DiscKindProfile* profile);
std::string_view DiscStateName(DiscState state);            // "blank", "appendable", "closed"
std::string_view TrackModeName(const TrackInfo& track);     // "AUDIO", "MODE1", "MODE2", "MODE2/XA"

}  // namespace vantrel::emu
