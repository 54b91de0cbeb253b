// The document's sample slot operations: adding a sample, renumbering the sample slots with their histories,
// and whether a sample is used. The sample table is read by the audio thread, so it changes under the audio
// lock; questions and undo steps come before the lock is taken.

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/PatternRelayout.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/doc/ModDoc.h"

#include <algorithm>
#include <cstring>
#include <new>

SAMPLEINDEX CModDoc::AddSample()
{
    CSoundFile &song = *m_SndFile;
    const SAMPLEINDEX slot = song.FindFreeSampleSlot();
    // Without instruments the pattern cells address samples directly, and they hold only 255 numbers.
    if (slot == kSampleIndexInvalid || (slot > 255 && song.GetNumInstruments() == 0))
    {
        MessageReport::ErrorWithCaption(u"Too many samples!", u"Error!");
        return kSampleIndexInvalid;
    }
    {
        AudioCriticalSection lock;
        if (slot > song.GetNumSamples() || song.GetSampleName(slot).empty())
            song.SetSampleName(slot, "untitled");
        song.m_NumSamples = std::max(song.m_NumSamples, slot);
        song.m_Samples[slot].ResetToDefaults(song.GetType());
        song.ClearExternalSamplePath(slot);
    }
    SetModified();
    return slot;
}

bool CModDoc::IsSampleUsed(SAMPLEINDEX sample, bool includeMutedChannels) const
{
    const CSoundFile &song = *m_SndFile;
    if (sample == 0 || sample > song.GetNumSamples())
        return false;
    if (song.GetNumInstruments() > 0)
    {
        for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
        {
            const Instrument *instrument = song.m_Instruments[i];
            if (instrument && std::find(instrument->m_SampleMap.begin(), instrument->m_SampleMap.begin() + 120,
                                        sample) != instrument->m_SampleMap.begin() + 120)
                return true;
        }
        return false;
    }
    return PatternsUseInstrumentColumn(sample, includeMutedChannels);
}

bool CModDoc::PatternsUseInstrumentColumn(uint16_t number, bool includeMutedChannels) const
{
    const CSoundFile &song = *m_SndFile;
    for (const Pattern &pattern : song.m_Patterns)
    {
        if (!pattern.IsValid())
            continue;
        for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
        {
            for (CHANNELINDEX channel = 0; channel < song.GetNumChannels(); channel++)
            {
                if (!includeMutedChannels && (song.m_ChannelSettings[channel].flags & ChannelSettings::FlagMute))
                    continue;
                const PatternCell &cell = pattern.GetCell(row, channel);
                if (cell.instr == number && !cell.IsPcNote())
                    return true;
            }
        }
    }
    return false;
}

std::vector<std::vector<PatternCell>> CModDoc::RemappedInstrumentColumn(const std::vector<uint16_t> &newIndex) const
{
    std::vector<std::vector<PatternCell>> cells;
    cells.reserve(m_SndFile->m_Patterns.Size());
    for (const Pattern &pattern : m_SndFile->m_Patterns)
    {
        std::vector<PatternCell> &remapped = cells.emplace_back(pattern.Cells());
        for (PatternCell &cell : remapped)
        {
            if (!cell.IsPcNote() && cell.instr < newIndex.size())
                cell.instr = static_cast<uint8_t>(std::min<uint16_t>(newIndex[cell.instr], 255));
        }
    }
    return cells;
}

