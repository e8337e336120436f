// The data layout model: entries, naming rules, adding from disk, paste/load and conversion.
#include "layout/data_layout.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unordered_set>

#include "iso/joliet.h"
#include "platform/utf8.h"

namespace vantrel::layout {

namespace {
// Bounds every counter search in this file, so that a folder with no free name still ends the
// loop.
constexpr unsigned kMaxRounds = 999999;

// Long names compare as the file system compares them: POSIX file systems tell "Makefile"
// from "makefile", so two such entries are two entries.
const std::string& SameName(const std::string& s) { return s; }

// Case-insensitive key of short and Joliet names, which readers compare without regard to
// case: ASCII and the Latin-1 capitals folded to small letters.
std::string Fold(const std::string& s) {
    // Works on a copy and changes bytes in place, so the folded key has the same byte length as
    // its input.
    std::string out(s);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // The two-byte UTF-8 sequences C3 80 to C3 9E, except C3 97 (the multiplication sign),
            // are the Latin-1 capitals; adding 0x20 to the second byte gives the small letter,
            // e.g. "É" (C3 89) becomes "é" (C3 A9).
            const unsigned char d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
            // Steps over the continuation byte just handled, so it is never read as the start of a
            // character.
            ++i;
        }
    }
    return out;
}

// Characters are whole UTF-8 sequences as the shared decoder steps through them; a malformed
// stretch is one character, as the Joliet conversion counts it.

// Bytes taken by the first `count` characters.
size_t PrefixBytes(std::string_view s, size_t count) {
    size_t at = 0;
    // Stops at the end of the text, so asking for more characters than there are returns the whole
    // byte size.
    for (size_t seen = 0; seen < count && at < s.size(); ++seen) at += platform::DecodeUtf8(s, at).length;
    return at;
}

// The characters of a text, each as its bytes.
std::vector<std::string> Characters(const std::string& s) {
    std::vector<std::string> out;
    for (size_t at = 0; at < s.size();) {
        // Each step takes the decoder's length, so every byte lands in exactly one piece and the
        // pieces joined give back the text.
        const size_t n = platform::DecodeUtf8(s, at).length;
        out.push_back(s.substr(at, n));
        at += n;
    }
    return out;
}

// ISO names stay 8-bit: a character beyond ASCII becomes '_'.
std::string AsciiOnly(const std::string& s) {
    std::string out;
    // One '_' per character, not per byte: "Ä.txt" becomes "_.txt".
    for (const auto& c : Characters(s)) out += (c.size() == 1 && static_cast<unsigned char>(c[0]) < 0x80) ? c : "_";
    return out;
}

// Only ASCII letters change; the bytes of multi-byte UTF-8 sequences are all 0x80 or above and
// pass unchanged.
std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// The characters a valid 8.3 name may hold as they are; ShortNameFor replaces all others.
bool AllowedShortChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("$%'-_@~`!(){}^#&").find(c) != std::string_view::npos;
}

// The years a directory record's date can hold.
bool FileTimeInRange(uint64_t fileTime) {
    // Checked in local time; a moment that localtime_r cannot break down counts as out of range.
    const std::time_t t = UnixFromFileTime(fileTime);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return false;
    const int year = tm.tm_year + 1900;
    // A directory record stores the year as an offset from 1900 in one byte, hence 1900 to 2155.
    return year >= 1900 && year <= 2155;
}

// A lone "/" is kept so the file-system root stays a path: "/a//" becomes "/a", while "/" stays
// "/".
std::string TrimSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Rock Ridge limits count bytes, not characters, so the length is the byte size.
size_t RockRidgeLength(const std::string& s) { return s.size(); }

// Attribute words of the volume tree (owner bits 0 to 2, group 4 to 6, others 8 to 10).
constexpr uint32_t kReadAll = iso::attr::kOwnerRead | iso::attr::kGroupRead | iso::attr::kOtherRead;
constexpr uint32_t kExecuteAll = iso::attr::kOwnerExec | iso::attr::kGroupExec | iso::attr::kOtherExec;

// A POSIX mode's permission bits as an attribute word.
uint32_t PosixModeAttributes(uint32_t mode) {
    // Per class the word holds read, write, execute from its lowest bit up, the reverse of a
    // mode's digit.
    const auto rwx = [](uint32_t digit) { return (digit & 4) >> 2 | (digit & 2) | (digit & 1) << 2; };
    // Example for mode 0755: owner 7 stays 7, group and others 5 (r-x) reverse to 5, so the word
    // is 7 | 5 << 4 | 5 << 8 = 0x557; a digit 6 (rw-) would become 3.
    uint32_t a = rwx(mode >> 6 & 7) | rwx(mode >> 3 & 7) << 4 | rwx(mode & 7) << 8;
    if (mode & S_ISUID) a |= iso::attr::kSetUid;
    if (mode & S_ISGID) a |= iso::attr::kSetGid | iso::attr::kSetGid2;
    if (mode & S_ISVTX) a |= iso::attr::kSticky;
    return a;
}
}  // namespace

// Builds the n-th candidate from a source name: at most `limit` characters in all, the part before
// the extension at most `partLimit` (0 means no limit of its own), the extension at most four
// characters counting its dot. Example: "report.final.txt" with limit 12, part limit 8 and n 1
// leaves room 8; the suffix "~1" cuts the stem to 6 characters, giving "report~1.txt".
std::string GenerateName(const std::string& source, size_t limit, size_t partLimit, unsigned n) {
    // A '.' byte is always a whole character in UTF-8, so the split works on bytes.
    const size_t dot = source.rfind('.');
    const std::string_view all(source);
    const std::string_view stem = dot == std::string::npos ? all : all.substr(0, dot);
    std::string_view ext = dot == std::string::npos ? std::string_view{} : all.substr(dot);
    // ".jpeg" becomes ".jpe"; the dot counts as one of the four characters.
    ext = ext.substr(0, PrefixBytes(ext, 4));
    const size_t extChars = platform::Utf8CharCount(ext);
    // An extension as long as the limit leaves no room, so the stem is dropped entirely.
    size_t room = limit > extChars ? limit - extChars : 0;
    if (partLimit != 0 && room > partLimit) room = partLimit;
    size_t keep = std::min(platform::Utf8CharCount(stem), room);
    char suffix[16];
    const int suffixLength = std::snprintf(suffix, sizeof suffix, "~%u", n);
    // The counter is added only when it fits with at least one character to spare; otherwise the
    // candidate is the cut name with no counter.
    const bool withSuffix = static_cast<size_t>(suffixLength) < room;
    // Shortens the stem so that stem plus "~n" fills the room: room 8 with "~12" keeps 5
    // characters.
    if (withSuffix && keep + static_cast<size_t>(suffixLength) > room) keep = room - static_cast<size_t>(suffixLength);
    std::string out(stem.substr(0, PrefixBytes(stem, keep)));
    if (withSuffix) out.append(suffix, static_cast<size_t>(suffixLength));
    out.append(ext);
    return out;
}

