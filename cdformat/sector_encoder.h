// Software sector encoding for CD-ROM data tracks: sync, header, XA subheader, EDC and the
// two Reed-Solomon ECC layers (ECMA-130), the scrambler, and the plain block-format
// conversions the writers and track sources use. Writers whose recorder takes only raw
// 2352-byte sectors call Encode on the chunk they are about to send; the virtual drives use
// the same code to turn cooked data into what a disc holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cdformat/sector_sizes.h"

namespace vantrel::cdformat {

// The four subheader bytes of an XA sector (written twice on the disc).
struct XaSubheader {
    std::uint8_t fileNumber = 0;
    std::uint8_t channelNumber = 0;
    std::uint8_t submode = 0;
    std::uint8_t codingInfo = 0;
};

class CSectorEncoder {
public:
    // Track type codes the encoder knows (the shared track type numbering).
    static constexpr int kTypeMode1 = 1;
    static constexpr int kTypeMode2 = 3;
    static constexpr int kTypeXaForm1 = 5;
    static constexpr int kTypeXaForm2 = 6;
    static constexpr int kTypeXaMix = 7;

    // Submode bit that marks a Form 2 sector.
    static constexpr std::uint8_t kSubmodeForm2 = 0x20;

    // Further flags of Encode.
    enum EncodeFlags : unsigned {
        kEncodeDefault = 0,
        // Form 2 sectors get a zero EDC field, which the XA format allows.
        kForm2WithoutEdc = 1u << 0,
    };

    CSectorEncoder() = default;
    virtual ~CSectorEncoder() = default;

    // Bytes per sector going in for a track type; 0 for the types Encode leaves untouched.
    static std::size_t InputSize(int trackType);

    // buffer holds count sectors of InputSize(trackType) bytes back to back and has room for
    // count * 2352 bytes; on return it holds count raw sectors for firstLba, firstLba + 1, ...
    // The expansion works from the last sector backwards, so it runs in place. Returns false
    // (buffer untouched) for a track type that is not encoded.
    virtual bool Encode(std::uint8_t* buffer, std::int32_t firstLba, std::size_t count,
                        int trackType, const XaSubheader& subheader = {},
                        unsigned flags = kEncodeDefault) const;

    // Single-sector forms on a 2352-byte sector whose user data is already in place.
    static void EncodeMode1InPlace(std::uint8_t* sector, std::int32_t lba);
    static void EncodeMode2InPlace(std::uint8_t* sector, std::int32_t lba);
    // Form from the submode byte at offset 18; the subheader at 16-23 must be in place.
    static void EncodeXaInPlace(std::uint8_t* sector, std::int32_t lba, unsigned flags = 0);

    // XORs bytes 12-2351 with the scrambler sequence; applying it twice restores the sector.
    static void ScrambleSector(std::uint8_t* sector);
    static const std::array<std::uint8_t, kRawWithoutSyncSize>& ScramblerSequence();

    // ECMA-130 computations over a 2352-byte sector (bytes 12-2075 in, parity written to
    // 2076-2247 for P and 2248-2351 for Q; Q covers the P parity, so compute P first).
    static void ComputePParity(std::uint8_t* sector);
    static void ComputeQParity(std::uint8_t* sector);

    // EDC: CRC-32, reflected polynomial 0xD8018001, initial value 0, no final inversion.
    static std::uint32_t Edc(const std::uint8_t* bytes, std::size_t length);

    static void WriteSync(std::uint8_t* sector);
    // Header bytes 12-15: absolute MSF of lba + 150 in BCD and the mode byte.
    static void WriteHeader(std::uint8_t* sector, std::int32_t lba, std::uint8_t mode);

    // GF(2^8) tables (primitive polynomial x^8 + x^4 + x^3 + x^2 + 1).
    static const std::array<std::uint16_t, 256>& GfAntilog();
    static const std::array<std::uint16_t, 256>& GfLog();
};

// Block-format conversions; each works in place on count blocks, the expanding ones from the
// last block backwards. The form of an XA Mix block is bit 5 of its submode (byte 2 of the
// subheader that leads the block).
namespace sector_format {

constexpr std::size_t kXaMixForm1Packed = 8 + kMode1DataSize;  // subheader and Form 1 data

// 2332-spaced blocks become packed (2332 for Form 2, 2056 for Form 1); returns the length.
std::size_t PackXaMix(std::uint8_t* buffer, std::size_t count);
// Packed blocks back to 2332-byte spacing; the 276 bytes after a Form 1 block become zero.
// The buffer must have room for count * 2332 bytes.
void UnpackXaMix(std::uint8_t* buffer, std::size_t count);
// Length of count packed blocks. Stops at bufferLength if the blocks claim more; returns 0
// when a block's subheader lies beyond bufferLength.
std::size_t PackedXaMixLength(const std::uint8_t* buffer, std::size_t count,
                              std::size_t bufferLength);
void Expand2332To2336(std::uint8_t* buffer, std::size_t count);
void Shrink2336To2332(std::uint8_t* buffer, std::size_t count);
// 2324-byte blocks become 2332-byte blocks led by the subheader (written twice).
void AddSubheader(std::uint8_t* buffer, std::size_t count, const XaSubheader& subheader);
// From 2352-byte raw sectors, moves the user data of each sector together (offset 16 for
// types 1, 3 and 7, offset 24 for types 5 and 6, in the input size of the type). Returns
// false for other types (buffer untouched).
bool ExtractUserData(std::uint8_t* buffer, std::size_t count, int trackType);

}  // namespace sector_format

}  // namespace vantrel::cdformat
