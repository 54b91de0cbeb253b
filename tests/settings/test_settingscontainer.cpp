/*
 * Checks how SettingsContainer stands between its callers and a storage backend, here an in-memory
 * one whose counters, stored map and refusal switch the tests read or set. A first Read asks the
 * backend and keeps the result as an entry with its default. A Write changes the entry and tells
 * the listeners, and the value reaches the backend through write-through, Flush or the container's
 * destruction. The backend is declared before the container in each test, so it still exists when
 * the container is destroyed and flushes.
 */
#include "zikdesk/settings/SettingsContainer.h"

#include "tests/settings/MemoryBackend.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{

struct CountingListener : ISettingChanged
{
    void SettingChanged(const SettingPath &) override { ++calls; }
    int calls = 0;
};

const SettingPath MiscX(u"Misc", u"X");

TEST(SettingsContainer, FirstReadRegistersTheDefault)
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);
    EXPECT_EQ(conf.Read(MiscX, SettingValue(std::int32_t(5))).AsInteger(), 5);
    // The entry made by the first read answers, so the new default of 7 has no effect and the
    // backend's read count stays at 1.
    EXPECT_EQ(conf.Read(MiscX, SettingValue(std::int32_t(7))).AsInteger(), 5);
    EXPECT_EQ(backend.reads, 1);
    ASSERT_NE(conf.Find(MiscX), nullptr);
    EXPECT_EQ(conf.Find(MiscX)->defaultValue.AsInteger(), 5);
    EXPECT_FALSE(conf.Find(MiscX)->dirty);

    // Remove forgets the default too: the backend is asked again and the new default registered.
    EXPECT_TRUE(conf.Remove(u"Misc", u"X"));
    EXPECT_EQ(conf.Read(MiscX, SettingValue(std::int32_t(7))).AsInteger(), 7);
    EXPECT_EQ(backend.reads, 2);
    EXPECT_EQ(conf.Find(MiscX)->defaultValue.AsInteger(), 7);

    EXPECT_EQ(conf.Forget(u"Misc", u"X"), 1u);
    // Placed in the backend behind the container's back. It is seen because Forget dropped the
    // entry, whose 7 would otherwise still be the answer.
    backend.stored[MiscX] = SettingValue(std::int32_t(9));
    EXPECT_EQ(conf.Read(MiscX, SettingValue(std::int32_t(7))).AsInteger(), 9);

    // A path never read: nothing to drop, and the file keeps what it holds.
    backend.stored[SettingPath(u"Misc", u"Y")] = SettingValue(std::int32_t(3));
    // Comparing the size shows that Forget does not create an entry for a path it is merely asked
    // about.
    const std::size_t entries = conf.size();
    EXPECT_EQ(conf.Forget(u"Misc", u"Y"), 0u);
    EXPECT_EQ(conf.size(), entries);
    EXPECT_EQ(conf.Read(SettingPath(u"Misc", u"Y"), SettingValue(std::int32_t(0))).AsInteger(), 3);
}

