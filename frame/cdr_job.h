// CCDRJob: the one object through which the user interface hands work to the engine. It holds
// every option of every operation, the units, the track lists, the root of the volume tree and
// the texts the operations show. Also the option record of a layout document (COptionRecord)
// with its archive form, and the two transfers that copy a record into the job.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/jukebox_client.h"
#include "devices/scsi_address.h"
#include "frame/archive.h"

namespace vantrel::platform {
class Clock;
}
namespace vantrel::iso {
class CVolumeNode;
}

namespace vantrel::engine {

using devices::CSCSIAddress;

// Records of the three track lists; defined with the writing operation.
struct CTrackDescriptor;
struct CLayoutItem;
// A track to copy into a file; defined with the track copy operation.
struct CTrackCopyEntry;

// 3 January 1970, the date that means "unset" in an option record.
inline constexpr int64_t kUnsetDate = 2 * 86400;
// 1 January 2037, the record date when the clock cannot be read.
inline constexpr int64_t kClocklessRecordDate = 2114380800;

// One boot image of a bootable data CD.
struct BootEntry {
    int32_t value = 0;
    std::string path;
    int32_t state1 = 0;
    int32_t state2 = 0;
    bool operator==(const BootEntry&) const = default;
};

// Flag bits of COptionRecord::optionFlags.
enum OptionFlag : uint32_t {
    kOptVolumeLabel = 1u << 0,
    kOptContinueOnReadErrors = 1u << 1,
    kOptEject = 1u << 2,
    kOptPlaySounds = 1u << 3,
    kOptUpperCaseNames = 1u << 6,
    kOptSameDateAllFiles = 1u << 7,
    kOptJoliet = 1u << 8,
    kOptUpperCaseJoliet = 1u << 11,
    kOptSameDateAllJoliet = 1u << 12,
    kOptRockRidge = 1u << 13,
    kOptRockRidgeLongNames = 1u << 14,
    kOptRelocateDeepFolders = 1u << 15,
    kOptRockRidgeExtra = 1u << 16,
    kOptTranslationTables = 1u << 17,
    kOptUpperCaseRockRidge = 1u << 18,
};

// The persistent options of a layout document.
struct COptionRecord {
    uint32_t optionFlags = 0xE10F;
    int32_t writeSpeedChoice = 1;
    int32_t extraValue1 = 0;
    int32_t finalizeType = 2;
    int32_t tocType = 0;
    int32_t discFormat = 0;
    int32_t multisessionMode = 1;
    int32_t copies = 1;
    int32_t runtimeValues[2] = {-1, -1};  // not stored
    int32_t isoNameLevel = 0;
    int32_t simulate = 1;
    int32_t realAfterSimulation = 0;
    int32_t slowerAfterFailure = 0;
    int32_t extraValue2 = 0;
    int32_t extraValue3 = 0;
    std::string imageFilePath = "C:\\Temp\\Vantrel_Imagefile.iso";
    int32_t extraValue4 = 0;
    int64_t recordDate = kClocklessRecordDate;
    std::array<std::string, 10> volumeTexts;
    std::array<int64_t, 5> volumeDates = {0, kUnsetDate, kUnsetDate, kUnsetDate, 0};
    std::array<std::string, 10> jolietTexts;
    int64_t jolietAllFilesDate = 0;
    std::string translationTableName;
    uint8_t tradeMarkOn = 0;
    std::string tradeMarkPath;
    uint8_t elToritoOn = 0;
    uint8_t bootPlatform = 0;
    std::vector<BootEntry> bootEntries;
    int32_t extraValue5 = 0;
    std::array<std::string, 4> extraTexts;
    // Read every written disc back and compare it with what was sent: 1 yes, 0 no. A choice
    // of the write options page, not stored in the project file (its layout has no field for
    // it).
    int32_t verifyAfterWriting = 0;

