/*
 * Drives the playback commands of a CModDoc through fakes: a host that notes which song plays and
 * a frame that supplies the edit cursor. A test typically places the cursor or the play state,
 * calls a command on the document, then reads the song's m_PlayState, its flags or the host's
 * counters. Nothing here renders audio, so a position moves only when a test or a document command
 * writes it. Tests that need another format change the host's default type first and then make a
 * document of their own.
 */
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"

#include <gtest/gtest.h>

namespace
{

// A main frame that plays one song at a time; pausing stops it, as the real one does.
struct PlayerHost : FakeDocumentHost
{
    const CSoundFile *PlayingSong() const override { return playing; }
    bool PlayMod(CModDoc &doc) override
    {
        // There is one pointer for all documents, so starting a second song replaces the first
        // without counting a pause.
        playing = &doc.GetSoundFile();
        plays++;
        return true;
    }
    void PauseMod(CModDoc *) override
    {
        playing = nullptr;
        pauses++;
    }
    // Leaves `pauses` alone, so that counter tells a pause from a stop.
    void StopMod(CModDoc *) override { playing = nullptr; }
    void SetElapsedTime(double seconds) override { elapsed = seconds; }
    const CSoundFile *playing = nullptr;
    int plays = 0, pauses = 0;
    double elapsed = -1;
};

struct FakeFrame : IDocumentFrame
{
    bool ShowsPatternView() const override { return true; }
    EditPosition GetEditPosition() const override { return position; }
    void SetLoopPattern(bool on) override { loop = on; }
    // The frame's own address stands in for the window, which lets a test compare GetFollowWnd()
    // with &frame.
    void *PatternViewWindow() const override { return const_cast<FakeFrame *>(this); }
    EditPosition position;
    bool loop = false;
};

struct PlaybackFixture : ::testing::Test
{
    // The document is declared last and so destroyed first, while the host and the frame it refers
    // to still exist.
    PlayerHost host;
    RecordingBoxes boxes;
    FakeFrame frame;
    std::unique_ptr<CModDoc> doc;

