/*
 * Converts S3M, XM and XI headers to and from the in-memory Sample, Instrument and Envelope types
 * and checks the numbers on both sides. Most cases sit at a limit: loops beyond the data, volumes
 * over the maximum, too many envelope points or samples. Several tests convert into the same
 * object twice, so a conversion must also clear what the previous one left there. No sample data
 * is read or written; the headers are filled in by hand.
 */
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Sample.h"
#include "soundlib/formats/S3MXMHeaders.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Zero-initialises the header first, so fields not set here, such as the data pointer, are 0.
S3MSampleHeader S3MPcm(uint32_t length, uint32_t loopStart, uint32_t loopEnd, uint8_t flags)
{
    S3MSampleHeader h{};
    h.type = S3MSampleHeader::PCM;
    h.length = length;
    h.loopStart = loopStart;
    h.loopEnd = loopEnd;
    h.flags = flags;
    h.volume = 64;
    h.c5Rate = 8363;
    return h;
}

Sample PcmSample(uint32_t frames, uint16_t flags)
{
    Sample s;
    s.m_Flags = flags;
    // Must precede AllocateData, which sizes the buffer from length and flags.
    s.m_Length = frames;
    s.AllocateData();
    return s;
}
} // namespace

TEST(S3MSampleHeader, LoopsAreClampedOrRemoved)
{
    Sample s;
    S3MPcm(1000, 0, 2000, S3MSampleHeader::Loop).ConvertToSample(s);
    EXPECT_EQ(s.m_Length, 1000u);
    EXPECT_EQ(s.m_LoopStart, 0u);
    EXPECT_EQ(s.m_LoopEnd, 1000u);
    EXPECT_TRUE(s.m_Flags & SampleFlag::Loop);

    // A loop of one frame is dropped, not kept. s still carries the loop from the conversion
    // above, so its flag and end have to be reset.
    S3MPcm(1000, 0, 1, S3MSampleHeader::Loop).ConvertToSample(s);
    EXPECT_EQ(s.m_LoopEnd, 0u);
    EXPECT_FALSE(s.m_Flags & SampleFlag::Loop);

    S3MPcm(0, 5, 9, S3MSampleHeader::Loop).ConvertToSample(s); // empty sample: no loop can exist
    EXPECT_FALSE(s.m_Flags & SampleFlag::Loop);
}

TEST(S3MSampleHeader, VolumeAndRateLimits)
{
    // Header volume is limited to 64 and multiplied by 4: 70 gives 256, 32 gives 128. A rate of 0
    // means the default 8363, while a low rate such as 500 is raised to 1024.
    struct Case
    {
        uint8_t volume;
        uint32_t rate;
        uint16_t expectVolume;
        uint32_t expectRate;
    } cases[] = {{70, 0, 256, 8363}, {32, 500, 128, 1024}, {64, 44100, 256, 44100}};
    for (const Case &c : cases)
    {
        S3MSampleHeader h = S3MPcm(10, 0, 0, 0);
        h.volume = c.volume;
        h.c5Rate = c.rate;
        Sample s;
        h.ConvertToSample(s);
        EXPECT_EQ(s.m_Volume, c.expectVolume);
        EXPECT_EQ(s.m_C5Rate, c.expectRate);
    }
}

