/*
 * Checks what a plug-in chain run does to the dry mix and what it asks of each plug-in. Most tests
 * fill the dry buffer, and where needed a plug-in's own input buffer, by hand, call RunPluginChain
 * for one chunk, then read the dry buffer and the plug-in's counters. The last two tests start a
 * song and pull it through Read, because silence timing and parameter-control notes need the
 * player running. The plug-ins are created with new and reached through their slot, so the
 * references and pointers the tests keep are good only while the song lives.
 */
#include "tests/soundlib/TestPlugin.h"

#include "soundlib/engine/AudioReadTarget.h"
#include "tests/soundlib/SongBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The plug-in chain over small plug-ins of our own: a gain stage that counts what the chain asks of it.

namespace
{

struct GainPlugin final : TestPluginBase
{
    float gain = 1.0f;
    bool processSilence = false;
    int processCalls = 0, positionChanges = 0, resumes = 0;
    bool playing = false;

    // Derived from the counter: one Resume makes this true for good, since nothing here lowers the
    // count. The routing test can therefore demand exactly one resume.
    bool IsResumed() const override { return resumes > 0; }
    void Resume() override { resumes++; }
    bool IsPlaying() const override { return playing; }
    void SetPlayingFlag(bool p) override { playing = p; }
    void PositionChanged() override { positionChanges++; }
    bool ShouldProcessSilence() const override { return processSilence; }
    void Process(float *outLeft, float *outRight, uint32_t frames) override
    {
        processCalls++;
        for (uint32_t f = 0; f < frames; f++)
        {
            // The scaled value goes into the plug-in's own output buffers and is then added to the
            // caller's. Adding matters: an assignment would wipe out whatever the caller's buffers
            // already hold.
            FloatOutput(0)[f] = FloatInput(0)[f] * gain;
            FloatOutput(1)[f] = FloatInput(1)[f] * gain;
            outLeft[f] += FloatOutput(0)[f];
            outRight[f] += FloatOutput(1)[f];
        }
    }
};

// A power of two, so every gain used here gives a result that a float holds exactly, and the tests
// can compare with EXPECT_EQ: half of 3 * 1048576 is 1572864, with no rounding.
constexpr int32_t kLevel = 1 << 20;

struct ChainFixture
{
    SongBuilder song{MOD_TYPE_IT, 1};

    ChainFixture()
    {
        // Tests on this fixture run the chain without calling Start, so the level profile is set
        // up here from the song's own mix levels. A mixStat of 0 stands for a chunk in which no
        // voice was mixed.
        song->m_Render.mixLevelProfile.Initialize(song->m_MixLevels);
        song->m_Render.mixStat = 0;
    }
    // The slot's instance pointer is the one lasting hold on the new plug-in; the reference
    // returned does not own it. Routing 0 means the master output, and 0x80 + n names slot n.
    GainPlugin &Add(uint16_t slot, float gain, uint8_t flags = 0, uint32_t routing = 0)
    {
        auto *plugin = new GainPlugin;
        plugin->gain = gain;
        MixPluginSlot &s = song->m_MixPlugins[slot];
        s.instance = plugin;
        s.info.pluginId2 = 1;
        s.info.routingFlags = flags;
        s.info.outputRouting = routing;
        return *plugin;
    }
    // A voice's worth of constant input in the plug-in's integer buffer, as the channel mix leaves it.
    static void Feed(GainPlugin &plugin, uint32_t frames, int32_t level = kLevel)
    {
        // Left and right values alternate, hence two per frame. The buffer alone is not enough:
        // the flag on the next line marks it as holding input for this chunk.
        std::fill_n(plugin.m_MixState.mixBuffer, 2 * frames, level);
        plugin.m_MixState.flags |= IMixPlugin::InputMixReady;
        plugin.ResetSilence();
    }
    void FillDry(uint32_t frames, int32_t level) { std::fill_n(song->m_Render.dryBuffer.begin(), 2 * frames, level); }
    // The index counts values, not frames: with 64 frames, 0 is the first left value and 127 the
    // last right one. The cast is there because a const method reads through the builder's arrow;
    // nothing is changed.
    int32_t Dry(uint32_t index) const { return const_cast<SongBuilder &>(song)->m_Render.dryBuffer[index]; }
};

} // namespace