// Short 8.3 name from a disk name. A name that is already valid (1 to 8 characters, an optional
// extension of 1 to 3, only allowed characters, no leading dot, at most 12 bytes) is only put in
// capitals, e.g. "readme.txt" becomes "README.TXT". Any other name is mapped to the form
// "BASE~1.EXT".
std::string ShortNameFor(const std::string& name) {
    const size_t dot = name.rfind('.');
    bool valid = !name.empty() && name.size() <= 12 && name[0] != '.';
    if (valid) {
        const size_t base = dot == std::string::npos ? name.size() : dot;
        const size_t ext = dot == std::string::npos ? 0 : name.size() - dot - 1;
        // A trailing dot with nothing after it, as in "a.", is not a valid short name.
        valid = base >= 1 && base <= 8 && ext <= 3 && (dot == std::string::npos || ext > 0);
        for (size_t i = 0; valid && i < name.size(); ++i)
            if (i != dot && !AllowedShortChar(name[i])) valid = false;
    }
    if (valid) return UpperAscii(name);

    // Spaces and dots are dropped and allowed ASCII is kept; every other character, a multi-byte
    // one included, becomes a single '_'.
    const auto map = [](const std::string& text) {
        std::string out;
        for (const auto& c : Characters(text)) {
            if (c == " " || c == ".") continue;
            if (c.size() == 1 && AllowedShortChar(c[0])) out += c;
            else out += '_';
        }
        return out;
    };
    size_t start = 0;
    while (start < name.size() && name[start] == '.') ++start;
    const std::string trimmed = name.substr(start);
    const size_t lastDot = trimmed.rfind('.');
    std::string base = map(lastDot == std::string::npos ? trimmed : trimmed.substr(0, lastDot));
    std::string ext = lastDot == std::string::npos ? "" : map(trimmed.substr(lastDot + 1));
    // A name made only of dropped characters still gets a base.
    if (base.empty()) base = "_";
    if (base.size() > 6) base.resize(6);
    if (ext.size() > 3) ext.resize(3);
    // The suffix is always "~1": "my file.html" gives the base "myfile" and the extension "htm",
    // so "MYFILE~1.HTM". Clashes with siblings are settled later by MakeNamesUnique.
    base += "~1";
    return UpperAscii(ext.empty() ? base : base + "." + ext);
}

// The root is always the first element of entries_; FullPath, Remove and both conversions
// recognise it through entries_.front(). It is put into no child list and no name table.
CDataLayout::CDataLayout() {
    auto root = std::make_unique<CFileTrack>();
    root->diskName = "Root";
    root->isoName = "Root";
    root->attributes = fattr::kFolder | fattr::kVirtualFolder;
    root->id = nextId_++;
    root->date = std::time(nullptr);
    byId_[root->id] = root.get();
    entries_.push_back(std::move(root));
}

