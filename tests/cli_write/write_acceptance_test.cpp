// Layouts written to virtual discs by real `vantrel-cli write` processes and judged from the
// outside: each is either refused before anything is written (the disc file unchanged, a
// message saying why), or its BIN/CUE export reads in cd-info with the right track kinds,
// every data sector passes a header, EDC and ECC check at its own LBA (written here from
// ECMA-130, not with the project's sector encoder), and every audio track equals its source.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cd_info.h"
#include "tests/support/file_bytes.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_shell.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

using test_files::ReadBytes;
using test_files::WriteBytes;
using test_process::ShellQuote;
using test_process::ShellRun;

constexpr size_t kRaw = 2352;

// --- ECMA-130 sector checks, written from the standard ---------------------------------

// EDC: CRC-32 of polynomial x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1 (0x8001801B), bits
// taken least significant first, no start value, stored least significant byte first.
uint32_t Edc(const uint8_t* data, size_t length) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i;
            for (int b = 0; b < 8; ++b) r = (r >> 1) ^ ((r & 1) ? 0xD8018001u : 0);  // 0x8001801B reflected
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
    return crc;
}

uint32_t StoredLe32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// GF(2^8) of x^8 + x^4 + x^3 + x^2 + 1, alpha = x.
struct Galois {
    std::array<uint8_t, 512> exp{};
    std::array<int, 256> log{};
    Galois() {
        int v = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = exp[i + 255] = static_cast<uint8_t>(v);
            log[v] = i;
            v <<= 1;
            if (v & 0x100) v ^= 0x11D;
        }
    }
    uint8_t MulAlphaPower(uint8_t value, int power) const {
        return value == 0 ? 0 : exp[static_cast<size_t>((log[value] + power) % 255)];
    }
};

// True when the P (RS(26,24)) and Q (RS(45,43)) parity of the sector check: bytes 12-2351 as
// 1170 words of two planes, each vector's two syndromes (sum, and sum weighted by alpha to
// the power of the distance from its end) zero. With zero_header the header counts as zeros
// (Mode 2 Form 1).
bool EccChecks(const uint8_t* sector, bool zero_header) {
    static const Galois gf;
    std::vector<uint8_t> b(sector + 12, sector + kRaw);
    if (zero_header) std::fill(b.begin(), b.begin() + 4, 0);
    for (int plane = 0; plane < 2; ++plane) {
        const auto word = [&](size_t w) { return b[2 * w + static_cast<size_t>(plane)]; };
        for (size_t column = 0; column < 43; ++column) {  // P: 86 vectors of 26
            uint8_t s0 = 0, s1 = 0;
            for (size_t k = 0; k < 26; ++k) {
                s0 ^= word(43 * k + column);
                s1 ^= gf.MulAlphaPower(word(43 * k + column), static_cast<int>(25 - k));
            }
            if (s0 != 0 || s1 != 0) return false;
        }
        for (size_t diagonal = 0; diagonal < 26; ++diagonal) {  // Q: 52 vectors of 45
            uint8_t s0 = 0, s1 = 0;
            for (size_t k = 0; k < 45; ++k) {
                const size_t w = k < 43 ? (44 * k + 43 * diagonal) % 1118 : 1118 + (k - 43) * 26 + diagonal;
                s0 ^= word(w);
                s1 ^= gf.MulAlphaPower(word(w), static_cast<int>(44 - k));
            }
            if (s0 != 0 || s1 != 0) return false;
        }
    }
    return true;
}

uint8_t Bcd(int v) { return static_cast<uint8_t>(v / 10 * 16 + v % 10); }

// What kind of data sector a track holds, as its cue line says.
enum class Kind { kMode1, kMode2Formless, kXa };

