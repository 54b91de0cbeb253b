/*
 * Checks sample storage, loops, pitch and format conversion, and the nesting of the audio lock.
 * Most loop tests fill a sample with a ramp, so that a value read back names the frame it came
 * from. Loop changes also fill extra frames behind the sample data, one wrap buffer per loop, and
 * the tests read these buffers directly. The conversion tests set fields by hand, call
 * ConvertForType and look at what the target format keeps, limits or drops.
 */
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Sample.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

// A mono sample whose frame i holds the value i, with one loop over frames start..end-1.
Sample MakeRamp(uint32_t length, bool sixteenBit, bool stereo = false)
{
    // Length and flags come before AllocateData, which takes the buffer size from them.
    Sample sample;
    sample.m_Length = length;
    sample.m_Flags = (sixteenBit ? SampleFlag::SixteenBit : 0) | (stereo ? SampleFlag::Stereo : 0);
    EXPECT_NE(sample.AllocateData(), 0u);
    const unsigned channels = sample.ChannelCount();
    for (uint32_t i = 0; i < length; i++)
    {
        for (unsigned c = 0; c < channels; c++)
        {
            // The second channel is offset by 100, so mixed-up channels show in the values. An
            // 8-bit ramp names its frames only up to 127; the 1000-frame one wraps around, and its
            // test reads no values.
            const int value = int(i) + 100 * int(c);
            if (sixteenBit)
            {
                sample.GetSample16()[i * channels + c] = int16_t(value);
            }
            else
            {
                sample.GetSample8()[i * channels + c] = int8_t(value);
            }
        }
    }
    return sample;
}

// Frames first..last of the loop wrap buffer, channel 0.
template <typename T>
std::vector<int> WrapFrames(const Sample &sample, uint32_t wrapOffset, int first, int last)
{
    // T has to match the sample's width, since the index below counts elements of T and not bytes.
    const T *data = static_cast<const T *>(sample.GetData());
    const unsigned channels = sample.ChannelCount();
    std::vector<int> frames;
    for (int i = first; i <= last; i++)
    {
        // The wrap buffers lie behind the last sample frame, hence m_Length plus the offset. In
        // them frame 32 is the first one played after the loop end, and the frames up to 31 lead
        // to that end.
        frames.push_back(data[(sample.m_Length + wrapOffset + i) * channels]);
    }
    return frames;
}

} // namespace

TEST(Sample, ResetGivesDefaults)
{
    Sample sample;
    // The fields are filled with values other than the defaults, so that a reset which skips one
    // of them can't pass.
    sample.m_Flags = 0xFFFF;
    sample.m_C5Rate = 22050;
    sample.m_Volume = 12;
    sample.m_RootNote = 61;
    sample.m_FileName[0] = 'x';
    // Gives the sample a buffer, because the reset has to release the data as well as the fields.
    sample.m_Length = 10;
    sample.AllocateData();
    sample.ResetToDefaults(MOD_TYPE_IT);

    EXPECT_EQ(sample.GetData(), nullptr);
    EXPECT_EQ(sample.m_Length, 0u);
    EXPECT_EQ(sample.m_C5Rate, 8363u);
    EXPECT_EQ(sample.m_Volume, 256);
    EXPECT_EQ(sample.m_Panning, 128);
    EXPECT_EQ(sample.m_GlobalVolume, 64);
    EXPECT_EQ(sample.m_RootNote, 0);
    EXPECT_EQ(sample.m_FileName[0], '\0');
    // All flag bits were set before, so what remains is exactly the mask that survives a reset. A
    // reset for XM adds the panning flag to it.
    EXPECT_EQ(sample.m_Flags, SampleFlag::KeptOnReset);
    for (std::size_t i = 0; i < sample.m_CuePoints.size(); i++)
    {
        EXPECT_EQ(sample.m_CuePoints[i], 2048u * (i + 1));
    }

    sample.ResetToDefaults(MOD_TYPE_XM);
    EXPECT_EQ(sample.m_Flags, SampleFlag::KeptOnReset | SampleFlag::Panning);
}

