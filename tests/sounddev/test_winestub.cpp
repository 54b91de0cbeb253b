// The Wine bridge device against the tests' own wrapper library, whose device thread plays through the source
// table the stub hands over; and both bridged back ends (ASIO and Wine) listed and played by the program's device
// manager.

#include "sounddev/SoundDeviceStub.h"

#include "common/ComponentManager.h"
#include "sounddev/SoundDeviceASIO.h"
#include "sounddev/SoundDeviceManager.h"
#include "tests/asio/ASIOTestSupport.h"
#include "tests/sounddev/FakeSource.h"
#include "tests/sounddev/SongSource.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <chrono>
#include <thread>

using namespace SoundDevice;

namespace
{

// Returned by value from a function found with dlsym and cast to a matching type. The compiler
// cannot compare this layout with the wrapper's, so the order and number of the fields must be
// kept equal by hand.
struct WrapperStats
{
    int constructs, destructs, texts, frees, inits, finis, buffers;
};

void *WrapperModule()
{
    // Opened once and never closed, so the counters in the library keep running from one test to
    // the next. Tests therefore compare Stats() before and after a step instead of expecting
    // absolute values.
    static void *module = ::dlopen(ZIK_TEST_WINE_WRAPPER, RTLD_NOW | RTLD_LOCAL);
    return module;
}

WrapperStats Stats()
{
    return reinterpret_cast<WrapperStats (*)()>(::dlsym(WrapperModule(), "TestWineWrapper_Stats"))();
}

nlohmann::json LastConstruct()
{
    return nlohmann::json::parse(
        reinterpret_cast<const char *(*)()>(::dlsym(WrapperModule(), "TestWineWrapper_LastConstruct"))());
}

// Waits, boundedly, for a device thread that renders on its own.
template <typename Condition>
bool Eventually(Condition condition)
{
    for (int i = 0; i < 5000 && !condition(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asked once more after the loop, so a condition that comes true during the last sleep still
    // counts. It is evaluated repeatedly and must have no side effects. The 5000 sleeps of 1 ms
    // allow at least five seconds.
    return condition();
}

class WineStubTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The path is set before the component manager starts and cleared after its release, so it
        // is in place for as long as components can be loaded.
        zik::Wine::SetWineWrapperDllPath(zik::ToWide(zik::Charset::UTF8, ZIK_TEST_WINE_WRAPPER));
        m_Settings.m_KeepLoaded = true;
        zik::ComponentManager::Init(m_Settings);
    }
    void TearDown() override
    {
        zik::ComponentManager::Release();
        zik::Wine::SetWineWrapperDllPath({});
    }

    static DeviceInfo Listed()
    {
        const auto devices = EnumerateWineDevices(SysInfo::Current());
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. The check on
        // the next line is still needed, as front() on an empty list is undefined.
        EXPECT_EQ(devices.size(), 2u);
        return devices.empty() ? DeviceInfo{} : devices.front();
    }

    zik::ComponentManagerSettingsMemory m_Settings;
};

TEST_F(WineStubTest, ListedDevicesCarryTheirWineIdentityAndGoBackWithout)
{
    const DeviceInfo info = Listed();
    EXPECT_EQ(info.type, u"Wine-WASAPI");
    EXPECT_EQ(info.apiPath, (std::vector<zik::ustring>{u"Wine", u"PortAudio"}));
    EXPECT_EQ(info.GetIdentifier(), u"Wine-WASAPI_7");
    EXPECT_NE(info.GetDisplayName().find(u"Wine/PortAudio"), zik::ustring::npos);

    const WrapperStats before = Stats();
    {
        // The inner block destroys the stub before the second snapshot, so its destruct call and
        // the texts it returned are already counted.
        SoundDeviceStub stub(info, SysInfo::Current());
        EXPECT_TRUE(stub.HasWrapperDevice());
        const nlohmann::json sent = LastConstruct();
        // The listed type "Wine-WASAPI" goes back as "WASAPI", and the path loses its leading
        // "Wine": the wrapper sees its own names, while the stub keeps the full identity in
        // GetDeviceInfo.
        EXPECT_EQ(sent.at("type"), "WASAPI");
        EXPECT_EQ(sent.at("apiPath"), nlohmann::json::array({"PortAudio"}));
        EXPECT_EQ(stub.GetDeviceInfo(), info);
    }
    const WrapperStats after = Stats();
    EXPECT_EQ(after.constructs, before.constructs + 1);
    EXPECT_EQ(after.destructs, before.destructs + 1);
    // Every text the wrapper handed out went back to it.
    EXPECT_EQ(after.texts - before.texts, after.frees - before.frees);
}

TEST_F(WineStubTest, ShortTypesAreRefusedAndMissingDevicesNotDestroyed)
{
    const WrapperStats before = Stats();
    DeviceInfo shortType = Listed();
    // "Wine" has four characters, one fewer than the prefix "Wine-", so no wrapper type can be
    // taken from it. The unchanged construct count shows that the wrapper was not asked for a
    // device.
    shortType.type = u"Wine";
    EXPECT_THROW(SoundDeviceStub(shortType, SysInfo::Current()), std::out_of_range);
    EXPECT_EQ(Stats().constructs, before.constructs);

    // The second listed device is one the wrapper does not create. The stub still constructs and
    // reports itself unavailable, and its destructor must not send a destroy call for a device
    // that never existed.
    DeviceInfo ghost = EnumerateWineDevices(SysInfo::Current()).at(1);
    {
        SoundDeviceStub stub(ghost, SysInfo::Current());
        EXPECT_FALSE(stub.HasWrapperDevice());
        EXPECT_FALSE(stub.IsAvailable());
    }
    EXPECT_EQ(Stats().destructs, before.destructs);
}

TEST_F(WineStubTest, CallsAndRecordsCrossTheBoundary)
{
    SoundDeviceStub stub(Listed(), SysInfo::Current());
    SoundDeviceTest::FakeSource source;
    SoundDeviceTest::MessageLog messages;
    stub.SetSource(&source);
    stub.SetMessageReceiver(&messages);
    ASSERT_TRUE(stub.Init(AppInfo{}));
    EXPECT_TRUE(stub.GetDeviceCaps().Available);
    EXPECT_EQ(stub.GetDeviceDynamicCaps({44100}).inputSourceNames.size(), 2u);
    DeviceSettings settings;
    settings.sampleFormat = SampleFormat::Unsigned8;
    ASSERT_TRUE(stub.Open(settings));
    EXPECT_EQ(stub.GetSettings(), settings);
    EXPECT_EQ(stub.GetActualSampleFormat(), SampleFormat::Unsigned8); // the wrapper stores -8
    EXPECT_EQ(messages.Get(), (std::vector<std::pair<int32_t, zik::ustring>>{{4, u"opened \u00e4"}}));
    EXPECT_EQ(stub.GetTimeInfo(), (TimeInfo{1, 2, 1.5, {3, 0.25}, {4, 0.5}, 0.75}));
    EXPECT_EQ(stub.GetEffectiveBufferAttributes(), (BufferAttributes{0.02, 0.005, 2}));
    EXPECT_EQ(stub.GetStatistics().text, u"OK.");

    ASSERT_TRUE(stub.Start());
    EXPECT_TRUE(stub.IsPlaying());
    // Playback runs on the wrapper's device thread, so the test waits for 20 completed buffers
    // before it stops. Stopping at once could leave nothing to check.
    ASSERT_TRUE(Eventually([&] { return source.m_Dones.load() >= 20; }));
    stub.Stop();
    EXPECT_EQ(source.m_PreStarts.load(), 1);
    EXPECT_EQ(source.m_PostStops.load(), 1);
    EXPECT_EQ(source.m_LastFormat.sampleFormat, SampleFormat::Unsigned8);
    EXPECT_EQ(source.m_LastFormat.Channels, 2u);
    // Compared only after Stop. While the device thread is still reading, the two counts could be
    // taken on either side of a buffer.
    EXPECT_EQ(stub.GetStreamPosition().Frames, source.m_FramesRead.load());
    EXPECT_FALSE(source.IsLocked());
    EXPECT_TRUE(stub.Close());
    EXPECT_FALSE(stub.IsOpen());
}

// The song plays through each bridged back end for a few hundred buffers and the devices close cleanly.
TEST_F(WineStubTest, TheManagerListsAndPlaysBothBridgedBackEnds)
{
    TestDriver::TestRegistry registry;
    TestDriver::Setup setup;
    setup.outputs = 2;
    // The setup is handed over before the manager and the enumeration below come to the test
    // driver, so it is in force when the driver is first used.
    TestDriver::SetNextSetup(setup);
    {
        Manager manager(SysInfo::Current(), AppInfo{});
        const auto asio = CASIODevice::EnumerateDevices(SysInfo::Current());
        ASSERT_EQ(asio.size(), 1u);
        ASSERT_GE(manager.FindDeviceIndex(asio[0].GetIdentifier()), 0);
        ASSERT_GE(manager.FindDeviceIndex(u"Wine-WASAPI_7"), 0);

        for (const zik::ustring &id : {asio[0].GetIdentifier(), zik::ustring(u"Wine-WASAPI_7")})
        {
            // Each back end gets a new source, so the read count starts from zero for both. It is
            // declared before the device, which holds its address.
            SoundDeviceTest::SongSource source(SoundDeviceTest::MakeLoopingSong(4, 48000));
            const auto device = manager.CreateSoundDevice(id);
            ASSERT_TRUE(device);
            device->SetSource(&source);
            DeviceSettings settings;
            settings.Latency = 0.01;
            ASSERT_TRUE(device->Open(settings));
            ASSERT_TRUE(device->Start());
            // The ASIO test driver has to be told to run: 300 buffer switches are requested and
            // then waited for. The Wine wrapper renders on its own thread, so for it the bounded
            // wait below is enough.
            if (id.starts_with(u"ASIO"))
            {
                int32_t switches = 300;
                ASSERT_EQ(TestDriver::DriverFuture(TestDriver::SelectorPulse, &switches), 0);
                ASSERT_EQ(TestDriver::DriverFuture(TestDriver::SelectorWait, nullptr), 0);
            }
            ASSERT_TRUE(Eventually([&] { return source.m_Reads.load() >= 300; }));
            device->Stop();
            EXPECT_TRUE(device->Close());
            EXPECT_FALSE(device->IsOpen());
            EXPECT_GT(source.RenderedFrames(), 0);
        }
    }
    // Comes after the inner block, when the manager and the devices it created are gone and
    // nothing there still uses the driver's objects.
    TestDriver::ReclaimObjects();
}

} // namespace