// Empty when the data sector at `lba` is sound: sync, header MSF = LBA + 150 in BCD, mode,
// EDC and ECC of its kind (XA: of the form its subheader names; a Form 2 EDC of 0 means none).
std::string CheckDataSector(const uint8_t* s, int32_t lba, Kind kind) {
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    if (!std::equal(sync, sync + 12, s)) return "no sync";
    const int f = lba + 150;
    if (s[12] != Bcd(f / 4500) || s[13] != Bcd(f / 75 % 60) || s[14] != Bcd(f % 75)) return "header address";
    if (s[15] != (kind == Kind::kMode1 ? 1 : 2)) return "mode byte " + std::to_string(s[15]);
    switch (kind) {
    case Kind::kMode1:
        if (StoredLe32(s + 2064) != Edc(s, 2064)) return "Mode 1 EDC";
        if (!std::all_of(s + 2068, s + 2076, [](uint8_t v) { return v == 0; })) return "Mode 1 zero bytes";
        if (!EccChecks(s, false)) return "Mode 1 ECC";
        return {};
    case Kind::kMode2Formless: return {};
    case Kind::kXa:
        if (!std::equal(s + 16, s + 20, s + 20)) return "subheader copies differ";
        if (s[18] & 0x20) {
            const uint32_t edc = StoredLe32(s + 2348);
            if (edc != 0 && edc != Edc(s + 16, 2332)) return "Form 2 EDC";
            return {};
        }
        if (StoredLe32(s + 2072) != Edc(s + 16, 2056)) return "Form 1 EDC";
        if (!EccChecks(s, true)) return "Form 1 ECC";
        return {};
    }
    return {};
}

// Raw sectors made here for the LBAs they will be written at: Mode 1, formless Mode 2, or XA
// Form 1 sectors with their EDC and ECC (the parity solved from the two syndromes).
void PutEcc(uint8_t* sector, bool zero_header) {
    static const Galois gf;
    std::vector<uint8_t> b(sector + 12, sector + kRaw);
    const std::array<uint8_t, 4> header{b[0], b[1], b[2], b[3]};
    if (zero_header) std::fill(b.begin(), b.begin() + 4, 0);
    // a + b = S0 and alpha*a + b = S1 give the parity a (weight alpha) and b (weight 1).
    const auto solve = [&](uint8_t s0, uint8_t s1, uint8_t& a, uint8_t& last) {
        const uint8_t sum = s0 ^ s1;
        const int inverse_of_alpha_plus_one = 255 - gf.log[3];
        a = gf.MulAlphaPower(sum, inverse_of_alpha_plus_one);
        last = s0 ^ a;
    };
    for (int plane = 0; plane < 2; ++plane) {
        const auto at = [&](size_t w) -> uint8_t& { return b[2 * w + static_cast<size_t>(plane)]; };
        for (size_t column = 0; column < 43; ++column) {
            uint8_t s0 = 0, s1 = 0;
            for (size_t k = 0; k < 24; ++k) {
                s0 ^= at(43 * k + column);
                s1 ^= gf.MulAlphaPower(at(43 * k + column), static_cast<int>(25 - k));
            }
            solve(s0, s1, at(43 * 24 + column), at(43 * 25 + column));
        }
        for (size_t diagonal = 0; diagonal < 26; ++diagonal) {
            uint8_t s0 = 0, s1 = 0;
            for (size_t k = 0; k < 43; ++k) {
                const size_t w = (44 * k + 43 * diagonal) % 1118;
                s0 ^= at(w);
                s1 ^= gf.MulAlphaPower(at(w), static_cast<int>(44 - k));
            }
            solve(s0, s1, at(1118 + diagonal), at(1118 + 26 + diagonal));
        }
    }
    std::copy(header.begin(), header.end(), b.begin());
    std::copy(b.begin(), b.end(), sector + 12);
}

