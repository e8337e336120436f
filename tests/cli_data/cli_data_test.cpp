// vantrel-cli data and iso --then-write as real processes on the virtual recorder: a data CD
// written Track-At-Once and Disc-At-Once reads back identical to the image vantrel-cli iso
// builds of the same paths; a session added to a disc left open lies at the disc's next
// writable address, where outside readers open it in the whole-disc export; a volume made for
// a blank disc is refused on an appendable one; and a built image is removed after writing
// only when the write succeeded.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_shell.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

using test_files::ReadBytes;
using test_process::RequireTool;
using test_process::ShellQuote;
using test_process::ShellRun;

ShellRun RunCommand(const std::string& command) { return test_process::RunShellMerged(command + " </dev/null"); }

class CliDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        disc_ = dir_ / "disc.vdisc";
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(disc_)).exit_code, 0);
        std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << disc_.string()
                                        << "\"\n[target 1]\nprofile = mmc-cdrom\n";
        ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
        // A small tree with a folder, a file of several sectors and one of a few bytes.
        fs::create_directories(dir_ / "src" / "docs");
        std::ofstream(dir_ / "src" / "readme.txt") << "first session\n";
        std::string big(70000, '\0');
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
        std::ofstream(dir_ / "src" / "docs" / "big.bin", std::ios::binary) << big;
    }
    static ShellRun Cli(const std::string& args) { return RunCommand(std::string("'") + VANTREL_CLI + "' " + args); }
    ShellRun Export(const fs::path& out, const std::string& how = "") {
        return Cli("vdisc export " + ShellQuote(disc_) + " --iso " + ShellQuote(out) + how);
    }

    test_files::ScratchDir dir_;
    fs::path disc_;
};

// The acceptance of a data CD: written either way, its one data track is the image.
TEST_F(CliDataTest, DataCdReadsBackAsTheImageOfTheSamePaths) {
    const ShellRun image = Cli("iso -o " + ShellQuote(dir_ / "ref.iso") + " --date 2021-03-04 " + ShellQuote(dir_ / "src"));
    ASSERT_EQ(image.exit_code, 0) << image.output;
    for (const char* method : {"--tao", "--dao"}) {
        SCOPED_TRACE(method);
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(dir_ / "fresh.vdisc")).exit_code, 0);
        fs::rename(dir_ / "fresh.vdisc", disc_);
        const ShellRun write = Cli(std::string("data --recorder vcd0 --yes ") + method + " --date 2021-03-04 " +
                                   ShellQuote(dir_ / "src"));
        ASSERT_EQ(write.exit_code, 0) << write.output;
        EXPECT_NE(write.output.find("Create CD"), std::string::npos) << write.output;
        EXPECT_NE(write.output.find("Files and folders:   2 Files, 1 Folder"), std::string::npos) << write.output;
        EXPECT_NE(write.output.find("Type:                ISO 9660 with Rock Ridge, Joliet"), std::string::npos);
        EXPECT_NE(write.output.find("Writing Data CD..."), std::string::npos) << write.output;
        ASSERT_EQ(Export(dir_ / "back.iso").exit_code, 0);
        EXPECT_EQ(ReadBytes(dir_ / "back.iso"), ReadBytes(dir_ / "ref.iso"));
    }
}

