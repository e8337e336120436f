// Subchannel helpers: BCD, Q CRC, Q frame builders and P-W interleaving.
#include "cdformat/subcode.h"

namespace vantrel::cdformat::subcode {

namespace {
// Digits map to 0-9 and capital letters to 0x11 upward ('A' is 17, 'Z' is 42), so every code fits
// the 6 bits IsrcQ gives each of the first five characters; any other character gives 0, but IsrcQ
// calls this only after IsValidIsrc.
int IsrcCharCode(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 0x11;
    return 0;
}
// CRC-16 (x^16 + x^12 + x^5 + 1, MSB first) of every byte value, and the eight P-W bytes
// carrying a Q byte's bits in bit 6: a recorder makes both for every sector it writes.
constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        // Each entry is the register after byte v has been shifted through eight MSB-first steps;
        // 0x1021 is the polynomial without its x^16 term, which falls off the 16-bit register. For
        // v = 1 the bit reaches the top after seven shifts and the eighth XORs in 0x1021, so
        // table[1] is 0x1021.
        auto crc = static_cast<std::uint16_t>(v << 8);
        for (int b = 0; b < 8; ++b) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[static_cast<std::size_t>(v)] = crc;
    }
    return table;
}
constexpr auto kCrcTable = MakeCrcTable();

constexpr std::array<std::uint16_t, 256> MakeReflectedCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        // The same polynomial bit-reversed (0x8408), stepping least significant bit first;
        // QCrcReflected indexes it with the low byte of its register.
        auto crc = static_cast<std::uint16_t>(v);
        for (int b = 0; b < 8; ++b) crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1);
        table[static_cast<std::size_t>(v)] = crc;
    }
    return table;
}
constexpr auto kReflectedCrcTable = MakeReflectedCrcTable();

constexpr std::array<std::array<std::uint8_t, 8>, 256> MakeQSpread() {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    // Bit (7 - bit) of v goes to bit 6 of entry bit, so the byte's bits appear most significant
    // first in the Q position; 0x80 gives 0x40 in entry 0 and zero elsewhere, 0x01 gives 0x40 in
    // entry 7.
    for (int v = 0; v < 256; ++v)
        for (int bit = 0; bit < 8; ++bit)
            table[static_cast<std::size_t>(v)][static_cast<std::size_t>(bit)] =
                static_cast<std::uint8_t>(((v >> (7 - bit)) & 1) << 6);
    return table;
}
constexpr auto kQSpread = MakeQSpread();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
}  // namespace

std::uint8_t ToBcd(int value) {
    // Negative values become 0 and values of 100 or more wrap, so 123 is stored as 0x23; 59
    // becomes 0x59.
    if (value < 0) value = 0;
    value %= 100;
    return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

int FromBcd(std::uint8_t bcd) {
    const int hi = bcd >> 4, lo = bcd & 0x0F;
    // A nibble above 9 gives -1: 0x59 reads as 59, 0x5A is rejected.
    if (hi > 9 || lo > 9) return -1;
    return hi * 10 + lo;
}

std::uint16_t QCrc(const std::uint8_t* data10) {
    std::uint16_t crc = 0;
    // Table-driven MSB-first step: the top byte of the register XOR the next data byte picks the
    // entry, which is XORed into the register shifted left by a byte. Only bytes 0-9 are covered;
    // the result is inverted before return.
    for (int i = 0; i < 10; ++i) crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ data10[i]) & 0xFF]);
    return static_cast<std::uint16_t>(~crc);
}

void SetQCrc(QFrame& q) {
    const std::uint16_t crc = QCrc(q.data());
    // The high byte goes first, in byte 10, matching the most-significant-first order of QFrame.
    q[10] = static_cast<std::uint8_t>(crc >> 8);
    q[11] = static_cast<std::uint8_t>(crc);
}

bool QCrcValid(const QFrame& q) {
    const std::uint16_t crc = QCrc(q.data());
    // Recomputes over bytes 0-9 and compares both stored bytes in the high-byte-first order
    // SetQCrc writes.
    return q[10] == static_cast<std::uint8_t>(crc >> 8) && q[11] == static_cast<std::uint8_t>(crc);
}

std::uint16_t QCrcReflected(const std::uint8_t* data10) {
    std::uint16_t crc = 0;
    // Register shifts right; its low byte XOR the data byte picks the entry. No final inversion,
    // unlike QCrc.
    for (int i = 0; i < 10; ++i) crc = static_cast<std::uint16_t>((crc >> 8) ^ kReflectedCrcTable[(crc ^ data10[i]) & 0xFF]);
    return crc;
}

void SetQCrcReflected(QFrame& q) {
    const std::uint16_t crc = QCrcReflected(q.data());
    q[10] = static_cast<std::uint8_t>(crc);
    q[11] = static_cast<std::uint8_t>(crc >> 8);
}

bool QCrcReflectedValid(const QFrame& q) {
    const std::uint16_t crc = QCrcReflected(q.data());
    return q[10] == static_cast<std::uint8_t>(crc) && q[11] == static_cast<std::uint8_t>(crc >> 8);
}

