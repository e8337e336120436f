// The disc copy: the source reader with its checks, the track lists built from a source disc
// or image, the buffering into temporary track files, and the copy and image-creating
// operations around the writing operation.
#include "ops/copy_operation.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <system_error>

#include "devices/cd_units.h"
#include "devices/drive_database.h"
#include "drives/readers/cd_reader.h"
#include "drives/readers/mmc_reader.h"
#include "drives/track_types.h"
#include "frame/message_dialog.h"
#include "ops/cd_track_producer.h"
#include "ops/subchannel_positions.h"

namespace vantrel::engine {

namespace fs = std::filesystem;
using devices::unit_status::kGood;

namespace {

constexpr int kPregap = 150;
constexpr int kReadyTries = 20;

std::string Numbered(const char* text, long number) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %ld", text, number);
    return line;
}

// Bytes per sector a copied track is written with: its own type's (an XA track's sectors are
// read whole and handed on from their subheader).
int BlockSizeOf(int track_type) { return drives::TrackTypeSectorSize(track_type); }

// What the subchannel tells of a copied track beyond the table of contents.
struct TrackMarks {
    int32_t pregap = 0;            // INDEX 00 sectors at the front of the track's descriptor
    std::vector<int32_t> indexes;  // INDEX 02 and later, sectors from the descriptor's start
    std::string isrc;              // 12 characters, or empty
};

std::shared_ptr<CLayoutItem> Item(int32_t kind, int32_t start, int32_t length, int32_t type, int32_t number,
                                  int32_t index) {
    auto item = std::make_shared<CLayoutItem>();
    item->kind = kind;
    item->start = start;
    item->length = length;
    item->trackType = type;
    item->trackNumber = number;
    item->indexNumber = index;
    item->blockSize = BlockSizeOf(type);
    return item;
}

// The Disc-At-Once items of a track list: each track with its index marks, the first with the
// lead-in pregap of 150 sectors in front.
void BuildLayoutItems(CCDRJob& job, const std::vector<std::shared_ptr<CTrackDescriptor>>& tracks,
                      const std::vector<TrackMarks>& marks) {
    job.layoutItems.clear();
    int32_t start = -kPregap;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const CTrackDescriptor& t = *tracks[i];
        const TrackMarks m = i < marks.size() ? marks[i] : TrackMarks{};
        const int32_t head = i == 0 ? kPregap : 0;
        const int32_t length = static_cast<int32_t>(t.length) + head;
        auto track = Item(kItemTrackStart, start, length, t.trackType, t.trackNumber, 0);
        track->preEmphasis = t.preEmphasis;
        track->fourChannels = t.fourChannels;
        if (m.isrc.size() == 12) {
            track->hasIsrc = true;
            track->isrcCode = m.isrc.substr(0, 5);
            track->isrcSerial = std::stoi(m.isrc.substr(5));
        }
        job.layoutItems.push_back(track);
        // Index starts from the track's start; index 0 only when there is a pregap.
        std::vector<int32_t> index_starts = {0, head + m.pregap};
        for (int32_t mark : m.indexes) index_starts.push_back(head + mark);
        for (size_t k = index_starts[1] > 0 ? 0 : 1; k < index_starts.size(); ++k) {
            const int32_t end = k + 1 < index_starts.size() ? index_starts[k + 1] : length;
            job.layoutItems.push_back(Item(kItemIndexMark, index_starts[k], end - index_starts[k], t.trackType,
                                           t.trackNumber, static_cast<int32_t>(k)));
        }
        job.layoutItems.push_back(Item(kItemTrackEnd, length, 0, 0, t.trackNumber, 1));
        start += length;
    }
    job.layoutCount = static_cast<int32_t>(job.layoutItems.size());
}

