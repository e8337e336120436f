// What the "Volume" pages of an ISO image file in a data layout show: the identifiers and size
// of its primary volume and, when present, its Joliet volume, and the contents of each root
// folder. The image is outside input, so its folders are read by the same reader that imports
// the last session of a disc (every size and extent checked against the volume, each folder
// read once); the descriptors are read from whole 2048-byte sectors at fixed offsets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "iso/date_stamp.h"
#include "iso/volume_reader.h"

namespace vantrel::iso {

struct ImageRootEntry {
    std::string name;
    bool folder = false;
    uint32_t size = 0;
    CDateStamp date;
};

struct ImageVolumeInfo {
    bool joliet = false;
    bool rockRidge = false;
    uint64_t volumeBytes = 0;  // volume space size × 2048
    std::string volumeSet, publisher, preparer, system, application, label;
    std::vector<ImageRootEntry> root;
};

struct ImageVolumes {
    ReaderStatus status = ReaderStatus::kNotOpened;
    std::vector<ImageVolumeInfo> volumes;  // the primary volume, then the Joliet one
};

// The volume page texts: "ISO 9660" or "Joliet", with " with Rock Ridge" when SP is found.
std::string VolumeTypeText(const ImageVolumeInfo& volume);

// Reads the volumes of the image file at `path`, 2048-byte sectors from its start. The status
// is kNotOpened when the file cannot be opened and the reader's status otherwise; on a failure
// no volume is listed.
ImageVolumes ReadImageVolumes(const std::string& path);

}  // namespace vantrel::iso
