// The drive's own MMC commands: configuration, buffer, mechanism and performance.
#include "emu/mmc/mmc_features.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace vantrel::emu {

namespace {

constexpr std::uint8_t kGetConfiguration = 0x46;
constexpr std::uint8_t kReadBufferCapacity = 0x5C;
constexpr std::uint8_t kReadBuffer = 0x3C;
constexpr std::uint8_t kRezeroUnit = 0x01;
constexpr std::uint8_t kMechanismStatus = 0xBD;
constexpr std::uint8_t kGetPerformance = 0xAC;
constexpr std::uint8_t kSendOpcInformation = 0x54;
constexpr std::uint8_t kReadDiscStructure = 0xAD;
// READ DISC STRUCTURE of a DVD drive with a CD in the tray (or none): the structures are DVD ones.
constexpr SenseTriple kSenseIncompatibleFormat{0x05, 0x30, 0x02};

constexpr std::uint16_t kProfileCdRom = 0x0008;
constexpr std::uint16_t kProfileCdr = 0x0009;
constexpr std::uint16_t kProfileCdrw = 0x000A;
// The DVD profiles a CD/DVD writer of today lists before its CD ones: DVD+R DL, DVD+R,
// DVD+RW, DVD-RW sequential and restricted overwrite, DVD-R, DVD-ROM.
constexpr std::uint16_t kDvdProfiles[] = {0x002B, 0x001B, 0x001A, 0x0014, 0x0013, 0x0011, 0x0010};

void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    platform::StoreBE16(&out[at], static_cast<std::uint16_t>(v));
}
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) { platform::StoreBE32(&out[at], v); }

// The profile the disc in the drive is read or written as.
std::uint16_t CurrentProfile(const MmcDriveFacts& f) {
    if (!f.disc) return 0;
    switch (*f.disc) {
        case DiscKind::kCdr74: case DiscKind::kCdr80: return f.recorder ? kProfileCdr : kProfileCdRom;
        case DiscKind::kCdrw74: case DiscKind::kCdrw80: return f.rewriter ? kProfileCdrw : kProfileCdRom;
        default: return kProfileCdRom;
    }
}

struct Feature {
    std::uint16_t code;
    std::uint8_t version;
    bool current;
    std::vector<std::uint8_t> data;  // after the 4-byte feature header
};

std::vector<Feature> Features(const MmcDriveFacts& f) {
    const std::uint16_t current = CurrentProfile(f);
    std::vector<std::uint8_t> profiles;
    std::vector<std::uint16_t> list;
    if (f.dvd) list.assign(std::begin(kDvdProfiles), std::end(kDvdProfiles));
    if (f.rewriter) list.push_back(kProfileCdrw);
    if (f.recorder) list.push_back(kProfileCdr);
    list.push_back(kProfileCdRom);
    for (const std::uint16_t p : list)
        profiles.insert(profiles.end(), {static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p),
                                         static_cast<std::uint8_t>(p == current ? 1 : 0), 0});
    const bool disc = f.disc.has_value();
    std::vector<Feature> features = {
        {0x0000, 0, true, profiles},
        {0x0001, 2, true, {0, 0, 0, 0x01, 0x01, 0, 0, 0}},  // SCSI interface, DBE
        {0x0002, 1, true, {0x02, 0, 0, 0}},                  // morphing: asynchronous events
        {0x0003, 0, true, {0x29, 0, 0, 0}},                  // tray loader, eject, lock
        {0x0010, 0, disc, {0, 0, 0x08, 0x00, 0, 1, 0, 0}},   // random readable, 2048-byte blocks
        {0x001D, 0, disc, {}},                               // multi-read
        {0x001E, 2, disc, {0, 0, 0, 0}},                     // CD read
        {0x0100, 0, true, {}},                               // power management
        {0x0105, 0, true, {0, 0, 0, 0}},                     // timeout
        {0x0107, 0, true, {0x02, 0, 0, 0}},                  // real-time streaming: write speed descriptors
    };
    if (f.recorder) {
        const bool writing = f.writable && CurrentProfile(f) != kProfileCdRom;
        const std::uint8_t rw = f.rewriter ? 0x02 : 0x00;
        const std::uint8_t buf = f.underrun_protection ? 0x40 : 0x00;
        // Track-At-Once: test write, CD-RW; every data block type 0-13 of the write page.
        features.push_back({0x002D, 2, writing, {static_cast<std::uint8_t>(buf | 0x04 | rw), 0, 0x3F, 0xFF}});
        if (f.sao || f.raw) {
            const std::uint8_t modes =
                static_cast<std::uint8_t>(buf | (f.sao ? 0x20 : 0) | (f.raw ? 0x08 : 0) | 0x04 | rw);
            // The largest cue sheet it takes: 99 tracks with their indexes.
            features.push_back({0x002E, 0, writing, {modes, 0x00, 0x0F, 0xFF}});
        }
    }
    if (f.dvd) features.push_back({0x001F, 0, false, {0, 0, 0, 0}});  // DVD read (no DVD in the tray)
    std::sort(features.begin(), features.end(), [](const Feature& a, const Feature& b) { return a.code < b.code; });
    return features;
}

