// Plan and write passes of one ISO 9660 volume (primary tree with Rock Ridge, Joliet tree).
#include "iso/iso_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "iso/iso_records.h"
#include "iso/joliet.h"
#include "iso/multisession_merge.h"
#include "iso/trade_mark.h"

namespace vantrel::iso {

namespace {
// These values also decide the identifier byte of dot and dot-dot records (0 and 1) in
// BuildRecord.
enum RecordKind { kDot = 0, kDotDot = 1, kChild = 2 };
// The highest sector a layout may reach. Allocate and Plan refuse anything past it, which keeps
// every address within a signed 32-bit sector number.
constexpr uint32_t kLastLba = 0x7FFFFFFF;
// Names are cut to this length in PrimaryName. Sorting, path tables and directory records all go
// through it, so all three agree on the name.
constexpr size_t kPrimaryNameLimit = 64;  // bytes of a primary identifier without ";1"

// Nodes whose data is placed and written in this session. Imported files are not counted; they
// keep the extent in their copied record.
bool IsCounted(const CVolumeNode& n) {
    return n.type == NodeType::kDiskFile || n.type == NodeType::kPlaceholder ||
           n.type == NodeType::kTranslationTable;
}

// Changes only a..z; every other byte is kept.
std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string PrimaryName(const CVolumeNode& n) {
    std::string name = n.isoName ? *n.isoName : n.longName;
    if (name.size() > kPrimaryNameLimit) name.resize(kPrimaryNameLimit);
    return name;
}

// Retries on EINTR and stops at end of file or an error. The count read is returned, and callers
// treat a count short of `want` as a read error.
size_t ReadFull(int fd, uint8_t* to, size_t want) {
    size_t got = 0;
    while (got < want) {
        const ssize_t r = ::read(fd, to + got, want - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int fd_;
};
}  // namespace

// Padded to 50 bytes because the descriptors put it at the start of the 128-byte preparer field,
// ahead of the preparer text.
std::string DefaultProgramIdentification() {
    std::string text = "VANTREL 0.1 ISO 9660 VOLUME BUILDER";
    text.resize(50, ' ');
    return text;
}

// Hands sectors to the output and keeps the LBA and byte count of what went out.
class CIsoVolume::Emitter {
public:
    Emitter(ISectorOutput& out, IBuildReport& report, uint32_t lba, uint32_t blockSize,
            uint64_t total)
        : out_(out), report_(report), lba_(lba), blockSize_(blockSize), total_(total) {}

    uint32_t Lba() const { return lba_; }
    bool Failed() const { return failed_; }

    // After a failure every request is refused. A grant smaller than one block also counts as a
    // failure, so callers can rely on at least one whole block.
    std::span<uint8_t> Block(size_t want, bool zero) {
        if (failed_) return {};
        auto span = out_.GetOutputBlock(want, zero);
        if (span.size() < blockSize_) failed_ = true;
        return failed_ ? std::span<uint8_t>{} : span;
    }
    // The address advances by `used` rounded up to blocks: used 5000 at 2048 advances 3 sectors
    // and adds 6144 bytes. Progress is reported every 4 MiB or on reaching exactly the planned
    // total.
    bool Commit(size_t used) {
        const uint64_t sectors = (used + blockSize_ - 1) / blockSize_;
        if (!out_.CommitOutput(used)) failed_ = true;
        lba_ += static_cast<uint32_t>(sectors);
        done_ += sectors * blockSize_;
        if (done_ - shown_ >= (4u << 20) || done_ == total_) {
            shown_ = done_;
            report_.Progress(done_, total_);
        }
        return !failed_;
    }
    uint8_t* Sector() {
        auto span = Block(blockSize_, true);
        return span.empty() ? nullptr : span.data();
    }
    bool CommitSector() { return Commit(blockSize_); }
    // Writes zero sectors in grants of at most 4 MiB. Each commit is the grant capped at the
    // sectors still owed, so 16 sectors at 2048 bytes go out as one 32768-byte commit.
    bool Zeros(uint64_t sectors) {
        while (sectors > 0 && !failed_) {
            const uint64_t want = std::min<uint64_t>(sectors * blockSize_, 4u << 20);
            auto span = Block(want, true);
            if (span.empty()) break;
            const size_t used = std::min<uint64_t>(span.size(), sectors * blockSize_);
            Commit(used);
            sectors -= used / blockSize_;
        }
        return !failed_;
    }
    // Copies as much as each grant holds and zero-pads up to the block. Grants are whole blocks,
    // so only the last piece is padded: 3000 bytes take 2 sectors, 1096 of them zeros.
    bool Bytes(const uint8_t* data, size_t length) {
        while (length > 0 && !failed_) {
            auto span = Block(length, false);
            if (span.empty()) break;
            const size_t n = std::min(span.size(), length);
            std::memcpy(span.data(), data, n);
            const size_t padded = (n + blockSize_ - 1) / blockSize_ * blockSize_;
            std::memset(span.data() + n, 0, padded - n);
            Commit(n);
            data += n;
            length -= n;
        }
        return !failed_;
    }

private:
    ISectorOutput& out_;
    IBuildReport& report_;
    uint32_t lba_;
    uint32_t blockSize_;
    uint64_t total_;
    uint64_t done_ = 0, shown_ = 0;
    bool failed_ = false;
};

CIsoVolume::CIsoVolume(const CVolumeOptions& options, const CVolumeTree& tree,
                       IBuildReport& report, const CVolumeTexts& texts)
    : CIsoVolume(options, tree.Clone(), report, texts) {}

CIsoVolume::CIsoVolume(const CVolumeOptions& options, std::unique_ptr<CVolumeTree> tree,
                       IBuildReport& report, const CVolumeTexts& texts)
    : options_(options), texts_(texts), report_(report), tree_(std::move(tree)) {
    // A zero block size would divide by zero in SectorsFor, so it falls back to 2048.
    if (options_.blockSize == 0) options_.blockSize = 2048;
}

CIsoVolume::~CIsoVolume() = default;

uint32_t CIsoVolume::SectorsFor(uint64_t bytes) const {
    // Rounds up, but 0 bytes give 0 sectors. Callers that need a sector for an empty item take the
    // maximum with 1.
    return static_cast<uint32_t>((bytes + options_.blockSize - 1) / options_.blockSize);
}

void CIsoVolume::MeasureDepths(CVolumeNode& node, int t, uint16_t depth, uint16_t& deepest) {
    // Sets the depth and parent link of each node for one tree: the root is depth 0, its children
    // 1. `deepest` only grows, so callers reset it before measuring again.
    node.depth[t] = depth;
    if (depth > deepest) deepest = depth;
    for (CVolumeNode* child : node.children[t]) {
        child->parent[t] = &node;
        MeasureDepths(*child, t, static_cast<uint16_t>(depth + 1), deepest);
    }
}

void CIsoVolume::SortFolder(CVolumeNode& folder) {
    // Primary order: ISO 9660's rule on the upper-cased ISO names.
    std::vector<std::pair<std::string, CVolumeNode*>> keyed;
    keyed.reserve(folder.children[kPrimary].size());
    // Each key is computed once. It is upper-cased even when names are written in lower case, and
    // the stable sort keeps children with equal keys in their previous order.
    for (CVolumeNode* c : folder.children[kPrimary]) keyed.emplace_back(UpperAscii(PrimaryName(*c)), c);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return IdentifierLess(std::string_view(a.first), std::string_view(b.first));
    });
    for (size_t i = 0; i < keyed.size(); ++i) folder.children[kPrimary][i] = keyed[i].second;
    for (CVolumeNode* c : folder.children[kPrimary])
        if (c->IsFolder()) SortFolder(*c);
}

namespace {
std::u16string JolietIdentifier(const CVolumeNode& n, bool upper) {
    std::u16string name = JolietNameOf(n);
    if (upper)
        for (char16_t& c : name)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return name;
}

// Joliet order: ISO 9660's rule on the identifiers as written (16-bit characters).
void SortJoliet(CVolumeNode& folder, bool upper) {
    std::vector<std::pair<std::u16string, CVolumeNode*>> keyed;
    keyed.reserve(folder.children[kJoliet].size());
    // Same scheme as SortFolder, on the 16-bit identifiers, upper-cased only when the Joliet names
    // are written that way.
    for (CVolumeNode* c : folder.children[kJoliet]) keyed.emplace_back(JolietIdentifier(*c, upper), c);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return IdentifierLess(std::u16string_view(a.first), std::u16string_view(b.first));
    });
    for (size_t i = 0; i < keyed.size(); ++i) folder.children[kJoliet][i] = keyed[i].second;
    for (CVolumeNode* c : folder.children[kJoliet])
        if (c->IsFolder()) SortJoliet(*c, upper);
}

