/*
 * Drives a real test library through CVstPlugin and VstLibraryLoader and checks what passes
 * between host and plug-in. A test describes the plug-in it wants in a TestVst::Setup, builds an
 * Instance from it, and afterwards reads what the plug-in saw through Recorded(), Opcodes() and
 * Events(). Configure() starts that record afresh, so where it stands decides which calls a later
 * comparison covers. The plug-in's messages to the user land in the recording host, which keeps
 * errors, shown messages and posted messages apart. Work on the rendering side goes through
 * Process, while reports and new buffers wait for Idle, and several tests pin down that split.
 */
#include "plugins/PluginManager.h"
#include "plugins/vst/BridgeSeam.h"
#include "plugins/vst/VstPlugin.h"
#include "common/Charset.h"
#include "soundlib/load/LoadEnvironment.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/plugins/VstTestSupport.h"
#include "tests/support/CountingAllocator.h"
#include "plugins/vst/VstEventQueue.h"
#include "soundlib/model/Instrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

// VST 2 plug-ins of our own, loaded for real: the order of the calls that set them up and take them down, their
// events, channels and faults, and what the host answers them.

using namespace vsttest;

// Supplies the body of a counter declared in vsttest. It forwards to ThreadAllocations(), whereas
// the tests below that demand no allocation compare AllAllocations() before and after.
std::size_t vsttest::AllocationCount()
{
    return zik::test::ThreadAllocations();
}

TEST(VstPlugin, SetUpAndTakenDownInOrder)
{
    TestVst::Setup setup;
    setup.uniqueId = Vst::FourCC("QSyn");
    setup.synth = true;
    setup.numInputs = 0;
    {
        Instance i(setup);
        ASSERT_NE(i.plugin, nullptr);
        // Last, once it is open, its name for the plug-in list.
        const std::vector<int32_t> expected = {35, 47, 10, 11, 0, 58, 42, 33, 34, 31, 32, 32, 10, 11, 67, 2, 68, 77, 10,
                                               45};
        // The order counts as much as the set. Here 35 and 47 come before 0, while Examine further
        // down sends 0 first and asks them afterwards.
        EXPECT_EQ(Opcodes(), expected);
        EXPECT_EQ(i.facts.category, 2);
        EXPECT_EQ(i.facts.vendor, "Quaviro Tests");
        EXPECT_EQ(i.facts.effectName, "Test Synth");
        EXPECT_TRUE(i.plugin->IsInstrument());
        // The slot takes over the plug-in's unique id, the same field by which the song test below
        // names the plug-in it wants created.
        EXPECT_EQ(i.song->m_MixPlugins[0].info.pluginId2, uint32_t(Vst::FourCC("QSyn")));
        EXPECT_EQ(i.library.instances.first, i.plugin);
        i.plugin->Resume();
        Configure(setup); // clears the record
        i.song->m_MixPlugins[0].ReleaseInstance();
        const std::vector<int32_t> down = {31, 32, 32, 72, 12, 1};
        // The record was cleared after Resume, so this list holds nothing but the release. It ends
        // with 1, the same opcode that closes the library after Examine.
        EXPECT_EQ(Opcodes(), down);
    }
    // Examining a library for the list opens and closes it and asks for nothing but its category, vendor and name.
    Configure(setup);
    VstLibraryLoader loader;
    PluginLibraryInfo library(nullptr, false, Path(ZIK_TEST_VST), u"TestPlugin");
    const auto facts = loader.Examine(library, false);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->uniqueId, uint32_t(Vst::FourCC("QSyn")));
    EXPECT_EQ(Opcodes(), (std::vector<int32_t>{0, 35, 47, 45, 1}));
    EXPECT_EQ(facts->effectName, "Test Synth");
}

