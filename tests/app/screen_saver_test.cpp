// The start-up screen-saver check asks the desktop's screen saver over D-Bus: a private bus
// stands in for the session bus, first without a screen saver on it, then with one; a bus
// that cannot be reached counts as none.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDBusConnectionInterface>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <csignal>
#include <sstream>

#include "app/screen_saver_check.h"
#include "tests/app/app_test_support.h"
#include "tests/support/outside_tools.h"

namespace vantrel::app {
namespace {

// A dbus-daemon of the test's own, ended with the test.
class PrivateBus {
public:
    PrivateBus() {
        const auto run = test_process::RunShell("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        std::istringstream lines(run.output);
        std::getline(lines, address_);
        lines >> pid_;
    }
    ~PrivateBus() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    QString Address() const { return QString::fromStdString(address_); }
    bool Started() const { return !address_.empty() && pid_ > 0; }

private:
    std::string address_;
    pid_t pid_ = 0;
};

TEST(ScreenSaverCheck, AsksTheDesktopsScreenSaverOverDBus) {
    App();
    if (!test_process::RequireTool("dbus-daemon")) return;
    PrivateBus daemon;
    ASSERT_TRUE(daemon.Started());
    QDBusConnection program = QDBusConnection::connectToBus(daemon.Address(), "screen-saver-program");
    QDBusConnection desktop = QDBusConnection::connectToBus(daemon.Address(), "screen-saver-desktop");
    ASSERT_TRUE(program.isConnected());

    // No screen saver on the bus: nothing to warn about, no dialog.
    EXPECT_FALSE(ScreenSaverPresent(program));
    EXPECT_EQ(AskScreenSaverWarning(nullptr, program), std::nullopt);

    // A screen saver: the warning, whose box the user ticks.
    ASSERT_TRUE(desktop.registerService(kScreenSaverService));
    EXPECT_TRUE(ScreenSaverPresent(program));
    QString title;
    Script script({When<QDialog>([&title](QDialog* d) {
        title = d->windowTitle();
        d->findChild<QCheckBox*>()->setChecked(true);
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    })});
    EXPECT_EQ(AskScreenSaverWarning(nullptr, program), 1u);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(title, "Screen Saver Enabled");

    // No bus at all.
    test_files::ScratchDir dir;
    QDBusConnection none =
        QDBusConnection::connectToBus("unix:path=" + QString::fromStdString((dir / "no-bus").string()), "no-bus");
    EXPECT_FALSE(ScreenSaverPresent(none));

    for (const char* name : {"screen-saver-program", "screen-saver-desktop", "no-bus"})
        QDBusConnection::disconnectFromBus(name);
}

}  // namespace
}  // namespace vantrel::app