std::vector<uint8_t> RawSectors(int32_t first_lba, int32_t count, Kind kind) {
    std::vector<uint8_t> out(kRaw * static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* s = &out[kRaw * static_cast<size_t>(i)];
        std::fill(s + 1, s + 11, 0xFF);
        const int f = first_lba + i + 150;
        s[12] = Bcd(f / 4500), s[13] = Bcd(f / 75 % 60), s[14] = Bcd(f % 75);
        s[15] = kind == Kind::kMode1 ? 1 : 2;
        const size_t user = kind == Kind::kMode1 ? 16 : kind == Kind::kXa ? 24 : 16;
        const size_t user_size = kind == Kind::kMode2Formless ? 2336 : 2048;
        for (size_t k = 0; k < user_size; ++k) s[user + k] = static_cast<uint8_t>(k * 13 + static_cast<size_t>(i) * 7);
        if (kind == Kind::kMode1) {
            const uint32_t edc = Edc(s, 2064);
            for (int k = 0; k < 4; ++k) s[2064 + k] = static_cast<uint8_t>(edc >> (8 * k));
            PutEcc(s, false);
        } else if (kind == Kind::kXa) {
            s[16] = s[20] = 0, s[17] = s[21] = 0, s[18] = s[22] = 0x08, s[19] = s[23] = 0;  // data, Form 1
            const uint32_t edc = Edc(s + 16, 2056);
            for (int k = 0; k < 4; ++k) s[2072 + k] = static_cast<uint8_t>(edc >> (8 * k));
            PutEcc(s, true);
        }
    }
    return out;
}

TEST(Ecma130Checker, KnowsASoundSectorFromAFaultyOne) {
    for (const Kind kind : {Kind::kMode1, Kind::kXa}) {
        auto sectors = RawSectors(1000, 2, kind);
        EXPECT_EQ(CheckDataSector(sectors.data(), 1000, kind), "");
        EXPECT_EQ(CheckDataSector(sectors.data() + kRaw, 1001, kind), "");
        EXPECT_EQ(CheckDataSector(sectors.data(), 1001, kind), "header address");
        sectors[kRaw + 2200] ^= 1;  // a parity byte
        EXPECT_NE(CheckDataSector(sectors.data() + kRaw, 1001, kind), "");
        sectors[700] ^= 0x40;  // a data byte: EDC first
        EXPECT_NE(CheckDataSector(sectors.data(), 1000, kind), "");
    }
}

// A small ISO 9660 volume of one file for a session whose first sector is `base`: its
// addresses count from the start of the disc, as a later session's must (written here from
// ECMA-119, so that the volume does not come from the program under test). 300 sectors.
std::vector<uint8_t> SessionVolume(uint32_t base, const std::string& name, const std::string& text) {
    std::vector<uint8_t> v(2048 * 300, 0);
    const auto both32 = [&](size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i)), v[at + 7 - i] = static_cast<uint8_t>(x >> (8 * i));
    };
    const auto both16 = [&](size_t at, uint16_t x) {
        v[at] = v[at + 3] = static_cast<uint8_t>(x & 0xFF), v[at + 1] = v[at + 2] = static_cast<uint8_t>(x >> 8);
    };
    const auto text_at = [&](size_t at, size_t size, const std::string& t) {
        for (size_t i = 0; i < size; ++i) v[at + i] = i < t.size() ? static_cast<uint8_t>(t[i]) : ' ';
    };
    // A directory record at `at`: extent, size, flags, name; returns its length.
    const auto record = [&](size_t at, uint32_t extent, uint32_t size, uint8_t flags, const std::string& id) {
        const size_t length = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
        v[at] = static_cast<uint8_t>(length);
        both32(at + 2, extent);
        both32(at + 10, size);
        v[at + 18] = 126, v[at + 19] = 1, v[at + 20] = 1;  // 2026-01-01
        v[at + 25] = flags;
        both16(at + 28, 1);
        v[at + 32] = static_cast<uint8_t>(id.size());
        std::copy(id.begin(), id.end(), v.begin() + static_cast<std::ptrdiff_t>(at + 33));
        return length;
    };
    const size_t pvd = 16 * 2048;
    v[pvd] = 1;
    text_at(pvd + 1, 5, "CD001");
    v[pvd + 6] = 1;
    text_at(pvd + 8, 32, "");
    text_at(pvd + 40, 32, "SECOND");
    both32(pvd + 80, 300);
    both16(pvd + 120, 1);
    both16(pvd + 124, 1);
    both16(pvd + 128, 2048);
    both32(pvd + 132, 10);
    for (int i = 0; i < 4; ++i) v[pvd + 140 + i] = static_cast<uint8_t>((base + 18) >> (8 * i));
    for (int i = 0; i < 4; ++i) v[pvd + 151 - i] = static_cast<uint8_t>((base + 19) >> (8 * i));
    record(pvd + 156, base + 20, 2048, 2, std::string(1, '\0'));
    text_at(pvd + 190, 623, "");
    for (size_t d = 813; d < 881; d += 17) text_at(pvd + d, 16, "0000000000000000"), v[pvd + d + 16] = 0;
    v[pvd + 881] = 1;
    v[17 * 2048] = 255;
    text_at(17 * 2048 + 1, 5, "CD001");
    v[17 * 2048 + 6] = 1;
    for (const size_t table : {size_t{18}, size_t{19}}) {
        const size_t at = table * 2048;
        v[at] = 1;
        for (int i = 0; i < 4; ++i)
            v[at + 2 + (table == 18 ? i : 3 - i)] = static_cast<uint8_t>((base + 20) >> (8 * i));
        v[at + (table == 18 ? 6 : 7)] = 1;
    }
    size_t at = 20 * 2048;
    at += record(at, base + 20, 2048, 2, std::string(1, '\0'));
    at += record(at, base + 20, 2048, 2, std::string(1, '\1'));
    record(at, base + 21, static_cast<uint32_t>(text.size()), 0, name + ";1");
    std::copy(text.begin(), text.end(), v.begin() + 21 * 2048);
    return v;
}

