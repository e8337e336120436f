// Rock Ridge (RRIP over SUSP) entries of primary-tree directory records, their placement in a
// record or its continuation area (one routine for counting and for writing), and the
// relocation of folders deeper than ISO 9660 allows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "iso/volume_node.h"

namespace vantrel::iso {

// A run of SUSP entries, each kept whole.
class SuspEntries {
public:
    void Clear() { bytes_.clear(); starts_.clear(); }
    // Appends an entry with its header (signature, length, version 1) and returns its data.
    uint8_t* Add(char a, char b, size_t dataLength);
    size_t Count() const { return starts_.size(); }
    const uint8_t* Entry(size_t i) const { return bytes_.data() + starts_[i]; }
    size_t Length(size_t i) const { return bytes_[starts_[i] + 2]; }
    size_t TotalLength() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    std::vector<size_t> starts_;
};

// The continuation blocks that follow one directory's sectors.
struct ContinuationArea {
    uint32_t firstLba = 0;
    uint32_t blockSize = 2048;
    uint32_t block = 0;   // index of the block being filled
    uint32_t offset = 0;  // next free byte in it
    bool used = false;
    uint8_t* buffer = nullptr;  // null while only counting
    size_t bufferSize = 0;

    uint32_t Sectors() const { return used ? block + 1 : 0; }
};

// POSIX mode of a node (PX) from its attribute word.
uint32_t ModeFromAttributes(uint32_t attributes, bool folder);

void AddSP(SuspEntries& e);
void AddPX(SuspEntries& e, const CVolumeNode& node);
void AddTF(SuspEntries& e, const CVolumeNode& node, int8_t offset);
void AddPN(SuspEntries& e, const CVolumeNode& node);
void AddNM(SuspEntries& e, std::string_view name);
void AddSL(SuspEntries& e, std::string_view target, uint32_t attributes);
void AddER(SuspEntries& e);
void AddRE(SuspEntries& e);
void AddCL(SuspEntries& e, uint32_t lba);
void AddPL(SuspEntries& e, uint32_t lba);

// Places `fixed` entries (always in the record) and then `movable` entries at `record +
// length`; entries that do not fit go to the continuation area behind a CE entry. Returns the
// record length with the entries that stayed in it. `record` has room for 255 bytes.
size_t PlaceEntries(uint8_t* record, size_t length, const SuspEntries& fixed,
                    const SuspEntries& movable, ContinuationArea& area);

// Moves folders at the ninth level or deeper of the primary tree into a relocation folder of
// the root, leaving placeholders (CL) in their old places. Returns false when no free name
// for the relocation folder exists (nothing is moved then).
class CVolumeTree;
bool RelocateDeepFolders(CVolumeTree& tree, const CDateStamp& creation);

// The folder on disk that holds `node`'s own folder contents (absolute), from source folders
// and the names of folders taken from disk.
std::string FolderPathOnDisk(const CVolumeNode& node);

}  // namespace vantrel::iso
