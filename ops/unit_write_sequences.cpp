// The drive-level write sequences of the unit recorder on the writer worker: the pump's
// buffers fed to the writer's Track-At-Once or Disc-At-Once sequence, its notes and progress
// shown on the window, and its ending turned into this operation's texts and statuses.
#include <cstdio>
#include <string>

#include "cdformat/sector_sizes.h"
#include "devices/cd_units.h"
#include "drives/writers/write_sequence.h"
#include "frame/op_window_link.h"
#include "frame/operation.h"
#include "ops/display_pacer.h"
#include "ops/unit_write_recorder.h"

namespace vantrel::engine {

namespace {

// Turns the pump's chunks into the writer's chunks and back again. The tag is what ties a writer
// chunk to its pump chunk, so ReleaseChunk can hand it back with nothing else filled in.
class CFeedAdapter final : public drives::CWriteFeed {
public:
    // own_blocks: the writer makes blocks of its own and encodes the lead areas in the pass.
    CFeedAdapter(CChunkFeed& feed, const WriteSequenceSetup& setup, bool own_blocks)
        : feed_(feed), setup_(setup), own_blocks_(own_blocks) {}

    // Returns false when the pump has no chunk for this track. Chunks of lead tracks are marked
    // prepared only when the writer does not make its own blocks. Data tracks of a Disc-At-Once
    // write carry their track type; every other chunk keeps -1. A chunk whose track index lies
    // past the setup's tracks keeps both defaults.
    bool NextChunk(int track_index, drives::WriteChunk& chunk) override {
        PumpChunk p;
        if (!feed_.Next(track_index, p)) return false;
        chunk.data = p.data;
        chunk.length = static_cast<uint32_t>(p.length);
        chunk.capacity = static_cast<uint32_t>(p.capacity);
        chunk.tag = p.tag;
        chunk.track_type = -1;
        chunk.prepared = false;
        if (p.track < setup_.tracks.size()) {
            const CTrackDescriptor& t = *setup_.tracks[p.track];
            const bool lead = t.sourceKind == kSourceKindLeadIn || t.sourceKind == kSourceKindLeadOut;
            chunk.prepared = lead && !own_blocks_;
            if (setup_.dao && !lead) chunk.track_type = t.trackType;
        }
        return true;
    }
    void ReleaseChunk(drives::WriteChunk& chunk) override {
        PumpChunk p;
        p.tag = chunk.tag;
        feed_.Release(p);
        // The tag is cleared once handed back, so the WriteChunk no longer refers to the pump's
        // buffer.
        chunk.tag = nullptr;
    }
    bool Aborted() override { return feed_.Aborted(); }

private:
    CChunkFeed& feed_;
    const WriteSequenceSetup& setup_;
    bool own_blocks_;
};

// Shows the writer's notes on the window: stage names go on the operation line and lack-of-support
// notes become status lines. Catalogue and ISRC omissions are also recorded in setup's omissions
// when one is given.
class CWindowObserver final : public drives::CWriteObserver {
public:
    explicit CWindowObserver(const WriteSequenceSetup& setup) : setup_(setup), link_(*setup.link) {}

    void OnNote(drives::WriteNote note, long value, long total) override {
        char text[128];
        switch (note) {
        case drives::WriteNote::kWritingTrack:
            // Disc-At-Once names the track with the total, as in "Writing track 3 of 12";
            // Track-At-Once gives only "Writing track 3".
            if (setup_.dao) std::snprintf(text, sizeof text, "%s %ld %s %ld", "Writing track", value, "of", total);
            else std::snprintf(text, sizeof text, "%s %ld", "Writing track", value);
            link_.Text(setup_.operationLine, text);
            break;
        case drives::WriteNote::kWritingLeadIn: link_.Text(setup_.operationLine, "Writing Lead-In area"); break;
        case drives::WriteNote::kWritingLeadOut: link_.Text(setup_.operationLine, "Writing Lead-Out area"); break;
        case drives::WriteNote::kClosingSession: link_.Text(setup_.operationLine, "Closing session"); break;
        case drives::WriteNote::kClosingDisc: link_.Text(setup_.operationLine, "Closing disc"); break;
        case drives::WriteNote::kSpeedNotSupported: link_.Status("Drive does not support specified speed"); break;
        case drives::WriteNote::kCatalogueNotSupported:
            link_.Status("Drive does not support catalogue id");
            if (setup_.omissions) setup_.omissions->catalogue = true;
            break;
        case drives::WriteNote::kIsrcNotSupported:
            link_.Status("Drive does not support ISRC");
            if (setup_.omissions) setup_.omissions->isrc = true;
            break;
        }
    }

