// The virtual recorder of the Philips family.
#include "emu/philips/philips_drive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "cdformat/sector_encoder.h"

namespace vantrel::emu {

namespace {

// The sense returned whenever a Disc-At-Once session, or a track that has already taken data,
// rules out the command: sense key 5 with the given ASC and ASCQ.
constexpr SenseTriple kSenseCommandSequence{0x05, 0x2C, 0x00};

// Vendor mode page codes. The constructor decides from the dialect which of them the drive holds,
// and a page left empty counts as not held.
constexpr std::uint8_t kPageForm2 = 0x20;
constexpr std::uint8_t kPageCatalogue = 0x22;
constexpr std::uint8_t kPageSpeed = 0x23;
constexpr std::uint8_t kPageTrack = 0x24;
constexpr std::uint8_t kPageTrackMode = 0x21;  // the track page of the recorders without WRITE TRACK
constexpr std::uint8_t kPageSpeedBits = 0x31;
constexpr std::uint8_t kPageSession = 0x32;

// Philips mode flags (FIRST WRITABLE ADDRESS, WRITE TRACK).
constexpr std::uint8_t kFlagAudio = 0x04;
// Without kFlagAudio the same bit asks for a Mode 1 data track, as SetTrackParameters reads it.
constexpr std::uint8_t kFlagMode1 = 0x01;  // audio: pre-emphasis
constexpr std::uint8_t kFlagRaw = 0x08;

// MMC data block types of the media.
constexpr int kBlockAudio = 0;
// Raw tracks share block type 0 with audio, since both carry whole 2352-byte sectors. They differ
// in the data track mode chosen in SetTrackParameters and in the scrambling done in WriteBlocks.
constexpr int kBlockRaw = 0;  // whole sectors, as audio
constexpr int kBlockMode1 = 8;
constexpr int kBlockMode2 = 9;
constexpr int kBlockXaForm1 = 10;
constexpr int kBlockXaForm2 = 12;
constexpr int kBlockXaMix = 13;

// These are the bytes the media takes per block of each type. Audio, raw and any unknown type take
// a whole 2352-byte sector.
std::uint32_t BytesOfBlock(int block_type) {
    switch (block_type) {
        case kBlockMode1: case kBlockXaForm1: return 2048;
        case kBlockMode2: return 2336;
        case kBlockXaForm2: return 2324;
        case kBlockXaMix: return 2332;
        default: return 2352;
    }
}

// Reads a big-endian 32-bit value, the form of the addresses and counts in Track Information
// replies and in CDBs.
std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Carries the count of host bytes taken. Every other field keeps the default of VirtualResult.
VirtualResult GoodResult(std::uint32_t transferred) {
    VirtualResult r;
    r.transferred = transferred;
    return r;
}

// Byte 1 is the page length without the two-byte header, so an 8-byte page gets 6. Every parameter
// starts at zero.
std::vector<std::uint8_t> EmptyPage(std::uint8_t code, std::size_t bytes) {
    std::vector<std::uint8_t> page(bytes, 0);
    page[0] = code;
    page[1] = static_cast<std::uint8_t>(bytes - 2);
    return page;
}

// The media layer does the reading, the table of contents and the recording. This profile makes it
// behave like these recorders: it counts as a rewriter only where the dialect has READ DISC
// INFORMATION, and it reports TOC times in BCD.
MmcMediaProfile PhilipsMediaProfile(const VirtualDriveProfile& drive, const PhilipsDialect& dialect) {
    MmcMediaProfile p;
    p.recorder = true;
    p.rewriter = dialect.disc_information;
    p.toc_times_bcd = true;
    p.legacy_commands = true;  // LOAD/UNLOAD and READ CD-DA of the older SCSI recorders
    p.max_write_speed = 353;   // 2x
    p.flush_medium = drive.flush_medium;
    p.blank_seconds_per_minute = drive.blank_seconds_per_minute;
    return p;
}

}  // namespace

// The default pages are 20, 22, 23 and 24. Each dialect flag then adds, resizes or empties pages
// in turn, and a later flag overrides what an earlier one set. An emptied page is not held, so
// MODE SENSE and MODE SELECT for it go to the media.
CPhilipsVirtualDrive::CPhilipsVirtualDrive(VirtualDriveProfile profile, const std::filesystem::path& disc,
                                           PhilipsDialect dialect)
    : VirtualDrive(profile),
      dialect_(std::move(dialect)),
      media_(PhilipsMediaProfile(profile, dialect_)),
      page20_(EmptyPage(kPageForm2, 8)),
      page22_(EmptyPage(kPageCatalogue, 10)),
      page23_(EmptyPage(kPageSpeed, 8)),
      page24_(EmptyPage(kPageTrack, 199)) {
    if (dialect_.speed_page_31) {
        page31_ = EmptyPage(kPageSpeedBits, 4);
        page23_.clear();
    }
    if (dialect_.track_page) {
        page21_ = EmptyPage(kPageTrackMode, 16);
        page20_.clear();
        page24_.clear();
    }
    if (dialect_.session_page_32) page32_ = EmptyPage(kPageSession, 8);
    if (dialect_.sony_commands) {
        page31_ = EmptyPage(kPageSpeedBits, 4);
        page31_[2] = 0xFF;  // the fastest
        page22_ = EmptyPage(kPageCatalogue, 32);
        page23_ = EmptyPage(kPageSpeed, 36);
        page24_.clear();
    }
    if (dialect_.jvc_commands) {
        page31_ = EmptyPage(kPageSpeedBits, 4);
        page31_[2] = 0xFF;  // the fastest
        page21_ = EmptyPage(kPageTrackMode, 3);
        page22_ = EmptyPage(kPageCatalogue, 9);  // the session page; the number comes by 0xEC
        page20_.clear();
        page23_.clear();
        page24_.clear();
    }
    // speed_codes must not be empty here. The Sony dialect is skipped because it keeps its speed
    // in page 31 and fills page 23 with disc values in RefreshSonyPages.
    if (!page23_.empty() && !dialect_.sony_commands) page23_[2] = dialect_.speed_codes.back();  // the fastest
    // Reading commands and tray handling are the media's.
    for (const std::uint8_t op : {0x00, 0x1B, 0x1E, 0x25, 0x28, 0x42, 0x43, 0x44})
        SetHandler(op, [this](const VirtualCommand& c) { return media_.Execute(c); });
    // Opcodes that the media profile's legacy_commands enables are also served by the media
    // directly.
    for (const std::uint8_t op : CMmcMedia::LegacyOpcodes())
        SetHandler(op, [this](const VirtualCommand& c) { return media_.Execute(c); });
    // A SCSI-2 recorder: no 10-byte mode commands.
    for (const std::uint8_t op : {0x55, 0x5A}) SetHandler(op, [this](const VirtualCommand&) { return Check(kSenseInvalidOpcode); });
    SetHandler(0x1A, [this](const VirtualCommand& c) { return ModeSense6(c); });
    SetHandler(0x15, [this](const VirtualCommand& c) { return ModeSelect6(c); });
    SetHandler(0xE5, [this](const VirtualCommand& c) { return ReadTrackInfo(c); });
    SetHandler(0xE2, [this](const VirtualCommand& c) { return FirstWritableAddress(c); });
    // Recorders with the 0x21 track page start a track through MODE SELECT of that page instead of
    // WRITE TRACK.
    if (!dialect_.track_page) SetHandler(0xE6, [this](const VirtualCommand& c) { return WriteTrack(c); });
    SetHandler(0x2A, [this](const VirtualCommand& c) { return Write10(c); });
    SetHandler(0x35, [this](const VirtualCommand&) { return SynchronizeCache(); });
    SetHandler(0xE9, [this](const VirtualCommand& c) { return Fixation(c); });
    if (dialect_.jvc_commands) {
        // JVC READ CAPACITY with bit 7 of byte 9 set reports the next writable address instead of
        // the capacity.
        SetHandler(0x25, [this](const VirtualCommand& c) { return ReadCapacity(c); });
        // This opcode only checks the order of commands: it is good while no Disc-At-Once session
        // is open and no track has taken data.
        SetHandler(0xE4, [this](const VirtualCommand&) {
            return dao_ || (track_ && track_->written) ? Check(kSenseCommandSequence) : Good();
        });
        SetHandler(0xEC, [this](const VirtualCommand& c) { return JvcCatalogue(c); });
    }
    if (dialect_.sony_commands) {
        // Sony recorders take data only through E1, which counts its transfer in bytes. Their
        // handlers for WRITE(10) and WRITE TRACK are set below to refuse the opcode.
        SetHandler(0xE1, [this](const VirtualCommand& c) { return SonyWrite(c); });
        SetHandler(0xF5, [this](const VirtualCommand&) {
            return dao_ || (track_ && track_->written) ? Check(kSenseCommandSequence) : Good();
        });
        SetHandler(0xF0, [this](const VirtualCommand&) { return CloseWrittenTrack(); });
        // F9 sets the catalogue number and F8 clears it; both go through SonyCatalogue.
        SetHandler(0xF9, [this](const VirtualCommand& c) { return SonyCatalogue(c, true); });
        SetHandler(0xF8, [this](const VirtualCommand& c) { return SonyCatalogue(c, false); });
        SetHandler(0x2A, [this](const VirtualCommand&) { return Check(kSenseInvalidOpcode); });
        SetHandler(0xE6, [this](const VirtualCommand&) { return Check(kSenseInvalidOpcode); });
    }
    if (dialect_.disc_information) SetHandler(0x51, [this](const VirtualCommand& c) { return media_.Execute(c); });
    if (dialect_.track_list) {
        SetHandler(0xED, [this](const VirtualCommand& c) { return WriteTrackList(c); });
        // LeadSizes asks the track-list session for the lead-in and lead-out sizes.
        SetHandler(0xEE, [this](const VirtualCommand& c) { return LeadSizes(c); });
    }
    // The disc is attached only after every handler is in place.
    AttachConfiguredDisc(*this, media_, disc);
}

std::vector<std::uint8_t> CPhilipsVirtualDrive::VendorPage(int code) const {
    // The copy is taken while state_mutex_ is held. HeldPage only returns a pointer, and a page
    // that is not held gives an empty vector.
    std::lock_guard lock(state_mutex_);
    auto* self = const_cast<CPhilipsVirtualDrive*>(this);
    const std::vector<std::uint8_t>* page = self->HeldPage(code);
    return page != nullptr ? *page : std::vector<std::uint8_t>{};
}

// Maps a code to its page member. An empty page returns nullptr, so a page a dialect switched off
// acts as unsupported everywhere.
std::vector<std::uint8_t>* CPhilipsVirtualDrive::HeldPage(int code) {
    std::vector<std::uint8_t>* page = nullptr;
    switch (code) {
        case kPageForm2: page = &page20_; break;
        case kPageTrackMode: page = &page21_; break;
        case kPageCatalogue: page = &page22_; break;
        case kPageSpeed: page = &page23_; break;
        case kPageTrack: page = &page24_; break;
        case kPageSpeedBits: page = &page31_; break;
        case kPageSession: page = &page32_; break;
        default: break;
    }
    return page != nullptr && !page->empty() ? page : nullptr;
}

// Mode pages -----------------------------------------------------------------------------------

VirtualResult CPhilipsVirtualDrive::ModeSense6(const VirtualCommand& c) {
    // Only bits 5-0 are the page code. The page control bits are dropped, so every request gets
    // the page's current values.
    const int code = c.Byte(2) & 0x3F;
    std::vector<std::uint8_t> page;
    {
        std::lock_guard lock(state_mutex_);
        if (const auto* held = HeldPage(code)) page = *held;
    }
    if (page.empty()) return media_.Execute(c);
    // Sony pages 22 and 23 carry disc values (free blocks, next start) that are refreshed from the
    // media before each read. RefreshSonyPages takes state_mutex_ itself, so the lock is taken
    // again only after it returns.
    if (dialect_.sony_commands && (code == kPageCatalogue || code == kPageSpeed)) {
        if (const VirtualResult r = RefreshSonyPages(); r.status != 0) return r;
        std::lock_guard lock(state_mutex_);
        page = *HeldPage(code);
    }
    // A 4-byte header, an 8-byte block descriptor with the block length in bytes 9-11, then the
    // page. For an 8-byte page the reply is 20 bytes and byte 0 is 19, since the mode data length
    // leaves itself out.
    std::vector<std::uint8_t> reply(12 + page.size(), 0);
    reply[3] = 8;  // one block descriptor
    reply[9] = static_cast<std::uint8_t>(block_length_ >> 16);
    reply[10] = static_cast<std::uint8_t>(block_length_ >> 8);
    reply[11] = static_cast<std::uint8_t>(block_length_);
    std::copy(page.begin(), page.end(), reply.begin() + 12);
    reply[0] = static_cast<std::uint8_t>(reply.size() - 1);
    // The reply is cut to the allocation length in CDB byte 4.
    return Reply(c, reply, c.Byte(4));
}

VirtualResult CPhilipsVirtualDrive::ModeSelect6(const VirtualCommand& c) {
    const std::uint32_t length = c.Byte(4);
    if (length == 0) return Good();
    // A non-empty list must at least hold the 4-byte header.
    if (!c.data_out || c.data == nullptr || c.length < length || length < 4) return Check(kSenseParameterListLength);
    const std::uint8_t* list = c.data;
    const std::size_t descriptors = list[3];
    // The block descriptor length may only be 0 or 8, and the list must be long enough to hold it.
    if ((descriptors != 0 && descriptors != 8) || 4 + descriptors > length) return Check(kSenseInvalidFieldInParameters);
    // Pages of the media go to it whole.
    bool vendor = false;
    // The first page decides the route. If the drive does not hold it, the whole list goes to the
    // media, and the block length is taken from the descriptor when that succeeds. A page the
    // drive does not hold that comes after a held one fails, because such a list cannot be split.
    for (std::size_t offset = 4 + descriptors; offset + 2 <= length; offset += std::size_t{list[offset + 1]} + 2) {
        const int code = list[offset] & 0x3F;
        if (HeldPage(code) == nullptr) {
            if (vendor) return Check(kSenseInvalidFieldInParameters);
            const VirtualResult r = media_.Execute(c);
            if (r.status == 0 && descriptors == 8) block_length_ = (std::uint32_t{list[9]} << 16) | (list[10] << 8) | list[11];
            return r;
        }
        vendor = true;
    }
    if (descriptors == 8) {
        // The block descriptor alone to the media, which reads with that block length.
        std::array<std::uint8_t, 12> header{};
        std::memcpy(header.data(), list, 12);
        // Byte 0 is the mode data length, which must be zero in MODE SELECT. The header goes as a
        // 12-byte MODE SELECT(6) with the PF bit set.
        header[0] = 0;
        if (dialect_.jvc_commands) header[4] = 0;  // the density code says what the block size does
        const VirtualResult r = RunOnMedia(media_, {0x15, 0x10, 0, 0, 12, 0}, header.data(), 12, true);
        if (r.status != 0) return r;
        block_length_ = (std::uint32_t{list[9]} << 16) | (list[10] << 8) | list[11];
    }
    // The second pass applies the held pages in order. A page already applied stays applied if a
    // later one fails.
    for (std::size_t offset = 4 + descriptors; offset < length;) {
        if (offset + 2 > length) return Check(kSenseParameterListLength);
        const int code = list[offset] & 0x3F;
        const std::size_t bytes = std::size_t{list[offset + 1]} + 2;
        if (offset + bytes > length) return Check(kSenseParameterListLength);
        const std::uint8_t* page = list + offset;
        // The first pass has already found every page here held. Each page must match its held
        // size exactly.
        if (bytes != HeldPage(code)->size()) return Check(kSenseInvalidFieldInParameters);
        if (const VirtualResult r = ApplyPage(code, page); r.status != 0) return r;
        offset += bytes;
    }
    return Good();
}

// The speed (page 31, byte 2) and the test-write flag (page 21, byte 2) are checked together; the
// value not in this page comes from the held other page. The test-write flag sets bit 4 of write
// parameters byte 2. The media is updated before the held page, so a refusal leaves the held page
// as it was.
VirtualResult CPhilipsVirtualDrive::ApplyJvcPage(int code, const std::uint8_t* page) {
    std::vector<std::uint8_t>& held = *HeldPage(code);
    const std::uint8_t speed = code == kPageSpeedBits ? page[2] : page31_[2];
    const std::uint8_t test_write = code == kPageTrackMode ? page[2] : page21_[2];
    const auto& codes = dialect_.speed_codes;
    if (std::find(codes.begin(), codes.end(), speed) == codes.end() || test_write > 1)
        return Check(kSenseInvalidFieldInParameters);
    std::vector<std::uint8_t> p05 = media_.WriteParametersPage();
    p05[2] = static_cast<std::uint8_t>((p05[2] & ~0x10) | (test_write == 1 ? 0x10 : 0));
    if (const VirtualResult r = SelectWriteParameters(media_, p05); r.status != 0) return r;
    std::lock_guard lock(state_mutex_);
    // ModeSelect6 has already matched the page length to the held size, so the whole body is
    // copied after the two-byte header.
    std::memcpy(held.data() + 2, page + 2, held.size() - 2);
    return Good();
}

VirtualResult CPhilipsVirtualDrive::ApplyJvcSessionPage(const std::uint8_t* page) {
    // Byte 2 the disc type (0x00, 0x10 or 0x20), byte 3 bit 0 the session left open, the rest 0.
    if ((page[2] != 0x00 && page[2] != 0x10 && page[2] != 0x20) || page[3] > 1 ||
        std::any_of(page + 4, page + page22_.size(), [](std::uint8_t b) { return b != 0; }))
        return Check(kSenseInvalidFieldInParameters);
    std::lock_guard lock(state_mutex_);
    // Only stored. The JVC catalogue number itself comes by 0xEC into vendor_mcn_.
    std::memcpy(page22_.data() + 2, page + 2, page22_.size() - 2);
    return Good();
}

VirtualResult CPhilipsVirtualDrive::JvcCatalogue(const VirtualCommand& c) {
    // The 16-byte list and a CDB length of 16 are both required.
    if (!c.data_out || c.data == nullptr || c.length < 16 || c.Byte(8) != 16) return Check(kSenseParameterListLength);
    // A first byte of zero clears the number, and then all 16 bytes must be zero. Any other list
    // is read as in the Sony dialect: 0x80, then 13 ASCII digits.
    if (c.data[0] == 0) {
        if (std::any_of(c.data, c.data + 16, [](std::uint8_t b) { return b != 0; }))
            return Check(kSenseInvalidFieldInParameters);
        std::lock_guard lock(state_mutex_);
        vendor_mcn_.clear();
        return GoodResult(16);
    }
    return SonyCatalogue(c, true);
}

VirtualResult CPhilipsVirtualDrive::RefreshSonyPages() {
    std::array<std::uint8_t, 36> info{};
    // Track Information for the invisible track 0xFF: bytes 12-15 hold the next writable address
    // and bytes 16-19 the free blocks.
    const VirtualResult r = RunOnMedia(media_, {0x52, 1, 0, 0, 0, 0xFF, 0, 0, 36, 0}, info.data(), 36);
    if (r.status != 0) return r;
    // Adds the 150-block offset and splits the result into minutes, seconds and frames at 75
    // frames a second. A next writable address of 1000 gives 1150, that is 0:15:25.
    const std::uint32_t start = Be32(&info[12]) + 150;
    std::lock_guard lock(state_mutex_);
    std::memcpy(&page22_[4], &info[16], 4);
    page23_[5] = static_cast<std::uint8_t>(start / (60 * 75));
    page23_[6] = static_cast<std::uint8_t>(start / 75 % 60);
    page23_[7] = static_cast<std::uint8_t>(start % 75);
    return Good();
}

// The speed (page 31, byte 2) and the test-write value (page 20, byte 3, 0 or 2) are checked
// together. The value not in this page comes from the held other page.
VirtualResult CPhilipsVirtualDrive::ApplySonyPage(int code, const std::uint8_t* page) {
    std::vector<std::uint8_t>& held = *HeldPage(code);
    if (code == kPageSpeedBits || code == kPageForm2) {
        const std::uint8_t speed = code == kPageSpeedBits ? page[2] : page31_[2];
        const std::uint8_t test_write = code == kPageForm2 ? page[3] : page20_[3];
        const auto& codes = dialect_.speed_codes;
        if (std::find(codes.begin(), codes.end(), speed) == codes.end() || (test_write != 0 && test_write != 2))
            return Check(kSenseInvalidFieldInParameters);
        std::vector<std::uint8_t> p05 = media_.WriteParametersPage();
        p05[2] = static_cast<std::uint8_t>((p05[2] & ~0x10) | (test_write == 2 ? 0x10 : 0));
        if (const VirtualResult r = SelectWriteParameters(media_, p05); r.status != 0) return r;
    }
    std::uint8_t track_flags = 0;
    if (code == kPageSpeed) {
        // Track modes: audio 0x00 (0x02 with pre-emphasis), Mode 1 0x10, Mode 2 0x11, XA 0x12.
        switch (page[4]) {
            case 0x00: track_flags = kFlagAudio; break;
            case 0x02: track_flags = kFlagAudio | kFlagMode1; break;
            case 0x10: track_flags = kFlagMode1; break;
            // Mode 2 and XA give flags that are neither audio, Mode 1 nor raw, so
            // SetTrackParameters picks the block type from the block length.
            case 0x11: case 0x12: track_flags = 0x02; break;
            default: return Check(kSenseInvalidFieldInParameters);
        }
    }
    {
        std::lock_guard lock(state_mutex_);
        std::memcpy(held.data() + 2, page + 2, held.size() - 2);
    }
    // The track starts only after the page is stored. StartTrack refuses with a sequence error if
    // a track has taken data or Disc-At-Once is open.
    if (track_flags != 0) return StartTrack(track_flags, false);
    return Good();
}

VirtualResult CPhilipsVirtualDrive::ApplyPage(int code, const std::uint8_t* page) {
    if (dialect_.sony_commands) return ApplySonyPage(code, page);
    if (dialect_.jvc_commands && code == kPageCatalogue) return ApplyJvcSessionPage(page);
    if (dialect_.jvc_commands && (code == kPageSpeedBits || code == kPageTrackMode)) return ApplyJvcPage(code, page);
    std::vector<std::uint8_t>& held = *HeldPage(code);
    if (code == kPageSpeed || code == kPageSpeedBits) {
        // Page 23 keeps the speed code in byte 2 and the test write in byte 3 (0 or 1). Page 31
        // packs the speed into bits 5-4 of byte 3 and the test write into bit 0, so 0x21 means
        // speed 2, simulated.
        const std::uint8_t speed = code == kPageSpeed ? page[2] : static_cast<std::uint8_t>((page[3] >> 4) & 0x03);
        const bool simulate = code == kPageSpeed ? page[3] == 1 : (page[3] & 0x01) != 0;
        const auto& codes = dialect_.speed_codes;
        if (std::find(codes.begin(), codes.end(), speed) == codes.end() || (code == kPageSpeed && page[3] > 1))
            return Check(kSenseInvalidFieldInParameters);
        std::vector<std::uint8_t> p05 = media_.WriteParametersPage();
        p05[2] = static_cast<std::uint8_t>((p05[2] & ~0x10) | (simulate ? 0x10 : 0));
        if (const VirtualResult r = SelectWriteParameters(media_, p05); r.status != 0) return r;
    }
    // Byte 2 = 1 marks the number valid. Bytes 3-9 must then be packed BCD, since CatalogueDigits
    // turns each nibble straight into a digit.
    if (code == kPageCatalogue && page[2] == 1) {
        for (std::size_t i = 3; i < 10; ++i)
            if ((page[i] >> 4) > 9 || (page[i] & 0x0F) > 9) return Check(kSenseInvalidFieldInParameters);
    }
    std::uint8_t track_flags = 0;
    if (code == kPageTrackMode) {
        // Track modes 1 (Mode 1), 2 (other data), 4 (audio), 5 (audio with pre-emphasis).
        if (page[3] != 1 && page[3] != 2 && page[3] != 4 && page[3] != 5) return Check(kSenseInvalidFieldInParameters);
        // The mode values are also the flag bits: 1 is kFlagMode1, 4 is kFlagAudio, and 5 is audio
        // with pre-emphasis.
        track_flags = page[3];
    }
    {
        std::lock_guard lock(state_mutex_);
        std::memcpy(held.data() + 2, page + 2, held.size() - 2);
    }
    if (track_flags != 0) return StartTrack(track_flags, false);
    return Good();
}

// Track-At-Once --------------------------------------------------------------------------------

std::string CPhilipsVirtualDrive::CatalogueDigits() const {
    // Sony and JVC keep an ASCII number set by their own commands. The other recorders use page 22
    // while its byte 2 is 1.
    if (dialect_.sony_commands || dialect_.jvc_commands) return vendor_mcn_;
    if (page22_[2] != 1) return {};
    std::string digits;
    for (std::size_t i = 0; i < 13; ++i) {
        // Four digits from byte 3, nine from byte 5.
        const std::size_t nibble = i < 4 ? 6 + i : 10 + (i - 4);
        const std::uint8_t b = page22_[nibble / 2];
        digits.push_back(static_cast<char>('0' + (nibble % 2 == 0 ? b >> 4 : b & 0x0F)));
    }
    return digits;
}

VirtualResult CPhilipsVirtualDrive::SetTrackParameters(std::uint8_t flags, bool xa_mix) {
    std::vector<std::uint8_t> page = media_.WriteParametersPage();
    // Only the test-write bit survives in byte 2, and the write type becomes 1, Track-At-Once.
    page[2] = static_cast<std::uint8_t>((page[2] & 0x10) | 0x01);
    const bool audio = (flags & kFlagAudio) != 0;
    // Byte 3 keeps its upper four bits. The track mode is 0 for audio, 1 for audio with
    // pre-emphasis and 4 for any data track, raw included.
    page[3] = static_cast<std::uint8_t>((page[3] & 0xF0) | (audio ? ((flags & kFlagMode1) != 0 ? 1 : 0) : 4));
    int block = kBlockAudio;
    if (!audio) {
        if ((flags & kFlagRaw) != 0) {
            block = kBlockRaw;
        } else if ((flags & kFlagMode1) != 0) {
            block = kBlockMode1;
        } else if (xa_mix) {
            block = kBlockXaMix;
        } else if ((!page20_.empty() && page20_[5] == 0x28) || block_length_ == 2324 ||
                   (dialect_.sony_commands && block_length_ == 2332)) {
            block = kBlockXaForm2;
        } else {
            block = block_length_ == 2048 ? kBlockXaForm1 : kBlockMode2;
        }
    }
    page[4] = static_cast<std::uint8_t>((page[4] & 0xF0) | block);
    // XA Form 1, Form 2 and mixed blocks get session format 0x20, the CD-ROM XA disc type.
    if (block >= kBlockXaForm1) page[8] = 0x20;
    const std::string mcn = CatalogueDigits();
    std::fill(page.begin() + 16, page.begin() + 32, 0);
    if (!mcn.empty()) {
        // Bytes 16-31 hold the catalogue number: bit 7 of byte 16 marks it valid, and the 13
        // digits follow.
        page[16] = 0x80;
        std::memcpy(&page[17], mcn.data(), 13);
    }
    std::fill(page.begin() + 32, page.begin() + 48, 0);  // no ISRC in Track-At-Once
    return SelectWriteParameters(media_, page);
}

VirtualResult CPhilipsVirtualDrive::ReadTrackInfo(const VirtualCommand& c) {
    std::array<std::uint8_t, 36> info{};
    // The host's track number in CDB byte 5 is passed on. The MMC reply is turned into the 19-byte
    // vendor layout.
    const VirtualResult r = RunOnMedia(media_, {0x52, 1, 0, 0, 0, c.Byte(5), 0, 0, 36, 0}, info.data(), 36);
    if (r.status != 0) return r;
    std::vector<std::uint8_t> reply(19, 0);
    // MMC byte 2 is the low byte of the track number.
    reply[0] = info[2];
    std::memcpy(&reply[1], &info[8], 4);    // track start
    std::memcpy(&reply[5], &info[24], 4);   // track length
    std::memcpy(&reply[12], &info[16], 4);  // free blocks
    return Reply(c, reply, c.Byte(8));
}

VirtualResult CPhilipsVirtualDrive::FirstWritableAddress(const VirtualCommand& c) {
    const std::uint8_t flags = c.Byte(3);
    // The track's parameters are selected first so that the media's next writable address allows
    // for the pregap of that kind of track. This is skipped once a track has data or Disc-At-Once
    // is open.
    if (!dao_ && !(track_ && track_->written)) {
        // The next track's start follows the gap rules of its kind.
        if (const VirtualResult r = SetTrackParameters(flags, false); r.status != 0) return r;
    }
    std::array<std::uint8_t, 36> info{};
    const VirtualResult r = RunOnMedia(media_, {0x52, 1, 0, 0, 0, 0xFF, 0, 0, 36, 0}, info.data(), 36);
    if (r.status != 0) return r;
    auto address = static_cast<std::int32_t>(Be32(&info[12]));
    // A raw track brings its own gap of two seconds.
    if ((flags & kFlagRaw) != 0) address -= 150;
    std::vector<std::uint8_t> reply(6, 0);
    const auto a = static_cast<std::uint32_t>(address);
    reply[1] = static_cast<std::uint8_t>(a >> 24);
    reply[2] = static_cast<std::uint8_t>(a >> 16);
    reply[3] = static_cast<std::uint8_t>(a >> 8);
    reply[4] = static_cast<std::uint8_t>(a);
    return Reply(c, reply, c.Byte(8));
}

VirtualResult CPhilipsVirtualDrive::ReadCapacity(const VirtualCommand& c) {
    // Without bit 7 of byte 9 this is an ordinary READ CAPACITY for the media.
    if ((c.Byte(9) & 0x80) == 0) return media_.Execute(c);
    std::array<std::uint8_t, 36> info{};
    const VirtualResult r = RunOnMedia(media_, {0x52, 1, 0, 0, 0, 0xFF, 0, 0, 36, 0}, info.data(), 36);
    if (r.status != 0) return r;
    std::vector<std::uint8_t> reply(8, 0);
    std::memcpy(&reply[0], &info[12], 4);  // next writable address
    std::memcpy(&reply[4], &info[16], 4);  // free blocks
    return Reply(c, reply, 8);
}

VirtualResult CPhilipsVirtualDrive::WriteTrack(const VirtualCommand& c) {
    // The mode flags are in byte 6, and bit 6 of byte 9 asks for an XA mixed-form track.
    return StartTrack(c.Byte(6), (c.Byte(9) & 0x40) != 0);
}

VirtualResult CPhilipsVirtualDrive::StartTrack(std::uint8_t flags, bool xa_mix) {
    if (dao_ || (track_ && track_->written)) return Check(kSenseCommandSequence);
    if (const VirtualResult r = SetTrackParameters(flags, xa_mix); r.status != 0) return r;
    std::array<std::uint8_t, 36> info{};
    if (const VirtualResult r = RunOnMedia(media_, {0x52, 1, 0, 0, 0, 0xFF, 0, 0, 36, 0}, info.data(), 36); r.status != 0)
        return r;
    Track t;
    // The block type is read back from the media's page, so the type that SetTrackParameters chose
    // is the one used.
    t.block_type = media_.WriteParametersPage()[4] & 0x0F;
    t.audio = (flags & kFlagAudio) != 0;
    t.raw = !t.audio && (flags & kFlagRaw) != 0;
    t.xa_mix = xa_mix;
    t.position = static_cast<std::int32_t>(Be32(&info[12]));
    std::lock_guard lock(state_mutex_);
    // For a raw track, page 24 with byte 2 = 1 gives in bytes 3-6 how many host gap blocks
    // WriteBlocks should skip.
    if (t.raw && !page24_.empty() && page24_[2] == 1) t.gap_left = static_cast<std::int32_t>(Be32(&page24_[3]));
    // The track parameters hold for this track only.
    if (!page24_.empty()) std::fill(page24_.begin() + 2, page24_.end(), 0);
    if (!page20_.empty()) page20_[5] = 0;
    track_ = t;
    return Good();
}

VirtualResult CPhilipsVirtualDrive::SonyCatalogue(const VirtualCommand& c, bool set) {
    std::string digits;
    if (set) {
        if (!c.data_out || c.data == nullptr || c.length < 16 || c.Byte(8) != 16) return Check(kSenseParameterListLength);
        if (c.data[0] != 0x80) return Check(kSenseInvalidFieldInParameters);
        digits.assign(reinterpret_cast<const char*>(c.data + 1), 13);
        if (!std::all_of(digits.begin(), digits.end(), [](char d) { return d >= '0' && d <= '9'; }))
            return Check(kSenseInvalidFieldInParameters);
    }
    std::lock_guard lock(state_mutex_);
    vendor_mcn_ = digits;
    return set ? GoodResult(16) : Good();
}

VirtualResult CPhilipsVirtualDrive::SonyWrite(const VirtualCommand& c) {
    // The transfer length is in bytes, taken from 21 bits of CDB bytes 1-3.
    const std::uint32_t bytes = (std::uint32_t{c.Byte(1) & 0x1Fu} << 16) | (std::uint32_t{c.Byte(2)} << 8) | c.Byte(3);
    if (!track_) return Check(kSenseCommandSequence);
    // Sony hosts send Form 2 blocks with an 8-byte subheader in front, so each counts as 2332
    // bytes. 23320 bytes make 10 blocks, and a length that is not a whole number of blocks is
    // refused.
    const std::uint32_t block = track_->block_type == kBlockXaForm2 ? 2332 : BytesOfBlock(track_->block_type);
    if (bytes % block != 0) return Check(kSenseInvalidFieldInCdb);
    return WriteBlocks(bytes / block, c);
}

VirtualResult CPhilipsVirtualDrive::Write10(const VirtualCommand& c) {
    const std::uint32_t count = (std::uint32_t{c.Byte(7)} << 8) | c.Byte(8);
    // In Disc-At-Once every block goes to the track-list session as the host sent it; otherwise it
    // goes to the open track.
    if (dao_) return dao_->Write(media_, count, c.data, c.data_out ? c.length : 0);
    return WriteBlocks(count, c);
}

VirtualResult CPhilipsVirtualDrive::WriteBlocks(std::uint32_t count, const VirtualCommand& c) {
    if (!track_) return Check(kSenseCommandSequence);
    if (count == 0) return Good();
    if (!c.data_out || c.data == nullptr) return Check(kSenseParameterListLength);
    Track& t = *track_;
    // JVC recorders need the CDB's LBA to equal the open track's position.
    if (dialect_.jvc_commands && Be32(c.cdb + 2) != static_cast<std::uint32_t>(t.position))
        return Check(kSenseInvalidFieldInCdb);
    // Gap sectors the host makes before a raw track: the recorder writes the pregap itself.
    const auto gap = static_cast<std::uint32_t>(std::min<std::int64_t>(t.gap_left, count));
    const std::size_t gap_bytes = std::size_t{gap} * 2352;
    if (c.length < gap_bytes) return Check(kSenseParameterListLength);
    t.gap_left -= static_cast<std::int32_t>(gap);
    const std::uint32_t n = count - gap;
    // A write of gap blocks only still reports its bytes as taken.
    if (n == 0) return GoodResult(static_cast<std::uint32_t>(gap_bytes));
    const std::uint8_t* in = c.data + gap_bytes;
    const std::size_t available = c.length - gap_bytes;
    std::vector<std::uint8_t> blocks;
    // This counts the media's bytes per block, not the host's. A Sony Form 2 block is 2324 here
    // but 2332 from the host.
    std::size_t bytes = std::size_t{n} * BytesOfBlock(t.block_type);
    if (dialect_.sony_commands && t.block_type == kBlockXaForm2) {
        // Each block behind its 8-byte subheader; the recorder makes its own.
        if (available < std::size_t{n} * 2332) return Check(kSenseParameterListLength);
        blocks.assign(bytes, 0);
        for (std::uint32_t i = 0; i < n; ++i)
            std::memcpy(&blocks[std::size_t{i} * 2324], in + std::size_t{i} * 2332 + 8, 2324);
    } else if (t.xa_mix && dialect_.jvc_commands) {
        // Whole sectors: the block is what follows the sync and header.
        if (available < std::size_t{n} * 2352) return Check(kSenseParameterListLength);
        blocks.assign(bytes, 0);
        for (std::uint32_t i = 0; i < n; ++i)
            std::memcpy(&blocks[std::size_t{i} * 2332], in + std::size_t{i} * 2352 + 16, 2332);
    } else if (t.xa_mix && dialect_.wide_xa_mix) {
        if (available < std::size_t{n} * 2336) return Check(kSenseParameterListLength);
        blocks.assign(in, in + std::size_t{n} * 2336);
        // The 2336-byte blocks are shrunk in place to 2332 each, then the buffer is trimmed to n x
        // 2332.
        cdformat::sector_format::Shrink2336To2332(blocks.data(), n);
        blocks.resize(bytes);
    } else if (t.xa_mix) {
        const std::size_t packed = cdformat::sector_format::PackedXaMixLength(in, n, available);
        // A packed length of zero, or one larger than what the host sent, means the transfer is
        // too short for n blocks.
        if (packed == 0 || packed > available) return Check(kSenseParameterListLength);
        blocks.assign(bytes, 0);
        std::memcpy(blocks.data(), in, packed);
        cdformat::sector_format::UnpackXaMix(blocks.data(), n);
    } else {
        if (available < bytes) return Check(kSenseParameterListLength);
        blocks.assign(in, in + bytes);
        if (t.audio && dialect_.big_endian_audio) {
            // Each 16-bit sample from the host is big-endian, so its two bytes are swapped.
            for (std::size_t i = 0; i + 1 < bytes; i += 2) std::swap(blocks[i], blocks[i + 1]);
        } else if (t.raw) {
            // Each 2352-byte raw sector is scrambled before it goes to the media.
            for (std::uint32_t i = 0; i < n; ++i) cdformat::CSectorEncoder::ScrambleSector(blocks.data() + std::size_t{i} * 2352);
        }
    }
    const auto lba = static_cast<std::uint32_t>(t.position);
    const VirtualResult r =
        RunOnMedia(media_, {0x2A, 0, static_cast<std::uint8_t>(lba >> 24), static_cast<std::uint8_t>(lba >> 16),
                            static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba), 0,
                            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0},
                   blocks.data(), static_cast<std::uint32_t>(bytes), true);
    if (r.status != 0) return r;
    // The position moves on only after the media accepted the blocks, so a failed write leaves the
    // track where it was.
    t.position += static_cast<std::int32_t>(n);
    t.written = true;
    // The whole host transfer is reported as taken, gap bytes included.
    return GoodResult(c.length);
}

