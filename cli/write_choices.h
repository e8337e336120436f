// The write options that every command writing a disc takes (vantrel-cli write, data, and iso
// --then-write): the recorder, the write method, speed, copies and finalize type, and the
// terminal forms of the recorder's name, the layout's messages and the review.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "devices/scsi_address.h"
#include "frame/cdr_job.h"
#include "frame/terminal_op_window.h"
#include "ops/data_cd_write.h"
#include "ops/write_layout.h"

namespace vantrel::cli {

struct WriteChoices {
    std::string recorder;
    bool dao = false, tao = false;
    bool simulate = false, realAfter = false, slower = false, yes = false;
    bool stopOnReadError = false;
    bool verify = false;
    bool sounds = false;
    // Unset: the layout's option record decides (a new layout's defaults, or a project's own).
    std::optional<int> speed, copies, finalize;
};

// The write speed factors --speed takes: the design's, then those of today's recorders.
inline constexpr const char* kWriteSpeedChoices = "0|1|2|4|6|8|10|12|16|20|24|32|40|48|52";
bool IsWriteSpeedChoice(std::int64_t factor);

// The options of `choices`; `with_recorder` false leaves out --recorder (a command that names
// the recorder its own way).
std::vector<Option> WriteChoiceOptions(WriteChoices& choices, bool with_recorder = true);
// The refusal of choices that exclude each other or lack the recorder; empty when none.
std::string CheckWriteChoices(const WriteChoices& choices);
// The refusal of --verify on a write that puts nothing on the disc; empty when none.
std::string VerifyChoiceError(const WriteChoices& choices);
// Speed, copies, finalize type, read-error policy, verify, the closing sounds and disc format
// into a layout's record; a project's record keeps what the command line does not give, but
// for the sounds, which play only with --sounds.
void ApplyWriteChoices(const WriteChoices& choices, engine::COptionRecord& options, bool fromProject = false);

// A write that succeeded but left the catalogue number or the ISRCs off the disc (the
// recorder cannot record them) is no full write of the layout: says what is missing and
// returns exit code 1; 0 when nothing was left off.
int LeftOffExitCode(const std::string& command, bool catalogue, bool isrc);

// The layout model's messages on the terminal.
class CTerminalPrompts final : public layout::LayoutPrompts {
public:
    explicit CTerminalPrompts(bool yes) : yes_(yes) {}
    void Show(const std::string& text, layout::MessageIcon) override;
    bool AskYesNo(const std::string& text, layout::MessageIcon) override;
    int Shown() const { return shown_; }

private:
    bool yes_;
    int shown_ = 0;
};

// The review on the terminal: the title, destination and rows on standard output, then the
// answer (--yes, or y on a terminal; not started when nobody can answer).
std::function<bool(const std::string&, const std::string&, const std::vector<layout::ReviewRow>&)> TerminalReview(
    bool yes, bool interactive);

// The terminal operation window, installed; `interactive` tells whether a user can answer.
// Without one, the prompt for a disc ends the write instead of asking for ever.
std::shared_ptr<engine::CTerminalOpWindow> InstallTerminalWindow(bool yes, bool& interactive);

// Runs a command of a data layout on the recorder of `choices`: the virtual bus, the recorder,
// the write method, the terminal window, its questions and the review; `run` starts the
// command. The exit code when the recorder cannot be had, else none (`ok` holds run's answer).
std::optional<int> RunOnRecorder(const WriteChoices& choices, const std::string& command, engine::CCDRJob& job,
                                 layout::CDataCdWriter& writer, const std::function<bool()>& run, bool& ok);

}  // namespace vantrel::cli