CFileTrack* CDataLayout::Find(uint32_t id) {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

// Returns a copy, so callers such as RemoveSubtree may change children_ while looping over the
// result; an unknown id or a folder without children gives an empty list.
std::vector<CFileTrack*> CDataLayout::Children(uint32_t folderId) const {
    auto it = children_.find(folderId);
    return it == children_.end() ? std::vector<CFileTrack*>{} : it->second;
}

// Resets the answers kept across one batch of adds, pastes or moves: an accepted capacity, "yes to
// all" and a cancel. Without this call, a cancel from the last batch would refuse every later add.
void CDataLayout::BeginBatch() { capacityAccepted_ = yesToAll_ = cancel_ = false; }

// Adds (delta +1) or takes away (delta -1) the entry's names in the tables of its parent. It must
// run under the parentId the entry was indexed with, so it comes before parentId changes and after
// the final names are set.
void CDataLayout::IndexEntry(CFileTrack& e, int delta) {
    FolderNames& f = NamesOf(e.parentId);
    // Bumping the epoch makes every remembered counter hint of this folder stale, so the next
    // search starts from 1 again.
    if (delta < 0) ++f.epoch;  // a name may have become free again
    const std::string& display = SameName(e.DisplayName());
    // The display table maps a name to one entry. On removal, the slot is erased only while it
    // still points at this entry, so a slot that another entry of the same display name holds
    // stays in place.
    if (delta > 0) f.display[display] = &e;
    else if (auto it = f.display.find(display); it != f.display.end() && it->second == &e) f.display.erase(it);
    // The other tables count entries per key. A key is taken while its count is above zero; keys
    // that drop to 0 stay in the map but count as free.
    f.iso[Fold(e.EffectiveIso())] += delta;
    f.joliet[Fold(e.EffectiveJoliet())] += delta;
    f.rr[SameName(e.EffectiveRockRidge())] += delta;
}

// Gives the entry ISO, Joliet and Rock Ridge names that fit their limits and are free in its
// parent folder. It must run while the entry itself is not indexed, or it would find its own names
// taken; AddEntry, Rename and Move call it between the IndexEntry calls.
void CDataLayout::MakeNamesUnique(CFileTrack& e) {
    FolderNames& f = NamesOf(e.parentId);
    const auto takenIn = [](std::unordered_map<std::string, int>& set, const std::string& key) {
        auto it = set.find(key);
        return it != set.end() && it->second > 0;
    };
    const auto taken = [&](std::unordered_map<std::string, int>& set, const std::string& name) {
        return takenIn(set, &set == &f.rr ? SameName(name) : Fold(name));
    };
    // A layout name means the entry was named in the layout, so the names derived from an earlier
    // name are dropped before the checks below.
    if (!e.layoutName.empty()) {
        e.isoName.clear();
        e.jolietName.clear();
        e.rockRidgeName.clear();
    }
    // Joliet names cannot hold some characters; the name with them replaced must be unique.
    if (const std::string safe = iso::ReplaceJolietForbidden(e.EffectiveJoliet()); safe != e.EffectiveJoliet())
        e.jolietName = safe;
    // The first free counter is searched from 1. Sources whose first candidate is the same
    // text (the same cut name part and extension) go through the same candidates for every
    // counter; while no name of the folder has been freed, every counter up to the last one
    // handed out for such a family is still taken, so the search may resume behind it (many
    // clashing names would otherwise cost n² rounds).
    const auto family = [](char kind, const std::string& source, size_t limit, size_t part) {
        // The kind letter keeps the ISO, Joliet and Rock Ridge families apart even when their
        // first candidates are the same text.
        return kind + GenerateName(source, limit, part, 1);
    };
    const auto firstCounter = [&](const std::string& key) -> unsigned {
        auto it = f.hints.find(key);
        // Example: if "report~1.txt" to "report~5.txt" were handed out with no removal since, the
        // next search for that family starts at 6 instead of 1.
        return it != f.hints.end() && it->second.epoch == f.epoch ? it->second.last + 1 : 1;
    };
    // Stores the counter just used together with the folder's current epoch, so any later removal
    // invalidates it.
    const auto remember = [&](const std::string& key, unsigned n) { f.hints[key] = {n, f.epoch}; };
    // Example: "ABCDEFGHI.TXT" has 9 characters before the dot, fails the 8-and-4 check and is
    // regenerated.
    const auto isoFits = [](const std::string& name) {
        const size_t dot = name.rfind('.');
        const size_t part = platform::Utf8CharCount(std::string_view(name).substr(0, dot == std::string::npos ? name.size() : dot));
        const size_t ext = dot == std::string::npos ? 0 : platform::Utf8CharCount(std::string_view(name).substr(dot));
        return part <= 8 && ext <= 4;
    };
    if (!isoFits(e.EffectiveIso()) || taken(f.iso, e.EffectiveIso())) {
        // ISO candidates are built from the display name with non-ASCII characters turned into
        // '_', at most 12 characters with 8 before the extension.
        const std::string source = AsciiOnly(e.DisplayName());
        const std::string key = family('i', source, 12, 8);
        unsigned n = firstCounter(key);
        // `rounds` only bounds the search, while `n` is the counter. When the loop breaks, `n` is
        // the counter of the free name, and that is the value remember stores.
        for (unsigned rounds = 0; rounds < kMaxRounds; ++rounds, ++n) {
            e.isoName = GenerateName(source, 12, 8, n);
            if (!taken(f.iso, e.isoName)) break;
        }
        remember(key, n);
    }
    // Joliet names are limited to 64 characters in all, with no separate limit for the part before
    // the extension.
    if (platform::Utf8CharCount(e.EffectiveJoliet()) > 64 || taken(f.joliet, e.EffectiveJoliet())) {
        const std::string source = iso::ReplaceJolietForbidden(e.DisplayName());
        const std::string key = family('j', source, 64, 0);
        unsigned n = firstCounter(key);
        for (unsigned rounds = 0; rounds < kMaxRounds; ++rounds, ++n) {
            e.jolietName = GenerateName(source, 64, 0, n);
            if (!taken(f.joliet, e.jolietName)) break;
        }
        remember(key, n);
    }
    if (RockRidgeLength(e.EffectiveRockRidge()) > 251 || taken(f.rr, e.EffectiveRockRidge())) {
        const std::string& source = e.DisplayName();
        const std::string key = family('r', source, 251, 0);
        unsigned n = firstCounter(key);
        for (unsigned rounds = 0; rounds < kMaxRounds; ++rounds, ++n) {
            // Rock Ridge names are counted in bytes; cut at a character boundary.
            std::string name = GenerateName(source, 251, 0, n);
            // Example: a source of 300 two-byte characters with n 1 first gives 249 characters
            // plus "~1", 500 bytes. The limit then falls until 2·(limit−2)+2 ≤ 251, which first
            // holds at limit 126: 124 characters and "~1", 250 bytes.
            for (size_t limit = 250; name.size() > 251 && limit > 0; --limit) name = GenerateName(source, limit, 0, n);
            e.rockRidgeName = name;
            if (!taken(f.rr, e.rockRidgeName)) break;
        }
        remember(key, n);
    }
}

// The disk path an entry is read from. It is empty for the root and for virtual folders. A stored
// source folder gives that folder plus the disk name; otherwise the result is the parent's path
// plus the disk name, and empty whenever that chain reaches the root, a virtual folder or an
// unknown parent.
std::string CDataLayout::FullPath(const CFileTrack& entry) const {
    if (entry.id == entries_.front()->id) return {};
    if (!entry.sourceFolder.empty()) {
        if (entry.IsVirtualFolder()) return {};
        // Example: source folder "/home/u/" and disk name "a.txt" give "/home/u/a.txt"; source
        // folder "/" gives "/a.txt" with no doubled slash.
        return TrimSlash(entry.sourceFolder) + (entry.sourceFolder == "/" ? "" : "/") + entry.diskName;
    }
    auto it = byId_.find(entry.parentId);
    if (it == byId_.end() || entry.IsVirtualFolder()) return {};
    // Climbs one parent per call, so the recursion depth equals the entry's depth in the tree.
    const std::string parent = FullPath(*it->second);
    if (parent.empty()) return {};
    return parent + "/" + entry.diskName;
}

// Adds a new entry under parent, asking q about capacity and name clashes. Returns the stored
// entry, or nullptr when the entry is refused or the batch is cancelled. Once cancel_ is set,
// every further add returns nullptr at once until BeginBatch.
CFileTrack* CDataLayout::AddEntry(CFileTrack& parent, std::unique_ptr<CFileTrack> entry,
                                  const std::string& sourceFolder, ILayoutQuestions& q) {
    if (cancel_) return nullptr;
    // The capacity question comes once per batch: after a yes, capacityAccepted_ lets every
    // further add past capacity through without asking.
    if (totalSize_ + entry->size >= capacity_ && !capacityAccepted_) {
        if (!q.ContinuePastCapacity()) {
            cancel_ = true;
            return nullptr;
        }
        capacityAccepted_ = true;
    }
    FolderNames& f = NamesOf(parent.id);
    if (auto it = f.display.find(SameName(entry->DisplayName())); it != f.display.end()) {
        CFileTrack* existing = it->second;
        // First question: keep the existing entry, replace it, or add the new one under a free
        // name. Any other answer falls through to the replace question below.
        const ClashAnswer policy = q.Clash(entry->DisplayName(), existing->IsFolder(), entry->IsFolder());
        if (policy == ClashAnswer::kKeep) return nullptr;
        if (policy == ClashAnswer::kReplace) {
            Remove(*existing);
        } else if (policy == ClashAnswer::kRename) {
            const std::string name = entry->DisplayName();
            std::string free = name;
            // Starts from the taken name and tries "a~1.txt", "a~2.txt" and so on for "a.txt",
            // within 255 characters, until no entry of the folder shows that name.
            for (unsigned n = 1; n <= kMaxRounds && f.display.count(SameName(free)); ++n)
                free = GenerateName(name, 255, 0, n);
            entry->layoutName = free;
            q.Renamed(name, free);
        }
    }
    // Looked up again because the answer above may have freed the name. After a replace or a
    // rename the name is normally free and this block is skipped.
    if (auto it = f.display.find(SameName(entry->DisplayName())); it != f.display.end()) {
        CFileTrack* existing = it->second;
        // Two folders of one name are not merged: the new one is not added, and a false answer
        // from FolderExists cancels the batch.
        if (existing->IsFolder() && entry->IsFolder()) {
            if (!q.FolderExists(entry->DisplayName())) cancel_ = true;
            return nullptr;
        }
        // Once "yes to all" has been given in this batch, the question is not asked again.
        ReplaceAnswer answer = yesToAll_ ? ReplaceAnswer::kYes
                                         : q.Replace(entry->DisplayName(), existing->IsFolder(),
                                                     entry->IsFolder());
        if (answer == ReplaceAnswer::kYesToAll) {
            yesToAll_ = true;
            answer = ReplaceAnswer::kYes;
        }
        if (answer == ReplaceAnswer::kCancel) {
            cancel_ = true;
            return nullptr;
        }
        if (answer == ReplaceAnswer::kNo) return nullptr;
        // Remove destroys the existing entry and its subtree, so `existing` must not be used after
        // this line.
        Remove(*existing);
    }
    CFileTrack* e = entry.get();
    e->parentId = parent.id;
    e->id = nextId_++;
    // Remove erases every entry that carries kMark, so a new entry must not keep it, e.g. a record
    // that PasteRecords marked.
    e->attributes &= ~fattr::kMark;
    entries_.push_back(std::move(entry));
    byId_[e->id] = e;
    children_[parent.id].push_back(e);
    // The names are made unique before the entry is indexed, so the entry does not clash with
    // itself.
    MakeNamesUnique(*e);
    // An entry whose source folder is its parent's path finds its source by the parent chain;
    // most entries are such, and storing the path for each would cost more than the names.
    const std::string parentPath = sourceFolder.empty() ? std::string() : FullPath(parent);
    // Example: adding "a.txt" from "/home/u/docs/" under a folder whose path is "/home/u/docs"
    // stores no source folder, and FullPath rebuilds "/home/u/docs/a.txt" from the parent.
    // Swapping with a temporary gives up the string's buffer, which clear() would keep.
    if (!sourceFolder.empty() && TrimSlash(sourceFolder) == parentPath && !parentPath.empty())
        std::string().swap(e->sourceFolder);
    else
        e->sourceFolder = sourceFolder;
    IndexEntry(*e, +1);
    if (e->IsFolder()) ++folders_;
    else ++files_;
    totalSize_ += e->size;
    const std::string path = FullPath(*e);
    // The entry stays added even when Added asks to stop; only the rest of the batch is cancelled.
    if (!q.Added(path.empty() ? e->DisplayName() : path)) cancel_ = true;
    return e;
}

// Sets all four times of the entry from a local calendar time. It returns false and uses a fixed
// fallback moment when the year is outside 1970 to 2037, when hour, minute or second is out of
// range, or when the date does not exist.
bool CDataLayout::SetDate(CFileTrack& entry, int year, int month, int day, int hour, int minute, int second) {
    const auto local = [](int y, int mo, int d, int h, int mi, int s) -> std::time_t {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
        // The value -1 lets mktime decide whether daylight saving time applies at that moment.
        tm.tm_isdst = -1;
        const std::time_t t = std::mktime(&tm);
        // mktime carries 31 February into March: such a moment is no calendar time.
        if (t == static_cast<std::time_t>(-1) || tm.tm_year != y - 1900 || tm.tm_mon != mo - 1 || tm.tm_mday != d)
            return -1;
        return t;
    };
    const bool inRange = year >= 1970 && year <= 2037 && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 &&
                         second >= 0 && second < 60;
    // Month and day are not range-checked here; mktime's normalisation catches them. Month 13
    // moves the year and 31 February moves the month, and both give -1.
    std::time_t date = inRange ? local(year, month, day, hour, minute, second) : -1;
    const bool valid = date >= 0;
    if (!valid) date = local(1990, 6, 17, 1, 0, 0);
    entry.date = date;
    entry.created = entry.accessed = entry.written = FileTimeFromUnix(date);
    return valid;
}

// Builds an unattached entry for one name in a folder, or reports the name through q.Skipped and
// returns nullptr. The entry gets its id and parent only in AddEntry.
std::unique_ptr<CFileTrack> CDataLayout::EntryFromDisk(const std::string& folder,
                                                       const std::string& name,
                                                       ILayoutQuestions& q) {
    // Keeps paths at the root as "/name" rather than "//name".
    const std::string path = (folder == "/" ? "" : folder) + "/" + name;
    struct stat st{};
    // lstat does not follow a symbolic link, so a link is recorded as a link with its target
    // rather than as the file it points to.
    if (::lstat(path.c_str(), &st) != 0) {
        q.Skipped(path, texts_.unreadable);
        return nullptr;
    }
    auto e = std::make_unique<CFileTrack>();
    e->diskName = name;
    if (S_ISLNK(st.st_mode)) {
        e->attributes = fattr::kSymlink | fattr::kArchive;
        std::string target(4096, '\0');
        // readlink writes no terminating NUL, so the buffer is cut to the returned length.
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            q.Skipped(path, texts_.unreadable);
            return nullptr;
        }
        target.resize(static_cast<size_t>(n));
        e->linkTarget = target;
    } else if (S_ISDIR(st.st_mode)) {
        e->attributes = fattr::kFolder;
    } else if (S_ISREG(st.st_mode)) {
        // Sizes are held in 32 bits, so a file larger than 0xFFFFFFFF bytes is skipped with the
        // too-large text.
        if (uint64_t(st.st_size) > 0xFFFFFFFFull) {
            q.Skipped(path, texts_.tooLarge);
            return nullptr;
        }
        e->attributes = fattr::kArchive;
        e->size = static_cast<uint32_t>(st.st_size);
    } else {
        // Devices, pipes, sockets and any other non-regular files are skipped.
        q.Skipped(path, texts_.special);
        return nullptr;
    }
    // The read-only flag follows only the owner's write bit.
    if (!(st.st_mode & S_IWUSR)) e->attributes |= fattr::kReadOnly;
    e->posixMode = st.st_mode;
    e->uid = st.st_uid;
    e->gid = st.st_gid;
    // A time whose year a directory record cannot hold falls back to kDefaultFileTime.
    const auto time = [](const struct timespec& ts) {
        const uint64_t ft = FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
        return FileTimeInRange(ft) ? ft : kDefaultFileTime;
    };
    // On POSIX systems st_ctim is the status-change time; here it serves as the creation time.
    e->created = time(st.st_ctim);
    e->accessed = time(st.st_atim);
    e->written = time(st.st_mtim);
    e->date = UnixFromFileTime(e->written);
    // The 8.3 name may clash with a sibling's; AddEntry makes it unique.
    e->isoName = ShortNameFor(name);
    return e;
}

