// Fixtures for the virtual MMC drives: scratch folders, pressed discs built sector by sector
// with known contents, a unit talking to one virtual drive, and a raw command helper that
// returns status, sense and reply bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devices/scsi_unit.h"
#include "cdformat/sector_encoder.h"
#include "emu/disc/virtual_disc.h"
#include "emu/mmc/mmc_media.h"
#include "tests/emu_mmc/direct_transport.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::testing {

namespace fs = std::filesystem;

using test_files::ScratchDir;

// The 2048 user bytes of the data sector at an LBA: recognisable and different everywhere.
inline std::vector<std::uint8_t> UserPattern(std::int32_t lba, std::size_t size = 2048) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((lba * 7 + static_cast<std::int64_t>(i) * 13 + (i >> 8)) & 0xFF);
    return out;
}
// 2352 bytes of audio at an LBA.
inline std::vector<std::uint8_t> AudioPattern(std::int32_t lba) { return UserPattern(lba + 100000, 2352); }

// One track of a pressed disc to build.
struct PressedTrack {
    int session = 1;
    emu::TrackMode mode = emu::TrackMode::kMode1;
    bool xa = false;
    std::int32_t start = 0;
    std::int32_t length = 300;
    std::int32_t pregap = 0;
    std::uint8_t flags = 0;  // pre-emphasis, copy, four-channel bits for audio
};

struct PressedSession {
    std::uint8_t format = emu::session_format::kCdDaOrCdRom;
    std::int32_t lead_out = 0;
};

// Writes a pressed disc: Mode 1 sectors carry UserPattern, XA sectors are Form 1 with
// UserPattern, audio sectors AudioPattern. Sessions must be given in order.
inline void MakePressedDisc(const fs::path& file, const std::vector<PressedSession>& sessions,
                            const std::vector<PressedTrack>& tracks) {
    emu::DiscStatus status;
    auto disc = emu::VirtualDisc::CreatePressed(file, sessions.back().lead_out, status);
    ASSERT_TRUE(disc) << status.message;
    std::vector<emu::SessionInfo> infos;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        emu::SessionInfo s;
        s.number = static_cast<std::uint8_t>(i + 1);
        s.format = sessions[i].format;
        s.closed = true;
        s.leadOutStart = sessions[i].lead_out;
        // Lead-in 4500 sectors before the pregap; a first lead-out of 6750 sectors, later ones 2250.
        s.leadInStart = i == 0 ? -4650 : sessions[i - 1].lead_out + (i == 1 ? 6750 : 2250);
        infos.push_back(s);
    }
    std::vector<emu::TrackInfo> track_infos;
    int number = 1;
    for (const auto& t : tracks) {
        emu::TrackInfo info;
        info.number = static_cast<std::uint8_t>(number++);
        info.session = static_cast<std::uint8_t>(t.session);
        info.mode = t.mode;
        info.xa = t.xa;
        info.control = static_cast<std::uint8_t>((t.mode == emu::TrackMode::kAudio ? 0 : emu::control::kData) | t.flags);
        info.start = t.start;
        info.pregapStart = t.start - t.pregap;
        info.length = t.length;
        track_infos.push_back(info);
    }
    const emu::DiscStatus layout = disc->SetLayout(infos, track_infos, emu::DiscState::kClosed);
    ASSERT_TRUE(layout.ok()) << layout.message;
    cdformat::CSectorEncoder encoder;
    for (const auto& t : track_infos) {
        for (std::int32_t lba = t.pregapStart; lba < t.End(); ++lba) {
            std::vector<std::uint8_t> sector(2352, 0);
            if (t.mode == emu::TrackMode::kAudio) {
                if (lba >= t.start) sector = AudioPattern(lba);
            } else if (t.mode == emu::TrackMode::kMode1) {
                const auto user = UserPattern(lba);
                std::memcpy(sector.data(), user.data(), user.size());
                encoder.Encode(sector.data(), lba, 1, cdformat::CSectorEncoder::kTypeMode1);
            } else if (t.xa) {
                const auto user = UserPattern(lba);
                std::memcpy(sector.data(), user.data(), user.size());
                cdformat::XaSubheader sh;
                sh.submode = 0x08;
                encoder.Encode(sector.data(), lba, 1, cdformat::CSectorEncoder::kTypeXaForm1, sh);
            } else {
                const auto user = UserPattern(lba, 2336);
                std::memcpy(sector.data(), user.data(), user.size());
                encoder.Encode(sector.data(), lba, 1, cdformat::CSectorEncoder::kTypeMode2);
            }
            const emu::DiscStatus w = disc->WriteSector(lba, sector.data(), nullptr);
            ASSERT_TRUE(w.ok()) << w.message;
        }
    }
}

