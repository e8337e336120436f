// El Torito bootable volumes: the boot options of a build, the plan of the boot area (the boot
// catalog and the images copied after it), the boot record volume descriptor and the catalog's
// validation and default entries.
//
// The catalog describes one image, its default entry; every image the catalog names is in the
// volume, and a build is refused when more than one image is given (a second one would be
// copied where nothing points at it). The floppy types take their fixed length; no emulation
// and hard disk emulation take the image's own length, and the load address is the image's own
// first sector.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::iso {

enum BootMediaType : uint8_t {
    kBootNoEmulation = 0,
    kBootFloppy12 = 1,
    kBootFloppy144 = 2,
    kBootFloppy288 = 3,
    kBootHardDisk = 4,
};

struct CBootImage {
    uint8_t mediaType = kBootFloppy144;
    std::string path;
};

struct CBootOptions {
    bool on = false;
    uint8_t platform = 0;  // 0 Intel 80x86, 1 Power PC, 2 Macintosh
    std::vector<CBootImage> images;
};

// 512-byte sectors of a floppy emulation type (2400, 2880, 5760); 0 for the other types.
uint32_t FloppySectors(uint8_t mediaType);
// The name of a media type as the options page shows it ("1.44 MB", "Hard Drive", ...).
const char* BootMediaName(uint8_t mediaType);

// Where the boot area lies and what it holds, fixed by the plan pass.
struct CBootPlan {
    struct Image {
        std::string path;
        uint8_t mediaType = 0;
        uint32_t sectors512 = 0;  // the length the catalog and the layout count with
        uint64_t bytes = 0;       // bytes read from the file; the rest of its last sector is zeros
        uint32_t lba = 0;
    };
    uint32_t catalogLba = 0;
    std::vector<Image> images;
    uint32_t AreaSectors(uint32_t blockSize) const;  // the catalog and every image
};

// Plans the boot area at `cursor`: measures the images of no emulation and hard disk emulation
// (whose length is their own) and places the catalog and the images. On a refusal, the text
// and the path it concerns.
struct BootPlanError {
    std::string text;
    std::string path;
};
std::optional<BootPlanError> PlanBootArea(const CBootOptions& options, uint32_t cursor, uint32_t blockSize,
                                          CBootPlan& plan);

// The boot record volume descriptor (one 2048-byte sector, zero-filled by the caller).
void BuildBootRecord(uint8_t* sector, uint32_t catalogLba);
// The boot catalog (one 2048-byte sector, zero-filled by the caller).
void BuildBootCatalog(uint8_t* sector, uint8_t platform, const CBootPlan& plan);

}  // namespace vantrel::iso
