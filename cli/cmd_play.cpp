// vantrel-cli play: an audio file played as CD audio (converted by the audio layer, as a write
// converts it), or an audio track of the disc in a drive read as rip reads it, through the
// track player: the sound card (ALSA), a WAVE file of what would be heard, or nothing. A
// progress line shows the time played. Keys on a terminal (or the same characters on any other
// standard input) pause and resume it or stop it; Ctrl+C stops it with its output closed.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/reader_drive.h"
#include "drives/track_types.h"
#include "frame/sound_settings.h"
#include "ops/track_player.h"
#include "platform/settings_store.h"
#include "platform/wave_out_device.h"

namespace vantrel::cli {

namespace {

constexpr char kUsage[] = "FILE | DRIVE --track N [--output alsa[:DEVICE]|null|wav:OUT.wav]";
constexpr CommandSyntax kSyntax{
    "play", kUsage, "plays an audio file or an audio track of a disc as CD audio",
    "--output: alsa plays on the sound card, alsa:DEVICE on an ALSA PCM (alsa:null plays\n"
    "nothing); null plays nothing at once; wav:OUT.wav writes a WAVE file of exactly what would\n"
    "be heard. Without --output, [Sound] Output of the settings file decides (alsa when it is\n"
    "not set). A file at another rate than 44100 Hz is converted as a write converts it.\n"
    "Keys while playing: space or p pauses and resumes, q stops; Ctrl+C stops too. The same\n"
    "characters on a standard input that is no terminal do the same. A stopped play leaves a\n"
    "WAVE output complete with what was played, and ends with exit code 1 (130 after Ctrl+C)."};

std::atomic<int> g_signal{0};

extern "C" void OnStopSignal(int signal) { g_signal = signal; }

// The stop signals set g_signal while the player plays; the earlier handlers come back after.
class StopSignals {
public:
    StopSignals() {
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &before_[i]);
    }
    ~StopSignals() {
        for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &before_[i], nullptr);
    }

private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> before_{};
};

