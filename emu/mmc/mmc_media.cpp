// The media commands of the generic MMC drives.
#include "emu/mmc/mmc_media.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "cdformat/sector_sizes.h"
#include "cdformat/subcode.h"
#include "devices/drive_database.h"
#include "emu/disc/disc_subchannel.h"
#include "emu/philips/philips_drive.h"
#include "emu/philips/track_list_mmc_drive.h"
#include "emu/pioneer/pioneer_drive.h"
#include "emu/jvc/jvc_drive.h"
#include "emu/ricoh/ricoh_drive.h"
#include "emu/sony/sony_drive.h"
#include "emu/yamaha/yamaha_drive.h"

namespace vantrel::emu {

namespace {

// Sense key, additional sense code and qualifier for each refusal made here; Check packs the three
// numbers into fixed-format sense data, and no other sense detail reaches the host.
constexpr SenseTriple kUnitAttentionMediumChanged{0x06, 0x28, 0x00};
constexpr SenseTriple kSenseWriteProtected{0x07, 0x27, 0x00};
constexpr SenseTriple kSenseIllegalModeForTrack{0x05, 0x64, 0x00};
constexpr SenseTriple kSenseInvalidWriteAddress{0x05, 0x21, 0x02};
constexpr SenseTriple kSenseCommandSequence{0x05, 0x2C, 0x00};
constexpr SenseTriple kSenseRemovalPrevented{0x05, 0x53, 0x02};
constexpr SenseTriple kSenseSavingNotSupported{0x05, 0x39, 0x00};
constexpr SenseTriple kSenseUnrecoveredRead{0x03, 0x11, 0x00};
constexpr SenseTriple kSenseWriteError{0x03, 0x0C, 0x00};
constexpr SenseTriple kSenseLossOfStreaming{0x03, 0x0C, 0x09};  // buffer under-run
constexpr SenseTriple kSenseIncompatibleMedium{0x05, 0x30, 0x00};
constexpr SenseTriple kSenseOperationInProgress{0x02, 0x04, 0x07};

// Length of the write parameters page as page05_ keeps it. ModeSelect copies at most this many
// bytes of a host page into a zeroed buffer and then rewrites bytes 0 and 1, so the stored page
// stays 52 bytes long with a page length byte of 50.
constexpr std::size_t kPage05Length = 52;
// Write types of page 5 (byte 2, bits 0-3).
constexpr int kWriteTypeTrackAtOnce = 1;
// Write picks its path by this field. Session at once needs a cue sheet first, raw needs the raw
// P-Q profile, and any other value goes the Track-At-Once way, which refuses every type but 1.
constexpr int kWriteTypeSessionAtOnce = 2;
constexpr int kWriteTypeRaw = 3;
// The only data block type WriteRaw accepts. Its block size comes from CRawPqSession::kBlockSize,
// since BlockBytesOf has no entry for it.
constexpr int kBlockRawWithPq = 1;  // data block type: 2352 bytes and 16 of P-Q subchannel
// Data block types of page 5 (byte 4, bits 0-3).
constexpr int kBlockRaw = 0;
// Types 8 to 13 are cooked: the host sends part of a sector and RecordHostBlocks has the encoder
// make the rest. Type 11 has no entry in BlockBytesOf, so a Track-At-Once write with it is
// refused.
constexpr int kBlockMode1 = 8;
constexpr int kBlockMode2 = 9;
constexpr int kBlockXaForm1 = 10;
constexpr int kBlockXaForm2 = 12;
constexpr int kBlockXaMixed = 13;
constexpr std::uint8_t kStatusGood = 0;
// One minute of sectors at 75 per second. LeadInStart and ReadDiscInformation place a later
// session's lead-in this far before its first pregap.
constexpr std::int32_t kLeadInLength = 4500;
// Sectors from one session's lead-out start to the next session's first track. Example: a first
// session whose lead-out starts at LBA 200000 puts the next track at 211400 and its pregap at
// 211250; a later session with its lead-out at 300000 puts it at 306900.
constexpr std::int32_t kFirstSessionOverhead = 11400;  // lead-out 6750, lead-in 4500, pregap 150
constexpr std::int32_t kLaterSessionOverhead = 6900;   // lead-out 2250, lead-in 4500, pregap 150
// Length of the audio-coded head of a data track's pregap that follows an audio track; OpenTrackAt
// limits it to the pregap's length.
constexpr std::int32_t kAudioHeadOfDataPregap = 75;     // one second

// Big-endian readers and writers for parameter lists and replies. Put32 writes the high half first
// through Put16.
std::uint32_t Be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t Be24(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]; }
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v >> 16);
    Put16(p + 2, v);
}

// Fields of a CDB, read through Byte() so that a short CDB reads zeros, never past its end.
std::uint32_t CdbBe16(const VirtualCommand& c, std::size_t i) { return (std::uint32_t{c.Byte(i)} << 8) | c.Byte(i + 1); }
// Built from CdbBe16, so every byte goes through Byte() and a short CDB reads as zeros.
std::uint32_t CdbBe24(const VirtualCommand& c, std::size_t i) { return (CdbBe16(c, i) << 8) | c.Byte(i + 2); }
std::uint32_t CdbBe32(const VirtualCommand& c, std::size_t i) { return (CdbBe16(c, i) << 16) | CdbBe16(c, i + 2); }

struct Msf {
    std::uint8_t m, s, f;
};
// LBA to minutes, seconds and frames of absolute time: the 150 frames of the first pregap are
// added, and 75 frames make a second. Example: LBA 0 gives 00:02:00; LBA -4500, in a lead-in,
// gives 445650 frames, which is 99:02:00.
Msf ToMsf(std::int32_t lba) {
    std::int32_t a = lba + 150;
    if (a < 0) a += 450000;  // lead-in addresses count down from 100 minutes
    return Msf{static_cast<std::uint8_t>(a / 4500), static_cast<std::uint8_t>(a / 75 % 60),
               static_cast<std::uint8_t>(a % 75)};
}
// Packs 0 to 99 into two BCD digits, so 59 becomes 0x59. Larger values do not fit.
std::uint8_t Bcd(std::uint8_t v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); }

// Bytes the host sends per block for a data block type of the write parameters page.
int BlockBytesOf(int data_block_type) {
    // WriteTrackAtOnce refuses any block type that returns 0 here before it looks at the data.
    switch (data_block_type) {
        case kBlockRaw: return 2352;
        case kBlockMode1: return 2048;
        case kBlockMode2: return 2336;    // formless
        case kBlockXaForm1: return 2048;
        case kBlockXaForm2: return 2324;
        case kBlockXaMixed: return 2332;  // with subheader
        default: return 0;
    }
}

// Gap the recorder leaves before a track, from the kinds of the tracks on either side.
std::int32_t GapBefore(const TrackInfo& previous, bool data, int data_form) {
    // Pregap length in sectors before the next Track-At-Once track. It is 225 (three seconds) when
    // audio is followed by data or when the data form changes, and 150 otherwise. A previous data
    // track counts as form 1 only in Mode 1. Example: Mode 1 followed by Form 2 data gives 225;
    // data followed by audio gives 150.
    const bool previous_data = previous.IsData();
    if (!previous_data) return data ? 225 : 150;
    if (!data) return 150;
    const int previous_form = previous.mode == TrackMode::kMode1 ? 1 : 2;
    return previous_form == data_form ? 150 : 225;
}

// Sector kinds READ CD can be asked to expect.
enum class SectorKind { kAudio, kMode1, kMode2, kForm1, kForm2, kOther };

// The track's control decides audio; the sector itself decides the data kind. Header byte 15 gives
// the mode, and on an XA track bit 5 of the submode byte (byte 18) tells Form 2 from Form 1.
SectorKind KindOf(const TrackInfo& track, const std::uint8_t* main) {
    if (!track.IsData()) return SectorKind::kAudio;
    const std::uint8_t mode = main[15];
    if (mode == 1) return SectorKind::kMode1;
    if (mode != 2) return SectorKind::kOther;
    if (!track.xa) return SectorKind::kMode2;
    return (main[18] & 0x20) != 0 ? SectorKind::kForm2 : SectorKind::kForm1;
}

// `expected` is READ CD's expected sector type: 0 takes any sector and 1 to 5 each take one kind.
// The values 6 and 7 match nothing, so ReadCd refuses them as an illegal mode.
bool KindMatches(int expected, SectorKind kind) {
    switch (expected) {
        case 0: return true;
        case 1: return kind == SectorKind::kAudio;
        case 2: return kind == SectorKind::kMode1;
        case 3: return kind == SectorKind::kMode2;
        case 4: return kind == SectorKind::kForm1;
        case 5: return kind == SectorKind::kForm2;
        default: return false;
    }
}

// The fields of a sector READ CD returns for its flags byte (sync, header codes, user data,
// EDC/ECC), in sector order.
void AppendReadCdFields(std::vector<std::uint8_t>& out, const std::uint8_t* main, SectorKind kind, std::uint8_t flags) {
    // An audio sector has no fields. Any of the sync, header, user data or EDC/ECC bits returns
    // all 2352 bytes, and none of them returns nothing.
    if (kind == SectorKind::kAudio) {
        if ((flags & 0xF8) != 0) out.insert(out.end(), main, main + 2352);
        return;
    }
    const bool sync = (flags & 0x80) != 0;
    const int headers = (flags >> 5) & 0x03;  // 1 header, 2 subheader, 3 both
    const bool user = (flags & 0x10) != 0;
    const bool edc = (flags & 0x08) != 0;
    const bool xa = kind == SectorKind::kForm1 || kind == SectorKind::kForm2;
    // Offsets into the raw sector. Example: Mode 1 user data is bytes 16 to 2063 (2048 bytes), and
    // the EDC/ECC bit adds 2064 to 2351. Form 2 user data is 24 to 2347 (2324 bytes), and EDC adds
    // the last 4. Formless Mode 2 runs to the end, so its EDC bit adds nothing.
    std::size_t user_begin = 16, user_end = 2352;
    if (kind == SectorKind::kMode1) user_end = 2064;
    if (kind == SectorKind::kForm1) user_begin = 24, user_end = 2072;
    if (kind == SectorKind::kForm2) user_begin = 24, user_end = 2348;
    if (sync) out.insert(out.end(), main, main + 12);
    if (headers & 1) out.insert(out.end(), main + 12, main + 16);
    // The subheader is returned only for the XA forms; a header-codes request for Mode 1 or
    // formless Mode 2 gives just the 4-byte header.
    if ((headers & 2) && xa) out.insert(out.end(), main + 16, main + 24);
    if (user) out.insert(out.end(), main + user_begin, main + user_end);
    if (edc && user_end < 2352) out.insert(out.end(), main + user_end, main + 2352);
}

}  // namespace

MmcMediaProfile MmcMediaProfile::ForDrive(const VirtualDriveProfile& drive) {
    // The order sets precedence: family defaults come first, then the drive database row, then the
    // explicit settings of the drive profile. A toc_times_bcd in the profile therefore outranks
    // the database.
    MmcMediaProfile p = ForFamily(drive.family, drive.ansi_version);
    // A drive that identifies as a model of the drive database answers the full table of
    // contents as the drive class bound to it expects (binary for MMC, BCD for the vendor
    // classes that read BCD); the recorders of the classes without Disc-At-Once refuse it.
    namespace dc = devices::drive_class;
    const std::vector<std::uint8_t> inquiry = drive.InquiryBytes();
    // Matched on the INQUIRY bytes the drive itself answers with.
    if (const auto* row = devices::MatchDriveDatabase(inquiry.data(), inquiry.size(), drive.ansi_version)) {
        p.toc_times_bcd = devices::RowReportsTocTimesInBcd(*row);
        const int c = row->drive_class;
        if (c == dc::kMitsumiCr2600 || c == dc::kSonyCdu928 || c == dc::kMitsumiCr4801 || c == dc::kPanasonicCw7582)
            p.session_at_once = false;
    }
    if (drive.toc_times_bcd) p.toc_times_bcd = *drive.toc_times_bcd;
    p.flush_medium = drive.flush_medium;
    p.blank_seconds_per_minute = drive.blank_seconds_per_minute;
    p.pace = drive.pace;
    p.underrun_protection = drive.underrun_protection;
    return p;
}

MmcMediaProfile MmcMediaProfile::ForFamily(const std::string& family, int ansi_version) {
    // Defaults by family alone. Table-of-contents times are BCD for any drive reporting a nonzero
    // ANSI version, except in the modern recorder family, which also gets DVD profiles, a 2048 kB
    // buffer and seven write speeds.
    MmcMediaProfile p;
    p.recorder = IsRecorderFamily(family);
    p.rewriter = IsRewriterFamily(family);
    p.raw_pq = family == kRawPqFamily;
    p.vendor_write = family == kVendorWriteFamily;
    p.toc_times_bcd = ansi_version != 0;
    p.legacy_commands = family == "mmc-legacy-cdrom";
    if (family == kModernRecorderFamily) {
        // 48x CD writing and reading, the speeds a current drive lists, binary times as MMC says.
        p.dvd = true;
        p.toc_times_bcd = false;
        p.max_read_speed = 8467;
        p.max_write_speed = 8467;
        // Listed fastest first, as MmcDriveFacts::write_speeds expects, with the first equal to
        // the maximum.
        p.write_speeds = {8467, 7056, 5645, 4234, 2822, 1764, 706};
        p.buffer_kb = 2048;
    }
    return p;
}

CMmcMedia::CMmcMedia(MmcMediaProfile profile, CWritePace::Timing pace_timing)
    : profile_(profile), page05_(kPage05Length, 0) {
    // The pace model exists only for a paced recorder. Without it, writes complete at once and the
    // buffer reads as empty.
    if (profile_.pace && profile_.recorder)
        pace_.emplace(profile_.buffer_kb * 1024u, profile_.underrun_protection, std::move(pace_timing));
    read_speed_ = profile_.max_read_speed;
    write_speed_ = profile_.recorder ? profile_.max_write_speed : 0;
    // Power-on write parameters. ModeSense builds the same bytes again for the default values, so
    // the two places must change together.
    page05_[0] = 0x05;
    page05_[1] = kPage05Length - 2;
    page05_[2] = 0x01;  // Track-At-Once
    page05_[3] = 0x04;  // data track
    page05_[4] = 0x08;  // Mode 1
    page05_[15] = 150;  // audio pause length
}

CMmcMedia::~CMmcMedia() = default;

// Vendor opcodes of older recorders. The drive registers them only for profiles with
// legacy_commands, and Dispatch checks that flag again.
const std::vector<std::uint8_t>& CMmcMedia::LegacyOpcodes() {
    static const std::vector<std::uint8_t> opcodes = {0xC4, 0xC7, 0xD4, 0xD8, 0xE7};
    return opcodes;
}