// The job's track lists from descriptors: the Disc-At-Once list has the first track's pregap
// as blank sectors in front.
void FillTrackLists(CCDRJob& job, const std::vector<std::shared_ptr<CTrackDescriptor>>& tracks, bool dao,
                    const std::vector<TrackMarks>& marks) {
    job.taoTracks.clear();
    job.daoTracks.clear();
    job.layoutItems.clear();
    if (!dao) {
        job.taoTracks = tracks;
        job.taoCount = static_cast<int32_t>(tracks.size());
        return;
    }
    if (!tracks.empty()) {
        auto gap = std::make_shared<CTrackDescriptor>();
        gap->sourceKind = kSourceKindBlank;
        gap->trackNumber = tracks.front()->trackNumber;
        gap->trackType = tracks.front()->trackType;
        gap->blockSize = tracks.front()->blockSize;
        gap->length = kPregap;
        gap->sizeInBytes = gap->TrackBytes();
        job.daoTracks.push_back(gap);
    }
    job.daoTracks.insert(job.daoTracks.end(), tracks.begin(), tracks.end());
    job.daoCount = static_cast<int32_t>(job.daoTracks.size());
    BuildLayoutItems(job, tracks, marks);
}

// The marks a saved CD image file kept in its layout items: pregaps, index marks and ISRCs.
std::vector<TrackMarks> MarksFromImage(const layout::CDiscImage& image) {
    std::vector<TrackMarks> marks(image.tracks.size());
    size_t track = 0;
    int32_t head = 0;
    bool seen_track = false;
    for (const auto& item : image.items) {
        if (item.kind == kItemTrackStart) {
            if (seen_track) ++track;
            seen_track = true;
            if (track >= marks.size()) break;
            head = track == 0 ? kPregap : 0;
            if (item.hasIsrc != 0 && item.isrcCode.size() == 5 && item.isrcSerial >= 0 && item.isrcSerial <= 9999999) {
                char serial[8];
                std::snprintf(serial, sizeof serial, "%07d", static_cast<int>(item.isrcSerial));
                marks[track].isrc = item.isrcCode + serial;
            }
        } else if (item.kind == kItemIndexMark && seen_track && track < marks.size()) {
            if (item.indexNumber == 1) marks[track].pregap = std::max(0, item.start - head);
            else if (item.indexNumber >= 2) marks[track].indexes.push_back(item.start - head);
        }
    }
    return marks;
}

// The catalogue number's two parts as the job carries them.
void SetCatalogue(CCDRJob& job, const std::string& mcn) {
    const bool present = mcn.size() == 13;
    job.catalogValues[0] = present ? 1 : 0;
    job.catalogValues[1] = present ? std::stoi(mcn.substr(4)) : 0;
    job.catalogValues[2] = present ? std::stoi(mcn.substr(0, 4)) : 0;
}

}  // namespace

CDiscReader::~CDiscReader() { Close(); }

int CDiscReader::Fail(COpWindowLink& link, int result, const char* line) {
    link.Status(line);
    return result;
}

int CDiscReader::FailUnexpected(COpWindowLink& link, const char* detail) {
    link.Status(copy_texts::kUnexpected);
    link.Status(detail);
    link.Status(copy_texts::kContact);
    return 4;
}

