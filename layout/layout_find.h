// Finding entries of a data layout: the criteria of the find sheet, the test of one entry
// (size, name, type, date), the date ranges "previous N months" and "previous N days", the
// folder paths of the layout (display names separated by '\', case ignored) and a search that
// goes one folder per step so that a window can stay responsive between steps.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "layout/data_layout.h"

namespace vantrel::layout {

enum class FindSize { kAny, kAtLeast, kAtMost, kApproximately };
enum class FindDate { kAll, kBetween, kPreviousMonths, kPreviousDays };

struct FindCriteria {
    std::string named;            // substring of the display name, case-sensitive
    std::string lookIn = "\\";    // folder path in the layout
    bool subfolders = true;
    FindDate date = FindDate::kAll;
    std::time_t from = 0, to = 0;  // kBetween, both included
    int count = 1;                 // months or days back
    std::string type;              // extension with its dot, case ignored
    std::string containing;        // collected only: layout entries have no contents
    FindSize size = FindSize::kAny;
    uint64_t kilobytes = 0;
};

struct CivilDate {
    int year = 1978;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    bool operator==(const CivilDate&) const = default;
};

// The same day of the month `months` back, the year adjusted across January; a day the
// earlier month does not have becomes its last day (31 March, one month back: 28 or 29
// February), never a day of the month after it.
CivilDate MonthsBack(const CivilDate& today, int months);
// 00:00 local time of MonthsBack(today) for the local day of `now`.
std::time_t MonthsBackStart(std::time_t now, int months);
// 00:00 local time of the day N × 86 400 seconds before `now`.
std::time_t DaysBackStart(std::time_t now, int days);

// Whether `entry` meets every condition of `criteria` at the moment `now`.
bool MatchesEntry(const FindCriteria& criteria, const CFileTrack& entry, std::time_t now);

// The folder a path leads to: absolute when it starts with '\', otherwise from `current`;
// empty parts are skipped. Null when a part names no folder (a file counts as missing).
CFileTrack* FolderAtPath(CDataLayout& layout, const std::string& path, CFileTrack& current);

inline constexpr size_t kFindResultLimit = 10000;
inline constexpr const char* kFindCannotFind = "Cannot find '%s'.  Make sure that the path name is correct.";
inline constexpr const char* kFindLimitReached =
    "The number of entries found exceeds the maximum limit.  Please refine your search parameters.";

struct FindMatch {
    uint32_t id = 0;
    std::string folder;  // the path the folder was searched under
};

// The search of the find sheet: Start queues the "Look in" folder, each Step handles one
// queued folder. The search ends when the queue is empty, a folder is missing (Error) or the
// result limit is reached (LimitReached).
class CLayoutSearch {
public:
    explicit CLayoutSearch(CDataLayout& layout) : layout_(layout) {}
    void Start(const FindCriteria& criteria, std::time_t now);
    // Handles the next queued folder; false when the search has ended.
    bool Step();
    void Stop() { queue_.clear(); }
    bool Running() const { return !queue_.empty(); }
    // The folder path of the last Step ("Searching '%s'.").
    const std::string& Current() const { return current_; }
    const std::vector<FindMatch>& Matches() const { return matches_; }
    void Clear() { matches_.clear(); }
    // The message that ended the search, empty when it ended normally.
    const std::string& Error() const { return error_; }
    bool LimitReached() const { return limitReached_; }

private:
    CDataLayout& layout_;
    FindCriteria criteria_;
    std::time_t now_ = 0;
    std::deque<std::string> queue_;
    std::vector<FindMatch> matches_;
    std::string current_, error_;
    bool limitReached_ = false;
};

}  // namespace vantrel::layout
