// The ATAPI access driver: device records from the supervisor's events, the call-down
// filter of exclusive use, and the device-control codes.
#include "vxd/kvr_driver.h"

#include <algorithm>
#include <cstring>

#include "platform/aspi_blocks.h"
#include "platform/device_namespace.h"
#include "platform/handle_table.h"

namespace vantrel::vxd {

namespace aspi = platform::aspi;
using namespace kvr_control;

namespace {
constexpr std::uint32_t kMediaCheckNotReadyDetail = 31;
constexpr int kHighestLun = 6;

std::uint32_t Get(const std::uint8_t* record, std::size_t offset) { return aspi::Get32(record, offset); }
void Put(std::uint8_t* record, std::size_t offset, std::uint32_t value) { aspi::Put32(record, offset, value); }

}  // namespace

// Maps a finished request's status to the host status byte of the execute block. Success gives 0.
// Statuses 9, 11, 13 to 16 and 18 to 20 pass through unchanged. Any other status gives 0x11. For
// example, kTimedOut (11) stays 11, while kFailed (2) and kNotReady (24) both become 0x11.
std::uint8_t ExecuteHostStatus(int ios_status) {
    if (ios_status == ios_status::kSuccess) return 0;
    if (ios_status == 9 || ios_status == 11 || (ios_status >= 13 && ios_status <= 16) ||
        (ios_status >= 18 && ios_status <= 20))
        return static_cast<std::uint8_t>(ios_status);
    return 0x11;
}

DriverRegistration KvrRegistrationPacket(std::function<int(int, const DeviceRef&)> async_event) {
    DriverRegistration packet;
    packet.eye_catcher = {'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X'};
    packet.load_group = 0x00000100;
    packet.async_event = std::move(async_event);
    // The literal's 15 characters plus its terminator fill the 16-byte name field exactly, so
    // std::end(name) never runs past packet.name.
    const char name[] = "123456789abcdef";
    std::copy(std::begin(name), std::end(name), packet.name.begin());
    packet.revision = 1;
    return packet;
}

// Gives the least record length each code needs; DeviceControl refuses a shorter buffer. Unknown
// codes give 0, which DeviceControl answers with kFailed.
std::size_t KvrRecordSize(std::uint32_t code) {
    switch (code) {
        case kExclusive: return 24;
        case kAdapterCount: return 4;
        case kAdapterTargets: return 12;
        case kUnitCheck: return 28;
        case kExecute: return aspi::kExecuteSize;
        case kDriveText:
        case kUnitByText: return kTextRecordSize;
        default: return 0;
    }
}

// Units ---------------------------------------------------------------------------------

namespace {
// Names the unit's lock by its first drive name; a unit without drive names uses its address
// instead, e.g. adapter 2, bus 0, target 1, LUN 0 gives "port2-0-1-0".
std::string LockKey(const DeviceRef& device) {
    if (!device->drive_names.empty()) return device->drive_names.front();
    return "port" + std::to_string(device->adapter) + "-" + std::to_string(device->bus) + "-" +
           std::to_string(device->target) + "-" + std::to_string(device->lun);
}
}  // namespace

// LockKey reads the member device_ because the parameter has already been moved into it.
CAccessUnit::CAccessUnit(DeviceRef device) : device_(std::move(device)), lock_(LockKey(device_)) {}

// The atomic check alone settles the case of a holder in this process other than `process`. Only
// then is take_mutex_ taken to ask the lock about holders outside this unit.
bool CAccessUnit::HeldByOther(int process) {
    if (owner_count_.load() > 0 && owner_process_.load() != process) return true;
    std::lock_guard lock(take_mutex_);
    return lock_.HeldElsewhere();
}

// Holds nest per process: the first Take acquires the lock and records the owner, and later takes
// by that process only raise the count. For example, process 7 taking twice leaves the count at 2,
// and a take by process 9 then returns false.
bool CAccessUnit::Take(int process) {
    std::lock_guard lock(take_mutex_);
    if (owner_count_.load() > 0) {
        if (owner_process_.load() != process) return false;
    } else {
        if (!lock_.Take()) return false;
        owner_process_.store(process);
    }
    owner_count_.fetch_add(1);
    return true;
}

// Returns 1 when a hold was given back and 0 when none existed, so the caller can subtract the
// result from the driver-wide counter. Only the last give-back clears the owner and releases the
// lock.
int CAccessUnit::GiveBack() {
    std::lock_guard lock(take_mutex_);
    if (owner_count_.load() == 0) return 0;
    if (owner_count_.fetch_sub(1) == 1) {
        owner_process_.store(0);
        lock_.Release();
    }
    return 1;
}

// Ends every hold at once and returns how many there were. The lock is released even when the
// count was already 0.
int CAccessUnit::DropAll() {
    std::lock_guard lock(take_mutex_);
    const int held = owner_count_.exchange(0);
    owner_process_.store(0);
    lock_.Release();
    return held;
}

// Joins the drive names with ", ", e.g. two names a and b give "a, b"; a device without names
// gives an empty text.
std::string CAccessUnit::DriveText() const {
    // Built apart from any record: each piece is appended to a text of its own.
    std::string text;
    for (std::size_t i = 0; i < device_->drive_names.size(); ++i) {
        if (i > 0) text += ", ";
        text += device_->drive_names[i];
    }
    return text;
}

// Keeps each count at the highest index seen plus one, e.g. bus 1 and target 3 raise them to at
// least 2 and 4. The counts never go down.
void CAccessAdapter::Grow(int bus, int target) {
    buses_ = std::max(buses_, bus + 1);
    targets_ = std::max(targets_, target + 1);
}

// The driver ------------------------------------------------------------------------------

const DeviceDescriptor& CKvrDriver::Descriptor() {
    static const DeviceDescriptor descriptor;
    return descriptor;
}

CKvrDriver::CKvrDriver(IoSupervisor& ios) : ios_(ios) {}

CKvrDriver::~CKvrDriver() {
    // Unregisters only when Load was accepted, since the registered event routine captures this
    // driver.
    if (loaded_) ios_.Unregister();
}

bool CKvrDriver::Load() {
    const int result = ios_.Register(KvrRegistrationPacket([this](int event, const DeviceRef& d) { return OnEvent(event, d); }));
    // Register answers 2 when it accepts a driver before any device is configured, so both 1 and 2
    // mean loaded.
    loaded_ = result == 1 || result == 2;
    return loaded_;
}

// Every event is answered with 0. A configure event without a device, or a remove event without
// one, is ignored.
int CKvrDriver::OnEvent(int event, const DeviceRef& device) {
    switch (event) {
        case kEventInitialize:
        case kEventBootComplete: return 0;
        case kEventConfigureDevice:
            if (device) AddDevice(device);
            return 0;
        case kEventRemoveDevice:
        case kEventDeviceGone:
            if (device) RemoveDevice(device);
            return 0;
        default: return 0;
    }
}

void CKvrDriver::AddDevice(const DeviceRef& device) {
    auto unit = std::make_shared<CAccessUnit>(device);
    // The filter keeps only a weak reference, so the chain does not keep a removed unit alive;
    // once the unit is gone, the filter passes every request.
    std::weak_ptr<CAccessUnit> weak = unit;
    // The time-out adjuster first, then the filter above it: the driver's own requests start
    // below the filter.
    device->chain.InsertTop([](std::shared_ptr<IosRequest> r, const CallDown& next) {
        // Overrides whatever time-out the sender gave, for the system's pass-through requests and
        // for those of Execute alike.
        if (r->function == ios_function::kPassThrough) r->timeout_seconds = kPassThroughTimeout;
        next(std::move(r));
    });
    // The filter captures its own copy of the counter handle rather than this driver.
    auto count = exclusive_count_;
    // Pass-through requests always go on. Any other request, such as the system's reads and media
    // checks, is completed with kNotReady without reaching the port in two cases. The first is
    // when some unit is held exclusively and this one has an owner. The second is when
    // HeldByOther(0) sees a holder.
    unit->filter_layer = device->chain.InsertTop([weak, count](std::shared_ptr<IosRequest> r, const CallDown& next) {
        const auto u = weak.lock();
        if (r->function != ios_function::kPassThrough && u &&
            ((count->load() != 0 && u->HasOwner()) || u->HeldByOther(0))) {
            if (r->function == ios_function::kMediaCheck) r->detail = kMediaCheckNotReadyDetail;
            CompleteRequest(*r, ios_status::kNotReady);
            return;
        }
        next(std::move(r));
    });

    std::lock_guard lock(mutex_);
    auto found = std::find_if(adapters_.begin(), adapters_.end(),
                              [&](const auto& a) { return a->IosAdapter() == device->adapter; });
    if (found == adapters_.end()) {
        // A new adapter's numbers follow the last adapter's range, e.g. a last adapter starting at
        // 2 with 2 buses makes the new one start at 4.
        const int first = adapters_.empty() ? 0 : adapters_.back()->FirstHostAdapter() + adapters_.back()->BusCount();
        adapters_.push_back(std::make_unique<CAccessAdapter>(device->adapter, first));
        found = std::prev(adapters_.end());
    }
    (*found)->Units().push_back(std::move(unit));
    (*found)->Grow(device->bus, device->target);
    // Grow may have added buses to an adapter in the middle of the list, so every later adapter's
    // first number is computed again. For example, with A at 0 having 2 buses and B at 2, A
    // growing to 3 buses moves B to 3.
    Renumber();
}

void CKvrDriver::Renumber() {
    int first = 0;
    for (auto& a : adapters_) {
        a->Renumber(first);
        first += a->BusCount();
    }
}

// Only the unit is dropped. Its adapter stays listed, and the adapter's bus and target counts stay
// as they were.
void CKvrDriver::RemoveDevice(const DeviceRef& device) {
    std::shared_ptr<CAccessUnit> removed;
    {
        std::lock_guard lock(mutex_);
        for (auto& a : adapters_) {
            auto& units = a->Units();
            const auto found = std::find_if(units.begin(), units.end(), [&](const auto& u) { return u->Device() == device; });
            if (found == units.end()) continue;
            removed = *found;
            units.erase(found);
            break;
        }
    }
    // Every hold of the unit ends with it, however many times its owner took it.
    if (removed) exclusive_count_->fetch_sub(removed->DropAll());
}

// The caller must hold mutex_. Returns the first adapter whose Serves accepts the host adapter
// number.
CAccessAdapter* CKvrDriver::FindAdapter(int host_adapter) {
    for (auto& a : adapters_)
        if (a->Serves(host_adapter)) return a.get();
    return nullptr;
}

std::shared_ptr<CAccessUnit> CKvrDriver::FindUnitLocked(int host_adapter, int target, int lun) {
    CAccessAdapter* adapter = FindAdapter(host_adapter);
    if (adapter == nullptr) return nullptr;
    // The bus is the host adapter number less the adapter's first number, e.g. host adapter 3 on
    // an adapter starting at 2 is bus 1.
    const int bus = host_adapter - adapter->FirstHostAdapter();
    for (const auto& u : adapter->Units())
        if (u->Bus() == bus && u->Target() == target && u->Lun() == lun) return u;
    return nullptr;
}

std::shared_ptr<CAccessUnit> CKvrDriver::FindUnit(int host_adapter, int target, int lun) {
    std::lock_guard lock(mutex_);
    return FindUnitLocked(host_adapter, target, lun);
}

int CKvrDriver::HostAdapterCount() {
    std::lock_guard lock(mutex_);
    // The number after the last adapter's range, e.g. a first number of 4 with 1 bus gives 5; no
    // adapters give 0.
    return adapters_.empty() ? 0 : adapters_.back()->FirstHostAdapter() + adapters_.back()->BusCount();
}

std::int32_t CKvrDriver::DeviceControl(std::uint32_t code, std::uint8_t* buffer, std::uint32_t length,
                                       std::uint32_t* returned) {
    // Open and close need no record and always succeed.
    if (code == kOpen || code == kClose) return kDone;
    const std::size_t size = KvrRecordSize(code);
    if (size == 0) return kFailed;
    if (buffer == nullptr || length < size) return kInvalidParameter;
    std::int32_t answer = kFailed;
    switch (code) {
        case kExclusive: answer = Exclusive(buffer); break;
        case kAdapterCount:
            Put(buffer, 0, static_cast<std::uint32_t>(HostAdapterCount()));
            answer = kDone;
            break;
        case kAdapterTargets: answer = AdapterTargets(buffer); break;
        case kUnitCheck: answer = UnitCheck(buffer); break;
        case kExecute: answer = Execute(buffer); break;
        case kDriveText: answer = DriveText(buffer); break;
        case kUnitByText: answer = UnitByText(buffer); break;
        default: break;
    }
    // The record length is reported only for kDone and kPending answers.
    if (answer != kFailed && answer != kInvalidParameter && returned != nullptr)
        *returned = static_cast<std::uint32_t>(size);
    return answer;
}

// Record: host adapter at 0, target at 4, LUN at 8, result at 12, process at 16, and at 20 a value
// where 1 takes a hold and anything else gives one back. The answer is kDone whenever the unit
// lookup ran; the outcome is in the result field.
std::int32_t CKvrDriver::Exclusive(std::uint8_t* record) {
    const auto unit = FindUnit(static_cast<int>(Get(record, 0)), static_cast<int>(Get(record, 4)),
                               static_cast<int>(Get(record, 8)));
    if (!unit) {
        Put(record, 12, kNoSuchUnit);
        return kDone;
    }
    const int process = static_cast<int>(Get(record, 16));
    const bool take = Get(record, 20) == 1;
    // A unit another process holds stays as it is, and the caller is told so.
    if (unit->HeldByOther(process)) {
        Put(record, 12, kHeldByOther);
        return kDone;
    }
    if (take) {
        // Take can still fail when the lock was taken outside this unit after the HeldByOther
        // check.
        if (!unit->Take(process)) {
            Put(record, 12, kHeldByOther);
            return kDone;
        }
        exclusive_count_->fetch_add(1);
    } else {
        // A give-back without a hold subtracts 0, so the counter never goes below the number of
        // holds.
        exclusive_count_->fetch_sub(unit->GiveBack());
    }
    Put(record, 12, kFound);
    return kDone;
}

// Record: host adapter at 0, result at 4, and at 8 the target count, which is 0 for an unknown
// adapter.
std::int32_t CKvrDriver::AdapterTargets(std::uint8_t* record) {
    std::lock_guard lock(mutex_);
    const CAccessAdapter* adapter = FindAdapter(static_cast<int>(Get(record, 0)));
    Put(record, 4, adapter != nullptr ? kFound : kNoSuchAdapter);
    Put(record, 8, adapter != nullptr ? static_cast<std::uint32_t>(adapter->TargetCount()) : 0);
    return kDone;
}

// Record: host adapter, target, LUN and process at 0, 4, 8 and 12. The driver writes the result at
// 16, the 16-bit peripheral type at 20 (0xFFFF unless found), the emulated flag at 22, a zero at
// 23 and the device reference at 24.
std::int32_t CKvrDriver::UnitCheck(std::uint8_t* record) {
    const int host_adapter = static_cast<int>(Get(record, 0));
    std::shared_ptr<CAccessUnit> unit;
    bool adapter_found = false;
    {
        std::lock_guard lock(mutex_);
        adapter_found = FindAdapter(host_adapter) != nullptr;
        unit = FindUnitLocked(host_adapter, static_cast<int>(Get(record, 4)), static_cast<int>(Get(record, 8)));
    }
    std::uint32_t result = kFound;
    // A missing adapter outranks a missing unit, which outranks a holder in another process.
    if (!adapter_found)
        result = kNoSuchAdapter;
    else if (!unit)
        result = kNoSuchUnit;
    else if (unit->HeldByOther(static_cast<int>(Get(record, 12))))
        result = kHeldByOther;
    Put(record, 16, result);
    const bool found = result == kFound;
    platform::StoreLE16(record + 20, found ? static_cast<std::uint16_t>(unit->Device()->device_type) : 0xFFFF);
    record[kUnitCheckEmulated] = found && unit->Device()->emulated ? 1 : 0;
    record[23] = 0;
    // The device reference is the unit's position on the machine: adapter, bus, target, LUN.
    const auto& d = found ? unit->Device() : nullptr;
    // Each part takes one byte of the reference, e.g. adapter 1, bus 0, target 2, LUN 0 give
    // 0x01000200.
    Put(record, 24, found ? static_cast<std::uint32_t>((d->adapter << 24) | (d->bus << 16) | (d->target << 8) | d->lun) : 0);
    return kDone;
}

std::int32_t CKvrDriver::Execute(std::uint8_t* block) {
    const auto unit = FindUnit(block[aspi::kHostAdapter], block[aspi::kTarget], block[aspi::kLun]);
    const int process = static_cast<int>(Get(block, aspi::kProcess));
    // Every kFailed answer returns before anything is locked into a request or sent.
    if (!unit || unit->HeldByOther(process)) return kFailed;
    // A CDB longer than the block's field, or none at all, cannot be sent.
    const std::size_t cdb_length = block[aspi::kCdbLength];
    if (cdb_length == 0 || cdb_length > kMaxCdbLength) return kFailed;
    const std::uint32_t length = Get(block, aspi::kDataLength);
    const std::uint32_t buffer = Get(block, aspi::kDataBuffer);
    const std::uint32_t completion = Get(block, aspi::kEvent);
    const bool data_in = (block[aspi::kFlags] & aspi::kFlagDataIn) != 0;
    // The buffer is locked for the length the request names and no further: a handle that
    // names a shorter buffer, or none, refuses the request.
    auto locked = LockPages(buffer, length, !data_in);
    if (!locked) return kFailed;
    // The empty callback only tests that the completion handle exists now, so the request is not
    // sent without a completion handle.
    if (!platform::ProcessHandleTable().With(completion, platform::HandleKind::kCompletion, [](void*, std::size_t) {}))
        return kFailed;

    auto request = std::make_shared<IosRequest>();
    request->function = ios_function::kPassThrough;
    request->data = std::move(*locked);
    request->data_in = data_in;
    std::copy_n(block + aspi::kCdb, cdb_length, request->cdb.begin());
    request->cdb_length = cdb_length;
    // The completion finds the buffer and the completion by handle again when it runs. Data is
    // copied back only for successful data-in requests, and only up to the length the block named.
    request->completion = [buffer, completion, length](IosRequest& r) {
        const std::uint8_t host = ExecuteHostStatus(r.status);
        if (r.status == ios_status::kSuccess && r.data_in) UnlockPages(buffer, r.data, length);
        platform::ProcessHandleTable().With(completion, platform::HandleKind::kCompletion, [&](void* address, std::size_t) {
            auto* c = static_cast<aspi::Completion*>(address);
            std::uint8_t* b = c->block;
            b[aspi::kHostStatus] = host;
            b[aspi::kTargetStatus] = r.status == ios_status::kSuccess ? r.scsi_status : 0;
            std::fill_n(b + aspi::kSense, aspi::kSenseLength, 0);
            if (r.sense_present) std::copy_n(r.sense.begin(), aspi::kSenseLength, b + aspi::kSense);
            b[aspi::kStatus] = static_cast<std::uint8_t>(
                host == 0 && b[aspi::kTargetStatus] == 0 ? aspi::kResultDone : aspi::kResultError);
            c->event->Set();
        });
    };
    // Set before the request is sent, since the port may finish it on its own thread before
    // SendBelow returns.
    block[aspi::kStatus] = static_cast<std::uint8_t>(aspi::kResultPending);
    // Starting below the filter lets the driver's own requests reach a unit held exclusively. They
    // still pass the time-out adjuster beneath the filter.
    unit->Device()->chain.SendBelow(unit->filter_layer, std::move(request));
    return kPending;
}

std::int32_t CKvrDriver::DriveText(std::uint8_t* record) {
    const auto unit = FindUnit(static_cast<int>(Get(record, 0)), static_cast<int>(Get(record, 4)),
                               static_cast<int>(Get(record, 8)));
    // The text is at most 128 bytes, so the zero fill leaves the last byte of the record as a
    // terminator.
    std::fill(record + kTextOffset, record + kTextRecordSize, 0);
    if (!unit) {
        // A missing unit is reported with kNoSuchAdapter.
        Put(record, 12, kNoSuchAdapter);
        return kDone;
    }
    const int type = unit->Device()->device_type;
    // Only peripheral types 0, 5 and 10 report their drive names; other types answer kFound with
    // an empty text.
    const std::string text = (type == 0 || type == 5 || type == 10) ? unit->DriveText() : std::string();
    const std::size_t n = std::min(text.size(), kTextRecordSize - kTextOffset - 1);
    std::copy_n(text.begin(), n, record + kTextOffset);
    Put(record, 12, kFound);
    return kDone;
}

std::int32_t CKvrDriver::UnitByText(std::uint8_t* record) {
    const char* start = reinterpret_cast<const char*>(record + kTextOffset);
    // strnlen stops at the end of the 129-byte text field when the caller left no terminator.
    const std::string wanted(start, strnlen(start, kTextRecordSize - kTextOffset));
    std::lock_guard lock(mutex_);
    for (const auto& adapter : adapters_) {
        for (int bus = 0; bus < adapter->BusCount(); ++bus) {
            const int host_adapter = adapter->FirstHostAdapter() + bus;
            // LUNs come before targets in the search, so on each bus the first match is taken in
            // LUN order, then target order. An empty text never matches.
            for (int lun = 0; lun <= kHighestLun; ++lun) {
                for (int target = 0; target < adapter->TargetCount(); ++target) {
                    const auto unit = FindUnitLocked(host_adapter, target, lun);
                    if (!unit || wanted.empty()) continue;
                    const int type = unit->Device()->device_type;
                    if (!(type == 0 || type == 5 || type == 10) || unit->DriveText() != wanted) continue;
                    Put(record, 0, static_cast<std::uint32_t>(host_adapter));
                    Put(record, 4, static_cast<std::uint32_t>(target));
                    Put(record, 8, static_cast<std::uint32_t>(lun));
                    Put(record, 12, kFound);
                    return kDone;
                }
            }
        }
    }
    Put(record, 12, kNoSuchAdapter);
    return kDone;
}

}  // namespace vantrel::vxd
