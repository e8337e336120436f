// The Track-At-Once and Disc-At-Once write sequences on a writer, and the checks before them.
#include "drives/writers/write_sequence.h"

#include <algorithm>

#include "cdformat/sector_sizes.h"
#include "devices/device_log.h"
#include "devices/scsi_unit.h"
#include "drives/track_types.h"
#include "drives/writers/lead_area.h"

namespace vantrel::drives {

using devices::unit_status::kGood;

namespace {

// Log message number written only when a Track-At-Once write ends in a buffer under-run; the
// Disc-At-Once path of Underrun does not log.
constexpr int kLogUnderrun = 1226;
constexpr unsigned kWriteLogCategories = 0x01;

// Holds the WriteResult of one sequence run. Every exit returns a copy of result_ through one of
// the helpers below, so track_number and bytes_written set earlier are kept in a failure result.
// The observer may be null; every call to it is guarded.
class SequenceState {
public:
    SequenceState(CCDWriter& writer, CWriteObserver* observer) : writer_(writer), observer_(observer) {}

    WriteResult& Result() { return result_; }

    // Ends the sequence at a failed drive step, with the report of the failed command.
    WriteResult Fail(WriteFailure failure) {
        // The status and report are read straight from the unit, so Fail must come before any
        // further drive command, which would replace them.
        result_.failure = failure;
        result_.status = writer_.Unit().Status();
        result_.report = DescribeDriveFailure(writer_.Unit());
        result_.has_report = true;
        return result_;
    }
    // Ends the sequence for a reason of ours (no drive command failed).
    WriteResult FailWith(WriteFailure failure, int status) {
        // The report is cleared so that a report left by an earlier step cannot appear beside a
        // failure that no drive command caused.
        result_.failure = failure;
        result_.status = status;
        result_.has_report = false;
        result_.report = DriveFailureReport{};
        return result_;
    }
    // A write ended in a buffer under-run: the report is taken before the flush.
    WriteResult Underrun(bool dao) {
        // The report is taken before the flush because the flush is itself a drive command. The
        // status is forced to kBufferUnderrun afterwards, whatever the flush returned.
        result_.failure = WriteFailure::kBufferUnderrun;
        result_.report = DescribeDriveFailure(writer_.Unit());
        result_.has_report = true;
        if (dao) {
            writer_.FlushAfterUnderrun();
        } else {
            writer_.Flush();
            if (devices::DeviceLogEnabled(1, kWriteLogCategories))
                devices::DeviceLog(1, kWriteLogCategories, kLogUnderrun, {});
        }
        result_.status = writer_status::kBufferUnderrun;
        return result_;
    }
    // An abort is checked before a source failure; a feed that simply ran dry ends with the given
    // failure and kInvalidValue.
    WriteResult FeedEnded(CWriteFeed& feed, WriteFailure otherwise) {
        if (feed.Aborted()) return FailWith(WriteFailure::kAborted, 0);
        if (feed.Failed()) return FailWith(WriteFailure::kSourceFailed, 0);
        return FailWith(otherwise, writer_status::kInvalidValue);
    }

