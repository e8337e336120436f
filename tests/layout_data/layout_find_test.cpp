// Finding entries of a data layout: the date ranges (a month back from a day the earlier month
// lacks), the test of one entry by name, type, size and date, folder paths, and the search's
// ends (a missing "Look in" folder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "layout/layout_find.h"

namespace vantrel::layout {
namespace {

// Local time is UTC for these tests, so that dates are plain numbers of seconds.
class UtcZone : public ::testing::Test {
protected:
    // TZ is set and then tzset is called, so every local-time conversion in the process reads UTC.
    // The expected values built by Utc below can then be compared directly with the midnights the
    // find code returns.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

// timegm reads the fields as UTC and ignores TZ. tm_year counts from 1900 and tm_mon from 0, hence
// the offsets. For example, Utc(2021, 3, 31, 12, 30) is 12:30 on 31 March 2021.
std::time_t Utc(int year, int month, int day, int hour = 0, int minute = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return ::timegm(&t);
}

// The cases pin the rule for stepping back. The day of the month is kept unless the target month
// is shorter, and then it becomes that month's last day. So 31 March minus 13 months reaches
// February 2020 and gives the 29th. A count of 0 returns the day unchanged.
TEST(FindDates, MonthsBackKeepsTheDayInsideTheEarlierMonth) {
    const struct {
        CivilDate today;
        int months;
        CivilDate back;
    } cases[] = {
        {{2021, 3, 31}, 1, {2021, 2, 28}},   // February has no 31st
        {{2024, 3, 31}, 1, {2024, 2, 29}},   // nor a leap February
        {{2021, 5, 31}, 1, {2021, 4, 30}},
        {{2021, 3, 30}, 1, {2021, 2, 28}},
        {{2021, 3, 31}, 13, {2020, 2, 29}},  // across January, into a leap year
        {{2021, 1, 15}, 1, {2020, 12, 15}},
        {{2021, 12, 31}, 2, {2021, 10, 31}},
        {{2021, 7, 31}, 0, {2021, 7, 31}},
        {{2021, 3, 15}, 1, {2021, 2, 15}},
    };
    // The rows carry no label, so the streamed date and count identify a failing case.
    for (const auto& c : cases)
        EXPECT_EQ(MonthsBack(c.today, c.months), c.back)
            << c.today.year << "-" << c.today.month << "-" << c.today.day << " minus " << c.months;
}

// The reference time is 12:30, and every start drops the time of day. One month back from 31 March
// is 28 February at 00:00. Thirty-one days back from 31 March also lands on 28 February, because
// February 2021 has 28 days.
TEST_F(UtcZone, MonthAndDayRangesStartAtMidnight) {
    const std::time_t now = Utc(2021, 3, 31, 12, 30);
    EXPECT_EQ(MonthsBackStart(now, 1), Utc(2021, 2, 28));
    // Going back from 10 January crosses into December of the previous year. The hour 8 does not
    // carry into the result.
    EXPECT_EQ(MonthsBackStart(Utc(2021, 1, 10, 8), 1), Utc(2020, 12, 10));
    EXPECT_EQ(DaysBackStart(now, 1), Utc(2021, 3, 30));
    EXPECT_EQ(DaysBackStart(now, 31), Utc(2021, 2, 28));
}

// Only the name, size and date are set. The date defaults to 0 for cases that do not test dates.
CFileTrack Entry(const std::string& name, uint32_t size, std::time_t date = 0) {
    CFileTrack e;
    e.diskName = name;
    e.size = size;
    e.date = date;
    return e;
}

// Noon on 31 March 2021 is the moment every relative date case is measured from.
TEST_F(UtcZone, EachConditionOfOneEntry) {
    const std::time_t now = Utc(2021, 3, 31, 12);
    // Each builder sets exactly one condition and leaves the rest at their defaults. The cases
    // therefore pass only if default fields add no condition.
    const auto named = [](const char* text) {
        FindCriteria c;
        c.named = text;
        return c;
    };
    const auto typed = [](const char* text) {
        FindCriteria c;
        c.type = text;
        return c;
    };
    const auto sized = [](FindSize how, uint64_t kb) {
        FindCriteria c;
        c.size = how;
        c.kilobytes = kb;
        return c;
    };
    const auto dated = [](FindDate how, int count, std::time_t from = 0, std::time_t to = 0) {
        FindCriteria c;
        c.date = how;
        c.count = count;
        c.from = from;
        c.to = to;
        return c;
    };
    // The rows fix these rules. The name is a case-sensitive substring. The type is the last
    // extension, compared without regard to case. "About n KB" accepts sizes from n×1024 up to
    // (n+1)×1024−1, so 1 KB gives 1024 to 2047. "At least" and "at most" include n×1024 itself.
    // "Between" includes both ends to the second. "Previous months" and "previous days" start at a
    // midnight and exclude any date after now.
    const struct {
        const char* what;
        FindCriteria criteria;
        CFileTrack entry;
        bool matches;
    } cases[] = {
        {"name inside", named("ort"), Entry("Report.doc", 1), true},
        {"name of another case", named("ort"), Entry("ORT.TXT", 1), false},
        {"type ignores case", typed(".TXT"), Entry("readme.txt", 1), true},
        {"type is the last extension", typed(".txt"), Entry("notes.txt.bak", 1), false},
        {"no extension never matches", typed(".txt"), Entry("README", 1), false},
        {"about 1 KB: 1024", sized(FindSize::kApproximately, 1), Entry("a", 1024), true},
        {"about 1 KB: 2047", sized(FindSize::kApproximately, 1), Entry("a", 2047), true},
        {"about 1 KB: 2048", sized(FindSize::kApproximately, 1), Entry("a", 2048), false},
        {"about 1 KB: 1023", sized(FindSize::kApproximately, 1), Entry("a", 1023), false},
        {"at least 2 KB: 2048", sized(FindSize::kAtLeast, 2), Entry("a", 2048), true},
        {"at least 2 KB: 2047", sized(FindSize::kAtLeast, 2), Entry("a", 2047), false},
        {"at most 2 KB: 2048", sized(FindSize::kAtMost, 2), Entry("a", 2048), true},
        {"at most 2 KB: 2049", sized(FindSize::kAtMost, 2), Entry("a", 2049), false},
        {"between, first day included", dated(FindDate::kBetween, 0, Utc(2021, 1, 1), Utc(2021, 2, 1)),
         Entry("a", 1, Utc(2021, 1, 1)), true},
        {"between, last moment included", dated(FindDate::kBetween, 0, Utc(2021, 1, 1), Utc(2021, 2, 1)),
         Entry("a", 1, Utc(2021, 2, 1)), true},
        {"between, after", dated(FindDate::kBetween, 0, Utc(2021, 1, 1), Utc(2021, 2, 1)),
         Entry("a", 1, Utc(2021, 2, 1) + 1), false},
        // On 31 March, "the previous month" starts on 28 February, not on 3 March.
        {"a month back from the 31st: 1 March", dated(FindDate::kPreviousMonths, 1), Entry("a", 1, Utc(2021, 3, 1, 9)),
         true},
        {"a month back from the 31st: 28 February", dated(FindDate::kPreviousMonths, 1),
         Entry("a", 1, Utc(2021, 2, 28)), true},
        {"a month back from the 31st: 27 February", dated(FindDate::kPreviousMonths, 1),
         Entry("a", 1, Utc(2021, 2, 27, 23, 59)), false},
        {"months back: the future", dated(FindDate::kPreviousMonths, 1), Entry("a", 1, now + 60), false},
        {"two days back: midnight", dated(FindDate::kPreviousDays, 2), Entry("a", 1, Utc(2021, 3, 29)), true},
        {"two days back: before", dated(FindDate::kPreviousDays, 2), Entry("a", 1, Utc(2021, 3, 29) - 1), false},
    };
    // `what` labels a failing row, because the criteria and entry print poorly.
    for (const auto& c : cases) EXPECT_EQ(MatchesEntry(c.criteria, c.entry, now), c.matches) << c.what;
}

// Root: Docs (folder: Report.doc, Old (folder: report.txt)), notes.txt.
class FindLayout : public ::testing::Test {
protected:
    // AddEntry returns the added entry. Docs and Old are kept so the path cases can compare
    // pointers. Docs is added before notes.txt, and the search test relies on that order.
    void SetUp() override {
        docs = Add(layout.Root(), "Docs", true);
        Add(*docs, "Report.doc", false);
        old = Add(*docs, "Old", true);
        Add(*old, "report.txt", false);
        Add(layout.Root(), "notes.txt", false);
    }
    // Folders get both folder attributes and size 0, and files get 100 bytes. The empty string and
    // `questions` are passed on to AddEntry unchanged.
    CFileTrack* Add(CFileTrack& parent, const std::string& name, bool folder) {
        auto e = std::make_unique<CFileTrack>();
        e->diskName = name;
        e->attributes = folder ? fattr::kFolder | fattr::kVirtualFolder : 0;
        e->size = folder ? 0 : 100;
        return layout.AddEntry(parent, std::move(e), "", questions);
    }
    // Start is called first, and then Step is called until it returns false. Each match becomes
    // its folder text followed by the entry's display name, for example "\Docs\" + "Report.doc"
    // gives "\Docs\Report.doc". The error is copied out only when the caller asks for it.
    std::vector<std::string> Search(const FindCriteria& c, std::string* error = nullptr) {
        CLayoutSearch search(layout);
        search.Start(c, 0);
        while (search.Step()) {
        }
        if (error) *error = search.Error();
        std::vector<std::string> found;
        for (const FindMatch& m : search.Matches()) found.push_back(m.folder + layout.Find(m.id)->DisplayName());
        return found;
    }
    CDataLayout layout;
    CQuietQuestions questions;
    CFileTrack* docs = nullptr;
    CFileTrack* old = nullptr;
};

// The rows show how paths resolve. A leading backslash resolves from the root whatever `from` is,
// and letter case is ignored. A bare name resolves from `from`. A trailing backslash is accepted.
// A path that ends at a file, or names something missing, yields nullptr.
TEST_F(FindLayout, FolderPathsIgnoreCaseAndNeverLeadToFiles) {
    const struct {
        const char* path;
        CFileTrack* from;
        CFileTrack* expected;
    } cases[] = {
        {"\\", docs, &layout.Root()},
        {"\\docs\\OLD", &layout.Root(), old},
        {"Old", docs, old},
        {"\\Docs\\", old, docs},
        {"\\notes.txt", docs, nullptr},
        {"\\Docs\\Missing", docs, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderAtPath(layout, c.path, *c.from), c.expected) << c.path;
}

// When lookIn is left at its default, the search covers the whole tree, including Old.
TEST_F(FindLayout, SearchesTheFolderAndItsSubfoldersInLayoutOrder) {
    FindCriteria c;
    c.named = "ort";
    EXPECT_EQ(Search(c), (std::vector<std::string>{"\\Docs\\Report.doc", "\\Docs\\Old\\report.txt"}));
    c.lookIn = "\\Docs\\";
    // Turning subfolders off keeps only Docs' own entries, so Old's report.txt drops out.
    c.subfolders = false;
    EXPECT_EQ(Search(c), (std::vector<std::string>{"\\Docs\\Report.doc"}));
    // The name is cleared, because otherwise both conditions apply and notes.txt, which lacks
    // "ort", would be left out.
    c.named.clear();
    c.type = ".TXT";
    c.lookIn = "\\";
    c.subfolders = true;
    // notes.txt comes first even though Docs was added earlier. A folder's own matches are listed
    // before those of its subfolders.
    EXPECT_EQ(Search(c), (std::vector<std::string>{"\\notes.txt", "\\Docs\\Old\\report.txt"}));
}

// FolderAtPath gives nullptr for a file, so the search finds nothing. Error quotes the path
// exactly as it was given.
TEST_F(FindLayout, ALookInPathNamingAFileIsReported) {
    FindCriteria c;
    c.lookIn = "\\notes.txt";
    std::string error;
    EXPECT_TRUE(Search(c, &error).empty());
    EXPECT_EQ(error, "Cannot find '\\notes.txt'.  Make sure that the path name is correct.");
}

}  // namespace
}  // namespace vantrel::layout