TEST(Sample, AllocateBufferRefusesHostileSizes)
{
    EXPECT_EQ(Sample::AllocateBuffer(0, 1), nullptr);
    EXPECT_EQ(Sample::AllocateBuffer(0x10000001, 1), nullptr);
    // The size in bytes would not fit 32 bits here. The frame count has to be refused before a
    // wrapped product can yield a small buffer.
    EXPECT_EQ(Sample::AllocateBuffer(0xFFFFFFFF, 4), nullptr);
    EXPECT_EQ(Sample::AllocateBuffer(16, 0), nullptr);
    // A frame has 1 to 4 bytes, 4 being 16-bit stereo, so 0 and 5 fall just outside the range.
    EXPECT_EQ(Sample::AllocateBuffer(16, 5), nullptr);

    // 0x10000000 frames is the largest accepted length, one below the refused value above. The
    // caller owns the raw buffer and has to return it through FreeBuffer.
    void *largest = Sample::AllocateBuffer(0x10000000, 1);
    EXPECT_NE(largest, nullptr);
    Sample::FreeBuffer(largest);
}

TEST(Sample, BufferIsZeroedWithPaddingAroundTheData)
{
    Sample sample;
    sample.m_Length = 5;
    sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Stereo;
    EXPECT_EQ(sample.GetBytesPerFrame(), 4u);
    // The returned size covers the data alone, 5 frames * 4 bytes, without the padding.
    ASSERT_EQ(sample.AllocateData(), 20u);
    const auto *bytes = static_cast<const unsigned char *>(sample.GetData());
    // GetData points behind a lead-in, so valid bytes start at negative offsets. PaddingFrames
    // counts the lead-in too, which is why it is subtracted from the upper end. The cast comes
    // before the minus sign to keep the start value signed.
    for (int i = -int(Sample::LeadInBytes); i < int((5 + Sample::PaddingFrames) * 4 - Sample::LeadInBytes); i++)
    {
        ASSERT_EQ(bytes[i], 0) << i;
    }
}

TEST(Sample, EndPaddingRepeatsTheEdgeFrames)
{
    Sample sample = MakeRamp(8, true, true);
    // No loop is set, so this only repeats the edge frames: 16 copies of frame 0 in front and 16
    // of frame 7 behind, for each channel.
    sample.PrepareLoops({});
    const int16_t *data = sample.GetSample16();
    for (int i = 1; i <= 16; i++)
    {
        EXPECT_EQ(data[-2 * i], 0);
        EXPECT_EQ(data[-2 * i + 1], 100);
        EXPECT_EQ(data[(7 + i) * 2], 7);
        EXPECT_EQ(data[(7 + i) * 2 + 1], 107);
    }
}

TEST(Sample, WrapBufferOfAFourFrameLoop)
{
    struct Case
    {
        bool pingPong;
        bool noRepeatLast;
        std::vector<int> frames28to40;
    };
    // The first four values, frames 28 to 31, run up to the loop end; the fifth is the first frame
    // after it. A plain loop repeats every 4 frames and a ping-pong loop every 8, with both end
    // frames doubled. Without the repeated last point the period is 7: frame 3 plays once, but
    // frame 0 is still doubled.
    const Case cases[] = {
        {false, false, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0}},
        {true, false, {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3, 3}},
        {true, true, {0, 1, 2, 3, 2, 1, 0, 0, 1, 2, 3, 2, 1}},
    };
    for (const Case &c : cases)
    {
        PlaybackCompatFlags compat;
        compat.Set(PlaybackCompatFlags::NoRepeatLastPingPongPoint, c.noRepeatLast);
        for (bool sixteenBit : {false, true})
        {
            Sample sample = MakeRamp(10, sixteenBit);
            // SetLoopPoints fills the wrap buffer itself; no call to PrepareLoops is needed after
            // it.
            EXPECT_TRUE(sample.SetLoopPoints(0, 4, true, c.pingPong, compat));
            std::vector<int> frames = sixteenBit ? WrapFrames<int16_t>(sample, Sample::WrapLoopOffset, 28, 40)
                                                 : WrapFrames<int8_t>(sample, Sample::WrapLoopOffset, 28, 40);
            EXPECT_EQ(frames, c.frames28to40) << c.pingPong << c.noRepeatLast << sixteenBit;
        }
    }
}

