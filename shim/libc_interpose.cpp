// The libc entry points the shim takes over. Each one checks whether its path or descriptor is
// one of the made-up nodes or sysfs entries and otherwise passes the call on to libc unchanged.
// A made-up node is opened as an anonymous memory file, so that close, dup, fcntl and poll
// behave as on any descriptor; the table below remembers which descriptors are nodes.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <glob.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shim/fake_devices.h"
#include "shim/node_requests.h"

// Gives the interposed entry points C linkage and default visibility, so that when the shim is
// preloaded the dynamic linker binds the program's calls by these names to the definitions here
// instead of libc's.
#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace vantrel::shim {
namespace {

template <typename F>
F* Real(const char* name) {
    // RTLD_NEXT finds the next definition of the symbol after this object in lookup order, which
    // is libc's. The function type comes from the caller so the pointer can be called with the
    // real signature.
    return reinterpret_cast<F*>(::dlsym(RTLD_NEXT, name));
}
// The pointer is a function-local static, so each entry point resolves its libc counterpart once,
// on its first call. decltype(::name) takes the type from the libc declaration.
#define REAL(name) static auto* const real_##name = Real<decltype(::name)>(#name)

// --- descriptors of open nodes ---

std::mutex g_fd_mutex;
// The tables are never destroyed: programs close descriptors until their very end.
auto& g_fds = *new std::map<int, std::shared_ptr<OpenNode>>();
// Becomes true when the first node is opened and is never cleared, so processes that never open a
// node skip the mutex in NodeOfFd and close.
std::atomic<bool> g_any_fd{false};

std::shared_ptr<OpenNode> NodeOfFd(int fd) {
    // Inside the shim this returns null, so the engine's own descriptors and the memory files
    // behind nodes reach libc unchanged.
    if (!g_any_fd.load(std::memory_order_relaxed) || InsideShim::Active()) return nullptr;
    std::lock_guard lock(g_fd_mutex);
    const auto it = g_fds.find(fd);
    return it == g_fds.end() ? nullptr : it->second;
}

// Makes `to` share `from`'s OpenNode, so both descriptors see one offset, timeout and reserved
// size. If `from` is not a node, any record left for `to` is dropped, because dup2/dup3 just
// replaced whatever `to` was.
void ShareFd(int from, int to) {
    if (to < 0 || !g_any_fd.load()) return;
    std::lock_guard lock(g_fd_mutex);
    const auto it = g_fds.find(from);
    if (it != g_fds.end()) {
        g_fds[to] = it->second;
    } else {
        g_fds.erase(to);
    }
}

// --- paths ---

// The at-forms of libc calls see absolute paths (and AT_EMPTY_PATH) from us; relative ones go on.
bool Absolute(const char* path) { return path != nullptr && path[0] == '/'; }
// Used with AT_EMPTY_PATH, where an empty path means the call is about dirfd itself.
bool EmptyPath(const char* path) { return path != nullptr && path[0] == '\0'; }

// MaybeFake needs no configuration, so paths that cannot be ours never trigger reading the bus
// configuration.
bool Watched(const char* path) { return !InsideShim::Active() && FakeDevices::MaybeFake(path); }

const FakeNode* NodeAt(const char* path) { return Watched(path) ? FakeDevices::Get().Node(path) : nullptr; }

// A made-up sysfs file or a made-up folder that does not exist on the system.
const FakeEntry* EntryAt(const char* path, bool* real_too) {
    // real_too is set only for a made-up folder that also exists on the system, such as /dev.
    // Callers then let libc open or stat it and only add the made-up names to its listing. Files
    // are never real_too.
    if (!Watched(path)) return nullptr;
    const FakeEntry* entry = FakeDevices::Get().Entry(path);
    if (entry == nullptr) return nullptr;
    struct stat st {};
    REAL(stat);
    *real_too = entry->folder && real_stat(path, &st) == 0;
    return entry;
}

int MemoryFile(const std::string& name, const std::string& text, bool cloexec) {
    // InsideShim keeps this function's own write, close and lseek away from the interposed
    // versions.
    InsideShim inside;
    const int fd = ::memfd_create(name.c_str(), cloexec ? MFD_CLOEXEC : 0);
    if (fd < 0) return -1;
    // A short write closes the memory file and fails, so a sysfs read never sees partial text.
    if (!text.empty() && ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ::close(fd);
        return -1;
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// A descriptor on an empty folder, for listing made-up folders the system does not have.
int EmptyFolder() {
    // The directory is made once per process and removed right after it is opened. The descriptor
    // stays open, and nothing is left in /tmp. Callers duplicate it, so closing a listing never
    // closes this shared descriptor.
    static int folder = [] {
        InsideShim inside;
        char name[] = "/tmp/vantrel-devshim-XXXXXX";
        if (::mkdtemp(name) == nullptr) return -1;
        const int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::rmdir(name);
        return fd;
    }();
    return folder;
}

// Kept distinct from -1, so callers can tell "call libc" apart from a fake open that failed and
// has already set errno.
constexpr int kNotOurs = -2;

int OpenFake(const char* path, int flags) {
    const bool cloexec = (flags & O_CLOEXEC) != 0;
    if (const FakeNode* node = NodeAt(path)) {
        // The drives only exist once the bus is open. If it cannot be opened, the node fails with
        // ENXIO, as a missing device would.
        if (!FakeDevices::Get().OpenBus()) {
            errno = ENXIO;
            return -1;
        }
        // substr(5) drops "/dev/", so /dev/sr1 gives a memory file named "vantrel-sr1". The file
        // stays empty, because read, lseek and ioctl on the descriptor are answered from the g_fds
        // record.
        const int fd = MemoryFile("vantrel-" + node->path.substr(5), "", cloexec);
        if (fd < 0) return -1;
        auto open = std::make_shared<OpenNode>();
        open->node = *node;
        std::lock_guard lock(g_fd_mutex);
        g_fds[fd] = std::move(open);
        // Set only after the record is in g_fds, under the same lock.
        g_any_fd = true;
        return fd;
    }
    bool real_too = false;
    if (const FakeEntry* entry = EntryAt(path, &real_too)) {
        if (real_too) return kNotOurs;
        if (entry->folder) {
            InsideShim inside;
            // A made-up folder that the system lacks is opened as a copy of the empty folder, with
            // O_CLOEXEC carried over through F_DUPFD_CLOEXEC.
            return ::fcntl(EmptyFolder(), cloexec ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
        }
        // Sysfs files are read-only here, so any write or read-write open fails with EACCES.
        if ((flags & O_ACCMODE) != O_RDONLY) {
            errno = EACCES;
            return -1;
        }
        return MemoryFile("vantrel-sysfs", entry->text, cloexec);
    }
    return kNotOurs;
}

// --- stat ---

template <typename Stat>
void FillNodeStat(const FakeNode& node, Stat* st) {
    // Every field is zeroed first, so the times and owner report as 0.
    std::memset(st, 0, sizeof *st);
    // /dev/srN stats as a block device and /dev/sgN as a character device. st_rdev carries the
    // major:minor pair the node was made with.
    st->st_mode = (node.kind == NodeKind::kCdrom ? S_IFBLK : S_IFCHR) | 0660;
    st->st_rdev = node.rdev;
    st->st_dev = makedev(0, 5);
    // Each node has its own rdev, so each gets its own inode number.
    st->st_ino = 0x5600 + node.rdev;
    st->st_nlink = 1;
    st->st_blksize = 4096;
}

// Both stat and stat64 are filled from one template. The result is false for paths libc should
// answer, including real folders that only gain entries.
template <typename Stat>
bool FakeStat(const char* path, Stat* st) {
    if (const FakeNode* node = NodeAt(path)) {
        FillNodeStat(*node, st);
        return true;
    }
    bool real_too = false;
    const FakeEntry* entry = EntryAt(path, &real_too);
    if (entry == nullptr || real_too) return false;
    std::memset(st, 0, sizeof *st);
    st->st_mode = entry->folder ? (S_IFDIR | 0755) : (S_IFREG | 0444);
    st->st_size = entry->folder ? 0 : static_cast<off_t>(entry->text.size());
    st->st_nlink = entry->folder ? 2 : 1;
    st->st_blksize = 4096;
    // The path's hash masked to 24 bits gives each made-up entry an inode number that stays the
    // same for that path within a process.
    st->st_ino = std::hash<std::string>()(path) & 0xFFFFFF;
    return true;
}

template <typename Stat>
bool FakeFdStat(int fd, Stat* st) {
    const auto open = NodeOfFd(fd);
    if (!open) return false;
    FillNodeStat(open->node, st);
    return true;
}

// Built from FakeStat, so nodes and entries report the same values through statx. Flags and mask
// are ignored and only the basic fields are filled. stx_dev_minor matches the minor FillNodeStat
// puts in st_dev.
bool FakeStatx(const char* path, struct statx* out) {
    struct stat st {};
    if (!FakeStat(path, &st)) return false;
    std::memset(out, 0, sizeof *out);
    out->stx_mask = STATX_BASIC_STATS;
    out->stx_mode = static_cast<std::uint16_t>(st.st_mode);
    out->stx_nlink = static_cast<std::uint32_t>(st.st_nlink);
    out->stx_size = static_cast<std::uint64_t>(st.st_size);
    out->stx_ino = st.st_ino;
    out->stx_blksize = static_cast<std::uint32_t>(st.st_blksize);
    out->stx_rdev_major = major(st.st_rdev);
    out->stx_rdev_minor = minor(st.st_rdev);
    out->stx_dev_minor = 5;
    return true;
}

// --- folder listings ---

struct Listing {
    // Holds the state of one folder being listed. The made-up names are returned after libc's own
    // entries run out. real_done records that libc returned null. `next` indexes the next name to
    // hand out. entry and entry64 are the buffers readdir returns, overwritten on every call like
    // libc's own.
    std::string folder;
    std::vector<std::string> names;
    std::size_t next = 0;
    bool real_done = false;
    dirent entry{};
    dirent64 entry64{};
};
std::mutex g_dir_mutex;
// Keyed by the DIR pointer, so only streams opened on folders that gain entries get a Listing.
// readdir on any other stream goes straight to libc.
auto& g_dirs = *new std::map<DIR*, std::unique_ptr<Listing>>();
// Descriptors opened on a folder whose listing gains entries, until fdopendir takes them (the
// way the C++ library lists folders).
auto& g_folder_fds = *new std::map<int, std::string>();

// Only made-up folders are recorded, so a later fdopendir on this descriptor knows which names to
// add.
void NoteFolderFd(int fd, const char* path) {
    if (fd < 0) return;
    const FakeEntry* entry = FakeDevices::Get().Entry(path);
    if (entry == nullptr || !entry->folder) return;
    std::lock_guard lock(g_dir_mutex);
    g_folder_fds[fd] = path;
}

void ForgetFolderFd(int fd) {
    std::lock_guard lock(g_dir_mutex);
    g_folder_fds.erase(fd);
}

// The names are copied when the stream is opened, so the listing does not change while the caller
// reads it.
void ListWithFakes(DIR* dir, const std::string& folder) {
    const FakeEntry* entry = FakeDevices::Get().Entry(folder);
    if (dir == nullptr || entry == nullptr) return;
    auto listing = std::make_unique<Listing>();
    listing->folder = folder;
    listing->names = entry->names;
    std::lock_guard lock(g_dir_mutex);
    g_dirs[dir] = std::move(listing);
}

unsigned char TypeOf(const std::string& path) {
    // Nodes list as DT_BLK or DT_CHR and made-up files as DT_REG. Everything else, including the
    // per-device folders such as 0:0:1:0, lists as DT_DIR.
    if (const FakeNode* node = FakeDevices::Get().Node(path)) return node->kind == NodeKind::kCdrom ? DT_BLK : DT_CHR;
    const FakeEntry* entry = FakeDevices::Get().Entry(path);
    return entry != nullptr && !entry->folder ? DT_REG : DT_DIR;
}

template <typename Dirent>
Dirent* NextListed(DIR* dir, Dirent* (*real)(DIR*), Dirent Listing::*slot) {
    Listing* listing = nullptr;
    {
        std::lock_guard lock(g_dir_mutex);
        const auto it = g_dirs.find(dir);
        if (it != g_dirs.end()) listing = it->second.get();
    }
    if (listing == nullptr) return real(dir);
    // Libc's entries come first. Only after libc reports the end are the made-up names handed out,
    // one per call.
    if (!listing->real_done) {
        if (Dirent* d = real(dir)) return d;
        listing->real_done = true;
    }
    // Once the names are exhausted, this returns null on every later call, as libc does at end of
    // folder.
    if (listing->next >= listing->names.size()) return nullptr;
    const std::string& name = listing->names[listing->next++];
    Dirent& d = listing->*slot;
    std::memset(&d, 0, sizeof d);
    // `next` has already been incremented, so the first made-up name gets inode 0x5701 and d_off
    // 1.
    d.d_ino = 0x5700 + listing->next;
    d.d_off = static_cast<decltype(d.d_off)>(listing->next);
    d.d_reclen = sizeof d;
    d.d_type = TypeOf(listing->folder + "/" + name);
    // snprintf truncates an overlong name to fit d_name and always terminates it.
    std::snprintf(d.d_name, sizeof d.d_name, "%s", name.c_str());
    return &d;
}

// --- glob ---

std::vector<std::string> AllFakePaths() {
    // The /dev names plus each host and device folder, with the files one level inside each.
    // Nothing deeper is ever offered to glob.
    std::vector<std::string> paths;
    const std::string dev = "/dev";
    if (const FakeEntry* d = FakeDevices::Get().Entry(dev))
        for (const auto& n : d->names) paths.push_back(dev + "/" + n);
    for (const char* folder : {"/sys/class/scsi_host", "/sys/bus/scsi/devices"}) {
        const FakeEntry* f = FakeDevices::Get().Entry(folder);
        if (f == nullptr) continue;
        for (const auto& n : f->names) {
            const std::string path = std::string(folder) + "/" + n;
            paths.push_back(path);
            if (const FakeEntry* inner = FakeDevices::Get().Entry(path))
                for (const auto& file : inner->names) paths.push_back(path + "/" + file);
        }
    }
    return paths;
}

// Adds the made-up paths the pattern matches to what libc's glob found.
template <typename Glob>
int AddFakeMatches(const char* pattern, int flags, int result, Glob* g) {
    // Only absolute patterns outside the shim are extended, and only when libc either matched or
    // found nothing. Errors such as GLOB_ABORTED pass through unchanged.
    if (InsideShim::Active() || pattern == nullptr || pattern[0] != '/' || (result != 0 && result != GLOB_NOMATCH))
        return result;
    // With GLOB_DOOFFS, gl_offs leading slots of gl_pathv are reserved, and the real paths start
    // after them.
    const std::size_t offs = (flags & GLOB_DOOFFS) != 0 ? g->gl_offs : 0;
    std::vector<std::string> found;
    // On GLOB_NOMATCH the structure holds no paths to keep.
    const std::size_t had = result == 0 ? g->gl_pathc : 0;
    for (std::size_t i = 0; i < had; ++i) found.emplace_back(g->gl_pathv[offs + i]);
    std::vector<std::string> added;
    for (const auto& path : AllFakePaths())
        if (::fnmatch(pattern, path.c_str(), FNM_PATHNAME | FNM_PERIOD) == 0 &&
            std::find(found.begin(), found.end(), path) == found.end())
            added.push_back(path);
    if (added.empty()) return result;
    found.insert(found.end(), added.begin(), added.end());
    // Without GLOB_NOSORT the combined list is sorted again, since glob sorts its results.
    if ((flags & GLOB_NOSORT) == 0) std::sort(found.begin(), found.end());
    // calloc zeroes the array, which leaves the offs reserved slots null and terminates the list
    // with a null after the last path.
    auto** paths = static_cast<char**>(std::calloc(offs + found.size() + 1, sizeof(char*)));
    if (paths == nullptr) return GLOB_NOSPACE;
    for (std::size_t i = 0; i < had; ++i) std::free(g->gl_pathv[offs + i]);
    if (result == 0) std::free(g->gl_pathv);
    for (std::size_t i = 0; i < found.size(); ++i) paths[offs + i] = ::strdup(found[i].c_str());
    g->gl_pathv = paths;
    g->gl_pathc = found.size();
    // A pattern that matched only made-up paths now succeeds. For example, "/dev/sg*" on a system
    // without sg nodes turns GLOB_NOMATCH into 0 with gl_pathc 1 for /dev/sg0.
    return 0;
}

}  // namespace
}  // namespace vantrel::shim

using namespace vantrel::shim;

// --- open ---

namespace {
// The mode is passed to libc in every case; libc ignores it unless the flags create a file.
int OpenThrough(int (*real)(const char*, int, ...), const char* path, int flags, mode_t mode) {
    if (!Watched(path)) return real(path, flags, mode);
    int fd = OpenFake(path, flags);
    if (fd == kNotOurs) fd = real(path, flags, mode);
    // Runs after both fake and real opens of a made-up folder, so that fdopendir on the descriptor
    // later adds the made-up names.
    NoteFolderFd(fd, path);
    return fd;
}
int OpenAtThrough(int (*real)(int, const char*, int, ...), int dirfd, const char* path, int flags, mode_t mode) {
    // Relative paths are passed on untouched, so openat on them behaves exactly as libc's does.
    if (!Absolute(path) || !Watched(path)) return real(dirfd, path, flags, mode);
    int fd = OpenFake(path, flags);
    if (fd == kNotOurs) fd = real(dirfd, path, flags, mode);
    NoteFolderFd(fd, path);
    return fd;
}
mode_t ModeArg(int flags, va_list ap) {
    // The variadic mode is read only when O_CREAT or O_TMPFILE is set, because the caller passes
    // one only then. O_TMPFILE is compared as a whole because it includes the O_DIRECTORY bit.
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}
}  // namespace

SHIM_EXPORT int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    REAL(open);
    return OpenThrough(real_open, path, flags, mode);
}
SHIM_EXPORT int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    REAL(open64);
    return OpenThrough(real_open64, path, flags, mode);
}
// The fortified variants that checked builds call take no mode, and 0 is passed on.
SHIM_EXPORT int __open_2(const char* path, int flags) {
    REAL(open);
    return OpenThrough(real_open, path, flags, 0);
}
SHIM_EXPORT int __open64_2(const char* path, int flags) {
    REAL(open64);
    return OpenThrough(real_open64, path, flags, 0);
}
SHIM_EXPORT int openat(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    REAL(openat);
    return OpenAtThrough(real_openat, dirfd, path, flags, mode);
}
SHIM_EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    REAL(openat64);
    return OpenAtThrough(real_openat64, dirfd, path, flags, mode);
}
SHIM_EXPORT int __openat_2(int dirfd, const char* path, int flags) {
    REAL(openat);
    return OpenAtThrough(real_openat, dirfd, path, flags, 0);
}
SHIM_EXPORT int __openat64_2(int dirfd, const char* path, int flags) {
    REAL(openat64);
    return OpenAtThrough(real_openat64, dirfd, path, flags, 0);
}

