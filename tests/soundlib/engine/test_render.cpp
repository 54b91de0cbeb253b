#include "common/ProcessorInfo.h"
#include "soundlib/Sndfile.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Pattern.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZIK_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZIK_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef ZIK_COUNT_ALLOCATIONS
#define ZIK_COUNT_ALLOCATIONS 1
#endif

namespace
{

struct CaptureTarget final : IAudioReadTarget
{
    std::vector<int32_t> samples;
    uint32_t calls = 0, maxFrames = 0, channels = 0;
    void DataCallback(float *, uint32_t, uint32_t) override { ADD_FAILURE() << "the engine delivers fixed point"; }
    void DataCallbackFixed(int32_t *buffer, uint32_t channels_, uint32_t frames) override
    {
        calls++;
        channels = channels_;
        maxFrames = std::max(maxFrames, frames);
        samples.insert(samples.end(), buffer, buffer + channels_ * frames);
    }
};

// Writes a known signal as the channel mix: left = f * 1000 + 7, right = -(f * 333) - 1, rear = f, -f, counted in
// frames since the stage was created.
struct RampMix final : IRenderStage
{
    int32_t frame = 0;
    int32_t constant = 0; // non-zero: every sample is this value
    void Process(CSoundFile &song, uint32_t frames) override
    {
        auto &render = song.m_Render;
        for (uint32_t i = 0; i < frames; i++, frame++)
        {
            render.dryBuffer[2 * i] = constant ? constant : frame * 1000 + 7;
            render.dryBuffer[2 * i + 1] = constant ? constant : -(frame * 333) - 1;
            render.rearBuffer[2 * i] = constant ? constant : frame;
            render.rearBuffer[2 * i + 1] = constant ? constant : -frame;
        }
    }
};

// Two patterns of one row each in the order list, classic tempo 125 and speed 6: 960 frames per tick at 48 kHz.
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

uint32_t RenderAll(CSoundFile &song, CaptureTarget &target, uint32_t block = 1000)
{
    AudioSourceNone source;
    uint32_t total = 0;
    for (int guard = 0; guard < 10000; guard++)
    {
        const uint32_t got = song.Read(block, target, source);
        total += got;
        if (got < block)
        {
            break;
        }
    }
    return total;
}

} // namespace

TEST(Render, EndOfPatternDataFadesOutThenStops)
{
    auto offline = MakeSong();
    offline->m_RenderingOffline = true;
    CaptureTarget offlineTarget;
    const uint32_t songFrames = RenderAll(*offline, offlineTarget);
    EXPECT_GT(songFrames, 0u);
    EXPECT_EQ(songFrames % 960, 0u) << "offline rendering ends with the last tick";
    EXPECT_TRUE(offline->m_SongFlags & SongFlag::EndReached);
    EXPECT_FALSE(offline->m_SongFlags & SongFlag::Fading);

    auto live = MakeSong();
    // As a live player does before it plays: where the song loops is known ahead of the audio thread.
    live->PrepareSongEndPlan();
    CaptureTarget target;
    AudioSourceNone source;
    EXPECT_EQ(live->Read(songFrames, target, source), songFrames);
    EXPECT_FALSE(live->m_SongFlags & (SongFlag::Fading | SongFlag::EndReached));
    // A voice still sounding when the pattern data ends: the fade ramps it down.
    live->m_ActiveVoices = 1;
    live->m_PlayState.activeVoices[0] = 5;
    live->m_PlayState.channels[5].volumeLeft = 1200;
    live->m_PlayState.channels[5].volumeRight = 600;
    EXPECT_EQ(live->Read(4800 + 1000, target, source), 4800u);
    EXPECT_TRUE(live->m_SongFlags & SongFlag::EndReached);
    EXPECT_EQ(live->Read(1000, target, source), 0u);
    EXPECT_LE(target.maxFrames, 512u);
    EXPECT_EQ(target.samples.size(), size_t(songFrames + 4800) * 2);

    const PlaybackChannel &voice = live->m_PlayState.channels[5];
    EXPECT_EQ(voice.targetVolumeLeft, 0);
    EXPECT_EQ(voice.rampStepLeft, -1200 * 4096 / 4800);
    EXPECT_EQ(voice.rampStepRight, -600 * 4096 / 4800);
    EXPECT_EQ(voice.rampAccumLeft, 1200 * 4096);
    EXPECT_EQ(voice.rampLength, 4800u);
    EXPECT_TRUE(voice.flags & ChannelFlag::VolumeRamp);

    // A reset starts the song again.
    live->ResetPlayState();
    EXPECT_EQ(live->Read(960, target, source), 960u);
}

