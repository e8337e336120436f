// Disc-At-Once by Philips track list in the virtual recorders that take it (the Philips family
// and the MMC recorders of drive classes 2001 and 2008): WRITE TRACK LIST (0xED) brings one
// entry per track (flags, ISRC, index 1, further indexes, end); the recorder turns it into the
// session layout of its MMC media (a cue sheet with the catalogue number of the drive's own
// page), answers the lead sizes (0xEE), and then takes the host's whole pass at its own
// position: the lead-in, every sector of the program area and the lead-out, all as 2352-byte
// sectors. The Philips family gets every 16-bit word swapped (data words swapped by the host,
// audio as big-endian samples) and swaps it back; the host-made lead areas are checked for
// their count and dropped, as the recorder writes its own table of contents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emu/mmc/mmc_media.h"
#include "emu/virtual_drive.h"

namespace vantrel::emu {

// Runs one MMC command block on the media (the recorders built on it translate their own
// commands this way).
VirtualResult RunOnMedia(CMmcMedia& media, std::initializer_list<std::uint8_t> cdb, std::uint8_t* data = nullptr,
                         std::uint32_t length = 0, bool data_out = false);
// Writes page 5 of the media back with changes (MODE SELECT(10)).
VirtualResult SelectWriteParameters(CMmcMedia& media, const std::vector<std::uint8_t>& page05);
// Fixed-format sense as a result.
VirtualResult CheckResult(SenseTriple sense);

class CPhilipsTrackListSession {
public:
    // The recorder's word order of the pass, and how it names the disc types.
    enum class DiscTypes { kPhilips, kMmc };
    struct Setup {
        bool swap_words = true;
        DiscTypes disc_types = DiscTypes::kPhilips;
        bool test_write = false;
        std::string mcn;  // 13 digits, or empty
    };

    // The lead-in and lead-out the recorder wants from the host before and after the
    // program area of the next session (0xEE): the lead-in of a blank disc reaches from the
    // lead-in start of its ATIP to the first pregap.
    static std::optional<SenseTriple> LeadSizes(CMmcMedia& media, std::uint16_t& lead_in, std::uint16_t& lead_out);

    // WRITE TRACK LIST: the list decoded and sent to the media as its cue sheet. nullopt and
    // a session on success.
    static std::optional<SenseTriple> Begin(CMmcMedia& media, const Setup& setup, int disc_type,
                                            const std::uint8_t* list, std::size_t length,
                                            std::optional<CPhilipsTrackListSession>& out);

    // A WRITE of count 2352-byte sectors at the recorder's position.
    VirtualResult Write(CMmcMedia& media, std::uint32_t count, const std::uint8_t* data, std::uint32_t length);
    // SYNCHRONIZE CACHE: the media finishes the session.
    VirtualResult Finish(CMmcMedia& media);

    std::int32_t Position() const { return position_; }
    std::int32_t LeadOutStart() const { return lead_out_start_; }
    // The cue sheet the list became (for tests and logs).
    const std::vector<std::uint8_t>& CueSheet() const { return cue_sheet_; }

private:
    Setup setup_;
    std::int32_t position_ = 0;
    std::int32_t session_start_ = 0;
    std::int32_t lead_out_start_ = 0;
    std::int32_t lead_out_end_ = 0;
    std::vector<std::uint8_t> cue_sheet_;
    std::vector<std::uint8_t> work_;
};

}  // namespace vantrel::emu
