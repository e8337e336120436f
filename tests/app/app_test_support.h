// What the desktop program's widget tests share: a fixed-date clock, the script of user steps
// that runs while the code under test sits in its modal loops, the start screen's pointer and
// the fixture that starts the application object with settings of its own.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWizard>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/cdr_app.h"
#include "app/main_frame.h"
#include "app/start_screen.h"
#include "platform/clock.h"
#include "tests/app/widget_script.h"
#include "tests/opwindow/qt_test_support.h"
#include "tests/support/run_shell.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::app {

namespace fs = std::filesystem;
using testing_qt::App;
using testing_qt::FindVisibleTopLevel;
using testing_qt::PumpUntil;
using testing_qt::TryAnswerMessageBox;

inline constexpr int64_t kFixedDate = 1614816000;  // 2021-03-04 00:00 UTC

class FixedDateClock : public platform::Clock {
public:
    std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
    void SleepFor(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
    std::optional<int64_t> WallSeconds() override { return kFixedDate; }
};

// The pointer over an area (QTest::mouseMove does not reach an offscreen window).
inline void Hover(CStartScreen* screen, int area) {
    const QPointF centre = CStartScreen::AreaRect(area).center();
    QMouseEvent move(QEvent::MouseMove, centre, screen->mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(screen, &move);
}

inline void ClickArea(CStartScreen* screen, int area) {
    Hover(screen, area);
    QTest::mouseClick(screen, Qt::LeftButton, {}, CStartScreen::AreaRect(area).center());
}

inline Script::Step PressOnStartScreen(int key) {
    return When<CStartScreen>([key](CStartScreen* s) { QTest::keyClick(s, static_cast<Qt::Key>(key)); });
}

// vantrel-cli with its output and errors in one text; never waits for a terminal.
inline test_process::ShellRun Cli(const std::string& args) {
    return test_process::RunCli(VANTREL_CLI, args);
}

// A 16-bit stereo WAVE file of `frames` frames at `rate` of a pattern that differs per seed.
inline void WriteWave(const fs::path& path, uint32_t rate, uint32_t frames, int seed) {
    const uint32_t data = frames * 4;
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + data);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(data);
    for (uint32_t i = 0; i < data / 2; ++i) u16(static_cast<uint16_t>(i * (seed + 3) + seed * 977));
}

// The command `text` of any menu of a window's menu bar; null when there is none.
inline QAction* MenuAction(QMenuBar* menus, const QString& text) {
    for (QAction* top : menus->actions())
        if (top->menu())
            for (QAction* a : top->menu()->actions())
                if (a->text() == text) return a;
    return nullptr;
}

inline QAbstractButton* WizardButton(QWizard* wizard, QWizard::WizardButton which) { return wizard->button(which); }

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        std::ofstream(dir_ / "user.ini") << "";
        std::ofstream(dir_ / "machine.ini") << machine_values_;
    }
    void Start(const std::string& machine_values = "") {
        if (!machine_values.empty()) {
            const std::string key = "[SOFTWARE\\Kestrane Riviroruded\\Vantrel\\1.0]\n";
            std::ofstream(dir_ / "machine.ini") << key << machine_values;
        }
        app_ = std::make_unique<CCDRApp>();
        AppStartOptions options;
        options.userHive = dir_ / "user.ini";
        options.machineHive = dir_ / "machine.ini";
        options.clock = &clock_;
        options.startScreen = false;
        // The welcome dialog stays out of the way of the start screen tests.
        std::ofstream(dir_ / "user.ini") << "[SOFTWARE\\Kestrane Riviroruded\\Vantrel\\1.0]\n"
                                            "Dont_Show_Welcome=dword:00000001\n";
        ASSERT_TRUE(app_->InitInstance(options));
    }
    void TearDown() override {
        if (app_) app_->ExitInstance();
        app_.reset();
    }
    CMainFrame& Frame() { return *app_->MainFrame(); }

    test_files::ScratchDir dir_;
    std::string machine_values_;
    FixedDateClock clock_;
    std::unique_ptr<CCDRApp> app_;
};

}  // namespace vantrel::app
