// The start-up and shut-down of the desktop program, the device scan and the job launcher.
#include "app/cdr_app.h"

#include <QApplication>
#include <QMessageBox>

#include "app/main_frame.h"
#include "app/screen_saver_check.h"
#include "frame/event_log.h"
#include "opwindow/brasket/op_window_stub.h"
#include "opwindow/qt_frame/brasket_op_window.h"
#include "opwindow/qt_frame/gui_job_wait.h"
#include "opwindow/qt_frame/merrow.h"
#include "platform/alsa/alsa_wave_sink.h"
#include "platform/settings_store.h"

namespace vantrel::app {

namespace {

// Set by the constructor and cleared by the destructor only while it still points at that object,
// so Instance gives null outside its life.
CCDRApp* g_app = nullptr;

// An address with all four parts 0xFF stands for "no unit".
devices::CSCSIAddress NoUnit() { return devices::CSCSIAddress(0xFF, 0xFF, 0xFF, 0xFF); }

// CD-R and CD-RW map to their own scanners; any other role, CD-ROM included, gets the CD-ROM
// scanner.
devices::ScannerKind ScannerOfRole(int role) {
    switch (role) {
        case kRoleCdr: return devices::ScannerKind::kCdr;
        case kRoleCdrw: return devices::ScannerKind::kCdrw;
        default: return devices::ScannerKind::kCdrom;
    }
}

}  // namespace

// All three selections start as no unit until InitInstance copies in the remembered ones.
CCDRApp::CCDRApp() {
    current_.fill(NoUnit());
    g_app = this;
}

// The launcher goes first because it holds a reference to the waiter. The log is stopped only if
// this object started it.
CCDRApp::~CCDRApp() {
    // The windows go before the job and devices they may still point at.
    launcher_.reset();
    waiter_.reset();
    main_frame_.reset();
    if (log_started_) engine::CEventLog::StopLog();
    if (g_app == this) g_app = nullptr;
}

CCDRApp* CCDRApp::Instance() { return g_app; }

// The order is needed. Settings load before the log and title prefix depend on them. The main
// frame exists before the device scan, whose bus error goes to its status bar. The waiter and
// launcher need the main frame. A settings load failure or a failed date check returns false.
bool CCDRApp::InitInstance(const AppStartOptions& options) {
    if (options.clock) clock_ = options.clock;
    // The players and the sounds at the end of a write may play on the sound card.
    platform::RegisterAlsaWaveSink();
    // An empty option path falls back to the platform's default hive.
    user_hive_ = options.userHive.empty() ? platform::UserHivePath() : options.userHive;
    const std::filesystem::path machine_hive =
        options.machineHive.empty() ? platform::MachineHivePath() : options.machineHive;
    if (settings_.LoadSettings(user_hive_, machine_hive) != 0) {
        QMessageBox::warning(nullptr, "Vantrel", engine::kRegistryError);
        return false;
    }
    // The pages come from the machine hive only; a missing key or value leaves them empty.
    if (auto machine = platform::SettingsKey::OpenRead(machine_hive, settings_.RegistryKey())) {
        home_page_ = QString::fromStdString(machine->GetString("Home_Page").value_or(""));
        support_page_ = QString::fromStdString(machine->GetString("Support_Page").value_or(""));
    }

    // log_started_ records whether StartLog succeeded, so the destructor stops only a log that
    // really started.
    if (settings_.logEnabled) log_started_ = engine::CEventLog::StartLog(settings_.logFile, 4);
    title_prefix_ = settings_.logEnabled ? kTitlePrefixLog : kTitlePrefix;
    main_frame_ = std::make_unique<CMainFrame>(*this);
    help_.SetMainWindow(main_frame_.get());

    std::string bus_error;
    devices_ = emu::InstallSystemDevices({}, &bus_error);
    if (!bus_error.empty()) main_frame_->SetStatusText(QString::fromStdString(bus_error));
    // The remembered selections replace the no-unit defaults, and the scan then checks each one
    // against the units found.
    current_ = settings_.selections;
    ScanDevices();

    if (options.showMainWindow) main_frame_->show();
    if (!settings_.dontShowScreenSaver) {
        // The flag changes only when the question returns a value.
        if (auto keep_quiet = AskScreenSaverWarning(main_frame_.get())) settings_.dontShowScreenSaver = *keep_quiet;
    }

    InitBrasket();
    InitMerrow();
    opwindow::InstallBrasketOpWindow(main_frame_.get());
    waiter_ = std::make_unique<opwindow::CGuiJobThreadWaiter>(
        main_frame_.get(), opwindow::HelpHooks{[this] { help_.CloseHelpWindows(); },
                                               [this](int flag) { help_.SuspendHelp(flag); }});
    launcher_ = std::make_unique<engine::CJobLauncher>(*waiter_, [this](const std::string& text) {
        QMessageBox::critical(main_frame_.get(), "Vantrel", QString::fromStdString(text));
    });

    if (engine::CheckSystemDate(*clock_) != 0) {
        QMessageBox::critical(main_frame_.get(), "Vantrel", engine::kInvalidDate);
        return false;
    }
    // Queued so the start screen loop begins once the event loop runs, after InitInstance has
    // returned true.
    if (options.startScreen)
        QMetaObject::invokeMethod(main_frame_.get(), &CMainFrame::RunStartScreenLoop, Qt::QueuedConnection);
    return true;
}

// The current selections are saved with the user settings. A failed save gives exit code 1.
int CCDRApp::ExitInstance() {
    if (main_frame_) main_frame_->close();
    if (!settings_.SaveSettings(user_hive_, current_)) return 1;
    return 0;
}

// Roles 1 to 3 index the arrays at role minus 1. If the remembered CD-R unit is no longer listed,
// the first listed unit is chosen, and an empty list gives no unit.
void CCDRApp::ScanDevices() {
    for (int role = kRoleCdrom; role <= kRoleCdrw; ++role) {
        auto scanner = devices::CreateScanner(ScannerOfRole(role), devices_.ns);
        scanner->Scan(units_[role - 1]);
        const auto& units = units_[role - 1];
        devices::CSCSIAddress& chosen = current_[role - 1];
        bool present = false;
        for (const auto& unit : units) present = present || unit.address == chosen;
        if (!present) chosen = units.empty() ? NoUnit() : units.front().address;
    }
}

// The flag is set around the command, so a second call made while events are dispatched during the
// wait is refused.
bool CCDRApp::RunOperationCommand(const std::function<void()>& command) {
    if (operation_running_) {
        QMessageBox::information(QApplication::activeWindow(), "Vantrel", kOperationRunning);
        return false;
    }
    operation_running_ = true;
    command();
    operation_running_ = false;
    return true;
}

// launcher_ is created in InitInstance, so this needs start-up to have reached that point.
void CCDRApp::RunOnJobThread(const std::function<void()>& body) { launcher_->RunBody(body); }

}  // namespace vantrel::app
