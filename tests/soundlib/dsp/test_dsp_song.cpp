/*
 * Renders songs through the engine with the DSP stages installed and captures the fixed-point
 * output for comparison. For most tests a tone generator takes the place of the channel mix and
 * records each chunk it writes. The main test then feeds those chunks to separate reverb and
 * player DSP objects and expects identical samples from both routes. The last test uses real notes
 * and pattern commands instead, and looks for sound left over after the note.
 */
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/Sndfile.h"
#include "soundlib/dsp/SongDSP.h"
#include "tests/soundlib/SongBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

// Appends each delivered block, so `samples` holds the whole output interleaved. A call to the
// float callback fails the test.
struct CaptureTarget final : IAudioReadTarget
{
    std::vector<int32_t> samples;
    void DataCallback(float *, uint32_t, uint32_t) override { ADD_FAILURE() << "the engine delivers fixed point"; }
    void DataCallbackFixed(int32_t *buffer, uint32_t channels, uint32_t frames) override
    {
        samples.insert(samples.end(), buffer, buffer + channels * frames);
    }
};

// A loud chord into the dry and rear buffers, noise into the reverb send for the first chunks; remembers what it
// wrote so that the test can run the same chunks through the stages by hand.
struct ToneMix final : IRenderStage
{
    SongDSP &dsp;
    // `frame` runs on across chunks, which keeps the tone's phase continuous. With `sendChunks`
    // left at 0 the reverb send is never touched.
    uint32_t frame = 0, chunks = 0, sendChunks = 0;
    uint32_t seed = 1;
    struct Chunk
    {
        std::vector<int32_t> dry, rear, send;
    };
    std::vector<Chunk> written;

    explicit ToneMix(SongDSP &d) : dsp(d) {}
    void Process(CSoundFile &song, uint32_t frames) override
    {
        Chunk chunk;
        for (uint32_t i = 0; i < frames; i++, frame++)
        {
            const double t = frame / 48000.0;
            // The two sines can add up to 1.2 times 1 << 27, which is meant to push the gain
            // control into action.
            const double v =
                (1 << 27) * (0.7 * std::sin(2 * 3.14159265 * 80 * t) + 0.5 * std::sin(2 * 3.14159265 * 2500 * t));
            // Each of the four channels gets its own factor (1, -0.5, 0.25, 0.3), so swapped
            // channels or buffers cannot go unnoticed.
            song.m_Render.dryBuffer[2 * i] = static_cast<int32_t>(v);
            song.m_Render.dryBuffer[2 * i + 1] = static_cast<int32_t>(-0.5 * v);
            song.m_Render.rearBuffer[2 * i] = static_cast<int32_t>(0.25 * v);
            song.m_Render.rearBuffer[2 * i + 1] = static_cast<int32_t>(0.3 * v);
        }
        // Copies are needed because the later stages work on these buffers in place.
        chunk.dry.assign(song.m_Render.dryBuffer.begin(), song.m_Render.dryBuffer.begin() + 2 * frames);
        chunk.rear.assign(song.m_Render.rearBuffer.begin(), song.m_Render.rearBuffer.begin() + 2 * frames);
        // With sendChunks at 6, chunks 0 to 5 get noise. Later ones keep `send` empty, which is
        // how the test recognises a chunk without reverb input.
        if (chunks++ < sendChunks)
        {
            int32_t *send = dsp.m_Reverb.GetReverbSendBuffer(frames);
            for (uint32_t i = 0; i < 2 * frames; i++)
            {
                seed = seed * 1664525u + 1013904223u;
                // The remainder keeps the sign, so the noise lies strictly between -(1 << 26) and
                // 1 << 26.
                send[i] += static_cast<int32_t>(seed) % (1 << 26);
            }
            // Taken after the noise is added, so it records what the buffer really holds,
            // including anything that was there before.
            chunk.send.assign(send, send + 2 * frames);
        }
        written.push_back(std::move(chunk));
    }
};

// The order list has just two entries, so a song read to its end finishes quickly. The play state
// is reset last, when patterns and orders are in place.
std::unique_ptr<CSoundFile> MakeSong()
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_IT);
    song->m_NumChannels = 4;
    song->m_Patterns.CreateAt(0, 1);
    song->m_Patterns.CreateAt(1, 1);
    song->m_Sequences().assign({0, 1});
    song->ResetPlayState();
    return song;
}

constexpr uint32_t kAllStages = DSPFlag::Surround | DSPFlag::BassExpansion | DSPFlag::Equalizer | DSPFlag::AutoGain |
                                DSPFlag::BitCrush | DSPFlag::Reverb;

