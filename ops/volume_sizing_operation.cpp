// The volume sizing operation and the job-to-builder option mapping.
#include "ops/volume_sizing_operation.h"

#include <algorithm>

#include "frame/archive.h"
#include "iso/joliet.h"

namespace vantrel::engine {

namespace {
// An absent time gives a default-constructed stamp; a present one is Unix seconds turned into a
// local-time stamp.
iso::CDateStamp Stamp(const std::optional<int64_t>& seconds) {
    return seconds ? iso::CDateStamp::FromUnixLocal(static_cast<std::time_t>(*seconds)) : iso::CDateStamp{};
}
}  // namespace

// Integer flags map to true when they are non-zero. Only jolietApplicationUseFile goes through
// Utf16ToUtf8; the other Joliet texts are copied as they are.
iso::CVolumeOptions VolumeOptionsFromJob(const CCDRJob& job) {
    iso::CVolumeOptions o;
    o.systemId = job.systemId;
    o.volumeId = job.volumeId;
    o.volumeSetId = job.volumeSetId;
    o.publisherId = job.publisherId;
    o.preparerId = job.preparerId;
    o.applicationId = job.applicationId;
    o.copyrightFile = job.copyrightFile;
    o.abstractFile = job.abstractFile;
    o.bibliographicFile = job.bibliographicFile;
    o.applicationUseFile = job.applicationUseFile;
    o.creation = Stamp(job.creationDate);
    o.modification = Stamp(job.modificationDate);
    o.expiration = Stamp(job.expirationDate);
    o.effective = Stamp(job.effectiveDate);
    o.sameDateForAll = job.sameDateAllFiles != 0;
    o.allFilesDate = Stamp(job.allFilesDate);
    o.upperCaseNames = job.upperCaseNames != 0;
    // The offset is held to -48..52 before narrowing to 8 bits, so 60 becomes 52 and -100 becomes
    // -48.
    o.greenwichOffset = static_cast<int8_t>(std::clamp(job.greenwichOffset, -48, 52));
    o.rockRidge = job.rockRidge != 0;
    o.rockRidgeNamesFromLong = job.rockRidgeLongNames != 0;
    o.relocateDeepFolders = job.relocateDeepFolders != 0;
    o.upperCaseRockRidge = job.upperCaseRockRidge != 0;
    o.joliet = job.joliet != 0;
    o.jolietSystemId = job.jolietSystemId;
    o.jolietVolumeId = job.jolietVolumeId;
    o.jolietVolumeSetId = job.jolietVolumeSetId;
    o.jolietPublisherId = job.jolietPublisherId;
    o.jolietPreparerId = job.jolietPreparerId;
    o.jolietApplicationId = job.jolietApplicationId;
    o.jolietCopyrightFile = job.jolietCopyrightFile;
    o.jolietAbstractFile = job.jolietAbstractFile;
    o.jolietBibliographicFile = job.jolietBibliographicFile;
    o.jolietApplicationUseFile = Utf16ToUtf8(job.jolietApplicationUseFile);
    o.upperCaseJoliet = job.upperCaseJoliet != 0;
    o.jolietSameDateForAll = job.sameDateAllJoliet != 0;
    o.jolietAllFilesDate = Stamp(job.allJolietDate);
    o.isoNameLevel = job.isoNameLevel;
    // The boot image list: each entry's value is its El Torito media type.
    o.boot.on = job.elTorito != 0;
    o.boot.platform = job.bootPlatform;
    for (const BootEntry& entry : job.bootImages)
        o.boot.images.push_back({static_cast<uint8_t>(entry.value), entry.path});
    o.translationTables = job.translationTables != 0;
    o.translationTableName = job.translationTableName;
    o.tradeMark = job.tradeMark != 0;
    o.tradeMarkPath = job.tradeMarkPath;
    o.capacityClass = job.capacityClass;
    // A custom capacity of zero or below becomes 0, as do the session start and end padding below.
    o.customCapacityMB = job.customCapacity > 0 ? static_cast<uint32_t>(job.customCapacity) : 0;
    o.capacityCheck = job.capacityCheck != 0;
    o.continueOnErrors = job.continueOnErrors != 0;
    o.multisessionMode = job.multisessionMode;
    // A block size of zero or below becomes 2048. Example: logicalBlockSize -1 gives 2048.
    o.blockSize = job.logicalBlockSize > 0 ? static_cast<uint32_t>(job.logicalBlockSize) : 2048;
    o.sessionStart = job.sessionStart > 0 ? static_cast<uint32_t>(job.sessionStart) : 0;
    o.endPadding = job.endPadding > 0 ? static_cast<uint32_t>(job.endPadding) : 0;
    return o;
}

CVolumeSizingOperation::CVolumeSizingOperation(const iso::CVolumeTree& tree, OpWindowFactory window_factory)
    : COperation(std::move(window_factory)), tree_(tree) {}

CVolumeSizingOperation::~CVolumeSizingOperation() = default;

// One progress bar and one text line, with the operation line set to 1.
COperation::WindowSetup CVolumeSizingOperation::Window(const CCDRJob&) const {
    WindowSetup setup;
    setup.kind = kKindVolumeSizing;
    setup.title = texts_.sizingTitle;
    setup.bars[0] = texts_.progress;
    setup.lines[0] = texts_.directory;
    setup.operationLine = 1;
    return setup;
}

int CVolumeSizingOperation::Perform(CCDRJob& job) {
    // The size is that of the volume alone (no capacity class, no session to consider); the
    // job keeps its own choices for the write after the sizing.
    iso::CVolumeOptions options = VolumeOptionsFromJob(job);
    options.capacityClass = 0;
    options.multisessionMode = 3;
    // The builder stays in builder_ after Perform, so Run can stop it once the window is done.
    builder_ = std::make_unique<iso::CVolumeBuilder>(options, tree_);
    // Start gets the window link and the job's aborted and out-of-memory texts. A false return
    // ends the sizing as a failure and leaves size_ as it was.
    if (!builder_->Start(&Link(), job.texts.aborted, job.texts.outOfMemory, 1, 1)) return kOpFailure;
    iso::CVolumeBuilder::StartRequest request;
    request.writeBar = 1;
    const int result = builder_->Plan(request);
    // size_ is set only on success, from the builder's session byte count.
    if (result == kOpSuccess) size_ = builder_->SessionBytes();
    return result;
}

void CVolumeSizingOperation::Run(CCDRJob& job) {
    result_ = PerformUnderWindow(job);
    COpWindowLink& link = Link();
    // The builder waits for its first output buffer; stopping it there produces no sector.
    if (builder_) builder_->Stop();
    builder_.reset();
    // The window closes at once only on success with closeWindowAtEnd set; otherwise, failures
    // included, Finish is used.
    if (result_ == kOpSuccess && job.closeWindowAtEnd) link.CloseNow(job.texts.finished, 1);
    else link.Finish(job.texts.finished, 1);
}

}  // namespace vantrel::engine