void AssignSerials(CVolumeNode& node, uint32_t& next) {
    // Numbers nodes in preorder over the primary tree starting at `next`: root 1, its first child
    // 2, and so on. A node that already has a serial keeps it.
    if (node.serial == 0) node.serial = next++;
    for (CVolumeNode* c : node.children[kPrimary]) AssignSerials(*c, next);
}
}  // namespace

bool CIsoVolume::NumberFolders() {
    // For each sized tree, folders are numbered 1, 2, ... in breadth-first order, the order the
    // path tables need. The path table size is added up along the way.
    for (int ti = 0; ti < 2; ++ti) {
        const Tree t = static_cast<Tree>(ti);
        folders_[t].clear();
        pathTableSize_[t] = 0;
        if (!Sized(t)) continue;
        std::deque<CVolumeNode*> queue{&tree_->Root()};
        // The root's entry is 10 bytes: 8 fixed bytes, a one-byte identifier and one padding byte.
        uint32_t size = 10;
        while (!queue.empty()) {
            CVolumeNode* folder = queue.front();
            queue.pop_front();
            folders_[t].push_back(folder);
            // Path table parent numbers are 16 bits, so a 65536th folder stops the plan.
            if (folders_[t].size() > 65535) {
                report_.Message(texts_.tooManyFolders, folder->longName);
                return false;
            }
            folder->pathNumber[t] = static_cast<uint16_t>(folders_[t].size());
            if (folder != &tree_->Root()) {
                const size_t n = t == kPrimary ? PrimaryName(*folder).size()
                                               : 2 * JolietNameOf(*folder).size();
                // 8 bytes plus the identifier, padded to even: "DOCS" takes 12. Joliet counts 2
                // bytes per character, so "Docs" takes 16.
                size += static_cast<uint32_t>(8 + n + (n & 1));
            }
            for (CVolumeNode* c : folder->children[t])
                if (c->IsFolder()) queue.push_back(c);
        }
        pathTableSize_[t] = size;
    }
    return true;
}

CDateStamp CIsoVolume::RecordDate(const CVolumeNode& node, Tree t, bool dot) const {
    // The root's dot entry carries the volume creation date. Otherwise a per-tree option can force
    // one date on every record.
    if (dot && &node == &tree_->Root()) return options_.creation;
    if (t == kPrimary && options_.sameDateForAll) return options_.allFilesDate;
    if (t == kJoliet && options_.jolietSameDateForAll) return options_.jolietAllFilesDate;
    return node.recorded;
}

