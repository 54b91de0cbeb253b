/*
 * Exercises the driver side of the ASIO layer against a test driver: listing drivers from a
 * registry hive, creating them, and calling them through the plain, the fault-guarded and the
 * typed wrapper. A fixture keeps a registry and a setup that scripts which driver calls fault and
 * which result codes they return. Tests stage that setup before creating a driver, or send it to a
 * living one through future(). They then check the exceptions, the object counts and the callback
 * slots that remain.
 */
#include "tests/asio/ASIOTestSupport.h"

#include "asio/ASIODriver.h"
#include "asio/ASIOErrors.h"
#include "asio/ASIOModern.h"
#include "platform/FaultGuard.h"

#include <memory>

using namespace ASIO;
namespace Unicode = ASIO::Windows::v2_3_3::Unicode;
namespace SEH = ASIO::Windows::v2_3_3::Unicode::SEH;
using Modern::v2_3_3::Driver;

// Three of five entries survive: No Class has no CLSID and Bad Class has one that does not parse.
// The lower-case key path and "clsid" of First show that names match without regard to case.
TEST(ASIODriverList, ListsEveryReadableEntryInRegistryOrder)
{
    const auto hive = zik::RegistryHive::FromText("[SOFTWARE\\ASIO\\Second]\n"
                                                  "\"CLSID\"=\"{00000000-0000-0000-0000-000000000002}\"\n"
                                                  "\"Description\"=\"\"\n"
                                                  "[SOFTWARE\\ASIO\\No Class]\n"
                                                  "@=\"Forgotten\"\n"
                                                  "[SOFTWARE\\ASIO\\Bad Class]\n"
                                                  "\"CLSID\"=\"{not a class id}\"\n"
                                                  "[software\\asio\\First]\n"
                                                  "@=\"The \\\"first\\\" one\"\n"
                                                  "\"clsid\"=\"{00000000-0000-0000-0000-000000000001}\"\n"
                                                  "\"Description\"=\"A driver\"\n"
                                                  "[SOFTWARE\\ASIO\\Duplicate]\n"
                                                  "\"CLSID\"=\"{00000000-0000-0000-0000-000000000001}\"\n");
    const auto drivers = Unicode::EnumerateDrivers(hive);
    ASSERT_EQ(drivers.size(), 3u);
    EXPECT_EQ(drivers[0].Key, u"Second");
    // Second has no default value, and that yields an empty name; the key is not used in its
    // place.
    EXPECT_EQ(drivers[0].Name, u"");
    EXPECT_EQ(drivers[0].Description, u"");
    EXPECT_EQ(drivers[1].Key, u"First");
    EXPECT_EQ(drivers[1].Name, u"The \"first\" one");
    EXPECT_EQ(drivers[1].Description, u"A driver");
    // The last byte of the class id text ends up in Data4[7].
    EXPECT_EQ(drivers[1].Clsid.Data4[7], 1);
    EXPECT_EQ(drivers[2].Id, drivers[1].Id); // nothing is merged
    EXPECT_TRUE(Unicode::EnumerateDrivers(zik::RegistryHive::FromText("[SOFTWARE\\Other]\n")).empty());
}

TEST(ASIODriverList, HiveFilesOthersCouldWriteAreNotRead)
{
    TestDriver::TestRegistry registry;
    EXPECT_EQ(Unicode::EnumerateDrivers().size(), 1u);
    // Mode 0666 gives group and others write permission. The whole hive is then passed over and
    // the list is empty, without an exception.
    registry.Write(TestDriver::TestRegistry::DriverEntry("Planted", "{00000000-0000-0000-0000-000000000009}"), 0666);
    EXPECT_TRUE(Unicode::EnumerateDrivers().empty());
}

TEST(ASIODriverList, LibrariesMustBeAbsoluteAndTrusted)
{
    TestDriver::TestRegistry registry;
    // The class entry names its library without a directory. openDriver answers with a null
    // pointer here instead of throwing.
    registry.Write(TestDriver::TestRegistry::DriverEntry("Relative", TestDriver::ClassIdText) +
                   TestDriver::TestRegistry::ClassEntry(TestDriver::ClassIdText, "TestASIODriver.so"));
    EXPECT_EQ(Unicode::openDriver(TestDriver::ClassId()), nullptr);
}

