/*
 * Checks the typed handles over a SettingsContainer, with a backend in memory in place of a file.
 * A Setting declares its default to the container and works on the value held there; a
 * CachedSetting keeps a copy that a listener updates, which other threads may read. Both depend on
 * the container, so they are declared after it and end before it.
 */
#include "zikdesk/settings/Setting.h"

#include "tests/settings/MemoryBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{

const SettingPath Path(u"Misc", u"X");

TEST(Setting, GetGivesTheStoredValueOrTheDeclaredDefaultNeverTheFallback)
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);
    Setting<std::int32_t> fresh(conf, u"Misc", u"X", 42);
    EXPECT_EQ(fresh.Get(), 42);
    Setting<FontSetting> font(conf, u"Display", u"Comments Font", FontSetting{u"Courier New", 120, 0});
    EXPECT_EQ(font.Get().name, u"Courier New");

    // Stored before the Setting exists, so the container finds 3 and the declared 42 is not used.
    backend.stored[SettingPath(u"Misc", u"Y")] = SettingValue(std::int32_t(3));
    Setting<std::int32_t> stored(conf, u"Misc", u"Y", 42);
    EXPECT_EQ(stored.Get(), 3);
    stored += 4;
    EXPECT_EQ(stored.Get(), 7);
    EXPECT_TRUE(conf.Find(SettingPath(u"Misc", u"Y"))->dirty);

    // Only after a Remove does the fallback show.
    conf.Remove(u"Misc", u"X");
    EXPECT_EQ(fresh.Get(), 0);
    conf.Remove(u"Display", u"Comments Font");
    // The fallback for a font is not all zeros: the name is empty but the second field is 120.
    EXPECT_EQ(font.Get(), (FontSetting{u"", 120, 0}));
}

TEST(CachedSetting, FollowsTheContainerWhileItLives)
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);
    // Held by pointer so that the test can end it while the container lives on.
    auto cached = std::make_unique<CachedSetting<std::uint32_t>>(conf, u"Misc", u"X", 500u);
    EXPECT_EQ(cached->Get(), 500u);
    // Written past the cached object, so only the listener can bring the 7 to it.
    conf.Write<std::uint32_t>(Path, 7u);
    EXPECT_EQ(cached->Get(), 7u);
    *cached |= 0x10u;
    EXPECT_EQ(cached->Get(), 0x17u);
    *cached &= 0x3u;
    // 0x17 & 0x3 is 0x3, read from the container to show that the operators change the setting and
    // not just the copy.
    EXPECT_EQ(conf.Read<std::uint32_t>(Path, 0u), 0x3u);

    cached.reset();
    conf.Write<std::uint32_t>(Path, 9u); // would touch freed memory if the listener were still registered
    EXPECT_EQ(conf.Read<std::uint32_t>(Path, 0u), 9u);
}

TEST(CachedSetting, OtherThreadsReadWhileTheOwnerWrites)
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);
    CachedSetting<zik::ustring> text(conf, u"Misc", u"Text", u"start");
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader(
        [&]
        {
            while (!done)
            {
                const zik::ustring seen = text.Get();
                // The texts differ in length and letter, so a mixture of two matches none of them.
                if (seen != u"start" && seen != zik::ustring(64, u'a') && seen != zik::ustring(3, u'b'))
                    ++torn;
            }
        });
    for (int i = 0; i < 2000; ++i)
        text = (i % 2) ? zik::ustring(64, u'a') : zik::ustring(3, u'b');
    // Must come before the join, or the reader would loop for ever.
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

TEST(SettingHelpers, ClampsAndCounts)
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);
    Setting<std::int32_t> length(conf, u"Misc", u"MRUListLength", 100);
    ClampSettingAtMost(length, 32);
    EXPECT_EQ(length.Get(), 32);
    // A negative value is also set to the limit, not to 0: -1 becomes 32.
    length = -1;
    ClampSettingAtMost(length, 32);
    EXPECT_EQ(length.Get(), 32);
    length = 10;
    ClampSettingAtMost(length, 32);
    EXPECT_EQ(length.Get(), 10);

    CachedSetting<std::int32_t> percent(conf, u"Misc", u"Percent", -4);
    ClampSettingToRange(percent, 100);
    EXPECT_EQ(percent.Get(), 0);
    percent = 101;
    ClampSettingToRange(percent, 100);
    EXPECT_EQ(percent.Get(), 100);
    // Repeated entries each count: 100 occurs twice.
    EXPECT_EQ(CountSettingValueIn(percent, std::vector<int>{100, 3, 100}), 2u);

    EXPECT_TRUE(IsProductName("Quaviro"));
    EXPECT_FALSE(IsProductName("quaviro"));
    EXPECT_EQ(FormatHexIndex(0xA, 1), u"A");
    EXPECT_EQ(FormatHexIndex(0x80, 2), u"80");
    // The second argument is the width, filled with leading zeros.
    EXPECT_EQ(FormatHexIndex(0x5, 2), u"05");
}

} // namespace