// The volume options of vantrel-cli iso are data's too: a project saved by iso with translation
// tables and a boot image writes, through data --project, the disc whose track is the image
// iso --project builds.
TEST_F(CliDataTest, AProjectWithBootImageAndTablesWritesTheImageOfTheProject) {
    if (!RequireTool("isoinfo")) return;
    std::ofstream(dir_ / "floppy.img", std::ios::binary) << std::string(1474560, '\x5a');
    const ShellRun save = Cli("iso --date 2021-03-04 --translation-tables --boot " + ShellQuote(dir_ / "floppy.img") +
                              " --save-project " + ShellQuote(dir_ / "data.VTP") + " " + ShellQuote(dir_ / "src"));
    ASSERT_EQ(save.exit_code, 0) << save.output;
    const ShellRun image = Cli("iso -o " + ShellQuote(dir_ / "ref.iso") + " --project " + ShellQuote(dir_ / "data.VTP"));
    ASSERT_EQ(image.exit_code, 0) << image.output;
    const ShellRun write = Cli("data --recorder vcd0 --yes --project " + ShellQuote(dir_ / "data.VTP"));
    ASSERT_EQ(write.exit_code, 0) << write.output;
    ASSERT_EQ(Export(dir_ / "back.iso").exit_code, 0);
    EXPECT_EQ(ReadBytes(dir_ / "back.iso"), ReadBytes(dir_ / "ref.iso"));
    const ShellRun info = RunCommand("isoinfo -d -i " + ShellQuote(dir_ / "back.iso"));
    EXPECT_NE(info.output.find("El Torito"), std::string::npos) << info.output;
    const ShellRun listing = RunCommand("isoinfo -l -i " + ShellQuote(dir_ / "back.iso"));
    EXPECT_NE(listing.output.find("TRANS.TBL"), std::string::npos) << listing.output;
    // A project and paths together are refused before anything is written.
    const ShellRun both = Cli("data --recorder vcd0 --yes --project " + ShellQuote(dir_ / "data.VTP") + " " +
                              ShellQuote(dir_ / "src"));
    EXPECT_EQ(both.exit_code, 2) << both.output;
}

// Session 1 left open, session 2 added with only its own files ("ignore"): the new volume's
// addresses are those of the disc's next writable address, so readers open it there in the
// whole-disc export and read its file's bytes; session 1 stays readable at 0.
TEST_F(CliDataTest, AddedSessionLiesAtTheNextWritableAddress) {
    if (!RequireTool("isoinfo") || !RequireTool("xorriso")) return;
    const ShellRun first = Cli("data --recorder vcd0 --yes --finalize leave-open --date 2021-03-04 " +
                               ShellQuote(dir_ / "src"));
    ASSERT_EQ(first.exit_code, 0) << first.output;
    fs::create_directories(dir_ / "more");
    std::ofstream(dir_ / "more" / "added.txt") << "second session\n";
    // A volume made as for a blank disc would point at the wrong sectors: refused, nothing written.
    const ShellRun blank = Cli("data --recorder vcd0 --yes --date 2021-03-05 " + ShellQuote(dir_ / "more"));
    EXPECT_EQ(blank.exit_code, 1) << blank.output;
    EXPECT_NE(blank.output.find("The disc already holds a session"), std::string::npos) << blank.output;
    const ShellRun second = Cli("data --recorder vcd0 --yes --multisession ignore --finalize leave-open --date 2021-03-05 " +
                                ShellQuote(dir_ / "more"));
    ASSERT_EQ(second.exit_code, 0) << second.output;
    const ShellRun info = Cli("vdisc info " + ShellQuote(disc_));
    ASSERT_EQ(info.exit_code, 0);
    // The second track's start, from the table "    2       1 MODE1           450 ...".
    const size_t row = info.output.find("\n    2 ");
    ASSERT_NE(row, std::string::npos) << info.output;
    const long start = std::stol(info.output.substr(row + 1 + 26, 10));
    ASSERT_GT(start, 0);
    ASSERT_EQ(Export(dir_ / "whole.iso", " --whole-disc").exit_code, 0);
    const ShellRun listed = RunCommand("isoinfo -R -l -T " + std::to_string(start) + " -i " + ShellQuote(dir_ / "whole.iso"));
    EXPECT_NE(listed.output.find("added.txt"), std::string::npos) << listed.output;
    EXPECT_EQ(listed.output.find("readme.txt"), std::string::npos) << listed.output;
    const ShellRun extracted = RunCommand("xorriso -indev " + ShellQuote(dir_ / "whole.iso") + " -load sbsector " +
                                          std::to_string(start) + " -osirrox on -extract /added.txt " +
                                          ShellQuote(dir_ / "added.out") + " 2>&1");
    ASSERT_EQ(extracted.exit_code, 0) << extracted.output;
    EXPECT_EQ(ReadBytes(dir_ / "added.out"), ReadBytes(dir_ / "more" / "added.txt"));
    const ShellRun old = RunCommand("isoinfo -R -l -i " + ShellQuote(dir_ / "whole.iso"));
    EXPECT_NE(old.output.find("readme.txt"), std::string::npos) << old.output;
}

