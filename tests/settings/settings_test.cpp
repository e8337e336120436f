// Settings hives and the application's registry layout: typed values, missing against empty,
// the four-value device selections, 260-character strings, zero flags never written, log values
// deleted, remembered folders, and the start-up date check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame/app_settings.h"
#include "platform/clock.h"
#include "platform/settings_store.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using platform::SettingsKey;

// The user and machine hive paths point into a fresh per-test folder; neither file exists until a
// test writes it.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(VANTREL_BINARY_DIR) / "test-scratch" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        user = dir / "user.ini";
        machine = dir / "machine.ini";
    }
    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The section header is built from the application's registry key name, so the hand-written
    // hives put their values where LoadSettings looks for them.
    std::string Section() const { return "[" + engine::CAppSettings().RegistryKey() + "]\n"; }

    fs::path dir, user, machine;
};

TEST_F(SettingsTest, TypedValuesKeepMissingApartFromEmpty) {
    // A hive file that does not exist gives no key at all, not an empty key.
    EXPECT_FALSE(SettingsKey::OpenRead(user, "K").has_value());  // no hive, no key
    auto key = SettingsKey::Create(user, "K");
    ASSERT_TRUE(key);
    key->SetDword("Number", 42);
    key->SetString("Empty", "");
    // Quotes, backslashes, a newline and a trailing space all have to survive the save and load
    // unchanged.
    key->SetString("Tricky", "a \"quoted\" C:\\TEMP\\x\nsecond line ");
    ASSERT_TRUE(key->Save());

    auto read = SettingsKey::OpenRead(user, "k");  // names compare as registry names do
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetDword("number"), 42u);
    EXPECT_EQ(read->GetString("Empty"), "");
    EXPECT_FALSE(read->GetString("Missing").has_value());
    EXPECT_EQ(read->GetString("Tricky"), "a \"quoted\" C:\\TEMP\\x\nsecond line ");
    // Values keep their type: asking for a string from a DWORD, or for a DWORD from a string,
    // gives nothing.
    EXPECT_FALSE(read->GetString("Number").has_value());  // a DWORD is not a string
    EXPECT_FALSE(read->GetDword("Empty").has_value());
    // Delete returns true only when the value was there, so the second call returns false.
    EXPECT_TRUE(read->Delete("Number"));
    EXPECT_FALSE(read->Delete("Number"));
    EXPECT_FALSE(read->Exists("Number"));

    // Values written by hand: a bare text is a string, a malformed DWORD is missing.
    Write(machine, "[K]\nWizard_Root=/usr/share/vantrel/wizard/\nBad=dword:xyz\nBig=dword:123456789\n");
    auto hand = SettingsKey::OpenRead(machine, "K");
    ASSERT_TRUE(hand);
    EXPECT_EQ(hand->GetString("Wizard_Root"), "/usr/share/vantrel/wizard/");
    EXPECT_FALSE(hand->GetDword("Bad").has_value());
    // "123456789" has nine hex digits; 0x123456789 is larger than 0xFFFFFFFF, so it does not fit
    // in a DWORD and counts as missing.
    EXPECT_FALSE(hand->GetDword("Big").has_value());
}

TEST_F(SettingsTest, EitherHiveMissingFailsTheLoad) {
    engine::CAppSettings settings;
    // LoadSettings returns 0 on success and 1 when either hive file is absent. An empty file
    // counts as present.
    EXPECT_EQ(settings.LoadSettings(user, machine), 1);
    Write(machine, "");
    EXPECT_EQ(settings.LoadSettings(user, machine), 1);  // only the machine hive: still a failure
    Write(user, "");
    EXPECT_EQ(settings.LoadSettings(user, machine), 0);
    EXPECT_EQ(settings.LoadSettings(user, dir / "absent.ini"), 1);
}

