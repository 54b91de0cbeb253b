// Resetting the settings of a run of sample slots.

#include "soundlib/edit/SampleEdit.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cstring>

namespace SampleEdit
{

namespace
{

// The sample ignores its default volume when a note triggers it.
constexpr uint16_t IgnoreDefaultVolume = 0x8000;

void ClearAutoVibrato(Sample &sample)
{
    sample.m_VibratoType = sample.m_VibratoSweep = sample.m_VibratoDepth = sample.m_VibratoRate = 0;
}

} // namespace

void ResetSampleSettings(CSoundFile &song, int mode, int first, int last)
{
    if (mode < 0 || mode > 2)
    {
        return;
    }
    if (last == -1)
    {
        last = song.GetNumSamples();
    }
    if (first == 0 || first == -1)
    {
        first = 1;
    }
    constexpr int lastSlot = kMaxSamples - 1;
    first = std::clamp(first, 1, lastSlot);
    last = std::clamp(last, 1, lastSlot);
    const auto [from, to] = std::minmax(first, last);

    // The engine reads these fields when a note triggers.
    AudioCriticalSection lock;
    for (int slot = from; slot <= to; slot++)
    {
        Sample &sample = song.m_Samples[slot];
        ClearAutoVibrato(sample);
        if (mode == 2)
        {
            continue;
        }
        sample.m_Flags &= ~(SampleFlag::Panning | IgnoreDefaultVolume);
        sample.m_Panning = 128;
        sample.m_Volume = 256;
        sample.m_GlobalVolume = 64;
        if (mode == 1)
        {
            song.m_SampleNames[slot].fill('\0');
            std::memset(sample.m_FileName, 0, sizeof(sample.m_FileName));
            sample.m_C5Rate = Sample::DefaultC5Rate;
        }
    }
}

} // namespace SampleEdit