int CDiscReader::Open(CCDRJob& job, COpWindowLink& link, int row, CCopySource& source, bool dao, bool create_image) {
    link_ = &link;
    row_ = row;
    keep_ = source.keepImage;
    unit_ = std::make_unique<devices::CCDROMUnit>();
    const bool opened = unit_->OpenByAddress(source.sourceUnit);
    if (!opened && !unit_->IsIdentified()) return Fail(link, 2, copy_texts::kCannotOpenCdrom);
    const int kind = unit_->DeviceKind();
    if (kind != devices::device_kind::kCdrom && kind != devices::device_kind::kCdr &&
        kind != devices::device_kind::kCdrw)
        return Fail(link, 3, copy_texts::kNotCdrom);
    if (!opened || dynamic_cast<drives::CCDReader*>(unit_->Reader()) == nullptr)
        return Fail(link, 3, copy_texts::kNotSupported);

    link.Text(row, copy_texts::kExamining);
    if (unit_->DriveTestUnitReady(kReadyTries) != kGood) {
        if (link.CheckAbort(job.texts.aborted) == COpWindowLink::kStateAbort) return 5;
        return Fail(link, 5, copy_texts::kNoDisc);
    }

    link.Text(row, copy_texts::kReadingToc);
    devices::CReaderObject::TrackList toc;
    int first = 0, last = 0, disc_type = 0;
    const int status = unit_->DriveReadTableOfContents(toc, first, last, disc_type);
    if (status == drives::reader_status::kTocUnusable) return FailUnexpected(link, copy_texts::kUnexpectedToc);
    if (status != kGood) return Fail(link, 6, copy_texts::kTocError);
    job.tocType = disc_type;

    int32_t previous = -151;
    int sessions = 0;
    for (const auto& t : toc) {
        if (t->length < 1) return FailUnexpected(link, copy_texts::kUnexpectedLength);
        if (t->start_lba <= previous) return FailUnexpected(link, copy_texts::kUnexpectedStart);
        previous = t->start_lba;
        sessions = std::max(sessions, t->session);
    }
    if (toc.empty()) return Fail(link, 6, copy_texts::kEmpty);
    if (sessions > 1 && dao) {
        CMessageDialog dialog(kIconWarning);
        if (dialog.Ask(copy_texts::kCopy, copy_texts::kAbort, copy_texts::kMultiCaption, copy_texts::kMultiLine1,
                       copy_texts::kMultiLine2) != 0) {
            link.Status(copy_texts::kAbortedByUser);
            return 7;
        }
    }

    const int speed = unit_->DriveSetReadSpeed(source.readSpeed);
    if (speed == drives::reader_status::kSpeedNotSupported) link.Status(copy_texts::kSpeedNotSupported);
    else if (speed != kGood) return Fail(link, 6, copy_texts::kSpeedError);

    // A track's table-of-contents length runs to the next track's INDEX 01. Where the drive
    // reads the subchannel, each track ends at the next one's pregap instead, a Disc-At-Once
    // copy takes that pregap (INDEX 00) and the index marks with its track, and the ISRCs and
    // the catalogue number go with the copy.
    std::vector<int32_t> ends;
    std::vector<TrackMarks> marks(toc.size());
    std::string mcn;
    auto* mmc = dynamic_cast<drives::CMmcReader*>(unit_->Reader());
    for (size_t i = 0; i < toc.size(); ++i) {
        const auto& t = *toc[i];
        int32_t end = t.start_lba + t.length;
        if (mmc != nullptr) {
            CSubchannelPositions positions(*mmc);
            end = positions.TrackEnd(t.track_number, t.start_lba, t.length);
            for (int32_t mark : positions.IndexMarks(t.track_number, t.start_lba, end))
                marks[i].indexes.push_back(mark - t.start_lba);
            if (t.track_type == drives::track_type::kAudio && mmc->ReadTrackIsrc(t.track_number, marks[i].isrc) != kGood)
                marks[i].isrc.clear();
        }
        ends.push_back(end);
        // The first track's pregap beyond the 150 sectors before LBA 0 (a hidden track) is
        // the sectors from LBA 0 on.
        if (dao && i == 0) marks[i].pregap = std::max(0, t.start_lba);
        if (dao && i > 0 && toc[i - 1]->session == t.session) marks[i].pregap = t.start_lba - ends[i - 1];
        for (int32_t& mark : marks[i].indexes) mark += marks[i].pregap;
    }
    if (mmc != nullptr && mmc->ReadCatalogueNumber(mcn) != kGood) mcn.clear();
    unit_->SetStatus(kGood);
    SetCatalogue(job, mcn);
    if (!mcn.empty() && source.keepImage) {
        // The image file has no field for it: say what a disc written from the image lacks.
        link.Status(copy_texts::kCatalogueNotKept);
        source.catalogueLeftOut = true;
    }

    std::vector<std::shared_ptr<CTrackDescriptor>> tracks;
    for (size_t i = 0; i < toc.size(); ++i) {
        const auto& t = toc[i];
        auto d = std::make_shared<CTrackDescriptor>();
        d->sourceKind = kSourceKindCdTrack;
        d->trackNumber = t->track_number;
        d->trackType = t->track_type;
        d->startSector = t->start_lba - marks[i].pregap;
        d->length = ends[i] - d->startSector;
        d->blockSize = BlockSizeOf(t->track_type);
        d->sizeInBytes = d->TrackBytes();
        d->unit = source.sourceUnit;
        d->session = std::max(1, t->session);
        d->preEmphasis = t->pre_emphasis;
        d->fourChannels = t->four_channel;
        d->isrc = marks[i].isrc;
        d->skipReadErrors = job.continueAfterReadErrors != 0;
        d->statusSink = [&link, skipped = skipped_](const std::string& line) {
            link.Status(line);
            if (line.rfind(copy_texts::kSkippingReadError, 0) == 0) ++*skipped;
        };
        tracks.push_back(std::move(d));
    }

    // Where each track lay on the source disc, kept in a saved image.
    std::map<const CTrackDescriptor*, int64_t> start_of;
    for (const auto& d : tracks) start_of[d.get()] = d->startSector;
    if (source.buffer) {
        for (size_t i = 0; i < tracks.size(); ++i) {
            CTrackDescriptor& d = *tracks[i];
            const long number = static_cast<long>(i + 1);
            link.Text(row, Numbered(create_image ? copy_texts::kCopyingTrack : copy_texts::kBufferingTrack, number));
            const fs::path file = TemporaryTrackPath(source.imagePath, number);
            buffered_.push_back(file);
            auto producer = CreateCdTrackProducer(d, *unit_, d.skipReadErrors, d.statusSink);
            std::string error;
            const bool ok = BufferTrackToFile(*producer, d, file, error);
            if (!ok) {
                link.Status(error);
                return 6;
            }
            if (link.CheckAbort(job.texts.aborted) == COpWindowLink::kStateAbort) return 5;
            // The track file holds the track alone: it is read from its beginning.
            d.sourceKind = kSourceKindFile;
            d.filePath = file.string();
            d.startSector = 0;
            d.statusSink = nullptr;
        }
        source.buffered = true;
    }
    FillTrackLists(job, tracks, dao, marks);
    if (source.buffered && source.keepImage) {
        auto image = std::make_shared<layout::CDiscImage>();
        image->writeMode = dao ? 1 : 0;
        image->description = source.description;
        image->author = source.author;
        image->finalizeType = job.finalizeType;
        image->created = iso::CDateStamp::FromUnixLocal(std::time(nullptr));
        image->tocTrackCount = static_cast<int32_t>(tracks.size());
        for (const auto& d : tracks) {
            layout::CImageTrack t;
            t.trackNumber = d->trackNumber;
            t.trackType = d->trackType;
            t.start = static_cast<int32_t>(start_of[d.get()]);
            t.length = static_cast<int32_t>(d->length);
            t.blockSize = d->blockSize;
            t.preEmphasis = d->preEmphasis;
            t.fourChannels = d->fourChannels;
            t.session = d->session;
            t.sizeInBytes = static_cast<int32_t>(d->sizeInBytes);
            t.sourceKind = layout::kImageSourceFile;
            t.sourcePath = fs::path(d->filePath).filename().string();
            image->tracks.push_back(std::move(t));
            image->totalLength += static_cast<int32_t>(d->length);
        }
        for (const auto& item : job.layoutItems) {
            layout::CImageLayoutItem i;
            i.kind = item->kind;
            i.length = item->length;
            i.start = item->start;
            i.trackType = item->trackType;
            i.trackNumber = item->trackNumber;
            i.indexNumber = item->indexNumber;
            i.fourChannels = item->fourChannels ? 1 : 0;
            i.preEmphasis = item->preEmphasis ? 1 : 0;
            i.hasIsrc = item->hasIsrc ? 1 : 0;
            i.isrcCode = item->isrcCode;
            i.isrcSerial = item->isrcSerial;
            image->items.push_back(std::move(i));
        }
        source.image = std::move(image);
    }
    return 0;
}

