/*
 * Hosts a test media object through DMOPlugin and compares what the host side reports with what
 * the object itself recorded. A test describes the object it wants in a Setup, which must be
 * handed to the module before CreateInstance runs; Wrapper does this, together with a temporary
 * registry, a song and a plugin slot. Stats then reads back the counters, formats and times the
 * object has seen. The counters belong to the module and outlast a single test, so tests compare
 * them before and after an action. Two tests go round Wrapper: one calls the conversion kernels
 * directly, and one goes through PluginManager and a song's plugin chain.
 */
#include "plugins/PluginManager.h"
#include "plugins/dmo/DMOPlugin.h"
#include "platform/Registry.h"
#include "soundlib/Sndfile.h"
#include "tests/plugins/DmoTestSupport.h"
#include "tests/plugins/TestDMOControl.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

// Media objects of other vendors in a slot, through the test object of tests/plugins/modules: creation and its
// refusals, the parameter mapping, the two sample types, and the conversion kernels.

using namespace dmotest;

namespace
{

// Opened on first use and kept open for the whole process. Loading the same library again through
// the registry path yields the same module, so the functions looked up here reach the very state
// the hosted object uses.
void *Module()
{
    static void *module = ::dlopen(ZIK_TEST_DMO, RTLD_NOW | RTLD_LOCAL);
    return module;
}

// The name is looked up as a plain string, and the cast must agree with the exported function's
// real signature; the compiler can check neither.
void SetNextSetup(const TestDMO::Setup &setup)
{
    reinterpret_cast<TestDMO::SetupFunction>(::dlsym(Module(), "QuaviroTestDMOSetup"))(&setup);
}

TestDMO::Stats Stats()
{
    return reinterpret_cast<TestDMO::StatsFunction>(::dlsym(Module(), "QuaviroTestDMOStats"))();
}

// A machine hive that registers the test object as a class and in the audio-effect category.
class TestRegistry
{
public:
    TestRegistry()
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/zik-dmo-XXXXXX";
        m_Folder = ::mkdtemp(pattern);
        const std::string clsid = TestDMO::ClassIdText;
        // The class key takes the id with its braces, the media object keys take it without them,
        // so the first and last characters are cut off here.
        const std::string bare = clsid.substr(1, clsid.size() - 2);
        const std::string path = m_Folder + "/machine.reg";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before it is named as a hive.
        std::ofstream(path) << "Windows Registry Editor Version 5.00\n\n"
                            << "[SOFTWARE\\Classes\\CLSID\\" << clsid << "\\InprocServer32]\n@=\"" << ZIK_TEST_DMO
                            << "\"\n[software\\classes\\DirectShow\\MediaObjects\\Categories\\"
                               "f3602b3f-0592-48df-a4cd-674721e7ebeb\\"
                            << bare << "]\n[software\\classes\\DirectShow\\MediaObjects\\" << bare
                            << "]\n@=\"Test Gain\"\n";
        ::chmod(path.c_str(), 0644);
        zik::SetHiveFile(zik::RegistryRoot::LocalMachine, path);
        zik::SetHiveFile(zik::RegistryRoot::CurrentUser, m_Folder + "/user.reg");
    }
    ~TestRegistry()
    {
        // Both hive paths are replaced before the folder goes, so that neither still names a
        // deleted file.
        zik::SetHiveFile(zik::RegistryRoot::LocalMachine, "");
        zik::SetHiveFile(zik::RegistryRoot::CurrentUser, "");
        std::filesystem::remove_all(m_Folder);
    }

private:
    std::string m_Folder;
};

// Member order matters. The registry comes first, since creating the plugin depends on it, and the
// song comes after the library and is destroyed before it. The plugin pointer is never deleted
// here, and it stays null when the object is refused, which the refusal test relies on.
struct Wrapper
{
    TestRegistry registry;
    PluginLibraryInfo library{&DMOPlugin::CreateInstance, true, u"{7E57D40A-0C0D-4E5A-9A11-5155A0D10001}", u"Test"};
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    DMOPlugin *plugin = nullptr;

    explicit Wrapper(const TestDMO::Setup &setup = {}, uint32_t rate = 44100)
    {
        // The setup applies to the object created next. It is put back to the defaults straight
        // after creation, so that a special setup does not carry over to a later test.
        SetNextSetup(setup);
        song->m_MixerSettings.mixRate = rate;
        song->m_MixPlugins[0].info.pluginId2 = 1;
        plugin = static_cast<DMOPlugin *>(DMOPlugin::CreateInstance(library, *song, song->m_MixPlugins[0]));
        SetNextSetup({});
    }
    ~Wrapper() { song.reset(); }

