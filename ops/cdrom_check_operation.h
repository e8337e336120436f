// CCDROMCheck: the CD-ROM drive check. It reads every sector of every track of the disc in the
// job's CD-ROM unit at the drive's highest speed and names the write speed the read rate
// supports for copying.
//
//     job.copyCdromUnit = address;
//     CCDROMCheck check;
//     check.Run(job);
#pragma once

#include "frame/operation.h"

namespace vantrel::engine {

namespace cdrom_check_texts {
inline constexpr const char* kTitle = "Checking CD-ROM drive performance...";
inline constexpr const char* kCannotOpen = "Cannot open CD-ROM drive";
inline constexpr const char* kNotCdrom = "Unit is not a CD-ROM drive";
inline constexpr const char* kNotSupported = "Drive is not supported";
inline constexpr const char* kExamining = "Examining disc type";
inline constexpr const char* kNoDisc = "No CD-ROM disc is present";
inline constexpr const char* kReadingTrack = "Reading track";
inline constexpr const char* kSuitable = "This CD-ROM drive is suitable for";
inline constexpr const char* kUnsuitable = "This CD-ROM drive is unsuitable for CD-R writing";
// Where the design gives no text.
inline constexpr const char* kInsert1 = "Please insert a CD-ROM disc";
inline constexpr const char* kInsert2 = "into the selected drive.";
inline constexpr const char* kTocError = "Error reading the table of contents";
inline constexpr const char* kReadError = "Error reading from the CD-ROM disc";
}  // namespace cdrom_check_texts

class CCDROMCheck : public COperation {
public:
    using COperation::COperation;

protected:
    WindowSetup Window(const CCDRJob& job) const override;
    int Perform(CCDRJob& job) override;
};

}  // namespace vantrel::engine
