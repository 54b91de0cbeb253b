// The append host for songs without a document.

#include "soundlib/load/AppendModule.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/PatternRelayout.h"
#include "soundlib/load/PluginCreation.h"

#include <algorithm>
#include <cstring>
#include <vector>

void SongAppendHost::CopyPlugin(uint16_t targetSlot, const MixPluginSlot &source)
{
    if (targetSlot >= kMaxMixPlugins)
        return;
    MixPluginSlot &slot = m_Target.m_MixPlugins[targetSlot];
    std::vector<uint8_t> state = source.state;
    DetachedPlugin replaced; // released after the lock
    {
        AudioCriticalSection lock;
        replaced = slot.Detach();
        slot.info = source.info;
        slot.state.swap(state);
        slot.dryWetRatio = source.dryWetRatio;
        slot.defaultProgram = source.defaultProgram;
        slot.editorX = source.editorX;
        slot.editorY = source.editorY;
    }
    replaced.Release();
    if (m_Plugins != nullptr)
        m_Plugins->CreatePluginInstance(slot, m_Target);
}

void SongAppendHost::ConvertSamplesToInstruments()
{
    const INSTRUMENTINDEX count = static_cast<INSTRUMENTINDEX>(
        std::min<size_t>({size_t(m_Target.GetNumSamples()), size_t(kMaxInstruments - 1),
                          size_t(m_Target.GetModSpecifications().maxInstruments)}));
    AudioCriticalSection lock;
    for (INSTRUMENTINDEX ins = 1; ins <= count; ins++)
    {
        Instrument *instrument = m_Target.CreateInstrumentSlot(ins, ins);
        if (instrument == nullptr)
            break;
        const std::string name = m_Target.GetSampleName(ins);
        std::memcpy(instrument->m_Name, name.data(), std::min(name.size(), sizeof(instrument->m_Name) - 1));
    }
}

void SongAppendHost::SetChannelCount(CHANNELINDEX channels)
{
    const CHANNELINDEX old = m_Target.GetNumChannels();
    if (channels <= old || channels > kMaxPatternChannels)
        return;
    // Cells are stored row by row with the song's channel count: every pattern is laid out anew beside the song,
    // which may be playing, and the whole list goes in in one exchange. The old patterns are freed after the lock.
    std::vector<Pattern> patterns = LaidOutPatterns(
        m_Target.m_Patterns,
        [&](uint16_t, const Pattern &pattern)
        {
            std::vector<PatternCell> cells;
            if (pattern.IsValid())
            {
                cells.resize(size_t(pattern.GetNumRows()) * channels);
                for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
                    std::copy_n(pattern.Cells().begin() + ptrdiff_t(row) * old, old,
                                cells.begin() + ptrdiff_t(row) * channels);
            }
            return cells;
        });
    AudioCriticalSection lock;
    m_Target.m_Patterns.ExchangeAll(patterns);
    m_Target.m_NumChannels = channels;
}
