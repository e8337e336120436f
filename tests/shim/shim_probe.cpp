// Run under `vantrel-cli with-drives`: asks the fake nodes what a program asks the kernel
// (stat, listings, sysfs, the sg and CD-ROM ioctls, read()) and prints one "key=value" line per
// answer, for shim_test to compare. Usage: shim_probe TARGET
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <linux/cdrom.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Each answer is one key=value line, and the test splits it at the first '=', so a value may
// itself hold spaces or '='.
void Print(const char* key, long value) { std::printf("%s=%ld\n", key, value); }

// Reads at most 127 bytes, drops a single trailing newline and brackets the rest, so padding stays
// visible (a vendor of "VANTREL " prints as "[VANTREL ]"); a file that cannot be opened prints
// "(missing)".
std::string ReadText(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return "(missing)";
    char line[128] = {};
    const std::size_t n = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    std::string text(line, n);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return "[" + text + "]";
}

// SG_IO with the given interface id: errno, or the status, sense key and bytes read.
void SgInquiry(const char* key, int fd, int interface_id, unsigned char opcode) {
    // A six-byte command with allocation length 36 in byte 4, the same size as the data buffer;
    // 0x12 is INQUIRY, and another opcode tests refusal.
    unsigned char cdb[6] = {opcode, 0, 0, 0, 36, 0};
    unsigned char data[36] = {};
    unsigned char sense[32] = {};
    sg_io_hdr_t h{};
    h.interface_id = interface_id;
    h.cmd_len = 6;
    h.cmdp = cdb;
    h.dxfer_direction = SG_DXFER_FROM_DEV;
    h.dxfer_len = sizeof data;
    h.dxferp = data;
    // Only 8 of the 32 sense bytes may be written, so a refused command shows sense cut to 8 bytes
    // and flagged in the driver status.
    h.mx_sb_len = 8;
    h.sbp = sense;
    h.timeout = 5000;
    // A failed ioctl prints only errno: a wrong interface id is expected to give ENOSYS on the sg
    // node and EINVAL on the sr node.
    if (ioctl(fd, SG_IO, &h) != 0) {
        std::printf("%s=errno %s\n", key, std::strerror(errno));
        return;
    }
    // Bytes 8 to 15 of INQUIRY data are printed only on good status; %.8s stops at 8 bytes because
    // the field has no terminator.
    std::printf("%s=status %d masked %d driver %d info %d sense %d key %d resid %d vendor %.8s\n", key, h.status,
                h.masked_status, h.driver_status, h.info & SG_INFO_OK_MASK, h.sb_len_wr, sense[2] & 0x0F, h.resid,
                h.status == 0 ? reinterpret_cast<char*>(data + 8) : "-");
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument; otherwise it exits 2 without printing anything.
    if (argc != 2) return 2;
    const int target = std::atoi(argv[1]);
    const std::string sg = "/dev/sg" + std::to_string(target);
    const std::string sr = "/dev/sr" + std::to_string(target);

    struct stat st {};
    // The node kind and major:minor are printed only when stat succeeds, so a missing node drops
    // the key.
    if (stat(sg.c_str(), &st) == 0) std::printf("sg.stat=%s %u:%u\n", S_ISCHR(st.st_mode) ? "char" : "other", major(st.st_rdev), minor(st.st_rdev));
    if (stat(sr.c_str(), &st) == 0) std::printf("sr.stat=%s %u:%u\n", S_ISBLK(st.st_mode) ? "block" : "other", major(st.st_rdev), minor(st.st_rdev));
    Print("sr.access", access(sr.c_str(), R_OK | W_OK));

    int listed = 0;
    if (DIR* dev = opendir("/dev")) {
        while (const dirent* d = readdir(dev))
            if (d->d_name == sg.substr(5) || d->d_name == sr.substr(5)) ++listed;
        closedir(dev);
    }
    Print("dev.listed", listed);
    glob_t g{};
    // glob's failure, including no match, prints -1 rather than a count.
    Print("glob.sg", glob("/dev/sg*", 0, nullptr, &g) == 0 ? static_cast<long>(g.gl_pathc) : -1);
    globfree(&g);
    const std::string unit = "/sys/bus/scsi/devices/0:0:" + std::to_string(target) + ":0/";
    std::printf("sysfs.vendor=%s\nsysfs.model=%s\nsysfs.rev=%s\nsysfs.type=%s\n", ReadText(unit + "vendor").c_str(),
                ReadText(unit + "model").c_str(), ReadText(unit + "rev").c_str(), ReadText(unit + "type").c_str());

    // A failed open leaves -1, and every ioctl on it then prints -1.
    const int sgfd = open(sg.c_str(), O_RDWR | O_NONBLOCK);
    const int srfd = open(sr.c_str(), O_RDONLY | O_NONBLOCK);
    int version = 0;
    Print("sg.version", ioctl(sgfd, SG_GET_VERSION_NUM, &version) == 0 ? version : -1);
    Print("sr.version", ioctl(srfd, SG_GET_VERSION_NUM, &version) == 0 ? version : -1);
    if (fstat(srfd, &st) == 0) std::printf("sr.fstat=%u:%u\n", major(st.st_rdev), minor(st.st_rdev));
    int idlun[2] = {};
    Print("sg.idlun", ioctl(sgfd, SCSI_IOCTL_GET_IDLUN, idlun) == 0 ? idlun[0] : -1);
    SgInquiry("sg.inquiry", sgfd, 'S', 0x12);
    SgInquiry("sg.wrong_interface", sgfd, 'Q', 0x12);
    SgInquiry("sr.wrong_interface", srfd, 'Q', 0x12);
    SgInquiry("sg.bad_opcode", sgfd, 'S', 0x1F);
    // The duplicate must answer like the original; after close the same number must fail with
    // EBADF, printed as -errno.
    const int copy = dup(sgfd);
    Print("dup.version", ioctl(copy, SG_GET_VERSION_NUM, &version) == 0 ? version : -1);
    close(copy);
    Print("closed.version", ioctl(copy, SG_GET_VERSION_NUM, &version) == 0 ? version : -errno);

    Print("drive_status", ioctl(srfd, CDROM_DRIVE_STATUS, 0));
    Print("disc_status", ioctl(srfd, CDROM_DISC_STATUS, 0));
    cdrom_tochdr header{};
    if (ioctl(srfd, CDROMREADTOCHDR, &header) == 0) std::printf("tochdr=%d %d\n", header.cdth_trk0, header.cdth_trk1);
    // Track 1 and the lead-out, both asked for as LBA addresses.
    for (int track : {1, CDROM_LEADOUT}) {
        cdrom_tocentry entry{};
        entry.cdte_track = static_cast<unsigned char>(track);
        entry.cdte_format = CDROM_LBA;
        if (ioctl(srfd, CDROMREADTOCENTRY, &entry) == 0)
            std::printf("tocentry.%d=%d ctrl %d\n", track, entry.cdte_addr.lba, entry.cdte_ctrl);
    }
    // Blocks 16 and 17 read through read(): the volume descriptors of an ISO 9660 disc.
    char block[4096] = {};
    // An offset one byte past a block boundary checks that read() follows an unaligned position;
    // the 4096 bytes then span blocks 16 and 17.
    Print("seek", lseek(srfd, 16 * 2048 + 1, SEEK_SET));
    Print("read", read(srfd, block, sizeof block));
    std::printf("read.id=%.5s\n", block);  // "CD001" one byte into block 16
    // An ioctl the shim does not handle must fail as the kernel would, and the test also looks for
    // it in the shim's log.
    Print("unknown_ioctl", ioctl(srfd, 0x5380, 0) == 0 ? 0 : -errno);
    close(sgfd);
    close(srfd);
    return 0;
}