// Stages m_Setup for the next driver to be created. A test that changes m_Setup must call Apply
// before it constructs its driver; one that already has a driver sends the setup through future()
// instead. TearDown stages a default setup so that scripted faults and results do not carry over
// into the next test.
class ASIODriverTest : public ::testing::Test
{
protected:
    void SetUp() override { TestDriver::SetNextSetup(m_Setup); }
    void TearDown() override { TestDriver::SetNextSetup({}); }
    void Apply() { TestDriver::SetNextSetup(m_Setup); }

    TestDriver::TestRegistry m_Registry;
    TestDriver::Setup m_Setup;
};

TEST_F(ASIODriverTest, CreationFailuresAreReportedAndReleaseWhatTheyMade)
{
    zik::GUID unknown = TestDriver::ClassId();
    // Flipping one bit gives a class id that differs from the registered one, so creation already
    // fails at loading, before any init.
    unknown.Data1 ^= 1;
    try
    {
        Unicode::Driver driver(unknown, nullptr);
        FAIL();
    }
    catch (const Unicode::DriverLoadFailed &e)
    {
        EXPECT_STREQ(e.what(), "ASIO Driver load failed.");
    }
    m_Setup.failInit = true;
    Apply();
    for (bool guarded : {false, true})
    {
        // The counters run on across drivers, so only the differences are compared. One created
        // and one released shows that a constructor that throws still gives its object back,
        // although no destructor of the wrapper runs.
        const auto before = TestDriver::GetStats();
        try
        {
            if (guarded)
                SEH::Driver driver(TestDriver::ClassId(), nullptr);
            else
                Unicode::Driver driver(TestDriver::ClassId(), nullptr);
            FAIL();
        }
        catch (const Unicode::DriverInitFailed &e)
        {
            EXPECT_STREQ(e.what(), "ASIO Driver init failed.");
        }
        const auto after = TestDriver::GetStats();
        EXPECT_EQ(after.created - before.created, 1);
        EXPECT_EQ(after.released - before.released, 1);
    }
}

TEST_F(ASIODriverTest, GuardedCallsTurnFaultsIntoDriverCrash)
{
    // The faults are a bit mask indexed by driver call, so this makes getChannels alone fault.
    m_Setup.faults = 1u << TestDriver::GetChannels;
    Apply();
    // A plain pointer: the destructor may throw, which no smart pointer allows.
    auto *driver = new SEH::Driver(TestDriver::ClassId(), nullptr);
    std::int32_t in = 0, out = 0;
    try
    {
        driver->getChannels(&in, &out);
        FAIL();
    }
    catch (const SEH::DriverCrash &crash)
    {
        // 0xC0000005 is the Windows code for an access violation.
        EXPECT_EQ(crash.code, 0xC0000005u);
        EXPECT_EQ(crash.func, "getChannels");
    }
    // The driver goes on working for the calls that do not fault.
    EXPECT_EQ(driver->getDriverVersion(), 2);

    TestDriver::Setup releaseFaults;
    releaseFaults.faults = 1u << TestDriver::Release;
    // The driver already exists, so the new setup is handed to it directly. It starts from a
    // default Setup, with Release as the only faulting call.
    ASSERT_EQ(driver->future(TestDriver::SelectorSetup, &releaseFaults), 0);
    try
    {
        // The destructor releases the driver object, and the fault in that call leaves it as a
        // DriverCrash named after closeDriver. Tests that keep their driver on the stack must not
        // script this fault.
        delete driver;
        FAIL();
    }
    catch (const SEH::DriverCrash &crash)
    {
        EXPECT_EQ(crash.func, "closeDriver");
    }
    // Comes after the delete, whose Release call faulted instead of finishing.
    TestDriver::ReclaimObjects();
}

namespace
{

// Answers each fault with a fixed decision: 1 handles it, 0 passes it on. Translate returns
// without throwing, which leaves the choice of exception to the guarded driver.
struct ReturningTranslator : SEH::ITranslator
{
    int decision;
    explicit ReturningTranslator(int d) : decision(d) {}
    int Filter(SEH::CallState &, std::uint32_t, const zik::FaultInfo &, std::string_view) override { return decision; }
    void Translate(SEH::CallState &, std::uint32_t, std::string_view) override {}
};

} // namespace

