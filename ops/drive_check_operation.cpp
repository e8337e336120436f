// The hard drive check.
#include "ops/drive_check_operation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "ops/system_check_rates.h"
#include "ops/write_operation.h"
#include "platform/clock.h"

namespace vantrel::engine {

namespace fs = std::filesystem;
namespace texts = drive_check_texts;

namespace {

constexpr int kBar1 = 1, kLine1 = 1, kLine2 = 2;
// Each file moves the bar three times, once when created, once when read back and once when
// removed, so the 750 files make a total of 2250 steps.
constexpr int64_t kProgressTotal = int64_t{CDriveCheck::kFiles} * 3;
constexpr size_t kChunk = 102400;

// The classic run-time library generator: state × 214013 + 2531011, 15 bits out.
std::atomic<uint32_t> g_random_state{1};

// The compare-exchange loop retries until no other caller has moved the state in between, so each
// call advances the shared sequence exactly once. The result is bits 16 to 30 of the new state, a
// value from 0 to 32767.
int NextRandom() {
    uint32_t state = g_random_state.load();
    uint32_t next = 0;
    do {
        next = state * 214013u + 2531011u;
    } while (!g_random_state.compare_exchange_weak(state, next));
    return static_cast<int>((next >> 16) & 0x7FFF);
}

// The space an unprivileged process may use: available blocks times the fragment size. A failed
// statvfs gives no value, and the caller then treats the free space as zero.
std::optional<uint64_t> StatvfsFreeSpace(const std::string& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

// Accepts exactly eight decimal digits, the form FilePath gives every test file.
bool IsTestFileName(const std::string& name) {
    if (name.size() != 8) return false;
    for (const char c : name)
        if (c < '0' || c > '9') return false;
    return true;
}

// A test folder left by an earlier check is removed when it holds nothing but the check's
// own folders and files; false when it holds anything else (nothing is removed then).
bool RemoveLeftOver(const fs::path& folder) {
    // Paths are only collected during the scan and removed after it, so a foreign entry found
    // anywhere leaves the whole folder untouched.
    std::error_code ec;
    std::vector<fs::path> files, folders;
    for (const auto& sub : fs::directory_iterator(folder, ec)) {
        const std::string name = sub.path().filename().string();
        // Symbolic links are never counted as the check's own, so removal cannot follow one out of
        // the test folder.
        bool ours = sub.is_directory(ec) && !sub.is_symlink(ec) && name.rfind("Subdirectory_", 0) == 0;
        if (ours) {
            for (const auto& f : fs::directory_iterator(sub.path(), ec)) {
                if (!f.is_regular_file(ec) || f.is_symlink(ec) || !IsTestFileName(f.path().filename().string())) return false;
                files.push_back(f.path());
            }
            folders.push_back(sub.path());
        } else {
            return false;
        }
    }
    // An error from any iteration or type query means the contents are not fully known, so nothing
    // is removed.
    if (ec) return false;
    for (const auto& f : files) fs::remove(f, ec);
    for (const auto& f : folders) fs::remove(f, ec);
    // The folders go after their files and the test folder goes last, since a directory is removed
    // only once it is empty.
    return fs::remove(folder, ec) && !ec;
}

}  // namespace

// By default the free space comes from statvfs; SetFreeSpaceProbe can replace it.
CDriveCheck::CDriveCheck(OpWindowFactory window_factory)
    : COperation(std::move(window_factory)), free_space_(StatvfsFreeSpace) {}
CDriveCheck::~CDriveCheck() = default;

CDriveCheck::FileSizes CDriveCheck::DrawFileSizes() {
    FileSizes sizes{};
    for (int i = 0; i < kFiles; ++i) {
        const int r = NextRandom();
        // The size band depends on the file's position within its folder. For example, file 151
        // gives 151 % 150 = 1 and 1 % 3 = 1, so its size is r % 133120 + 20480.
        switch ((i % kFilesPerFolder) % 3) {
            case 0: sizes[i] = r % 20480; break;
            case 1: sizes[i] = r % 133120 + 20480; break;
            default: sizes[i] = r % 1943552 + 153600; break;
        }
    }
    return sizes;
}

void CDriveCheck::ResetRandom() { g_random_state.store(1); }

COperation::WindowSetup CDriveCheck::Window(const CCDRJob&) const {
    WindowSetup setup;
    setup.kind = kKindHardDriveCheck;
    setup.title = texts::kTitle;
    setup.bars[0] = system_check_texts::kProgress;
    setup.lines[0] = system_check_texts::kTransferRate;
    setup.lines[1] = system_check_texts::kOperation;
    setup.operationLine = kLine2;
    return setup;
}

std::string CDriveCheck::FolderPath(int folder) const {
    char name[32];
    // For example, folder 3 is named "Subdirectory_3".
    std::snprintf(name, sizeof name, "Subdirectory_%ld", static_cast<long>(folder));
    return (fs::path(test_directory_) / name).string();
}

std::string CDriveCheck::FilePath(int file) const {
    char name[32];
    // Eight digits with leading zeros ("%08.8ld"; the precision alone pads them).
    std::snprintf(name, sizeof name, "%.8ld", static_cast<long>(file % kFilesPerFolder));
    // For example, file 451 goes in folder 451 / 150 = 3 under the name "00000001".
    return (fs::path(FolderPath(file / kFilesPerFolder)) / name).string();
}

void CDriveCheck::Advance() { Link().Progress(++progress_, kProgressTotal, kBar1); }

int CDriveCheck::Perform(CCDRJob& job) {
    COpWindowLink& link = Link();
    // Every counter and flag is reset, so a second Run starts clean and removes only what that run
    // created.
    progress_ = 0;
    bytes_read_ = 0;
    created_.fill(false);
    folder_created_.fill(false);
    link.Progress(0, kProgressTotal, kBar1);

    sizes_ = DrawFileSizes();
    int64_t total = 0;
    for (const int64_t s : sizes_) total += s;
    // The sizes plus a tenth as headroom. With 100 MB of files, 110 MB are required; the message
    // shows both figures in whole MB through the shift by 20.
    const int64_t required = total + total / 10;
    // An empty path means the current directory.
    const std::string root = job.checkHardDrivePath.empty() ? "." : job.checkHardDrivePath;
    const uint64_t free_space = free_space_ ? free_space_(root).value_or(0) : 0;
    if (free_space < static_cast<uint64_t>(required)) {
        Clock().SleepFor(std::chrono::seconds(2));
        char line1[200];
        std::snprintf(line1, sizeof line1, texts::kRequire, static_cast<long>(required >> 20),
                      static_cast<long>(free_space >> 20));
        CMessageDialog(kIconWarning).Ask(job.texts.ok, "", texts::kCaption, line1, texts::kRecommend);
        link.Status(texts::kInsufficient);
        return kOpFailure;
    }

    test_directory_ = (fs::path(root) / texts::kTestDirectory).string();
    std::error_code ec;
    // symlink_status keeps a link with the test folder's name from being followed. Anything but a
    // directory of the check's own leftovers stops the check.
    if (fs::exists(fs::symlink_status(test_directory_, ec))) {
        if (!fs::is_directory(fs::symlink_status(test_directory_, ec)) || !RemoveLeftOver(test_directory_)) {
            link.Status(texts::kLeftOverForeign);
            return kOpFailure;
        }
        link.Status(texts::kLeftOverRemoved);
    }

    link.Text(kLine2, texts::kCreating);
    // mkdir fails on an existing path, so the files always go into a folder this run made.
    if (::mkdir(test_directory_.c_str(), 0777) != 0) {
        link.Status(texts::kErrorCreatingDirectory);
        return kOpFailure;
    }
    int result = CreateFiles(job);
    if (result == kOpSuccess) result = ReadFiles(job);
    // Cleanup runs whatever the earlier phases returned, including an abort or a failure partway
    // through creation.
    const bool removed = RemoveFiles();
    // An abort gives no verdict rather than a failure, and only after the files are removed.
    if (result == kOpAborted) return kOpNoVerdict;
    if (result != kOpSuccess || !removed) return kOpFailure;

    // The rate covers only the read-back: bytes_read_ over the time between start_ and end_. The
    // write phase is not measured.
    const int64_t rate = CheckRate(bytes_read_, end_ - start_);
    char text[160];
    std::snprintf(text, sizeof text, "%s %ld %s", system_check_texts::kRateWas, static_cast<long>(rate),
                  system_check_texts::kKbs);
    link.Status(text);
    // A negative class means the rate reached none of the hard drive thresholds.
    const int speed = SpeedClass(rate, kHardDriveThresholds);
    if (speed < 0) {
        link.Status(texts::kUnsuitable);
    } else {
        std::snprintf(text, sizeof text, "%s %s %s", texts::kSuitable, SpeedName(speed).c_str(),
                      system_check_texts::kWriting);
        link.Status(text);
    }
    return kOpSuccess;
}

int CDriveCheck::CreateFiles(const CCDRJob& job) {
    COpWindowLink& link = Link();
    const std::vector<char> zeros(kChunk, 0);
    for (int folder = 0; folder < kFolders; ++folder) {
        if (::mkdir(FolderPath(folder).c_str(), 0777) != 0) {
            link.Status(texts::kErrorCreatingDirectory);
            return kOpFailure;
        }
        folder_created_[folder] = true;
        for (int k = 0; k < kFilesPerFolder; ++k) {
            const int file = folder * kFilesPerFolder + k;
            // O_EXCL refuses any existing file, so the check never writes into a file it did not
            // create.
            const int fd = ::open(FilePath(file).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                link.Status(texts::kErrorCreatingFile);
                return kOpFailure;
            }
            // Marked right after opening, so RemoveFiles deletes the file even if writing it
            // fails.
            created_[file] = true;
            bool ok = true;
            // Zeros go out in chunks of at most 100 KiB. For example, 250000 bytes are written as
            // 102400, 102400 and 45200.
            for (int64_t left = sizes_[file]; left > 0 && ok;) {
                const size_t n = static_cast<size_t>(std::min<int64_t>(left, kChunk));
                ok = ::write(fd, zeros.data(), n) == static_cast<ssize_t>(n);
                left -= static_cast<int64_t>(n);
            }
            // On the disk, and out of the page cache: the read-back must come from the disk.
            ok = ok && ::fsync(fd) == 0;
            if (ok) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            // close runs even after a failed write, and a failed close also counts as an error.
            ok = ::close(fd) == 0 && ok;
            if (!ok) {
                link.Status(texts::kErrorCreatingFile);
                return kOpFailure;
            }
            Advance();
            if (Aborted(job)) return kOpAborted;
        }
    }
    return kOpSuccess;
}

int CDriveCheck::ReadFiles(const CCDRJob& job) {
    COpWindowLink& link = Link();
    std::vector<char> buffer(kChunk);
    // Timing starts here, so file creation is left out of the measured rate.
    start_ = Clock().Now();
    link.Text(kLine2, texts::kChecking);
    for (int file = 0; file < kFiles; ++file) {
        const int fd = ::open(FilePath(file).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // The first file of a folder failing to open is reported as the folder being
            // unreachable.
            link.Status(file % kFilesPerFolder == 0 ? texts::kErrorEnteringDirectory : texts::kErrorReadingFile);
            return kOpFailure;
        }
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        int64_t got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            // A read interrupted by a signal is retried. Any other error sets got to -1, which can
            // never match a size.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0) got = -1;
                break;
            }
            got += n;
        }
        ::close(fd);
        // A short or long read-back means the file on disk differs from what was written.
        if (got != sizes_[file]) {
            link.Status(texts::kErrorReadingFile);
            return kOpFailure;
        }
        bytes_read_ += got;
        Advance();
        link.Text(kLine1, RateText(CheckRate(bytes_read_, Clock().Now() - start_)));
        if (Aborted(job)) return kOpAborted;
    }
    // end_ is set only after every file has been read, and Perform uses the rate only on success.
    end_ = Clock().Now();
    return kOpSuccess;
}

bool CDriveCheck::RemoveFiles() {
    COpWindowLink& link = Link();
    link.Text(kLine2, texts::kRemoving);
    bool ok = true;
    const char* failure = nullptr;
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int k = 0; k < kFilesPerFolder; ++k) {
            const int file = folder * kFilesPerFolder + k;
            // Only files this run created are unlinked. The first failure is kept for the status
            // line, and removal goes on with the rest.
            if (!created_[file]) continue;
            if (::unlink(FilePath(file).c_str()) != 0 && failure == nullptr) failure = texts::kErrorRemovingFile;
            created_[file] = false;
            Advance();
        }
        if (folder_created_[folder] && ::rmdir(FolderPath(folder).c_str()) != 0 && failure == nullptr)
            failure = texts::kErrorRemovingDirectory;
        folder_created_[folder] = false;
    }
    // The test folder is removed last, once its subfolders are gone.
    if (::rmdir(test_directory_.c_str()) != 0 && failure == nullptr) failure = texts::kErrorRemovingDirectory;
    if (failure != nullptr) {
        link.Status(failure);
        ok = false;
    }
    return ok;
}

}  // namespace vantrel::engine
