#pragma once
// Calendar arithmetic and the time stamps written into logs.

#include <cstdint>
#include <ctime>
#include <string>

#include "common/Types.h"

namespace zik
{

// 100-nanosecond units since 1601-01-01 00:00 UTC, the time base of stored file times.
using FileTime = std::uint64_t;

// The current system time (UTC) as a file time.
FileTime FileTimeNow();

// "yyyy-MM-dd HH:mm:ss.mmm" of the file time's calendar fields, with no time-zone adjustment;
// the pictures are fixed whatever the user's locale.
ustring FormatFileTime(FileTime fileTime);

// The same text for the file time converted to the local time zone.
ustring FormatFileTimeLocal(FileTime fileTime);

namespace Date
{

// Day count of the proleptic Gregorian calendar (counted with March as the first month) for a
// year, month 1-12 and day of month. Differences of two day numbers are days between dates.
std::int32_t DayNumber(std::int32_t year, std::int32_t month, std::int32_t day);

// Seconds since 1970-01-01 00:00 UTC of a broken-down UTC time in the fields of std::tm
// (month 0-11, years since 1900); negative before 1970. Out-of-range fields are carried over
// arithmetically, computed in 64 bits so that no input overflows.
std::int64_t UnixFromUTC(int seconds, int minutes, int hours, int dayOfMonth, int month, int yearsSince1900);
std::int64_t UnixFromUTC(const std::tm &utc);

} // namespace Date

} // namespace zik