    void OnProgress(uint64_t bytes_written, int32_t next_lba) override {
        // The pacer is told whether bytes_written has reached totalBytes; when it answers not yet,
        // neither the bar nor the sector line changes. The line shows the next address, for
        // example "sector 45000".
        if (!pacer_.Due(static_cast<int64_t>(bytes_written) >= setup_.totalBytes)) return;
        link_.Progress(static_cast<int64_t>(bytes_written), setup_.totalBytes, setup_.progressBar);
        char text[64];
        std::snprintf(text, sizeof text, "%s %ld", "sector", static_cast<long>(next_lba));
        link_.Text(setup_.writeLine, text);
    }

private:
    const WriteSequenceSetup& setup_;
    COpWindowLink& link_;
    CDisplayPacer pacer_;
};

// The status the pump gets for a sequence's ending, with its texts shown.
int Report(COpWindowLink& link, const drives::WriteResult& r) {
    using F = drives::WriteFailure;
    constexpr int kUnderrun = drives::writer_status::kBufferUnderrun;
    const char* message = nullptr;
    bool with_report = true;
    // kNone, kAborted and kSourceFailed return without showing anything. An under-run shows its
    // line and returns the writer's under-run status itself.
    switch (r.failure) {
    case F::kNone: return kOpSuccess;
    case F::kAborted: return kOpAborted;
    case F::kSourceFailed: return kOpFailure;
    case F::kBufferUnderrun:
        link.Status("Buffer under-run during write operation");
        return kUnderrun;
    case F::kSessionParameters: message = "Error setting drive for TAO write"; break;
    case F::kWriteSpeed: message = "Error setting write speed"; break;
    case F::kSimulation: message = "Error setting simulated write mode"; break;
    case F::kCatalogue: message = "Error setting catalogue id"; break;
    case F::kBeginTrack: message = "Error beginning track write"; break;
    case F::kNextWritableAddress: message = "Error beginning track write"; break;
    case F::kWriteData: message = "Error writing data to disc"; break;
    case F::kCloseTrack: message = "Error closing track"; break;
    case F::kFinalize: message = "Error finalizing disc"; break;
    // This failure and kMissingData show only their message, without the drive's sense lines.
    case F::kDaoNotSupported:
        message = "Drive does not support Disc-At-Once mode";
        with_report = false;
        break;
    case F::kDaoSetup: message = "Error setting drive for DAO write"; break;
    case F::kMissingData:
        message = "Error reading from source";
        with_report = false;
        break;
    }
    link.Status(message);
    if (with_report && r.has_report) {
        if (!r.report.sense.message.empty()) link.Status(r.report.sense.message);
        link.Status(r.report.error_line);
    }
    // The pump reads an under-run and an abort from these statuses: neither is this failure.
    const int status = r.status != devices::unit_status::kGood ? r.status : kOpFailure;
    // Example: a kWriteData ending with r.status kGood shows its lines and returns kOpFailure, and
    // with r.status equal to the under-run status it also returns kOpFailure. Any other unit
    // status is passed on unchanged.
    return status == kUnderrun || status == kOpAborted ? kOpFailure : status;
}

// Runs one write with the setup copied into it. The feed adapter and observer hold references to
// setup_, so they point at a copy that lives as long as the sequence.
class CUnitWriteSequence final : public CWriteSequence {
public:
    CUnitWriteSequence(devices::CCDRUnit& unit, drives::CCDWriter& writer, const WriteSequenceSetup& setup)
        : unit_(unit), writer_(writer), setup_(setup) {}

