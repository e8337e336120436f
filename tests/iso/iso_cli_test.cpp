// vantrel-cli iso as a real process, its images read back by outside tools: isoinfo for the
// descriptors, xorriso for the Rock Ridge and Joliet hierarchies and for extracting every
// file, and our own path-table check. --print-size against the size of the image then built.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "tests/iso/iso_image_reader.h"
#include "tests/support/file_bytes.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_shell.h"

namespace {

namespace fs = std::filesystem;
using vantrel::isotest::IsoImage;

using vantrel::test_files::ReadBytes;
using vantrel::test_process::RequirePythonModule;
using vantrel::test_process::RequireTool;
using vantrel::test_process::RunShell;
using vantrel::test_process::ShellQuote;
using vantrel::test_process::ShellRun;

const std::string kCli = VANTREL_CLI;

class IsoCli : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = fs::path(::testing::TempDir()) / ("iso_cli_" + std::to_string(::getpid()));
        fs::remove_all(base_);
        fs::create_directories(base_);
    }
    void TearDown() override {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(base_, ec); it != fs::recursive_directory_iterator(); ++it)
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(base_, ec);
    }
    void File(const fs::path& rel, const std::string& data) {
        fs::create_directories((src_ / rel).parent_path());
        std::ofstream(src_ / rel, std::ios::binary) << data;
    }
    // The acceptance tree: long, Latin-1 and clashing names, empty files, a file of some MB,
    // symbolic links, a read-only file and folders twelve levels deep.
    void MakeTree() {
        src_ = base_ / "src";
        fs::create_directories(src_);
        std::mt19937 rng(42);
        std::string big(3 * 1024 * 1024 + 123, '\0');
        for (char& c : big) c = char(rng());
        File("big.bin", big);
        File("empty", "");
        File("sub/empty too", "");
        File("caf\xc3\xa9 na\xc3\xafve \xc3\x84rger.txt", "latin-1 letters\n");
        File("\xc3\x9c" "BER/\xc3\xa0 la carte.txt", "folder and file\n");
        File("longfilename1.txt", "one\n");
        File("longfilename2.txt", "two\n");
        File("Annual Report 1998.doc", "report\n");
        File(std::string(70, 'L') + "-first.txt", "long 1\n");
        File(std::string(70, 'L') + "-second.txt", "long 2\n");
        File(std::string(200, 'r') + ".dat", "very long\n");
        File("B", "capital\n");
        File("b.txt", "small\n");
        File("readonly.txt", "ro\n");
        fs::permissions(src_ / "readonly.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::path deep = "deep";
        for (int i = 1; i <= 12; ++i) deep /= "level" + std::to_string(i);
        File(deep / "bottom.txt", "twelve levels down\n");
        File(deep.parent_path() / "eleven.txt", "eleven\n");
        fs::create_symlink("../empty", src_ / "sub/up");
        fs::create_symlink("/usr/share/doc", src_ / "absolute");
        fs::create_symlink("big.bin", src_ / "here");
        fs::create_directory_symlink("deep/level1", src_ / "dirlink");
        fs::create_symlink("sub/./missing/../x", src_ / "dots");
    }
    // The window goes to the error stream; with `stdoutOnly` it is left out of the text.
    ShellRun Iso(const std::string& args, bool stdoutOnly = false) {
        return RunShell(kCli + " iso " + args + (stdoutOnly ? " 2>/dev/null" : " 2>&1"));
    }

    fs::path base_, src_;
};

// lsdl lines of xorriso: mode, links, uid, gid, size, date (3 words), 'path' [-> 'target'].
std::map<std::string, std::pair<std::string, std::string>> ParseLsdl(const std::string& text) {
    std::map<std::string, std::pair<std::string, std::string>> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t q = line.find(" '");
        if (line.size() < 11 || q == std::string::npos || std::string("-dl").find(line[0]) == std::string::npos) continue;
        const size_t q2 = line.find('\'', q + 2);
        const std::string path = line.substr(q + 2, q2 - q - 2);
        std::string target;
        const size_t arrow = line.find(" -> '", q2);
        if (arrow != std::string::npos) target = line.substr(arrow + 5, line.size() - arrow - 6);
        out[path] = {line.substr(0, 10), target};
    }
    return out;
}

