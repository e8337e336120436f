// The SCSI generic driver and the CD-ROM layer as the fake nodes answer them.
#include "shim/node_requests.h"

#include <linux/cdrom.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/byte_order.h"

namespace vantrel::shim {

namespace {

// Reported for SG_GET_VERSION_NUM.
constexpr int kSgVersion = 30536;  // what a 3.5.36 sg driver reports
// Go into the sg header's host_status and driver_status as the sg driver would set them for a
// missing target, a timeout, and returned sense data.
constexpr std::uint8_t kDidNoConnect = 0x01;
constexpr std::uint8_t kDidTimeOut = 0x03;
constexpr std::uint8_t kDriverSense = 0x08;
// Used for the shim's own commands and for SG_IO requests that give a timeout of 0.
constexpr auto kDefaultTimeout = std::chrono::milliseconds(60'000);

std::string Hex(unsigned long value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%lX", value);
    return text;
}

struct Reply {
    ShimAnswer answer;
    // Counts only a command the drive answered with GOOD status (0). A missing drive, a timeout or
    // CHECK CONDITION all fail.
    bool Good() const {
        return !answer.no_drive && answer.result.kind == emu::VirtualResult::Kind::kAnswered && answer.result.status == 0;
    }
    // The errno the CD-ROM layer gives for a command that failed.
    int Errno() const {
        if (answer.no_drive) return ENXIO;
        if (answer.result.kind != emu::VirtualResult::Kind::kAnswered) return EIO;
        const auto& s = answer.result.sense;
        // Sense key NOT READY with additional sense code 0x3A is the SCSI "medium not present"
        // condition, which the CD-ROM layer reports as ENOMEDIUM.
        if ((s[2] & 0x0F) == 0x02 && s[12] == 0x3A) return ENOMEDIUM;
        return EIO;
    }
};

Reply Send(const OpenNode& open, std::vector<std::uint8_t> cdb, std::uint8_t* data, std::uint32_t length,
           bool data_out = false) {
    emu::VirtualCommand command;
    command.cdb = cdb.data();
    command.cdb_length = cdb.size();
    command.data = length > 0 ? data : nullptr;
    command.length = length;
    command.data_out = data_out;
    return {FakeDevices::Get().Run(open.node.target, command, kDefaultTimeout)};
}

// READ TOC (format, MSF bit, starting track) into `reply`.
Reply ReadToc(const OpenNode& open, int format, bool msf, int track, std::vector<std::uint8_t>& reply) {
    // An empty reply gets 12 bytes: the 4-byte header plus one track descriptor. Otherwise the
    // reply keeps its size, and that size becomes the allocation length in CDB bytes 7-8. For
    // example, 804 bytes gives 0x03, 0x24.
    reply.assign(reply.empty() ? 12 : reply.size(), 0);
    const auto n = static_cast<std::uint16_t>(reply.size());
    return Send(open, {0x43, static_cast<std::uint8_t>(msf ? 0x02 : 0), static_cast<std::uint8_t>(format), 0, 0, 0,
                       static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0},
                reply.data(), n);
}

void SetAddress(cdrom_addr& addr, std::uint8_t format, std::int32_t lba) {
    // MSF addresses count from 150 frames before LBA 0, at 75 frames a second. LBA 0 gives
    // 00:02:00, and LBA 16 gives frames 166, which is 00:02:16.
    if (format == CDROM_MSF) {
        const std::int32_t frames = lba + 150;
        addr.msf.minute = static_cast<std::uint8_t>(frames / (60 * 75));
        addr.msf.second = static_cast<std::uint8_t>(frames / 75 % 60);
        addr.msf.frame = static_cast<std::uint8_t>(frames % 75);
    } else {
        addr.lba = lba;
    }
}

int Fail(int error) {
    errno = error;
    return -1;
}

// Returns -1 only for a malformed header. A failed command still returns 0, with its outcome in
// status, host_status, driver_status, sense and info, as the sg driver reports it.
int SgIo(OpenNode& open, sg_io_hdr_t* h) {
    if (h == nullptr) return Fail(EFAULT);
    // The generic driver does not know other interfaces; the block layer refuses them.
    if (h->interface_id != 'S') return Fail(open.node.kind == NodeKind::kGeneric ? ENOSYS : EINVAL);
    // Only CDB lengths from 6 to 16 bytes are accepted.
    if (h->cmdp == nullptr || h->cmd_len < 6 || h->cmd_len > 16) return Fail(EINVAL);
    const bool none = h->dxfer_direction == SG_DXFER_NONE || h->dxfer_len == 0;
    const bool out = h->dxfer_direction == SG_DXFER_TO_DEV;  // TO_FROM is a read with the buffer given
    std::uint32_t length = none ? 0 : h->dxfer_len;
    // A scatter list is gathered into one buffer and scattered back.
    std::vector<std::uint8_t> bounce;
    std::uint8_t* data = static_cast<std::uint8_t*>(h->dxferp);
    const auto* iov = static_cast<const iovec*>(h->dxferp);
    // With iovec_count set, dxferp points to an iovec array rather than to data. For writes, the
    // pieces are gathered into one buffer first. For reads, the bounce buffer is filled by the
    // drive and scattered back afterwards. Both steps stop at dxfer_len.
    if (!none && h->iovec_count > 0) {
        bounce.resize(length);
        std::size_t at = 0;
        for (int i = 0; i < h->iovec_count && at < length; ++i) {
            const std::size_t n = std::min<std::size_t>(iov[i].iov_len, length - at);
            if (out) std::memcpy(bounce.data() + at, iov[i].iov_base, n);
            at += n;
        }
        data = bounce.data();
    }
    // A transfer that expects data but has no buffer fails with EFAULT before the drive sees it.
    if (!none && data == nullptr) return Fail(EFAULT);
    emu::VirtualCommand command;
    command.cdb = h->cmdp;
    command.cdb_length = h->cmd_len;
    command.data = none ? nullptr : data;
    command.length = length;
    command.data_out = out;
    // h->timeout is in milliseconds; 0 means the 60-second default.
    const auto timeout = h->timeout == 0 ? kDefaultTimeout : std::chrono::milliseconds(h->timeout);
    const auto start = std::chrono::steady_clock::now();
    const ShimAnswer answer = FakeDevices::Get().Run(open.node.target, command, timeout);
    h->duration = static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    h->status = h->masked_status = h->msg_status = 0;
    h->host_status = h->driver_status = 0;
    h->sb_len_wr = 0;
    // resid starts as the whole length, so the two early returns below report that nothing moved.
    h->resid = static_cast<int>(length);
    h->info = SG_INFO_OK;
    if (answer.no_drive) {
        h->host_status = kDidNoConnect;
        h->info = SG_INFO_CHECK;
        return 0;
    }
    const auto& r = answer.result;
    if (r.kind != emu::VirtualResult::Kind::kAnswered) {
        h->host_status = kDidTimeOut;
        h->info = SG_INFO_CHECK;
        return 0;
    }
    h->status = r.status;
    // sg's masked_status is the status shifted right one bit, so CHECK CONDITION 0x02 becomes
    // 0x01.
    h->masked_status = static_cast<unsigned char>((r.status >> 1) & 0x7F);
    if (r.status == 0x02) {
        h->driver_status = kDriverSense;
        // The sense length is 8 plus the additional-length byte 7, limited to what the drive
        // returned and then to mx_sb_len. For example, byte 7 = 10 gives 18 bytes.
        const std::size_t sense_length = std::min<std::size_t>(r.sense.size(), 8u + r.sense[7]);
        const std::size_t n = h->sbp == nullptr ? 0 : std::min<std::size_t>(h->mx_sb_len, sense_length);
        if (n > 0) std::memcpy(h->sbp, r.sense.data(), n);
        h->sb_len_wr = static_cast<unsigned char>(n);
    }
    if (r.status != 0) h->info = SG_INFO_CHECK;
    // A drive reporting more than was asked counts as a full transfer, so resid never goes
    // negative.
    h->resid = static_cast<int>(length - std::min(length, r.transferred));
    // A bounce buffer used for a read is copied back into the caller's pieces in order.
    if (!bounce.empty() && !out) {
        std::size_t at = 0;
        for (int i = 0; i < h->iovec_count && at < length; ++i) {
            const std::size_t n = std::min<std::size_t>(iov[i].iov_len, length - at);
            std::memcpy(iov[i].iov_base, bounce.data() + at, n);
            at += n;
        }
    }
    return 0;
}

// The CD-ROM layer's own pass-through: the command's length follows from its group.
int SendPacket(OpenNode& open, cdrom_generic_command* cgc) {
    if (cgc == nullptr) return Fail(EFAULT);
    // The CDB's length comes from its group, the opcode's top three bits. For example, READ TOC
    // 0x43 is group 2 (10 bytes), and 0xA8 is group 5 (12 bytes).
    static constexpr std::size_t kGroupLength[8] = {6, 10, 10, 12, 16, 12, 10, 10};
    std::vector<std::uint8_t> cdb(cgc->cmd, cgc->cmd + kGroupLength[cgc->cmd[0] >> 5]);
    const bool out = cgc->data_direction == CGC_DATA_WRITE;
    // Without a buffer or a direction, no data is passed, whatever buflen says.
    const std::uint32_t length = cgc->data_direction == CGC_DATA_NONE || cgc->buffer == nullptr ? 0 : cgc->buflen;
    const Reply reply = Send(open, cdb, cgc->buffer, length, out);
    // If the drive gave no answer, stat is left untouched and the call fails with EIO.
    if (reply.answer.no_drive || reply.answer.result.kind != emu::VirtualResult::Kind::kAnswered) return Fail(EIO);
    const auto& r = reply.answer.result;
    cgc->stat = r.status;
    if (r.status != 0) {
        if (cgc->sense != nullptr) {
            // The caller's sense buffer is zeroed, then filled with as much of the drive's sense
            // as request_sense holds.
            std::memset(cgc->sense, 0, sizeof(request_sense));
            std::memcpy(cgc->sense, r.sense.data(), std::min(sizeof(request_sense), r.sense.size()));
        }
        return Fail(EIO);
    }
    return 0;
}

int DriveStatus(OpenNode& open) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Sends TEST UNIT READY up to three times. A UNIT ATTENTION (sense key 6) is asked again,
        // so a disc change alone does not read as not ready.
        const Reply reply = Send(open, {0x00, 0, 0, 0, 0, 0}, nullptr, 0);
        if (reply.answer.no_drive) return CDS_NO_INFO;
        if (reply.Good()) return CDS_DISC_OK;
        const auto& s = reply.answer.result.sense;
        if ((s[2] & 0x0F) == 0x06) continue;  // the disc changed: ask again
        // Medium not present with qualifier 0x02 means the tray is open; any other qualifier means
        // there is no disc.
        if (s[12] == 0x3A) return s[13] == 0x02 ? CDS_TRAY_OPEN : CDS_NO_DISC;
        return CDS_DRIVE_NOT_READY;
    }
    return CDS_DRIVE_NOT_READY;
}

int DiscStatus(OpenNode& open) {
    const int drive = DriveStatus(open);
    if (drive == CDS_NO_DISC || drive == CDS_TRAY_OPEN) return CDS_NO_DISC;
    // 804 bytes holds the header and 100 descriptors: tracks 1-99 plus the lead-out.
    std::vector<std::uint8_t> toc(4 + 8 * 100);
    if (!ReadToc(open, 0, false, 1, toc).Good()) return CDS_NO_INFO;
    // The TOC data length in bytes 0-1 counts the bytes after itself, so adding 2 gives the total.
    // For example, 18 gives 20 bytes: descriptors at offsets 4 and 12.
    const std::size_t entries = std::min<std::size_t>(toc.size(), 2u + ((toc[0] << 8) | toc[1]));
    bool audio = false, data = false;
    for (std::size_t at = 4; at + 8 <= entries; at += 8) {
        // The lead-out descriptor is skipped. For the others, bit 0x04 of the CONTROL nibble marks
        // a data track; otherwise the track is audio.
        if (toc[at + 2] == CDROM_LEADOUT) continue;
        ((toc[at + 1] & 0x04) != 0 ? data : audio) = true;
    }
    if (audio && data) return CDS_MIXED;
    if (data) return CDS_DATA_1;
    return audio ? CDS_AUDIO : CDS_NO_INFO;
}

// The CD-ROM layer's requests on /dev/srN; nullopt for one it does not know.
std::optional<int> CdromIoctl(OpenNode& open, unsigned long request, void* arg) {
    // Returns nullopt for an unknown request, so that NodeIoctl can fall back.
    switch (request) {
        case CDROM_SEND_PACKET: return SendPacket(open, static_cast<cdrom_generic_command*>(arg));
        case CDROM_DRIVE_STATUS: return DriveStatus(open);
        case CDROM_DISC_STATUS: return DiscStatus(open);
        case CDROMREADTOCHDR: {
            auto* header = static_cast<cdrom_tochdr*>(arg);
            std::vector<std::uint8_t> toc(4);
            const Reply reply = ReadToc(open, 0, false, 0, toc);
            if (!reply.Good()) return Fail(reply.Errno());
            // Bytes 2 and 3 of the TOC header are the first and last track numbers.
            header->cdth_trk0 = toc[2];
            header->cdth_trk1 = toc[3];
            return 0;
        }
        case CDROMREADTOCENTRY: {
            auto* entry = static_cast<cdrom_tocentry*>(arg);
            std::vector<std::uint8_t> toc(12);
            // The drive returns the descriptor of the first track at or after the one asked for. A
            // different number at byte 6 means that track does not exist, so the call fails with
            // EINVAL.
            const Reply reply = ReadToc(open, 0, false, entry->cdte_track, toc);
            if (!reply.Good()) return Fail(reply.Errno());
            if (toc[6] != entry->cdte_track) return Fail(EINVAL);
            entry->cdte_adr = toc[5] >> 4;
            entry->cdte_ctrl = toc[5] & 0x0F;
            // The descriptor's LBA at bytes 8-11 is converted to whichever address format the
            // caller set in cdte_format.
            SetAddress(entry->cdte_addr, entry->cdte_format, static_cast<std::int32_t>(platform::LoadBE32(&toc[8])));
            entry->cdte_datamode = 0;
            return 0;
        }
        case CDROMMULTISESSION: {
            auto* ms = static_cast<cdrom_multisession*>(arg);
            std::vector<std::uint8_t> toc(12);
            // TOC format 1 gives the first track of the last session. A start other than LBA 0 is
            // taken to mean more than one session.
            const Reply reply = ReadToc(open, 1, false, 0, toc);
            if (!reply.Good()) return Fail(reply.Errno());
            const auto lba = static_cast<std::int32_t>(platform::LoadBE32(&toc[8]));
            ms->xa_flag = lba != 0 ? 1 : 0;
            SetAddress(ms->addr, ms->addr_format, lba);
            return 0;
        }
        case CDROM_GET_MCN: {
            auto* mcn = static_cast<cdrom_mcn*>(arg);
            std::vector<std::uint8_t> sub(24);
            // Sends READ SUB-CHANNEL with SubQ set and format 2 to read the media catalogue
            // number. Bit 0x80 of byte 8 says whether it is valid, and the 13 digits follow from
            // byte 9. Without it, the field stays zeroed.
            const Reply reply = Send(open, {0x42, 0, 0x40, 0x02, 0, 0, 0, 0, 24, 0}, sub.data(), 24);
            if (!reply.Good()) return Fail(reply.Errno());
            std::memset(mcn->medium_catalog_number, 0, sizeof mcn->medium_catalog_number);
            if ((sub[8] & 0x80) != 0) std::memcpy(mcn->medium_catalog_number, &sub[9], 13);
            return 0;
        }
        case CDROMSUBCHNL: {
            auto* sc = static_cast<cdrom_subchnl*>(arg);
            const bool msf = sc->cdsc_format == CDROM_MSF;
            std::vector<std::uint8_t> sub(16);
            // Sub-channel format 1 gives the current position. With the MSF bit set, the addresses
            // at bytes 8-11 and 12-15 come as a reserved byte followed by minute, second and
            // frame.
            const Reply reply = Send(open, {0x42, static_cast<std::uint8_t>(msf ? 0x02 : 0), 0x40, 0x01, 0, 0, 0, 0, 16, 0},
                                     sub.data(), 16);
            if (!reply.Good()) return Fail(reply.Errno());
            sc->cdsc_audiostatus = sub[1];
            sc->cdsc_adr = sub[5] >> 4;
            sc->cdsc_ctrl = sub[5] & 0x0F;
            sc->cdsc_trk = sub[6];
            sc->cdsc_ind = sub[7];
            if (msf) {
                sc->cdsc_absaddr.msf = {sub[9], sub[10], sub[11]};
                sc->cdsc_reladdr.msf = {sub[13], sub[14], sub[15]};
            } else {
                sc->cdsc_absaddr.lba = static_cast<int>(platform::LoadBE32(&sub[8]));
                sc->cdsc_reladdr.lba = static_cast<int>(platform::LoadBE32(&sub[12]));
            }
            return 0;
        }
        // The layer sends READ DVD STRUCTURE, which drives that read only CDs refuse: programs
        // ask it to tell DVDs from CDs.
        case DVD_READ_STRUCT: return Fail(EIO);
        // Unknown requests fall through to NodeIoctl's own handling.
        default: return std::nullopt;
    }
}

std::optional<std::uint32_t> Capacity(const OpenNode& open, int* error) {
    std::uint8_t reply[8] = {};
    const Reply r = Send(open, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, reply, 8);
    if (!r.Good()) {
        *error = r.Errno();
        return std::nullopt;
    }
    // READ CAPACITY returns the last LBA, so adding 1 gives the block count. A last LBA of 333,999
    // gives 334,000 blocks of 2048 bytes.
    return platform::LoadBE32(reply) + 1;
}

}  // namespace