    void Note(WriteNote note, long value = 0, long total = 0) {
        if (observer_ != nullptr) observer_->OnNote(note, value, total);
    }
    // bytes_written is a running total over the whole pass, across tracks, and the observer always
    // gets that total rather than the chunk size.
    void Progress(std::uint64_t bytes, std::int32_t next_lba) {
        result_.bytes_written += bytes;
        if (observer_ != nullptr) observer_->OnProgress(result_.bytes_written, next_lba);
    }

private:
    CCDWriter& writer_;
    CWriteObserver* observer_;
    WriteResult result_;
};

// A block_size of zero or below falls back to the type's sector size. That size can itself be zero
// or negative, and callers treat such a value as invalid.
int BlockSizeOf(const TaoTrack& track) {
    return track.block_size > 0 ? track.block_size : TrackTypeSectorSize(track.track_type);
}

// Block size code of the unit's block size table, or the byte count itself.
int BlockCode(int bytes) { return devices::BlockSizeCode(bytes); }

// Without a writer of its own blocks, only these three XA types are passed through EncodeSectors
// before a Disc-At-Once write.
bool IsEncodedForDao(int type) {
    return type == track_type::kXaForm1 || type == track_type::kXaForm2 || type == track_type::kXaMix;
}

}  // namespace

// Any answer other than 1, including an error status, counts as a refusal. The result is an index
// into tracks.
std::optional<std::size_t> FirstRefusedTrackType(CCDWriter& writer, const std::vector<TaoTrack>& tracks) {
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (writer.CanWriteTrackType(tracks[i].track_type) != 1) return i;
    return std::nullopt;
}

// Only track-start records are asked about; lead-in, lead-out and index records are skipped. The
// index returned is into cues, not a track number.
std::optional<std::size_t> FirstRefusedDaoTrackType(CCDWriter& writer, const CueList& cues) {
    for (std::size_t i = 0; i < cues.size(); ++i)
        if (cues[i].kind == CCueRecord::kTrackStart && writer.CanDaoWriteTrackType(cues[i].track_type) != 1) return i;
    return std::nullopt;
}

// Builds the same entries that RunTrackAtOnce later passes to BeginTrack: track numbers follow
// position, starting at 1, and sector sizes come from BlockSizeOf.
int CheckTrackLayout(CCDWriter& writer, int disc_type, int flags, const std::vector<TaoTrack>& tracks) {
    std::vector<CTrackEntry> entries;
    entries.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        CTrackEntry e;
        e.track_number = static_cast<int>(i) + 1;
        e.track_type = tracks[i].track_type;
        e.length = tracks[i].length;
        e.sector_size = BlockSizeOf(tracks[i]);
        e.pre_emphasis = tracks[i].pre_emphasis;
        e.four_channel = tracks[i].four_channel;
        e.session = tracks[i].session;
        entries.push_back(e);
    }
    return writer.CheckTrackLayout(disc_type, flags, entries);
}

// For example, 300000 sectors in 10 tracks need 300000 + 1 + 2250 + 6750 = 309001 blocks, or
// 318751 when another session must still fit.
std::int64_t RequiredFreeBlocks(std::int64_t layout_sectors, std::int64_t track_count, bool next_session_allowed) {
    const std::int64_t needed = layout_sectors + 1 + 225 * track_count + 6750;
    return next_session_allowed ? needed + 9750 : needed;
}