size_t CIsoVolume::BuildRecord(uint8_t* r, const CVolumeNode& node, const CVolumeNode& folder,
                               Tree t, int kind, ContinuationArea& area) {
    // Records are built in a 256-byte buffer because the length byte caps them at 255. The Rock
    // Ridge entries are collected in two lists, fixed_ and movable_, that PlaceEntries lays into
    // the record or the continuation area.
    std::memset(r, 0, 256);
    const bool rr = t == kPrimary && options_.rockRidge;
    const bool isRoot = &folder == &tree_->Root();
    fixed_.Clear();
    movable_.Clear();
    RecordFields f;
    size_t length = 0;
    if (kind == kDot || kind == kDotDot) {
        const CVolumeNode& self =
            kind == kDot || isRoot || folder.parent[t] == nullptr ? folder : *folder.parent[t];
        f.extent = self.dirExtent[t];
        f.dataLength = self.dirSize[t];
        f.date = RecordDate(self, t, true);
        f.flags = static_cast<uint8_t>(2 | ((self.attributes & attr::kHidden) ? 1 : 0));
        r[32] = 1;
        r[33] = kind == kDot ? 0 : 1;
        length = 34;
        if (rr) {
            // SP only in the root's dot entry, and ER alongside it.
            if (kind == kDot && isRoot) AddSP(fixed_);
            // In a relocated folder, PL points at the folder it was moved from.
            if (kind == kDotDot && folder.formerParent != nullptr)
                AddPL(fixed_, folder.formerParent->dirExtent[kPrimary]);
            AddPX(fixed_, self);
            AddTF(fixed_, self, options_.greenwichOffset);
            if (kind == kDot && isRoot) AddER(movable_);
        }
    } else {
        const bool file = node.IsFile();
        if (file) {
            f.extent = node.fileExtent;
            // A placeholder is recorded with length 0, though Allocate gave it an extent.
            f.dataLength = node.type == NodeType::kPlaceholder ? 0 : node.size;
        } else {
            f.extent = node.dirExtent[t];
            f.dataLength = node.dirSize[t];
        }
        f.date = RecordDate(node, t, false);
        f.flags = static_cast<uint8_t>((file ? 0 : 2) | ((node.attributes & attr::kHidden) ? 1 : 0));
        size_t n = 0;
        if (t == kPrimary) {
            std::string id = PrimaryName(node);
            if (options_.upperCaseNames) id = UpperAscii(std::move(id));
            if (file) id += ";1";
            n = id.size();
            std::memcpy(r + 33, id.data(), n);
        } else {
            std::u16string id = JolietIdentifier(node, options_.upperCaseJoliet);
            if (file) id += u";1";
            n = 2 * id.size();
            PutUcs2Field(r + 33, id.size(), id);
        }
        r[32] = static_cast<uint8_t>(n);
        // An even-length identifier gets one padding byte, so the system use area starts at an
        // even offset. "A.TXT;1" (7 bytes) gives 40; an 8-byte identifier gives 42.
        length = 33 + n + ((n & 1) ? 0 : 1);
        if (rr) {
            AddPX(fixed_, node);
            AddTF(fixed_, node, options_.greenwichOffset);
            if (node.attributes & (attr::kBlockDevice | attr::kCharDevice)) AddPN(movable_, node);
            std::optional<std::string> nm;
            if (node.rockRidgeName) nm = *node.rockRidgeName;
            else if (node.isoName && options_.rockRidgeNamesFromLong) nm = node.longName;
            if (nm) {
                if (options_.upperCaseRockRidge) nm = UpperAscii(*nm);
                AddNM(movable_, *nm);
            }
            if (node.linkTarget) AddSL(movable_, *node.linkTarget, node.attributes);
            // RE marks a moved folder's record in its new parent. CL, on the node left behind,
            // points at the moved folder's directory.
            if (node.formerParent != nullptr && node.parent[kPrimary] == &folder) AddRE(movable_);
            if (node.relocated != nullptr) AddCL(movable_, node.relocated->dirExtent[kPrimary]);
        }
    }
    PutRecordFields(r, f, options_.greenwichOffset);
    // A file of an earlier session keeps its record as the disc holds it: extent, size, date
    // and flags (the identifier and the length are this record's own).
    if (kind == kChild && node.type == NodeType::kImportedFile)
        std::memcpy(r + 1, node.importedRecord.data() + 1, 31);
    if (rr) length = PlaceEntries(r, length, fixed_, movable_, area);
    // The total is kept even; PlaceEntries decides how much of the system use stays inside the
    // 255-byte limit.
    if (length & 1) ++length;
    r[0] = static_cast<uint8_t>(length);
    return length;
}

CIsoVolume::DirectoryShape CIsoVolume::LayDirectory(CVolumeNode& folder, Tree t, Emitter* emit) {
    const uint32_t bs = options_.blockSize;
    ContinuationArea area;
    area.blockSize = bs;
    // Continuation entries go in the sectors right after the directory's own. The buffer exists
    // only when writing, so measuring only counts them.
    area.firstLba = folder.dirExtent[t] + SectorsFor(folder.dirSize[t]);
    std::vector<uint8_t> continuation;
    if (emit != nullptr && folder.continuationSectors[t] > 0) {
        continuation.assign(size_t(folder.continuationSectors[t]) * bs, 0);
        area.buffer = continuation.data();
        area.bufferSize = continuation.size();
    }
    uint8_t record[256];
    // With no emitter the directory is only measured. With one, the same records are built again
    // with the real extents and written.
    uint8_t* sector = emit ? emit->Sector() : nullptr;
    uint32_t sectorsDone = 0;
    uint32_t offset = 0;
    const auto put = [&](size_t length) {
        // A record never crosses a sector boundary: when it would reach the end of the sector, the
        // sector is committed and the record starts the next one.
        if (offset + length >= bs) {
            if (emit) {
                emit->CommitSector();
                sector = emit->Sector();
            }
            ++sectorsDone;
            offset = 0;
        }
        if (sector) std::memcpy(sector + offset, record, length);
        offset += static_cast<uint32_t>(length);
    };
    put(BuildRecord(record, folder, folder, t, kDot, area));
    put(BuildRecord(record, folder, folder, t, kDotDot, area));
    for (CVolumeNode* child : folder.children[t]) {
        // While measuring, each counted file not yet placed is marked 1, so Allocate gives it an
        // extent. The state check keeps a file listed in both trees from being counted twice.
        if (emit == nullptr && child->IsFile() && child->fileState == 0 && IsCounted(*child))
            child->fileState = 1;
        put(BuildRecord(record, *child, folder, t, kChild, area));
    }
    if (emit) {
        emit->CommitSector();
        // The continuation sectors follow the directory at once, matching area.firstLba.
        if (!continuation.empty()) emit->Bytes(continuation.data(), continuation.size());
    }
    DirectoryShape shape;
    // The size is the sectors used times the block size, so even an empty folder takes one full
    // sector.
    shape.bytes = (sectorsDone + 1) * bs;
    shape.continuationSectors = area.Sectors();
    return shape;
}

