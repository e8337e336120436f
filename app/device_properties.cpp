// The readings of the device property pages, each on a unit of its own.
#include "app/device_properties.h"

#include <cstdio>

#include "devices/cd_units.h"
#include "devices/drive_database.h"
#include "drives/readers/cd_reader.h"
#include "drives/track_types.h"
#include "drives/writers/cd_writer.h"
#include "iso/volume_reader.h"
#include "layout/track_source.h"
#include "ops/data_cd_write.h"
#include "ops/write_layout.h"

namespace vantrel::app {

namespace {

// Device calls report success by comparing their status to this value; any other value counts as
// failure.
constexpr int kGood = devices::unit_status::kGood;
constexpr int kFirstTrackType = 0;
// Track types are asked about by number, from kFirstTrackType to this bound inclusive, which gives
// nine calls per write mode.
constexpr int kLastTrackType = 8;  // the types a writer is asked about: Audio to XA Mode 2 Raw

std::string Decimal(int value) { return std::to_string(value); }

// Any kind not matched below, including kinds the scanner may add, reads as "Unknown".
std::string DeviceTypeText(int kind) {
    switch (kind) {
        case devices::device_kind::kCdrom: return "CD-ROM drive";
        case devices::device_kind::kCdr: return "CD-Recordable drive";
        case devices::device_kind::kCdrw: return "CD-Rewritable drive";
        case devices::device_kind::kJukebox: return "Jukebox/Media changer";
        case devices::device_kind::kHardDisk: return "Hard drive";
        default: return "Unknown";
    }
}

// Only the value 1 means most significant byte first; every other value, including error codes,
// reads as least significant.
std::string ByteOrderText(int order) { return order == 1 ? "Most significant byte" : "Least significant byte"; }

// The volume reader's way to the disc: 2048-byte sectors through the unit's reader.
class CUnitSectors final : public iso::ISessionSectors {
public:
    explicit CUnitSectors(devices::CCDROMUnit& unit) : unit_(unit) {}
    // The volume reader learns only success or failure; the unit's own status code is dropped
    // here.
    bool Read(uint8_t* buffer, uint32_t count, int32_t lba) override {
        return unit_.DriveReadSectors(buffer, count, lba) == kGood;
    }

private:
    devices::CCDROMUnit& unit_;
};

// "Type:" and "Label:" of the disc's file system (its last session).
void ReadFileSystem(devices::CCDROMUnit& unit, SpacePageTexts& texts) {
    int32_t session_start = 0;
    // When the start of the last session cannot be read, the search starts at sector 0, as for a
    // single-session disc.
    if (unit.DriveStartOfLastSession(session_start) != kGood) session_start = 0;
    CUnitSectors sectors(unit);
    iso::CVolumeReader reader(sectors, 2048);
    iso::CVolumeSummary volume;
    // The volume's 2048-byte sectors are Mode 1 or XA Form 1 sectors; the reader is told which
    // before it reads, so that it never sends more than 2048 bytes a sector.
    bool found = false;
    for (int type : {drives::track_type::kMode1, drives::track_type::kXaForm1}) {
        devices::CTrackEntry data;
        data.track_type = type;
        data.start_lba = session_start;
        // Once one type has given a summary, the remaining types are skipped. A type the drive
        // refuses to prepare is skipped without reading.
        if (found || unit.DrivePrepareTrackRead(data) != kGood) continue;
        found = reader.Summarize(session_start, volume) == iso::ReaderStatus::kGood;
    }
    // No readable ISO 9660 volume in either sector type leaves the label untouched and the type as
    // the unknown-disc text.
    if (!found) {
        texts.type = kUnknownDiscType;
        return;
    }
    texts.type = "ISO 9660";
    if (volume.rockRidge) texts.type += " with Rock Ridge";
    // The primary label stays as the label unless a Joliet label follows, which replaces it.
    texts.label = volume.primaryLabel;
    if (volume.joliet) {
        texts.type += ",  Joliet";
        std::string label;
        // Each 16-bit unit becomes one to three bytes. For example, 0xE9 gives 0xC3 (0xC0 | 0xE9
        // >> 6) and then 0xA9 (0x80 | 0x29).
        for (char16_t c : volume.jolietLabel) {
            // UTF-8 of one UCS-2 character.
            if (c < 0x80) {
                label += static_cast<char>(c);
            } else if (c < 0x800) {
                label += static_cast<char>(0xC0 | c >> 6);
                label += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                label += static_cast<char>(0xE0 | c >> 12);
                label += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                label += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        texts.label = label;
    }
}

// Sector counts become bytes at 2048 per sector, and capacity is used plus free. For example, 1000
// used and 500 free sectors give 2,048,000, 1,024,000 and 3,072,000 bytes.
void SetSizes(SpacePageTexts& texts, int64_t used_sectors, int64_t free_sectors) {
    texts.usedBytes = used_sectors * 2048;
    texts.freeBytes = free_sectors * 2048;
    const int64_t capacity = texts.usedBytes + texts.freeBytes;
    const auto full = [](int64_t bytes) { return layout::GroupedNumber(bytes) + " bytes"; };
    const auto brief = [](int64_t bytes) { return layout::ShortSizeText(static_cast<uint64_t>(bytes)); };
    texts.used = full(texts.usedBytes);
    texts.usedShort = brief(texts.usedBytes);
    texts.free = full(texts.freeBytes);
    texts.freeShort = brief(texts.freeBytes);
    texts.capacity = full(capacity);
    texts.capacityShort = brief(capacity);
}

}  // namespace

// Only changes between neighbouring entries are counted, so sessions 1,1,2,2,3 give 3. A list that
// returns to an earlier session number, as in 1,2,1, also gives 3.
int CountSessions(const std::vector<devices::CTrackEntry>& tracks) {
    if (tracks.empty()) return 0;
    int sessions = 1;
    for (size_t i = 1; i < tracks.size(); ++i)
        if (tracks[i].session != tracks[i - 1].session) ++sessions;
    return sessions;
}

SettingsPageTexts ReadSettingsPage(const devices::CDeviceRecord& record) {
    SettingsPageTexts texts;
    // The address fields are filled before the unit is opened, so they still show when opening
    // fails and every other field stays empty.
    texts.adapter = Decimal(record.address.HostAdapter());
    texts.target = Decimal(record.address.Target());
    texts.lun = Decimal(record.address.Lun());
    devices::CSCSIUnit unit;
    if (!unit.OpenByAddress(record.address)) return texts;
    texts.vendor = unit.IdentityText(0);
    texts.product = unit.IdentityText(1);
    texts.firmware = unit.IdentityText(2);
    texts.adapter += std::string("  (") + (unit.IsAtapi() ? "ATAPI" : "SCSI") + ")";
    texts.driveLetter = unit.DriveLetter().empty() ? "Unassigned" : unit.DriveLetter();
    texts.deviceType = DeviceTypeText(record.device_kind);
    unit.Close();
    return texts;
}

ContentPageTexts ReadContentPage(const devices::CDeviceRecord& record) {
    ContentPageTexts texts;
    devices::CCDROMUnit unit;
    if (!unit.OpenByAddress(record.address)) return texts;
    // A drive with no disc, or one not ready, leaves the whole page empty.
    if (unit.DriveTestUnitReady(0) != kGood) {
        unit.Close();
        return texts;
    }
    devices::CReaderObject::TrackList list;
    int first = 0, last = 0, disc_type = 0;
    const int status = unit.DriveReadTableOfContents(list, first, last, disc_type);
    std::vector<devices::CTrackEntry> tracks;
    // The entries are copied out because the list is freed on the next line; after that, only the
    // copies are used.
    for (const auto& entry : list) tracks.push_back(*entry);
    unit.DriveFreeTrackList(list);
    unit.Close();
    // An unusable table also has a status other than good, so the page shows only the warning and
    // no rows or counts.
    if (status == drives::reader_status::kTocUnusable) texts.warning = kUnexpectedTocWarning;
    if (status != kGood) return texts;

    for (const devices::CTrackEntry& track : tracks) {
        char number[24];
        std::snprintf(number, sizeof number, "#%ld", static_cast<long>(track.track_number));
        texts.rows.push_back({number, std::string(drives::TrackTypeName(track.track_type)),
                              layout::SectorTimeText(track.start_lba), layout::SectorTimeText(track.length)});
    }
    texts.trackCount = Decimal(static_cast<int>(tracks.size()));
    texts.sessionCount = Decimal(CountSessions(tracks));
    if (!tracks.empty()) {
        const devices::CTrackEntry& end_track = tracks.back();
        // The disc ends where the last track ends. Its start plus its length is multiplied by that
        // track's sector size, so start 0 and length 1000 at 2048 bytes give 2,048,000 bytes.
        const int64_t end = int64_t{end_track.start_lba} + end_track.length;
        const int64_t bytes = end * drives::TrackTypeSectorSize(end_track.track_type);
        // A negative product is shown as zero bytes instead of being cast to a huge unsigned size.
        texts.discSize = layout::ShortSizeText(static_cast<uint64_t>(bytes < 0 ? 0 : bytes)) + ",  " +
                         layout::SectorTimeText(end);
    }
    return texts;
}

CapabilitiesPageTexts ReadCapabilitiesPage(const devices::CDeviceRecord& record) {
    CapabilitiesPageTexts texts;
    devices::CCDRUnit unit;
    if (!unit.OpenByAddress(record.address)) return texts;
    // A unit whose writer is not a CCDWriter, or that has none, gets an empty capabilities page.
    auto* writer = dynamic_cast<drives::CCDWriter*>(unit.Writer());
    if (writer == nullptr) {
        unit.Close();
        return texts;
    }
    const int flags = writer->CapabilityFlags();
    // The same filling serves both modes; only the flag, the write mode for the byte order and the
    // per-type query differ.
    const auto fill = [&](CapabilitiesPageTexts::Mode& mode, bool supported, int write_mode, auto can_write) {
        mode.enabled = supported;
        mode.support = supported ? "Supported by drive" : "Not supported by drive";
        if (!supported) return;
        mode.byteOrder = ByteOrderText(writer->AudioByteOrder(write_mode));
        for (int type = kFirstTrackType; type <= kLastTrackType; ++type)
            if (can_write(type) != 1) mode.unsupported.emplace_back(drives::TrackTypeName(type));
        if (mode.unsupported.empty()) mode.unsupported.emplace_back(kAllTypesSupported);
    };
    fill(texts.trackAtOnce, flags & drives::writer_caps::kTrackAtOnce, drives::write_mode::kTrackAtOnce,
         [writer](int type) { return writer->CanWriteTrackType(type); });
    fill(texts.discAtOnce, flags & drives::writer_caps::kDiscAtOnce, drives::write_mode::kDiscAtOnce,
         [writer](int type) { return writer->CanDaoWriteTrackType(type); });
    // The ECC text is filled only for a supported Disc-At-Once mode; otherwise it stays empty.
    if (texts.discAtOnce.enabled)
        texts.discAtOnce.ecc = writer->SoftwareEcc() == 1 ? "ECC/EDC must be supplied by software"
                                                          : "ECC/EDC generated by drive";
    unit.Close();
    return texts;
}

SpacePageTexts ReadSpacePage(const devices::CDeviceRecord& record) {
    SpacePageTexts texts;
    // The no-disc texts are returned as a copy of texts, with the sizes set to the placeholder and
    // the short forms left empty. A recorder's chart still shows kBlankDiscSectors of free space,
    // while other drives show nothing.
    const auto no_disc = [&texts](int64_t free_sectors) {
        texts.type = kNoDiscPresent;
        texts.used = texts.free = texts.capacity = kNoSize;
        texts.usedBytes = 0;
        texts.freeBytes = free_sectors * 2048;
        return texts;
    };
    const bool recorder =
        record.device_kind == devices::device_kind::kCdr || record.device_kind == devices::device_kind::kCdrw;
    const int64_t empty_free = recorder ? kBlankDiscSectors : 0;
    // A recorder gets a CCDRUnit so that its writer can report free blocks. The static_cast below
    // relies on this choice having been made under the same condition.
    std::unique_ptr<devices::CCDROMUnit> unit =
        recorder ? std::make_unique<devices::CCDRUnit>() : std::make_unique<devices::CCDROMUnit>();
    if (!unit->OpenByAddress(record.address)) return no_disc(empty_free);
    if (unit->DriveTestUnitReady(0) != kGood) {
        unit->Close();
        return no_disc(empty_free);
    }
    int32_t last_lba = 0;
    // The last LBA that the capacity reports is used as the used sector count. A failed read
    // counts as zero used.
    if (unit->DriveReadCapacity(last_lba) != kGood) last_lba = 0;
    int32_t free_blocks = 0;
    if (recorder) {
        auto* writer = dynamic_cast<drives::CCDWriter*>(static_cast<devices::CCDRUnit&>(*unit).Writer());
        // Non-recorders, and recorders whose free-block query fails, show zero free space.
        if (writer == nullptr || writer->FreeBlocks(free_blocks) != kGood) free_blocks = 0;
    }
    SetSizes(texts, last_lba, free_blocks);
    // The file system is read after the sizes are set, so its type replaces nothing set by
    // SetSizes.
    ReadFileSystem(*unit, texts);
    unit->Close();
    return texts;
}

}  // namespace vantrel::app