TEST(Sample, WrapBufferWalksBackwardsBeforeTheLoopEnd)
{
    Sample sample = MakeRamp(10, false);
    // The loop end is exclusive, so 2 to 6 plays frames 2, 3, 4 and 5, and frame 31 of the buffer
    // holds 5.
    sample.SetLoopPoints(2, 6, true, false, {});
    // Reading 0..31 in ascending order gives the frames a player meets up to the loop's last one.
    const std::vector<int> expected = {2, 3, 4, 5, 2, 3, 4, 5};
    EXPECT_EQ(WrapFrames<int8_t>(sample, Sample::WrapLoopOffset, 24, 31), expected);
}

TEST(Sample, SustainLoopHasItsOwnWrapBufferAndStereoChannelsAreKept)
{
    Sample sample = MakeRamp(12, true, true);
    sample.SetSustainLoopPoints(8, 12, true, true, {});
    const std::vector<int> expected = {8, 9, 10, 11, 11, 10, 9, 8, 8};
    EXPECT_EQ(WrapFrames<int16_t>(sample, Sample::WrapSustainOffset, 28, 36), expected);
    const int16_t *data = sample.GetSample16();
    // The added 1 selects the second channel. Frame 32 is the first one after the turn and repeats
    // frame 11, so it reads 11 + 100.
    EXPECT_EQ(data[(12 + Sample::WrapSustainOffset + 32) * 2 + 1], 111);
    // The normal loop is off, so its wrap buffer stays untouched.
    EXPECT_EQ(WrapFrames<int16_t>(sample, Sample::WrapLoopOffset, 0, 0), std::vector<int>{0});
}

TEST(Sample, OneFrameLoopStaysInsideTheData)
{
    PlaybackCompatFlags compat;
    compat.Set(PlaybackCompatFlags::NoRepeatLastPingPongPoint);
    Sample sample = MakeRamp(4, false);
    // The loop is frame 0 alone, whose value is 0, while the frames after it are not zero. Leaving
    // out the repeated point must not step to a neighbour, which would show as a nonzero value.
    sample.SetLoopPoints(0, 1, true, true, compat);
    EXPECT_EQ(WrapFrames<int8_t>(sample, Sample::WrapLoopOffset, 0, 63), std::vector<int>(64, 0));
}

TEST(Sample, SetLoopPointsSwitchesImpossibleLoopsOff)
{
    Sample sample = MakeRamp(1000, false);
    // Start equal to end is an empty loop: both flags go off and both points return to 0.
    sample.SetLoopPoints(100, 100, true, true, {});
    EXPECT_EQ(sample.m_Flags & (SampleFlag::Loop | SampleFlag::PingPongLoop), 0);
    EXPECT_EQ(sample.m_LoopStart, 0u);
    EXPECT_EQ(sample.m_LoopEnd, 0u);

    // An end past the data is lowered to the length, 1000, and the loop stays on.
    sample.SetLoopPoints(100, 5000, true, true, {});
    EXPECT_EQ(sample.m_LoopEnd, 1000u);
    EXPECT_EQ(sample.m_Flags & (SampleFlag::Loop | SampleFlag::PingPongLoop),
              SampleFlag::Loop | SampleFlag::PingPongLoop);

    // Switching the loop off also clears the ping-pong flag, even though it was asked for, but the
    // points are kept.
    sample.SetLoopPoints(100, 200, false, true, {});
    EXPECT_EQ(sample.m_Flags & (SampleFlag::Loop | SampleFlag::PingPongLoop), 0);
    EXPECT_EQ(sample.m_LoopEnd, 200u);

    Sample empty;
    EXPECT_FALSE(empty.SetSustainLoopPoints(1, 2, true, false, {}));
}

