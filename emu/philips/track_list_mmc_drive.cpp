// The MMC recorder with the Philips track list Disc-At-Once.
#include "emu/philips/track_list_mmc_drive.h"

#include <string>

namespace vantrel::emu {

namespace {
// Sense returned when a track list arrives while a Disc-At-Once pass is already open, that is,
// while dao_ holds a session.
constexpr SenseTriple kSenseCommandSequence{0x05, 0x2C, 0x00};
}  // namespace

CTrackListMmcVirtualDrive::CTrackListMmcVirtualDrive(VirtualDriveProfile profile, const std::filesystem::path& disc)
    : CMmcVirtualDrive(std::move(profile), disc) {
    // Write and SynchronizeCache hand the command to Media().Execute when no pass is open, so
    // these handlers change behaviour only while dao_ holds a session.
    SetHandler(0xED, [this](const VirtualCommand& c) { return WriteTrackList(c); });
    SetHandler(0xEE, [this](const VirtualCommand& c) { return LeadSizes(c); });
    SetHandler(0x2A, [this](const VirtualCommand& c) { return Write(c, false); });
    SetHandler(0xAA, [this](const VirtualCommand& c) { return Write(c, true); });
    SetHandler(0x35, [this](const VirtualCommand& c) { return SynchronizeCache(c); });
}

VirtualResult CTrackListMmcVirtualDrive::WriteTrackList(const VirtualCommand& c) {
    if (dao_) return Check(kSenseCommandSequence);
    // The parameter list length is big-endian in CDB bytes 7-8; for example, 0x01 and 0x20 give
    // 288 bytes.
    const std::uint32_t length = (std::uint32_t{c.Byte(7)} << 8) | c.Byte(8);
    // Refuses a command that is not data-out, has no buffer, has a buffer shorter than the CDB
    // claims, or has a zero length.
    if (!c.data_out || c.data == nullptr || c.length < length || length == 0) return Check(kSenseParameterListLength);
    const std::vector<std::uint8_t> page05 = Media().WriteParametersPage();
    CPhilipsTrackListSession::Setup setup;
    setup.swap_words = false;
    setup.disc_types = CPhilipsTrackListSession::DiscTypes::kMmc;
    setup.test_write = (page05[2] & 0x10) != 0;
    // The catalogue number comes from page 5, as the class sets it.
    if ((page05[16] & 0x80) != 0) setup.mcn.assign(reinterpret_cast<const char*>(&page05[17]), 13);
    // On success Begin fills dao_, and later WRITEs go to the session; a returned sense ends the
    // command with CHECK CONDITION. CDB byte 6 is passed through unchanged.
    if (auto fail = CPhilipsTrackListSession::Begin(Media(), setup, c.Byte(6), c.data, length, dao_)) return Check(*fail);
    VirtualResult r;
    r.transferred = length;
    return r;
}

VirtualResult CTrackListMmcVirtualDrive::LeadSizes(const VirtualCommand& c) {
    std::uint16_t lead_in = 0, lead_out = 0;
    if (auto fail = CPhilipsTrackListSession::LeadSizes(Media(), lead_in, lead_out)) return Check(*fail);
    // Lead-in and lead-out are packed as two big-endian 16-bit values; for example, a lead-in of
    // 0x1194 becomes 0x11, 0x94.
    const std::vector<std::uint8_t> reply = {static_cast<std::uint8_t>(lead_in >> 8), static_cast<std::uint8_t>(lead_in),
                                             static_cast<std::uint8_t>(lead_out >> 8), static_cast<std::uint8_t>(lead_out)};
    return Reply(c, reply, c.Byte(8));
}

VirtualResult CTrackListMmcVirtualDrive::Write(const VirtualCommand& c, bool twelve) {
    if (!dao_) return Media().Execute(c);
    // The block count comes from bytes 6-9 for WRITE(12) and from bytes 7-8 for WRITE(10); the
    // address bytes are not read because the pass writes at the drive's own position.
    const std::uint32_t count = twelve ? (std::uint32_t{c.Byte(6)} << 24) | (std::uint32_t{c.Byte(7)} << 16) |
                                             (std::uint32_t{c.Byte(8)} << 8) | c.Byte(9)
                                       : (std::uint32_t{c.Byte(7)} << 8) | c.Byte(8);
    // A command without data-out offers the session no bytes.
    return dao_->Write(Media(), count, c.data, c.data_out ? c.length : 0);
}

VirtualResult CTrackListMmcVirtualDrive::SynchronizeCache(const VirtualCommand& c) {
    if (!dao_) return Media().Execute(c);
    const VirtualResult r = dao_->Finish(Media());
    // The session is dropped whatever Finish returned, so the next WRITE or SYNCHRONIZE CACHE goes
    // back to the media model.
    dao_.reset();
    return r;
}

}  // namespace vantrel::emu
