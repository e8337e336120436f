// Exclusive-use marks as open-file-description locks.
#include "vxd/exclusive_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace vantrel::vxd {

// XDG_RUNTIME_DIR is used only when it is an absolute path. Otherwise each user gets a folder of
// their own under /tmp, named by uid.
std::filesystem::path ExclusiveLockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / "vantrel";
    return std::filesystem::path("/tmp") / ("vantrel-" + std::to_string(::getuid()));
}

// For example, the key /dev/sr0 becomes kvr-_dev_sr0.lock.
std::string ExclusiveLockFileName(std::string_view key) {
    std::string name = "kvr-";
    for (const char c : key) {
        const bool keep = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
        name += keep ? c : '_';
    }
    return name + ".lock";
}

ExclusiveLock::ExclusiveLock(std::string key) : key_(std::move(key)) {}

// The lock is released before the descriptor is closed. Closing alone would drop the lock as well.
ExclusiveLock::~ExclusiveLock() {
    Release();
    if (fd_ >= 0) ::close(fd_);
}

// Opens the lock file once and keeps the descriptor for later calls. A failure leaves fd_ at -1 so
// that the next call tries again.
bool ExclusiveLock::OpenFile() {
    if (fd_ >= 0) return true;
    const auto folder = ExclusiveLockFolder();
    std::error_code ignored;
    // Errors here are ignored. The mkdir and lstat checks below decide.
    std::filesystem::create_directories(folder.parent_path(), ignored);  // a runtime folder not made yet
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // The folder must be a real folder of ours, not a link someone left in /tmp.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    const auto path = folder / ExclusiveLockFileName(key_);
    // O_NOFOLLOW refuses a link standing in place of the lock file.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd_ >= 0;
}

namespace {
// Locks byte 0, a single byte, from the start. Every caller uses the same byte. l_pid must be 0
// for open-file-description locks.
struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    lock.l_pid = 0;
    return lock;
}
}  // namespace

bool ExclusiveLock::Take() {
    if (held_) return true;
    if (!OpenFile()) return false;
    struct flock lock = WholeFile(F_WRLCK);
    // F_OFD_SETLK does not wait. It fails while any other open file description holds the byte,
    // even one opened by another lock object in this same process.
    if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) return false;
    held_ = true;
    return true;
}

void ExclusiveLock::Release() {
    if (!held_) return;
    struct flock lock = WholeFile(F_UNLCK);
    (void)::fcntl(fd_, F_OFD_SETLK, &lock);
    held_ = false;
}

// Answers false for this object's own hold and when the lock file cannot be opened. F_OFD_GETLK
// leaves l_type at F_UNLCK only when nothing else holds the byte.
bool ExclusiveLock::HeldElsewhere() {
    if (held_) return false;
    if (!OpenFile()) return false;
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd_, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
}

}  // namespace vantrel::vxd
