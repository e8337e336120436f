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
    // Options of the job that the volume builder cannot build yet.
    const char* elToritoNotBuilt = "Bootable discs (El Torito boot images) are not supported yet";
    const char* translationTablesNotBuilt = "Translation tables are not supported yet";
    const char* tradeMarkNotBuilt = "The trade-mark file is not supported yet";
    const char* sessionImportNotBuilt =
        "Importing the files of a disc's earlier sessions is not supported yet";
};

// The builder's options from the job's volume and image members.
iso::CVolumeOptions VolumeOptionsFromJob(const CCDRJob& job);

// The first option the job asks of its volume that no code builds yet, as the line the
// operations post; none when the volume can be built as asked. The sizing and image build
// operations fail with it rather than build a volume without it, and the command line refuses
// it before it starts one.
std::optional<std::string> UnbuiltVolumeOption(const CCDRJob& job);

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
