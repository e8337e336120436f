// Feeds arbitrary bytes to the table-of-contents parse and to the cue sheet parse. The first
// byte chooses: bit 0 the input, bit 1 BCD or binary times. A table that parses must describe
// tracks in order with lengths that do not wrap; a cue sheet that parses must give a session
// whose transfer sizes can be asked for every sector without leaving it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "drives/readers/toc_parse.h"
#include "emu/mmc/mmc_dao_session.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t* rest = data + 1;
    const std::size_t length = size - 1;
    if ((data[0] & 1) == 0) {
        const drives::DataModeQuery mode = [&](std::int32_t lba, int* m) {
            *m = (lba & 1) + 1;
            return 0;
        };
        const drives::TocParseResult r = drives::ParseFullToc(rest, length, (data[0] & 2) != 0, mode);
        if (r.status != 0) {
            if (!r.tracks.empty()) std::abort();
            return 0;
        }
        for (std::size_t i = 0; i < r.tracks.size(); ++i) {
            const auto& t = r.tracks[i];
            if (t.length < 0 || t.track_number < 1 || t.track_number > 99 || t.session < 0 || t.session > 99) std::abort();
            if (i > 0 && t.start_lba < r.tracks[i - 1].start_lba) std::abort();
        }
        return 0;
    }
    emu::DaoLayout layout;
    if (!emu::ParseCueSheetBytes(rest, length, -150, 1, layout).ok()) return 0;
    if (layout.tracks.empty() || layout.lead_out_start <= layout.first_lba) std::abort();
    emu::CDaoSession::Setup setup;
    setup.layout = layout;
    setup.simulated = true;
    emu::CDaoSession session(setup);
    const std::int32_t span = std::min(layout.lead_out_start - session.NextWritableAddress(), 20000);
    if (span < 0) std::abort();
    if (!session.TransferBytes(session.NextWritableAddress(), static_cast<std::uint32_t>(span))) std::abort();
    return 0;
}