// Session 2 merged with session 1 (modes import-replace and import-keep), session 1 made by
// vantrel-cli data with --finalize leave-open or by genisoimage (written as a data track with
// the session closed): the merged tree opens at session 2's start in the whole-disc export,
// the old files read back from their old sectors and the clash goes the mode's way.
TEST_F(CliDataTest, SessionTwoMergesTheTreeOfSessionOne) {
    if (!RequireTool("xorriso") || !RequireTool("genisoimage") || !RequireTool("isoinfo")) return;
    fs::create_directories(dir_ / "one" / "docs");
    std::ofstream(dir_ / "one" / "a.txt") << "old a\n";
    std::ofstream(dir_ / "one" / "keep.txt") << "kept from session one\n";
    std::ofstream(dir_ / "one" / "docs" / "d1.txt") << "old doc\n";
    // Enough data for a track of 300 sectors at least, whoever makes the volume.
    std::string filler(700000, '\0');
    for (size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<char>(i * 13 + i / 509);
    std::ofstream(dir_ / "one" / "filler.bin", std::ios::binary) << filler;
    fs::create_directories(dir_ / "two" / "docs");
    std::ofstream(dir_ / "two" / "a.txt") << "new a\n";
    std::ofstream(dir_ / "two" / "docs" / "d2.txt") << "new doc\n";
    ASSERT_EQ(RunCommand("genisoimage -quiet -R -J -V GENISO -o " + ShellQuote(dir_ / "g.iso") + " " +
                         ShellQuote(dir_ / "one")).exit_code, 0);
    const struct {
        const char* first;  // how session 1 is made
        const char* mode;
        const char* a;      // a.txt after the merge
    } cases[] = {
        {"data", "import-replace", "new a\n"},
        {"data", "import-keep", "old a\n"},
        {"genisoimage", "import-replace", "new a\n"},
        {"genisoimage", "import-keep", "old a\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.mode);
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(dir_ / "fresh.vdisc")).exit_code, 0);
        fs::rename(dir_ / "fresh.vdisc", disc_);
        const ShellRun first =
            std::string(c.first) == "data"
                ? Cli("data --recorder vcd0 --yes --finalize leave-open --date 2021-03-04 " + ShellQuote(dir_ / "one"))
                : Cli("write --recorder vcd0 --yes --finalize close-session data:" + ShellQuote(dir_ / "g.iso"));
        ASSERT_EQ(first.exit_code, 0) << first.output;
        const ShellRun second = Cli(std::string("data --recorder vcd0 --yes --multisession ") + c.mode +
                                    " --date 2021-03-05 " + ShellQuote(dir_ / "two"));
        ASSERT_EQ(second.exit_code, 0) << second.output;
        EXPECT_NE(second.output.find("Importing multisession directory tree"), std::string::npos) << second.output;
        const ShellRun info = Cli("vdisc info " + ShellQuote(disc_));
        const size_t row = info.output.find("\n    2 ");
        ASSERT_NE(row, std::string::npos) << info.output;
        const std::string start = std::to_string(std::stol(info.output.substr(row + 1 + 26, 10)));
        ASSERT_EQ(Export(dir_ / "whole.iso", " --whole-disc").exit_code, 0);
        fs::remove_all(dir_ / "out");
        const ShellRun extracted = RunCommand("xorriso -indev " + ShellQuote(dir_ / "whole.iso") + " -load sbsector " +
                                              start + " -osirrox on -extract / " + ShellQuote(dir_ / "out") + " 2>&1");
        ASSERT_EQ(extracted.exit_code, 0) << extracted.output;
        EXPECT_EQ(ReadBytes(dir_ / "out" / "a.txt"), std::vector<uint8_t>(c.a, c.a + std::strlen(c.a)));
        for (const char* old : {"keep.txt", "docs/d1.txt", "filler.bin"})
            EXPECT_EQ(ReadBytes(dir_ / "out" / old), ReadBytes(dir_ / "one" / old)) << old;
        EXPECT_EQ(ReadBytes(dir_ / "out" / "docs" / "d2.txt"), ReadBytes(dir_ / "two" / "docs" / "d2.txt"));
        // The Joliet tree lists the merged files too.
        const ShellRun joliet = RunCommand("isoinfo -J -l -T " + start + " -i " + ShellQuote(dir_ / "whole.iso"));
        for (const char* name : {"keep.txt", "d1.txt", "d2.txt", "a.txt"})
            EXPECT_NE(joliet.output.find(name), std::string::npos) << name << "\n" << joliet.output;
    }
}