// The drive routes every opcode here to Execute; Dispatch decides which of them a given profile
// answers.
const std::vector<std::uint8_t>& CMmcMedia::Opcodes() {
    static const std::vector<std::uint8_t> opcodes = {0x00, 0x15, 0x1A, 0x1B, 0x1E, 0x25, 0x28, 0x2A, 0x35, 0x43,
                                                      0x42, 0x44, 0x51, 0x52, 0x55, 0x5A, 0x5B, 0x5D, 0xA1, 0xAA, 0xBB, 0xBE};
    return opcodes;
}

// A successful answer that reports how many bytes moved.
VirtualResult CMmcMedia::Good(std::uint32_t transferred) {
    VirtualResult r;
    r.transferred = transferred;
    return r;
}

// Fixed-format sense data with status 0x02 (CHECK CONDITION): response code 0x70, the key in the
// low nibble of byte 2, an additional length of 10 in byte 7, and the code and qualifier in bytes
// 12 and 13.
VirtualResult CMmcMedia::Check(SenseTriple sense) {
    VirtualResult r;
    r.status = 0x02;
    r.sense[0] = 0x70;
    r.sense[2] = sense.key & 0x0F;
    r.sense[7] = 10;
    r.sense[12] = sense.asc;
    r.sense[13] = sense.ascq;
    return r;
}

VirtualResult CMmcMedia::Reply(const VirtualCommand& c, const std::vector<std::uint8_t>& bytes,
                               std::uint32_t allocation) {
    // The reply is cut to the smallest of its own length, the allocation length and the host's
    // buffer (zero when there is none). Example: a 36-byte reply with allocation 8 copies 8 bytes
    // and reports 8 transferred.
    const std::size_t n = std::min<std::size_t>({bytes.size(), allocation, c.data != nullptr ? c.length : 0u});
    if (n > 0) std::memcpy(c.data, bytes.data(), n);
    return Good(static_cast<std::uint32_t>(n));
}

// A disc file the host cannot write (full file system, file size limit, I/O error) is a write
// error to the host like a bad spot on a real disc; the user learns the real cause here, since
// no sense code names it.
VirtualResult CMmcMedia::DiscFileWriteFailed(const DiscStatus& status) {
    // Only an I/O failure prints its message. Other errors reach the host as the same write error
    // with no line on stderr.
    if (status.error == DiscError::kIo) std::fprintf(stderr, "virtual recorder: %s\n", status.message.c_str());
    return Check(kSenseWriteError);
}

DiscStatus CMmcMedia::InsertDisc(const std::filesystem::path& path, bool changed) {
    DiscStatus status;
    // The new disc is opened before the lock is taken and before anything changes, so a disc that
    // will not open leaves the drive as it was.
    auto disc = VirtualDisc::Open(path, VirtualDisc::OpenMode::kReadOnly, status);
    if (!disc) return status;
    std::lock_guard lock(mutex_);
    // A session still being written to the old disc is finished on it first. Its result is
    // dropped, because no command is waiting for it.
    if (dao_) (void)FinishDao();
    if (raw_) (void)FinishRaw();
    disc_ = std::move(disc);
    disc_path_ = path;
    tray_disc_.clear();
    tray_open_ = false;
    open_.reset();
    simulated_.clear();
    // AttachConfiguredDisc passes false for the disc configured at start, so that disc raises no
    // unit attention.
    unit_attention_ = changed;
    return DiscStatus::Ok();
}

void CMmcMedia::Eject() {
    std::lock_guard lock(mutex_);
    if (dao_) (void)FinishDao();
    if (raw_) (void)FinishRaw();
    // The open Track-At-Once track's length so far is stored before the disc goes; otherwise only
    // CloseOpenTrack records it.
    if (disc_ && open_ && !open_->simulated) (void)disc_->UpdateTrack(open_->info);
    disc_.reset();
    disc_path_.clear();
    // EjectTray keeps the path for a later load, but a disc taken out here cannot come back
    // through LoadTray.
    tray_disc_.clear();  // taken out by hand
    open_.reset();
    simulated_.clear();
    tray_open_ = true;
}

bool CMmcMedia::HasDisc() const {
    std::lock_guard lock(mutex_);
    return disc_ != nullptr;
}

std::filesystem::path CMmcMedia::DiscPath() const {
    std::lock_guard lock(mutex_);
    return disc_path_;
}

void CMmcMedia::SetEjectListener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    eject_listener_ = std::move(listener);
}

void CMmcMedia::SetDiscSource(std::function<std::optional<std::filesystem::path>()> source,
                              std::function<void(const DiscStatus&)> loaded) {
    std::lock_guard lock(mutex_);
    disc_source_ = std::move(source);
    disc_loaded_ = std::move(loaded);
}

std::vector<std::uint8_t> CMmcMedia::WriteParametersPage() const {
    std::lock_guard lock(mutex_);
    return page05_;
}

VirtualResult CMmcMedia::Execute(const VirtualCommand& c) {
    // Dispatch runs under the lock. The eject listener is copied out and called after the lock is
    // released, and the wait of a blocking BLANK also happens after release, so other commands get
    // the busy answer while the erase runs.
    std::function<void()> notify;
    VirtualResult result;
    std::chrono::milliseconds hold{0};
    {
        std::lock_guard lock(mutex_);
        const bool had_disc = disc_ != nullptr;
        result = Dispatch(c, &hold);
        // The listener fires only when this command took the disc away and left the tray open.
        if (had_disc && disc_ == nullptr && tray_open_) notify = eject_listener_;
    }
    if (notify) notify();
    // A BLANK without the immediate bit answers when the erase is over; meanwhile the drive
    // answers others as busy.
    if (hold.count() > 0) std::this_thread::sleep_for(hold);
    return result;
}

VirtualResult CMmcMedia::Dispatch(const VirtualCommand& c, std::chrono::milliseconds* hold) {
    const std::uint8_t op = c.Op();
    // While an erase runs, every command except INQUIRY (0x12) and REQUEST SENSE (0x03) gets the
    // busy sense with progress.
    if (auto busy = BlankInProgress(); busy && op != 0x12 && op != 0x03) return *busy;
    // A disc put in from another shell is seen as a drive sees a new disc, never mid-write.
    if (op == 0x00 && disc_source_ && !open_ && !dao_) {
        // Polled only on TEST UNIT READY, and never while a track or a cue-sheet session is being
        // written, so a disc is not swapped under a write.
        const auto inserted = disc_source_();
        // The path already loaded is not reopened. disc_loaded_ hears every attempt; a failed one
        // leaves the current disc in place.
        if (inserted && (!disc_ || *inserted != disc_path_)) {
            DiscStatus status;
            if (auto disc = VirtualDisc::Open(*inserted, VirtualDisc::OpenMode::kReadOnly, status)) {
                disc_ = std::move(disc);
                disc_path_ = *inserted;
                tray_disc_.clear();
                tray_open_ = false;
                simulated_.clear();
                unit_attention_ = true;
            }
            if (disc_loaded_) disc_loaded_(status);
        }
    }
    // A changed disc is announced once, to whatever comes first.
    if (unit_attention_ && op != 0x12 && op != 0x03) {
        // Cleared before answering, so the next command proceeds normally.
        unit_attention_ = false;
        return Check(kUnitAttentionMediumChanged);
    }
    switch (op) {
        case 0x15: return ModeSelect(c, false);
        case 0x55: return ModeSelect(c, true);
        case 0x1A: return ModeSense(c, false);
        case 0x5A: return ModeSense(c, true);
        case 0x1B: return StartStopUnit(c);
        case 0x1E: return PreventAllow(c);
        case 0xBB: return SetCdSpeed(c);
        default: break;
    }
    // The legacy tray commands come before the feature commands and the no-disc check, so they
    // work with an empty tray.
    if (profile_.legacy_commands && op == 0xC4) return EjectTray();
    if (profile_.legacy_commands && op == 0xE7) {
        // LOAD/UNLOAD of the older recorders: byte 8 bit 0 unloads.
        if ((c.Byte(8) & 0x01) != 0) return EjectTray();
        return LoadTray();
    }
    // Answered from a fresh Facts snapshot, even with no disc in the drive.
    if (const auto answer = AnswerFeatureCommand(c, Facts()))
        return answer->refused ? Check(*answer->refused) : Reply(c, answer->reply, answer->allocation);
    // Every command after this point needs a disc.
    if (!disc_) return Check(tray_open_ ? kSenseTrayOpen : kSenseNoMedium);
    if (profile_.legacy_commands) {
        switch (op) {
            case 0xC7: return VendorDiscInformation(c);
            case 0xD4: return ReadCdDa(c, true);
            case 0xD8: return ReadCdDa(c, false);
            default: break;
        }
    }
    switch (op) {
        case 0x00: return TestUnitReady();
        case 0x25: return ReadCapacity(c);
        case 0x28: return Read10(c);
        case 0x43: return ReadToc(c);
        case 0x42: return ReadSubChannel(c);
        case 0x44: return ReadHeader(c);
        case 0x51: return ReadDiscInformation(c);
        case 0x52: return ReadTrackInformation(c);
        case 0xBE: return ReadCd(c);
        default: break;
    }
    // Writing commands sent to a non-recorder are refused as unknown opcodes, not as a medium
    // problem.
    if (!profile_.recorder) return Check(kSenseInvalidOpcode);
    switch (op) {
        case 0x2A: return Write(c, false);
        case 0xAA: return Write(c, true);
        case 0x5B: return CloseTrackSession(c);
        case 0x35: return SynchronizeCache();
        case 0xA1: return Blank(c, hold);
        case 0x5D:
            // Drives whose class has no Disc-At-Once (see ForDrive) do not know SEND CUE SHEET.
            if (!profile_.session_at_once) return Check(kSenseInvalidOpcode);
            return SendCueSheet(c);
        case kVendorWriteOpcode:
            // The opcode is registered only for vendor_write profiles; this check keeps every
            // other profile away from VendorWrite.
            if (profile_.vendor_write) return VendorWrite(c);
            return Check(kSenseInvalidOpcode);
        default: return Check(kSenseInvalidOpcode);
    }
}

MmcDriveFacts CMmcMedia::Facts() const {
    // Built under the caller's lock from the profile, the current speeds, the pace buffer and the
    // disc. `writable` is true only for a recorder on which PlanNextTrack finds room.
    MmcDriveFacts facts;
    facts.recorder = profile_.recorder;
    facts.rewriter = profile_.rewriter;
    facts.sao = profile_.recorder;
    facts.raw = profile_.raw_pq;
    facts.tray_open = tray_open_;
    facts.buffer_kb = profile_.buffer_kb;
    if (pace_) facts.buffer_fill = pace_->Fill();
    facts.read_speed = read_speed_;
    facts.write_speed = write_speed_;
    facts.dvd = profile_.dvd;
    facts.underrun_protection = profile_.recorder && profile_.underrun_protection;
    facts.write_speeds = profile_.write_speeds;
    if (disc_) {
        facts.disc = disc_->Kind();
        // A negative capacity is reported as zero blocks.
        facts.capacity = static_cast<std::uint32_t>(std::max(0, Capacity()));
        facts.writable = profile_.recorder && PlanNextTrack(View()).has_value();
    }
    return facts;
}

// Disc layout -------------------------------------------------------------------------

CMmcMedia::Layout CMmcMedia::View() const {
    // The layout the host sees, built in layers. First come the disc's own tables, or during a
    // real cue-sheet session the snapshot taken before it. Then the open Track-At-Once track in
    // its current state, and last the test-write tracks, which never reach the disc.
    Layout layout;
    if (!disc_) return layout;
    layout.sessions = disc_->Sessions();
    layout.tracks = disc_->Tracks();
    layout.state = disc_->State();
    // The disc's tables already name the tracks a session at once has reached, and the host must
    // not see them until the session ends.
    if (dao_ && !dao_->Simulated()) {
        // The disc records a session at once as it goes, for a crash; the host sees the
        // session when it is finished, as with a real recorder.
        layout.sessions = dao_->Before().sessions;
        layout.tracks = dao_->Before().tracks;
        layout.state = dao_->Before().state;
    }
    // The disc holds the open track as it was when added; the in-memory entry has the length it
    // has grown to since.
    if (open_ && !open_->simulated) {
        for (auto& t : layout.tracks) {
            if (t.number == open_->info.number) t = open_->info;
        }
    }
    // Test-write tracks exist only in the drive's memory.
    std::vector<TrackInfo> simulated = simulated_;
    if (open_ && open_->simulated) simulated.push_back(open_->info);
    if (!simulated.empty()) {
        // Test-write tracks need an open session. When the last session is closed, or there is
        // none, a new open session numbered after it is shown. Example: one closed session plus a
        // test track shows session 2, open, on an appendable disc.
        if (layout.sessions.empty() || layout.sessions.back().closed) {
            SessionInfo s;
            s.number = static_cast<std::uint8_t>(layout.sessions.size() + 1);
            layout.sessions.push_back(s);
        }
        layout.tracks.insert(layout.tracks.end(), simulated.begin(), simulated.end());
        layout.state = DiscState::kAppendable;
    }
    return layout;
}

std::int32_t CMmcMedia::Capacity() const { return disc_ ? disc_->Capacity() : 0; }

std::optional<CMmcMedia::NextTrack> CMmcMedia::PlanNextTrack(const Layout& layout) const {
    // No next track on a closed disc or on a disc kind that cannot be recorded.
    if (!disc_ || layout.state == DiscState::kClosed) return std::nullopt;
    const DiscKindProfile* kind = ProfileOf(disc_->Kind());
    if (kind == nullptr || !kind->recordable) return std::nullopt;
    NextTrack next;
    // With no tracks yet, the defaults of NextTrack describe the first track.
    if (layout.tracks.empty()) return next;
    const TrackInfo& last = layout.tracks.back();
    // 99 is the highest track number a CD allows.
    if (last.number >= 99) return std::nullopt;
    next.number = last.number + 1;
    const bool session_open = !layout.sessions.empty() && !layout.sessions.back().closed;
    if (session_open) {
        // The new track's data bit and form come from the current write parameters: byte 3 bit 2
        // for data, and byte 4 equal to 8 (Mode 1) for form 1.
        const bool data = (page05_[3] & 0x04) != 0;
        const int form = page05_[4] == 8 ? 1 : 2;
        next.session = layout.sessions.back().number;
        next.new_session = false;
        // In an open session the pregap starts where the last track ends. Example: an audio track
        // ending at 20000 followed by Mode 1 data gives a pregap at 20000 and a start at 20225.
        next.pregap_start = last.End();
        next.start = last.End() + GapBefore(last, data, form);
    } else {
        if (layout.sessions.size() >= VirtualDisc::kMaxSessions) return std::nullopt;
        next.session = static_cast<int>(layout.sessions.size()) + 1;
        next.new_session = true;
        const std::int32_t lead_out = layout.sessions.back().leadOutStart;
        // A new session's first track is placed the session overhead after the last lead-out; the
        // first session's overhead is the larger one.
        next.start = lead_out + (layout.sessions.size() == 1 ? kFirstSessionOverhead : kLaterSessionOverhead);
        next.pregap_start = next.start - 150;
    }
    // There is no room when the track would begin at or past the capacity.
    if (next.start >= Capacity()) return std::nullopt;
    return next;
}

