// The library's folder watcher on real inotify over a temporary folder, with a clock the test moves.

#include "zikdesk/tree/WatchDir.h"

#include "common/PathUtils.h"
#include "common/ThreadIds.h"
#include "zikdesk/tree/LibraryBrowser.h"
#include "zikdesk/tree/ModTree.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <sched.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

// Fixture that counts refresh commands in m_Refreshes while a WatchDir follows a real temporary
// folder. A file change reaches the watcher through inotify, the watcher posts its command to
// m_Receiver, and the count rises only once the test lets Qt process events. Tests therefore
// either wait through the event loop for a count, or hold events back to look at a command that is
// still queued.
class WatchDirTest : public ::testing::Test
{
protected:
    // A fatal assertion here keeps the test body from running, so no test works with an empty
    // m_Root.
    void SetUp() override
    {
        m_Dir = zik::ScopedTempDir::Create(u"watch");
        ASSERT_FALSE(m_Dir.Path().empty());
        m_Root = m_Dir.Path().ToStdPath();
    }

    // The callback captures the fixture, so a watcher must not outlive it. Tests keep the result
    // in a local variable, which goes before the fixture's members do.
    std::unique_ptr<WatchDir> Watcher(std::uint32_t intervalMs, WatchDir::Clock clock = {})
    {
        auto watcher = std::make_unique<WatchDir>(
            &m_Receiver,
            [this](std::uint32_t command)
            {
                EXPECT_EQ(command, 32838u);
                m_Refreshes++;
            },
            intervalMs, std::move(clock));
        EXPECT_TRUE(watcher->IsWorking());
        return watcher;
    }
    // The clock reads m_Now in milliseconds whenever it is called. m_Now is atomic because the
    // watcher may ask from its own thread while the test moves the time.
    WatchDir::Clock TestClock()
    {
        return [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(m_Now.load())); };
    }
    // The temporary stream is closed at the end of the statement, so the file is complete on
    // return. Its creation, writing and closing can still reach the watcher as separate changes.
    void Create(const fs::path &path, std::size_t size = 32)
    {
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    }
    // Processes events while waiting and returns as soon as the count is reached; the 30 seconds
    // are only an upper limit. It compares with >= because one file may cause more than one
    // refresh.
    bool WaitForRefreshes(int count)
    {
        return QTest::qWaitFor([&] { return m_Refreshes >= count; }, 30000);
    }

    zik::ScopedTempDir m_Dir;
    fs::path m_Root;
    QObject m_Receiver;
    int m_Refreshes = 0;
    std::atomic<std::int64_t> m_Now{0};
};

TEST_F(WatchDirTest, ChangesWithinTheIntervalRefreshOnceAtOnceAndOnceAtItsEnd)
{
    auto watcher = Watcher(500, TestClock());
    watcher->SetPath(zik::FilePath::FromStdPath(m_Root));
    EXPECT_EQ(watcher->Path(), zik::FilePath::FromStdPath(m_Root));

    // The first change after a quiet interval refreshes at once.
    m_Now = 1000;
    Create(m_Root / "a.wav");
    ASSERT_TRUE(WaitForRefreshes(1));

    // More within the interval wait for its end.
    Create(m_Root / "b.wav");
    // Renaming within the watched folder and making a subfolder are further kinds of change;
    // together with the new file they must lead to one refresh.
    fs::rename(m_Root / "b.wav", m_Root / "c.wav");
    fs::create_directory(m_Root / "sub");
    // The changes arrive asynchronously, so the clock may move only after the watcher has noted
    // one as pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->RefreshPending(); }, 30000));
    // The last refresh was at 1000, so 1300 is 300 ms into the 500 ms interval and nothing is due.
    // At 1500 the interval is over. Storing a new time wakes nobody, hence the Poke after each
    // step.
    m_Now = 1300;
    watcher->Poke();
    Create(m_Root / "d.wav");
    QCoreApplication::processEvents();
    EXPECT_EQ(m_Refreshes, 1);
    m_Now = 1500;
    watcher->Poke();
    ASSERT_TRUE(WaitForRefreshes(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watcher->RefreshPending(); }, 30000));

    // A quiet interval later, a removal refreshes at once again.
    m_Now = 5000;
    // 5000 is 3500 ms after the refresh at 1500, well past the 500 ms interval, so no Poke is
    // needed.
    fs::remove(m_Root / "a.wav");
    ASSERT_TRUE(WaitForRefreshes(3));
}