TEST(Render, ReadOfNothingLeavesThePlayStateAlone)
{
    auto song = MakeSong();
    CaptureTarget target;
    AudioSourceNone source;
    song->Read(100, target, source);
    const PlaybackState before = song->m_PlayState;
    EXPECT_EQ(song->Read(0, target, source), 0u);
    EXPECT_EQ(target.calls, 1u);
    EXPECT_EQ(song->m_PlayState.tickFramesLeft, before.tickFramesLeft);
    EXPECT_EQ(song->m_PlayState.tickCount, before.tickCount);
    EXPECT_EQ(song->m_PlayState.renderedFrameCount, before.renderedFrameCount);
    EXPECT_EQ(song->m_PlayState.row, before.row);
}

TEST(Render, InvalidMixerSettingsAreReportedAndRenderNothing)
{
    static int reports = 0;
    reports = 0;
    SetRenderFaultReporter(
        [](const char *expression, const char *function, const char *, int)
        {
            EXPECT_STREQ(expression, "m_MixerSettings.IsValid()");
            EXPECT_STREQ(function, "Read");
            reports++;
        });
    auto song = MakeSong();
    CaptureTarget target;
    AudioSourceNone source;
    for (auto broken : {+[](MixerSettings &s) { s.mixRate = 0; }, +[](MixerSettings &s) { s.outputChannels = 3; },
                        +[](MixerSettings &s) { s.inputChannels = 5; }})
    {
        MixerSettings settings;
        broken(settings);
        song->m_MixerSettings = settings;
        EXPECT_EQ(song->Read(256, target, source), 0u);
    }
    SetRenderFaultReporter(nullptr);
    EXPECT_EQ(reports, 3);
    EXPECT_EQ(song->m_Render.renderFaults, 3u);
    EXPECT_EQ(target.calls, 0u);
    EXPECT_EQ(song->m_PlayState.renderedFrameCount, 0u);
}

TEST(Render, StereoSeparation)
{
    struct Case
    {
        uint32_t separation;
        bool mono;
    };
    for (const Case &c : {Case{128, false}, Case{0, true}})
    {
        auto song = MakeSong();
        RampMix mix;
        song->m_Render.stages.channelMix = &mix;
        song->m_MixerSettings.stereoSeparation = c.separation;
        CaptureTarget target;
        AudioSourceNone source;
        ASSERT_EQ(song->Read(1500, target, source), 1500u);
        for (int32_t f = 0; f < 1500; f++)
        {
            const int32_t left = f * 1000 + 7, right = -(f * 333) - 1;
            const int32_t wantLeft = c.mono ? (left + right) / 2 : left;
            const int32_t wantRight = c.mono ? (left + right) / 2 : right;
            ASSERT_EQ(target.samples[2 * f], wantLeft) << f;
            ASSERT_EQ(target.samples[2 * f + 1], wantRight) << f;
        }
    }
    std::vector<int32_t> wide = {100, -100, 7, 7};
    ApplyStereoSeparation(wide.data(), 2, 256);
    EXPECT_EQ(wide, (std::vector<int32_t>{200, -200, 7, 7}));
}