TEST(PluginChain, RoutingDecidesWhereTheOutputGoes)
{
    struct Case
    {
        const char *what;
        uint32_t routing; // of slot 1
        int32_t expected;
    };
    // Slot 1 (gain 3) is fed; slot 0 and slot 2 double what reaches them.
    const Case cases[] = {
        {"to the master output", 0, 3 * kLevel},
        {"to an earlier slot: the master mix", 0x80 + 0, 3 * kLevel},
        {"to itself: the master mix", 0x80 + 1, 3 * kLevel},
        {"to an empty slot: the master mix", 0x80 + 7, 3 * kLevel},
        {"to a later slot: through it", 0x80 + 2, 6 * kLevel},
    };
    for (const Case &c : cases)
    {
        // A fresh fixture for each case, as call counters, resume counts and flags would otherwise
        // carry over into the next one.
        ChainFixture f;
        GainPlugin &earlier = f.Add(0, 2.0f);
        GainPlugin &fed = f.Add(1, 3.0f, 0, c.routing);
        GainPlugin &later = f.Add(2, 2.0f);
        f.Feed(fed, 64);
        f.FillDry(64, 0);
        f.song->RunPluginChain(64);
        EXPECT_EQ(f.Dry(0), c.expected) << c.what;
        EXPECT_EQ(f.Dry(127), c.expected) << c.what;
        EXPECT_EQ(earlier.processCalls, 0) << c.what << ": nothing reached slot 0";
        // Routing 0x82 is the one case that reaches slot 2, where 3 * kLevel is doubled to 6 *
        // kLevel. A slot that gets no input must not be processed at all.
        EXPECT_EQ(later.processCalls, c.routing == 0x82 ? 1 : 0) << c.what;
        EXPECT_TRUE(fed.playing && fed.resumes == 1) << "a plug-in that is not playing is started";
    }
}

TEST(PluginChain, MasterEffectTakesTheWholeDryMixAndAddsPlugInsBeforeIt)
{
    ChainFixture f;
    GainPlugin &fed = f.Add(0, 1.0f);
    GainPlugin &master = f.Add(1, 0.5f, MixPluginInfo::MasterEffect);
    f.Feed(fed, 32, kLevel);
    f.FillDry(32, 3 * kLevel);
    // The chain has to pass this on as one PositionChanged call and then lower the flag; the
    // second run below shows that the call is not repeated.
    f.song->m_PlayState.positionChanged = true;
    f.song->RunPluginChain(32);
    EXPECT_EQ(f.Dry(0), 2 * kLevel) << "(dry + plug-in) x 0.5";
    EXPECT_EQ(master.positionChanges, 1);
    EXPECT_FALSE(f.song->m_PlayState.positionChanged);

    // The first run replaced the dry mix, so it is filled again, but the plug-in in slot 0 is not
    // fed. Had its old input remained, the result would again be (3 + 1) / 2 = 2 levels instead of
    // 1.5.
    f.FillDry(32, 3 * kLevel);
    f.song->RunPluginChain(32);
    EXPECT_EQ(f.Dry(0), 3 * kLevel / 2) << "the voice input was used up";
    EXPECT_EQ(master.positionChanges, 1);
}

TEST(PluginChain, BypassPassesTheInputThrough)
{
    ChainFixture f;
    // The gain of 0 makes a mistake audible in the numbers: if the bypassed effect ran, the dry
    // mix would come out as 0 and not as kLevel.
    GainPlugin &bypassed = f.Add(0, 0.0f, MixPluginInfo::Bypass | MixPluginInfo::MasterEffect);
    f.FillDry(16, kLevel);
    f.song->RunPluginChain(16);
    EXPECT_EQ(f.Dry(0), kLevel);
    EXPECT_EQ(bypassed.processCalls, 0);
}

TEST(PluginChain, SilentMasterEffectsStaySuspendedWithoutVoices)
{
    ChainFixture f;
    GainPlugin &master = f.Add(0, 1.0f, MixPluginInfo::MasterEffect | MixPluginInfo::AutoSuspend);
    GainPlugin &next = f.Add(1, 1.0f, MixPluginInfo::MasterEffect | MixPluginInfo::AutoSuspend);
    // Both effects start out suspended, so the first run shows whether they are left alone when
    // there is neither a voice nor any signal.
    master.m_MixState.flags = next.m_MixState.flags = IMixPlugin::SilenceBypassed;
    f.FillDry(16, 0);
    f.song->RunPluginChain(16);
    EXPECT_EQ(master.processCalls + next.processCalls, 0);
    EXPECT_TRUE(master.m_MixState.flags & IMixPlugin::SilenceBypassed);

    f.song->m_Render.mixStat = 1; // a voice played into the dry mix
    f.song->RunPluginChain(16);
    EXPECT_EQ(master.processCalls, 1);
    EXPECT_FALSE(master.m_MixState.flags & IMixPlugin::SilenceBypassed);
}

namespace
{
struct NullTarget final : IAudioReadTarget
{
    int64_t energy = 0;
    void DataCallback(float *, uint32_t, uint32_t) override {}
    void DataCallbackFixed(int32_t *buffer, uint32_t channels, uint32_t frames) override
    {
        // Magnitudes are summed so that positive and negative samples cannot cancel out, and each
        // is widened first because the absolute value of the lowest int32 does not fit an int32.
        for (uint32_t i = 0; i < channels * frames; i++)
            energy += std::abs(int64_t(buffer[i]));
    }
};
} // namespace