// Adds the names in a folder that match the pattern and recurses into folders. Returns false when
// the batch is cancelled.
bool CDataLayout::AddFromDisk(CFileTrack& parent, const std::string& folderPath,
                              const std::string& pattern, ILayoutQuestions& q) {
    const std::string folder = TrimSlash(folderPath);
    // "*.*" and "*" take every name, including names without a dot, which fnmatch would not match
    // against "*.*".
    const bool all = pattern == "*.*" || pattern == "*";
    std::vector<std::string> names;
    while (true) {
        names.clear();
        bool matched = false;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (dirent* d = ::readdir(dir)) {
                const std::string name = d->d_name;
                // FNM_PERIOD means a leading dot must be matched explicitly, so "*.txt" does not
                // take ".hidden.txt".
                if (!all && ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
                // "." and ".." count as a match but are never added. So with the match-all
                // pattern, an opened folder that lists them never asks NotFound, even when it is
                // empty.
                matched = true;
                if (name != "." && name != "..") names.push_back(name);
            }
            ::closedir(dir);
        }
        if (matched) break;
        // Any answer other than abort or ignore lists the folder again.
        const NotFoundAnswer answer = q.NotFound(folder + "/" + pattern);
        if (answer == NotFoundAnswer::kAbort) {
            cancel_ = true;
            return false;
        }
        if (answer == NotFoundAnswer::kIgnore) return true;
    }
    // Listing order decides which entry keeps a name and which gets "~n": keep it stable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // Checked before each name, because a question asked while adding the previous name may
        // have cancelled the batch.
        if (cancel_) return false;
        AddNameFromDisk(parent, folder, name, q);
    }
    return !cancel_;
}

