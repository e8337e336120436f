// A small INI document: the on-disk form of the settings hives and of the virtual bus
// configuration. Sections and keys keep their spelling but compare case-insensitively,
// as registry names do. Order of sections and keys is kept, so a file written by hand
// stays readable after the program saves it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::platform {

class IniFile {
public:
    // Parses text. Lines are "[section]", "key=value", or comments starting with ';' or '#'.
    // Keys before the first section belong to the section named "". Malformed lines are skipped.
    static IniFile Parse(std::string_view text);

    // The strict reading of a configuration file written by hand: a comment may also follow
    // a value (" ; ..." or " # ...", outside double quotes), and a malformed line, a section
    // given twice or a key given twice in one section is an error naming its line ("line 7:
    // ..."), so nothing the user wrote is dropped or merged in silence.
    static std::optional<IniFile> ParseChecked(std::string_view text, std::string* error);

    // The text with one key's value set (or the key's line removed when value is nullopt),
    // everything else (comments, spacing, order) as it was. A key not yet in the section is
    // added after the section's last key; a section not yet in the text is added at the end.
    // Sections and keys are found as ParseChecked finds them.
    static std::string EditValue(std::string_view text, std::string_view section, std::string_view key,
                                 const std::optional<std::string>& value);

    // Loads a file. A missing file gives an empty document; an unreadable one gives nullopt
    // and a message in *error.
    static std::optional<IniFile> Load(const std::filesystem::path& path, std::string* error);

    // Writes the document through a temporary file and a rename, so a reader never sees half
    // a file. Creates the parent folder when needed.
    bool Save(const std::filesystem::path& path, std::string* error) const;
    // The same for text already in INI form (an edited file keeps its own wording).
    static bool SaveText(const std::filesystem::path& path, const std::string& text, std::string* error);

    std::string Serialize() const;

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    void Set(std::string_view section, std::string_view key, std::string_view value);
    bool Remove(std::string_view section, std::string_view key);
    bool RemoveSection(std::string_view section);

    bool HasSection(std::string_view section) const;
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;
    // The line a key was read from by ParseChecked (1 is the first); 0 when it was not.
    std::size_t LineOf(std::string_view section, std::string_view key) const;

private:
    struct Entry {
        std::string key;
        std::string value;
        std::size_t line = 0;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };

    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;

    std::vector<Section> sections_;
};

// Case-insensitive comparison of ASCII names.
bool NamesEqual(std::string_view a, std::string_view b);

}  // namespace vantrel::platform