TEST(S3MSampleHeader, OplRoundTripsThroughThePatchFields)
{
    const OPLPatch patch{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Sample s;
    s.SetOPLPatch(true, patch);
    S3MSampleHeader h{};
    EXPECT_EQ(h.ConvertFromSample(s), 0u);
    EXPECT_EQ(h.type, S3MSampleHeader::OPLMelodic);
    EXPECT_EQ(std::memcmp(h.magic, "SCRI", 4), 0);
    // The 12 patch bytes take the place of length, loopStart and loopEnd, three 32-bit fields in a
    // row. An OPL sample has no PCM data to store, hence the 0 returned above.
    EXPECT_EQ(std::memcmp(&h.length, patch.data(), 12), 0);

    Sample back;
    h.ConvertToSample(back);
    EXPECT_TRUE(back.IsOPL());
    EXPECT_EQ(back.GetOPLPatch(), patch);
}

TEST(S3MSampleHeader, PcmExport)
{
    Sample s = PcmSample(500, SampleFlag::SixteenBit | SampleFlag::Stereo | SampleFlag::Loop);
    s.m_LoopStart = 10;
    s.m_LoopEnd = 400;
    s.m_Volume = 200;
    s.m_C5Rate = 0;
    s.m_Transpose = 12;
    std::memcpy(s.m_FileName, "abcdefghijklmnop", 16);
    S3MSampleHeader h{};
    // The result counts frames, not bytes: 500, although 16-bit stereo takes 2000 bytes.
    EXPECT_EQ(h.ConvertFromSample(s), 500u);
    EXPECT_EQ(h.type, S3MSampleHeader::PCM);
    EXPECT_EQ(h.flags, S3MSampleHeader::Loop | S3MSampleHeader::SixteenBit | S3MSampleHeader::Stereo);
    EXPECT_EQ(h.volume, 50);
    // Rate 0 is replaced by 8363, and the transpose of 12 semitones doubles it to 16726. The unary
    // plus makes a plain integer of the header field before gtest binds a reference to it.
    EXPECT_EQ(+h.c5Rate, 16726u);
    EXPECT_EQ(std::string(h.fileName, 12), "abcdefghijkl");
    EXPECT_EQ(std::memcmp(h.magic, "SCRS", 4), 0);

    Sample empty;
    S3MSampleHeader e{};
    EXPECT_EQ(e.ConvertFromSample(empty), 0u);
    EXPECT_EQ(e.type, S3MSampleHeader::Empty);
}

TEST(S3MSampleHeader, ParapointerOffset)
{
    S3MSampleHeader h{};
    // Stored in units of 16 bytes: 0x123450 / 16 = 0x12345, split into high byte 0x01 and low word
    // 0x2345. The offset has to be a multiple of 16 to survive.
    h.SetDataOffset(0x123450);
    EXPECT_EQ(h.dataPointerHigh, 0x01);
    EXPECT_EQ(+h.dataPointerLow, 0x2345);
    EXPECT_EQ(h.DataOffset(), 0x123450u);
}

TEST(XMSampleHeader, SixteenBitPingPongInFrames)
{
    XMSampleHeader h{};
    // Bit 0x10 marks 16-bit data, so the byte counts are halved: length 1000, loop start 50, loop
    // end 50 + 100 = 150. Both low bits set count as ping-pong.
    h.type = 0x13;
    h.length = 2000;
    h.loopStart = 100;
    h.loopLength = 200;
    h.volume = 65;
    h.panning = 200;
    Sample s;
    h.ConvertToSample(s);
    EXPECT_EQ(s.m_Length, 1000u);
    EXPECT_EQ(s.m_LoopStart, 50u);
    EXPECT_EQ(s.m_LoopEnd, 150u);
    EXPECT_TRUE(s.m_Flags & SampleFlag::Loop);
    EXPECT_TRUE(s.m_Flags & SampleFlag::PingPongLoop);
    EXPECT_TRUE(s.m_Flags & SampleFlag::Panning);
    EXPECT_EQ(s.m_Volume, 256);
    EXPECT_EQ(s.m_Panning, 200);

    XMSampleHeader noLoop{};
    noLoop.type = 0x01;
    noLoop.length = 100;
    noLoop.loopStart = 50;
    noLoop.loopLength = 0;
    noLoop.ConvertToSample(s);
    EXPECT_FALSE(s.m_Flags & SampleFlag::Loop);

    XMSampleHeader huge{};
    huge.type = 0x01;
    // In 32 bits, 0xFFFFFFF0 + 0x100 wraps to 0xF0, which would put the end before the start.
    huge.loopStart = 0xFFFFFFF0;
    huge.loopLength = 0x100; // the end would wrap to a small number
    huge.length = 0xFFFFFFFF;
    huge.ConvertToSample(s);
    EXPECT_GE(s.m_LoopEnd, s.m_LoopStart);
}

TEST(XMSampleHeader, ExportLengthsAndPitch)
{
    Sample s = PcmSample(1000, SampleFlag::SixteenBit | SampleFlag::Stereo);
    XMSampleHeader h{};
    h.ConvertFromSample(s, MOD_TYPE_XM, false);
    // 1000 frames * 2 channels * 2 bytes. With the last argument true the stereo bit goes and the
    // length halves to 2000.
    EXPECT_EQ(+h.length, 4000u);
    EXPECT_EQ(h.type & 0x30, 0x30);
    h.ConvertFromSample(s, MOD_TYPE_XM, true);
    EXPECT_EQ(+h.length, 2000u);
    EXPECT_EQ(h.type & 0x30, 0x10);

    Sample it = PcmSample(10, 0);
    // 8000 Hz is about 0.77 semitones below 8363. In steps of 1/128 semitone that is -98, written
    // as one semitone down and 30 steps up. For an XM source, transpose and finetune are copied
    // instead.
    it.m_C5Rate = 8000;
    h.ConvertFromSample(it, MOD_TYPE_IT, false);
    EXPECT_EQ(h.relativeNote, -1);
    EXPECT_EQ(h.finetune, 30);

    Sample xm = PcmSample(10, SampleFlag::Loop | SampleFlag::PingPongLoop);
    xm.m_LoopEnd = 8;
    xm.m_Transpose = -3;
    xm.m_Finetune = -20;
    h.ConvertFromSample(xm, MOD_TYPE_XM, false);
    EXPECT_EQ(h.relativeNote, -3);
    EXPECT_EQ(h.finetune, -20);
    EXPECT_EQ(h.type & 3, 2);
    EXPECT_EQ(+h.loopLength, 8u);

    // A switched-off loop stays off even when the ping-pong bit is left over.
    xm.m_Flags = SampleFlag::PingPongLoop;
    h.ConvertFromSample(xm, MOD_TYPE_XM, false);
    EXPECT_EQ(h.type & 3, 0);
}

TEST(XMInstrument, EnvelopeTicksWrapLikeFastTracker)
{
    // A tick lower than its predecessor takes over the predecessor's high byte: 20 after 260
    // becomes 256 + 20 = 276. If that is still too low, another 256 is added: 5 after 300 gives
    // 261, then 517.
    struct Case
    {
        uint16_t ticks[4];
        uint16_t expect[4];
    } cases[] = {{{0, 10, 260, 20}, {0, 10, 260, 276}}, {{0, 10, 300, 5}, {0, 10, 300, 517}}};
    for (const Case &c : cases)
    {
        XMInstrument x{};
        x.volumePoints = 4;
        x.volumeFlags = XMInstrument::EnvOn | XMInstrument::EnvLoop;
        // Lies beyond the 4 points, but the sustain flag is off, so the import must not turn
        // sustain on.
        x.volumeSustain = 12;
        x.volumeLoopStart = 1;
        x.volumeLoopEnd = 3;
        for (int i = 0; i < 4; i++)
        {
            x.volumeEnvelope[i] = {c.ticks[i], uint16_t(i == 3 ? 300 : 32)};
        }
        Envelope env;
        x.ImportEnvelope(env, XMInstrument::Volume);
        ASSERT_EQ(env.size(), 4u);
        for (int i = 0; i < 4; i++)
        {
            EXPECT_EQ(env[i].m_Tick, c.expect[i]);
        }
        EXPECT_EQ(env[3].m_Value, 64); // a 16-bit value beyond the range is limited, not truncated
        EXPECT_EQ(env.m_Flags, EnvelopeFlag::On | EnvelopeFlag::Loop);
        EXPECT_EQ(env.m_LoopStart, 1);
        EXPECT_EQ(env.m_LoopEnd, 3);
    }
}

TEST(XMInstrument, EnvelopeExportAndImportAgree)
{
    Instrument ins;
    // The value 64 is one above what the panning envelope can store and is exported as 63. The
    // volume envelope's 20 points are cut to 12.
    ins.m_PanningEnvelope.assign({{0, 10}, {5, 63}, {9, 64}});
    ins.m_PanningEnvelope.m_Flags = EnvelopeFlag::On | EnvelopeFlag::Sustain;
    ins.m_PanningEnvelope.m_SustainStart = ins.m_PanningEnvelope.m_SustainEnd = 1;
    for (int i = 0; i < 20; i++)
    {
        ins.m_VolumeEnvelope.push_back({uint16_t(i * 3), 40});
    }
    XMInstrument x{};
    x.ConvertFromInstrument(ins, false);
    EXPECT_EQ(x.volumePoints, 12);
    EXPECT_EQ(+x.panningEnvelope[2].value, 63);
    EXPECT_EQ(x.panningFlags, XMInstrument::EnvOn | XMInstrument::EnvSustain);

    Instrument back;
    x.ConvertToInstrument(back);
    EXPECT_EQ(back.m_PanningEnvelope.m_Flags, EnvelopeFlag::On | EnvelopeFlag::Sustain);
    EXPECT_EQ(back.m_PanningEnvelope.m_SustainStart, 1);
    EXPECT_EQ(back.m_VolumeEnvelope.size(), 12u);
}

TEST(XMInstrument, SampleMapKeepsAtMost32Samples)
{
    Instrument ins;
    for (std::size_t note = 13; note <= 108; note++)
    {
        // Notes 13 to 52 use samples 100 to 139, then the cycle repeats. Samples are collected in
        // note order, so 100 to 131 are kept and the other eight fall back to entry 0.
        ins.m_SampleMap[note - 1] = static_cast<uint16_t>(100 + (note - 13) % 40); // 40 distinct samples
    }
    const auto all = XMInstrumentHeader::CollectSamples(ins, false);
    EXPECT_EQ(all.size(), 32u);
    EXPECT_EQ(XMInstrumentHeader::CollectSamples(ins, true).size(), 16u);

    XMInstrumentHeader h{};
    EXPECT_EQ(h.ConvertFromInstrument(ins, false), 32u);
    EXPECT_EQ(+h.numSamples, 32);
    EXPECT_EQ(h.instrument.sampleMap[0], 0);   // note 13 uses the first collected sample
    EXPECT_EQ(h.instrument.sampleMap[31], 31); // note 44 the 32nd
    EXPECT_EQ(h.instrument.sampleMap[32], 0);  // note 45 uses the 33rd, which is not kept

    // Reading back: entries at or above the sample count mean no sample.
    h.numSamples = 20;
    Instrument back;
    h.ConvertToInstrument(back);
    // Entry 19 is below the count and is taken over unchanged, without adding 1; entry 20 becomes
    // 0.
    EXPECT_EQ(back.m_SampleMap[12 + 19], 19);
    EXPECT_EQ(back.m_SampleMap[12 + 20], 0);
}

TEST(XMInstrument, MidiAndNames)
{
    Instrument ins;
    // Channels are 1-based here and 0-based in the header, wrapping after 16, so 17 is stored as 0
    // and comes back as 1. Program 5 is stored as 4, and the bend range is limited to 36.
    ins.m_MidiChannel = 17;
    ins.m_MidiProgram = 5;
    ins.m_MidiPitchWheelDepth = 48;
    std::strcpy(ins.m_Name, "Lead");
    XMInstrumentHeader h{};
    h.ConvertFromInstrument(ins, false);
    EXPECT_EQ(h.instrument.midiEnabled, 1);
    EXPECT_EQ(h.instrument.midiChannel, 0);
    EXPECT_EQ(+h.instrument.midiProgram, 4);
    EXPECT_EQ(+h.instrument.pitchWheelRange, 36);
    EXPECT_EQ(h.type, 5);
    EXPECT_EQ(std::string(h.name, 22), "Lead" + std::string(18, ' '));

    Instrument back;
    h.ConvertToInstrument(back);
    EXPECT_STREQ(back.m_Name, "Lead");
    EXPECT_EQ(back.m_MidiChannel, 1);
    EXPECT_EQ(back.m_MidiProgram, 5);

    // Without MIDI the program is taken from the type byte as it stands, and the channel stays 0.
    h.instrument.midiEnabled = 0;
    h.type = 9;
    Instrument noMidi;
    h.ConvertToInstrument(noMidi);
    EXPECT_EQ(noMidi.m_MidiProgram, 9);
    EXPECT_EQ(noMidi.m_MidiChannel, 0);
}

TEST(XMInstrument, AutoVibratoSweepFromOtherFormats)
{
    Sample s;
    s.m_VibratoDepth = 8;
    s.m_VibratoRate = 2;
    // The IT results fit depth * 256 / sweep: 8 * 256 / 16 = 128, while sweep 4 gives 512, limited
    // to 255. Sweep 0 can't be divided by and also yields 255. An XM sweep is copied.
    struct Case
    {
        uint8_t sweep;
        MODTYPE type;
        uint8_t expect;
    } cases[] = {{4, MOD_TYPE_IT, 255}, {16, MOD_TYPE_IT, 128}, {0, MOD_TYPE_IT, 255}, {16, MOD_TYPE_XM, 16}};
    for (const Case &c : cases)
    {
        s.m_VibratoSweep = c.sweep;
        XMInstrumentHeader h{};
        h.SetAutoVibrato(s, c.type);
        EXPECT_EQ(h.instrument.vibratoSweep, c.expect);
        EXPECT_EQ(h.instrument.vibratoDepth, 8);
    }
}

TEST(XIInstrumentHeader, SampleCountLimitsTheMap)
{
    XIInstrumentHeader xi{};
    std::memcpy(xi.name, "Pad                   ", 22);
    xi.numSamples = 2;
    xi.instrument.sampleMap[0] = 1;
    xi.instrument.sampleMap[1] = 2;
    Instrument ins;
    xi.ConvertToInstrument(ins);
    EXPECT_STREQ(ins.m_Name, "Pad");
    EXPECT_EQ(ins.m_SampleMap[12], 1);
    EXPECT_EQ(ins.m_SampleMap[13], 0);
}
