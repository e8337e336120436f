// Cue sheet parser: one command per line, keywords in any case, quoted or bare file names.
#include "emu/disc/cue_sheet.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "cdformat/subcode.h"

namespace vantrel::emu {

namespace {

// Limits on text that comes from outside: characters per line, FILE entries per sheet and words
// per line.
constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kMaxFiles = 99;
constexpr std::size_t kMaxTokens = 16;

std::string Upper(std::string_view s) {
    std::string u(s);
    // toupper is given an unsigned char value, because bytes above 0x7F stored in a plain char may
    // be negative, and a negative value is undefined for toupper.
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Splits a line into tokens; a token in double quotes may hold spaces.
bool Tokenize(std::string_view line, std::vector<std::string>& tokens, std::string& error) {
    // Skips spaces and tabs, then takes either a quoted run up to the next double quote, without
    // the quotes, or a bare run up to the next blank. For example, FILE "a b.bin" BINARY gives
    // FILE, a b.bin and BINARY. A quote inside a bare word stays part of that word.
    tokens.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        // Checked before a word is added, so a line of 16 words passes and the 17th word fails.
        if (tokens.size() == kMaxTokens) {
            error = "too many words";
            return false;
        }
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos) {
                error = "unterminated quoted name";
                return false;
            }
            tokens.emplace_back(line.substr(i + 1, close - i - 1));
            // Parsing resumes just after the closing quote, so text glued to it, as in "a"b,
            // becomes a separate token b.
            i = close + 1;
        } else {
            std::size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
            tokens.emplace_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

std::optional<int> Number(std::string_view s, int maxDigits) {
    // Accepts decimal digits only: no sign, no spaces, and at most maxDigits of them, which keeps
    // the value far below int overflow. An empty string or "1a" gives nullopt.
    if (s.empty() || s.size() > static_cast<std::size_t>(maxDigits)) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// mm:ss:ff with seconds below 60 and frames below 75.
std::optional<std::int32_t> Msf(std::string_view s) {
    // Splits the time at the first two colons. For "01:02:03", a is 2 and b is 5, giving minutes
    // 1, seconds 2 and frames 3. Minutes may have up to three digits.
    const std::size_t a = s.find(':');
    if (a == std::string_view::npos) return std::nullopt;
    const std::size_t b = s.find(':', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    const auto m = Number(s.substr(0, a), 3);
    const auto sec = Number(s.substr(a + 1, b - a - 1), 2);
    // The frames part is everything after the second colon, so a third colon makes it non-numeric
    // and the time is rejected.
    const auto f = Number(s.substr(b + 1), 2);
    if (!m || !sec || !f || *sec >= 60 || *f >= 75) return std::nullopt;
    return static_cast<std::int32_t>(cdformat::MsfToFrames(*m, *sec, *f));
}

// A cue sheet comes from outside: its files are looked up next to it, never through an
// absolute path or a ".." step out of its folder.
bool IsNameInsideFolder(std::string_view name) {
    // front() needs a non-empty name; the FILE branch rejects empty names before calling this.
    // Each slash-separated part is compared with "..". For example, a/../b and .. fail, while a..b
    // and ./x pass.
    if (name.front() == '/') return false;
    std::size_t start = 0;
    // The loop runs until start passes the size, so the part after the last slash is checked too.
    // A trailing slash yields an empty last part, which passes.
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        if (name.substr(start, slash - start) == "..") return false;
        start = slash + 1;
    }
    return true;
}

}  // namespace

// Prefers INDEX 01 and otherwise falls back to the first index. indexes must not be empty here;
// ParseCueFile only accepts tracks that have an INDEX 01.
std::int32_t CueTrack::Index1Position() const {
    for (const auto& i : indexes)
        if (i.number == 1) return i.position;
    return indexes.front().position;
}

// Bytes one sector takes in the BIN: 2048 for MODE1/2048, 2336 for MODE2/2336, and a full 2352 for
// audio and the raw modes.
std::size_t SectorSize(CueTrackMode mode) {
    switch (mode) {
        case CueTrackMode::kMode1Cooked: return 2048;
        case CueTrackMode::kMode2Cooked: return 2336;
        default: return 2352;
    }
}

std::string_view CueModeName(CueTrackMode mode) {
    switch (mode) {
        case CueTrackMode::kAudio: return "AUDIO";
        case CueTrackMode::kMode1Cooked: return "MODE1/2048";
        case CueTrackMode::kMode1Raw: return "MODE1/2352";
        case CueTrackMode::kMode2Cooked: return "MODE2/2336";
        case CueTrackMode::kMode2Raw: return "MODE2/2352";
    }
    return "";
}

bool IsDataMode(CueTrackMode mode) { return mode != CueTrackMode::kAudio; }

DiscStatus ParseCueFile(std::string_view text, CueSheet& out) {
    // Resetting first keeps nothing from an earlier sheet. On failure, out holds what was parsed
    // before the bad line.
    out = CueSheet{};
    int lineNumber = 0;
    // Captures lineNumber by reference, so each message names the line being parsed when the error
    // occurs.
    auto fail = [&](const std::string& what) {
        return DiscStatus::Fail(DiscError::kBadImage, "cue sheet line " + std::to_string(lineNumber) + ": " + what);
    };
    if (text.size() > kMaxCueSheetBytes)
        return DiscStatus::Fail(DiscError::kBadImage, "cue sheet is larger than 1 MiB");
    // A UTF-8 byte order mark at the start is dropped, so the first command is still recognised.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF)
        text.remove_prefix(3);

    std::vector<std::string> tokens;
    std::string error;
    bool indexSeen = false;  // in the current track
    int pendingSession = 0;  // a REM SESSION line waiting for its first track
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // When the last line has no newline, end equals the size and pos becomes size + 1, which
        // ends the loop. A final newline does not produce an extra empty line.
        pos = end + 1;
        ++lineNumber;
        // Handles CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kMaxLine) return fail("line longer than 4096 characters");
        if (line.find('\0') != std::string_view::npos) return fail("binary data in a cue sheet");
        if (!Tokenize(line, tokens, error)) return fail(error);
        if (tokens.empty()) continue;
        const std::string command = Upper(tokens[0]);
        const std::size_t args = tokens.size() - 1;
        // Points at the last track parsed so far. It is recomputed on every line, because
        // push_back may move the tracks.
        CueTrack* track = out.tracks.empty() ? nullptr : &out.tracks.back();

        // Only REM lines are checked for SESSION and LEAD-OUT in their second word. Every other
        // REM line, and TITLE, PERFORMER, SONGWRITER and CDTEXTFILE, is skipped.
        const std::string remark = command == "REM" && args >= 1 ? Upper(tokens[1]) : std::string();
        if (remark == "SESSION") {
            const auto number = args == 2 ? Number(tokens[2], 2) : std::nullopt;
            if (!number) return fail("REM SESSION needs a session number");
            // Only one REM SESSION may wait for a track. REM SESSION 01 must come first and,
            // before any track, is not recorded as pending, since tracks default to session 1. REM
            // SESSION 02 after session 1's tracks waits in pendingSession until the next TRACK
            // takes it.
            if (pendingSession != 0) return fail("session " + std::to_string(pendingSession) + " has no tracks");
            const int current = track ? track->session : 0;
            if (out.tracks.empty() ? *number != 1 : *number != current + 1)
                return fail("session numbers must start at 1 and follow each other");
            if (!out.tracks.empty()) pendingSession = *number;
        } else if (remark == "LEAD-OUT") {
            // The lead-out must be on the current track, after its INDEX 01, in that track's FILE,
            // and later than its last index.
            if (!track || !indexSeen) return fail("REM LEAD-OUT must follow a track's INDEX 01");
            const auto at = args == 2 ? Msf(tokens[2]) : std::nullopt;
            if (!at) return fail("REM LEAD-OUT needs a time (mm:ss:ff)");
            if (track->file != out.files.size() - 1) return fail("REM LEAD-OUT must be in the FILE of its track");
            if (*at <= track->indexes.back().position) return fail("the lead-out must come after the track's indexes");
            track->leadOut = *at;
        } else if (command == "REM" || command == "TITLE" || command == "PERFORMER" || command == "SONGWRITER" ||
                   command == "CDTEXTFILE") {
            continue;
        } else if (command == "CATALOG") {
            if (args != 1 || !cdformat::subcode::IsValidMcn(tokens[1])) return fail("CATALOG needs 13 digits");
            out.catalog = tokens[1];
        } else if (command == "FILE") {
            if (args != 2) return fail("FILE needs a name and a type");
            if (Upper(tokens[2]) != "BINARY") return fail("FILE type " + tokens[2] + " is not supported (only BINARY)");
            if (tokens[1].empty()) return fail("FILE name is empty");
            if (!IsNameInsideFolder(tokens[1]))
                return fail("FILE " + tokens[1] + " must name a file in the cue sheet's folder or below it");
            if (out.files.size() == kMaxFiles) return fail("more than 99 files");
            out.files.push_back(tokens[1]);
        } else if (command == "TRACK") {
            if (args != 2) return fail("TRACK needs a number and a mode");
            if (out.files.empty()) return fail("TRACK before any FILE");
            const auto number = Number(tokens[1], 2);
            if (!number || *number < 1 || *number > 99) return fail("track number must be 1 to 99");
            // The first track may have any number from 1 to 99; after that, each number must be
            // the previous one plus one.
            if (track && *number != track->number + 1) return fail("track numbers must follow each other");
            // The previous track must have had its INDEX 01 before a new track starts.
            if (track && !indexSeen) return fail("track " + std::to_string(track->number) + " has no INDEX 01");
            if (track && std::none_of(track->indexes.begin(), track->indexes.end(),
                                      [](const CueIndex& i) { return i.number == 1; }))
                return fail("track " + std::to_string(track->number) + " has no INDEX 01");
            const std::string mode = Upper(tokens[2]);
            CueTrack t;
            t.number = *number;
            t.line = lineNumber;
            t.file = out.files.size() - 1;
            if (mode == "AUDIO") t.mode = CueTrackMode::kAudio;
            else if (mode == "MODE1/2048") t.mode = CueTrackMode::kMode1Cooked;
            else if (mode == "MODE1/2352") t.mode = CueTrackMode::kMode1Raw;
            else if (mode == "MODE2/2336") t.mode = CueTrackMode::kMode2Cooked;
            else if (mode == "MODE2/2352") t.mode = CueTrackMode::kMode2Raw;
            else return fail("track mode " + tokens[2] + " is not supported");
            // Data modes set the data bit; a later FLAGS line ORs further bits into control.
            if (IsDataMode(t.mode)) t.control = control::kData;
            // A track inherits the previous track's session unless a REM SESSION is pending. A
            // track that ends with REM LEAD-OUT must be followed by a new session, so a plain
            // TRACK after it fails.
            t.session = track ? track->session : 1;
            if (pendingSession != 0) t.session = pendingSession;
            else if (track && track->leadOut >= 0) return fail("REM LEAD-OUT must end a session (REM SESSION next)");
            pendingSession = 0;
            out.tracks.push_back(std::move(t));
            indexSeen = false;
        } else if (command == "INDEX") {
            if (!track) return fail("INDEX before any TRACK");
            if (args != 2) return fail("INDEX needs a number and a time");
            const auto number = Number(tokens[1], 2);
            const auto at = Msf(tokens[2]);
            // Number accepts no sign, so this check leaves 0 to 99.
            if (!number || *number > 99) return fail("index number must be 0 to 99");
            if (!at) return fail("bad time " + tokens[2] + " (mm:ss:ff)");
            if (track->file != out.files.size() - 1) return fail("a track's indexes must be in its own FILE");
            // The first index must be 00 or 01. Later indexes count up by one with strictly
            // increasing times, for example INDEX 00 00:00:00 followed by INDEX 01 00:02:00.
            if (track->indexes.empty()) {
                if (*number > 1) return fail("a track starts with INDEX 00 or 01");
            } else {
                const CueIndex& last = track->indexes.back();
                if (*number != last.number + 1) return fail("index numbers must follow each other");
                if (*at <= last.position) return fail("index times must increase");
            }
            // When the previous track shares the FILE, this track's first index must lie after the
            // previous track's last index and not before its lead-out. A leadOut of -1 always
            // passes the second test.
            if (track->indexes.empty() && out.tracks.size() > 1) {
                const CueTrack& previous = out.tracks[out.tracks.size() - 2];
                if (previous.file == track->file &&
                    (*at <= previous.indexes.back().position || *at < previous.leadOut))
                    return fail("track starts before the end of the previous one");
            }
            track->indexes.push_back(CueIndex{*number, *at});
            // Stays true after INDEX 01 even when INDEX 02 and later follow.
            indexSeen = indexSeen || *number == 1;
        } else if (command == "PREGAP" || command == "POSTGAP") {
            if (!track) return fail(command + " before any TRACK");
            if (args != 1) return fail(command + " needs a time");
            const auto length = Msf(tokens[1]);
            if (!length) return fail("bad time " + tokens[1] + " (mm:ss:ff)");
            if (command == "PREGAP") {
                // PREGAP is only allowed before the first index, and POSTGAP only after INDEX 01.
                if (!track->indexes.empty()) return fail("PREGAP must come before the track's indexes");
                track->pregap = *length;
            } else {
                if (!indexSeen) return fail("POSTGAP must come after the track's indexes");
                track->postgap = *length;
            }
        } else if (command == "FLAGS") {
            if (!track) return fail("FLAGS before any TRACK");
            for (std::size_t i = 1; i < tokens.size(); ++i) {
                const std::string flag = Upper(tokens[i]);
                if (flag == "DCP") track->control |= control::kCopyPermitted;
                else if (flag == "4CH") track->control |= control::kFourChannel;
                else if (flag == "PRE") track->control |= control::kPreEmphasis;
                else if (flag == "SCMS") continue;
                else return fail("unknown flag " + tokens[i]);
            }
        } else if (command == "ISRC") {
            if (!track) return fail("ISRC before any TRACK");
            if (args != 1 || !cdformat::subcode::IsValidIsrc(tokens[1]))
                return fail("ISRC needs 12 characters (CCOOOYYSSSSS)");
            track->isrc = tokens[1];
        } else {
            return fail("unknown command " + tokens[0]);
        }
    }
    // Errors found after the last line report the line number after it.
    ++lineNumber;
    if (out.tracks.empty()) return fail("no tracks");
    // The last track must meet the same rules that a following TRACK or REM SESSION would check:
    // INDEX 01 present, no session left waiting, no trailing lead-out.
    if (!indexSeen) return fail("track " + std::to_string(out.tracks.back().number) + " has no INDEX 01");
    if (pendingSession != 0) return fail("session " + std::to_string(pendingSession) + " has no tracks");
    if (out.tracks.back().leadOut >= 0) return fail("REM LEAD-OUT must end a session (REM SESSION next)");
    return DiscStatus::Ok();
}

}  // namespace vantrel::emu
