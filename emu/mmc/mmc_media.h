// The media side of a generic MMC drive: what a CD-ROM reader or a CD-R/RW recorder answers
// about the disc in its tray. Tray and disc slot, READ TOC (formats 0, 1, 2), READ DISC and
// TRACK INFORMATION, READ CD, READ(10) with the block length of the mode parameter block
// descriptor, READ HEADER and CAPACITY, mode pages 05 and 2A, SET CD SPEED, START STOP UNIT,
// and for recorders Track-At-Once writing: WRITE(10)/(12) in every data block type, CLOSE
// TRACK/SESSION, SYNCHRONIZE CACHE, BLANK and test-write mode. Cooked data is encoded into
// full sectors as a recorder does; the disc keeps what a real disc would keep.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cdformat/sector_encoder.h"
#include "emu/disc/virtual_disc.h"
#include "emu/mmc/mmc_dao_session.h"
#include "emu/mmc/mmc_features.h"
#include "emu/mmc/mmc_raw_session.h"
#include "emu/mmc/mmc_rw_subchannel.h"
#include "emu/mmc/mmc_write_pace.h"
#include "emu/virtual_drive.h"

namespace vantrel::emu {

struct MmcMediaProfile {
    bool recorder = false;
    bool rewriter = false;
    bool toc_times_bcd = true;  // full table of contents in BCD (SCSI family) or binary (ATAPI)
    std::uint16_t max_read_speed = 1378;   // kB/s
    std::uint16_t max_write_speed = 706;   // kB/s
    std::uint16_t buffer_kb = 1024;
    // The commands of older SCSI-2 drives besides MMC: READ CD-DA (0xD8, and the 10-byte 0xD4),
    // the vendor disc information 0xC7, eject 0xC4, load/unload 0xE7, speed pages 0x31 and 0x20.
    bool legacy_commands = false;
    // Written sectors are flushed to the host's storage when the drive's cache would be.
    bool flush_medium = true;
    // Seconds a BLANK keeps the drive busy per minute of disc it erases.
    double blank_seconds_per_minute = 15.0;
    // Writes take the time a real drive needs at its write speed, through a buffer of
    // buffer_kb that drains at that speed; a host that lets it run dry gets a buffer under-run
    // unless the drive has under-run protection.
    bool pace = false;
    bool underrun_protection = false;

    // Disc-At-Once in the raw write mode with 2368-byte P-Q blocks from the host.
    bool raw_pq = false;
    // Session-at-once data also by the vendor write 0xE1 (12 bytes, bytes 6-9 the bytes sent).
    bool vendor_write = false;
    // Session at once by cue sheet. A recorder whose INQUIRY names a drive class of
    // Track-At-Once only refuses SEND CUE SHEET (invalid opcode) and page 5 write type 2.
    bool session_at_once = true;
    // A drive of today: DVD profiles besides the CD ones, and the write speeds it offers (kB/s,
    // fastest first) in page 0x2A's MMC-3 descriptors and GET PERFORMANCE; none for the
    // drives of the 1990s, whose page ends at byte 21.
    bool dvd = false;
    std::vector<std::uint16_t> write_speeds;

    // The profile a virtual drive of a command-set family ("mmc-cdrw", "mmc-cdr", "mmc-raw-pq", "mmc-dvdrw", "mmc-cdrom")
    // and ANSI version (0 = ATAPI) gets.
    static MmcMediaProfile ForFamily(const std::string& family, int ansi_version);
    // The profile of a virtual drive's own settings.
    static MmcMediaProfile ForDrive(const VirtualDriveProfile& drive);
};

class CMmcMedia {
public:
    explicit CMmcMedia(MmcMediaProfile profile, CWritePace::Timing pace_timing = {});
    ~CMmcMedia();

    // Opcodes this object answers (the legacy ones only with legacy_commands).
    static const std::vector<std::uint8_t>& Opcodes();
    static const std::vector<std::uint8_t>& LegacyOpcodes();
    // The vendor write of the recorders with vendor_write.
    static constexpr std::uint8_t kVendorWriteOpcode = 0xE1;
    const MmcMediaProfile& Profile() const { return profile_; }

    VirtualResult Execute(const VirtualCommand& command);

    // Puts a disc file into the tray and closes it. With `changed` the next command reports
    // UNIT ATTENTION 28/00, as after a disc change; a disc found in the drive at start does not.
    DiscStatus InsertDisc(const std::filesystem::path& path, bool changed);
    // Opens the tray and takes the disc out.
    void Eject();
    bool HasDisc() const;
    std::filesystem::path DiscPath() const;
    // Called (outside the lock) after the tray emptied itself through START STOP UNIT.
    void SetEjectListener(std::function<void()> listener);
    // Asked on each TEST UNIT READY outside a write for a disc put in from outside.
    // `loaded` learns whether such a disc could be opened.
    void SetDiscSource(std::function<std::optional<std::filesystem::path>()> source,
                       std::function<void(const DiscStatus&)> loaded);

