// The render thread allocates nothing while it plays plug-ins of every kind: a VST instrument taking notes, a MIDI
// I/O slot sending them to its port, an LFO whose open editor follows the parameter changes the song makes, and a
// VST effect added while the song plays that changes its channel count when the player resumes it, and the MIDI
// I/O slot suspended while the song plays, which the player resumes without opening its port itself.

#include "tests/support/CountingAllocator.h"
#include "tests/audiolock/RenderThread.h"
#include "tests/plugins/VstTestSupport.h"
#include "tests/zikdesk/doc/DocTestSupport.h"

#include "plugins/builtin/LFOPlugin.h"
#include "plugins/builtin/MidiInOut.h"
#include "plugins/builtin/MidiPorts.h"
#include "plugins/vst/VstLibraryLoader.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/plugins/AppPluginHost.h"
#include "zikdesk/plugins/LFOPluginEditor.h"

#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>

namespace
{

// A MIDI library with one output port that counts what reaches it, and the opens made on the render thread.
std::atomic<int> g_SentToPort{0}, g_OpensOnRenderThread{0};
std::atomic<std::thread::id> g_RenderThread{};
struct Port
{
    std::atomic<int32_t> open{-1};
    bool Open(uint32_t p)
    {
        if (std::this_thread::get_id() == g_RenderThread.load())
            g_OpensOnRenderThread++;
        open = int32_t(p);
        return p == 0;
    }
    uint32_t PortCount() { return 1; }
    std::optional<std::string> PortName(uint32_t port)
    {
        return port == 0 ? std::optional<std::string>("Out") : std::nullopt;
    }
};
struct Input final : IMidiInputPort
{
    Port port;
    uint32_t PortCount() override { return port.PortCount(); }
    std::optional<std::string> PortName(uint32_t p) override { return port.PortName(p); }
    bool Open(uint32_t p, const std::string &, std::string &) override { return port.Open(p); }
    void Close() override { port.open = -1; }
    bool IsOpen() const override { return port.open >= 0; }
    void SetCallback(Callback, void *) override {}
};
struct Output final : IMidiOutputPort
{
    Port port;
    uint32_t PortCount() override { return port.PortCount(); }
    std::optional<std::string> PortName(uint32_t p) override { return port.PortName(p); }
    bool Open(uint32_t p, const std::string &, std::string &) override { return port.Open(p); }
    void Close() override { port.open = -1; }
    bool IsOpen() const override { return port.open >= 0; }
    bool Send(const uint8_t *, std::size_t) override
    {
        g_SentToPort++;
        return true;
    }
};
const MidiBackend kBackend{
    [](const std::string &, std::string &) -> std::unique_ptr<IMidiInputPort> { return std::make_unique<Input>(); },
    [](const std::string &, std::string &) -> std::unique_ptr<IMidiOutputPort> { return std::make_unique<Output>(); },
    [] { return 0.0; },
};

// Renders block by block under the audio lock, as the sound device's thread does, and publishes after every block
// how many allocations it has made.
class CountingRenderThread
{
public:
    explicit CountingRenderThread(CSoundFile &song) : m_Song(song), m_Thread([this] { Run(); }) {}
    ~CountingRenderThread() { Stop(); }
    void Stop()
    {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
    }
    std::size_t Blocks() const { return m_Blocks.load(); }
    std::size_t Allocations() const { return m_Allocations.load(); }

private:
    struct NullTarget final : IAudioReadTarget
    {
        void DataCallback(float *, uint32_t, uint32_t) override {}
        void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
    };
    void Run()
    {
        g_RenderThread = std::this_thread::get_id();
        NullTarget target;
        AudioSourceNone source;
        while (!m_Stop)
        {
            {
                AudioCriticalSection lock;
                m_Song.Read(256, target, source);
            }
            m_Allocations = zik::test::ThreadAllocations();
            m_Blocks++;
        }
    }
    CSoundFile &m_Song;
    std::atomic<bool> m_Stop{false};
    std::atomic<std::size_t> m_Blocks{0}, m_Allocations{0};
    std::thread m_Thread;
};

void Name(MixPluginSlot &slot, const char *library)
{
    slot.info.pluginId2 = 1;
    std::strncpy(slot.info.libraryName, library, sizeof(slot.info.libraryName) - 1);
    std::strncpy(slot.info.name, library, sizeof(slot.info.name) - 1);
}

Instrument &PluginInstrument(CSoundFile &song, INSTRUMENTINDEX index, uint8_t slot)
{
    delete song.m_Instruments[index];
    auto *instrument = new Instrument(1);
    instrument->m_MixPlugin = slot;
    instrument->m_MidiChannel = 1;
    song.m_Instruments[index] = instrument;
    song.m_NumInstruments = std::max<INSTRUMENTINDEX>(song.m_NumInstruments, index);
    return *instrument;
}

} // namespace

