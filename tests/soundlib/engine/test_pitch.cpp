/*
 * Checks the conversions from note to period, period to frequency and period back to note against
 * arithmetic written out in the expectations. The module type picks the period scheme, and the
 * song and compat flags switch it further. No playback is started: each test builds a bare song
 * and calls the conversions directly. Flags persist on that song, so expectations after a Set or
 * Reset depend on the order of the lines.
 */
#include "soundlib/engine/NoteTriggerFlags.h"
#include "tests/soundlib/SongBuilder.h"

#include <gtest/gtest.h>

namespace
{
// The flags are OR-ed in and stay set until cleared by hand. The reference points into the
// builder, which must outlive it.
CSoundFile &Song(SongBuilder &builder, uint32_t songFlags = 0)
{
    builder->m_SongFlags |= songFlags;
    return builder.Song();
}
} // namespace

TEST(Pitch, ProTrackerNotesUseTheAmigaTable)
{
    SongBuilder mod(MOD_TYPE_MOD);
    EXPECT_EQ(mod->NoteToPeriod(61, 0, 8363), 4u * 428);
    EXPECT_EQ(mod->NoteToPeriod(25, 0, 8363), 4u * 3424);
    EXPECT_EQ(mod->NoteToPeriod(108, 0, 8363), 4u * 28);
    // Outside the table and with finetune the octave table takes over.
    EXPECT_EQ(mod->NoteToPeriod(13, 0, 8363), 1712u * 32 >> 1);
    EXPECT_EQ(mod->NoteToPeriod(61, 0x10, 8363), 1700u * 32 >> 5);
    EXPECT_EQ(mod->NoteToPeriod(61, -8, 8363), 1724u * 32 >> 5); // finetune byte 0xF8: row 15
    EXPECT_EQ(mod->NoteToPeriod(0, 0, 8363), 0u);
    EXPECT_EQ(mod->NoteToPeriod(251, 0, 8363), 0u);
    // 132594, not 8363 * 16 = 133808: the sample rate passed in does not set the pitch here.
    EXPECT_EQ(mod->PeriodToFrequency(4 * 428, 8363, 0), 227001280u / 1712);
}

TEST(Pitch, XMLinearAndAmigaPeriods)
{
    SongBuilder xm(MOD_TYPE_XM);
    CSoundFile &linear = Song(xm, SongFlag::LinearSlides);
    for (uint32_t n : {13u, 14u, 61u, 120u})
    {
        EXPECT_EQ(linear.NoteToPeriod(n, 0, 8363), 7680u - (n - 13) * 64) << n;
    }
    EXPECT_EQ(linear.NoteToPeriod(1, 0, 8363), 7680u); // below note 13 counts as 13
    // A finetune of 64 is half a semitone, 32 of its 64 units: 4608 - 32 = 4576.
    EXPECT_EQ(linear.NoteToPeriod(61, 64, 8363), 7680u - 48 * 64 - 32);
    // 7680 - 48 x 64 = 4608: 535232 x 2^(-0) x 64 >> 8
    EXPECT_EQ(linear.PeriodToFrequency(4608, 8363, 0), 535232u * 64 >> 8);

    SongBuilder amiga(MOD_TYPE_XM);
    EXPECT_EQ(amiga->NoteToPeriod(13, 0, 8363), 16u * 856 * 2);
    EXPECT_EQ(amiga->NoteToPeriod(25, 0, 8363), 16u * 856); // one octave up
    // Finetune 8 of 16 weighs two neighbouring table entries equally: 27296, between 27392 and
    // 27200.
    EXPECT_EQ(amiga->NoteToPeriod(13, 8, 8363), (8u * 856 + 8 * 850) * 2);
    EXPECT_EQ(amiga->PeriodToFrequency(16 * 856 * 2 >> 4, 8363, 0), 8363u * 16); // C-5 in 1/16 Hz
}

