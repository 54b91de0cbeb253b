/*
 * Tests EventTrace, a recorder that keeps the latest events in a ring, and the message text of
 * Windows::Error. A trace runs in a fixed order: Enable sets the capacity, Record or a Scope adds
 * events, Seal ends the recording, and then SealedEvents returns the slots and Dump writes them to
 * a log. The recorder is shared by the whole process and stays sealed until ResetForTesting, so
 * the fixture resets it before and after each test. It also gives each test a temporary directory
 * of its own.
 */
#include "common/EventTrace.h"
#include "common/ThreadIds.h"
#include "common/WindowsError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace zik
{
namespace
{

namespace fs = std::filesystem;

constexpr TraceLocation kSite{"src/Audio.cpp", "AudioCallback", 42};
// Null names are allowed; MissingNamesPrintEmpty checks how they print.
constexpr TraceLocation kUnnamedSite{nullptr, nullptr, 7};

class EventTraceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EventTrace::ResetForTesting();
        // mkdtemp needs the six X at the end and overwrites them in place, so the path has to sit
        // in a writable string.
        std::string dir = (fs::temp_directory_path() / "zik-trace-XXXXXX").string();
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        m_Dir = dir;
    }
    void TearDown() override
    {
        EventTrace::ResetForTesting();
        fs::remove_all(m_Dir);
    }

    static void RecordEvents(int count, const TraceLocation &site = kSite)
    {
        for (int i = 0; i < count; ++i)
            EventTrace::Record(site, TraceKind::Event);
    }

    // A log has five header lines and then one line per event, so events start at index 5; with a
    // single event the rate line is left out and they start at 4. If the dump fails, the result is
    // empty.
    std::vector<std::string> DumpLines()
    {
        const fs::path path = m_Dir / "trace.log";
        EXPECT_TRUE(EventTrace::Dump(path));
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Keeps the order of the slots, which differs from the order in time once the ring has
    // wrapped.
    static std::vector<std::uint32_t> Sequences(const std::vector<TraceEvent> &events)
    {
        std::vector<std::uint32_t> result;
        for (const TraceEvent &event : events)
            result.push_back(event.Sequence);
        return result;
    }

    fs::path m_Dir;
};

TEST_F(EventTraceTest, WrappedRingKeepsTheLastEventsAndDumpsThemInOrder)
{
    // Event n goes to slot n modulo 4, so events 4 and 5 overwrite 0 and 1 and the slots read 4,
    // 5, 2, 3.
    EventTrace::Enable(4);
    RecordEvents(6);
    EventTrace::Seal();
    EXPECT_EQ(Sequences(EventTrace::SealedEvents()), (std::vector<std::uint32_t>{4, 5, 2, 3}));

    const std::vector<std::string> lines = DumpLines();
    ASSERT_EQ(lines.size(), 9u);
    // rfind with position 0 looks at the start only, so a result of 0 means that the line begins
    // with this text.
    EXPECT_EQ(lines[0].rfind("Build: Quaviro 1.30.00.05-r13048 ", 0), 0u) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Dump: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})"))) << lines[1];
    EXPECT_EQ(lines[2], "Captured events: 4");
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(Period \[s\]: \d+\.\d{6})"))) << lines[3];
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(Events/second: \d+\.\d{6})"))) << lines[4];
    for (int i = 5; i < 9; ++i)
        EXPECT_TRUE(std::regex_match(
            lines[i],
            std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [0-9a-f]{8}   src/Audio\.cpp\(42\): AudioCallback)")))
            << lines[i];
}