// Adds one name from a disk folder and, for a folder, its whole contents below the new entry.
// Returns nullptr when the name is unreadable, skipped or refused.
CFileTrack* CDataLayout::AddNameFromDisk(CFileTrack& parent, const std::string& folderPath,
                                         const std::string& name, ILayoutQuestions& q) {
    const std::string folder = TrimSlash(folderPath);
    auto entry = EntryFromDisk(folder, name, q);
    if (!entry) return nullptr;
    // Read before the move, because `entry` is empty afterwards.
    const bool isFolder = entry->IsFolder();
    CFileTrack* added = AddEntry(parent, std::move(entry), folder, q);
    if (added != nullptr && isFolder)
        AddFromDisk(*added, (folder == "/" ? "" : folder) + "/" + name, "*.*", q);
    return added;
}

// Splits "DESTINATION=SOURCE". A backslash takes the next character as it is, and only the first
// unescaped '=' splits. Example: "a\=b=c" gives destination "a=b" and source "c"; "c" alone gives
// no destination and source "c".
GraftPoint ParseGraftPoint(const std::string& argument) {
    GraftPoint graft;
    std::string part;
    bool escaped = false;
    for (const char c : argument) {
        if (escaped) {
            part += c;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '=' && !graft.hasDestination) {
            graft.hasDestination = true;
            graft.destination = part;
            part.clear();
        } else {
            part += c;
        }
    }
    // A trailing lone backslash is kept as a character of the source.
    if (escaped) part += '\\';
    graft.source = part;
    return graft;
}

// Finds or creates the chain of folders named by a slash-separated path below the root and returns
// the last one. Returns nullptr when an add is refused; an empty path gives the root.
CFileTrack* CDataLayout::VirtualFolderAt(const std::string& path, std::time_t created, ILayoutQuestions& q) {
    CFileTrack* folder = &Root();
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(at, end - at);
        at = end + 1;
        // Empty and "." parts are skipped, so "a//./b" and "a/b" name the same folder.
        if (name.empty() || name == ".") continue;
        FolderNames& f = NamesOf(folder->id);
        // An existing folder of that name is reused. A file of that name does not count; adding
        // the new folder then goes through AddEntry's clash and replace questions.
        if (auto it = f.display.find(SameName(name)); it != f.display.end() && it->second->IsFolder()) {
            folder = it->second;
            continue;
        }
        auto e = std::make_unique<CFileTrack>();
        e->layoutName = name;
        e->attributes = fattr::kFolder | fattr::kVirtualFolder;
        e->date = created;
        e->created = e->accessed = e->written = FileTimeFromUnix(created);
        folder = AddEntry(*folder, std::move(e), {}, q);
        if (folder == nullptr) return nullptr;
    }
    return folder;
}

// Adds one command-line graft point. Without a destination, a folder's contents go into the root.
// "DEST/" keeps the source's own name inside DEST, while "DEST/NAME" adds the source as NAME.
// Missing folders of DEST are created as virtual folders.
bool CDataLayout::AddCommandLinePath(const GraftPoint& graft, std::time_t created, ILayoutQuestions& q) {
    std::string source = TrimSlash(graft.source);
    const size_t slash = source.rfind('/');
    // Examples: "/data/pics/" gives folder "/data" and name "pics", "/x" gives "/" and "x", and
    // "notes" gives "." and "notes".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : source.substr(0, slash));
    const std::string diskName = slash == std::string::npos ? source : source.substr(slash + 1);
    struct stat st{};
    // stat follows links, so a link to a folder counts as a folder here.
    const bool isFolder = ::stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    std::string destination = graft.destination;
    // Decided before the trailing slashes are cut, since a trailing slash is what asks for the
    // source's own name.
    const bool ownName = destination.empty() || destination.back() == '/';
    while (!destination.empty() && destination.back() == '/') destination.pop_back();
    // A file in this case falls through: the empty destination leaves parentPath empty, so the
    // file is added under its own name in the root.
    if (!graft.hasDestination || (destination.empty() && isFolder)) {
        // The folder's contents, or the file by its name, into the root or the named folder.
        if (isFolder) return AddFromDisk(Root(), source, "*.*", q);
    }
    std::string parentPath, name = diskName;
    // Example: destination "docs/n" gives parent "docs" and name "n".
    if (!ownName) {
        const size_t cut = destination.rfind('/');
        parentPath = cut == std::string::npos ? "" : destination.substr(0, cut);
        name = cut == std::string::npos ? destination : destination.substr(cut + 1);
    } else {
        parentPath = destination;
    }
    CFileTrack* parent = VirtualFolderAt(parentPath, created, q);
    if (parent == nullptr) return false;
    // Example: "docs/=/home/u/notes" puts the contents of /home/u/notes into docs, not a folder
    // named "notes".
    if (ownName && isFolder && graft.hasDestination && !destination.empty()) {
        // "DEST/=FOLDER": the folder's contents inside DEST.
        return AddFromDisk(*parent, source, "*.*", q);
    }
    // A source such as "/" or "." has no name of its own to add, so its contents go into the
    // parent.
    if (diskName.empty() || diskName == "." || diskName == "..") return AddFromDisk(*parent, source, "*.*", q);
    auto entry = EntryFromDisk(folder, diskName, q);
    if (!entry) return false;
    // The graft name becomes the layout name only when it differs from the disk name.
    if (name != diskName) entry->layoutName = name;
    CFileTrack* added = AddEntry(*parent, std::move(entry), folder, q);
    // The contents of the source folder go below the entry just added.
    if (added != nullptr && added->IsFolder()) AddFromDisk(*added, source, "*.*", q);
    return added != nullptr && !cancel_;
}

