#include "plugins/PluginHost.h"
#include "plugins/builtin/MidiInOut.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"
#include "tests/soundlib/TestPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

// The MIDI input/output plug-in over a scriptable back end (ports, a clock, what was sent), and once over the
// system's sequencer when the machine has one.

namespace
{

struct FakeMidi
{
    std::vector<std::string> inputs{"In A", "In B"};
    std::vector<std::string> outputs{"Out A", "Out B", "Out C"};
    // The plug-in's sending thread adds to what was sent while the test reads it, and reads the clock.
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<double> sentAt;
    std::atomic<double> now{100.0};
    // The threads ports were opened and closed on (under the mutex). While opens are held, an open waits for
    // their release (or a long while); a failing open fails as a port in use does.
    std::vector<std::thread::id> openedOn, closedOn;
    std::atomic<bool> holdOpens{false}, failOpens{false};
    IMidiInputPort::Callback callback = nullptr;
    void *user = nullptr;
};
// The fixture made last; each port keeps the one it was made with, since an earlier fixture's plug-in still sends
// (and reads the clock) on its own thread while a later one is in use.
std::atomic<FakeMidi *> g_Fake{nullptr};

template <typename Base>
struct FakePort : Base
{
    bool input;
    std::atomic<int32_t> open{-1}; // the sending thread may open it while the test asks
    FakeMidi *fake = g_Fake;
    explicit FakePort(bool isInput) : input(isInput) {}
    const std::vector<std::string> &Names() const { return input ? fake->inputs : fake->outputs; }
    uint32_t PortCount() override { return static_cast<uint32_t>(Names().size()); }
    std::optional<std::string> PortName(uint32_t port) override
    {
        if (port >= Names().size())
            return std::nullopt;
        return Names()[port];
    }
    bool Open(uint32_t port, const std::string &, std::string &error) override
    {
        {
            std::lock_guard lock(fake->mutex);
            fake->openedOn.push_back(std::this_thread::get_id());
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fake->holdOpens && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        if (fake->failOpens)
        {
            error = "port busy";
            return false;
        }
        if (port >= Names().size())
        {
            error = "invalid port";
            return false;
        }
        open = static_cast<int32_t>(port);
        return true;
    }
    void Close() override
    {
        std::lock_guard lock(fake->mutex);
        fake->closedOn.push_back(std::this_thread::get_id());
        open = -1;
    }
    bool IsOpen() const override { return open >= 0; }
};

struct FakeInput final : FakePort<IMidiInputPort>
{
    FakeInput() : FakePort(true) {}
    void SetCallback(Callback callback, void *user) override
    {
        fake->callback = callback;
        fake->user = user;
    }
};

struct FakeOutput final : FakePort<IMidiOutputPort>
{
    FakeOutput() : FakePort(false) {}
    bool Send(const uint8_t *bytes, std::size_t size) override
    {
        std::lock_guard lock(fake->mutex);
        fake->sent.emplace_back(bytes, bytes + size);
        fake->sentAt.push_back(fake->now.load());
        return true;
    }
};

const MidiBackend kFakeBackend{
    [](const std::string &, std::string &) -> std::unique_ptr<IMidiInputPort> { return std::make_unique<FakeInput>(); },
    [](const std::string &, std::string &) -> std::unique_ptr<IMidiOutputPort>
    { return std::make_unique<FakeOutput>(); },
    [] { return g_Fake.load()->now.load(); },
};

// Port names the user gave: "Out A" is called "Synth" on the first port of that name only.
struct NamingHost : IPluginHostServices
{
    double latency = 0.0;
    NamingHost() { SetPluginHost(this); }
    ~NamingHost() override { SetPluginHost(nullptr); }
    zik::ustring MidiPortDisplayName(const zik::ustring &name, bool, bool) override { return u"My " + name; }
    double OutputLatencySeconds() override { return latency; }
    std::mutex mutex;
    std::vector<zik::ustring> posted, shown;
    void PostNotification(const zik::ustring &text) override
    {
        std::lock_guard lock(mutex);
        posted.push_back(text);
    }
    void ShowError(const zik::ustring &text, IPluginEditor *) override
    {
        std::lock_guard lock(mutex);
        shown.push_back(text);
    }
};

struct Recorder final : TestPluginBase
{
    using TestPluginBase::TestPluginBase;
    std::vector<uint32_t> messages;
    std::vector<std::vector<uint8_t>> sysex;
    bool SendMidiMessage(uint32_t message) override
    {
        messages.push_back(message);
        return true;
    }
    bool SendMidiSysex(std::span<const uint8_t> bytes) override
    {
        sysex.emplace_back(bytes.begin(), bytes.end());
        return true;
    }
};

struct Fixture
{
    FakeMidi fake;
    NamingHost host;
    PluginLibraryInfo library{&MidiInOut::CreateInstance, true, {}, u"MIDI Input Output"};
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    MidiInOut *plugin = nullptr;
    FakeMidi *previous = nullptr;