FeatureAnswer GetConfiguration(const VirtualCommand& c, const MmcDriveFacts& f) {
    FeatureAnswer answer;
    const int rt = c.Byte(1) & 0x03;
    if (rt == 3) {
        answer.refused = kSenseInvalidFieldInCdb;
        return answer;
    }
    const std::uint16_t start = static_cast<std::uint16_t>((c.Byte(2) << 8) | c.Byte(3));
    answer.allocation = static_cast<std::uint32_t>((c.Byte(7) << 8) | c.Byte(8));
    std::vector<std::uint8_t>& out = answer.reply;
    out.assign(8, 0);
    Put16(out, 6, CurrentProfile(f));
    for (const Feature& feature : Features(f)) {
        if (rt == 2 ? feature.code != start : feature.code < start) continue;
        if (rt == 1 && !feature.current) continue;
        const std::size_t at = out.size();
        out.resize(at + 4 + feature.data.size());
        Put16(out, at, feature.code);
        out[at + 2] = static_cast<std::uint8_t>((feature.version << 2) | (feature.code <= 0x0003 ? 0x02 : 0) |
                                                (feature.current ? 0x01 : 0));
        out[at + 3] = static_cast<std::uint8_t>(feature.data.size());
        std::copy(feature.data.begin(), feature.data.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 4));
    }
    Put32(out, 0, static_cast<std::uint32_t>(out.size() - 4));
    return answer;
}

// An unpaced drive's buffer is empty between commands: what the host sends is on the disc
// by the time the command ends. A paced one holds what the laser has not yet written.
FeatureAnswer ReadBufferCapacity(const VirtualCommand& c, const MmcDriveFacts& f) {
    FeatureAnswer answer;
    answer.allocation = static_cast<std::uint32_t>((c.Byte(7) << 8) | c.Byte(8));
    answer.reply.assign(12, 0);
    Put16(answer.reply, 0, 10);
    const std::uint32_t bytes = f.buffer_kb * 1024u;
    const std::uint32_t free_bytes = bytes - std::min(bytes, f.buffer_fill.value_or(0));
    if ((c.Byte(1) & 0x01) != 0) {
        answer.reply[4] = 0x01;  // block form: the free space in blocks
        Put32(answer.reply, 8, free_bytes / 2048);
    } else {
        Put32(answer.reply, 4, bytes);
        Put32(answer.reply, 8, free_bytes);
    }
    return answer;
}

FeatureAnswer ReadBuffer(const VirtualCommand& c, const MmcDriveFacts& f) {
    FeatureAnswer answer;
    const std::uint32_t capacity = f.buffer_kb * 1024u;
    answer.allocation = (static_cast<std::uint32_t>(c.Byte(6)) << 16) | (c.Byte(7) << 8) | c.Byte(8);
    switch (c.Byte(1) & 0x1F) {
        case 0x00:  // header and data
            answer.reply.assign(4 + std::min(answer.allocation, capacity), 0);
            answer.reply[1] = static_cast<std::uint8_t>(capacity >> 16);
            Put16(answer.reply, 2, capacity);
            break;
        case 0x02:  // data
            answer.reply.assign(std::min(answer.allocation, capacity), 0);
            break;
        case 0x03:  // descriptor: offset boundary and capacity
            answer.reply = {0, static_cast<std::uint8_t>(capacity >> 16), static_cast<std::uint8_t>(capacity >> 8),
                            static_cast<std::uint8_t>(capacity)};
            break;
        default: answer.refused = kSenseInvalidFieldInCdb;
    }
    return answer;
}

