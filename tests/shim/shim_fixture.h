// What the device shim tests share: a scratch folder with a bus.ini, commands run there (with
// vantrel-cli's configuration kept inside the folder), programs run under `vantrel-cli
// with-drives` with the shim's log in the folder, and the check that the log names nothing the
// drives or the shim did not know.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/run_shell.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::test_shim {

class ShimFixture : public ::testing::Test {
protected:
    // Standard error comes with standard output.
    test_process::ShellRun Run(const std::string& command) const {
        return test_process::RunShellMerged("cd " + test_process::ShellQuote(dir_) + " && XDG_CONFIG_HOME=" +
                                            test_process::ShellQuote(dir_ / "config") + " " + command);
    }
    test_process::ShellRun Cli(const std::string& args) const { return Run(VANTREL_CLI " " + args); }
    // The program runs with the drives of bus.ini in the scratch folder.
    test_process::ShellRun WithDrives(const std::string& command) const {
        return Run("VANTREL_DEVSHIM_LOG=" + test_process::ShellQuote(Log()) + " " VANTREL_CLI
                   " with-drives --bus bus.ini -- " + command);
    }
    std::filesystem::path Log() const { return dir_ / "shim.log"; }
    std::string LogText() const {
        std::ifstream in(Log());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // What the outside programs sent that the drives or the shim did not know.
    void ExpectNothingUnknown() const { EXPECT_EQ(LogText().find("unknown"), std::string::npos) << LogText(); }
    // The two default drives, a recorder (target 0) and a reader (target 1), with the discs
    // (file names in the scratch folder; empty for none).
    void WriteBus(const std::string& disc0, const std::string& disc1) const {
        std::ofstream bus(dir_ / "bus.ini");
        bus << "[target 0]\nprofile=mmc-cdrw\nproduct=\"VIRTUAL CD-RW\"\nflush=0\n";
        if (!disc0.empty()) bus << "disc=\"" << (dir_ / disc0).string() << "\"\n";
        bus << "[target 1]\nprofile=mmc-cdrom\nproduct=\"VIRTUAL CD-ROM\"\n";
        if (!disc1.empty()) bus << "disc=\"" << (dir_ / disc1).string() << "\"\n";
    }

    const test_files::ScratchDir scratch_;
    const std::filesystem::path dir_ = scratch_.Path();
};

}  // namespace vantrel::test_shim
