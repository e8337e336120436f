// Calendar arithmetic of CDateStamp and the ISO 9660 date forms.
#include "iso/date_stamp.h"

#include <cstdio>
#include <cstring>

#include "platform/local_time.h"

namespace vantrel::iso {

namespace {
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Gregorian years: the dates a record can carry (1900 to 2155) meet the century rule twice.
bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }
int YearLength(int year) { return IsLeap(year) ? 366 : 365; }
}  // namespace

// Counts days from 1 January 1978 as day 0 and walks whole years, backwards for negative days,
// then months. Example: days 790 leaves 60 after 1978 and 1979 (365 each); January takes 31 and
// leap February 29, giving 1 March 1980. Minutes are of the day and ticks are fiftieths of a
// second.
CalendarTime CDateStamp::ToCalendar() const {
    CalendarTime c;
    int64_t left = days;
    int year = 1978;
    while (left < 0) left += YearLength(--year);
    while (left >= YearLength(year)) left -= YearLength(year++);
    int month = 0;
    // Stopping at month 11 puts any remainder into December.
    while (month < 11) {
        int64_t length = kMonthDays[month];
        if (month == 1 && IsLeap(year)) ++length;
        if (left < length) break;
        left -= length;
        ++month;
    }
    c.year = year;
    c.month = month + 1;
    c.day = static_cast<int>(left) + 1;
    c.hour = static_cast<int>(minutes / 60);
    c.minute = static_cast<int>(minutes % 60);
    c.second = static_cast<int>(ticks / 50);
    c.hundredths = static_cast<int>((ticks % 50) * 2);
    return c;
}

// Inverse of ToCalendar. The month loop stops at 12 so a bad month cannot index past kMonthDays,
// and a day of 0 or less counts as the first. An odd hundredths value loses one hundredth to the
// tick's two-hundredth step.
CDateStamp CDateStamp::FromCalendar(const CalendarTime& c) {
    int32_t total = 0;
    for (int year = 1978; year < c.year; ++year) total += YearLength(year);
    for (int year = c.year; year < 1978; ++year) total -= YearLength(year);
    for (int month = 1; month < c.month && month <= 12; ++month) {
        total += kMonthDays[month - 1];
        if (month == 2 && IsLeap(c.year)) ++total;
    }
    if (c.day > 0) total += c.day - 1;
    CDateStamp d;
    d.days = total;
    d.minutes = static_cast<uint32_t>(c.hour * 60 + c.minute);
    d.ticks = static_cast<uint32_t>(c.second * 50 + c.hundredths / 2);
    return d;
}

CDateStamp CDateStamp::FromUnixLocal(std::time_t seconds) {
    std::tm tm{};
    // If the local conversion fails, a default stamp is returned.
    if (localtime_r(&seconds, &tm) == nullptr) return {};
    CalendarTime c;
    c.year = tm.tm_year + 1900;
    c.month = tm.tm_mon + 1;
    c.day = tm.tm_mday;
    c.hour = tm.tm_hour;
    c.minute = tm.tm_min;
    // A leap second of 60 is held at 59 so the ticks stay within the minute.
    c.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    CDateStamp d = FromCalendar(c);
    // Midnight, 1 January 1978 would read as "no date"; one tick keeps it a date.
    if (!d.IsSet()) d.ticks = 1;
    d.zone = LocalGreenwichOffset(seconds);
    return d;
}

// Clamps to -48..52 quarter hours, the range of the ISO 9660 offset byte.
int8_t LocalGreenwichOffset(std::time_t instant) {
    const int32_t quarter_hours = platform::LocalOffsetQuarterHours(instant);
    if (quarter_hours < -48) return -48;
    if (quarter_hours > 52) return 52;
    return static_cast<int8_t>(quarter_hours);
}

void WriteDate7(uint8_t* out, const CDateStamp& date, int8_t offset) {
    if (!date.IsSet()) {
        std::memset(out, 0, 7);
        return;
    }
    CalendarTime c = date.ToCalendar();
    // The year byte holds year minus 1900, so dates outside 1900 to 2155 are pinned to the nearest
    // end.
    if (c.year < 1900) c = {1900, 1, 1, 0, 0, 0, 0};
    if (c.year > 2155) c = {2155, 12, 31, 23, 59, 59, 0};
    out[0] = static_cast<uint8_t>(c.year - 1900);
    out[1] = static_cast<uint8_t>(c.month);
    out[2] = static_cast<uint8_t>(c.day);
    out[3] = static_cast<uint8_t>(c.hour);
    out[4] = static_cast<uint8_t>(c.minute);
    out[5] = static_cast<uint8_t>(c.second);
    out[6] = static_cast<uint8_t>(date.zone.value_or(offset));
}

// Of the seventeen bytes, sixteen are digits and the last is the offset. An unset date is sixteen
// '0' digits with a zero offset.
void WriteDate17(uint8_t* out, const CDateStamp& date, int8_t offset) {
    if (!date.IsSet()) {
        std::memset(out, '0', 16);
        out[16] = 0;
        return;
    }
    const CalendarTime c = date.ToCalendar();
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%02d", c.year % 10000, c.month,
                  c.day, c.hour, c.minute, c.second, c.hundredths);
    // Only the sixteen digits are copied, so snprintf's terminator stays behind.
    std::memcpy(out, text, 16);
    out[16] = static_cast<uint8_t>(date.zone.value_or(offset));
}

}  // namespace vantrel::iso
