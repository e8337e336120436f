// Turning an audio or advanced track layout into the job's track lists and layout items, and
// running the writing operation on them.
#include "ops/write_layout.h"

#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "audio/audio_source.h"
#include "audio/disk_stream.h"
#include "ops/unit_write_recorder.h"
#include "ops/write_operation.h"
#include "ops/write_recorder.h"
#include "ops/write_records.h"
#include "cdformat/msf.h"
#include "layout/audio_file_probe.h"

namespace vantrel::layout {

namespace {

// For example, 1 gives "1 track" and 1234 gives "1,234 tracks".
std::string CountWith(int64_t count, const char* one, const char* many) {
    return GroupedNumber(count) + " " + (count == 1 ? one : many);
}

// Any factor not listed, including 0, shows the drive's maximum.
const char* SpeedText(int factor) {
    switch (factor) {
    case 1: return "1x, 150KB/second";
    case 2: return "2x, 300KB/second";
    case 4: return "4x, 600KB/second";
    case 6: return "6x, 900KB/second";
    case 8: return "8x, 1200KB/second";
    default: return "Maximum speed supported by drive";
    }
}

// 0 closes the disc, 1 leaves the session open, and any other value closes the session.
const char* FinalizeText(int32_t type) {
    switch (type) {
    case 0: return "Close the entire disc";
    case 1: return "Leave this session open";
    default: return "Close this session";
    }
}

// The type of a Disc-At-Once track: that of the source at its start.
int32_t DiscTrackType(const CCDRDoc& doc, size_t track) {
    // With no source at the track's start, the type is 0 (audio).
    const auto holder = doc.SourceAtPosition(doc.DiscTrackStart(track));
    return holder ? doc.Sources()[*holder].mode : 0;
}

// Sectors of silence in front of a Disc-At-Once data track that follows an audio track: its
// pregap is then 3 seconds, the first of them coded as the audio track before it.
int32_t AudioHeadOf(const CCDRDoc& doc, size_t track) {
    // The first track never gets a head. For a data track whose track before it is audio, the head
    // is one second of sectors; any other pair gives 0.
    return track > 0 && DiscTrackType(doc, track) != 0 && DiscTrackType(doc, track - 1) == 0 ? kSectorsPerSecond : 0;
}

}  // namespace

std::string ConfirmTitle(const CCDRDoc& doc) {
    // A single audio source (mode 0) is enough for the audio title; a layout with no sources gets
    // the data title.
    for (const CTrack& source : doc.Sources())
        if (source.mode == 0) return write_texts::kConfirmTitle;
    return write_texts::kConfirmDataTitle;
}

int32_t TableOfContentsType(const CCDRDoc& doc) {
    // Audio layouts take type 4 whatever their sources are.
    if (doc.Kind() == kLayoutAudioCD) return 4;
    // A disc with an XA track is an XA disc, whatever comes first (the lead-in's disc type
    // tells readers to expect XA sectors).
    for (const CTrack& source : doc.Sources())
        if (source.mode >= 5 && source.mode <= 8) return 1;
    // With no sources, first is 0 and the type is 4. With no XA track and modes {2, 0}, the first
    // source decides and the type is 0.
    const int32_t first = doc.Sources().empty() ? 0 : doc.Sources().front().mode;
    if (first == 0) return 4;
    if (first >= 1 && first <= 4) return 0;
    return 1;
}

// Trace for 1234567: the string has 7 digits, and a comma goes before index 1 (6 digits left) and
// index 4 (3 left), giving "1,234,567".
std::string GroupedNumber(int64_t value) {
    const bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

void CLayoutWriter::Show(const std::string& text) {
    // Without prompts the message is dropped: nothing is shown.
    if (prompts) prompts->Show(text, MessageIcon::Information);
}

void CLayoutWriter::SetWriteMethod(engine::CCDRJob& job, bool simulate, bool real_after_simulation,
                                   bool slower_after_failure) {
    // options_ keeps all three choices as given, but the job gets the two follow-up choices only
    // with a simulation. With simulate false and real_after true, options_.realAfterSimulation is
    // 1 and job.realAfterSimulation is 0.
    options_.simulate = simulate ? 1 : 0;
    options_.realAfterSimulation = real_after_simulation ? 1 : 0;
    options_.slowerAfterFailure = slower_after_failure ? 1 : 0;
    job.simulate = job.realAfterSimulation = job.slowerAfterFailure = 0;
    if (simulate) {
        job.simulate = 1;
        job.realAfterSimulation = real_after_simulation ? 1 : 0;
        job.slowerAfterFailure = slower_after_failure ? 1 : 0;
    }
    write_method_text_ = simulate ? write_texts::kSimulatedMethod : write_texts::kRealMethod;
}

std::vector<ReviewRow> CLayoutWriter::ReviewRows() const {
    std::vector<ReviewRow> rows;
    const bool dao = doc_.Mode() == kDiscAtOnce;
    rows.push_back({"Disc format:", dao ? "Disc-At-Once" : "Track-At-Once"});
    const int64_t used = doc_.SpaceUsed();
    char size[48];
    // SpaceUsed is counted in frames and shown as minutes:seconds:frames.
    const cdformat::Msf msf = cdformat::FramesToMsf(used);
    std::snprintf(size, sizeof size, "%0d:%02d:%02d", msf.minutes, msf.seconds, msf.frames);
    rows.push_back({"Total size:", size});
    // What the capacity check counted, so a refusal or a near fit can be followed.
    rows.push_back({"Space needed:", SectorTimeText(doc_.SectorsToLeadOut()) + " of " + SectorTimeText(doc_.Capacity()) +
                                         " (tracks, gaps and pregaps up to the lead-out)"});
    std::string tracks;
    // Disc-At-Once counts disc tracks and sources separately; in Track-At-Once each source is a
    // track.
    if (dao) {
        tracks = CountWith(static_cast<int64_t>(doc_.DiscTracks().size()), "track", "tracks") + ", " +
                 CountWith(static_cast<int64_t>(doc_.Sources().size()), "source", "sources");
    } else {
        tracks = CountWith(static_cast<int64_t>(doc_.Sources().size()), "track", "tracks");
    }
    rows.push_back({"Number of tracks:", tracks});
    // Only a 13-character catalogue number gets a row.
    if (catalogNumber.size() == 13) rows.push_back({"Catalogue number:", catalogNumber});
    std::string isrcs;
    // ISRCs are listed only for Disc-At-Once, numbered from 1, as "track 1 X, track 3 Y".
    for (size_t i = 0; dao && i < doc_.DiscTracks().size(); ++i) {
        if (doc_.DiscTracks()[i].isrc.empty()) continue;
        isrcs += (isrcs.empty() ? "track " : ", track ") + std::to_string(i + 1) + " " + doc_.DiscTracks()[i].isrc;
    }
    if (!isrcs.empty()) rows.push_back({"ISRCs:", isrcs});
    // A blank row separates the layout rows from the write rows.
    rows.push_back({"", ""});
    for (ReviewRow& row : WriteOptionRows(options_, write_method_text_, dao)) rows.push_back(std::move(row));
    // The list is forced to exactly kReviewRowCount rows: short lists are padded with empty rows,
    // and longer ones are cut.
    rows.resize(kReviewRowCount);
    return rows;
}

std::vector<ReviewRow> WriteOptionRows(const engine::COptionRecord& options, const std::string& method, bool dao) {
    std::vector<ReviewRow> rows;
    // The speed choice is turned into a factor first. Any factor SpeedText does not list reads as
    // maximum speed.
    rows.push_back({"Write speed:", SpeedText(engine::CCDRJob::WriteSpeedOfChoice(options.writeSpeedChoice))});
    rows.push_back({"Number of copies:", CountWith(options.copies, "copy", "copies")});
    rows.push_back({"Write method:", method});
    // A session written at once is always closed by the recorder: "leave open" closes it with
    // the disc left open for the next session, which is what the review says.
    const int32_t finalize = dao && options.finalizeType == 1 ? 2 : options.finalizeType;
    rows.push_back({"Disc finalize type:", FinalizeText(finalize)});
    return rows;
}

void CLayoutWriter::ClearLists(engine::CCDRJob& job) { ClearTrackLists(job); }

void ClearTrackLists(engine::CCDRJob& job) {
    // Layout items are cleared as well as both track lists, together with their counts.
    job.taoTracks.clear();
    job.daoTracks.clear();
    job.layoutItems.clear();
    job.taoCount = job.daoCount = job.layoutCount = 0;
}

bool CLayoutWriter::BuildTrackLists(engine::CCDRJob& job) {
    // Only the track lists are reset here; BuildLayoutItems clears the layout items itself.
    job.taoCount = job.daoCount = 0;
    job.taoTracks.clear();
    job.daoTracks.clear();
    const bool dao = doc_.Mode() == kDiscAtOnce;
    // An empty Disc-At-Once layout still goes through BuildLayoutItems, which leaves the layout
    // items empty with a count of 0.
    if (doc_.Sources().empty()) return dao ? BuildLayoutItems(job) : true;
    const AudioProber prober = AudioFileProber();
    // The sources that begin a data track after an audio track, with the silence before them.
    std::vector<int32_t> audio_heads(doc_.Sources().size(), 0);
    if (dao) {
        for (size_t i = 0; i < doc_.DiscTracks().size(); ++i) {
            const auto holder = doc_.SourceAtPosition(doc_.DiscTrackStart(i));
            if (holder) audio_heads[*holder] = AudioHeadOf(doc_, i);
        }
    }
    int32_t position = 0;
    for (const CTrack& source : doc_.Sources()) {
        // The recorder is checked again for each source. On false the lists stay partly built
        // until WriteLayout clears them.
        if (!recorder.IsSelected()) return false;
        if (const int32_t head = audio_heads[static_cast<size_t>(position)]; head > 0) {
            // The silence is a blank audio descriptor placed just before its data source. For a
            // head of 75, its size is 75 times the audio sector size.
            auto silence = std::make_shared<engine::CTrackDescriptor>();
            silence->unit = recorder;
            silence->sourceKind = engine::kSourceKindBlank;
            silence->trackType = 0;
            silence->length = head;
            silence->blockSize = LayoutSectorSize(0);
            silence->sizeInBytes = int64_t{head} * silence->blockSize;
            job.daoTracks.push_back(std::move(silence));
            ++job.daoCount;
        }
        auto d = std::make_shared<engine::CTrackDescriptor>();
        d->unit = recorder;
        d->trackType = source.mode;
        d->length = source.length;
        d->blockSize = LayoutSectorSize(source.mode);
        switch (source.type) {
        case kSourceAudioFile: {
            d->sourceKind = engine::kSourceKindAudioFile;
            auto audio_source = std::make_shared<audio::CAudioSource>();
            // The source's output is fixed at 44100 Hz in two channels.
            audio_source->SetOutputRate(44100);
            audio_source->SetOutputChannels(2);
            const RawAudioParameters raw = source.RawParameters();
            // When the source asks for parameters, the callback fills in this layout's raw values
            // for every file name and reports 0.
            audio_source->SetParameterCallback([raw](const std::string&, audio::CAudioParameters& p) {
                p.rate = static_cast<uint32_t>(raw.sample_rate);
                p.channels = static_cast<uint32_t>(raw.channels);
                p.bytes_per_sample = static_cast<uint32_t>(raw.bytes_per_sample);
                p.byte_order = raw.byte_order;
                return 0;
            });
            if (audio_source->Open(audio::CDiskStream(source.name)) != audio::kAudioOk) {
                Show(FormatText(write_texts::kAudioCannotOpen, source.name.c_str()));
                return false;
            }
            d->audioSource = std::move(audio_source);
            // The byte size is four times the source's length: a length of 44100 gives 176,400
            // bytes.
            d->sizeInBytes = int64_t{d->audioSource->GetLength()} * 4;
            break;
        }
        case kSourceBlankSpace:
            d->sourceKind = engine::kSourceKindBlank;
            d->sizeInBytes = int64_t{source.length} * d->blockSize;
            break;
        case kSourceDataFile: {
            d->sourceKind = engine::kSourceKindFile;
            d->filePath = source.name;
            // The file is opened only to check that it can be read, then closed at once. Its size
            // comes from the layout, and 0 is used when that is unknown.
            const int fd = ::open(source.name.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                Show(FormatText(write_texts::kDataCannotOpen, source.name.c_str()));
                return false;
            }
            ::close(fd);
            d->sizeInBytes = source.GetSizeInBytes(prober).value_or(0);
            break;
        }
        case kSourceScsiImage:
            d->sourceKind = engine::kSourceKindScsi;
            // A SCSI image is read from the hard drive, so the descriptor's unit becomes that
            // drive instead of the recorder.
            if (!hardDrive.IsSelected()) {
                Show(write_texts::kNoHardDrive);
                return false;
            }
            d->unit = hardDrive;
            d->sizeInBytes = int64_t{source.length} * d->blockSize;
            break;
        default:
            Show(write_texts::kUnknownType);
            return false;
        }
        if (dao) {
            job.daoTracks.push_back(std::move(d));
            ++job.daoCount;
        } else {
            // Track-At-Once numbers are the source positions, counted from 0.
            d->trackNumber = position;
            job.taoTracks.push_back(std::move(d));
            ++job.taoCount;
        }
        ++position;
    }
    return dao ? BuildLayoutItems(job) : true;
}

bool CLayoutWriter::BuildLayoutItems(engine::CCDRJob& job) {
    job.layoutItems.clear();
    job.layoutCount = 0;
    // Track starts are absolute and begin 150 sectors before 0, the first track's pregap. A first
    // track of 1000 sectors starts at -150, and the second at 850.
    int64_t start = -150;
    int32_t number = 1;
    for (size_t i = 0; i < doc_.DiscTracks().size(); ++i) {
        const CDiscTrack& track = doc_.DiscTracks()[i];
        const int32_t type = DiscTrackType(doc_, i);
        const int32_t head = AudioHeadOf(doc_, i);

        auto item = std::make_shared<engine::CLayoutItem>();
        item->kind = engine::kItemTrackStart;
        item->start = static_cast<int32_t>(start);
        // The track's length includes its audio head, so that head belongs to this track.
        item->length = track.length + head;
        item->trackType = type;
        item->trackNumber = number;
        item->fourChannels = (track.flags & CDiscTrack::kFlagFourChannels) != 0;
        item->preEmphasis = (track.flags & CDiscTrack::kFlagPreEmphasis) != 0;
        if (!track.isrc.empty()) {
            // A loaded project's ISRC is checked again: only a valid code reaches the cue sheet.
            const auto code = NormalizeIsrc(track.isrc);
            // Only a normalized code of exactly 12 characters is accepted. Its first five
            // characters are kept as text, and the remaining seven are parsed as a number.
            if (!code || code->size() != 12) {
                Show(texts::kInvalidIsrc);
                // No partial list is left behind for the write.
                job.layoutItems.clear();
                job.layoutCount = 0;
                return false;
            }
            item->hasIsrc = true;
            item->isrcCode = code->substr(0, 5);
            item->isrcSerial = std::stoi(code->substr(5));
        }
        job.layoutItems.push_back(item);
        if (head > 0) {
            auto silence = std::make_shared<engine::CLayoutItem>();
            // The head becomes index 0 of the data track, from relative start 0 to the end of the
            // head, coded as audio.
            silence->kind = engine::kItemIndexMark;
            silence->start = 0;
            silence->length = head;
            silence->trackType = 0;
            silence->trackNumber = number;
            silence->indexNumber = 0;
            job.layoutItems.push_back(silence);
        }
        for (size_t k = 0; k < track.IndexCount(); ++k) {
            auto index = std::make_shared<engine::CLayoutItem>();
            index->kind = engine::kItemIndexMark;
            // Index starts are relative to the track and pushed back past the head. With a head of
            // 75, an index at 0 starts at 75.
            index->start = head + track.GetIndexStart(k);
            index->length = track.GetIndexLength(k);
            index->trackType = type;
            index->trackNumber = number;
            index->indexNumber = static_cast<int32_t>(k);
            job.layoutItems.push_back(index);
        }
        auto end = std::make_shared<engine::CLayoutItem>();
        end->kind = engine::kItemTrackEnd;
        // The end mark sits at the track's relative end, head included.
        end->start = track.length + head;
        end->length = 0;
        end->trackType = 0;
        end->trackNumber = number;
        job.layoutItems.push_back(end);
        // The next track starts where this one ends, head included.
        start += track.length + head;
        ++number;
    }
    job.layoutCount = static_cast<int32_t>(job.layoutItems.size());
    return true;
}

bool CLayoutWriter::WriteLayout(engine::CCDRJob& job, bool quiet) {
    // The table-of-contents type is stored before the capacity check and the review, so it reaches
    // the job through TransferWriteOptions.
    options_.tocType = TableOfContentsType(doc_);
    // For example, a layout needing 340,000 sectors up to the lead-out on a disc of 333,000 is
    // refused with a message before anything is built.
    if (const int64_t needed = doc_.SectorsToLeadOut(); needed > doc_.Capacity()) {
        Show(NoRoomText(needed, doc_.Capacity()));
        return false;
    }
    // quiet skips the review. A declined review returns false before any list is built.
    if (!quiet && confirm && !confirm(ConfirmTitle(doc_), recorderName, ReviewRows())) return false;
    if (!recorder.IsSelected()) return false;
    job.writerUnit = recorder;
    bool ok = false;
    if (BuildTrackLists(job)) {
        // With a null recorder, the operation's constructor makes the unit recorder itself.
        std::shared_ptr<engine::CWriteRecorder> unit = recorderFactory ? recorderFactory() : nullptr;
        engine::CWriteOperation operation(unit);
        if (doc_.Kind() == kLayoutAudioCD) {
            operation.SetKind(kAudioWriteWindowKind);
            operation.SetTitle(write_texts::kAudioTitle);
        }
        options_.discFormat = doc_.Mode() == kDiscAtOnce ? 1 : 0;
        job.TransferWriteOptions(options_);
        // From a 13-digit number, values[1] takes digits 5 to 13 and values[2] the first four. For
        // "0123456789012" these are 456789012 and 123.
        if (!catalogNumber.empty() && catalogNumber.size() == 13) {
            job.catalogValues[0] = 1;
            job.catalogValues[1] = std::stoi(catalogNumber.substr(4));
            job.catalogValues[2] = std::stoi(catalogNumber.substr(0, 4));
        } else {
            job.catalogValues[0] = job.catalogValues[1] = job.catalogValues[2] = 0;
        }
        if (configureOperation) configureOperation(operation);
        // The operation runs on a job thread of its own; the caller waits for it.
        if (jobThread) {
            // The body refers to operation and job by reference. The runner returns only after the
            // body has ended, so both outlive it.
            jobThread([&] { operation.Run(job); });
        } else {
            std::thread runner([&] { operation.Run(job); });
            runner.join();
        }
        last_result_ = operation.Result();
        ok = last_result_ == 0;
        // The capacity is measured again after every run, because the disc in the recorder may
        // have changed.
        RefreshCapacity();
    }
    // The lists are cleared whether or not they were built and whether the run succeeded.
    ClearLists(job);
    return ok;
}

bool CLayoutWriter::RefreshCapacity() {
    // Reset comes first, so every failure below leaves the capacity reset.
    doc_.ResetCapacity();
    if (!recorder.IsSelected()) return false;
    // Each call makes its own recorder, opened and closed here.
    std::shared_ptr<engine::CWriteRecorder> unit = recorderFactory ? recorderFactory() : engine::CreateUnitWriteRecorder();
    if (!unit || unit->Open(recorder) != engine::CWriteRecorder::kOpened) return false;
    const int64_t sectors = unit->WritableCapacity();
    unit->Close();
    // A disc measured at zero or fewer sectors counts as not measured.
    if (sectors <= 0) return false;
    doc_.SetCapacity(sectors);
    return true;
}

}  // namespace vantrel::layout
