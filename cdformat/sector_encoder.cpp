// CD-ROM sector encoding: EDC (slicing-by-8 CRC table), P/Q parity computed eight symbols
// at a time in 64-bit words, scrambler, and the block-format conversions.
#include "cdformat/sector_encoder.h"

#include <bit>
#include <cstring>
#include <vector>

#include "cdformat/msf.h"
#include "cdformat/subcode.h"
#include "platform/byte_order.h"

namespace vantrel::cdformat {

namespace {

// Used in reflected form: the table shifts right and folds the polynomial in whenever a set low
// bit falls out.
constexpr std::uint32_t kEdcPolynomial = 0xD8018001u;

using EdcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Row 0 is the byte-at-a-time table. Row k gives the effect of a byte followed by k zero bytes,
// made by passing row k-1 through one more zero byte, so Edc can fold eight bytes in one step.
constexpr EdcTables MakeEdcTables() {
    EdcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int b = 0; b < 8; ++b) c = (c & 1u) ? (c >> 1) ^ kEdcPolynomial : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (std::uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    return t;
}
constexpr EdcTables kEdc = MakeEdcTables();

struct GfTables {
    std::array<std::uint16_t, 256> antilog{};
    std::array<std::uint16_t, 256> log{};
    std::array<std::uint8_t, 256> divAlphaPlusOne{};  // x / (alpha + 1)
};

// Powers of alpha = 2, reduced by 0x11D whenever bit 8 is set: 128 shifts to 256, which becomes
// 0x1D, the eighth power. log[0] is never set and stays 0.
constexpr GfTables MakeGfTables() {
    GfTables g{};
    unsigned x = 1;
    for (int i = 0; i < 255; ++i) {
        g.antilog[i] = static_cast<std::uint16_t>(x);
        g.log[x] = static_cast<std::uint16_t>(i);
        x <<= 1;
        if (x & 0x100u) x ^= 0x11Du;
    }
    // Makes alpha^255 = 1 readable at index 255.
    g.antilog[255] = g.antilog[0];
    // alpha + 1 = 3; dividing multiplies by alpha^(255 - log 3).
    const unsigned invLog = 255u - g.log[3];
    // Zero has no logarithm, so it is handled on its own. For the rest, log 3 is 25, so invLog is
    // 230, and 3 divides to antilog[(25 + 230) % 255] = 1.
    g.divAlphaPlusOne[0] = 0;
    for (unsigned v = 1; v < 256; ++v)
        g.divAlphaPlusOne[v] = static_cast<std::uint8_t>(g.antilog[(g.log[v] + invLog) % 255]);
    return g;
}
constexpr GfTables kGf = MakeGfTables();

// A 15-bit shift register seeded with 1 gives out its low bit first, filling each byte from bit 0;
// the feedback, bit 0 xor bit 1, enters at bit 14. The first byte comes out as 0x01, because the
// set bit moves up to bit 14 and no other set bit reaches bit 0 during the next seven steps.
constexpr std::array<std::uint8_t, kRawWithoutSyncSize> MakeScrambler() {
    std::array<std::uint8_t, kRawWithoutSyncSize> s{};
    unsigned reg = 1;
    for (auto& byte : s) {
        unsigned value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            value |= (reg & 1u) << bit;
            const unsigned feedback = (reg ^ (reg >> 1)) & 1u;
            reg = (reg >> 1) | (feedback << 14);
        }
        byte = static_cast<std::uint8_t>(value);
    }
    return s;
}
constexpr auto kScrambler = MakeScrambler();

// Multiplies each of the eight bytes of x by alpha.
inline std::uint64_t MulAlpha8(std::uint64_t x) {
    const std::uint64_t high = x & 0x8080808080808080ull;
    // Shifts every byte left without carrying into its neighbour, then puts 0x1D into each byte
    // whose top bit fell out: a byte 0x80 becomes 0x1D, and 0x41 becomes 0x82.
    return ((x & 0x7F7F7F7F7F7F7F7Full) << 1) ^ ((high >> 7) * 0x1Du);
}

// memcpy allows unaligned addresses. Byte order does not matter, because Store64 writes the lanes
// back in the same order and every operation on them is bytewise.
inline std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Solves the two parity symbols of each lane from the sums S0 (plain) and A (Horner sum
// without the final alpha^2) and stores them: p0 satisfies (alpha + 1) p0 = S0 + S1.
void FinishParity(const std::uint64_t* s0, const std::uint64_t* acc, std::size_t words,
                  std::size_t lanes, std::uint8_t* out0, std::uint8_t* out1) {
    // 88 bytes hold the eleven words that P needs; Q uses seven.
    std::uint8_t sum[88];
    std::uint8_t mix[88];
    for (std::size_t k = 0; k < words; ++k) {
        // Two more multiplications by alpha turn the Horner sum into S1.
        const std::uint64_t s1 = MulAlpha8(MulAlpha8(acc[k]));
        Store64(sum + 8 * k, s0[k]);
        Store64(mix + 8 * k, s0[k] ^ s1);
    }
    // Only the first lanes bytes are stored, so lanes that were read past a row or vector are
    // dropped here.
    for (std::size_t i = 0; i < lanes; ++i) {
        const std::uint8_t p0 = kGf.divAlphaPlusOne[mix[i]];
        out0[i] = p0;
        // p1 = S0 + p0, where addition in GF(2^8) is xor.
        out1[i] = static_cast<std::uint8_t>(sum[i] ^ p0);
    }
}

}  // namespace

// Bytes of user input per block for each track type; any other type gives 0, which Encode and
// ExtractUserData turn into a false return.
std::size_t CSectorEncoder::InputSize(int trackType) {
    switch (trackType) {
        case kTypeMode1: return kMode1DataSize;
        case kTypeMode2: return kMode2DataSize;
        case kTypeXaForm1: return kMode1DataSize;
        case kTypeXaForm2: return kForm2DataSize;
        case kTypeXaMix: return kXaBlockSize;
        default: return 0;
    }
}

const std::array<std::uint8_t, kRawWithoutSyncSize>& CSectorEncoder::ScramblerSequence() {
    return kScrambler;
}

const std::array<std::uint16_t, 256>& CSectorEncoder::GfAntilog() { return kGf.antilog; }
const std::array<std::uint16_t, 256>& CSectorEncoder::GfLog() { return kGf.log; }

// Eight bytes a step: the first four are xored into the CRC as a little-endian word (swapped on
// big-endian hosts so both give the same result), and all eight are looked up in the slice tables.
// Fewer than eight remaining bytes go one at a time. Length 0 returns 0.
std::uint32_t CSectorEncoder::Edc(const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t crc = 0;
    while (length >= 8) {
        std::uint32_t lo;
        std::memcpy(&lo, bytes, 4);
        if constexpr (std::endian::native != std::endian::little) lo = __builtin_bswap32(lo);
        crc ^= lo;
        // The CRC bytes use tables 7 to 4 because seven to four block bytes follow them in this
        // step; bytes 4 to 7 use tables 3 to 0.
        crc = kEdc[7][crc & 0xFF] ^ kEdc[6][(crc >> 8) & 0xFF] ^ kEdc[5][(crc >> 16) & 0xFF] ^
              kEdc[4][crc >> 24] ^ kEdc[3][bytes[4]] ^ kEdc[2][bytes[5]] ^ kEdc[1][bytes[6]] ^
              kEdc[0][bytes[7]];
        bytes += 8;
        length -= 8;
    }
    while (length--) crc = (crc >> 8) ^ kEdc[0][(crc ^ *bytes++) & 0xFF];
    return crc;
}

void CSectorEncoder::ScrambleSector(std::uint8_t* sector) {
    // Starts after the 12 sync bytes; because it is xor, scrambling a sector twice restores it.
    for (std::size_t i = 0; i < kRawWithoutSyncSize; ++i) sector[12 + i] ^= kScrambler[i];
}

void CSectorEncoder::ComputePParity(std::uint8_t* sector) {
    // 24 rows of 43 words (86 byte lanes: 43 columns x 2 planes). Eleven 64-bit words cover a
    // row; the last reads two bytes past it, which land in lanes that are never stored.
    std::uint64_t s0[11] = {};
    std::uint64_t acc[11] = {};
    // Each lane accumulates its 24 symbols row by row, both as a plain xor and as a Horner sum.
    for (int row = 0; row < 24; ++row) {
        // Rows are 86 bytes long and start at the header, offset 12.
        const std::uint8_t* p = sector + 12 + 86 * row;
        for (int k = 0; k < 11; ++k) {
            const std::uint64_t w = Load64(p + 8 * k);
            s0[k] ^= w;
            acc[k] = MulAlpha8(acc[k]) ^ w;
        }
    }
    // The two P rows go to 2076 = 12 + 24 * 86 and to 2162, 86 bytes each.
    FinishParity(s0, acc, 11, 86, sector + 2076, sector + 2162);
}

void CSectorEncoder::ComputeQParity(std::uint8_t* sector) {
    // Q vector n takes, at position c (0-42), the word of row (n + c) mod 26 and column c of
    // the 26 x 43 word matrix (24 data rows and the two P rows). Each column is copied out
    // twice in a row so that the 26 vectors' symbols at position c are contiguous.
    alignas(8) std::uint16_t columns[43][56];
    // Rows 24 and 25 are the P bytes, so ComputePParity must run first; the 26 rows reach offset
    // 2248.
    for (int row = 0; row < 26; ++row) {
        const std::uint8_t* p = sector + 12 + 86 * row;
        for (int c = 0; c < 43; ++c) {
            std::uint16_t w;
            std::memcpy(&w, p + 2 * c, 2);
            columns[c][row] = w;
            columns[c][row + 26] = w;
        }
    }
    std::uint64_t s0[7] = {};
    std::uint64_t acc[7] = {};
    for (int c = 0; c < 43; ++c) {
        // Starting column c at element c % 26 makes entry n read row (n + c) mod 26, thanks to the
        // doubled copy: for c = 30 the window starts at 4, and vector 25 reads element 29, the
        // copy of row 3 = (25 + 30) mod 26. Seven words read 28 elements, up to index 52 of 56, so
        // the read stays inside the column.
        const auto* p = reinterpret_cast<const std::uint8_t*>(&columns[c][c % 26]);
        for (int k = 0; k < 7; ++k) {
            const std::uint64_t w = Load64(p + 8 * k);
            s0[k] ^= w;
            acc[k] = MulAlpha8(acc[k]) ^ w;
        }
    }
    // 26 vectors of 2 planes give 52 lanes, and the last word's 4 extra bytes are dropped. The Q
    // bytes go to 2248 and 2300, ending the sector at 2352.
    FinishParity(s0, acc, 7, 52, sector + 2248, sector + 2300);
}

// The sync pattern is one 0x00, ten 0xFF and one 0x00.
void CSectorEncoder::WriteSync(std::uint8_t* sector) {
    sector[0] = 0x00;
    std::memset(sector + 1, 0xFF, 10);
    sector[11] = 0x00;
}

void CSectorEncoder::WriteHeader(std::uint8_t* sector, std::int32_t lba, std::uint8_t mode) {
    // The header holds the absolute time in BCD: LBA 0 gives 00:02:00, and LBA -151 wraps to
    // 99:59:74.
    const Msf msf = LbaToAbsoluteMsf(lba);
    sector[12] = subcode::ToBcd(msf.minutes);
    sector[13] = subcode::ToBcd(msf.seconds);
    sector[14] = subcode::ToBcd(msf.frames);
    sector[15] = mode;
}

void CSectorEncoder::EncodeMode1InPlace(std::uint8_t* sector, std::int32_t lba) {
    WriteSync(sector);
    WriteHeader(sector, lba, 1);
    // The EDC covers sync, header and the 2048 user bytes, so it is computed after them and before
    // the parity, which covers the EDC itself.
    const std::uint32_t edc = Edc(sector, 2064);
    platform::StoreLE32(sector + 2064, edc);
    // Eight zero bytes lie between the EDC and the P parity.
    std::memset(sector + 2068, 0, 8);
    ComputePParity(sector);
    ComputeQParity(sector);
}

// Only sync and header are written; the 2336 bytes after them stay as the caller put them.
void CSectorEncoder::EncodeMode2InPlace(std::uint8_t* sector, std::int32_t lba) {
    WriteSync(sector);
    WriteHeader(sector, lba, 2);
}

void CSectorEncoder::EncodeXaInPlace(std::uint8_t* sector, std::int32_t lba, unsigned flags) {
    WriteSync(sector);
    WriteHeader(sector, lba, 2);
    // Byte 18 is the submode of the first subheader copy, which starts at 16.
    const bool form2 = (sector[18] & kSubmodeForm2) != 0;
    // The EDC covers subheader and data but not sync or header: Form 2 covers 16 to 2347 with the
    // EDC at 2348, and Form 1 covers 16 to 2071 with the EDC at 2072.
    const std::size_t edcEnd = form2 ? 2348 : 2072;
    const std::uint32_t edc = (form2 && (flags & kForm2WithoutEdc)) ? 0 : Edc(sector + 16, edcEnd - 16);
    platform::StoreLE32(sector + edcEnd, edc);
    if (!form2) {
        // Form 1 parity is computed as if the header were zero, so that a sector can be
        // relocated without recomputing it.
        std::uint8_t header[4];
        // The header is restored after both parities, so the stored header is real while the
        // parity ignores it.
        std::memcpy(header, sector + 12, 4);
        std::memset(sector + 12, 0, 4);
        ComputePParity(sector);
        ComputeQParity(sector);
        std::memcpy(sector + 12, header, 4);
    }
}

// Runs from the last sector to the first because raw sectors are longer than input blocks: sector
// i's input at i * inSize lies before its output at i * 2352, so moving back to front never
// overwrites an input not yet read. The buffer must hold count raw sectors. Count 0 returns true
// without touching it; only an unknown type returns false.
bool CSectorEncoder::Encode(std::uint8_t* buffer, std::int32_t firstLba, std::size_t count,
                            int trackType, const XaSubheader& subheader, unsigned flags) const {
    const std::size_t inSize = InputSize(trackType);
    if (inSize == 0) return false;
    for (std::size_t i = count; i-- > 0;) {
        std::uint8_t* in = buffer + i * inSize;
        std::uint8_t* out = buffer + i * kRawSectorSize;
        // Computed in 64 bits before narrowing to the sector's 32-bit address.
        const auto lba = static_cast<std::int32_t>(firstLba + static_cast<std::int64_t>(i));
        switch (trackType) {
            case kTypeMode1:
                std::memmove(out + 16, in, inSize);
                EncodeMode1InPlace(out, lba);
                break;
            case kTypeMode2:
                std::memmove(out + 16, in, inSize);
                EncodeMode2InPlace(out, lba);
                break;
            case kTypeXaForm1:
            case kTypeXaForm2: {
                // XA Form data begins after the 8-byte subheader, at 24.
                std::memmove(out + 24, in, inSize);
                std::uint8_t submode = subheader.submode;
                // The form bit follows the track type, whatever the given submode says.
                if (trackType == kTypeXaForm2)
                    submode |= kSubmodeForm2;
                else
                    submode &= static_cast<std::uint8_t>(~kSubmodeForm2);
                const std::uint8_t sub[4] = {subheader.fileNumber, subheader.channelNumber, submode,
                                             subheader.codingInfo};
                std::memcpy(out + 16, sub, 4);
                // The subheader is written twice, at 16 and at 20.
                std::memcpy(out + 20, sub, 4);
                if (trackType == kTypeXaForm1) std::memset(out + 2076, 0, 276);
                EncodeXaInPlace(out, lba, flags);
                break;
            }
            // Each block carries its own subheader, so the form is chosen per sector from that
            // sector's own submode byte.
            case kTypeXaMix: {
                std::memmove(out + 16, in, inSize);  // subheader and 2324 bytes
                if (!(out[18] & kSubmodeForm2)) std::memset(out + 2072, 0, 4);
                EncodeXaInPlace(out, lba, flags);
                break;
            }
            default: break;
        }
    }
    return true;
}

namespace sector_format {

namespace {
// Blocks here start at the subheader, so the submode is byte 2.
bool IsForm2(const std::uint8_t* block) { return (block[2] & CSectorEncoder::kSubmodeForm2) != 0; }
}  // namespace

// Form 1 blocks are cut to kXaMixForm1Packed bytes, Form 2 blocks are kept whole, and all are
// moved forward. Each write offset is at most its read offset, so working front to back is enough.
// Returns the packed length.
std::size_t PackXaMix(std::uint8_t* buffer, std::size_t count) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* in = buffer + i * kXaBlockSize;
        const std::size_t keep = IsForm2(in) ? kXaBlockSize : kXaMixForm1Packed;
        std::memmove(buffer + out, in, keep);
        out += keep;
    }
    return out;
}

