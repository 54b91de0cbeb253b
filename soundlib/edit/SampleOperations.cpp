// Swapping a sample's buffer and handing new lengths and loop bounds to the voices that play it.

#include "soundlib/edit/SampleOperations.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace SampleEdit
{

// A bad range is not clamped but replaced. For 100 frames, 20 to 150 gives 0 to 100, not 20 to
// 100. Equal nonzero bounds such as 30 to 30 pass through as an empty range, so callers must cope
// with a count of 0.
FrameRange ResolveRange(const Sample &sample, uint32_t first, uint32_t end)
{
    const uint32_t length = sample.m_Length;
    if (end == 0 || first > length || end > length || first > end)
    {
        return {0, length};
    }
    return {first, end};
}

void ReplaceData(Sample &sample, void *newData, uint32_t length, CSoundFile &song)
{
    void *oldData = nullptr;
    {
        AudioCriticalSection lock;
        constexpr uint32_t formatFlags = ChannelFlag::Sample16Bit | ChannelFlag::Stereo;
        const uint32_t setFlags = sample.m_Flags & formatFlags;
        // The set and clear masks together cover both format bits, so each voice ends up with
        // exactly the sample's format whatever it held before.
        RetargetVoices(song, sample, newData, length, setFlags, formatFlags & ~setFlags);
        // The old pointer is taken out first so that the buffer outlives the lock and can be freed
        // outside it.
        oldData = sample.ReleaseData();
        sample.SetData(newData);
        sample.m_Length = length;
    }
    // No voice can reach the old buffer any more; freeing it needs no lock.
    if (oldData != newData)
    {
        // Skipped when the caller hands back the sample's own buffer, which is the live one and
        // must survive.
        Sample::FreeBuffer(oldData);
    }
}

// Null has two meanings, no data and no memory, so callers that report the difference test HasData
// first.
void *CopyData(const Sample &sample)
{
    if (!sample.HasData())
    {
        return nullptr;
    }
    void *copy = Sample::AllocateBuffer(sample.m_Length, sample.GetBytesPerFrame());
    if (copy != nullptr)
    {
        std::memcpy(copy, sample.GetData(), sample.GetSizeInBytes());
    }
    return copy;
}

void SwapData(Sample &sample, void *newData, uint32_t length, uint32_t format, CSoundFile &song,
              const std::function<void()> &underLock, bool headerFirst)
{
    constexpr uint32_t formatFlags = SampleFlag::SixteenBit | SampleFlag::Stereo;
    // Callers pass the sample's whole flag word; just the two format bits may reach the sample and
    // the voices from here.
    format &= formatFlags;
    void *oldData = nullptr;
    {
        AudioCriticalSection lock;
        sample.m_Flags = (sample.m_Flags & ~formatFlags) | format;
        oldData = sample.ReleaseData();
        sample.SetData(newData);
        // A null buffer forces length 0 whatever the caller passed, so the sample never claims
        // frames it doesn't have.
        sample.m_Length = newData != nullptr ? length : 0;
        // RetargetVoices sends a voice past the new end back to frame 0. Running the callback
        // first lets RefreshChannelLoops move that voice to the loop start before this test sees
        // it.
        if (headerFirst && underLock)
        {
            underLock();
        }
        RetargetVoices(song, sample, newData, sample.m_Length, format, formatFlags & ~format);
        if (!headerFirst && underLock)
        {
            underLock();
        }
        // Only the padding and the wrap buffers are written here, a constant amount whatever the length.
        sample.PrepareLoops(song.m_CompatFlags);
    }
    if (oldData != newData)
    {
        Sample::FreeBuffer(oldData);
    }
}

namespace
{

static_assert(ChannelFlag::Sample16Bit == SampleFlag::SixteenBit && ChannelFlag::Stereo == SampleFlag::Stereo,
              "voices take the format bits straight from the sample");

// Compatibility flag: songs with linear slides compute note frequencies in Hertz instead of periods.
constexpr std::size_t FrequenciesInHertz = 7;

// Clamped before the cast, because converting a double outside the integer's range is undefined.
int32_t SaturateToInt32(double value)
{
    constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::round(value), lo, hi));
}

// A voice's pitch follows a new C-5 rate of its sample: frequencies scale with it, periods inversely.
void RescalePitch(PlaybackChannel &voice, const Sample &sample, const CSoundFile &song)
{
    const uint32_t newRate = sample.m_C5Rate;
    // A zero rate on either side gives no usable ratio, so the pitch is left alone.
    if (voice.c5Rate != 0 && newRate != 0 && !(song.GetType() & MOD_TYPE_PITCH_AS_TRANSPOSE))
    {
        const double oldRate = voice.c5Rate;
        // When the rate goes from 8000 to 16000, a stored frequency of 1000 becomes 2000, while a
        // stored period of 1000 becomes 500.
        const bool frequencies = (song.m_SongFlags & SongFlag::LinearSlides) &&
                                 song.m_CompatFlags[FrequenciesInHertz] && !(song.GetType() & MOD_TYPE_XM);
        voice.period =
            SaturateToInt32(frequencies ? voice.period * (newRate / oldRate) : voice.period * (oldRate / newRate));
    }
    // Recorded even when the pitch was not rescaled. A later call with the same rate then has a
    // ratio of 1 and leaves the pitch unchanged, so edits that don't touch the rate can call this
    // freely.
    voice.c5Rate = static_cast<int32_t>(std::min<uint32_t>(newRate, std::numeric_limits<int32_t>::max()));
}

} // namespace