TEST_F(SettingsTest, LoadAppliesCompleteSelectionsLimitsStringsAndReadsTheMachineValues) {
    // 261 characters is one over the 260-character limit, so any string of this length is dropped.
    const std::string long_text(261, 'a');
    Write(user, Section() +
                    "CD-R_Adapter=dword:00000001\nCD-R_Bus=dword:00000000\nCD-R_Target=dword:00000005\n"
                    "CD-R_LUN=dword:00000002\n"
                    // three of four: ignored
                    "CD-RW_Adapter=dword:00000001\nCD-RW_Bus=dword:00000000\nCD-RW_Target=dword:00000003\n"
                    "String_Value_0=\"/home/u/tracks\"\nString_Value_4=\"" + long_text + "\"\n"
                    "String_Value_5=\"" + std::string(260, 'b') + "\"\n"
                    "Log_File=\"" + long_text + "\"\nLog_Enabled=dword:00000001\nDont_Show_Welcome=dword:00000001\n");
    Write(machine, Section() + "Wizard_Root=\"/opt/wizard/\"\nHTML_Help=\"/opt/help\"\nDisable_HTML_Help=dword:00000001\n");
    engine::CAppSettings settings;
    const std::string default_log = settings.logFile;
    ASSERT_EQ(settings.LoadSettings(user, machine), 0);
    // Index 1 of selections is filled from the CD-R_ values, and all four of its fields are read
    // back.
    const devices::CSCSIAddress& cdr = settings.selections[1];
    EXPECT_EQ(cdr.HostAdapter(), 1);
    EXPECT_EQ(cdr.Bus(), 0);
    EXPECT_EQ(cdr.Target(), 5);
    EXPECT_EQ(cdr.Lun(), 2);
    // Roles 0 and 2 keep 0xFF. The CD-RW set is missing its LUN, so none of its three values are
    // applied.
    for (int role : {0, 2}) {
        EXPECT_EQ(settings.selections[role].HostAdapter(), 0xFF) << role;
        EXPECT_EQ(settings.selections[role].Target(), 0xFF) << role;
    }
    EXPECT_EQ(settings.folders[0], "/home/u/tracks");
    EXPECT_EQ(settings.folders[4], "");  // 261 characters count as missing
    EXPECT_EQ(settings.folders[5], std::string(260, 'b'));
    // The 261-character Log_File is dropped, so the default captured before the load remains.
    EXPECT_EQ(settings.logFile, default_log);
    EXPECT_EQ(settings.logEnabled, 1u);
    EXPECT_EQ(settings.dontShowWelcome, 1u);
    EXPECT_EQ(settings.dontShowScreenSaver, 0u);
    EXPECT_EQ(settings.wizardRoot, "/opt/wizard/");
    EXPECT_EQ(settings.helpFile, "/opt/help");
    // Disable_HTML_Help = 1 sets helpDisabled and also leaves help suspended.
    EXPECT_EQ(settings.helpSuspended, 1);
    EXPECT_EQ(settings.helpDisabled, 1);
    settings.SuspendHelp(0);  // disabled help stays suspended
    EXPECT_EQ(settings.helpSuspended, 1);
    // A default instance has help not disabled, so SuspendHelp can switch suspension on and off.
    engine::CAppSettings enabled;
    enabled.SuspendHelp(1);
    EXPECT_EQ(enabled.helpSuspended, 1);
    enabled.SuspendHelp(0);
    EXPECT_EQ(enabled.helpSuspended, 0);
}

