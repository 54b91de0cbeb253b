/*
 * Turns the system clock into file times, file times into fixed-width text, and calendar dates
 * into day and second counts. Both formatters share FormatFileTimeWith and differ only in the C
 * library conversion they hand it. The date functions rest on DayNumber64, whose results matter as
 * differences: UnixFromUTC subtracts the number of 1970-01-01 to get days since the Unix epoch.
 */
#include "common/TimeUtils.h"

#include <chrono>

namespace zik
{

namespace
{

constexpr std::int64_t FileTimeUnitsPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t FileTimeToUnixEpochSeconds = 11'644'473'600;

std::int64_t DayNumber64(std::int64_t year, std::int64_t month, std::int64_t day)
{
    // Counts months from March (March 0, January 10, February 11), which puts the leap day at the
    // end of the counted year.
    const std::int64_t m = (month + 9) % 12;
    // m / 10 is 1 for January and February alone, so they belong to the year before.
    const std::int64_t y = year - m / 10;
    // (306 * m + 5) / 10 is the number of days before month m: 0 for March, 31 for April, 61 for
    // May. 1970-01-01 has m = 10 and y = 1969 and gets number 719468.
    return 365 * y + y / 4 - y / 100 + y / 400 + (306 * m + 5) / 10 + day - 1;
}

void AppendZeroPadded(ustring &text, unsigned value, int width)
{
    char16_t digits[12];
    int count = 0;
    do
    {
        // Digits come out lowest first and are pushed in reverse below; 7 at width 3 gives 007,
        // and a number longer than the width is kept whole.
        digits[count++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0 && count < 12);
    for (int i = count; i < width; ++i)
        text.push_back(u'0');
    while (count > 0)
        text.push_back(digits[--count]);
}

ustring FormatCalendar(const std::tm &fields, unsigned milliseconds)
{
    ustring text;
    text.reserve(23);
    AppendZeroPadded(text, static_cast<unsigned>(fields.tm_year + 1900), 4);
    text.push_back(u'-');
    AppendZeroPadded(text, static_cast<unsigned>(fields.tm_mon + 1), 2);
    text.push_back(u'-');
    AppendZeroPadded(text, static_cast<unsigned>(fields.tm_mday), 2);
    text.push_back(u' ');
    AppendZeroPadded(text, static_cast<unsigned>(fields.tm_hour), 2);
    text.push_back(u':');
    AppendZeroPadded(text, static_cast<unsigned>(fields.tm_min), 2);
    text.push_back(u':');
    AppendZeroPadded(text, static_cast<unsigned>(fields.tm_sec), 2);
    text.push_back(u'.');
    AppendZeroPadded(text, milliseconds, 3);
    return text;
}

// The *_r forms keep the calendar fields on the caller's stack, so logging threads never share
// the static buffer of gmtime/localtime.
ustring FormatFileTimeWith(FileTime fileTime, std::tm *(*convert)(const std::time_t *, std::tm *))
{
    const auto seconds1601 = static_cast<std::int64_t>(fileTime / FileTimeUnitsPerSecond);
    // 10'000 units make a millisecond. The fraction is taken before the shift to the Unix epoch,
    // while the count is unsigned, so it isn't negative for times before 1970.
    const auto milliseconds = static_cast<unsigned>((fileTime / 10'000) % 1000);
    const std::time_t unixSeconds = static_cast<std::time_t>(seconds1601 - FileTimeToUnixEpochSeconds);
    std::tm fields{};
    if (!convert(&unixSeconds, &fields))
        return {};
    return FormatCalendar(fields, milliseconds);
}

} // namespace

FileTime FileTimeNow()
{
    using namespace std::chrono;
    // Goes to 100-nanosecond ticks first, so that the epoch offset can be added in the same unit.
    const auto sinceUnix = duration_cast<duration<std::int64_t, std::ratio<1, FileTimeUnitsPerSecond>>>(
        system_clock::now().time_since_epoch());
    return static_cast<FileTime>(sinceUnix.count() + FileTimeToUnixEpochSeconds * FileTimeUnitsPerSecond);
}

ustring FormatFileTime(FileTime fileTime)
{
    return FormatFileTimeWith(fileTime, &gmtime_r);
}

ustring FormatFileTimeLocal(FileTime fileTime)
{
    return FormatFileTimeWith(fileTime, &localtime_r);
}

namespace Date
{

std::int32_t DayNumber(std::int32_t year, std::int32_t month, std::int32_t day)
{
    return static_cast<std::int32_t>(DayNumber64(year, month, day));
}

std::int64_t UnixFromUTC(int seconds, int minutes, int hours, int dayOfMonth, int month, int yearsSince1900)
{
    const std::int64_t days =
        DayNumber64(std::int64_t{yearsSince1900} + 1900, std::int64_t{month} + 1, dayOfMonth) - DayNumber64(1970, 1, 1);
    // Plain sums, so 90 minutes count as an hour and a half; midnight of 2 January 1970 gives
    // 86400.
    return days * 86400 + std::int64_t{hours} * 3600 + std::int64_t{minutes} * 60 + seconds;
}

std::int64_t UnixFromUTC(const std::tm &utc)
{
    return UnixFromUTC(utc.tm_sec, utc.tm_min, utc.tm_hour, utc.tm_mday, utc.tm_mon, utc.tm_year);
}

} // namespace Date

} // namespace zik
