// What a command needs to run an engine operation on a drive: the system's devices, the
// drive's address, and the terminal operation window with its answers to questions.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "devices/scsi_address.h"
#include "emu/system_devices.h"
#include "frame/terminal_op_window.h"

namespace vantrel::cli {

struct OperationSetup {
    emu::SystemDevices devices;
    std::shared_ptr<engine::CTerminalOpWindow> terminal;
    devices::CSCSIAddress address;
};

// Opens the system's devices and the terminal window for `command` on DRIVE; none (after the
// failure line) when no drive answers to the name. Off a terminal nobody can insert a disc, so
// there the disc prompt ends the operation. The caller resets the question handler after the run.
std::optional<OperationSetup> SetUpOperation(const char* command, const std::string& drive, bool yes);

}  // namespace vantrel::cli
