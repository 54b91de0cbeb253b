// The trimmer's analysis on small built songs: what each sample is played to, what a trim would cut, and the song
// left as it was found.

#include "soundlib/edit/SamplePlayLength.h"

#include "soundlib/Sndfile.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/TestPlugin.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace
{

// Records what the analysis reports: one entry for each sequence begun, with its frame range, and
// the count and last position of the rendered blocks. With no onBlock set, the analysis is never
// asked to stop.
struct Progress final : SamplePlayLength::IProgress
{
    std::vector<std::pair<SEQUENCEINDEX, SEQUENCEINDEX>> sequences;
    std::vector<uint64_t> ranges;
    uint64_t blocks = 0, lastFrames = 0;
    std::function<bool(uint64_t)> onBlock; // false stops

    void BeginSequence(SEQUENCEINDEX sequence, SEQUENCEINDEX count, uint64_t frames) override
    {
        sequences.emplace_back(sequence, count);
        ranges.push_back(frames);
    }
    bool Rendered(uint64_t frames) override
    {
        blocks++;
        lastFrames = frames;
        return onBlock ? onBlock(frames) : true;
    }
};

// Stands in for a loaded plugin and notes whether it is bypassed and how often its notes were cut,
// so the tests can look at it during and after an analysis.
struct ObservedPlugin final : TestPluginBase
{
    bool bypassed = false;
    int notesOff = 0;
    void Bypass(bool on) override { bypassed = on; }
    void AllNotesOffHard() override { notesOff++; }
};

constexpr uint8_t C5 = 61;

// Four rows at speed 6, tempo 125: about 0.48 s, some 4000 frames of an 8363 Hz sample at C-5.
SongBuilder FourRowSong()
{
    // A tick at tempo 125 lasts 2.5 / 125 = 0.02 s, so four rows of six ticks take 0.48 s, and
    // 0.48 x 8363 is about 4014 frames.
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Orders({0}).Pattern(0, 4);
    return song;
}

} // namespace

TEST(SamplePlayLength, EachSampleIsTrimmedToWhatPlaybackReaches)
{
    SongBuilder builder = FourRowSong();
    builder.AddSample(1, 100000); // cut after one row: its tail is never reached
    builder.AddSample(2, 20000).SetLoopPoints(0, 600, true, false, builder->m_CompatFlags); // loops for ever
    builder.AddSample(3, 500);                                                              // plays out
    builder.AddSample(4, 3000);                                                             // never played
    // The cut on row 1 ends sample 1 after a single row. The other two notes run on to the end of
    // the song, far enough for sample 3 to play out its 500 frames and for sample 2 to go round
    // its loop several times.
    builder.Note(0, 0, 0, C5, 1).Note(0, 1, 0, Notes::NoteCut);
    builder.Note(0, 0, 1, C5, 2);
    builder.Note(0, 0, 2, C5, 3);
    CSoundFile &song = builder.Song();

    std::vector<uint32_t> lengths;
    Progress progress;
    EXPECT_TRUE(SamplePlayLength::Analyze(song, lengths, progress));
    // The result is indexed by sample number: four samples plus the unused slot 0.
    ASSERT_EQ(lengths.size(), 5u);
    // One row of 0.12 s at 8363 Hz is about 1003 frames.
    EXPECT_GT(lengths[1], 900u);
    EXPECT_LT(lengths[1], 1100u);
    EXPECT_EQ(lengths[2], 600u) << "a looped sample is reached to its loop end";
    EXPECT_GE(lengths[3], 500u);
    EXPECT_EQ(lengths[4], 0u);

    const SamplePlayLength::TrimPlan plan = SamplePlayLength::PlanTrim(song, lengths);
    // Two samples are left out of the plan: number 3, reached to its end, has nothing to cut, and
    // number 4, with a reach of 0, was never played and is not trimmed to nothing.
    ASSERT_EQ(plan.samples.size(), 2u);
    EXPECT_EQ(plan.samples[0].sample, 1);
    EXPECT_EQ(plan.samples[0].newLength, lengths[1]);
    EXPECT_EQ(plan.samples[1].sample, 2);
    EXPECT_EQ(plan.samples[1].newLength, 600u);
    // The samples take one byte a frame here, so the saving in bytes equals the number of frames
    // cut.
    EXPECT_EQ(plan.bytes, (100000u - lengths[1]) + (20000u - 600u));
    for (SAMPLEINDEX s = 1; s <= 4; s++)
        EXPECT_TRUE(song.m_Samples[s].HasData()) << "the analysis itself changes no sample";
    EXPECT_EQ(song.m_Samples[1].m_Length, 100000u);

    ASSERT_EQ(progress.sequences.size(), 1u);
    EXPECT_EQ(progress.sequences[0], std::make_pair(SEQUENCEINDEX(0), SEQUENCEINDEX(1)));
    // The range is the sub-songs' duration at the mix rate: four rows of 0.12 s at 48 kHz.
    EXPECT_NEAR(double(progress.ranges[0]), 4 * 0.12 * 48000, 10);
    EXPECT_GT(progress.blocks, 0u);
    // The last report lands exactly on the announced range, so a progress display ends at 100
    // percent.
    EXPECT_EQ(progress.lastFrames, progress.ranges[0]);
}