// Adds a virtual folder named "New Folder", or "New Folder (2)", "(3)" and so on when that name is
// taken. Gives up with nullptr once "New Folder (19999)" is taken too.
CFileTrack* CDataLayout::NewFolder(CFileTrack& parent, ILayoutQuestions& q) {
    FolderNames& f = NamesOf(parent.id);
    std::string name = "New Folder";
    for (int n = 2; f.display.count(SameName(name)); ++n) {
        if (n > 19999) return nullptr;
        char text[64];
        std::snprintf(text, sizeof text, "%s (%d)", "New Folder", n);
        name = text;
    }
    auto e = std::make_unique<CFileTrack>();
    e->layoutName = name;
    e->attributes = fattr::kFolder | fattr::kVirtualFolder;
    e->date = std::time(nullptr);
    e->created = e->accessed = e->written = FileTimeFromUnix(e->date);
    return AddEntry(parent, std::move(e), {}, q);
}

// Gives an entry a new layout name; an empty text is refused. Taking the entry out of the index
// first lets the new names reuse the old ones and keeps the counts balanced.
bool CDataLayout::Rename(CFileTrack& entry, const std::string& text) {
    if (text.empty()) return false;
    IndexEntry(entry, -1);
    entry.layoutName = text;
    MakeNamesUnique(entry);
    IndexEntry(entry, +1);
    return true;
}

// Takes an entry and everything below it out of every look-up and count, children first, and marks
// each one with kMark. The objects stay in entries_ until Remove erases them. The entry is not
// unlinked from its own parent's child list; Remove does that.
void CDataLayout::RemoveSubtree(CFileTrack& entry) {
    for (CFileTrack* child : Children(entry.id)) RemoveSubtree(*child);
    children_.erase(entry.id);
    // The folder's own name tables go with it, since nothing can be indexed in it any more.
    names_.erase(entry.id);
    IndexEntry(entry, -1);
    if (entry.IsFolder()) --folders_;
    else --files_;
    totalSize_ -= entry.size;
    byId_.erase(entry.id);
    entry.attributes |= fattr::kMark;
}

// Moves an entry under another folder, asking q on a name clash. The early checks run in this
// order: cancelled batch, already in the target, into itself, into its own subtree.
MoveResult CDataLayout::Move(CFileTrack& entry, CFileTrack& target, ILayoutQuestions& q) {
    if (cancel_) return MoveResult::kCancelled;
    if (entry.parentId == target.id) return MoveResult::kAlreadyThere;
    if (&entry == &target) return MoveResult::kSameFolder;
    const auto inside = [this](const CFileTrack& folder, const CFileTrack* e) {
        // The hop limit ends the climb on a parent chain that never reaches the root.
        for (int hops = 0; e != nullptr && hops <= static_cast<int>(entries_.size()); ++hops) {
            if (e == &folder) return true;
            if (e == entries_.front().get()) break;
            auto it = byId_.find(e->parentId);
            e = it == byId_.end() ? nullptr : it->second;
        }
        return false;
    };
    // The check is true when target lies in entry's subtree; moving the folder there would cut
    // that subtree off from the root.
    if (entry.IsFolder() && inside(entry, &target)) return MoveResult::kIntoSubfolder;
    FolderNames& f = NamesOf(target.id);
    if (auto it = f.display.find(SameName(entry.DisplayName())); it != f.display.end()) {
        CFileTrack* existing = it->second;
        // Two folders of one name are not merged on a move either.
        if (existing->IsFolder() && entry.IsFolder()) return MoveResult::kFolderClash;
        // The moving entry lies inside the existing one, so replacing the existing entry would
        // remove the entry being moved.
        if (inside(*existing, &entry)) return MoveResult::kSkipped;
        ReplaceAnswer answer = yesToAll_ ? ReplaceAnswer::kYes
                                         : q.Replace(entry.DisplayName(), existing->IsFolder(), entry.IsFolder());
        if (answer == ReplaceAnswer::kYesToAll) {
            yesToAll_ = true;
            answer = ReplaceAnswer::kYes;
        }
        if (answer == ReplaceAnswer::kCancel) {
            cancel_ = true;
            return MoveResult::kCancelled;
        }
        if (answer == ReplaceAnswer::kNo) return MoveResult::kSkipped;
        Remove(*existing);
    }
    CFileTrack* oldParent = Find(entry.parentId);
    // An entry with no stored source folder found its file through its old parent, so the old path
    // is stored and FullPath still reaches the file. Example: "a.txt" under a folder read from
    // "/home/u/docs", moved into a virtual folder, keeps "/home/u/docs/a.txt".
    if (entry.sourceFolder.empty() && oldParent != nullptr) {
        const std::string oldPath = FullPath(*oldParent);
        if (oldPath != FullPath(target)) entry.sourceFolder = oldPath;
    }
    // Must come before the parentId change, because IndexEntry works on the tables of the current
    // parent.
    IndexEntry(entry, -1);
    auto& siblings = children_[entry.parentId];
    siblings.erase(std::remove(siblings.begin(), siblings.end(), &entry), siblings.end());
    entry.parentId = target.id;
    children_[target.id].push_back(&entry);
    MakeNamesUnique(entry);
    IndexEntry(entry, +1);
    return MoveResult::kMoved;
}

// Removes an entry and its subtree and destroys them; the root cannot be removed. Afterwards, any
// pointer to a removed entry is dangling.
bool CDataLayout::Remove(CFileTrack& entry) {
    if (&entry == entries_.front().get()) return false;
    auto& siblings = children_[entry.parentId];
    siblings.erase(std::remove(siblings.begin(), siblings.end(), &entry), siblings.end());
    RemoveSubtree(entry);
    // Every marked entry is erased in one pass, so kMark must never be left on a live entry.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const auto& e) { return (e->attributes & fattr::kMark) != 0; }),
                   entries_.end());
    return true;
}