TEST(VstPlugin, LibrariesThatAreNoPlugins)
{
    RecordingHost host;
    struct Case
    {
        zik::ustring path;
        // Whether the user is shown a message. A missing file and a library without an entry point
        // both fail silently.
        bool message;
    };
    // An x86-64 library by its header, which the loader cannot load.
    ScratchFolder scratch;
    const std::filesystem::path text = scratch.path / "Broken.so";
    {
        std::string header(64, '\0');
        // The bytes after the ELF mark say 64-bit and little-endian. Byte 18 is the low byte of
        // the machine field, where 62 is x86-64. Everything else stays zero, so the architecture
        // matches but there is nothing to load.
        header.replace(0, 6, "\x7F" "ELF\x02\x01");
        header[18] = 62;
        std::ofstream(text, std::ios::binary) << header;
    }
    const Case cases[] = {
        {Path(ZIK_TEST_VST_NOENTRY), false}, // loads, but has no entry point
        {u"/nonexistent/folder/Missing.so", false},
        {Path(text.c_str()), true},
    };
    for (const Case &c : cases)
    {
        host.shown.clear();
        PluginLibraryInfo library(nullptr, false, c.path, u"Case");
        void *module = nullptr;
        EXPECT_EQ(CVstPlugin::LoadPlugin(library, module, false), nullptr);
        // A null plug-in does not mean a null module: a library that loads but has no entry point
        // can still hand back its handle, which is then the caller's to close.
        if (module != nullptr)
            ::dlclose(module);
        EXPECT_EQ(host.shown.size(), c.message ? 1u : 0u);
        if (c.message && !host.shown.empty())
        {
            // Searching backwards from position 0 can match at the start alone, so this is a
            // prefix test and the rest of the message may vary.
            EXPECT_EQ(host.shown[0].rfind(u"Plugin initialization failed.", 0), 0u);
        }
    }

    // A Windows library is another architecture: without a bridge it does not load, and the user hears why.
    const std::filesystem::path dll = scratch.path / "Windows.dll";
    {
        std::string bytes(256, '\0');
        bytes[0] = 'M';
        bytes[1] = 'Z';
        // In a DOS header the field at 0x3C gives the offset of the PE header. One byte suffices
        // for 0x80, as the rest of the field is zero. At 0x80 follow the signature and the machine
        // 0x8664, stored low byte first.
        bytes[0x3C] = char(0x80);
        std::memcpy(bytes.data() + 0x80, "PE\0\0\x64\x86", 6);
        std::ofstream(dll, std::ios::binary) << bytes;
    }
    host.errors.clear();
    PluginLibraryInfo library(nullptr, false, Path(dll.c_str()), u"Windows");
    void *module = nullptr;
    EXPECT_EQ(CVstPlugin::LoadPlugin(library, module, false), nullptr);
    // The file is turned away before anything is loaded, so unlike the cases above there is no
    // handle to close.
    EXPECT_EQ(module, nullptr);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], u"Could not locate the plugin bridge executable, which is required for running "
                              u"non-native plugins.");
}

// A crash in a library's start-up code is caught, but leaves the loader's lock held: the library is marked for the
// bridge and nothing more loads natively in this process. In a child process, whose loader that leaves behind.
TEST(VstPluginDeathTest, ACrashWhileLoadingSendsEveryLaterLoadThroughTheBridge)
{
    // This style starts the test program again for the child instead of carrying on from a plain
    // fork, so the child does not inherit a half-copied state of other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each check sets its own bit, so the exit code tells which ones failed: 12, for example, is 4
    // + 8, meaning the library was not marked for the bridge and native loading still counted as
    // safe. Eight bits are all an exit status carries. The child leaves by _Exit, which runs no
    // destructors or exit handlers that might need the loader's lock.
    EXPECT_EXIT(
        {
            RecordingHost host;
            static int bridged = 0;
            PluginBridge::SetBridgedPluginFactory([](PluginLibraryInfo &) -> Vst::AEffect * {
                // Counts the requests and makes no plug-in, so both loads return null. The final
                // count must be 1: the crashing load does not come here, the sound library after
                // it does.
                bridged++;
                return nullptr;
            });
            PluginLibraryInfo crashing(nullptr, false, Path(ZIK_TEST_VST_CRASHINGSTART), u"Crashing");
            void *module = nullptr;
            int failed = 0;
            failed |= int(CVstPlugin::LoadPlugin(crashing, module, false) != nullptr);
            failed |= (module != nullptr) << 1;
            failed |= !crashing.useBridge << 2;
            failed |= !CVstPlugin::NativeLoadingUnsafe() << 3;
            failed |= (host.shown.size() != 1 || host.shown[0].rfind(u"Exception caught while loading ", 0) != 0) << 4;
            // A sound library, by the same architecture: through the bridge now, and never natively after it.
            PluginLibraryInfo fine(nullptr, false, Path(ZIK_TEST_VST), u"Fine");
            failed |= int(CVstPlugin::LoadPlugin(fine, module, false) != nullptr) << 5;
            failed |= (module != nullptr) << 6;
            failed |= (bridged != 1) << 7;
            std::_Exit(failed);
        },
        testing::ExitedWithCode(0), "");
}