// pycdlib as a judge nobody here wrote: a tree with names that differ only in case, long names
// and folders deep enough to be relocated, built with and without Rock Ridge; every view lists
// the source's names (Joliet's where they fit it) and every file comes back byte for byte.
TEST_F(IsoCli, PycdlibReadsEveryView) {
    if (!RequirePythonModule("pycdlib")) return;
    src_ = base_ / "src";
    fs::path deep = "deep";
    for (int i = 1; i <= 10; ++i) deep /= "l" + std::to_string(i);
    File(deep / "bottom.txt", "ten levels down\n");
    File(deep.parent_path() / "nine.txt", "nine\n");
    File("Makefile", "upper\n");
    File("makefile", "lower\n");
    File("Docs/readme", "Docs\n");
    File("docs/readme", "docs\n");
    File(std::string(80, 'L') + "-first.txt", "long 1\n");
    File(std::string(80, 'L') + "-second.txt", "long 2\n");
    File(std::string(200, 'r') + ".dat", "very long\n");
    File("empty", "");
    for (const std::string mode : {"rock-ridge", "none"}) {
        const std::string out = (base_ / (mode + ".iso")).string();
        const ShellRun built = Iso("-o " + ShellQuote(out) + (mode == "none" ? " --no-rock-ridge " : " ") + ShellQuote(src_.string()));
        ASSERT_EQ(built.exit_code, 0) << built.output;
        const ShellRun judged = RunShell("/usr/bin/python3 " + ShellQuote(PYCDLIB_CHECK) + " " + ShellQuote(out) + " " +
                                         ShellQuote(src_.string()) + " " + mode + " 2>&1");
        EXPECT_EQ(judged.exit_code, 0) << mode << ": " << judged.output;
        EXPECT_EQ(judged.output.rfind("ok: ", 0), 0u) << judged.output;
    }
}

TEST_F(IsoCli, OutsideToolsReadTheVolume) {
    if (!RequireTool("xorriso") || !RequireTool("isoinfo")) return;
    MakeTree();
    const fs::path out = base_ / "out.iso";
    // The folder itself at /src by a graft point (a bare folder would give its contents to the root).
    const ShellRun built = Iso("-o " + ShellQuote(out.string()) + " -V MY_VOLUME --publisher 'Pub Co' --date '2020-05-06 07:08:09' " + ShellQuote("src=" + src_.string()));
    ASSERT_EQ(built.exit_code, 0) << built.output;

    const ShellRun d = RunShell("isoinfo -d -i " + ShellQuote(out.string()));
    EXPECT_NE(d.output.find("Volume id: MY_VOLUME"), std::string::npos) << d.output;
    EXPECT_NE(d.output.find("Joliet with UCS level 3 found"), std::string::npos) << d.output;
    EXPECT_NE(d.output.find("Rock Ridge signatures version 1 found"), std::string::npos) << d.output;
    EXPECT_NE(d.output.find("Publisher id: Pub Co"), std::string::npos) << d.output;
    EXPECT_NE(d.output.find("Volume size is: " + std::to_string(fs::file_size(out) / 2048)), std::string::npos);

    // Rock Ridge: every source entry with its name, kind, mode and link target; deep folders
    // in place (CL followed).
    const ShellRun rr = RunShell("xorriso -indev " + ShellQuote(out.string()) + " -find / -exec lsdl 2>/dev/null");
    ASSERT_EQ(rr.exit_code, 0);
    const auto listed = ParseLsdl(rr.output);
    std::set<std::string> expected;
    for (auto it = fs::recursive_directory_iterator(src_); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = "/src/" + it->path().lexically_relative(src_).string();
        expected.insert(rel);
        ASSERT_TRUE(listed.count(rel)) << rel << "\n" << rr.output;
        const auto& [mode, target] = listed.at(rel);
        if (it->is_symlink()) {
            EXPECT_EQ(mode, "lrwxrwxrwx") << rel;
            EXPECT_EQ(target, fs::read_symlink(it->path()).string()) << rel;
        } else if (it->is_directory()) {
            EXPECT_EQ(mode, "dr-xr-xr-x") << rel;
        } else {
            EXPECT_EQ(mode, "-r--r--r--") << rel;
        }
    }
    // Nothing beyond the source tree but the root, the folder itself and the relocation folder.
    for (const auto& [path, info] : listed) {
        if (path == "/" || path == "/src" || path.rfind("/RR_MOVED", 0) == 0) continue;
        EXPECT_TRUE(expected.count(path)) << "unexpected " << path;
    }

    // Joliet: the names as the layout made them (at most 64 characters).
    const ShellRun j = RunShell("xorriso -read_fs norock -indev " + ShellQuote(out.string()) + " -find / 2>/dev/null");
    ASSERT_EQ(j.exit_code, 0);
    EXPECT_NE(j.output.find("'/src/caf\xc3\xa9 na\xc3\xafve \xc3\x84rger.txt'"), std::string::npos) << j.output;
    EXPECT_NE(j.output.find("'/src/\xc3\x9c" "BER/\xc3\xa0 la carte.txt'"), std::string::npos);
    EXPECT_NE(j.output.find("'/src/" + std::string(58, 'L') + "~1.txt'"), std::string::npos) << j.output;
    EXPECT_NE(j.output.find("'/src/" + std::string(58, 'L') + "~2.txt'"), std::string::npos) << j.output;
    EXPECT_NE(j.output.find("/level12/bottom.txt'"), std::string::npos);
    EXPECT_EQ(j.output.find("RR_MOVED"), std::string::npos);

    // Every regular file extracted has the bytes of its source.
    const fs::path x = base_ / "x";
    const ShellRun ex = RunShell("xorriso -osirrox on -indev " + ShellQuote(out.string()) + " -extract /src " + ShellQuote(x.string()) + " >/dev/null 2>&1");
    ASSERT_EQ(ex.exit_code, 0);
    int compared = 0;
    for (auto it = fs::recursive_directory_iterator(src_); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink() || !it->is_regular_file()) continue;
        const fs::path copy = x / it->path().lexically_relative(src_);
        ASSERT_TRUE(fs::exists(copy)) << copy;
        EXPECT_EQ(ReadBytes(it->path()), ReadBytes(copy)) << copy;
        ++compared;
    }
    EXPECT_GE(compared, 16);

    // Path tables agree with each other and with the directories, in both hierarchies.
    IsoImage img(ReadBytes(out));
    EXPECT_EQ(img.CheckPathTables(img.Descriptor(1)), "");
    EXPECT_EQ(img.CheckPathTables(img.Descriptor(2)), "");
}