// Serialises an entry and, for a folder, everything below it in depth-first order, each record
// with its own id and parent id, for PasteRecords to rebuild.
std::vector<uint8_t> CDataLayout::CopyRecords(const CFileTrack& entry) const {
    engine::CArchiveWriter out;
    CFileTrack first = entry;
    // The top entry may be pasted under another folder, so its source folder is made explicit. Its
    // children keep relying on the parent chain, which is rebuilt under the pasted copy.
    if (first.sourceFolder.empty()) {
        auto it = byId_.find(entry.parentId);
        if (it != byId_.end()) first.sourceFolder = FullPath(*it->second);
    }
    // Parent id 0 marks the record that PasteRecords places directly under the paste target.
    first.parentId = 0;
    WriteFileTrackRecord(out, first);
    std::function<void(uint32_t)> below = [&](uint32_t id) {
        for (const CFileTrack* child : Children(id)) {
            WriteFileTrackRecord(out, *child);
            if (child->IsFolder()) below(child->id);
        }
    };
    if (entry.IsFolder()) below(entry.id);
    // A default record closes the list; the reader stops at a record with id 0.
    WriteFileTrackRecord(out, CFileTrack{});
    return out.Take();
}

// Adds records written by CopyRecords under parent, with new ids given by AddEntry. Returns the
// number of entries added.
size_t CDataLayout::PasteRecords(CFileTrack& parent, std::span<const uint8_t> bytes,
                                 ILayoutQuestions& q) {
    std::vector<CFileTrack> records;
    engine::CArchiveReader in(bytes);
    // Reading stops at the closing record or at a record that cannot be read; everything read up
    // to there is pasted.
    while (auto record = ReadFileTrackRecord(in)) {
        if (record->id == 0) break;
        record->attributes |= fattr::kMark;
        records.push_back(std::move(*record));
    }
    // Children by the identifiers of the pasted set only; each record is used once, so a
    // record can neither land under a foreign parent nor close a cycle.
    std::unordered_map<uint32_t, std::vector<size_t>> byParent;
    std::unordered_set<uint32_t> seenIds;
    std::vector<bool> used(records.size(), false);
    std::vector<size_t> tops;
    for (size_t i = 0; i < records.size(); ++i) {
        // Only the first record with a repeated id is linked; the others stay unused and are
        // reported below.
        if (!seenIds.insert(records[i].id).second) continue;  // a repeated identifier
        if (records[i].parentId == 0) tops.push_back(i);
        else byParent[records[i].parentId].push_back(i);
    }
    size_t added = 0;
    std::function<void(size_t, CFileTrack&)> place = [&](size_t index, CFileTrack& under) {
        if (used[index] || cancel_) return;
        used[index] = true;
        const uint32_t oldId = records[index].id;
        // The record is copied, so `records` keeps the old id and parent for the look-ups below.
        auto entry = std::make_unique<CFileTrack>(records[index]);
        const std::string source = entry->sourceFolder;
        CFileTrack* e = AddEntry(under, std::move(entry), source, q);
        if (e == nullptr) {
            // Skipped by the user (a folder kept, a file not replaced): what lies below it goes
            // with it, and is no broken chain.
            std::function<void(uint32_t)> drop = [&](uint32_t id) {
                if (auto it = byParent.find(id); it != byParent.end())
                    for (size_t child : it->second)
                        if (!used[child]) {
                            used[child] = true;
                            drop(records[child].id);
                        }
            };
            drop(oldId);
            return;
        }
        ++added;
        // Records below a non-folder are never placed, so they are reported at the end.
        if (auto it = byParent.find(oldId); it != byParent.end() && e->IsFolder())
            for (size_t child : it->second) place(child, *e);
    };
    for (size_t top : tops) place(top, parent);
    // What a cancel left behind was not refused; only records no pasted folder leads to are.
    if (!cancel_)
        for (size_t i = 0; i < records.size(); ++i)
            if (!used[i]) q.Skipped(records[i].DisplayName(), texts_.cycle);
    return added;
}

// Builds the volume tree without changing the layout; the root's display name becomes the long
// name of the tree's root.
void CDataLayout::ConvertToVolumeTree(iso::CVolumeTree& tree, const ConvertOptions& options) const {
    tree.Root().longName = entries_.front()->DisplayName();
    // Entries stand behind their parent folders in the list, and the siblings of a folder in
    // the order of its child list, so one pass in list order makes the same tree as a walk.
    std::unordered_map<uint32_t, iso::CVolumeNode*> folders{{entries_.front()->id, &tree.Root()}};
    for (size_t i = 1; i < entries_.size(); ++i) {
        const CFileTrack* e = entries_[i].get();
        const auto parent = folders.find(e->parentId);
        // An entry whose parent has no node is left out, and so is everything below it.
        if (parent == folders.end()) continue;
        iso::CVolumeNode& n = AddVolumeNode(tree, *parent->second, *e, options);
        if (e->IsFolder()) folders.emplace(e->id, &n);
    }
}

// Works like ConvertToVolumeTree but consumes the layout: called on an rvalue, it frees each entry
// once converted and leaves a fresh layout with a new root.
void CDataLayout::MoveToVolumeTree(iso::CVolumeTree& tree, const ConvertOptions& options) && {
    // The name tables and the look-ups serve only further editing.
    names_.clear();
    // These maps point at entries that the loop frees, so they are emptied first.
    byId_.clear();
    children_.clear();
    tree.Root().longName = entries_.front()->DisplayName();
    std::unordered_map<uint32_t, iso::CVolumeNode*> folders{{entries_.front()->id, &tree.Root()}};
    for (size_t i = 1; i < entries_.size(); ++i) {
        const CFileTrack* e = entries_[i].get();
        if (const auto parent = folders.find(e->parentId); parent != folders.end()) {
            iso::CVolumeNode& n = AddVolumeNode(tree, *parent->second, *e, options);
            if (e->IsFolder()) folders.emplace(e->id, &n);
        }
        // Each entry goes as soon as its node stands, so the memory it held is reused.
        entries_[i].reset();
    }
    *this = CDataLayout();
}

