// The writing operation's part in data tracks built while they are written (source kind 2):
// the session start the disc gives, the plan of each volume before the write starts, and the
// verdict on files the build could not read.
#include <string>

#include <algorithm>

#include "frame/message_dialog.h"
#include "iso/volume_node.h"
#include "iso/volume_reader.h"
#include "ops/volume_sizing_operation.h"
#include "ops/volume_track_source.h"
#include "ops/write_operation.h"

namespace vantrel::engine {

namespace {
constexpr const char* kNextWritableError = "Error reading next writable sector";
constexpr const char* kSessionStartUnknown =
    "The start of the new session is unknown, so its volume cannot be made; nothing was written";
// Status lines hold about 100 characters.
constexpr const char* kDiscNotBlank =
    "The disc already holds a session: choose a session importing mode or insert a blank disc";
constexpr const char* kDaoNeedsBlank = "Disc-At-Once writes a data CD onto a blank disc only; add a session Track-At-Once";
constexpr const char* kSizeChanged =
    "The files changed since the volume was sized; nothing was written. Start the write again";
constexpr const char* kNoVolumeTree = "Error initializing";
constexpr const char* kImporting = "Importing multisession directory tree";
constexpr const char* kImportingFolder = "Importing:  ";
constexpr const char* kLastSessionError = "Error getting last session sector";
constexpr const char* kReadError = "Error reading from CD-ROM drive";
constexpr const char* kOtherSectorSize = "CD-R disc uses a different sector size";
constexpr const char* kSkippingImport = "Skipping multisession import procedure";
constexpr const char* kImportCaption = "Multisession error";
constexpr const char* kImportLine1 = "Error reading the existing multisession tree.";
constexpr const char* kImportLine2 = "Continue with writing operation?";
constexpr const char* kContinue = "Continue";
constexpr const char* kAbort = "Abort";
constexpr uint32_t kSectorsPerRead = 27;

// The volume reader's way to the disc in the recorder: 2048-byte sectors, at most 27 a command.
class CDriveSectorSource final : public iso::ISessionSectors {
public:
    explicit CDriveSectorSource(CWriteRecorder& recorder) : recorder_(recorder) {}
    bool Read(uint8_t* buffer, uint32_t count, int32_t lba) override {
        while (count > 0) {
            const uint32_t n = std::min(count, kSectorsPerRead);
            if (!recorder_.ReadDataSectors(buffer, n, lba)) return false;
            buffer += size_t(n) * 2048;
            lba += static_cast<int32_t>(n);
            count -= n;
        }
        return true;
    }

private:
    CWriteRecorder& recorder_;
};
}  // namespace

int CWriteOperation::ImportSession(const iso::CVolumeOptions& options, std::unique_ptr<iso::CImportedTrees>& out) {
    link_.Text(operation_line_, kImporting);
    const char* error = kLastSessionError;
    int32_t last = 0;
    if (recorder_->LastSessionStart(last)) {
        CDriveSectorSource source(*recorder_);
        iso::CVolumeReader reader(source, options.blockSize);
        reader.progress = [this](const std::string& name) { link_.Text(directory_line_, kImportingFolder + name); };
        reader.aborted = [this] { return link_.CheckAbort(job_->texts.aborted) == COpWindowLink::kStateAbort; };
        auto trees = std::make_unique<iso::CImportedTrees>();
        const iso::ReaderStatus status = reader.Read(last, options.joliet, *trees);
        if (reader.WasAborted()) return kOpAborted;
        // A session without a volume of ours to read has nothing to import.
        if (status == iso::ReaderStatus::kNoDescriptor) return kOpSuccess;
        if (status == iso::ReaderStatus::kGood) {
            out = std::move(trees);
            return kOpSuccess;
        }
        error = status == iso::ReaderStatus::kBlockSize ? kOtherSectorSize : kReadError;
    }
    // The error handler: asked, or gone past only when errors are to be skipped.
    link_.Status(error);
    if (job_->askOnMultisessionError) {
        CMessageDialog dialog(kIconWarning);
        if (dialog.Ask(kContinue, kAbort, kImportCaption, kImportLine1, kImportLine2) != 0) {
            link_.Status(job_->texts.aborted);
            return kOpAborted;
        }
    } else if (!job_->continueOnErrors) {
        return kOpFailure;
    }
    link_.Status(kSkippingImport);
    return kOpSuccess;
}

int CWriteOperation::PlanVolumeTracks(const TrackDescriptors& tracks) {
    bool any = false;
    for (const auto& t : tracks) any = any || t->sourceKind == kSourceKindIsoVolume;
    if (!any) return kOpSuccess;
    if (volume_tree_ == nullptr) {
        link_.Status(kNoVolumeTree);
        return kOpFailure;
    }
    iso::CVolumeOptions options = VolumeOptionsFromJob(*job_);
    const bool appendable = recorder_->DiscState() == RecorderDisc::kAppendable;
    if (appendable && Dao()) {
        link_.Status(kDaoNeedsBlank);
        return kOpFailure;
    }
    if (job_->multisessionMode != 3) {
        // The volume's addresses are absolute: with a disc in the drive, a session start the
        // drive would not give is no start at all.
        int32_t lba = 0;
        if (!recorder_->NextWritableAddress(lba) || lba < 0) {
            link_.Status(kNextWritableError);
            link_.Status(kSessionStartUnknown);
            return kOpFailure;
        }
        options.sessionStart = static_cast<uint32_t>(lba);
    } else if (appendable) {
        link_.Status(kDiscNotBlank);
        return kOpFailure;
    }
    for (const auto& t : tracks) {
        if (t->sourceKind != kSourceKindIsoVolume) continue;
        auto source = std::make_shared<CVolumeTrackSource>(options, *volume_tree_);
        // A blank disc has no session to import.
        if ((options.multisessionMode == 1 || options.multisessionMode == 2) && options.sessionStart != 0) {
            std::unique_ptr<iso::CImportedTrees> imported;
            if (const int got = ImportSession(options, imported); got != kOpSuccess) return got;
            if (imported) source->SetImportedTrees(std::move(imported));
        }
        const int planned = source->Plan(&link_, job_->texts.aborted, job_->texts.outOfMemory, directory_line_);
        if (planned != kOpSuccess) return planned == kOpAborted ? kOpAborted : kOpFailure;
        const auto sectors = static_cast<int64_t>(source->Sectors());
        if (Dao()) {
            if (t->length != sectors) {
                link_.Status(kSizeChanged);
                return kOpFailure;
            }
        } else {
            t->length = sectors;
            t->sizeInBytes = static_cast<int64_t>(source->Bytes());
        }
        t->volumeSource = std::move(source);
    }
    return kOpSuccess;
}

int CWriteOperation::CheckVolumeTracks(const TrackDescriptors& tracks, int result) {
    for (const auto& t : tracks) {
        if (!t->volumeSource) continue;
        // Only a build that went to its end has finished its list (and its worker).
        const std::vector<std::string> filled =
            result == kOpSuccess ? t->volumeSource->FilledFiles() : std::vector<std::string>{};
        t->volumeSource.reset();
        if (filled.empty()) continue;
        const VolumeOperationTexts texts;
        link_.Status(texts.filledFiles, std::to_string(filled.size()));
        for (const std::string& path : filled) link_.Status(texts.filledFile, path);
        result = kOpFailure;
    }
    return result;
}

}  // namespace vantrel::engine