TEST(SettingsContainer, WritesTellListenersAndWaitForTheFlush)
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);
    CountingListener listener;
    conf.AddListener(&listener, MiscX);
    conf.AddListener(&listener, MiscX); // once per path
    conf.Read(MiscX, SettingValue(std::int32_t(5)));

    // Equal to the value the read registered, so the entry stays clean and a flush would have
    // nothing to save.
    conf.Write(MiscX, SettingValue(std::int32_t(5)));
    EXPECT_EQ(listener.calls, 1) << "an unchanged write still tells the listeners";
    EXPECT_FALSE(conf.Find(MiscX)->dirty);
    EXPECT_EQ(backend.writes, 0);
    conf.Write(MiscX, SettingValue(std::int32_t(5)), SettingFlushMode::WriteThrough);
    EXPECT_EQ(backend.writes, 1) << "write-through writes even an unchanged value";

    conf.Write(MiscX, SettingValue(std::int32_t(6)));
    EXPECT_TRUE(conf.Find(MiscX)->dirty);
    EXPECT_EQ(backend.writes, 1);
    EXPECT_TRUE(conf.Flush());
    // One write came from the write-through and one from this flush, as MiscX is the one dirty
    // entry.
    EXPECT_EQ(backend.writes, 2);
    EXPECT_FALSE(conf.Find(MiscX)->dirty);

    // A path never read: a Nil default, dirty unless the value is an untagged Nil.
    const SettingPath fresh(u"Misc", u"Fresh");
    conf.Write(fresh, SettingValue());
    EXPECT_FALSE(conf.Find(fresh)->dirty);
    conf.Write(fresh, SettingValue(u"x"));
    EXPECT_TRUE(conf.Find(fresh)->dirty);
    EXPECT_EQ(conf.Find(fresh)->defaultValue.GetType(), SettingType::Nil);

    conf.RemoveListener(&listener, MiscX);
    conf.Write(MiscX, SettingValue(std::int32_t(7)));
    // The three calls are the writes of 5, 5 with write-through, and 6. The writes to `fresh`
    // concern another path, and the 7 comes after the removal.
    EXPECT_EQ(listener.calls, 3);
}

TEST(SettingsContainer, ValuesThatFailedToSaveStayDirtyUntilTheyAreSaved)
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);
    const SettingPath other(u"Misc", u"Y");
    conf.Write(MiscX, SettingValue(std::int32_t(1)));
    conf.Write(other, SettingValue(std::int32_t(2)));
    backend.refuse = true;
    EXPECT_FALSE(conf.Flush());
    // The message counts the entries left unsaved, here MiscX and `other`.
    EXPECT_EQ(conf.LastFlushError(), "2 settings could not be saved: disk says no");
    EXPECT_TRUE(conf.Find(MiscX)->dirty);
    // The failed write-through still replaces the cached 1 with 3, so the later flush stores 3.
    EXPECT_FALSE(conf.Write(MiscX, SettingValue(std::int32_t(3)), SettingFlushMode::WriteThrough));
    EXPECT_TRUE(conf.Find(MiscX)->dirty);

    backend.refuse = false;
    EXPECT_TRUE(conf.Flush());
    // A flush that succeeds clears the text left by the earlier failure.
    EXPECT_TRUE(conf.LastFlushError().empty());
    EXPECT_EQ(backend.stored[MiscX].AsInteger(), 3);
    EXPECT_EQ(backend.stored[other].AsInteger(), 2);
}

TEST(SettingsContainer, AListenerMayUnregisterAnotherWhileBeingTold)
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);
    struct Remover : ISettingChanged
    {
        SettingsContainer *conf = nullptr;
        ISettingChanged *victim = nullptr;
        // Runs inside the container's round of notifications, so the set of listeners changes
        // while the container is working through it.
        void SettingChanged(const SettingPath &path) override { conf->RemoveListener(victim, path); }
    };
    // Listeners are told in the order of their addresses: the remover, a member placed first, comes first.
    struct
    {
        Remover remover;
        CountingListener victim;
    } pair;
    pair.remover.conf = &conf;
    pair.remover.victim = &pair.victim;
    // The victim is registered first on purpose: notification in order of registration would reach
    // it before the remover could act.
    conf.AddListener(&pair.victim, MiscX);
    conf.AddListener(&pair.remover, MiscX);
    conf.Write(MiscX, SettingValue(std::int32_t(1)));
    EXPECT_EQ(pair.victim.calls, 0);
}

TEST(SettingsContainer, DestructionFlushes)
{
    zik::test::MemoryBackend backend;
    {
        // The inner scope destroys the container while its entry is still unsaved. Nothing here
        // calls Flush, so the stored value can only come from the destructor.
        SettingsContainer conf(&backend);
        conf.Write(MiscX, SettingValue(u"kept"));
    }
    EXPECT_EQ(backend.stored[MiscX].AsString(), u"kept");
}

} // namespace
