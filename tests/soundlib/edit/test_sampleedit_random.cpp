// Random runs of edits on a sample that voices keep playing: after every edit the sample's loops lie inside
// its data, and every voice reads only frames of the sample's current buffer (the sanitizer build turns a
// voice left on a freed or too short buffer into a failure).

#include "tests/soundlib/edit/test_sampleedit_fixture.h"

#include <random>

using namespace SampleEdit;

namespace
{

class SampleEditRandom : public SampleEditTest
{
protected:
    // Both bounds are inclusive, so Frames(9) has ten outcomes and Frames(1) is a coin toss.
    uint32_t Frames(uint32_t limit) { return std::uniform_int_distribution<uint32_t>(0, limit)(m_Random); }

    // A frame count or position: mostly near the length, sometimes hostile.
    uint32_t Argument()
    {
        // Three of ten draws give an extreme value. The other seven lie between 0 and 20 frames
        // past the end, so ranges that are slightly too long come up often.
        switch (Frames(9))
        {
        case 0:
            return 0xFFFFFFFF;
        case 1:
            return Sample::MaxFrames + 1;
        case 2:
            return 0;
        default:
            return Frames(Slot().m_Length + 20);
        }
    }

    void StartVoice(int channel)
    {
        const Sample &sample = Slot();
        // Without this check, a length of 0 would wrap round in the subtraction below and give a
        // huge frame number.
        if (!sample.HasData())
        {
            return;
        }
        PlaybackChannel &voice = Play(sample, channel, Frames(sample.m_Length - 1));
        if (sample.m_Flags & SampleFlag::Loop)
        {
            voice.flags |= ChannelFlag::Loop;
            voice.loopStart = sample.m_LoopStart;
            // A looping voice ends at the loop end instead of the sample's. Its frame was drawn
            // from the whole sample and may lie beyond that.
            voice.loopEnd = voice.length = sample.m_LoopEnd;
        }
    }

    void Edit()
    {
        Sample &sample = Slot();
        CSoundFile &song = *m_Song;
        const uint32_t a = Argument(), b = Argument();
        // Return values are ignored, since the checks that follow must hold whether an edit was
        // done or refused. The numbers 14 and 15 both go to the default, so new loops are twice as
        // likely as any single edit.
        switch (Frames(15))
        {
        case 0:
            // Only the count is held down, to keep the sample small; the position may still be far
            // outside.
            InsertSilentFrames(sample, std::min(a, 3000u), b, song);
            break;
        case 1:
            RemoveRange(sample, a, b, song);
            break;
        case 2:
            // Lengths that would be allowed but large become 6000, while those above MaxFrames go
            // through unchanged to test the refusal.
            SetLength(sample, a > 6000 && a <= Sample::MaxFrames ? 6000 : a, song);
            break;
        case 3:
            // Curve numbers run from 0 to 6, one past the last curve, and gains from 0.00 to 3.00.
            Amplify(sample, a, b, Frames(1) != 0, int(Frames(6)), song, Frames(300) / 100.0, Frames(300) / 100.0);
            break;
        case 4:
            Invert(sample, a, b, song);
            break;
        case 5:
            CrossfadeLoop(sample, Frames(200), int(Frames(100000)), Frames(1) != 0, Frames(1) != 0, song);
            break;
        case 6:
            MixDownToMono(sample, song, int(Frames(3)));
            break;
        case 7:
            DuplicateToStereo(sample, song);
            break;
        case 8:
            WidenTo16Bit(sample, song);
            break;
        case 9:
            Reverse(sample, a, b, song);
            break;
        case 10:
            SilenceRange(sample, a, b, song);
            break;
        case 11:
            FlipSignBit(sample, a, b, song);
            break;
        case 12:
            StereoSeparation(sample, a, b, song, Frames(200));
            break;
        case 13:
            RemoveDCOffset(sample, a, b, song);
            break;
        default:
            // Setting the loop changes the sample only. The voices keep their own loop points, so
            // they have to be refreshed when it succeeds.
            if (sample.SetLoopPoints(std::min(a, b), std::max(a, b), true, Frames(1) != 0, song.m_CompatFlags))
            {
                RefreshChannelLoops(sample, song);
            }
            break;
        }
    }

