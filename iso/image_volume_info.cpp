// Reading the volumes of an ISO image file for the "Volume" pages.
#include "iso/image_volume_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/byte_order.h"
#include "platform/utf8.h"

namespace vantrel::iso {

namespace {

constexpr uint32_t kSector = 2048;
constexpr uint32_t kDescriptorSearch = 150;  // as far as the disc import looks

// The image file standing in for the drive.
class CImageFileSectors final : public ISessionSectors {
public:
    // A failed open leaves `fd_` at -1, which Opened() reports and which makes every Read fail.
    explicit CImageFileSectors(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~CImageFileSectors() override {
        if (fd_ >= 0) ::close(fd_);
    }
    CImageFileSectors(const CImageFileSectors&) = delete;
    CImageFileSectors& operator=(const CImageFileSectors&) = delete;
    bool Opened() const { return fd_ >= 0; }
    // Negative addresses are refused. The byte offset is lba × 2048, computed in 64 bits. Partial
    // reads continue where they stopped. End of file or an error fails the whole read, so a sector
    // past the end of the image cannot be read.
    bool Read(uint8_t* buffer, uint32_t count, int32_t lba) override {
        if (lba < 0) return false;
        const size_t bytes = size_t(count) * kSector;
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::pread(fd_, buffer + done, bytes - done,
                                      static_cast<off_t>(uint64_t(static_cast<uint32_t>(lba)) * kSector + done));
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

// Trailing spaces and zero bytes are stripped first. Every remaining byte outside printable ASCII
// then shows as '?'.
std::string TrimmedAscii(const uint8_t* field, size_t length) {
    std::string text(reinterpret_cast<const char*>(field), length);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return text;
}

// The field is read as big-endian 16-bit units, and an odd last byte is ignored. Control
// characters and any surrogate half become '?'. Trailing spaces and zeros are stripped after
// conversion.
std::string TrimmedUcs2(const uint8_t* field, size_t length) {
    std::string text;
    for (size_t i = 0; i + 1 < length; i += 2) {
        const char16_t c = platform::LoadBE16(field + i);
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        platform::AppendUtf8(text, c < 0x20 || surrogate ? U'?' : char32_t(c));
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// Fixed descriptor offsets: system ID at 8, volume ID at 40, volume space size (little-endian
// half) at 80, then volume set, publisher, preparer and application at 190, 318, 446 and 574. In
// the Joliet descriptor a 32-byte field holds 16 UCS-2 characters.
void ReadIdentifiers(const uint8_t* d, bool ucs2, ImageVolumeInfo& v) {
    const auto text = [&](size_t offset, size_t length) {
        return ucs2 ? TrimmedUcs2(d + offset, length) : TrimmedAscii(d + offset, length);
    };
    v.system = text(8, 32);
    v.label = text(40, 32);
    v.volumeBytes = uint64_t(platform::LoadLE32(d + 80)) * kSector;
    v.volumeSet = text(190, 128);
    v.publisher = text(318, 128);
    v.preparer = text(446, 128);
    v.application = text(574, 128);
}

void ListRoot(const CVolumeNode& root, int tree, ImageVolumeInfo& v) {
    for (const CVolumeNode* node : root.children[tree])
        v.root.push_back({node->longName, node->IsFolder(), node->IsFolder() ? 0 : node->size, node->recorded});
}

}  // namespace

std::string VolumeTypeText(const ImageVolumeInfo& volume) {
    std::string text = volume.joliet ? "Joliet" : "ISO 9660";
    if (volume.rockRidge) text += " with Rock Ridge";
    return text;
}

ImageVolumes ReadImageVolumes(const std::string& path) {
    ImageVolumes out;
    CImageFileSectors sectors(path);
    if (!sectors.Opened()) return out;
    // The descriptors: the same search and Joliet test as the import, fields at fixed offsets
    // inside one whole sector.
    ImageVolumeInfo primary, joliet;
    bool havePrimary = false, haveJoliet = false;
    uint8_t s[kSector];
    // The search starts at sector 16 and looks at most 150 sectors. It stops at the first sector
    // that is not a version-1 "CD001" descriptor, or at the terminator (type 255).
    for (uint32_t i = 0; i < kDescriptorSearch; ++i) {
        if (!sectors.Read(s, 1, static_cast<int32_t>(16 + i))) break;
        if (std::memcmp(s + 1, "CD001", 5) != 0 || s[6] != 1 || s[0] == 255) break;
        // Only the first primary descriptor and the first supplementary descriptor carrying a
        // Joliet escape sequence are kept. The escape sequences are 0x25 0x2F followed by 0x40,
        // 0x43 or 0x45, one for each of Joliet's three UCS-2 levels.
        if (s[0] == 1 && !havePrimary) {
            ReadIdentifiers(s, false, primary);
            havePrimary = true;
        } else if (s[0] == 2 && !haveJoliet && s[88] == 0x25 && s[89] == 0x2F &&
                   (s[90] == 0x40 || s[90] == 0x43 || s[90] == 0x45)) {
            ReadIdentifiers(s, true, joliet);
            joliet.joliet = true;
            haveJoliet = true;
        }
    }
    CImportedTrees trees;
    CVolumeReader reader(sectors, kSector);
    // The Joliet tree is asked for only when a Joliet descriptor was found. The reader's own
    // checks decide the status.
    out.status = reader.Read(0, haveJoliet, trees);
    // A good read without a primary descriptor or primary tree is reported as kNoDescriptor. On
    // any failure the volume list stays empty.
    if (out.status != ReaderStatus::kGood || !havePrimary || !trees.primaryRead) {
        if (out.status == ReaderStatus::kGood) out.status = ReaderStatus::kNoDescriptor;
        return out;
    }
    primary.rockRidge = trees.rockRidge;
    ListRoot(trees.tree->Root(), kPrimary, primary);
    out.volumes.push_back(std::move(primary));
    // The Joliet volume is listed only when both its descriptor and its root folder were read.
    if (haveJoliet && trees.jolietRoot != nullptr) {
        ListRoot(*trees.jolietRoot, kJoliet, joliet);
        out.volumes.push_back(std::move(joliet));
    }
    return out;
}

}  // namespace vantrel::iso