    Fixture()
    {
        previous = g_Fake.exchange(&fake);
        SetMidiBackend(&kFakeBackend);
        song->InitializeForType(MOD_TYPE_IT);
        song->m_MixerSettings.mixRate = 48000;
        song->m_TempoMode = TempoMode::Modern;
        song->m_PlayState.tempo = 1200000; // 120 bpm
        plugin = static_cast<MidiInOut *>(MidiInOut::CreateInstance(library, *song, song->m_MixPlugins[0]));
        song->m_MixPlugins[0].info.pluginId2 = 1;
    }
    ~Fixture()
    {
        song.reset();
        SetMidiBackend(nullptr);
        g_Fake = previous;
    }
    // What was sent once the sending thread has sent at least `count` messages (or, failing, after a long while).
    std::vector<std::vector<uint8_t>> Sent(std::size_t count = 0)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;)
        {
            {
                std::lock_guard lock(fake.mutex);
                if (fake.sent.size() >= count || std::chrono::steady_clock::now() > until)
                    return fake.sent;
            }
            std::this_thread::yield();
        }
    }
    void Input(std::initializer_list<uint8_t> bytes)
    {
        const std::vector<uint8_t> data(bytes);
        fake.callback(data.data(), data.size(), fake.user);
    }
};

float Port(int32_t n)
{
    return static_cast<float>(static_cast<uint32_t>(n + 1)) / 65536.0f;
}

} // namespace

TEST(MidiInOut, PortsByParameter)
{
    Fixture f;
    ASSERT_NE(f.plugin, nullptr);
    EXPECT_EQ(f.plugin->GetParamDisplay(1), u"<none>");
    EXPECT_EQ(f.plugin->GetParameter(1), 0.0f);
    f.plugin->SetParameter(1, Port(1));
    EXPECT_EQ(f.plugin->GetParamDisplay(1), u"Out B");
    EXPECT_FLOAT_EQ(f.plugin->GetParameter(1), Port(1));
    EXPECT_TRUE(f.plugin->OutputStream().IsOpen());
    f.plugin->SetParameter(1, Port(7));
    EXPECT_EQ(f.plugin->GetParamDisplay(1), u"Unavailable");
    EXPECT_FALSE(f.plugin->OutputStream().IsOpen());
    f.plugin->SetParameter(1, 0.0f);
    EXPECT_EQ(f.plugin->GetParamDisplay(1), u"<none>");
}

TEST(MidiInOut, ShortMessagesGoOutAsThreeBytesAtTheirTime)
{
    Fixture f;
    f.host.latency = 0.05;
    f.plugin->SetLatency(0.01);
    f.plugin->SetSendTiming(false);
    f.plugin->SetParameter(1, Port(0));
    f.plugin->Resume();
    f.plugin->SendMidiMessage(0xFA);
    f.plugin->SendMidiMessage(0x403C90);
    f.plugin->Process(nullptr, nullptr, 512);
    EXPECT_TRUE(f.Sent().empty()) << "the audio of now leaves the device 60 ms later";
    EXPECT_EQ(f.plugin->QueuedMessages(), 2u);
    f.fake.now += 0.06;
    f.plugin->Process(nullptr, nullptr, 512);
    const auto sent = f.Sent(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{0xFA, 0, 0}));
    EXPECT_EQ(sent[1], (std::vector<uint8_t>{0x90, 0x3C, 0x40}));

    // Bypassed, nothing is queued, and bypassing drops what waits.
    f.plugin->SendMidiMessage(0x403C80);
    f.plugin->Bypass(true);
    EXPECT_EQ(f.plugin->QueuedMessages(), 0u);
    f.plugin->SendMidiMessage(0x403C80);
    EXPECT_EQ(f.plugin->QueuedMessages(), 0u);
}

