// The writer of the generic MMC recorder class: recorders of today that the drive database
// does not know. It is the MMC writer of the unit's family (ATAPI packets or SCSI commands)
// with Track-At-Once and session at once by cue sheet, and what the drive itself reports
// instead of a class table: its write speeds (the speed descriptors of the capabilities page
// 0x2A, else GET PERFORMANCE, else the page's fastest write speed), and its buffer under-run
// protection, switched on for every write when the drive offers it.
#pragma once

#include <vector>

#include "drives/writers/mmc_writer.h"

namespace vantrel::drives {

class CGenericMmcWriter : public CMmcWriter {
public:
    static constexpr int kFastestWriteFactor = 52;

    explicit CGenericMmcWriter(devices::CSCSIUnit& unit);

    // 0: the fastest speed the drive offers; a factor it offers: that factor; else 0. A drive
    // that reports no speeds is taken at its word for any factor up to 52x.
    int SpeedFactorFor(int requested) override;
    // SET CD SPEED with the factor's rate (0: the fastest). A factor the drive does not offer
    // sets the fastest offered one below it and answers status 1500.
    int SetWriteSpeed(int factor) override;
    int SetSessionParameters(int toc_type, int multisession) override;
    int BeginDiscAtOnce(int toc_type, const CueList& cues, const CatalogueNumber& catalogue, bool next_session) override;

    // The write speeds the drive reports, fastest first, as speed factors.
    const std::vector<int>& WriteSpeeds();
    // Whether the drive offers buffer under-run protection (page 0x2A byte 4 bit 7).
    bool OffersUnderrunProtection();

private:
    // Reads the capabilities page (and GET PERFORMANCE) once.
    void LoadDriveFacts();
    // Sets BUFE (page 5 byte 2 bit 6) when the drive offers the protection.
    int EnableUnderrunProtection();

    bool facts_loaded_ = false;
    bool underrun_protection_ = false;
    std::vector<int> write_speeds_;
};

// Registers the writer of the generic MMC recorder class (idempotent).
void RegisterGenericMmcWriter();

}  // namespace vantrel::drives