// iso --then-write: the image is written to the disc; --remove-after-writing removes it only
// after a write that succeeded. A write that fails (no disc in the recorder) keeps the image,
// the only copy of the volume, and says so.
TEST_F(CliDataTest, ImageIsRemovedAfterWritingOnlyWhenTheWriteSucceeded) {
    const fs::path image = dir_ / "built.iso";
    const ShellRun ok = Cli("iso -o " + ShellQuote(image) + " --date 2021-03-04 --then-write vcd0 --remove-after-writing " +
                            ShellQuote(dir_ / "src"));
    ASSERT_EQ(ok.exit_code, 0) << ok.output;
    EXPECT_NE(ok.output.find("Write CD after build: Yes"), std::string::npos) << ok.output;
    EXPECT_NE(ok.output.find("Remove after writing: Yes"), std::string::npos) << ok.output;
    EXPECT_FALSE(fs::exists(image));
    ASSERT_EQ(Cli("iso -o " + ShellQuote(dir_ / "ref.iso") + " --date 2021-03-04 " + ShellQuote(dir_ / "src")).exit_code, 0);
    ASSERT_EQ(Export(dir_ / "back.iso").exit_code, 0);
    EXPECT_EQ(ReadBytes(dir_ / "back.iso"), ReadBytes(dir_ / "ref.iso"));

    // The disc now holds a session (closed, the disc left open): an image, whose addresses are
    // those of a first session, is refused before it is built, and the disc stays as it was.
    const std::vector<uint8_t> before = ReadBytes(disc_);
    const ShellRun onto = Cli("iso -o " + ShellQuote(image) + " --then-write vcd0 " + ShellQuote(dir_ / "src"));
    EXPECT_EQ(onto.exit_code, 1) << onto.output;
    EXPECT_NE(onto.output.find("already holds a session"), std::string::npos) << onto.output;
    EXPECT_FALSE(fs::exists(image));
    EXPECT_EQ(ReadBytes(disc_), before);

    // With no disc in the recorder the write fails, and the image stays.
    std::ofstream(dir_ / "bus.ini") << "[target 0]\n[target 1]\nprofile = mmc-cdrom\n";
    const ShellRun failed = Cli("iso -o " + ShellQuote(image) + " --date 2021-03-04 --then-write vcd0 --remove-after-writing " +
                                ShellQuote(dir_ / "src"));
    EXPECT_EQ(failed.exit_code, 1) << failed.output;
    EXPECT_TRUE(fs::exists(image)) << failed.output;
    EXPECT_EQ(ReadBytes(image), ReadBytes(dir_ / "ref.iso"));
    EXPECT_NE(failed.output.find("the image was built but not written"), std::string::npos) << failed.output;
}

}  // namespace
}  // namespace vantrel::testing