TEST(RenderAllocations, TheRenderThreadAllocatesNothingWhateverThePluginsDo)
{
    SetMidiBackend(&kBackend);
    LFOPluginEditor::Install();
    AppPluginHost::Install();
    FakeDocumentHost host;
    host.settings.defaultDocType = MOD_TYPE_NATIVE;
    auto doc = std::make_unique<CModDoc>(host);
    ASSERT_TRUE(doc->OnNewDocument());
    CSoundFile &song = doc->GetSoundFile();

    // Slot 1 a VST instrument, slot 2 the MIDI I/O plug-in on its port, slot 3 an LFO with its editor open.
    TestVst::Setup synth;
    synth.synth = true;
    synth.numInputs = 0;
    vsttest::Configure(synth);
    PluginLibraryInfo vstLibrary{nullptr, false, vsttest::Path(ZIK_TEST_VST), u"Test Synth"};
    VstLibraryLoader loader;
    VstLibraryFacts facts;
    Name(song.m_MixPlugins[0], "Test Synth");
    ASSERT_NE(loader.CreateInstance(vstLibrary, song, song.m_MixPlugins[0], false, facts), nullptr);
    PluginLibraryInfo midiLibrary{&MidiInOut::CreateInstance, true, {}, u"MIDI Input Output"};
    auto *midi = static_cast<MidiInOut *>(MidiInOut::CreateInstance(midiLibrary, song, song.m_MixPlugins[1]));
    ASSERT_NE(midi, nullptr);
    Name(song.m_MixPlugins[1], "MIDI Input Output");
    midi->SetParameter(1, 1.0f / 65536.0f);
    ASSERT_TRUE(midi->OutputStream().IsOpen());
    PluginLibraryInfo lfoLibrary{&LFOPlugin::Create, true, {}, u"LFO"};
    auto *lfo = static_cast<LFOPlugin *>(LFOPlugin::Create(lfoLibrary, song, song.m_MixPlugins[2]));
    ASSERT_NE(lfo, nullptr);
    Name(song.m_MixPlugins[2], "LFO");
    PluginEditing::OpenOrCloseEditor(*lfo);
    auto *editor = dynamic_cast<LFOPluginEditor *>(lfo->m_EditorWindow);
    ASSERT_NE(editor, nullptr);
    QSlider &amplitude = *editor->GetControls().sliders[0];

    // Every row strikes a chord on the instrument and a note on the MIDI port, and sets the LFO's amplitude anew.
    PluginInstrument(song, 1, 1);
    PluginInstrument(song, 2, 2);
    song.m_Patterns.ClearAll();
    ASSERT_TRUE(song.m_Patterns.CreateAt(0, 16));
    // Chords of twelve notes: more events in one block than a plug-in is ever handed at once in a small song.
    constexpr CHANNELINDEX kChord = 12;
    ASSERT_GE(song.GetNumChannels(), kChord + 2);
    for (std::uint32_t row = 0; row < 16; row++)
    {
        for (CHANNELINDEX channel = 0; channel < kChord; channel++)
        {
            song.m_Patterns[0].GetCell(row, channel).note = static_cast<uint8_t>(25 + row + 6 * channel);
            song.m_Patterns[0].GetCell(row, channel).instr = 1;
        }
        song.m_Patterns[0].GetCell(row, kChord).note = static_cast<uint8_t>(49 + row);
        song.m_Patterns[0].GetCell(row, kChord).instr = 2;
        PatternCell &pc = song.m_Patterns[0].GetCell(row, kChord + 1);
        pc.note = Notes::PC;
        pc.instr = 3;
        pc.SetValueVolCol(LFOPlugin::Amplitude);
        pc.SetValueEffectCol(static_cast<uint16_t>(100 + row * 50));
    }
    song.m_Sequences().assign({0});
    zik::test::PlayForEverAtSpeedOne(song);

    const int eventsBefore = vsttest::Recorded().eventCount;
    CountingRenderThread render(song);
    // Warm-up: whatever a first block does once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return render.Blocks() >= 64; }, 60000));
    const std::size_t counted = render.Blocks(), allocations = render.Allocations();

    // The plug-ins paused as the program pauses them, under the audio lock: the MIDI slot's port closes, and the
    // player resumes them all at its next block.
    {
        AudioCriticalSection lock;
        song.PausePlugins();
    }
    ASSERT_FALSE(midi->OutputStream().IsOpen());
    const int sentBeforeResume = g_SentToPort.load();
    // Resumed as they were before the effect below changes what the test VST does at a resume.
    const std::size_t paused = render.Blocks();
    ASSERT_TRUE(QTest::qWaitFor([&] { return render.Blocks() >= paused + 2; }, 60000));

    // A VST effect added while the song plays: the player resumes it, and it changes its outputs in that call.
    TestVst::Setup resizing;
    resizing.outputsAtResume = 4;
    vsttest::Configure(resizing);
    PluginLibraryInfo gainLibrary{nullptr, false, vsttest::Path(ZIK_TEST_VST), u"Test Gain"};
    Name(song.m_MixPlugins[3], "Test Gain");
    song.m_MixPlugins[3].info.routingFlags = MixPluginInfo::MasterEffect;
    auto *gain = static_cast<CVstPlugin *>(loader.CreateInstance(gainLibrary, song, song.m_MixPlugins[3], false, facts));
    ASSERT_NE(gain, nullptr);

    // The editor's amplitude as the GUI thread shows it while the song plays.
    std::set<int> shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
            shown.insert(amplitude.value());
            return render.Blocks() >= counted + 2048;
        },
        120000));
    const std::size_t blocks = render.Blocks(), after = render.Allocations();
    render.Stop();
    EXPECT_EQ(after - allocations, 0u) << "over " << blocks - counted << " blocks";
    EXPECT_TRUE(gain->IsResumed()) << "the player resumed the effect";
    EXPECT_TRUE(midi->IsResumed()) << "the player resumed the MIDI slot";
    EXPECT_EQ(g_OpensOnRenderThread.load(), 0) << "the render thread opened a MIDI port";
    EXPECT_TRUE(midi->OutputStream().IsOpen());
    EXPECT_TRUE(QTest::qWaitFor([&] { return g_SentToPort.load() > sentBeforeResume; }, 60000))
        << "the notes played after the resume reach the port";

    // And all of it happened: the instrument heard its notes, the port got them, the editor followed, and the
    // effect gets the buffers of its new outputs from the idle.
    EXPECT_GT(vsttest::Recorded().eventCount, eventsBefore);
    EXPECT_TRUE(QTest::qWaitFor([] { return g_SentToPort.load() > 0; }, 60000));
    EXPECT_GT(shown.size(), 1u) << "the editor followed while the song played";
    const int last = static_cast<int>(std::lround(lfo->GetParameter(LFOPlugin::Amplitude) * 1000.0f));
    EXPECT_TRUE(QTest::qWaitFor([&] { return amplitude.value() == last; }, 60000));
    EXPECT_EQ(gain->GetNumOutputChannels(), 4u);
    EXPECT_TRUE(gain->GetStateFlags() & CVstPlugin::BuffersStale);
    gain->Idle();
    EXPECT_FALSE(gain->GetStateFlags() & CVstPlugin::BuffersStale);
    EXPECT_EQ(gain->m_ChannelBuffers.NumOutputs(), 4u);

    PluginEditing::OpenOrCloseEditor(*lfo);
    doc.reset();
    AppPluginHost::Withdraw();
    LFOPlugin::SetEditorFactory(nullptr);
    SetMidiBackend(nullptr);
}