void CIsoVolume::Allocate(CVolumeNode& folder, unsigned trees, uint32_t parentExtent) {
    (void)parentExtent;
    // Allocation is depth-first. Per folder: its directories for the asked trees, then its new
    // files, then its subfolders. The write pass walks the same order so each item lands at the
    // address given here.
    if (failed_) return;
    ++foldersDone_;
    report_.Progress(foldersDone_, foldersTotal_);
    // An abort request stops the whole allocation through failed_.
    if (report_.AbortRequested()) {
        failed_ = true;
        return;
    }
    for (int ti = 0; ti < 2; ++ti) {
        const Tree t = static_cast<Tree>(ti);
        if (!(trees & (1u << t))) continue;
        // State 1 means placed; WriteFolder sets 2 once written.
        folder.dirState[t] = 1;
        // The shape is measured before the extent is set. Extents are fixed-width fields, so the
        // size stays valid once the real extents are filled in during writing.
        const DirectoryShape shape = LayDirectory(folder, t, nullptr);
        folder.dirExtent[t] = cursor_;
        folder.dirSize[t] = shape.bytes;
        folder.continuationSectors[t] = shape.continuationSectors;
        const uint64_t next = uint64_t(cursor_) + SectorsFor(shape.bytes) + shape.continuationSectors;
        if (next > kLastLba) {
            failed_ = true;
            return;
        }
        cursor_ = static_cast<uint32_t>(next);
    }
    for (int ti = 0; ti < 2; ++ti) {
        for (CVolumeNode* c : folder.children[ti]) {
            if (!c->IsFile() || c->fileState != 1) continue;
            c->fileExtent = cursor_;
            // Each file takes at least one sector, so an empty file still owns one. Moving to
            // state 2 keeps a file listed in both trees from being placed twice.
            const uint64_t next = uint64_t(cursor_) + std::max<uint32_t>(1, SectorsFor(c->size));
            if (next > kLastLba) {
                failed_ = true;
                return;
            }
            cursor_ = static_cast<uint32_t>(next);
            c->fileState = 2;
        }
    }
    // Bit 0 is the primary tree, bit 1 Joliet. A folder already placed for a tree through another
    // parent is skipped for that tree.
    const unsigned active = options_.joliet ? 3u : 1u;
    for (int ti = 0; ti < 2; ++ti) {
        for (CVolumeNode* c : folder.children[ti]) {
            if (!c->IsFolder()) continue;
            unsigned todo = 0;
            for (int t = 0; t < 2; ++t)
                if ((active & (1u << t)) && c->dirState[t] == 0) todo |= 1u << t;
            if (todo) Allocate(*c, todo, folder.dirExtent[ti]);
        }
    }
}

void CIsoVolume::FillPathTables(Tree t) {
    // Each table is a whole number of sectors, and the part past the last entry stays zero.
    const uint32_t bytes = pathTableSectors_[t] * options_.blockSize;
    pathL_[t].assign(bytes, 0);
    pathM_[t].assign(bytes, 0);
    size_t at = 0;
    for (CVolumeNode* folder : folders_[t]) {
        const bool root = folder == &tree_->Root();
        // The root's entry names itself as parent, number 1, and has a one-byte zero identifier.
        const uint16_t parent = root ? 1 : folder->parent[t]->pathNumber[t];
        uint8_t* l = pathL_[t].data() + at;
        uint8_t* m = pathM_[t].data() + at;
        size_t n = 1;
        if (root) {
            l[8] = m[8] = 0;
        } else if (t == kPrimary) {
            // Primary path table names are always upper-cased, unlike directory records, which
            // follow upperCaseNames.
            const std::string id = UpperAscii(PrimaryName(*folder));
            n = id.size();
            std::memcpy(l + 8, id.data(), n);
            std::memcpy(m + 8, id.data(), n);
        } else {
            const std::u16string id = JolietIdentifier(*folder, options_.upperCaseJoliet);
            n = 2 * id.size();
            PutUcs2Field(l + 8, id.size(), id);
            PutUcs2Field(m + 8, id.size(), id);
        }
        // L tables hold numbers little-endian, M tables big-endian. The entries are otherwise
        // identical and in folder-number order.
        l[0] = m[0] = static_cast<uint8_t>(n);
        platform::StoreLE32(l + 2, folder->dirExtent[t]);
        platform::StoreBE32(m + 2, folder->dirExtent[t]);
        platform::StoreLE16(l + 6, parent);
        platform::StoreBE16(m + 6, parent);
        at += 8 + n + (n & 1);
    }
}

void CIsoVolume::CheckCapacity() {
    const uint32_t bs = options_.blockSize;
    uint64_t capacity = 330000;
    switch (options_.capacityClass) {
        case 1: capacity = 280000; break;
        case 2: capacity = 94000; break;
        case 4: capacity = 378000; break;
        // A custom capacity in MB is turned into blocks: 700 MB at 2048 gives 700 × 1048576 / 2048
        // = 358400.
        case 3: capacity = uint64_t(options_.customCapacityMB) * 1048576u / bs; break;
        default: break;
    }
    if (options_.multisessionMode != 3) {
        // Except in multisession mode 3, 14336 KiB (7168 sectors at 2048) are kept back from the
        // capacity.
        const uint64_t reserve = uint64_t(14336) * 1024 / bs;
        capacity = capacity > reserve ? capacity - reserve : 0;
    }
    // The check compares the absolute end address, earlier sessions included. Going over only
    // produces messages; the plan still succeeds.
    if (cursor_ <= capacity) return;
    char line[160];
    report_.Message(texts_.tooLarge, {});
    std::snprintf(line, sizeof line, "%s %ld %s", texts_.currentSize.c_str(),
                  static_cast<long>(sessionSectors_), texts_.sectors.c_str());
    report_.Message(line, {});
    // The room this session may use is the capacity minus where the session starts, or zero if it
    // starts past the capacity.
    const uint64_t safe = capacity > sessionStart_ ? capacity - sessionStart_ : 0;
    std::snprintf(line, sizeof line, "%s %ld %s", texts_.maximumSize.c_str(),
                  static_cast<long>(safe), texts_.sectors.c_str());
    report_.Message(line, {});
}