TEST_F(WatchDirTest, FollowsTheNewPathAndStopsOnAnEmptyOne)
{
    fs::create_directories(m_Root / "one");
    fs::create_directories(m_Root / "two");
    // With an interval of 0 and no test clock, refreshes are not held back and no Poke is needed.
    auto watcher = Watcher(0);
    watcher->SetPath(zik::FilePath::FromStdPath(m_Root / "one"));
    Create(m_Root / "one" / "x.wav");
    ASSERT_TRUE(WaitForRefreshes(1));
    // Watching runs at idle priority, under its name for diagnostics.
    const std::uint32_t thread = zik::NamedThreadId(zik::NamedThread::WatchDir);
    // The first refresh proves that the watching thread runs, so its id can be read now. The check
    // for 0 matters for the next call, where 0 would mean the calling thread.
    ASSERT_NE(thread, 0u);
    EXPECT_EQ(::sched_getscheduler(static_cast<pid_t>(thread)), SCHED_IDLE);
    watcher->SetPath(zik::FilePath::FromStdPath(m_Root / "two"));
    Create(m_Root / "two" / "y.wav");
    ASSERT_TRUE(WaitForRefreshes(2));
    watcher->SetPath({});
    EXPECT_TRUE(watcher->Path().empty());
}

TEST_F(WatchDirTest, CommandStillQueuedWhenTheWatcherGoesIsDropped)
{
    // Tries about 30000 times with 1 ms between; qWaitFor would deliver the very command this test
    // needs to keep in the queue.
    const auto spinUntil = [](const std::function<bool()> &done)
    {
        // No event may run meanwhile, so this waits without the event loop.
        for (int turn = 0; turn < 30000 && !done(); turn++)
            std::this_thread::sleep_for(1ms);
        return done();
    };
    // The clock starts at 0, so a change at 100 falls within the first 500 ms and is held. At 600
    // the interval has passed and Poke lets the command be posted.
    auto watcher = Watcher(500, TestClock());
    watcher->SetPath(zik::FilePath::FromStdPath(m_Root));
    m_Now = 100;
    Create(m_Root / "x.wav");
    ASSERT_TRUE(spinUntil([&] { return watcher->RefreshPending(); }));
    m_Now = 600;
    watcher->Poke();
    // No longer pending means posted, but not yet run, because no events have been processed
    // since.
    ASSERT_TRUE(spinUntil([&] { return !watcher->RefreshPending(); }));
    // m_Receiver is still alive here, so only the watcher's destruction can keep the queued
    // command from running in the next processEvents.
    watcher.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_Refreshes, 0);
}

TEST_F(WatchDirTest, FileCopiedIntoTheBrowsedFolderAppearsInTheLibrary)
{
    // The source lies outside "lib", so creating it is no change in the watched folder.
    const fs::path source = m_Root / "source.wav";
    Create(source, 4096);
    fs::create_directories(m_Root / "lib");
    LibraryBrowserConfig config;
    // An empty drive list keeps the listing independent of the machine the test runs on.
    config.drives = [] { return std::vector<zik::FilePath>{}; };
    LibraryBrowser browser(config);
    browser.SetFolder(zik::FilePath::FromStdPath(m_Root / "lib"));
    bool listed = false;
    WatchDir watcher(
        &m_Receiver,
        [&](std::uint32_t)
        {
            // What the tree does on the command: the module tree's listing, then the library tree's.
            browser.List(LibraryView::ModuleTree);
            const LibraryListing library = browser.List(LibraryView::LibraryTree);
            // Recomputed on every command, so an early listing made before the copy shows up does
            // no harm; a later one sets it.
            listed = !library.entries.empty() && library.entries[0].text == u"copied.wav";
        },
        50);
    browser.SetWatcher(&watcher);
    // Listing the module tree is what hands the browsed folder to the watcher.
    browser.List(LibraryView::ModuleTree);
    EXPECT_EQ(watcher.Path(), browser.Folder());

    fs::copy_file(source, m_Root / "lib" / "copied.wav");
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed; }, 30000));

    // Navigation stops the watcher until the module tree lists again.
    ASSERT_TRUE(browser.Back().ok);
    EXPECT_TRUE(watcher.Path().empty());
    browser.List(LibraryView::ModuleTree);
    EXPECT_EQ(watcher.Path(), browser.Folder());
}