// The limit of 256 applies to one block, not to the queue: what is left over waits for the next
// block in its order.
TEST(VstPlugin, EventsAreHandedOverAtMost256PerBlockNoteOffsFirst)
{
    TestVst::Setup setup;
    setup.synth = true;
    Instance i(setup);
    // A message carries its status in the lowest byte, then the two data bytes: 0x7F0090 with note
    // 5 becomes 0x7F0590, a note-on at velocity 127. The numbers wrap at 128 to stay valid.
    for (uint32_t n = 0; n < 300; n++)
        i.plugin->SendMidiMessage(0x7F0090u | ((n % 128) << 8));
    i.plugin->SendMidiMessage(0x003C80u);
    std::vector<float> l, r;
    Configure(setup);
    i.Process(l, r);
    EXPECT_EQ(Recorded().largestBlock, 256);
    ASSERT_EQ(Events().size(), 256u);
    // Sent last, after 300 note-ons, the note-off still comes first. The block therefore holds it
    // and 255 notes, which leaves 45 for the second block.
    EXPECT_EQ(Events()[0], 0x003C80u);
    EXPECT_EQ(Events()[1], 0x7F0090u);
    i.Process(l, r);
    EXPECT_EQ(Events().size(), 301u);
    // The last note queued is number 299, and 299 % 128 = 43, so nothing was lost or reordered
    // across the two blocks.
    EXPECT_EQ(Events().back(), 0x7F0090u | (299 % 128) << 8);
    i.Process(l, r);
    // A block with nothing queued sends the plug-in no event list at all, so the count stays at 2.
    EXPECT_EQ(Recorded().eventBlocks, 2);

    const uint8_t sysex[] = {0xF0, 1, 2, 3, 0xF7};
    i.plugin->SendMidiSysex(sysex);
    i.Process(l, r);
    // The plug-in records a dump as its first byte with the length above it, here 0xF0 and 5
    // bytes.
    EXPECT_EQ(Events().back(), 0xF0u | 5u << 8);
}

TEST(VstPlugin, ChannelsFoldToStereo)
{
    struct Case
    {
        int32_t inputs, outputs;
        float left, right; // outputs tell their number: 1, 2, 3, ...
    };
    // Odd outputs go left and even ones right, and an unpaired last output is split in halves
    // between both. Five outputs give 1 + 3 + 2.5 = 6.5 and 2 + 4 + 2.5 = 8.5; three give 2.5 and
    // 3.5; a single one plays alike on both sides.
    const Case cases[] = {{1, 5, 1 + 3 + 2.5f, 2 + 4 + 2.5f}, {1, 3, 1 + 1.5f, 2 + 1.5f}, {1, 1, 1, 1}};
    for (const Case &c : cases)
    {
        TestVst::Setup setup;
        setup.numInputs = c.inputs;
        setup.numOutputs = c.outputs;
        Instance i(setup);
        ASSERT_NE(i.plugin, nullptr);
        i.plugin->FloatInput(0)[0] = 0.2f;
        i.plugin->FloatInput(1)[0] = 0.6f;
        std::vector<float> l, r;
        i.Process(l, r);
        // The two input buffers hold 0.2 and 0.6, and the plug-in's one input gets their mean.
        EXPECT_FLOAT_EQ(Recorded().firstInput, 0.4f) << "one input hears the middle";
        // The fold is done in the plug-in's own output buffers, so after Process the first two
        // hold the stereo result and not the raw outputs.
        EXPECT_FLOAT_EQ(i.plugin->FloatOutput(0)[5], c.left) << c.outputs;
        if (c.outputs > 1)
        {
            EXPECT_FLOAT_EQ(i.plugin->FloatOutput(1)[5], c.right) << c.outputs;
        }
        EXPECT_NE(l[5], 0.0f);
        EXPECT_EQ(l[5] == r[5], c.left == c.right) << c.outputs;
    }
}

