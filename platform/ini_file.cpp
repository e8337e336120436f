// INI document parsing and atomic saving.
#include "platform/ini_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::platform {

namespace {
// Strips spaces, tabs, CR and LF from both ends. Stripping CR makes lines of CRLF files, which
// Lines leaves with a trailing '\r', read the same as LF lines.
std::string_view Trim(std::string_view s) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Lowers ASCII A–Z only; every other byte compares exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

// Every section and key lookup goes through this comparison, so "[Target]" and "[target]" name the
// same section.
bool NamesEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// The lenient reader skips comment lines, headers without ']', lines without '=' and empty keys
// without a word. Keys before any header land in the section named "". Repeated headers merge, and
// a repeated key keeps its last value. Inline comments stay part of the value here, unlike in
// ParseChecked.
IniFile IniFile::Parse(std::string_view text) {
    IniFile ini;
    std::string current;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        // With no newline left, the final line is taken and text empties, which ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            if (close == std::string_view::npos) continue;
            // Inner blanks are kept as written, and anything after ']' is ignored.
            current = std::string(Trim(line.substr(1, close - 1)));
            if (!ini.FindSection(current)) ini.sections_.push_back({current, {}});
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const auto key = Trim(line.substr(0, eq));
        if (key.empty()) continue;
        ini.Set(current, key, Trim(line.substr(eq + 1)));
    }
    return ini;
}

namespace {

// A line of a checked file: what it is, and its section name or key and value.
struct CheckedLine {
    enum class Kind { kBlank, kSection, kEntry, kMalformed } kind = Kind::kBlank;
    std::string name;   // section name, or key
    std::string value;  // entry value, inline comment removed
    std::string why;    // for a malformed line
};

// A value ends where a ';' or '#' after a blank begins a comment, outside double quotes.
std::string_view WithoutComment(std::string_view value) {
    bool quoted = false;
    // The quote flag toggles on each '"'. For example, "5 ; max" gives "5", "a#b" stays whole
    // because no blank precedes '#', and "\"x ;y\"" stays whole. A leading ';' makes the whole
    // value a comment.
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '"') quoted = !quoted;
        if (!quoted && (value[i] == ';' || value[i] == '#') && (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t'))
            return Trim(value.substr(0, i));
    }
    return value;
}

// Blanks inside a section name count as one: "[target  1]" is "[target 1]".
std::string SectionName(std::string_view text) {
    std::string name;
    for (char c : Trim(text)) {
        const bool blank = c == ' ' || c == '\t';
        // Leading blanks and runs of blanks are dropped. Trailing ones cannot occur after Trim, so
        // "target \t 1" becomes "target 1".
        if (blank && (name.empty() || name.back() == ' ')) continue;
        name += blank ? ' ' : c;
    }
    return name;
}

// Classifies one line for the strict reader and for EditValue. "[a] ; note" is a section, but "[a]
// x" and "[a" are malformed.
CheckedLine ReadLine(std::string_view raw) {
    CheckedLine out;
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') return out;
    if (line.front() == '[') {
        const auto close = line.find(']');
        const std::string_view rest = close == std::string_view::npos ? std::string_view{} : Trim(line.substr(close + 1));
        if (close == std::string_view::npos || (!rest.empty() && rest.front() != ';' && rest.front() != '#')) {
            out.kind = CheckedLine::Kind::kMalformed;
            out.why = "a section header is [name]";
            return out;
        }
        out.kind = CheckedLine::Kind::kSection;
        out.name = SectionName(line.substr(1, close - 1));
        return out;
    }
    const auto eq = line.find('=');
    // An entry needs '=' and a non-empty key. An empty value is allowed.
    if (eq == std::string_view::npos || Trim(line.substr(0, eq)).empty()) {
        out.kind = CheckedLine::Kind::kMalformed;
        out.why = "expected key = value";
        return out;
    }
    out.kind = CheckedLine::Kind::kEntry;
    out.name = std::string(Trim(line.substr(0, eq)));
    out.value = std::string(WithoutComment(Trim(line.substr(eq + 1))));
    return out;
}

// Splits text into lines, each without its line break.
std::vector<std::string_view> Lines(std::string_view text) {
    // A final newline does not add an empty last line. Each line keeps any '\r' for Trim to remove
    // later.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

}  // namespace

std::optional<IniFile> IniFile::ParseChecked(std::string_view text, std::string* error) {
    auto fail = [&](std::size_t line, const std::string& why) -> std::optional<IniFile> {
        if (error) *error = "line " + std::to_string(line) + ": " + why;
        return std::nullopt;
    };
    IniFile ini;
    std::string current;
    std::vector<std::pair<std::string, std::size_t>> section_lines;  // where each section began
    std::vector<std::pair<std::string, std::size_t>> key_lines;      // keys of the current section
    const auto lines = Lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t number = i + 1;
        const CheckedLine line = ReadLine(lines[i]);
        switch (line.kind) {
            case CheckedLine::Kind::kBlank: break;
            case CheckedLine::Kind::kMalformed: return fail(number, line.why);
            case CheckedLine::Kind::kSection:
                // Unlike Parse, a repeated header is an error anywhere in the file, compared
                // case-insensitively.
                for (const auto& [name, at] : section_lines)
                    if (NamesEqual(name, line.name))
                        return fail(number, "[" + line.name + "] is given twice (lines " + std::to_string(at) + " and " +
                                                std::to_string(number) + ")");
                section_lines.emplace_back(line.name, number);
                // Key duplicates are checked per section, so the same key may appear in different
                // sections.
                key_lines.clear();
                current = line.name;
                if (!ini.FindSection(current)) ini.sections_.push_back({current, {}});
                break;
            case CheckedLine::Kind::kEntry:
                for (const auto& [name, at] : key_lines)
                    if (NamesEqual(name, line.name))
                        return fail(number, line.name + " is given twice (lines " + std::to_string(at) + " and " +
                                                std::to_string(number) + ")");
                key_lines.emplace_back(line.name, number);
                ini.Set(current, line.name, line.value);
                // The duplicate check above makes Set append a new entry, so back() is this line's
                // entry. Its line number is stored for LineOf.
                ini.FindSection(current)->entries.back().line = number;
                break;
        }
    }
    return ini;
}