TEST(Sample, ClampLoopsLowersEndsAndDropsEmptyLoops)
{
    Sample sample;
    sample.m_Length = 50;
    sample.m_LoopStart = 60;
    sample.m_LoopEnd = 80;
    sample.m_SustainStart = 10;
    sample.m_SustainEnd = 80;
    sample.m_Flags = SampleFlag::Loop | SampleFlag::PingPongLoop | SampleFlag::SustainLoop;
    // The normal loop of 60 to 80 starts behind the 50 frames, so nothing of it is left and it
    // loses its flags and points. The sustain loop of 10 to 80 only has its end lowered to 50.
    EXPECT_EQ(sample.ClampLoops(), 50u);
    EXPECT_EQ(sample.m_Flags, SampleFlag::SustainLoop);
    EXPECT_EQ(sample.m_LoopStart, 0u);
    EXPECT_EQ(sample.m_SustainEnd, 50u);
}

TEST(Sample, PaddingIgnoresLoopsOutsideTheData)
{
    Sample sample = MakeRamp(4, false);
    // Writing the fields directly bypasses the clamping in SetLoopPoints, so the fill functions
    // have to check the loop against the data themselves.
    sample.m_LoopStart = 2;
    sample.m_LoopEnd = 0x7FFFFFFF;
    sample.m_Flags |= SampleFlag::Loop;
    sample.FillLoopPadding8({});
    sample.FillLoopPadding16({}); // wrong width for this buffer: must not write anything
    EXPECT_EQ(sample.GetSample8()[4], 3);
}

TEST(Sample, CopiesOwnTheirData)
{
    Sample original = MakeRamp(6, false);
    original.PrepareLoops({});
    Sample copy = original;
    ASSERT_NE(copy.GetData(), original.GetData());
    EXPECT_EQ(copy.GetSample8()[5], 5);
    // The padding on both sides is copied along with the frames, so the copy can be played without
    // preparing its loops again.
    EXPECT_EQ(copy.GetSample8()[-1], 0);
    EXPECT_EQ(copy.GetSample8()[6], 5);

    Sample moved = std::move(copy);
    EXPECT_EQ(copy.GetData(), nullptr);
    EXPECT_EQ(moved.GetSample8()[3], 3);
    // The target already owns a buffer here, so copy assignment has to replace it and not share
    // the one of the original.
    moved = original;
    EXPECT_EQ(moved.GetSample8()[4], 4);
}

TEST(Sample, PitchConversions)
{
    // Offsets count 128 steps per semitone from 8363 Hz. Twelve semitones double the rate to
    // 16726, and the way back gives 12 * 128 = 1536. A rate of 0 has no logarithm and gives 0.
    EXPECT_EQ(Sample::PitchOffsetToRate(12, 0), 16726u);
    EXPECT_EQ(Sample::PitchOffsetToRate(0, 0), 8363u);
    EXPECT_EQ(Sample::RateToPitchOffset(16726), 1536);
    EXPECT_EQ(Sample::RateToPitchOffset(0), 0);
    EXPECT_EQ(Sample::RateToPitchOffset(8000), -98);

    Sample sample;
    sample.ShiftRateByOctaves(1.0);
    EXPECT_EQ(sample.m_C5Rate, 16726u);
    // Forty octaves up exceeds 32 bits, so the rate stops at the largest value and does not wrap.
    sample.ShiftRateByOctaves(40.0);
    EXPECT_EQ(sample.m_C5Rate, 0xFFFFFFFFu);

    sample.m_C5Rate = 8000;
    // 8000 Hz is an offset of -98, split so that the finetune is not negative: -1 * 128 + 30.
    sample.FrequencyToTranspose();
    EXPECT_EQ(sample.m_Transpose, -1);
    EXPECT_EQ(sample.m_Finetune, 30);
}