TEST_F(IsoCli, PrintSizeMatchesTheImageOnRandomTreesAndBuildsRepeat) {
    for (unsigned seed : {7u, 8u, 9u}) {
        std::mt19937 rng(seed);
        src_ = base_ / ("random" + std::to_string(seed));
        std::vector<fs::path> folders{""};
        const int count = 30 + int(rng() % 200);
        for (int i = 0; i < count; ++i) {
            const fs::path parent = folders[rng() % folders.size()];
            const std::string name = "e" + std::to_string(i) + std::string(rng() % 90, char('a' + rng() % 26));
            if (rng() % 5 == 0) {
                fs::create_directories(src_ / parent / name);
                folders.push_back(parent / name);
            } else {
                File(parent / name, std::string(rng() % 3 == 0 ? 0 : rng() % 20000, char('0' + i % 10)));
            }
        }
        fs::create_directories(src_);
        const std::string common = " -V RANDOM --date @1600000000 " +
                                   std::string(seed == 8 ? "--no-joliet " : "") +
                                   std::string(seed == 9 ? "--no-rock-ridge " : "") + ShellQuote(src_.string());
        const ShellRun size = Iso("--print-size" + common, true);
        ASSERT_EQ(size.exit_code, 0) << size.output;
        unsigned long sectors = 0, bytes = 0;
        ASSERT_EQ(std::sscanf(size.output.c_str(), "%lu sectors, %lu bytes", &sectors, &bytes), 2) << size.output;
        EXPECT_EQ(bytes, sectors * 2048);
        const fs::path a = base_ / "a.iso", b = base_ / "b.iso";
        // Reading a file may move its access time, which Rock Ridge records; the first build
        // settles those times so that the two compared builds see the same dates.
        ASSERT_EQ(Iso("-o " + ShellQuote(a.string()) + common).exit_code, 0);
        ASSERT_EQ(Iso("-o " + ShellQuote(a.string()) + common).exit_code, 0);
        ASSERT_EQ(Iso("-o " + ShellQuote(b.string()) + common).exit_code, 0);
        EXPECT_EQ(fs::file_size(a), bytes) << seed;
        EXPECT_TRUE(ReadBytes(a) == ReadBytes(b)) << "builds differ for seed " << seed;
    }
}

TEST_F(IsoCli, RefusesBadInvocations) {
    struct Case {
        std::string args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", "usage"},
        {"/tmp", "no output file"},
        {"-o /nonexistent-folder/x.iso /etc/hostname", "nonexistent-folder"},
        {"-o x.iso --iso-level 9 /tmp", "--iso-level"},
        {"-o x.iso --iso-level 2 /tmp", "only level 1"},
        {"-o x.iso --date yesterday /tmp", "--date"},
        {"-o x.iso --date 2024-02-30 /tmp", "--date"},
        {"-o x.iso --date '2024-01-01 10:00:00 later' /tmp", "--date"},
        {"-o x.iso --date 2024-01-01x /tmp", "--date"},
        {"-o x.iso --on-clash merge /tmp", "--on-clash"},
        {"-o x.iso -V " + std::string(33, 'v') + " /tmp", "at most 32 bytes"},
        {"-o x.iso --bogus /tmp", "unknown option '--bogus'"},
        {"-o x.iso /no/such/path", "/no/such/path"},
    };
    for (const Case& c : cases) {
        const ShellRun r = Iso(c.args);
        EXPECT_NE(r.exit_code, 0) << c.args;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
    }
}