SHIM_EXPORT FILE* fopen(const char* path, const char* mode) {
    REAL(fopen);
    bool real_too = false;
    // Only made-up sysfs files are handled here. They always open for reading, whatever mode was
    // asked for.
    if (const FakeEntry* entry = EntryAt(path, &real_too); entry != nullptr && !entry->folder) {
        const int fd = MemoryFile("vantrel-sysfs", entry->text, false);
        return fd < 0 ? nullptr : ::fdopen(fd, "r");
    }
    return real_fopen(path, mode);
}
// Goes through this file's fopen, so made-up sysfs files are found for fopen64 too.
SHIM_EXPORT FILE* fopen64(const char* path, const char* mode) { return fopen(path, mode); }

// --- stat ---

SHIM_EXPORT int stat(const char* path, struct stat* st) {
    if (FakeStat(path, st)) return 0;
    REAL(stat);
    return real_stat(path, st);
}
SHIM_EXPORT int stat64(const char* path, struct stat64* st) {
    if (FakeStat(path, st)) return 0;
    REAL(stat64);
    return real_stat64(path, st);
}
SHIM_EXPORT int lstat(const char* path, struct stat* st) {
    if (FakeStat(path, st)) return 0;
    REAL(lstat);
    return real_lstat(path, st);
}
SHIM_EXPORT int lstat64(const char* path, struct stat64* st) {
    if (FakeStat(path, st)) return 0;
    REAL(lstat64);
    return real_lstat64(path, st);
}
SHIM_EXPORT int fstat(int fd, struct stat* st) {
    if (FakeFdStat(fd, st)) return 0;
    REAL(fstat);
    return real_fstat(fd, st);
}
SHIM_EXPORT int fstat64(int fd, struct stat64* st) {
    if (FakeFdStat(fd, st)) return 0;
    REAL(fstat64);
    return real_fstat64(fd, st);
}
SHIM_EXPORT int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    // AT_EMPTY_PATH with an empty path asks about dirfd itself, so a node's descriptor stats as
    // the device.
    if (EmptyPath(path) && (flags & AT_EMPTY_PATH) != 0 && FakeFdStat(dirfd, st)) return 0;
    if (Absolute(path) && FakeStat(path, st)) return 0;
    REAL(fstatat);
    return real_fstatat(dirfd, path, st, flags);
}
SHIM_EXPORT int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
    if (EmptyPath(path) && (flags & AT_EMPTY_PATH) != 0 && FakeFdStat(dirfd, st)) return 0;
    if (Absolute(path) && FakeStat(path, st)) return 0;
    REAL(fstatat64);
    return real_fstatat64(dirfd, path, st, flags);
}
SHIM_EXPORT int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) {
    if (Absolute(path) && FakeStatx(path, out)) return 0;
    REAL(statx);
    return real_statx(dirfd, path, flags, mask, out);
}