void RetargetVoices(CSoundFile &song, const Sample &sample, const void *newData, uint32_t length, uint32_t flagsToSet,
                    uint32_t flagsToClear)
{
    const bool sustainOn = (sample.m_Flags & SampleFlag::SustainLoop) != 0;
    for (PlaybackChannel &voice : song.m_PlayState.channels)
    {
        if (voice.sample != &sample)
        {
            continue;
        }
        // A voice without data stays without, so an edit never starts one that was not playing.
        if (voice.sampleData != nullptr)
        {
            voice.sampleData = newData;
        }
        // The upper 32 bits of the position are the frame, the lower 32 the fraction within it.
        if ((voice.position >> 32) > int64_t(length))
        {
            voice.position = 0;
        }
        // The play end is only ever shortened here; RefreshChannelLoops is what can raise it after
        // the sample grows.
        if (voice.length != 0 && voice.length > length)
        {
            voice.length = length;
        }
        // The sustain loop holds a voice just until its key is released; after that the normal
        // loop applies.
        const bool useSustain = (voice.flags & ChannelFlag::Loop) && !(voice.flags & ChannelFlag::KeyOff) && sustainOn;
        voice.loopStart = useSustain ? sample.m_SustainStart : sample.m_LoopStart;
        voice.loopEnd = useSustain ? sample.m_SustainEnd : sample.m_LoopEnd;
        voice.flags = (voice.flags | flagsToSet) & ~flagsToClear;
        // The sample's loops are clamped only after the swap; until then a voice must not wrap to frames the
        // new buffer does not have.
        voice.loopEnd = std::min(voice.loopEnd, length);
        // A loop of 800 to 1000 in a sample cut to 500 frames now runs from 800 to 500, so it is
        // dropped instead of being left inverted.
        if (voice.loopStart >= voice.loopEnd)
        {
            voice.loopStart = voice.loopEnd = 0;
            voice.flags &= ~(ChannelFlag::Loop | ChannelFlag::PingPongLoop);
        }
        RescalePitch(voice, sample, song);
    }
}

bool RefreshChannelLoops(const Sample &sample, CSoundFile &song)
{
    if (!sample.HasData())
    {
        return false;
    }
    const uint32_t length = sample.m_Length;
    // Bounds are checked against the length first, so no voice is given a loop that ends outside
    // the buffer.
    const bool sustainValid = (sample.m_Flags & SampleFlag::SustainLoop) &&
                              sample.m_SustainStart < sample.m_SustainEnd && sample.m_SustainEnd <= length;
    const bool loopValid =
        (sample.m_Flags & SampleFlag::Loop) && sample.m_LoopStart < sample.m_LoopEnd && sample.m_LoopEnd <= length;

    AudioCriticalSection lock;
    for (PlaybackChannel &voice : song.m_PlayState.channels)
    {
        if (voice.sample != &sample || voice.length == 0)
        {
            continue;
        }
        // Both loop flags are cleared first, so a loop that was switched off, or changed from
        // ping-pong to forward, leaves nothing behind.
        voice.flags &= ~(ChannelFlag::Loop | ChannelFlag::PingPongLoop);
        if (sustainValid && !(voice.flags & ChannelFlag::KeyOff))
        {
            voice.loopStart = sample.m_SustainStart;
            // The voice's length becomes its play end, not the sample's length. With 1000 frames
            // and a sustain loop of 200 to 400, the voice gets length 400.
            voice.loopEnd = voice.length = sample.m_SustainEnd;
            voice.flags |=
                ChannelFlag::Loop | ((sample.m_Flags & SampleFlag::PingPongSustain) ? ChannelFlag::PingPongLoop : 0);
        }
        else if (loopValid)
        {
            voice.loopStart = sample.m_LoopStart;
            voice.loopEnd = voice.length = sample.m_LoopEnd;
            voice.flags |=
                ChannelFlag::Loop | ((sample.m_Flags & SampleFlag::PingPongLoop) ? ChannelFlag::PingPongLoop : 0);
        }
        else
        {
            voice.length = length;
        }
        // With that loop, a voice at frame 700 is beyond its new play end and resumes at 200,
        // playing forward.
        if (int64_t(voice.length) < (voice.position >> 32))
        {
            voice.position = int64_t(voice.loopStart) << 32;
            voice.flags &= ~ChannelFlag::Backwards;
        }
        // Running backwards makes sense only inside a ping-pong loop, which a voice may just have
        // lost.
        if (!(voice.flags & ChannelFlag::PingPongLoop))
        {
            voice.flags &= ~ChannelFlag::Backwards;
        }
    }
    return true;
}

} // namespace SampleEdit