const TrackInfo* CMmcMedia::TrackAt(const Layout& layout, std::int32_t lba) const {
    // A track covers its pregap too, [pregapStart, End()), and the first match in layout order
    // wins.
    for (const auto& t : layout.tracks) {
        if (lba >= t.pregapStart && lba < t.End()) return &t;
    }
    return nullptr;
}

bool CMmcMedia::LoadSector(std::int32_t lba, std::uint8_t* main, std::uint8_t* sub, VirtualResult* fail) {
    // position_ follows every attempt, failed or not, as a drive head would; CurrentPosition
    // reports it.
    const DiscStatus status = disc_->ReadSector(lba, main, sub);
    // The head is there now, whatever the sector held.
    position_ = lba;
    if (status.ok()) return true;
    // Outside the disc is LBA out of range. A sector never written is checked against the layout,
    // and any other error is an unrecovered read.
    if (status.error == DiscError::kOutOfRange) {
        *fail = Check(kSenseLbaOutOfRange);
    } else if (status.error == DiscError::kNotWritten) {
        // Never written: a pregap the recorder did not fill reads as silence.
        std::memset(main, 0, VirtualDisc::kMainSize);
        if (sub != nullptr) std::memset(sub, 0, VirtualDisc::kSubSize);
        const Layout layout = View();
        const TrackInfo* t = TrackAt(layout, lba);
        // Only an audio pregap reads as silence. A data pregap, or a program area never written,
        // is a read error with the buffers left zeroed.
        if (t != nullptr && !t->IsData() && lba < t->start) return true;
        *fail = Check(kSenseUnrecoveredRead);
    } else {
        *fail = Check(kSenseUnrecoveredRead);
    }
    return false;
}

bool CMmcMedia::LoadRunSector(SectorRun& run, std::int32_t lba, std::uint32_t left, std::uint8_t* main,
                              std::uint8_t* sub, VirtualResult* fail) {
    // Sectors read from the disc in one call. Example: a request for 100 sectors reads 64 and then
    // 36.
    constexpr std::uint32_t kRunSectors = 64;
    // A run serves later LBAs of the same request; an LBA outside it starts a new run.
    const bool in_run = run.count > 0 && lba >= run.first && lba < run.first + static_cast<std::int32_t>(run.count);
    if (!in_run) {
        run.count = 0;
        // A single sector left, an LBA inside a run that failed before, or no disc at all: the
        // sector is read on its own through LoadSector, which gives it its own sense.
        if (left < 2 || lba < run.single_until || !disc_) return LoadSector(lba, main, sub, fail);
        const std::uint32_t n = std::min(left, kRunSectors);
        run.records.resize(std::size_t{n} * VirtualDisc::kRecordSize);
        // Each record holds main then subchannel data, kRecordSize bytes per sector.
        if (!disc_->ReadSectors(lba, n, run.records.data()).ok()) {
            // Part of the run cannot be read (a pregap never written, the disc's end): each
            // sector of it answers on its own, with its own sense.
            run.single_until = lba + static_cast<std::int32_t>(n);
            return LoadSector(lba, main, sub, fail);
        }
        run.first = lba;
        run.count = n;
    }
    // Each sector is copied out of the run by its offset from the run's first LBA, and position_
    // moves as it does for a single read.
    const std::uint8_t* record = run.records.data() + static_cast<std::size_t>(lba - run.first) * VirtualDisc::kRecordSize;
    if (main != nullptr) std::memcpy(main, record, VirtualDisc::kMainSize);
    if (sub != nullptr) std::memcpy(sub, record + VirtualDisc::kMainSize, VirtualDisc::kSubSize);
    position_ = lba;
    return true;
}

// Commands that need no disc -----------------------------------------------------------

std::vector<std::uint8_t> CMmcMedia::CapabilitiesPage() const {
    // Drives of today send the MMC-3 page: its write speed descriptors follow byte 31.
    const bool mmc3 = !profile_.write_speeds.empty();
    // The MMC-3 page, used when the profile lists write speeds, is 32 bytes plus 4 per speed
    // descriptor. Example: seven speeds give 60 bytes and a page length of 58. Otherwise the page
    // is 22 bytes with no descriptors.
    std::vector<std::uint8_t> caps(mmc3 ? 32 + 4 * profile_.write_speeds.size() : 22, 0);
    caps[0] = 0x2A;
    caps[1] = static_cast<std::uint8_t>(caps.size() - 2);
    caps[2] = 0x03;  // reads CD-R and CD-RW
    if (profile_.dvd) caps[2] |= 0x08 | 0x10;  // and DVD-ROM and DVD-R
    if (profile_.recorder) caps[3] = static_cast<std::uint8_t>(0x01 | 0x04 | (profile_.rewriter ? 0x02 : 0));
    if (profile_.recorder && profile_.dvd) caps[3] |= 0x10;  // writes DVD-R
    caps[4] = 0x71;  // audio play, Mode 2 Form 1 and 2, multisession
    if (profile_.recorder && profile_.underrun_protection) caps[4] |= 0x80;  // BUF
    caps[5] = 0x03;  // CD-DA commands, accurate stream
    // The lock-state bit follows PREVENT ALLOW MEDIUM REMOVAL.
    caps[6] = static_cast<std::uint8_t>(0x29 | (prevent_removal_ ? 0x02 : 0));  // tray, eject, lock
    Put16(&caps[8], profile_.max_read_speed);
    Put16(&caps[10], 256);
    Put16(&caps[12], profile_.buffer_kb);
    Put16(&caps[14], read_speed_);
    if (profile_.recorder) {
        Put16(&caps[18], profile_.max_write_speed);
        Put16(&caps[20], write_speed_);
    }
    if (mmc3) {
        Put16(&caps[28], write_speed_);
        Put16(&caps[30], static_cast<std::uint16_t>(profile_.write_speeds.size()));
        // Each 4-byte descriptor keeps its speed in its last two bytes.
        for (std::size_t i = 0; i < profile_.write_speeds.size(); ++i) Put16(&caps[32 + 4 * i + 2], profile_.write_speeds[i]);
    }
    return caps;
}

VirtualResult CMmcMedia::ModeSense(const VirtualCommand& c, bool ten) {
    // Page control: 0 current, 1 changeable, 2 default, 3 saved. Saved values are refused because
    // saving is not supported.
    const int page_control = c.Byte(2) >> 6;
    const std::uint8_t code = c.Byte(2) & 0x3F;
    if (page_control == 3) return Check(kSenseSavingNotSupported);
    std::vector<std::uint8_t> pages;
    // For changeable values, every byte after the two header bytes is marked all or none. The
    // write parameters and the legacy speed pages are all changeable; the capabilities page is
    // not.
    auto add = [&](std::vector<std::uint8_t> page, bool changeable_all) {
        if (page_control == 1) std::fill(page.begin() + 2, page.end(), changeable_all ? 0xFF : 0x00);
        pages.insert(pages.end(), page.begin(), page.end());
    };
    // Page 0x3F asks for every page. Page 5 exists only on recorders.
    const bool want05 = profile_.recorder && (code == 0x05 || code == 0x3F);
    if (want05) {
        std::vector<std::uint8_t> page = page05_;
        if (page_control == 2) {
            page.assign(kPage05Length, 0);
            // Default values are the constructor's power-on page, whatever MODE SELECT has set
            // since.
            page[0] = 0x05, page[1] = kPage05Length - 2, page[2] = 0x01, page[3] = 0x04, page[4] = 0x08, page[15] = 150;
        }
        add(page, true);
    }
    if (code == 0x2A || code == 0x3F) add(CapabilitiesPage(), false);
    if (profile_.legacy_commands && (code == 0x31 || code == 0x3F)) add({0x31, 0x02, speed_page31_, 0x00}, true);
    if (profile_.legacy_commands && (code == 0x20 || code == 0x3F)) add({0x20, 0x01, speed_page20_}, true);
    // A page the drive does not have, including page 5 on a non-recorder, is refused.
    if (pages.empty()) return Check(kSenseInvalidFieldInCdb);
    std::vector<std::uint8_t> reply;
    if (ten) {
        // The 10-byte form carries no block descriptor: the page follows the 8-byte header.
        reply.assign(8, 0);
        reply.insert(reply.end(), pages.begin(), pages.end());
        // The mode data length counts everything after its own two bytes.
        Put16(reply.data(), static_cast<std::uint32_t>(reply.size() - 2));
        return Reply(c, reply, CdbBe16(c, 7));
    }
    reply.assign(4, 0);
    // Unless DBD (byte 1 bit 3) is set, one 8-byte block descriptor carries the current block
    // length in bytes 5 to 7. Put32 also writes byte 4, which is then cleared.
    if ((c.Byte(1) & 0x08) == 0) {
        reply[3] = 8;
        std::uint8_t d[8] = {};
        Put32(d + 4, block_length_);
        d[4] = 0;
        reply.insert(reply.end(), d, d + 8);
    }
    reply.insert(reply.end(), pages.begin(), pages.end());
    // The 6-byte header's length byte counts everything but itself, capped at 255.
    reply[0] = static_cast<std::uint8_t>(std::min<std::size_t>(reply.size() - 1, 0xFF));
    // The 6-byte form has only byte 4 as its allocation length.
    return Reply(c, reply, c.Byte(4));
}

VirtualResult CMmcMedia::ModeSelect(const VirtualCommand& c, bool ten) {
    // The CDB gives the parameter list length, and the host must send at least that many bytes.
    const std::uint32_t length = ten ? CdbBe16(c, 7) : c.Byte(4);
    if (length == 0) return Good();
    if (!c.data_out || c.data == nullptr || c.length < length) return Check(kSenseParameterListLength);
    const std::uint8_t* list = c.data;
    const std::size_t header = ten ? 8 : 4;
    if (length < header) return Check(kSenseParameterListLength);
    // Block descriptor length: byte 3 of a 4-byte header, bytes 6-7 of an 8-byte one. Only no
    // descriptor or exactly one is taken.
    const std::size_t descriptors = ten ? Be16(list + 6) : list[3];
    if (descriptors != 0 && descriptors != 8) return Check(kSenseInvalidFieldInParameters);
    if (header + descriptors > length) return Check(kSenseParameterListLength);
    std::optional<std::uint32_t> block_length;
    if (descriptors == 8) {
        // The block length is bytes 5 to 7 of the descriptor and must be one of kBlockSizesByCode.
        // Read10 still refuses any length other than 2048, 2336 or 2352.
        const std::uint32_t bl = Be24(list + header + 5);
        const auto& kSizes = cdformat::kBlockSizesByCode;
        if (std::find(std::begin(kSizes), std::end(kSizes), bl) == std::end(kSizes))
            return Check(kSenseInvalidFieldInParameters);
        block_length = bl;
    }
    std::optional<std::vector<std::uint8_t>> new05;
    std::optional<std::uint8_t> legacy_speed31, legacy_speed20;
    // Every page is checked before any is applied, so a refused list leaves page 5, the legacy
    // speeds and the block length as they were.
    for (std::size_t offset = header + descriptors; offset < length;) {
        if (offset + 2 > length) return Check(kSenseParameterListLength);
        const std::uint8_t code = list[offset] & 0x3F;
        // A page spans its length byte plus the two header bytes; a page that runs past the list
        // is refused.
        const std::size_t page_length = std::size_t{list[offset + 1]} + 2;
        if (offset + page_length > length) return Check(kSenseParameterListLength);
        const std::uint8_t* page = list + offset;
        if (code == 0x05 && profile_.recorder) {
            // Page 5 must reach at least byte 15, the audio pause length. Write types above 3, and
            // data block types 4 to 7 or above 13, are refused.
            if (page_length < 16) return Check(kSenseInvalidFieldInParameters);
            const int write_type = page[2] & 0x0F;
            if (write_type > 3) return Check(kSenseInvalidFieldInParameters);
            if (write_type == kWriteTypeSessionAtOnce && !profile_.session_at_once)
                return Check(kSenseInvalidFieldInParameters);
            if (page_length > 4) {
                const int dbt = page[4] & 0x0F;
                if (!(dbt <= 3 || (dbt >= 8 && dbt <= 13))) return Check(kSenseInvalidFieldInParameters);
            }
            std::vector<std::uint8_t> p(kPage05Length, 0);
            // A page shorter than 52 bytes leaves the rest zero, so fields beyond it, such as the
            // catalogue number from byte 16, are cleared rather than kept.
            std::memcpy(p.data(), page, std::min(page_length, kPage05Length));
            p[0] = 0x05;
            p[1] = kPage05Length - 2;
            new05 = std::move(p);
        } else if (profile_.legacy_commands && code == 0x31 && page_length >= 3) {
            legacy_speed31 = page[2];
        } else if (profile_.legacy_commands && code == 0x20 && page_length >= 3) {
            legacy_speed20 = page[2];
        } else if (code != 0x2A) {
            // The capabilities page (0x2A) is accepted and ignored; any other page refuses the
            // whole list.
            return Check(kSenseInvalidFieldInParameters);
        }
        offset += page_length;
    }
    if (new05) page05_ = std::move(*new05);
    if (legacy_speed31) speed_page31_ = *legacy_speed31;
    if (legacy_speed20) speed_page20_ = *legacy_speed20;
    if (block_length) block_length_ = *block_length;
    // The whole parameter list is reported as transferred.
    return Good(length);
}

VirtualResult CMmcMedia::StartStopUnit(const VirtualCommand& c) {
    // Without LoEj (byte 4 bit 1) the command does nothing. With it, Start loads the tray and its
    // absence ejects.
    const bool load_eject = (c.Byte(4) & 0x02) != 0;
    const bool start = (c.Byte(4) & 0x01) != 0;
    if (!load_eject) return Good();
    if (start) return LoadTray();
    return EjectTray();
}