    Signal Run(const Signal &in)
    {
        // The output starts at zero, so the checks hold whether the plugin writes its result or
        // adds it to what is there.
        Signal out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
        for (size_t start = 0; start < in.left.size(); start += kPluginBufferFrames)
        {
            // The input buffers hold at most kPluginBufferFrames frames, so longer signals go
            // through in pieces, and the last one may be shorter.
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kPluginBufferFrames, in.left.size() - start));
            std::copy_n(in.left.data() + start, n, plugin->FloatInput(0));
            std::copy_n(in.right.data() + start, n, plugin->FloatInput(1));
            plugin->Process(out.left.data() + start, out.right.data() + start, n);
        }
        return out;
    }
};

} // namespace

TEST(DMOPlugin, ParametersMapToTheObjectsRanges)
{
    Wrapper w;
    ASSERT_NE(w.plugin, nullptr);
    // The UID is the first group of the class id, read as a hexadecimal number.
    EXPECT_EQ(w.plugin->GetUID(), 0x7E57D40A);
    ASSERT_EQ(w.plugin->GetNumParameters(), uint32_t(TestDMO::NumParameters));
    EXPECT_EQ(w.plugin->GetParamName(TestDMO::Frequency), u"Frequency");
    EXPECT_EQ(w.plugin->GetParamLabel(TestDMO::Frequency), u"Hz");

    // Frequency runs from 20 to 20000, so the middle is 20 + 0.5 * 19980 = 10010. The 3.0 further
    // down is limited to 1 and shows the maximum.
    w.plugin->SetParameter(TestDMO::Frequency, 0.5f);
    EXPECT_EQ(w.plugin->GetParamDisplay(TestDMO::Frequency), u"10010.00");
    EXPECT_FLOAT_EQ(w.plugin->GetParameter(TestDMO::Frequency), 0.5f);
    w.plugin->SetParameter(TestDMO::Frequency, 3.0f);
    EXPECT_EQ(w.plugin->GetParamDisplay(TestDMO::Frequency), u"20000.00");

    struct Case
    {
        TestDMO::Parameter index;
        float value;
        const char16_t *display;
        float readBack;
    };
    // A switch turns on only above 0.5. Steps runs from -5 to 5 in whole numbers: 0.75 maps to
    // 2.5, becomes 3 and reads back as (3 + 5) / 10 = 0.8, so the value returned can differ from
    // the one set.
    const Case cases[] = {
        {TestDMO::Enabled, 0.5f, u"No", 0.0f},   {TestDMO::Enabled, 0.51f, u"Yes", 1.0f},
        {TestDMO::Shape, 1.0f, u"Saw", 1.0f},    {TestDMO::Shape, 0.0f, u"Sine", 0.0f},
        {TestDMO::Steps, 0.5f, u"0", 0.5f},      {TestDMO::Steps, 0.75f, u"3", 0.8f},
        {TestDMO::Steps, -1.0f, u"-5", 0.0f},
    };
    for (const Case &c : cases)
    {
        w.plugin->SetParameter(c.index, c.value);
        EXPECT_EQ(w.plugin->GetParamDisplay(c.index), c.display) << c.index << " at " << c.value;
        EXPECT_FLOAT_EQ(w.plugin->GetParameter(c.index), c.readBack) << c.index << " at " << c.value;
    }
    // An index past the last parameter gives an empty text and zero.
    EXPECT_EQ(w.plugin->GetParamDisplay(99), u"");
    EXPECT_EQ(w.plugin->GetParameter(99), 0.0f);
}

TEST(DMOPlugin, LatencyInFrames)
{
    // Latency is given in units of 100 ns: 100000 of them are 10 ms, or 441 frames at 44100 Hz. A
    // negative latency counts as none.
    for (const auto &[latency, frames] : {std::pair<int64_t, uint32_t>{100000, 441}, {-1, 0}, {0, 0}})
    {
        TestDMO::Setup setup;
        setup.latency = latency;
        Wrapper w(setup);
        ASSERT_NE(w.plugin, nullptr);
        EXPECT_EQ(w.plugin->GetLatency(), frames) << latency;
    }
}

TEST(DMOPlugin, ObjectsThatCannotRunInPlaceAreNotHosted)
{
    const TestDMO::Stats before = Stats();
    // The first pass asks for an object with two inputs, the second for one that cannot process in
    // place, so each refusal is tested alone.
    for (const bool twoInputs : {true, false})
    {
        TestDMO::Setup setup;
        setup.twoInputs = twoInputs;
        setup.noInPlace = !twoInputs;
        Wrapper w(setup);
        EXPECT_EQ(w.plugin, nullptr);
        EXPECT_EQ(w.song->m_MixPlugins[0].instance, nullptr);
        EXPECT_EQ(w.library.instances.first, nullptr);
    }
    const TestDMO::Stats after = Stats();
    // Both objects do get created before they are turned down, so each must also be released, or
    // the refusal would leak it.
    EXPECT_EQ(after.created - before.created, 2);
    EXPECT_EQ(after.released - before.released, 2);

    PluginLibraryInfo notAnId(&DMOPlugin::CreateInstance, true, u"{not a class id}", u"Broken");
    auto song = std::make_unique<CSoundFile>();
    EXPECT_EQ(DMOPlugin::CreateInstance(notAnId, *song, song->m_MixPlugins[0]), nullptr);
}