// The stat entry points of programs built against a glibc older than 2.33.
extern "C" {
// These names are declared here so that REAL can take their types with decltype.
int __xstat(int, const char*, struct stat*);
int __xstat64(int, const char*, struct stat64*);
int __lxstat(int, const char*, struct stat*);
int __lxstat64(int, const char*, struct stat64*);
int __fxstat(int, int, struct stat*);
int __fxstat64(int, int, struct stat64*);
int __fxstatat(int, int, const char*, struct stat*, int);
int __fxstatat64(int, int, const char*, struct stat64*, int);
}
// The version argument is only passed on; fake answers fill the struct layout the caller's type
// names.
SHIM_EXPORT int __xstat(int ver, const char* path, struct stat* st) {
    if (FakeStat(path, st)) return 0;
    REAL(__xstat);
    return real___xstat(ver, path, st);
}
SHIM_EXPORT int __xstat64(int ver, const char* path, struct stat64* st) {
    if (FakeStat(path, st)) return 0;
    REAL(__xstat64);
    return real___xstat64(ver, path, st);
}
SHIM_EXPORT int __lxstat(int ver, const char* path, struct stat* st) {
    if (FakeStat(path, st)) return 0;
    REAL(__lxstat);
    return real___lxstat(ver, path, st);
}
SHIM_EXPORT int __lxstat64(int ver, const char* path, struct stat64* st) {
    if (FakeStat(path, st)) return 0;
    REAL(__lxstat64);
    return real___lxstat64(ver, path, st);
}
SHIM_EXPORT int __fxstat(int ver, int fd, struct stat* st) {
    if (FakeFdStat(fd, st)) return 0;
    REAL(__fxstat);
    return real___fxstat(ver, fd, st);
}
SHIM_EXPORT int __fxstat64(int ver, int fd, struct stat64* st) {
    if (FakeFdStat(fd, st)) return 0;
    REAL(__fxstat64);
    return real___fxstat64(ver, fd, st);
}
SHIM_EXPORT int __fxstatat(int ver, int dirfd, const char* path, struct stat* st, int flags) {
    if (Absolute(path) && FakeStat(path, st)) return 0;
    REAL(__fxstatat);
    return real___fxstatat(ver, dirfd, path, st, flags);
}
SHIM_EXPORT int __fxstatat64(int ver, int dirfd, const char* path, struct stat64* st, int flags) {
    if (Absolute(path) && FakeStat(path, st)) return 0;
    REAL(__fxstatat64);
    return real___fxstatat64(ver, dirfd, path, st, flags);
}