// Options of the volume that no code builds yet are refused before anything is read or
// written: an image already at the destination keeps its bytes and no size is printed.
// Translation tables in every folder of the primary tree (isoinfo lists them and reads their
// lines), under the name given; none without Rock Ridge; the trade-mark file after the type L
// path table with the system identifier CDTV; a project keeps both options.
TEST_F(IsoCli, TranslationTablesAndTheTradeMarkFile) {
    if (!RequireTool("isoinfo")) return;
    src_ = base_ / "src";
    File("readme.txt", "a\n");
    File("Docs/Long document name.text", "b\n");
    File("Docs/deeper/x.bin", "c\n");
    File("mark.bin", std::string(2048, 'M'));
    const fs::path out = base_ / "tables.iso";
    const ShellRun build = Iso("-o " + ShellQuote(out) + " --translation-tables " + ShellQuote(src_));
    ASSERT_EQ(build.exit_code, 0) << build.output;
    const ShellRun listed = RunShell("isoinfo -l -i " + ShellQuote(out));
    size_t tables = 0;
    for (size_t at = listed.output.find("TRANS.TBL;1"); at != std::string::npos; at = listed.output.find("TRANS.TBL;1", at + 1))
        ++tables;
    EXPECT_EQ(tables, 3u) << listed.output;  // the root, DOCS and DOCS/DEEPER
    const ShellRun docs = RunShell("isoinfo -i " + ShellQuote(out) + " -x '/DOCS/TRANS.TBL;1'");
    EXPECT_EQ(docs.output, "D DEEPER                            deeper\n"
                           "F LONGDO~1.TEX;1                    Long document name.text\n") << listed.output;

    const ShellRun named = Iso("-o " + ShellQuote(out) + " --translation-tables=names.lst " + ShellQuote(src_));
    ASSERT_EQ(named.exit_code, 0) << named.output;
    EXPECT_NE(RunShell("isoinfo -l -i " + ShellQuote(out)).output.find("NAMES.LST;1"), std::string::npos);
    EXPECT_EQ(Iso("-o " + ShellQuote(out) + " --translation-tables=a/b " + ShellQuote(src_)).exit_code, 2);
    // Translation tables are made only with Rock Ridge; without it the option asks for nothing.
    const ShellRun plain = Iso("-o " + ShellQuote(out) + " --translation-tables --no-rock-ridge " + ShellQuote(src_));
    EXPECT_EQ(plain.exit_code, 0) << plain.output;
    EXPECT_EQ(RunShell("isoinfo -l -i " + ShellQuote(out)).output.find("TRANS.TBL"), std::string::npos);

    const ShellRun mark = Iso("-o " + ShellQuote(out) + " --trademark " + ShellQuote(src_ / "mark.bin") + " " + ShellQuote(src_));
    ASSERT_EQ(mark.exit_code, 0) << mark.output;
    EXPECT_NE(mark.output.find("Writing trade mark file"), std::string::npos) << mark.output;
    EXPECT_NE(RunShell("isoinfo -d -i " + ShellQuote(out)).output.find("System id: CDTV"), std::string::npos);
    const ShellRun missing = Iso("-o " + ShellQuote(out) + " --trademark " + ShellQuote(base_ / "none.bin") + " " + ShellQuote(src_));
    EXPECT_EQ(missing.exit_code, 2) << missing.output;

    const fs::path project = base_ / "extras.VTP";
    ASSERT_EQ(Iso("--translation-tables --trademark " + ShellQuote(src_ / "mark.bin") + " --save-project " +
                  ShellQuote(project) + " " + ShellQuote(src_)).exit_code, 0);
    const ShellRun info = RunShell(kCli + " project info " + ShellQuote(project));
    EXPECT_NE(info.output.find("Translation tables:  on (TRANS.TBL)"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Trade-mark file:     " + (src_ / "mark.bin").string()), std::string::npos) << info.output;
}

// Every entry of a tree that the volume cannot hold as it stands is either in the image (read
// back by xorriso with its name, bytes, mode and time under a zone with summer time) or named
// on standard error with exit code 1: names that differ only in case, two arguments with the
// same last name, a 5 GiB file, a FIFO, a folder 20 levels deep, dates before 1970, after 2037
// and in summer; with and without Rock Ridge.
TEST_F(IsoCli, EveryEntryIsInTheImageOrNamedOnStandardError) {
    if (!RequireTool("xorriso")) return;
    src_ = base_ / "tree";
    File("Makefile", "upper\n");
    File("makefile", "lower\n");
    File("Docs/a.txt", "Docs\n");
    File("docs/b.txt", "docs\n");
    File("tool.sh", "#!/bin/sh\n");
    fs::permissions(src_ / "tool.sh", fs::perms::owner_all | fs::perms::group_read);
    fs::path deep;
    for (int i = 1; i <= 20; ++i) deep /= "d" + std::to_string(i);
    File(deep / "bottom.txt", "twenty down\n");
    const struct {
        const char* name;
        std::time_t seconds;
    } dated[] = {{"1965.txt", -157766400}, {"2040.txt", 2208988800}, {"summer.txt", 1719835200}};
    for (const auto& d : dated) {
        File(d.name, std::string(d.name) + "\n");
        const struct timespec times[2] = {{d.seconds, 0}, {d.seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (src_ / d.name).c_str(), times, 0), 0);
    }
    ASSERT_EQ(::mkfifo((src_ / "fifo").c_str(), 0644), 0);
    std::error_code ec;
    { std::ofstream(src_ / "five.bin"); }
    fs::resize_file(src_ / "five.bin", 5ull << 30, ec);
    if (ec) GTEST_SKIP() << "no sparse 5 GiB file here";
    File("../p1/x", "first x\n");
    File("../p2/x", "second x\n");

    for (const bool rockRidge : {true, false}) {
        SCOPED_TRACE(rockRidge ? "Rock Ridge" : "no Rock Ridge");
        const fs::path out = base_ / "out.iso", x = base_ / (rockRidge ? "xr" : "xn");
        const ShellRun built = RunShell("TZ=Europe/Berlin " + kCli + " iso -o " + ShellQuote(out) +
                                        (rockRidge ? "" : " --no-rock-ridge") + " " + ShellQuote(src_) + " " +
                                        ShellQuote(base_ / "p1/x") + " " + ShellQuote(base_ / "p2/x") +
                                        " 2>&1 >/dev/null");
        EXPECT_EQ(built.exit_code, 1) << built.output;
        EXPECT_NE(built.output.find((src_ / "five.bin").string()), std::string::npos) << built.output;
        EXPECT_NE(built.output.find((src_ / "fifo").string()), std::string::npos) << built.output;
        EXPECT_NE(built.output.find("2 entries were left out"), std::string::npos) << built.output;
        EXPECT_NE(built.output.find("x: an entry of this name is already there; added as x~1"), std::string::npos)
            << built.output;
        // Without Rock Ridge the 20 levels stay; a reader of ISO 9660 alone may refuse them.
        EXPECT_EQ(built.output.find("more than 8 levels deep") != std::string::npos, !rockRidge) << built.output;

        const ShellRun ex = RunShell("TZ=Europe/Berlin xorriso -osirrox on -indev " + ShellQuote(out) +
                                     " -extract / " + ShellQuote(x) + " >/dev/null 2>&1");
        ASSERT_EQ(ex.exit_code, 0);
        std::map<std::string, fs::path> expected = {{"x", base_ / "p1/x"}, {"x~1", base_ / "p2/x"}};
        for (auto it = fs::recursive_directory_iterator(src_); it != fs::recursive_directory_iterator(); ++it) {
            const std::string rel = it->path().lexically_relative(src_).string();
            if (it->is_regular_file() && rel != "five.bin") expected[rel] = it->path();
        }
        for (const auto& [rel, source] : expected) {
            SCOPED_TRACE(rel);
            struct stat from{}, to{};
            ASSERT_EQ(::stat(source.c_str(), &from), 0);
            if (rockRidge) {
                ASSERT_EQ(::stat((x / rel).c_str(), &to), 0);
                EXPECT_EQ(ReadBytes(x / rel), ReadBytes(source));
                EXPECT_EQ(to.st_mode & 07777, (from.st_mode & 0111) ? 0555u : 0444u);
                EXPECT_EQ(to.st_mtime, from.st_mtime);
            } else if (rel.find('/') == std::string::npos && rel != "Makefile" && rel != "makefile" &&
                       rel != "x~1") {
                // Joliet keeps the names that case-blind readers can tell apart.
                ASSERT_EQ(::stat((x / rel).c_str(), &to), 0);
                EXPECT_EQ(ReadBytes(x / rel), ReadBytes(source));
                EXPECT_EQ(to.st_mtime, from.st_mtime);
            }
        }
        if (!rockRidge) {
            // The case-only pair is there under two Joliet names, with both contents.
            std::multiset<std::vector<uint8_t>> top;
            for (const auto& e : fs::directory_iterator(x))
                if (e.is_regular_file()) top.insert(ReadBytes(e.path()));
            EXPECT_EQ(top.count(ReadBytes(src_ / "Makefile")), 1u);
            EXPECT_EQ(top.count(ReadBytes(src_ / "makefile")), 1u);
            EXPECT_EQ(top.count(ReadBytes(base_ / "p2/x")), 1u);
        }
        fs::remove(out);
    }
}

// A destination that takes no data ends the run with a failure.
TEST_F(IsoCli, FailedWriteIsAFailure) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    src_ = base_ / "src";
    File("a.txt", std::string(100000, 'a'));
    const ShellRun r = Iso("-o /dev/full " + ShellQuote(src_));
    EXPECT_NE(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("Error writing to destination."), std::string::npos) << r.output;
}

// The output file inside an input folder, or an input itself, would be read into the image.
TEST_F(IsoCli, OutputInsideTheInputsIsRefused) {
    src_ = base_ / "src";
    File("a.txt", "a\n");
    for (const fs::path& out : {src_ / "out.iso", src_ / "a.txt"}) {
        const ShellRun r = Iso("-o " + ShellQuote(out) + " " + ShellQuote(src_));
        EXPECT_EQ(r.exit_code, 2) << r.output;
        EXPECT_NE(r.output.find("write it elsewhere"), std::string::npos) << r.output;
    }
    const std::vector<uint8_t> kept{'a', '\n'};
    EXPECT_EQ(ReadBytes(src_ / "a.txt"), kept);
    EXPECT_FALSE(fs::exists(src_ / "out.iso"));
}

// ISO 9660 orders records by name part padded with spaces, then extension, in both trees;
// isoinfo lists the records as they lie on the disc.
TEST_F(IsoCli, DirectoryRecordsAreInTheStandardsOrder) {
    if (!RequireTool("isoinfo")) return;
    src_ = base_ / "src";
    for (const char* name : {"pcm.c", "pcm-mu-law.c", "pcm_a.c", "pc.h", "pcm", "pcmb.c", "a.b", "ab", "a-b"})
        File(std::string("d/") + name, name);
    const fs::path out = base_ / "o.iso";
    ASSERT_EQ(Iso("-o " + ShellQuote(out) + " " + ShellQuote(src_)).exit_code, 0);
    const auto before = [](std::string a, std::string b) {
        // Independent of the builder: pad name and extension with spaces, compare bytes.
        const auto split = [](const std::string& id) {
            const size_t semi = id.find(';');
            const std::string bare = id.substr(0, semi);
            const size_t dot = bare.find('.');
            return std::pair<std::string, std::string>(bare.substr(0, dot),
                                                       dot == std::string::npos ? "" : bare.substr(dot + 1));
        };
        auto [an, ae] = split(a);
        auto [bn, be] = split(b);
        an.resize(std::max(an.size(), bn.size()), ' ');
        bn.resize(an.size(), ' ');
        ae.resize(std::max(ae.size(), be.size()), ' ');
        be.resize(ae.size(), ' ');
        return std::make_pair(an, ae) < std::make_pair(bn, be);
    };
    for (const std::string tree : {"", "-J "}) {
        const ShellRun listing = RunShell("isoinfo " + tree + "-l -i " + ShellQuote(out));
        ASSERT_EQ(listing.exit_code, 0);
        std::vector<std::string> names;
        std::istringstream lines(listing.output);
        for (std::string line; std::getline(lines, line);) {
            const size_t bracket = line.find("] ");
            if (line.rfind("Directory listing of /D/", 0) == 0 || line.rfind("Directory listing of /d/", 0) == 0)
                names.clear();
            if (bracket == std::string::npos) continue;
            std::string name = line.substr(bracket + 3);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            if (name != "." && name != ".." && line.find("[") != std::string::npos) names.push_back(name);
        }
        ASSERT_GE(names.size(), 9u) << listing.output;
        names.erase(names.begin(), names.end() - 9);
        for (size_t i = 1; i < names.size(); ++i)
            EXPECT_TRUE(before(names[i - 1], names[i])) << tree << names[i - 1] << " before " << names[i] << "\n"
                                                       << listing.output;
    }
}

// Joliet names cannot hold * / : ; ? \ or control characters: each becomes '_'.
TEST_F(IsoCli, JolietNamesHaveNoForbiddenCharacters) {
    if (!RequireTool("xorriso")) return;
    src_ = base_ / "src";
    File("a*b:c;d?e\\f\x01g.txt", "odd\n");
    const fs::path out = base_ / "o.iso";
    ASSERT_EQ(Iso("-o " + ShellQuote(out) + " --no-rock-ridge " + ShellQuote(src_)).exit_code, 0);
    const ShellRun j = RunShell("xorriso -indev " + ShellQuote(out) + " -find / 2>/dev/null");
    EXPECT_NE(j.output.find("'/a_b_c_d_e_f_g.txt'"), std::string::npos) << j.output;
}

// With the same --date, or the same SOURCE_DATE_EPOCH, two builds of one tree are the same
// bytes, even when the sources were read in between; the default label follows the date.
TEST_F(IsoCli, BuildsWithAFixedDateAreByteIdentical) {
    if (!RequireTool("isoinfo")) return;
    src_ = base_ / "src";
    File("a.txt", "a\n");
    File("sub/b.txt", std::string(5000, 'b'));
    for (const std::string& how : {std::string("--date @1700000000 "), std::string()}) {
        const std::string env = how.empty() ? "SOURCE_DATE_EPOCH=1700000000 " : "";
        const fs::path a = base_ / "a.iso", b = base_ / "b.iso";
        ASSERT_EQ(RunShell(env + kCli + " iso -o " + ShellQuote(a) + " " + how + ShellQuote(src_) + " >/dev/null 2>&1").exit_code, 0);
        ::sleep(1);
        (void)ReadBytes(src_ / "a.txt");
        (void)ReadBytes(src_ / "sub/b.txt");
        ASSERT_EQ(RunShell(env + kCli + " iso -o " + ShellQuote(b) + " " + how + ShellQuote(src_) + " >/dev/null 2>&1").exit_code, 0);
        EXPECT_TRUE(ReadBytes(a) == ReadBytes(b)) << how;
        const ShellRun d = RunShell("TZ=UTC isoinfo -d -i " + ShellQuote(a));
        EXPECT_NE(d.output.find("Volume id: Vantrel_Nov14_23"), std::string::npos) << d.output;
    }
}

// A 1.44 MB floppy image whose boot sector prints "BOOT OK" on the first serial port and then
// ends the emulator through its debug-exit port (so the run needs no waiting).
std::string BootOkFloppy() {
    std::string image(1474560, '\0');
    std::string code = "\xBA\xF8\x03";  // mov dx, 0x3F8 (COM1's data port)
    for (const char c : std::string("BOOT OK\r\n")) code += std::string("\xB0") + c + "\xEE";  // mov al, c; out dx, al
    code += std::string("\xB0\x00\xE6\xF4", 4);  // mov al, 0; out 0xF4, al: the emulator exits
    code += "\xFA\xF4\xEB\xFD";                  // cli; hlt; jmp back to hlt
    image.replace(0, code.size(), code);
    image[510] = '\x55';
    image[511] = '\xAA';
    return image;
}

// A bootable CD from the floppy image, as a floppy and as a no-emulation boot program: outside
// readers find the catalog and its entry, and a PC emulator boots it to the boot sector's line.
TEST_F(IsoCli, BootableDiscsBootInAnEmulator) {
    src_ = base_ / "src";
    File("a.txt", "a\n");
    const fs::path floppy = base_ / "floppy.img";
    std::ofstream(floppy, std::ios::binary) << BootOkFloppy();
    const struct {
        const char* emulation;
        const char* reported;  // xorriso's boot image line
    } cases[] = {
        {"1.44m", "El Torito boot img :   1  BIOS  y  fd1.4  0x0000  0x00      1          20"},
        {"none", "El Torito boot img :   1  BIOS  y   none  0x0000  0x00      4          20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.emulation);
        const fs::path image = base_ / (std::string("boot-") + c.emulation + ".iso");
        const ShellRun build = Iso("-o " + ShellQuote(image) + " --no-joliet --boot " + ShellQuote(floppy.string() + "@emulation=" + c.emulation) +
                                   " " + ShellQuote(src_));
        ASSERT_EQ(build.exit_code, 0) << build.output;
        EXPECT_NE(build.output.find("Writing ElTorito files"), std::string::npos) << build.output;
        if (RequireTool("xorriso")) {
            const ShellRun report = RunShell("xorriso -indev " + ShellQuote(image) + " -report_el_torito plain 2>&1");
            EXPECT_NE(report.output.find(c.reported), std::string::npos) << report.output;
            EXPECT_NE(report.output.find("El Torito img blks :   1  720"), std::string::npos) << report.output;
        }
        if (RequireTool("isoinfo")) {
            const ShellRun d = RunShell("isoinfo -d -i " + ShellQuote(image));
            EXPECT_NE(d.output.find("El Torito VD version 1 found, boot catalog is in sector 19"), std::string::npos) << d.output;
        }
        if (!RequireTool("qemu-system-i386")) continue;
        const fs::path serial = base_ / "serial.txt";
        fs::remove(serial);
        // The boot sector ends the emulator with exit code 1 (its value 0, shifted, plus one);
        // the timeout only bounds a boot that goes wrong.
        const ShellRun boot = RunShell("timeout 60 qemu-system-i386 -cdrom " + ShellQuote(image) +
                                       " -boot d -display none -no-reboot -serial file:" + ShellQuote(serial) +
                                       " -device isa-debug-exit,iobase=0xf4,iosize=0x04 2>&1");
        EXPECT_EQ(boot.exit_code, 1) << boot.output;
        const std::vector<uint8_t> printed = ReadBytes(serial);
        EXPECT_EQ(std::string(printed.begin(), printed.end()), "BOOT OK\r\n");
    }
    // Images the catalog cannot describe or whose size is not their media type's.
    std::ofstream(base_ / "short.img", std::ios::binary) << std::string(1474559, '\0');
    const struct {
        std::string options;
        std::string message;
    } refused[] = {
        {"--boot " + ShellQuote(floppy) + " --boot " + ShellQuote(floppy), "give --boot once"},
        {"--boot " + ShellQuote(base_ / "short.img"),
         "The selected file has an incorrect byte size for the selected media type.\n\nThe proper size is 1474560"},
        {"--boot " + ShellQuote(base_ / "none.img"), "Cannot open the file '"},
        {"--boot " + ShellQuote(floppy.string() + "@emulation=zip"), "@emulation= takes none, 1.2m, 1.44m, 2.88m or hd"},
    };
    for (const auto& r : refused) {
        const ShellRun run = Iso("-o " + ShellQuote(base_ / "x.iso") + " " + r.options + " " + ShellQuote(src_));
        EXPECT_EQ(run.exit_code, 2) << r.options;
        EXPECT_NE(run.output.find(r.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(base_ / "x.iso"));
    }
}

// A data project saved by iso --save-project builds the image its command line builds, saves
// again to the same bytes, and takes the options given with --project.
TEST_F(IsoCli, DataProjectBuildsTheImageOfItsCommandLine) {
    src_ = base_ / "src";
    File("caf\xc3\xa9.txt", "coffee\n");
    File("\xe6\x97\xa5\xe6\x9c\xac/doc.txt", std::string(3000, 'd'));
    const fs::path project = base_ / "data.VTP", again = base_ / "again.VTP";
    const fs::path direct = base_ / "direct.iso", fromProject = base_ / "project.iso";
    const std::string date = "--date @1700000000 ";
    const ShellRun save = Iso(date + "--save-project " + ShellQuote(project) + " " + ShellQuote(src_));
    ASSERT_EQ(save.exit_code, 0) << save.output;
    EXPECT_FALSE(fs::exists(direct));
    ASSERT_EQ(Iso(date + "-o " + ShellQuote(direct) + " " + ShellQuote(src_)).exit_code, 0);
    const ShellRun build = Iso("-o " + ShellQuote(fromProject) + " --project " + ShellQuote(project));
    ASSERT_EQ(build.exit_code, 0) << build.output;
    EXPECT_TRUE(ReadBytes(direct) == ReadBytes(fromProject));
    ASSERT_EQ(Iso("--project " + ShellQuote(project) + " --save-project " + ShellQuote(again)).exit_code, 0);
    EXPECT_TRUE(ReadBytes(again) == ReadBytes(project));

    const ShellRun info = RunShell(kCli + " project info " + ShellQuote(project));
    ASSERT_EQ(info.exit_code, 0) << info.output;
    for (const std::string shown : {"Layout kind:         data CD", "Volume label:        Vantrel_Nov14_23",
                                    "/caf\xc3\xa9.txt  7 bytes", "/\xe6\x97\xa5\xe6\x9c\xac/doc.txt  3000 bytes"})
        EXPECT_NE(info.output.find(shown), std::string::npos) << shown << "\n" << info.output;

    // An option given with the project changes its record.
    ASSERT_EQ(Iso("-V RELABEL -o " + ShellQuote(fromProject) + " --project " + ShellQuote(project)).exit_code, 0);
    if (RequireTool("isoinfo")) {
        const ShellRun d = RunShell("isoinfo -d -i " + ShellQuote(fromProject));
        EXPECT_NE(d.output.find("Volume id: RELABEL"), std::string::npos) << d.output;
    }
    const ShellRun both = Iso("-o " + ShellQuote(fromProject) + " --project " + ShellQuote(project) + " " + ShellQuote(src_));
    EXPECT_EQ(both.exit_code, 2) << both.output;
}

// A file the user cannot read is skipped over as the design says, but the run names it and
// fails; --stop-on-read-error ends the build at it and leaves no image. Run as an unprivileged
// user, since root reads every file.
TEST_F(IsoCli, UnreadableFileIsNamedAndFailsTheRun) {
    if (!RequireTool("setpriv")) return;
    src_ = base_ / "src";
    File("fine.txt", "fine\n");
    File("locked.txt", "secret\n");
    fs::permissions(src_ / "locked.txt", fs::perms::none);
    fs::permissions(base_, fs::perms::all);
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const fs::path out = base_ / "o.iso", stopped = base_ / "stopped.iso";
    const ShellRun skipped = RunShell(asNobody + kCli + " iso -o " + ShellQuote(out) + " " + ShellQuote(src_) + " 2>&1");
    EXPECT_EQ(skipped.exit_code, 1) << skipped.output;
    EXPECT_NE(skipped.output.find("filled with zeros:  /locked.txt"), std::string::npos) << skipped.output;
    EXPECT_TRUE(fs::exists(out));
    const ShellRun stop = RunShell(asNobody + kCli + " iso --stop-on-read-error -o " + ShellQuote(stopped) + " " +
                                   ShellQuote(src_) + " 2>&1");
    EXPECT_EQ(stop.exit_code, 1) << stop.output;
    EXPECT_NE(stop.output.find("Error opening:  locked.txt"), std::string::npos) << stop.output;
    EXPECT_FALSE(fs::exists(stopped));
}

}  // namespace
