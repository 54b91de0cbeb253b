#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Tuning.h"

#include <gtest/gtest.h>

TEST(PlaybackChannelTuning, PeriodIsTheFrequencyOfTheTunedNote)
{
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_NATIVE);
    auto tuning = Tuning::Create12TET(u"12TET");
    ASSERT_NE(tuning, nullptr);
    Instrument instrument;
    instrument.m_Tuning = tuning.get();

    PlaybackChannel channel;
    channel.c5Rate = 8363;
    channel.note = 61; // C-5: ratio 1
    channel.period = 12345;
    channel.ApplyTuningToFrequency(1.0f, 0, song);
    EXPECT_EQ(channel.period, 12345); // no instrument: nothing changes

    channel.instrument = &instrument;
    channel.ApplyTuningToFrequency(1.0f, 0, song);
    EXPECT_EQ(channel.period, 8363 * 16);
    channel.ApplyTuningToFrequency(1.0f, 12, song); // an octave up by arpeggio
    EXPECT_EQ(channel.period, 8363 * 32);
    channel.ApplyTuningToFrequency(2.0f, 0, song); // the vibrato factor scales it
    EXPECT_EQ(channel.period, 8363 * 32);

    channel.note = 0; // no note on this row: the last one counts
    channel.lastNote = 73;
    channel.ApplyTuningToFrequency(1.0f, 0, song);
    EXPECT_EQ(channel.period, 8363 * 32);

    channel.c5Rate = 0x7FFFFFFF; // far beyond the field: held at its largest value
    channel.ApplyTuningToFrequency(1.0f, 0, song);
    EXPECT_EQ(channel.period, 0x7FFFFFFF);
}