SHIM_EXPORT char* realpath(const char* path, char* resolved) {
    bool real_too = false;
    if (NodeAt(path) != nullptr || (EntryAt(path, &real_too) != nullptr && !real_too)) {
        // Made-up paths come back as given. A null `resolved` gets a heap copy the caller frees,
        // as with libc; otherwise the buffer is taken to hold PATH_MAX bytes.
        if (resolved == nullptr) return ::strdup(path);
        std::snprintf(resolved, PATH_MAX, "%s", path);
        return resolved;
    }
    REAL(realpath);
    return real_realpath(path, resolved);
}

SHIM_EXPORT int access(const char* path, int mode) {
    bool real_too = false;
    // Nodes report every access mode as allowed. Made-up files refuse only W_OK, and made-up
    // folders allow every mode.
    if (NodeAt(path) != nullptr) return 0;
    if (const FakeEntry* entry = EntryAt(path, &real_too); entry != nullptr && !real_too) {
        if ((mode & W_OK) != 0 && !entry->folder) {
            errno = EACCES;
            return -1;
        }
        return 0;
    }
    REAL(access);
    return real_access(path, mode);
}

// --- descriptors ---

SHIM_EXPORT int close(int fd) {
    // The node and folder-descriptor records are dropped before the real close, so a number the
    // kernel reuses right after is never taken for a node.
    if (g_any_fd.load(std::memory_order_relaxed)) {
        std::lock_guard lock(g_fd_mutex);
        g_fds.erase(fd);
    }
    ForgetFolderFd(fd);
    REAL(close);
    return real_close(fd);
}
SHIM_EXPORT int dup(int fd) {
    REAL(dup);
    const int copy = real_dup(fd);
    // Only a node descriptor's copy is recorded; copies of other descriptors need no entry.
    if (copy >= 0 && NodeOfFd(fd)) ShareFd(fd, copy);
    return copy;
}
SHIM_EXPORT int dup2(int fd, int to) {
    REAL(dup2);
    const int copy = real_dup2(fd, to);
    // dup2 onto itself changes nothing. Otherwise ShareFd also drops a stale node record for `to`
    // when `fd` is not a node.
    if (copy >= 0 && copy != fd) ShareFd(fd, copy);
    return copy;
}
SHIM_EXPORT int dup3(int fd, int to, int flags) {
    REAL(dup3);
    const int copy = real_dup3(fd, to, flags);
    // dup3 refuses fd == to, so any success is a real copy.
    if (copy >= 0) ShareFd(fd, copy);
    return copy;
}
SHIM_EXPORT int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    // One pointer-sized argument is read and passed on whatever cmd is. Only F_DUPFD and
    // F_DUPFD_CLOEXEC copies of nodes are recorded.
    void* arg = va_arg(ap, void*);
    va_end(ap);
    REAL(fcntl);
    const int result = real_fcntl(fd, cmd, arg);
    if (result >= 0 && (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) && NodeOfFd(fd)) ShareFd(fd, result);
    return result;
}
SHIM_EXPORT int fcntl64(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    // Goes through this file's fcntl, so descriptor copies made with fcntl64 are tracked too.
    return fcntl(fd, cmd, arg);
}

