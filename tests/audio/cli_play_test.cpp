// vantrel-cli play as a process: a 10-second WAVE of CD audio played through the WAVE file sink
// gives a file of the very samples of the source; a 48 kHz source gives the samples of the
// audio layer's conversion (vantrel-cli audio convert); ALSA's "null" device plays without a
// sound card; an unknown output is refused before anything plays. Keys on standard input pause,
// resume and stop it, and Ctrl+C stops it, with the WAVE output complete; a track of a disc in
// a virtual drive plays the samples rip copies, and a missing or data track is refused; the
// [Sound] settings give the output when --output is not given, and the sound at the end of a
// good and of a failed write.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "audio_test_util.h"
#include "tests/support/outside_tools.h"

namespace vantrel::audio {
namespace {

using namespace vantrel::audio::testing;

RunResult Cli(const std::string& arguments) { return RunCommand(std::string(VANTREL_CLI) + " " + arguments + " 2>&1"); }

// The samples of a 16-bit stereo WAVE file with a 44-byte header.
std::vector<int16_t> WaveSamples(const std::string& path) {
    const Bytes file = ReadFile(path);
    if (file.size() < 44) return {};
    return ToSamples16LE(Bytes(file.begin() + 44, file.end()));
}

// A WAVE file of CD audio, `seconds` long, of a pattern that differs per seed.
void WriteCdWave(const std::string& path, uint32_t seconds, int seed) {
    std::vector<int16_t> samples(size_t{seconds} * 44100 * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * (seed + 3) + seed * 977);
    WriteFile(path, WaveFile(WaveFmt(1, 2, 44100, 16), Samples16LE(samples)));
}

// A WAVE file whose header sizes agree with its length: it was closed properly.
::testing::AssertionResult ClosedWave(const std::string& path) {
    const Bytes file = ReadFile(path);
    if (file.size() < 44) return ::testing::AssertionFailure() << path << " has no header";
    const auto le32 = [&file](size_t at) { return platform::LoadLE32(&file[at]); };
    if (le32(4) != file.size() - 8 || le32(40) != file.size() - 44)
        return ::testing::AssertionFailure() << path << ": RIFF " << le32(4) << ", data " << le32(40) << ", file "
                                             << file.size();
    return ::testing::AssertionSuccess();
}

// vantrel-cli play as a child with a pipe for its standard input (holding `typed` already) and
// one for its standard error.
class PlayProcess {
public:
    PlayProcess(const std::vector<std::string>& arguments, const std::string& typed) {
        int in[2], err[2];
        if (::pipe(in) != 0 || ::pipe(err) != 0) return;
        if (!typed.empty() && ::write(in[1], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            for (int fd : {in[0], in[1], err[0], err[1]}) ::close(fd);
            std::vector<char*> argv{const_cast<char*>(VANTREL_CLI), const_cast<char*>("play")};
            for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(VANTREL_CLI, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(err[1]);
        in_ = in[1];
        err_ = err[0];
    }
    ~PlayProcess() {
        if (in_ >= 0) ::close(in_);
        if (err_ >= 0) ::close(err_);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0 && in_ >= 0; }
    // Reads the standard error until `text` has appeared; false at its end without it.
    bool Await(const std::string& text) {
        char buffer[256];
        while (said_.find(text) == std::string::npos) {
            const ssize_t n = ::read(err_, buffer, sizeof buffer);
            if (n <= 0) return false;
            said_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    void Type(const std::string& keys) { ASSERT_EQ(::write(in_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
    void Signal(int signal) { ::kill(pid_, signal); }
    // Waits for the end: the exit code (128 + the signal for a death by signal), all it said.
    int Finish(std::string* said) {
        ::close(in_);
        in_ = -1;
        Await("\x01never");
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        if (said != nullptr) *said = said_;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, err_ = -1;
    bool reaped_ = false;
    std::string said_;
};

class PlayCliTest : public ::testing::Test {
protected:
    TempDir dir_;
};

TEST_F(PlayCliTest, WaveFileSinkHoldsWhatWouldBeHeard) {
    if (!vantrel::test_process::RequireTool("sox")) return;
    struct Case {
        const char* name;
        int rate;
    };
    for (const Case c : {Case{"cd", 44100}, Case{"48k", 48000}}) {
        SCOPED_TRACE(c.name);
        const std::string source = dir_ / (std::string(c.name) + ".wav");
        const std::string heard = dir_ / (std::string(c.name) + "-heard.wav");
        ASSERT_EQ(RunCommand("sox -n -r " + std::to_string(c.rate) + " -c 2 -b 16 " + source +
                             " synth 10 sine 440 sine 1250 gain -3 2>&1")
                      .exit_code,
                  0);
        const RunResult played = Cli("play " + source + " --output wav:" + heard);
        ASSERT_EQ(played.exit_code, 0) << played.output;
        EXPECT_NE(played.output.find("Playing"), std::string::npos) << played.output;
        std::vector<int16_t> expected;
        if (c.rate == 44100) {
            expected = WaveSamples(source);
        } else {
            const std::string converted = dir_ / "converted.wav";
            const RunResult convert = Cli("audio convert " + source + " -o " + converted);
            ASSERT_EQ(convert.exit_code, 0) << convert.output;
            expected = WaveSamples(converted);
        }
        ASSERT_EQ(expected.size(), 2u * 441000);
        EXPECT_TRUE(WaveSamples(heard) == expected);
        // sox reads the file by its own header to the same samples, as CD audio.
        EXPECT_EQ(RunCommand("soxi -r " + heard).output, "44100\n");
        const RunResult decoded = RunCommand("sox " + heard + " -t raw -e signed -b 16 -L -");
        EXPECT_TRUE(Bytes(decoded.output.begin(), decoded.output.end()) == Samples16LE(expected));
    }
}

TEST_F(PlayCliTest, AlsaNullDevicePlaysAndUnknownOutputsAreRefused) {
    if (!vantrel::test_process::RequireTool("sox")) return;
    const std::string source = dir_ / "tone.wav";
    ASSERT_EQ(RunCommand("sox -n -r 44100 -c 2 -b 16 " + source + " synth 1 sine 440 2>&1").exit_code, 0);
    const RunResult refused = Cli("play " + source + " --output speaker");
    EXPECT_EQ(refused.exit_code, 2) << refused.output;
    EXPECT_NE(refused.output.find("unknown output 'speaker'"), std::string::npos) << refused.output;
    const RunResult played = Cli("play " + source + " --output alsa:null");
    if (played.exit_code != 0 && played.output.find("ALSA device 'null'") != std::string::npos &&
        !vantrel::test_process::UnderCi()) {
        GTEST_SKIP() << "ALSA has no null device here: " << played.output;
    }
    EXPECT_EQ(played.exit_code, 0) << played.output;
}

// A pause typed before the start holds the first sound back; then a second p resumes and all is
// played, or q, or Ctrl+C, stops with the WAVE file closed on what was played.
TEST_F(PlayCliTest, KeysPauseResumeAndStopAndCtrlCClosesTheOutput) {
    const std::string source = dir_ / "ten.wav";
    WriteCdWave(source, 10, 1);
    const std::vector<int16_t> all = WaveSamples(source);
    struct Case {
        const char* name;
        const char* after_pause;  // keys typed once it is paused; empty: SIGINT
        int exit_code;
        const char* says;
    };
    const Case cases[] = {
        {"p resumes", "p", 0, "00:10 of 00:10"},
        {"q stops", "q", 1, "play: stopped at 00:00 of 00:10;"},
        {"Ctrl+C stops", "", 130, "play: stopped by SIGINT at 00:00 of 00:10;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string heard = dir_ / "heard.wav";
        PlayProcess play({source, "--output", "wav:" + heard}, "p");
        ASSERT_TRUE(play.Started());
        ASSERT_TRUE(play.Await("Paused "));
        if (*c.after_pause != '\0') play.Type(c.after_pause);
        else play.Signal(SIGINT);
        std::string said;
        EXPECT_EQ(play.Finish(&said), c.exit_code) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_TRUE(ClosedWave(heard));
        const std::vector<int16_t> samples = WaveSamples(heard);
        if (c.exit_code == 0) EXPECT_TRUE(samples == all);
        else EXPECT_TRUE(samples.empty()) << "nothing was played before the stop: " << samples.size();
    }
}

class PlayDiscTest : public PlayCliTest {
protected:
    // A virtual bus whose recorder vcd0 holds a fresh disc, and a user settings file.
    void SetUp() override {
        UseBus("");
        std::ofstream(dir_ / "user.ini") << "";
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + disc_).exit_code, 0);
    }
    // `recorder_keys` go into the recorder's section ("fault = ..." makes its writes fail).
    void UseBus(const std::string& recorder_keys) {
        std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << disc_ << "\"\n"
                                        << recorder_keys << "[target 1]\nprofile = mmc-cdrom\n";
    }
    RunResult Cli(const std::string& arguments) {
        return RunCommand("VANTREL_VIRTUAL_BUS='" + (dir_ / "bus.ini") + "' VANTREL_USER_INI='" + (dir_ / "user.ini") +
                          "' " + VANTREL_CLI + " " + arguments + " </dev/null 2>&1");
    }
    void FreshDisc() {
        std::filesystem::remove(disc_);
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + disc_).exit_code, 0);
    }
    const std::string disc_ = dir_ / "disc.vdisc";
};

TEST_F(PlayDiscTest, ATrackOfADiscPlaysWhatRipCopies) {
    WriteCdWave(dir_ / "one.wav", 10, 1);
    WriteCdWave(dir_ / "two.wav", 5, 2);
    ASSERT_EQ(Cli("write --recorder vcd0 --yes --finalize leave-open " + (dir_ / "one.wav") + " " + (dir_ / "two.wav"))
                  .exit_code,
              0);
    ASSERT_EQ(Cli("rip vcd0 --track 1,2 --base rip -o " + dir_.path().string()).exit_code, 0);
    for (const char* track : {"1", "2"}) {
        SCOPED_TRACE(track);
        const std::string heard = dir_ / "heard.wav";
        const RunResult played = Cli(std::string("play vcd0 --track ") + track + " --output wav:" + heard);
        ASSERT_EQ(played.exit_code, 0) << played.output;
        EXPECT_NE(played.output.find(std::string("Playing vcd0 track ") + track), std::string::npos) << played.output;
        const std::vector<int16_t> ripped = WaveSamples(dir_ / (std::string("rip_0") + track + ".wav"));
        ASSERT_FALSE(ripped.empty());
        EXPECT_TRUE(WaveSamples(heard) == ripped);
    }
    EXPECT_TRUE(WaveSamples(dir_ / "rip_01.wav") == WaveSamples(dir_ / "one.wav"));

    // A track the disc does not have, and a data track: refused before anything plays.
    std::filesystem::create_directories(dir_ / "files");
    std::ofstream(dir_ / "files/a.txt") << "a data track\n";
    struct Refusal {
        const char* name;
        const char* track;
        const char* says;
    };
    for (const Refusal& r : {Refusal{"missing", "3", "play: the disc has no track 3"},
                             Refusal{"data", "1", "play: track 1 is a data track (CD-ROM Mode 1)"}}) {
        SCOPED_TRACE(r.name);
        if (std::string(r.name) == "data") {
            FreshDisc();
            ASSERT_EQ(Cli("data --recorder vcd0 --yes " + (dir_ / "files")).exit_code, 0);
        }
        const RunResult refused = Cli(std::string("play vcd0 --track ") + r.track + " --output wav:" + (dir_ / "no.wav"));
        EXPECT_EQ(refused.exit_code, 1) << refused.output;
        EXPECT_NE(refused.output.find(r.says), std::string::npos) << refused.output;
        EXPECT_FALSE(std::filesystem::exists(dir_ / "no.wav"));
    }
}

// [Sound] Output is the output of play without --output and of the sound at the end of a write
// with --sounds: "Bing.sound" after a good write, "Crash.sound" after a failed one (the recorder
// fails every WRITE(10)); Effects = off plays none.
TEST_F(PlayDiscTest, SoundSettingsGiveTheOutputAndTheSoundAtTheEndOfAWrite) {
    const std::string sound = dir_ / "sound.wav";
    std::ofstream(dir_ / "user.ini") << "[Sound]\nOutput=wav:" << sound << "\n";
    WriteCdWave(dir_ / "one.wav", 5, 1);
    const RunResult played = Cli("play " + (dir_ / "one.wav"));
    ASSERT_EQ(played.exit_code, 0) << played.output;
    EXPECT_TRUE(WaveSamples(sound) == WaveSamples(dir_ / "one.wav"));

    const std::string sounds = std::string(VANTREL_SOURCE_DIR) + "/share/sounds/";
    struct Write {
        const char* name;
        const char* options;
        bool succeeds;
        const char* heard;  // null: no sound
    };
    const Write writes[] = {
        {"good write", "--sounds", true, "Bing.sound"},
        {"failed write", "--sounds", false, "Crash.sound"},
        {"without --sounds", "", true, nullptr},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.name);
        std::filesystem::remove(sound);
        FreshDisc();
        UseBus(w.succeeds ? "" : "fault = 2a 03/0c/00\n");
        const RunResult wrote =
            Cli(std::string("write --recorder vcd0 --yes ") + w.options + " " + (dir_ / "one.wav"));
        EXPECT_EQ(wrote.output.find("Operation was successful.") != std::string::npos, w.succeeds) << wrote.output;
        if (w.heard == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(sound));
            continue;
        }
        const std::vector<int16_t> expected = WaveSamples(sounds + w.heard);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(WaveSamples(sound) == expected);
    }
    std::ofstream(dir_ / "user.ini") << "[Sound]\nOutput=wav:" << sound << "\nEffects=off\n";
    FreshDisc();
    UseBus("");
    std::filesystem::remove(sound);
    EXPECT_EQ(Cli("write --recorder vcd0 --yes --sounds " + (dir_ / "one.wav")).exit_code, 0);
    EXPECT_FALSE(std::filesystem::exists(sound)) << "Effects=off";
}

}  // namespace
}  // namespace vantrel::audio
