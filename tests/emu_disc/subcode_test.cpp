// Subchannel helpers: BCD conversions, the Q CRC against values computed
// independently (CRC-16 x^16+x^12+x^5+1, MSB first, inverted: check("123456789") = 0xCE3C),
// Q frame layouts for position, catalogue number and ISRC, and P-W interleaving.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "cdformat/subcode.h"

namespace sc = vantrel::cdformat::subcode;

namespace {

// Copies the ten data bytes into a value-initialised QFrame, so the two CRC bytes at q[10] and
// q[11] start at zero until SetQCrc fills them.
sc::QFrame Frame(std::array<std::uint8_t, 10> data) {
    sc::QFrame q{};
    for (std::size_t i = 0; i < 10; ++i) q[i] = data[i];
    return q;
}

// Every value 0-99 must survive ToBcd then FromBcd. A nibble above 9 in either the low or the high
// half makes FromBcd return -1 instead of a number.
TEST(Subcode, BcdRoundTripAndRejectsNonDecimalNibbles) {
    for (int v = 0; v < 100; ++v) EXPECT_EQ(sc::FromBcd(sc::ToBcd(v)), v) << v;
    EXPECT_EQ(sc::ToBcd(59), 0x59);
    EXPECT_EQ(sc::FromBcd(0x1A), -1);
    EXPECT_EQ(sc::FromBcd(0xA1), -1);
}

// Each frame's CRC is checked three ways: QCrc over the ten bytes, SetQCrc storing it high byte
// first, and QCrcValid accepting the frame until one data bit changes.
TEST(Subcode, QCrcKnownAnswers) {
    struct Case {
        std::array<std::uint8_t, 10> data;
        std::uint16_t crc;
    };
    // The first case is the frame PositionQ(0x4, 1, 1, 0, 0) builds in the next test, so both
    // tests pin the same CRC, 0x2832.
    const Case cases[] = {
        {{0x41, 0x01, 0x01, 0, 0, 0, 0, 0, 0x02, 0}, 0x2832},
        {{0x01, 0x02, 0x00, 0x00, 0x01, 0x74, 0, 0x10, 0x22, 0x33}, 0xA22A},
        {{0x41, 0xAA, 0x01, 0, 0, 0, 0, 0x74, 0x10, 0x23}, 0x411F},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sc::QCrc(c.data.data()), c.crc);
        sc::QFrame q = Frame(c.data);
        sc::SetQCrc(q);
        EXPECT_EQ(q[10], c.crc >> 8);  // most significant byte first
        EXPECT_EQ(q[11], c.crc & 0xFF);
        EXPECT_TRUE(sc::QCrcValid(q));
        // A single flipped bit in byte 3 must fail the check, which shows the CRC covers the data
        // bytes and not only the header byte.
        q[3] ^= 0x01;
        EXPECT_FALSE(sc::QCrcValid(q));
    }
}

TEST(Subcode, PositionFrameLayout) {
    // Control 0x4 lands in the high nibble of byte 0 above ADR 1, giving 0x41. Absolute time at
    // LBA 0 reads 00:02:00 (byte 8 = 0x02) because the 150-frame offset is added before
    // converting.
    const sc::QFrame q = sc::PositionQ(0x4, 1, 1, 0, 0);
    const sc::QFrame expected = {0x41, 0x01, 0x01, 0, 0, 0, 0, 0, 0x02, 0, 0x28, 0x32};
    EXPECT_EQ(q, expected);
    // Audio track 12, index 2, 01:02:03 into the track, at LBA 100000 (22:15:25 absolute).
    const sc::QFrame a = sc::PositionQ(0x0, 12, 2, (60 + 2) * 75 + 3, 100000);
    EXPECT_EQ(a[0], 0x01);
    EXPECT_EQ(a[1], 0x12);
    EXPECT_EQ(a[2], 0x02);
    EXPECT_EQ(a[3], 0x01);
    EXPECT_EQ(a[4], 0x02);
    EXPECT_EQ(a[5], 0x03);
    EXPECT_EQ(a[7], 0x22);
    EXPECT_EQ(a[8], 0x15);
    EXPECT_EQ(a[9], 0x25);
    EXPECT_TRUE(sc::QCrcValid(a));
}

TEST(Subcode, McnAndIsrcFrames) {
    // ADR 2 frame: the 13 digits pack two per byte into bytes 1-7, with the last digit in the high
    // nibble of byte 7. Byte 8 is zero, and the final argument 74 appears in byte 9 as 0x74.
    const sc::QFrame mcn = sc::McnQ(0x0, "0123456789012", 74);
    const sc::QFrame mcnExpected = {0x02, 0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x20, 0, 0x74};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(mcn[i], mcnExpected[i]) << i;
    EXPECT_TRUE(sc::QCrcValid(mcn));

    // Five 6-bit characters (digits 0-9 as 0x00-0x09, letters from 0x11), then seven BCD digits.
    const sc::QFrame isrc = sc::IsrcQ(0x0, "USRC17607839", 0);
    // U, S, R, C become 0x25, 0x23, 0x22, 0x13 and '1' becomes 0x01. Their 30 bits plus two zero
    // bits fill bytes 1-4 (0x96 0x38 0x93 0x04). The digits 7607839 then fill bytes 5-8, the last
    // nibble being zero.
    const sc::QFrame isrcExpected = {0x03, 0x96, 0x38, 0x93, 0x04, 0x76, 0x07, 0x83, 0x90, 0x00};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(isrc[i], isrcExpected[i]) << i;
    EXPECT_TRUE(sc::QCrcValid(isrc));
}

// The cases show that an MCN must be exactly 13 digits, and an ISRC 12 characters. An ISRC with a
// leading digit, lowercase letters or a non-digit among its last seven is refused, while a digit
// in the third place is accepted.
TEST(Subcode, ValidatesCatalogueNumbersAndIsrcs) {
    struct Case {
        const char* text;
        bool mcn, isrc;
    };
    const Case cases[] = {
        {"0123456789012", true, false}, {"012345678901", false, false}, {"01234567890123", false, false},
        {"012345678901A", false, false}, {"USRC17607839", false, true}, {"US1C17607839", false, true},
        {"1SRC17607839", false, false},  {"usrc17607839", false, false}, {"USRC1760783X", false, false},
        {"USRC1760783", false, false},   {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sc::IsValidMcn(c.text), c.mcn) << c.text;
        EXPECT_EQ(sc::IsValidIsrc(c.text), c.isrc) << c.text;
    }
}

// Each P-W byte carries one Q bit in bit 6, with P in the high bit. Extracting both must give back
// the inputs for either P value, and the six R-W bits must stay zero.
TEST(Subcode, InterleavesPAndQAndReadsThemBack) {
    const sc::QFrame q = sc::PositionQ(0x0, 3, 0, 10, 5000);
    for (bool p : {false, true}) {
        const sc::PwBlock pw = sc::InterleavePQ(p, q);
        EXPECT_EQ(sc::ExtractQ(pw.data()), q);
        EXPECT_EQ(sc::ExtractP(pw.data()), p);
        for (auto byte : pw) EXPECT_EQ(byte & 0x3F, 0) << "R-W stay empty";
    }
    // Bit 7 of Q byte 0 travels in bit 6 of P-W byte 0; bit 0 of Q byte 0 in P-W byte 7.
    const sc::PwBlock pw = sc::InterleavePQ(false, sc::QFrame{0x81});
    EXPECT_EQ(pw[0], 0x40);
    EXPECT_EQ(pw[1], 0x00);
    EXPECT_EQ(pw[7], 0x40);
}

}  // namespace