SHIM_EXPORT ssize_t read(int fd, void* buffer, size_t count) {
    // Reads on a node come from NodeRead, never from the empty memory file.
    if (const auto open = NodeOfFd(fd)) return NodeRead(*open, buffer, count);
    REAL(read);
    return real_read(fd, buffer, count);
}
SHIM_EXPORT off_t lseek(int fd, off_t offset, int whence) {
    if (const auto open = NodeOfFd(fd)) return NodeSeek(*open, offset, whence);
    REAL(lseek);
    return real_lseek(fd, offset, whence);
}
SHIM_EXPORT off64_t lseek64(int fd, off64_t offset, int whence) {
    if (const auto open = NodeOfFd(fd)) return NodeSeek(*open, offset, whence);
    REAL(lseek64);
    return real_lseek64(fd, offset, whence);
}

SHIM_EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    // The single argument is read as a pointer, because every request answered for nodes passes
    // one.
    if (const auto open = NodeOfFd(fd)) return NodeIoctl(*open, request, arg);
    REAL(ioctl);
    return real_ioctl(fd, request, arg);
}

// --- folder listings ---

SHIM_EXPORT DIR* opendir(const char* path) {
    REAL(opendir);
    bool real_too = false;
    const FakeEntry* entry = EntryAt(path, &real_too);
    // Made-up files and every unknown path are left to libc.
    if (entry == nullptr || !entry->folder) return real_opendir(path);
    DIR* dir = nullptr;
    if (real_too) {
        dir = real_opendir(path);
    } else {
        // InsideShim keeps fcntl and fdopendir here from reaching this file's versions. Otherwise
        // fdopendir would look in g_folder_fds for a descriptor that was never recorded.
        InsideShim inside;
        const int fd = ::fcntl(EmptyFolder(), F_DUPFD_CLOEXEC, 0);
        dir = fd < 0 ? nullptr : ::fdopendir(fd);
    }
    // Registers the stream so readdir appends the made-up names. A null dir is ignored.
    ListWithFakes(dir, path);
    return dir;
}
SHIM_EXPORT DIR* fdopendir(int fd) {
    REAL(fdopendir);
    DIR* dir = real_fdopendir(fd);
    std::string folder;
    // This covers descriptors opened by open/openat on made-up folders and then turned into
    // streams. The record is consumed so it applies to one stream only.
    if (dir != nullptr && !InsideShim::Active()) {
        std::lock_guard lock(g_dir_mutex);
        const auto it = g_folder_fds.find(fd);
        if (it != g_folder_fds.end()) {
            folder = it->second;
            g_folder_fds.erase(it);
        }
    }
    if (!folder.empty()) ListWithFakes(dir, folder);
    return dir;
}
SHIM_EXPORT struct dirent* readdir(DIR* dir) {
    REAL(readdir);
    return NextListed(dir, real_readdir, &Listing::entry);
}
SHIM_EXPORT struct dirent64* readdir64(DIR* dir) {
    REAL(readdir64);
    return NextListed(dir, real_readdir64, &Listing::entry64);
}
SHIM_EXPORT int closedir(DIR* dir) {
    {
        std::lock_guard lock(g_dir_mutex);
        g_dirs.erase(dir);
        // dirfd is read while the stream is still open. Its folder record goes too, in case
        // fdopendir never consumed it.
        g_folder_fds.erase(::dirfd(dir));
    }
    REAL(closedir);
    return real_closedir(dir);
}

SHIM_EXPORT int glob(const char* pattern, int flags, int (*errfunc)(const char*, int), glob_t* g) {
    REAL(glob);
    // libc's glob runs first; AddFakeMatches then merges the made-up matches into its result.
    return AddFakeMatches(pattern, flags, real_glob(pattern, flags, errfunc, g), g);
}
SHIM_EXPORT int glob64(const char* pattern, int flags, int (*errfunc)(const char*, int), glob64_t* g) {
    REAL(glob64);
    return AddFakeMatches(pattern, flags, real_glob64(pattern, flags, errfunc, g), g);
}
