// CWriteRecorder over a CCDRUnit and its writer object (the MMC writers and the vendor
// families behind the same interface).
#include "ops/unit_write_recorder.h"

#include <cstdint>

#include "devices/cd_units.h"
#include "devices/drive_database.h"
#include "drives/sense.h"
#include "drives/track_types.h"
#include "drives/writers/cd_writer.h"
#include "frame/cdr_job.h"
#include "frame/message_dialog.h"
#include "frame/op_window_link.h"
#include "frame/operation.h"
#include "ops/cd_track_producer.h"

namespace vantrel::engine {

using devices::unit_status::kGood;
using devices::unit_status::kNotOpen;

// Writes up to three status lines in order: the caller's message, then the sense-key message only
// when it is not empty, then the error line. All of them come from one DescribeDriveFailure of the
// unit.
void ReportDriveFailure(COpWindowLink& link, devices::CCDRUnit& unit, const char* message) {
    const drives::DriveFailureReport report = drives::DescribeDriveFailure(unit);
    link.Status(message);
    if (!report.sense.message.empty()) link.Status(report.sense.message);
    link.Status(report.error_line);
}

namespace {

// Operation codes sent raw through SetCdb. READ DISC INFORMATION gives the disc state, and START
// STOP UNIT loads or ejects when no other path works.
constexpr std::uint8_t kReadDiscInformation = 0x51;
constexpr std::uint8_t kStartStopUnit = 0x1B;
// Disc status of READ DISC INFORMATION (byte 2, bits 0-1).
constexpr int kDiscBlank = 0;
// Values 2 and 3 of those bits both fall to the default case and read as a complete disc.
constexpr int kDiscIncomplete = 1;

class CUnitWriteRecorder final : public CWriteRecorder {
public:
    // Closes any unit opened before, then sorts the outcome. A failed open of an unidentified
    // device gives kCannotOpen; a failed open of an identified CD-R or CD-RW gives kNotSupported,
    // and of any other kind kNotWriter. An opened unit of another kind, or one with no CCDWriter
    // or with drive class kNone, is closed again, so no unit stays open behind a failure code.
    int Open(const devices::CSCSIAddress& address) override {
        unit_.Close();
        const bool opened = unit_.OpenByAddress(address);
        const int kind = unit_.DeviceKind();
        if (!opened) {
            if (!unit_.IsIdentified()) return kCannotOpen;
            return kind == devices::device_kind::kCdr || kind == devices::device_kind::kCdrw ? kNotSupported
                                                                                                 : kNotWriter;
        }
        if (kind != devices::device_kind::kCdr && kind != devices::device_kind::kCdrw) {
            unit_.Close();
            return kNotWriter;
        }
        if (Writer() == nullptr || unit_.DriveClass() == devices::drive_class::kNone) {
            unit_.Close();
            return kNotSupported;
        }
        return kOpened;
    }

    void Close() override { unit_.Close(); }
    // A real recorder is given time to settle after a write; an emulated one is ready at once,
    // and one that is not open (making a CD image file uses none) has nothing to settle.
    bool NeedsSettleTime() override { return unit_.IsOpen() && !unit_.IsEmulated(); }

    // Without a writer object every capability bit reads as absent.
    int CapabilityFlags() override { return Writer() ? Writer()->CapabilityFlags() : 0; }

    bool TestUnitReady() override { return unit_.IsOpen() && unit_.TestUnitReady() == kGood; }

    // Asks for a 32-byte reply, with the allocation length in CDB byte 8, and maps the two status
    // bits. A failed command falls back to the vendor query only when the drive rejects the
    // operation code itself. Any other failure, including a closed unit, gives kNone.
    RecorderDisc DiscState() override {
        if (!unit_.IsOpen()) return RecorderDisc::kNone;
        uint8_t reply[32] = {};
        unit_.SetCdb({kReadDiscInformation, 0, 0, 0, 0, 0, 0, 0, sizeof reply, 0});
        if (unit_.Execute(reply, sizeof reply, 0) != kGood) {
            if (!CommandUnknown()) return RecorderDisc::kNone;
            return VendorDiscState();
        }
        switch (reply[2] & 0x03) {
        case kDiscBlank: return RecorderDisc::kBlank;
        case kDiscIncomplete: return RecorderDisc::kAppendable;
        default: return RecorderDisc::kComplete;
        }
    }