VirtualResult CMmcMedia::LoadTray() {
    // Only a disc ejected by command comes back, because EjectTray keeps its path. If that disc no
    // longer opens, the tray closes empty.
    if (tray_open_ && disc_ == nullptr && !tray_disc_.empty()) {
        DiscStatus status;
        disc_ = VirtualDisc::Open(tray_disc_, VirtualDisc::OpenMode::kReadOnly, status);
        if (disc_) {
            disc_path_ = tray_disc_;
            unit_attention_ = true;  // a medium came in, as after any load
        }
    }
    tray_disc_.clear();
    tray_open_ = false;  // a closed tray with whatever lay in it
    return Good();
}

VirtualResult CMmcMedia::EjectTray() {
    // Prevented removal refuses the eject before any session is finished.
    if (prevent_removal_) return Check(kSenseRemovalPrevented);
    if (dao_) (void)FinishDao();
    if (raw_) (void)FinishRaw();
    if (disc_ && open_ && !open_->simulated) (void)disc_->UpdateTrack(open_->info);
    // Kept so that LoadTray can bring the same disc back.
    if (disc_) tray_disc_ = disc_path_;
    disc_.reset();
    disc_path_.clear();
    open_.reset();
    simulated_.clear();
    tray_open_ = true;
    return Good();
}

VirtualResult CMmcMedia::ReadCdDa(const VirtualCommand& c, bool ten) {
    const auto lba = static_cast<std::int32_t>(CdbBe32(c, 2));
    // The block count is in bytes 7-8 of the 10-byte form and bytes 6-9 of a 12-byte CDB. A
    // shorter CDB gives a count of 0 and returns no data.
    const std::uint32_t count = ten ? CdbBe16(c, 7) : (c.cdb_length >= 10 ? CdbBe32(c, 6) : 0);
    const Layout layout = View();
    std::vector<std::uint8_t> main(VirtualDisc::kMainSize);
    std::vector<std::uint8_t> out;
    SectorRun run;
    // The loop stops once the host buffer is full, and Reply cuts the last sector if it does not
    // fit. Every sector must lie in an audio track, pregap included.
    for (std::uint32_t i = 0; i < count && out.size() < c.length; ++i) {
        const std::int32_t at = lba + static_cast<std::int32_t>(i);
        const TrackInfo* track = TrackAt(layout, at);
        if (track == nullptr) return Check(kSenseLbaOutOfRange);
        if (track->IsData()) return Check(kSenseIllegalModeForTrack);
        VirtualResult fail;
        if (!LoadRunSector(run, at, count - i, main.data(), nullptr, &fail)) return fail;
        out.insert(out.end(), main.begin(), main.end());
    }
    return Reply(c, out, c.length);
}

VirtualResult CMmcMedia::VendorDiscInformation(const VirtualCommand& c) {
    // Type 0: first and last track in BCD; type 3: start of the last session as BCD minutes,
    // seconds and frames (zero on a single-session disc).
    const Layout layout = View();
    // Only closed sessions count; with none the command is refused.
    std::vector<SessionInfo> closed;
    for (const auto& ses : layout.sessions)
        if (ses.closed) closed.push_back(ses);
    if (closed.empty()) return Check(kSenseInvalidFieldInCdb);
    std::vector<std::uint8_t> reply(4, 0);
    const int type = c.Byte(1) & 0x03;
    if (type == 0) {
        int first = 0, last = 0;
        for (const auto& t : layout.tracks) {
            // Tracks of a session after the last closed one, an open session, are left out.
            if (t.session > closed.back().number) continue;
            if (first == 0) first = t.number;
            last = t.number;
        }
        reply[0] = Bcd(static_cast<std::uint8_t>(first));
        reply[1] = Bcd(static_cast<std::uint8_t>(last));
    } else if (type == 3) {
        // A disc with one closed session answers zeros; otherwise the answer is the start of the
        // first track of the last closed session.
        if (closed.size() > 1) {
            for (const auto& t : layout.tracks) {
                if (t.session != closed.back().number) continue;
                const Msf m = ToMsf(t.start);
                reply[0] = Bcd(m.m), reply[1] = Bcd(m.s), reply[2] = Bcd(m.f);
                break;
            }
        }
    } else {
        return Check(kSenseInvalidFieldInCdb);
    }
    return Reply(c, reply, c.length);
}

VirtualResult CMmcMedia::PreventAllow(const VirtualCommand& c) {
    // Byte 4 bit 0 sets or clears the lock, and EjectTray refuses while it is set.
    prevent_removal_ = (c.Byte(4) & 0x01) != 0;
    return Good();
}

VirtualResult CMmcMedia::SetCdSpeed(const VirtualCommand& c) {
    // Read and write speeds are in kB/s and are clamped to the profile's maximum, so 0xFFFF asks
    // for the fastest. A write speed of 0 leaves the current one, and a non-recorder ignores it.
    if (c.cdb_length < 6) return Check(kSenseInvalidFieldInCdb);
    const std::uint32_t read = CdbBe16(c, 2);
    const std::uint32_t write = CdbBe16(c, 4);
    read_speed_ = static_cast<std::uint16_t>(std::min<std::uint32_t>(read, profile_.max_read_speed));
    if (profile_.recorder && write != 0)
        write_speed_ = static_cast<std::uint16_t>(std::min<std::uint32_t>(write, profile_.max_write_speed));
    return Good();
}

// Reading ------------------------------------------------------------------------------

VirtualResult CMmcMedia::TestUnitReady() { return Good(); }

VirtualResult CMmcMedia::ReadCapacity(const VirtualCommand& c) {
    const Layout layout = View();
    std::int32_t end = 0;
    // The last LBA of the furthest track the host sees, open and test tracks included, in
    // 2048-byte blocks whatever block length is set. Example: tracks ending at 300000 give 299999;
    // no tracks give 0.
    for (const auto& t : layout.tracks) end = std::max(end, t.End());
    std::vector<std::uint8_t> reply(8, 0);
    Put32(reply.data(), static_cast<std::uint32_t>(std::max(end - 1, 0)));
    Put32(reply.data() + 4, 2048);
    return Reply(c, reply, 8);
}

VirtualResult CMmcMedia::ReadToc(const VirtualCommand& c) {
    // The MSF bit (byte 1 bit 1) chooses minutes, seconds and frames over LBAs in formats 0 and 1.
    const bool msf = (c.Byte(1) & 0x02) != 0;
    int format = c.Byte(2) & 0x0F;
    if (format == 0) format = c.Byte(9) >> 6;  // the older place of the format field
    const std::uint32_t allocation = CdbBe16(c, 7);
    const Layout layout = View();
    // Only closed sessions have a table of contents.
    std::vector<SessionInfo> sessions;
    for (const auto& s : layout.sessions)
        if (s.closed) sessions.push_back(s);
    // Without a closed session there is no table of contents, and the command is refused.
    if (sessions.empty()) return Check(kSenseInvalidFieldInCdb);
    auto tracks_of = [&](int session) {
        std::vector<const TrackInfo*> out;
        for (const auto& t : layout.tracks)
            if (t.session == session) out.push_back(&t);
        return out;
    };
    std::vector<std::uint8_t> reply(4, 0);
    auto put_address = [&](std::int32_t lba, bool as_msf) {
        std::uint8_t a[4] = {};
        if (as_msf) {
            const Msf m = ToMsf(lba);
            a[1] = m.m, a[2] = m.s, a[3] = m.f;
        } else {
            Put32(a, static_cast<std::uint32_t>(lba));
        }
        reply.insert(reply.end(), a, a + 4);
    };
    if (format == 0 || format == 1) {
        std::vector<const TrackInfo*> all;
        for (const auto& s : sessions)
            for (const TrackInfo* t : tracks_of(s.number)) all.push_back(t);
        if (all.empty()) return Check(kSenseInvalidFieldInCdb);
        if (format == 0) {
            // Format 0 lists the tracks from the number in byte 6 on, then the lead-out (0xAA)
            // with the last track's control and the last closed session's lead-out. A starting
            // number past the last track, other than 0xAA, is refused.
            const int from = c.Byte(6);
            reply[2] = all.front()->number;
            reply[3] = all.back()->number;
            for (const TrackInfo* t : all) {
                if (t->number < from) continue;
                // 0x10 puts ADR 1 (position) in the high nibble, with the track's control in the
                // low one.
                const std::uint8_t d[4] = {0, static_cast<std::uint8_t>(0x10 | (t->control & 0x0F)), t->number, 0};
                reply.insert(reply.end(), d, d + 4);
                put_address(t->start, msf);
            }
            if (from > all.back()->number && from != 0xAA) return Check(kSenseInvalidFieldInCdb);
            const std::uint8_t d[4] = {0, static_cast<std::uint8_t>(0x10 | (all.back()->control & 0x0F)), 0xAA, 0};
            reply.insert(reply.end(), d, d + 4);
            put_address(sessions.back().leadOutStart, msf);
        } else {
            // Format 1 gives the first and last closed session numbers and the first track of the
            // last closed session.
            const auto last = tracks_of(sessions.back().number);
            if (last.empty()) return Check(kSenseInvalidFieldInCdb);
            reply[2] = sessions.front().number;
            reply[3] = sessions.back().number;
            const std::uint8_t d[4] = {0, static_cast<std::uint8_t>(0x10 | (last.front()->control & 0x0F)),
                                       last.front()->number, 0};
            reply.insert(reply.end(), d, d + 4);
            put_address(last.front()->start, msf);
        }
    } else if (format == 2) {
        // Format 2 times are BCD or binary as the profile says, and the track numbers of the A0
        // and A1 points follow the same choice.
        const bool bcd = profile_.toc_times_bcd;
        auto time = [&](std::int32_t lba, std::uint8_t* p) {
            const Msf m = ToMsf(lba);
            p[0] = bcd ? Bcd(m.m) : m.m;
            p[1] = bcd ? Bcd(m.s) : m.s;
            p[2] = bcd ? Bcd(m.f) : m.f;
        };
        reply[2] = sessions.front().number;
        reply[3] = sessions.back().number;
        for (const auto& s : sessions) {
            const auto tracks = tracks_of(s.number);
            if (tracks.empty()) continue;
            auto descriptor = [&](std::uint8_t adr_control, std::uint8_t point) {
                // Each descriptor is 11 bytes: session, ADR/control, point, a time in bytes 4-6
                // and a point time in bytes 8-10.
                reply.insert(reply.end(), 11, 0);
                std::uint8_t* d = &reply[reply.size() - 11];
                d[0] = s.number;
                d[1] = adr_control;
                d[3] = point;
                return d;
            };
            std::uint8_t* d = descriptor(static_cast<std::uint8_t>(0x10 | (tracks.front()->control & 0x0F)), 0xA0);
            d[8] = bcd ? Bcd(tracks.front()->number) : tracks.front()->number;
            // A0 carries the session's disc type in its seconds byte.
            d[9] = s.format;
            d = descriptor(static_cast<std::uint8_t>(0x10 | (tracks.back()->control & 0x0F)), 0xA1);
            d[8] = bcd ? Bcd(tracks.back()->number) : tracks.back()->number;
            d = descriptor(static_cast<std::uint8_t>(0x10 | (tracks.back()->control & 0x0F)), 0xA2);
            time(s.leadOutStart, d + 8);
            for (const TrackInfo* t : tracks) {
                d = descriptor(static_cast<std::uint8_t>(0x10 | (t->control & 0x0F)), t->number);
                time(t->start, d + 8);
            }
            // A session followed by another, or the last one with room for a next session,
            // tells where the next program area begins.
            const bool last = s.number == sessions.back().number;
            // B0 is written for every closed session that another follows, and for the last one on
            // an appendable disc.
            if (!last || layout.state == DiscState::kAppendable) {
                d = descriptor(0x50, 0xB0);
                // The next program area is this session's lead-out plus the overhead. Example: a
                // first session whose lead-out starts at 200000 gives 211400. Past the capacity
                // the time is all 0xFF, and the point time holds the capacity.
                const std::int32_t next = s.leadOutStart + (s.number == 1 ? kFirstSessionOverhead : kLaterSessionOverhead);
                if (next < Capacity()) {
                    time(next, d + 4);
                } else {
                    d[4] = d[5] = d[6] = 0xFF;
                }
                time(Capacity(), d + 8);
            }
        }
    } else {
        return Check(kSenseInvalidFieldInCdb);
    }
    // The data length counts everything after its own two bytes.
    Put16(reply.data(), static_cast<std::uint32_t>(reply.size() - 2));
    return Reply(c, reply, allocation);
}

VirtualResult CMmcMedia::ReadDiscInformation(const VirtualCommand& c) {
    const Layout layout = View();
    const DiscKindProfile* kind = ProfileOf(disc_->Kind());
    std::vector<std::uint8_t> reply(32, 0);
    Put16(reply.data(), 30);
    const bool erasable = kind != nullptr && kind->erasable;
    // Byte 2 packs erasable (bit 4), session state (bits 2-3: 0 empty, 1 incomplete, 3 complete)
    // and disc status (bits 0-1: 0 empty, 1 incomplete, 2 complete). Example: an open session on
    // an erasable disc gives 0x15.
    int disc_status = 0, session_state = 0;
    int sessions = 1, first_in_last = 1, last_in_last = 1;
    const bool session_open = !layout.sessions.empty() && !layout.sessions.back().closed;
    if (layout.tracks.empty()) {
        disc_status = 0;
        session_state = 0;
    } else if (layout.state == DiscState::kClosed || (kind != nullptr && !kind->recordable)) {
        // A closed disc, or any kind that cannot be recorded, reports as complete with the first
        // and last track of its last session.
        disc_status = 2;
        session_state = 3;
        sessions = static_cast<int>(layout.sessions.size());
        bool first_seen = false;
        for (const auto& t : layout.tracks) {
            if (t.session != layout.sessions.back().number) continue;
            if (!first_seen) first_in_last = t.number;
            first_seen = true;
            last_in_last = t.number;
        }
    } else {
        disc_status = 1;
        // An appendable disc counts the invisible track, numbered after the last track.
        const int invisible = layout.tracks.back().number + 1;
        // An open session reports its first track. A closed last session instead counts one more,
        // empty session whose first and last track are both the invisible one.
        if (session_open) {
            session_state = 1;
            sessions = static_cast<int>(layout.sessions.size());
            first_in_last = invisible;
            for (const auto& t : layout.tracks)
                if (t.session == layout.sessions.back().number) {
                    first_in_last = t.number;
                    break;
                }
        } else {
            session_state = 0;
            sessions = static_cast<int>(layout.sessions.size()) + 1;
            first_in_last = invisible;
        }
        last_in_last = invisible;
    }
    reply[2] = static_cast<std::uint8_t>((erasable ? 0x10 : 0) | (session_state << 2) | disc_status);
    reply[3] = 1;
    reply[4] = static_cast<std::uint8_t>(sessions);
    reply[5] = static_cast<std::uint8_t>(first_in_last);
    reply[6] = static_cast<std::uint8_t>(last_in_last);
    reply[7] = 0x20;  // unrestricted use
    reply[8] = layout.sessions.empty() ? 0 : layout.sessions.front().format;
    if (disc_status != 2) {
        const auto next = PlanNextTrack(layout);
        // The last session's lead-in start. For a session after others it is one lead-in length
        // before the next pregap; for a first session it is the disc's ATIP value.
        const std::int32_t lead_in = next && next->new_session && !layout.sessions.empty()
                                         ? next->pregap_start - kLeadInLength
                                         : disc_->AtipLeadInStart();
        const Msf a = ToMsf(lead_in);
        reply[17] = a.m, reply[18] = a.s, reply[19] = a.f;
        // The last possible lead-out start is the disc's capacity.
        const Msf b = ToMsf(Capacity());
        reply[21] = b.m, reply[22] = b.s, reply[23] = b.f;
    } else {
        // A complete disc has no lead-in or lead-out to offer, so both fields are all 0xFF.
        std::fill(reply.begin() + 16, reply.begin() + 24, 0xFF);
    }
    return Reply(c, reply, CdbBe16(c, 7));
}