// --- the written discs ----------------------------------------------------------------

// The cue sheet of an export as its lines say: each track's number, cue mode and session,
// and where its index 1 lies in the BIN.
struct CueTrack {
    int number = 0;
    std::string mode;
    int session = 1;
    int64_t index1 = 0;  // sectors into the BIN
};

std::vector<CueTrack> ReadCue(const fs::path& cue) {
    std::ifstream in(cue);
    std::vector<CueTrack> tracks;
    std::string line;
    int session = 1;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "REM") {
            std::string what;
            words >> what;
            if (what == "SESSION") words >> session;
        } else if (first == "TRACK") {
            CueTrack t;
            words >> t.number >> t.mode;
            t.session = session;
            tracks.push_back(t);
        } else if (first == "INDEX" && !tracks.empty()) {
            int number = 0;
            std::string msf;
            words >> number >> msf;
            if (number == 1)
                tracks.back().index1 = (std::stoll(msf.substr(0, 2)) * 60 + std::stoll(msf.substr(3, 2))) * 75 +
                                       std::stoll(msf.substr(6, 2));
        }
    }
    return tracks;
}

class WriteAcceptance : public ::testing::Test {
protected:
    static ShellRun Cli(const std::string& args) {
        return test_process::RunCli(VANTREL_CLI, args);
    }
    // A blank disc of the type in the recorder.
    void NewDisc(const std::string& type) {
        fs::remove(disc_);
        ASSERT_EQ(Cli("vdisc create --type " + type + " " + ShellQuote(disc_)).exit_code, 0);
        std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << disc_.string() << "\"\n";
        ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
    }
    // The 16-bit stereo sample bytes of a WAVE file of `seconds` of a tone, written to `name`.
    std::vector<uint8_t> Wave(const std::string& name, int frames) {
        std::vector<uint8_t> pcm;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c) {
                const auto v = static_cast<uint16_t>((i * 37 + c * 11) & 0x7FFF);
                pcm.push_back(static_cast<uint8_t>(v & 0xFF));
                pcm.push_back(static_cast<uint8_t>(v >> 8));
            }
        const auto le = [](std::vector<uint8_t>& v, uint32_t x, int n) {
            for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
        };
        std::vector<uint8_t> f = {'R', 'I', 'F', 'F'};
        le(f, 36 + static_cast<uint32_t>(pcm.size()), 4);
        for (char c : std::string("WAVEfmt ")) f.push_back(static_cast<uint8_t>(c));
        le(f, 16, 4), le(f, 1, 2), le(f, 2, 2), le(f, 44100, 4), le(f, 44100 * 4, 4), le(f, 4, 2), le(f, 16, 2);
        for (char c : std::string("data")) f.push_back(static_cast<uint8_t>(c));
        le(f, static_cast<uint32_t>(pcm.size()), 4);
        f.insert(f.end(), pcm.begin(), pcm.end());
        WriteBytes(dir_ / name, f);
        pcm.resize((pcm.size() + kRaw - 1) / kRaw * kRaw, 0);
        return pcm;
    }

    const test_files::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
    const fs::path disc_ = dir_ / "disc.vdisc";
};