// The keys of standard input: on a terminal, one at a time without echo (the terminal's mode
// comes back at the end); otherwise the characters as they arrive. Ends at end of input.
class Keys {
public:
    Keys() {
        if (::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios raw = saved_;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            terminal_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        }
    }
    ~Keys() {
        if (terminal_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    // Waits up to `ms` for input; the characters that came (none on a timeout or a signal).
    std::string Wait(int ms) {
        if (!open_) {
            ::poll(nullptr, 0, ms);
            return {};
        }
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (::poll(&fd, 1, ms) <= 0) return {};
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            open_ = false;  // end of input: the play goes on by itself
            return {};
        }
        return std::string(buffer, static_cast<size_t>(n));
    }

private:
    termios saved_{};
    bool terminal_ = false;
    bool open_ = true;
};

std::string Clock(uint64_t frames) {
    const uint64_t seconds = frames / engine::kPlayRate;
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

const char* SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "a signal";
}

// Audio track `number` of the disc in `drive`; null after saying why.
std::unique_ptr<engine::CPlaySource> OpenTrack(ReaderDrive& drive, const std::string& name, int number) {
    drives::CCDReader& reader = *drive.reader;
    if (reader.TestUnitReady(0) != 0 && reader.TestUnitReady(0) != 0) {
        Fail(NotReadyText(drive, name, "play: the drive is not ready"));
        return nullptr;
    }
    drives::CCDDrive::TrackList tracks;
    int first = 0, last = 0, disc_type = 0;
    if (reader.ReadTableOfContents(tracks, first, last, disc_type) != 0) {
        Fail(DriveFailureText(*drive.unit, "play: error reading the table of contents"));
        return nullptr;
    }
    std::optional<devices::CTrackEntry> found;
    for (const auto& t : tracks)
        if (t->track_number == number) found = *t;
    reader.FreeTrackList(tracks);
    const devices::CSCSIAddress address = drive.unit->Address();
    drive.unit->Close();
    if (!found) {
        Fail("play: the disc has no track " + std::to_string(number) + " (vantrel-cli toc " + name + " lists them)");
        return nullptr;
    }
    if (found->track_type != drives::track_type::kAudio) {
        Fail("play: track " + std::to_string(number) + " is a data track (" +
             std::string(drives::TrackTypeName(found->track_type)) + "): only audio tracks play");
        return nullptr;
    }
    std::string error;
    auto source = engine::OpenDiscTrackToPlay(address, *found, &error);
    if (!source) Fail("play: " + name + " track " + std::to_string(number) + ": " + error);
    return source;
}

int RunPlay(const CommandArgs& args) {
    std::optional<std::string> output;
    std::optional<int> track;
    std::vector<Option> options = {
        Text("--output", "alsa[:DEVICE]|null|wav:OUT.wav", "where the sound goes ([Sound] Output, else alsa)",
             [&output](const std::string& v) {
                 output = v;
                 return std::string();
             }),
        Number("--track", "N", "the audio track of the disc in DRIVE to play", [&track](int64_t n) -> std::string {
            if (n < 1 || n > 99) return "--track takes a track number 1 to 99";
            track = static_cast<int>(n);
            return {};
        }),
    };
    std::vector<std::string> positional;
    if (const auto end = ParseCommandLine(kSyntax, options, args, positional)) return *end;
    if (positional.size() != 1)
        return Fail(std::string("play: give one FILE, or one DRIVE with --track N\nusage: vantrel-cli play ") + kUsage, 2);
    if (!output) output = engine::CSoundSettings::Load(platform::UserHivePath()).output;

    std::unique_ptr<ReaderDrive> drive;  // keeps the drives installed while the track plays
    std::unique_ptr<engine::CPlaySource> source;
    std::string name = positional[0], error;
    if (track) {
        drive = OpenReaderDrive(positional[0], &error);
        if (!drive) return Fail("play: " + error);
        source = OpenTrack(*drive, positional[0], *track);
        if (!source) return 1;
        name = positional[0] + " track " + std::to_string(*track);
    } else {
        source = engine::OpenAudioFileToPlay(positional[0], &error);
        if (!source) return Fail("play: " + error);
    }
    if (!platform::CreateWaveSink(*output, &error)) return Fail("play: " + error, 2);

    // Keys typed before the start count from the start: a pause holds the first sound back.
    Keys keys;
    StopSignals signals;
    g_signal = 0;
    bool paused = false, quit = false;
    const auto take = [&](const std::string& typed) {
        for (const char c : typed) {
            if (c == ' ' || c == 'p' || c == 'P') paused = !paused;
            else if (c == 'q' || c == 'Q') quit = true;
        }
    };
    take(keys.Wait(0));

    engine::CTrackPlayer player;
    std::string failure;  // set on the player's thread, read after it has ended
    const auto ended = [&failure](engine::CTrackPlayer::Ending, const std::string& why) { failure = why; };
    if (!player.Play(std::move(source), *output, nullptr, ended, &error, paused)) return Fail("play: " + error);
    const std::string total = Clock(player.Frames());
    uint64_t position = 0;
    std::string shown;
    // A stop or a pause is taken within a tenth of a second.
    while (player.Playing() && !quit && g_signal == 0) {
        position = player.Position();
        const std::string line = std::string(paused ? "Paused " : "Playing") + " " + name + "  " + Clock(position) +
                                 " of " + total;
        if (line != shown) std::fprintf(stderr, "\r%s", line.c_str());
        shown = line;
        const bool was_paused = paused;
        take(keys.Wait(100));
        if (paused != was_paused) paused ? player.Pause() : player.Resume();
    }
    if (quit || g_signal != 0) player.Stop();
    const engine::CTrackPlayer::Ending ending = player.Wait();
    if (ending == engine::CTrackPlayer::Ending::kPlayed) {
        std::fprintf(stderr, "\rPlaying %s  %s of %s\n", name.c_str(), total.c_str(), total.c_str());
        return 0;
    }
    std::fprintf(stderr, "\n");
    if (ending == engine::CTrackPlayer::Ending::kFailed)
        return Fail("play: " + name + ": " + failure + " at " + Clock(position) + " of " + total);
    const std::string what = output->rfind("wav:", 0) == 0 ? "; " + output->substr(4) + " holds what was played" : "";
    if (g_signal != 0) {
        Fail(std::string("play: stopped by ") + SignalName(g_signal) + " at " + Clock(position) + " of " + total + what);
        return 128 + g_signal;
    }
    return Fail("play: stopped at " + Clock(position) + " of " + total + what);
}

CommandRegistration reg{{kSyntax, &RunPlay}};

}  // namespace

}  // namespace vantrel::cli