BuildResult CIsoVolume::Plan() {
    const auto fail = [&]() {
        if (!report_.AbortRequested()) report_.Message(texts_.errorInitializing, {});
        return report_.AbortRequested() ? BuildResult::kAborted : BuildResult::kFailed;
    };
    planned_ = false;
    failed_ = false;
    CVolumeNode& root = tree_->Root();
    report_.StatusLine(texts_.initializing);
    // Earlier sessions are merged only in modes 1 and 2; an imported disc with Rock Ridge turns
    // Rock Ridge on for this build.
    if (imported_ && (options_.multisessionMode == 1 || options_.multisessionMode == 2)) {
        report_.StatusLine(texts_.merging);
        // A disc written with Rock Ridge keeps its names only with Rock Ridge.
        if (imported_->rockRidge) options_.rockRidge = true;
        MergeImportedTrees(*tree_, *imported_, options_.multisessionMode, options_.joliet);
    }
    // Depths and parent links are needed before translation tables, relocation and folder
    // numbering use them.
    for (int t = 0; t < 2; ++t) MeasureDepths(root, t, 0, maxDepth_[t]);

    sessionStart_ = options_.sessionStart;
    // Tables list the folders as the layout made them, before deep folders move.
    if (options_.rockRidge && options_.translationTables) MakeTranslationTables(*tree_, TableOptions());
    // Relocation happens only with Rock Ridge, whose entries record the move. Depths are measured
    // again afterwards, so the deep-folder warning sees the new tree.
    if (options_.rockRidge && options_.relocateDeepFolders && maxDepth_[kPrimary] > 8) {
        RelocateDeepFolders(*tree_, options_.creation);
        maxDepth_[kPrimary] = 0;
        MeasureDepths(root, kPrimary, 0, maxDepth_[kPrimary]);
    }
    // Without relocation (no Rock Ridge, or not asked for) the primary tree keeps its depth,
    // which readers that follow ISO 9660 alone may refuse.
    if (maxDepth_[kPrimary] > 8) report_.Message(texts_.tooDeep, {});
    uint32_t serial = 1;
    AssignSerials(root, serial);

    // Descriptors start at the session's sector 16: primary, boot record, Joliet and terminator.
    // With Joliet, no boot and a session at 0, they fill 16..18 plus the terminator, and placement
    // starts at 20.
    descriptorLba_ = sessionStart_ + 16;
    descriptorCount_ = 2 + (options_.joliet ? 1 : 0) + (options_.boot.on ? 1 : 0);
    cursor_ = descriptorLba_ + descriptorCount_;
    // The boot catalog and its images follow the descriptors.
    boot_ = CBootPlan{};
    if (options_.boot.on) {
        // A refused boot plan fails the build with the plan's text and the offending path.
        if (const auto refused = PlanBootArea(options_.boot, cursor_, options_.blockSize, boot_)) {
            report_.Message(refused->text, refused->path);
            return fail();
        }
        // The catalog and images take the sectors right after the descriptors, matching the order
        // Write uses.
        cursor_ += boot_.AreaSectors(options_.blockSize);
    }

    // Sorting must come before numbering, because folder numbers and path table order follow the
    // sorted children.
    SortFolder(root);
    if (options_.joliet) SortJoliet(root, options_.upperCaseJoliet);
    if (!NumberFolders()) return fail();
    // The progress total for allocation counts each folder once per tree it is laid out in.
    foldersTotal_ = folders_[kPrimary].size() + (options_.joliet ? folders_[kJoliet].size() : 0);

    // The trade-mark file is opened now for its size; one that cannot be is a read error and
    // leaves the option off for this build. The system identifier names the player either way.
    tradeMark_ = false;
    if (options_.tradeMark) {
        options_.systemId = kTradeMarkSystemId;
        const int fd = ::open(options_.tradeMarkPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        FdCloser closer(fd);
        struct stat st{};
        // The size must fit the 32-bit length the trade-mark descriptor stores.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= UINT32_MAX) {
            tradeMark_ = true;
            tradeMarkBytes_ = static_cast<uint32_t>(st.st_size);
            tradeMarkSectors_ = std::max<uint32_t>(1, SectorsFor(tradeMarkBytes_));
        } else if (!ReadError(texts_.errorOpening, options_.tradeMarkPath)) {
            return fail();
        }
    }
    for (int ti = 0; ti < 2; ++ti) {
        const Tree t = static_cast<Tree>(ti);
        if (!Sized(t) || pathTableSize_[t] == 0) continue;
        pathTableSectors_[t] = std::max<uint32_t>(1, SectorsFor(pathTableSize_[t]));
        // Four copies per tree: indexes 0 and 1 are little-endian tables, 2 and 3 big-endian. The
        // trade-mark file sits right after the first primary L table, where Write puts it.
        for (int which = 0; which < 4; ++which) {
            pathTableLba_[t][which] = cursor_;
            cursor_ += pathTableSectors_[t];
            if (t == kPrimary && which == 0 && tradeMark_) {
                tradeMarkLba_ = cursor_;
                cursor_ += tradeMarkSectors_;
            }
        }
    }

    report_.StatusLine(texts_.arranging);
    foldersDone_ = 0;
    // Each address handed out is checked against kLastLba. An overrun and an abort both show up as
    // failed_.
    Allocate(root, options_.joliet ? 3u : 1u, 0);
    if (failed_) {
        if (!report_.AbortRequested()) report_.Message(texts_.outOfSpace, {});
        return fail();
    }

    padStart_ = cursor_;
    padSectors_ = 0;
    if (root.dirSize[kPrimary] != 0) {
        // Padding applies only when the primary root got a directory, and it grows so the session
        // spans at least 300 sectors. A session of 250 sectors with no end padding gets 50.
        padSectors_ = options_.endPadding;
        if (cursor_ + padSectors_ - sessionStart_ < 300) padSectors_ = 300 - (cursor_ - sessionStart_);
    }
    if (uint64_t(cursor_) + padSectors_ > kLastLba) {
        report_.Message(texts_.outOfSpace, {});
        return fail();
    }
    cursor_ += padSectors_;
    // Progress is measured against the session's bytes, not against the absolute end address.
    sessionSectors_ = cursor_ - sessionStart_;
    bytesTotal_ = uint64_t(sessionSectors_) * options_.blockSize;
    if (options_.capacityCheck) CheckCapacity();

    report_.StatusLine(texts_.generatingPathTables);
    for (int ti = 0; ti < 2; ++ti)
        if (Sized(static_cast<Tree>(ti))) FillPathTables(static_cast<Tree>(ti));
    planned_ = true;
    return BuildResult::kOk;
}