// Adds one entry as a node under folder and fills its names, dates, size and attribute word. It
// uses only its parameters, so both conversions share it.
iso::CVolumeNode& CDataLayout::AddVolumeNode(iso::CVolumeTree& tree, iso::CVolumeNode& folder,
                                             const CFileTrack& entry, const ConvertOptions& options) {
    const bool joliet = options.joliet, rockRidge = options.rockRidge;
    const auto stamp = [](uint64_t fileTime) {
        return iso::CDateStamp::FromUnixLocal(UnixFromFileTime(fileTime));
    };
    const CFileTrack* e = &entry;
    // Files become disk files, virtual folders stay virtual folders, and folders read from disk
    // become disk folders.
    const iso::NodeType type = !e->IsFolder()        ? iso::NodeType::kDiskFile
                               : e->IsVirtualFolder() ? iso::NodeType::kVirtualFolder
                                                      : iso::NodeType::kDiskFolder;
    iso::CVolumeNode& n =
        tree.AddChild(folder, type, e->diskName.empty() ? e->DisplayName() : e->diskName);
    n.recorded = iso::CDateStamp::FromUnixLocal(e->date);
    n.created = stamp(e->created);
    // Reading the sources moves their access times; the modification time stands in,
    // so that two builds of the same tree are the same image.
    n.accessed = stamp(e->written);
    n.written = stamp(e->written);
    n.sourceFolder = e->sourceFolder;
    // ISO names are stored in capitals, whatever case the stored name has.
    n.isoName = UpperAscii(e->EffectiveIso());
    if (joliet) {
        // Most Joliet names are the long name itself; only the others are stored.
        std::u16string name = iso::Utf8ToUcs2(e->EffectiveJoliet());
        if (name != iso::Widen(n.longName)) n.jolietName = std::move(name);
    }
    // A Rock Ridge name is stored only when the entry has a generated Rock Ridge name or a layout
    // name.
    if (rockRidge && (!e->rockRidgeName.empty() || !e->layoutName.empty()))
        n.rockRidgeName = e->EffectiveRockRidge();
    n.size = e->IsFolder() ? 0 : e->size;
    uint32_t a = 0;
    // The ids are cut to 16 bits: uid 70000 is stored as 4464.
    if (options.keepModes && e->posixMode != 0) {
        a = PosixModeAttributes(e->posixMode);
        n.uid = static_cast<uint16_t>(e->uid);
        n.gid = static_cast<uint16_t>(e->gid);
    } else if (e->IsFolder()) {
        a = kReadAll | kExecuteAll;
    } else {
        a = kReadAll | ((e->posixMode & 0111) ? kExecuteAll : 0);
    }
    if (e->attributes & fattr::kHidden) a |= iso::attr::kHidden;
    if (e->attributes & fattr::kArchive) a |= iso::attr::kArchive;
    if (e->attributes & fattr::kCompressed) a |= iso::attr::kCompressed;
    if (e->attributes & fattr::kSystem) a |= iso::attr::kSystem;
    if (e->attributes & fattr::kTemporary) a |= iso::attr::kTemporary;
    if (e->IsSymlink()) {
        // A link's own permissions mean nothing on POSIX systems; they show as rwx.
        a = (a & ~0x777u) | 0x777u | iso::attr::kSymlink;
        std::string target = e->linkTarget;
        // Absolute targets lose their leading slashes: "/usr/lib" becomes "usr/lib", with neither
        // relative flag.
        if (!target.empty() && target[0] == '/') {
            target.erase(0, target.find_first_not_of('/'));
        } else if (target.rfind("../", 0) == 0) {
            a |= iso::attr::kLinkFromParent;
            target.erase(0, 3);
        } else {
            a |= iso::attr::kLinkFromCurrent;
        }
        n.linkTarget = target;
        // A link holds no data of its own in the image.
        n.size = 0;
    }
    n.attributes = a;
    return n;
}

}  // namespace vantrel::layout

namespace vantrel::layout {

// Replaces the whole layout with saved records after checking them; on any failure it sets problem
// and leaves this layout unchanged. The first record must be the root folder, ids must be nonzero
// and unique, every parent must be a folder of the set, and no folder may hold two entries with
// one display name.
bool CDataLayout::RestoreRecords(std::vector<CFileTrack> records, std::string& problem) {
    if (records.empty() || !records.front().IsFolder() || records.front().parentId != 0 || records.front().id == 0) {
        problem = "the first record is not the root folder";
        return false;
    }
    std::unordered_map<uint32_t, size_t> indexOf;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].id == 0 || !indexOf.emplace(records[i].id, i).second) {
            problem = "the identifier " + std::to_string(records[i].id) + " is repeated or zero";
            return false;
        }
    }
    // Every chain of parents must end at the root: 0 not known yet, 1 being followed, 2 reaches it.
    std::vector<uint8_t> state(records.size(), 0);
    state[0] = 2;
    for (size_t i = 1; i < records.size(); ++i) {
        std::vector<size_t> chain;
        size_t at = i;
        while (state[at] == 0) {
            const CFileTrack& r = records[at];
            if (r.parentId == r.id) {
                problem = "'" + r.DisplayName() + "' is its own parent";
                return false;
            }
            auto parent = indexOf.find(r.parentId);
            if (parent == indexOf.end() || !records[parent->second].IsFolder()) {
                problem = "the parent of '" + r.DisplayName() + "' is not a folder of the project";
                return false;
            }
            state[at] = 1;
            chain.push_back(at);
            at = parent->second;
        }
        if (state[at] == 1) {
            problem = "the folders above '" + records[i].DisplayName() + "' form a cycle";
            return false;
        }
        for (size_t c : chain) state[c] = 2;
    }
    // Built in a separate layout, so a failure below leaves this one as it was.
    CDataLayout restored;
    // Drops the root made by the constructor; the first record takes its place.
    restored.entries_.clear();
    restored.byId_.clear();
    // The capacity is the one setting carried over from this layout.
    restored.capacity_ = capacity_;
    uint32_t highest = 0;
    for (CFileTrack& record : records) {
        auto e = std::make_unique<CFileTrack>(std::move(record));
        CFileTrack* entry = e.get();
        highest = std::max(highest, entry->id);
        restored.byId_[entry->id] = entry;
        restored.entries_.push_back(std::move(e));
        // The root goes into no child list, name table or count, as in the constructor.
        if (entry == restored.entries_.front().get()) continue;
        FolderNames& f = restored.NamesOf(entry->parentId);
        if (f.display.count(SameName(entry->DisplayName())) != 0) {
            problem = "the name '" + entry->DisplayName() + "' is in its folder twice";
            return false;
        }
        restored.children_[entry->parentId].push_back(entry);
        // Names are indexed as stored, not regenerated, so the saved ISO, Joliet and Rock Ridge
        // names are kept.
        restored.IndexEntry(*entry, +1);
        if (entry->IsFolder()) ++restored.folders_;
        else ++restored.files_;
        restored.totalSize_ += entry->size;
    }
    // The next id stops at UINT32_MAX rather than wrapping to 0.
    restored.nextId_ = highest == UINT32_MAX ? highest : highest + 1;
    *this = std::move(restored);
    return true;
}

}  // namespace vantrel::layout