inline fs::path MakeBlankDisc(const fs::path& file, emu::DiscKind kind = emu::DiscKind::kCdr80) {
    emu::DiscStatus status;
    auto disc = emu::VirtualDisc::CreateBlank(file, kind, status);
    EXPECT_TRUE(disc) << status.message;
    return file;
}

// A profile of the generic virtual drives.
inline emu::VirtualDriveProfile RecorderProfile(bool atapi = false) {
    emu::VirtualDriveProfile p;
    p.product = "VIRTUAL CD-RW";
    p.family = "mmc-cdrw";
    p.ansi_version = atapi ? 0 : 2;
    return p;
}
inline emu::VirtualDriveProfile ReaderProfile(bool atapi = false) {
    emu::VirtualDriveProfile p;
    p.product = "VIRTUAL CD-ROM";
    p.family = "mmc-cdrom";
    p.ansi_version = atapi ? 0 : 2;
    return p;
}

// One virtual drive with a unit opened on it.
struct DriveRig {
    std::shared_ptr<emu::CMmcVirtualDrive> drive;
    DirectTransport* transport = nullptr;  // owned by the unit
    std::unique_ptr<devices::CSCSIUnit> unit;

    emu::CMmcMedia& Media() { return drive->Media(); }
};

inline DriveRig OpenRig(const emu::VirtualDriveProfile& profile, const fs::path& disc = {},
                        emu::CWritePace::Timing pace_timing = {}) {
    DriveRig rig;
    rig.drive = std::make_shared<emu::CMmcVirtualDrive>(profile, disc, std::move(pace_timing));
    auto transport = std::make_unique<DirectTransport>(rig.drive);
    rig.transport = transport.get();
    rig.unit = std::make_unique<devices::CSCSIUnit>(16, std::move(transport));
    EXPECT_TRUE(rig.unit->OpenByAddress(devices::CSCSIAddress(0, 0, 0, 0)));
    // The logs start after the identification.
    rig.transport->cdbs_.clear();
    rig.transport->lengths_.clear();
    rig.transport->transferred_.clear();
    return rig;
}

// What a raw command gave back.
struct Answer {
    int status = 0;
    int key = 0, asc = 0, ascq = 0;
    std::vector<std::uint8_t> data;

    bool Good() const { return status == 0; }
    bool Sense(int k, int a, int q) const { return status != 0 && key == k && asc == a && ascq == q; }
};

inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
    char text[64];
    std::snprintf(text, sizeof text, "status %d sense %X/%02X/%02X", a.status, a.key, a.asc, a.ascq);
    return os << text;
}

// Sends a CDB; `in` bytes are read from the drive, or `out` is sent to it.
inline Answer Send(devices::CSCSIUnit& unit, std::vector<std::uint8_t> cdb, std::uint32_t in = 0,
                   std::vector<std::uint8_t> out = {}) {
    Answer a;
    a.data.assign(out.empty() ? in : 0, 0);
    unit.SetCdb(cdb.data(), cdb.size());
    if (!out.empty()) {
        a.status = unit.Execute(out.data(), static_cast<std::uint32_t>(out.size()), 1);
    } else {
        a.status = unit.Execute(a.data.empty() ? nullptr : a.data.data(), in, 0);
    }
    if (a.status != 0 && unit.HasValidSense()) {
        a.key = unit.SenseKey();
        a.asc = unit.Asc();
        a.ascq = unit.Ascq();
    }
    return a;
}

inline std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint32_t Be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

inline std::vector<std::uint8_t> Cdb10(std::uint8_t op, std::int32_t lba, std::uint16_t count, std::uint8_t byte1 = 0) {
    const auto l = static_cast<std::uint32_t>(lba);
    return {op, byte1, static_cast<std::uint8_t>(l >> 24), static_cast<std::uint8_t>(l >> 16), static_cast<std::uint8_t>(l >> 8),
            static_cast<std::uint8_t>(l), 0, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0};
}

inline std::vector<std::uint8_t> ReadCdCdb(std::int32_t lba, std::uint32_t count, std::uint8_t expected_type,
                                           std::uint8_t flags, std::uint8_t sub = 0) {
    const auto l = static_cast<std::uint32_t>(lba);
    return {0xBE, static_cast<std::uint8_t>(expected_type << 2), static_cast<std::uint8_t>(l >> 24),
            static_cast<std::uint8_t>(l >> 16), static_cast<std::uint8_t>(l >> 8), static_cast<std::uint8_t>(l),
            static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count),
            flags, sub, 0};
}