TEST(Render, MonoAndQuadLayouts)
{
    auto song = MakeSong();
    RampMix mix;
    song->m_Render.stages.channelMix = &mix;
    song->m_MixerSettings.outputChannels = 1;
    CaptureTarget mono;
    AudioSourceNone source;
    song->Read(600, mono, source);
    EXPECT_EQ(mono.channels, 1u);
    ASSERT_EQ(mono.samples.size(), 600u);
    EXPECT_EQ(mono.samples[0], (7 - 1) >> 1);
    EXPECT_EQ(mono.samples[1], (1007 - 334) >> 1);

    auto quad = MakeSong();
    RampMix quadMix;
    quad->m_Render.stages.channelMix = &quadMix;
    quad->m_MixerSettings.outputChannels = 4;
    CaptureTarget four;
    quad->Read(600, four, source);
    EXPECT_EQ(four.channels, 4u);
    ASSERT_EQ(four.samples.size(), 2400u);
    for (int32_t f : {0, 1, 511, 512, 599})
    {
        EXPECT_EQ(four.samples[4 * f], f * 1000 + 7);
        EXPECT_EQ(four.samples[4 * f + 1], -(f * 333) - 1);
        EXPECT_EQ(four.samples[4 * f + 2], f);
        EXPECT_EQ(four.samples[4 * f + 3], -f);
    }

    auto odd = MakeSong();
    struct ThreeFour final : IRenderStage
    {
        void Process(CSoundFile &song, uint32_t frames) override
        {
            for (uint32_t i = 0; i < frames; i++)
            {
                song.m_Render.dryBuffer[2 * i] = 3;
                song.m_Render.dryBuffer[2 * i + 1] = -4;
            }
        }
    } threeFour;
    odd->m_Render.stages.channelMix = &threeFour;
    odd->m_MixerSettings.outputChannels = 1;
    CaptureTarget oddTarget;
    odd->Read(4, oddTarget, source);
    EXPECT_EQ(oddTarget.samples, (std::vector<int32_t>{-1, -1, -1, -1}));
}

TEST(Render, MasterGlobalVolumeRampsOverTheRampTime)
{
    auto song = MakeSong();
    RampMix mix;
    mix.constant = 1 << 20;
    song->m_Render.stages.channelMix = &mix;
    CaptureTarget target;
    AudioSourceNone source;
    song->Read(100, target, source);
    EXPECT_EQ(target.samples[198], 1 << 20);
    song->m_PlayState.globalVolume = 128;
    target.samples.clear();
    song->Read(100, target, source);
    EXPECT_EQ(song->m_PlayState.globalVolumeRampLength, 46);
    EXPECT_GT(target.samples[0], 1 << 19);
    EXPECT_NE(target.samples[2 * 45], 1 << 19);
    EXPECT_EQ(target.samples[2 * 46], 1 << 19);
    EXPECT_EQ(target.samples[2 * 99 + 1], 1 << 19);
}

