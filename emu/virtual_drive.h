// A virtual drive: answers command blocks the way a real drive does, with status and
// fixed-format sense. It has a profile (INQUIRY bytes, peripheral type, command-set
// family), a slot for a disc, and fault injection. Each command is a handler keyed by
// operation code, so a command-set family adds commands by adding handlers.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cdformat/sector_sizes.h"

namespace vantrel::emu {

struct SenseTriple {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    bool operator==(const SenseTriple&) const = default;
};

// Common sense values.
inline constexpr SenseTriple kSenseNoMedium{0x02, 0x3A, 0x00};
inline constexpr SenseTriple kSenseTrayOpen{0x02, 0x3A, 0x02};
inline constexpr SenseTriple kSenseInvalidOpcode{0x05, 0x20, 0x00};
inline constexpr SenseTriple kSenseInvalidFieldInCdb{0x05, 0x24, 0x00};
inline constexpr SenseTriple kSenseInvalidFieldInParameters{0x05, 0x26, 0x00};
inline constexpr SenseTriple kSenseParameterListLength{0x05, 0x1A, 0x00};
inline constexpr SenseTriple kSenseLbaOutOfRange{0x05, 0x21, 0x00};

// Command-set families of the virtual drives that record: "mmc-cdr", "mmc-cdrw", and
// "mmc-raw-pq", an ATAPI CD-RW recorder that also writes Disc-At-Once in the raw write mode,
// taking every block with the P-Q subchannel the host made (the recorders of drive class 2003),
// and "mmc-vendor-write", an ATAPI CD-RW recorder whose session-at-once data comes with the
// vendor write command 0xE1 (the recorders of drive class 2007).
inline constexpr const char* kRawPqFamily = "mmc-raw-pq";
inline constexpr const char* kVendorWriteFamily = "mmc-vendor-write";
// "mmc-track-list": an MMC CD-RW recorder that also takes the Philips track list for
// Disc-At-Once (drive classes 2001 and 2008); "philips": the Philips vendor command set;
// "pioneer", "ricoh" and "yamaha": relatives of that set (Track-At-Once only).
inline constexpr const char* kTrackListFamily = "mmc-track-list";
// "mmc-dvdrw": a CD/DVD rewriter of today, as any USB or SATA writer answers: the CD and DVD
// profiles in GET CONFIGURATION, CD-R and CD-RW written at up to 48x with the write speeds
// listed in page 0x2A and GET PERFORMANCE, buffer under-run protection offered (BUF).
inline constexpr const char* kModernRecorderFamily = "mmc-dvdrw";
bool IsRecorderFamily(const std::string& family);
bool IsRewriterFamily(const std::string& family);

struct VirtualDriveProfile {
    std::string vendor = "VANTREL";         // INQUIRY bytes 8-15, blank padded
    std::string product = "VIRTUAL CD-ROM"; // bytes 16-31
    std::string revision = "1.00";          // bytes 32-35
    int ansi_version = 2;                   // byte 2 bits 0-2
    int peripheral_type = 5;                // byte 0 bits 0-4
    std::string family = "mmc-cdrom";       // command-set family
    // SYNCHRONIZE CACHE and the end of a session flush the disc file to the host's storage.
    // Off, the written sectors stay in the host's page cache until it writes them back, as
    // with any other file (faster, but a host crash can lose the end of a disc).
    bool flush_medium = true;
    // A recorder's BLANK keeps the drive busy this many seconds per minute of disc it erases
    // (15: a 4x drive; 0: done at once, for tests).
    double blank_seconds_per_minute = 15.0;
    // A recorder writes in real time through its buffer (see MmcMediaProfile::pace).
    bool pace = false;
    bool underrun_protection = false;
    // How the full table of contents gives its times (true BCD, false binary); unset, as the
    // drive class of its INQUIRY expects, or by the family (binary for ATAPI, else BCD).
    std::optional<bool> toc_times_bcd;
    // The exact INQUIRY bytes; built from the fields above when empty.
    std::vector<std::uint8_t> inquiry;

