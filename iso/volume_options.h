// The options, texts and outside interfaces of one volume build: what the job hands to the
// volume builder, where the sectors go, and where its progress and messages go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "iso/date_stamp.h"
#include "iso/el_torito.h"

namespace vantrel::iso {

// The program's identification text at the head of the data-preparer identifier: a notice of
// ours, always 50 characters (space-padded).
std::string DefaultProgramIdentification();

struct CVolumeOptions {
    // Primary descriptor texts (8-bit, copied as they stand).
    std::string systemId, volumeId, volumeSetId, publisherId, preparerId, applicationId;
    std::string copyrightFile, abstractFile, bibliographicFile, applicationUseFile;
    std::string programIdentification = DefaultProgramIdentification();
    CDateStamp creation, modification, expiration, effective;
    bool sameDateForAll = false;
    CDateStamp allFilesDate;
    bool upperCaseNames = false;
    int8_t greenwichOffset = 0;

    bool rockRidge = true;
    bool rockRidgeNamesFromLong = true;
    bool relocateDeepFolders = true;
    bool upperCaseRockRidge = false;

    bool joliet = true;
    std::u16string jolietSystemId, jolietVolumeId, jolietVolumeSetId, jolietPublisherId,
        jolietPreparerId, jolietApplicationId, jolietCopyrightFile, jolietAbstractFile,
        jolietBibliographicFile;
    std::string jolietApplicationUseFile;
    bool upperCaseJoliet = false;
    bool jolietSameDateForAll = false;
    CDateStamp jolietAllFilesDate;

    int isoNameLevel = 1;
    uint8_t capacityClass = 0;     // 0 330000, 1 280000, 2 94000, 3 custom, 4 378000 sectors
    uint32_t customCapacityMB = 650;
    bool capacityCheck = false;
    bool continueOnErrors = true;
    uint8_t multisessionMode = 3;  // 1 and 2 merge the trees imported from the disc (SetImportedTrees)
    uint32_t blockSize = 2048;
    uint32_t sessionStart = 0;
    uint32_t endPadding = 32;

    CBootOptions boot;

    // Translation tables (made only with Rock Ridge) and the trade-mark file.
    bool translationTables = false;
    std::string translationTableName = "TRANS.TBL";
    bool tradeMark = false;
    std::string tradeMarkPath;
};

// Message texts of the builder; the job sets them once.
struct CVolumeTexts {
    std::string errorInitializing = "Error initializing";
    std::string initializing = "Initializing volume creation";
    std::string arranging = "Arranging directory tree";
    std::string merging = "Merging directory trees";
    std::string generatingPathTables = "Generating path tables";
    std::string writingHeaders = "Writing disc headers";
    std::string writingPathTables = "Writing path tables";
    std::string writingEndPad = "Writing end pad sectors";
    std::string writingElTorito = "Writing ElTorito files";
    std::string writingTradeMark = "Writing trade mark file";
    std::string errorOpeningDirectory = "Error opening directory:  ";
    std::string errorOpening = "Error opening:  ";
    std::string errorReading = "Error reading:  ";
    std::string fileGrew = "File grew since it was added; cut to its planned size:  ";
    std::string tooLarge = "Warning - Requested image is too large";
    std::string currentSize = "Current image size is";
    std::string sectors = "sectors";
    std::string maximumSize = "Maximum safe size is";
    std::string tooManyFolders = "Too many folders for the path tables (at most 65535):  ";
    std::string outOfSpace = "Volume exceeds the largest size a volume can describe";
    std::string tooDeep =
        "Warning - folders lie more than 8 levels deep; readers without Rock Ridge may not open "
        "them (Rock Ridge with relocation moves them up)";
};

// Where the sectors go. Pieces are handed out from the current output buffer in whole sectors.
class ISectorOutput {
public:
    virtual ~ISectorOutput() = default;
    // A writable piece at the current position: at least one sector and at most `want` bytes
    // rounded up to whole sectors; zero-filled when asked. Empty when the consumer is gone.
    virtual std::span<uint8_t> GetOutputBlock(size_t want, bool zeroFill) = 0;
    // Hands on the first `used` bytes of the last piece, zero-padded to whole sectors.
    virtual bool CommitOutput(size_t used) = 0;
};

// Progress, the status line, message lines and the abort check of the operation window.
class IBuildReport {
public:
    virtual ~IBuildReport() = default;
    virtual void StatusLine(std::string_view text) = 0;
    virtual void Message(std::string_view text, std::string_view second) = 0;
    virtual void Progress(uint64_t done, uint64_t total) = 0;
    virtual bool AbortRequested() = 0;
};

// A report that keeps nothing (sizing in tests, tools).
class CSilentReport : public IBuildReport {
public:
    void StatusLine(std::string_view) override {}
    void Message(std::string_view, std::string_view) override {}
    void Progress(uint64_t, uint64_t) override {}
    bool AbortRequested() override { return false; }
};

}  // namespace vantrel::iso