    // The record of a new layout: dates from the clock, the default volume identifier.
    static COptionRecord New(platform::Clock& clock);
    void Serialize(CArchiveWriter& out) const;
    // Reads the sequence Serialize writes; false (with the reader's error) on short data.
    bool Load(CArchiveReader& in);
};

// "Vantrel_%3.3s%s_%s" from the month, day and two-digit year of the local date, or "Vantrel".
std::string DefaultVolumeIdentifier(std::optional<int64_t> now_seconds);

// The texts every operation shares.
struct GeneralTexts {
    const char* finished = "Finished.";
    const char* successful = "Operation was successful.";
    const char* notSuccessful = "Error - operation was not successful.";
    const char* initializing = "Initializing";
    const char* aborted = "Operation aborted by user";
    const char* outOfMemory = "Out of memory";
    const char* of = "of";
    const char* errorOpeningAudioSource = "Error opening audio source";
    const char* errorReadingAudioSource = "Error reading from audio source";
    const char* errorOpeningAudioDestination = "Error opening audio destination:  ";
    const char* errorWritingAudio = "Error writing to audio source";
    const char* creatingImageFile = "Creating CD image file...";
    // the SCSI error line
    const char* scsiError = "SCSI error";
    const char* cmd = "Cmd";
    const char* code = "Code";
    const char* qualifier = "Qualifier";
    // the disc wait
    const char* insertDiscCaption = "Insert disc";
    const char* ok = "Ok";
    const char* abort = "Abort";
};

// Texts of image building and volume options.
struct ImageTexts {
    const char* destinationImageFile = "Destination image file:";
    const char* destinationHardDrive = "Destination hard drive:";
    const char* multisessionModes[4] = {"Ignore existing sessions on the disc, if any",
                                        "Replace any duplicate entries on the disc",
                                        "Keep any duplicate entires on the disc",
                                        "Do not consider multisession issues"};
};

class CCDRJob {
public:
    CCDRJob();
    virtual ~CCDRJob();
    CCDRJob(const CCDRJob&) = delete;
    CCDRJob& operator=(const CCDRJob&) = delete;

    // Copies the write options of a record (every write dialog runs it).
    void TransferWriteOptions(const COptionRecord& record);
    // Copies the volume options of a record (data CD and image dialogs). The boot image list is
    // replaced, not accumulated. convert_tree turns the layout's entries into the volume tree.
    void TransferVolumeOptions(const COptionRecord& record,
                               const std::function<void(CCDRJob&)>& convert_tree = {});
    // Speed choices: 0 to 5 are the design's 0 (maximum), 1, 2, 4, 6 and 8; the speeds of
    // today's drives, up to 52x for writing and 72x for reading, are the choices 100 + N for N
    // of kTodaySpeedFactors (stored files keep their meaning: any other choice is 0).
    static constexpr int kTodaySpeedFactors[] = {10, 12, 16, 20, 24, 32, 40, 48, 52, 56, 64, 72};
    static constexpr int32_t kTodaySpeedChoiceBase = 100;
    static constexpr int kFastestWriteSpeed = 52;
    // Write speed factor of a record's speed choice (0 for a choice that is none).
    static int WriteSpeedOfChoice(int32_t choice);
    // Read speed factor of a speed choice (0 for a choice that is none).
    static int ReadSpeedOfChoice(int32_t choice);
    // The choice of a speed factor, or -1 when no choice has it.
    static int32_t SpeedChoiceOf(int factor);

