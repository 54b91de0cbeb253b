/*
 * Checks the conversions between calendar fields, Unix seconds and file times, and the text made
 * from file times. Unix results are compared with known dates and with the system's gmtime_r. The
 * formatting tests share SampleTime, whose expected text is fixed, and shift it by time zone or by
 * whole days. The time zone test changes the environment of the whole process, so it puts TZ back
 * before it checks its result.
 */
#include "common/TimeUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace
{

// 2020-01-31 13:05:09.042 UTC as a file time.
constexpr zik::FileTime SampleTime = (1580475909ULL + 11644473600ULL) * 10'000'000ULL + 42 * 10'000ULL + 1234;

TEST(Date, UnixFromUTCOfKnownDates)
{
    EXPECT_EQ(zik::Date::UnixFromUTC(0, 0, 0, 1, 0, 70), 0);
    EXPECT_EQ(zik::Date::UnixFromUTC(0, 0, 0, 1, 2, 100), 951868800);
    // One second before the 1970 epoch is a valid -1, not an error code.
    EXPECT_EQ(zik::Date::UnixFromUTC(59, 59, 23, 31, 11, 69), -1);
    EXPECT_EQ(zik::Date::UnixFromUTC(9, 5, 13, 31, 0, 120), 1580475909);
    // 2000 is a leap year, 2100 is not.
    EXPECT_EQ(zik::Date::UnixFromUTC(0, 0, 0, 1, 2, 100) - zik::Date::UnixFromUTC(0, 0, 0, 28, 1, 100), 2 * 86400);
    EXPECT_EQ(zik::Date::UnixFromUTC(0, 0, 0, 1, 2, 200) - zik::Date::UnixFromUTC(0, 0, 0, 28, 1, 200), 86400);
    std::tm fields{};
    fields.tm_mday = 1;
    fields.tm_mon = 2;
    fields.tm_year = 100;
    EXPECT_EQ(zik::Date::UnixFromUTC(fields), 951868800);
}

TEST(Date, UnixFromUTCMatchesTheSystemOverARangeOfDays)
{
    // The step is 37 days plus 3671 seconds, so the time of day shifts along with the date.
    // Negative values cover dates before 1970.
    for (std::int64_t t = -4'000'000'000; t < 8'000'000'000; t += 86400 * 37 + 3671)
    {
        const std::time_t unixTime = static_cast<std::time_t>(t);
        std::tm fields{};
        ASSERT_NE(gmtime_r(&unixTime, &fields), nullptr);
        EXPECT_EQ(zik::Date::UnixFromUTC(fields), t);
    }
}

TEST(Date, HostileFieldsDoNotOverflow)
{
    // Only the absence of undefined behaviour matters here (the sanitizer build checks it).
    (void)zik::Date::UnixFromUTC(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX);
    (void)zik::Date::UnixFromUTC(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN);
    // DayNumber takes the full year and months from 1, while UnixFromUTC takes years since 1900
    // and months from 0.
    EXPECT_EQ(zik::Date::DayNumber(2000, 3, 1) - zik::Date::DayNumber(2000, 2, 28), 2);
}

TEST(FormatFileTime, FixedPicturesWithoutTimeZone)
{
    // The 1234 units of 100 ns past the 42 ms are dropped, so the text ends in .042.
    EXPECT_EQ(zik::FormatFileTime(SampleTime), u"2020-01-31 13:05:09.042");
    EXPECT_EQ(zik::FormatFileTime(0), u"1601-01-01 00:00:00.000");
}

TEST(FormatFileTime, LocalFollowsTheTimeZone)
{
    const char *oldTz = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards oldTz only
    // tells an unset TZ from an empty one.
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC-2", 1); // POSIX sign: two hours east of UTC
    tzset();
    const std::u16string local = zik::FormatFileTimeLocal(SampleTime);
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(local, u"2020-01-31 15:05:09.042");
}

TEST(FormatFileTime, SafeFromManyThreadsAtOnce)
{
    // Each thread formats its own day; a shared conversion buffer would mix their dates.
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so the counters need no lock, and they are read
    // after all joins.
    std::vector<int> failures(8, 0);
    for (int i = 0; i < 8; ++i)
    {
        threads.emplace_back(
            [i, &failures]
            {
                const zik::FileTime mine = SampleTime + static_cast<zik::FileTime>(i) * 86400ULL * 10'000'000ULL;
                // Thread 0 expects 2020-01-31 and threads 1 to 7 expect 2020-02-01 to 2020-02-07.
                // The single digit limits this to nine days of February.
                const std::u16string expected =
                    i == 0 ? std::u16string(u"2020-01-31") : u"2020-02-0" + std::u16string(1, char16_t(u'0' + i));
                for (int n = 0; n < 2000; ++n)
                {
                    if (zik::FormatFileTime(mine) != expected + u" 13:05:09.042")
                        ++failures[i];
                }
            });
    }
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(failures[i], 0) << "thread " << i;
}

TEST(FileTimeNow, IsAfterThe1601Epoch)
{
    const zik::FileTime now = zik::FileTimeNow();
    // Later than 2020-01-31 and the text starts with a plausible century.
    EXPECT_GT(now, SampleTime);
    EXPECT_EQ(zik::FormatFileTime(now).substr(0, 2), u"20");
}

} // namespace