// A stop queues its note-offs an output latency ahead and suspends the slot at once: what waits goes out before
// the port closes, but for notes that would only now begin.
TEST(MidiInOut, ASuspendSendsWhatWaitsButNewNotesBeforeThePortCloses)
{
    Fixture f;
    f.host.latency = 0.05;
    f.plugin->SetSendTiming(false);
    f.plugin->SetParameter(1, Port(0));
    f.plugin->Resume();
    f.plugin->SendMidiMessage(0x403C90);
    f.plugin->SendMidiMessage(0x003C80);
    f.plugin->SendMidiMessage(0x0078B0);
    f.plugin->SendMidiMessage(0x003E90); // a note-on of velocity 0 ends a note too
    EXPECT_EQ(f.plugin->QueuedMessages(), 4u);
    f.plugin->Suspend();
    EXPECT_FALSE(f.plugin->OutputStream().IsOpen());
    EXPECT_EQ(f.plugin->QueuedMessages(), 0u);
    EXPECT_EQ(f.Sent(),
              (std::vector<std::vector<uint8_t>>{{0x80, 0x3C, 0x00}, {0xB0, 0x78, 0x00}, {0x90, 0x3E, 0x00}}));
}

TEST(MidiInOut, ClockFollowsTheTempo)
{
    Fixture f;
    f.plugin->SetParameter(1, Port(0));
    f.plugin->Resume();
    f.plugin->Process(nullptr, nullptr, 512);
    // Start from the resume, then the clock of the first block after it.
    const auto first = f.Sent(2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], (std::vector<uint8_t>{0xFA, 0, 0}));
    EXPECT_EQ(first[1], (std::vector<uint8_t>{0xF8}));
    EXPECT_DOUBLE_EQ(f.plugin->ClockCountdown(), 1000.0 - 512.0);
    for (int block = 0; block < 39; block++)
        f.plugin->Process(nullptr, nullptr, 512);
    // 40 blocks of 512 frames: a clock at frames 0, 1000, ... 19000; the one at 20000 waits for the block at 20480.
    EXPECT_EQ(f.Sent(1u + 20u).size(), 1u + 20u);
    EXPECT_EQ(f.plugin->QueuedMessages(), 0u);

    // A clock shorter than a block still gives one clock per block.
    f.song->m_PlayState.tempo = 3000000; // 300 bpm: 400 frames
    const size_t before = f.Sent().size();
    for (int block = 0; block < 10; block++)
        f.plugin->Process(nullptr, nullptr, 512);
    EXPECT_EQ(f.Sent(before + 10).size() - before, 10u);
    EXPECT_EQ(f.plugin->QueuedMessages(), 0u);

    f.plugin->Suspend();
    EXPECT_EQ(f.Sent().back(), (std::vector<uint8_t>{0xFC}));
    EXPECT_FALSE(f.plugin->OutputStream().IsOpen());
}