    // A failed ASSERT leaves this function only, so the caller has to ask for fatal failures
    // itself.
    void CheckVoicesAndLoops(int step)
    {
        const Sample &sample = Slot();
        if (sample.m_Flags & SampleFlag::Loop)
        {
            ASSERT_LT(sample.m_LoopStart, sample.m_LoopEnd) << step;
            ASSERT_LE(sample.m_LoopEnd, sample.m_Length) << step;
        }
        const unsigned frameBytes = sample.GetBytesPerFrame();
        for (int channel = 0; channel < kVoices; channel++)
        {
            const PlaybackChannel &voice = m_Song->m_PlayState.channels[channel];
            // A voice that is on another sample or has been stopped by an edit reads nothing and
            // is passed over.
            if (voice.sample != &sample || voice.sampleData == nullptr || voice.length == 0)
            {
                continue;
            }
            ASSERT_EQ(voice.sampleData, sample.GetData()) << step;
            ASSERT_LE(voice.length, sample.m_Length) << step;
            // A voice with the wrong width or channel count would reach other bytes than its frame
            // number suggests, even on the right buffer.
            ASSERT_EQ(voice.flags & (ChannelFlag::Sample16Bit | ChannelFlag::Stereo),
                      sample.m_Flags & (SampleFlag::SixteenBit | SampleFlag::Stereo))
                << step;
            if (voice.flags & ChannelFlag::Loop)
            {
                ASSERT_LE(voice.loopEnd, sample.m_Length) << step;
            }
            // What the mixer would touch: the frame under the voice and the loop start it wraps to, with the
            // interpolation reach the padding provides.
            const auto *bytes = static_cast<const volatile uint8_t *>(voice.sampleData);
            // The frame is capped at the voice's length, where the end padding begins. The last
            // frame read below is the final one of that padding.
            const uint32_t frame = std::min<uint32_t>(uint32_t(voice.position >> 32), voice.length);
            // The reads go through a volatile pointer so that they are really made, and the
            // sanitizer sees them.
            for (uint32_t at : {frame, voice.loopStart, voice.length + Sample::EndPaddingFrames - 1})
            {
                for (unsigned i = 0; i < frameBytes; i++)
                {
                    (void)bytes[std::size_t(at) * frameBytes + i];
                }
            }
        }
    }

    static constexpr int kVoices = 4;
    // The fixed seed repeats the same run of edits in the same build, so a failing step can be
    // reached again.
    std::mt19937 m_Random{20261221};
};

} // namespace

TEST_F(SampleEditRandom, VoicesStayInsideTheSampleThroughAnyEdits)
{
    for (int run = 0; run < 20; run++)
    {
        // Adding 1 means that a run never starts on an empty sample, though edits may empty it
        // later.
        MakeRamp(Frames(2000) + 1, Frames(1) != 0, Frames(1) != 0);
        for (int step = 0; step < 100; step++)
        {
            // The voice is started before the edit, so at least one has a fresh position when the
            // data change, next to older ones that went through earlier edits.
            StartVoice(int(Frames(kVoices - 1)));
            Edit();
            // The number in a failure message holds both counters: 7042 is step 42 of run 7.
            CheckVoicesAndLoops(run * 1000 + step);
            if (HasFatalFailure())
            {
                return;
            }
        }
        // MakeRamp rebuilds the slot without telling the voices, so they are detached here;
        // otherwise they would go into the next run with pointers to the old data.
        for (PlaybackChannel &voice : m_Song->m_PlayState.channels)
        {
            voice.Reset();
        }
    }
}