TEST(Sample, PlaybackRate)
{
    Sample sample;
    // The source of the rate depends on the format: MOD has its own base of 8272, XM applies the
    // transpose to 8363, and IT and S3M use m_C5Rate and ignore the transpose of 12 that is still
    // set. A zero rate falls back to 8363.
    EXPECT_EQ(sample.PlaybackRate(MOD_TYPE_MOD), 8272u);
    sample.m_Transpose = 12;
    EXPECT_EQ(sample.PlaybackRate(MOD_TYPE_XM), 16726u);
    sample.m_C5Rate = 44100;
    EXPECT_EQ(sample.PlaybackRate(MOD_TYPE_IT), 44100u);
    sample.m_C5Rate = 0;
    EXPECT_EQ(sample.PlaybackRate(MOD_TYPE_S3M), 8363u);
}

TEST(Sample, ConvertPitchBetweenRateAndTranspose)
{
    Sample xm;
    xm.ConvertForType(MOD_TYPE_XM, MOD_TYPE_S3M);
    EXPECT_EQ(xm.m_C5Rate, 8363u);

    struct Case
    {
        uint32_t rate;
        int transpose;
        int finetune;
    };
    // 8000 Hz is an offset of -98; about 7357 Hz is -200.
    for (const Case &c : {Case{8000, 0, -98}, Case{Sample::PitchOffsetToRate(0, -200), -1, -72}})
    {
        // Unlike FrequencyToTranspose, this conversion rounds the semitones towards zero: -98
        // stays all finetune, and -200 becomes -1 * 128 - 72.
        Sample s3m;
        s3m.m_C5Rate = c.rate;
        s3m.ConvertForType(MOD_TYPE_S3M, MOD_TYPE_XM);
        EXPECT_EQ(s3m.m_Transpose, c.transpose);
        EXPECT_EQ(s3m.m_Finetune, c.finetune);
    }

    Sample mod;
    mod.m_Finetune = 0;
    mod.ConvertForType(MOD_TYPE_MOD, MOD_TYPE_IT);
    EXPECT_EQ(mod.m_C5Rate, 8272u);
    // Going back to MOD undoes its lower base too. Measured from 8363, 8272 Hz would leave a
    // finetune other than zero.
    mod.ConvertForType(MOD_TYPE_IT, MOD_TYPE_MOD);
    EXPECT_EQ(mod.m_Transpose, 0);
    EXPECT_EQ(mod.m_Finetune, 0);
}

TEST(Sample, ConvertToXMTurnsTheSustainLoopIntoTheLoop)
{
    Sample sample;
    sample.m_Length = 100;
    sample.m_SustainStart = 10;
    sample.m_SustainEnd = 20;
    sample.m_GlobalVolume = 30;
    // Only the sustain loop is on, so the conversion can put it in the place of the normal loop,
    // ping-pong flag included, and clear the sustain points.
    sample.m_Flags = SampleFlag::SustainLoop | SampleFlag::PingPongSustain | SampleFlag::External;
    sample.m_VibratoDepth = 40;
    sample.m_VibratoRate = 100;
    sample.m_VibratoSweep = 0;
    sample.m_VibratoType = 4;
    sample.ConvertForType(MOD_TYPE_IT, MOD_TYPE_XM);

    EXPECT_EQ(sample.m_Flags, SampleFlag::Loop | SampleFlag::PingPongLoop | SampleFlag::Panning);
    EXPECT_EQ(sample.m_LoopStart, 10u);
    EXPECT_EQ(sample.m_LoopEnd, 20u);
    EXPECT_EQ(sample.m_SustainEnd, 0u);
    // The global volume returns to its full value of 64, and vibrato depth and rate are cut to 15
    // and 63. A sweep of 0 becomes 255, and type 4 falls back to 0.
    EXPECT_EQ(sample.m_GlobalVolume, 64);
    EXPECT_EQ(sample.m_Panning, 128);
    EXPECT_EQ(sample.m_VibratoDepth, 15);
    EXPECT_EQ(sample.m_VibratoRate, 63);
    EXPECT_EQ(sample.m_VibratoSweep, 255);
    EXPECT_EQ(sample.m_VibratoType, 0);
}

