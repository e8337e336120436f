// CVolumeReader: reads the directory trees of a disc's last session (the primary tree with its
// Rock Ridge entries, and the Joliet tree) into imported nodes, so that a new session can list
// the old files again. The bytes come from a disc written by anybody: every size, offset and
// name is checked against the record, the sector and the volume before it is used, folders are
// read at most once and no deeper than kMaxImportDepth, and a bad record is skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "iso/volume_node.h"

namespace vantrel::iso {

// The reader's only way to the disc: 2048-byte sectors of the session's volume.
class ISessionSectors {
public:
    virtual ~ISessionSectors() = default;
    // Reads `count` sectors at `lba` into `buffer`; false when the read failed.
    virtual bool Read(uint8_t* buffer, uint32_t count, int32_t lba) = 0;
};

enum class ReaderStatus : int {
    kGood = 0,
    kNotOpened = 1,
    kNoDescriptor = 2,
    kReadError = 3,
    kOutOfMemory = 4,
    kBlockSize = 5,
};

// The imported trees: the primary tree under the tree's root, the Joliet tree under jolietRoot
// (null when it was not read). Nodes of one tree are linked in that tree's lists only.
struct CImportedTrees {
    std::unique_ptr<CVolumeTree> tree = std::make_unique<CVolumeTree>();
    CVolumeNode* jolietRoot = nullptr;
    bool rockRidge = false;  // the session was written with Rock Ridge
    bool primaryRead = false;
};

inline constexpr int kMaxImportDepth = 64;

// What a session's volume is, without its trees: the primary and the Joliet descriptor, each
// found by its type (an El Torito boot record may stand between them), Rock Ridge, and the
// volume identifiers without their trailing blanks.
struct CVolumeSummary {
    bool primary = false;
    bool joliet = false;
    bool rockRidge = false;
    std::string primaryLabel;
    std::u16string jolietLabel;
};

class CVolumeReader {
public:
    CVolumeReader(ISessionSectors& sectors, uint32_t blockSize) : sectors_(sectors), blockSize_(blockSize) {}

    // Called with each folder's name as it is read; an abort check ends the reading.
    std::function<void(const std::string&)> progress;
    std::function<bool()> aborted;

    // Reads the session starting at `sessionStart`. kGood when the primary tree was read (the
    // Joliet tree too when asked and present); kReadError after a read that failed 4 times, in
    // which case nothing is imported. A tree whose descriptor is missing or of another block
    // size is left out.
    ReaderStatus Read(int32_t sessionStart, bool joliet, CImportedTrees& out);
    bool WasAborted() const { return abortedRun_; }
    // Reads only the descriptors of the session at `sessionStart` and the Rock Ridge mark of its
    // root. kGood when the primary descriptor was found.
    ReaderStatus Summarize(int32_t sessionStart, CVolumeSummary& out);

private:
    struct Descriptor {
        uint32_t rootExtent = 0, rootSize = 0;
        bool found = false;
        uint8_t label[32] = {};  // the volume identifier as recorded
    };
    bool ReadSectors(uint8_t* buffer, uint32_t count, uint32_t lba);
    ReaderStatus FindDescriptors(int32_t sessionStart, Descriptor& primary, Descriptor& joliet);
    bool DetectRockRidge(uint32_t rootExtent);
    bool ReadFolder(CVolumeTree& tree, CVolumeNode& folder, int t, uint32_t extent, uint32_t size, int depth);
    bool ApplyRockRidge(const uint8_t* area, size_t length, CVolumeNode& node, bool& relocated, uint32_t& childLink,
                        int hops);

    ISessionSectors& sectors_;
    uint32_t blockSize_;
    uint32_t volumeEnd_ = 0;  // first sector past the volume (its space size)
    bool rockRidge_ = false;
    uint8_t suspSkip_ = 0;
    bool failed_ = false;
    bool abortedRun_ = false;
    std::unordered_set<uint32_t> visited_;
};

}  // namespace vantrel::iso