// A plug-in that changes its channel count while it processes: the rendering thread makes no buffers for it, the
// plug-in rests, and the next idle brings buffers for its new outputs, which then all play.
TEST(VstPlugin, AChangeOfOutputsWhileProcessingIsSizedByTheIdle)
{
    TestVst::Setup setup;
    setup.numInputs = 1;
    setup.numOutputs = 2;
    setup.outputsAfterFirstProcess = 5;
    Instance i(setup);
    ASSERT_NE(i.plugin, nullptr);
    std::vector<float> l(64), r(64);
    // Taken after the vectors are sized, so that their memory does not count against the three
    // blocks.
    const std::size_t before = zik::test::AllAllocations();
    for (int block = 0; block < 3; block++)
        i.plugin->Process(l.data(), r.data(), 64);
    EXPECT_EQ(zik::test::AllAllocations() - before, 0u);
    // The first block reaches the plug-in and changes its outputs; the second and third are
    // skipped.
    EXPECT_EQ(Recorded().processCalls, 1) << "it rests until its buffers are made";

    i.plugin->Idle();
    i.Process(l, r);
    EXPECT_EQ(Recorded().processCalls, 2);
    EXPECT_FLOAT_EQ(i.plugin->FloatOutput(0)[5], 1 + 3 + 2.5f);
    EXPECT_FLOAT_EQ(i.plugin->FloatOutput(1)[5], 2 + 4 + 2.5f);
}

TEST(VstPlugin, FaultWhileProcessingBypassesTheSlotAndIsReportedOnce)
{
    struct Case
    {
        TestVst::Fault fault;
        const char16_t *code;
    };
    // Each kind of fault is reported under the Windows exception code for it, on this platform as
    // well.
    const Case cases[] = {{TestVst::Fault::NullWrite, u"C0000005"},
                          {TestVst::Fault::DivideByZero, u"C0000094"},
                          {TestVst::Fault::Throw, u"E06D7363"}};
    for (const Case &c : cases)
    {
        TestVst::Setup setup;
        setup.fault = c.fault;
        Instance i(setup);
        NullDocument document;
        i.song->m_Document = &document;
        std::vector<float> l(64), r(64);
        const std::size_t before = zik::test::AllAllocations();
        i.plugin->Process(l.data(), r.data(), 64);
        // The rendering thread only silences the slot: it makes no text, tells neither the plug-in nor the views
        // and allocates nothing (a plug-in that throws makes its exception itself). The next idle does the rest.
        if (c.fault != TestVst::Fault::Throw)
        {
            EXPECT_EQ(zik::test::AllAllocations() - before, 0u) << zik::EncodeUTF8(c.code);
        }
        EXPECT_TRUE(i.song->m_MixPlugins[0].info.routingFlags & MixPluginInfo::Bypass);
        EXPECT_TRUE(i.host.posted.empty());
        EXPECT_TRUE(document.hints.empty());
        // The slot's flag is already set here, but the plug-in itself has not been told of the
        // bypass; Idle does that.
        EXPECT_EQ(Recorded().bypass, 0);
        i.plugin->Idle();
        // The second idle must add nothing: one message, one bypass call and one hint are expected
        // from both together.
        i.plugin->Idle();
        ASSERT_EQ(i.host.posted.size(), 1u) << zik::EncodeUTF8(c.code);
        EXPECT_EQ(i.host.posted[0], zik::ustring(u"The plugin threw an exception (") + c.code +
                                        u") in processReplacing. It has automatically been set to \"Bypass\". "
                                        u"(Plugin: TestPlugin)");
        EXPECT_TRUE(i.song->m_MixPlugins[0].info.routingFlags & MixPluginInfo::Bypass);
        EXPECT_EQ(Recorded().bypass, 1);
        EXPECT_EQ(document.hints, (std::vector<uint32_t>{1 * 1024 | 0x290}));
        // The document was declared after the instance and is destroyed before it, so the song
        // must let go of the pointer first.
        i.song->m_Document = nullptr;
    }
}