// Played through the render loop: a voice routed to the plug-in through its channel, and nothing else.
TEST(PluginChain, AutoSuspendAfterFourSilentSecondsAndWakesWithAVoice)
{
    constexpr uint32_t kRate = 8000;
    constexpr uint32_t kFramesPerRow = 960; // speed 6 at 125 BPM, 160 frames per tick
    SongBuilder song(MOD_TYPE_IT, 1);
    MixerSettings settings = song->m_MixerSettings;
    settings.mixRate = kRate;
    song->ApplyMixerSettings(settings);
    Sample &sample = song.AddSample(1, 4000, true);
    for (uint32_t i = 0; i < sample.m_Length; i++)
        sample.GetSample8()[i] = static_cast<int8_t>(i % 2 ? 100 : -100);
    song.Orders({0}).Pattern(0, 64);
    song.Note(0, 40, 0, 61, 1);
    // Channel plug-in numbers count from 1, so this is slot 0 of m_MixPlugins.
    song->m_ChannelSettings[0].mixPlugin = 1;
    song->m_RepeatCount = -1;

    auto *plugin = new GainPlugin;
    plugin->processSilence = true;
    song->m_MixPlugins[0].instance = plugin;
    song->m_MixPlugins[0].info.pluginId2 = 1;
    song->m_MixPlugins[0].info.routingFlags = MixPluginInfo::AutoSuspend;
    song.Start();

    AudioSourceNone source;
    NullTarget target;
    uint32_t rendered = 0;
    int callsWhenSuspended = -1;
    // Row 40 starts at 40 * 960 = 38400 frames, or 4.8 seconds. The loop thus passes the
    // four-second mark at 32000 frames and still ends before the note.
    while (rendered < 40 * kFramesPerRow)
    {
        rendered += song->Read(160, target, source);
        const bool suspended = plugin->m_MixState.flags & IMixPlugin::SilenceBypassed;
        if (rendered < 4 * kRate)
        {
            ASSERT_FALSE(suspended) << "after " << rendered << " frames";
        }
        // Remembers the call count at the first suspended read; -1 means it has not happened yet.
        // Any later Process call shows up as a difference after the loop.
        if (suspended && callsWhenSuspended < 0)
        {
            callsWhenSuspended = plugin->processCalls;
        }
    }
    ASSERT_GE(callsWhenSuspended, 0) << "four seconds of exact silence suspend the plug-in";
    EXPECT_EQ(plugin->processCalls, callsWhenSuspended) << "bypassed from the next chunk on";
    EXPECT_EQ(target.energy, 0);

    song->Read(2 * kFramesPerRow, target, source); // row 40: the note plays into the plug-in
    EXPECT_FALSE(plugin->m_MixState.flags & IMixPlugin::SilenceBypassed);
    EXPECT_GT(plugin->processCalls, callsWhenSuspended);
    EXPECT_GT(target.energy, 0) << "the plug-in's output reaches the master mix";
}

// What the song asks of a plug-in while it renders (here a parameter-control note) comes with the player's mark,
// which plug-ins that open devices or show windows go by; outside the render there is none.
TEST(PluginChain, TheRendersCallsCarryThePlayersMark)
{
    struct MarkProbe final : TestPluginBase
    {
        using TestPluginBase::TestPluginBase;
        int marked = 0, unmarked = 0;
        // The parameter index 1 used below has to lie within this count.
        uint32_t GetNumParameters() const override { return 4; }
        void SetParameter(uint32_t, float) override { (IMixPlugin::CalledByPlayer() ? marked : unmarked)++; }
    };
    SongBuilder song(MOD_TYPE_NATIVE, 1);
    song.Orders({0}).Pattern(0, 4);
    PatternCell &cell = song.Cell(0, 0, 0);
    cell.note = Notes::PC;
    // Instrument 1 addresses slot 0, the volume column holds the parameter index and the effect
    // column its value.
    cell.instr = 1;
    cell.SetValueVolCol(1);
    cell.SetValueEffectCol(500);
    auto *probe = new MarkProbe(nullptr, &song.Song(), &song->m_MixPlugins[0]);
    song->m_MixPlugins[0].instance = probe;
    song->m_MixPlugins[0].info.pluginId2 = 1;
    song.Start();

    AudioSourceNone source;
    NullTarget target;
    song->Read(256, target, source);
    EXPECT_EQ(probe->marked, 1);
    EXPECT_EQ(probe->unmarked, 0);
    EXPECT_FALSE(IMixPlugin::CalledByPlayer());
    // The same method called directly, outside Read, must land in the other counter, which proves
    // the probe can tell the two apart.
    probe->SetParameter(1, 0.5f);
    EXPECT_EQ(probe->unmarked, 1);
}
