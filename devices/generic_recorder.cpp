// Identification of the recorders the drive database does not know.
#include "devices/generic_recorder.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "devices/drive_database.h"
#include "devices/scsi_unit.h"
#include "platform/byte_order.h"

namespace vantrel::devices {

namespace {
constexpr std::uint8_t kGetConfiguration = 0x46;
constexpr std::uint16_t kProfileListFeature = 0x0000;
constexpr std::uint16_t kProfileCdr = 0x0009;
constexpr std::uint16_t kProfileCdrw = 0x000A;
// Serves as the buffer size and, split into CDB bytes 7 and 8, as the allocation length: 256 gives
// 0x01 and 0x00.
constexpr std::size_t kConfigurationLength = 256;  // the header and the profile list
constexpr std::uint32_t kCapabilitiesLength = 22;
constexpr std::size_t kModePageOffset = 12;  // where the unit's mode sense puts the page
}  // namespace

// The first 4 bytes count the bytes after them, so the data ends at that count plus 4, clamped to
// length. Feature descriptors start at byte 8, each a 4-byte head with the additional length in
// byte 3. Example: a count of 12 gives end 16; a profile-list descriptor at 8 with length 4 holds
// one profile at 12, and 0x000A there yields kCdrw.
int RecorderKindOfConfiguration(const std::uint8_t* reply, std::size_t length) {
    if (reply == nullptr || length < 8) return device_kind::kNone;
    const std::size_t end = std::min<std::size_t>(length, std::size_t{platform::LoadBE32(reply)} + 4);
    bool cdr = false, cdrw = false;
    // A zero additional length still advances by 4, so the walk always ends.
    for (std::size_t at = 8; at + 4 <= end;) {
        const std::uint16_t code = platform::LoadBE16(reply + at);
        const std::size_t data_end = std::min(end, at + 4 + reply[at + 3]);
        if (code == kProfileListFeature) {
            for (std::size_t p = at + 4; p + 4 <= data_end; p += 4) {
                const std::uint16_t profile = platform::LoadBE16(reply + p);
                cdr = cdr || profile == kProfileCdr;
                cdrw = cdrw || profile == kProfileCdrw;
            }
        }
        at += 4 + std::size_t{reply[at + 3]};
    }
    return cdrw ? device_kind::kCdrw : cdr ? device_kind::kCdr : device_kind::kNone;
}

// The top two bits of byte 0 are flags and are masked off before the page code is checked. In byte
// 3 bit 1 marks CD-RW writing and bit 0 CD-R writing, tested in that order.
int RecorderKindOfCapabilities(const std::uint8_t* page, std::size_t length) {
    if (page == nullptr || length < 4 || (page[0] & 0x3F) != 0x2A) return device_kind::kNone;
    if ((page[3] & 0x02) != 0) return device_kind::kCdrw;
    if ((page[3] & 0x01) != 0) return device_kind::kCdr;
    return device_kind::kNone;
}

int ProbeGenericRecorderKind(CSCSIUnit& unit) {
    // Zero-filled: bytes a short reply leaves unwritten read as a descriptor of length 0 and add
    // no profile.
    std::array<std::uint8_t, kConfigurationLength> reply{};
    // Only the profile list (RT 2, starting feature 0).
    const std::uint8_t cdb[12] = {kGetConfiguration, 0x02, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(reply.size() >> 8),
                                  static_cast<std::uint8_t>(reply.size()), 0, 0, 0};
    // GET CONFIGURATION is a 10-byte command; ATAPI units take a 12-byte packet, padded by the
    // trailing zeros of cdb.
    unit.SetCdb(cdb, unit.IsAtapi() ? 12 : 10);
    int kind = device_kind::kNone;
    if (unit.Execute(reply.data(), static_cast<std::uint32_t>(reply.size()), 0) == unit_status::kGood) {
        kind = RecorderKindOfConfiguration(reply.data(), reply.size());
    } else {
        // An older drive without GET CONFIGURATION: its capabilities page says what it writes.
        std::array<std::uint8_t, kCapabilitiesLength + kModePageOffset> caps{};
        if (unit.ModeSense(caps.data(), kCapabilitiesLength, 0x2A, 0) == unit_status::kGood)
            kind = RecorderKindOfCapabilities(caps.data() + kModePageOffset, kCapabilitiesLength);
    }
    // Reset after either failure, so a drive that answers neither question leaves no error status
    // behind.
    unit.SetStatus(unit_status::kGood);
    return kind;
}

std::string GenericDisplayVendor(std::string_view inquiry_vendor) {
    std::string name(inquiry_vendor);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    // Any digit, blank or punctuation keeps the name as it is: "ABCDEFG " becomes "Abcdefg", while
    // "AB-CDEF" and four-letter names stay.
    const bool capitals = std::all_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (capitals && name.size() >= 5) {
        std::transform(name.begin() + 1, name.end(), name.begin() + 1,
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    }
    return name;
}

}  // namespace vantrel::devices
