// Taking an instrument out of its slot, with or without the samples that no other instrument plays.

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"

#include <memory>
#include <utility>
#include <vector>

bool CSoundFile::RemoveInstrument(INSTRUMENTINDEX slot, bool keepSamples)
{
    if (slot == 0 || slot >= kMaxInstruments || m_Instruments[slot] == nullptr)
        return true;
    if (!keepSamples)
        RemoveInstrumentSamples(slot, kSampleIndexInvalid);
    // Freed after the lock: an instrument's envelopes and tables are blocks of their own.
    std::unique_ptr<Instrument> removed;
    AudioCriticalSection lock;
    removed.reset(std::exchange(m_Instruments[slot], nullptr));
    for (auto &channel : m_PlayState.channels)
    {
        if (channel.instrument == removed.get())
            channel.instrument = nullptr;
    }
    lock.Release();
    return true;
}

void CSoundFile::RemoveInstrumentSamples(INSTRUMENTINDEX slot, SAMPLEINDEX keep)
{
    if (slot == 0 || slot >= kMaxInstruments || m_Instruments[slot] == nullptr)
        return;
    std::vector<bool> keepSet(std::size_t(m_NumSamples) + 1, true);
    for (const SAMPLEINDEX smp : m_Instruments[slot]->ReferencedSamples())
    {
        if (smp <= m_NumSamples)
            keepSet[smp] = false;
    }
    if (keep != kSampleIndexInvalid && keep <= m_NumSamples)
        keepSet[keep] = true;
    for (INSTRUMENTINDEX ins = 1; ins <= m_NumInstruments && ins < kMaxInstruments; ins++)
    {
        if (ins == slot || m_Instruments[ins] == nullptr)
            continue;
        for (const SAMPLEINDEX smp : m_Instruments[ins]->m_SampleMap)
        {
            if (smp <= m_NumSamples)
                keepSet[smp] = true;
        }
    }
    // The instrument stops naming the samples about to go before they go: a note struck in between plays nothing
    // rather than an emptied slot. Every caller replaces or removes the instrument next.
    {
        AudioCriticalSection lock;
        for (SAMPLEINDEX &smp : m_Instruments[slot]->m_SampleMap)
        {
            if (smp <= m_NumSamples && !keepSet[smp])
                smp = 0;
        }
    }
    PurgeSamples(keepSet);
}