TEST(DMOPlugin, WithoutParameterInterfacesThereAreNoParameters)
{
    TestDMO::Setup setup;
    setup.noParameters = true;
    Wrapper w(setup);
    ASSERT_NE(w.plugin, nullptr);
    EXPECT_EQ(w.plugin->GetNumParameters(), 0u);
    w.plugin->SetParameter(0, 1.0f);
    EXPECT_EQ(w.plugin->GetParameter(0), 0.0f);
    EXPECT_EQ(w.plugin->GetParamName(0), u"");
    // With nothing to save, the slot's state has to stay empty.
    w.plugin->SaveAllParameters();
    EXPECT_TRUE(w.song->m_MixPlugins[0].state.empty());
}

TEST(DMOPlugin, FloatAndSixteenBitModes)
{
    const Signal in = Noise(1500, 0.9f);
    {
        Wrapper w;
        w.plugin->Resume();
        EXPECT_TRUE(w.plugin->IsFloatMode());
        // Format tag 3 is IEEE float and tag 1, expected further down, is integer PCM. The object
        // halves its input, which float can do exactly here, so the first loop compares without a
        // tolerance.
        EXPECT_EQ(Stats().formatTag, 3);
        const Signal out = w.Run(in);
        for (size_t i = 0; i < in.left.size(); i++)
            ASSERT_EQ(out.left[i], in.left[i] * 0.5f) << i;
    }
    {
        TestDMO::Setup setup;
        setup.rejectFloat = true;
        Wrapper w(setup);
        w.plugin->Resume();
        EXPECT_FALSE(w.plugin->IsFloatMode());
        EXPECT_EQ(Stats().formatTag, 1);
        const Signal out = w.Run(in);
        for (size_t i = 0; i < in.left.size(); i++)
        {
            // The vector conversion rounds halves to even.
            const long sample = std::lrint(in.right[i] * 32768.0f);
            ASSERT_EQ(out.right[i], std::lround(sample * 0.5f) / 32768.0f) << i;
        }
    }
}

TEST(DMOPlugin, SuspendAndJumpsReachTheObject)
{
    Wrapper w;
    w.plugin->Resume();
    const TestDMO::Stats before = Stats();
    w.plugin->PositionChanged();
    w.plugin->Suspend();
    const TestDMO::Stats after = Stats();
    EXPECT_EQ(after.discontinuities - before.discontinuities, 1);
    // The jump and the suspension together account for two flushes, but only one discontinuity is
    // reported.
    EXPECT_EQ(after.flushes - before.flushes, 2);
    EXPECT_EQ(after.formatTag, 0);
    EXPECT_FALSE(w.plugin->IsResumed());

    w.plugin->Resume();
    // Three seconds are 30000000 units of 100 ns. The largest frame count would come to about 974
    // billion units, far more than 32 bits hold, so the time must stop at INT32_MAX instead of
    // wrapping.
    w.song->m_PlayState.renderedFrameCount = 44100 * 3;
    w.Run(Noise(16));
    EXPECT_EQ(Stats().lastTime, 30000000);
    w.song->m_PlayState.renderedFrameCount = 0xFFFFFFFFu;
    w.Run(Noise(16));
    EXPECT_EQ(Stats().lastTime, INT32_MAX);
}