// Rewrites the raw text in place so comments, blank lines and layout survive. A first pass finds
// the key's line and the section's last header or entry line; a second pass copies lines and
// edits, drops or inserts one. A nullopt value removes the key, and does nothing when the key is
// absent.
std::string IniFile::EditValue(std::string_view text, std::string_view section, std::string_view key,
                               const std::optional<std::string>& value) {
    const auto lines = Lines(text);
    std::string current;
    // The empty section name means keys before any header, which always count as present.
    bool section_seen = section.empty();
    std::optional<std::size_t> key_line, last_in_section;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const CheckedLine line = ReadLine(lines[i]);
        if (line.kind == CheckedLine::Kind::kSection) {
            current = line.name;
            if (NamesEqual(current, section)) {
                section_seen = true;
                last_in_section = i;
            }
        } else if (line.kind == CheckedLine::Kind::kEntry && NamesEqual(current, section)) {
            last_in_section = i;
            // When a key occurs twice, the later line is the one edited or removed.
            if (NamesEqual(line.name, key)) key_line = i;
        }
    }
    std::string out;
    auto append_line = [&](std::string_view l) {
        out.append(l);
        out += '\n';
    };
    // New lines use " = " spacing. Edited lines keep the key's own part up to '='.
    const std::string new_line = value ? std::string(key) + " = " + *value : std::string();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (key_line && i == *key_line) {
            if (!value) continue;
            // The key keeps its own spelling and spacing, and a comment after the value stays.
            const std::string_view l = lines[i];
            const auto eq = l.find('=');
            std::string_view after = Trim(l.substr(eq + 1));
            const std::string_view kept = WithoutComment(after);
            const std::string comment(after.substr(kept.size()));
            std::string edited(l.substr(0, eq + 1));
            // For example, "Speed=4 ; max" set to 8 becomes "Speed= 8 ; max". comment starts at
            // the end of the kept value, so it includes the blank before ';'.
            edited += ' ' + *value + comment;
            // Trim removed the '\r' from after, so it is added back to keep CRLF lines intact.
            if (!l.empty() && l.back() == '\r') edited += '\r';
            append_line(edited);
            continue;
        }
        append_line(lines[i]);
        // A new key goes right after the section's last entry, or after its header when it has
        // none, so later comments and blank lines stay after it.
        if (!key_line && value && last_in_section && i == *last_in_section) append_line(new_line);
    }
    if (!key_line && value && !section_seen) {
        // A new section is set off by a blank line unless the output is empty or already ends in
        // one. For example, "a=1\n" becomes "a=1\n\n[s]\nk = v\n".
        if (!out.empty() && out != "\n" && out.substr(out.size() >= 2 ? out.size() - 2 : 0) != "\n\n") out += '\n';
        out += "[" + std::string(section) + "]\n" + new_line + "\n";
    } else if (!key_line && value && section_seen && !last_in_section) {
        // Keys before the first section: at the top.
        out.insert(0, new_line + "\n");
    }
    return out;
}

