/*
 * Drives the channel mixer with hand-built voices and compares both its output and the voice state
 * it leaves with values worked out in the tests. The fixture stores signed 8-bit data in a song
 * sample, copies length and loop into a playback channel and lists that channel as active;
 * MixChannels then renders a chunk into the dry buffer. Voice state and click offsets live in the
 * song, so consecutive calls continue where the last one stopped. Two tests call GetSampleCount on
 * a bare channel to check loop turns and run lengths, and the last renders a patterned song
 * through Read.
 */
#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/TestPlugin.h"

#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/engine/RowProcessingTickStep.h"
#include "soundlib/mixer/ChannelMix.h"
#include "soundlib/mixer/MixBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

// Positions and increments are 32.32 fixed point: the upper half counts sample frames, the lower
// half is the fraction. This value therefore advances one sample frame per output frame.
constexpr int64_t kOne = int64_t(1) << 32;

// The cast truncates, so 0.37 is not stored exactly. Tests stay exact because they add up this
// same truncated value instead of multiplying doubles.
int64_t Fixed(double v)
{
    return static_cast<int64_t>(v * 4294967296.0);
}

// A song whose voice 0 plays `sample` directly; the tests drive MixChannels themselves.
struct MixFixture
{
    // Has to stay the first member: song and resampler are references taken from it, and members
    // are initialised in declaration order.
    SongBuilder builder{MOD_TYPE_IT, 4};
    CSoundFile &song = builder.Song();
    Resampler &resampler = song.m_Resampler;

    Sample &AddSample(SAMPLEINDEX slot, const std::vector<int8_t> &data)
    {
        Sample &sample = builder.AddSample(slot, static_cast<uint32_t>(data.size()));
        std::copy(data.begin(), data.end(), sample.GetSample8());
        sample.PrepareLoops(song.m_CompatFlags);
        return sample;
    }

    // Copies length, loop points and flags out of the sample, so loop points have to be set before
    // this call; later changes to the sample do not reach these channel fields. The returned
    // reference lets a test overwrite single fields before mixing.
    PlaybackChannel &Play(uint16_t voice, const Sample &sample, int64_t increment, int32_t gain = 100)
    {
        PlaybackChannel &chn = song.m_PlayState.channels[voice];
        chn.sample = &sample;
        chn.sampleData = sample.GetData();
        chn.flags = sample.m_Flags & 0xFF;
        // A looped voice runs to its loop end, a one-shot voice to the sample end; this is the
        // frame at which the mixer has to decide what comes next.
        chn.length = (sample.m_Flags & SampleFlag::Loop) ? sample.m_LoopEnd : sample.m_Length;
        chn.loopStart = sample.m_LoopStart;
        chn.loopEnd = sample.m_LoopEnd;
        chn.position = 0;
        chn.increment = increment;
        // Current and target gains start out equal. A test that wants a ramp changes the targets
        // and the ramp fields afterwards.
        chn.volumeLeft = chn.volumeRight = gain;
        chn.targetVolumeLeft = chn.targetVolumeRight = gain;
        chn.resamplingMode = 0;
        // Appends without looking for duplicates, so playing the same voice twice lists it twice
        // unless the caller resets m_ActiveVoices.
        song.m_PlayState.activeVoices[song.m_ActiveVoices++] = voice;
        return chn;
    }

    // Frames are interleaved: frame i has its left value at 2 * i and its right value at 2 * i +
    // 1.
    const int32_t *Dry() const { return song.m_Render.dryBuffer.data(); }
};

// Values climb from -100 to 99 and start over after 200 frames. Within 200 frames no value
// repeats, so a read that is off by one frame shows up as a wrong output value.
std::vector<int8_t> Ramp(size_t frames)
{
    std::vector<int8_t> data(frames);
    for (size_t i = 0; i < frames; i++)
    {
        data[i] = static_cast<int8_t>(int(i % 200) - 100);
    }
    return data;
}

} // namespace