TEST(Sample, ConvertVibratoSweepAndTypeToIT)
{
    Sample sample;
    sample.m_VibratoDepth = 8;
    sample.m_VibratoRate = 4;
    sample.m_VibratoSweep = 16;
    sample.m_VibratoType = 2;
    sample.ConvertForType(MOD_TYPE_XM, MOD_TYPE_IT);
    // The sweep is inverted by a division rounded to nearest that depends on the depth: 2056 / 16
    // = 128.
    EXPECT_EQ(sample.m_VibratoSweep, (8 * 256 + 8) / 16);
    EXPECT_EQ(sample.m_VibratoType, 3);
}

TEST(Sample, ConvertToS3MClearsWhatS3MCannotStore)
{
    Sample sample;
    sample.m_Flags = SampleFlag::Loop | SampleFlag::PingPongLoop | SampleFlag::Panning;
    sample.m_VibratoDepth = 3;
    sample.ConvertForType(MOD_TYPE_IT, MOD_TYPE_S3M);
    // The plain loop survives while the ping-pong and panning flags and the vibrato go.
    EXPECT_EQ(sample.m_Flags, SampleFlag::Loop);
    EXPECT_EQ(sample.m_VibratoDepth, 0);
}

TEST(Sample, OPLPatch)
{
    OPLPatch patch{1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xFE, 11, 12};
    Sample sample;
    sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Stereo;
    // Setting a patch replaces the sample format flags and gives the sample a nominal length of 4,
    // so that it counts as having data.
    sample.SetOPLPatch(true, patch);
    EXPECT_EQ(sample.m_Flags, SampleFlag::OPL);
    EXPECT_EQ(sample.m_Length, 4u);
    EXPECT_TRUE(sample.HasData());
    EXPECT_EQ(sample.GetOPLPatch(), patch);

    Sample s3m = sample;
    s3m.ConvertForType(MOD_TYPE_NATIVE, MOD_TYPE_S3M);
    EXPECT_TRUE(s3m.IsOPL());
    // For S3M only the low two bits of bytes 8 and 9 remain, 0xFF to 3 and 0xFE to 2; byte 10
    // passes unchanged.
    EXPECT_EQ(s3m.GetOPLPatch()[8], 0x03);
    EXPECT_EQ(s3m.GetOPLPatch()[9], 0x02);
    EXPECT_EQ(s3m.GetOPLPatch()[10], 11);

    // XM can't hold a patch, so the OPL flag goes and the cue points are back at their defaults
    // instead of showing patch bytes.
    sample.ConvertForType(MOD_TYPE_NATIVE, MOD_TYPE_XM);
    EXPECT_FALSE(sample.IsOPL());
    EXPECT_EQ(sample.m_CuePoints[0], 2048u);
    EXPECT_EQ(sample.m_CuePoints[2], 6144u);
}

TEST(AudioCriticalSection, CountsNestedGuardsOfTheCurrentThread)
{
    GlobalMutex mutex;
    EXPECT_FALSE(mutex.IsLockedByCurrentThread());
    {
        AudioCriticalSection outer(mutex);
        EXPECT_TRUE(mutex.IsLockedByCurrentThread());
        // Starts as true so that the false can only come from the other thread. The join finishes
        // that thread before the result is read.
        bool seenByOtherThread = true;
        std::thread([&] { seenByOtherThread = mutex.IsLockedByCurrentThread(); }).join();
        EXPECT_FALSE(seenByOtherThread);
        {
            AudioCriticalSection inner(mutex);
            // Releasing a guard twice must count once. If the second call counted as well, it
            // would give up the lock that outer still holds.
            inner.Release();
            inner.Release();
            EXPECT_TRUE(mutex.IsLockedByCurrentThread());
        }
        // After an early release the destructor must not unlock again, which the check behind the
        // scope covers.
        outer.Release();
        EXPECT_FALSE(mutex.IsLockedByCurrentThread());
    }
    EXPECT_FALSE(mutex.IsLockedByCurrentThread());
}
