// CDriveCheck: the hard drive check. It writes 750 test files of known sizes into the folder
// "SystemCheck_Test" of the chosen folder, reads them back with their pages dropped from the
// system's cache (so the disk is measured, not memory), removes them, and names the highest
// write speed the read-back rate supports.
//
//     job.checkHardDrivePath = "/home/me";
//     CDriveCheck check;
//     check.Run(job);
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "frame/operation.h"

namespace vantrel::engine {

namespace drive_check_texts {
inline constexpr const char* kTitle = "Checking hard drive performance...";
inline constexpr const char* kTestDirectory = "SystemCheck_Test";
inline constexpr const char* kCaption = "Insufficient hard drive space...";
inline constexpr const char* kRequire =
    "This test will require %ldMB of free space.  The specified hard drive only has %ldMB of space.";
inline constexpr const char* kRecommend =
    "It is recommended that you restart the test using a different hard drive that has sufficient space.";
inline constexpr const char* kInsufficient = "Insufficient space on specified hard drive.";
inline constexpr const char* kCreating = "Creating test files";
inline constexpr const char* kChecking = "Checking test files";
inline constexpr const char* kRemoving = "Removing test files";
inline constexpr const char* kErrorCreatingDirectory = "Error creating test directory";
inline constexpr const char* kErrorEnteringDirectory = "Error entering test directory";
inline constexpr const char* kErrorCreatingFile = "Error creating test file";
inline constexpr const char* kErrorReadingFile = "Error reading test file";
inline constexpr const char* kErrorRemovingFile = "Error removing test file";
inline constexpr const char* kErrorRemovingDirectory = "Error removing test directory";
inline constexpr const char* kSuitable = "This hard drive is suitable for";
inline constexpr const char* kUnsuitable = "This hard drive is unsuitable for CD-R writing";
// Where the design gives no text.
inline constexpr const char* kLeftOverRemoved = "Removed the test files an earlier check left behind";
inline constexpr const char* kLeftOverForeign =
    "The folder SystemCheck_Test holds files this check did not make: move them and check again";
}  // namespace drive_check_texts

class CDriveCheck : public COperation {
public:
    static constexpr int kFolders = 5;
    static constexpr int kFilesPerFolder = 150;
    static constexpr int kFiles = kFolders * kFilesPerFolder;
    using FileSizes = std::array<int64_t, kFiles>;

    explicit CDriveCheck(OpWindowFactory window_factory = nullptr);
    ~CDriveCheck() override;

    // The next 750 sizes of the process's run-time pseudo-random sequence (seed 1 at start,
    // never reseeded by the check, so each run draws new sizes).
    static FileSizes DrawFileSizes();
    // Restarts the sequence at seed 1 (tests).
    static void ResetRandom();
    // Where the free space of a folder comes from (tests replace it); none when unknown.
    using FreeSpaceProbe = std::function<std::optional<uint64_t>(const std::string& folder)>;
    void SetFreeSpaceProbe(FreeSpaceProbe probe) { free_space_ = std::move(probe); }

protected:
    WindowSetup Window(const CCDRJob& job) const override;
    int Perform(CCDRJob& job) override;

private:
    int CreateFiles(const CCDRJob& job);
    int ReadFiles(const CCDRJob& job);
    bool RemoveFiles();
    std::string FolderPath(int folder) const;
    std::string FilePath(int file) const;
    void Advance();

    FreeSpaceProbe free_space_;
    std::string test_directory_;
    FileSizes sizes_{};
    std::array<bool, kFiles> created_{};
    std::array<bool, kFolders> folder_created_{};
    int64_t bytes_read_ = 0;
    int64_t progress_ = 0;
    std::chrono::steady_clock::time_point start_{}, end_{};
};

}  // namespace vantrel::engine
