// The ATAPI access driver "KVR": registers with the I/O supervisor, keeps a record of every
// CD device it is told of (grouped by adapter, numbered as host adapters), and answers the
// device-control codes through which the KVR access library reaches those devices: exclusive
// use (1), adapter count (2), adapter targets (3), unit check (4), execute a command (5),
// drive text of a unit (6) and unit of a drive text (7).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vxd/exclusive_lock.h"
#include "vxd/kvr_control_codes.h"
#include "vxd/io_supervisor.h"

namespace vantrel::vxd {

// The virtual-device header.
struct DeviceDescriptor {
    std::array<char, 8> name{'K', 'V', 'R', ' ', ' ', ' ', ' ', ' '};
    std::uint8_t major_version = 1;
    std::uint8_t minor_version = 0;
    std::uint16_t system_version = 0x0400;
    std::uint32_t device_number = 0xFFFFFFFF;  // none fixed
    std::uint32_t init_order = 0xFFFFFFFF;     // undefined
};

DriverRegistration KvrRegistrationPacket(std::function<int(int, const DeviceRef&)> async_event);


// The host adapter status (execute block byte 22) for the status code of a finished request.
std::uint8_t ExecuteHostStatus(int ios_status);

// The minimum buffer of a code, 0 for codes without a record.
std::size_t KvrRecordSize(std::uint32_t code);

class CAccessUnit {
public:
    explicit CAccessUnit(DeviceRef device);

    const DeviceRef& Device() const { return device_; }
    int Bus() const { return device_->bus; }
    int Target() const { return device_->target; }
    int Lun() const { return device_->lun; }
    int OwnerProcess() const { return owner_process_.load(); }
    int OwnerCount() const { return owner_count_.load(); }
    // True when a process other than `process` holds the unit, in this process's records or
    // by the machine-wide mark.
    bool HeldByOther(int process);
    // Code 1's take and give back; take fails when another process holds the unit.
    bool Take(int process);
    // The number the driver-wide count dropped by.
    int GiveBack();
    // Drops every hold (the device went away); returns how many there were.
    int DropAll();
    // The unit's text: its drive names, the first as it is and every later one after ", ".
    std::string DriveText() const;
    bool HasOwner() const { return owner_count_.load() > 0; }
    // The layer of the device's chain below which the driver's own requests start.
    int filter_layer = 0;

private:
    DeviceRef device_;
    std::atomic<int> owner_process_{0};
    std::atomic<int> owner_count_{0};
    ExclusiveLock lock_;
    std::mutex take_mutex_;
};

class CAccessAdapter {
public:
    CAccessAdapter(int ios_adapter, int first_host_adapter) : ios_adapter_(ios_adapter), first_(first_host_adapter) {}

    int IosAdapter() const { return ios_adapter_; }
    int FirstHostAdapter() const { return first_; }
    int BusCount() const { return buses_; }
    int TargetCount() const { return targets_; }
    bool Serves(int host_adapter) const { return host_adapter >= first_ && host_adapter < first_ + buses_; }
    std::vector<std::shared_ptr<CAccessUnit>>& Units() { return units_; }
    void Renumber(int first) { first_ = first; }
    // A unit on `bus` at `target` arrived: the bus and target counts grow to hold it.
    void Grow(int bus, int target);

private:
    int ios_adapter_;
    int first_;
    int buses_ = 1;
    int targets_ = 0;
    std::vector<std::shared_ptr<CAccessUnit>> units_;
};

class CKvrDriver {
public:
    explicit CKvrDriver(IoSupervisor& ios);
    ~CKvrDriver();
    CKvrDriver(const CKvrDriver&) = delete;
    CKvrDriver& operator=(const CKvrDriver&) = delete;

    // Dynamic initialisation: registration with the supervisor; false when it refused.
    bool Load();

    // The Win32 device-control entry. `buffer` is the caller's output buffer, both input
    // and output; `*returned` gets the record size on success.
    std::int32_t DeviceControl(std::uint32_t code, std::uint8_t* buffer, std::uint32_t length, std::uint32_t* returned);

    int ExclusiveCount() const { return exclusive_count_->load(); }
    int HostAdapterCount();
    std::shared_ptr<CAccessUnit> FindUnit(int host_adapter, int target, int lun);

    static const DeviceDescriptor& Descriptor();

private:
    int OnEvent(int event, const DeviceRef& device);
    void AddDevice(const DeviceRef& device);
    void RemoveDevice(const DeviceRef& device);
    // Every adapter starts where the previous one's range ended.
    void Renumber();
    CAccessAdapter* FindAdapter(int host_adapter);
    std::shared_ptr<CAccessUnit> FindUnitLocked(int host_adapter, int target, int lun);

    std::int32_t Exclusive(std::uint8_t* record);
    std::int32_t AdapterTargets(std::uint8_t* record);
    std::int32_t UnitCheck(std::uint8_t* record);
    std::int32_t Execute(std::uint8_t* block);
    std::int32_t DriveText(std::uint8_t* record);
    std::int32_t UnitByText(std::uint8_t* record);

    IoSupervisor& ios_;
    bool loaded_ = false;
    std::mutex mutex_;  // the adapter list
    std::vector<std::unique_ptr<CAccessAdapter>> adapters_;
    // Shared with the filters in the devices' chains, which may outlive the driver.
    std::shared_ptr<std::atomic<int>> exclusive_count_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace vantrel::vxd
