// The image build operation: the volume builder as producer, the image file as consumer.
#include "ops/image_build_operation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/output_files.h"

namespace vantrel::engine {

namespace {
const char* const kTreeUsedUp = "This build's volume tree was used by an earlier run; make a new build";

bool WriteAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

CImageBuildOperation::CImageBuildOperation(const iso::CVolumeTree& tree, OpWindowFactory window_factory)
    : COperation(std::move(window_factory)), tree_(&tree) {}

CImageBuildOperation::CImageBuildOperation(std::unique_ptr<iso::CVolumeTree> tree,
                                           OpWindowFactory window_factory)
    : COperation(std::move(window_factory)), ownTree_(std::move(tree)) {}

CImageBuildOperation::~CImageBuildOperation() = default;

COperation::WindowSetup CImageBuildOperation::Window(const CCDRJob&) const {
    WindowSetup setup;
    setup.kind = kKindImageFile;
    setup.title = texts_.buildTitle;
    setup.bars[0] = texts_.progress;
    setup.lines[0] = texts_.directory;
    setup.operationLine = 1;
    return setup;
}

int CImageBuildOperation::BuildInto(CCDRJob& job, int fd, iso::CVolumeBuilder& builder) {
    if (!builder.Start(&Link(), job.texts.aborted, job.texts.outOfMemory, 1, 1)) return kOpFailure;
    iso::CVolumeBuilder::StartRequest request;
    request.writeBar = 1;
    const int planned = builder.Plan(request);
    if (planned != kOpSuccess) return planned;

    const size_t sector = VolumeOptionsFromJob(job).blockSize;
    const size_t bytes = std::max(sector, bufferBytes_ / sector * sector);
    CWorker& worker = builder.Worker();
    for (int i = 0; i < std::max(1, bufferCount_); ++i) {
        WorkerMessagePtr buffer = CWorkerMessage::Create(kCodeNormal, bytes);
        if (!buffer || buffer->Capacity() < bytes) {
            if (i == 0) {
                Link().Status(job.texts.outOfMemory);
                return kOpFailure;
            }
            break;
        }
        worker.Send(std::move(buffer));
    }
    uint64_t written = 0;
    for (;;) {
        WorkerMessagePtr m = worker.WaitReplyOrAbort();
        if (!m || m->endNotice) return kOpFailure;  // the builder ended (its message is posted)
        if (m->result == kResultAborted) return kOpAborted;
        if (m->result != kResultOk && m->result != kResultEnd) return kOpFailure;
        if (m->dataLength > 0) {
            if (!WriteAll(fd, m->Payload(), static_cast<size_t>(m->dataLength))) {
                Link().Status(texts_.errorWritingDestination);
                return kOpFailure;
            }
            written += static_cast<uint64_t>(m->dataLength);
        }
        if (m->result == kResultEnd) break;
        m->Reset();
        worker.Send(std::move(m));
    }
    // Every planned sector and nothing else must be in the file.
    if (written != builder.SessionBytes()) return kOpFailure;
    imageSize_ = written;
    // Sources that could not be read were skipped over as asked, but an image with zeros in
    // place of file data is no copy of the layout: the verdict names them and fails.
    const auto& filled = builder.FilledFiles();
    if (!filled.empty()) {
        Link().Status(texts_.filledFiles, std::to_string(filled.size()));
        for (const std::string& path : filled) Link().Status(texts_.filledFile, path);
        filledFiles_ = true;
        return kOpFailure;
    }
    return kOpSuccess;
}

int CImageBuildOperation::Perform(CCDRJob& job) {
    // Refused before the destination is opened, so a file already there stays as it was: an
    // image file has no disc to import from.
    if (job.multisessionMode == 1 || job.multisessionMode == 2) {
        Link().Status(texts_.imageHasNoDiscToImport);
        return kOpFailure;
    }
    if (!job.imageToNamedFile) {
        Link().Status(texts_.hardDriveDestination);
        return kOpFailure;
    }
    if (tree_ == nullptr && ownTree_ == nullptr) {
        Link().Status(kTreeUsedUp);
        return kOpFailure;
    }
    const std::string& path = job.imageFilePath;
    // The image is written beside its destination and put in place at the end: a failed or
    // aborted build leaves no partial image and the file already there keeps its bytes; a
    // symlink is not followed; a device or pipe named as the destination is written directly.
    platform::OutputFiles outputs;
    std::string why;
    const auto target = outputs.Add(path, {}, why);
    const int fd = target ? ::open(target->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (fd < 0) {
        Link().Status(texts_.errorOpeningDestination, target ? path + ": " + std::strerror(errno) : why);
        return kOpFailure;
    }
    int result = kOpFailure;
    {
        // A tree handed over is built in place and is gone afterwards.
        auto builder = tree_ != nullptr
                           ? std::make_unique<iso::CVolumeBuilder>(VolumeOptionsFromJob(job), *tree_)
                           : std::make_unique<iso::CVolumeBuilder>(VolumeOptionsFromJob(job), std::move(ownTree_));
        result = BuildInto(job, fd, *builder);
        builder->Stop();
    }
    if (::close(fd) != 0 && result == kOpSuccess) {
        Link().Status(texts_.errorWritingDestination);
        result = kOpFailure;
    }
    // An image that was not completed is of no use to anybody; do not leave it looking whole.
    // One whose unreadable files were filled with zeros is complete and goes in place, failed.
    if (result == kOpSuccess) failed_ = false;
    if ((result == kOpSuccess || filledFiles_) && !outputs.Commit(why)) {
        Link().Status(why);
        result = kOpFailure;
        failed_ = true;
    }
    return result;
}

void CImageBuildOperation::Run(CCDRJob& job) {
    result_ = PerformUnderWindow(job);
    COpWindowLink& link = Link();
    if ((failed_ || !job.writeAfterBuild) && !job.closeWindowAtEnd) link.Finish(job.texts.finished, 1);
    else link.CloseNow(job.texts.finished, 1);
}

}  // namespace vantrel::engine