TEST(MidiInOut, InputGoesToTheNextPluginAndSysexIsCollected)
{
    Fixture f;
    auto *recorder = new Recorder(nullptr, f.song.get(), &f.song->m_MixPlugins[1]);
    f.song->m_MixPlugins[1].instance = recorder;
    f.song->m_MixPlugins[0].info.RouteOutputTo(1);
    f.plugin->SetParameter(0, Port(1));
    ASSERT_TRUE(f.plugin->InputStream().IsOpen());
    f.Input({0x90, 60, 100});
    EXPECT_EQ(recorder->messages, (std::vector<uint32_t>{0x643C90}));

    f.Input({0xF0, 1, 2});
    f.Input({3, 4});
    f.Input({5, 0xF7});
    ASSERT_EQ(recorder->sysex.size(), 1u);
    EXPECT_EQ(recorder->sysex[0], (std::vector<uint8_t>{0xF0, 1, 2, 3, 4, 5, 0xF7}));

    // Pieces keep being collected while bypassed; the message goes on only if the last piece finds it active.
    f.Input({0xF0, 9});
    f.song->m_MixPlugins[0].info.routingFlags |= MixPluginInfo::Bypass;
    f.Input({0xF7});
    f.Input({0x90, 61, 100});
    f.song->m_MixPlugins[0].info.routingFlags &= ~MixPluginInfo::Bypass;
    f.Input({0xF0, 7});
    f.song->m_MixPlugins[0].info.routingFlags |= MixPluginInfo::Bypass;
    f.Input({8});
    f.song->m_MixPlugins[0].info.routingFlags &= ~MixPluginInfo::Bypass;
    f.Input({0xF7});
    EXPECT_EQ(recorder->sysex.size(), 2u);
    EXPECT_EQ(recorder->sysex[1], (std::vector<uint8_t>{0xF0, 7, 8, 0xF7}));
    EXPECT_EQ(recorder->messages.size(), 1u);
}

TEST(MidiInOut, ChunksRoundTripAndFindTheirPorts)
{
    Fixture f;
    f.plugin->SetParameter(0, Port(1));
    f.plugin->SetParameter(1, Port(2));
    f.plugin->SetLatency(-0.0125);
    f.plugin->SetSendTiming(false);
    f.plugin->SetCurrentProgramName(u"Live");
    const std::span<const uint8_t> chunk = f.plugin->GetChunk(false);
    const std::vector<uint8_t> saved(chunk.begin(), chunk.end());
    uint32_t flags;
    std::memcpy(&flags, saved.data() + 32, 4);
    EXPECT_EQ(flags, 0x1u | 0x2u | 0x4u | 0x8u | 0x10u);

    Fixture g;
    g.plugin->SetChunk(saved, false);
    EXPECT_EQ(g.plugin->InputDevice().index, 1);
    EXPECT_EQ(g.plugin->OutputDevice().index, 2);
    EXPECT_DOUBLE_EQ(g.plugin->Latency(), -0.0125);
    EXPECT_FALSE(g.plugin->SendTiming());
    EXPECT_EQ(g.plugin->GetCurrentProgramName(), u"Live");

    // The ports moved: the name finds the input again; an output whose name is gone keeps its number.
    Fixture h;
    h.fake.inputs = {"Other", "Else", "In B"};
    h.fake.outputs = {"Out D"};
    h.plugin->SetChunk(saved, false);
    EXPECT_EQ(h.plugin->InputDevice().index, 2);
    EXPECT_EQ(h.plugin->OutputDevice().index, 2);
    EXPECT_EQ(h.plugin->GetParamDisplay(1), u"Unavailable");

    // Chunks it does not take, and lengths that reach past the chunk.
    struct Case
    {
        const char *what;
        size_t offset;
        uint32_t value;
    };
    const Case ignored[] = {{"version 3", 4, 3}, {"zero word", 8, 0}};
    for (const Case &c : ignored)
    {
        Fixture k;
        std::vector<uint8_t> bad = saved;
        std::memcpy(bad.data() + c.offset, &c.value, 4);
        k.plugin->SetChunk(bad, false);
        EXPECT_EQ(k.plugin->InputDevice().index, -1) << c.what;
    }
    Fixture k;
    std::vector<uint8_t> hostile = saved;
    const uint32_t huge = 0xFFFFFFF0u;
    std::memcpy(hostile.data() + 12, &huge, 4);
    k.plugin->SetChunk(hostile, false);
    EXPECT_EQ(k.plugin->Latency(), 0.0);
    std::vector<uint8_t> tooShort(saved.begin(), saved.begin() + 35);
    k.plugin->SetChunk(tooShort, false);
}

