// Finding entries of a data layout.
#include "layout/layout_find.h"

#include <algorithm>
#include <cctype>

#include "layout/ccdr_doc.h"
#include "platform/lower_case.h"

namespace vantrel::layout {

namespace {

// This is the Gregorian rule: 1900 is not a leap year, but 2000 is.
bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, because it indexes the table at month − 1.
    return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

std::time_t LocalMidnight(const CivilDate& date) {
    std::tm t{};
    t.tm_year = date.year - 1900;
    t.tm_mon = date.month - 1;
    t.tm_mday = date.day;
    // A value of -1 lets mktime decide whether daylight saving applies, so the result is local
    // midnight on either side of a change.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

CivilDate LocalDate(std::time_t instant) {
    std::tm t{};
    localtime_r(&instant, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

}  // namespace

CivilDate MonthsBack(const CivilDate& today, int months) {
    // Months counted from year 0 so that the year follows across January.
    const int total = today.year * 12 + (today.month - 1) - std::max(months, 0);
    CivilDate back{total / 12, total % 12 + 1, today.day};
    // A day past the end of the target month is pulled back. For example, 31 March 2024 minus one
    // month gives 29 February 2024.
    back.day = std::clamp(back.day, 1, DaysInMonth(back.year, back.month));
    return back;
}

std::time_t MonthsBackStart(std::time_t now, int months) { return LocalMidnight(MonthsBack(LocalDate(now), months)); }

std::time_t DaysBackStart(std::time_t now, int days) {
    // This steps back whole 86400-second days before taking the local date. Zero days gives
    // today's midnight.
    return LocalMidnight(LocalDate(now - static_cast<std::time_t>(std::max(days, 0)) * 86400));
}

bool MatchesEntry(const FindCriteria& c, const CFileTrack& entry, std::time_t now) {
    // Approximately means the range [n, n + 1024). For example, 2 KB matches sizes 2048 to 3071.
    const uint64_t n = c.kilobytes * 1024;
    switch (c.size) {
        case FindSize::kAny: break;
        case FindSize::kAtLeast: if (entry.size < n) return false; break;
        case FindSize::kAtMost: if (entry.size > n) return false; break;
        case FindSize::kApproximately: if (entry.size < n || entry.size >= n + 1024) return false; break;
    }
    const std::string& name = entry.DisplayName();
    // The name test is a case-sensitive substring search in the display name.
    if (!c.named.empty() && name.find(c.named) == std::string::npos) return false;
    if (!c.type.empty()) {
        const size_t dot = name.rfind('.');
        // The extension runs from the last dot, dot included, and is compared lower-cased, so
        // "a.TXT" matches the type ".txt".
        if (dot == std::string::npos || platform::LowerCase(name.substr(dot)) != platform::LowerCase(c.type)) return false;
    }
    switch (c.date) {
        case FindDate::kAll: break;
        // Both ends of the range are inclusive.
        case FindDate::kBetween: if (entry.date < c.from || entry.date > c.to) return false; break;
        case FindDate::kPreviousMonths:
            // Entries dated after `now` never match a previous-months or previous-days search.
            if (entry.date < MonthsBackStart(now, c.count) || entry.date > now) return false;
            break;
        case FindDate::kPreviousDays:
            if (entry.date < DaysBackStart(now, c.count) || entry.date > now) return false;
            break;
    }
    return true;
}

CFileTrack* FolderAtPath(CDataLayout& layout, const std::string& path, CFileTrack& current) {
    // A leading backslash starts the walk at the root; any other path starts at `current`.
    CFileTrack* folder = !path.empty() && path[0] == '\\' ? &layout.Root() : &current;
    size_t from = 0;
    // Using <= reads the part after the last backslash. Empty parts, from doubled or trailing
    // backslashes, are skipped, and an empty path returns the starting folder.
    while (from <= path.size()) {
        size_t end = path.find('\\', from);
        if (end == std::string::npos) end = path.size();
        const std::string part = platform::LowerCase(path.substr(from, end - from));
        from = end + 1;
        if (part.empty()) continue;
        CFileTrack* next = nullptr;
        for (CFileTrack* child : layout.Children(folder->id))
            if (child->IsFolder() && platform::LowerCase(child->DisplayName()) == part) {
                next = child;
                break;
            }
        if (next == nullptr) return nullptr;
        folder = next;
    }
    return folder;
}

void CLayoutSearch::Start(const FindCriteria& criteria, std::time_t now) {
    criteria_ = criteria;
    now_ = now;
    matches_.clear();
    error_.clear();
    limitReached_ = false;
    // The search is breadth-first: the queue starts with only the look-in path, and subfolders
    // join at its back.
    queue_.assign(1, criteria.lookIn);
}

bool CLayoutSearch::Step() {
    if (queue_.empty()) return false;
    current_ = queue_.front();
    queue_.pop_front();
    // Each queued path is resolved afresh from the root, so paths without a leading backslash are
    // also root-relative.
    CFileTrack* folder = FolderAtPath(layout_, current_, layout_.Root());
    if (folder == nullptr) {
        error_ = FormatText(kFindCannotFind, current_.c_str());
        // A folder that cannot be found ends the whole search with an error.
        queue_.clear();
        return false;
    }
    for (CFileTrack* entry : layout_.Children(folder->id)) {
        if (MatchesEntry(criteria_, *entry, now_)) {
            // The limit is checked before a match is stored, so kFindResultLimit matches are kept
            // and the next match stops the search.
            if (matches_.size() >= kFindResultLimit) {
                error_ = kFindLimitReached;
                limitReached_ = true;
                queue_.clear();
                return false;
            }
            matches_.push_back({entry->id, current_});
        }
        // Subfolders are queued whether or not they matched, with the path ending in a backslash.
        if (criteria_.subfolders && entry->IsFolder()) {
            std::string sub = current_;
            if (sub.empty() || sub.back() != '\\') sub += '\\';
            queue_.push_back(sub + entry->DisplayName() + '\\');
        }
    }
    // The caller repeats Step while it returns true.
    return !queue_.empty();
}

}  // namespace vantrel::layout