    // A recorder older than the multimedia command set has no READ DISC INFORMATION: no room
    // left means a closed disc, a table of contents an appendable one.
    RecorderDisc VendorDiscState() {
        int32_t free_blocks = 0;
        if (!Writer() || Writer()->FreeBlocks(free_blocks) != kGood) return RecorderDisc::kNone;
        // Example: 0 free blocks reads as complete whatever the tracks. 1000 free blocks with
        // tracks 1 to 3 on the table of contents reads as appendable. 1000 free blocks with no
        // readable table of contents, or with a last track below 1, reads as blank. A failed
        // free-block query gives kNone.
        if (free_blocks <= 0) return RecorderDisc::kComplete;
        int first = 0, last = 0;
        if (unit_.DriveFirstAndLastTrack(first, last) == kGood && last >= 1) return RecorderDisc::kAppendable;
        return RecorderDisc::kBlank;
    }
    // Sense key 5 with additional sense code 0x20 is ILLEGAL REQUEST, invalid command operation
    // code, which means the drive does not know READ DISC INFORMATION at all.
    bool CommandUnknown() { return unit_.HasValidSense() && unit_.SenseKey() == 5 && unit_.Asc() == 0x20; }

    bool NextWritableAddress(int32_t& lba) override {
        // The address is asked for a mode-1 track, whatever the tracks to be written are.
        return Writer() && Writer()->NextWritableAddress(lba, drives::track_type::kMode1) == kGood;
    }

    // False when the session start cannot be read, or when the unit cannot be set up for mode-1
    // reads of 2048-byte sectors; in the second case lba already holds the start.
    bool LastSessionStart(int32_t& lba) override {
        if (unit_.DriveStartOfLastSession(lba) != kGood) return false;
        devices::CTrackEntry data;
        data.track_type = drives::track_type::kMode1;
        data.sector_size = 2048;
        return unit_.DrivePrepareTrackRead(data) == kGood;
    }

    bool ReadDataSectors(uint8_t* buffer, uint32_t count, int32_t lba) override {
        return unit_.DriveReadSectors(buffer, count, lba) == kGood;
    }

    // Null entries are skipped, and the list the drive filled is freed whether or not the read
    // worked. On failure, tracks stays empty.
    bool DiscTracks(std::vector<RecorderTrack>& tracks) override {
        tracks.clear();
        devices::CReaderObject::TrackList toc;
        int first = 0, last = 0, disc_type = 0;
        const bool read = unit_.DriveReadTableOfContents(toc, first, last, disc_type) == kGood;
        if (read)
            for (const auto& t : toc)
                if (t) tracks.push_back({t->track_number, t->start_lba});
        unit_.DriveFreeTrackList(toc);
        return read;
    }

    // Reads back through this recorder's own unit, so a closed unit gives no producer; errors go
    // to the range's statusSink.
    std::unique_ptr<CTrackProducer> ReadBack(const CTrackDescriptor& range) override {
        if (!unit_.IsOpen()) return nullptr;
        return CreateCdTrackProducer(range, unit_, false, range.statusSink);
    }

    // Returns -1 for every case that gives no usable figure: no writer, a unit still not ready
    // after three tests, a disc neither blank nor appendable, a failed free-block query, or a
    // count of zero or below. Example: an appendable disc reporting 120000 free blocks returns
    // 120000.
    int64_t WritableCapacity() override {
        if (!Writer()) return -1;
        bool ready = false;
        for (int attempt = 0; attempt < 3 && !ready; ++attempt) ready = TestUnitReady();  // past a unit attention
        if (!ready) return -1;
        // The free blocks of the track to come: the whole disc when it is blank, what is left
        // after the last session when it is appendable.
        if (const RecorderDisc state = DiscState(); state != RecorderDisc::kBlank && state != RecorderDisc::kAppendable)
            return -1;
        int32_t blocks = 0;
        if (Writer()->FreeBlocks(blocks) != kGood || blocks <= 0) return -1;
        return blocks;
    }

