// El Torito boot record, boot catalog and the plan of the boot area.
#include "iso/el_torito.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "iso/iso_records.h"
#include "platform/byte_order.h"

namespace vantrel::iso {

namespace {
// The boot system identifier of the boot record descriptor, copied without its terminating zero to
// byte 7; readers of El Torito match this exact text.
constexpr const char* kBootSystemId = "EL TORITO SPECIFICATION";
// Copied into the validation entry's 24-byte ID field at bytes 4..27 with strlen bytes and no
// bound, so it has to stay within 24 characters.
constexpr const char* kManufacturerId = "Kestrane Riviroruded";
// What a no-emulation entry asks the BIOS to load: one CD sector, or less of a smaller image.
constexpr uint32_t kNoEmulationLoadSectors = 4;
}  // namespace

// Lengths in 512-byte sectors: 2400 × 512 bytes for 1.2 MB, 2880 × 512 for 1.44 MB, 5760 × 512 for
// 2.88 MB. A zero tells PlanBootArea to take the length from the image file itself.
uint32_t FloppySectors(uint8_t mediaType) {
    switch (mediaType) {
    case kBootFloppy12: return 2400;
    case kBootFloppy144: return 2880;
    case kBootFloppy288: return 5760;
    default: return 0;
    }
}

const char* BootMediaName(uint8_t mediaType) {
    switch (mediaType) {
    case kBootNoEmulation: return "No Emulation";
    case kBootFloppy12: return "1.2 MB";
    case kBootFloppy144: return "1.44 MB";
    case kBootFloppy288: return "2.88 MB";
    case kBootHardDisk: return "Hard Drive";
    default: return "unknown";
    }
}

// One sector for the catalog, plus each image rounded up to whole blocks. A 1.44 MB floppy at
// 2048-byte blocks is 2880 × 512 / 2048 = 720 blocks, so the area is 721. The sum is kept in 64
// bits so large images cannot wrap before the cast.
uint32_t CBootPlan::AreaSectors(uint32_t blockSize) const {
    uint64_t sectors = 1;
    for (const Image& image : images) sectors += (uint64_t(image.sectors512) * 512 + blockSize - 1) / blockSize;
    return static_cast<uint32_t>(sectors);
}

std::optional<BootPlanError> PlanBootArea(const CBootOptions& options, uint32_t cursor, uint32_t blockSize,
                                          CBootPlan& plan) {
    // Cleared first so a refused plan carries no images or catalog address from an earlier call.
    plan = CBootPlan{};
    if (options.images.size() > 1)
        return BootPlanError{"Only one boot image can be described in the boot catalog; this one is one too many:  ",
                             options.images[1].path};
    plan.catalogLba = cursor;
    // The catalog takes the sector at `cursor`, so the first image starts one sector later.
    uint64_t next = uint64_t(cursor) + 1;
    for (const CBootImage& image : options.images) {
        CBootPlan::Image planned;
        planned.path = image.path;
        planned.mediaType = image.mediaType;
        // Media types above hard disk emulation (4) are refused before any file is looked at.
        if (image.mediaType > kBootHardDisk) return BootPlanError{"Unknown boot media type of the image:  ", image.path};
        planned.sectors512 = FloppySectors(image.mediaType);
        if (planned.sectors512 == 0) {
            // No emulation and hard disk emulation: the image's own length.
            struct stat st{};
            // The length is taken here; the write pass reads what the plan counted.
            if (::stat(image.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                return BootPlanError{"Error opening:  ", image.path};
            if (st.st_size == 0 || uint64_t(st.st_size) > 0xFFFFFFFFull * 512 / 2)
                return BootPlanError{"The boot image is empty or too large:  ", image.path};
            // Rounded up to whole 512-byte sectors: a 1000-byte image counts 2 sectors. `bytes`
            // stays 1000, so the copy zero-fills the rest.
            planned.sectors512 = static_cast<uint32_t>((uint64_t(st.st_size) + 511) / 512);
            planned.bytes = uint64_t(st.st_size);
        } else {
            planned.bytes = uint64_t(planned.sectors512) * 512;
        }
        planned.lba = static_cast<uint32_t>(next);
        // The same rounding as AreaSectors, so the images end exactly where the area it reports
        // ends.
        next += (uint64_t(planned.sectors512) * 512 + blockSize - 1) / blockSize;
        plan.images.push_back(std::move(planned));
    }
    return std::nullopt;
}

void BuildBootRecord(uint8_t* s, uint32_t catalogLba) {
    // Type 0 marks a boot record. The catalog's sector number goes little-endian at byte 71.
    PutDescriptorHeader(s, 0);
    std::memcpy(s + 7, kBootSystemId, std::strlen(kBootSystemId));
    platform::StoreLE32(s + 71, catalogLba);
}

void BuildBootCatalog(uint8_t* s, uint8_t platform, const CBootPlan& plan) {
    // Validation entry: header ID 1, the platform, the ID string, and the key bytes 0x55 0xAA at
    // 30..31.
    s[0] = 1;
    s[1] = platform;
    std::memcpy(s + 4, kManufacturerId, std::strlen(kManufacturerId));
    s[30] = 0x55;
    s[31] = 0xAA;
    // The sixteen 16-bit words of the entry are summed while the checksum field at 28 is still
    // zero (the caller zero-filled the sector). The negated sum is stored so that all words add to
    // zero modulo 65536.
    uint32_t sum = 0;
    for (int i = 0; i < 32; i += 2) sum += platform::LoadLE16(s + i);
    platform::StoreLE16(s + 28, static_cast<uint16_t>(-sum));
    if (plan.images.empty()) return;
    const CBootPlan::Image& image = plan.images.front();
    // Default entry at byte 32: 0x88 marks it bootable, then the media type, the sector count at
    // 38 and the image's first sector at 40; the load segment stays zero.
    s[32] = 0x88;
    s[33] = image.mediaType;
    // Floppy and hard disk emulation load 1. No emulation loads the smaller of the image's
    // 512-byte sectors and 4: a 3-sector image loads 3, a 100-sector image loads 4.
    const uint32_t count =
        image.mediaType == kBootNoEmulation ? std::min(image.sectors512, kNoEmulationLoadSectors) : 1;
    platform::StoreLE16(s + 38, static_cast<uint16_t>(count));
    platform::StoreLE32(s + 40, image.lba);
}

}  // namespace vantrel::iso
