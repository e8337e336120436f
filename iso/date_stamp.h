// CDateStamp: the date type of volume nodes and volume dates (days since 1 January 1978,
// negative before it, minutes since midnight, 1/50-second ticks, and the zone offset in force
// at that instant when the date was made from one), its calendar conversion, and the two date
// forms written into ISO 9660 structures (7-byte binary and 17-byte text).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace vantrel::iso {

struct CalendarTime {
    int year = 1978;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int hundredths = 0;
};

struct CDateStamp {
    int32_t days = 0;
    uint32_t minutes = 0;
    uint32_t ticks = 0;
    // Local time minus Greenwich time at this date, in 15-minute units; none for a date given
    // as calendar fields alone, which is written with the volume's offset.
    std::optional<int8_t> zone;

    bool IsSet() const { return days != 0 || minutes != 0 || ticks != 0; }
    bool operator==(const CDateStamp&) const = default;

    CalendarTime ToCalendar() const;
    static CDateStamp FromCalendar(const CalendarTime& calendar);
    // A calendar time in seconds since 1970, taken as local time with the offset in force at
    // that instant (summer dates carry the summer offset), so readers get the instant back.
    static CDateStamp FromUnixLocal(std::time_t seconds);
};

// Local time minus Greenwich time at `instant` in 15-minute units, daylight saving included,
// held to the -48..52 an ISO 9660 date's offset byte can carry.
int8_t LocalGreenwichOffset(std::time_t instant);

// 7-byte form: years since 1900, month, day, hour, minute, second, offset. Unset: 7 zeros.
// `offset` is used for a date without its own zone. Years outside the 1900 to 2155 the year
// byte holds are written as the nearest date it does hold.
void WriteDate7(uint8_t* out, const CDateStamp& date, int8_t offset);
// 17-byte form: 16 digits then the offset byte. Unset: sixteen '0' and a zero byte.
void WriteDate17(uint8_t* out, const CDateStamp& date, int8_t offset);

}  // namespace vantrel::iso
