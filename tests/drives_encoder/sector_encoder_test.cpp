// cdformat::CSectorEncoder against known answers and against the plain ECMA-130 reference encoder.
#include "cdformat/sector_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/drives_encoder/ecma130_reference.h"

namespace {

using vantrel::cdformat::CSectorEncoder;
using vantrel::cdformat::XaSubheader;
namespace cdformat = vantrel::cdformat;
namespace fmt = vantrel::cdformat::sector_format;
using Bytes = std::vector<std::uint8_t>;

// A fixed seed makes every run draw the same bytes, so a failing sector can be reproduced; each
// byte keeps only the low eight bits of a 32-bit draw.
Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// Copying into a vector lets expectations compare by value, and gtest then prints the differing
// bytes.
Bytes Slice(const std::uint8_t* p, std::size_t n) { return Bytes(p, p + n); }

TEST(SectorEncoderEdc, KnownAnswerAndPolynomial) {
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The production EDC and the bit-serial reference must give the same known answer for the nine
    // ASCII digits, which ties both to one polynomial and bit order.
    EXPECT_EQ(cdformat::CSectorEncoder::Edc(check, sizeof check), 0x6EC2EDC4u);
    EXPECT_EQ(ecma130::Edc(check, sizeof check), 0x6EC2EDC4u);
    // Lengths around the 8-byte stride of the table-driven form.
    const Bytes data = RandomBytes(2400, 7);
    // Length 0 checks the empty case, where the reference returns its zero starting register;
    // 2056, 2064 and 2332 are the spans the reference covers for XA Form 1, Mode 1 and XA Form 2.
    for (std::size_t len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 2056u, 2064u, 2332u, 2399u})
        EXPECT_EQ(cdformat::CSectorEncoder::Edc(data.data(), len), ecma130::Edc(data.data(), len)) << len;
}

TEST(SectorEncoderScrambler, SequenceEndsAndInvolution) {
    const auto& seq = cdformat::CSectorEncoder::ScramblerSequence();
    const Bytes head = {0x01, 0x80, 0x00, 0x60, 0x00, 0x28, 0x00, 0x1E,
                        0x80, 0x08, 0x60, 0x06, 0xA8, 0x02, 0xFE, 0x81};
    const Bytes tail = {0x72, 0xDD, 0xE5, 0x99};
    // The fixed head and tail bytes catch a wrong preset or tap, and the full comparison with the
    // reference's 15-bit register covers everything between them.
    EXPECT_EQ(Slice(seq.data(), 16), head);
    EXPECT_EQ(Slice(seq.data() + seq.size() - 4, 4), tail);
    const auto reference = ecma130::Scrambler();
    EXPECT_TRUE(std::equal(seq.begin(), seq.end(), reference.begin()));

    Bytes sector = RandomBytes(2352, 11);
    const Bytes original = sector;
    // Scrambling must leave the 12 sync bytes as they were and cover the remaining 2340, the
    // sequence length; a second pass must give back the original sector.
    cdformat::CSectorEncoder::ScrambleSector(sector.data());
    EXPECT_EQ(Slice(sector.data(), 12), Slice(original.data(), 12)) << "sync must stay";
    EXPECT_NE(sector, original);
    cdformat::CSectorEncoder::ScrambleSector(sector.data());
    EXPECT_EQ(sector, original);
}