// Judges an export: cd-info reads it with the tracks' kinds (audio, data, XA for Mode 2), every data sector passes the
// checks at its own LBA (the BIN holds sector n at n * 2352), and each audio track's first
// sectors equal its source where one is given.
void JudgeExport(const fs::path& cue, const std::vector<std::string>& modes, const std::vector<int>& sessions,
                 const std::map<int, std::vector<uint8_t>>& audio_sources) {
    const auto tracks = ReadCue(cue);
    ASSERT_EQ(tracks.size(), modes.size()) << test_process::RunShell("cat " + ShellQuote(cue)).output;
    const auto bin = ReadBytes(fs::path(cue).replace_extension(".bin"));
    ASSERT_EQ(bin.size() % kRaw, 0u);
    const auto sectors = static_cast<int64_t>(bin.size() / kRaw);
    for (size_t i = 0; i < tracks.size(); ++i) {
        SCOPED_TRACE("track " + std::to_string(tracks[i].number));
        EXPECT_EQ(tracks[i].mode, modes[i]);
        EXPECT_EQ(tracks[i].session, sessions[i]);
        const int64_t end = i + 1 < tracks.size() && tracks[i + 1].session == tracks[i].session
                                ? tracks[i + 1].index1 - 150
                                : i + 1 < tracks.size() ? tracks[i + 1].index1 - 150 - 11250 : sectors;
        if (modes[i] == "AUDIO") {
            if (const auto source = audio_sources.find(tracks[i].number); source != audio_sources.end()) {
                const auto at = bin.begin() + tracks[i].index1 * static_cast<int64_t>(kRaw);
                ASSERT_LE(tracks[i].index1 * static_cast<int64_t>(kRaw) + static_cast<int64_t>(source->second.size()),
                          static_cast<int64_t>(bin.size()));
                EXPECT_TRUE(std::equal(source->second.begin(), source->second.end(), at)) << "audio differs from its source";
            }
            continue;
        }
        const Kind kind = modes[i] == "MODE1/2352" ? Kind::kMode1 : Kind::kXa;
        int failures = 0;
        for (int64_t lba = tracks[i].index1; lba < std::min(end, sectors) && failures < 3; ++lba) {
            const uint8_t* s = bin.data() + lba * static_cast<int64_t>(kRaw);
            // A Mode 2 track's sectors are XA when their subheader copies agree, formless else.
            const Kind sector_kind = kind == Kind::kXa && !std::equal(s + 16, s + 20, s + 20) ? Kind::kMode2Formless : kind;
            const std::string problem = CheckDataSector(s, static_cast<int32_t>(lba), sector_kind);
            if (!problem.empty()) {
                ++failures;
                ADD_FAILURE() << "LBA " << lba << ": " << problem;
            }
        }
    }
    if (!test_process::RequireTool("cd-info")) return;
    const auto listing = test_process::ListWithCdInfo(cue);
    ASSERT_EQ(listing.tracks.size(), modes.size() + 1) << listing.output;
    for (size_t i = 0; i < modes.size(); ++i)
        EXPECT_EQ(listing.tracks[i].type, modes[i] == "AUDIO" ? "audio" : modes[i] == "MODE1/2352" ? "data" : "XA")
            << listing.output;
}


