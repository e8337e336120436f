// A second, deliberately plain CD-ROM sector encoder and checker, written straight from the
// ECMA-130 definitions (bit-serial CRC from the polynomial product, shift-and-add GF(2^8)
// arithmetic, codeword indices from the published formulas). It shares nothing with the
// production encoder and is slow; tests use it to recompute sync, header, EDC and ECC.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace ecma130 {

// (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1), as a bit mask of coefficients x^0..x^32.
inline std::uint64_t EdcPolynomialProduct() {
    const std::uint64_t a = (1ull << 16) | (1ull << 15) | (1ull << 2) | 1ull;
    const std::uint64_t b = (1ull << 16) | (1ull << 2) | (1ull << 1) | 1ull;
    std::uint64_t product = 0;
    for (int i = 0; i <= 16; ++i)
        if (a & (1ull << i)) product ^= b << i;
    return product;
}

// Bit-serial EDC: each byte least significant bit first, register shifted towards x^0.
inline std::uint32_t Edc(const std::uint8_t* data, std::size_t length) {
    const std::uint64_t poly = EdcPolynomialProduct();
    std::uint32_t reflected = 0;  // coefficients x^31..x^0 mirrored, x^32 implicit
    for (int i = 0; i < 32; ++i)
        if (poly & (1ull << i)) reflected |= 1u << (31 - i);
    std::uint32_t reg = 0;
    for (std::size_t n = 0; n < length; ++n) {
        for (int bit = 0; bit < 8; ++bit) {
            const std::uint32_t in = (data[n] >> bit) & 1u;
            const std::uint32_t out = (reg ^ in) & 1u;
            reg >>= 1;
            if (out) reg ^= reflected;
        }
    }
    return reg;
}

inline std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
    unsigned result = 0;
    unsigned x = a;
    for (int i = 0; i < 8; ++i) {
        if (b & (1u << i)) result ^= x;
        x <<= 1;
        if (x & 0x100u) x ^= 0x11Du;  // x^8 + x^4 + x^3 + x^2 + 1
    }
    return static_cast<std::uint8_t>(result);
}

inline std::uint8_t GfPow(std::uint8_t base, int exponent) {
    std::uint8_t r = 1;
    for (int i = 0; i < exponent; ++i) r = GfMul(r, base);
    return r;
}

inline std::uint8_t GfInverse(std::uint8_t a) {
    for (unsigned c = 1; c < 256; ++c)
        if (GfMul(a, static_cast<std::uint8_t>(c)) == 1) return static_cast<std::uint8_t>(c);
    return 0;
}

// For a codeword of n symbols whose last two are parity, with check rows [1 ... 1] and
// [a^(n-1) ... a 1], fills the two parity symbols from the data symbols.
inline void SolveParity(std::uint8_t* v, int n) {
    const std::uint8_t alpha = 2;
    std::uint8_t s0 = 0, s1 = 0;
    for (int i = 0; i < n - 2; ++i) {
        s0 ^= v[i];
        s1 ^= GfMul(GfPow(alpha, n - 1 - i), v[i]);
    }
    // p + q = s0 ; a p + q = s1
    const std::uint8_t p = GfMul(static_cast<std::uint8_t>(s0 ^ s1), GfInverse(alpha ^ 1));
    v[n - 2] = p;
    v[n - 1] = static_cast<std::uint8_t>(s0 ^ p);
}

// Symbol of plane (0 = byte 12+2n, 1 = byte 13+2n) of word n.
inline std::uint8_t& Symbol(std::uint8_t* sector, int word, int plane) { return sector[12 + 2 * word + plane]; }

inline void ParityPQ(std::uint8_t* sector) {
    for (int plane = 0; plane < 2; ++plane) {
        for (int np = 0; np < 43; ++np) {
            std::uint8_t v[26];
            for (int mp = 0; mp < 24; ++mp) v[mp] = Symbol(sector, 43 * mp + np, plane);
            SolveParity(v, 26);
            Symbol(sector, 43 * 24 + np, plane) = v[24];
            Symbol(sector, 43 * 25 + np, plane) = v[25];
        }
        for (int nq = 0; nq < 26; ++nq) {
            std::uint8_t v[45];
            for (int mq = 0; mq < 43; ++mq) v[mq] = Symbol(sector, (44 * mq + 43 * nq) % 1118, plane);
            SolveParity(v, 45);
            Symbol(sector, 43 * 26 + nq, plane) = v[43];
            Symbol(sector, 44 * 26 + nq, plane) = v[44];
        }
    }
}