WriteResult RunTrackAtOnce(CCDWriter& writer, const TaoParameters& parameters, const std::vector<TaoTrack>& tracks,
                           CWriteFeed& feed, CWriteObserver* observer) {
    SequenceState state(writer, observer);
    devices::CSCSIUnit& unit = writer.Unit();

    // Every ISRC is checked before anything reaches the disc.
    std::vector<std::optional<std::array<char, 12>>> isrcs(tracks.size());
    // A bad ISRC ends the run with the track's 1-based position before any drive command is sent,
    // so a failed check leaves the disc untouched.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (!tracks[i].isrc_present) continue;
        std::array<char, 12> isrc{};
        if (!IsrcCharacters(tracks[i].isrc_country_owner, tracks[i].isrc_serial, isrc)) {
            state.Result().track_number = static_cast<int>(i) + 1;
            return state.FailWith(WriteFailure::kBeginTrack, writer_status::kInvalidValue);
        }
        isrcs[i] = isrc;
    }

    // Neither result is checked, and the unit status they leave is not read before the next step.
    unit.TestUnitReady();
    unit.TestUnitReady();
    // The multisession bits follow the finalize type: only "close this session" leaves room
    // for another session; closing the session of a "close the entire disc" write closes the
    // disc.
    const int multisession = parameters.finalize_type == finalize_type::kCloseSession ? 2
                             : parameters.finalize_type == finalize_type::kLeaveSessionOpen ? 1
                                                                                            : 0;
    if (writer.SetSessionParameters(parameters.toc_type, multisession) != kGood)
        return state.Fail(WriteFailure::kSessionParameters);
    // A speed the drive does not support only produces a note; writing goes on at whatever speed
    // the drive took.
    const int speed = writer.SetWriteSpeed(parameters.speed_factor);
    if (speed == writer_status::kSpeedNotSupported) {
        state.Note(WriteNote::kSpeedNotSupported);
    } else if (speed != kGood) {
        return state.Fail(WriteFailure::kWriteSpeed);
    }
    if (writer.SetSimulation(parameters.simulate) != kGood) return state.Fail(WriteFailure::kSimulation);
    // The catalogue number is sent only when present; a writer that cannot record it produces a
    // note instead of a failure.
    if (parameters.catalogue.present) {
        const int status = writer.SetCatalogueNumber(true, parameters.catalogue.low, parameters.catalogue.high);
        if (status == writer_status::kCatalogueNotSupported) {
            state.Note(WriteNote::kCatalogueNotSupported);
        } else if (status != kGood) {
            return state.Fail(WriteFailure::kCatalogue);
        }
    }

    // SetTrackIsrc is still called for every track, but the observer hears about a refusal only
    // once per run.
    bool isrc_refused = false;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const TaoTrack& track = tracks[i];
        // Set before any per-track step, so that every failure below reports this track.
        state.Result().track_number = static_cast<int>(i) + 1;
        const int block = BlockSizeOf(track);
        // Reached when neither the track's block_size nor its type gives a usable sector size.
        if (block <= 0) return state.FailWith(WriteFailure::kBeginTrack, writer_status::kInvalidValue);

        // A track of a later session (a copied multisession disc): the session before it is
        // closed with room for the next one, which then takes the write's own settings again.
        if (i > 0 && track.session != tracks[i - 1].session) {
            state.Note(WriteNote::kClosingSession);
            if (writer.SetSessionParameters(parameters.toc_type, 2) != kGood)
                return state.Fail(WriteFailure::kSessionParameters);
            if (writer.CloseSession(parameters.toc_type, 2) != kGood) return state.Fail(WriteFailure::kFinalize);
            if (writer.SetSessionParameters(parameters.toc_type, multisession) != kGood)
                return state.Fail(WriteFailure::kSessionParameters);
        }

        // Tracks without an ISRC pass null.
        const int isrc_status = writer.SetTrackIsrc(isrcs[i] ? &*isrcs[i] : nullptr);
        if (isrc_status == writer_status::kIsrcNotSupported) {
            if (!isrc_refused) state.Note(WriteNote::kIsrcNotSupported);
            isrc_refused = true;
        } else if (isrc_status != kGood) {
            return state.Fail(WriteFailure::kBeginTrack);
        }

        CTrackEntry entry;
        entry.track_number = static_cast<int>(i) + 1;
        entry.track_type = track.track_type;
        entry.length = track.length;
        entry.sector_size = block;
        entry.pre_emphasis = track.pre_emphasis;
        entry.four_channel = track.four_channel;
        entry.session = track.session;
        // The start address comes from NextWritableAddress, which overwrites whatever BeginTrack
        // put in lba.
        std::int32_t lba = 0;
        if (writer.BeginTrack(entry, BlockCode(block), lba, track.pre_emphasis) != kGood)
            return state.Fail(WriteFailure::kBeginTrack);
        // Each track starts where the drive says, not where the previous one was computed to end.
        if (writer.NextWritableAddress(lba, track.track_type) != kGood)
            return state.Fail(WriteFailure::kNextWritableAddress);
        state.Result().track_number = entry.track_number;
        state.Note(WriteNote::kWritingTrack, entry.track_number, static_cast<long>(tracks.size()));

        WriteChunk chunk;
        // NextChunk returns false both at the plain end of the track and on an abort or a source
        // failure; the checks after the loop tell these cases apart.
        while (feed.NextChunk(static_cast<int>(i), chunk)) {
            if (chunk.length == 0) {
                feed.ReleaseChunk(chunk);
                continue;
            }
            // Partial sectors are refused: a chunk of 10000 bytes with 2352-byte blocks leaves 592
            // bytes over, and the run fails.
            if (chunk.length % static_cast<std::uint32_t>(block) != 0) {
                feed.ReleaseChunk(chunk);
                return state.FailWith(WriteFailure::kMissingData, writer_status::kInvalidValue);
            }
            // PrepareSectors may change length, and that changed value is what gets sent. Progress
            // still counts the chunk's original byte length.
            const std::uint32_t count = chunk.length / static_cast<std::uint32_t>(block);
            std::uint32_t length = chunk.length;
            if (writer.PrepareSectors(chunk.data, count, length, track.track_type) != kGood) {
                feed.ReleaseChunk(chunk);
                return state.Fail(WriteFailure::kWriteData);
            }
            const int status = writer.WriteSectors(chunk.data, count, lba, length, track.track_type);
            // Taken before ReleaseChunk, which receives the chunk by reference and may change it.
            const std::uint32_t written = chunk.length;
            feed.ReleaseChunk(chunk);
            if (status == writer_status::kBufferUnderrun) return state.Underrun(false);
            if (status != kGood) return state.Fail(WriteFailure::kWriteData);
            // Advancing by sectors makes lba the next sector to write, and that is the value
            // reported to the observer.
            lba += static_cast<std::int32_t>(count);
            state.Progress(written, lba);
        }
        // These checks come before CloseTrack, so a track cut short by an abort or a failed source
        // is never closed.
        if (feed.Aborted()) return state.FailWith(WriteFailure::kAborted, 0);
        if (feed.Failed()) return state.FailWith(WriteFailure::kSourceFailed, 0);

        // Closing a track flushes data to the disc, so it too can end in an under-run.
        const int closed = writer.CloseTrack(entry);
        if (closed == writer_status::kBufferUnderrun) return state.Underrun(false);
        if (closed != kGood) return state.Fail(WriteFailure::kCloseTrack);
    }

    switch (parameters.finalize_type) {
        case finalize_type::kCloseSession:
            state.Note(WriteNote::kClosingSession);
            // multisession is 2 here, which leaves room for another session.
            if (writer.CloseSession(parameters.toc_type, multisession) != kGood) return state.Fail(WriteFailure::kFinalize);
            break;
        case finalize_type::kLeaveSessionOpen:
            break;  // the session stays open for more tracks
        default:
            // Closing the session without the next-session bits closes the disc; the
            // finalize step then does whatever more the class needs.
            state.Note(WriteNote::kClosingDisc);
            if (writer.CloseSession(parameters.toc_type, multisession) != kGood) return state.Fail(WriteFailure::kFinalize);
            // Finalize runs only after a successful close, and only for a close of the whole disc.
            if (writer.Finalize() != kGood) return state.Fail(WriteFailure::kFinalize);
            break;
    }
    // Zero marks success with no track pending; bytes_written keeps the total of the pass.
    state.Result().track_number = 0;
    return state.Result();
}