TEST(MidiInOut, SongNotesReachThePortAtTheAudiosTime)
{
    Fixture f;
    f.host.latency = 0.02;
    f.plugin->SetSendTiming(false);
    f.plugin->SetParameter(1, Port(0));
    f.plugin->Resume();
    Instrument instrument;
    f.plugin->PlayMidiNote(instrument, 61, 256, 0);
    f.plugin->Process(nullptr, nullptr, 512);
    EXPECT_TRUE(f.Sent().empty());
    f.fake.now += 0.02;
    f.plugin->Process(nullptr, nullptr, 512);
    const auto sent = f.Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0] & 0xF0, 0x90);
    EXPECT_EQ(sent[0][1], 60);
    std::lock_guard lock(f.fake.mutex);
    EXPECT_DOUBLE_EQ(f.fake.sentAt[0], 100.02);
}

// A song may choose the slot's ports (a parameter-control note, a MIDI macro, automation): the player's call
// leaves the change to the sending thread, which opens the new output and sends what the song queued meanwhile, or
// posts the failure, as no box may come from the rendering thread (the slot's editor is open).
TEST(MidiInOut, APortTheSongChoosesOpensOnTheSendingThread)
{
    // An editor window the slot owns, so that the old failure path would have shown its box.
    struct OpenEditor final : IPluginEditor
    {
        bool HasWindow() const override { return true; }
        void DoClose() override {}
    };
    for (const bool fails : {false, true})
    {
        SCOPED_TRACE(fails ? "the port is busy" : "the port opens");
        Fixture f;
        f.plugin->m_EditorWindow = new OpenEditor;
        f.plugin->SetSendTiming(false);
        f.plugin->SetParameter(1, Port(0));
        f.plugin->Resume();
        ASSERT_TRUE(f.plugin->OutputStream().IsOpen());
        {
            std::lock_guard lock(f.fake.mutex);
            f.fake.openedOn.clear();
        }
        f.fake.failOpens = fails;
        std::thread::id renderId;
        std::thread render(
            [&]
            {
                renderId = std::this_thread::get_id();
                const IMixPlugin::PlayerCallScope player;
                f.plugin->SetParameter(1, Port(2));
                f.plugin->SendMidiMessage(0x403C90);
            });
        render.join();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;)
        {
            {
                std::lock_guard lock(f.fake.mutex);
                std::lock_guard posted(f.host.mutex);
                if ((!fails && !f.fake.sent.empty()) || (fails && !f.host.posted.empty()) ||
                    std::chrono::steady_clock::now() > until)
                    break;
            }
            std::this_thread::yield();
        }
        {
            std::lock_guard lock(f.fake.mutex);
            ASSERT_EQ(f.fake.openedOn.size(), 1u);
            EXPECT_NE(f.fake.openedOn[0], renderId);
            EXPECT_NE(f.fake.openedOn[0], std::this_thread::get_id());
        }
        std::lock_guard lock(f.host.mutex);
        EXPECT_TRUE(f.host.shown.empty()) << "no box from the rendering or sending thread";
        if (!fails)
        {
            EXPECT_EQ(f.plugin->GetParamDisplay(1), u"Out C");
            EXPECT_FLOAT_EQ(f.plugin->GetParameter(1), Port(2));
            EXPECT_EQ(f.Sent(), (std::vector<std::vector<uint8_t>>{{0x90, 0x3C, 0x40}}));
            EXPECT_TRUE(f.host.posted.empty());
        }
        else
        {
            EXPECT_EQ(f.plugin->GetParamDisplay(1), u"Unavailable");
            EXPECT_TRUE(f.Sent().empty()) << "what waited for the port is dropped";
            ASSERT_EQ(f.host.posted.size(), 1u);
            EXPECT_NE(f.host.posted[0].find(u"port busy"), zik::ustring::npos);
        }
    }
}

