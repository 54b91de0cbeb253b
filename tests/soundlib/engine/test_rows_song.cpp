#include "tests/soundlib/SongBuilder.h"

#include <gtest/gtest.h>

// Whole rows played through the tick step, with the effect engine interpreting the cells and the note
// machinery moving notes to background voices.

namespace
{
size_t CountVoices(const CSoundFile &song, uint16_t parent, bool fadedOut)
{
    size_t count = 0;
    for (CHANNELINDEX v = song.GetNumChannels(); v < kMaxPlaybackChannels; v++)
    {
        const PlaybackChannel &voice = song.m_PlayState.channels[v];
        const bool faded = (voice.flags & ChannelFlag::NoteFade) && voice.fadeOutLevel == 0;
        if (voice.length != 0 && voice.parentChannel == parent && faded == fadedOut)
        {
            count++;
        }
    }
    return count;
}
} // namespace

TEST(RowProcessingSong, PastNoteCutFadesOnlyTheChannelsOwnBackgroundVoices)
{
    SongBuilder song(MOD_TYPE_IT, 2);
    song->m_SongFlags |= SongFlag::LinearSlides;
    song.AddSample(1, 100000, true);
    song.AddInstrument(1, 1).m_NewNoteAction = 1; // continue
    song.Orders({0}).Pattern(0, 8);
    song->m_DefaultSpeed = 2;
    for (uint32_t row = 0; row < 4; row++)
    {
        song.Note(0, row, 0, static_cast<uint8_t>(50 + row), 1);
    }
    song.Note(0, 0, 1, 60, 1).Note(0, 1, 1, 62, 1);
    song.Note(0, 4, 0, 0, 0, EffectCommand::S3MExtended, 0x70);
    song.Start();
    for (int tick = 0; tick < 4 * 2; tick++)
    {
        ASSERT_TRUE(song->PrepareTick());
    }
    ASSERT_EQ(CountVoices(song.Song(), 1, false), 3u);
    ASSERT_EQ(CountVoices(song.Song(), 2, false), 1u);
    ASSERT_TRUE(song->PrepareTick()); // row 4, tick 0: S70
    EXPECT_EQ(CountVoices(song.Song(), 1, true), 3u);
    EXPECT_EQ(CountVoices(song.Song(), 1, false), 0u);
    EXPECT_EQ(CountVoices(song.Song(), 2, false), 1u);
    EXPECT_NE(song->m_PlayState.channels[0].length, 0u) << "the channel's own note plays on";
}

TEST(RowProcessingSong, PatternDelayRepeatsTheFirstTickOnlyWhereTheFormatDoes)
{
    struct Case
    {
        MODTYPE type;
        EffectCommand command;
        std::vector<uint32_t> firstTicks;
    };
    const Case cases[] = {
        {MOD_TYPE_IT, EffectCommand::S3MExtended, {0, 3, 6}},
        {MOD_TYPE_XM, EffectCommand::ModExtended, {0}},
    };
    for (const auto &c : cases)
    {
        SongBuilder song(c.type, 1);
        song.Orders({0}).Pattern(0, 4);
        song->m_DefaultSpeed = 3;
        song->m_RepeatCount = -1;
        song.Note(0, 0, 0, 0, 0, c.command, 0xE2); // the row plays three times
        song.Start();
        std::vector<uint32_t> firstTicks;
        for (int tick = 0; tick < 9; tick++)
        {
            ASSERT_TRUE(song->PrepareTick());
            EXPECT_EQ(song->m_PlayState.row, 0u) << c.type << " tick " << tick;
            if (song->m_SongFlags & SongFlag::FirstTick)
            {
                firstTicks.push_back(song->m_PlayState.tickCount);
            }
        }
        EXPECT_EQ(firstTicks, c.firstTicks) << c.type;
        ASSERT_TRUE(song->PrepareTick());
        EXPECT_EQ(song->m_PlayState.row, 1u) << c.type;
    }
}

// The tick's walk over the background channels skips the idle ones four at a time; whatever one of a group
// holds (a meter still up, a click-removal rest, a length), the channel gets the same treatment as a pattern
// channel would, in a group and in the last channels that make no whole group.
TEST(RowProcessingSong, BackgroundWalkTreatsEveryChannelThatHoldsSomething)
{
    SongBuilder song(MOD_TYPE_IT, 5); // groups from channel 5 on: 253..255 are the rest
    song.Orders({0}).Pattern(0, 4);
    song.Start();
    auto &channels = song->m_PlayState.channels;
    channels[9].leftVU = 40;                      // a meter that has to fall
    channels[130].flags |= ChannelFlag::NoteFade; // a faded-out voice whose rest goes
    channels[130].leftOffset = 1000;
    channels[131].leftOffset = 700; // a rest on a voice that is not fading stays
    for (const CHANNELINDEX c : {CHANNELINDEX(77), CHANNELINDEX(255)})
    {
        channels[c].length = 100; // an ended voice whose rest still has to decay
        channels[c].rightOffset = -300;
    }
    ASSERT_TRUE(song->PrepareTick());

    EXPECT_EQ(channels[9].leftVU, 0);
    EXPECT_EQ(channels[130].leftOffset, 0);
    EXPECT_EQ(channels[131].leftOffset, 700);
    const auto &active = song->m_PlayState.activeVoices;
    const std::vector<uint16_t> listed(active.begin(), active.begin() + song->m_ActiveVoices);
    EXPECT_EQ(listed, (std::vector<uint16_t>{77, 255}));
}