    // The current write parameters page (bytes 0-51), for tests and logs.
    std::vector<std::uint8_t> WriteParametersPage() const;

private:
    struct OpenTrack {
        TrackInfo info;
        bool simulated = false;
        int block_type = 0;
        std::int32_t audio_head = 0;  // pregap sectors coded as the audio track before it
    };
    struct Layout {
        std::vector<SessionInfo> sessions;
        std::vector<TrackInfo> tracks;
        DiscState state = DiscState::kBlank;
    };
    struct NextTrack {
        int number = 1;
        int session = 1;
        bool new_session = true;
        std::int32_t pregap_start = -150;
        std::int32_t start = 0;
    };

    VirtualResult Dispatch(const VirtualCommand& c, std::chrono::milliseconds* hold);
    // The drive and its disc as the configuration, buffer and performance commands report them.
    MmcDriveFacts Facts() const;
    VirtualResult TestUnitReady();
    VirtualResult ModeSense(const VirtualCommand& c, bool ten);
    VirtualResult ModeSelect(const VirtualCommand& c, bool ten);
    VirtualResult StartStopUnit(const VirtualCommand& c);
    VirtualResult PreventAllow(const VirtualCommand& c);
    VirtualResult SetCdSpeed(const VirtualCommand& c);
    VirtualResult ReadCapacity(const VirtualCommand& c);
    VirtualResult ReadToc(const VirtualCommand& c);
    VirtualResult ReadDiscInformation(const VirtualCommand& c);
    VirtualResult ReadTrackInformation(const VirtualCommand& c);
    VirtualResult ReadHeader(const VirtualCommand& c);
    VirtualResult ReadCd(const VirtualCommand& c);
    VirtualResult Read10(const VirtualCommand& c);
    VirtualResult Write(const VirtualCommand& c, bool twelve);
    // The steps of a write: session at once after a cue sheet, or Track-At-Once, whose first
    // write of a track opens it (with its pregap) and whose later writes continue it.
    VirtualResult WriteSessionAtOnce(const VirtualCommand& c, std::int32_t lba, std::uint32_t count);
    VirtualResult WriteTrackAtOnce(const VirtualCommand& c, std::int32_t lba, std::uint32_t count);
    // Raw Disc-At-Once (recorders with raw_pq): the first write, at the lead-in's first block
    // of a blank disc, starts the session; SYNCHRONIZE CACHE ends it.
    VirtualResult WriteRaw(const VirtualCommand& c, std::int32_t lba, std::uint32_t count);
    // The vendor write: the sectors of the bytes sent, at the session's next address.
    VirtualResult VendorWrite(const VirtualCommand& c);
    VirtualResult FinishRaw();
    VirtualResult OpenTrackAt(const Layout& layout, std::int32_t lba, int block_type, bool simulate);
    VirtualResult ContinueTrack(std::int32_t lba, int block_type) const;
    TrackInfo NewTrackInfo(const NextTrack& next, int block_type) const;
    VirtualResult WritePregap(const TrackInfo& track, std::int32_t audio_head);
    VirtualResult RecordHostBlocks(const std::uint8_t* data, std::uint64_t bytes, std::int32_t lba,
                                   std::uint32_t count, int block_type);
    static VirtualResult DiscFileWriteFailed(const DiscStatus& status);
    VirtualResult RecordTrackSectors(const TrackInfo& track, std::int32_t lba, std::size_t count,
                                     const std::uint8_t* main);
    VirtualResult CloseTrackSession(const VirtualCommand& c);
    VirtualResult SynchronizeCache();
    // BLANK: blanking types 0 and 1 (the disc), 3 (the last track of an open session), 5
    // (reopen the last session) and 6 (the last session). The disc changes at once; the drive
    // then stays busy for the time the erase takes: an immediate BLANK returns and later
    // commands answer "operation in progress" with the progress indicator, any other returns
    // when the time is over (*hold).
    VirtualResult Blank(const VirtualCommand& c, std::chrono::milliseconds* hold);
    // The erase's result on the structure: the disc without its last session, or the open
    // last session without its last track, or the last session opened again.
    DiscStatus BlankLastSession();
    DiscStatus BlankLastTrack();
    DiscStatus ReopenLastSession();
    // "Operation in progress" with the share of the erase done, while one runs.
    std::optional<VirtualResult> BlankInProgress();
    VirtualResult SendCueSheet(const VirtualCommand& c);
    VirtualResult ReadCdDa(const VirtualCommand& c, bool ten);
    VirtualResult ReadSubChannel(const VirtualCommand& c);
    std::vector<std::uint8_t> CurrentPosition(const Layout& layout, bool msf) const;
    std::array<std::uint8_t, kRwSectorsSpanned * VirtualDisc::kSubSize> RawRwSpan(std::int32_t lba,
                                                                                 const std::uint8_t* sub) const;
    // The catalogue number or a track's ISRC as the drive finds them in the Q subchannel.
    std::string ScanMcn(const Layout& layout);
    std::string ScanIsrc(const TrackInfo& track);
    VirtualResult VendorDiscInformation(const VirtualCommand& c);
    VirtualResult EjectTray();
    VirtualResult LoadTray();
    // Ends a session-at-once recording (complete or not) and records it on the disc.
    VirtualResult FinishDao();
    int WriteType() const { return page05_[2] & 0x0F; }