    std::vector<std::uint8_t> InquiryBytes() const;
};

// What a disc in the drive offers to the commands built so far.
class VirtualMedium {
public:
    virtual ~VirtualMedium() = default;
    virtual std::uint32_t BlockCount() const = 0;
    virtual std::uint32_t BlockLength() const { return cdformat::kMode1DataSize; }
};

// Lets the transport end a request that is waiting for a device that does not answer.
class CancelToken {
public:
    void Cancel();
    void Reset();
    // Waits until cancelled or the bound passes; true when cancelled.
    bool WaitCancelled(std::chrono::milliseconds bound);

    enum class WaitEnd { kCancelled, kReleased, kBound };
    // Waits until cancelled, `released` holds or the bound passes. `released` is checked at
    // the start and again after each Wake.
    WaitEnd WaitCancelledOr(const std::function<bool()>& released, std::chrono::milliseconds bound);
    // Makes a waiter check its condition again.
    void Wake();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool cancelled_ = false;
};

// Keeps the commands of a fault rule inside the drive until a test opens it, so that the test
// can act while it knows a command is there (post an abort mid-track, say) whatever the
// machine's speed. A released command runs as usual. The answer bound still ends a hold that
// is never released (the command times out), and a cancel ends it as it ends a hang.
class HoldGate {
public:
    // Waits until a command is held, or the gate is opened, or the bound passes; true when a
    // command has been held.
    bool WaitHeld(std::chrono::milliseconds bound);
    // Releases the commands held now and lets later ones through.
    void Open();

    // The drive's side: keeps the command until Open, a cancel or the bound.
    CancelToken::WaitEnd Hold(CancelToken& cancel, std::chrono::milliseconds bound);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<bool> open_{false};
    int held_ = 0;
    std::vector<CancelToken*> holding_;  // the requests waiting at the gate now
};

// One injected fault: a command (or every command) answers with a sense triple, or not
// at all, or waits at a hold gate and then runs as usual; or a write covering an LBA puts one
// changed byte of that sector on the medium and reports success (a silent corruption).
struct FaultRule {
    int opcode = -1;                     // -1 = every command
    std::optional<std::uint32_t> lba;    // only commands whose range covers this LBA
    std::uint32_t after_calls = 0;       // the first N matching commands run normally
    int times = -1;                      // how often it fires; -1 = always
    bool no_answer = false;              // the device does not answer at all
    bool corrupt = false;                // WRITE(6)/(10)/(12) at `lba`: a changed byte, reported good
    SenseTriple sense{0x04, 0x44, 0x00}; // internal target failure unless given
    std::shared_ptr<HoldGate> hold;      // set by tests only: held until the gate opens
    // Parses "28 03/11/00 lba=100 after=2 times=1", "* hang", "12 hang", "2A corrupt lba=100".
    static std::optional<FaultRule> Parse(std::string_view text, std::string* error);
};

struct VirtualCommand {
    const std::uint8_t* cdb = nullptr;
    std::size_t cdb_length = 0;
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    bool data_out = false;

    std::uint8_t Op() const { return cdb_length > 0 ? cdb[0] : 0; }
    std::uint8_t Byte(std::size_t i) const { return i < cdb_length ? cdb[i] : 0; }
};

struct VirtualResult {
    enum class Kind { kAnswered, kTimedOut, kCancelled };
    Kind kind = Kind::kAnswered;
    std::uint8_t status = 0;  // SCSI status: 0 good, 2 check condition
    std::array<std::uint8_t, 18> sense{};
    std::uint32_t transferred = 0;
};

class VirtualDrive {
public:
    explicit VirtualDrive(VirtualDriveProfile profile);
    virtual ~VirtualDrive();
    VirtualDrive(const VirtualDrive&) = delete;
    VirtualDrive& operator=(const VirtualDrive&) = delete;

    // Runs one command. A drive told not to answer waits until `cancel` fires or the
    // bound passes and reports that instead.
    VirtualResult Execute(const VirtualCommand& command, CancelToken& cancel, std::chrono::milliseconds answer_bound);