void CDiscReader::Close() {
    if (unit_) unit_->Close();
    unit_.reset();
}

void CDiscReader::RemoveTemporaryTracks(bool even_kept) {
    if (keep_ && !even_kept) return;
    long number = 0;
    for (const auto& file : buffered_) {
        ++number;
        if (link_ != nullptr) link_->Text(row_, Numbered(copy_texts::kRemovingTrack, number));
        std::error_code ec;
        fs::remove(file, ec);
    }
    buffered_.clear();
}

CCopyOperation::CCopyOperation(std::shared_ptr<CWriteRecorder> recorder, OpWindowFactory window_factory)
    : CWriteOperation(std::move(recorder), std::move(window_factory)) {}

CCopyOperation::~CCopyOperation() = default;

void CCopyOperation::Prepare(int& track_count, int& flag) {
    // Copies are counted per source: the job's own count stays 1.
    job_->copies = 1;
    CWriteOperation::Prepare(track_count, flag);
    copies_ = 0;
    for (const auto& s : sources_) copies_ += s.copies;
    current_ = 0;
    written_from_current_ = 0;
}

int CCopyOperation::PrepareSource() {
    if (current_ >= sources_.size()) return kOpFailure;
    CCopySource& source = sources_[current_];
    if (source.sourceKind == kCopySourceImage) {
        if (!source.image) return kOpFailure;
        std::vector<std::shared_ptr<CTrackDescriptor>> tracks;
        layout::CCDImageFile file;
        file.SetPath(source.imagePath);
        for (const auto& t : source.image->tracks) {
            auto d = std::make_shared<CTrackDescriptor>();
            d->sourceKind = kSourceKindFile;
            d->trackNumber = t.trackNumber;
            d->trackType = t.trackType;
            d->startSector = 0;  // the track file holds the track alone
            d->length = t.length;
            d->blockSize = t.blockSize;
            d->sizeInBytes = int64_t{t.length} * t.blockSize;
            d->session = t.session;
            d->preEmphasis = t.preEmphasis != 0;
            d->fourChannels = t.fourChannels != 0;
            d->filePath = file.TrackPath(t).string();
            tracks.push_back(std::move(d));
        }
        job_->finalizeType = source.image->finalizeType;
        // The image keeps the pregaps, index marks and ISRCs in its layout items; it has no
        // catalogue number.
        SetCatalogue(*job_, {});
        const std::vector<TrackMarks> marks = MarksFromImage(*source.image);
        for (size_t i = 0; i < tracks.size() && i < marks.size(); ++i) tracks[i]->isrc = marks[i].isrc;
        FillTrackLists(*job_, tracks, Dao(), marks);
    } else {
        if (!CreatesImage() && source.sourceUnit == job_->writerUnit) {
            link_.Status(copy_texts::kSameUnit);
            return kOpFailure;
        }
        if (!CreatesImage()) {
            const int read = source.readSpeed == 0 ? 30000 : source.readSpeed;
            const int write = job_->writeSpeed == 0 ? recorder_->SpeedFactorFor(0) : job_->writeSpeed;
            if (read < write) {
                CMessageDialog dialog(kIconWarning);
                if (dialog.Ask(copy_texts::kWriteDisc, copy_texts::kAbort, copy_texts::kSpeedCaption,
                               copy_texts::kSpeedLine1, copy_texts::kSpeedLine2) != 0) {
                    link_.Status(copy_texts::kAbortedByUser);
                    return kOpFailure;
                }
            }
        }
        if (source.buffer) {
            link_.Unghost(read_line_);
            link_.Unghost(write_line_);
        }
        reader_ = std::make_unique<CDiscReader>();
        const int opened = reader_->Open(*job_, link_, operation_line_, source, Dao(), CreatesImage());
        zero_filled_sectors_ += reader_->TakeSkippedSectors();
        if (opened != 0) return opened == 5 ? kOpAborted : kOpFailure;
        if (source.buffer) {
            link_.Ghost(read_line_);
            link_.Ghost(write_line_);
        }
    }
    // The list and its counts are the source's now (FillTrackLists): the write is prepared.
    job_->copyPrepared = 1;
    return kOpSuccess;
}

