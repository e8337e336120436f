// The virtual recorder of drive classes 2001 and 2008 (profile "mmc-track-list"): a generic MMC
// CD-RW recorder (SCSI, or ATAPI with ANSI version 0) that also takes the Philips track list
// for Disc-At-Once: WRITE TRACK LIST (0xED), the lead sizes (0xEE), then the host's whole pass
// at the drive's own position with WRITE(10) or WRITE(12), ended by SYNCHRONIZE CACHE. The
// pass comes in the MMC word order (audio least significant byte first, data unswapped).
#pragma once

#include <filesystem>
#include <optional>

#include "emu/mmc/mmc_media.h"
#include "emu/philips/philips_track_list.h"

namespace vantrel::emu {

class CTrackListMmcVirtualDrive : public CMmcVirtualDrive {
public:
    CTrackListMmcVirtualDrive(VirtualDriveProfile profile, const std::filesystem::path& disc);

private:
    VirtualResult WriteTrackList(const VirtualCommand& c);
    VirtualResult LeadSizes(const VirtualCommand& c);
    // WRITE(10)/(12) and SYNCHRONIZE CACHE belong to the pass while one runs.
    VirtualResult Write(const VirtualCommand& c, bool twelve);
    VirtualResult SynchronizeCache(const VirtualCommand& c);

    std::optional<CPhilipsTrackListSession> dao_;
};

}  // namespace vantrel::emu