    // Both fall back when there is no writer: 0 for the factor and kNotOpen for the setting.
    int SpeedFactorFor(int factor) override { return Writer() ? Writer()->SpeedFactorFor(factor) : 0; }
    int SetWriteSpeed(int factor) override { return Writer() ? Writer()->SetWriteSpeed(factor) : kNotOpen; }
    // Only clears the unit's stored status to kGood; no command goes to the drive.
    void Reset() override { unit_.SetStatus(kGood); }
    // The writer's own reload is tried first. Only when there is no writer, or its reload fails,
    // does the unit get an eject followed by a load through START STOP UNIT.
    void Reload() override {
        if (Writer() && Writer()->ReloadDisc() == kGood) return;
        StartStop(false);
        StartStop(true);
    }
    void Eject() override {
        // A closed unit is left alone; the raw eject is the fallback when the unit's load-or-eject
        // call fails.
        if (unit_.IsOpen() && unit_.DriveLoadOrEject(false) != kGood) StartStop(false);
    }
    // Returns 0 when there is no writer or the query fails, the same as LeadOutSize below.
    int LeadInSize() override {
        int32_t n = 0;
        return Writer() && Writer()->LeadInSize(n) == kGood ? n : 0;
    }
    int LeadOutSize() override {
        int32_t n = 0;
        return Writer() && Writer()->LeadOutSize(n) == kGood ? n : 0;
    }
    int PrepareLeadGeneration(const WriteSequenceSetup& setup, bool lead_in) override {
        if (!Writer()) return kNotOpen;
        // A writer of its own blocks readies its generation when the pass begins; asked from
        // here, while it may be writing, it would lose its place in the lead-in.
        if (Writer()->DaoBlockBytes() > 0) return 0;
        // The catalogue number is passed as a present flag plus its low and high parts cast to 32
        // bits, built the same way the write sequence builds it.
        drives::CatalogueNumber catalogue;
        catalogue.present = setup.hasCatalog;
        catalogue.low = static_cast<int32_t>(setup.catalogLow);
        catalogue.high = static_cast<int32_t>(setup.catalogHigh);
        return Writer()->PrepareLeadGeneration(setup.tocType, CueListOf(setup), catalogue, lead_in);
    }
    int EncodeLeadSectors(uint8_t* buffer, int count, int32_t lba, int mode, bool lead_in) override {
        if (!Writer()) return kNotOpen;
        // For a writer with blocks of its own, nothing is encoded and 0 comes back, matching
        // PrepareLeadGeneration.
        if (Writer()->DaoBlockBytes() > 0) return 0;
        return Writer()->EncodeSectors(buffer, static_cast<uint32_t>(count), lba, mode, lead_in);
    }
    int AudioByteOrder(bool dao) override {
        // dao picks the Disc-At-Once byte order, otherwise the Track-At-Once one; the result is 0
        // without a writer.
        return Writer() ? Writer()->AudioByteOrder(dao ? drives::write_mode::kDiscAtOnce : drives::write_mode::kTrackAtOnce)
                        : 0;
    }
    // Checks run in order and stop at the first refusal, each one leaving a status line and
    // returning kOpFailure, or kOpAborted from the capacity question. A Disc-At-Once layout is
    // checked only for mode support, a non-appendable disc and track types. The layout rules and
    // capacity are checked on the Track-At-Once path alone.
    int CheckLayout(WriteSequenceSetup& setup) override {
        drives::CCDWriter* writer = Writer();
        if (!writer) return kOpFailure;
        COpWindowLink& link = *setup.link;
        if (setup.dao) {
            // A recorder of a Track-At-Once class takes none of the Disc-At-Once operations;
            // said before a track type is asked about (each would be refused).
            if ((writer->CapabilityFlags() & drives::writer_caps::kDiscAtOnce) == 0) {
                link.Status("Drive does not support Disc-At-Once mode");
                return kOpFailure;
            }
            // The cue sheet lays a session out from the disc's first sector on: a session at
            // once goes on a blank disc only.
            if (DiscState() == RecorderDisc::kAppendable) {
                link.Status("Disc-At-Once writes on a blank disc only: this disc already holds a session. "
                            "Add the new session Track-At-Once.");
                return kOpFailure;
            }
            const drives::CueList cues = CueListOf(setup);
            // FirstRefusedDaoTrackType gives the index of the first refused cue, and that index
            // picks the track type named in the message.
            if (const auto refused = drives::FirstRefusedDaoTrackType(*writer, cues)) {
                link.Status(std::string("Drive does not support writing:  ") +
                            std::string(drives::TrackTypeName(cues[*refused].track_type)));
                return kOpFailure;
            }
            return kOpSuccess;
        }
        const std::vector<drives::TaoTrack> tracks = TaoTracksOf(setup);
        if (const auto refused = drives::FirstRefusedTrackType(*writer, tracks)) {
            link.Status(std::string("Drive does not support writing:  ") +
                        std::string(drives::TrackTypeName(tracks[*refused].track_type)));
            return kOpFailure;
        }
        // The writer's layout check returns a writer status. Three known codes get a fixed reason
        // line, and any other code that is not good reads as unknown.
        const int check = drives::CheckTrackLayout(*writer, setup.tocType, 0, tracks);
        if (check != kGood) {
            namespace ws = drives::writer_status;
            link.Status("Track layout list is incompatible with the drive:",
                        check == ws::kDataTrackAfterAudio ? "Data track cannot follow audio track"
                        : check == ws::kDataModesDiffer   ? "Abutting data tracks cannot have different modes"
                        : check == ws::kTrackTooShort     ? "Tracks must be a minimum of 4 seconds in length"
                                                          : "Unknown error");
            return kOpFailure;
        }
        // Runs only when the job asks for a capacity check and there are tracks; if free blocks
        // cannot be read, the layout passes unchecked. The sector count is the sum of the track
        // lengths. Free blocks are compared first with RequiredFreeBlocks(..., false) and then,
        // for a session close, with RequiredFreeBlocks(..., true).
        if (setup.job && setup.job->capacityCheck && !tracks.empty()) {
            int32_t free_blocks = 0;
            if (writer->FreeBlocks(free_blocks) == kGood) {
                int64_t sectors = 0;
                for (const auto& t : tracks) sectors += t.length;
                const auto count = static_cast<int64_t>(tracks.size());
                if (free_blocks < drives::RequiredFreeBlocks(sectors, count, false)) {
                    CMessageDialog ask(kIconWarning);
                    // Ask returns 0 for the first button. Any other answer, here Abort, shows the
                    // job's aborted text and ends with kOpAborted.
                    if (ask.Ask("Continue", "Abort", "Disc capacity", "The specified data may not fit on the disc.",
                                "Would you like to continue with the write operation?") != 0) {
                        link.Status(setup.job->texts.aborted);
                        return kOpAborted;
                    }
                }
                if (setup.finalizeType == drives::finalize_type::kCloseSession &&
                    free_blocks < drives::RequiredFreeBlocks(sectors, count, true)) {
                    CMessageDialog ask(kIconWarning);
                    // Choosing Close disc changes the finalize type in both the setup and the job,
                    // so the rest of the write and the job itself carry the switch. Write anyway
                    // leaves both as they were.
                    if (ask.Ask("Write anyway", "Close disc", "Disc finalize type",
                                "The disc may not have sufficient space left to\nuse the 'Close this session' option.",
                                "Would you like to continue with the write operation\nor switch to 'Close the entire "
                                "disc'?") != 0) {
                        setup.finalizeType = drives::finalize_type::kCloseDisc;
                        setup.job->finalizeType = drives::finalize_type::kCloseDisc;
                        link.Status("Resetting disc finalize type to 'Close the entire disc'");
                    }
                }
            }
        }
        return kOpSuccess;
    }