QFrame PositionQ(std::uint8_t control, int track, int index, std::int32_t relative, std::int32_t lba) {
    QFrame q{};
    // The control field is masked to four bits, so a value above 15 loses its upper bits; the low
    // nibble 1 marks the frame as position data.
    q[0] = static_cast<std::uint8_t>(((control & 0x0F) << 4) | 0x01);
    q[1] = ToBcd(track);
    q[2] = ToBcd(index);
    const Msf rel = FramesToMsf(relative);
    q[3] = ToBcd(rel.minutes);
    q[4] = ToBcd(rel.seconds);
    q[5] = ToBcd(rel.frames);
    // Byte 6 is always zero in a position frame; bytes 3-5 hold the relative time and 7-9 the
    // absolute time, each field passed through ToBcd.
    q[6] = 0;
    const Msf abs = LbaToAbsoluteMsf(lba);
    q[7] = ToBcd(abs.minutes);
    q[8] = ToBcd(abs.seconds);
    q[9] = ToBcd(abs.frames);
    SetQCrc(q);
    return q;
}

QFrame McnQ(std::uint8_t control, std::string_view mcn, std::int32_t lba) {
    QFrame q{};
    q[0] = static_cast<std::uint8_t>(((control & 0x0F) << 4) | 0x02);
    if (IsValidMcn(mcn)) {
        for (int i = 0; i < 13; ++i) {
            const auto digit = static_cast<std::uint8_t>(mcn[static_cast<std::size_t>(i)] - '0');
            // Digits pack two per byte, the first in the high nibble, into bytes 1-7; the
            // thirteenth fills only the high nibble of byte 7. "0123456789012" gives 0x01, 0x23,
            // 0x45, 0x67, 0x89, 0x01, 0x20, and byte 8 stays zero.
            q[1 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? digit << 4 : digit);
        }
    }
    // Besides the control and mode byte, only the absolute frame number of lba is carried, in byte
    // 9.
    q[9] = ToBcd(LbaToAbsoluteMsf(lba).frames);
    SetQCrc(q);
    return q;
}

QFrame IsrcQ(std::uint8_t control, std::string_view isrc, std::int32_t lba) {
    QFrame q{};
    q[0] = static_cast<std::uint8_t>(((control & 0x0F) << 4) | 0x03);
    if (IsValidIsrc(isrc)) {
        std::uint32_t bits = 0;  // five 6-bit characters, then two zero bits
        for (int i = 0; i < 5; ++i) bits = (bits << 6) | static_cast<std::uint32_t>(IsrcCharCode(isrc[static_cast<std::size_t>(i)]));
        // Five 6-bit codes fill 30 bits; the shift by 2 left-aligns them in 32 bits, so bytes 1-4
        // hold the characters and the last two bits are zero. A first character 'A' (code 0x11)
        // puts 010001 in the top six bits of byte 1.
        bits <<= 2;
        q[1] = static_cast<std::uint8_t>(bits >> 24);
        q[2] = static_cast<std::uint8_t>(bits >> 16);
        q[3] = static_cast<std::uint8_t>(bits >> 8);
        q[4] = static_cast<std::uint8_t>(bits);
        for (int i = 0; i < 7; ++i) {
            const auto digit = static_cast<std::uint8_t>(isrc[static_cast<std::size_t>(5 + i)] - '0');
            // The seven digits pack into bytes 5-8 high nibble first; the seventh takes only the
            // high nibble of byte 8.
            q[5 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? digit << 4 : digit);
        }
    }
    q[9] = ToBcd(LbaToAbsoluteMsf(lba).frames);
    SetQCrc(q);
    return q;
}

bool IsValidMcn(std::string_view mcn) {
    if (mcn.size() != 13) return false;
    for (char c : mcn)
        if (!IsDigit(c)) return false;
    return true;
}

bool IsValidIsrc(std::string_view isrc) {
    if (isrc.size() != 12) return false;
    for (std::size_t i = 0; i < 12; ++i) {
        const char c = isrc[i];
        // Positions 0-1 must be capital letters, 2-4 capital letters or digits, 5-11 digits; lower
        // case is refused.
        const bool ok = i < 2 ? IsUpper(c) : (i < 5 ? (IsUpper(c) || IsDigit(c)) : IsDigit(c));
        if (!ok) return false;
    }
    return true;
}

PwBlock InterleavePQ(bool pFlag, const QFrame& q) {
    PwBlock pw;
    const std::uint8_t p = pFlag ? 0x80 : 0;
    for (std::size_t i = 0; i < 12; ++i) {
        const auto& spread = kQSpread[q[i]];
        // Q byte i fills P-W bytes i*8 to i*8+7, one bit each in bit 6, most significant first;
        // bit 7 carries the same P value in all 96 bytes.
        for (std::size_t bit = 0; bit < 8; ++bit) pw[i * 8 + bit] = static_cast<std::uint8_t>(p | spread[bit]);
    }
    return pw;
}

QFrame ExtractQ(const std::uint8_t* pw96) {
    QFrame q{};
    for (std::size_t i = 0; i < kSubchannelSize; ++i)
        if (pw96[i] & 0x40) q[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return q;
}

bool ExtractP(const std::uint8_t* pw96) {
    std::size_t ones = 0;
    for (std::size_t i = 0; i < kSubchannelSize; ++i) ones += (pw96[i] >> 7) & 1;
    // A tie of 48 set bits counts as true.
    return ones >= kSubchannelSize / 2;
}

}  // namespace vantrel::cdformat::subcode