TEST_F(WatchDirTest, AFolderDeletedAndMadeAgainIsFollowedAgain)
{
    fs::create_directories(m_Root / "lib");
    LibraryBrowserConfig config;
    config.drives = [] { return std::vector<zik::FilePath>{}; };
    LibraryBrowser browser(config);
    browser.SetFolder(zik::FilePath::FromStdPath(m_Root / "lib"));
    int listings = 0;
    bool listed = false;
    WatchDir watcher(
        &m_Receiver,
        [&](std::uint32_t)
        {
            listings++;
            browser.List(LibraryView::ModuleTree);
            const LibraryListing library = browser.List(LibraryView::LibraryTree);
            listed = !library.entries.empty() && library.entries[0].text == u"back.wav";
        },
        50);
    browser.SetWatcher(&watcher);
    browser.List(LibraryView::ModuleTree);

    // fs::remove deletes only an empty folder, which "lib" still is. An inotify watch belongs to
    // the deleted folder and not to its path, so the new "lib" needs a watch of its own.
    fs::remove(m_Root / "lib");
    // Waiting between the steps keeps the removal and the return from merging into one refresh.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listings >= 1; }, 30000)) << "the folder's removal is a change";
    fs::create_directory(m_Root / "lib");
    ASSERT_TRUE(QTest::qWaitFor([&] { return listings >= 2; }, 30000)) << "and so is its return";
    Create(m_Root / "lib" / "back.wav", 4096);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed; }, 30000));
}

TEST_F(WatchDirTest, StopEndsThePostingBeforeTheReceiverGoes)
{
    auto watcher = Watcher(0);
    watcher->SetPath(zik::FilePath::FromStdPath(m_Root));
    Create(m_Root / "a.wav");
    ASSERT_TRUE(WaitForRefreshes(1));
    watcher->Stop();
    // A file's creation may come as more than one change; what was posted before the stop is delivered now.
    QCoreApplication::processEvents();
    // Taken after Stop and after the queue is emptied, so any later increase would come from a
    // post made after the stop.
    const auto beforeStop = m_Refreshes;
    watcher->SetPath(zik::FilePath::FromStdPath(m_Root / "elsewhere"));
    EXPECT_EQ(watcher->Path(), zik::FilePath::FromStdPath(m_Root)) << "a stopped watcher follows nothing";
    Create(m_Root / "b.wav");
    QCoreApplication::processEvents();
    EXPECT_EQ(m_Refreshes, beforeStop);
}

// As the program's tree bar has them: the library tree's listing keeps the watcher, which posts to the module
// tree; the module tree goes first. A change afterwards reaches nothing (AddressSanitizer sees a post to a freed
// tree otherwise).
TEST_F(WatchDirTest, TheModuleTreeGoingFirstStopsTheWatcherThatPostsToIt)
{
    auto library = std::make_unique<CModTree>(nullptr);
    // The module tree is a child of the library tree, and a Qt parent deletes its children. It has
    // to be reset before the library tree, or it would be deleted twice.
    auto module = std::make_unique<CModTree>(library.get());
    // The callback holds a bare pointer to the module tree, so it must not run once that tree is
    // gone.
    auto watcher = std::make_shared<WatchDir>(
        module.get(), [tree = module.get()](std::uint32_t) { tree->RefreshInstrumentLibrary(); }, 0);
    CModTree::Sources sources;
    sources.watcher = watcher;
    sources.libraryListing = [watcher](const zik::FilePath &) { return std::vector<ModTreeCore::LibraryEntry>{}; };
    module->SetSources(sources);
    library->SetSources(sources);
    watcher->SetPath(zik::FilePath::FromStdPath(m_Root));

    // The watcher itself survives this: the test, the sources and the listing callback still share
    // it.
    module.reset();
    Create(m_Root / "touched.wav");
    QCoreApplication::processEvents();
    // A running watcher would take the empty path; that the old one stays shows it has been
    // stopped.
    watcher->SetPath({});
    EXPECT_EQ(watcher->Path(), zik::FilePath::FromStdPath(m_Root)) << "stopped with the module tree";
    watcher.reset();
    library.reset();
}

} // namespace