int NodeIoctl(OpenNode& open, unsigned long request, void* arg) {
    const FakeNode& node = open.node;
    const int host = FakeDevices::Get().HostNumber();
    // Requests both node kinds answer are handled first, then the sg-only ones, then the CD-ROM
    // layer's. Anything left is logged and fails with ENOTTY.
    switch (request) {
        case SG_GET_VERSION_NUM: *static_cast<int*>(arg) = kSgVersion; return 0;
        case SG_IO: return SgIo(open, static_cast<sg_io_hdr_t*>(arg));
        // Like the sg driver, this returns the value as the ioctl result rather than through arg.
        // The stored value is only reported back; SgIo times commands by h->timeout.
        case SG_GET_TIMEOUT: return open.timeout_jiffies;
        case SG_SET_TIMEOUT: {
            const int value = *static_cast<int*>(arg);
            if (value < 0) return Fail(EIO);
            open.timeout_jiffies = value;
            return 0;
        }
        case SG_GET_RESERVED_SIZE: *static_cast<int*>(arg) = open.reserved_size; return 0;
        case SG_SET_RESERVED_SIZE: {
            const int value = *static_cast<int*>(arg);
            if (value < 0) return Fail(EINVAL);
            // The reserved size is clamped to at most 1 MiB.
            open.reserved_size = std::min(value, 1 << 20);
            return 0;
        }
        case SG_EMULATED_HOST: *static_cast<int*>(arg) = 0; return 0;
        case SCSI_IOCTL_GET_IDLUN: {
            auto* idlun = static_cast<int*>(arg);  // dev_id, host_unique_id
            // The target goes in the low byte and the host in the top byte. For example, host 3
            // and target 1 give 0x03000001.
            idlun[0] = (node.target & 0xFF) | ((host & 0xFF) << 24);
            idlun[1] = host + 1;
            return 0;
        }
        case SCSI_IOCTL_GET_BUS_NUMBER: *static_cast<int*>(arg) = host; return 0;
        default: break;
    }
    if (node.kind == NodeKind::kGeneric && request == SG_GET_SCSI_ID) {
        auto* id = static_cast<sg_scsi_id*>(arg);
        std::memset(id, 0, sizeof *id);
        id->host_no = host;
        id->scsi_id = node.target;
        std::uint8_t inquiry[36] = {};
        const Reply reply = Send(open, {0x12, 0, 0, 0, 36, 0}, inquiry, 36);
        // The device type is the low five bits of INQUIRY byte 0. A failed INQUIRY reports 0x1F.
        id->scsi_type = reply.Good() ? (inquiry[0] & 0x1F) : 0x1F;
        id->h_cmd_per_lun = 1;
        id->d_queue_depth = 1;
        return 0;
    }
    if (node.kind == NodeKind::kGeneric && request == SG_GET_SG_TABLESIZE) {
        *static_cast<int*>(arg) = 128;
        return 0;
    }
    if (node.kind == NodeKind::kCdrom) {
        if (const auto result = CdromIoctl(open, request, arg)) return *result;
        // The block layer has none of the generic driver's own requests; programs ask and
        // fall back, as they do on a real /dev/sr node.
        if (request == SG_GET_SCSI_ID || request == SG_GET_SG_TABLESIZE) return Fail(ENOTTY);
    }
    ShimLog("unknown ioctl " + Hex(request) + " on " + node.path);
    return Fail(ENOTTY);
}