TEST(Pitch, FinetuneRoundingAndFT2PeriodsFollowTheirFlags)
{
    SongBuilder xm(MOD_TYPE_XM);
    CSoundFile &song = Song(xm, SongFlag::LinearSlides);
    song.m_CompatFlags.Reset(NoteCompat::RoundFinetuneToEighths);
    EXPECT_EQ(song.NoteToPeriod(61, 13, 8363), 7680u - 48 * 64 - 6);
    song.m_CompatFlags.Set(NoteCompat::RoundFinetuneToEighths);
    // 13 drops to 8, worth 4 units; unrounded, 13 / 2 gives 6.
    EXPECT_EQ(song.NoteToPeriod(61, 13, 8363), 7680u - 48 * 64 - 4);

    // A period above 0xFFFF: FT2 only sees its low 16 bits.
    const uint32_t period = 0x10000 + 4608;
    song.m_CompatFlags.Reset(NoteCompat::FT2PeriodHandling);
    const uint32_t plain = song.PeriodToFrequency(period, 8363, 0);
    song.m_CompatFlags.Set(NoteCompat::FT2PeriodHandling);
    EXPECT_EQ(song.PeriodToFrequency(period, 8363, 0), 535232u * 64 >> 8);
    // Without this, the test would also pass if the flag changed nothing.
    EXPECT_NE(plain, song.PeriodToFrequency(period, 8363, 0));
}

TEST(Pitch, ITPeriodsAndFrequencies)
{
    SongBuilder it(MOD_TYPE_IT);
    CSoundFile &song = Song(it, SongFlag::LinearSlides);
    // With this flag the period is itself a frequency in Hz, so it rises with the note.
    song.m_CompatFlags.Set(NoteCompat::HertzPitch);
    EXPECT_EQ(song.NoteToPeriod(61, 0, 8363), 8363u); // C-5 plays at the C-5 rate
    EXPECT_EQ(song.NoteToPeriod(73, 0, 8363), 2 * 8363u);
    EXPECT_EQ(song.NoteToPeriod(250, 0, 0xFFFFFFFF), 0xFFFFFFFFu); // saturates
    EXPECT_EQ(song.PeriodToFrequency(8363, 8363, 0), 8363u * 16);

    song.m_CompatFlags.Reset(NoteCompat::HertzPitch);
    EXPECT_EQ(song.NoteToPeriod(61, 0, 8363), 1712u * 32 >> 5);
    // Comes to 133808 again; the product exceeds 32 bits, hence the ull.
    EXPECT_EQ(song.PeriodToFrequency(1712, 8363, 0), uint32_t(8363ull * 0x6B0000 / (1712ull * 256)));

    song.m_SongFlags &= ~SongFlag::LinearSlides;
    // The sample rate is a divisor here, so a rate of 0 needs the substitute checked next.
    EXPECT_EQ(song.NoteToPeriod(61, 0, 8363), 8363u * 32 * 1712 / (8363u << 5));
    EXPECT_EQ(song.NoteToPeriod(61, 0, 0), song.NoteToPeriod(61, 0, 8363)); // 0 means 8363
    EXPECT_EQ(song.PeriodToFrequency(0, 8363, 0), 0u);
}

TEST(Pitch, PeriodToNoteInvertsNoteToPeriod)
{
    for (MODTYPE type : {MOD_TYPE_MOD, MOD_TYPE_XM, MOD_TYPE_S3M})
    {
        SongBuilder builder(type);
        for (uint32_t n : {25u, 37u, 61u, 100u})
        {
            const uint32_t period = builder->NoteToPeriod(n, 0, 8363);
            EXPECT_EQ(builder->PeriodToNote(period, 0, 8363), n) << type << " note " << n;
        }
        EXPECT_EQ(builder->PeriodToNote(0, 0, 8363), 0u);
    }
    SongBuilder it(MOD_TYPE_IT);
    CSoundFile &song = Song(it, SongFlag::LinearSlides);
    song.m_CompatFlags.Set(NoteCompat::HertzPitch);
    // Periods rise with pitch here, the opposite direction to the types looped over above.
    EXPECT_EQ(song.PeriodToNote(song.NoteToPeriod(70, 0, 8363), 0, 8363), 70u);
}
