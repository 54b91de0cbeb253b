// Song length as the user asks for it on the real main window: the length shown is how long the song plays, for a
// song whose pattern loop starts in one pattern and ends in the next.
#include "tests/zikdesk/MainWindowFixture.h"

#include "soundlib/engine/AudioReadTarget.h"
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
