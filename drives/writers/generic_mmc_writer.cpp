// The writer of the generic MMC recorder class.
#include "drives/writers/generic_mmc_writer.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <mutex>

#include "devices/scsi_unit.h"
#include "devices/drive_database.h"
#include "drives/cd_speed.h"
#include "drives/drive_factory.h"
#include "platform/byte_order.h"

namespace vantrel::drives {

using devices::unit_status::kGood;

namespace {
constexpr std::uint8_t kGetPerformance = 0xAC;
constexpr std::uint8_t kSetCdSpeed = 0xBB;
constexpr std::uint8_t kWriteSpeedType = 0x03;
// The capabilities page with up to 24 write speed descriptors (MMC-3 layout: their count in
// bytes 30-31, 4 bytes each from byte 32, the rate in the last two).
constexpr std::uint32_t kCapabilitiesLength = 32 + 24 * 4;
constexpr std::size_t kModePageOffset = 12;
constexpr std::uint16_t kMaxPerformanceDescriptors = 24;
constexpr std::uint8_t kBufferUnderrunFree = 0x40;  // BUFE, page 5 byte 2

// Split a 16-bit value into the big-endian byte pair a CDB field takes; for example, 24 gives
// 0x00, 0x18.
std::uint8_t Hi(std::uint32_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t Lo(std::uint32_t v) { return static_cast<std::uint8_t>(v); }

MmcFamily FamilyOf(const devices::CSCSIUnit& unit) { return unit.IsAtapi() ? MmcFamily::kAtapi : MmcFamily::kScsi; }

// The rate becomes a factor; factors outside 1..kFastestWriteFactor are dropped, and so are
// duplicates, so descriptors that map to the same factor are listed once.
void AddSpeed(std::vector<int>& speeds, std::uint32_t kbps) {
    const int factor = SpeedFactorOf(kbps);
    if (factor >= 1 && factor <= CGenericMmcWriter::kFastestWriteFactor &&
        std::find(speeds.begin(), speeds.end(), factor) == speeds.end())
        speeds.push_back(factor);
}
}  // namespace

CGenericMmcWriter::CGenericMmcWriter(devices::CSCSIUnit& unit)
    : CMmcWriter(unit, FamilyOf(unit), MmcCueSheet::kStandard) {}

void CGenericMmcWriter::LoadDriveFacts() {
    if (facts_loaded_) return;
    // The flag is set before any query, so the facts are gathered once per object even when every
    // query fails. The sources are tried in order: capability descriptors, then GET PERFORMANCE,
    // then the single rate at page bytes 18-19.
    facts_loaded_ = true;
    std::array<std::uint8_t, kModePageOffset + kCapabilitiesLength> buffer{};
    std::uint32_t fastest = 0;
    if (unit_.ModeSense(buffer.data(), kCapabilitiesLength, 0x2A, 0) == kGood) {
        const std::uint8_t* page = buffer.data() + kModePageOffset;
        // The page length byte plus its 2 header bytes bounds every read, clamped to the buffer.
        // For example, page[1] = 50 gives page_end 52, so only descriptors 0-4 are read, whatever
        // count the drive reports.
        const std::size_t page_end = std::min<std::size_t>(kCapabilitiesLength, std::size_t{page[1]} + 2);
        // The flag needs byte 4 to lie inside the page; a shorter page leaves it false.
        underrun_protection_ = page_end > 4 && (page[4] & 0x80) != 0;
        if (page_end >= 20) fastest = platform::LoadBE16(page + 18);
        if (page_end >= 32) {
            const std::size_t count = platform::LoadBE16(page + 30);
            for (std::size_t i = 0; i < count && 32 + 4 * i + 4 <= page_end; ++i)
                AddSpeed(write_speeds_, platform::LoadBE16(page + 32 + 4 * i + 2));
        }
    }
    if (write_speeds_.empty()) {
        // GET PERFORMANCE, write speed descriptors: 16 bytes each after an 8-byte header, the
        // write rate in bytes 12-15.
        std::array<std::uint8_t, 8 + 16 * kMaxPerformanceDescriptors> reply{};
        unit_.SetCdb({kGetPerformance, 0, 0, 0, 0, 0, 0, 0, Hi(kMaxPerformanceDescriptors),
                      Lo(kMaxPerformanceDescriptors), kWriteSpeedType, 0});
        if (unit_.Execute(reply.data(), static_cast<std::uint32_t>(reply.size()), 0) == kGood) {
            // The length field does not count its own 4 bytes, hence the + 4; each 16-byte
            // descriptor is read only if it fits entirely below end.
            const std::size_t end = std::min<std::size_t>(reply.size(), std::size_t{platform::LoadBE32(reply.data())} + 4);
            for (std::size_t at = 8; at + 16 <= end; at += 16) AddSpeed(write_speeds_, platform::LoadBE32(&reply[at + 12]));
        }
    }
    if (write_speeds_.empty() && fastest != 0) AddSpeed(write_speeds_, fastest);
    // Sorted fastest first, so front() is the fastest and back() the slowest, as SpeedFactorFor
    // and SetWriteSpeed expect.
    std::sort(write_speeds_.begin(), write_speeds_.end(), std::greater<>());
    // The probe commands may have failed, so the unit status is reset and no probe error is left
    // behind.
    unit_.SetStatus(kGood);
}

const std::vector<int>& CGenericMmcWriter::WriteSpeeds() {
    LoadDriveFacts();
    return write_speeds_;
}

bool CGenericMmcWriter::OffersUnderrunProtection() {
    LoadDriveFacts();
    return underrun_protection_;
}

// With speeds {16, 8, 4}: 0 gives 16, 8 gives 8, and 12 gives 0. With no list, 0 gives 1 and any
// other factor in range is echoed. Factors out of range always give 0.
int CGenericMmcWriter::SpeedFactorFor(int requested) {
    const std::vector<int>& speeds = WriteSpeeds();
    if (requested < 0 || requested > kFastestWriteFactor) return 0;
    if (speeds.empty()) return requested == 0 ? 1 : requested;
    if (requested == 0) return speeds.front();
    return std::find(speeds.begin(), speeds.end(), requested) != speeds.end() ? requested : 0;
}

int CGenericMmcWriter::SetWriteSpeed(int factor) {
    const std::vector<int>& speeds = WriteSpeeds();
    int use = factor;
    bool offered = true;
    // With speeds {16, 8, 4}, a request of 12 uses 8 and a request of 2 uses 4; the command is
    // still sent, and only afterwards does the status become 1500.
    if (factor != 0 && !speeds.empty() && std::find(speeds.begin(), speeds.end(), factor) == speeds.end()) {
        offered = false;
        // The fastest offered speed below the request, else the slowest there is.
        const auto below = std::find_if(speeds.begin(), speeds.end(), [factor](int s) { return s < factor; });
        use = below != speeds.end() ? *below : speeds.back();
    }
    std::array<std::uint8_t, kModePageOffset + 22> caps{};
    std::uint16_t read_speed = 0xFFFF;
    // The current read speed from bytes 14-15 of the capabilities page is sent back unchanged;
    // 0xFFFF is used when the page cannot be read, and likewise for the write speed when the
    // factor is 0.
    if (unit_.ModeSense(caps.data(), 22, 0x2A, 0) == kGood) read_speed = platform::LoadBE16(&caps[kModePageOffset + 14]);
    const std::uint16_t write_speed = use == 0 ? 0xFFFF : KilobytesPerSecondOf(use);
    unit_.SetCdb({kSetCdSpeed, 0, Hi(read_speed), Lo(read_speed), Hi(write_speed), Lo(write_speed), 0, 0, 0, 0, 0, 0});
    // On a failed command the drive's own status is returned and 1500 is not set.
    if (unit_.Execute(nullptr, 0, 0) != kGood) return unit_.Status();
    return offered ? kGood : Fail(writer_status::kSpeedNotSupported);
}

int CGenericMmcWriter::EnableUnderrunProtection() {
    // A drive that does not offer the protection succeeds without any command; otherwise only the
    // one bit is set in the page read back from the drive before it is written again.
    if (!OffersUnderrunProtection()) return kGood;
    if (ReadWriteParameters() != kGood) return unit_.Status();
    Page()[write_parameters_page::kWriteType] |= kBufferUnderrunFree;
    return WriteWriteParameters();
}

int CGenericMmcWriter::SetSessionParameters(int toc_type, int multisession) {
    // The protection is enabled before the base class sets its parameters; a failure here stops
    // before the base class runs.
    if (EnableUnderrunProtection() != kGood) return unit_.Status();
    return CMmcWriter::SetSessionParameters(toc_type, multisession);
}

int CGenericMmcWriter::BeginDiscAtOnce(int toc_type, const CueList& cues, const CatalogueNumber& catalogue,
                                       bool next_session) {
    // The same order as in SetSessionParameters: the protection bit first, then the base
    // Disc-At-Once setup.
    if (EnableUnderrunProtection() != kGood) return unit_.Status();
    return CMmcWriter::BeginDiscAtOnce(toc_type, cues, catalogue, next_session);
}

void RegisterGenericMmcWriter() {
    static std::once_flag once;
    // call_once makes repeated or concurrent calls register the factory only once.
    std::call_once(once, [] {
        RegisterDriveObject(DriveObjectRole::kWriter, devices::drive_class::kGenericMmcRecorder,
                            [](devices::CSCSIUnit& unit) -> std::unique_ptr<CDriveObject> {
                                return std::make_unique<CGenericMmcWriter>(unit);
                            });
    });
}

}  // namespace vantrel::drives
