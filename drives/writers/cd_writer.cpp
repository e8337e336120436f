// CCDWriter: what every writer class shares, and the answers of a class that lacks an
// optional feature (no Disc-At-Once, no ISRC).
#include "drives/writers/cd_writer.h"

#include <thread>

#include "devices/cd_units.h"
#include "devices/scsi_unit.h"
#include "drives/cd_drive.h"

namespace vantrel::drives {

using devices::unit_status::kCheckCondition;
using devices::unit_status::kGood;

CCDWriter::CCDWriter(devices::CSCSIUnit& unit) : unit_(unit) {}

CCDWriter::~CCDWriter() = default;

// The status goes into the unit so that callers who read the unit status see it, and it is also
// returned so an operation can end with `return Fail(...)`.
int CCDWriter::Fail(int status) {
    unit_.SetStatus(status);
    return status;
}

int CCDWriter::Succeed() {
    unit_.SetStatus(kGood);
    return kGood;
}

bool CCDWriter::FailedWith(int asc_ascq) {
    // Check condition is put back after the sense is read, so the unit still reports the failure
    // to later callers whatever the result of the comparison.
    if (unit_.Status() != kCheckCondition || !unit_.HasValidSense()) return false;
    const int value = unit_.AscAscq();
    unit_.SetStatus(kCheckCondition);
    return value == asc_ascq;
}

bool CCDWriter::FailedWithAsc(int asc) {
    if (unit_.Status() != kCheckCondition || !unit_.HasValidSense()) return false;
    const int value = unit_.Asc();
    unit_.SetStatus(kCheckCondition);
    return value == asc;
}

void CCDWriter::Sleep(std::chrono::milliseconds duration) {
    // The test sleeper, when one is set, replaces the real sleep.
    if (sleeper_) {
        sleeper_(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

CCDDrive* CCDWriter::BoundReader() {
    // Both casts must succeed; a unit that is not a CCDROMUnit, or a reader that is not a
    // CCDDrive, gives null.
    auto* cd_unit = dynamic_cast<devices::CCDROMUnit*>(&unit_);
    return cd_unit != nullptr ? dynamic_cast<CCDDrive*>(cd_unit->Reader()) : nullptr;
}

CCDWriter* BoundWriter(devices::CSCSIUnit& unit) {
    auto* recorder = dynamic_cast<devices::CCDRUnit*>(&unit);
    auto* writer = recorder != nullptr ? dynamic_cast<CCDWriter*>(recorder->Writer()) : nullptr;
    // Only a failed lookup touches the status; a writer that is found leaves the unit status as it
    // was.
    if (writer == nullptr) unit.SetStatus(devices::unit_status::kNotOpen);
    return writer;
}

int CCDWriter::SetTrackIsrc(const std::array<char, 12>* isrc) {
    // A null ISRC asks for none, so this succeeds even for classes that cannot record one.
    return isrc == nullptr ? Succeed() : Fail(writer_status::kIsrcNotSupported);
}

int CCDWriter::WriteDaoSectors(std::uint8_t*, std::uint32_t, std::int32_t, std::uint32_t, int) {
    return Fail(writer_status::kNotSupported);
}

// Unlike the other Disc-At-Once defaults, this one succeeds without doing anything.
int CCDWriter::PrepareLeadGeneration(int, const CueList&, const CatalogueNumber&, bool) { return Succeed(); }

int CCDWriter::BeginDiscAtOnce(int, const CueList&, const CatalogueNumber&, bool) {
    return Fail(writer_status::kNotSupported);
}

int CCDWriter::FinishDiscAtOnce() { return Fail(writer_status::kNotSupported); }

int CCDWriter::CanDaoWriteTrackType(int) { return 0; }

int CCDWriter::EncodeSectors(std::uint8_t*, std::uint32_t, std::int32_t, int, bool) {
    return Fail(writer_status::kNotSupported);
}

int CCDWriter::EncodeDaoBlocks(std::uint8_t* buffer, std::size_t capacity, std::uint32_t count, std::int32_t lba,
                               int type, bool lead_in) {
    // The product is computed in 64 bits so a large count cannot wrap. With DaoBlockBytes() 0 the
    // bound is 2352 a sector: 100 sectors need 235200 bytes, so a capacity of 200000 fails with
    // 1506.
    if (std::uint64_t{count} * cdformat::kRawSectorSize > capacity) return Fail(writer_status::kInvalidValue);
    return EncodeSectors(buffer, count, lba, type, lead_in);
}

// The returned answer is 0 (no software ECC), while the unit status still carries 1503.
int CCDWriter::SoftwareEcc() {
    Fail(writer_status::kNotSupported);
    return 0;
}

int CCDWriter::LeadInSize(std::int32_t& sectors) {
    // The output is zeroed before failing so the caller never reads a leftover value.
    sectors = 0;
    return Fail(writer_status::kNotSupported);
}

int CCDWriter::LeadOutSize(std::int32_t& sectors) {
    sectors = 0;
    return Fail(writer_status::kNotSupported);
}

int CCDWriter::FlushAfterUnderrun() { return Fail(writer_status::kNotSupported); }

int CCDWriter::BufferSize(bool, int& kilobytes) {
    kilobytes = 0;
    return Fail(writer_status::kNotSupported);
}

int CCDWriter::ModeSense(std::uint8_t* buffer, std::uint32_t length, int page, int page_control) {
    return unit_.ModeSense(buffer, length, page, page_control);
}

int CCDWriter::ReadDiscStatus() { return Fail(writer_status::kNotSupported); }

int CCDWriter::ControlNibble(int type, bool pre_emphasis, bool four_channel) {
    // Any data type gives 0x40 whatever the flags; for audio with both flags set the result is
    // 0x10 | 0x80 = 0x90.
    if (type != 0) return 0x40;
    return (pre_emphasis ? 0x10 : 0x00) | (four_channel ? 0x80 : 0x00);
}

int CCDWriter::DataForm(int type) {
    switch (type) {
        case 0: return 0x00;
        case 1: return 0x10;
        case 2: return 0x11;
        case 3: return 0x30;
        case 4: return 0x31;
        case 5: case 6: case 7: case 8: return 0x21;
        // Unknown codes and the subcode types 9-16 come back unchanged; for example, 12 returns
        // 12.
        default: return type;
    }
}

int CCDWriter::LeadDataForm(int type) {
    // Only types 1 and 2 count as Mode 1 here, so 11 (Mode 1 Raw with P-Q) falls through to 0x34,
    // as do the Mode 2 types and unknown codes.
    if (type == 0) return 0x01;
    if ((type >= 5 && type <= 8) || type == 15 || type == 16) return 0x24;
    if (type == 1 || type == 2) return 0x14;
    return 0x34;
}

}  // namespace vantrel::drives