TEST(SamplePlayLength, EverySequenceAndSubSongIsPlayed)
{
    SongBuilder builder(MOD_TYPE_IT, 4);
    // The stop mark splits the first sequence into two sub-songs, patterns 0 and 1. Pattern 2 is
    // in neither and is reached through the second sequence alone, so each sample proves that one
    // of the three parts was played.
    builder.Orders({0, kOrderStop, 1}).Pattern(0, 2).Pattern(1, 2).Pattern(2, 2);
    builder.AddSample(1, 50000);
    builder.AddSample(2, 50000);
    builder.AddSample(3, 50000);
    builder.Note(0, 0, 0, C5, 1);
    builder.Note(1, 0, 0, C5, 2); // behind the stop: a sub-song of its own
    builder.Note(2, 0, 0, C5, 3);
    CSoundFile &song = builder.Song();
    const SEQUENCEINDEX second = song.m_Sequences.AppendSequence();
    song.m_Sequences(second).assign({2});
    song.m_Sequences.SetCurrentSequence(0);

    std::vector<uint32_t> lengths;
    Progress progress;
    EXPECT_TRUE(SamplePlayLength::Analyze(song, lengths, progress));
    for (SAMPLEINDEX s = 1; s <= 3; s++)
        EXPECT_GT(lengths[s], 0u) << s;
    // Each pair is a sequence index and the number of sequences. The two sub-songs of sequence 0
    // share one report.
    const std::vector<std::pair<SEQUENCEINDEX, SEQUENCEINDEX>> expected = {{0, 2}, {1, 2}};
    EXPECT_EQ(progress.sequences, expected);
    EXPECT_EQ(song.m_Sequences.GetCurrentIndex(), 0);
}

