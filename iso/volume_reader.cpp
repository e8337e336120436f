// Reading the last session's directory trees of a disc into imported nodes.
#include "iso/volume_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "iso/joliet.h"
#include "platform/byte_order.h"

namespace vantrel::iso {

namespace {

// Each read is tried up to this many times before the reader marks itself failed.
constexpr int kAttempts = 4;
// Descriptors are searched from sector 16 of the session for at most this many sectors, or until a
// type-255 terminator.
constexpr uint32_t kDescriptorSearch = 150;
constexpr size_t kRecordMinimum = 34;
constexpr size_t kLongNameLimit = 255;   // bytes of a name in a folder on disk
constexpr size_t kPrimaryNameLimit = 64;  // bytes of a primary identifier the builder writes
constexpr int kContinuationHops = 16;
// The largest directory the reader takes: far beyond any real one, small enough to hold.
constexpr uint32_t kLargestDirectory = 16u << 20;
// The attribute word each imported entry starts with; the record's hidden flag is added to it, and
// a PX entry replaces it completely.
constexpr uint32_t kDefaultAttributes = 0x0F;

// Matches the descriptor type byte, the "CD001" identifier and version 1.
bool IsDescriptor(const uint8_t* s, uint8_t type) {
    return s[0] == type && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1;
}

// The identifier without its version suffix (";" and what follows, searched from the end).
template <typename Text>
Text WithoutVersion(Text id) {
    const auto semicolon = id.rfind(static_cast<typename Text::value_type>(';'));
    if (semicolon != Text::npos) id.resize(semicolon);
    return id;
}

CDateStamp RecordDate(const uint8_t* d) {
    // Zero year, month and day mean no date is recorded, and give an empty stamp.
    if (d[0] == 0 && d[1] == 0 && d[2] == 0) return {};
    CalendarTime c;
    // The year is stored as an offset from 1900, so a byte of 100 means 2000. Out-of-range fields
    // are clamped rather than rejected.
    c.year = 1900 + d[0];
    c.month = std::clamp<int>(d[1], 1, 12);
    c.day = std::clamp<int>(d[2], 1, 31);
    c.hour = std::min<int>(d[3], 23);
    c.minute = std::min<int>(d[4], 59);
    c.second = std::min<int>(d[5], 59);
    // Years before 1978 give an empty stamp instead of a converted date.
    if (c.year < 1978) return {};
    CDateStamp stamp = CDateStamp::FromCalendar(c);
    stamp.zone = static_cast<int8_t>(d[6]);
    return stamp;
}

// POSIX mode bits of a PX entry as the attribute word.
uint32_t AttributesOfMode(uint32_t mode) {
    static constexpr std::pair<uint32_t, uint32_t> kBits[] = {
        {0400, attr::kOwnerRead}, {0200, attr::kOwnerWrite}, {0100, attr::kOwnerExec},
        {040, attr::kGroupRead},  {020, attr::kGroupWrite},  {010, attr::kGroupExec},
        {04, attr::kOtherRead},   {02, attr::kOtherWrite},   {01, attr::kOtherExec},
        {04000, attr::kSetUid},   {02000, attr::kSetGid},    {01000, attr::kSticky}};
    uint32_t a = 0;
    for (const auto& [bit, flag] : kBits)
        if (mode & bit) a |= flag;
    // Only the listed file types add a flag. Regular files and directories add nothing.
    switch (mode & 0170000) {
        case 0120000: a |= attr::kSymlink; break;
        case 0060000: a |= attr::kBlockDevice; break;
        case 0020000: a |= attr::kCharDevice; break;
        case 0010000: a |= attr::kFifo; break;
        case 0140000: a |= attr::kSocket; break;
        default: break;
    }
    return a;
}

}  // namespace

bool CVolumeReader::ReadSectors(uint8_t* buffer, uint32_t count, uint32_t lba) {
    // Failure is sticky: after one read fails all its attempts, every later read returns false
    // until Summarize or Read resets the flag.
    if (failed_) return false;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (sectors_.Read(buffer, count, static_cast<int32_t>(lba))) return true;
    failed_ = true;
    return false;
}

ReaderStatus CVolumeReader::FindDescriptors(int32_t sessionStart, Descriptor& primary, Descriptor& joliet) {
    std::vector<uint8_t> s(blockSize_);
    bool wrongBlockSize = false;
    for (uint32_t i = 0; i < kDescriptorSearch; ++i) {
        if (!ReadSectors(s.data(), 1, static_cast<uint32_t>(sessionStart) + 16 + i)) return ReaderStatus::kReadError;
        if (IsDescriptor(s.data(), 255)) break;
        // Only the first primary descriptor and the first Joliet descriptor are taken; later ones
        // are ignored.
        const bool isPrimary = IsDescriptor(s.data(), 1) && !primary.found;
        // A supplementary descriptor is Joliet's when it names a UCS-2 level.
        const bool isJoliet = IsDescriptor(s.data(), 2) && !joliet.found && s[88] == 0x25 && s[89] == 0x2F &&
                              (s[90] == 0x40 || s[90] == 0x43 || s[90] == 0x45);
        if (!isPrimary && !isJoliet) continue;
        // A descriptor whose logical block size differs from the reader's is skipped. This yields
        // kBlockSize only when no usable primary descriptor is found at all.
        if (platform::LoadLE16(&s[128]) != blockSize_) {
            wrongBlockSize = true;
            continue;
        }
        Descriptor& d = isPrimary ? primary : joliet;
        d.found = true;
        d.rootExtent = platform::LoadLE32(&s[158]);
        d.rootSize = platform::LoadLE32(&s[166]);
        std::memcpy(d.label, &s[40], sizeof d.label);
        // The volume size from the primary descriptor bounds every extent read afterwards.
        if (isPrimary) volumeEnd_ = platform::LoadLE32(&s[80]);
    }
    if (primary.found) return ReaderStatus::kGood;
    return wrongBlockSize ? ReaderStatus::kBlockSize : ReaderStatus::kNoDescriptor;
}

bool CVolumeReader::DetectRockRidge(uint32_t rootExtent) {
    std::vector<uint8_t> s(blockSize_);
    if (rootExtent >= volumeEnd_ || !ReadSectors(s.data(), 1, rootExtent)) return false;
    const size_t length = s[0];
    const size_t nameLength = s[32];
    // The system use area starts after the name, plus a pad byte when the name length is even. The
    // root's "." record has a 1-byte name, so the area begins at byte 34.
    const size_t area = 33 + nameLength + ((nameLength & 1) ? 0 : 1);
    if (length < kRecordMinimum || area + 7 > length) return false;
    const uint8_t* sp = s.data() + area;
    // Requires an SP entry of length 7, version 1, with its two check bytes at the very start of
    // the root's first record.
    if (sp[0] != 'S' || sp[1] != 'P' || sp[2] != 7 || sp[3] != 1 || sp[4] != 0xBE || sp[5] != 0xEF) return false;
    // Stores the byte count that each record's system use area skips before its Rock Ridge
    // entries.
    suspSkip_ = sp[6];
    return true;
}

ReaderStatus CVolumeReader::Summarize(int32_t sessionStart, CVolumeSummary& out) {
    failed_ = abortedRun_ = false;
    out = {};
    if (sessionStart < 0) return ReaderStatus::kNotOpened;
    Descriptor primary, supplementary;
    const ReaderStatus found = FindDescriptors(sessionStart, primary, supplementary);
    if (found != ReaderStatus::kGood) return found;
    out.primary = true;
    out.rockRidge = DetectRockRidge(primary.rootExtent);
    std::string label(reinterpret_cast<const char*>(primary.label), sizeof primary.label);
    // Trims trailing spaces and NULs. A label made only of padding gives npos + 1 = 0, so the
    // label is empty.
    out.primaryLabel = label.substr(0, label.find_last_not_of(std::string(" \0", 2)) + 1);
    if (supplementary.found) {
        out.joliet = true;
        for (size_t i = 0; i + 1 < sizeof supplementary.label; i += 2)
            out.jolietLabel += static_cast<char16_t>(supplementary.label[i] << 8 | supplementary.label[i + 1]);
        while (!out.jolietLabel.empty() && (out.jolietLabel.back() == u' ' || out.jolietLabel.back() == 0))
            out.jolietLabel.pop_back();
    }
    return ReaderStatus::kGood;
}

ReaderStatus CVolumeReader::Read(int32_t sessionStart, bool joliet, CImportedTrees& out) {
    failed_ = abortedRun_ = false;
    // Cleared so that folders seen in an earlier Read do not stop this walk.
    visited_.clear();
    if (sessionStart < 0) return ReaderStatus::kNotOpened;
    Descriptor primary, supplementary;
    const ReaderStatus found = FindDescriptors(sessionStart, primary, supplementary);
    if (found != ReaderStatus::kGood) return found;
    rockRidge_ = DetectRockRidge(primary.rootExtent);
    if (failed_) return ReaderStatus::kReadError;
    out.rockRidge = rockRidge_;
    CVolumeTree& tree = *out.tree;
    tree.Root().type = NodeType::kImportedFolder;
    if (!ReadFolder(tree, tree.Root(), kPrimary, primary.rootExtent, primary.rootSize, 0)) {
        // An abort during the primary walk still returns kGood, but primaryRead stays false.
        return abortedRun_ ? ReaderStatus::kGood : ReaderStatus::kReadError;
    }
    out.primaryRead = true;
    if (joliet && supplementary.found) {
        const bool rr = rockRidge_;
        rockRidge_ = false;  // the Joliet tree carries no Rock Ridge entries
        // The Joliet walk gets its own visited set, so extents seen in the primary tree do not
        // block it.
        visited_.clear();
        // The Joliet root is owned by the tree but linked nowhere; callers reach it through
        // jolietRoot.
        CVolumeNode& root = tree.NewNode(NodeType::kImportedFolder);
        if (!ReadFolder(tree, root, kJoliet, supplementary.rootExtent, supplementary.rootSize, 0))
            return abortedRun_ ? ReaderStatus::kGood : ReaderStatus::kReadError;
        out.jolietRoot = &root;
        rockRidge_ = rr;
    }
    return ReaderStatus::kGood;
}

bool CVolumeReader::ApplyRockRidge(const uint8_t* area, size_t length, CVolumeNode& node, bool& relocated,
                                   uint32_t& childLink, int hops) {
    std::string name, link;
    bool haveName = false;
    size_t at = 0;
    uint32_t ceExtent = 0, ceOffset = 0, ceLength = 0;
    // Each entry carries a 2-byte signature and its length at byte 2. The walk stops at a length
    // below 4, at an entry overrunning the area, or at ST.
    while (at + 4 <= length) {
        const uint8_t* e = area + at;
        const size_t n = e[2];
        if (n < 4 || at + n > length) break;
        const auto is = [e](const char* sig) { return e[0] == sig[0] && e[1] == sig[1]; };
        if (is("ST")) break;
        if (is("NM") && n >= 5) {
            // NM entries flagged as current or parent folder are skipped. Several NM entries
            // append to one name.
            if (!(e[4] & 0x06)) {  // not "." or ".."
                name.append(reinterpret_cast<const char*>(e + 5), n - 5);
                haveName = true;
            }
        } else if (is("PX") && n >= 36) {
            node.attributes = AttributesOfMode(platform::LoadLE32(e + 4));
            node.links = platform::LoadLE32(e + 12);
            node.uid = static_cast<uint16_t>(platform::LoadLE32(e + 20));
            node.gid = static_cast<uint16_t>(platform::LoadLE32(e + 28));
        } else if (is("SL") && n >= 5) {
            // Components: flags, length, text; "/" between them, the root and parents named.
            size_t c = 5;
            while (c + 2 <= n) {
                const uint8_t flags = e[c];
                const size_t len = e[c + 1];
                if (c + 2 + len > n) break;
                if (!link.empty() && link.back() != '/') link += '/';
                // Flag 0x02 adds ".", 0x04 adds "..", and 0x08 restarts the link at "/". Otherwise
                // the component's text is appended, with "/" placed between components.
                if (flags & 0x02) link.push_back('.');
                else if (flags & 0x04) link.append(2, '.');
                else if (flags & 0x08) link.assign(1, '/');
                else link.append(reinterpret_cast<const char*>(e + c + 2), len);
                c += 2 + len;
            }
        } else if (is("CL") && n >= 12) {
            childLink = platform::LoadLE32(e + 4);
        } else if (is("RE")) {
            relocated = true;
        } else if (is("CE") && n >= 28) {
            ceExtent = platform::LoadLE32(e + 4);
            ceOffset = platform::LoadLE32(e + 12);
            ceLength = platform::LoadLE32(e + 20);
        }
        at += n;
    }
    if (haveName) {
        if (name.size() > kLongNameLimit) name.resize(kLongNameLimit);
        // The primary identifier read earlier in longName becomes the ISO name (at most 64 bytes)
        // before the Rock Ridge name replaces it, unless an ISO name is already set.
        if (!node.isoName) node.isoName = node.longName.substr(0, kPrimaryNameLimit);
        node.longName = name;
    }
    if (!link.empty()) node.linkTarget = link;
    // A continuation area lies inside one sector of the volume; its entries go on the same way.
    if (ceLength > 0 && hops < kContinuationHops && ceExtent < volumeEnd_ && ceOffset < blockSize_ &&
        ceLength <= blockSize_ - ceOffset) {
        std::vector<uint8_t> s(blockSize_);
        if (!ReadSectors(s.data(), 1, ceExtent)) return false;
        const std::string before = node.longName;
        const bool hadName = haveName;
        if (!ApplyRockRidge(s.data() + ceOffset, ceLength, node, relocated, childLink, hops + 1)) return false;
        // A name split over the record and its continuation is one name.
        if (hadName && node.longName != before && node.isoName) {
            std::string joined(before);
            joined.append(node.longName);
            if (joined.size() > kLongNameLimit) joined.resize(kLongNameLimit);
            node.longName = joined;
        }
    }
    return true;
}

bool CVolumeReader::ReadFolder(CVolumeTree& tree, CVolumeNode& folder, int t, uint32_t extent, uint32_t size,
                               int depth) {
    // Reports the folder name and checks for an abort before reading. An abort makes every caller
    // up the recursion return false.
    if (progress) progress(folder.longName);
    if (aborted && aborted()) {
        abortedRun_ = true;
        return false;
    }
    // Outside bytes: a folder is read once, not deeper than the limit, inside the volume.
    if (depth > kMaxImportDepth || extent >= volumeEnd_ || !visited_.insert(extent).second) return true;
    const uint64_t room = uint64_t(volumeEnd_ - extent) * blockSize_;
    // The folder's own "." record gives its size (a folder reached through a CL entry has no
    // other), held to the volume.
    std::vector<uint8_t> data(blockSize_);
    if (!ReadSectors(data.data(), 1, extent)) return false;
    // A record whose identifier is one zero byte is the "." entry, and its size replaces the size
    // passed in.
    if (data[0] >= kRecordMinimum && data[32] == 1 && data[33] == 0) size = platform::LoadLE32(&data[10]);
    size = static_cast<uint32_t>(std::min<uint64_t>({size, room, kLargestDirectory}));
    // Rounds up to whole sectors: 5000 bytes with 2048-byte blocks is 3 sectors. A size of 0
    // leaves the folder empty.
    const uint32_t sectors = (size + blockSize_ - 1) / blockSize_;
    if (sectors == 0) return true;
    data.resize(size_t(sectors) * blockSize_);
    if (sectors > 1 && !ReadSectors(data.data() + blockSize_, sectors - 1, extent + 1)) return false;

    struct Folder {
        CVolumeNode* node;
        uint32_t extent, size;
    };
    std::vector<Folder> subfolders;
    size_t index = 0;
    for (size_t at = 0; at < data.size();) {
        const size_t inSector = at % blockSize_;
        const size_t length = data[at];
        if (length == 0 || inSector + length > blockSize_) {
            // Records never cross sectors. For example, at = 2100 (52 bytes into the sector) moves
            // on to 4096.
            at = at - inSector + blockSize_;  // on to the next sector
            continue;
        }
        const uint8_t* r = data.data() + at;
        at += length;
        const size_t nameLength = r[32];
        if (length < kRecordMinimum || 33 + nameLength > length) continue;
        // Counts only well-formed records, so the first two counted are "." and "..".
        const size_t own = index++;
        const uint32_t recordExtent = platform::LoadLE32(r + 2);
        const uint32_t recordSize = platform::LoadLE32(r + 10);
        const bool isFolder = (r[25] & 0x02) != 0;
        if (own < 2) continue;  // "." (read above) and ".."
        // Entries whose extent lies beyond the volume get no node.
        if (recordExtent >= volumeEnd_) continue;
        const auto clamped = static_cast<uint32_t>(
            std::min<uint64_t>(recordSize, uint64_t(volumeEnd_ - recordExtent) * blockSize_));
        CVolumeNode& node = tree.NewNode(isFolder ? NodeType::kImportedFolder : NodeType::kImportedFile);
        node.recorded = RecordDate(r + 18);
        node.attributes = kDefaultAttributes | ((r[25] & 0x01) ? attr::kHidden : 0);
        if (t == kPrimary) {
            std::string id(reinterpret_cast<const char*>(r + 33), nameLength);
            id = WithoutVersion(id);
            if (id.size() > kLongNameLimit) id.resize(kLongNameLimit);
            node.longName = id;
        } else {
            std::u16string id;
            for (size_t i = 0; i + 1 < nameLength; i += 2) id += static_cast<char16_t>(platform::LoadBE16(r + 33 + i));
            id = WithoutVersion(id);
            if (id.size() > kJolietNameLimit) id.resize(kJolietNameLimit);
            node.jolietName = id;
            // The source name keeps only the low byte of each UCS-2 character.
            for (char16_t c : id) node.longName += static_cast<char>(c & 0xFF);
        }
        bool relocated = false;
        uint32_t childLink = 0;
        if (rockRidge_ && t == kPrimary) {
            // The system use area of each record skips the pad byte and the SP-declared skip.
            const size_t area = 33 + nameLength + ((nameLength & 1) ? 0 : 1) + suspSkip_;
            if (area < length && !ApplyRockRidge(r + area, length - area, node, relocated, childLink, 0)) return false;
        }
        if (node.isoName && node.isoName->size() > kPrimaryNameLimit) node.isoName->resize(kPrimaryNameLimit);
        // A relocated folder is listed where its CL entry stands, not in the folder that holds it.
        if (relocated) continue;
        if (childLink != 0) {
            node.type = NodeType::kImportedFolder;
            // A CL entry's target is read with size 0, so its size comes from that folder's own
            // "." record.
            subfolders.push_back({&node, childLink, 0});
        } else if (isFolder) {
            subfolders.push_back({&node, recordExtent, clamped});
        } else {
            node.size = clamped;
            node.fileExtent = recordExtent;
            // The first 33 record bytes are kept. The length byte is set to 33 and both size
            // fields are set to the clamped size, little-endian and then big-endian.
            std::memcpy(node.importedRecord.data(), r, node.importedRecord.size());
            node.importedRecord[0] = 33;
            platform::StoreLE32(node.importedRecord.data() + 10, clamped);
            platform::StoreBE32(node.importedRecord.data() + 14, clamped);
        }
        node.parent[t] = &folder;
        folder.children[t].push_back(&node);
    }
    // Subfolders are read only after all of this folder's records are handled. Any failure ends
    // the whole walk.
    for (const Folder& sub : subfolders)
        if (!ReadFolder(tree, *sub.node, t, sub.extent, sub.size, depth + 1)) return false;
    return true;
}

}  // namespace vantrel::iso
