// The data CD write command and the image build command with its write after build.
#include "ops/data_cd_write.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "ops/image_build_operation.h"
#include "ops/unit_write_recorder.h"
#include "ops/volume_sizing_operation.h"
#include "ops/write_operation.h"
#include "ops/write_records.h"

namespace vantrel::layout {

namespace {

// In the disc-at-once layout a blank track of this many sectors comes before the data track: 150 ×
// 2048 = 307,200 bytes.
constexpr int64_t kGapSectors = 150;
// WriteDataCd refuses a tree whose file bytes reach this, before it asks for confirmation or
// touches the recorder.
constexpr uint64_t kLargestLayout = 0x7FFFFFFF;

// Only a count of exactly one takes the singular: 0 gives "0 Files", 1 gives "1 File", 2 gives "2
// Files".
std::string CountWith(uint64_t count, const char* one, const char* many) {
    return GroupedNumber(static_cast<int64_t>(count)) + " " + (count == 1 ? one : many);
}

// Totals for the review rows and the size check; bytes are the files' own sizes, with no directory
// or volume overhead.
struct TreeCounts {
    uint64_t files = 0, folders = 0, bytes = 0;
};

// Recurses through the primary child lists only, so folders at every depth are counted but the
// folder passed in is not. It adds to `counts` without resetting it, so each caller starts from a
// fresh TreeCounts.
void Count(const iso::CVolumeNode& folder, TreeCounts& counts) {
    for (const iso::CVolumeNode* child : folder.children[iso::kPrimary]) {
        if (child->IsFolder()) {
            ++counts.folders;
            Count(*child, counts);
        } else {
            ++counts.files;
            counts.bytes += child->size;
        }
    }
}

// Runs an operation on a job thread of its own while the caller waits: through the front
// end's runner when it gives one, else on a plain thread that the caller joins.
template <typename Operation>
void RunOnJobThread(const JobThreadRunner& runner, Operation& operation, engine::CCDRJob& job) {
    // The lambda captures `operation` and `job` by reference, and both live in the caller's frame,
    // so they must outlive the run the runner starts.
    if (runner) {
        runner([&] { operation.Run(job); });
        return;
    }
    // Joining before returning keeps those references valid; the calling thread blocks for the
    // whole operation.
    std::thread thread([&] { operation.Run(job); });
    thread.join();
}

}  // namespace

// Below 1024 the exact byte count is shown; below 1,024,000 the unit is KB, below 1,048,576,000
// MB, else GB. Example: 5000 bytes → 4.8828 → "4.88 KB".
std::string ShortSizeText(uint64_t bytes) {
    if (bytes < 1024) return GroupedNumber(static_cast<int64_t>(bytes)) + (bytes == 1 ? " byte" : " bytes");
    double value = 0;
    const char* unit = "KB";
    if (bytes < 1024000) {
        value = static_cast<double>(bytes) / 1024;
    } else if (bytes < 1048576000) {
        value = static_cast<double>(bytes) / 1048576;
        unit = "MB";
    } else {
        // Whole megabytes are divided first, so any remainder below one MB is dropped:
        // 2,147,483,648 bytes → 2048 MB → "2.00 GB".
        value = static_cast<double>(bytes / 1048576) / 1024;
        unit = "GB";
    }
    // Fewer decimals as the value grows: 4.88, 48.8, 488.
    const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
    return text;
}

std::string FullSizeText(uint64_t bytes) {
    // Under 1024 the short text already gives the exact count; above it the exact byte count
    // follows in parentheses, e.g. "4.88 KB  (" then 5000 grouped, then " bytes)".
    if (bytes < 1024) return ShortSizeText(bytes);
    return ShortSizeText(bytes) + "  (" + GroupedNumber(static_cast<int64_t>(bytes)) + " bytes)";
}

// Track-at-once appends only the data track to taoTracks, so callers clear the lists first.
// Disc-at-once replaces daoTracks with the blank pregap and the data track and rebuilds the layout
// items. The data track is returned so the caller can set its file path or unit.
std::shared_ptr<engine::CTrackDescriptor> SingleDataTrackLayout(engine::CCDRJob& job, bool dao, int32_t source_kind,
                                                               int64_t sectors, int64_t bytes) {
    auto data = std::make_shared<engine::CTrackDescriptor>();
    data->sourceKind = source_kind;
    data->trackNumber = 1;
    data->trackType = 1;
    data->blockSize = 2048;
    data->length = sectors;
    data->sizeInBytes = bytes;
    if (!dao) {
        job.taoTracks.push_back(data);
        job.taoCount = 1;
        return data;
    }
    auto blank = std::make_shared<engine::CTrackDescriptor>();
    blank->sourceKind = engine::kSourceKindBlank;
    blank->trackNumber = 1;
    blank->trackType = 1;
    blank->blockSize = 2048;
    blank->length = kGapSectors;
    blank->sizeInBytes = kGapSectors * 2048;
    job.daoTracks = {blank, data};
    job.daoCount = 2;
    // Start and length are narrowed to int32 when stored.
    const auto item = [&](int32_t kind, int64_t start, int64_t length, int32_t index) {
        auto i = std::make_shared<engine::CLayoutItem>();
        i->kind = kind;
        i->start = static_cast<int32_t>(start);
        i->length = static_cast<int32_t>(length);
        i->trackType = 1;
        i->trackNumber = 1;
        i->indexNumber = index;
        i->blockSize = 2048;
        job.layoutItems.push_back(i);
    };
    job.layoutItems.clear();
    // With 1000 sectors: track start at -150, length 1150; index 0 at 0, length 150; index 1 at
    // 150, length 1000; track end at 1150.
    item(engine::kItemTrackStart, -kGapSectors, sectors + kGapSectors, 0);
    item(engine::kItemIndexMark, 0, kGapSectors, 0);
    item(engine::kItemIndexMark, kGapSectors, sectors, 1);
    item(engine::kItemTrackEnd, sectors + kGapSectors, 0, 1);
    job.layoutCount = 4;
    return data;
}

// The tree is walked again on each call.
std::vector<ReviewRow> CDataCdWriter::LayoutRows(const engine::CCDRJob& job) const {
    TreeCounts counts;
    Count(tree_.Root(), counts);
    std::vector<ReviewRow> rows;
    rows.push_back({"Volume label:", job.volumeId});
    rows.push_back({"Files and folders:",
                    CountWith(counts.files, "File", "Files") + ", " + CountWith(counts.folders, "Folder", "Folders")});
    rows.push_back({"Total size:", FullSizeText(counts.bytes)});
    std::string type = "ISO 9660";
    if (job.rockRidge) type += " with Rock Ridge";
    if (job.joliet) type += ", Joliet";
    rows.push_back({"Type:", type});
    // The mask keeps the index within 0..3 of the mode texts.
    rows.push_back({"Session importing:", job.imageTexts.multisessionModes[job.multisessionMode & 3]});
    return rows;
}

// The empty row separates the layout rows from the write option rows.
std::vector<ReviewRow> CDataCdWriter::DataCdRows(const engine::CCDRJob& job) const {
    std::vector<ReviewRow> rows = LayoutRows(job);
    rows.push_back({"", ""});
    for (ReviewRow& row : WriteOptionRows(options_, writeMethodText, options_.discFormat == 1)) rows.push_back(row);
    return rows;
}

// The destination row appears only when writing after the build. The remove row is shown only for
// a named image file, because BuildImage only ever unlinks that file.
std::vector<ReviewRow> CDataCdWriter::ImageBuildRows(const engine::CCDRJob& job, bool remove_after_writing) const {
    std::vector<ReviewRow> rows = LayoutRows(job);
    const bool write = job.writeAfterBuild != 0;
    if (write) {
        if (job.imageToNamedFile) rows.push_back({job.imageTexts.destinationImageFile, job.imageFilePath});
        else rows.push_back({job.imageTexts.destinationHardDrive, hardDriveName});
    }
    rows.push_back({"Write CD after build:", write ? "Yes" : "No"});
    if (write) {
        if (job.imageToNamedFile) rows.push_back({"Remove after writing:", remove_after_writing ? "Yes" : "No"});
        rows.push_back({"", ""});
        for (ReviewRow& row : WriteOptionRows(options_, writeMethodText, options_.discFormat == 1)) rows.push_back(row);
    }
    return rows;
}

// Only a volume-track write gets the data window kind, title and tree. Writes of a built image
// find their source in the job's track lists instead. configureOperation runs last, so it can
// change whatever was set here.
int CDataCdWriter::RunWrite(engine::CCDRJob& job, bool volume_track) {
    std::shared_ptr<engine::CWriteRecorder> unit = recorderFactory ? recorderFactory() : nullptr;
    engine::CWriteOperation operation(unit);
    if (volume_track) {
        operation.SetKind(kDataWriteWindowKind);
        operation.SetTitle(data_cd_texts::kWritingTitle);
        operation.SetVolumeTree(&tree_);
    }
    if (configureOperation) configureOperation(operation);
    RunOnJobThread(jobThread, operation, job);
    return operation.Result();
}

bool CDataCdWriter::WriteDataCd(engine::CCDRJob& job, bool quiet) {
    // -1 marks a stage that never ran, so a caller can tell sizing from writing when false comes
    // back.
    sizing_result_ = write_result_ = -1;
    TreeCounts counts;
    Count(tree_.Root(), counts);
    if (counts.bytes >= kLargestLayout) {
        if (prompts) prompts->Show(data_cd_texts::kTooLarge, MessageIcon::Exclamation);
        return false;
    }
    if (!quiet && confirm && !confirm(data_cd_texts::kCreateTitle, recorderName, DataCdRows(job))) return false;
    if (!recorder.IsSelected()) return false;
    job.writerUnit = recorder;
    job.TransferWriteOptions(options_);
    // The track-at-once path appends to taoTracks, so lists left from an earlier run must go
    // first.
    ClearTrackLists(job);
    const bool dao = job.discAtOnce != 0;
    bool ok = false;
    if (!dao) {
        // The builder decides the length when the write plans the volume.
        SingleDataTrackLayout(job, false, engine::kSourceKindIsoVolume, 0, 0);
    } else {
        // The drive is told the layout before anything is written: the volume is sized first,
        // in a window that closes by itself when it succeeds.
        job.closeWindowAtEnd = 1;
        // The capacity check and the multisession question are off while sizing; they are turned
        // on again for the write.
        job.capacityCheck = 0;
        job.askOnMultisessionError = 0;
        engine::CVolumeSizingOperation sizing(tree_, windowFactory);
        RunOnJobThread(jobThread, sizing, job);
        job.closeWindowAtEnd = 0;
        sizing_result_ = sizing.Result();
        if (sizing_result_ == engine::kOpSuccess) {
            // A logical block size of zero or less falls back to 2048. Example: 1,048,576 bytes /
            // 2048 = 512 sectors; integer division drops any partial block.
            const uint32_t block = job.logicalBlockSize > 0 ? static_cast<uint32_t>(job.logicalBlockSize) : 2048;
            const auto sectors = static_cast<int64_t>(sizing.VolumeSize() / block);
            SingleDataTrackLayout(job, true, engine::kSourceKindIsoVolume, sectors,
                                  static_cast<int64_t>(sizing.VolumeSize()));
        }
    }
    // Track-at-once always writes, but disc-at-once writes only after sizing succeeded; otherwise
    // write_result_ stays -1.
    if (!dao || sizing_result_ == engine::kOpSuccess) {
        job.capacityCheck = 1;
        job.askOnMultisessionError = 1;
        write_result_ = RunWrite(job, true);
        ok = write_result_ == engine::kOpSuccess;
    }
    // Track lists and boot images are cleared whether or not the write ran, so the job carries
    // none into the next command.
    ClearTrackLists(job);
    job.bootImages.clear();
    return ok;
}

std::vector<ReviewRow> CDataCdWriter::ImageWriteRows(const std::string& path, uint64_t bytes) const {
    std::vector<ReviewRow> rows = {{"Source image file:", path}, {"Image size:", FullSizeText(bytes)}, {"", ""}};
    for (ReviewRow& row : WriteOptionRows(options_, writeMethodText, options_.discFormat == 1)) rows.push_back(row);
    return rows;
}

bool CDataCdWriter::WriteImageFile(engine::CCDRJob& job, const std::string& path, uint64_t bytes) {
    write_result_ = -1;
    if (!recorder.IsSelected()) return false;
    job.writerUnit = recorder;
    // The TOC type is set on the writer's own options, so it stays 0 for later writes through this
    // writer.
    options_.tocType = 0;
    job.TransferWriteOptions(options_);
    ClearTrackLists(job);
    // An empty file is still one sector long: a track has at least one.
    const int64_t sectors = std::max<int64_t>(1, static_cast<int64_t>((bytes + 2047) / 2048));
    const auto data = SingleDataTrackLayout(job, job.discAtOnce != 0, engine::kSourceKindFile, sectors,
                                            static_cast<int64_t>(bytes));
    data->filePath = path;
    std::shared_ptr<engine::CWriteRecorder> unit = recorderFactory ? recorderFactory() : nullptr;
    engine::CWriteOperation operation(unit);
    operation.SetKind(kDataWriteWindowKind);
    operation.SetTitle(data_cd_texts::kWritingTitle);
    if (configureOperation) configureOperation(operation);
    RunOnJobThread(jobThread, operation, job);
    write_result_ = operation.Result();
    ClearTrackLists(job);
    return write_result_ == engine::kOpSuccess;
}

// The recorder is closed only on the path where it opened. A failed open or three failed ready
// tests give false, so the build goes ahead.
bool CDataCdWriter::RecorderHoldsASession() {
    const std::shared_ptr<engine::CWriteRecorder> unit =
        recorderFactory ? recorderFactory() : engine::CreateUnitWriteRecorder();
    if (!unit || unit->Open(recorder) != engine::CWriteRecorder::kOpened) return false;
    bool ready = false;
    for (int attempt = 0; attempt < 3 && !ready; ++attempt) ready = unit->TestUnitReady();  // past a unit attention
    const bool appendable = ready && unit->DiscState() == engine::RecorderDisc::kAppendable;
    unit->Close();
    return appendable;
}

bool CDataCdWriter::BuildImage(engine::CCDRJob& job, bool remove_after_writing) {
    write_result_ = -1;
    build_failed_ = true;
    image_removed_ = false;
    // With no recorder selected, the multisession mode is forced to 3 before the review rows are
    // built from it.
    if (!recorder.IsSelected()) job.multisessionMode = 3;
    const std::string title = job.imageToNamedFile ? data_cd_texts::kBuildToFileTitle : data_cd_texts::kBuildToDriveTitle;
    const std::string destination = job.imageToNamedFile ? job.imageFilePath : hardDriveName;
    // A declined confirmation returns false with build_failed_ still true. Once the build has run,
    // true comes back even when it failed, and callers read build_failed_.
    if (confirm && !confirm(title, destination, ImageBuildRows(job, remove_after_writing))) return false;
    const bool write = job.writeAfterBuild != 0;
    if (write) {
        if (!recorder.IsSelected()) return false;
        // Checked before anything is built: the image's addresses are those of a first session,
        // which a disc that holds one already cannot take.
        if (RecorderHoldsASession()) {
            if (prompts) prompts->Show(data_cd_texts::kImageNeedsBlankDisc, MessageIcon::Exclamation);
            return false;
        }
        job.writerUnit = recorder;
        job.TransferWriteOptions(options_);
    } else if (recorder.IsSelected()) {
        job.writerUnit = recorder;
    } else {
        job.writerUnit = {};
        job.multisessionMode = 3;
    }
    engine::CImageBuildOperation build(tree_, windowFactory);
    job.capacityCheck = 1;
    job.askOnMultisessionError = 0;
    RunOnJobThread(jobThread, build, job);
    build_failed_ = build.Failed();
    // A build with no write after it ends here; so does a failed build, with write_result_ still
    // -1.
    if (!write || build_failed_) return true;

    ClearTrackLists(job);
    // Sectors round up as in WriteImageFile, but with no minimum of one.
    const auto bytes = static_cast<int64_t>(build.ImageSize());
    const auto data = SingleDataTrackLayout(job, job.discAtOnce != 0,
                                            job.imageToNamedFile ? engine::kSourceKindFile : engine::kSourceKindScsi,
                                            (bytes + 2047) / 2048, bytes);
    if (job.imageToNamedFile) data->filePath = job.imageFilePath;
    else data->unit = job.hardDriveUnit;
    write_result_ = RunWrite(job, false);
    ClearTrackLists(job);
    // The image is the only copy of the volume until a disc holds it: it goes only after a
    // write that succeeded.
    if (remove_after_writing && job.imageToNamedFile && write_result_ == engine::kOpSuccess)
        image_removed_ = ::unlink(job.imageFilePath.c_str()) == 0;
    return true;
}

}  // namespace vantrel::layout