// The master global-volume stage multiplies and shifts where the rule divides; in every form (plain, SSE2, AVX2) it
// must give exactly x * g / 2^8 (x * highRes / 2^20 on the ramp), truncated toward zero and saturated.
TEST(Render, MasterGlobalVolumeEqualsTheDivisionRule)
{
    const auto saturate = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    std::mt19937 rng(77);
    const int32_t edges[] = {INT32_MIN, INT32_MAX, -1, 1, -255, -256, -257, 255, 256, 257, 0, -(1 << 27)};
    // 0: plain code, 1: SSE2 (the processor's answers without AVX2), 2: whatever the processor has.
    for (const int vector : {0, 1, 2})
    {
        if (vector == 0)
            zik::ProcessorInfo::DisableProcessorSpecificCode();
        else
            zik::ProcessorInfo::Detect(
                [vector](uint32_t leaf, uint32_t subLeaf)
                {
                    zik::CpuidRegisters r = zik::QueryCpuid(leaf, subLeaf);
                    if (vector == 1 && leaf == 7)
                        r.m_EBX &= ~(1u << 5);
                    return r;
                });
        for (const uint32_t channels : {1u, 2u, 4u})
        {
            for (const int32_t gain : {0, 1, 77, 128, 255, 256, 300})
            {
                // A volume above full (only a hostile file can store one) plays at full volume.
                const int32_t applied = std::min(gain, 256);
                auto song = MakeSong();
                song->m_MixerSettings.outputChannels = channels;
                PlaybackState &state = song->m_PlayState;
                state.renderedFrameCount = 1;
                state.globalVolumeTarget = 256;
                state.globalVolumeHighRes = 256 * 4096;
                state.globalVolume = gain; // a change: the chunk starts with a ramp
                const uint32_t frames = 509;
                auto &dry = song->m_Render.dryBuffer;
                auto &rear = song->m_Render.rearBuffer;
                for (uint32_t i = 0; i < 2 * frames; i++)
                {
                    dry[i] = i < std::size(edges) ? edges[i] : int32_t(rng());
                    rear[i] = int32_t(rng());
                }
                std::vector<int32_t> expectedDry(dry.begin(), dry.begin() + 2 * frames);
                std::vector<int32_t> expectedRear(rear.begin(), rear.begin() + 2 * frames);
                const int32_t rampFrames = song->m_MixerSettings.GetVolumeRampDownSamples();
                const int32_t rampLength = applied <= 256 ? rampFrames : song->m_MixerSettings.GetVolumeRampUpSamples();
                const int32_t step = (applied * 4096 - 256 * 4096) / rampLength;
                int64_t highRes = 256 * 4096;
                const uint32_t perFrame = channels == 1 ? 1 : 2;
                for (uint32_t f = 0; f < frames; f++)
                {
                    int64_t numerator = applied, denominator = 256;
                    if (int32_t(f) < rampLength)
                    {
                        highRes += step;
                        numerator = highRes;
                        denominator = 1 << 20;
                    }
                    for (uint32_t c = 0; c < perFrame; c++)
                        expectedDry[f * perFrame + c] =
                            saturate(expectedDry[f * perFrame + c] * numerator / denominator);
                    for (uint32_t c = 0; c < 2 && channels == 4; c++)
                        expectedRear[f * 2 + c] = saturate(expectedRear[f * 2 + c] * numerator / denominator);
                }
                song->ApplyGlobalVolumeToMaster(frames);
                ASSERT_TRUE(std::equal(expectedDry.begin(), expectedDry.end(), dry.begin()))
                    << "gain " << gain << " channels " << channels << " vector " << vector;
                ASSERT_TRUE(std::equal(expectedRear.begin(), expectedRear.end(), rear.begin()))
                    << "gain " << gain << " channels " << channels << " vector " << vector;
                EXPECT_EQ(state.globalVolumeHighRes, applied * 4096);
                EXPECT_EQ(state.globalVolumeRampFrames, 0);
            }
        }
    }
    zik::ProcessorInfo::DisableProcessorSpecificCode();
}

TEST(Render, InputChannelsAreClearedThenFilled)
{
    struct CheckingSource final : IAudioSource
    {
        uint32_t calls = 0;
        void Process(float *const (&)[4], uint32_t, uint32_t) override { ADD_FAILURE(); }
        void ProcessFixed(int32_t *const (&buffers)[4], uint32_t channels, uint32_t frames) override
        {
            calls++;
            EXPECT_EQ(channels, 2u);
            EXPECT_LE(frames, 512u);
            for (auto *buffer : buffers)
            {
                for (uint32_t i = 0; i < frames; i++)
                {
                    ASSERT_EQ(buffer[i], 0);
                }
                buffer[frames - 1] = 99; // must be cleared again for the next chunk
            }
        }
    } source;
    auto song = MakeSong();
    song->m_MixerSettings.inputChannels = 2;
    CaptureTarget target;
    song->Read(2000, target, source);
    EXPECT_GE(source.calls, 4u);
}

TEST(Render, BitCrushKeepsTheTopBits)
{
    auto song = MakeSong();
    RampMix mix;
    mix.constant = (1 << 27) - 1;
    song->m_Render.stages.channelMix = &mix;
    song->m_MixerSettings.dspMask = MixerSettings::DSPBitCrush;
    CaptureTarget target;
    AudioSourceNone source;
    song->Read(10, target, source);
    EXPECT_EQ(target.samples[0], ((1 << 27) - 1) & ~((1 << 20) - 1));
}

