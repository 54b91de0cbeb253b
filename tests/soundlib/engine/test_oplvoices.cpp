// FM voices through the note and effect code: cuts silence them, new-note actions release them or take them along
// to the background voice, and the free-voice search leaves voices that still hold an FM note alone.

#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/engine/EffectsCompat.h"
#include "soundlib/engine/NoteTriggerFlags.h"
#include "soundlib/opl/OPL.h"
#include "tests/soundlib/SongBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A sine with full sustain and no release: once keyed off it rings on until something silences it.
constexpr OPLPatch kRingingPatch{0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x31, 0x00};

SongBuilder MakeOPLSong(MODTYPE type, uint8_t newNoteAction = 0, uint32_t rows = 64)
{
    SongBuilder song(type, 2);
    song.Orders({0}).Pattern(0, rows);
    song.AddSample(1, 4).SetOPLPatch(true, kRingingPatch);
    if (type == MOD_TYPE_IT)
    {
        song.AddInstrument(1, 1).m_NewNoteAction = newNoteAction;
    }
    song->m_DefaultSpeed = 6;
    song->CreateOPL();
    return song;
}

struct Capture final : IAudioReadTarget
{
    std::vector<int32_t> samples;
    void DataCallback(float *, uint32_t, uint32_t) override {}
    void DataCallbackFixed(int32_t *buffer, uint32_t channels, uint32_t frames) override
    {
        samples.insert(samples.end(), buffer, buffer + channels * frames);
    }
};

// Energy of each tick's output over the first `ticks` ticks.
std::vector<double> TickEnergies(CSoundFile &song, uint32_t ticks)
{
    std::vector<double> energies;
    AudioSourceNone source;
    for (uint32_t t = 0; t < ticks; t++)
    {
        Capture target;
        song.Read(song.m_PlayState.tickFramesLeft != 0 ? song.m_PlayState.tickFramesLeft : 1, target, source);
        while (song.m_PlayState.tickFramesLeft != 0)
        {
            song.Read(song.m_PlayState.tickFramesLeft, target, source);
        }
        double energy = 0;
        for (int32_t s : target.samples)
        {
            energy += double(s) * s;
        }
        energies.push_back(energy);
    }
    return energies;
}

bool KeyedOn(const OPL &opl, CHANNELINDEX channel)
{
    const uint8_t voice = opl.GetVoice(channel);
    return voice != OPL::kNoVoice && (opl.StoredKeyRegister(voice) & 0x20);
}

// The background voice that now plays pattern channel c's old note.
CHANNELINDEX BackgroundVoiceOf(const CSoundFile &song, CHANNELINDEX c)
{
    for (CHANNELINDEX v = song.GetNumChannels(); v < kMaxPlaybackChannels; v++)
    {
        if (song.m_PlayState.channels[v].parentChannel == c + 1)
            return v;
    }
    return OPL::kNoChannel;
}
} // namespace

TEST(OPLVoices, NoteCutSilencesTheFMVoiceWithinATick)
{
    // In IT a cut that really stops leaves the voice fading, which the FM volume no longer follows.
    for (const MODTYPE type : {MOD_TYPE_S3M, MOD_TYPE_IT})
    {
        SongBuilder song = MakeOPLSong(type);
        song->m_CompatFlags.Set(EffectCompat::NoteCutReallyStops);
        song.Note(0, 0, 0, 61, 1, EffectCommand::S3MExtended, 0xC2);
        song.Start();
        const std::vector<double> energy = TickEnergies(song.Song(), 5);
        ASSERT_GT(energy[1], 0.0) << type;
        EXPECT_LT(energy[3], energy[1] * 1e-4) << type;
        EXPECT_LT(energy[4], energy[1] * 1e-4) << type;
    }
}

TEST(OPLVoices, NewNoteActionsReleaseOrMoveTheOldFMNote)
{
    struct Case
    {
        const char *name;
        MODTYPE type;
        uint8_t action;
        bool flag105;
        bool oldMoves;   // the old FM note sounds on in the background voice
        bool oldKeyedOn; // ... and is still keyed on there
    };
    const Case cases[] = {
        {"S3M: the old note is released", MOD_TYPE_S3M, 0, false, false, false},
        {"IT continue: the old note goes on sounding", MOD_TYPE_IT, 1, false, true, true},
        {"IT note off with flag 105: released in the background", MOD_TYPE_IT, 2, true, true, false},
        {"IT note off without it: keyed off where it was", MOD_TYPE_IT, 2, false, false, false},
    };
    for (const Case &c : cases)
    {
        SongBuilder song = MakeOPLSong(c.type, c.action);
        song->m_CompatFlags.Set(NoteCompat::NewNoteActionAffectsOPL, c.flag105);
        song.Note(0, 0, 0, 61, 1).Note(0, 1, 0, 68, 1);
        song.Start();
        CSoundFile &s = song.Song();
        for (int tick = 0; tick < 7; tick++) // into the second row
        {
            ASSERT_TRUE(s.PrepareTick());
        }
        const OPL &opl = *s.m_OPL;
        EXPECT_TRUE(KeyedOn(opl, 0)) << c.name;
        const CHANNELINDEX v = BackgroundVoiceOf(s, 0);
        const bool moved = v != OPL::kNoChannel && opl.GetVoice(v) != OPL::kNoVoice;
        EXPECT_EQ(moved, c.oldMoves) << c.name;
        if (moved)
        {
            EXPECT_NE(opl.GetVoice(v), opl.GetVoice(0)) << c.name;
            EXPECT_EQ(KeyedOn(opl, v), c.oldKeyedOn) << c.name;
        }
    }
}

TEST(OPLVoices, ASongThatStartsOverCutsItsFMNotes)
{
    SongBuilder song = MakeOPLSong(MOD_TYPE_IT, 1, 2);
    song.Note(0, 1, 0, 61, 1); // row 1 keys the note on; row 0 of the next pass has nothing
    song->m_DefaultSpeed = 1;
    song->m_RepeatCount = -1;
    song->m_ResetChannelsOnLoop = true;
    song.Start();
    CSoundFile &s = song.Song();
    ASSERT_TRUE(s.PrepareTick()); // row 0
    ASSERT_TRUE(s.PrepareTick()); // row 1
    ASSERT_TRUE(KeyedOn(*s.m_OPL, 0));
    ASSERT_TRUE(s.PrepareTick()); // back to row 0
    EXPECT_EQ(s.m_PlayState.row, 0u);
    EXPECT_FALSE(KeyedOn(*s.m_OPL, 0));
}
