// The set-up shared by the commands that run an operation on a drive.
#include "cli/operation_setup.h"

#include "cli/command.h"
#include "cli/reader_drive.h"
#include "frame/message_dialog.h"

namespace vantrel::cli {

// Fails only when the drive name does not resolve. The installed verify handler holds copies of
// the terminal's question handler and the tty state. Off a terminal an "Insert disc" question is
// answered false, which ends the operation; every other question goes to the terminal's answer.
std::optional<OperationSetup> SetUpOperation(const char* command, const std::string& drive, bool yes) {
    std::string error;
    OperationSetup setup;
    setup.devices = emu::InstallSystemDevices({}, &error);
    std::string name;
    const auto address = ResolveDrive(drive, name);
    if (!address) {
        Fail(std::string(command) + ": no drive '" + drive + "'");
        return std::nullopt;
    }
    setup.address = *address;
    engine::CTerminalOpWindow::Options options;
    options.assumeYes = yes;
    // Shared ownership lets the caller keep the window alive after this function returns.
    setup.terminal = std::make_shared<engine::CTerminalOpWindow>(options);
    setup.terminal->Install();
    const bool interactive = setup.terminal->IsTty();
    engine::VerifyHandler answer = setup.terminal->QuestionHandler();
    engine::SetVerifyHandler([answer, interactive](const engine::VerifyRequest& r) {
        if (!interactive && r.caption == "Insert disc") return false;
        return answer(r);
    });
    return setup;
}

}  // namespace vantrel::cli