std::string CIsoVolume::VolumePath(const CVolumeNode& node) const {
    // The Joliet links keep the tree's shape as the layout made it (relocation moves only
    // primary links); the names are those a Rock Ridge reader sees.
    std::string path;
    // The path follows Joliet parent links, which relocation leaves in place, and uses the Rock
    // Ridge name where one is set.
    for (const CVolumeNode* n = &node; n != nullptr && n != &tree_->Root(); n = n->parent[kJoliet])
        path = "/" + (n->rockRidgeName ? *n->rockRidgeName : n->longName) + path;
    return path;
}

bool CIsoVolume::ReadError(const std::string& text, const std::string& name) {
    // Always reported. Returns false, and marks the build failed, unless the options say to go on
    // past read errors.
    report_.Message(text, name);
    if (!options_.continueOnErrors) {
        failed_ = true;
        return false;
    }
    return true;
}

void CIsoVolume::ReadApplicationUse(const std::string& path, uint8_t* area) {
    if (path.empty()) return;
    // Exactly 512 bytes are read into the application use area. A missing, irregular or shorter
    // file is a read error, and any bytes already read stay there.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    size_t got = 0;
    if (fd >= 0) {
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ReadFull(fd, area, 512);
        ::close(fd);
    }
    if (got < 512) ReadError(texts_.errorReading, path);
}

void CIsoVolume::BuildPrimaryDescriptor(uint8_t* s) {
    const CVolumeNode& root = tree_->Root();
    PutDescriptorHeader(s, 1);
    PutPadded(s + 8, 32, options_.systemId);
    PutPadded(s + 40, 32, options_.volumeId);
    // The volume space size is the absolute end address, so it covers earlier sessions as well as
    // this one.
    PutBoth32(s + 80, cursor_);
    PutBoth16(s + 120, 1);
    PutBoth16(s + 124, 1);
    PutBoth16(s + 128, static_cast<uint16_t>(options_.blockSize));
    PutBoth32(s + 132, pathTableSize_[kPrimary]);
    platform::StoreLE32(s + 140, pathTableLba_[kPrimary][0]);
    platform::StoreLE32(s + 144, pathTableLba_[kPrimary][1]);
    platform::StoreBE32(s + 148, pathTableLba_[kPrimary][2]);
    platform::StoreBE32(s + 152, pathTableLba_[kPrimary][3]);
    PutRootRecord(s + 156, root.dirExtent[kPrimary], root.dirSize[kPrimary], options_.creation,
                  options_.greenwichOffset);
    PutPadded(s + 190, 128, options_.volumeSetId);
    PutPadded(s + 318, 128, options_.publisherId);
    std::string ident = options_.programIdentification;
    ident.resize(50, ' ');
    // The preparer field holds the 50-byte program identification followed by the preparer text,
    // cut to 128 bytes.
    PutPadded(s + 446, 128, ident + options_.preparerId);
    PutPadded(s + 574, 128, options_.applicationId);
    PutPadded(s + 702, 37, options_.copyrightFile);
    PutPadded(s + 739, 37, options_.abstractFile);
    PutPadded(s + 776, 37, options_.bibliographicFile);
    WriteDate17(s + 813, options_.creation, options_.greenwichOffset);
    WriteDate17(s + 830, options_.modification, options_.greenwichOffset);
    WriteDate17(s + 847, options_.expiration, options_.greenwichOffset);
    WriteDate17(s + 864, options_.effective, options_.greenwichOffset);
    // File structure version 1.
    s[881] = 1;
    ReadApplicationUse(options_.applicationUseFile, s + 883);
    // Written after the application use file, so the trade-mark descriptor overwrites those bytes.
    if (tradeMark_) PutTradeMarkDescriptor(s + 883, tradeMarkBytes_, tradeMarkLba_);
}

void CIsoVolume::BuildJolietDescriptor(uint8_t* s) {
    const CVolumeNode& root = tree_->Root();
    PutDescriptorHeader(s, 2);
    // UCS-2 fields hold half as many characters as bytes: 16 for the 32-byte fields, 64 for the
    // 128-byte ones, 18 for the 37-byte file names.
    PutUcs2Field(s + 8, 16, std::u16string_view(options_.jolietSystemId).substr(0, 16));
    PutUcs2Field(s + 40, 16, std::u16string_view(options_.jolietVolumeId).substr(0, 16));
    PutBoth32(s + 80, cursor_);
    s[88] = 0x25;
    s[89] = 0x2F;
    // The UCS-2 level 3 escape sequence, one of the three that ReadImageVolumes recognises.
    s[90] = 0x45;
    PutBoth16(s + 120, 1);
    PutBoth16(s + 124, 1);
    PutBoth16(s + 128, static_cast<uint16_t>(options_.blockSize));
    PutBoth32(s + 132, pathTableSize_[kJoliet]);
    platform::StoreLE32(s + 140, pathTableLba_[kJoliet][0]);
    platform::StoreLE32(s + 144, pathTableLba_[kJoliet][1]);
    platform::StoreBE32(s + 148, pathTableLba_[kJoliet][2]);
    platform::StoreBE32(s + 152, pathTableLba_[kJoliet][3]);
    PutRootRecord(s + 156, root.dirExtent[kJoliet], root.dirSize[kJoliet], options_.creation,
                  options_.greenwichOffset);
    const auto cut = [](const std::u16string& text, size_t n) {
        return std::u16string_view(text).substr(0, n);
    };
    PutUcs2Field(s + 190, 64, cut(options_.jolietVolumeSetId, 64));
    PutUcs2Field(s + 318, 64, cut(options_.jolietPublisherId, 64));
    std::string ident = options_.programIdentification;
    ident.resize(50, ' ');
    const std::u16string preparer = Widen(ident) + options_.jolietPreparerId;
    PutUcs2Field(s + 446, 64, cut(preparer, 64));
    PutUcs2Field(s + 574, 64, cut(options_.jolietApplicationId, 64));
    PutUcs2Field(s + 702, 18, cut(options_.jolietCopyrightFile, 18));
    PutUcs2Field(s + 739, 18, cut(options_.jolietAbstractFile, 18));
    PutUcs2Field(s + 776, 18, cut(options_.jolietBibliographicFile, 18));
    WriteDate17(s + 813, options_.creation, options_.greenwichOffset);
    WriteDate17(s + 830, options_.modification, options_.greenwichOffset);
    WriteDate17(s + 847, options_.expiration, options_.greenwichOffset);
    WriteDate17(s + 864, options_.effective, options_.greenwichOffset);
    s[881] = 1;
    ReadApplicationUse(options_.jolietApplicationUseFile, s + 883);
}