    // 1. Volume tree and ISO 9660 options
    std::shared_ptr<iso::CVolumeNode> volumeRoot;  // none: an empty folder
    int32_t folderCounts[2] = {0, 0};
    uint8_t isoNameLevel = 1;
    std::string volumeId, systemId;                                       // 32 characters each
    std::string volumeSetId, publisherId, preparerId, applicationId;      // 128 each
    std::string copyrightFile, abstractFile, bibliographicFile;
    std::optional<int64_t> creationDate, modificationDate, expirationDate, effectiveDate;
    std::string applicationUseFile;                                        // 520 characters
    uint8_t sameDateAllFiles = 0;
    int64_t allFilesDate = 0;
    uint8_t sameDateAllJoliet = 0;
    int64_t allJolietDate = 0;
    uint8_t upperCaseNames = 0;
    int32_t greenwichOffset = 0;  // 15-minute units, set at each transfer
    uint8_t rockRidge = 0, rockRidgeLongNames = 0, relocateDeepFolders = 0, rockRidgeExtra = 0,
            translationTables = 0;
    std::string translationTableName = "TRANS.TBL";
    uint8_t translationTableNameLength = 9;
    uint8_t upperCaseRockRidge = 0;
    uint8_t joliet = 1;
    std::u16string jolietVolumeId, jolietSystemId;                         // 16 each
    std::u16string jolietVolumeSetId, jolietPublisherId, jolietPreparerId, jolietApplicationId;  // 64
    std::u16string jolietCopyrightFile, jolietAbstractFile, jolietBibliographicFile;            // 18
    std::u16string jolietApplicationUseFile;
    uint8_t upperCaseJoliet = 0;
    uint8_t tradeMark = 0;
    std::string tradeMarkPath;
    uint8_t elTorito = 0;
    uint8_t bootPlatform = 0;
    std::vector<BootEntry> bootImages;

    // 2. Image and volume options
    uint8_t imageToNamedFile = 1;
    uint8_t capacityClass = 0;
    int32_t customCapacity = 650;  // megabytes
    uint8_t capacityCheck = 0;
    uint8_t continueOnErrors = 1;
    uint8_t writeAfterBuild = 0;
    uint8_t multisessionMode = 0;
    uint8_t askOnMultisessionError = 1;
    int32_t logicalBlockSize = 2048;
    int32_t secondBlockSize = 2048;
    int32_t sessionStart = 0;
    int32_t endPadding = 32;
    CSCSIAddress hardDriveUnit;
    std::string imageFilePath;

    // 3. Texts of image building
    ImageTexts imageTexts;

    // 4. Write options and track lists
    std::vector<std::shared_ptr<CTrackDescriptor>> taoTracks;
    std::vector<std::shared_ptr<CTrackDescriptor>> daoTracks;
    std::vector<std::shared_ptr<CLayoutItem>> layoutItems;
    int32_t taoCount = 0, daoCount = 0, layoutCount = 0;
    uint8_t copyPrepared = 0;
    uint8_t playSounds = 0;
    uint8_t continueAfterReadErrors = 0;
    uint8_t simulate = 0;
    uint8_t realAfterSimulation = 0;
    uint8_t slowerAfterFailure = 0;
    uint8_t ejectAfterWriting = 0;
    uint8_t verifyAfterWriting = 0;  // read each written disc back and compare it with what was sent
    int32_t writeSpeed = 0;
    uint8_t discAtOnce = 0;
    int32_t finalizeType = 0;
    int32_t tocType = 0;
    uint8_t copies = 1;
    uint8_t customBuffering = 0;
    int32_t startThreshold = 100;
    int32_t bufferSizeCode = 2;
    int32_t bufferCount = 10;
    int32_t catalogValues[3] = {0, 0, 0};
    uint8_t useJukebox = 0;
    CSCSIAddress writerUnit;
    std::shared_ptr<devices::CJukeboxClient> jukeboxClient;
    CSCSIAddress jukeboxUnit;

    // 6.
    uint8_t optionsTransferred = 0;

    // 7.
    CSCSIAddress copyCdromUnit;
    uint8_t systemCheckFlag = 0;
    std::string checkHardDrivePath;  // the folder the hard drive check writes its test files in
    CSCSIAddress eraseUnit;
    uint8_t eraseFlag = 0;
    int32_t eraseType = 0;  // 0 entire disc, 1 entire disc quickly, 2 last session, 3 last track
    CSCSIAddress trackCopyCdromUnit;
    int32_t trackCopyReadSpeed = 0;  // copy-dialog choice: 0 maximum, 1 1x, 2 2x, 3 4x, 4 6x, 5 8x, ...
    std::vector<std::shared_ptr<CTrackCopyEntry>> trackCopyEntries;
    uint8_t closeWindowAtEnd = 0;
    GeneralTexts texts;
    uint8_t finalFlag = 0;
};

}  // namespace vantrel::engine