void UnpackXaMix(std::uint8_t* buffer, std::size_t count) {
    if (count == 0) return;
    // Offsets are known only from the front; a Form 1 block is never longer packed than
    // unpacked, so moving from the back never overwrites a block not yet moved.
    std::size_t packedEnd = 0;
    // Offsets are found first, since each one depends on the forms of all the blocks before it.
    std::vector<std::size_t> offsets(count);
    for (std::size_t i = 0; i < count; ++i) {
        offsets[i] = packedEnd;
        packedEnd += IsForm2(buffer + packedEnd) ? kXaBlockSize : kXaMixForm1Packed;
    }
    for (std::size_t i = count; i-- > 0;) {
        std::uint8_t* from = buffer + offsets[i];
        const bool form2 = IsForm2(from);
        std::uint8_t* to = buffer + i * kXaBlockSize;
        if (form2) {
            std::memmove(to, from, kXaBlockSize);
        } else {
            std::memmove(to, from, kXaMixForm1Packed);
            // The cut tail of a Form 1 block comes back as zeros.
            std::memset(to + kXaMixForm1Packed, 0, kXaBlockSize - kXaMixForm1Packed);
        }
    }
}

// Three bytes of a block are needed to read its submode: returns 0 when they pass bufferLength,
// and bufferLength when a block runs past it. For example, bufferLength 2000 with a Form 2 first
// block of kXaBlockSize bytes returns 2000.
std::size_t PackedXaMixLength(const std::uint8_t* buffer, std::size_t count, std::size_t bufferLength) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (length + 3 > bufferLength) return 0;
        const std::size_t block = IsForm2(buffer + length) ? kXaBlockSize : kXaMixForm1Packed;
        length += block;
        if (length > bufferLength) return bufferLength;
    }
    return length;
}

