// CVolumeSizingOperation: learns the size of a data volume by running the volume builder's plan
// pass alone (a Disc-At-Once data write must tell the drive the layout before it starts). Also
// the mapping of the job's volume options onto the builder's, shared with the image build.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frame/operation.h"
#include "iso/volume_builder.h"

namespace vantrel::engine {

// Texts of the sizing and image build operations.
struct VolumeOperationTexts {
    const char* sizingTitle = "Sizing image...";
    const char* buildTitle = "Building CD-ROM image...";
    const char* progress = "Progress:";
    const char* directory = "Directory:";
    const char* errorOpeningDestination = "Error opening destination:  ";
    const char* errorWritingDestination = "Error writing to destination.";
    const char* filledFiles = "Files written with zeros because they could not be read:  ";
    const char* filledFile = "    filled with zeros:  ";
    const char* hardDriveDestination = "Building an image onto a SCSI hard drive unit is not available";
    // An image file is built on the hard drive, where there is no disc to import from.
    const char* imageHasNoDiscToImport = "An image file has no disc to import earlier sessions from.";
};

// The builder's options from the job's volume and image members.
iso::CVolumeOptions VolumeOptionsFromJob(const CCDRJob& job);


class CVolumeSizingOperation : public COperation {
public:
    // `tree` is the layout converted for this run; the builder works on its own copy, so a
    // sizing run and the write after it see the same tree.
    explicit CVolumeSizingOperation(const iso::CVolumeTree& tree, OpWindowFactory window_factory = nullptr);
    ~CVolumeSizingOperation() override;

    void Run(CCDRJob& job) override;
    // 0 planned, 3 aborted, anything else failed; -1 before Run.
    int Result() const { return result_; }
    // The volume's size in bytes (session sectors × block size) after a successful run.
    uint64_t VolumeSize() const { return size_; }

protected:
    WindowSetup Window(const CCDRJob& job) const override;
    int Perform(CCDRJob& job) override;

private:
    const iso::CVolumeTree& tree_;
    std::unique_ptr<iso::CVolumeBuilder> builder_;
    VolumeOperationTexts texts_;
    int result_ = kOpNotRun;
    uint64_t size_ = 0;
};

}  // namespace vantrel::engine