TEST(Render, MixLevelProfiles)
{
    MixLevelProfile profile;
    profile.Initialize(0);
    EXPECT_EQ(profile.intToFloat, 1.0f / (1 << 28));
    EXPECT_EQ(profile.extraSampleAttenuation, 4u);
    EXPECT_FALSE(profile.globalVolumeAppliesToMaster);
    profile.Initialize(5);
    EXPECT_EQ(profile.panningMode, 3u);
    EXPECT_EQ(profile.normalSamplePreAmp, 192.0f);
    MixLevelProfile seven, three;
    seven.Initialize(7);
    three.Initialize(3);
    EXPECT_EQ(seven.normalGlobalVolume, three.normalGlobalVolume);
    EXPECT_EQ(seven.panningMode, three.panningMode);
    EXPECT_STREQ(MixLevelProfile::GetModeName(4), "Compatible");
}

TEST(Render, PlayedOrderLogRecordsEachNewOrder)
{
    auto song = MakeSong();
    std::vector<PlayedOrderEntry> log;
    log.reserve(8);
    song->m_Render.playedOrderLog = &log;
    song->m_RenderingOffline = true;
    CaptureTarget target;
    RenderAll(*song, target, 100000);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].order, 0);
    EXPECT_EQ(log[0].frameOffset, 0u);
    EXPECT_EQ(log[1].order, 1);
    EXPECT_EQ(log[1].frameOffset % 960, 0u);
    EXPECT_GT(log[1].frameOffset, 0u);
}

#if ZIK_COUNT_ALLOCATIONS
// Rows of 5760 frames (speed 6, 960 frames a tick). The song ends where its data runs out into the fade, or where
// live playback comes back to a row it played with no repeats left: at the song's own loop point, or after
// playback started in the middle, once the record of played rows was rebuilt at the first row played again. Each
// decision was made ahead of the audio thread, which allocates nothing.
TEST(Render, ReadAllocatesNothing)
{
    struct Case
    {
        const char *name;
        bool loops;
        ORDERINDEX startOrder;
        uint32_t rows; // 0: the data runs out into a fade
    };
    const Case cases[] = {
        {"runs out", false, 0, 0},
        {"loops to its start", true, 0, 2},
        {"loops after a start in the middle", true, 1, 3},
    };
    for (const Case &c : cases)
    {
        auto song = MakeSong();
        if (!c.loops)
        {
            song->m_Sequences().push_back(kOrderStop);
            song->m_Sequences().SetRestartPos(2);
        }
        song->m_RepeatCount = 0;
        song->m_PlayState.order = song->m_PlayState.nextOrder = c.startOrder;
        song->PrepareSongEndPlan();
        RampMix mix;
        song->m_Render.stages.channelMix = &mix;
        song->m_MixerSettings.stereoSeparation = 200;
        song->m_MixerSettings.dspMask = MixerSettings::DSPBitCrush | MixerSettings::DSPAGC;
        song->m_MixerSettings.inputChannels = 2;
        struct NullTarget final : IAudioReadTarget
        {
            void DataCallback(float *, uint32_t, uint32_t) override {}
            void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
        } target;
        AudioSourceNone source;
        const std::size_t before = zik::test::ThreadAllocations();
        uint32_t total = 0;
        bool ended = false;
        for (int block = 0; block < 1000 && !ended; block++)
        {
            const uint32_t got = song->Read(777, target, source);
            total += got;
            ended = got == 0;
        }
        const std::size_t allocations = zik::test::ThreadAllocations() - before;
        EXPECT_TRUE(ended) << c.name;
        EXPECT_EQ(allocations, 0u) << c.name;
        if (c.rows != 0)
        {
            EXPECT_GE(total, c.rows * 5760u) << c.name;
            EXPECT_LT(total, (c.rows + 1) * 5760u) << c.name;
        }
        else
        {
            EXPECT_GT(total, 4800u) << c.name;
        }
    }
}

