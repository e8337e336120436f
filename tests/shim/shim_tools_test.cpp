// Outside programs on the virtual drives through `vantrel-cli with-drives` and the device shim:
// sg3-utils identify and query both default drives, cd-info lists a data disc's tracks and
// finds its ISO 9660 file system through /dev/sr0, and a probe makes the calls a program makes
// on device nodes. Every run fails the test when the shim logged a command or request it does
// not know.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/outside_tools.h"
#include "tests/shim/shim_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace test_process = vantrel::test_process;
using test_process::ShellQuote;

constexpr int kIsoSectors = 400;

class ShimTools : public vantrel::test_shim::ShimFixture {
protected:
    void SetUp() override {
        for (const char* tool : {"sg_inq", "sg_turs", "sg_readcap", "sg_raw", "genisoimage"})
            if (!test_process::RequireTool(tool)) return;
    }

    // A pressed data disc holding an ISO 9660 file system with one file, kIsoSectors long.
    fs::path DataDisc(const std::string& name) {
        fs::create_directories(dir_ / "tree");
        std::ofstream(dir_ / "tree" / "hello.txt") << "hello from the virtual drive\n";
        const auto iso = dir_ / (name + ".iso");
        const auto made = test_process::RunShellMerged("genisoimage -quiet -V SHIMTEST -pad -o " + ShellQuote(iso) + " " +
                                                       ShellQuote(dir_ / "tree"));
        EXPECT_EQ(made.exit_code, 0) << made.output;
        // Grown to a round size so that the capacity is known.
        fs::resize_file(iso, kIsoSectors * 2048);
        const auto imported = Cli("vdisc import --iso " + ShellQuote(iso) + " " + name);
        EXPECT_EQ(imported.exit_code, 0) << imported.output;
        return dir_ / name;
    }
};

TEST_F(ShimTools, SgUtilsIdentifyAndQueryBothDefaultDrives) {
    DataDisc("a.vdisc");
    DataDisc("b.vdisc");
    WriteBus("a.vdisc", "b.vdisc");
    struct Case {
        int target;
        const char* product;
    };
    for (const Case c : {Case{0, "VIRTUAL CD-RW"}, Case{1, "VIRTUAL CD-ROM"}}) {
        SCOPED_TRACE("target " + std::to_string(c.target));
        const std::string sg = "/dev/sg" + std::to_string(c.target);
        const auto inq = WithDrives("sg_inq " + sg);
        ASSERT_EQ(inq.exit_code, 0) << inq.output;
        EXPECT_NE(inq.output.find("Vendor identification: VANTREL"), std::string::npos) << inq.output;
        EXPECT_NE(inq.output.find(std::string("Product identification: ") + c.product), std::string::npos) << inq.output;
        EXPECT_NE(inq.output.find("Peripheral device type: cd/dvd"), std::string::npos) << inq.output;

        const auto turs = WithDrives("sg_turs " + sg);
        EXPECT_EQ(turs.exit_code, 0) << turs.output;

        const auto cap = WithDrives("sg_readcap " + sg);
        ASSERT_EQ(cap.exit_code, 0) << cap.output;
        EXPECT_NE(cap.output.find("Last LBA=" + std::to_string(kIsoSectors - 1)), std::string::npos) << cap.output;
        EXPECT_NE(cap.output.find("Logical block length=2048 bytes"), std::string::npos) << cap.output;
    }
    ExpectNothingUnknown();
}

// What a drive refuses reaches the program as a real drive's answer would: an empty drive is
// not ready, a command no drive knows is refused and logged by the shim (the log the other
// tests rely on to catch what the outside programs send and we do not answer), and a drive
// that does not answer times out at the adapter.
TEST_F(ShimTools, RefusalsReachTheProgramAndUnknownCommandsAreLogged) {
    WriteBus("", "");
    const auto turs = WithDrives("sg_turs /dev/sg1");
    EXPECT_EQ(turs.exit_code, 2) << turs.output;  // sg3-utils' "not ready"
    ExpectNothingUnknown();

    const auto raw = WithDrives("sg_raw /dev/sg0 1f 00 00 00 00 00");
    EXPECT_NE(raw.exit_code, 0) << raw.output;
    EXPECT_NE(raw.output.find("Illegal Request"), std::string::npos) << raw.output;
    EXPECT_NE(LogText().find("unknown command 1F sent to target 0"), std::string::npos) << LogText();

    // A drive that keeps a command past the bus's answer bound: the adapter's timeout.
    std::ofstream(dir_ / "bus.ini") << "[bus]\nanswer_timeout_ms=200\n[target 0]\nprofile=mmc-cdrw\nfault1 = 00 hang\n";
    const auto hung = WithDrives("sg_turs -v /dev/sg0");
    EXPECT_NE(hung.output.find("Host_status=0x03 [DID_TIME_OUT]"), std::string::npos) << hung.output;
}