VirtualResult CMmcMedia::ReadTrackInformation(const VirtualCommand& c) {
    const Layout layout = View();
    // Address type 0 is an LBA and 1 a track number; any other type is refused.
    const int address_type = c.Byte(1) & 0x03;
    const std::uint32_t address = CdbBe32(c, 2);
    std::vector<std::uint8_t> reply(36, 0);
    Put16(reply.data(), 34);
    const auto next = PlanNextTrack(layout);
    const TrackInfo* track = nullptr;
    if (address_type == 1) {
        // While a track is being written it is the invisible track: its next writable
        // address is where the writing goes on.
        const std::uint32_t wanted = address == 0xFF && open_ ? open_->info.number : address;
        // A track number names the invisible track when it is 0xFF with no track open, or equals
        // the number PlanNextTrack would give.
        const bool invisible = wanted == 0xFF || (next && wanted == static_cast<std::uint32_t>(next->number));
        if (!invisible) {
            for (const auto& t : layout.tracks)
                if (t.number == wanted) track = &t;
            if (track == nullptr) return Check(kSenseInvalidFieldInCdb);
        } else if (!next) {
            // Nothing more can be written: the track after the last one has no room.
            const int number = layout.tracks.empty() ? 1 : layout.tracks.back().number + 1;
            // Without room for a next track, only 0xFF or the number after the last track is
            // accepted. The reply says blank with an unknown data mode (0x4F) and gives no
            // addresses.
            if (address != 0xFF && address != static_cast<std::uint32_t>(number)) return Check(kSenseInvalidFieldInCdb);
            reply[2] = static_cast<std::uint8_t>(number);
            reply[3] = static_cast<std::uint8_t>(layout.sessions.size());
            reply[6] = 0x4F;
            return Reply(c, reply, CdbBe16(c, 7));
        }
    } else if (address_type == 0) {
        track = TrackAt(layout, static_cast<std::int32_t>(address));
        // An LBA at or after the next pregap, outside every track, names the invisible track.
        if (track == nullptr && !(next && static_cast<std::int32_t>(address) >= next->pregap_start))
            return Check(kSenseLbaOutOfRange);
    } else {
        return Check(kSenseInvalidFieldInCdb);
    }
    const std::int32_t capacity = Capacity();
    if (track != nullptr) {
        // Only the open Track-At-Once track has a next writable address: its current end, with
        // free blocks counted up to the capacity.
        const bool open = open_ && open_->info.number == track->number;
        reply[2] = track->number;
        reply[3] = track->session;
        reply[5] = static_cast<std::uint8_t>(track->control & 0x0F);
        // Data mode is 0x0F for audio, 1 for Mode 1 and 2 for Mode 2.
        reply[6] = static_cast<std::uint8_t>(!track->IsData() ? 0x0F : track->mode == TrackMode::kMode1 ? 1 : 2);
        Put32(&reply[8], static_cast<std::uint32_t>(track->start));
        if (open) {
            const std::int32_t nwa = track->End();
            reply[7] = 0x01;
            Put32(&reply[12], static_cast<std::uint32_t>(nwa));
            Put32(&reply[16], static_cast<std::uint32_t>(std::max(capacity - nwa, 0)));
        }
        Put32(&reply[24], static_cast<std::uint32_t>(track->length));
        Put32(&reply[28], static_cast<std::uint32_t>(track->End() - 1));
    } else {
        // The invisible track: where the next track will begin.
        const std::int32_t free_blocks = std::max(capacity - next->start, 0);
        reply[2] = static_cast<std::uint8_t>(next->number);
        reply[3] = static_cast<std::uint8_t>(next->session);
        reply[5] = static_cast<std::uint8_t>(page05_[3] & 0x0F);
        reply[6] = 0x40 | 0x0F;  // blank, data mode not yet known
        reply[7] = 0x01;
        Put32(&reply[8], static_cast<std::uint32_t>(next->start));
        // Session at once begins with the first pregap; once the cue sheet is in, where the
        // host's writing goes on.
        std::int32_t nwa = next->start;
        // With session at once and a new session, writing starts at the first pregap; once a cue
        // sheet is in, it goes on at the session's next address.
        if (WriteType() == kWriteTypeSessionAtOnce && next->new_session)
            nwa = dao_ ? dao_->NextWritableAddress() : next->pregap_start;
        Put32(&reply[12], static_cast<std::uint32_t>(nwa));
        Put32(&reply[16], static_cast<std::uint32_t>(free_blocks));
        Put32(&reply[24], static_cast<std::uint32_t>(free_blocks));
    }
    return Reply(c, reply, CdbBe16(c, 7));
}

namespace {
constexpr std::int32_t kSubchannelScan = 200;  // sectors searched for a catalogue or ISRC frame

// Six-bit ISRC character codes: 0 to 9 are digits, 0x11 to 0x2A are the letters A to Z, and any
// other code becomes '?'.
char IsrcChar(unsigned code) {
    if (code <= 9) return static_cast<char>('0' + code);
    if (code >= 0x11 && code <= 0x2A) return static_cast<char>('A' + (code - 0x11));
    return '?';
}
}  // namespace

std::string CMmcMedia::ScanMcn(const Layout& layout) {
    namespace sc = cdformat::subcode;
    std::uint8_t sub[VirtualDisc::kSubSize];
    for (const auto& t : layout.tracks) {
        // Only the first kSubchannelScan sectors of each track, from its start, are searched. An
        // unreadable sector ends the search in that track.
        for (std::int32_t lba = t.start; lba < std::min(t.End(), t.start + kSubchannelScan); ++lba) {
            if (!disc_->ReadSector(lba, nullptr, sub).ok()) break;
            const sc::QFrame q = sc::ExtractQ(sub);
            // Q mode 2 frames with a valid CRC carry the catalogue number; a frame whose digits
            // fail IsValidMcn is passed over.
            if ((q[0] & 0x0F) != 2 || !sc::QCrcValid(q)) continue;
            std::string mcn;
            // Thirteen BCD digits from Q bytes 1 to 7, high nibble first.
            for (int i = 0; i < 13; ++i) mcn.push_back(static_cast<char>('0' + ((i % 2 == 0 ? q[1 + i / 2] >> 4 : q[1 + i / 2]) & 0x0F)));
            if (sc::IsValidMcn(mcn)) return mcn;
        }
    }
    return {};
}

std::string CMmcMedia::ScanIsrc(const TrackInfo& track) {
    namespace sc = cdformat::subcode;
    std::uint8_t sub[VirtualDisc::kSubSize];
    for (std::int32_t lba = track.start; lba < std::min(track.End(), track.start + kSubchannelScan); ++lba) {
        if (!disc_->ReadSector(lba, nullptr, sub).ok()) break;
        const sc::QFrame q = sc::ExtractQ(sub);
        // Q mode 3 frames carry the ISRC.
        if ((q[0] & 0x0F) != 3 || !sc::QCrcValid(q)) continue;
        // Five 6-bit characters fill the top 30 bits of Q bytes 1 to 4, the first in bits 31-26.
        // Seven BCD digits follow in bytes 5 to 8, high nibble first.
        const std::uint32_t bits = (std::uint32_t{q[1]} << 24) | (std::uint32_t{q[2]} << 16) | (std::uint32_t{q[3]} << 8) | q[4];
        std::string isrc;
        for (int i = 0; i < 5; ++i) isrc.push_back(IsrcChar((bits >> (26 - 6 * i)) & 0x3F));
        for (int i = 0; i < 7; ++i) isrc.push_back(static_cast<char>('0' + ((i % 2 == 0 ? q[5 + i / 2] >> 4 : q[5 + i / 2]) & 0x0F)));
        if (sc::IsValidIsrc(isrc)) return isrc;
    }
    return {};
}

VirtualResult CMmcMedia::ReadSubChannel(const VirtualCommand& c) {
    // Without SubQ (byte 2 bit 6), only the 4-byte header is returned.
    const bool subq = (c.Byte(2) & 0x40) != 0;
    const int format = c.Byte(3);
    const std::uint32_t allocation = CdbBe16(c, 7);
    std::vector<std::uint8_t> reply(4, 0);
    reply[1] = 0x15;  // no current audio status to report
    if (!subq) return Reply(c, reply, allocation);
    const Layout layout = View();
    // Format 1 answers from the head position, as MSF when byte 1 bit 1 is set.
    if (format == 1) return Reply(c, CurrentPosition(layout, (c.Byte(1) & 0x02) != 0), allocation);
    // Formats 2 and 3 answer 20 bytes after the header. Without a valid number, the text stays
    // zero and the valid flag clear.
    std::vector<std::uint8_t> data(20, 0);
    if (format == 2) {
        data[0] = 0x02;
        const std::string mcn = ScanMcn(layout);
        if (!mcn.empty()) {
            data[4] = 0x80;  // MCVAL
            std::memcpy(&data[5], mcn.data(), 13);
        }
    } else if (format == 3) {
        const TrackInfo* track = nullptr;
        for (const auto& t : layout.tracks)
            if (t.number == c.Byte(6)) track = &t;
        // Format 3 needs the track numbered in byte 6 to exist in the layout the host sees.
        if (track == nullptr) return Check(kSenseInvalidFieldInCdb);
        data[0] = 0x03;
        data[1] = static_cast<std::uint8_t>(0x30 | (track->control & 0x0F));
        data[2] = track->number;
        const std::string isrc = ScanIsrc(*track);
        if (!isrc.empty()) {
            data[4] = 0x80;  // TCVAL
            std::memcpy(&data[5], isrc.data(), 12);
        }
    } else {
        return Check(kSenseInvalidFieldInCdb);
    }
    // Format code at byte 4, the valid flag at byte 8 and the text from byte 9.
    reply.insert(reply.end(), data.begin(), data.end());
    // The length counts the 20 data bytes after the header.
    Put16(&reply[2], static_cast<std::uint32_t>(reply.size() - 4));
    return Reply(c, reply, allocation);
}

// Format 1 of READ SUB-CHANNEL: the Q channel's position at the head, which stays where the last
// read left it. The relative address counts down to index 1 through a pregap (negative as an LBA).
std::vector<std::uint8_t> CMmcMedia::CurrentPosition(const Layout& layout, bool msf) const {
    // The position is the last LBA read. With no track there, only the absolute address is filled.
    std::vector<std::uint8_t> reply(16, 0);
    reply[1] = 0x15;  // no current audio status to report
    reply[3] = 12;
    reply[4] = 0x01;
    auto address = [&](std::uint8_t* at, std::int32_t lba, std::int32_t relative_to) {
        // In LBA form the absolute address is given as is, and the relative one as a signed
        // difference to the track start. In MSF form the absolute address gets 150 frames added,
        // and the relative one is the distance either way. Example: LBA 100 in the pregap of a
        // track starting at 150 gives -50 as an LBA and 00:00:50 as MSF.
        if (!msf) {
            Put32(at, static_cast<std::uint32_t>(lba - relative_to));
            return;
        }
        const std::int32_t frames = relative_to == 0 ? lba + 150 : std::abs(lba - relative_to);
        at[1] = static_cast<std::uint8_t>(frames / 4500);
        at[2] = static_cast<std::uint8_t>(frames / 75 % 60);
        at[3] = static_cast<std::uint8_t>(frames % 75);
    };
    address(&reply[8], position_, 0);
    if (const TrackInfo* track = TrackAt(layout, position_)) {
        reply[5] = static_cast<std::uint8_t>(0x10 | (track->control & 0x0F));
        reply[6] = track->number;
        reply[7] = static_cast<std::uint8_t>(IndexAt(*track, position_));
        address(&reply[12], position_, track->start);
    }
    return reply;
}

VirtualResult CMmcMedia::ReadHeader(const VirtualCommand& c) {
    // Only data tracks have a header; its mode byte is byte 15 of the sector.
    const auto lba = static_cast<std::int32_t>(CdbBe32(c, 2));
    const Layout layout = View();
    const TrackInfo* track = TrackAt(layout, lba);
    if (track == nullptr) return Check(kSenseLbaOutOfRange);
    if (!track->IsData()) return Check(kSenseIllegalModeForTrack);
    std::vector<std::uint8_t> main(VirtualDisc::kMainSize);
    VirtualResult fail;
    if (!LoadSector(lba, main.data(), nullptr, &fail)) return fail;
    std::vector<std::uint8_t> reply(8, 0);
    reply[0] = main[15];
    if ((c.Byte(1) & 0x02) != 0) {
        const Msf m = ToMsf(lba);
        reply[5] = m.m, reply[6] = m.s, reply[7] = m.f;
    } else {
        Put32(&reply[4], static_cast<std::uint32_t>(lba));
    }
    return Reply(c, reply, CdbBe16(c, 7));
}

// The sector's raw P-W and that of the sectors after it that its R-W packs reach into (zeros
// where nothing was written). Reading ahead does not move the head.
std::array<std::uint8_t, kRwSectorsSpanned * VirtualDisc::kSubSize> CMmcMedia::RawRwSpan(std::int32_t lba,
                                                                                        const std::uint8_t* sub) const {
    // A following sector past the disc's end, or never written, gives zeros instead of failing the
    // read.
    std::array<std::uint8_t, kRwSectorsSpanned * VirtualDisc::kSubSize> span{};
    std::memcpy(span.data(), sub, VirtualDisc::kSubSize);
    for (int i = 1; i < kRwSectorsSpanned; ++i) {
        std::uint8_t* at = &span[static_cast<std::size_t>(i) * VirtualDisc::kSubSize];
        // Read with ReadSector, not LoadSector, so position_ stays at the sector asked for.
        if (!disc_->ReadSector(lba + i, nullptr, at).ok()) std::memset(at, 0, VirtualDisc::kSubSize);
    }
    return span;
}