TEST(VstPlugin, FaultsOutsideProcessingAnswerZero)
{
    TestVst::Setup setup;
    setup.fault = TestVst::Fault::NullWrite;
    setup.faultPlace = TestVst::FaultPlace::GetParameter;
    Instance i(setup);
    EXPECT_EQ(i.plugin->GetParameter(0), 0.0f);

    setup.faultPlace = TestVst::FaultPlace::Dispatcher;
    setup.faultOpcode = Vst::effGetParamName;
    Instance j(setup);
    // A fault in the dispatcher counts as an empty answer, and the message names the opcode that
    // was being handled.
    EXPECT_EQ(j.plugin->GetParamName(0), u"");
    ASSERT_EQ(j.host.posted.size(), 1u);
    EXPECT_EQ(j.host.posted[0], u"Exception C0000005 in Dispatch(effGetParamName) (Plugin: TestPlugin)");
}

TEST(VstPlugin, ParametersProgramsAndChunks)
{
    TestVst::Setup setup;
    setup.flags |= Vst::effFlagsProgramChunks;
    setup.indexedNames = false;
    Instance i(setup);
    EXPECT_EQ(i.plugin->GetNumParameters(), 2u);
    EXPECT_EQ(i.plugin->GetLatency(), 64u);
    EXPECT_EQ(i.plugin->GetParamName(0), u"Gain");
    EXPECT_EQ(i.plugin->GetParamLabel(0), u"dB");
    i.plugin->SetParameter(0, 0.25f);
    EXPECT_EQ(i.plugin->GetParamDisplay(0), u"0.250");
    EXPECT_FLOAT_EQ(i.plugin->GetParameter(0), 0.25f);
    // The plug-in has two parameters; an index past the end reads as zero.
    EXPECT_EQ(i.plugin->GetParameter(9), 0.0f);

    // Without indexed names the program is visited and left again.
    EXPECT_EQ(i.plugin->GetProgramName(2), u"Program 3");
    // Reading the name of program 2 must leave program 0 selected.
    EXPECT_EQ(i.plugin->GetCurrentProgram(), 0);
    i.plugin->SetCurrentProgramName(u"A name longer than twenty-four characters");
    // The name is cut to its first 24 characters.
    EXPECT_EQ(i.plugin->GetCurrentProgramName(), u"A name longer than twent");

    i.plugin->SetCurrentProgram(1);
    i.plugin->SetParameter(1, 0.75f);
    i.plugin->SaveAllParameters();
    MixPluginSlot &slot = i.song->m_MixPlugins[0];
    ASSERT_GE(slot.state.size(), 4u);
    EXPECT_EQ(std::memcmp(slot.state.data(), "fEvN", 4), 0);
    EXPECT_EQ(slot.defaultProgram, 1);

    // Parameter 1 is overwritten in both programs, so the 0.75 read at the end can come from
    // nowhere but the saved chunk.
    i.plugin->SetCurrentProgram(0);
    i.plugin->SetParameter(1, 0.0f);
    i.plugin->SetCurrentProgram(1);
    i.plugin->SetParameter(1, 0.0f);
    i.plugin->RestoreAllParameters(slot.defaultProgram);
    EXPECT_EQ(i.plugin->GetCurrentProgram(), 1);
    EXPECT_FLOAT_EQ(i.plugin->GetParameter(1), 0.75f);
}