TEST_F(SettingsTest, SaveDeletesTheLogValuesWhenOffAndNeverWritesZeroFlags) {
    Write(user, Section() + "Log_Enabled=dword:00000001\nLog_File=\"/var/tmp/old.log\"\nDont_Show_Welcome=dword:00000001\n");
    Write(machine, "");
    engine::CAppSettings settings;
    ASSERT_EQ(settings.LoadSettings(user, machine), 0);
    // Logging is switched off here, so the save must delete both Log_Enabled and Log_File from the
    // hive, not just clear them.
    settings.DisableLogging();
    settings.dontShowWelcome = 0;  // the box was unticked: the stored 1 stays
    // The slot stores the parent folder of the chosen file; the loop below shows kFolderProjects
    // is slot 4.
    settings.SetRememberedFolder(engine::kFolderProjects, "/home/u/projects/disc.vtp");
    const std::array<devices::CSCSIAddress, 3> units = {devices::CSCSIAddress(0xFF, 0xFF, 0xFF, 0xFF),
                                                        devices::CSCSIAddress(2, 0, 4, 0),
                                                        devices::CSCSIAddress(0xFF, 0xFF, 0xFF, 0xFF)};
    // The device values written come from `units`, not from the loaded selections. Index 1 gives
    // the CD-R values, and unset fields are written as 0xFF.
    ASSERT_TRUE(settings.SaveSettings(user, units));

    auto key = SettingsKey::OpenRead(user, settings.RegistryKey());
    ASSERT_TRUE(key);
    EXPECT_FALSE(key->Exists("Log_Enabled"));
    EXPECT_FALSE(key->Exists("Log_File"));
    EXPECT_EQ(key->GetDword("Dont_Show_Welcome"), 1u);
    // Dont_Show_ScreenSaver was never set and is 0, so it must not be written at all.
    EXPECT_FALSE(key->Exists("Dont_Show_ScreenSaver"));
    EXPECT_EQ(key->GetDword("CD-R_Adapter"), 2u);
    EXPECT_EQ(key->GetDword("CD-R_Target"), 4u);
    EXPECT_EQ(key->GetDword("CD-ROM_LUN"), 0xFFu);
    // All eight folder slots are written; empty slots are stored as empty strings rather than left
    // out.
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ(key->GetString("String_Value_" + std::to_string(slot)), slot == 4 ? "/home/u/projects" : "") << slot;

    // Logging on: both values are written, and read back at the next start.
    settings.EnableLogging("/home/u/vantrel.log");
    ASSERT_TRUE(settings.SaveSettings(user, units));
    // A fresh instance proves the saved values are what the next start reads.
    engine::CAppSettings next;
    ASSERT_EQ(next.LoadSettings(user, machine), 0);
    EXPECT_EQ(next.logEnabled, 1u);
    EXPECT_EQ(next.logFile, "/home/u/vantrel.log");
    EXPECT_EQ(next.selections[1].HostAdapter(), 2);
    EXPECT_EQ(next.folders[4], "/home/u/projects");
}

TEST(RememberedFolders, ParentFolderOfTheChosenFileInItsOwnSlot) {
    engine::CAppSettings settings;
    std::string folder;
    EXPECT_FALSE(settings.GetRememberedFolder(4, folder));
    settings.SetRememberedFolder(4, "/home/u/projects/a.vtp");
    // The parent of "/boot.img" is the root folder itself.
    settings.SetRememberedFolder(3, "/boot.img");
    EXPECT_TRUE(settings.GetRememberedFolder(4, folder));
    EXPECT_EQ(folder, "/home/u/projects");
    EXPECT_TRUE(settings.GetRememberedFolder(3, folder));
    EXPECT_EQ(folder, "/");
    settings.SetRememberedFolder(4, "a.vtp");  // no folder part: the slot becomes empty
    EXPECT_FALSE(settings.GetRememberedFolder(4, folder));
    EXPECT_TRUE(settings.GetRememberedFolder(3, folder));  // other slots untouched
    settings.SetRememberedFolder(8, "/x/y");                // no such slot
    EXPECT_FALSE(settings.GetRememberedFolder(8, folder));
}

TEST(DateCheck, AcceptsThirdOfJanuary1970ToFirstOfJanuary2038) {
    struct Case {
        // An empty time stands for a clock that cannot tell the time, and it is treated as too
        // early.
        std::optional<int64_t> now;
        int message;
    };
    // 2 × 86400 = 172800 is midnight at the start of 3 January 1970, the first accepted second.
    // 2145916800 is midnight at the start of 1 January 2038 (24837 days), so adding 86400 gives
    // the first refused second. 4 << 32 lies far past that.
    const Case cases[] = {
        {std::nullopt, engine::kMessageDateTooEarly},
        {0, engine::kMessageDateTooEarly},
        {2 * 86400 - 1, engine::kMessageDateTooEarly},
        {2 * 86400, 0},
        {1797120000, 0},                                  // 2026
        {2145916800 + 86399, 0},                          // the last second of 1 January 2038
        {2145916800 + 86400, engine::kMessageDateTooLate},
        {int64_t(4) << 32, engine::kMessageDateTooLate},
    };
    for (const Case& c : cases) {
        platform::ManualClock clock(c.now);
        // CheckSystemDate returns 0 for an accepted time and a message code otherwise.
        EXPECT_EQ(engine::CheckSystemDate(clock), c.message) << (c.now ? *c.now : -1);
    }
}

}  // namespace
}  // namespace vantrel