    int Run(CChunkFeed& feed) override {
        CFeedAdapter adapter(feed, setup_, writer_.DaoBlockBytes() > 0);
        CWindowObserver observer(setup_);
        // Exclusive access is held for the whole sequence and given up before Report runs,
        // whatever the result.
        unit_.GainExclusiveAccess();
        drives::WriteResult result;
        // Both sequences take the same disc-wide values.
        const auto disc_values = [this](auto parameters) {
            parameters.toc_type = setup_.tocType;
            parameters.finalize_type = setup_.finalizeType;
            parameters.speed_factor = setup_.speed;
            parameters.simulate = setup_.simulate;
            parameters.catalogue = Catalogue();
            return parameters;
        };
        // The cue list or track list is rebuilt from the setup for this run.
        if (setup_.dao) {
            result = drives::RunDiscAtOnce(writer_, disc_values(drives::DaoParameters{}), CueListOf(setup_), adapter,
                                           &observer);
        } else {
            result = drives::RunTrackAtOnce(writer_, disc_values(drives::TaoParameters{}), TaoTracksOf(setup_),
                                            adapter, &observer);
        }
        unit_.ReleaseExclusiveAccess();
        return Report(*setup_.link, result);
    }

private:
    // A present flag plus low and high parts, each cast to 32 bits.
    drives::CatalogueNumber Catalogue() const {
        drives::CatalogueNumber c;
        c.present = setup_.hasCatalog;
        c.low = static_cast<int32_t>(setup_.catalogLow);
        c.high = static_cast<int32_t>(setup_.catalogHigh);
        return c;
    }

    devices::CCDRUnit& unit_;
    drives::CCDWriter& writer_;
    WriteSequenceSetup setup_;
};

}  // namespace

// Cue records come from the setup's items in order, with null items skipped. Lead tracks with a
// positive length are then added as raw-size cues, the lead-in at the front and the lead-out at
// the end. Example: items A, B with a lead-in and a lead-out track give lead-in, A, B, lead-out.
drives::CueList CueListOf(const WriteSequenceSetup& setup) {
    drives::CueList cues;
    for (const auto& item : setup.items) {
        if (!item) continue;
        drives::CCueRecord cue;
        cue.kind = item->kind;
        cue.length = item->length;
        cue.lba = item->start;
        cue.track_type = item->trackType;
        cue.track_number = item->trackNumber;
        cue.four_channel = item->fourChannels;
        cue.pre_emphasis = item->preEmphasis;
        cue.isrc_present = item->hasIsrc;
        cue.isrc_country_owner = item->isrcCode;
        cue.isrc_serial = item->isrcSerial;
        cue.index_number = item->indexNumber;
        cues.push_back(cue);
    }
    // Host-made lead-in and lead-out (writers that report a size for them).
    for (const auto& t : setup.tracks) {
        if (!t || t->length <= 0) continue;
        if (t->sourceKind != kSourceKindLeadIn && t->sourceKind != kSourceKindLeadOut) continue;
        drives::CCueRecord lead;
        lead.kind = t->sourceKind == kSourceKindLeadIn ? drives::CCueRecord::kLeadIn : drives::CCueRecord::kLeadOut;
        lead.length = static_cast<int32_t>(t->length);
        lead.lba = static_cast<int32_t>(t->startSector);
        lead.track_type = t->trackType;
        lead.sector_size = cdformat::kRawSectorSize;
        if (lead.kind == drives::CCueRecord::kLeadIn) cues.insert(cues.begin(), lead);
        else cues.push_back(lead);
    }
    return cues;
}

// One TaoTrack per setup track, in the setup's order.
std::vector<drives::TaoTrack> TaoTracksOf(const WriteSequenceSetup& setup) {
    std::vector<drives::TaoTrack> tracks;
    for (const auto& t : setup.tracks) {
        drives::TaoTrack track;
        track.track_type = t->trackType;
        track.block_size = t->blockSize;
        track.length = static_cast<int32_t>(t->length);
        track.pre_emphasis = t->preEmphasis;
        track.four_channel = t->fourChannels;
        // Only a 12-character ISRC is taken: its first 5 characters as country and owner, and the
        // remaining 7 parsed as the serial number. Any other length leaves isrc_present at its
        // default.
        if (t->isrc.size() == 12) {
            track.isrc_present = true;
            track.isrc_country_owner = t->isrc.substr(0, 5);
            track.isrc_serial = std::stoi(t->isrc.substr(5));
        }
        track.session = t->session;
        tracks.push_back(track);
    }
    return tracks;
}

std::unique_ptr<CWriteSequence> CreateUnitWriteSequence(devices::CCDRUnit& unit, drives::CCDWriter& writer,
                                                  const WriteSequenceSetup& setup) {
    return std::make_unique<CUnitWriteSequence>(unit, writer, setup);
}

}  // namespace vantrel::engine
