/*
 * Checks that a new song owns an empty tuning collection and that note names follow the
 * instrument's tuning only while the song is in the native format.
 */
#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

TEST(TuningInSong, NewSongHasEmptyOwnCollection)
{
    auto song = std::make_unique<CSoundFile>();
    ASSERT_NE(song->m_TuneSpecificTunings, nullptr);
    EXPECT_EQ(song->m_TuneSpecificTunings->GetNumTunings(), 0u);
}

TEST(TuningInSong, NoteDisplayNameUsesTheInstrumentsTuning)
{
    auto song = std::make_unique<CSoundFile>();
    song->InitializeForType(MOD_TYPE_NATIVE);
    Instrument *instrument = song->CreateInstrumentSlot(1);
    ASSERT_NE(instrument, nullptr);
    Tuning *tuning = song->m_TuneSpecificTunings->AddTuning(Tuning::CreateDefaultGeometric(u"geo"));
    ASSERT_NE(tuning, nullptr);

    // Note 61 is C of octave 5: (61 - 1) / 12 = 5, remainder 0. Note 74 gives 6, remainder 1: the
    // second step of octave 6, hence B:6.
    EXPECT_EQ(song->NoteDisplayName(61, 1), u"C-5");
    instrument->m_Tuning = tuning;
    EXPECT_EQ(song->NoteDisplayName(61, 1), u"A:5");
    EXPECT_EQ(song->NoteDisplayName(74, 1), u"B:6");
    EXPECT_EQ(song->NoteDisplayName(121, 1), u"???"); // not a note
    EXPECT_EQ(song->NoteDisplayName(61, 2), u"C-5");  // no such instrument

    song->m_Type = MOD_TYPE_IT; // only the native format plays tunings
    EXPECT_EQ(song->NoteDisplayName(61, 1), u"C-5");
}
