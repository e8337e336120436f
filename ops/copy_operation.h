// Copying a disc: CCopyOperation writes the tracks of a source disc (read directly, or first
// buffered into temporary track files) or of a CD image file onto CD-R discs, and
// CImageCreateOperation buffers a disc into the track files of a CD image file without writing.
// CDiscReader opens a source disc, checks its table of contents and builds the job's track
// lists from it.
//
//     CCopySource source;                    // one record per source
//     source.sourceUnit = reader_address;
//     source.copies = 2;
//     source.buffer = true;                  // buffered through temporary track files
//     source.imagePath = "/tmp/copy.CDI";    // the base name of those files
//     CCopyOperation op;
//     op.AddSource(source);
//     op.Run(job);                           // job: writer unit and write options
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devices/scsi_address.h"
#include "layout/cd_image_file.h"
#include "ops/write_operation.h"

namespace vantrel::devices {
class CCDROMUnit;
}

namespace vantrel::engine {

namespace copy_texts {
inline constexpr const char* kSameUnit = "Source and destination cannot be the same unit";
inline constexpr const char* kSpeedCaption = "Drive speeds";
inline constexpr const char* kSpeedLine1 =
    "It appears that the requested read speed is\nslower than the requested write speed.\nThis may result in a buffer-underrun.";
inline constexpr const char* kSpeedLine2 = "Would you like to write the disc anyway?";
inline constexpr const char* kWriteDisc = "Write disc";
inline constexpr const char* kAbort = "Abort";
inline constexpr const char* kAbortedByUser = "Operation aborted by user";
inline constexpr const char* kOutOfMemory = "Out of memory";
inline constexpr const char* kNotCdrom = "Unit is not a CD-ROM drive";
inline constexpr const char* kNotSupported = "Drive is not supported";
inline constexpr const char* kExamining = "Examining CD-ROM disc type";
inline constexpr const char* kNoDisc = "No disc is present";
inline constexpr const char* kReadingToc = "Reading table-of-contents";
inline constexpr const char* kUnexpected = "The drive has reported back an unexpected";
inline constexpr const char* kUnexpectedToc = "table-of-contents value.";
inline constexpr const char* kUnexpectedLength = "length value for one of the tracks.";
inline constexpr const char* kUnexpectedStart = "starting position for one of the tracks.";
inline constexpr const char* kContact = "Contact Kestrane for assistance.";
inline constexpr const char* kTocError = "Error reading TOC from disc";
inline constexpr const char* kEmpty = "Source disc is empty";
inline constexpr const char* kMultiCaption = "Multisession disc";
inline constexpr const char* kMultiLine1 = "A multisession disc was detected.  Vantrel may not be";
inline constexpr const char* kMultiLine2 =
    "able to fully reproduce this disc in Disc-At-Once mode.\n\nWould you like to continue with the copy?";
inline constexpr const char* kCopy = "Copy";
inline constexpr const char* kSpeedNotSupported = "Read speed not supported by drive";
inline constexpr const char* kSpeedError = "Error setting read speed";
inline constexpr const char* kBufferingTrack = "Buffering track";
inline constexpr const char* kCopyingTrack = "Copying track ";
inline constexpr const char* kRemovingTrack = "Removing temporary track";
inline constexpr const char* kImageTitle = "Creating CD image file...";
inline constexpr const char* kImageWriteError = "Error writing the CD image file '%s'.";
inline constexpr const char* kCatalogueNotKept =
    "A CD image file has no catalogue number (MCN): a disc written from it has none";
}  // namespace copy_texts

inline constexpr int kCopySourceDisc = 0;
inline constexpr int kCopySourceJukebox = 1;
inline constexpr int kCopySourceImage = 2;
inline constexpr int kImageCreateWindowKind = 12;

// One source of a copy job.
struct CCopySource {
    int copies = 1;
    int readSpeed = 0;  // factor; 0 is as fast as possible
    int sourceKind = kCopySourceDisc;
    devices::CSCSIAddress sourceUnit;
    // A buffered copy's image (the base name of its track files), or the image file read.
    std::filesystem::path imagePath;
    std::string author, description;
    bool buffer = false;     // read every track into its temporary track file first
    bool keepImage = false;  // the track files stay, described by a CD image file
    bool buffered = false;   // set once every track has been buffered
    bool catalogueLeftOut = false;  // the disc's catalogue number is not in the kept image
    // Image sources: the loaded description; buffered sources: the description to save.
    std::shared_ptr<layout::CDiscImage> image;
};

// One open source disc.
class CDiscReader {
public:
    ~CDiscReader();
    // Opens the disc of `source`, checks it and fills the job's track lists; buffers the
    // tracks when the source asks for it. 0 on success; the result numbers of the checks
    // otherwise, with their status lines posted.
    int Open(CCDRJob& job, COpWindowLink& link, int row, CCopySource& source, bool dao, bool create_image);
    void Close();
    // Deletes the track files buffered so far (the kept ones only when `even_kept`).
    void RemoveTemporaryTracks(bool even_kept);
    // Sectors read as zeros after read errors since the last call.
    int64_t TakeSkippedSectors() { return skipped_->exchange(0); }

private:
    int Fail(COpWindowLink& link, int result, const char* line);
    int FailUnexpected(COpWindowLink& link, const char* detail);

    std::unique_ptr<devices::CCDROMUnit> unit_;
    COpWindowLink* link_ = nullptr;
    int row_ = 0;
    bool keep_ = false;
    std::vector<std::filesystem::path> buffered_;
    // Counted by the track sources, on their workers too.
    std::shared_ptr<std::atomic<int64_t>> skipped_ = std::make_shared<std::atomic<int64_t>>(0);
};

class CCopyOperation : public CWriteOperation {
public:
    explicit CCopyOperation(std::shared_ptr<CWriteRecorder> recorder = nullptr, OpWindowFactory window_factory = nullptr);
    ~CCopyOperation() override;

    void AddSource(const CCopySource& source) { sources_.push_back(source); }
    const std::vector<CCopySource>& Sources() const { return sources_; }

    // Writes the CD image file of a buffered source whose image is kept; false (after message
    // 3514 on the window) when it cannot be written.
    static bool SaveImage(const CCopySource& source, std::string& error);

protected:
    void Prepare(int& track_count, int& flag) override;
    int BeginCopy(int& proceed) override;
    int EndCopy() override;
    void Finish() override;

    int PrepareSource();
    virtual bool CreatesImage() const { return false; }

    std::vector<CCopySource> sources_;
    size_t current_ = 0;
    int written_from_current_ = 0;
    std::unique_ptr<CDiscReader> reader_;
};

// Procedure 3: the disc goes into the track files of a CD image file; nothing is written.
class CImageCreateOperation : public CCopyOperation {
public:
    using CCopyOperation::CCopyOperation;

protected:
    void Prepare(int& track_count, int& flag) override;
    int CheckDrive() override { return 1; }
    int WriteOnce() override { return kOpSuccess; }
    bool CreateWindow(const char* copies_label, const char* directory_label) override;
    void SetupRows() override;
    bool CreatesImage() const override { return true; }
    int WaitForBlankDisc() override { return kOpSuccess; }
};

}  // namespace vantrel::engine