FeatureAnswer MechanismStatus(const VirtualCommand& c, const MmcDriveFacts& f) {
    FeatureAnswer answer;
    answer.allocation = static_cast<std::uint32_t>((c.Byte(8) << 8) | c.Byte(9));
    answer.reply.assign(8, 0);
    if (f.tray_open) answer.reply[1] = 0x10;
    return answer;
}

FeatureAnswer GetPerformance(const VirtualCommand& c, const MmcDriveFacts& f) {
    FeatureAnswer answer;
    const std::uint8_t type = c.Byte(10);
    const std::uint32_t wanted = static_cast<std::uint32_t>((c.Byte(8) << 8) | c.Byte(9));
    std::vector<std::uint8_t>& out = answer.reply;
    out.assign(8, 0);
    const std::uint32_t end = f.capacity > 0 ? f.capacity - 1 : 0;
    if (type == 0x00 && wanted > 0) {
        // One descriptor: the nominal speed across the disc, read or (bit 2 of byte 1) write.
        const std::uint32_t speed = (c.Byte(1) & 0x04) != 0 ? f.write_speed : f.read_speed;
        out.resize(8 + 16, 0);
        Put32(out, 12, speed);
        Put32(out, 16, end);
        Put32(out, 20, speed);
    } else if (type == 0x03 && wanted > 0) {
        // Write speed descriptors: one for each speed the drive offers, as many as asked for.
        std::vector<std::uint16_t> speeds = f.write_speeds;
        if (speeds.empty()) speeds.push_back(f.write_speed);
        speeds.resize(std::min<std::size_t>(speeds.size(), wanted));
        for (const std::uint16_t speed : speeds) {
            const std::size_t at = out.size();
            out.resize(at + 16, 0);
            Put32(out, at + 4, end);
            Put32(out, at + 8, f.read_speed);
            Put32(out, at + 12, speed);
        }
    } else if (type != 0x00 && type != 0x03) {
        answer.refused = kSenseInvalidFieldInCdb;
        return answer;
    }
    Put32(out, 0, static_cast<std::uint32_t>(out.size() - 4));
    answer.allocation = static_cast<std::uint32_t>(out.size());
    return answer;
}

}  // namespace

const std::vector<std::uint8_t>& FeatureOpcodes() {
    static const std::vector<std::uint8_t> opcodes = {kRezeroUnit,      kReadBuffer,     kGetConfiguration,
                                                      kSendOpcInformation, kReadBufferCapacity, kGetPerformance,
                                                      kMechanismStatus, kReadDiscStructure};
    return opcodes;
}

std::optional<FeatureAnswer> AnswerFeatureCommand(const VirtualCommand& c, const MmcDriveFacts& facts) {
    switch (c.Op()) {
        case kGetConfiguration: return GetConfiguration(c, facts);
        case kReadBufferCapacity: return ReadBufferCapacity(c, facts);
        case kReadBuffer: return ReadBuffer(c, facts);
        case kMechanismStatus: return MechanismStatus(c, facts);
        case kGetPerformance: return GetPerformance(c, facts);
        case kRezeroUnit: return FeatureAnswer{};
        case kSendOpcInformation:
            // The power calibration a recorder runs before writing; the virtual laser needs none.
            if (!facts.recorder) return FeatureAnswer{{}, 0, kSenseInvalidOpcode};
            return FeatureAnswer{};
        case kReadDiscStructure:
            // Only a DVD drive has the command; the discs of the virtual drives are CDs.
            if (!facts.dvd) return FeatureAnswer{{}, 0, kSenseInvalidOpcode};
            return FeatureAnswer{{}, 0, facts.disc ? kSenseIncompatibleFormat : kSenseNoMedium};
        default: return std::nullopt;
    }
}

}  // namespace vantrel::emu