// Back to front, since each block moves to a later offset; each block gains zero padding up to
// kMode2DataSize.
void Expand2332To2336(std::uint8_t* buffer, std::size_t count) {
    for (std::size_t i = count; i-- > 0;) {
        std::memmove(buffer + i * kMode2DataSize, buffer + i * kXaBlockSize, kXaBlockSize);
        std::memset(buffer + i * kMode2DataSize + kXaBlockSize, 0, kMode2DataSize - kXaBlockSize);
    }
}

// Front to back, since each block moves to an earlier offset.
void Shrink2336To2332(std::uint8_t* buffer, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        std::memmove(buffer + i * kXaBlockSize, buffer + i * kMode2DataSize, kXaBlockSize);
}

// Back to front: each Form 2 payload moves into a kXaBlockSize slot 8 bytes in, behind two copies
// of the subheader.
void AddSubheader(std::uint8_t* buffer, std::size_t count, const XaSubheader& subheader) {
    const std::uint8_t sub[4] = {subheader.fileNumber, subheader.channelNumber, subheader.submode,
                                 subheader.codingInfo};
    for (std::size_t i = count; i-- > 0;) {
        std::uint8_t* out = buffer + i * kXaBlockSize;
        std::memmove(out + 8, buffer + i * kForm2DataSize, kForm2DataSize);
        std::memcpy(out, sub, 4);
        std::memcpy(out + 4, sub, 4);
    }
}

// Front to back, since raw sectors shrink to user blocks. XA Form tracks skip sync, header and
// subheader (24 bytes), the other types only sync and header (16), so XaMix blocks keep their
// subheader.
bool ExtractUserData(std::uint8_t* buffer, std::size_t count, int trackType) {
    const std::size_t size = CSectorEncoder::InputSize(trackType);
    if (size == 0) return false;
    const bool xaForm = trackType == CSectorEncoder::kTypeXaForm1 || trackType == CSectorEncoder::kTypeXaForm2;
    const std::size_t offset = xaForm ? 24 : 16;
    for (std::size_t i = 0; i < count; ++i)
        std::memmove(buffer + i * size, buffer + i * kRawSectorSize + offset, size);
    return true;
}

}  // namespace sector_format

}  // namespace vantrel::cdformat
