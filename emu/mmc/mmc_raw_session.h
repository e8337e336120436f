// Raw Disc-At-Once recording in the virtual MMC recorder (write type 3, data block type 1):
// the host sends every block from the first lead-in block to the end of the lead-out as 2352
// bytes of sector data and 16 bytes of P-Q subchannel, and the recorder records the host's
// subcode. It puts the disc form of the Q CRC on what it records (it accepts the host form,
// low byte first with the reflected table, and the disc form, and logs a block whose CRC is
// neither), stores data sectors descrambled, and when the host finishes derives the disc's
// table of contents, pregaps, indexes, ISRCs and catalogue number from the Q it was given.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emu/disc/disc_model.h"
#include "emu/disc/virtual_disc.h"
#include "emu/virtual_drive.h"

namespace vantrel::emu {

class CRawPqSession {
public:
    static constexpr std::size_t kBlockSize = 2368;

    struct Setup {
        bool simulated = false;             // test write: nothing reaches the disc
        std::int32_t first_lba = 0;         // the first lead-in block
        std::uint8_t session_format = 0;    // page 5 byte 8
        bool allow_next = false;            // page 5 multisession bits
    };

    explicit CRawPqSession(Setup setup);

    std::int32_t NextWritableAddress() const { return next_; }
    bool Simulated() const { return setup_.simulated; }
    // Blocks whose Q CRC matched neither form.
    int BadCrcBlocks() const { return bad_crc_; }

    // A WRITE of count blocks at lba; the blocks must follow each other from the first
    // lead-in block on.
    std::optional<SenseTriple> Write(VirtualDisc* disc, std::int32_t lba, std::uint32_t count, const std::uint8_t* data,
                                     std::uint32_t length);
    // Records the session the Q described: closed when the lead-out was reached, else left
    // open with the tracks reached, as a recorder leaves an interrupted disc.
    std::optional<SenseTriple> Finish(VirtualDisc* disc);

private:
    struct TrackSeen {
        std::uint8_t control = 0;
        std::map<int, std::int32_t> index_start;  // first block of each index number
        std::int32_t last = 0;                    // last block seen in the track
        std::string isrc;
    };
    void Decode(const std::array<std::uint8_t, 12>& q, std::int32_t lba);

    Setup setup_;
    std::int32_t next_;
    int bad_crc_ = 0;
    std::map<int, TrackSeen> tracks_;
    int current_track_ = 0;
    std::optional<std::int32_t> lead_out_start_;
    // The lead-in table of contents: POINT -> (control, PMIN/PSEC/PFRAME as an LBA or value).
    std::map<int, std::pair<std::uint8_t, std::array<std::uint8_t, 3>>> toc_;
    std::string mcn_;
};

}  // namespace vantrel::emu