// Both check equations of every P and Q codeword of a sector hold.
inline bool SyndromesZero(const std::uint8_t* sectorIn) {
    std::uint8_t sector[2352];
    std::memcpy(sector, sectorIn, sizeof sector);
    for (int plane = 0; plane < 2; ++plane) {
        for (int np = 0; np < 43; ++np) {
            std::uint8_t s0 = 0, s1 = 0;
            for (int mp = 0; mp < 26; ++mp) {
                const std::uint8_t v = Symbol(sector, 43 * mp + np, plane);
                s0 ^= v;
                s1 ^= GfMul(GfPow(2, 25 - mp), v);
            }
            if (s0 || s1) return false;
        }
        for (int nq = 0; nq < 26; ++nq) {
            std::uint8_t s0 = 0, s1 = 0;
            for (int mq = 0; mq < 45; ++mq) {
                const int word = mq < 43 ? (44 * mq + 43 * nq) % 1118 : (mq == 43 ? 1118 : 1144) + nq;
                const std::uint8_t v = Symbol(sector, word, plane);
                s0 ^= v;
                s1 ^= GfMul(GfPow(2, 44 - mq), v);
            }
            if (s0 || s1) return false;
        }
    }
    return true;
}

inline std::uint8_t ToBcd(int v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); }

inline void SyncAndHeader(std::uint8_t* s, std::int32_t lba, std::uint8_t mode) {
    static const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(s, sync, 12);
    long absolute = lba + 150L;
    if (absolute < 0) absolute += 450000;
    s[12] = ToBcd(static_cast<int>(absolute / (60 * 75)));
    s[13] = ToBcd(static_cast<int>(absolute / 75 % 60));
    s[14] = ToBcd(static_cast<int>(absolute % 75));
    s[15] = mode;
}

inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Mode 1: user data 2048 bytes.
inline void EncodeMode1(std::uint8_t* out, const std::uint8_t* user, std::int32_t lba) {
    std::memset(out, 0, 2352);
    SyncAndHeader(out, lba, 1);
    std::memcpy(out + 16, user, 2048);
    PutLe32(out + 2064, Edc(out, 2064));
    ParityPQ(out);
}

// XA: sub8 is the 8-byte subheader; data is 2048 (Form 1) or 2324 (Form 2) bytes.
inline void EncodeXa(std::uint8_t* out, const std::uint8_t* sub8, const std::uint8_t* data, std::int32_t lba) {
    std::memset(out, 0, 2352);
    SyncAndHeader(out, lba, 2);
    std::memcpy(out + 16, sub8, 8);
    const bool form2 = (sub8[2] & 0x20) != 0;
    if (form2) {
        std::memcpy(out + 24, data, 2324);
        PutLe32(out + 2348, Edc(out + 16, 2332));
    } else {
        std::memcpy(out + 24, data, 2048);
        PutLe32(out + 2072, Edc(out + 16, 2056));
        std::uint8_t header[4];
        std::memcpy(header, out + 12, 4);
        std::memset(out + 12, 0, 4);
        ParityPQ(out);
        std::memcpy(out + 12, header, 4);
    }
}

// 15-bit register, x^15 + x + 1, preset to 1; output is the register's low bit.
inline std::array<std::uint8_t, 2340> Scrambler() {
    std::array<std::uint8_t, 2340> seq{};
    std::uint16_t reg = 0x0001;
    for (std::size_t n = 0; n < seq.size() * 8; ++n) {
        const unsigned bit = reg & 1u;
        seq[n / 8] = static_cast<std::uint8_t>(seq[n / 8] | (bit << (n % 8)));
        const unsigned x0 = reg & 1u, x1 = (reg >> 1) & 1u;
        reg = static_cast<std::uint16_t>((reg >> 1) | ((x0 ^ x1) << 14));
    }
    return seq;
}

}  // namespace ecma130
