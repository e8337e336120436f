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
std::string_view Trim(std::string_view s) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

IniFile IniFile::Parse(std::string_view text) {
    IniFile ini;
    std::string current;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            if (close == std::string_view::npos) continue;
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
    text << in.rdbuf();
    if (in.bad()) {
        if (error) *error = "cannot read " + path.string();
        return std::nullopt;
    }
    return Parse(text.str());
}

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
    const auto fail = [&](const std::string& what) {
        if (error) *error = what + " " + path.string() + ": " + std::strerror(errno);
        return false;
    };
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::string temp = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail("cannot write");
    const std::string text = Serialize();
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(temp.c_str());
            return fail("cannot write");
        }
        done += static_cast<size_t>(n);
    }
    ::fchmod(fd, 0644);
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return fail("cannot write");
    }
    return true;
}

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
