// The time encoding of a full table of contents, judged against the table in LBA form.
#include "drives/readers/toc_time_encoding.h"

#include <algorithm>
#include <map>
#include <optional>

#include "platform/byte_order.h"

namespace vantrel::drives {

namespace {

constexpr std::size_t kHeader = 4;
constexpr std::size_t kFullDescriptor = 11;
constexpr std::size_t kLbaDescriptor = 8;
constexpr int kLeadOut = 0xAA;

// The reply's own length (bytes 0-1 count what follows them), cut to the bytes there are.
std::size_t ReplyEnd(const std::uint8_t* reply, std::size_t length) {
    if (reply == nullptr || length < kHeader) return 0;
    return std::min<std::size_t>(length, std::size_t{platform::LoadBE16(reply)} + 2);
}

std::optional<int> Decode(std::uint8_t byte, bool bcd) {
    if (!bcd) return byte;
    if ((byte >> 4) > 9 || (byte & 0x0F) > 9) return std::nullopt;
    return (byte >> 4) * 10 + (byte & 0x0F);
}

std::optional<std::int32_t> DecodeTime(const std::uint8_t* msf, bool bcd) {
    const auto m = Decode(msf[0], bcd), s = Decode(msf[1], bcd), f = Decode(msf[2], bcd);
    if (!m || !s || !f || *s > 59 || *f > 74) return std::nullopt;
    return (*m * 60 + *s) * 75 + *f - 150;
}

// Whether every address of the full table read this way is the one the LBA form gives; the
// comparisons made are counted.
bool Agrees(const std::uint8_t* full, std::size_t full_end, const std::map<int, std::int32_t>& starts, bool bcd,
            int& compared) {
    compared = 0;
    std::optional<std::int32_t> last_lead_out;
    for (std::size_t at = kHeader; at + kFullDescriptor <= full_end; at += kFullDescriptor) {
        const std::uint8_t* d = full + at;
        if ((d[1] >> 4) != 1) continue;  // only ADR 1 carries track starts and lead-outs
        const int point = d[3];
        if (point != 0xA2 && (point < 1 || point > 99)) continue;
        const auto lba = DecodeTime(d + 8, bcd);
        if (!lba) return false;
        if (point == 0xA2) {
            last_lead_out = lba;
            continue;
        }
        const auto it = starts.find(point);
        if (it == starts.end()) continue;
        if (it->second != *lba) return false;
        ++compared;
    }
    if (last_lead_out) {
        const auto it = starts.find(kLeadOut);
        if (it != starts.end()) {
            if (it->second != *last_lead_out) return false;
            ++compared;
        }
    }
    return true;
}

}  // namespace

TocTimeEncoding TocTimeEncodingByLbaForm(const std::uint8_t* full, std::size_t full_length,
                                         const std::uint8_t* lba_form, std::size_t lba_length) {
    const std::size_t full_end = ReplyEnd(full, full_length);
    const std::size_t lba_end = ReplyEnd(lba_form, lba_length);
    std::map<int, std::int32_t> starts;
    for (std::size_t at = kHeader; at + kLbaDescriptor <= lba_end; at += kLbaDescriptor) {
        const int track = lba_form[at + 2];
        starts[track] = static_cast<std::int32_t>(platform::LoadBE32(lba_form + at + 4));
    }
    if (starts.empty() || full_end == 0) return TocTimeEncoding::kUndecided;
    int bcd_compared = 0, binary_compared = 0;
    const bool bcd = Agrees(full, full_end, starts, true, bcd_compared) && bcd_compared > 0;
    const bool binary = Agrees(full, full_end, starts, false, binary_compared) && binary_compared > 0;
    if (bcd == binary) return TocTimeEncoding::kUndecided;
    return bcd ? TocTimeEncoding::kBcd : TocTimeEncoding::kBinary;
}

}  // namespace vantrel::drives