VirtualResult CMmcMedia::ReadCd(const VirtualCommand& c) {
    // READ CD is a 12-byte command: expected sector type in byte 1 bits 2-4, LBA in bytes 2-5,
    // count in 6-8, field flags in 9 and subchannel selection in 10.
    if (c.cdb_length < 12) return Check(kSenseInvalidFieldInCdb);
    const int expected = (c.Byte(1) >> 2) & 0x07;
    const auto lba = static_cast<std::int32_t>(CdbBe32(c, 2));
    const std::uint32_t count = CdbBe24(c, 6);
    const std::uint8_t flags = c.Byte(9);
    const int subchannel = c.Byte(10) & 0x07;
    // 1: raw P-W, 96 bytes; 2: the Q channel formatted, 16 bytes (ten data bytes, CRC, zeros);
    // 4: R-W de-interleaved, 96 bytes.
    if (subchannel == 3 || subchannel > 4) return Check(kSenseInvalidFieldInCdb);
    const Layout layout = View();
    std::vector<std::uint8_t> main(VirtualDisc::kMainSize), sub(VirtualDisc::kSubSize);
    std::vector<std::uint8_t> out;
    std::uint32_t done = 0;
    SectorRun run;
    // Each sector must lie in a track and match the expected type. The first failure returns its
    // sense, and the data gathered so far is dropped.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t at = lba + static_cast<std::int32_t>(i);
        const TrackInfo* track = TrackAt(layout, at);
        if (track == nullptr) return Check(kSenseLbaOutOfRange);
        VirtualResult fail;
        if (!LoadRunSector(run, at, count - i, main.data(), sub.data(), &fail)) return fail;
        const SectorKind kind = KindOf(*track, main.data());
        if (!KindMatches(expected, kind)) return Check(kSenseIllegalModeForTrack);
        AppendReadCdFields(out, main.data(), kind, flags);
        if (subchannel == 1) out.insert(out.end(), sub.begin(), sub.end());
        if (subchannel == 2) {
            // The formatted Q is padded with zeros to 16 bytes.
            const cdformat::subcode::QFrame q = cdformat::subcode::ExtractQ(sub.data());
            out.insert(out.end(), q.begin(), q.end());
            out.insert(out.end(), 16 - q.size(), 0);
        }
        if (subchannel == 4) {
            // One sector's R-W is made from the raw subchannel of the sectors after it as well,
            // through RawRwSpan.
            const auto rw = CookedRw(RawRwSpan(at, sub.data()));
            out.insert(out.end(), rw.begin(), rw.end());
        }
        // Never more than the host's buffer holds.
        if (out.size() >= c.length) break;
        ++done;
    }
    (void)done;
    return Reply(c, out, c.length);
}

VirtualResult CMmcMedia::Read10(const VirtualCommand& c) {
    const auto lba = static_cast<std::int32_t>(CdbBe32(c, 2));
    const std::uint32_t count = CdbBe16(c, 7);
    const Layout layout = View();
    std::vector<std::uint8_t> main(VirtualDisc::kMainSize);
    std::vector<std::uint8_t> out;
    // Only as much as the host buffer holds is reserved, not the full request.
    out.reserve(std::min<std::size_t>(std::size_t{count} * block_length_, c.length));
    SectorRun run;
    for (std::uint32_t i = 0; i < count && out.size() < c.length; ++i) {
        const std::int32_t at = lba + static_cast<std::int32_t>(i);
        const TrackInfo* track = TrackAt(layout, at);
        if (track == nullptr) return Check(kSenseLbaOutOfRange);
        VirtualResult fail;
        if (!LoadRunSector(run, at, count - i, main.data(), nullptr, &fail)) return fail;
        const SectorKind kind = KindOf(*track, main.data());
        std::size_t begin = 0;
        // What a block carries depends on the block length. 2352 returns the whole sector of any
        // kind. 2048 takes only Mode 1 user data (from byte 16) or Form 1 (from byte 24). 2336
        // takes any known data kind from byte 16. Audio at a cooked length, and every other
        // combination, is refused as an illegal mode.
        if (block_length_ == 2352) {
            begin = 0;
        } else if (kind == SectorKind::kAudio) {
            return Check(kSenseIllegalModeForTrack);
        } else if (block_length_ == 2048 && (kind == SectorKind::kMode1 || kind == SectorKind::kForm1)) {
            begin = kind == SectorKind::kMode1 ? 16 : 24;
        } else if (block_length_ == 2336 && kind != SectorKind::kOther) {
            begin = 16;
        } else {
            return Check(kSenseIllegalModeForTrack);
        }
        out.insert(out.end(), main.begin() + static_cast<std::ptrdiff_t>(begin),
                   main.begin() + static_cast<std::ptrdiff_t>(begin + block_length_));
    }
    return Reply(c, out, c.length);
}

// Writing ------------------------------------------------------------------------------

bool CMmcMedia::EnsureWritable() {
    // A disc already open for writing needs nothing more.
    if (disc_->Writable()) return true;
    // The disc the host planned its write from; another writer may change it while we wait.
    const VirtualDisc::ChangeStamp planned = disc_->Stamp();
    // Our own shared lock on the file would block the exclusive one writing needs.
    disc_.reset();
    DiscStatus status;
    // A reader's look (vdisc info, toc) holds the file for a moment: wait that out, briefly.
    constexpr int kLockAttempts = 100;
    // Tries up to 100 times with 20 ms between, about two seconds in all, while the file is held
    // elsewhere. Any other failure stops the attempts at once.
    constexpr auto kLockPause = std::chrono::milliseconds(20);
    std::unique_ptr<VirtualDisc> rw;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        rw = VirtualDisc::Open(disc_path_, VirtualDisc::OpenMode::kReadWrite, status);
        if (rw || status.error != DiscError::kInUse) break;
        std::this_thread::sleep_for(kLockPause);
    }
    // The write goes ahead only when the file is unchanged since the host planned from it.
    if (rw && rw->Stamp() == planned) {
        disc_ = std::move(rw);
        return true;
    }
    if (rw) {
        // Another program wrote the disc while we waited: the addresses the host chose belong
        // to the disc it read before, so nothing is written; the host sees the disc as it is now.
        rw.reset();
        std::fprintf(stderr,
                     "virtual recorder: The disc is in use by another program: %s was written by another "
                     "program while this write waited for it; nothing was written here\n",
                     disc_path_.c_str());
    } else if (status.error == DiscError::kInUse) {
        // No sense code says "in use elsewhere": the user learns it here, the host gets the refusal.
        std::fprintf(stderr,
                     "virtual recorder: The disc is in use by another program: %s is open elsewhere (another "
                     "vantrel-cli, or a second drive of the virtual bus with the same disc file); write it when "
                     "that has ended\n",
                     disc_path_.c_str());
    }
    // Another program has the disc open or changed it: it stays readable here, but this write fails.
    disc_ = VirtualDisc::Open(disc_path_, VirtualDisc::OpenMode::kReadOnly, status);
    // When even a read-only open fails, the drive is left without a disc and drops its track
    // state.
    if (!disc_) {
        disc_path_.clear();
        open_.reset();
        simulated_.clear();
    }
    return false;
}

std::int32_t CMmcMedia::LeadInStart(const Layout& layout, const NextTrack& next) const {
    // A first session's lead-in comes from the disc's ATIP; a later one starts one lead-in length
    // before its first pregap. Example: a pregap at 211250 gives a lead-in at 206750.
    return layout.sessions.empty() ? disc_->AtipLeadInStart() : next.pregap_start - kLeadInLength;
}

std::string CMmcMedia::PageMcn() const {
    // Needs MCVAL (byte 16 bit 7), then takes 13 characters from byte 17. A number that fails
    // IsValidMcn counts as none.
    if ((page05_[16] & 0x80) == 0) return {};
    std::string mcn(reinterpret_cast<const char*>(&page05_[17]), 13);
    return cdformat::subcode::IsValidMcn(mcn) ? mcn : std::string();
}

void CMmcMedia::ReleaseWriteAccess() {
    // A closed session is at rest on the disc: other programs may read the file again.
    if (!disc_ || !disc_->Writable() || open_) return;
    // Skipped while a Track-At-Once track is open. The file is flushed first when the profile
    // asks, then reopened read-only; if that reopen fails, the drive has no disc.
    if (profile_.flush_medium) (void)disc_->Sync();
    disc_.reset();
    DiscStatus status;
    disc_ = VirtualDisc::Open(disc_path_, VirtualDisc::OpenMode::kReadOnly, status);
    if (!disc_) disc_path_.clear();
}

VirtualResult CMmcMedia::Write(const VirtualCommand& c, bool twelve) {
    const DiscKindProfile* kind = ProfileOf(disc_->Kind());
    // The disc kind is checked before the CDB, so a disc that cannot be recorded refuses every
    // write.
    if (kind == nullptr || !kind->recordable) return Check(kSenseIncompatibleMedium);
    const auto lba = static_cast<std::int32_t>(CdbBe32(c, 2));
    // WRITE(12) has a 4-byte count at byte 6; WRITE(10) has a 2-byte one at byte 7.
    const std::uint32_t count = twelve ? CdbBe32(c, 6) : CdbBe16(c, 7);
    // A paced drive whose buffer ran dry refuses the next write as a buffer under-run.
    if (pace_ && !pace_->StillStreaming()) return Check(kSenseLossOfStreaming);
    VirtualResult result;
    if (WriteType() == kWriteTypeSessionAtOnce) result = WriteSessionAtOnce(c, lba, count);
    else if (WriteType() == kWriteTypeRaw) result = WriteRaw(c, lba, count);
    else result = WriteTrackAtOnce(c, lba, count);
    // Only the bytes of an accepted write go into the pace model's buffer.
    if (pace_ && result.status == 0) pace_->Accept(result.transferred, write_speed_);
    return result;
}

VirtualResult CMmcMedia::WriteRaw(const VirtualCommand& c, std::int32_t lba, std::uint32_t count) {
    // Needs a raw P-Q profile and data block type 1 in page 5.
    if (!profile_.raw_pq || (page05_[4] & 0x0F) != kBlockRawWithPq) return Check(kSenseIllegalModeForTrack);
    if (count == 0) return Good();
    const std::uint64_t bytes = std::uint64_t{count} * CRawPqSession::kBlockSize;
    if (!c.data_out || c.data == nullptr || c.length < bytes) return Check(kSenseParameterListLength);
    if (!raw_) {
        // Only a blank disc takes a whole session from its lead-in on.
        const Layout layout = View();
        // The first raw write opens the session. That needs a blank disc with no tracks and
        // nothing else being written, and the write must start at the ATIP lead-in.
        if (dao_ || open_ || layout.state != DiscState::kBlank || !layout.tracks.empty())
            return Check(kSenseCommandSequence);
        if (lba != disc_->AtipLeadInStart()) return Check(kSenseInvalidWriteAddress);
        CRawPqSession::Setup setup;
        setup.simulated = TestWrite();
        setup.first_lba = lba;
        setup.session_format = page05_[8];
        // Byte 3 bits 6-7 both set allow a next session; CloseSession and FinishDao read the same
        // bits.
        setup.allow_next = (page05_[3] & 0xC0) == 0xC0;
        raw_ = std::make_unique<CRawPqSession>(setup);
    }
    // Raw writing may run kLeadOutReserve sectors past the capacity, since the host's data
    // includes the lead-out.
    if (static_cast<std::int64_t>(lba) + count > Capacity() + VirtualDisc::kLeadOutReserve) return Check(kSenseLbaOutOfRange);
    if (!raw_->Simulated() && !EnsureWritable()) return Check(kSenseWriteProtected);
    if (auto fail = raw_->Write(disc_.get(), lba, count, c.data, c.length)) return Check(*fail);
    return Good(static_cast<std::uint32_t>(bytes));
}

VirtualResult CMmcMedia::VendorWrite(const VirtualCommand& c) {
    const DiscKindProfile* kind = ProfileOf(disc_->Kind());
    if (kind == nullptr || !kind->recordable) return Check(kSenseIncompatibleMedium);
    // Accepted only during a cue-sheet session. The address is the session's next one, and the CDB
    // gives a byte count, not a sector count.
    if (WriteType() != kWriteTypeSessionAtOnce || !dao_) return Check(kSenseCommandSequence);
    const std::uint32_t bytes = CdbBe32(c, 6);
    if (bytes == 0) return Good();
    const std::int32_t lba = dao_->NextWritableAddress();
    // The sector count follows from the data form at that address. Example: 20480 bytes in a
    // 2048-byte form are 10 sectors. A form the recorder generates (0 bytes) or does not know
    // (-1), or a byte count that is not a multiple, is refused.
    const int per_sector = CueFormHostBytes(dao_->Layout().FormAt(lba));
    if (per_sector <= 0 || bytes % static_cast<std::uint32_t>(per_sector) != 0) return Check(kSenseParameterListLength);
    return WriteSessionAtOnce(c, lba, bytes / static_cast<std::uint32_t>(per_sector));
}

VirtualResult CMmcMedia::FinishRaw() {
    // raw_ is emptied before finishing, so even a failed finish ends the raw session.
    std::unique_ptr<CRawPqSession> session = std::move(raw_);
    if (!session->Simulated() && !EnsureWritable()) return Check(kSenseWriteProtected);
    if (auto fail = session->Finish(disc_.get())) return Check(*fail);
    if (!session->Simulated()) ReleaseWriteAccess();
    return Good();
}

// Session at once: only after a cue sheet, in the order it lays down.
VirtualResult CMmcMedia::WriteSessionAtOnce(const VirtualCommand& c, std::int32_t lba, std::uint32_t count) {
    // Without a cue sheet, no write of this type is accepted.
    if (!dao_) return Check(kSenseCommandSequence);
    if (count == 0) return Good();
    if (!dao_->Simulated() && !EnsureWritable()) return Check(kSenseWriteProtected);
    // No byte count means the range leaves the session. The host length is then not checked, and
    // dao_->Write gives the refusal.
    const auto bytes = dao_->TransferBytes(lba, count);
    if (bytes && (!c.data_out || c.data == nullptr || c.length < *bytes)) return Check(kSenseParameterListLength);
    if (auto fail = dao_->Write(disc_.get(), lba, count, c.data, c.length)) return Check(*fail);
    return Good(static_cast<std::uint32_t>(bytes.value_or(0)));
}