SAMPLEINDEX CModDoc::RearrangeSamples(const std::vector<SAMPLEINDEX> &order)
{
    CSoundFile &song = *m_SndFile;
    if (order.size() > song.GetModSpecifications().maxSamples || order.size() >= kMaxSamples)
        return kSampleIndexInvalid;
    const SAMPLEINDEX oldCount = song.GetNumSamples();
    const SAMPLEINDEX newCount = static_cast<SAMPLEINDEX>(order.size());
    const bool withInstruments = song.GetNumInstruments() > 0;
    if (!withInstruments)
        PrepareUndoForAllPatterns(false, "Rearrange Samples");

    // Old slot -> the first new slot that names it (0: dropped), and how many new slots name it.
    std::vector<SAMPLEINDEX> newIndex(size_t(oldCount) + 1, 0);
    std::vector<uint16_t> uses(size_t(oldCount) + 1, 0);
    for (SAMPLEINDEX k = 0; k < newCount; k++)
    {
        const SAMPLEINDEX source = order[k];
        if (source == 0 || source > oldCount)
            continue;
        uses[source]++;
        if (newIndex[source] == 0)
            newIndex[source] = k + 1;
    }

    // Everything that takes time is made beside the song: the duplicated samples with their own data, the old
    // names and paths, the remapped pattern cells. The lock covers only the moves and swaps, and what they
    // replaced (dropped samples, old cells) is freed after it.
    bool outOfMemory = false;
    std::vector<Sample> duplicates(size_t(newCount) + 1);
    for (SAMPLEINDEX k = 0; k < newCount; k++)
    {
        const SAMPLEINDEX source = order[k];
        if (source == 0 || source > oldCount || newIndex[source] == k + 1)
            continue;
        const Sample &original = song.m_Samples[source];
        Sample &copy = duplicates[size_t(k) + 1];
        static_cast<SampleHeader &>(copy) = static_cast<const SampleHeader &>(original);
        if (original.HasData())
        {
            void *data = Sample::AllocateBuffer(original.m_Length, original.GetBytesPerFrame());
            if (data)
            {
                std::memcpy(data, original.GetData(), original.GetSizeInBytes());
                copy.SetData(data);
                copy.PrepareLoops(song.m_CompatFlags);
            }
            else
            {
                copy.m_Length = 0;
                outOfMemory = true;
            }
        }
    }
    std::vector<std::array<char, kMaxSampleNameLength>> oldNames(size_t(oldCount) + 1);
    std::vector<zik::ustring> oldPaths(size_t(oldCount) + 1);
    for (SAMPLEINDEX s = 1; s <= oldCount; s++)
    {
        oldNames[s] = song.m_SampleNames[s];
        oldPaths[s] = song.GetExternalSamplePath(s);
    }
    std::vector<Pattern> patterns;
    if (!withInstruments)
    {
        std::vector<std::vector<PatternCell>> cells = RemappedInstrumentColumn(newIndex);
        patterns =
            LaidOutPatterns(song.m_Patterns, [&cells](uint16_t p, const Pattern &) { return std::move(cells[p]); });
    }

    std::vector<Sample> old(size_t(oldCount) + 1);
    {
        AudioCriticalSection lock;
        // Which old slot each voice plays, before the samples move.
        std::array<SAMPLEINDEX, kMaxPlaybackChannels> voiceSlot{};
        for (CHANNELINDEX v = 0; v < kMaxPlaybackChannels; v++)
        {
            const Sample *played = song.m_PlayState.channels[v].sample;
            if (played >= &song.m_Samples[1] && played <= &song.m_Samples[oldCount])
                voiceSlot[v] = static_cast<SAMPLEINDEX>(played - &song.m_Samples[0]);
        }

        // A sample's flags (whether it is external) move with it; the paths, which the player never reads,
        // follow after the lock, since copying them allocates.
        for (SAMPLEINDEX s = 1; s <= oldCount; s++)
            old[s] = std::move(song.m_Samples[s]);
        for (SAMPLEINDEX slot = 1; slot <= std::max(oldCount, newCount); slot++)
        {
            song.m_Samples[slot].ResetToDefaults(song.GetType());
            song.m_SampleNames[slot].fill('\0');
        }

        for (SAMPLEINDEX k = 0; k < newCount; k++)
        {
            const SAMPLEINDEX source = order[k];
            const SAMPLEINDEX slot = k + 1;
            if (source == 0 || source > oldCount)
                continue;
            // The first slot naming a sample takes its buffer, so that voices playing it keep their data.
            song.m_Samples[slot] = newIndex[source] == slot ? std::move(old[source]) : std::move(duplicates[slot]);
            song.m_SampleNames[slot] = oldNames[source];
        }

        for (CHANNELINDEX v = 0; v < kMaxPlaybackChannels; v++)
        {
            if (voiceSlot[v] == 0)
                continue;
            PlaybackChannel &chn = song.m_PlayState.channels[v];
            const SAMPLEINDEX moved = newIndex[voiceSlot[v]];
            if (moved != 0)
            {
                chn.sample = &song.m_Samples[moved];
            }
            else
            {
                // The voice stops; its channel keeps its panning, memories and output model.
                chn.Silence();
                chn.sample = nullptr;
            }
        }
        song.m_NumSamples = newCount;

        if (withInstruments)
        {
            for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
            {
                Instrument *instrument = song.m_Instruments[i];
                if (!instrument)
                    continue;
                for (uint16_t &sample : instrument->m_SampleMap)
                    sample = sample < newIndex.size() ? newIndex[sample] : 0;
            }
        }
        else
        {
            AudioLockTiming::Swap swap;
            song.m_Patterns.ExchangeAll(patterns);
        }
    }
    // The dropped samples' buffers and the old patterns go now that no voice can reach them; the paths and the undo
    // lists follow the move (the player never reads them).
    old.clear();
    patterns.clear();
    for (SAMPLEINDEX slot = 1; slot <= std::max(oldCount, newCount); slot++)
    {
        const SAMPLEINDEX source = slot <= newCount ? order[slot - 1] : 0;
        const zik::ustring path = source != 0 && source <= oldCount ? oldPaths[source] : zik::ustring();
        if (path != song.GetExternalSamplePath(slot))
            song.SetExternalSamplePath(slot, path);
    }
    for (SAMPLEINDEX s = 1; s <= oldCount; s++)
    {
        if (uses[s] == 0)
            m_SampleUndo.ClearUndo(s);
    }
    m_SampleUndo.RearrangeSamples(UndoList::Undo, newIndex);
    m_SampleUndo.RearrangeSamples(UndoList::Redo, newIndex);
    if (withInstruments)
    {
        for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
        {
            if (!song.m_Instruments[i])
                continue;
            m_InstrumentUndo.RearrangeSamples(UndoList::Undo, i, newIndex);
            m_InstrumentUndo.RearrangeSamples(UndoList::Redo, i, newIndex);
        }
    }
    if (outOfMemory)
        MessageReport::Error(u"Cannot duplicate sample - out of memory!");
    return newCount;
}
