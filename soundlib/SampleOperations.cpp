// Swapping a sample's buffer and handing new lengths and loop bounds to the voices that play it.

#include "soundlib/SampleOperations.h"

#include "soundlib/AudioCriticalSection.h"
#include "soundlib/Sndfile.h"

namespace SampleEdit
{

// Bounds that are out of order or beyond the length, or an end of 0, select the whole sample. With
// length 1000, (200, 500) is kept, (500, 200) gives {0, 1000}, and (300, 300) stays an empty
// range.
FrameRange ResolveRange(const Sample &sample, uint32_t first, uint32_t end)
{
    const uint32_t length = sample.m_Length;
    if (end == 0 || first > length || end > length || first > end)
    {
        return {0, length};
    }
    return {first, end};
}

// Loop points are not adjusted here, and RetargetVoices copies them from the sample, so they must
// suit the new length before the call. Passing the sample's current buffer is allowed: it is then
// kept, not freed.
void ReplaceData(Sample &sample, void *newData, uint32_t length, CSoundFile &song)
{
    void *oldData = nullptr;
    {
        AudioCriticalSection lock;
        constexpr uint32_t formatFlags = VoiceFlag::SixteenBit | VoiceFlag::Stereo;
        // The same bits mark the format in sample and voice flags. A 16-bit mono sample sets
        // SixteenBit and clears Stereo in its voices.
        const uint32_t setFlags = sample.m_Flags & formatFlags;
        RetargetVoices(song, sample, newData, length, setFlags, formatFlags & ~setFlags);
        oldData = sample.ReleaseData();
        sample.SetData(newData);
        sample.m_Length = length;
    }
    // No voice can reach the old buffer any more; freeing it needs no lock.
    if (oldData != newData)
    {
        Sample::FreeBuffer(oldData);
    }
}

// Takes no lock itself; ReplaceData calls it with the audio lock held.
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
        // A silenced voice has a null pointer and must not start sounding again through the swap.
        if (voice.sampleData != nullptr)
        {
            voice.sampleData = newData;
        }
        if ((voice.position >> 32) > int64_t(length))
        {
            voice.position = 0;
        }
        // Only shortens: a voice already ending earlier keeps its end.
        if (voice.length != 0 && voice.length > length)
        {
            voice.length = length;
        }
        const bool useSustain =
            (voice.flags & VoiceFlag::Loop) && !(voice.flags & VoiceFlag::NoteReleased) && sustainOn;
        voice.loopStart = useSustain ? sample.m_SustainStart : sample.m_LoopStart;
        voice.loopEnd = useSustain ? sample.m_SustainEnd : sample.m_LoopEnd;
        voice.flags = (voice.flags | flagsToSet) & ~flagsToClear;
    }
}

bool RefreshChannelLoops(const Sample &sample, CSoundFile &song)
{
    if (!sample.HasData())
    {
        return false;
    }
    const uint32_t length = sample.m_Length;
    // A loop needs start < end <= length. With length 300, a loop from 100 to 400 is ignored and
    // the voice plays to 300.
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
        voice.flags &= ~(VoiceFlag::Loop | VoiceFlag::PingPongLoop);
        if (sustainValid && !(voice.flags & VoiceFlag::NoteReleased))
        {
            voice.loopStart = sample.m_SustainStart;
            // The voice's length becomes the loop end, not the sample's length.
            voice.loopEnd = voice.length = sample.m_SustainEnd;
            voice.flags |=
                VoiceFlag::Loop | ((sample.m_Flags & SampleFlag::PingPongSustain) ? VoiceFlag::PingPongLoop : 0);
        }
        else if (loopValid)
        {
            voice.loopStart = sample.m_LoopStart;
            voice.loopEnd = voice.length = sample.m_LoopEnd;
            voice.flags |=
                VoiceFlag::Loop | ((sample.m_Flags & SampleFlag::PingPongLoop) ? VoiceFlag::PingPongLoop : 0);
        }
        else
        {
            voice.length = length;
        }
        // Shortening may leave the position past the new end, so it moves to the loop start and
        // runs forwards.
        if (int64_t(voice.length) < (voice.position >> 32))
        {
            voice.position = int64_t(voice.loopStart) << 32;
            voice.flags &= ~VoiceFlag::PlayingBackwards;
        }
        // Backward playback exists only within a ping-pong loop.
        if (!(voice.flags & VoiceFlag::PingPongLoop))
        {
            voice.flags &= ~VoiceFlag::PlayingBackwards;
        }
    }
    return true;
}

} // namespace SampleEdit
