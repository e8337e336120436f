// CVolumeNode and CVolumeTree: the tree of files and folders that the volume builder turns into
// an ISO 9660 volume. Nodes carry the names per tree, the dates and POSIX attributes of the
// Rock Ridge entries, and the per-build placement fields of both hierarchies.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iso/date_stamp.h"

namespace vantrel::iso {

enum class NodeType : int8_t {
    kDiskFolder = 2,
    kVirtualFolder = 50,
    kImportedFolder = 40,
    kMergeFolder = 41,
    kRelocationFolder = 45,
    kDiskFile = -3,
    kImportedFile = -4,
    kPlaceholder = -5,
    kTranslationTable = -6,
};

// Attribute word bits.
namespace attr {
constexpr uint32_t kOwnerRead = 1u << 0, kOwnerWrite = 1u << 1, kOwnerExec = 1u << 2;
constexpr uint32_t kGroupRead = 1u << 4, kGroupWrite = 1u << 5, kGroupExec = 1u << 6;
constexpr uint32_t kOtherRead = 1u << 8, kOtherWrite = 1u << 9, kOtherExec = 1u << 10;
constexpr uint32_t kSetUid = 1u << 12, kSetGid = 1u << 13, kSetGid2 = 1u << 14;
constexpr uint32_t kSticky = 1u << 15;
constexpr uint32_t kSocket = 1u << 16, kSymlink = 1u << 17, kBlockDevice = 1u << 18,
                   kCharDevice = 1u << 19, kFifo = 1u << 20;
constexpr uint32_t kArchive = 1u << 23, kHidden = 1u << 24;
constexpr uint32_t kLinkFromCurrent = 1u << 25, kLinkFromParent = 1u << 26;
constexpr uint32_t kCompressed = 1u << 27, kSystem = 1u << 28, kTemporary = 1u << 29;
// Folders the builder creates: readable and enterable by everyone (r-xr-xr-x), as every folder
// of a volume is unless the sources' modes are kept.
constexpr uint32_t kCreatedFolder = 0x555;
}  // namespace attr

enum Tree : int { kPrimary = 0, kJoliet = 1 };

struct CVolumeNode {
    CDateStamp created, recorded, accessed, written;
    uint32_t attributes = 0;
    uint32_t size = 0;  // files only
    uint32_t links = 0, serial = 0, deviceHigh = 0, deviceLow = 0;
    uint16_t uid = 0, gid = 0;

    std::string longName;                    // name in its source folder (UTF-8 bytes)
    std::optional<std::string> isoName;      // 8-bit ISO 9660 name
    std::optional<std::u16string> jolietName;  // UCS-2 characters
    std::optional<std::string> rockRidgeName;
    std::string sourceFolder;                // absolute folder holding this entry, or empty
    std::optional<std::string> linkTarget;   // components separated by '/'

    NodeType type = NodeType::kDiskFile;
    // An imported file: bytes 0 to 32 of its directory record on the disc, written back
    // unchanged (the old extent, size, date and flags) into the new session's records.
    std::array<uint8_t, 33> importedRecord{};

    // Child lists: the same nodes in primary and Joliet order. Relocation changes only the
    // primary list, so the two may differ after a plan.
    std::vector<CVolumeNode*> children[2];
    CVolumeNode* parent[2] = {nullptr, nullptr};
    CVolumeNode* formerParent = nullptr;  // relocated folder: where it stood
    CVolumeNode* relocated = nullptr;     // placeholder: the folder it stands for

    // Per-build placement.
    uint16_t depth[2] = {0, 0};
    uint8_t dirState[2] = {0, 0};
    uint8_t fileState = 0;
    uint32_t fileExtent = 0;
    uint32_t dirExtent[2] = {0, 0};
    uint32_t dirSize[2] = {0, 0};
    uint16_t pathNumber[2] = {0, 0};
    uint32_t continuationSectors[2] = {0, 0};

    bool IsFolder() const { return static_cast<int8_t>(type) >= 0; }
    bool IsFile() const { return !IsFolder(); }
};

// Owns every node; the root is the volume's root folder.
class CVolumeTree {
public:
    CVolumeTree();
    CVolumeTree(const CVolumeTree&) = delete;
    CVolumeTree& operator=(const CVolumeTree&) = delete;

    CVolumeNode& Root() { return *root_; }
    const CVolumeNode& Root() const { return *root_; }

    // A new node appended to `parent` in both hierarchies.
    CVolumeNode& AddChild(CVolumeNode& parent, NodeType type, std::string longName);
    // A node owned by the tree but linked nowhere yet.
    CVolumeNode& NewNode(NodeType type);

    size_t NodeCount() const { return nodes_.size(); }
    // Deep copy with the same shape and fields; builds work on a copy so that the caller's
    // tree is never edited and every run starts from the same input.
    std::unique_ptr<CVolumeTree> Clone() const;

private:
    std::deque<CVolumeNode> nodes_;  // one allocation per run of nodes; never moved
    CVolumeNode* root_ = nullptr;
};

}  // namespace vantrel::iso