// Every data mode the usage offers and the mixes of audio and data, Track-At-Once and
// Disc-At-Once, each written on a blank 74-minute disc and judged from its export.
TEST_F(WriteAcceptance, EveryModeAndMixReadsBackSound) {
    const auto audio = Wave("a.wav", 44100 * 4 + 99);  // 4 seconds and a part sector
    WriteBytes(dir_ / "m1.bin", std::vector<uint8_t>(2048 * 320, 0x31));
    // Formless Mode 2: no subheader, so its first bytes must not read as one.
    std::vector<uint8_t> formless(2336 * 320);
    for (size_t i = 0; i < formless.size(); ++i) formless[i] = static_cast<uint8_t>(i * 7 + i / 2336);
    WriteBytes(dir_ / "m3.bin", formless);
    WriteBytes(dir_ / "m5.bin", std::vector<uint8_t>(2048 * 320, 0x35));
    WriteBytes(dir_ / "m6.bin", std::vector<uint8_t>(2324 * 320, 0x36));
    std::vector<uint8_t> mix(2332 * 320, 0x37);  // subheader (4 bytes, Form 1 data) and user data
    for (size_t i = 0; i < 320; ++i) mix[i * 2332] = 0, mix[i * 2332 + 1] = 0, mix[i * 2332 + 2] = 0x08, mix[i * 2332 + 3] = 0;
    WriteBytes(dir_ / "m7.bin", mix);
    // Raw tracks alone on the disc begin at LBA 0: their sectors are made for LBAs 0 on.
    WriteBytes(dir_ / "m2.bin", RawSectors(0, 320, Kind::kMode1));
    WriteBytes(dir_ / "m4.bin", RawSectors(0, 320, Kind::kMode2Formless));
    WriteBytes(dir_ / "m8.bin", RawSectors(0, 320, Kind::kXa));
    const std::string wav = ShellQuote(dir_ / "a.wav");
    const auto data = [&](int mode) {
        return "data:" + ShellQuote(dir_ / ("m" + std::to_string(mode) + ".bin")) + "@mode=" + std::to_string(mode);
    };
    struct Case {
        std::string tracks;
        std::vector<std::string> modes;
        std::map<int, std::vector<uint8_t>> audio;
    };
    const Case cases[] = {
        {"blank:300", {"AUDIO"}, {}},
        {data(1), {"MODE1/2352"}, {}},
        {data(2), {"MODE1/2352"}, {}},
        {data(3), {"MODE2/2352"}, {}},
        {data(4), {"MODE2/2352"}, {}},
        {data(5), {"MODE2/2352"}, {}},
        {data(6), {"MODE2/2352"}, {}},
        {data(7), {"MODE2/2352"}, {}},
        {data(8), {"MODE2/2352"}, {}},
        {wav + " " + data(1), {"AUDIO", "MODE1/2352"}, {{1, audio}}},
        {wav + " " + data(5), {"AUDIO", "MODE2/2352"}, {{1, audio}}},
        {data(1) + " " + wav, {"MODE1/2352", "AUDIO"}, {{2, audio}}},
        {data(6) + " " + wav + " " + wav, {"MODE2/2352", "AUDIO", "AUDIO"}, {{2, audio}, {3, audio}}},
    };
    for (const char* method : {"--tao", "--dao"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(method) + " " + c.tracks);
            NewDisc("cdr74");
            const ShellRun run = Cli(std::string("write --recorder vcd0 --yes --finalize close-disc ") + method + " " + c.tracks);
            ASSERT_EQ(run.exit_code, 0) << run.output;
            const auto cue = dir_ / "out.cue";
            const ShellRun exported = Cli("vdisc export " + ShellQuote(disc_) + " --cue " + ShellQuote(cue));
            ASSERT_EQ(exported.exit_code, 0) << exported.output;
            JudgeExport(cue, c.modes, std::vector<int>(c.modes.size(), 1), c.audio);
        }
    }
}