// Track-At-Once recording through plain CDBs, the way an MMC writer drives a recorder.
struct TaoTrack {
    bool data = true;
    int block_type = 8;  // data block type of the write parameters page
    std::int32_t sectors = 300;
};

// The write parameters page (MODE SELECT(10), page format): write type 1, the track's mode,
// block type, multisession bits, test write.
inline Answer SelectWriteParameters(devices::CSCSIUnit& unit, int write_type, bool data, int block_type,
                                    bool multisession, bool test_write, std::uint8_t session_format = 0) {
    std::vector<std::uint8_t> list(8 + 52, 0);
    std::uint8_t* p = list.data() + 8;
    p[0] = 0x05;
    p[1] = 50;
    p[2] = static_cast<std::uint8_t>((test_write ? 0x10 : 0) | (write_type & 0x0F));
    p[3] = static_cast<std::uint8_t>((multisession ? 0xC0 : 0) | (data ? 0x04 : 0x00));
    p[4] = static_cast<std::uint8_t>(block_type);
    p[8] = session_format;
    p[15] = 150;
    return Send(unit, {0x55, 0x10, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(list.size()), 0}, 0, list);
}

// Number and next writable address of the invisible track (READ TRACK INFORMATION);
// address -1 when the recorder reports none.
struct Invisible {
    int track = 0;
    std::int32_t nwa = -1;
    std::int32_t free_blocks = 0;
};
inline Invisible InvisibleTrack(devices::CSCSIUnit& unit) {
    const Answer a = Send(unit, {0x52, 0x01, 0, 0, 0, 0xFF, 0, 0, 36, 0}, 36);
    EXPECT_TRUE(a.Good()) << a;
    Invisible out;
    if (!a.Good()) return out;
    out.track = a.data[2];
    if ((a.data[7] & 0x01) != 0) out.nwa = static_cast<std::int32_t>(Be32(&a.data[12]));
    out.free_blocks = static_cast<std::int32_t>(Be32(&a.data[16]));
    return out;
}

// Bytes per block the host sends for a data block type.
inline std::size_t HostBlockBytes(int block_type) {
    switch (block_type) {
        case 0: return 2352;
        case 8: case 10: return 2048;
        case 9: return 2336;
        case 12: return 2324;
        case 13: return 2332;
        default: return 0;
    }
}

// Writes one track in chunks of `chunk` sectors from its next writable address and closes it.
// Returns the start LBA, or -1 after a failed command (the failure in *failure).
inline std::int32_t WriteTaoTrack(devices::CSCSIUnit& unit, const TaoTrack& track, bool multisession,
                                  bool test_write, Answer* failure = nullptr, std::uint32_t chunk = 27) {
    Answer a = SelectWriteParameters(unit, 1, track.data, track.block_type, multisession, test_write);
    if (!a.Good()) {
        if (failure) *failure = a;
        return -1;
    }
    const Invisible invisible = InvisibleTrack(unit);
    const std::int32_t start = invisible.nwa;
    const std::size_t block = HostBlockBytes(track.block_type);
    for (std::int32_t done = 0; done < track.sectors;) {
        const auto n = static_cast<std::uint16_t>(std::min<std::int32_t>(chunk, track.sectors - done));
        std::vector<std::uint8_t> bytes(n * block);
        for (std::uint16_t i = 0; i < n; ++i) {
            const std::int32_t lba = start + done + i;
            const auto pattern = track.data ? UserPattern(lba, block) : AudioPattern(lba);
            std::memcpy(&bytes[i * block], pattern.data(), block);
        }
        a = Send(unit, Cdb10(0x2A, start + done, n), 0, bytes);
        if (!a.Good()) {
            if (failure) *failure = a;
            return -1;
        }
        done += n;
    }
    a = Send(unit, {0x5B, 0, 0x01, 0, 0, static_cast<std::uint8_t>(invisible.track), 0, 0, 0, 0});  // CLOSE TRACK
    if (!a.Good()) {
        if (failure) *failure = a;
        return -1;
    }
    return start;
}

inline Answer CloseSession(devices::CSCSIUnit& unit) { return Send(unit, {0x5B, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}); }

// WRITE(10) of `count` AudioPattern sectors from `lba`.
inline Answer WriteAudio(devices::CSCSIUnit& unit, std::int32_t lba, std::uint16_t count) {
    std::vector<std::uint8_t> bytes(std::size_t{count} * 2352);
    for (std::uint16_t i = 0; i < count; ++i) {
        const auto pattern = AudioPattern(lba + i);
        std::copy(pattern.begin(), pattern.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i) * 2352);
    }
    return Send(unit, Cdb10(0x2A, lba, count), 0, bytes);
}

}  // namespace vantrel::testing