int CCopyOperation::BeginCopy(int& proceed) {
    CWriteOperation::BeginCopy(proceed);
    if (reader_ || (written_from_current_ > 0)) return 0;
    const int result = PrepareSource();
    if (result != kOpSuccess) {
        result_ = result;
        return 1;
    }
    return 0;
}

int CCopyOperation::EndCopy() {
    // Sectors a direct copy wrote as zeros: the copy is then no true copy, and says so.
    if (reader_) zero_filled_sectors_ += reader_->TakeSkippedSectors();
    if (result_ != kOpSuccess) return 0;
    if (++written_from_current_ < sources_[current_].copies) return 0;
    if (reader_) {
        reader_->Close();
        reader_->RemoveTemporaryTracks(false);
        reader_.reset();
    }
    ++current_;
    written_from_current_ = 0;
    return 0;
}

void CCopyOperation::Finish() {
    if (!reader_) return;
    reader_->Close();
    // A failed or aborted copy leaves no track files behind, not even those of a kept image.
    reader_->RemoveTemporaryTracks(result_ != kOpSuccess);
    if (result_ != kOpSuccess && current_ < sources_.size()) {
        sources_[current_].buffered = false;
        sources_[current_].image.reset();
    }
    reader_.reset();
}

bool CCopyOperation::SaveImage(const CCopySource& source, std::string& error) {
    if (!source.keepImage || !source.buffered || !source.image) return true;
    layout::CCDImageFile file;
    file.SetPath(source.imagePath);
    file.SetDescription(*source.image);
    if (file.Save() == 0) return true;
    // Track files without their image are of no use to anyone: they go too.
    for (const auto& t : source.image->tracks) {
        std::error_code ec;
        fs::remove(file.TrackPath(t), ec);
    }
    char line[1200];
    std::snprintf(line, sizeof line, copy_texts::kImageWriteError, source.imagePath.string().c_str());
    error = line;
    if (!file.Message().empty()) error += "\n" + file.Message();
    return false;
}

void CImageCreateOperation::Prepare(int& track_count, int& flag) {
    SetKind(kImageCreateWindowKind);
    if (title_.empty()) title_ = copy_texts::kImageTitle;
    job_->simulate = 0;
    job_->writeSpeed = 1;
    job_->ejectAfterWriting = 0;
    job_->verifyAfterWriting = 0;  // no disc is written to read back
    CCopyOperation::Prepare(track_count, flag);
}

bool CImageCreateOperation::CreateWindow(const char* copies_label, const char*) {
    return link_.Create(title_.c_str(), write_texts::kProgress, copies_label, nullptr, write_texts::kOperation,
                        nullptr, nullptr, nullptr);
}

void CImageCreateOperation::SetupRows() {
    read_line_ = 2;
    write_line_ = 3;
    operation_line_ = 1;
    directory_line_ = 4;
    buffer_bar_ = 3;
    copies_bar_ = copies_ > 1 ? 2 : 0;
}

}  // namespace vantrel::engine
