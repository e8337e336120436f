// CCDRApp: the desktop program's application object. It owns what lives as long as the
// process: the settings, the three remembered unit selections, the system's devices and their
// scan, the one engine job, the event log, help, and the job-thread launcher whose wait keeps
// the windows painted while an operation runs.
#pragma once

#include <QString>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/help_system.h"
#include "devices/device_scanner.h"
#include "emu/system_devices.h"
#include "frame/app_settings.h"
#include "frame/cdr_job.h"
#include "frame/job_thread.h"
#include "platform/clock.h"

namespace vantrel::opwindow {
class CGuiJobThreadWaiter;
}

namespace vantrel::app {

class CMainFrame;

inline constexpr char kTitlePrefix[] = "Vantrel - ";          // string 952
inline constexpr char kTitlePrefixLog[] = "Vantrel - (Log) - ";  // string 953
inline constexpr char kOperationRunning[] =
    "Another operation is still running. Wait until its window has closed, then try again.";

// Roles of the device selections: 1 CD-ROM, 2 CD-R, 3 CD-RW.
enum DeviceRole : int { kRoleCdrom = 1, kRoleCdr = 2, kRoleCdrw = 3 };

struct AppStartOptions {
    std::filesystem::path userHive;     // empty: the settings store's own paths
    std::filesystem::path machineHive;
    platform::Clock* clock = nullptr;   // null: the system clock
    bool showMainWindow = true;
    bool startScreen = true;            // the start screen loop once the program is running
};

class CCDRApp {
public:
    CCDRApp();
    ~CCDRApp();
    CCDRApp(const CCDRApp&) = delete;
    CCDRApp& operator=(const CCDRApp&) = delete;

    // The one application object of the process, while it exists.
    static CCDRApp* Instance();

    // The start-up sequence; false ends the program (after its message, if it has one).
    // Needs a QApplication.
    bool InitInstance(const AppStartOptions& options = {});
    // Saves the user settings, stops the log; the program's exit code.
    int ExitInstance();

    engine::CAppSettings& Settings() { return settings_; }
    engine::CCDRJob& GetJob() { return job_; }
    CHelpSystem& Help() { return help_; }
    CMainFrame* MainFrame() const { return main_frame_.get(); }
    QString TitlePrefix() const { return title_prefix_; }
    platform::Clock& Clock() const { return *clock_; }
    // The maker's home and support pages of the Help menu (machine values `Home_Page` and
    // `Support_Page`); empty when not set.
    QString HomePage() const { return home_page_; }
    QString SupportPage() const { return support_page_; }

    // The units the scan found for a role, and the unit chosen for it (none when it has none).
    const std::vector<devices::CDeviceRecord>& Units(int role) const { return units_[role - 1]; }
    devices::CSCSIAddress Selection(int role) const { return current_[role - 1]; }
    void Select(int role, const devices::CSCSIAddress& address) { current_[role - 1] = address; }
    // Lists the units of the three roles again and reselects each role's unit: the
    // remembered one when it is still there, else the first of the list.
    void ScanDevices();

    // Runs a command that starts operations (a wizard's write, say) and returns when it has
    // ended. Only one runs at a time: while one runs (the wait keeps dispatching events, so
    // another window could ask), a second is refused with kOperationRunning and false.
    bool RunOperationCommand(const std::function<void()>& command);
    bool OperationRunning() const { return operation_running_; }
    // Runs an operation's body on a job thread while the GUI waits (windows painted, the main
    // window disabled, help suspended).
    void RunOnJobThread(const std::function<void()>& body);

    // Message 1150 appears at most once per run of the program.
    bool WizardGraphicsErrorShown() const { return wizard_graphics_error_shown_; }
    void SetWizardGraphicsErrorShown() { wizard_graphics_error_shown_ = true; }

private:
    void WarnScreenSaver();

    engine::CAppSettings settings_;
    std::filesystem::path user_hive_;
    emu::SystemDevices devices_;
    engine::CCDRJob job_;
    CHelpSystem help_{settings_};
    std::array<std::vector<devices::CDeviceRecord>, 3> units_;
    std::array<devices::CSCSIAddress, 3> current_;
    QString title_prefix_ = kTitlePrefix;
    platform::Clock* clock_ = &platform::SystemClock();
    QString home_page_;
    QString support_page_;
    std::unique_ptr<CMainFrame> main_frame_;
    std::unique_ptr<opwindow::CGuiJobThreadWaiter> waiter_;
    std::unique_ptr<engine::CJobLauncher> launcher_;
    bool operation_running_ = false;
    bool wizard_graphics_error_shown_ = false;
    bool log_started_ = false;
};

}  // namespace vantrel::app