    const VirtualDriveProfile& Profile() const { return profile_; }

    void AddFault(const FaultRule& rule);
    void ClearFaults();

    // The disc file named by the configuration, kept for the disc-reading commands.
    void SetDiscPath(std::filesystem::path path);
    std::filesystem::path DiscPath() const;
    // Why the configured disc file is not in the drive (missing, not a disc, in use by
    // another program); empty when it is, or when none is configured.
    void SetDiscProblem(std::string problem);
    std::string DiscProblem() const;
    // Where the drive learns of a disc put in by another process: a disc newly named by the
    // configuration, or nullopt when nothing changed. Drives with media ask on each readiness check.
    using DiscSource = std::function<std::optional<std::filesystem::path>()>;
    void SetDiscSource(DiscSource source);
    std::optional<std::filesystem::path> NewlyConfiguredDisc();
    void InsertMedium(std::shared_ptr<VirtualMedium> medium);
    void RemoveMedium();
    bool MediumPresent() const;

    std::uint32_t BlockLength() const;

protected:
    using Handler = std::function<VirtualResult(const VirtualCommand&)>;
    // Media commands answer NOT READY (no medium / tray open) while no disc is in.
    void SetHandler(std::uint8_t opcode, Handler handler, bool needs_medium = false);

    // A mode page as the drive reports it (bytes 0 and 1 are code and length) and the
    // mask of bits that MODE SELECT may change.
    void AddModePage(std::vector<std::uint8_t> page, std::vector<std::uint8_t> changeable);

    static VirtualResult Good(std::uint32_t transferred = 0);
    VirtualResult Check(SenseTriple sense);
    // Copies a reply into the command's buffer, cut at the allocation length.
    static VirtualResult Reply(const VirtualCommand& command, const std::vector<std::uint8_t>& bytes,
                               std::uint32_t allocation);

    std::shared_ptr<VirtualMedium> Medium() const;
    mutable std::mutex state_mutex_;  // guards the state below against the test thread

private:
    void InstallCommonHandlers();
    void InstallFamily();
    // A matching corrupt rule leaves the command to run with `altered` as its data: a copy of
    // the host's data with one byte changed.
    std::optional<VirtualResult> MatchFault(const VirtualCommand& command, CancelToken& cancel,
                                            std::chrono::milliseconds answer_bound, std::vector<std::uint8_t>& altered);
    // Runs the command's handler (no fault applies).
    VirtualResult Dispatch(const VirtualCommand& command);

    VirtualResult Inquiry(const VirtualCommand& c);
    VirtualResult TestUnitReady(const VirtualCommand& c);
    VirtualResult RequestSense(const VirtualCommand& c);
    VirtualResult ModeSense(const VirtualCommand& c, bool ten);
    VirtualResult ModeSelect(const VirtualCommand& c, bool ten);
    VirtualResult StartStopUnit(const VirtualCommand& c);
    VirtualResult ReadCapacity(const VirtualCommand& c);

    struct HandlerEntry {
        Handler handler;
        bool needs_medium = false;
    };
    struct ModePage {
        std::vector<std::uint8_t> current;
        std::vector<std::uint8_t> defaults;
        std::vector<std::uint8_t> changeable;
    };
    struct ActiveFault {
        FaultRule rule;
        std::uint32_t calls = 0;
        int fired = 0;
    };

    VirtualDriveProfile profile_;
    std::map<std::uint8_t, HandlerEntry> handlers_;
    std::map<std::uint8_t, ModePage> mode_pages_;
    std::vector<ActiveFault> faults_;
    std::filesystem::path disc_path_;
    std::string disc_problem_;
    DiscSource disc_source_;
    std::shared_ptr<VirtualMedium> medium_;
    bool tray_open_ = false;
    std::uint32_t block_length_ = cdformat::kMode1DataSize;
    std::uint8_t density_ = 0;
    std::optional<SenseTriple> pending_sense_;
};

}  // namespace vantrel::emu
