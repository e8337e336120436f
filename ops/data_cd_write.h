// The two commands of a data layout that start the volume builder: "Write this CD" (the
// volume built while it is written, Track-At-Once with the builder deciding the length, or
// Disc-At-Once after a sizing run) and "Build ISO Image File" (an image, optionally written
// to a disc afterwards). Both review the job with the user first.
//
//     CDataCdWriter writer(tree, options);   // the layout's volume tree, its option record
//     writer.recorder = address;             // the unit of role 2
//     job.TransferVolumeOptions(options);
//     bool ok = writer.WriteDataCd(job, /*quiet=*/false);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/scsi_address.h"
#include "frame/cdr_job.h"
#include "frame/operation.h"
#include "iso/volume_node.h"
#include "ops/write_layout.h"

namespace vantrel::layout {

namespace data_cd_texts {
inline constexpr const char* kCreateTitle = "Create CD";
inline constexpr const char* kWritingTitle = "Writing Data CD...";
inline constexpr const char* kBuildToFileTitle = "Build ISO Image File";
inline constexpr const char* kBuildToDriveTitle = "Build ISO Image to Hard Drive";
inline constexpr const char* kTooLarge =
    "The specified files and folders greatly exceed the volume capacity.\nPlease remove some entries from the layout.";
// An image is built as a first session: its addresses start at sector 0.
inline constexpr const char* kImageNeedsBlankDisc =
    "The disc in the recorder already holds a session: an image file is built for a blank disc. "
    "Insert a blank disc, or add the files as a session with vantrel-cli data --multisession.";
}  // namespace data_cd_texts

inline constexpr int kDataWriteWindowKind = 14;

// A byte count as the data layout's dialogs show it: "1.50 KB  (1,536 bytes)", "1 byte".
std::string FullSizeText(uint64_t bytes);
// Its short form, one unit only: "1.50 KB", "650 MB", "1 byte".
std::string ShortSizeText(uint64_t bytes);

// The single-track layout of a data CD or a built image: S sectors of `bytes`. Track-At-Once:
// the data descriptor alone; Disc-At-Once: a 150-sector blank descriptor, the data descriptor
// and the four layout items. The data descriptor is returned.
std::shared_ptr<engine::CTrackDescriptor> SingleDataTrackLayout(engine::CCDRJob& job, bool dao, int32_t source_kind,
                                                               int64_t sectors, int64_t bytes);

class CDataCdWriter {
public:
    CDataCdWriter(const iso::CVolumeTree& tree, engine::COptionRecord& options) : tree_(tree), options_(options) {}

    devices::CSCSIAddress recorder;  // role 2
    std::string recorderName;
    std::string hardDriveName;       // role 5, shown when the image goes to a hard drive unit
    std::string writeMethodText = write_texts::kRealMethod;
    LayoutPrompts* prompts = nullptr;
    // The review: true when the user chose the start button.
    std::function<bool(const std::string& title, const std::string& destination, const std::vector<ReviewRow>& rows)>
        confirm;
    std::function<std::shared_ptr<engine::CWriteRecorder>()> recorderFactory;
    std::function<void(engine::CWriteOperation&)> configureOperation;
    // The window of the sizing and image build operations (tests); null: the installed one.
    engine::OpWindowFactory windowFactory;
    JobThreadRunner jobThread;

    // The rows of the review: label, files and folders, size, type, session importing.
    std::vector<ReviewRow> LayoutRows(const engine::CCDRJob& job) const;
    std::vector<ReviewRow> DataCdRows(const engine::CCDRJob& job) const;
    std::vector<ReviewRow> ImageBuildRows(const engine::CCDRJob& job, bool remove_after_writing) const;

    // "Write this CD": true when the write succeeded.
    bool WriteDataCd(engine::CCDRJob& job, bool quiet);
    // "Build ISO Image File" with the job's destination members: true unless the review was
    // not accepted or a needed recorder was missing. The results are read afterwards.
    bool BuildImage(engine::CCDRJob& job, bool remove_after_writing);

    // "Write a CD from an ISO Image File": the image file `path` of `bytes` bytes as the one data
    // track (Disc-At-Once when the options chose it), in the window of a data CD write. True
    // when the write succeeded.
    bool WriteImageFile(engine::CCDRJob& job, const std::string& path, uint64_t bytes);
    // Its review: the image file and its size, a blank row, the write rows.
    std::vector<ReviewRow> ImageWriteRows(const std::string& path, uint64_t bytes) const;

    int SizingResult() const { return sizing_result_; }
    int WriteResult() const { return write_result_; }
    bool BuildFailed() const { return build_failed_; }
    bool ImageRemoved() const { return image_removed_; }

private:
    int RunWrite(engine::CCDRJob& job, bool volume_track);
    // True when the recorder holds a disc with a session on it (an appendable disc).
    bool RecorderHoldsASession();

    const iso::CVolumeTree& tree_;
    engine::COptionRecord& options_;
    int sizing_result_ = -1;
    int write_result_ = -1;
    bool build_failed_ = true;
    bool image_removed_ = false;
};

}  // namespace vantrel::layout