// Layouts refused before anything is written: the disc file stays as it was, and the
// message says why.
TEST_F(WriteAcceptance, RefusedLayoutsLeaveTheDiscUntouched) {
    Wave("a.wav", 44100 * 4);
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += " blank:300";
    struct Case {
        const char* disc;
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"cdr74", "--tao data:" + ShellQuote(dir_ / "a.wav") + "@mode=9", "@mode= takes a track type 0-8"},
        {"cdr74", "--tao data:" + ShellQuote(dir_ / "missing.iso"), "cannot be used as a track: No such file or directory"},
        {"cdr74", "--tao" + hundred, "A maximum of 99 tracks are allowed on a CD."},
        {"cdr74", "--dao" + hundred, "A maximum of 99 tracks are allowed on a CD."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        NewDisc(c.disc);
        const auto before = ReadBytes(disc_);
        const ShellRun run = Cli("write --recorder vcd0 --yes " + c.args);
        EXPECT_NE(run.exit_code, 0) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_TRUE(ReadBytes(disc_) == before) << "the disc file changed";
    }
}

// The capacity edges of 74- and 80-minute discs in both modes: a layout whose lead-out starts
// at the capacity is taken, the review stating what was counted (the write is declined there,
// so that 700 MB need not be written); one sector more is refused with what it would need.
// Neither touches the disc file.
TEST_F(WriteAcceptance, CapacityEdgesOfBothDiscSizesInBothModes) {
    struct Case {
        const char* disc;
        const char* method;
        int32_t first;  // 0: one track only
        int32_t last;   // the last track's sectors when the lead-out starts at the capacity
        const char* capacity;
    };
    const Case cases[] = {
        {"cdr74", "--tao", 0, 333000, "74:00:00"},   {"cdr74", "--dao", 0, 333000, "74:00:00"},
        {"cdr74", "--tao", 300, 332550, "74:00:00"}, {"cdr74", "--dao", 300, 332700, "74:00:00"},
        {"cdr80", "--tao", 0, 360000, "80:00:00"},   {"cdr80", "--dao", 0, 360000, "80:00:00"},
        {"cdr80", "--tao", 300, 359550, "80:00:00"}, {"cdr80", "--dao", 300, 359700, "80:00:00"},
    };
    for (const auto& c : cases) {
        for (const int over : {0, 1}) {
            const std::string tracks = (c.first > 0 ? " blank:" + std::to_string(c.first) : std::string()) + " blank:" +
                                       std::to_string(c.last + over);
            SCOPED_TRACE(std::string(c.disc) + " " + c.method + tracks);
            NewDisc(c.disc);
            const auto before = ReadBytes(disc_);
            const ShellRun run = Cli(std::string("write --recorder vcd0 ") + c.method + tracks);
            EXPECT_NE(run.exit_code, 0) << run.output;
            if (over == 0) {
                EXPECT_NE(run.output.find(std::string("Space needed:        ") + c.capacity + " of " + c.capacity +
                                          " (tracks, gaps and pregaps up to the lead-out)"),
                          std::string::npos)
                    << run.output;
                EXPECT_NE(run.output.find("not started: confirm with --yes"), std::string::npos) << run.output;
            } else {
                EXPECT_NE(run.output.find("Not enough space on the disc for the new source!"), std::string::npos)
                    << run.output;
                EXPECT_NE(run.output.find(std::string("but the disc has room for ") + c.capacity), std::string::npos)
                    << run.output;
            }
            EXPECT_TRUE(ReadBytes(disc_) == before) << "the disc file changed";
        }
    }
}