TEST(SectorEncoderMode1, ZeroSectorAtLbaZero) {
    cdformat::CSectorEncoder encoder;
    Bytes buf(2352, 0);
    ASSERT_TRUE(encoder.Encode(buf.data(), 0, 1, cdformat::CSectorEncoder::kTypeMode1));
    EXPECT_EQ(Slice(buf.data(), 12), (Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
    // LBA 0 plus the 150-frame offset is absolute frame 150, which is 00:02:00 in BCD, followed by
    // mode byte 1.
    EXPECT_EQ(Slice(buf.data() + 12, 4), (Bytes{0x00, 0x02, 0x00, 0x01}));
    EXPECT_EQ(Slice(buf.data() + 2064, 4), (Bytes{0xC5, 0x13, 0x68, 0x2B}));
    EXPECT_EQ(Slice(buf.data() + 2068, 8), Bytes(8, 0));
    // The P parity starts at byte 2076, where the reference puts word 1032 (12 + 2 × 1032). The Q
    // parity starts at byte 2248, word 1118. The eight bytes from 2068, between the EDC and the P
    // parity, stay zero.
    EXPECT_EQ(Slice(buf.data() + 2076, 4), (Bytes{0x00, 0xF7, 0x00, 0xF5}));
    EXPECT_EQ(Slice(buf.data() + 2248, 4), (Bytes{0x00, 0x41, 0x00, 0x00}));
    // This check does not rest on the fixed values above: both check equations of every P and Q
    // codeword must hold.
    EXPECT_TRUE(ecma130::SyndromesZero(buf.data()));
}

TEST(SectorEncoderHeader, AddressesInBcd) {
    struct Case {
        std::int32_t lba;
        Bytes msf;
    };
    // Each case traces through lba + 150, adding 450000 when negative. For example, -150 gives
    // frame 0, -151 gives 449999 (99:59:74), 359999 gives 360149 (80:01:74) and -11634 gives
    // 438516 (97:26:66).
    const Case cases[] = {
        {0, {0x00, 0x02, 0x00}},     {4350, {0x01, 0x00, 0x00}},   {-150, {0x00, 0x00, 0x00}},
        {74, {0x00, 0x02, 0x74}},    {359999, {0x80, 0x01, 0x74}}, {-151, {0x99, 0x59, 0x74}},
        {-11634, {0x97, 0x26, 0x66}},
    };
    for (const auto& c : cases) {
        Bytes s(2352, 0);
        cdformat::CSectorEncoder::WriteHeader(s.data(), c.lba, 1);
        EXPECT_EQ(Slice(s.data() + 12, 3), c.msf) << "lba " << c.lba;
    }
}

// Every encode path, many sectors with random data at spread addresses, against the reference.
TEST(SectorEncoderReference, EveryPathMatchesPlainEncoder) {
    cdformat::CSectorEncoder encoder;
    // The runs start at the beginning of the pregap (absolute frame 0), at 4349, whose ten sectors
    // cross from 00:59:74 into minute 1, and at 359990, whose sectors run up to 80:01:74.
    const std::int32_t firstLbas[] = {-150, 0, 16, 4349, 123456, 359990};
    constexpr std::size_t kCount = 10;
    int seed = 1;
    for (const std::int32_t first : firstLbas) {
        // Mode 1
        {
            const Bytes user = RandomBytes(kCount * 2048, seed++);
            Bytes buf(kCount * 2352);
            // The user data sits packed at the front of the buffer, and Encode must spread it into
            // full 2352-byte sectors in place.
            std::copy(user.begin(), user.end(), buf.begin());
            ASSERT_TRUE(encoder.Encode(buf.data(), first, kCount, cdformat::CSectorEncoder::kTypeMode1));
            for (std::size_t i = 0; i < kCount; ++i) {
                std::uint8_t ref[2352];
                ecma130::EncodeMode1(ref, user.data() + i * 2048, first + static_cast<std::int32_t>(i));
                ASSERT_EQ(Slice(buf.data() + i * 2352, 2352), Slice(ref, 2352)) << "mode 1 lba " << first + i;
                ASSERT_TRUE(ecma130::SyndromesZero(ref));
            }
        }
        // XA Form 1 and Form 2 with a given subheader
        for (int type : {cdformat::CSectorEncoder::kTypeXaForm1, cdformat::CSectorEncoder::kTypeXaForm2}) {
            const std::size_t in = cdformat::CSectorEncoder::InputSize(type);
            const Bytes user = RandomBytes(kCount * in, seed++);
            Bytes buf(kCount * 2352);
            std::copy(user.begin(), user.end(), buf.begin());
            // The submode is passed without the Form 2 bit. The encoder must add 0x20 for Form 2
            // and write the four bytes twice, as the sub8 copy built for the reference shows.
            const cdformat::XaSubheader sh{1, 2, 0x08, 0x00};
            ASSERT_TRUE(encoder.Encode(buf.data(), first, kCount, type, sh));
            const std::uint8_t form2 = type == cdformat::CSectorEncoder::kTypeXaForm2 ? 0x20 : 0x00;
            const std::uint8_t sub8[8] = {1, 2, static_cast<std::uint8_t>(0x08 | form2), 0,
                                          1, 2, static_cast<std::uint8_t>(0x08 | form2), 0};
            for (std::size_t i = 0; i < kCount; ++i) {
                std::uint8_t ref[2352];
                ecma130::EncodeXa(ref, sub8, user.data() + i * in, first + static_cast<std::int32_t>(i));
                ASSERT_EQ(Slice(buf.data() + i * 2352, 2352), Slice(ref, 2352)) << "type " << type << " lba " << first + i;
            }
        }
        // XA Mix: form chosen per block by the submode in the data
        {
            Bytes blocks = RandomBytes(kCount * 2332, seed++);
            for (std::size_t i = 0; i < kCount; ++i) {
                std::uint8_t* b = blocks.data() + i * 2332;
                // Blocks 1, 4 and 7 are Form 2 and the rest carry submode 0x08. The encoder must
                // therefore pick the form from byte 2 of each block's own subheader, as the
                // reference does.
                const std::uint8_t submode = (i % 3 == 1) ? 0x20 : 0x08;
                const std::uint8_t sub[4] = {0, 1, submode, 0};
                std::memcpy(b, sub, 4);
                std::memcpy(b + 4, sub, 4);
            }
            Bytes buf(kCount * 2352);
            std::copy(blocks.begin(), blocks.end(), buf.begin());
            ASSERT_TRUE(encoder.Encode(buf.data(), first, kCount, cdformat::CSectorEncoder::kTypeXaMix));
            for (std::size_t i = 0; i < kCount; ++i) {
                const std::uint8_t* b = blocks.data() + i * 2332;
                std::uint8_t ref[2352];
                ecma130::EncodeXa(ref, b, b + 8, first + static_cast<std::int32_t>(i));
                ASSERT_EQ(Slice(buf.data() + i * 2352, 2352), Slice(ref, 2352)) << "mix lba " << first + i;
            }
        }
        // Mode 2 (formless): sync, header, data; nothing computed
        {
            const Bytes user = RandomBytes(kCount * 2336, seed++);
            Bytes buf(kCount * 2352);
            std::copy(user.begin(), user.end(), buf.begin());
            ASSERT_TRUE(encoder.Encode(buf.data(), first, kCount, cdformat::CSectorEncoder::kTypeMode2));
            for (std::size_t i = 0; i < kCount; ++i) {
                std::uint8_t ref[2352];
                // The reference writes only the 16 sync and header bytes and then 2336 data bytes,
                // filling all 2352, so formless Mode 2 has no EDC or parity.
                ecma130::SyncAndHeader(ref, first + static_cast<std::int32_t>(i), 2);
                std::memcpy(ref + 16, user.data() + i * 2336, 2336);
                ASSERT_EQ(Slice(buf.data() + i * 2352, 2352), Slice(ref, 2352));
            }
        }
    }
}

TEST(SectorEncoderXa, Form1ParityIgnoresHeaderAndForm2EdcCanBeOmitted) {
    cdformat::CSectorEncoder encoder;
    const Bytes user = RandomBytes(2 * 2048, 99);
    Bytes a(2 * 2352), b(2 * 2352);
    std::copy(user.begin(), user.begin() + 2048, a.begin());
    std::copy(user.begin(), user.begin() + 2048, b.begin());
    ASSERT_TRUE(encoder.Encode(a.data(), 100, 1, cdformat::CSectorEncoder::kTypeXaForm1));
    ASSERT_TRUE(encoder.Encode(b.data(), 200000, 1, cdformat::CSectorEncoder::kTypeXaForm1));
    EXPECT_NE(Slice(a.data() + 12, 4), Slice(b.data() + 12, 4));
    // The reference computes Form 1 parity with the header bytes cleared. The same data at two
    // addresses must therefore give the same 276 parity bytes from 2076, even though the headers
    // differ.
    EXPECT_EQ(Slice(a.data() + 2076, 276), Slice(b.data() + 2076, 276));

    Bytes f2(2352);
    // With kForm2WithoutEdc the EDC bytes at 2348 stay zero. The default subheader still gets the
    // Form 2 bit, at byte 18, which is byte 2 of the subheader starting at 16.
    ASSERT_TRUE(encoder.Encode(f2.data(), 5, 1, cdformat::CSectorEncoder::kTypeXaForm2, {}, cdformat::CSectorEncoder::kForm2WithoutEdc));
    EXPECT_EQ(Slice(f2.data() + 2348, 4), Bytes(4, 0));
    EXPECT_EQ(f2[18], 0x20) << "Form 2 submode bit";
}

TEST(SectorEncoderInPlace, BufferEqualsSectorBySector) {
    cdformat::CSectorEncoder encoder;
    constexpr std::size_t kCount = 37;
    const Bytes user = RandomBytes(kCount * 2048, 5);
    Bytes whole(kCount * 2352);
    std::copy(user.begin(), user.end(), whole.begin());
    // Encoding 37 sectors in one call must match encoding each alone at its address, so expanding
    // the packed input in place must not overwrite the input of later sectors.
    ASSERT_TRUE(encoder.Encode(whole.data(), 1000, kCount, cdformat::CSectorEncoder::kTypeMode1));
    for (std::size_t i = 0; i < kCount; ++i) {
        Bytes one(2352);
        std::copy(user.begin() + i * 2048, user.begin() + (i + 1) * 2048, one.begin());
        ASSERT_TRUE(encoder.Encode(one.data(), 1000 + static_cast<std::int32_t>(i), 1, cdformat::CSectorEncoder::kTypeMode1));
        ASSERT_EQ(Slice(whole.data() + i * 2352, 2352), one) << i;
    }
}

TEST(SectorEncoderTypes, UnencodedTypesLeaveBufferUntouched) {
    cdformat::CSectorEncoder encoder;
    // Each listed type, including -1 and 17, must be refused with false and leave every byte of
    // the buffer unchanged.
    for (int type : {0, 2, 4, 8, 9, 16, 17, -1}) {
        Bytes buf = RandomBytes(2352, 3);
        const Bytes before = buf;
        EXPECT_FALSE(encoder.Encode(buf.data(), 0, 1, type)) << type;
        EXPECT_EQ(buf, before);
    }
}

TEST(SectorFormat, XaMixPackUnpackAndLength) {
    constexpr std::size_t kCount = 6;
    Bytes blocks = RandomBytes(kCount * 2332, 21);
    const bool form2[kCount] = {false, true, true, false, false, true};
    for (std::size_t i = 0; i < kCount; ++i) {
        std::uint8_t* b = blocks.data() + i * 2332;
        b[2] = form2[i] ? 0x20 : 0x08;
        if (!form2[i]) std::memset(b + 2056, 0, 276);  // what unpack restores
    }
    Bytes buf = blocks;
    const std::size_t packed = fmt::PackXaMix(buf.data(), kCount);
    // Packing keeps all 2332 bytes of the three Form 2 blocks but only the 2056 subheader-and-data
    // bytes of the three Form 1 blocks.
    EXPECT_EQ(packed, 3 * 2332u + 3 * 2056u);
    EXPECT_EQ(fmt::PackedXaMixLength(buf.data(), kCount, buf.size()), packed);
    // The returned length never exceeds the byte count passed as the buffer size.
    EXPECT_EQ(fmt::PackedXaMixLength(buf.data(), kCount, 100), 100u) << "bounded by the buffer";
    fmt::UnpackXaMix(buf.data(), kCount);
    EXPECT_EQ(buf, blocks);
}

TEST(SectorFormat, BlockSpacingSubheaderAndUserData) {
    constexpr std::size_t kCount = 4;
    const Bytes b2332 = RandomBytes(kCount * 2332, 31);
    Bytes buf(kCount * 2336);
    std::copy(b2332.begin(), b2332.end(), buf.begin());
    // Each 2332-byte block is moved in place to a 2336-byte stride with four zero bytes after it,
    // and Shrink must undo exactly that.
    fmt::Expand2332To2336(buf.data(), kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(Slice(buf.data() + i * 2336, 2332), Slice(b2332.data() + i * 2332, 2332));
        EXPECT_EQ(Slice(buf.data() + i * 2336 + 2332, 4), Bytes(4, 0));
    }
    fmt::Shrink2336To2332(buf.data(), kCount);
    EXPECT_EQ(Slice(buf.data(), b2332.size()), b2332);

    const Bytes b2324 = RandomBytes(kCount * 2324, 32);
    Bytes sub(kCount * 2332);
    std::copy(b2324.begin(), b2324.end(), sub.begin());
    // Each 2324-byte data block moves back by eight bytes, and the four subheader bytes are
    // written twice in front of it.
    fmt::AddSubheader(sub.data(), kCount, cdformat::XaSubheader{3, 4, 0x20, 0x7});
    for (std::size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(Slice(sub.data() + i * 2332, 8), (Bytes{3, 4, 0x20, 7, 3, 4, 0x20, 7}));
        EXPECT_EQ(Slice(sub.data() + i * 2332 + 8, 2324), Slice(b2324.data() + i * 2324, 2324));
    }

    // Encode then extract gives the input back, for every encoded type.
    cdformat::CSectorEncoder encoder;
    // Each type goes through InputSize, Encode and ExtractUserData, which must leave the packed
    // user data back at the front of the buffer.
    for (int type : {1, 3, 5, 6}) {
        const std::size_t in = cdformat::CSectorEncoder::InputSize(type);
        const Bytes user = RandomBytes(kCount * in, 40 + type);
        Bytes raw(kCount * 2352);
        std::copy(user.begin(), user.end(), raw.begin());
        ASSERT_TRUE(encoder.Encode(raw.data(), 0, kCount, type));
        ASSERT_TRUE(fmt::ExtractUserData(raw.data(), kCount, type));
        EXPECT_EQ(Slice(raw.data(), user.size()), user) << type;
    }
}

}  // namespace
