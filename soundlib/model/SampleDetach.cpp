/*
 * Silences the voices on a slot before taking its buffer away, so none still reads memory the
 * caller then frees.
 */
#include "soundlib/model/SampleDetach.h"

#include "soundlib/Sndfile.h"

void *DetachSampleData(CSoundFile &song, uint16_t slot)
{
    if (slot == 0 || slot >= kMaxSamples)
        return nullptr;
    Sample &sample = song.m_Samples[slot];
    if (!sample.HasData())
        return nullptr;
    const void *data = sample.GetData();
    for (PlaybackChannel &voice : song.m_PlayState.channels)
    {
        // The second test also catches a voice that reads this buffer while pointing at another
        // sample.
        if (voice.sample == &sample || voice.sampleData == data)
            voice.Silence();
    }
    void *released = sample.ReleaseData();
    // Length 0 makes HasData false, so a repeated call returns null early.
    sample.m_Length = 0;
    sample.m_Flags &= ~(SampleFlag::SixteenBit | SampleFlag::Stereo);
    // An OPL sample's patch lives in its cue points: give them back their defaults.
    sample.SetOPLPatch(false);
    song.ClearExternalSamplePath(slot);
    return released;
}