// Sessions: a CD-Extra (audio Disc-At-Once, left open, then a data session) and two data
// sessions; 99 short tracks. The whole-disc export keeps every sector at its own LBA, so the
// second session's file system is read by isoinfo from the sector where it starts.
TEST_F(WriteAcceptance, SessionsAndNinetyNineTracks) {
    const auto audio = Wave("a.wav", 44100 * 4);
    fs::create_directories(dir_ / "one");
    std::ofstream(dir_ / "one" / "first.txt") << "the first session\n";
    ASSERT_EQ(Cli("iso -o " + ShellQuote(dir_ / "one.iso") + " -V ONE " + ShellQuote(dir_ / "one")).exit_code, 0);
    // The second session starts after the first one's 300 sectors, its 6,750-sector lead-out, the
    // next lead-in of 4,500 and the 150-sector pregap of its track.
    WriteBytes(dir_ / "two.iso", SessionVolume(300 + 6750 + 4500 + 150, "SECOND.TXT", "the second session\n"));
    struct Case {
        std::string first;
        std::string second;
        std::vector<std::string> modes;
        std::map<int, std::vector<uint8_t>> audio;
    };
    const Case cases[] = {
        {"--dao " + ShellQuote(dir_ / "a.wav"), "--tao data:" + ShellQuote(dir_ / "two.iso"), {"AUDIO", "MODE1/2352"}, {{1, audio}}},
        {"--dao data:" + ShellQuote(dir_ / "one.iso"), "--tao data:" + ShellQuote(dir_ / "two.iso"), {"MODE1/2352", "MODE1/2352"}, {}},
        {"--tao --finalize close-session data:" + ShellQuote(dir_ / "one.iso"), "--tao data:" + ShellQuote(dir_ / "two.iso"),
         {"MODE1/2352", "MODE1/2352"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " then " + c.second);
        NewDisc("cdr74");
        // Disc-At-Once leaves the disc open for another session with leave-open; Track-At-Once
        // would keep adding tracks to the same session, so it closes the session.
        const ShellRun first = Cli("write --recorder vcd0 --yes " +
                                   std::string(c.first.find("--finalize") == std::string::npos ? "--finalize leave-open " : "") +
                                   c.first);
        ASSERT_EQ(first.exit_code, 0) << first.output;
        const ShellRun second = Cli("write --recorder vcd0 --yes --finalize close-disc " + c.second);
        ASSERT_EQ(second.exit_code, 0) << second.output;
        const auto cue = dir_ / "out.cue";
        ASSERT_EQ(Cli("vdisc export " + ShellQuote(disc_) + " --cue " + ShellQuote(cue)).exit_code, 0);
        JudgeExport(cue, c.modes, {1, 2}, c.audio);
        const auto tracks = ReadCue(cue);
        ASSERT_EQ(tracks.size(), 2u);
        if (!test_process::RequireTool("isoinfo")) return;
        // The user data of every sector at its own place (2048 bytes each; Mode 1 sectors only).
        const auto bin = ReadBytes(dir_ / "out.bin");
        std::vector<uint8_t> cooked(bin.size() / kRaw * 2048, 0);
        for (size_t lba = 0; lba < bin.size() / kRaw; ++lba)
            if (bin[lba * kRaw + 15] == 1)
                std::copy_n(bin.begin() + static_cast<std::ptrdiff_t>(lba * kRaw + 16), 2048,
                            cooked.begin() + static_cast<std::ptrdiff_t>(lba * 2048));
        WriteBytes(dir_ / "cooked.iso", cooked);
        const ShellRun list = test_process::RunShellMerged("isoinfo -f -i " + ShellQuote(dir_ / "cooked.iso") + " -T " +
                                                           std::to_string(tracks[1].index1));
        EXPECT_NE(list.output.find("SECOND.TXT"), std::string::npos) << list.output;
    }
    for (const char* method : {"--tao", "--dao"}) {
        SCOPED_TRACE(method);
        NewDisc("cdr74");
        std::string tracks;
        for (int i = 0; i < 99; ++i) tracks += " blank:300";
        const ShellRun run = Cli(std::string("write --recorder vcd0 --yes --finalize close-disc ") + method + tracks);
        ASSERT_EQ(run.exit_code, 0) << run.output;
        const auto cue = dir_ / "out.cue";
        ASSERT_EQ(Cli("vdisc export " + ShellQuote(disc_) + " --cue " + ShellQuote(cue)).exit_code, 0);
        JudgeExport(cue, std::vector<std::string>(99, "AUDIO"), std::vector<int>(99, 1), {});
    }
}

}  // namespace
}  // namespace vantrel::testing