WriteResult RunDiscAtOnce(CCDWriter& writer, const DaoParameters& parameters, const CueList& cues, CWriteFeed& feed,
                          CWriteObserver* observer) {
    SequenceState state(writer, observer);
    devices::CSCSIUnit& unit = writer.Unit();

    // Where the pass starts: the first track's gap, less any lead-in the host sends.
    std::int64_t start = 0;
    bool found = false;
    std::int64_t lead_in = 0;
    for (const CCueRecord& r : cues) {
        if (r.kind == CCueRecord::kLeadIn) lead_in += r.length;
        if (r.kind == CCueRecord::kTrackStart) {
            start = r.lba - lead_in;
            found = true;
            break;
        }
    }
    // A cue list without a track start fails before any drive command is sent.
    if (!found) return state.FailWith(WriteFailure::kDaoSetup, writer_status::kInvalidValue);
    // A writer that wants the lead-in and lead-out from the host cannot write a cue list
    // without them: the pass would start where the drive expects the lead-in. (A lead-in of
    // n sectors starts at LBA -n - 150, the first track's gap at -150.)
    const bool has_lead_out =
        std::any_of(cues.begin(), cues.end(), [](const CCueRecord& r) { return r.kind == CCueRecord::kLeadOut; });
    std::int32_t wanted_lead_in = 0, wanted_lead_out = 0;
    // A size query that fails or returns 0 counts as the writer not wanting that lead area from
    // the host.
    if ((writer.LeadInSize(wanted_lead_in) == kGood && wanted_lead_in > 0 && lead_in == 0) ||
        (writer.LeadOutSize(wanted_lead_out) == kGood && wanted_lead_out > 0 && !has_lead_out))
        return state.FailWith(WriteFailure::kDaoSetup, writer_status::kInvalidValue);
    // Resets the status that the size queries may have left behind, so their failures do not look
    // like the state of a later step.
    unit.SetStatus(kGood);
    // raw_block is zero for a writer without its own block format; that zero selects the ordinary
    // path below.
    const std::uint32_t raw_block = writer.DaoBlockBytes();

    WriteChunk pending;
    // The first chunk is fetched before any drive command, so an empty feed fails without touching
    // the drive. The chunk is then held as the first data of the pass.
    bool have_pending = feed.NextChunk(-1, pending);
    if (!have_pending) return state.FeedEnded(feed, WriteFailure::kMissingData);
    // Every early exit after this point hands the held chunk back. The have_pending flag makes
    // repeat calls harmless.
    auto release_pending = [&] {
        if (have_pending) feed.ReleaseChunk(pending);
        have_pending = false;
    };

    unit.TestUnitReady();
    unit.TestUnitReady();
    // Here simulation is set before speed, and the cue sheet is sent after both, which is the
    // reverse of the Track-At-Once order.
    if (writer.SetSimulation(parameters.simulate) != kGood) {
        release_pending();
        return state.Fail(WriteFailure::kSimulation);
    }
    const int speed = writer.SetWriteSpeed(parameters.speed_factor);
    if (speed == writer_status::kSpeedNotSupported) {
        state.Note(WriteNote::kSpeedNotSupported);
    } else if (speed != kGood) {
        release_pending();
        return state.Fail(WriteFailure::kWriteSpeed);
    }
    // A session at once is always closed by the recorder; "leave open" and "close this
    // session" both leave the disc open for another session.
    const bool next_session = parameters.finalize_type != finalize_type::kCloseDisc;
    // A refused ISRC or catalogue number only produces a note. kNotSupported ends the run with
    // that status and no drive report; any other failure carries the report.
    const int begun = writer.BeginDiscAtOnce(parameters.toc_type, cues, parameters.catalogue, next_session);
    if (begun == writer_status::kIsrcNotSupported) {
        state.Note(WriteNote::kIsrcNotSupported);
    } else if (begun == writer_status::kCatalogueNotSupported) {
        state.Note(WriteNote::kCatalogueNotSupported);
    } else if (begun == writer_status::kNotSupported) {
        release_pending();
        return state.FailWith(WriteFailure::kDaoNotSupported, begun);
    } else if (begun != kGood) {
        release_pending();
        return state.Fail(WriteFailure::kDaoSetup);
    }

    // running counts track starts from 1 for the notes, which is separate from each record's own
    // track_number.
    const long track_count = CountTracks(cues);
    long running = 0;
    auto lba = static_cast<std::int32_t>(start);
    // Chunks need not line up with records, and surplus sectors count toward the next record. For
    // example, a 100-sector record fed 30-sector chunks ends after 120 sectors, leaving 20 carried
    // into the next record.
    std::int64_t carried = 0;  // sectors written beyond the previous record
    for (const CCueRecord& r : cues) {
        switch (r.kind) {
            case CCueRecord::kTrackStart:
                ++running;
                state.Result().track_number = r.track_number;
                state.Note(WriteNote::kWritingTrack, running, track_count);
                break;
            case CCueRecord::kLeadIn:
                state.Note(WriteNote::kWritingLeadIn);
                break;
            case CCueRecord::kLeadOut:
                state.Note(WriteNote::kWritingLeadOut);
                break;
            default:
                continue;  // index marks and track ends write nothing
        }
        // Lead-in and lead-out records may give their own sector size and are encoded in the mode
        // of the neighbouring track.
        const bool lead = r.kind != CCueRecord::kTrackStart;
        while (carried < r.length) {
            WriteChunk chunk;
            // The chunk fetched before the drive setup is always written first.
            if (have_pending) {
                chunk = pending;
                have_pending = false;
            } else if (!feed.NextChunk(-1, chunk)) {
                return state.FeedEnded(feed, WriteFailure::kMissingData);
            }
            // Block size: a prepared chunk for a raw writer uses raw_block; a lead record with a
            // sector_size uses that size; anything else uses the type's size. For example, a
            // lead-in record with sector_size 2352 on a writer whose raw_block is 0 takes
            // 2352-byte blocks.
            const int type = chunk.track_type >= 0 ? chunk.track_type : r.track_type;
            // A prepared chunk for a writer of its own blocks holds those blocks already.
            const int block = chunk.prepared && raw_block > 0       ? static_cast<int>(raw_block)
                              : lead && r.sector_size > 0 ? r.sector_size
                                                          : TrackTypeSectorSize(type);
            if (chunk.length == 0) {
                feed.ReleaseChunk(chunk);
                continue;
            }
            // A zero block size and a partial sector both end the run before anything is sent.
            if (block <= 0 || chunk.length % static_cast<std::uint32_t>(block) != 0) {
                feed.ReleaseChunk(chunk);
                return state.FailWith(WriteFailure::kMissingData, writer_status::kInvalidValue);
            }
            const std::uint32_t count = chunk.length / static_cast<std::uint32_t>(block);
            std::uint32_t send = chunk.length;
            // For example, 10 sectors with a raw_block of 2448 send 24480 bytes; a prepared chunk
            // already holds exactly that many.
            if (raw_block > 0) {
                // Every sector becomes a block of the writer's own (P-Q subchannel included).
                send = count * raw_block;
                if (!chunk.prepared) {
                    // The product is computed in 64 bits, so it cannot wrap before the comparison
                    // with capacity.
                    if (std::uint64_t{count} * raw_block > chunk.capacity) {
                        feed.ReleaseChunk(chunk);
                        return state.FailWith(WriteFailure::kWriteData, writer_status::kInvalidValue);
                    }
                    // Lead-in and lead-out sectors come zeroed and take the mode of the
                    // track beside them, as the lead-area sources encode them.
                    int encode_type = type, raw_mode = 0;
                    if (lead) LeadModeFor(r.track_type, encode_type, raw_mode);
                    // Encoding works in place within the chunk's capacity, using the current LBA;
                    // the last argument marks lead-in sectors.
                    if (writer.EncodeDaoBlocks(chunk.data, chunk.capacity, count, lba, encode_type,
                                               r.kind == CCueRecord::kLeadIn) != kGood) {
                        feed.ReleaseChunk(chunk);
                        return state.Fail(WriteFailure::kWriteData);
                    }
                }
            } else if (!chunk.prepared && !lead && IsEncodedForDao(type)) {
                // The encoder expands the chunk in place to full sectors.
                if (std::uint64_t{count} * cdformat::kRawSectorSize > chunk.capacity) {
                    feed.ReleaseChunk(chunk);
                    return state.FailWith(WriteFailure::kWriteData, writer_status::kInvalidValue);
                }
                // The capacity check above makes room for 2352 bytes a sector; for example, 16
                // sectors need 37632 bytes.
                if (writer.EncodeSectors(chunk.data, count, lba, type, false) != kGood) {
                    feed.ReleaseChunk(chunk);
                    return state.Fail(WriteFailure::kWriteData);
                }
            }
            // Progress counts the bytes the feed supplied, not the possibly larger number sent.
            const int status = writer.WriteDaoSectors(chunk.data, count, lba, send, type);
            const std::uint32_t written = chunk.length;
            feed.ReleaseChunk(chunk);
            // The Disc-At-Once under-run path uses FlushAfterUnderrun and writes no log message.
            if (status == writer_status::kBufferUnderrun) return state.Underrun(true);
            if (status != kGood) return state.Fail(WriteFailure::kWriteData);
            lba += static_cast<std::int32_t>(count);
            carried += count;
            state.Progress(written, lba);
        }
        // What remains of carried is the surplus written past this record, and it counts toward
        // the next record.
        carried -= r.length;
    }
    // The held chunk is still here only when no record wrote any sectors, for example when every
    // record has length 0.
    release_pending();

    state.Note(WriteNote::kClosingDisc);
    // Runs only after every record has been covered. Leftover chunks are drained after this call,
    // not before it.
    if (writer.FinishDiscAtOnce() != kGood) return state.Fail(WriteFailure::kFinalize);
    // Whatever the sources still hand over after the layout is complete is let go.
    WriteChunk rest;
    while (feed.NextChunk(-1, rest)) feed.ReleaseChunk(rest);
    state.Result().track_number = 0;
    return state.Result();
}

}  // namespace vantrel::drives