TEST(ChannelMix, OneShotEndingInsideTheChunkStopsAndHandsOnItsClick)
{
    MixFixture f;
    const Sample &sample = f.AddSample(1, std::vector<int8_t>(100, 64));
    PlaybackChannel &chn = f.Play(0, sample, kOne, 100);
    MixChannels(f.song, f.resampler, 300);

    // An 8-bit value is scaled by 256 to the 16-bit range and then multiplied by the gain: 64 *
    // 256 * 100 = 1638400.
    const int32_t level = 64 * 256 * 100;
    for (int i = 0; i < 100; i++)
    {
        ASSERT_EQ(f.Dry()[2 * i], level) << i;
        ASSERT_EQ(f.Dry()[2 * i + 1], level) << i;
    }
    // The last value decays into the rest of the chunk.
    int32_t rest = level;
    // Repeats the decay one step per output frame, starting from the last level. Frame 100 already
    // holds the first decayed value, not the full level.
    for (int i = 100; i < 300; i++)
    {
        rest = DecayOffset(rest);
        ASSERT_EQ(f.Dry()[2 * i], rest) << i;
    }
    EXPECT_EQ(chn.length, 0u);
    // The offset has moved from the voice to the shared dry offsets; leaving it in both places
    // would make the click count twice.
    EXPECT_EQ(chn.leftOffset, 0);
    EXPECT_EQ(f.song.m_Render.dryOffsets[0], rest) << "what is left goes on in the next chunk";
    EXPECT_EQ(f.song.m_Render.mixStat, 1u);

    // The next chunk starts from the carried offset; the stopped voice adds nothing.
    MixChannels(f.song, f.resampler, 10);
    EXPECT_EQ(f.Dry()[0], DecayOffset(rest));
}

TEST(ChannelMix, LoopedVoicesReadAcrossTheLoopEnd)
{
    // A loop of 37 frames from 20 to 57; every mode must read the frames that follow the loop end from its start.
    MixFixture f;
    std::vector<int8_t> data = Ramp(57);
    Sample &sample = f.AddSample(1, data);
    sample.SetLoopPoints(20, 57, true, false, f.song.m_CompatFlags);
    for (uint8_t mode : {uint8_t(0), uint8_t(1)})
    {
        PlaybackChannel &chn = f.Play(0, sample, Fixed(0.37), 1);
        chn.resamplingMode = mode;
        // Play has appended voice 0 again on the second pass; with a count of 2 it would be mixed
        // twice per chunk.
        f.song.m_ActiveVoices = 1;
        // Runs on without wrapping over the four chunks, about 758 sample frames, so a fraction
        // lost at a loop turn or a chunk border would show in the frames after it.
        int64_t position = 0;
        // Also serves the right-hand neighbour: after frame 56 comes index 57, which maps to
        // data[20], the loop start.
        auto frame = [&](int64_t i) { return i < 57 ? data[i] : data[20 + (i - 57) % 37]; };
        for (int chunk = 0; chunk < 4; chunk++)
        {
            MixChannels(f.song, f.resampler, 512);
            for (int i = 0; i < 512; i++, position += Fixed(0.37))
            {
                int64_t p = position >> 32;
                if (p >= 57)
                {
                    p = 20 + (p - 57) % 37;
                }
                const int32_t a = frame(p) * 256, b = frame(p + 1) * 256;
                // Keeps the top 14 bits of the fraction, giving 0 to 16383; a fraction of one half
                // becomes 8192.
                const int32_t weight = static_cast<int32_t>(uint32_t(position) >> 18);
                const int32_t want = mode == 0 ? a : a + ((b - a) * weight) / 16384;
                ASSERT_EQ(f.Dry()[2 * i], want) << "mode " << int(mode) << " chunk " << chunk << " frame " << i;
            }
        }
        EXPECT_NE(chn.length, 0u);
    }
}

// Places a forward voice on or past the loop end and checks that one GetSampleCount call mirrors
// the position, reverses the increment and still returns frames to mix. For 100.25 the mirror
// image is 200 - 100.25 = 99.75; with a pingPongBack of 2 it is 98.75.
TEST(ChannelMix, PingPongTurnsAtTheEnd)
{
    struct Case
    {
        int64_t position;
        uint32_t pingPongBack;
        int64_t expected;
    };
    // Loop 10..100: exactly on the end frame turns to 2 x 100 - 100 - 1; with a fraction the reflection falls on
    // the end itself and is put 1 (or with the IT rule 2) frames before it.
    for (const Case &c :
         {Case{int64_t(100) << 32, 1, int64_t(99) << 32}, Case{int64_t(103) << 32, 1, int64_t(96) << 32},
          Case{(int64_t(100) << 32) | 0x40000000, 1, (int64_t(99) << 32) | 0xC0000000},
          Case{(int64_t(100) << 32) | 0x40000000, 2, (int64_t(98) << 32) | 0xC0000000}})
    {
        PlaybackChannel chn;
        std::vector<int8_t> data(400);
        // Frame 0 sits 100 bytes into the buffer, which leaves data before the start and 200 bytes
        // after the loop end for reads around the edges.
        chn.sampleData = data.data() + 100;
        chn.flags = ChannelFlag::Loop | ChannelFlag::PingPongLoop;
        chn.length = chn.loopEnd = 100;
        chn.loopStart = 10;
        chn.position = c.position;
        chn.increment = Fixed(0.5);
        MixLoopState state;
        state.UpdateLookahead(chn);
        // Taken before the turn, yet valid after it, because the limit depends on the size of the
        // increment and not on its sign.
        state.maxFrames = MixLoopState::MaxFramesFor(SamplePosition{chn.increment});
        const uint32_t n = GetSampleCount(chn, state, 512, c.pingPongBack);
        EXPECT_EQ(chn.position, c.expected) << c.position;
        EXPECT_LT(chn.increment, 0);
        EXPECT_TRUE(chn.flags & ChannelFlag::Backwards);
        EXPECT_GT(n, 0u);
    }
}