    void SetUp() override
    {
        host.settings.defaultDocType = MOD_TYPE_IT;
        doc = std::make_unique<CModDoc>(host);
        ASSERT_TRUE(doc->OnNewDocument());
        doc->SetFrame(&frame);
        CSoundFile &song = doc->GetSoundFile();
        // Orders 0, 1, 2 play patterns 0, 1, 2 of 64, 32 and 64 rows.
        song.m_Patterns.CreateAt(1, 32);
        song.m_Patterns.CreateAt(2, 64);
        // Order and pattern numbers match on purpose: a test that expects order 2 for pattern 2
        // can be read without looking up the list.
        song.m_Sequences().assign({0, 1, 2});
    }
    CSoundFile &Song() { return doc->GetSoundFile(); }
};

TEST_F(PlaybackFixture, PlayPausesAPlayingSongAndResumesItInPlace)
{
    // The same command toggles: the first call starts, the second pauses and the third resumes,
    // which gives two plays and one pause.
    doc->OnPlayerPlay();
    EXPECT_TRUE(doc->IsPlaying());
    Song().m_PlayState.order = 1;
    Song().m_PlayState.row = 7;
    doc->OnPlayerPlay();
    EXPECT_FALSE(doc->IsPlaying());
    EXPECT_EQ(host.pauses, 1);
    doc->OnPlayerPlay();
    EXPECT_TRUE(doc->IsPlaying());
    EXPECT_EQ(Song().m_PlayState.order, 1u);
    EXPECT_EQ(Song().m_PlayState.row, 7u);
    EXPECT_EQ(host.plays, 2);
}

TEST_F(PlaybackFixture, PlaySongFromCursorBeyondThePatternStartsAtItsFirstRow)
{
    frame.position = {1, 50, 1}; // pattern 1 has 32 rows
    // Row 50 lies past the last row, 31, and is replaced by row 0 rather than by the nearest valid
    // row.
    doc->OnPlaySongFromCursor();
    EXPECT_TRUE(doc->IsPlaying());
    EXPECT_FALSE(frame.loop);
    EXPECT_EQ(Song().m_PlayState.pattern, 1u);
    EXPECT_EQ(Song().m_PlayState.nextRow, 0u);
    EXPECT_EQ(Song().m_SongFlags & SongFlag::PatternLoop, 0u);
    // Both bits of the mask have to be set; further bits may be set as well.
    EXPECT_EQ(doc->GetNotificationType() & 0x21, 0x21);
    EXPECT_EQ(doc->GetFollowWnd(), &frame);

    frame.position = {2, 10, 2};
    // Makes the document idle again without going through a pause, so the next command starts from
    // a stopped song.
    host.playing = nullptr;
    doc->OnPlayPatternFromCursor();
    EXPECT_TRUE(frame.loop);
    EXPECT_NE(Song().m_SongFlags & SongFlag::PatternLoop, 0u);
    EXPECT_EQ(Song().m_PlayState.pattern, 2u);
}

TEST_F(PlaybackFixture, APausedPatternLoopResumesOnAnOrderThatHoldsIt)
{
    doc->OnPlayerPlay();
    Song().SetSinglePatternLoop(2);
    Song().m_PlayState.pattern = 2;
    Song().m_PlayState.order = 0; // the order list moved under the loop: order 0 plays pattern 0
    Song().m_PlayState.row = 5;
    Song().m_PlayState.nextRow = 6;
    // Pausing looks for an order that plays the looped pattern 2 and finds order 2. Both order and
    // nextOrder move there, while rows 5 and 6 stay, so resuming continues inside the same
    // pattern.
    doc->OnPlayerPause();
    EXPECT_FALSE(doc->IsPlaying());
    EXPECT_EQ(Song().m_PlayState.order, 2u);
    EXPECT_EQ(Song().m_PlayState.nextOrder, 2u);
    EXPECT_EQ(Song().m_PlayState.row, 5u);
    EXPECT_EQ(Song().m_PlayState.nextRow, 6u);
}

TEST_F(PlaybackFixture, TheEditPositionIsMadeValid)
{
    struct Case
    {
        EditPosition in, out;
    };
    // In turn: a valid position is kept; row 40 of a 32-row pattern becomes row 0; order 0 does
    // not play pattern 2, so the order becomes 2; pattern 9 does not exist, so everything falls
    // back to zero; order 77 is beyond the list and becomes 0.
    for (const Case &c : {Case{{1, 5, 1}, {1, 5, 1}}, Case{{1, 40, 1}, {1, 0, 1}}, Case{{2, 3, 0}, {2, 3, 2}},
                          Case{{9, 3, 0}, {0, 0, 0}}, Case{{0, 0, 77}, {0, 0, 0}}})
    {
        frame.position = c.in;
        const EditPosition pos = doc->CurrentEditPosition();
        EXPECT_EQ(pos.pattern, c.out.pattern);
        EXPECT_EQ(pos.row, c.out.row);
        EXPECT_EQ(pos.order, c.out.order);
    }
}

TEST_F(PlaybackFixture, APreviewWithNothingPlayingStartsTheSongPaused)
{
    CSoundFile &song = Song();
    Sample &sample = song.m_Samples[1];
    // AllocateData takes no size, so the length has to be set before it.
    sample.m_Length = 1000;
    ASSERT_NE(sample.AllocateData(), 0u);
    NotePlayParams params;
    params.note = 61;
    params.sample = 1;
    params.sampleStart = 100;
    params.sampleEnd = 110; // too short a range: the whole sample plays
    const CHANNELINDEX voice = doc->PlayNote(params, &doc->PreviewChannels());
    // A preview voice lies above the song's own channels, so it takes none of the channels that
    // the patterns play on.
    ASSERT_GE(voice, song.GetNumChannels());
    ASSERT_LT(voice, kMaxPlaybackChannels);
    EXPECT_TRUE(doc->IsPlaying());
    EXPECT_NE(song.m_SongFlags & SongFlag::Paused, 0u);
    const PlaybackChannel &chn = song.m_PlayState.channels[voice];
    EXPECT_TRUE(chn.previewNote);
    // The position is fixed point with whole sample frames in the upper 32 bits; zero means that
    // the start of 100 was dropped along with the short range.
    EXPECT_EQ(chn.position >> 32, 0);
    EXPECT_EQ(chn.length, 1000u);
    // The table is indexed by note minus one, so note 61 is found at 60.
    EXPECT_EQ(doc->PreviewChannels()[60], voice);
    EXPECT_TRUE(doc->IsPreviewNoteActive(61, 1));

    EXPECT_TRUE(doc->NoteOff(61, false));
    EXPECT_FALSE(doc->IsPreviewNoteActive(61, 1));

    // A real range plays only that range.
    params.sampleEnd = 300;
    const CHANNELINDEX ranged = doc->PlayNote(params);
    EXPECT_EQ(song.m_PlayState.channels[ranged].position >> 32, 100);
    // The length holds the end of the range, 300, not the 200 frames between start and end.
    EXPECT_EQ(song.m_PlayState.channels[ranged].length, 300u);
}

TEST_F(PlaybackFixture, ChannelSwitchesRefuseWhatTheSongCannotHold)
{
    // 64 is the upper limit, and a refused value leaves the old setting in place.
    EXPECT_FALSE(doc->SetChannelGlobalVolume(0, 65));
    EXPECT_EQ(Song().m_ChannelSettings[0].volume, 64u);
    EXPECT_TRUE(doc->SetChannelGlobalVolume(0, 32));
    EXPECT_FALSE(doc->SetChannelDefaultPan(0, 257));
    // Only a change is reported, so that the views are not told of one that did not happen.
    EXPECT_TRUE(doc->SetChannelDefaultPan(0, 40));
    EXPECT_FALSE(doc->SetChannelDefaultPan(0, 40));
    EXPECT_TRUE(doc->SetChannelSurround(0, true));
    EXPECT_TRUE(doc->SetChannelDefaultPan(0, 128)) << "the surround flag goes";
    // Channels count from zero, so the channel count itself is the first invalid index.
    EXPECT_FALSE(doc->MuteChannel(Song().GetNumChannels(), true));
    doc->SetChannelRecordGroup(3, 2);
    EXPECT_EQ(doc->GetChannelRecordGroup(3), 2);
    // A channel belongs to one group at a time: group 1 replaces group 2, and 0 means no group.
    doc->SetChannelRecordGroup(3, 1);
    EXPECT_EQ(doc->GetChannelRecordGroup(3), 1);
    doc->RemoveFromRecordGroups(3);
    EXPECT_EQ(doc->GetChannelRecordGroup(3), 0);
}

TEST_F(PlaybackFixture, MutingMarksOnlyFormatsThatStoreItModified)
{
    struct Case
    {
        MODTYPE type;
        bool marks;
    };
    for (const Case &c : {Case{MOD_TYPE_IT, true}, Case{MOD_TYPE_XM, false}, Case{MOD_TYPE_S3M, true}})
    {
        host.settings.defaultDocType = c.type;
        // The fixture's document is already an IT song, so each format needs a new one made after
        // the type is set.
        CModDoc song(host);
        ASSERT_TRUE(song.OnNewDocument());
        EXPECT_TRUE(song.MuteChannel(1, true));
        EXPECT_TRUE(song.IsChannelMuted(1));
        // The mute has to reach the playing channel too, also for XM, where the document stays
        // unmodified.
        EXPECT_NE(song.GetSoundFile().m_PlayState.channels[1].flags & ChannelFlag::Mute, 0u);
        EXPECT_EQ(song.IsModified(), c.marks);
    }
}

TEST_F(PlaybackFixture, InstrumentLookupsReadTheNoteMap)
{
    host.settings.defaultDocType = MOD_TYPE_XM;
    CModDoc xm(host);
    ASSERT_TRUE(xm.OnNewDocument());
    CSoundFile &song = xm.GetSoundFile();
    song.m_NumSamples = 3;
    Instrument &ins = *song.m_Instruments[1];
    // Empties the map, so that the lookups can find only the entries written below.
    ins.m_SampleMap.fill(0);
    ins.m_SampleMap[125] = 2; // note 126: beyond the playable notes
    EXPECT_EQ(xm.FindInstrumentUsingSample(2), 0xFFFF);
    // The two lookups differ here: the search by sample skips note 126, while FirstMappedSample
    // still returns its sample when no playable note has one. Once note 11 maps to sample 3, that
    // one wins.
    EXPECT_EQ(xm.FirstMappedSample(1), 2);
    ins.m_SampleMap[10] = 3;
    EXPECT_EQ(xm.FindInstrumentUsingSample(3), 1);
    // Sample 0 stands for no sample, so the many zero entries of the map do not count as a use of
    // it.
    EXPECT_EQ(xm.FindInstrumentUsingSample(0), 0xFFFF);
    EXPECT_EQ(xm.FirstMappedSample(1), 3);
}

} // namespace