    std::unique_ptr<CWriteSequence> CreateSequence(const WriteSequenceSetup& setup) override {
        // Null without a writer. The sequence holds references to this unit and writer, so the
        // recorder must outlive it.
        if (!Writer()) return nullptr;
        return CreateUnitWriteSequence(unit_, *Writer(), setup);
    }

private:
    // START STOP UNIT with the load/eject bit, for when no reader is bound to do it.
    void StartStop(bool load) {
        if (!unit_.IsOpen()) return;
        // Byte 4 sets LoEj with Start for a load (0x03) and LoEj alone for an eject (0x02). The
        // status of the command is not checked.
        unit_.SetCdb({kStartStopUnit, 0, 0, 0, static_cast<uint8_t>(load ? 0x03 : 0x02), 0});
        unit_.Execute(nullptr, 0, 0);
    }

    // dynamic_cast yields null when the unit has no writer or its writer is not a CCDWriter, and
    // each member above that calls this tests for null before use.
    drives::CCDWriter* Writer() const { return dynamic_cast<drives::CCDWriter*>(unit_.Writer()); }

    devices::CCDRUnit unit_;
};

}  // namespace

// Each call makes a new recorder that owns its own CCDRUnit.
std::shared_ptr<CWriteRecorder> CreateUnitWriteRecorder() { return std::make_shared<CUnitWriteRecorder>(); }

}  // namespace vantrel::engine
