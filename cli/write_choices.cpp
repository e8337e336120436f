// The write options shared by the commands that write a disc.
#include "cli/write_choices.h"

#include <cstdio>

#include "cli/reader_drive.h"
#include "devices/scsi_unit.h"
#include "emu/system_devices.h"
#include "emu/virtual_bus.h"
#include "frame/message_dialog.h"
#include "frame/terminal_op_window.h"
#include "ops/write_operation.h"

namespace vantrel::cli {

// The range is checked on the 64-bit value before the cast, so a huge factor cannot wrap into an
// int that SpeedChoiceOf accepts; a negative answer from SpeedChoiceOf rejects the factor.
bool IsWriteSpeedChoice(std::int64_t factor) {
    return factor >= 0 && factor <= engine::CCDRJob::kFastestWriteSpeed &&
           engine::CCDRJob::SpeedChoiceOf(static_cast<int>(factor)) >= 0;
}

// The --speed, --copies and --finalize handlers capture `out` by reference, so the WriteChoices
// given must outlive every use of the returned options.
std::vector<Option> WriteChoiceOptions(WriteChoices& out, bool with_recorder) {
    std::vector<Option> options;
    if (with_recorder) options.push_back(Text("--recorder", "DRIVE", "the recorder to write with", out.recorder));
    std::vector<Option> rest = {
        Flag("--dao", "writes Disc-At-Once", out.dao),
        Flag("--tao", "writes Track-At-Once (the default)", out.tao),
        Flag("--simulate", "simulates the write: the laser stays off", out.simulate),
        Flag("--real-after-simulation", "writes for real after a simulation that succeeded", out.realAfter),
        Flag("--slower-after-failure", "simulates again at the next slower speed after a buffer under-run", out.slower),
        Number("--speed", kWriteSpeedChoices,
               "the write speed factor (0: the recorder's fastest; above 8x for the recorders of today)",
               [&out](int64_t n) -> std::string {
                   // Nothing is stored on refusal, so `out.speed` stays unset and
                   // ApplyWriteChoices falls back to the record's speed or the recorder's fastest.
                   if (!IsWriteSpeedChoice(n)) return "--speed takes 0, 1, 2, 4, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48 or 52";
                   out.speed = static_cast<int>(n);
                   return {};
               }),
        Number("--copies", "N", "how many discs to write (1-255)", [&out](int64_t n) -> std::string {
            // Checked on the 64-bit value before narrowing: 256 or 0 is refused, while 255 is
            // stored as 255 copies.
            if (n < 1 || n > 255) return "--copies takes 1-255";
            out.copies = static_cast<int>(n);
            return {};
        }),
        Text("--finalize", "close-disc|leave-open|close-session", "what becomes of the disc after the write",
             [&out](const std::string& v) -> std::string {
                 // The text maps to the record's finalize codes: close-disc 0, leave-open 1,
                 // close-session 2; an unknown text leaves `finalize` unset.
                 if (v == "close-disc") out.finalize = 0;
                 else if (v == "leave-open") out.finalize = 1;
                 else if (v == "close-session") out.finalize = 2;
                 else return "--finalize takes close-disc, leave-open or close-session";
                 return {};
             }),
        Flag("--stop-on-read-error", "ends the write at a source's first read error instead of writing zeros",
             out.stopOnReadError),
        Flag("--verify", "reads every written disc back and compares it with what was sent", out.verify),
        Flag("--sounds",
             "plays Bing.sound after a write that succeeded, Crash.sound after a failure ([Sound] Output)",
             out.sounds),
        Flag("--yes", "starts without asking (needed when not on a terminal)", out.yes),
    };
    // The rest goes after the optional --recorder, so --recorder always leads the list when
    // present.
    for (Option& option : rest) options.push_back(std::move(option));
    return options;
}

// Checks run in this order and the first refusal wins, so --dao with --tao is reported even when
// --recorder is also missing; an empty string means the choices pass.
std::string CheckWriteChoices(const WriteChoices& choices) {
    if (choices.dao && choices.tao) return "--dao and --tao exclude each other";
    if (choices.recorder.empty()) return "--recorder DRIVE is required";
    if ((choices.realAfter || choices.slower) && !choices.simulate)
        return "--real-after-simulation and --slower-after-failure need --simulate";
    return VerifyChoiceError(choices);
}

// A simulation followed by --real-after-simulation passes, since the real write after it leaves
// data to read back.
std::string VerifyChoiceError(const WriteChoices& choices) {
    if (choices.verify && choices.simulate && !choices.realAfter)
        return "--verify needs a real write: a simulation puts nothing on the disc (add --real-after-simulation)";
    return {};
}

// Unset values take the new layout's defaults only when the record is not a project's: speed
// choice 0, one copy, finalize 2 (close-session), disc format 0 unless --dao.
void ApplyWriteChoices(const WriteChoices& w, engine::COptionRecord& options, bool fromProject) {
    if (w.speed)
        options.writeSpeedChoice = engine::CCDRJob::SpeedChoiceOf(*w.speed);
    else if (!fromProject)
        options.writeSpeedChoice = 0;  // the recorder's fastest
    if (w.copies) options.copies = *w.copies;
    else if (!fromProject) options.copies = 1;
    // --stop-on-read-error only clears the continue flag; without it the record's own flag stays
    // as it is.
    if (w.stopOnReadError) options.optionFlags &= ~engine::kOptContinueOnReadErrors;
    // --verify only sets verifying; leaving it out never clears a project's own setting.
    if (w.verify) options.verifyAfterWriting = 1;
    // A command line plays the closing sounds only when asked to, whatever the record says.
    options.optionFlags = w.sounds ? options.optionFlags | engine::kOptPlaySounds
                                   : options.optionFlags & ~engine::kOptPlaySounds;
    if (w.finalize) options.finalizeType = *w.finalize;
    else if (!fromProject) options.finalizeType = 2;
    if (!fromProject) options.discFormat = w.dao ? 1 : 0;
}

// For example, catalogue true and isrc false names "the catalogue number" and uses "it"; with
// both, the plural "them" follows.
int LeftOffExitCode(const std::string& command, bool catalogue, bool isrc) {
    if (!catalogue && !isrc) return 0;
    const std::string what = catalogue && isrc ? "the catalogue number and the ISRCs"
                             : catalogue       ? "the catalogue number"
                                               : "the ISRCs";
    return Fail(command + ": the disc was written without " + what + ": this recorder cannot record " +
                (isrc ? "them" : "it") + "; use a recorder that can");
}

// Every message counts toward `shown_`, whatever its icon.
void CTerminalPrompts::Show(const std::string& text, layout::MessageIcon) {
    std::fprintf(stderr, "%s\n", text.c_str());
    ++shown_;
}

// Nothing is read from standard input: the answer is always the --yes setting, and it is printed
// next to the question.
bool CTerminalPrompts::AskYesNo(const std::string& text, layout::MessageIcon) {
    std::fprintf(stderr, "%s %s\n", text.c_str(), yes_ ? "(yes)" : "(no)");
    return yes_;
}

std::function<bool(const std::string&, const std::string&, const std::vector<layout::ReviewRow>&)> TerminalReview(
    bool yes, bool interactive) {
    return [yes, interactive](const std::string& title, const std::string& destination,
                              const std::vector<layout::ReviewRow>& rows) {
        // Rows with an empty label are left out of the listing.
        std::printf("%s\nDestination: %s\nPlease review your choices:\n", title.c_str(), destination.c_str());
        for (const auto& row : rows)
            if (!row.label.empty()) std::printf("  %-20s %s\n", row.label.c_str(), row.value.c_str());
        // Standard output is flushed so the review shows before the question on the error stream.
        std::fflush(stdout);
        if (yes) return true;
        if (!interactive) {
            std::fprintf(stderr, "not started: confirm with --yes when not on a terminal\n");
            return false;
        }
        std::fprintf(stderr, "Start? [y/N] ");
        char line[16] = {};
        // End of input gives no; only a line starting with y or Y says yes, and any rest of a long
        // line stays unread.
        return std::fgets(line, sizeof line, stdin) != nullptr && (line[0] == 'y' || line[0] == 'Y');
    };
}

std::shared_ptr<engine::CTerminalOpWindow> InstallTerminalWindow(bool yes, bool& interactive) {
    engine::CTerminalOpWindow::Options window_options;
    window_options.assumeYes = yes;
    auto terminal = std::make_shared<engine::CTerminalOpWindow>(window_options);
    terminal->Install();
    // Without a terminal nobody can put a disc in: the disc prompt ends the write instead of
    // asking for ever.
    interactive = terminal->IsTty();
    // The terminal's own handler answers every question except the disc prompt when no terminal is
    // there.
    engine::VerifyHandler answer = terminal->QuestionHandler();
    engine::SetVerifyHandler([answer, interactive](const engine::VerifyRequest& r) {
        if (!interactive && r.caption == "Insert disc") return false;
        return answer(r);
    });
    return terminal;
}

// The system devices are installed before the drive is resolved, so the recorder name is looked up
// on the virtual bus.
std::optional<int> RunOnRecorder(const WriteChoices& w, const std::string& command, engine::CCDRJob& job,
                                 layout::CDataCdWriter& writer, const std::function<bool()>& run, bool& ok) {
    std::string error;
    const emu::SystemDevices devices = emu::InstallSystemDevices({}, &error);
    if (!error.empty()) return Fail("virtual bus: " + error);
    std::string name;
    const auto recorder = ResolveDrive(w.recorder, name);
    if (!recorder) return Fail(command + ": no drive '" + w.recorder + "'");
    writer.recorder = *recorder;
    writer.recorderName = name;
    job.simulate = w.simulate ? 1 : 0;
    // Real-after-simulation and slower-after-failure reach the job only with a simulation,
    // whatever the choices hold.
    job.realAfterSimulation = w.simulate && w.realAfter ? 1 : 0;
    job.slowerAfterFailure = w.simulate && w.slower ? 1 : 0;
    writer.writeMethodText = w.simulate ? layout::write_texts::kSimulatedMethod : layout::write_texts::kRealMethod;

    bool interactive = false;
    const auto terminal = InstallTerminalWindow(w.yes, interactive);
    CTerminalPrompts prompts(w.yes);
    writer.prompts = &prompts;
    writer.confirm = TerminalReview(w.yes, interactive);
    // `prompts` lives on this stack frame, so the writer's pointer to it and the verify handler
    // are cleared once `run` returns; a failed run still returns no exit code, only `ok` false.
    ok = run();
    engine::SetVerifyHandler(nullptr);
    writer.prompts = nullptr;
    return std::nullopt;
}

}  // namespace vantrel::cli