BuildResult CIsoVolume::WriteFile(CVolumeNode& file, int dirFd, Emitter& emit) {
    const uint32_t bs = options_.blockSize;
    const uint32_t sectors = std::max<uint32_t>(1, SectorsFor(file.size));
    // State 3 marks the file written, after states 1 (counted) and 2 (placed).
    file.fileState = 3;
    // Translation tables are generated from the tree, not read from disk.
    if (file.type == NodeType::kTranslationTable && file.size != 0) {
        const std::vector<uint8_t> table = TranslationTableBytes(file, TableOptions());
        emit.Bytes(table.data(), table.size());
        return emit.Failed() ? BuildResult::kFailed : BuildResult::kOk;
    }
    // Nodes with nothing to read get zero sectors, as many as Allocate gave them, so later
    // addresses stay right.
    if (file.type != NodeType::kDiskFile || file.size == 0 || (file.attributes & attr::kSymlink)) {
        emit.Zeros(sectors);
        return emit.Failed() ? BuildResult::kFailed : BuildResult::kOk;
    }
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = -1;
    // A node with its own source folder opens by full path; otherwise it opens relative to the
    // folder's directory descriptor, if that could be opened.
    if (!file.sourceFolder.empty()) {
        std::string path = file.sourceFolder;
        if (path.back() != '/') path += '/';
        path += file.longName;
        fd = ::open(path.c_str(), flags);
    } else if (dirFd >= 0) {
        fd = ::openat(dirFd, file.longName.c_str(), flags);
    }
    struct stat st{};
    // Anything that is not a regular file counts as an open failure.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        // The path is recorded among the zero-filled items, and the file's sectors are written as
        // zeros when the build goes on.
        filled_.push_back(VolumePath(file));
        if (!ReadError(texts_.errorOpening, file.longName)) return BuildResult::kFailed;
        emit.Zeros(sectors);
        return emit.Failed() ? BuildResult::kFailed : BuildResult::kOk;
    }
    FdCloser closer(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    uint64_t remaining = file.size;
    bool reported = false;
    while (remaining > 0) {
        // Read in grants of up to 64 MiB. After the first short read, nothing more is read and the
        // rest of the planned length is zeros.
        auto span = emit.Block(std::min<uint64_t>(remaining, 64u << 20), false);
        if (span.empty()) return BuildResult::kFailed;
        const size_t want = std::min<uint64_t>(span.size(), remaining);
        const size_t got = reported ? 0 : ReadFull(fd, span.data(), want);
        if (got < want) {
            std::memset(span.data() + got, 0, want - got);
            if (!reported) {
                reported = true;
                filled_.push_back(VolumePath(file));
                if (!ReadError(texts_.errorReading, file.longName)) return BuildResult::kFailed;
            }
        }
        // Zeroes the tail of the last block, since grants here are not zero-filled.
        const size_t padded = (want + bs - 1) / bs * bs;
        std::memset(span.data() + want, 0, padded - want);
        if (!emit.Commit(want)) return BuildResult::kFailed;
        remaining -= want;
    }
    // Only the planned bytes are written; a file that grew is cut and reported.
    if (!reported && ::fstat(fd, &st) == 0 && uint64_t(st.st_size) > file.size)
        report_.Message(texts_.fileGrew, file.longName);
    return BuildResult::kOk;
}

CTranslationTableOptions CIsoVolume::TableOptions() const {
    CTranslationTableOptions o;
    o.name = options_.translationTableName;
    o.isoNameLevel = options_.isoNameLevel;
    o.rockRidgeNamesFromLong = options_.rockRidgeNamesFromLong;
    o.date = options_.creation;
    return o;
}

// The number of bytes comes from the plan. A file that cannot be opened or read gives zeros and
// one read error, so the output keeps its planned length.
BuildResult CIsoVolume::CopyFile(const std::string& path, uint64_t bytes, Emitter& emit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    FdCloser closer(fd);
    struct stat st{};
    const bool plain = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    uint64_t remaining = bytes;
    bool reported = false;
    while (remaining > 0) {
        auto span = emit.Block(std::min<uint64_t>(remaining, 4u << 20), false);
        if (span.empty()) return BuildResult::kFailed;
        const size_t want = std::min<uint64_t>(span.size(), remaining);
        const size_t got = plain && !reported ? ReadFull(fd, span.data(), want) : 0;
        std::memset(span.data() + got, 0, span.size() - got);  // and the last sector's tail
        // A missing or shorter file is a read error: zeros for the rest only when the build
        // goes on past read errors.
        if (got < want && !reported) {
            reported = true;
            filled_.push_back(path);
            if (!ReadError(texts_.errorReading, path)) return BuildResult::kFailed;
        }
        if (!emit.Commit(want)) return BuildResult::kFailed;
        remaining -= want;
    }
    return emit.Failed() ? BuildResult::kFailed : BuildResult::kOk;
}

BuildResult CIsoVolume::WriteTradeMark(Emitter& emit) {
    report_.StatusLine(texts_.writingTradeMark);
    // Must start at the planned sector; anything else means the layout and the writing disagree.
    if (emit.Lba() != tradeMarkLba_) return BuildResult::kFailed;
    // An empty trade-mark file still gets the one sector Plan counted.
    if (tradeMarkBytes_ == 0) return emit.Zeros(1) ? BuildResult::kOk : BuildResult::kFailed;
    return CopyFile(options_.tradeMarkPath, tradeMarkBytes_, emit);
}

BuildResult CIsoVolume::WriteBootArea(Emitter& emit) {
    report_.StatusLine(texts_.writingElTorito);
    // The catalog goes first, then each image at the sector the plan gave it.
    if (emit.Lba() != boot_.catalogLba) return BuildResult::kFailed;
    if (uint8_t* s = emit.Sector()) {
        BuildBootCatalog(s, options_.boot.platform, boot_);
        emit.CommitSector();
    }
    for (const CBootPlan::Image& image : boot_.images) {
        if (emit.Lba() != image.lba) return BuildResult::kFailed;
        const BuildResult copied = CopyFile(image.path, image.bytes, emit);
        if (copied != BuildResult::kOk) return copied;
    }
    return emit.Failed() ? BuildResult::kFailed : BuildResult::kOk;
}

