// The virtual recorder of the Philips family (profile "philips"): a SCSI-2 CD-R recorder that
// answers the Philips vendor commands and refuses the MMC recording commands. Track-At-Once:
// READ TRACK INFO (0xE5), FIRST WRITABLE ADDRESS (0xE2), the vendor mode pages 0x23 (speed,
// test write), 0x22 (catalogue number), 0x24 (track parameters, gap sectors before a raw
// track) and 0x20 (XA Form 2), WRITE TRACK (0xE6), WRITE(10) at the drive's own position,
// SYNCHRONIZE CACHE closing the track and FIXATION (0xE9). Disc-At-Once: WRITE TRACK LIST
// (0xED) and the lead sizes (0xEE), then the host's whole pass (philips_track_list.h). Audio
// comes as big-endian samples; raw Track-At-Once sectors come scrambled. What it is sent is
// recorded on the disc model of its MMC media, so the disc reads like any other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "emu/mmc/mmc_media.h"
#include "emu/philips/philips_track_list.h"
#include "emu/virtual_drive.h"

namespace vantrel::emu {

inline constexpr const char* kPhilipsFamily = "philips";

// What sets a recorder of the Philips set's relatives apart from the Philips one.
struct PhilipsDialect {
    bool big_endian_audio = true;                 // audio samples most significant byte first
    std::vector<std::uint8_t> speed_codes{1, 2};  // page 0x23 byte 2 values it takes
    bool track_list = true;                       // Disc-At-Once by track list (0xED, 0xEE)
    // Speed and test write in page 0x31 (byte 3 bits 4-5 and bit 0) instead of page 0x23.
    bool speed_page_31 = false;
    // A track begun by its parameters page 0x21 (byte 3 the track mode) instead of WRITE TRACK.
    bool track_page = false;
    // The session in page 0x32; XA Mix blocks come 2336 bytes wide instead of packed.
    bool session_page_32 = false;
    bool wide_xa_mix = false;
    // The JVC set: speed code in page 0x31 byte 2 (0 for 1x, 1 for 2x, 2 for 4x, 0xFF the
    // fastest) and test write in page 0x21 byte 2, both pages of their own length; WRITE(10)
    // names the address it writes (which must be the track's next one) and takes XA Mix as
    // whole 2352-byte sectors; READ CAPACITY with control byte 0x80 answers the next writable
    // address (bytes 0-3) and the free blocks (bytes 4-7); the block descriptor carries a
    // density code per track type, which the recorder takes as given. The session: 0xE4 readies
    // it, page 0x22 (9 bytes) holds the disc type (byte 2) and the open session (byte 3 bit 0),
    // and 0xEC sets the catalogue number (16 bytes: 0x80, then 13 digits) or clears it (zeros).
    bool jvc_commands = false;
    // The Sony set: speed code in page 0x31 byte 2 as the JVC set, test write in page 0x20 byte 3
    // (2), the free blocks in page 0x22 bytes 4-7 (32 bytes, also the session: byte 2 0xC0,
    // byte 3 the disc type), the next start time in page 0x23 bytes 5-7 (36 bytes) whose byte 4
    // (the track mode) begins the track after 0xF5; data by the vendor WRITE 0xE1 with the
    // length in bytes, XA Form 2 blocks of 2332 bytes behind their subheader; 0xF0 closes the
    // track; 0xF9 sets the catalogue number (16 bytes: 0x80, then 13 digits), 0xF8 clears it.
    bool sony_commands = false;
    // A CD-RW recorder: READ DISC INFORMATION is answered and rewritable discs are taken.
    bool disc_information = false;
};

class CPhilipsVirtualDrive : public VirtualDrive {
public:
    CPhilipsVirtualDrive(VirtualDriveProfile profile, const std::filesystem::path& disc, PhilipsDialect dialect = {});
    CMmcMedia& Media() { return media_; }

    // The vendor pages as the drive holds them (code and length bytes first).
    std::vector<std::uint8_t> VendorPage(int code) const;

private:
    // A track begun with WRITE TRACK: how its blocks come and where they go.
    struct Track {
        int block_type = 0;         // MMC data block type the media records
        bool audio = false;         // big-endian samples
        bool raw = false;           // scrambled whole sectors
        bool xa_mix = false;        // packed XA Mix blocks
        std::int32_t gap_left = 0;  // host-made gap sectors still to come (dropped)
        std::int32_t position = 0;
        bool written = false;       // the media has the track open
    };

    VirtualResult ModeSense6(const VirtualCommand& c);
    VirtualResult ModeSelect6(const VirtualCommand& c);
    VirtualResult ReadTrackInfo(const VirtualCommand& c);
    VirtualResult FirstWritableAddress(const VirtualCommand& c);
    VirtualResult WriteTrack(const VirtualCommand& c);
    VirtualResult StartTrack(std::uint8_t mode_flags, bool xa_mix);
    // The vendor page of this code the drive holds, or null.
    std::vector<std::uint8_t>* HeldPage(int code);
    // A vendor page sent with MODE SELECT (already checked for its length).
    VirtualResult ApplyPage(int code, const std::uint8_t* page);
    VirtualResult Write10(const VirtualCommand& c);
    VirtualResult SynchronizeCache();
    VirtualResult Fixation(const VirtualCommand& c);
    VirtualResult WriteTrackList(const VirtualCommand& c);
    VirtualResult LeadSizes(const VirtualCommand& c);
    VirtualResult ReadCapacity(const VirtualCommand& c);
    VirtualResult ApplyJvcPage(int code, const std::uint8_t* page);
    VirtualResult ApplyJvcSessionPage(const std::uint8_t* page);
    VirtualResult JvcCatalogue(const VirtualCommand& c);
    VirtualResult ApplySonyPage(int code, const std::uint8_t* page);
    // Pages 0x22 and 0x23 of the Sony set with the disc's writable area filled in.
    VirtualResult RefreshSonyPages();
    VirtualResult SonyWrite(const VirtualCommand& c);
    VirtualResult SonyCatalogue(const VirtualCommand& c, bool set);
    VirtualResult WriteBlocks(std::uint32_t count, const VirtualCommand& c);

    // Page 5 of the media for a track of these Philips mode flags.
    VirtualResult SetTrackParameters(std::uint8_t mode_flags, bool xa_mix);
    // The 13 digits of the catalogue page, or empty.
    std::string CatalogueDigits() const;
    VirtualResult CloseWrittenTrack();

    const PhilipsDialect dialect_;
    CMmcMedia media_;
    std::vector<std::uint8_t> page20_, page21_, page22_, page23_, page24_, page31_, page32_;
    std::uint32_t block_length_ = 2048;
    std::string vendor_mcn_;  // the catalogue number of the Sony (0xF9) and JVC (0xEC) sets
    std::optional<Track> track_;
    std::optional<CPhilipsTrackListSession> dao_;
};

std::shared_ptr<VirtualDrive> CreatePhilipsVirtualDrive(const VirtualDriveProfile& profile,
                                                        const std::filesystem::path& disc);

}  // namespace vantrel::emu