// An edit that lengthens the sequence and a pattern while the song plays: the record of played rows is sized on the
// editing thread, so the reset at the next loop point allocates nothing.
TEST(Render, ALoopPointAfterALengtheningEditAllocatesNothing)
{
    auto song = MakeSong();
    song->m_RepeatCount = 0;
    song->PrepareSongEndPlan();
    struct NullTarget final : IAudioReadTarget
    {
        void DataCallback(float *, uint32_t, uint32_t) override {}
        void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
    } target;
    AudioSourceNone source;
    ASSERT_EQ(song->Read(1000, target, source), 1000u);

    // Swapped in under the lock: pattern 1 grows to 64 rows and the order list by 20 entries of it.
    {
        Pattern longer = song->m_Patterns[1];
        ASSERT_TRUE(longer.SetRowCount(64, false));
        std::vector<PATTERNINDEX> orders{0, 1};
        orders.insert(orders.end(), 20, 1);
        AudioCriticalSection lock;
        song->m_Patterns[1] = std::move(longer);
        song->m_Sequences().assign(orders.begin(), orders.end());
    }
    song->InvalidateSongEndPlan();
    song->PrepareVisitedRows();

    // On through the new rows and over the loop point back to order 0 (the plan is stale: playback goes on there).
    const uint64_t songFrames = (1 + 21 * 64) * 5760ull;
    const std::size_t before = zik::test::ThreadAllocations();
    uint64_t total = 0;
    while (total < songFrames + 20 * 5760)
    {
        const uint32_t got = song->Read(4096, target, source);
        ASSERT_EQ(got, 4096u);
        total += got;
    }
    EXPECT_EQ(zik::test::ThreadAllocations() - before, 0u);
}

// A switch to a longer sequence while the song plays is no edit, and sizes nothing: the record of played rows was
// sized for every sequence beforehand, so playing on through it and over its loop point allocates nothing. A seek
// before (an order clicked while following, Play from the cursor) hands the song the search's record of played
// rows, which covers only the current sequence: the song's keeps its room.
TEST(Render, ASwitchToALongerSequenceWhilePlayingAllocatesNothing)
{
    for (const bool seek : {false, true})
    {
        SCOPED_TRACE(seek ? "after a seek" : "from the start");
        auto song = MakeSong();
        {
            Pattern longer = song->m_Patterns[1];
            ASSERT_TRUE(longer.SetRowCount(64, false));
            song->m_Patterns[1] = std::move(longer);
        }
        const SEQUENCEINDEX second = song->m_Sequences.AppendSequence();
        ASSERT_EQ(second, 1);
        std::vector<PATTERNINDEX> orders{0};
        orders.insert(orders.end(), 30, 1);
        song->m_Sequences(second).assign(orders.begin(), orders.end());
        song->m_Sequences.SetCurrentSequence(0);
        song->m_RepeatCount = -1;
        song->ResetPlayState();
        song->PrepareVisitedRows(); // as the document does after the load and every edit
        struct NullTarget final : IAudioReadTarget
        {
            void DataCallback(float *, uint32_t, uint32_t) override {}
            void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
        } target;
        AudioSourceNone source;
        ASSERT_EQ(song->Read(1000, target, source), 1000u);
        if (seek)
        {
            // As the document moves the play position.
            AudioCriticalSection lock;
            EXPECT_GE(song->TimeAtPosition(1, 0, true, false), 0.0);
            ASSERT_EQ(song->Read(1000, target, source), 1000u);
        }

        const std::size_t before = zik::test::ThreadAllocations();
        {
            AudioCriticalSection lock;
            song->m_Sequences.SetCurrentSequence(second);
            song->m_PlayState.nextOrder = 0;
        }
        const uint64_t songFrames = (1 + 30 * 64) * 5760ull;
        uint64_t total = 0;
        while (total < songFrames + 20 * 5760)
        {
            const uint32_t got = song->Read(4096, target, source);
            ASSERT_EQ(got, 4096u);
            total += got;
        }
        EXPECT_EQ(zik::test::ThreadAllocations() - before, 0u);
    }
}