TEST(DMOPlugin, VectorKernelsMatchThePlainOnes)
{
    // 515 is a multiple of 4, 8 and 16 plus 3, so a vector loop of any of these widths leaves a
    // remainder to be handled as well.
    Signal in = Noise(515, 1.2f, 9);
    in.left[3] = 40000.0f;
    in.right[5] = -40000.0f;
    in.left[7] = 0.5f / 32768.0f; // a half: the vector loop rounds it, the plain one truncates
    std::vector<float> a(2 * 515), b(2 * 515);
    DMOKernels::InterleaveFloatVector(in.left.data(), in.right.data(), a.data(), 515);
    DMOKernels::InterleaveFloatScalar(in.left.data(), in.right.data(), b.data(), 515);
    EXPECT_EQ(a, b);
    Signal x{std::vector<float>(515), std::vector<float>(515)}, y = x;
    // Both versions read the same interleaved data, so a difference can only come from the kernel
    // under test.
    DMOKernels::DeinterleaveFloatVector(a.data(), x.left.data(), x.right.data(), 515);
    DMOKernels::DeinterleaveFloatScalar(a.data(), y.left.data(), y.right.data(), 515);
    EXPECT_EQ(x.left, y.left);
    EXPECT_EQ(x.right, y.right);

    // Beyond |x| > 65536 the 32-bit conversion overflows: both saturate, with the sign kept; NaN is silence.
    in.left[9] = 70000.0f;
    // Infinity and NaN go in only now, after the float comparisons: a NaN is unequal to itself and
    // would fail them even with identical kernels. As for the limit, 70000 * 32768 is 2293760000,
    // above the largest 32-bit integer.
    in.right[10] = -1e30f;
    in.left[12] = std::numeric_limits<float>::infinity();
    in.right[13] = std::numeric_limits<float>::quiet_NaN();
    std::vector<int16_t> p(2 * 515), q(2 * 515);
    DMOKernels::InterleaveInt16Vector(in.left.data(), in.right.data(), p.data(), 515);
    DMOKernels::InterleaveInt16Scalar(in.left.data(), in.right.data(), q.data(), 515);
    // One step of difference is allowed, because one version rounds and the other truncates.
    for (size_t i = 0; i < p.size(); i++)
        ASSERT_LE(std::abs(p[i] - q[i]), 1) << i;
    // Left frame i lands at index 2 * i and right frame i at 2 * i + 1, so left[3] is found at 6
    // and right[5] at 11.
    EXPECT_EQ(p[6], 32767);
    EXPECT_EQ(p[11], -32768);
    EXPECT_EQ(q[6], 32767);
    EXPECT_EQ(q[11], -32768);
    EXPECT_EQ(p[14], 0); // halves to even
    for (const auto &[index, expected] : {std::pair{18, 32767}, {21, -32768}, {24, 32767}, {27, 0}})
    {
        EXPECT_EQ(p[index], expected) << index;
        EXPECT_EQ(q[index], expected) << index;
    }
    EXPECT_EQ(q[14], 0);

    // The outputs start at different nonzero values, so a version that overwrote them, or swapped
    // the channels, would differ from one that adds correctly.
    Signal s{std::vector<float>(515, 0.25f), std::vector<float>(515, -0.25f)}, t = s;
    DMOKernels::AddInt16Vector(p.data(), s.left.data(), s.right.data(), 515);
    DMOKernels::AddInt16Scalar(p.data(), t.left.data(), t.right.data(), 515);
    EXPECT_EQ(s.left, t.left);
    EXPECT_EQ(s.right, t.right);
}

TEST(DMOPlugin, ListedByTheManagerAndHalvesASongsOutput)
{
    TestRegistry registry;
    // The hive has to be in place before the manager is asked for its libraries, so the registry
    // is declared first.
    PluginManager manager({});
    const PluginLibraryInfo *listed = nullptr;
    for (const auto &library : manager.Libraries())
        if (library->libraryName == u"Test Gain")
            listed = library.get();
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->pluginId2, 0x7E57D40Au);

    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    MixPluginSlot &slot = song->m_MixPlugins[0];
    slot.info.pluginId1 = kDmoMagic;
    slot.info.pluginId2 = 0x7E57D40A;
    std::strcpy(slot.info.libraryName, "Test Gain");
    slot.info.routingFlags = MixPluginInfo::MasterEffect;
    ASSERT_TRUE(manager.CreatePluginInstance(slot, *song));
    ASSERT_NE(dynamic_cast<DMOPlugin *>(slot.instance), nullptr);

    song->m_Render.mixLevelProfile.Initialize(song->m_MixLevels);
    std::vector<int32_t> input(1024);
    // Spreads values between -1000 and 1000 and scales them by 65536, which still fits 32 bits.
    // Index 1 gives 7919 % 2001 - 1000 = 916, or 60030976. All are even, so input[i] / 2 is exact
    // and the tolerance of 2 covers only the trip through float.
    for (uint32_t i = 0; i < 1024; i++)
        input[i] = static_cast<int32_t>((int32_t(i * 7919 % 2001) - 1000) * (1 << 16));
    for (int block = 0; block < 3; block++)
    {
        // The chain replaces the dry buffer with its result, so it is refilled for each block;
        // otherwise every pass would halve the signal again. The 1024 values are 512 stereo
        // frames.
        std::copy(input.begin(), input.end(), song->m_Render.dryBuffer.begin());
        song->RunPluginChain(512);
    }
    for (uint32_t i = 0; i < 1024; i++)
        ASSERT_NEAR(song->m_Render.dryBuffer[i], input[i] / 2, 2) << i;
    // The song and its plugin go while the manager and the registry are still alive.
    song.reset();
}
