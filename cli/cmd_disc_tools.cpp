// vantrel-cli erase and finalize: blank a CD-RW disc (wholly, or its last session or track)
// and close the open session or the whole disc in a recorder, through the erase and finalize
// operations and the terminal window.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/operation_setup.h"
#include "frame/cdr_job.h"
#include "frame/message_dialog.h"
#include "ops/erase_operation.h"
#include "ops/finalize_operation.h"

namespace vantrel::cli {

namespace {

// erase has no default type: one of the four type flags must be given.
constexpr CommandSyntax kEraseSyntax{
    "erase", "DRIVE --entire|--quick|--last-session|--last-track [--yes]", "erases a CD-RW disc or its last session or track",
    "Asks before it erases on a terminal; elsewhere only --yes starts it. An erase cannot be\n"
    "aborted once the drive has begun."};
// finalize closes the whole disc when neither flag is given.
constexpr CommandSyntax kFinalizeSyntax{"finalize", "DRIVE [--close-disc|--close-session] [--simulate]",
                                        "closes the open session of a disc, or the whole disc (the default)"};

// The review before an erase: on a terminal the user confirms; elsewhere --yes must.
bool ConfirmErase(const std::string& drive, const char* type_text, bool yes, bool interactive) {
    // The review is printed in every case, even with --yes, so a log still shows what was erased.
    std::printf("Erase %s of the disc in %s.\nThis will permanently erase any information contained on the disc.\n",
                type_text, drive.c_str());
    // The review on stdout is flushed before the question goes to stderr, so it appears first.
    std::fflush(stdout);
    // --yes skips the question; without a terminal, --yes is the only way the erase starts.
    if (yes) return true;
    if (!interactive) {
        std::fprintf(stderr, "not started: confirm with --yes when not on a terminal\n");
        return false;
    }
    std::fprintf(stderr, "Are you sure you would like to erase the current disc in the CD-RW drive? [y/N] ");
    // Only the first character of the answer counts, so "yes" and "Y" start the erase, while an
    // empty line or end of input refuses it.
    char line[16] = {};
    return std::fgets(line, sizeof line, stdin) != nullptr && (line[0] == 'y' || line[0] == 'Y');
}

int RunErase(const CommandArgs& args) {
    std::optional<int> type;
    bool yes = false;
    std::string twice;
    // choose returns a flag handler bound to one type value; giving the same flag twice is
    // accepted, but two different type flags record an error that is reported after parsing.
    auto choose = [&](int value) {
        return [&type, &twice, value] {
            if (type && *type != value) twice = "choose one of --entire, --quick, --last-session, --last-track";
            type = value;
        };
    };
    const std::vector<Option> options = {
        Flag("--entire", "blanks the entire disc, overwriting it with zero data", choose(0)),
        Flag("--quick", "erases the track pointers only: the disc reads as blank", choose(1)),
        Flag("--last-session", "erases the last session only", choose(2)),
        Flag("--last-track", "erases the last track only (its session is reopened)", choose(3)),
        Flag("--yes", "starts without asking (needed when not on a terminal)", yes),
    };
    std::vector<std::string> positional;
    if (const auto end = ParseCommandLine(kEraseSyntax, options, args, positional)) return *end;
    if (!twice.empty()) return Fail("erase: " + twice, 2);
    // Exactly one DRIVE is needed, and a type must have been chosen.
    if (positional.size() != 1 || !type)
        return Fail("usage: vantrel-cli erase DRIVE --entire|--quick|--last-session|--last-track [--yes]", 2);
    auto setup = SetUpOperation("erase", positional[0], yes);
    if (!setup) return 1;
    // These texts are indexed by the erase type 0 to 3 that the flags set.
    static constexpr const char* kTypeTexts[] = {"the entire disc", "the entire disc (quick)", "the last session",
                                                 "the last track"};
    // Whether the session is interactive comes from the terminal window of the setup.
    if (!ConfirmErase(positional[0], kTypeTexts[*type], yes, setup->terminal->IsTty())) {
        // The verify handler is cleared on refusal too, as it is after a run.
        engine::SetVerifyHandler(nullptr);
        return 1;
    }
    engine::CCDRJob job;
    job.writerUnit = setup->address;
    // The erase type is passed on as the same 0 to 3 value the flags chose.
    job.eraseType = *type;
    engine::CEraseOperation operation;
    operation.Run(job);
    engine::SetVerifyHandler(nullptr);
    return operation.Result() == engine::kOpSuccess ? 0 : 1;
}

int RunFinalize(const CommandArgs& args) {
    std::optional<int> finalize;
    bool simulate = false;
    std::string twice;
    // Same scheme as erase: --close-disc stores 0 and --close-session stores 2, and conflicting
    // flags are reported after parsing.
    auto choose = [&](int value) {
        return [&finalize, &twice, value] {
            if (finalize && *finalize != value) twice = "choose one of --close-disc, --close-session";
            finalize = value;
        };
    };
    const std::vector<Option> options = {
        Flag("--close-disc", "closes the disc: nothing more can be added (the default)", choose(0)),
        Flag("--close-session", "closes the session, so a later session can still be added", choose(2)),
        Flag("--simulate", "runs the close in test-write mode: the disc stays as it is", simulate),
    };
    std::vector<std::string> positional;
    if (const auto end = ParseCommandLine(kFinalizeSyntax, options, args, positional)) return *end;
    if (!twice.empty()) return Fail("finalize: " + twice, 2);
    if (positional.size() != 1)
        return Fail("usage: vantrel-cli finalize DRIVE [--close-disc|--close-session] [--simulate]", 2);
    // Finalize never passes a --yes to the setup.
    auto setup = SetUpOperation("finalize", positional[0], false);
    if (!setup) return 1;
    engine::CCDRJob job;
    job.writerUnit = setup->address;
    job.finalizeType = finalize.value_or(0);
    job.simulate = simulate ? 1 : 0;
    engine::CFinalizeOperation operation;
    operation.Run(job);
    engine::SetVerifyHandler(nullptr);
    // Any result other than success gives exit code 1.
    return operation.Result() == engine::kOpSuccess ? 0 : 1;
}

// Registers both commands in the command table.
CommandRegistration erase_reg{{kEraseSyntax, &RunErase}};
CommandRegistration finalize_reg{{kFinalizeSyntax, &RunFinalize}};

}  // namespace

}  // namespace vantrel::cli
