// The directory trees of an earlier session read from arbitrary sectors (a disc in the
// recorder was written by anybody), merged into a small layout in both importing modes and
// planned as a new session.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "iso/iso_volume.h"
#include "iso/multisession_merge.h"
#include "iso/volume_reader.h"

namespace {

class CBytesSectors final : public vantrel::iso::ISessionSectors {
public:
    CBytesSectors(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Read(uint8_t* buffer, uint32_t count, int32_t lba) override {
        const uint64_t from = uint64_t(static_cast<uint32_t>(lba)) * 2048;
        const uint64_t bytes = uint64_t(count) * 2048;
        if (lba < 0 || from + bytes > size_) return false;
        std::memcpy(buffer, data_ + from, bytes);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantrel::iso;
    for (const uint8_t mode : {uint8_t{1}, uint8_t{2}}) {
        CBytesSectors sectors(data, size);
        CVolumeReader reader(sectors, 2048);
        auto imported = std::make_unique<CImportedTrees>();
        if (reader.Read(0, true, *imported) != ReaderStatus::kGood) return 0;
        CVolumeTree layout;
        CVolumeNode& folder = layout.AddChild(layout.Root(), NodeType::kVirtualFolder, "DOCS");
        layout.AddChild(folder, NodeType::kDiskFile, "A.TXT");
        layout.AddChild(layout.Root(), NodeType::kDiskFile, "README.TXT");
        CVolumeOptions options;
        options.multisessionMode = mode;
        options.sessionStart = static_cast<uint32_t>(size / 2048);
        CSilentReport report;
        CIsoVolume volume(options, layout, report);
        volume.SetImportedTrees(std::move(imported));
        volume.Plan();
    }
    return 0;
}