TEST(VstPlugin, HostAnswers)
{
    TestVst::Setup setup;
    setup.askHostInEntry = true;
    Instance i(setup, 44100);
    // The plug-in asks from its entry function, before the host has tied it to a song, and gets
    // the default rate and block size. Once the instance exists, the same question is answered
    // with the song's 44100.
    EXPECT_EQ(Recorded().entryRate, 48000);
    EXPECT_EQ(Recorded().entryBlockSize, 512);
    EXPECT_EQ(Recorded().entryVersion, 2400);

    Vst::AEffect *effect = &i.plugin->GetEffect();
    EXPECT_EQ(CVstPlugin::HostCallback(effect, Vst::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 44100);
    // The ability must match in full: one letter too many turns the answer from 1 to -1.
    char canDo[] = "receiveVstMidiEvent", cannot[] = "receiveVstMidiEvents";
    EXPECT_EQ(CVstPlugin::HostCallback(effect, Vst::audioMasterCanDo, 0, 0, canDo, 0.0f), 1);
    EXPECT_EQ(CVstPlugin::HostCallback(effect, Vst::audioMasterCanDo, 0, 0, cannot, 0.0f), -1);
    char vendor[64];
    CVstPlugin::HostCallback(effect, Vst::audioMasterGetVendorString, 0, 0, vendor, 0.0f);
    EXPECT_STREQ(vendor, "Quaviro project");

    // Stopped: the transport changed, nothing plays, every position is 0; a bar starts on the first row.
    i.song->m_PlayState.row = 0;
    // The value argument is a mask of the fields the plug-in would like, and the answer is the
    // address of the time structure passed as an integer.
    auto *time = reinterpret_cast<const Vst::VstTimeInfo *>(
        CVstPlugin::HostCallback(effect, Vst::audioMasterGetTime, 0, 0xFF00, nullptr, 0.0f));
    ASSERT_NE(time, nullptr);
    EXPECT_TRUE(time->flags & Vst::kVstTransportChanged);
    EXPECT_FALSE(time->flags & Vst::kVstTransportPlaying);
    EXPECT_EQ(time->samplePos, 0.0);
    EXPECT_EQ(time->ppqPos, 0.0);
    EXPECT_TRUE(time->flags & Vst::kVstBarsValid);
    i.song->m_PlayState.row = 3;
    // Row 3 starts no bar, so the bar flag goes. Zero rows per beat must still give a usable time
    // signature, whose numerator comes out as 16.
    i.song->m_PlayState.rowsPerBeat = 0;
    time = reinterpret_cast<const Vst::VstTimeInfo *>(
        CVstPlugin::HostCallback(effect, Vst::audioMasterGetTime, 0, 0xFF00, nullptr, 0.0f));
    EXPECT_FALSE(time->flags & Vst::kVstBarsValid);
    EXPECT_EQ(time->timeSigNumerator, 16);

    // Without an instance.
    EXPECT_EQ(CVstPlugin::HostCallback(nullptr, Vst::audioMasterTempoAt, 0, 0, nullptr, 0.0f), 1250000);
    EXPECT_EQ(CVstPlugin::HostCallback(nullptr, Vst::audioMasterProcessEvents, 0, 0, nullptr, 0.0f), 0);
}

TEST(VstPlugin, ChunkFileFollowsTheProjectPath)
{
    ScratchFolder scratch;
    const std::filesystem::path folder = scratch.path;
    MemorySettings settings;
    Instance i;
    // Nothing is called on this loader: constructing it is what makes the settings reach the
    // static HostCallback.
    VstLibraryLoader withSettings(&settings);
    NullDocument document;
    i.song->m_Document = &document;
    i.host.documentPath = Path((folder / "tune.zikm").c_str());
    Vst::AEffect *effect = &i.plugin->GetEffect();
    char answer[300];

    EXPECT_EQ(CVstPlugin::HostCallback(effect, Vst::audioMasterGetChunkFile, 0, 0, answer, 0.0f), 1);
    EXPECT_EQ(std::string(answer), (folder / "tune.zikm").string());

    // %1 stands for the song's folder with its trailing slash and %2 for its file name. The song's
    // file name is then added to the resulting folder, which is why tune.zikm appears twice in the
    // answer.
    settings.values[{u"VST Plugins", u"ProjectPath"}] = u"%1Backup/%2";
    EXPECT_EQ(CVstPlugin::HostCallback(effect, Vst::audioMasterGetChunkFile, 0, 0, answer, 0.0f), 1);
    EXPECT_EQ(std::string(answer), (folder / "Backup" / "tune.zikm" / "tune.zikm").string());
    // Asking for the path also creates the folders, so the plug-in can write there at once.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Backup" / "tune.zikm"));

    // The answer and its zero must fit 260 bytes.
    settings.values[{u"VST Plugins", u"ProjectPath"}] = u"%1" + zik::ustring(300, u'x');
    EXPECT_EQ(CVstPlugin::HostCallback(effect, Vst::audioMasterGetChunkFile, 0, 0, answer, 0.0f), 0);
    i.song->m_Document = nullptr;
    // The settings are shared by all plug-ins through a static pointer and live on this stack
    // frame, so the pointer is cleared before they go.
    CVstPlugin::SetSettings(nullptr);
}

TEST(VstPlugin, SongWithTheSynthPlaysSavesItsChunkAndReloads)
{
    RecordingHost host;
    TestVst::Setup setup;
    setup.uniqueId = Vst::FourCC("QSyn");
    setup.synth = true;
    setup.numInputs = 0;
    setup.flags |= Vst::effFlagsProgramChunks;
    Configure(setup);
    MemorySettings settings;
    const std::filesystem::path module(ZIK_TEST_VST);
    settings.values[{u"Paths", u"Plugins_Directory"}] = Path(module.parent_path().c_str());
    VstLibraryLoader loader(&settings);
    PluginManagerEnvironment environment;
    environment.settings = &settings;
    environment.vstLoader = &loader;
    PluginManager manager(environment);

    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    MixPluginSlot &slot = song->m_MixPlugins[0];
    // The slot is filled in as a song file would leave it: ids, library name and routing, with no
    // instance. The manager has to find the library in the configured folder from these.
    slot.info.pluginId1 = kVstMagic;
    slot.info.pluginId2 = static_cast<uint32_t>(Vst::FourCC("QSyn"));
    std::strcpy(slot.info.libraryName, module.stem().c_str());
    slot.info.routingFlags = MixPluginInfo::MasterEffect;
    ASSERT_TRUE(manager.CreatePluginInstance(slot, *song));
    auto *synth = dynamic_cast<CVstPlugin *>(slot.instance);
    ASSERT_NE(synth, nullptr);

    // No playback was started, so the mix levels have to be set up by hand before the plug-in
    // chain runs.
    song->m_Render.mixLevelProfile.Initialize(song->m_MixLevels);
    synth->SendMidiMessage(0x7F3C90);
    // With the buffer silent beforehand, any sound found after the chain has run comes from the
    // synth. The buffer is interleaved stereo, so 2 * 100 is the left sample of frame 100.
    std::fill(song->m_Render.dryBuffer.begin(), song->m_Render.dryBuffer.end(), 0);
    song->RunPluginChain(512);
    EXPECT_NE(song->m_Render.dryBuffer[2 * 100], 0);

    synth->SetCurrentProgram(2);
    std::stringstream file;
    ASSERT_TRUE(song->SaveIT(file, zik::FilePath(u"/tmp/vst.it")));
    // Nobody called SaveAllParameters here: saving the song is what fetched the chunk into the
    // slot.
    EXPECT_EQ(std::memcmp(slot.state.data(), "fEvN", 4), 0);
    const std::string bytes = file.str();
    // The first song and its synth are gone before loading, so program 2 can be carried over by
    // the saved bytes alone.
    song.reset();

    LoadEnvironment load;
    load.pluginManager = &manager;
    ScopedLoadEnvironment scoped(load);
    auto loaded = std::make_unique<CSoundFile>();
    ASSERT_TRUE(loaded->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    // Loading created this instance by itself, through the manager in the load environment.
    auto *reloaded = dynamic_cast<CVstPlugin *>(loaded->m_MixPlugins[0].instance);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->GetCurrentProgram(), 2);
    // The song releases its plug-in while the settings are still in place.
    loaded.reset();
    CVstPlugin::SetSettings(nullptr);
}

// A song holds more notes than a plug-in's event queue: stopping them all hands every note-off over, block by block.
TEST(VstPlugin, AllNotesOffHardEndsMoreNotesThanTheEventQueueHolds)
{
    TestVst::Setup setup;
    setup.synth = true;
    setup.numInputs = 0;
    Instance i(setup);
    ASSERT_NE(i.plugin, nullptr);
    i.plugin->Resume();
    Instrument instrument;
    std::vector<float> l, r;
    constexpr uint16_t kTracks = 20;
    for (uint16_t track = 0; track < kTracks; track++)
    {
        for (uint32_t note = 1; note <= 120; note++)
            i.plugin->PlayMidiNote(instrument, note, 200, track);
        // One block per track empties the queue each time: 120 note-ons are fewer than the 256 a
        // block takes, so every note reaches the plug-in.
        i.Process(l, r);
    }
    // Guards the premise: should the queue grow to hold all 2400 notes, this test would no longer
    // show anything.
    ASSERT_GT(kTracks * 120u, VstEventQueue::kCapacity);
    Configure(setup);
    // No Process follows, so the call itself has to keep handing events to the plug-in until the
    // last note-off is out.
    i.plugin->AllNotesOffHard();
    const std::vector<uint32_t> events = Events();
    // The mask drops the channel, so note-offs count on whichever channel a track was given.
    const auto noteOffs = std::count_if(events.begin(), events.end(), [](uint32_t m) { return (m & 0xF0) == 0x80; });
    EXPECT_EQ(noteOffs, kTracks * 120);
}
