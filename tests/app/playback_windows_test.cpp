// Playing tracks in the desktop program's windows through their real widgets, offscreen, with
// the WAVE file sink of the [Sound] settings: the utilities window plays a 10-second track of a
// virtual disc into a file of the very samples of its source, and pauses, resumes and stops
// with its commands enabled to match; the track layout view plays a 48 kHz source as the audio
// layer converts it (vantrel-cli audio convert) and says when a source cannot be played.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/cdr_app.h"
#include "app/main_frame.h"
#include "app/playback_controller.h"
#include "app/track_views.h"
#include "app/utilities_window.h"
#include "platform/byte_order.h"
#include "tests/app/app_test_support.h"
#include "tests/app/widget_script.h"
#include "tests/support/file_bytes.h"
#include "tests/support/run_shell.h"

namespace vantrel::app {
namespace {

// The sample bytes of a WAVE file with a 44-byte header whose sizes agree with its length
// (closed properly); empty otherwise.
std::vector<uint8_t> ClosedWaveData(const fs::path& path) {
    const std::vector<uint8_t> file = test_files::ReadBytes(path);
    if (file.size() < 44 || platform::LoadLE32(&file[4]) != file.size() - 8 ||
        platform::LoadLE32(&file[40]) != file.size() - 44)
        return {};
    return std::vector<uint8_t>(file.begin() + 44, file.end());
}

class PlaybackWindows : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        std::ofstream(dir_ / "sound.ini") << "[Sound]\nOutput=wav:" << heard_.string() << "\n";
        ::setenv("VANTREL_USER_INI", (dir_ / "sound.ini").c_str(), 1);
    }
    void TearDown() override {
        AppTest::TearDown();
        ::unsetenv("VANTREL_USER_INI");
        ::unsetenv("VANTREL_VIRTUAL_BUS");
    }
    // Play, then wait until the window has stopped by itself.
    static void PlayToTheEnd(QMenuBar* menus, CPlaybackController& playback) {
        MenuAction(menus, "P&lay")->trigger();
        ASSERT_EQ(playback.GetState(), CPlaybackController::kPlaying);
        EXPECT_TRUE(MenuAction(menus, "&Stop")->isEnabled());
        ASSERT_TRUE(testing_qt::PumpUntil([&] { return playback.GetState() == CPlaybackController::kStopped; }, 60000));
        EXPECT_FALSE(MenuAction(menus, "&Stop")->isEnabled());
    }

    const fs::path heard_ = dir_ / "heard.wav";
};

TEST_F(PlaybackWindows, UtilitiesPlayATrackOfTheDiscAndPauseAndStop) {
    WriteWave(dir_ / "ten.wav", 44100, 10 * 44100, 1);
    const fs::path disc = dir_ / "disc.vdisc";
    ASSERT_EQ(Cli("vdisc create --type cdr74 " + test_process::ShellQuote(disc)).exit_code, 0);
    std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << disc.string() << "\"\n[target 1]\nprofile = mmc-cdrom\n";
    ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
    ASSERT_EQ(Cli("write --recorder vcd0 --yes " + test_process::ShellQuote(dir_ / "ten.wav")).exit_code, 0);
    Start();
    CUtilityWindow* window = Frame().OpenUtilities();
    ASSERT_EQ(window->Tracks()->topLevelItemCount(), 1);
    window->Tracks()->topLevelItem(0)->setSelected(true);

    PlayToTheEnd(window->Menus(), window->Playback());
    const std::vector<uint8_t> source = test_files::ReadBytes(dir_ / "ten.wav");
    const std::vector<uint8_t> played = ClosedWaveData(heard_);
    ASSERT_EQ(played.size(), 10u * 176400);
    EXPECT_TRUE(played == std::vector<uint8_t>(source.begin() + 44, source.end()));
    EXPECT_EQ(window->StatusText(), "Playing track #1     00:10");

    // Pause at once, resume from the Play command, pause again and stop while paused.
    MenuAction(window->Menus(), "P&lay")->trigger();
    MenuAction(window->Menus(), "Paus&e")->trigger();
    EXPECT_EQ(window->Playback().GetState(), CPlaybackController::kPaused);
    EXPECT_TRUE(MenuAction(window->Menus(), "Paus&e")->isChecked());
    EXPECT_TRUE(MenuAction(window->Menus(), "&Stop")->isEnabled());
    MenuAction(window->Menus(), "P&lay")->trigger();
    EXPECT_EQ(window->Playback().GetState(), CPlaybackController::kPlaying);
    EXPECT_FALSE(MenuAction(window->Menus(), "Paus&e")->isChecked());
    MenuAction(window->Menus(), "Paus&e")->trigger();
    MenuAction(window->Menus(), "&Stop")->trigger();
    EXPECT_EQ(window->Playback().GetState(), CPlaybackController::kStopped);
    EXPECT_FALSE(MenuAction(window->Menus(), "Paus&e")->isEnabled());
    // Whatever had been played before the stop, the file is whole and holds the start of the track.
    const std::vector<uint8_t> stopped = ClosedWaveData(heard_);
    ASSERT_GE(fs::file_size(heard_), 44u);
    EXPECT_TRUE(std::equal(stopped.begin(), stopped.end(), source.begin() + 44));
}

TEST_F(PlaybackWindows, LayoutViewPlaysASourceAsTheAudioLayerConvertsIt) {
    WriteWave(dir_ / "high.wav", 48000, 5 * 48000, 2);
    ASSERT_EQ(Cli("audio convert " + test_process::ShellQuote(dir_ / "high.wav") + " -o " +
                  test_process::ShellQuote(dir_ / "converted.wav"))
                  .exit_code,
              0);
    Start();
    CTrackLayoutWindow* window = Frame().OpenTrackLayout(layout::kLayoutAudioCD, layout::kTrackAtOnce);
    window->AddFiles({QString::fromStdString((dir_ / "high.wav").string())});
    ASSERT_EQ(window->TrackView()->topLevelItemCount(), 1);
    window->TrackView()->topLevelItem(0)->setSelected(true);
    PlayToTheEnd(window->Menus(), window->Playback());
    const std::vector<uint8_t> converted = test_files::ReadBytes(dir_ / "converted.wav");
    ASSERT_GT(converted.size(), 44u);
    EXPECT_TRUE(ClosedWaveData(heard_) == std::vector<uint8_t>(converted.begin() + 44, converted.end()));
    EXPECT_EQ(window->Playback().Text(), "Playing track #1     00:05");

    // The source gone: the Part's message, and nothing plays.
    fs::remove(dir_ / "high.wav");
    QString said;
    Script script({AnswerBox("OK", &said)});
    MenuAction(window->Menus(), "P&lay")->trigger();
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(said, "The selected audio file cannot be played.");
    EXPECT_EQ(window->Playback().GetState(), CPlaybackController::kStopped);
}

}  // namespace
}  // namespace vantrel::app