BuildResult CIsoVolume::WriteFolder(CVolumeNode& folder, unsigned trees, int parentFd,
                                    Emitter& emit) {
    report_.StatusLine(folder.longName);
    if (report_.AbortRequested()) return BuildResult::kAborted;
    // Files and subfolders open relative to the parent's directory, unless the folder names its
    // own source folder.
    int base = parentFd;
    int sourceFd = -1;
    if (!folder.sourceFolder.empty()) {
        sourceFd = ::open(folder.sourceFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // When the build goes on past the error, the descriptor is -1, and every file below is
        // then handled as unopenable.
        if (sourceFd < 0 && !ReadError(texts_.errorOpeningDirectory, folder.sourceFolder))
            return BuildResult::kFailed;
        base = sourceFd;
    }
    FdCloser closeSource(sourceFd);
    int dirFd = base;
    int ownFd = -1;
    // Disk folders open their own directory. Other folder types keep the base descriptor.
    if (folder.type == NodeType::kDiskFolder) {
        ownFd = base >= 0 ? ::openat(base, folder.longName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : -1;
        if (ownFd < 0 && !ReadError(texts_.errorOpeningDirectory, FolderPathOnDisk(folder)))
            return BuildResult::kFailed;
        dirFd = ownFd;
    }
    FdCloser closeOwn(ownFd);

    for (int ti = 0; ti < 2; ++ti) {
        const Tree t = static_cast<Tree>(ti);
        if (!(trees & (1u << t))) continue;
        // The writing follows Allocate's order: directories, then files, then subfolders. Each
        // item must begin at its planned extent.
        if (emit.Lba() != folder.dirExtent[t]) return BuildResult::kFailed;
        LayDirectory(folder, t, &emit);
        folder.dirState[t] = 2;
        if (emit.Failed()) return BuildResult::kFailed;
    }
    for (int ti = 0; ti < 2; ++ti) {
        for (CVolumeNode* c : folder.children[ti]) {
            if (!c->IsFile() || c->fileState != 2) continue;
            if (emit.Lba() != c->fileExtent) return BuildResult::kFailed;
            const BuildResult r = WriteFile(*c, dirFd, emit);
            if (r != BuildResult::kOk) return r;
        }
    }
    const unsigned active = options_.joliet ? 3u : 1u;
    for (int ti = 0; ti < 2; ++ti) {
        for (CVolumeNode* c : folder.children[ti]) {
            if (!c->IsFolder()) continue;
            unsigned todo = 0;
            for (int t = 0; t < 2; ++t)
                if ((active & (1u << t)) && c->dirState[t] == 1) todo |= 1u << t;
            if (!todo) continue;
            // A relocated folder is found from its own source folder, not from here.
            const BuildResult r = WriteFolder(*c, todo, dirFd, emit);
            if (r != BuildResult::kOk) return r;
        }
    }
    return BuildResult::kOk;
}

BuildResult CIsoVolume::Write(ISectorOutput& output) {
    // Plan must have succeeded; the write pass depends on its addresses and path table bytes.
    if (!planned_) return BuildResult::kFailed;
    const uint32_t bs = options_.blockSize;
    Emitter emit(output, report_, sessionStart_, bs, bytesTotal_);
    failed_ = false;
    filled_.clear();
    // A trade-mark file that could not be opened is left out of this volume.
    if (options_.tradeMark && !tradeMark_) filled_.push_back(options_.tradeMarkPath);
    // The 16-sector system area of the session is left zero.
    emit.Zeros(16);

    report_.StatusLine(texts_.writingHeaders);
    // Descriptor order matches descriptorCount_ in Plan: primary, boot record, Joliet, terminator.
    if (uint8_t* s = emit.Sector()) {
        BuildPrimaryDescriptor(s);
        emit.CommitSector();
    }
    if (options_.boot.on) {
        if (uint8_t* s = emit.Sector()) {
            BuildBootRecord(s, boot_.catalogLba);
            emit.CommitSector();
        }
    }
    if (options_.joliet) {
        if (uint8_t* s = emit.Sector()) {
            BuildJolietDescriptor(s);
            emit.CommitSector();
        }
    }
    if (uint8_t* s = emit.Sector()) {
        PutTerminator(s);
        emit.CommitSector();
    }
    if (failed_) return BuildResult::kFailed;
    if (options_.boot.on) {
        const BuildResult boot = WriteBootArea(emit);
        if (boot != BuildResult::kOk) return boot;
    }

    for (int ti = 0; ti < 2; ++ti) {
        const Tree t = static_cast<Tree>(ti);
        if (!Sized(t) || pathTableSize_[t] == 0) continue;
        if (t == kPrimary) {
            // Primary tables: L, then the trade-mark file, then the second L and two M copies, in
            // the order Plan laid them out.
            emit.Bytes(pathL_[t].data(), pathL_[t].size());
            report_.StatusLine(texts_.writingPathTables);
            if (tradeMark_ && WriteTradeMark(emit) != BuildResult::kOk) return BuildResult::kFailed;
        } else {
            emit.Bytes(pathL_[t].data(), pathL_[t].size());
        }
        emit.Bytes(pathL_[t].data(), pathL_[t].size());
        emit.Bytes(pathM_[t].data(), pathM_[t].size());
        emit.Bytes(pathM_[t].data(), pathM_[t].size());
        // The table bytes are released once written.
        std::vector<uint8_t>().swap(pathL_[t]);
        std::vector<uint8_t>().swap(pathM_[t]);
    }
    if (emit.Failed()) return BuildResult::kFailed;

    const BuildResult r = WriteFolder(tree_->Root(), options_.joliet ? 3u : 1u, -1, emit);
    if (r != BuildResult::kOk) return r;
    // After the folders the address must equal where Plan put the padding; the final check
    // compares against the planned end.
    if (emit.Lba() != padStart_) return BuildResult::kFailed;
    report_.StatusLine(texts_.writingEndPad);
    emit.Zeros(padSectors_);
    if (emit.Failed() || emit.Lba() != cursor_) return BuildResult::kFailed;
    // Forces a final progress report at the full total.
    report_.Progress(bytesTotal_, bytesTotal_);
    return BuildResult::kOk;
}

}  // namespace vantrel::iso