namespace
{
// Which document each hint the tree heard came from, and the loop setting stored.
struct BroadcastHost : FakeDocumentHost
{
    void RefreshTree(CModDoc &doc, UpdateHint hint, const void *) override { heard.emplace_back(&doc, hint.Raw()); }
    void SetLoopSongSetting(bool loop) override { stored.push_back(loop); }
    std::vector<std::pair<const CModDoc *, std::uint32_t>> heard;
    std::vector<bool> stored;
};
} // namespace

TEST(LoopSong, TheSettingReachesEveryOpenDocument)
{
    BroadcastHost host;
    host.settings.defaultDocType = MOD_TYPE_IT;
    CModDocTemplate docTemplate(host);
    CModDoc *first = docTemplate.OpenDocumentFile({}, false, false);
    CModDoc *second = docTemplate.OpenDocumentFile({}, false, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Differs from the 0 that the first song is about to get, so a change to this song would show.
    second->GetSoundFile().m_RepeatCount = -1;
    // Drops the hints sent while the documents were opened.
    host.heard.clear();

    first->SetLoopSong(false);
    EXPECT_EQ(host.stored, std::vector<bool>{false});
    EXPECT_EQ(first->GetSoundFile().m_RepeatCount, 0);
    EXPECT_EQ(second->GetSoundFile().m_RepeatCount, -1) << "other songs take the setting when they play next";
    using Heard = std::pair<const CModDoc *, std::uint32_t>;
    EXPECT_EQ(host.heard, (std::vector<Heard>{{first, UpdateHint::Options}, {second, UpdateHint::Options}}));

    // A document of no template tells only its own windows.
    CModDoc alone(host);
    ASSERT_TRUE(alone.OnNewDocument());
    host.heard.clear();
    alone.SetLoopSong(true);
    EXPECT_EQ(alone.GetSoundFile().m_RepeatCount, -1);
    EXPECT_EQ(host.heard, (std::vector<Heard>{{&alone, UpdateHint::Options}}));
}