ssize_t NodeRead(OpenNode& open, void* buffer, std::size_t count) {
    // Only /dev/srN has readable data; reading /dev/sgN fails with EINVAL.
    if (open.node.kind != NodeKind::kCdrom) return Fail(EINVAL);
    int error = 0;
    // Capacity is asked again on every read, so a changed disc moves the end.
    const auto blocks = Capacity(open, &error);
    if (!blocks) return Fail(error);
    const off_t end = static_cast<off_t>(*blocks) * 2048;
    // At or past the end of the disc, or for a zero count, this returns 0 as end of file.
    if (open.offset >= end || count == 0) return 0;
    count = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(count), end - open.offset));
    const auto first = static_cast<std::uint32_t>(open.offset / 2048);
    const auto last = static_cast<std::uint32_t>((open.offset + static_cast<off_t>(count) - 1) / 2048);
    std::vector<std::uint8_t> blocks_read;
    // Whole 2048-byte blocks covering the range are read with READ(10), at most 32 blocks per
    // command. For example, offset 3000 with count 5000 covers blocks 1 to 3.
    for (std::uint32_t lba = first; lba <= last;) {
        const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::uint32_t>(last - lba + 1, 32));
        const std::size_t at = blocks_read.size();
        blocks_read.resize(at + std::size_t{n} * 2048);
        const Reply reply = Send(open,
                                 {0x28, 0, static_cast<std::uint8_t>(lba >> 24), static_cast<std::uint8_t>(lba >> 16),
                                  static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba), 0,
                                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0},
                                 blocks_read.data() + at, n * 2048u);
        if (!reply.Good()) {
            // A failure on the first chunk is an error. A later failure ends the read short, with
            // the blocks already read.
            if (lba == first) return Fail(reply.Errno());
            blocks_read.resize(at);  // a short read up to the block that failed
            break;
        }
        lba += n;
    }
    // skip is the offset into the first block; in the example, 3000 - 2048 = 952. n is capped at
    // the bytes actually read past it.
    const std::size_t skip = static_cast<std::size_t>(open.offset - static_cast<off_t>(first) * 2048);
    const std::size_t n = std::min(count, blocks_read.size() - std::min(skip, blocks_read.size()));
    std::memcpy(buffer, blocks_read.data() + skip, n);
    open.offset += static_cast<off_t>(n);
    return static_cast<ssize_t>(n);
}

// Offsets past the disc end are accepted; a read there returns 0. SEEK_END asks the drive for its
// capacity, and a failure gives that error.
off_t NodeSeek(OpenNode& open, off_t offset, int whence) {
    off_t base = 0;
    if (whence == SEEK_CUR) {
        base = open.offset;
    } else if (whence == SEEK_END) {
        int error = 0;
        const auto blocks = Capacity(open, &error);
        if (!blocks) return Fail(error);
        base = static_cast<off_t>(*blocks) * 2048;
    } else if (whence != SEEK_SET) {
        return Fail(EINVAL);
    }
    // A position before 0 fails with EINVAL and leaves the offset unchanged.
    if (base + offset < 0) return Fail(EINVAL);
    open.offset = base + offset;
    return open.offset;
}

}  // namespace vantrel::shim