TEST(ChannelMix, BoundaryCases)
{
    std::vector<int8_t> data(400);
    auto voice = [&](uint32_t flags, int64_t position, int64_t increment)
    {
        PlaybackChannel chn;
        chn.sampleData = data.data() + 100;
        chn.flags = flags;
        chn.length = chn.loopEnd = 100;
        chn.loopStart = 10;
        chn.position = position;
        chn.increment = increment;
        return chn;
    };
    // Takes the channel by reference because GetSampleCount moves the position and may reverse the
    // direction, which the checks below look at.
    auto count = [](PlaybackChannel &chn, uint32_t want)
    {
        MixLoopState state;
        state.UpdateLookahead(chn);
        state.maxFrames = MixLoopState::MaxFramesFor(SamplePosition{chn.increment});
        return GetSampleCount(chn, state, want, 1);
    };

    // Backwards through a normal loop start: reflected (9 + 5/2^32 becomes 10 + (2^32 - 5)/2^32), then on
    // backwards from the end with that fraction.
    PlaybackChannel back = voice(ChannelFlag::Loop, (int64_t(9) << 32) | 5, -kOne);
    EXPECT_GT(count(back, 100), 0u);
    EXPECT_EQ(back.position >> 32, 99);
    // 2^32 - 5, the mirrored fraction of 5.
    EXPECT_EQ(uint32_t(back.position), 0xFFFFFFFBu);
    EXPECT_LT(back.increment, 0);
    EXPECT_TRUE(back.flags & ChannelFlag::Backwards);

    // More than one loop length past the end: wrapped back once, still past the end, so the voice stops.
    PlaybackChannel far = voice(ChannelFlag::Loop, int64_t(195) << 32, kOne);
    // The loop is 90 frames long, so 195 wraps to 105, which is still not below the end at 100.
    EXPECT_EQ(count(far, 100), 0u);
    EXPECT_EQ(far.position >> 32, 105);

    // A run stops exactly at the sample end: 100 frames from 0 at 1.0, 50 at 2.0, 34 at 3.0.
    for (auto [increment, frames] : {std::pair{kOne, 100u}, std::pair{2 * kOne, 50u}, std::pair{3 * kOne, 34u}})
    {
        PlaybackChannel run = voice(0, 0, increment);
        EXPECT_EQ(count(run, 512), frames);
    }
    // Never more than the run limit: 16384 / (whole part + 1).
    EXPECT_EQ(MixLoopState::MaxFramesFor(SamplePosition{Fixed(0.5)}), 16384u);
    EXPECT_EQ(MixLoopState::MaxFramesFor(SamplePosition{Fixed(-3.5)}), 4096u);
    // 16384 / 100001 would be 0, but the result does not drop below 2.
    EXPECT_EQ(MixLoopState::MaxFramesFor(SamplePosition{int64_t(100000) << 32}), 2u);
}

TEST(ChannelMix, VoicesBeyondTheLimitAdvanceSilently)
{
    MixFixture f;
    const Sample &sample = f.AddSample(1, std::vector<int8_t>(2000, 10));
    f.song.m_MixerSettings.maxMixChannels = 1;
    f.Play(0, sample, kOne, 1);
    // The gain of 1000 makes a leak obvious: if this voice were mixed, the dry values checked
    // below would be far above 10 * 256.
    PlaybackChannel &extra = f.Play(1, sample, Fixed(1.5), 1000);
    MixChannels(f.song, f.resampler, 200);
    EXPECT_EQ(f.Dry()[0], 10 * 256);
    EXPECT_EQ(f.Dry()[2 * 199 + 1], 10 * 256);
    // 300 frames, well inside the 2000-frame sample, so no end or loop handling interferes with
    // the plain sum.
    EXPECT_EQ(extra.position, Fixed(1.5) * 200);
    EXPECT_EQ(f.song.m_Render.mixStat, 1u);
}

