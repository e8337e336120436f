// Device enumeration: the walk over host adapters, targets and LUNs, and the four
// scanners that keep the addresses whose device is of the kind they look for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devices/kvr_library.h"
#include "devices/scsi_address.h"
#include "devices/scsi_unit.h"
#include "platform/device_namespace.h"

namespace vantrel::devices {

struct CDeviceRecord {
    CSCSIAddress address;
    std::string description;  // "%s %s": display vendor, display product
    std::string display_vendor;
    std::string display_product;
    std::string revision;
    int device_kind = 0;
    std::string drive_letter;
    // Not shown by the property pages, but by the command line's scan.
    int drive_class = 0;
    int model_variant = 0;
};

enum class ScannerKind { kHardDisk, kCdrom, kCdr, kCdrw };

class CDeviceScanner {
public:
    // Uses the process-wide namespace unless one is given.
    explicit CDeviceScanner(std::shared_ptr<platform::DeviceNamespace> ns = nullptr);
    virtual ~CDeviceScanner();
    CDeviceScanner(const CDeviceScanner&) = delete;
    CDeviceScanner& operator=(const CDeviceScanner&) = delete;

    // Clears `result` and fills it with the records of the devices that count.
    virtual void Scan(std::vector<CDeviceRecord>& result);
    // Opens the probing unit on the address and tells whether it counts.
    virtual bool ProbeAddress(const CSCSIAddress& address);
    virtual void Prepare();
    virtual bool FillRecord(CDeviceRecord& record, const CSCSIAddress& address);

    int Kind() const { return kind_; }
    const std::vector<CDeviceRecord>& Records() const { return records_; }
    // Tests shorten the probing unit's wait for devices that never answer.
    void SetWaitBound(std::chrono::milliseconds bound) { wait_bound_ = bound; }

protected:
    virtual std::unique_ptr<CSCSIUnit> CreateProbingUnit() = 0;
    virtual bool Counts(CSCSIUnit& unit, bool opened) = 0;
    std::shared_ptr<platform::DeviceNamespace> Namespace() const { return ns_; }
    // The transport of the probing unit, of the kind the setting chose.
    std::unique_ptr<CSCSITransport> ProbingTransport() const;

private:
    void CountHostAdapters();
    void CountTargets();
    bool NextAddress(CSCSIAddress& address);
    bool OpenProbe(const CSCSIAddress& address);

    int kind_ = 2;
    std::shared_ptr<platform::DeviceNamespace> ns_;
    std::unique_ptr<CSCSIUnit> unit_;
    std::vector<CDeviceRecord> records_;
    bool transport_available_ = true;
    TransportKind transport_kind_ = TransportKind::kPassThrough;
    // Held from prepare to the end of the walk (ASPI only).
    std::shared_ptr<CKvrLibrary> library_;
    int host_count_ = 0;
    int host_ = 0;
    int target_count_ = 0;
    int target_ = 0;
    int lun_count_ = 1;
    int lun_ = 0;
    std::chrono::milliseconds wait_bound_ = CSCSIUnit::kDefaultWaitBound;
};

class CHardDiskScanner final : public CDeviceScanner {
public:
    using CDeviceScanner::CDeviceScanner;

protected:
    std::unique_ptr<CSCSIUnit> CreateProbingUnit() override;
    bool Counts(CSCSIUnit& unit, bool opened) override;
};

class CCDROMScanner final : public CDeviceScanner {
public:
    using CDeviceScanner::CDeviceScanner;

protected:
    std::unique_ptr<CSCSIUnit> CreateProbingUnit() override;
    bool Counts(CSCSIUnit& unit, bool opened) override;
};

class CCDRScanner final : public CDeviceScanner {
public:
    using CDeviceScanner::CDeviceScanner;

protected:
    std::unique_ptr<CSCSIUnit> CreateProbingUnit() override;
    bool Counts(CSCSIUnit& unit, bool opened) override;
};

class CCDRWScanner final : public CDeviceScanner {
public:
    using CDeviceScanner::CDeviceScanner;

protected:
    std::unique_ptr<CSCSIUnit> CreateProbingUnit() override;
    bool Counts(CSCSIUnit& unit, bool opened) override;
};

std::unique_ptr<CDeviceScanner> CreateScanner(ScannerKind kind, std::shared_ptr<platform::DeviceNamespace> ns = nullptr);

}  // namespace vantrel::devices
