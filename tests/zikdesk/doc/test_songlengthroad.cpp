// Song length as the user asks for it on the real main window: the length shown is how long the song plays, for a
// song whose pattern loop starts in one pattern and ends in the next.
#include "tests/zikdesk/MainWindowFixture.h"

#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/engine/LengthSearch.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/DocumentText.h"
#include "zikdesk/doc/ModDoc.h"

#include <gtest/gtest.h>

namespace
{
class SongLengthRoadTest : public zik::test::MainWindowTest
{
};

struct Discard final : IAudioReadTarget
{
    void DataCallback(float *, uint32_t, uint32_t) override {}
    void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
};

double RenderedSeconds(CSoundFile &song)
{
    song.m_RenderingOffline = true;
    song.ResetPlayState();
    Discard target;
    AudioSourceNone source;
    uint64_t frames = 0;
    for (uint32_t got = 4096; got == 4096 && frames < 600ull * song.m_MixerSettings.mixRate;)
    {
        got = song.Read(4096, target, source);
        frames += got;
    }
    song.m_RenderingOffline = false;
    return double(frames) / song.m_MixerSettings.mixRate;
}

constexpr uint32_t kEstimateSongLength = 32899;
} // namespace

TEST_F(SongLengthRoadTest, EstimateSongLengthShowsHowLongTheSongPlays)
{
    const auto path = WriteSong("loops.it", {MOD_TYPE_IT, 64, false});
    ASSERT_NE(Open(path), nullptr);
    CSoundFile &song = ActiveDocument()->GetSoundFile();
    // The loop starts on row 40 of the first pattern; its end on row 60 of the second goes back to row 40 there.
    PatternCell &start = song.m_Patterns[0].GetCell(40, 1);
    start.command = EffectCommand::S3MExtended;
    start.param = 0xB0;
    PatternCell &end = song.m_Patterns[1].GetCell(60, 1);
    end.command = EffectCommand::S3MExtended;
    end.param = 0xB3;

    m_User.boxes.clear();
    ASSERT_TRUE(Choose(kEstimateSongLength));
    ASSERT_EQ(m_User.boxes.size(), 1u);
    const zik::ustring shown = m_User.boxes[0].text;

    ScanLengthResult played;
    played.duration = RenderedSeconds(song);
    EXPECT_NEAR(played.duration, (64 + 64 + 3 * 21) * 6 * 0.02, 0.001);
    EXPECT_EQ(shown, SongLengthText({played}));
}

// Three sub-songs, saved and opened as the user opens them: the first (orders 0 and 1) nests pattern loops in 24
// channels and plays on for longer than the search looks; the others are one pattern each, at orders 3 and 5. The
// length shown says that the first one's end could not be found and where the search got to, and lists the others
// with their lengths, without a total that would pass for the song's.
TEST_F(SongLengthRoadTest, EstimateSongLengthSaysWhichEndsCouldNotBeFound)
{
    const auto path = Folder() / "endless.it";
    {
        FakeDocumentHost host;
        host.settings.defaultDocType = MOD_TYPE_IT;
        CModDoc doc(host);
        ASSERT_TRUE(doc.OnNewDocument());
        CSoundFile &song = doc.GetSoundFile();
        song.m_NumChannels = 24;
        song.m_Patterns.ClearAll();
        for (PATTERNINDEX p = 0; p < 4; p++)
            ASSERT_TRUE(song.m_Patterns.CreateAt(p, 64));
        for (CHANNELINDEX c = 0; c < 24; c++)
        {
            PatternCell &start = song.m_Patterns[0].GetCell(c, c);
            start.command = EffectCommand::S3MExtended;
            start.param = 0xB0;
            PatternCell &end = song.m_Patterns[0].GetCell(63 - c, c);
            end.command = EffectCommand::S3MExtended;
            end.param = 0xBF;
        }
        song.m_Sequences().assign({0, 1, kOrderStop, 2, kOrderStop, 3});
        ASSERT_TRUE(doc.SaveModule(zik::FilePath::FromStdPath(path), false));
    }
    ASSERT_NE(Open(path), nullptr);
    CSoundFile &song = ActiveDocument()->GetSoundFile();

    m_User.boxes.clear();
    ASSERT_TRUE(Choose(kEstimateSongLength));
    ASSERT_EQ(m_User.boxes.size(), 1u);
    const zik::ustring shown = m_User.boxes[0].text;

    const auto parts = song.ScanLength(ScanLengthAdjust::None, ScanLengthTarget::SubSongs());
    ASSERT_EQ(parts.size(), 3u);
    ASSERT_TRUE(parts[0].gaveUp);
    EXPECT_EQ(shown, SongLengthText(parts));
    EXPECT_EQ(shown.rfind(u"Approximate song length: \nSong 1, starting at order 0:\tunknown, the end could not be "
                          u"found (still playing after ",
                          0),
              0u);
    EXPECT_NE(shown.find(u"\nSong 2, starting at order 3:\t0mn08s\nSong 3, starting at order 5:\t0mn08s"),
              zik::ustring::npos);
    EXPECT_EQ(shown.find(u"Total"), zik::ustring::npos);
}