TEST_F(ShimTools, CdInfoListsTheTracksAndFindsIso9660OnSr0) {
    if (!test_process::RequireTool("cd-info")) return;
    DataDisc("a.vdisc");
    WriteBus("a.vdisc", "");
    const auto info = WithDrives("cd-info --no-cddb --no-device-info /dev/sr0");
    ASSERT_EQ(info.exit_code, 0) << info.output;
    EXPECT_TRUE(std::regex_search(info.output, std::regex(R"(\n\s*1: 00:02:00\s+000000 data)"))) << info.output;
    EXPECT_TRUE(std::regex_search(info.output, std::regex(R"(\n170: \d\d:\d\d:\d\d\s+0*)" + std::to_string(kIsoSectors) +
                                                          R"( leadout)")))
        << info.output;
    EXPECT_TRUE(std::regex_search(info.output, std::regex(R"(ISO 9660: \d+ blocks, label `SHIMTEST)"))) << info.output;
    ExpectNothingUnknown();
}

// vantrel-cli itself under with-drives finds the drives as Linux SCSI nodes (its own virtual
// bus stays out, or every drive would be listed twice).
TEST_F(ShimTools, OurScanFindsTheDrivesThroughTheLinuxNodes) {
    DataDisc("a.vdisc");
    WriteBus("a.vdisc", "");
    const auto scan = WithDrives(VANTREL_CLI " scan");
    ASSERT_EQ(scan.exit_code, 0) << scan.output;
    EXPECT_TRUE(std::regex_search(scan.output, std::regex(R"(\n\d+:0:0:0 +CD-RW +Vantrel VIRTUAL CD-RW .* /dev/sr0 +cdrom,cdr,cdrw)")))
        << scan.output;
    EXPECT_TRUE(std::regex_search(scan.output, std::regex(R"(\n\d+:0:1:0 +CD-ROM +Vantrel VIRTUAL CD-ROM .* /dev/sr1 +cdrom)")))
        << scan.output;
    EXPECT_EQ(scan.output.find("vcd"), std::string::npos) << scan.output;
    ExpectNothingUnknown();
}

// The calls a program makes on the nodes, answered as the kernel answers them.
TEST_F(ShimTools, NodesAnswerAsTheKernelDoes) {
    DataDisc("a.vdisc");
    WriteBus("a.vdisc", "");
    const auto probe = WithDrives(ShellQuote(SHIM_PROBE) + " 0");
    ASSERT_EQ(probe.exit_code, 0) << probe.output;
    std::map<std::string, std::string> got;
    std::istringstream lines(probe.output);
    for (std::string line; std::getline(lines, line);)
        if (const auto eq = line.find('='); eq != std::string::npos) got[line.substr(0, eq)] = line.substr(eq + 1);
    const std::map<std::string, std::string> expected = {
        {"sg.stat", "char 21:0"},
        {"sr.stat", "block 11:0"},
        {"sr.access", "0"},
        {"dev.listed", "2"},
        {"glob.sg", "2"},
        {"sysfs.vendor", "[VANTREL ]"},
        {"sysfs.model", "[VIRTUAL CD-RW   ]"},
        {"sysfs.rev", "[1.00]"},
        {"sysfs.type", "[5]"},
        {"sg.version", "30536"},
        {"sr.version", "30536"},
        {"sr.fstat", "11:0"},
        {"sg.idlun", "0"},
        {"sg.inquiry", "status 0 masked 0 driver 0 info 0 sense 0 key 0 resid 0 vendor VANTREL "},
        {"sg.wrong_interface", "errno Function not implemented"},
        {"sr.wrong_interface", "errno Invalid argument"},
        // Sense is cut at the program's buffer (8 bytes here) and flagged by the driver status.
        {"sg.bad_opcode", "status 2 masked 1 driver 8 info 1 sense 8 key 5 resid 36 vendor -"},
        {"dup.version", "30536"},
        {"closed.version", "-9"},  // EBADF: the descriptor is closed for the shim too
        {"drive_status", "4"},     // CDS_DISC_OK
        {"disc_status", "101"},    // CDS_DATA_1
        {"tochdr", "1 1"},
        {"tocentry.1", "0 ctrl 4"},
        {"tocentry.170", std::to_string(kIsoSectors) + " ctrl 4"},
        {"seek", std::to_string(16 * 2048 + 1)},
        {"read", "4096"},
        {"read.id", "CD001"},
        {"unknown_ioctl", "-25"},  // ENOTTY
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(got[key], value) << key << "\n" << probe.output;
    EXPECT_NE(LogText().find("unknown ioctl 0x5380 on /dev/sr0"), std::string::npos) << LogText();
}

}  // namespace