// With decision 1 the call must still not return normally, even though Translate threw nothing.
// Decision 0 ends the process, so that driver is created and started inside EXPECT_DEATH, which
// runs it in a child process; the empty pattern accepts any output.
TEST_F(ASIODriverTest, TranslatorsDecideWhatAFaultBecomes)
{
    m_Setup.faults = 1u << TestDriver::Start;
    Apply();
    {
        SEH::Driver driver(TestDriver::ClassId(), nullptr, std::make_unique<ReturningTranslator>(1));
        try
        {
            driver.start();
            FAIL();
        }
        catch (const SEH::DriverCrash &crash)
        {
            // Code 0 marks the fallback crash raised after a silent Translate: the fault's own
            // code is not carried over, only the name of the call.
            EXPECT_EQ(crash.code, 0u);
            EXPECT_EQ(crash.func, "start");
        }
    }
    // A filter that passes the fault on leaves it to whoever handled faults before: here, the end of the process.
    EXPECT_DEATH(
        {
            SEH::Driver driver(TestDriver::ClassId(), nullptr, std::make_unique<ReturningTranslator>(0));
            driver.start();
        },
        "");
}

TEST_F(ASIODriverTest, TypedCallsCheckTheirResults)
{
    std::snprintf(m_Setup.name, sizeof(m_Setup.name), "%s", "0123456789abcdefghijklmnopqrstuvwxyz");
    // The same -995 is handled differently by each call: canSampleRate answers false,
    // getSampleRate answers 0.0, and setSampleRate throws.
    m_Setup.results[TestDriver::CanSampleRate] = -995;
    m_Setup.results[TestDriver::SetSampleRate] = -995;
    m_Setup.results[TestDriver::GetSampleRate] = -995;
    m_Setup.results[TestDriver::ControlPanel] = -1000;
    m_Setup.results[TestDriver::Stop] = 0x3F4847A0;
    Apply();
    Driver driver(std::make_unique<Unicode::Driver>(TestDriver::ClassId(), nullptr));
    // Of the 36 characters scripted, 31 come back, which with the terminator makes 32.
    EXPECT_EQ(driver.getDriverName(), "0123456789abcdefghijklmnopqrstu");
    EXPECT_EQ(driver.getErrorMessage(), "no error");
    EXPECT_FALSE(driver.canSampleRate(44100.0));
    EXPECT_EQ(driver.getSampleRate(), 0.0);
    EXPECT_FALSE(driver.controlPanel());
    try
    {
        driver.setSampleRate(44100.0);
        FAIL();
    }
    catch (const Modern::v2_3_3::Error &e)
    {
        EXPECT_STREQ(e.what(), "ASIO Error NoClock");
    }
    // The "success" code counts as a failure through the typed wrapper too.
    EXPECT_THROW(driver.stop(), Modern::v2_3_3::Error);
    // No result is scripted for this call or the next, so both show ordinary answers from the same
    // driver.
    EXPECT_EQ(driver.getChannels().Output, 2);
    EXPECT_EQ(driver.getChannelInfo(1, false).type, ASIO::Core::v2_3_3::SampleType::Int32LSB);
}

namespace
{

// Both callbacks do nothing, since the test never starts the driver; only the handler's address
// matters, compared with Handler() below.
struct NullHandler : Driver::CallbackHandler
{
    void MessageResetRequest() override {}
    void RealtimeBufferSwitch(std::int32_t) override {}
};

} // namespace

TEST_F(ASIODriverTest, FailedCreateBuffersHoldsNoSlot)
{
    Driver driver(std::make_unique<Unicode::Driver>(TestDriver::ClassId(), nullptr));
    NullHandler handler;
    std::vector<ASIO::Core::v2_3_3::ASIOBufferInfo> infos{{0, 0, {}}, {0, 1, {}}};
    driver.createBuffers(infos, 64, handler);
    ASSERT_NE(driver.Callbacks(), nullptr);
    // Kept as a plain number because the Callbacks object it came from is gone after the failed
    // call below.
    const std::size_t firstSlot = driver.Callbacks()->GetSlot();
    EXPECT_EQ(driver.Handler(), &handler);

    m_Setup.results[TestDriver::CreateBuffers] = -998;
    ASSERT_EQ(driver.Raw().future(TestDriver::SelectorSetup, &m_Setup), 0);
    // This second call meets buffers that are already set up. When it fails, the earlier callbacks
    // and handler are dropped as well, so the driver ends up with neither the old set nor the new
    // one.
    EXPECT_THROW(driver.createBuffers(infos, 64, handler), Modern::v2_3_3::Error);
    EXPECT_EQ(driver.Callbacks(), nullptr);
    EXPECT_EQ(driver.Handler(), nullptr);
    // The first slot was given back as well: the next taker gets it again.
    Modern::v2_3_3::MultiplexedCallbacks next(nullptr, {});
    // Had either the first or the failed createBuffers kept its slot, firstSlot could still be
    // taken and the number would differ.
    EXPECT_EQ(next.GetSlot(), firstSlot);
}