TEST_F(EventTraceTest, DumpOrderFollowsSequenceNumbers)
{
    // Different lines per event so that the dump's order is visible.
    static constexpr TraceLocation sites[] = {{"a.cpp", "f", 0}, {"a.cpp", "f", 1}, {"a.cpp", "f", 2},
                                              {"a.cpp", "f", 3}, {"a.cpp", "f", 4}, {"a.cpp", "f", 5}};
    // Of the six sites the first two are overwritten, so the log has to begin with line number 2
    // although slot 0 holds 4.
    EventTrace::Enable(4);
    for (const TraceLocation &site : sites)
        EventTrace::Record(site, TraceKind::Enter);
    EventTrace::Seal();
    const std::vector<std::string> lines = DumpLines();
    ASSERT_EQ(lines.size(), 9u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(lines[5 + i].find("> a.cpp(" + std::to_string(2 + i) + "): f"), std::string::npos) << lines[5 + i];
}

TEST_F(EventTraceTest, OrderSurvivesAWrapOfThe32BitNumbers)
{
    EventTrace::Enable(4);
    // Starts two short of 2^32, so the four events get 0xFFFFFFFE, 0xFFFFFFFF, 0 and 1. The first
    // has remainder 2 modulo 4 and lands in slot 2. Sorting by the plain number would put 0 first,
    // but the log must begin with 0xFFFFFFFE.
    EventTrace::SetSequenceForTesting(0xFFFFFFFEull);
    static constexpr TraceLocation sites[] = {
        {"w.cpp", "f", 0}, {"w.cpp", "f", 1}, {"w.cpp", "f", 2}, {"w.cpp", "f", 3}};
    for (const TraceLocation &site : sites)
        EventTrace::Record(site, TraceKind::Event);
    EventTrace::Seal();
    EXPECT_EQ(Sequences(EventTrace::SealedEvents()), (std::vector<std::uint32_t>{0, 1, 0xFFFFFFFE, 0xFFFFFFFF}));
    const std::vector<std::string> lines = DumpLines();
    ASSERT_EQ(lines.size(), 9u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(lines[5 + i].find("w.cpp(" + std::to_string(i) + ")"), std::string::npos) << lines[5 + i];
}

TEST_F(EventTraceTest, SealShrinksToTheEventsRecorded)
{
    // Slots that were not written must not show up as events after sealing.
    EventTrace::Enable(1000000);
    RecordEvents(3);
    EventTrace::Seal();
    EXPECT_EQ(Sequences(EventTrace::SealedEvents()), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(DumpLines()[2], "Captured events: 3");
}

TEST_F(EventTraceTest, DumpBeforeSealWritesNothing)
{
    EventTrace::Enable(4);
    RecordEvents(2);
    EXPECT_FALSE(EventTrace::Dump(m_Dir / "trace.log"));
    EXPECT_TRUE(fs::is_empty(m_Dir));
    // Sealing a recorder that was never enabled does not seal it either.
    EventTrace::ResetForTesting();
    EventTrace::Seal();
    EXPECT_FALSE(EventTrace::IsSealed());
    EXPECT_FALSE(EventTrace::Dump(m_Dir / "trace.log"));
    EXPECT_TRUE(fs::is_empty(m_Dir));
}

TEST_F(EventTraceTest, MissingNamesPrintEmpty)
{
    EventTrace::Enable(4);
    RecordEvents(1, kUnnamedSite);
    EventTrace::Seal();
    const std::vector<std::string> lines = DumpLines();
    ASSERT_EQ(lines.size(), 5u); // one event spans no time, so there is no rate line
    // The period runs from the first event to the last, which are the same one here.
    EXPECT_EQ(lines[3], "Period [s]: 0.000000");
    // Between the thread id and the location stand a space, the kind, which is blank for a plain
    // event, and another space.
    EXPECT_TRUE(std::regex_search(lines[4], std::regex(R"( [0-9a-f]{8}   \(7\): $)"))) << lines[4];
}

TEST_F(EventTraceTest, NamedThreadsAndKinds)
{
    // Threads with a name print it in place of the id, padded with dashes to the same eight
    // columns: "-----GUI".
    SetCurrentThreadAs(NamedThread::GUI);
    EventTrace::Enable(16);
    {
        static constexpr TraceLocation site{"gui.cpp", "OnIdle", 3};
        // Records the entry now and the exit when the block ends, with the plain event between
        // them.
        const EventTrace::Scope scope(site);
        EventTrace::Record(site, TraceKind::Event);
    }
    // Each thread is joined before the next starts, which fixes the order of the lines.
    std::thread(
        []
        {
            SetCurrentThreadAs(NamedThread::WatchDir);
            ZIK_TRACE_EVENT();
        })
        .join();
    std::thread([] { ZIK_TRACE_SCOPE(); }).join();
    EventTrace::Seal();
    const std::vector<std::string> lines = DumpLines();
    // Five header lines, then three events from GUI, one from WatchDir and two from the unnamed
    // thread.
    ASSERT_EQ(lines.size(), 5u + 6u);
    EXPECT_NE(lines[5].find(" -----GUI > gui.cpp(3): OnIdle"), std::string::npos) << lines[5];
    EXPECT_NE(lines[6].find(" -----GUI   gui.cpp(3): OnIdle"), std::string::npos) << lines[6];
    EXPECT_NE(lines[7].find(" -----GUI < gui.cpp(3): OnIdle"), std::string::npos) << lines[7];
    EXPECT_NE(lines[8].find(" WatchDir   "), std::string::npos) << lines[8];
    EXPECT_NE(lines[8].find("test_eventtrace.cpp("), std::string::npos) << lines[8];
    // The macro takes the name of the enclosing function, which for a lambda is operator().
    EXPECT_NE(lines[8].find("): operator()"), std::string::npos) << lines[8];
    // An unnamed thread shows its id.
    EXPECT_TRUE(std::regex_search(lines[9], std::regex(R"( [0-9a-f]{8} > )"))) << lines[9];
    EXPECT_TRUE(std::regex_search(lines[10], std::regex(R"( [0-9a-f]{8} < )"))) << lines[10];
    // The test runs on the main thread; left named, it would print "-----GUI" where other tests
    // expect eight hex digits.
    SetNamedThreadId(NamedThread::GUI, 0);
    SetNamedThreadId(NamedThread::WatchDir, 0);
}

TEST_F(EventTraceTest, NothingIsRecordedWhileOff)
{
    RecordEvents(3); // never enabled
    // A capacity of zero leaves the recorder off.
    EventTrace::Enable(0);
    EXPECT_FALSE(EventTrace::IsEnabled());
    RecordEvents(3);
    EventTrace::Enable(8);
    EXPECT_TRUE(EventTrace::IsEnabled());
    RecordEvents(2);
    EventTrace::Seal();
    EXPECT_FALSE(EventTrace::IsEnabled());
    RecordEvents(5);       // after sealing
    EventTrace::Enable(8); // a sealed recorder stays sealed
    EXPECT_FALSE(EventTrace::IsEnabled());
    // Only the two events between Enable(8) and Seal remain, and the ignored calls used up no
    // numbers.
    EXPECT_EQ(Sequences(EventTrace::SealedEvents()), (std::vector<std::uint32_t>{0, 1}));
}

TEST_F(EventTraceTest, EnableStartsAfresh)
{
    EventTrace::Enable(8);
    RecordEvents(5);
    // A second Enable drops the five events and starts counting at 0 again.
    EventTrace::Enable(8);
    RecordEvents(2);
    EventTrace::Seal();
    EXPECT_EQ(Sequences(EventTrace::SealedEvents()), (std::vector<std::uint32_t>{0, 1}));
}

TEST_F(EventTraceTest, ConcurrentWritersGetDistinctNumbers)
{
    constexpr int threads = 4, perThread = 2000;
    // Room for all events, so nothing is overwritten and slot and number must agree.
    EventTrace::Enable(threads * perThread);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([] { RecordEvents(perThread); });
    for (auto &worker : workers)
        worker.join();
    EventTrace::Seal();
    const std::vector<TraceEvent> events = EventTrace::SealedEvents();
    ASSERT_EQ(events.size(), std::size_t(threads * perThread));
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        // A number given out twice would leave a slot empty or overwritten, and the match would
        // break.
        EXPECT_EQ(events[i].Sequence, i); // slot n holds event n
        EXPECT_STREQ(events[i].Function, "AudioCallback");
    }
}

TEST_F(EventTraceTest, RecordingAllocatesNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps no malloc statistics";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator keeps no malloc statistics";
#endif
#endif
    // Far smaller than the 10000 events below, so the measurement includes overwriting old slots.
    EventTrace::Enable(1024);
    RecordEvents(1); // the first record of a thread looks up its id
    const struct mallinfo2 before = ::mallinfo2();
    RecordEvents(10000);
    {
        ZIK_TRACE_SCOPE();
    }
    const struct mallinfo2 after = ::mallinfo2();
    // uordblks counts bytes in use on the heap, hblkhd those in blocks mapped separately, where
    // large allocations go; both have to stay put.
    EXPECT_EQ(after.uordblks, before.uordblks);
    EXPECT_EQ(after.hblkhd, before.hblkhd);
}

TEST_F(EventTraceTest, FailedDumpKeepsTheOldLog)
{
    EventTrace::Enable(4);
    RecordEvents(1);
    EventTrace::Seal();
    // The parent directory does not exist, and Dump reports this without creating it.
    EXPECT_FALSE(EventTrace::Dump(m_Dir / "missing" / "trace.log"));
    // A dump replaces an existing log as a whole and leaves no temporary file behind.
    {
        // The unnamed stream is destroyed at the end of the statement, so the old log is complete
        // and closed before the dump.
        std::ofstream(m_Dir / "trace.log") << "old\n";
    }
    EXPECT_TRUE(EventTrace::Dump(m_Dir / "trace.log"));
    int files = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(m_Dir))
        ++files;
    // Counts every entry, so a leftover temporary file or a created "missing" directory would
    // raise it.
    EXPECT_EQ(files, 1);
    std::ifstream in(m_Dir / "trace.log");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.rfind("Build: ", 0), 0u);
}

TEST(WindowsError, TextHasCodeAndSystemMessage)
{
    const Windows::Error error(EACCES);
    EXPECT_EQ(error.Code(), std::uint32_t(EACCES));
    // EACCES is 13 on Linux, printed as eight hex digits.
    EXPECT_EQ(std::string(error.what()), std::string("Windows Error: 0x0000000d: ") + std::strerror(EACCES));
    // Equal lengths mean that nothing, such as a line break, is added to the system's text.
    EXPECT_EQ(Windows::ErrorText(EACCES).size(), std::strlen(std::strerror(EACCES)));
}

TEST(WindowsError, RaisedAfterAFailedCall)
{
    try
    {
        // The error code has to be fetched straight after the failed call, as a later call may
        // overwrite it. A missing path gives ENOENT, which is 2.
        if (::access("/nonexistent/zik", F_OK) != 0)
            throw Windows::Error(Windows::LastError());
        FAIL() << "access succeeded";
    }
    catch (const std::runtime_error &e)
    {
        EXPECT_EQ(std::string(e.what()).rfind("Windows Error: 0x00000002: ", 0), 0u) << e.what();
    }
}

} // namespace
} // namespace zik