// A pattern loop plays the rows of its order again and again: the record of the rows played in the order never
// outgrows the room reserved for it, whether the loop spans a short pattern or the longest one there is.
TEST(Render, APatternLoopPlayedManyTimesAllocatesNothing)
{
    for (const uint32_t rows : {128u, 1024u})
    {
        SCOPED_TRACE(rows);
        auto song = std::make_unique<CSoundFile>();
        song->InitializeForType(MOD_TYPE_NATIVE);
        song->m_NumChannels = 4;
        ASSERT_TRUE(song->m_Patterns.CreateAt(0, rows));
        ASSERT_TRUE(song->m_Patterns.CreateAt(1, 1));
        PatternCell &start = song->m_Patterns[0].GetCell(0, 0);
        start.command = EffectCommand::S3MExtended;
        start.param = 0xB0;
        PatternCell &loop = song->m_Patterns[0].GetCell(rows - 1, 0);
        loop.command = EffectCommand::S3MExtended;
        loop.param = 0xBF; // back to the start 15 times: 16 passes
        song->m_Sequences().assign({0, 1});
        song->m_DefaultSpeed = 1;
        song->m_DefaultTempo = song->GetModSpecifications().tempoMaxBPM * 10000u;
        song->m_RepeatCount = 0;
        song->ResetPlayState();
        song->PrepareSongEndPlan();
        song->PrepareVisitedRows();
        struct NullTarget final : IAudioReadTarget
        {
            void DataCallback(float *, uint32_t, uint32_t) override {}
            void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
        } target;
        AudioSourceNone source;
        ASSERT_EQ(song->Read(256, target, source), 256u);

        const std::size_t before = zik::test::ThreadAllocations();
        uint64_t total = 0;
        for (uint32_t got = 1; got != 0 && total < 100'000'000;)
        {
            got = song->Read(4096, target, source);
            total += got;
        }
        EXPECT_EQ(zik::test::ThreadAllocations() - before, 0u);
        // Every pass played: 16 times the pattern's rows and the last order's row, at 48 kHz and the fastest tempo.
        const uint64_t tick = uint64_t(song->m_MixerSettings.mixRate) * 5 * 10000 /
                              (2 * uint64_t(song->GetModSpecifications().tempoMaxBPM) * 10000);
        EXPECT_GE(total + 256, (16 * rows) * tick);
    }
}
#endif

TEST(Render, NewMixerSettingsRescaleTheAutomaticGain)
{
    auto song = MakeSong();
    song->m_MixerSettings.dspMask = MixerSettings::DSPAGC;
    song->m_Render.agcGain = 300;
    song->m_Render.agcCounter = 17;
    MixerSettings quieter = song->m_MixerSettings;
    quieter.preAmp = 64;
    quieter.stereoSeparation = 90;
    song->ApplyMixerSettings(quieter);
    EXPECT_EQ(song->m_Render.agcGain, 600u) << "lower pre-amp: the gain makes up for it";
    EXPECT_EQ(song->m_Render.agcCounter, 17u) << "no reset without a new rate, layout or mixer flags";
    EXPECT_EQ(song->m_MixerSettings.stereoSeparation, 90u);

    quieter.preAmp = 0; // counts as 1 for the rescale, stored as given
    song->ApplyMixerSettings(quieter);
    EXPECT_EQ(song->m_Render.agcGain, 1024u);
    EXPECT_EQ(song->m_MixerSettings.preAmp, 0u);

    song->m_Render.agcGain = 500;
    MixerSettings otherRate = song->m_MixerSettings;
    otherRate.mixRate = 44100;
    song->ApplyMixerSettings(otherRate);
    EXPECT_EQ(song->m_Render.agcGain, 1024u);
    EXPECT_EQ(song->m_Render.agcCounter, 0u);
    EXPECT_EQ(song->m_Render.agcInterval, 44100u / 8);
}

TEST(Render, AutomaticGainFallsAtOnceAndRisesSlowly)
{
    struct WantsGain final : IAutoGainStage
    {
        uint32_t wanted = 0;
        uint32_t Process(CSoundFile &, uint32_t, uint32_t) override { return wanted; }
    } agc;
    auto song = MakeSong();
    song->m_Render.stages.autoGain = &agc;
    song->m_MixerSettings.dspMask = MixerSettings::DSPAGC;
    song->m_Render.agcInterval = 100;
    agc.wanted = 700;
    song->RunPlayerDSP(60);
    EXPECT_EQ(song->m_Render.agcGain, 700u);
    agc.wanted = 900;
    song->RunPlayerDSP(60);
    EXPECT_EQ(song->m_Render.agcGain, 700u);
    EXPECT_EQ(song->m_Render.agcCounter, 60u);
    song->RunPlayerDSP(60);
    EXPECT_EQ(song->m_Render.agcGain, 701u);
    EXPECT_EQ(song->m_Render.agcCounter, 0u);
}