// Returns equal values on every call; the song and the hand-run stages must be set up alike for
// their samples to match.
DSPSettings Settings()
{
    DSPSettings settings;
    settings.eq.gains = {28, 8, 20, 16, 24, 4};
    settings.reverb.type = 12;
    settings.bitCrush.bits = 20;
    return settings;
}

class SongDSPLayouts : public testing::TestWithParam<uint32_t>
{
};

} // namespace

// The song renders exactly what the stages give when run by hand in the render loop's order over the same chunks.
TEST_P(SongDSPLayouts, RenderLoopRunsTheStagesInOrder)
{
    const uint32_t channels = GetParam();
    auto song = MakeSong();
    auto dsp = std::make_unique<SongDSP>();
    dsp->Install(song->m_Render.stages);
    ToneMix mix(*dsp);
    mix.sendChunks = 6;
    // Replaces the song's own channel mix after the DSP stages are installed, so the input of
    // those stages is known exactly.
    song->m_Render.stages.channelMix = &mix;
    dsp->ApplySettings(*song, Settings());
    MixerSettings mixer;
    mixer.dspMask = kAllStages;
    mixer.outputChannels = channels;
    song->ApplyMixerSettings(mixer);
    song->m_RenderingOffline = true;

    CaptureTarget target;
    AudioSourceNone source;
    // A read that returns fewer than 1000 frames marks the end of the song; the frames it did
    // deliver are captured too.
    while (song->Read(1000, target, source) == 1000)
    {
    }
    // Only the first six chunks carry a send, so more than 20 chunks leave at least 15 in which
    // the reverb tail can be heard.
    ASSERT_GT(mix.written.size(), 20u);

    // Fresh objects with the same settings and rate. The ones inside `dsp` already carry the state
    // of the finished render and could not repeat it.
    auto reverb = std::make_unique<Reverb>();
    reverb->SetSettings(Settings().reverb);
    reverb->Initialize(true, 48000);
    PlayerDSP chain;
    chain.SetSettings(Settings());
    chain.SetEQBands(Settings().eq, true, 48000);
    chain.Initialize(48000, true);
    std::vector<int32_t> expected;
    bool reverbSounded = false;
    for (ToneMix::Chunk &chunk : mix.written)
    {
        const uint32_t frames = static_cast<uint32_t>(chunk.dry.size() / 2);
        // The send buffer is requested only for chunks that had a send, just as ToneMix did during
        // the render.
        if (!chunk.send.empty())
            std::copy(chunk.send.begin(), chunk.send.end(), reverb->GetReverbSendBuffer(frames));
        // Kept to see whether the reverb changes a chunk that has no input of its own, which
        // proves that a tail sounds.
        std::vector<int32_t> before = chunk.dry;
        reverb->Process(chunk.dry.data(), frames);
        reverbSounded |= chunk.send.empty() && before != chunk.dry;
        // The reverb works on stereo, so the mono downmix comes after it and before the player
        // DSP.
        if (channels == 1)
        {
            // The 64-bit sum cannot overflow, and the shift rounds down: -3 becomes -2. Working in
            // place is fine because sample i is written only after 2 * i and 2 * i + 1 have been
            // read.
            for (uint32_t i = 0; i < frames; i++)
                chunk.dry[i] = static_cast<int32_t>((int64_t(chunk.dry[2 * i]) + chunk.dry[2 * i + 1]) >> 1);
        }
        chain.Process(kAllStages, chunk.dry.data(), chunk.rear.data(), frames, channels);
        for (uint32_t i = 0; i < frames; i++)
        {
            // Output order per frame is front left, front right, then rear left and rear right for
            // four channels; mono has one sample.
            if (channels == 1)
                expected.push_back(chunk.dry[i]);
            else
                expected.insert(expected.end(), {chunk.dry[2 * i], chunk.dry[2 * i + 1]});
            if (channels == 4)
                expected.insert(expected.end(), {chunk.rear[2 * i], chunk.rear[2 * i + 1]});
        }
    }
    EXPECT_TRUE(reverbSounded) << "the tail goes on after the last send";
    EXPECT_LT(chain.m_AutoGain.GetGain(), 1024u) << "the chord runs hot enough for the gain control";
    // The render state has to show the same gain that the hand-run chain ended with.
    EXPECT_EQ(song->m_Render.agcGain, chain.m_AutoGain.GetGain());
    ASSERT_EQ(target.samples.size(), expected.size());
    EXPECT_EQ(target.samples, expected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SongDSPLayouts, testing::Values(1u, 2u, 4u));

TEST(SongDSP, WithoutStagesOrSendTheMixPassesUnchanged)
{
    auto song = MakeSong();
    auto dsp = std::make_unique<SongDSP>();
    dsp->Install(song->m_Render.stages);
    ToneMix mix(*dsp);
    song->m_Render.stages.channelMix = &mix;
    // Default mixer settings, no DSP settings and sendChunks at 0: the captured output has to
    // equal the dry buffer sample for sample.
    song->ApplyMixerSettings(MixerSettings{});
    CaptureTarget target;
    AudioSourceNone source;
    song->Read(3000, target, source);
    std::vector<int32_t> written;
    for (const auto &chunk : mix.written)
        written.insert(written.end(), chunk.dry.begin(), chunk.dry.end());
    EXPECT_EQ(target.samples, written);
}

TEST(SongDSP, SettingsReachTheStages)
{
    auto song = MakeSong();
    SongDSP dsp;
    dsp.Install(song->m_Render.stages);
    DSPSettings settings = Settings();
    settings.surround = {4, 100};
    settings.bass = {3, 2};
    dsp.ApplySettings(*song, settings);
    MixerSettings mixer;
    // Differs from the 48000 used elsewhere, so the checks below can tell whether the rate was
    // passed on.
    mixer.mixRate = 44100;
    song->ApplyMixerSettings(mixer);
    EXPECT_EQ(song->m_Render.bitCrushDepth, 20u);
    EXPECT_EQ(dsp.m_Reverb.GetPresetIndex(), 12u);
    EXPECT_EQ(dsp.m_PlayerDSP.m_Surround.GetDepth(), 4u);
    EXPECT_EQ(dsp.m_PlayerDSP.m_Surround.GetDelayFrames(), 2048u);
    EXPECT_EQ(dsp.m_PlayerDSP.m_Bass.GetCutoff(), 130u);
    // Gain index 28 is 64 + 12 * 12 = 208 in the equalizer's table, with 64 as unity, so 3.25.
    EXPECT_FLOAT_EQ(dsp.m_PlayerDSP.m_Equalizer.GetBand(0, 0).gain, 208.0f / 64);
    // Five seconds at the new rate are 220500 frames; at 48000 they would be 240000.
    EXPECT_EQ(dsp.m_Reverb.GetTailLength(), 5 * 44100u);
}

namespace
{
// Energy of the output after a short note has ended, rendered through the whole engine: one IT channel plays a
// 2000-frame noise burst on row 0; `command` goes beside the note.
double TailEnergy(uint32_t dspMask, uint8_t extendedParam)
{
    SongBuilder builder(MOD_TYPE_IT, 1);
    builder.Orders({0}).Pattern(0, 64).Note(0, 0, 0, 61, 0);
    // Zero means that no command is placed beside the note.
    if (extendedParam != 0)
    {
        builder.Cell(0, 0, 0).command = EffectCommand::S3MExtended;
        builder.Cell(0, 0, 0).param = extendedParam;
    }
    Sample &sample = builder.AddSample(1, 2000);
    uint32_t seed = 7;
    for (uint32_t i = 0; i < sample.m_Length; i++)
    {
        // The top byte of the generator becomes the 8-bit sample; the fixed seed gives every call
        // the same burst.
        seed = seed * 1103515245 + 12345;
        sample.GetSample8()[i] = static_cast<int8_t>(seed >> 24);
    }
    sample.PrepareLoops(builder->m_CompatFlags);
    builder.Cell(0, 0, 0).instr = 1;
    CSoundFile &song = builder.Song();
    MixerSettings mixer;
    mixer.dspMask = dspMask;
    song.ApplyMixerSettings(mixer);
    builder.Start();

    CaptureTarget target;
    AudioSourceNone source;
    song.Read(48000, target, source);
    // At 48000 Hz the burst lasts about 11500 frames.
    double energy = 0;
    // Starts at stereo frame 20000, well after the burst, so only sound that outlasts the note is
    // counted.
    for (size_t i = 2 * 20000; i < target.samples.size(); i++)
    {
        // The conversion comes before the multiplication, since the square of a loud sample would
        // overflow int32_t.
        energy += double(target.samples[i]) * target.samples[i];
    }
    return energy;
}
} // namespace

TEST(SongDSP, ReverbTailFollowsTheVoicesThatSendToIt)
{
    // The control case: with no reverb the output after the note is exactly zero, so energy in the
    // other cases must come from the reverb.
    EXPECT_EQ(TailEnergy(0, 0), 0.0);
    EXPECT_GT(TailEnergy(MixerSettings::DSPReverb, 0), 0.0);
    EXPECT_EQ(TailEnergy(MixerSettings::DSPReverb, 0x98), 0.0); // S98: this channel stays dry
    EXPECT_GT(TailEnergy(0, 0x99), 0.0);                        // S99: reverb even with the player's off
}