VirtualResult CPhilipsVirtualDrive::CloseWrittenTrack() {
    // The track is forgotten in every case. Only a track that took data gets CLOSE TRACK/SESSION
    // with function 1 for track 0xFF.
    if (!track_) return Good();
    const bool written = track_->written;
    track_.reset();
    if (!written) return Good();
    return RunOnMedia(media_, {0x5B, 0, 1, 0, 0, 0xFF, 0, 0, 0, 0});
}

VirtualResult CPhilipsVirtualDrive::SynchronizeCache() {
    if (dao_) {
        // The session is dropped even when Finish fails, so the next write no longer goes to it.
        const VirtualResult r = dao_->Finish(media_);
        dao_.reset();
        return r;
    }
    // The Philips recorders close the track they were writing when the host flushes.
    if (track_ && track_->written) return CloseWrittenTrack();
    return RunOnMedia(media_, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

VirtualResult CPhilipsVirtualDrive::Fixation(const VirtualCommand& c) {
    if (dao_) return Check(kSenseCommandSequence);
    if (const VirtualResult r = CloseWrittenTrack(); r.status != 0) return r;
    const std::uint8_t byte8 = c.Byte(8);
    std::vector<std::uint8_t> page = media_.WriteParametersPage();
    // Bit 3 of byte 8 sets multisession bits 7-6 of write parameters byte 3 to 11b, so a next
    // session is allowed. Without it they are cleared.
    page[3] = static_cast<std::uint8_t>((page[3] & 0x3F) | ((byte8 & 0x08) != 0 ? 0xC0 : 0x00));
    // Bits 2-0 pick the session format: 1 gives 0x00, 2 and 3 give XA 0x20, and 4 gives CD-I 0x10.
    // Any other value keeps the current one.
    switch (byte8 & 0x07) {
        case 1: page[8] = 0x00; break;  // CD-DA or CD-ROM
        case 2: case 3: page[8] = 0x20; break;
        case 4: page[8] = 0x10; break;
        default: break;
    }
    const std::string mcn = CatalogueDigits();
    std::fill(page.begin() + 16, page.begin() + 32, 0);
    if (!mcn.empty()) {
        page[16] = 0x80;
        std::memcpy(&page[17], mcn.data(), 13);
    }
    if (const VirtualResult r = SelectWriteParameters(media_, page); r.status != 0) return r;
    // Closes the session with CLOSE TRACK/SESSION function 2, using the parameters just selected.
    return RunOnMedia(media_, {0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0});
}

// Disc-At-Once ---------------------------------------------------------------------------------

VirtualResult CPhilipsVirtualDrive::WriteTrackList(const VirtualCommand& c) {
    // A track that was opened but took no data is dropped. One that has data rules the track list
    // out.
    if (dao_ || (track_ && track_->written)) return Check(kSenseCommandSequence);
    track_.reset();
    const std::uint32_t length = (std::uint32_t{c.Byte(7)} << 8) | c.Byte(8);
    if (!c.data_out || c.data == nullptr || c.length < length || length == 0) return Check(kSenseParameterListLength);
    CPhilipsTrackListSession::Setup setup;
    setup.swap_words = true;
    setup.disc_types = CPhilipsTrackListSession::DiscTypes::kPhilips;
    // The test-write bit (byte 2 bit 4 of write parameters) and the catalogue number are taken
    // over as they stand. CDB byte 6 goes to Begin with the list, and on success Begin sets dao_,
    // which Write10 then feeds.
    setup.test_write = (media_.WriteParametersPage()[2] & 0x10) != 0;
    setup.mcn = CatalogueDigits();
    if (auto fail = CPhilipsTrackListSession::Begin(media_, setup, c.Byte(6), c.data, length, dao_)) return Check(*fail);
    return GoodResult(length);
}

VirtualResult CPhilipsVirtualDrive::LeadSizes(const VirtualCommand& c) {
    std::uint16_t lead_in = 0, lead_out = 0;
    if (auto fail = CPhilipsTrackListSession::LeadSizes(media_, lead_in, lead_out)) return Check(*fail);
    // Both sizes are returned as big-endian 16-bit values, lead-in first.
    const std::vector<std::uint8_t> reply = {static_cast<std::uint8_t>(lead_in >> 8), static_cast<std::uint8_t>(lead_in),
                                             static_cast<std::uint8_t>(lead_out >> 8), static_cast<std::uint8_t>(lead_out)};
    return Reply(c, reply, c.Byte(8));
}

std::shared_ptr<VirtualDrive> CreatePhilipsVirtualDrive(const VirtualDriveProfile& profile,
                                                        const std::filesystem::path& disc) {
    return std::make_shared<CPhilipsVirtualDrive>(profile, disc);
}

}  // namespace vantrel::emu
