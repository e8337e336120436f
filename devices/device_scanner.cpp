// The walk shared by every scanner and the tests that decide whether an address counts.
#include "devices/device_scanner.h"

#include <algorithm>
#include <cstdio>

#include "platform/adapter_inquiry.h"
#include "devices/cd_units.h"
#include "devices/device_log.h"
#include "devices/aspi_transport.h"
#include "devices/passthrough_transport.h"

namespace vantrel::devices {

namespace {
constexpr std::size_t kInquiryReplySize = 2048;

// Checks the filter before formatting, so disabled logging costs no snprintf. The format must take
// up to three longs, and lines past 159 characters are cut.
void ScanLog(const char* format, long a, long b = 0, long c = 0) {
    if (!DeviceLogEnabled(2, kLogScannerCategories)) return;
    char line[160];
    std::snprintf(line, sizeof line, format, a, b, c);
    DeviceLog(2, kLogScannerCategories, 0, line);
}
}  // namespace

CDeviceScanner::CDeviceScanner(std::shared_ptr<platform::DeviceNamespace> ns) : ns_(std::move(ns)) {}

CDeviceScanner::~CDeviceScanner() = default;

void CDeviceScanner::Prepare() {
    // The probing unit is built once per scanner and reused by later scans; only the walk counters
    // start over.
    if (!ns_) ns_ = platform::SystemDeviceNamespace();
    transport_kind_ = TransportKindSetting();
    if (!unit_) {
        unit_ = CreateProbingUnit();
        if (unit_) unit_->SetWaitBound(wait_bound_);
    }
    host_count_ = host_ = target_count_ = target_ = lun_ = 0;
    // One LUN per target until the scan reads a larger count off LUN 0.
    lun_count_ = 1;
    CountHostAdapters();
    ScanLog("We have %ld hosts and are at #%ld\n", host_count_, host_);
    CountTargets();
}

std::unique_ptr<CSCSITransport> CDeviceScanner::ProbingTransport() const { return CreateTransport(transport_kind_, ns_); }

void CDeviceScanner::CountHostAdapters() {
    if (transport_kind_ == TransportKind::kPassThrough) {
        transport_available_ = true;
        // Ports are tried from 0 upward, at most 255, and the first that fails to open ends the
        // count, so a gap hides the ports after it.
        while (host_count_ < 255) {
            auto port = ns_->OpenPort(host_count_);
            if (!port) break;
            ++host_count_;
        }
        return;
    }
    library_ = CKvrLibrary::Load();
    // Both entry points are needed; without them the library is dropped and Scan returns no
    // records.
    transport_available_ = library_ && library_->send_command != nullptr && library_->support_info != nullptr;
    if (!transport_available_) {
        library_.reset();
        return;
    }
    const std::uint32_t support = library_->support_info();
    // Bits 8-15 carry the support status and the low byte the adapter count; any other status
    // leaves the count at 0, so the walk finds nothing.
    if (((support >> 8) & 0xFF) == platform::aspi::kSupportReady) host_count_ = static_cast<int>(support & 0xFF);
}

void CDeviceScanner::CountTargets() {
    lun_count_ = 1;
    target_ = 0;
    lun_ = 0;
    target_count_ = 0;
    // Without a completed inquiry the target count stays 0, and NextAddress moves on to the next
    // host.
    if (host_ < host_count_ && transport_kind_ == TransportKind::kAspi && library_) {
        auto block = BuildHostAdapterInquiryBlock(static_cast<std::uint8_t>(host_));
        if (library_->send_command(block.data()) == platform::aspi::kResultDone)
            target_count_ = AspiTargetCount(block[platform::aspi::kTargetCount]);
    } else if (host_ < host_count_) {
        if (auto port = ns_->OpenPort(host_)) {
            if (const auto data = port->GetInquiryData(kInquiryReplySize)) {
                // The count is the highest listed target plus one: units at targets 0 and 4 give
                // 5, so targets 1 to 3 are probed as well.
                for (const auto& unit : platform::ParseAdapterInquiryData(*data))
                    target_count_ = std::max(target_count_, unit.target + 1);
            }
        }
    }
    ScanLog("We have %ld units for hosts %ld and are at #%ld\n", target_count_, host_, target_);
}

bool CDeviceScanner::NextAddress(CSCSIAddress& address) {
    // LUNs advance fastest, then targets, then hosts. With one host, two targets and no LUN
    // information, the addresses are (0,0,0) and (0,1,0), then false.
    for (;;) {
        if (lun_ >= lun_count_) {
            ++target_;
            lun_ = 0;
            lun_count_ = 1;
        }
        if (target_ >= target_count_) {
            ++host_;
            target_ = 0;
            lun_ = 0;
            lun_count_ = 1;
            if (host_ >= host_count_) return false;
            CountTargets();
            // Loops again so that a host reporting no targets is skipped rather than returned.
            continue;
        }
        if (host_ >= host_count_) return false;
        // The bus is always 0.
        address = CSCSIAddress(static_cast<std::uint8_t>(host_), 0, static_cast<std::uint8_t>(target_),
                               static_cast<std::uint8_t>(lun_));
        // lun_ now names the next LUN, so raising lun_count_ after LUN 0 extends the current
        // target.
        ++lun_;
        // The values are logged in the order host, LUN, target.
        ScanLog("Looking at unit %ld %ld %ld\n", address.HostAdapter(), address.Lun(), address.Target());
        return true;
    }
}

bool CDeviceScanner::OpenProbe(const CSCSIAddress& address) { return unit_ && unit_->OpenByAddress(address); }

bool CDeviceScanner::ProbeAddress(const CSCSIAddress& address) {
    const bool opened = OpenProbe(address);
    // Counts is asked even after a failed open, so each scanner decides; the unit is closed either
    // way.
    const bool counts = unit_ && Counts(*unit_, opened);
    if (unit_) unit_->Close();
    return counts;
}

bool CDeviceScanner::FillRecord(CDeviceRecord& record, const CSCSIAddress& address) {
    // Opens a second time, apart from ProbeAddress, to read the identification; the description is
    // cut to 147 characters.
    if (!OpenProbe(address)) return false;
    record.address = address;
    record.display_vendor = unit_->IdentityText(0);
    record.display_product = unit_->IdentityText(1);
    record.revision = unit_->IdentityText(2);
    record.description = record.display_vendor + " " + record.display_product;
    if (record.description.size() > 147) record.description.resize(147);
    record.device_kind = unit_->DeviceKind();
    record.drive_letter = unit_->DriveLetter();
    record.drive_class = unit_->DriveClass();
    record.model_variant = unit_->ModelVariant();
    unit_->Close();
    return true;
}

void CDeviceScanner::Scan(std::vector<CDeviceRecord>& result) {
    result.clear();
    Prepare();
    // Without a probing unit or a transport, the library loaded by Prepare is released and the
    // result stays empty.
    if (!unit_ || !transport_available_) {
        library_.reset();
        return;
    }
    CSCSIAddress address;
    while (NextAddress(address)) {
        if (ProbeAddress(address)) {
            DeviceLog(2, kLogScannerCategories, 1500, address.ToText());
            CDeviceRecord record;
            if (FillRecord(record, address)) {
                DeviceLog(2, kLogScannerCategories, 1501, record.description);
                result.push_back(record);
                // records_ is never cleared, so it holds the records of every scan this scanner
                // has run.
                records_.push_back(record);
            }
        }
        if (address.Lun() == 0) {
            // Only at LUN 0 is the unit reopened to learn the LUN count; unit_ is non-null here,
            // since Scan returned early otherwise.
            if (OpenProbe(address) && unit_->LunCount() > 0) lun_count_ = unit_->LunCount();
            unit_->Close();
        }
    }
    // Released after every walk; the next Prepare loads it again.
    library_.reset();
}

std::unique_ptr<CSCSIUnit> CHardDiskScanner::CreateProbingUnit() {
    return std::make_unique<CHardDiskUnit>(16, ProbingTransport());
}
// CHardDiskUnit's open already rejects other kinds, so a successful open is enough.
bool CHardDiskScanner::Counts(CSCSIUnit&, bool opened) { return opened; }

std::unique_ptr<CSCSIUnit> CCDROMScanner::CreateProbingUnit() {
    return std::make_unique<CCDROMUnit>(16, ProbingTransport());
}
bool CCDROMScanner::Counts(CSCSIUnit& unit, bool opened) {
    const int k = unit.DeviceKind();
    // The unit counts when it opened, has one of these device kind numbers and has a nonzero drive
    // class.
    return opened && (k == 1 || k == 2 || k == 3 || k == 6 || k == 7 || k == 8) && unit.DriveClass() != 0;
}

std::unique_ptr<CSCSIUnit> CCDRScanner::CreateProbingUnit() {
    return std::make_unique<CCDRUnit>(16, ProbingTransport());
}
bool CCDRScanner::Counts(CSCSIUnit& unit, bool opened) {
    const int k = unit.DeviceKind();
    return opened && (k == 2 || k == 3) && unit.DriveClass() != 0;
}

std::unique_ptr<CSCSIUnit> CCDRWScanner::CreateProbingUnit() {
    return std::make_unique<CCDRWUnit>(16, ProbingTransport());
}
// Only the open and the kind are checked, not the drive class.
bool CCDRWScanner::Counts(CSCSIUnit& unit, bool opened) { return opened && unit.DeviceKind() == 3; }

std::unique_ptr<CDeviceScanner> CreateScanner(ScannerKind kind, std::shared_ptr<platform::DeviceNamespace> ns) {
    switch (kind) {
        case ScannerKind::kHardDisk: return std::make_unique<CHardDiskScanner>(std::move(ns));
        case ScannerKind::kCdrom: return std::make_unique<CCDROMScanner>(std::move(ns));
        case ScannerKind::kCdr: return std::make_unique<CCDRScanner>(std::move(ns));
        case ScannerKind::kCdrw: return std::make_unique<CCDRWScanner>(std::move(ns));
    }
    // Reached only for a value outside the enumeration.
    return nullptr;
}

}  // namespace vantrel::devices