TEST(ChannelMix, RampEndsOnTheTargetGains)
{
    MixFixture f;
    const Sample &sample = f.AddSample(1, std::vector<int8_t>(2000, 1));
    PlaybackChannel &chn = f.Play(0, sample, kOne, 0);
    chn.targetVolumeLeft = 170;
    chn.targetVolumeRight = 17;
    chn.rampLength = 17;
    chn.rampAccumLeft = chn.rampAccumRight = 0;
    // Ramp values carry 12 fraction bits. 170 * 4096 / 17 is 40960, a gain step of 10 per frame,
    // so the gains run 10, 20 up to 170 on frame 16; the right side climbs by 1 per frame to 17.
    chn.rampStepLeft = 170 * 4096 / 17;
    chn.rampStepRight = 17 * 4096 / 17;
    MixChannels(f.song, f.resampler, 100);
    EXPECT_EQ(chn.rampLength, 0u);
    EXPECT_EQ(chn.volumeLeft, 170);
    EXPECT_EQ(chn.volumeRight, 17);
    EXPECT_EQ(f.Dry()[0], 256 * 10) << "the first frame already uses the first step";
    EXPECT_EQ(f.Dry()[2 * 16], 256 * 170);
    EXPECT_EQ(f.Dry()[2 * 99 + 1], 256 * 17);
}

TEST(ChannelMix, ProTrackerOneShotLoopPlaysTheWholeSampleFirst)
{
    MixFixture f;
    f.song.m_CompatFlags.Set(83);
    const std::vector<int8_t> data = Ramp(100);
    Sample &sample = f.AddSample(1, data);
    sample.SetLoopPoints(0, 50, true, false, f.song.m_CompatFlags);
    PlaybackChannel &chn = f.Play(0, sample, kOne, 1);
    // Has to come after Play, which has just set both fields to the loop end of 50.
    chn.length = chn.loopEnd = 100; // the first pass runs to the end of the sample
    MixChannels(f.song, f.resampler, 300);
    for (int i = 0; i < 300; i++)
    {
        // Output 100 reads frame 0 again, not frame 50, and from there on each pass takes 50
        // frames.
        const int frame = i < 100 ? i : (i - 100) % 50;
        ASSERT_EQ(f.Dry()[2 * i], data[frame] * 256) << i;
    }
    EXPECT_EQ(chn.length, 50u);
}

TEST(ChannelMix, OnTheFlySwapStartsTheWaitingSampleAtItsLoopStart)
{
    MixFixture f;
    f.song.m_CompatFlags.Set(85);
    const std::vector<int8_t> first(100, 3), second = Ramp(60);
    const Sample &one = f.AddSample(1, first);
    Sample &two = f.AddSample(2, second);
    two.SetLoopPoints(10, 40, true, false, f.song.m_CompatFlags);
    PlaybackChannel &chn = f.Play(0, one, kOne, 1);
    // Only queues sample 2; the voice keeps playing the first sample until its 100 frames are used
    // up.
    chn.newInstrument = 2;
    MixChannels(f.song, f.resampler, 200);
    for (int i = 0; i < 200; i++)
    {
        // Output 100 reads second[10], output 129 reads second[39] and output 130 is back at
        // second[10].
        const int32_t want = i < 100 ? 3 * 256 : second[10 + (i - 100) % 30] * 256;
        ASSERT_EQ(f.Dry()[2 * i], want) << i;
    }
    EXPECT_EQ(chn.sample, &two);
    EXPECT_EQ(chn.length, 40u);
    EXPECT_TRUE(chn.flags & ChannelFlag::Loop);
}

// Checks that a voice reaches either the plugin buffer or the dry buffer, not both. A muted
// channel still feeds its plugin here, while a muted sample takes the dry path.
TEST(ChannelMix, TheSamplesMuteFlagNotTheChannelsSkipsTheInstrumentPlugin)
{
    struct Cases
    {
        const char *name;
        bool channelMuted, sampleMuted, toPlugin;
    };
    for (const Cases c : {Cases{"plain", false, false, true}, Cases{"channel muted", true, false, true},
                          Cases{"sample muted", false, true, false}})
    {
        MixFixture f;
        Sample &sample = f.AddSample(1, std::vector<int8_t>(1000, 50));
        if (c.sampleMuted)
            sample.m_Flags |= SampleFlag::Muted;
        Instrument &instrument = f.builder.AddInstrument(1, 1);
        // Plugin numbers on instruments count from 1, so 1 selects m_MixPlugins[0].
        instrument.m_MixPlugin = 1;
        auto *plugin = new TestPluginBase;
        f.song.m_MixPlugins[0].instance = plugin;
        PlaybackChannel &chn = f.Play(0, sample, kOne);
        chn.instrument = &instrument;
        if (c.channelMuted)
            chn.flags |= ChannelFlag::Mute;
        MixChannels(f.song, f.resampler, 64);
        EXPECT_EQ(plugin->m_MixBuffer[20] != 0, c.toPlugin) << c.name;
        EXPECT_EQ(f.Dry()[20] != 0, !c.toPlugin) << c.name;
    }
}

