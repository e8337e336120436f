// vantrel-cli check: the system checks. --disk writes, reads back and removes test files in a
// folder; --cdrom reads the whole disc in a drive; --recorder writes a 15-minute blank track
// in test-write mode (the disc stays blank). Each names the write speed it found the part
// fast enough for.
#include <filesystem>
#include <optional>
#include <string>

#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/operation_setup.h"
#include "cli/write_choices.h"
#include "frame/cdr_job.h"
#include "frame/message_dialog.h"
#include "frame/terminal_op_window.h"
#include "ops/cdrom_check_operation.h"
#include "ops/drive_check_operation.h"
#include "ops/writer_check_operation.h"

namespace vantrel::cli {

namespace {

constexpr const char* kUsage = "--disk FOLDER | --cdrom DRIVE | --recorder DRIVE [--speed N]";
constexpr CommandSyntax kSyntax{
    "check", kUsage, "checks whether a disk, a CD-ROM drive or a recorder is fast enough for recording",
    "--disk needs about 60 MB free in FOLDER for its test files, which it removes again.\n"
    "--recorder never burns: it writes in test-write mode only, and fails on a recorder that\n"
    "does not offer it."};

int RunCheck(const CommandArgs& args) {
    std::string disk, cdrom, recorder;
    std::optional<int> speed;
    int chosen = 0;
    // Each of the three choice options counts itself in chosen, so giving two of them, or the same
    // one twice, fails the one-choice check below.
    const std::vector<Option> options = {
        Text("--disk", "FOLDER", "checks the disk that holds FOLDER",
             [&](const std::string& v) { disk = v, ++chosen; return std::string(); }),
        Text("--cdrom", "DRIVE", "checks a CD-ROM drive by reading the disc in it",
             [&](const std::string& v) { cdrom = v, ++chosen; return std::string(); }),
        Text("--recorder", "DRIVE", "checks a recorder by a test write of a blank track",
             [&](const std::string& v) { recorder = v, ++chosen; return std::string(); }),
        Number("--speed", "N", "the write speed of the recorder check: 0 (maximum), 1, 2, 4, 6, 8 ... 52",
               [&](int64_t n) {
                   // The handler's returned text is the parse error; an empty string accepts the
                   // value.
                   if (!IsWriteSpeedChoice(n))
                       return std::string("--speed must be 0, 1, 2, 4, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48 or 52");
                   speed = static_cast<int>(n);
                   return std::string();
               }),
    };
    std::vector<std::string> positional;
    if (const auto end = ParseCommandLine(kSyntax, options, args, positional)) return *end;
    std::string error;
    // Checked in order: a stray argument, then the number of choices, then --speed without
    // --recorder; each gives exit code 2 with the usage.
    if (!positional.empty()) error = "unexpected argument " + positional[0];
    else if (chosen != 1) error = "choose one of --disk, --cdrom, --recorder";
    else if (speed && recorder.empty()) error = "--speed goes with --recorder";
    if (!error.empty()) return Fail("check: " + error + "\nusage: vantrel-cli check " + std::string(kUsage), 2);

    engine::CCDRJob job;
    // Stays kOpNotRun unless a check runs; only kOpSuccess gives exit code 0.
    int result = engine::kOpNotRun;
    if (!disk.empty()) {
        std::error_code ec;
        // The error_code form reports a missing or unreadable path as not a folder instead of
        // throwing.
        if (!std::filesystem::is_directory(disk, ec)) return Fail("check: " + disk + " is not a folder");
        engine::CTerminalOpWindow::Options window_options;
        // The disk check gets a terminal window, and its question handler answers the verify
        // questions the check asks.
        auto terminal = std::make_shared<engine::CTerminalOpWindow>(window_options);
        terminal->Install();
        engine::SetVerifyHandler(terminal->QuestionHandler());
        job.checkHardDrivePath = disk;
        engine::CDriveCheck check;
        check.Run(job);
        result = check.Result();
    } else {
        const std::string& drive = cdrom.empty() ? recorder : cdrom;
        // Both drive checks share the setup; a failed setup ends with exit code 1.
        auto setup = SetUpOperation("check", drive, false);
        if (!setup) return 1;
        if (!cdrom.empty()) {
            job.copyCdromUnit = setup->address;
            engine::CCDROMCheck check;
            check.Run(job);
            result = check.Result();
        } else {
            job.writerUnit = setup->address;
            // Without --speed the recorder check runs at 0, which the option text gives as maximum
            // speed.
            job.writeSpeed = speed.value_or(0);
            engine::CWriterCheck check;
            check.Run(job);
            result = check.Result();
        }
    }
    // Clears the verify handler the disk branch set; the drive branches never set one, so this is
    // harmless there.
    engine::SetVerifyHandler(nullptr);
    return result == engine::kOpSuccess ? 0 : 1;
}

CommandRegistration reg{{kSyntax, &RunCheck}};

}  // namespace

}  // namespace vantrel::cli