// The analysis renders the user's own song, so it has to change its state for the run and put it
// back afterwards, whether it finishes or is stopped. The first block's callback checks the
// changed state, the lines after Analyze the restored one.
TEST(SamplePlayLength, TheSongIsLeftAsItWasFound)
{
    SongBuilder builder = FourRowSong();
    builder.AddSample(1, 100000);
    builder.Note(0, 0, 0, C5, 1);
    CSoundFile &song = builder.Song();
    const SEQUENCEINDEX second = song.m_Sequences.AppendSequence();
    song.m_Sequences(second).assign({0});
    // The second sequence is made current because going back to 0 by default would otherwise pass
    // for restoring it.
    song.m_Sequences.SetCurrentSequence(second);
    song.m_RepeatCount = -1;
    song.m_SongFlags |= SongFlag::PatternLoop | SongFlag::LinearSlides;
    auto *plugin = new ObservedPlugin;
    song.m_MixPlugins[0].instance = plugin;
    // Slot 1 is bypassed by the user, slot 2 is not. Both are bypassed during the run, so the old
    // flags must be remembered: simply clearing the bypass afterwards would switch slot 1 on.
    song.m_MixPlugins[1].info.routingFlags = MixPluginInfo::Bypass | MixPluginInfo::MasterEffect;
    song.m_MixPlugins[2].info.routingFlags = MixPluginInfo::MasterEffect;
    song.CreateOPL();
    const OPL *userOPL = song.m_OPL.get();

    struct Case
    {
        const char *name;
        bool stop;
    };
    for (const Case c : {Case{"finished", false}, Case{"stopped at the first block", true}})
    {
        plugin->notesOff = 0;
        std::vector<uint32_t> lengths;
        Progress progress;
        bool checked = false;
        progress.onBlock = [&](uint64_t)
        {
            // The state is examined once in each run, at its first block; the flag also proves
            // afterwards that the callback ran at all.
            if (!checked)
            {
                checked = true;
                EXPECT_TRUE(plugin->bypassed) << c.name;
                EXPECT_TRUE(song.m_MixPlugins[2].info.routingFlags & MixPluginInfo::Bypass) << c.name;
                EXPECT_TRUE(song.m_RenderingOffline) << c.name;
                // For the run the song points at the caller's vector. That vector lives for one
                // pass of this loop, so the pointer must be null again afterwards or it would
                // dangle.
                EXPECT_EQ(song.m_SamplePlayLengths, &lengths) << c.name;
                EXPECT_EQ(song.m_RepeatCount, 0) << c.name;
                // The run uses an OPL object of its own, which keeps the user's one and its state
                // out of the rendering; the same object must be back at the end.
                EXPECT_NE(song.m_OPL.get(), userOPL) << c.name;
                EXPECT_FALSE(song.m_SongFlags & SongFlag::PatternLoop) << c.name;
            }
            return !c.stop;
        };
        EXPECT_EQ(SamplePlayLength::Analyze(song, lengths, progress), !c.stop) << c.name;
        EXPECT_TRUE(checked) << c.name;
        // Stopping in the first block means the second sequence is never begun.
        EXPECT_EQ(progress.sequences.size(), c.stop ? 1u : 2u) << c.name;
        EXPECT_GT(lengths[1], 0u) << c.name << ": what was found before the stop is kept";

        EXPECT_EQ(song.m_Sequences.GetCurrentIndex(), second) << c.name;
        EXPECT_EQ(song.m_RepeatCount, -1) << c.name;
        EXPECT_TRUE(song.m_SongFlags & SongFlag::PatternLoop) << c.name;
        EXPECT_TRUE(song.m_SongFlags & SongFlag::LinearSlides) << c.name;
        EXPECT_FALSE(plugin->bypassed) << c.name;
        EXPECT_EQ(plugin->notesOff, 1) << c.name;
        EXPECT_EQ(song.m_MixPlugins[1].info.routingFlags, MixPluginInfo::Bypass | MixPluginInfo::MasterEffect);
        EXPECT_EQ(song.m_MixPlugins[2].info.routingFlags, MixPluginInfo::MasterEffect);
        EXPECT_EQ(song.m_OPL.get(), userOPL) << c.name;
        EXPECT_FALSE(song.m_RenderingOffline) << c.name;
        EXPECT_EQ(song.m_SamplePlayLengths, nullptr) << c.name;
        EXPECT_EQ(song.m_PlayState.order, 0) << c.name;
        EXPECT_EQ(song.m_PlayState.row, 0u) << c.name;
    }
}

TEST(SamplePlayLength, TheSavingIsCountedIn64Bits)
{
    // Two 16-bit stereo samples of 2^30 frames each, reached to frame 1: 8 GiB less 8 bytes; only the headers
    // matter here.
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_IT);
    for (SAMPLEINDEX s = 1; s <= 2; s++)
    {
        song.m_Samples[s].m_Flags = SampleFlag::SixteenBit | SampleFlag::Stereo;
        // No data is allocated: PlanTrim works from lengths and flags, which makes a saving this
        // large testable. Four bytes a frame give 2 x (2^30 - 1) x 4 = 8589934584 bytes, more than
        // 32 bits can count.
        song.m_Samples[s].m_Length = 1u << 30;
    }
    song.m_NumSamples = 2;
    const SamplePlayLength::TrimPlan plan = SamplePlayLength::PlanTrim(song, {0, 1, 1});
    EXPECT_EQ(plan.samples.size(), 2u);
    EXPECT_EQ(plan.bytes, 2 * ((uint64_t(1) << 30) - 1) * 4);

    // A record shorter than the sample list (a slot added since) leaves the slots past it alone.
    EXPECT_EQ(SamplePlayLength::PlanTrim(song, {0, 1}).samples.size(), 1u);
    EXPECT_TRUE(SamplePlayLength::PlanTrim(song, {}).samples.empty());
}
