// The INI document behind the settings hives and the virtual bus configuration.
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

fs::path TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vantrel-ini-XXXXXX").string();
    return fs::path(::mkdtemp(tmpl.data()));
}

TEST(IniFile, ParsesSectionsKeysAndSkipsNoise) {
    const auto ini = IniFile::Parse(
        "top = 1\r\n"
        "; comment\n"
        "# another\n"
        "[target 0]\n"
        "vendor = VANTREL \n"
        "garbage line\n"
        "[broken\n"
        "=novalue\n"
        "[Target 0]\n"
        "LUN=2\n");
    EXPECT_EQ(ini.Get("", "top"), "1");
    EXPECT_EQ(ini.Get("TARGET 0", "Vendor"), "VANTREL");
    EXPECT_EQ(ini.Get("target 0", "lun"), "2");  // same section, names fold case
    EXPECT_EQ(ini.Sections().size(), 2u);
    EXPECT_FALSE(ini.Get("target 0", "").has_value());
    EXPECT_FALSE(ini.Get("target 1", "vendor").has_value());
}

TEST(IniFile, MissingDistinctFromEmptyAndRemovals) {
    auto ini = IniFile::Parse("[a]\nempty=\n");
    EXPECT_EQ(ini.Get("a", "empty"), "");
    EXPECT_FALSE(ini.Get("a", "absent").has_value());
    EXPECT_TRUE(ini.Remove("a", "EMPTY"));
    EXPECT_FALSE(ini.Remove("a", "empty"));
    EXPECT_TRUE(ini.RemoveSection("A"));
    EXPECT_FALSE(ini.HasSection("a"));
}

TEST(IniFile, SaveLoadRoundTripKeepsOrder) {
    const auto dir = TempDir();
    IniFile ini;
    ini.Set("target 1", "product", "VIRTUAL CD-ROM");
    ini.Set("target 0", "product", "VIRTUAL CD-RW");
    ini.Set("", "version", "1");
    ini.Set("target 1", "product", "OTHER");
    std::string error;
    ASSERT_TRUE(ini.Save(dir / "sub" / "bus.ini", &error)) << error;
    const auto loaded = IniFile::Load(dir / "sub" / "bus.ini", &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->Serialize(), "version=1\n\n[target 1]\nproduct=OTHER\n\n[target 0]\nproduct=VIRTUAL CD-RW\n");
    fs::remove_all(dir);
}

TEST(IniFile, MissingFileIsEmptyUnreadableIsError) {
    const auto dir = TempDir();
    std::string error;
    const auto missing = IniFile::Load(dir / "none.ini", &error);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->Sections().empty());
    // A folder where the file should be cannot be read as a file.
    fs::create_directory(dir / "folder.ini");
    EXPECT_FALSE(IniFile::Load(dir / "folder.ini", &error));
    EXPECT_FALSE(error.empty());
    // Nor can it be replaced by a save.
    EXPECT_FALSE(IniFile{}.Save(dir / "folder.ini", &error));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vantrel::platform

namespace vantrel::platform {
namespace {

// An edit changes one line: a value replaced keeps the key's spelling and the comment after
// it; a new key goes after its section's last key; removing drops only that line.
TEST(IniFile, EditValueChangesOnlyItsLine) {
    const std::string text = "; bus\n[target 0]\nDisc = \"/a.vdisc\"   ; old one\nprofile=mmc-cdrw\n\n[target  1]\nprofile = mmc-cdrom\n";
    const struct {
        const char* section;
        const char* key;
        std::optional<std::string> value;
        std::string expected;
    } cases[] = {
        {"target 0", "disc", "\"/b.vdisc\"",
         "; bus\n[target 0]\nDisc = \"/b.vdisc\"   ; old one\nprofile=mmc-cdrw\n\n[target  1]\nprofile = mmc-cdrom\n"},
        {"target 0", "disc", std::nullopt, "; bus\n[target 0]\nprofile=mmc-cdrw\n\n[target  1]\nprofile = mmc-cdrom\n"},
        {"target 1", "disc", "\"/c.vdisc\"",
         "; bus\n[target 0]\nDisc = \"/a.vdisc\"   ; old one\nprofile=mmc-cdrw\n\n[target  1]\nprofile = mmc-cdrom\ndisc = \"/c.vdisc\"\n"},
        {"target 1", "disc", std::nullopt, text},
        {"target 2", "disc", "x", text + "\n[target 2]\ndisc = x\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(IniFile::EditValue(text, c.section, c.key, c.value), c.expected) << c.section << " " << c.key;
}

}  // namespace
}  // namespace vantrel::platform