// A missing file yields an empty document rather than an error. A file that exists is read with
// the lenient Parse.
std::optional<IniFile> IniFile::Load(const std::filesystem::path& path, std::string* error) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return IniFile{};
    if (!std::filesystem::is_regular_file(path, ec)) {
        if (error) *error = "cannot read " + path.string() + ": not a regular file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    // The whole file is read at once in binary mode; a CR kept at a line end is removed by Trim.
    text << in.rdbuf();
    if (in.bad()) {
        if (error) *error = "cannot read " + path.string();
        return std::nullopt;
    }
    return Parse(text.str());
}

// Writes a normalized form: "key=value" with no spaces, no comments and a blank line between
// sections. Keys of the section named "" are written without a header, and that section is skipped
// when empty.
std::string IniFile::Serialize() const {
    std::string out;
    bool first = true;
    for (const auto& section : sections_) {
        if (section.name.empty() && section.entries.empty()) continue;
        if (!section.name.empty()) {
            if (!first) out += '\n';
            out += '[' + section.name + "]\n";
        }
        for (const auto& e : section.entries) out += e.key + '=' + e.value + '\n';
        first = false;
    }
    return out;
}

bool IniFile::Save(const std::filesystem::path& path, std::string* error) const {
    return SaveText(path, Serialize(), error);
}

// The text goes to a temporary file beside the target and is then renamed over it, so the target
// holds either the old or the complete new content. The temporary file is in the same directory so
// the rename stays on one filesystem. A failed create_directories shows up as a mkstemp failure.
bool IniFile::SaveText(const std::filesystem::path& path, const std::string& text, std::string* error) {
    const auto fail = [&](const std::string& what) {
        if (error) *error = what + " " + path.string() + ": " + std::strerror(errno);
        return false;
    };
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::string temp = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail("cannot write");
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            // A write interrupted by a signal is retried. Partial writes advance done and
            // continue.
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(temp.c_str());
            return fail("cannot write");
        }
        done += static_cast<size_t>(n);
    }
    ::fchmod(fd, 0644);
    // A failing close is treated as a write failure. The temporary file is removed whenever the
    // rename does not happen.
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return fail("cannot write");
    }
    return true;
}

// Linear search; the first case-insensitive match wins.
IniFile::Section* IniFile::FindSection(std::string_view name) {
    for (auto& s : sections_)
        if (NamesEqual(s.name, name)) return &s;
    return nullptr;
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
    for (const auto& s : sections_)
        if (NamesEqual(s.name, name)) return &s;
    return nullptr;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
    if (const auto* s = FindSection(section))
        for (const auto& e : s->entries)
            if (NamesEqual(e.key, key)) return e.value;
    return std::nullopt;
}

// Returns 0 when the section or key is not found.
std::size_t IniFile::LineOf(std::string_view section, std::string_view key) const {
    if (const auto* s = FindSection(section))
        for (const auto& e : s->entries)
            if (NamesEqual(e.key, key)) return e.line;
    return 0;
}

// Replacing an existing key keeps its original spelling and position. A new named section is
// appended, but the "" section is put first so Serialize writes its headerless keys before any
// header.
void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
    auto* s = FindSection(section);
    if (!s) {
        // Keys outside any section go first, where a reader of the file expects them.
        if (section.empty())
            s = &*sections_.insert(sections_.begin(), Section{std::string(section), {}});
        else
            s = &sections_.emplace_back(Section{std::string(section), {}});
    }
    for (auto& e : s->entries)
        if (NamesEqual(e.key, key)) {
            e.value = std::string(value);
            return;
        }
    s->entries.push_back({std::string(key), std::string(value)});
}

// Removes only the first matching entry and leaves the section in place even when it becomes
// empty.
bool IniFile::Remove(std::string_view section, std::string_view key) {
    auto* s = FindSection(section);
    if (!s) return false;
    const auto it = std::find_if(s->entries.begin(), s->entries.end(),
                                 [&](const Entry& e) { return NamesEqual(e.key, key); });
    if (it == s->entries.end()) return false;
    s->entries.erase(it);
    return true;
}

bool IniFile::RemoveSection(std::string_view section) {
    const auto it = std::find_if(sections_.begin(), sections_.end(),
                                 [&](const Section& s) { return NamesEqual(s.name, section); });
    if (it == sections_.end()) return false;
    sections_.erase(it);
    return true;
}

bool IniFile::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

// Names are in document order and include "" when top-level keys exist.
std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> names;
    for (const auto& s : sections_) names.push_back(s.name);
    return names;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    if (const auto* s = FindSection(section))
        for (const auto& e : s->entries) keys.push_back(e.key);
    return keys;
}

}  // namespace vantrel::platform