VirtualResult CMmcMedia::WriteTrackAtOnce(const VirtualCommand& c, std::int32_t lba, std::uint32_t count) {
    // A zero count is accepted even before the write type is checked.
    if (count == 0) return Good();
    if (WriteType() != kWriteTypeTrackAtOnce) return Check(kSenseIllegalModeForTrack);
    const int block_type = page05_[4] & 0x0F;
    const int block = BlockBytesOf(block_type);
    if (block == 0) return Check(kSenseIllegalModeForTrack);
    const std::uint64_t bytes = std::uint64_t{count} * static_cast<std::uint64_t>(block);
    // The host must send the page-5 block size times the count. Example: 16 Mode 1 blocks need
    // 32768 bytes.
    if (!c.data_out || c.data == nullptr || c.length < bytes) return Check(kSenseParameterListLength);
    const Layout layout = View();
    if (layout.state == DiscState::kClosed) return Check(kSenseWriteProtected);
    const bool simulate = TestWrite();
    if (!simulate && !EnsureWritable()) return Check(kSenseWriteProtected);
    // The first write opens a track at the planned start; later writes must continue the open
    // track.
    const VirtualResult placed = open_ ? ContinueTrack(lba, block_type) : OpenTrackAt(layout, lba, block_type, simulate);
    if (placed.status != kStatusGood) return placed;
    // No overburn: the program area ends at the disc's capacity, as a cue sheet's lead-out must.
    if (static_cast<std::int64_t>(lba) + count > Capacity()) return Check(kSenseLbaOutOfRange);
    if (!open_->simulated) {
        const VirtualResult recorded = RecordHostBlocks(c.data, bytes, lba, count, block_type);
        if (recorded.status != kStatusGood) return recorded;
    }
    // The track grows only after its sectors are recorded, so a failed write leaves its end, and
    // so the next writable address, unchanged.
    open_->info.length += static_cast<std::int32_t>(count);
    return Good(static_cast<std::uint32_t>(bytes));
}

// The first write of a track opens it at the next writable address: a new session when none
// is open, the track in the disc's table, and the pregap the recorder writes itself.
VirtualResult CMmcMedia::OpenTrackAt(const Layout& layout, std::int32_t lba, int block_type, bool simulate) {
    const auto next = PlanNextTrack(layout);
    // No room, or a closed disc, reads as write-protected.
    if (!next) return Check(kSenseWriteProtected);
    if (lba != next->start) return Check(kSenseInvalidWriteAddress);
    OpenTrack track;
    track.simulated = simulate;
    track.block_type = block_type;
    track.info = NewTrackInfo(*next, block_type);
    // A data track after an audio track: the first second of its 3-second pregap is coded
    // as the audio before it, as readers expect at a change from audio to data.
    if (!next->new_session && track.info.IsData() && !layout.tracks.back().IsData())
        track.audio_head = std::min(kAudioHeadOfDataPregap, track.info.start - track.info.pregapStart);
    if (!simulate) {
        // On a real write, a new session is opened on the disc with the session format of page 5
        // before the track is added; the pregap is written after that.
        if (next->new_session && !disc_->OpenSession(page05_[8], LeadInStart(layout, *next)).ok())
            return Check(kSenseWriteError);
        if (!disc_->AddTrack(track.info).ok()) return Check(kSenseWriteError);
        const VirtualResult pregap = WritePregap(track.info, track.audio_head);
        if (pregap.status != kStatusGood) return pregap;
    }
    open_ = std::move(track);
    return Good();
}

// Later writes continue the open track where it ends; raw and cooked blocks do not mix.
VirtualResult CMmcMedia::ContinueTrack(std::int32_t lba, int block_type) const {
    // Cooked block types may change between writes of a track, but raw and cooked may not mix.
    // Example: Mode 1 (8) followed by XA Form 1 (10) is accepted; Mode 1 followed by raw (0) is
    // refused.
    if (open_->block_type != block_type && ((open_->block_type == kBlockRaw) != (block_type == kBlockRaw)))
        return Check(kSenseIllegalModeForTrack);
    if (lba != open_->info.End()) return Check(kSenseInvalidWriteAddress);
    return Good();
}

// The track a Track-At-Once write opens, from the write parameters page.
TrackInfo CMmcMedia::NewTrackInfo(const NextTrack& next, int block_type) const {
    TrackInfo info;
    info.number = static_cast<std::uint8_t>(next.number);
    info.session = static_cast<std::uint8_t>(next.session);
    // The control is the low nibble of page byte 3, and its data bit decides audio or data.
    info.control = static_cast<std::uint8_t>(page05_[3] & 0x0F);
    const bool data = info.IsData();
    // Raw blocks are taken as Mode 1 here; RecordHostBlocks corrects the mode from the first
    // sector's header.
    info.mode = !data                           ? TrackMode::kAudio
                : block_type == kBlockMode1     ? TrackMode::kMode1
                : block_type == kBlockRaw       ? TrackMode::kMode1
                                                : TrackMode::kMode2;
    info.xa = data && block_type >= kBlockXaForm1 && block_type <= kBlockXaMixed;
    info.state = TrackState::kIncomplete;
    info.method = WriteMethod::kTrackAtOnce;
    info.pregapStart = next.pregap_start;
    info.start = next.start;
    info.length = 0;
    // Needs TCVAL (byte 32 bit 7), then takes 12 characters from byte 33. Any character that is
    // not alphanumeric drops the ISRC.
    if ((page05_[32] & 0x80) != 0) {
        std::string isrc(reinterpret_cast<const char*>(&page05_[33]), 12);
        if (std::all_of(isrc.begin(), isrc.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)); }))
            info.isrc = isrc;
    }
    return info;
}

// The pregap the recorder writes itself before a track: silence, or empty sectors of the
// track's mode after the first `audio_head` sectors of silence, whose Q says audio.
VirtualResult CMmcMedia::WritePregap(const TrackInfo& track, std::int32_t audio_head) {
    // Sectors before the disc's first storable LBA are skipped, so a pregap that starts earlier is
    // written only from there.
    const std::int32_t from = std::max(track.pregapStart, disc_->FirstStorableLba());
    const auto gap = static_cast<std::size_t>(std::max(track.start - from, 0));
    if (gap == 0) return Good();
    // The audio head is silence under the track's control minus its data bit. Example: pregap
    // 20000, start 20225, head 75: sectors 20000 to 20074 are silent audio and 20075 to 20224 are
    // empty data sectors.
    const std::int32_t head_end = track.pregapStart + audio_head;
    if (from < head_end) {
        TrackInfo head = track;
        head.control = static_cast<std::uint8_t>(track.control & ~control::kData);
        const auto count = static_cast<std::size_t>(head_end - from);
        const std::vector<std::uint8_t> silence(count * cdformat::kRawSectorSize, 0);
        if (const VirtualResult written = RecordTrackSectors(head, from, count, silence.data());
            written.status != kStatusGood)
            return written;
    }
    const std::int32_t data_from = std::max(from, head_end);
    const auto data_gap = static_cast<std::size_t>(track.start - data_from);
    if (data_gap == 0) return Good();
    std::vector<std::uint8_t> raw(data_gap * cdformat::kRawSectorSize, 0);
    // A data pregap is encoded in the track's mode, as Mode 2 Form 2 on an XA track; an audio
    // pregap stays zeros.
    if (track.IsData()) {
        const int type = track.mode == TrackMode::kMode1 ? cdformat::CSectorEncoder::kTypeMode1
                         : track.xa                       ? cdformat::CSectorEncoder::kTypeXaForm2
                                                          : cdformat::CSectorEncoder::kTypeMode2;
        cdformat::XaSubheader sh;
        sh.submode = cdformat::CSectorEncoder::kSubmodeForm2;
        encoder_.Encode(raw.data(), data_from, data_gap, type, sh);
    }
    return RecordTrackSectors(track, data_from, data_gap, raw.data());
}

// The host's blocks as the open track keeps them: raw audio as the host sent it, other blocks
// made into full sectors first, as the recorder's encoder makes them.
VirtualResult CMmcMedia::RecordHostBlocks(const std::uint8_t* data, std::uint64_t bytes, std::int32_t lba,
                                          std::uint32_t count, int block_type) {
    // The raw block type leaves type 0, because the host's bytes are already whole sectors.
    int type = 0;
    cdformat::XaSubheader sh;
    switch (block_type) {
        case kBlockMode1: type = cdformat::CSectorEncoder::kTypeMode1; break;
        case kBlockMode2: type = cdformat::CSectorEncoder::kTypeMode2; break;
        case kBlockXaForm1:
            type = cdformat::CSectorEncoder::kTypeXaForm1;
            sh.submode = 0x08;
            break;
        case kBlockXaForm2:
            type = cdformat::CSectorEncoder::kTypeXaForm2;
            sh.submode = cdformat::CSectorEncoder::kSubmodeForm2;
            break;
        case kBlockXaMixed: type = cdformat::CSectorEncoder::kTypeXaMix; break;
        default: break;
    }
    const std::uint8_t* main = data;
    std::vector<std::uint8_t> raw;
    // For cooked types, and for raw data, the host's bytes are copied into a zeroed buffer sized
    // for whole sectors. For cooked types Encode then works on that buffer for the sectors'
    // addresses, and its refusal is an illegal mode. Raw audio is recorded as the host sent it.
    if (type != 0 || open_->info.IsData()) {
        raw.assign(std::size_t{count} * cdformat::kRawSectorSize, 0);
        std::memcpy(raw.data(), data, bytes);
        if (type != 0 && !encoder_.Encode(raw.data(), lba, count, type, sh)) return Check(kSenseIllegalModeForTrack);
        if (type == 0) {
            // Each raw data sector is made plain for its address, descrambled when the host sent
            // it scrambled.
            for (std::size_t i = 0; i < count; ++i)
                (void)NormalizeRawDataSector(&raw[i * VirtualDisc::kMainSize], lba + static_cast<std::int32_t>(i));
            // Whole sectors say their mode only in their headers: the track takes the mode of
            // its first sector (Mode 2 on an XA session is XA), and its pregap is made again in it.
            if (open_->info.IsData() && lba == open_->info.start && count > 0) {
                const bool mode2 = raw[15] == 2;
                // XA when page byte 8, the session format, is 0x20. The pregap was written in the
                // mode guessed from the block type, so a changed mode writes it again.
                const bool xa = mode2 && page05_[8] == 0x20;
                if ((open_->info.mode == TrackMode::kMode2) != mode2 || open_->info.xa != xa) {
                    open_->info.mode = mode2 ? TrackMode::kMode2 : TrackMode::kMode1;
                    open_->info.xa = xa;
                    if (!open_->simulated) {
                        const VirtualResult pregap = WritePregap(open_->info, open_->audio_head);
                        if (pregap.status != kStatusGood) return pregap;
                    }
                }
            }
        }
        main = raw.data();
    }
    return RecordTrackSectors(open_->info, lba, count, main);
}

// Full sectors of a track go on the disc with the P-W subchannel the recorder makes for them.
VirtualResult CMmcMedia::RecordTrackSectors(const TrackInfo& track, std::int32_t lba, std::size_t count,
                                            const std::uint8_t* main) {
    // Each sector gets the subchannel ProgramAreaSubchannel makes for its track and address, with
    // the MCN of page 5. All sectors go to the disc in one WriteSectors call.
    std::vector<std::uint8_t> subs(count * VirtualDisc::kSubSize);
    const std::string mcn = PageMcn();
    for (std::size_t i = 0; i < count; ++i) {
        const auto sub = ProgramAreaSubchannel(track, lba + static_cast<std::int32_t>(i), mcn);
        std::memcpy(&subs[i * VirtualDisc::kSubSize], sub.data(), sub.size());
    }
    if (const DiscStatus written = disc_->WriteSectors(lba, count, main, subs.data()); !written.ok())
        return DiscFileWriteFailed(written);
    return Good();
}

VirtualResult CMmcMedia::CloseOpenTrack() {
    if (!open_) return Good();
    // A test track moves to simulated_ and stays only in memory.
    open_->info.state = TrackState::kComplete;
    if (open_->simulated) {
        simulated_.push_back(open_->info);
        open_.reset();
        return Good();
    }
    const TrackInfo info = open_->info;
    // open_ is cleared before the disc is updated, so even a failure leaves no open track.
    open_.reset();
    if (!disc_->UpdateTrack(info).ok()) return Check(kSenseWriteError);
    // The PMA remembers the track: its start and its end.
    PmaEntry pma{};
    const Msf start = ToMsf(info.start);
    const Msf end = ToMsf(info.End() - 1);
    pma[0] = static_cast<std::uint8_t>(0x10 | (info.control & 0x0F));
    pma[2] = Bcd(info.number);
    pma[3] = Bcd(end.m), pma[4] = Bcd(end.s), pma[5] = Bcd(end.f);
    pma[7] = Bcd(start.m), pma[8] = Bcd(start.s), pma[9] = Bcd(start.f);
    (void)disc_->AddPmaEntry(pma);
    // A failure to store the PMA entry or the ISRC does not fail the close.
    if (!info.isrc.empty()) (void)disc_->SetIsrc(info.number, info.isrc);
    return Good();
}

VirtualResult CMmcMedia::CloseSession() {
    // Cue-sheet and raw sessions close through their own Finish.
    if (dao_) return FinishDao();
    if (raw_) return FinishRaw();
    // A test write is detected from page 5 or from the open track. Closing it closes the track,
    // then drops all test tracks.
    const bool simulate = TestWrite() || (open_ && open_->simulated);
    if (open_) {
        const VirtualResult r = CloseOpenTrack();
        if (r.status != kStatusGood) return r;
    }
    if (simulate) {
        // A test write leaves the disc as it was.
        simulated_.clear();
        return Good();
    }
    if (!EnsureWritable()) return Check(kSenseWriteProtected);
    const bool allow_next = (page05_[3] & 0xC0) == 0xC0;
    const auto sessions = disc_->Sessions();
    const bool session_open = !sessions.empty() && !sessions.back().closed;
    // A valid catalogue number from page 5 is stored before closing; a failure to store it is
    // ignored.
    if (const std::string mcn = PageMcn(); !mcn.empty()) (void)disc_->SetMcn(mcn);
    if (!session_open) {
        // Nothing new to close: without the next-session bits this finalizes the disc.
        if (disc_->State() == DiscState::kAppendable && !allow_next) {
            if (!disc_->SetState(DiscState::kClosed).ok()) return Check(kSenseWriteError);
            ReleaseWriteAccess();
            return Good();
        }
        // A blank disc has nothing to close. A closed last session with the next-session bits set
        // is left as it is.
        if (disc_->State() == DiscState::kBlank) return Check(kSenseCommandSequence);
        return Good();
    }
    // The lead-out goes after the furthest track of the open session.
    std::int32_t end = 0;
    for (const auto& t : disc_->Tracks())
        if (t.session == sessions.back().number) end = std::max(end, t.End());
    if (!disc_->CloseSession(end, allow_next).ok()) return Check(kSenseWriteError);
    ReleaseWriteAccess();
    return Good();
}

