// The standard operation skeleton and its shared helpers.
#include "frame/operation.h"

#include <cstdio>

#include "platform/clock.h"

namespace vantrel::engine {

// The factory is moved into link_, and every window this operation opens, talks to or closes goes
// through that link.
COperation::COperation(OpWindowFactory window_factory) : link_(std::move(window_factory)) {}
COperation::~COperation() = default;

// Uses the clock given to SetClock when there is one, otherwise the platform's system clock;
// SetClock(nullptr) goes back to the system clock, and the sleeps and elapsed times below all
// follow this choice.
platform::Clock& COperation::Clock() const { return clock_ ? *clock_ : platform::SystemClock(); }

// The link must get its kind, owner, "of" text and bar modes before Create, since Create opens the
// window with them; only then do the "Initializing" line, Perform, the verdict and the end of the
// window follow.
void COperation::Run(CCDRJob& job) {
    WindowSetup setup = Window(job);
    link_.SetKind(setup.kind);
    link_.SetOwner(this);
    link_.SetOfText(job.texts.of);
    // The link numbers bars 1 to 3 while setup.barModes is indexed from 0, so bar 1 takes
    // barModes[0].
    for (int bar = 1; bar <= 3; ++bar) link_.SetBarMode(bar, setup.barModes[bar - 1]);
    // An absent label becomes a null pointer; a present one points into setup, which outlives the
    // Create call.
    auto label = [](const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; };
    // On failure result_ is left untouched, so it keeps the value from construction or from an
    // earlier Run.
    if (!link_.Create(setup.title.c_str(), label(setup.bars[0]), label(setup.bars[1]), label(setup.bars[2]),
                      label(setup.lines[0]), label(setup.lines[1]), label(setup.lines[2]), label(setup.lines[3])))
        return;  // no window: nothing runs, the result stays "not run"
    link_.Text(setup.operationLine, job.texts.initializing);
    int result = Perform(job);
    link_.DisableAbort();
    // kOpNoVerdict (7) posts no status at all; any other code besides 0, including kOpAborted (3),
    // posts "not successful" here.
    if (result == kOpSuccess) link_.Status(job.texts.successful);
    else if (result != kOpNoVerdict) link_.Status(job.texts.notSuccessful);
    // The result is stored before the window is ended, so Result() holds it by the time Run
    // returns.
    result_ = result;
    if (CloseWindowAtEnd(job)) link_.CloseNow(job.texts.finished, setup.operationLine);
    else link_.Finish(job.texts.finished, setup.operationLine);
}

// Unlike Run: no bar modes, only the first bar and line, Perform runs even without a window,
// result_ is not stored and the window is left for the caller to end.
int COperation::PerformUnderWindow(CCDRJob& job) {
    const WindowSetup setup = Window(job);
    link_.SetKind(setup.kind);
    link_.SetOwner(this);
    link_.SetOfText(job.texts.of);
    const bool created = link_.Create(setup.title.c_str(), setup.bars[0]->c_str(), nullptr, nullptr,
                                      setup.lines[0]->c_str(), nullptr, nullptr, nullptr);
    if (created) link_.Text(1, job.texts.initializing);
    const int result = Perform(job);
    if (result == kOpSuccess) link_.Status(job.texts.successful);
    else if (result != kOpAborted) link_.Status(job.texts.notSuccessful);
    link_.DisableAbort();
    return result;
}

bool COperation::Aborted(const CCDRJob& job) {
    return link_.CheckAbort(job.texts.aborted) == COpWindowLink::kStateAbort;
}

// Rounds repeat without limit: each round polls, and only the user's answer or an abort ends a
// round without a ready drive.
int COperation::WaitForDisc(const CCDRJob& job, int line, const DiscWaitTexts& texts,
                            const std::function<bool()>& test_unit_ready) {
    for (;;) {
        link_.Text(line, texts.examining);
        bool ready = false;
        // The abort check follows every poll, so an abort wins even when that same poll found the
        // drive ready; each not-ready poll, the last included, sleeps a second through Clock(), so
        // a test clock can skip the waits.
        for (int attempt = 0; attempt < 20; ++attempt) {
            ready = test_unit_ready();
            if (Aborted(job)) return kOpAborted;
            if (ready) break;
            Clock().SleepFor(std::chrono::seconds(1));
        }
        if (ready) return kOpSuccess;
        // After 20 failed polls the user is asked: the first button (answer 0) starts a new round,
        // any other answer posts the abort status and returns kOpAborted.
        link_.Text(line, texts.waiting);
        CMessageDialog dialog(kIconWarning);
        if (dialog.Ask(job.texts.ok, job.texts.abort, job.texts.insertDiscCaption, texts.prompt1, texts.prompt2) != 0) {
            link_.Status(job.texts.aborted);
            return kOpAborted;
        }
    }
}

// ShowElapsed measures from the most recent StartElapsed, so call this before the first
// ShowElapsed.
void COperation::StartElapsed() { started_ = Clock().Now(); }

void COperation::ShowElapsed(int line) {
    // Truncated to whole seconds: 125.9 s gives 125, shown as "2:05".
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock().Now() - started_).count();
    link_.Text(line, FormatElapsed(seconds));
}

// The formats keep their historical "0" flag next to a precision; the precision alone already
// pads with zeros, so the flag changes nothing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"

std::string FormatElapsed(int64_t seconds) {
    // A negative span gives "0:00"; minutes have no upper bound, so 3725 s shows as "62:05".
    if (seconds < 0) seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%01ld:%02.2ld", static_cast<long>(seconds / 60), static_cast<long>(seconds % 60));
    return text;
}

// The unit status is unpadded hex, the other three at least two hex digits: opcode 0x28, sense
// 0x3, qualifier 0 give "28", "03", "00"; snprintf truncates a line longer than the 160-byte
// buffer.
std::string FormatScsiErrorLine(const GeneralTexts& texts, int unit_status, unsigned opcode, unsigned sense_code,
                                unsigned qualifier) {
    char line[160];
    std::snprintf(line, sizeof line, "%s (%x):  %s %02.2lx, %s %02.2lx, %s %02.2lx", texts.scsiError,
                  static_cast<unsigned>(unit_status), texts.cmd, static_cast<unsigned long>(opcode), texts.code,
                  static_cast<unsigned long>(sense_code), texts.qualifier, static_cast<unsigned long>(qualifier));
    return line;
}

#pragma GCC diagnostic pop

}  // namespace vantrel::engine