TEST(ChannelMix, MeasuringModeOnlyAdvances)
{
    MixFixture f;
    const Sample &sample = f.AddSample(3, std::vector<int8_t>(1000, 9));
    std::vector<uint32_t> lengths(10);
    // A non-null pointer switches MixChannels to measuring. The vector is indexed by sample slot,
    // so it needs an entry for slot 3.
    f.song.m_SamplePlayLengths = &lengths;
    PlaybackChannel &chn = f.Play(0, sample, 2 * kOne, 1);
    MixChannels(f.song, f.resampler, 100);
    // The vector is destroyed before the fixture, so the song must not keep pointing at it.
    f.song.m_SamplePlayLengths = nullptr;
    EXPECT_EQ(lengths[3], 200u);
    EXPECT_EQ(chn.position, 200 * kOne);
    EXPECT_EQ(f.Dry()[0], 0);
}

TEST(ChannelMix, FirstAudibleSong)
{
    // One 8-bit sample, C-5 at 8363 Hz, no interpolation, mono output at 8363 Hz: the output is sample x gain.
    SongBuilder builder(MOD_TYPE_IT, 1);
    builder.Orders({0}).Pattern(0, 64).Note(0, 0, 0, 61, 1);
    std::vector<int8_t> data(3000);
    for (size_t i = 0; i < data.size(); i++)
    {
        // 7 and 251 share no factor, so the values from -125 to 125 repeat only after 251 frames
        // and a shifted output cannot match.
        data[i] = static_cast<int8_t>((i * 7) % 251 - 125);
    }
    Sample &sample = builder.AddSample(1, static_cast<uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), sample.GetSample8());
    sample.PrepareLoops(builder->m_CompatFlags);
    CSoundFile &song = builder.Song();
    song.m_MixerSettings.mixRate = 8363;
    song.m_MixerSettings.outputChannels = 1;
    song.m_ResamplingMode = 0;

    // Stands in for the per-voice volume and pitch pass: unity pitch and a fixed gain.
    struct FixedVoice final : ITickStep
    {
        const Sample *sample = nullptr;
        bool PrepareTick(CSoundFile &s) override
        {
            // The real row step runs first, so the overrides below have the last word on the
            // voice; its result is passed on unchanged.
            const bool more = RowProcessingTickStep::Instance().PrepareTick(s);
            PlaybackChannel &chn = s.m_PlayState.channels[0];
            // Attaches the sample once. Without the started flag, a voice cleared later could be
            // started again from frame 0.
            if (chn.sampleData == nullptr && chn.position == 0 && chn.length == 0 && !started)
            {
                chn.sample = sample;
                chn.sampleData = sample->GetData();
                chn.length = sample->m_Length;
                chn.flags &= ~uint32_t(0xFF);
                started = true;
            }
            chn.increment = SamplePosition::FromRatio(8363, 8363).Raw();
            chn.resamplingMode = 0;
            chn.volumeLeft = chn.volumeRight = chn.targetVolumeLeft = chn.targetVolumeRight = 48;
            chn.rampLength = 0;
            // Written on each tick, so the voice list does not depend on what the row step leaves
            // there.
            s.m_ActiveVoices = 1;
            s.m_PlayState.activeVoices[0] = 0;
            return more;
        }
        bool started = false;
    } tickStep;
    tickStep.sample = &sample;
    song.m_Render.stages.tickStep = &tickStep;
    builder.Start();

    struct Capture final : IAudioReadTarget
    {
        std::vector<int32_t> samples;
        void DataCallback(float *, uint32_t, uint32_t) override {}
        void DataCallbackFixed(int32_t *buffer, uint32_t channels, uint32_t frames) override
        {
            // Appends, because one Read may deliver its frames in several blocks.
            samples.insert(samples.end(), buffer, buffer + channels * frames);
        }
    } target;
    AudioSourceNone source;
    ASSERT_EQ(song.Read(2500, target, source), 2500u);
    // One value per frame in mono. This check also guards the indexing below and fails if the
    // output went to the float callback.
    ASSERT_EQ(target.samples.size(), 2500u);
    for (size_t i = 0; i < 2500; i++)
    {
        ASSERT_EQ(target.samples[i], data[i] * 256 * 48) << i;
    }
}