VirtualResult CMmcMedia::CloseTrackSession(const VirtualCommand& c) {
    // The pace buffer is drained first, so what the recorder holds is written out before the
    // close.
    if (pace_) pace_->Drain(write_speed_);
    // The close function is in byte 2 bits 0-2: 1 closes a track, 2 a session. The track number is
    // in bytes 4-5, where 0xFF means the open track.
    const int function = c.Byte(2) & 0x07;
    if (function == 1) {
        const std::uint32_t number = CdbBe16(c, 4);
        if (open_ && (number == open_->info.number || number == 0xFF)) return CloseOpenTrack();
        const Layout layout = View();
        // Closing a track that is already complete succeeds with nothing done.
        for (const auto& t : layout.tracks)
            if (t.number == number && t.state == TrackState::kComplete) return Good();
        return Check(kSenseInvalidFieldInCdb);
    }
    if (function == 2) return CloseSession();
    return Check(kSenseInvalidFieldInCdb);
}

VirtualResult CMmcMedia::SynchronizeCache() {
    if (pace_) pace_->Drain(write_speed_);
    // Session at once: the host is done; the recorder finishes the session.
    if (dao_) return FinishDao();
    if (raw_) return FinishRaw();
    // Track-At-Once: the host has sent the whole track. The recorder closes it, as MMC
    // recorders do, and the next write at the next writable address opens a new track after
    // the run-out and the pregap.
    if (open_) {
        const VirtualResult closed = CloseOpenTrack();
        if (closed.status != kStatusGood) return closed;
    }
    // The file is flushed only when the profile asks for it and the disc is open for writing.
    if (profile_.flush_medium && disc_->Writable()) {
        if (const DiscStatus synced = disc_->Sync(); !synced.ok()) return DiscFileWriteFailed(synced);
    }
    return Good();
}

VirtualResult CMmcMedia::SendCueSheet(const VirtualCommand& c) {
    // The cue sheet length is in bytes 6-8.
    const std::uint32_t length = CdbBe24(c, 6);
    // Needs session-at-once parameters, with no track, cue-sheet session or raw session under way.
    if (WriteType() != kWriteTypeSessionAtOnce || dao_ || open_ || raw_) return Check(kSenseCommandSequence);
    if (length == 0) return Check(kSenseParameterListLength);
    if (!c.data_out || c.data == nullptr || c.length < length) return Check(kSenseParameterListLength);
    const DiscKindProfile* kind = ProfileOf(disc_->Kind());
    if (kind == nullptr || !kind->recordable) return Check(kSenseIncompatibleMedium);
    const Layout layout = View();
    if (layout.state == DiscState::kClosed) return Check(kSenseWriteProtected);
    // A session at once needs a fresh session: none of its tracks written yet.
    const auto next = PlanNextTrack(layout);
    // A cue sheet needs a next track that begins a new session, so a disc with an open session
    // refuses it.
    if (!next || !next->new_session) return Check(kSenseCommandSequence);
    DaoLayout plan;
    // Any parse failure reaches the host as an invalid parameter; the reason in the DiscStatus
    // goes no further.
    if (!ParseCueSheetBytes(c.data, length, next->pregap_start, next->number, plan).ok())
        return Check(kSenseInvalidFieldInParameters);
    // The lead-out must start within the capacity.
    if (plan.lead_out_start > Capacity()) return Check(kSenseInvalidFieldInParameters);
    CDaoSession::Setup setup;
    setup.simulated = TestWrite();
    setup.session = next->session;
    setup.session_start = next->pregap_start;
    setup.lead_in_start = LeadInStart(layout, *next);
    setup.session_format = page05_[8];
    setup.layout = std::move(plan);
    if (!setup.simulated && !EnsureWritable()) return Check(kSenseWriteProtected);
    dao_ = std::make_unique<CDaoSession>(std::move(setup));
    // If Begin fails, the session is dropped, so another cue sheet can be sent.
    if (auto fail = dao_->Begin(disc_.get())) {
        dao_.reset();
        return Check(*fail);
    }
    return Good(length);
}

VirtualResult CMmcMedia::FinishDao() {
    if (!dao_) return Good();
    const bool allow_next = (page05_[3] & 0xC0) == 0xC0;
    // dao_ is emptied first, so even a failed finish ends the session.
    std::unique_ptr<CDaoSession> session = std::move(dao_);
    if (!session->Simulated() && !EnsureWritable()) return Check(kSenseWriteProtected);
    if (auto fail = session->Finish(disc_.get(), allow_next)) return Check(*fail);
    if (!session->Simulated()) ReleaseWriteAccess();
    return Good();
}

std::optional<VirtualResult> CMmcMedia::BlankInProgress() {
    const auto now = std::chrono::steady_clock::now();
    if (now >= blank_end_) return std::nullopt;
    VirtualResult busy = Check(kSenseOperationInProgress);
    // Sense-key specific bytes: SKSV and the progress indicator in 1/65536 of the whole.
    const double whole = std::chrono::duration<double>(blank_end_ - blank_start_).count();
    const double done = std::chrono::duration<double>(now - blank_start_).count();
    // Progress is elapsed time over the whole, scaled to 0 to 65535, in sense bytes 16-17, with
    // the SKSV bit in byte 15. Example: 3 of 12 seconds gives 16383, sent as bytes 0x3F 0xFF.
    const auto progress = static_cast<std::uint32_t>(std::clamp(done / whole, 0.0, 1.0) * 65535.0);
    busy.sense[15] = 0x80;
    busy.sense[16] = static_cast<std::uint8_t>(progress >> 8);
    busy.sense[17] = static_cast<std::uint8_t>(progress);
    return busy;
}

DiscStatus CMmcMedia::BlankLastSession() {
    // Removes the last session with all its tracks; the disc becomes blank when no session is
    // left.
    auto sessions = disc_->Sessions();
    auto tracks = disc_->Tracks();
    if (sessions.empty()) return DiscStatus::Ok();
    const std::uint8_t last = sessions.back().number;
    sessions.pop_back();
    std::erase_if(tracks, [&](const TrackInfo& t) { return t.session == last; });
    // The session before stays closed with a next session allowed: the disc takes another.
    return disc_->SetLayout(sessions, tracks, sessions.empty() ? DiscState::kBlank : DiscState::kAppendable);
}

DiscStatus CMmcMedia::ReopenLastSession() {
    auto sessions = disc_->Sessions();
    if (sessions.empty()) return DiscStatus::Ok();
    // Reopening clears the closed flag and the lead-out start, and marks the disc appendable.
    sessions.back().closed = false;
    sessions.back().leadOutStart = 0;
    return disc_->SetLayout(sessions, disc_->Tracks(), DiscState::kAppendable);
}

DiscStatus CMmcMedia::BlankLastTrack() {
    auto sessions = disc_->Sessions();
    auto tracks = disc_->Tracks();
    if (tracks.empty()) return DiscStatus::Ok();
    // Removes only the last track; its session goes too when left with no tracks.
    tracks.pop_back();
    // A session left without tracks is gone with its last track.
    if (!sessions.empty() && std::none_of(tracks.begin(), tracks.end(), [&](const TrackInfo& t) {
            return t.session == sessions.back().number;
        }))
        sessions.pop_back();
    return disc_->SetLayout(sessions, tracks, sessions.empty() ? DiscState::kBlank : DiscState::kAppendable);
}

VirtualResult CMmcMedia::Blank(const VirtualCommand& c, std::chrono::milliseconds* hold) {
    constexpr int kBlankDisc = 0, kBlankMinimal = 1, kUnreserveTrack = 3, kUncloseSession = 5, kBlankSession = 6;
    // The blanking type is in byte 1 bits 0-2, and IMMED is bit 4.
    const int type = c.Byte(1) & 0x07;
    const bool immediate = (c.Byte(1) & 0x10) != 0;
    const DiscKindProfile* kind = ProfileOf(disc_->Kind());
    // A CD-R takes no BLANK: the drive answers as it does to a write mode the disc cannot take.
    if (!profile_.rewriter || kind == nullptr || !kind->erasable) return Check(kSenseIllegalModeForTrack);
    if (type != kBlankDisc && type != kBlankMinimal && type != kUnreserveTrack && type != kUncloseSession &&
        type != kBlankSession)
        return Check(kSenseInvalidFieldInCdb);
    const auto sessions = disc_->Sessions();
    const auto tracks = disc_->Tracks();
    // Unreserving a track needs an open session; reopening one needs a session (an open one
    // stays as it is).
    if (type == kUnreserveTrack && (sessions.empty() || sessions.back().closed)) return Check(kSenseCommandSequence);
    if (type == kUncloseSession && sessions.empty()) return Check(kSenseCommandSequence);
    // Unclosing a session that is already open succeeds with nothing to do.
    if (type == kUncloseSession && !sessions.back().closed) return Good();
    if (!EnsureWritable()) return Check(kSenseWriteProtected);
    // Any write in progress, test tracks included, is dropped before the erase.
    open_.reset();
    dao_.reset();
    raw_.reset();
    simulated_.clear();
    // Minutes of disc the erase passes over, for the time it takes.
    double minutes = 0;
    DiscStatus status;
    // Example: a disc of 360000 sectors is 80 minutes, so at 2 seconds per minute a full blank
    // keeps the drive busy for 160 seconds. Unclosing leaves minutes at 0 and takes no time.
    switch (type) {
        case kBlankDisc:
            minutes = disc_->Capacity() / (60.0 * 75.0);
            status = disc_->Blank();
            break;
        case kBlankMinimal:
            minutes = 1;  // the program area's start, the PMA and the lead-in
            status = disc_->Blank();
            break;
        case kUnreserveTrack:
            minutes = std::max(1.0, tracks.back().length / (60.0 * 75.0));
            status = BlankLastTrack();
            break;
        case kUncloseSession:
            status = ReopenLastSession();
            break;
        default: {
            std::int32_t length = 0;
            for (const auto& t : tracks)
                if (!sessions.empty() && t.session == sessions.back().number) length += t.End() - t.pregapStart;
            minutes = std::max(1.0, length / (60.0 * 75.0));
            status = BlankLastSession();
            break;
        }
    }
    if (!status.ok()) return DiscFileWriteFailed(status);
    ReleaseWriteAccess();
    // Busy time is minutes times blank_seconds_per_minute. With IMMED the command returns at once,
    // and later commands see the progress until blank_end_. Without it, Execute waits out the time
    // after releasing the lock.
    const auto busy = std::chrono::milliseconds(static_cast<std::int64_t>(minutes * profile_.blank_seconds_per_minute * 1000.0));
    if (busy.count() > 0) {
        blank_start_ = std::chrono::steady_clock::now();
        blank_end_ = blank_start_ + busy;
        if (!immediate) *hold = busy;
    }
    return Good();
}

// The drive -----------------------------------------------------------------------------

CMmcVirtualDrive::CMmcVirtualDrive(VirtualDriveProfile profile, const std::filesystem::path& disc,
                                   CWritePace::Timing pace_timing)
    : VirtualDrive(profile), media_(MmcMediaProfile::ForDrive(profile), std::move(pace_timing)) {
    // Every opcode goes through media_.Execute, which takes the media lock. Legacy and
    // vendor-write opcodes are added only for profiles that have them.
    for (const std::uint8_t op : CMmcMedia::Opcodes())
        SetHandler(op, [this](const VirtualCommand& c) { return media_.Execute(c); });
    for (const std::uint8_t op : FeatureOpcodes())
        SetHandler(op, [this](const VirtualCommand& c) { return media_.Execute(c); });
    if (media_.Profile().legacy_commands) {
        for (const std::uint8_t op : CMmcMedia::LegacyOpcodes())
            SetHandler(op, [this](const VirtualCommand& c) { return media_.Execute(c); });
    }
    if (media_.Profile().vendor_write)
        SetHandler(CMmcMedia::kVendorWriteOpcode, [this](const VirtualCommand& c) { return media_.Execute(c); });
    // The configured disc is attached last, after every handler is set.
    AttachConfiguredDisc(*this, media_, disc);
}

void AttachConfiguredDisc(VirtualDrive& drive, CMmcMedia& media, const std::filesystem::path& disc) {
    if (!disc.empty()) {
        // A configured disc goes in without a unit attention. A disc that fails to open is
        // recorded as the drive's disc problem.
        drive.SetDiscPath(disc);
        const DiscStatus status = media.InsertDisc(disc, false);
        if (!status.ok()) drive.SetDiscProblem(status.message);
    }
    media.SetDiscSource(
        [&drive]() -> std::optional<std::filesystem::path> {
            if (auto inserted = drive.NewlyConfiguredDisc()) return inserted;
            // A configured disc that did not load (another program was writing it) is tried again.
            if (!drive.DiscProblem().empty() && !drive.DiscPath().empty()) return drive.DiscPath();
            return std::nullopt;
        },
        [&drive](const DiscStatus& status) { drive.SetDiscProblem(status.ok() ? std::string() : status.message); });
}

std::shared_ptr<VirtualDrive> CreateVirtualDrive(const VirtualDriveProfile& profile, const std::filesystem::path& disc) {
    // Vendor families get their own drive classes. Any other family starting with "mmc" gets the
    // generic MMC drive, and the rest get a bare VirtualDrive that only holds the disc path.
    if (profile.family == kPhilipsFamily) return CreatePhilipsVirtualDrive(profile, disc);
    if (profile.family == kPioneerFamily) return CreatePioneerVirtualDrive(profile, disc);
    if (profile.family == kRicohFamily) return CreateRicohVirtualDrive(profile, disc);
    if (profile.family == kYamahaFamily) return CreateYamahaVirtualDrive(profile, disc);
    if (profile.family == kJvcFamily) return CreateJvcVirtualDrive(profile, disc);
    if (profile.family == kSonyFamily) return CreateSonyVirtualDrive(profile, disc);
    if (profile.family == kTrackListFamily) return std::make_shared<CTrackListMmcVirtualDrive>(profile, disc);
    if (profile.family.rfind("mmc", 0) == 0) return std::make_shared<CMmcVirtualDrive>(profile, disc);
    auto drive = std::make_shared<VirtualDrive>(profile);
    if (!disc.empty()) drive->SetDiscPath(disc);
    return drive;
}

}  // namespace vantrel::emu
