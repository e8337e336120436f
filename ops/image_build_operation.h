// CImageBuildOperation: builds the ISO 9660 volume of a data layout into an image file. The
// volume builder produces the sectors on its worker thread; this operation is the consumer that
// keeps its buffers in flight and writes what comes back to the file in large writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ops/volume_sizing_operation.h"

namespace vantrel::engine {

class CImageBuildOperation : public COperation {
public:
    // Each run builds from a copy of `tree`, which must outlive the operation.
    explicit CImageBuildOperation(const iso::CVolumeTree& tree, OpWindowFactory window_factory = nullptr);
    // The one run builds from `tree` itself: no second copy of a large tree is held. A second
    // run fails.
    explicit CImageBuildOperation(std::unique_ptr<iso::CVolumeTree> tree,
                                  OpWindowFactory window_factory = nullptr);
    ~CImageBuildOperation() override;

    void Run(CCDRJob& job) override;
    // 0 built, 3 aborted, anything else failed; -1 before Run.
    int Result() const { return result_; }
    // 1 from construction until a build has succeeded.
    bool Failed() const { return failed_; }
    uint64_t ImageSize() const { return imageSize_; }
    // The build went through but wrote zeros for files it could not read; the image is kept.
    bool FilledFiles() const { return filledFiles_; }

    // Output buffers kept in flight (each a whole number of sectors).
    void SetBuffers(int count, size_t bytes) {
        bufferCount_ = count;
        bufferBytes_ = bytes;
    }

protected:
    WindowSetup Window(const CCDRJob& job) const override;
    int Perform(CCDRJob& job) override;

private:
    int BuildInto(CCDRJob& job, int fd, iso::CVolumeBuilder& builder);

    const iso::CVolumeTree* tree_ = nullptr;
    std::unique_ptr<iso::CVolumeTree> ownTree_;
    VolumeOperationTexts texts_;
    int result_ = kOpNotRun;
    bool failed_ = true;
    bool filledFiles_ = false;
    uint64_t imageSize_ = 0;
    // Enough to keep the file writes large and the builder busy; more only adds to the peak.
    int bufferCount_ = 4;
    size_t bufferBytes_ = 512u << 10;
};

}  // namespace vantrel::engine
