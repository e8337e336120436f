// Rock Ridge entries, their placement into records and continuation blocks, and deep-folder
// relocation.
#include "iso/rock_ridge.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "iso/iso_records.h"

namespace vantrel::iso {

uint8_t* SuspEntries::Add(char a, char b, size_t dataLength) {
    // The start offset is kept so Entry and Length can find the entry later; because `bytes_` may
    // reallocate, the returned pointer is only good until the next Add, and the data bytes start
    // zeroed.
    const size_t start = bytes_.size();
    starts_.push_back(start);
    bytes_.resize(start + 4 + dataLength, 0);
    uint8_t* p = bytes_.data() + start;
    p[0] = static_cast<uint8_t>(a);
    p[1] = static_cast<uint8_t>(b);
    p[2] = static_cast<uint8_t>(4 + dataLength);
    p[3] = 1;
    return p + 4;
}

uint32_t ModeFromAttributes(uint32_t a, bool folder) {
    uint32_t mode = 0;
    if (a & attr::kOwnerRead) mode |= 0400;
    if (a & attr::kOwnerWrite) mode |= 0200;
    if (a & attr::kOwnerExec) mode |= 0100;
    if (a & attr::kGroupRead) mode |= 040;
    if (a & attr::kGroupWrite) mode |= 020;
    if (a & attr::kGroupExec) mode |= 010;
    if (a & attr::kOtherRead) mode |= 04;
    if (a & attr::kOtherWrite) mode |= 02;
    if (a & attr::kOtherExec) mode |= 01;
    if (a & attr::kSetUid) mode |= 04000;
    if (a & (attr::kSetGid | attr::kSetGid2)) mode |= 02000;
    if (a & attr::kSticky) mode |= 01000;
    // Only one file type is set, the first match in this chain; with none, the node is a folder or
    // a regular file, e.g. a file with owner read and write plus group and other read gives
    // 0100644.
    if (a & attr::kSocket) mode |= 0140000;
    else if (a & attr::kSymlink) mode |= 0120000;
    else if (a & attr::kBlockDevice) mode |= 0060000;
    else if (a & attr::kCharDevice) mode |= 0020000;
    else if (a & attr::kFifo) mode |= 0010000;
    else mode |= folder ? 0040000 : 0100000;
    return mode;
}

void AddSP(SuspEntries& e) {
    uint8_t* d = e.Add('S', 'P', 3);
    d[0] = 0xBE;
    d[1] = 0xEF;
    d[2] = 0;
}

void AddPX(SuspEntries& e, const CVolumeNode& node) {
    uint8_t* d = e.Add('P', 'X', 40);
    const bool folder = node.IsFolder();
    // A link count of 0 makes readers treat the inode as deleted; give the usual counts.
    uint32_t links = node.links;
    if (links == 0) links = folder ? 2 : 1;
    // Each value takes 8 bytes of the 40, as the offsets 0, 8, 16, 24 and 32 show.
    PutBoth32(d, ModeFromAttributes(node.attributes, folder));
    PutBoth32(d + 8, links);
    PutBoth32(d + 16, node.uid);
    PutBoth32(d + 24, node.gid);
    PutBoth32(d + 32, node.serial);
}

void AddTF(SuspEntries& e, const CVolumeNode& node, int8_t offset) {
    uint8_t* d = e.Add('T', 'F', 15);
    // A flags byte comes first, then two 7-byte dates: accessed, then written.
    d[0] = 0x0C;
    WriteDate7(d + 1, node.accessed, offset);
    WriteDate7(d + 8, node.written, offset);
}

void AddPN(SuspEntries& e, const CVolumeNode& node) {
    uint8_t* d = e.Add('P', 'N', 16);
    PutBoth32(d, node.deviceHigh);
    PutBoth32(d + 8, node.deviceLow);
}

void AddNM(SuspEntries& e, std::string_view name) {
    constexpr size_t kPiece = 230;
    // The name goes out in 230-byte pieces, each but the last flagged CONTINUE: a 500-byte name
    // gives pieces of 230, 230 and 40. An empty name still gives one NM entry with no name bytes.
    do {
        const size_t n = name.size() > kPiece ? kPiece : name.size();
        uint8_t* d = e.Add('N', 'M', 1 + n);
        d[0] = name.size() > kPiece ? 1 : 0;  // CONTINUE
        std::memcpy(d + 1, name.data(), n);
        name.remove_prefix(n);
    } while (!name.empty());
}

void AddSL(SuspEntries& e, std::string_view target, uint32_t attributes) {
    // Split into components at '/'.
    std::vector<std::string_view> parts;
    size_t pos = 0;
    // Empty components are dropped, so "a//b/" gives "a" and "b" and a leading '/' leaves no part;
    // where the link starts is carried by `start` instead.
    while (pos <= target.size()) {
        const size_t slash = target.find('/', pos);
        const size_t end = slash == std::string_view::npos ? target.size() : slash;
        if (end > pos) parts.push_back(target.substr(pos, end - pos));
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    // A link relative to its own folder starts with its first name: readers turn a leading
    // CURRENT component into "./", so the link would no longer read as it was made.
    const uint8_t start = (attributes & attr::kLinkFromCurrent)  ? 0
                          : (attributes & attr::kLinkFromParent) ? 4
                                                                 : 8;
    // One SL entry per component; a component too long for one entry is carried on in the
    // next entry with the component's CONTINUE flag.
    constexpr size_t kMaxComponent = 255 - 5 - 2 - 2;
    // A leading component is written when `start` asks for one, or when there are no parts at all
    // (flag 2 if `start` is 0); with no parts the loop ends after that one entry.
    bool first = start != 0 || parts.empty();
    size_t index = 0;
    std::string_view rest = parts.empty() ? std::string_view{} : parts[0];
    while (first || index < parts.size()) {
        const size_t n = rest.size() > kMaxComponent ? kMaxComponent : rest.size();
        const bool componentContinues = rest.size() > n;
        const bool hasComponent = index < parts.size();
        const bool dots = rest == "." || rest == "..";
        // Data bytes are one flags byte, 2 for a leading component, and 2 plus the name for this
        // component, or just 2 for "." and "..". E.g. start 4 with target "x" gives 1 + 2 + 3 = 6.
        const size_t data = 1 + (first ? 2 : 0) + (hasComponent ? 2 + (dots ? 0 : n) : 0);
        uint8_t* d = e.Add('S', 'L', data);
        // The entry's own CONTINUE flag stays set while this component goes on in the next entry
        // or more components follow.
        const bool more = componentContinues || index + 1 < parts.size();
        d[0] = more ? 1 : 0;
        uint8_t* c = d + 1;
        if (first) {
            c[0] = start != 0 ? start : 2;
            c[1] = 0;
            c += 2;
            first = false;
        }
        if (!hasComponent) break;
        // "." and ".." are components of their own kind (CURRENT, PARENT), not names.
        if (rest == ".") {
            c[0] = 2;
            c[1] = 0;
        } else if (rest == "..") {
            c[0] = 4;
            c[1] = 0;
        } else {
            // A component longer than 246 bytes is split: a 500-byte name becomes pieces of 246,
            // 246 and 8, the first two carrying the component CONTINUE flag.
            c[0] = componentContinues ? 1 : 0;
            c[1] = static_cast<uint8_t>(n);
            std::memcpy(c + 2, rest.data(), n);
        }
        rest.remove_prefix(n);
        if (rest.empty()) {
            ++index;
            if (index < parts.size()) rest = parts[index];
        }
    }
}

void AddER(SuspEntries& e) {
    static constexpr char kId[] = "IEEE_P1282";
    static constexpr char kDescription[] =
        "THE IEEE P1282 PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS.";
    static constexpr char kSource[] =
        "PLEASE CONTACT THE IEEE STANDARDS DEPARTMENT, PISCATAWAY, NJ, USA FOR THE P1282 "
        "SPECIFICATION.";
    const size_t li = sizeof kId - 1, ld = sizeof kDescription - 1, ls = sizeof kSource - 1;
    // Four header bytes hold the three text lengths and extension version 1; the texts follow back
    // to back.
    uint8_t* d = e.Add('E', 'R', 4 + li + ld + ls);
    d[0] = static_cast<uint8_t>(li);
    d[1] = static_cast<uint8_t>(ld);
    d[2] = static_cast<uint8_t>(ls);
    d[3] = 1;
    std::memcpy(d + 4, kId, li);
    std::memcpy(d + 4 + li, kDescription, ld);
    std::memcpy(d + 4 + li + ld, kSource, ls);
}

void AddRE(SuspEntries& e) { e.Add('R', 'E', 0); }

void AddCL(SuspEntries& e, uint32_t lba) { PutBoth32(e.Add('C', 'L', 8), lba); }

void AddPL(SuspEntries& e, uint32_t lba) { PutBoth32(e.Add('P', 'L', 8), lba); }

namespace {
constexpr size_t kCeLength = 28;

// Only the header and location are set here; PlaceEntries fills in the length at byte 20 when the
// piece this CE leads to is closed.
void PutCE(uint8_t* p, uint32_t lba, uint32_t offset) {
    p[0] = 'C';
    p[1] = 'E';
    p[2] = kCeLength;
    p[3] = 1;
    PutBoth32(p + 4, lba);
    PutBoth32(p + 12, offset);
    PutBoth32(p + 20, 0);  // length, completed later
}

uint8_t* AreaAt(ContinuationArea& area, size_t length) {
    // A null result lets the caller skip the copy while still advancing the offsets, so counting
    // (no buffer) and writing walk the area identically.
    if (area.buffer == nullptr) return nullptr;
    const size_t at = size_t(area.block) * area.blockSize + area.offset;
    if (at + length > area.bufferSize) return nullptr;  // plan and write disagree; never write past
    return area.buffer + at;
}
}  // namespace

size_t PlaceEntries(uint8_t* record, size_t length, const SuspEntries& fixed,
                    const SuspEntries& movable, ContinuationArea& area) {
    // Fixed entries are copied whatever room is left; `left` counts down from the 255-byte record
    // limit.
    long left = 255 - static_cast<long>(length);
    for (size_t i = 0; i < fixed.Count(); ++i) {
        std::memcpy(record + length, fixed.Entry(i), fixed.Length(i));
        length += fixed.Length(i);
        left -= static_cast<long>(fixed.Length(i));
    }
    bool spilled = false;
    uint8_t* openLength = nullptr;  // length field of the CE that leads to the current piece
    uint32_t pieceLength = 0;
    const auto closePiece = [&] {
        if (openLength != nullptr) PutBoth32(openLength, pieceLength);
    };
    for (size_t i = 0; i < movable.Count(); ++i) {
        const size_t n = movable.Length(i);
        // An entry stays in the record only while no earlier one has spilled and more than 40
        // bytes stay free after it, so a 28-byte CE can always still follow; once one spills, all
        // later ones go to the area in order.
        if (!spilled && static_cast<long>(n) < left - 40) {
            std::memcpy(record + length, movable.Entry(i), n);
            length += n;
            left -= static_cast<long>(n);
            continue;
        }
        // Keep room for the CE that may lead on from a block.
        const bool fits = area.offset + n + kCeLength <= area.blockSize;
        if (!spilled) {
            spilled = true;
            // The record's CE points at the current block and offset, moving to a new block first
            // only when the area already holds entries and this one plus a trailing CE would not
            // fit.
            if (area.used && !fits) {
                ++area.block;
                area.offset = 0;
            }
            area.used = true;
            uint8_t* ce = record + length;
            PutCE(ce, area.firstLba + area.block, area.offset);
            openLength = ce + 20;
            length += kCeLength;
            left -= kCeLength;
            pieceLength = 0;
        } else if (!fits) {
            uint8_t* ce = AreaAt(area, kCeLength);
            pieceLength += kCeLength;
            closePiece();
            ++area.block;
            area.offset = 0;
            openLength = nullptr;
            if (ce != nullptr) {
                PutCE(ce, area.firstLba + area.block, 0);
                openLength = ce + 20;
            }
            pieceLength = 0;
        }
        if (uint8_t* p = AreaAt(area, n)) std::memcpy(p, movable.Entry(i), n);
        area.offset += static_cast<uint32_t>(n);
        pieceLength += static_cast<uint32_t>(n);
    }
    // The last piece's length goes into the CE that leads to it; while counting there is no such
    // CE and nothing is written.
    if (spilled) closePiece();
    return length;
}

std::string FolderPathOnDisk(const CVolumeNode& node) {
    std::string base;
    // A source folder wins; otherwise the path is the parent's, taken from the former parent for a
    // relocated folder so that it still names the folder's place on disk.
    if (!node.sourceFolder.empty()) {
        base = node.sourceFolder;
    } else if (node.parent[kPrimary] != nullptr || node.formerParent != nullptr) {
        const CVolumeNode* up = node.formerParent ? node.formerParent : node.parent[kPrimary];
        base = FolderPathOnDisk(*up);
    }
    // Only a folder taken from disk adds its own name; other node types share the path above them,
    // e.g. a disk folder "a" with source folder "/src" gives "/src/a".
    if (node.type == NodeType::kDiskFolder) {
        if (base.empty() || base.back() != '/') base += '/';
        base += node.longName;
    }
    return base;
}

namespace {
std::string UpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string PrimaryKey(const CVolumeNode& n) {
    return UpperAscii(n.isoName ? *n.isoName : n.longName);
}

std::string RockRidgeKey(const CVolumeNode& n) {
    return UpperAscii(n.rockRidgeName ? *n.rockRidgeName : n.longName);
}

// "name~n.ext" inside at most `limit` bytes of name part.
std::string Numbered(std::string_view name, unsigned n, size_t limit) {
    const size_t dot = name.rfind('.');
    std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
    const std::string suffix = "~" + std::to_string(n);
    // The limit covers stem plus suffix, and the extension is added on top: ("FOLDER.DIR", 2, 8)
    // gives "FOLDER~2.DIR", ("LONGFOLDERNAME", 12, 8) gives "LONGF~12".
    const size_t room = limit > suffix.size() ? limit - suffix.size() : 0;
    std::string out(stem.substr(0, room));
    out += suffix;
    out += ext;
    return out;
}

struct Relocator {
    CVolumeTree& tree;
    CVolumeNode& target;
    std::unordered_set<std::string> isoNames, rrNames;
    bool moved = false;

    void Walk(CVolumeNode& folder, int depth) {
        // The loop walks a copy of the list, so the slot replacements and additions Move makes
        // during the loop do not disturb it.
        const std::vector<CVolumeNode*> children = folder.children[kPrimary];
        for (CVolumeNode* child : children) {
            if (!child->IsFolder() || (child->attributes & attr::kSymlink)) continue;
            if (child == &target) continue;
            // `depth` is the level of `folder`, the root being 0; a child that would sit at depth
            // 8 or more is moved, and its contents are then walked from its new depth under the
            // relocation folder.
            if (depth + 1 >= 8) {
                Move(folder, *child);
                Walk(*child, target.depth[kPrimary] + 1);
            } else {
                Walk(*child, depth + 1);
            }
        }
    }

    void Move(CVolumeNode& parent, CVolumeNode& folder) {
        moved = true;
        // Only folders of the layout are read from the hard drive; an imported folder has no
        // folder there, whatever its depth.
        if (folder.sourceFolder.empty() &&
            (folder.type == NodeType::kDiskFolder || folder.type == NodeType::kVirtualFolder))
            folder.sourceFolder = FolderPathOnDisk(parent);
        // The placeholder copies the folder's dates, attributes, owners and names, takes its slot
        // in the parent so the parent's order stays, and points at it through `relocated`.
        CVolumeNode& holder = tree.NewNode(NodeType::kPlaceholder);
        holder.created = folder.created;
        holder.recorded = folder.recorded;
        holder.accessed = folder.accessed;
        holder.written = folder.written;
        holder.attributes = folder.attributes;
        holder.uid = folder.uid;
        holder.gid = folder.gid;
        holder.longName = folder.longName;
        holder.isoName = folder.isoName;
        holder.jolietName = folder.jolietName;
        holder.rockRidgeName = folder.rockRidgeName;
        holder.relocated = &folder;
        holder.parent[kPrimary] = &parent;
        holder.depth[kPrimary] = folder.depth[kPrimary];
        for (auto& slot : parent.children[kPrimary])
            if (slot == &folder) slot = &holder;
        // The former parent is kept so the folder's path on disk is still found from its old
        // place.
        folder.formerParent = &parent;
        folder.parent[kPrimary] = &target;
        folder.depth[kPrimary] = static_cast<uint16_t>(target.depth[kPrimary] + 1);
        // Folders of the same name from different parents meet here: keep identifiers unique.
        const std::string iso = PrimaryKey(folder);
        // Names are compared upper-cased, so moved folders from different parents clash even when
        // they differ only in case; a second "DATA" becomes "DATA~1", within 8 name characters for
        // ISO and 240 for Rock Ridge.
        if (!isoNames.insert(iso).second) {
            for (unsigned n = 1; n < 1000000; ++n) {
                std::string candidate = Numbered(folder.isoName ? *folder.isoName : folder.longName, n, 8);
                if (isoNames.insert(UpperAscii(candidate)).second) {
                    folder.isoName = candidate;
                    break;
                }
            }
        }
        if (!rrNames.insert(RockRidgeKey(folder)).second) {
            for (unsigned n = 1; n < 1000000; ++n) {
                std::string candidate = Numbered(
                    folder.rockRidgeName ? *folder.rockRidgeName : folder.longName, n, 240);
                if (rrNames.insert(UpperAscii(candidate)).second) {
                    folder.rockRidgeName = candidate;
                    break;
                }
            }
        }
        target.children[kPrimary].push_back(&folder);
    }
};
}  // namespace

bool RelocateDeepFolders(CVolumeTree& tree, const CDateStamp& creation) {
    CVolumeNode& root = tree.Root();
    std::unordered_set<std::string> taken;
    // Both the ISO key and the upper-cased long name of each root entry are taken, so the
    // relocation folder clashes with neither.
    for (const CVolumeNode* child : root.children[kPrimary]) {
        taken.insert(PrimaryKey(*child));
        taken.insert(UpperAscii(child->longName));
    }
    std::string name;
    static constexpr const char* kFirst[] = {"RR_MOVED", "RR_MOVE", "RR_RELOC"};
    for (const char* candidate : kFirst) {
        if (!taken.count(candidate)) {
            name = candidate;
            break;
        }
    }
    // Numbered names are tried only when all three fixed names are taken.
    for (int n = 1; name.empty() && n <= 997; ++n) {
        char text[16];
        std::snprintf(text, sizeof text, "RR%06d", n);
        if (!taken.count(text)) name = text;
    }
    if (name.empty()) return false;

    // The relocation folder is appended last to the root, at depth 1, and dated with `creation`.
    CVolumeNode& folder = tree.NewNode(NodeType::kRelocationFolder);
    folder.longName = name;
    folder.isoName = name;
    folder.attributes = attr::kCreatedFolder;
    folder.recorded = folder.accessed = folder.written = creation;
    folder.depth[kPrimary] = 1;
    folder.parent[kPrimary] = &root;
    root.children[kPrimary].push_back(&folder);

    Relocator relocator{tree, folder, {}, {}, false};
    // Passes repeat until one of them moves nothing.
    do {
        relocator.moved = false;
        relocator.Walk(root, 0);
    } while (relocator.moved);
    return true;
}

}  // namespace vantrel::iso