// The player resumes a slot on the rendering thread (one added while the song plays): the ports open on the
// sending thread, and what the song sends meanwhile waits for them, or goes when they cannot open.
TEST(MidiInOut, ThePlayersResumeLeavesOpeningThePortsToTheSendingThread)
{
    for (const bool fails : {false, true})
    {
        SCOPED_TRACE(fails ? "the port is busy" : "the port opens");
        Fixture f;
        // A suspend closes the output only.
        f.plugin->SetParameter(0, Port(0));
        f.plugin->SetParameter(1, Port(1));
        f.plugin->Suspend();
        ASSERT_FALSE(f.plugin->OutputStream().IsOpen());
        {
            std::lock_guard lock(f.fake.mutex);
            f.fake.openedOn.clear();
            f.fake.closedOn.clear();
            f.fake.sent.clear(); // the stop of the suspend
            f.fake.sentAt.clear();
        }
        f.fake.holdOpens = true;
        f.fake.failOpens = fails;
        std::atomic<bool> queued{false};
        std::thread::id renderId;
        std::thread render(
            [&]
            {
                renderId = std::this_thread::get_id();
                f.plugin->SetPlayingFlag(true);
                f.plugin->ResumeFromPlayer();
                f.plugin->SendMidiMessage(0x403C90);
                queued = true;
            });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!queued && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        EXPECT_TRUE(queued) << "the resume waited for a port to open";
        EXPECT_TRUE(f.plugin->IsResumed());
        EXPECT_EQ(f.plugin->QueuedMessages(), 2u) << "the start and the note wait for the port";
        f.fake.holdOpens = false;
        render.join();

        if (!fails)
        {
            const auto sent = f.Sent(2);
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(sent[0], (std::vector<uint8_t>{0xFA, 0, 0}));
            EXPECT_EQ(sent[1], (std::vector<uint8_t>{0x90, 0x3C, 0x40}));
            EXPECT_EQ(f.plugin->GetParamDisplay(1), u"Out B");
        }
        else
        {
            // The reports are posted once the open has given up.
            const auto wait = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (;;)
            {
                {
                    std::lock_guard lock(f.host.mutex);
                    if (!f.host.posted.empty() || std::chrono::steady_clock::now() > wait)
                        break;
                }
                std::this_thread::yield();
            }
            EXPECT_EQ(f.plugin->GetParamDisplay(1), u"Unavailable");
            EXPECT_EQ(f.plugin->QueuedMessages(), 0u) << "what waited for the port is dropped";
            f.plugin->SendMidiMessage(0x403C80);
            EXPECT_EQ(f.plugin->QueuedMessages(), 0u);
            EXPECT_TRUE(f.Sent().empty());
            std::lock_guard lock(f.host.mutex);
            EXPECT_TRUE(f.host.shown.empty()) << "no box from the sending thread";
            ASSERT_EQ(f.host.posted.size(), 1u);
            EXPECT_NE(f.host.posted[0].find(u"port busy"), zik::ustring::npos);
        }
        EXPECT_TRUE(f.plugin->InputStream().IsOpen());
        EXPECT_EQ(f.plugin->GetParamDisplay(0), u"In A");
        std::lock_guard lock(f.fake.mutex);
        EXPECT_EQ(f.fake.openedOn.size(), 1u);
        for (const std::thread::id thread : f.fake.openedOn)
        {
            EXPECT_NE(thread, renderId) << "a port opened on the rendering thread";
            EXPECT_NE(thread, std::this_thread::get_id());
        }
        for (const std::thread::id thread : f.fake.closedOn)
            EXPECT_NE(thread, renderId) << "a port closed on the rendering thread";
    }
}

TEST(MidiInOut, RealSequencerWhenThereIsOne)
{
    if (!std::filesystem::exists("/dev/snd/seq"))
        GTEST_SKIP() << "this machine has no ALSA sequencer (/dev/snd/seq)";
    SetMidiBackend(nullptr);
    PluginLibraryInfo library(&MidiInOut::CreateInstance, true, {}, u"MIDI Input Output");
    auto song = std::make_unique<CSoundFile>();
    auto *plugin = static_cast<MidiInOut *>(MidiInOut::CreateInstance(library, *song, song->m_MixPlugins[0]));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetParamDisplay(0), u"<none>");
    song.reset();
}