    Layout View() const;
    std::optional<NextTrack> PlanNextTrack(const Layout& layout) const;
    // Where the lead-in of the session a next track opens begins.
    std::int32_t LeadInStart(const Layout& layout, const NextTrack& next) const;
    const TrackInfo* TrackAt(const Layout& layout, std::int32_t lba) const;
    bool EnsureWritable();
    void ReleaseWriteAccess();
    // The catalogue number of the write parameters page, when one is set and valid.
    std::string PageMcn() const;
    VirtualResult CloseOpenTrack();
    VirtualResult CloseSession();
    std::vector<std::uint8_t> CapabilitiesPage() const;
    bool TestWrite() const { return (page05_[2] & 0x10) != 0; }
    std::int32_t Capacity() const;
    // The sector as the disc holds it; false (with a sense in *fail) when it cannot be read.
    bool LoadSector(std::int32_t lba, std::uint8_t* main, std::uint8_t* sub, VirtualResult* fail);
    // The sectors of one read command, taken from the disc file a run at a time: one file
    // read per run instead of one per sector. Lives only as long as the command, so a write
    // can never leave it stale.
    struct SectorRun {
        std::int32_t first = 0;
        std::size_t count = 0;
        std::int32_t single_until = 0;  // a run failed here: sector by sector up to this LBA
        std::vector<std::uint8_t> records;
    };
    // LoadSector through the command's run; `left` counts this sector and those after it.
    bool LoadRunSector(SectorRun& run, std::int32_t lba, std::uint32_t left, std::uint8_t* main, std::uint8_t* sub,
                       VirtualResult* fail);

    static VirtualResult Good(std::uint32_t transferred = 0);
    static VirtualResult Check(SenseTriple sense);
    static VirtualResult Reply(const VirtualCommand& c, const std::vector<std::uint8_t>& bytes,
                               std::uint32_t allocation);

    MmcMediaProfile profile_;
    mutable std::mutex mutex_;
    std::unique_ptr<VirtualDisc> disc_;
    std::filesystem::path disc_path_;
    bool tray_open_ = false;
    // The disc a drive's own eject left lying in the open tray: loading takes it back in, as
    // a real tray does when nobody has taken the disc out (the writing operation's reload).
    std::filesystem::path tray_disc_;
    bool unit_attention_ = false;
    bool prevent_removal_ = false;
    std::function<void()> eject_listener_;
    std::function<std::optional<std::filesystem::path>()> disc_source_;
    std::function<void(const DiscStatus&)> disc_loaded_;
    std::uint32_t block_length_ = 2048;
    std::int32_t position_ = 0;  // the LBA of the last sector read: READ SUB-CHANNEL's current position
    std::uint16_t read_speed_ = 0;
    std::uint16_t write_speed_ = 0;
    std::vector<std::uint8_t> page05_;
    std::optional<OpenTrack> open_;
    std::vector<TrackInfo> simulated_;  // tracks closed in test-write mode
    std::unique_ptr<CDaoSession> dao_;  // a session at once after SEND CUE SHEET
    std::unique_ptr<CRawPqSession> raw_;  // a raw Disc-At-Once being written
    // The erase in progress: when it began and when the drive is ready again.
    std::chrono::steady_clock::time_point blank_start_{}, blank_end_{};
    std::uint8_t speed_page31_ = 0xFF;   // legacy speed code (0xFF = fastest)
    std::uint8_t speed_page20_ = 0x01;   // legacy speed byte (1 = fastest)
    cdformat::CSectorEncoder encoder_;
    std::optional<CWritePace> pace_;  // with profile_.pace
};

// A virtual drive of the generic MMC families: the common commands of the virtual drive
// and the media commands of CMmcMedia.
class CMmcVirtualDrive : public VirtualDrive {
public:
    CMmcVirtualDrive(VirtualDriveProfile profile, const std::filesystem::path& disc,
                     CWritePace::Timing pace_timing = {});
    CMmcMedia& Media() { return media_; }

private:
    CMmcMedia media_;
};

// Puts the disc a configuration names into a drive's media and lets the media learn of a
// disc put in later from outside (every virtual drive built on CMmcMedia does this).
void AttachConfiguredDisc(VirtualDrive& drive, CMmcMedia& media, const std::filesystem::path& disc);

// The drive object for a configured target: an MMC drive for the mmc families, the plain
// virtual drive otherwise. A disc named by the configuration is in the tray from the start.
std::shared_ptr<VirtualDrive> CreateVirtualDrive(const VirtualDriveProfile& profile,
                                                 const std::filesystem::path& disc);

}  // namespace vantrel::emu
