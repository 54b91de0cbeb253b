// The two import chains and instrument removal, with WAV files as the plain samples.

#include "soundlib/load/SampleImport.h"
#include "soundlib/model/Instrument.h"
#include "tests/soundlib/SongBuilder.h"
#include "tests/soundlib/samplefiles/FileBytes.h"

#include <gtest/gtest.h>

namespace
{

// An 8-bit mono WAV at 8000 Hz. Its unsigned values rise from 0x80, the middle level: 10 frames
// hold 0x80 to 0x89.
FileBytes SmallWav(uint32_t frames)
{
    FileBytes data;
    for (uint32_t i = 0; i < frames; i++)
        data.U8(0x80 + i);
    return RiffWave(FileBytes().RiffChunk("fmt ", WavFormat16(1, 1, 8000, 8, 1)).RiffChunk("data", data));
}

} // namespace

TEST(SampleImportChain, TheFormatsInTheirOrder)
{
    const auto chain = DefaultSampleImportReaders();
    // The size has to be right before index 16, the last entry, is looked at. The media decoder
    // stands there, behind the readers made for one format.
    ASSERT_EQ(chain.size(), 17u);
    EXPECT_STREQ(chain[0].format, "WAV");
    EXPECT_NE(chain[0].read, nullptr);
    EXPECT_STREQ(chain[16].format, "media decoder");
    int instrumentFormats = 0;
    for (const SampleImportEntry &entry : chain)
        instrumentFormats += entry.instrumentFormat;
    EXPECT_EQ(instrumentFormats, 3); // XI, ITI and GUS patches
}

TEST(ImportSampleFile, ContentDecidesAndUnknownFilesLeaveTheSlot)
{
    SongBuilder song(MOD_TYPE_XM);
    // A filled slot shows that a refused file does not clear it: the length must still be 20
    // afterwards.
    song.AddSample(1, 20);
    const FileBytes junk = FileBytes().Text("not a sample file at all").Zeros(100);
    zik::FileCursor cursor = junk.Cursor();
    EXPECT_FALSE(song->ImportSampleFile(1, cursor, false, true));
    EXPECT_EQ(song->m_Samples[1].m_Length, 20u);

    const FileBytes wav = SmallWav(10);
    cursor = wav.Cursor();
    // Slot 5 lies beyond the song's single sample, so the sample count has to grow to 5 and take
    // in the empty slots between.
    ASSERT_TRUE(song->ImportSampleFile(5, cursor, false, true));
    EXPECT_EQ(song->GetNumSamples(), 5u);
    EXPECT_EQ(song->m_Samples[5].m_Length, 10u);
    // Converted to the song's type: XM keeps the pitch as transpose and finetune.
    EXPECT_NEAR(song->m_Samples[5].PlaybackRate(MOD_TYPE_XM), 8000.0, 40.0);
}

TEST(ImportInstrumentFile, PlainSampleReplacesTheOldInstrumentAndItsOwnSamples)
{
    SongBuilder song(MOD_TYPE_IT);
    // Instrument 1 will use samples 1 to 3 and instrument 2 samples 4 and 5, so the import into
    // instrument 2 may free just the last two.
    for (SAMPLEINDEX s = 1; s <= 5; s++)
        song.AddSample(s, 30);
    song.AddInstrument(1, 1);
    song->m_Instruments[1]->m_SampleMap[10] = 2;
    song->m_Instruments[1]->m_SampleMap[11] = 3;
    Instrument &old = song.AddInstrument(2, 4);
    old.m_SampleMap[60] = 5;
    song->SetSampleName(5, "old five");

    const FileBytes wav = SmallWav(10);
    zik::FileCursor cursor = wav.Cursor();
    ASSERT_TRUE(song->ImportInstrumentFile(2, cursor, false));
    const Instrument &instrument = *song->m_Instruments[2];
    // The new sample takes slot 4, the first one freed, and the whole map from 0 to 127 points to
    // it.
    EXPECT_EQ(instrument.m_SampleMap[0], 4u);
    EXPECT_EQ(instrument.m_SampleMap[127], 4u);
    EXPECT_EQ(song->m_Samples[4].m_Length, 10u);
    // Sample 5 belonged to the replaced instrument alone, so its data and name go, and the sample
    // count drops from 5 to 4.
    EXPECT_FALSE(song->m_Samples[5].HasData());
    EXPECT_EQ(song->GetSampleName(5), "");
    EXPECT_EQ(song->GetNumSamples(), 4u);
    EXPECT_EQ(song->m_Samples[3].m_Length, 30u); // instrument 1's samples stay

    // A file nobody takes changes nothing; slots out of range are refused.
    const FileBytes junk = FileBytes().Zeros(64);
    cursor = junk.Cursor();
    EXPECT_FALSE(song->ImportInstrumentFile(2, cursor, false));
    // The same object as before: the refused import must not have replaced the instrument, to
    // which the reference above still points.
    EXPECT_EQ(song->m_Instruments[2], &instrument);
    // Back to a good file, so that the refusals below come from the slot number and not from the
    // content.
    cursor = wav.Cursor();
    EXPECT_FALSE(song->ImportInstrumentFile(0, cursor, false));
    EXPECT_FALSE(song->ImportInstrumentFile(256, cursor, false));
    cursor = wav.Cursor();
    ASSERT_TRUE(song->ImportInstrumentFile(9, cursor, false));
    EXPECT_EQ(song->GetNumInstruments(), 9u);
}

TEST(RemoveInstrument, SamplesOfOtherInstrumentsStay)
{
    SongBuilder song(MOD_TYPE_IT);
    for (SAMPLEINDEX s = 1; s <= 4; s++)
        song.AddSample(s, 30);
    Instrument &first = song.AddInstrument(1, 1);
    first.m_SampleMap[5] = 2;
    // Sample 3 is shared with the second instrument, so it must survive whatever happens to the
    // first.
    first.m_SampleMap[6] = 3;
    Instrument &second = song.AddInstrument(2, 3);
    second.m_SampleMap[127] = 4; // beyond the playable notes, but a use all the same
    // Removal has to clear this pointer, or the channel would go on playing an instrument that is
    // no longer in the song.
    song->m_PlayState.channels[7].instrument = &first;

    // The second argument names a sample to keep. Sample 1 goes, 2 stays because of the argument,
    // and 3 because instrument 2 uses it.
    song->RemoveInstrumentSamples(1, 2);
    EXPECT_FALSE(song->m_Samples[1].HasData());
    EXPECT_TRUE(song->m_Samples[2].HasData());
    EXPECT_TRUE(song->m_Samples[3].HasData());

    // With false the instrument's samples go too, and this time nothing protects sample 2.
    EXPECT_TRUE(song->RemoveInstrument(1, false));
    EXPECT_EQ(song->m_Instruments[1], nullptr);
    EXPECT_EQ(song->m_PlayState.channels[7].instrument, nullptr);
    EXPECT_FALSE(song->m_Samples[2].HasData());
    EXPECT_TRUE(song->m_Samples[3].HasData());

    // With true the samples are kept: sample 4 still has its data although no instrument uses it
    // any more.
    EXPECT_TRUE(song->RemoveInstrument(2, true));
    EXPECT_TRUE(song->m_Samples[4].HasData());
    EXPECT_TRUE(song->RemoveInstrument(2, false)); // empty slots and slots out of range change nothing
    EXPECT_TRUE(song->RemoveInstrument(300, false));
}
