// The document's instrument operations: adding and removing instruments, converting between songs with and
// without instruments, renumbering the instrument slots with their histories, and the instruments of plug-ins.
// The instrument table is read by the audio thread, so it changes under the audio lock; questions come first.

#include "common/Charset.h"
#include "common/Format.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/PatternRelayout.h"
#include "soundlib/plugins/PluginSlot.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/doc/ModDoc.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

namespace
{

void CopyName(char (&target)[32], std::string_view name)
{
    std::fill(std::begin(target), std::end(target), '\0');
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), sizeof(target) - 1), target);
}

} // namespace

bool CModDoc::OfferSampleConversion(bool quiet)
{
    const CSoundFile &song = *m_SndFile;
    if (song.GetNumInstruments() != 0 || (song.GetNumSamples() <= 1 && !song.m_Samples[1].HasData()))
        return true;
    const int answer = quiet ? 0 : MessageReport::Confirm(u"Convert existing samples to instruments first?", true);
    return answer == 1 || (answer == 0 && ConvertSamplesToInstruments());
}

INSTRUMENTINDEX CModDoc::AddInstrument(SAMPLEINDEX sample, INSTRUMENTINDEX copyFrom, bool quiet)
{
    CSoundFile &song = *m_SndFile;
    const FormatSpecification &specs = song.GetModSpecifications();
    if (specs.maxInstruments == 0)
        return kInstrumentIndexInvalid;
    const Instrument *source = nullptr;
    if (copyFrom != 0 && copyFrom <= song.GetNumInstruments() && copyFrom < kMaxInstruments)
        source = song.m_Instruments[copyFrom];

    if (!OfferSampleConversion(quiet))
        return kInstrumentIndexInvalid;

    const INSTRUMENTINDEX last = std::min<INSTRUMENTINDEX>(specs.maxInstruments, kMaxInstruments - 1);
    INSTRUMENTINDEX slot = 1;
    while (slot <= last && song.m_Instruments[slot] != nullptr)
        slot++;
    if (slot > last)
    {
        if (!quiet)
            MessageReport::ErrorWithCaption(u"Too many instruments!", u"Error!");
        return kInstrumentIndexInvalid;
    }
    // Keep a copy: the instrument to copy may move while the table changes.
    const Instrument copy = source ? *source : Instrument();

    SAMPLEINDEX mapped = sample;
    if (sample >= specs.maxSamples)
    {
        mapped = 0;
        if (!source)
        {
            mapped = song.FindFreeSampleSlot(slot);
            if (mapped != kSampleIndexInvalid && mapped > song.GetNumSamples())
                mapped = AddSample();
            if (mapped == kSampleIndexInvalid)
                mapped = 0;
        }
    }
    // The instrument is made whole beside the song (its envelopes live on the heap); the player sees it appear in
    // its empty slot under a short hold of the lock.
    std::unique_ptr<Instrument> made;
    try
    {
        if (source)
        {
            made = std::make_unique<Instrument>(copy);
        }
        else
        {
            made = std::make_unique<Instrument>(mapped);
            made->m_PluginVolumeHandling = m_Host.DefaultPlugVolumeHandling();
            if (mapped != 0 && mapped == sample)
                // Made for a sample (one loaded, rendered or sliced): it is that sample by name too.
                std::copy_n(song.m_SampleNames[mapped].begin(), sizeof(made->m_Name), made->m_Name);
        }
    }
    catch (const std::bad_alloc &)
    {
        if (!quiet)
            MessageReport::ErrorWithCaption(u"Not enough memory", u"Error!");
        return kInstrumentIndexInvalid;
    }
    {
        AudioCriticalSection lock;
        song.m_Instruments[slot] = made.release();
        song.m_NumInstruments = std::max(song.m_NumInstruments, slot);
    }
    SetModified();
    return slot;
}

INSTRUMENTINDEX CModDoc::FindInstrumentForPlugin(uint16_t plugin) const
{
    const CSoundFile &song = *m_SndFile;
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
    {
        if (song.m_Instruments[i] && song.m_Instruments[i]->m_MixPlugin == plugin + 1)
            return i;
    }
    return kInstrumentIndexInvalid;
}

INSTRUMENTINDEX CModDoc::AddInstrumentForPlugin(uint16_t plugin)
{
    CSoundFile &song = *m_SndFile;
    if (plugin >= kMaxMixPlugins)
        return kInstrumentIndexInvalid;
    const bool hadInstruments = song.GetNumInstruments() > 0;
    const INSTRUMENTINDEX slot = AddInstrument(0, kInstrumentIndexInvalid, true);
    if (slot == kInstrumentIndexInvalid)
        return slot;
    const MixPluginSlot &source = song.m_MixPlugins[plugin];
    const std::string pluginName(source.info.name, strnlen(source.info.name, sizeof(source.info.name)));
    const std::string name = zik::FormatPlaceholders(std::string_view("%1: %2"), unsigned(plugin) + 1u, pluginName);
    const std::string library(source.info.libraryName,
                              strnlen(source.info.libraryName, sizeof(source.info.libraryName)));
    const std::string fileName = zik::FromWide(zik::Charset::Locale, zik::Charset::UTF8, library);
    {
        // The instrument is in the song already: a note playing its slot reads where it sends.
        AudioCriticalSection lock;
        Instrument &instrument = *song.m_Instruments[slot];
        CopyName(instrument.m_Name, name);
        CopyName(instrument.m_FileName, fileName);
        instrument.m_MixPlugin = static_cast<uint8_t>(plugin + 1);
        instrument.m_MidiChannel = 1;
    }
    UpdateAllViews(nullptr, UpdateHint::ForInstrument(slot).With(UpdateHint::InstrumentInfo |
                                                                 (hadInstruments ? 0 : UpdateHint::ModType)));
    if (song.GetModSpecifications().supportsPlugins)
        SetModified();
    return slot;
}

bool CModDoc::RemoveInstrument(INSTRUMENTINDEX slot)
{
    CSoundFile &song = *m_SndFile;
    if (slot == 0 || slot > song.GetNumInstruments() || slot >= kMaxInstruments || !song.m_Instruments[slot])
        return false;
    bool keepSamples = true;
    const auto &map = song.m_Instruments[slot]->m_SampleMap;
    if (std::any_of(map.begin(), map.end(), [](uint16_t s) { return s != 0; }))
    {
        const int answer = MessageReport::ConfirmWithCaption(
            u"Remove samples associated with an instrument if they are unused?", u"Removing instrument", true);
        if (answer == 2)
            return false;
        keepSamples = answer != 0;
    }
    song.RemoveInstrument(slot, keepSamples);
    m_InstrumentUndo.ClearUndo(slot);
    {
        AudioCriticalSection lock;
        if (slot == song.m_NumInstruments)
            song.m_NumInstruments--;
        const bool anyLeft = std::any_of(song.m_Instruments.begin() + 1, song.m_Instruments.end(),
                                         [](const Instrument *i) { return i != nullptr; });
        if (!anyLeft)
            song.m_NumInstruments = 0;
    }
    SetModified();
    return true;
}

bool CModDoc::ConvertSamplesToInstruments()
{
    CSoundFile &song = *m_SndFile;
    const FormatSpecification &specs = song.GetModSpecifications();
    if (song.GetNumInstruments() > 0 || specs.maxInstruments == 0)
        return false;
    bool anyData = false;
    for (SAMPLEINDEX s = 1; s <= song.GetNumSamples(); s++)
        anyData = anyData || song.m_Samples[s].HasData();
    if (!anyData)
        return true;
    const INSTRUMENTINDEX count = std::min<INSTRUMENTINDEX>(
        std::min<INSTRUMENTINDEX>(song.GetNumSamples(), specs.maxInstruments), kMaxInstruments - 1);
    // The song may be playing: the instruments are made beside it and take their slots together under one short
    // hold of the lock, however many; whatever they replace is freed after it.
    std::array<Instrument *, kMaxInstruments> table = song.m_Instruments;
    std::vector<std::unique_ptr<Instrument>> made;
    made.reserve(count);
    for (INSTRUMENTINDEX i = 1; i <= count; i++)
    {
        auto instrument = std::unique_ptr<Instrument>(new (std::nothrow) Instrument(i));
        if (!instrument)
        {
            MessageReport::ErrorWithCaption(u"Not enough memory", u"Error!");
            return false;
        }
        instrument->m_PluginVolumeHandling = m_Host.DefaultPlugVolumeHandling();
        std::copy_n(song.m_SampleNames[i].begin(), sizeof(instrument->m_Name), instrument->m_Name);
        if (song.m_Samples[i].m_Flags & SampleFlag::Muted)
            instrument->m_Flags |= InstrumentFlagMute;
        table[i] = instrument.get();
        made.push_back(std::move(instrument));
    }
    {
        AudioCriticalSection lock;
        for (PlaybackChannel &chn : song.m_PlayState.channels)
            chn.instrument = nullptr;
        std::swap(song.m_Instruments, table);
        song.m_NumInstruments = count;
        for (INSTRUMENTINDEX i = 1; i <= count; i++)
            song.m_Samples[i].m_Flags &= ~SampleFlag::Muted;
    }
    // The song owns the new instruments now; `table` holds what they replaced, freed here.
    for (std::unique_ptr<Instrument> &instrument : made)
        instrument.release();
    for (INSTRUMENTINDEX i = 1; i < kMaxInstruments; i++)
    {
        if (table[i] != song.m_Instruments[i])
            delete table[i];
    }
    return true;
}

bool CModDoc::ConvertInstrumentsToSamples()
{
    CSoundFile &song = *m_SndFile;
    if (song.GetNumInstruments() == 0)
        return false;
    m_InstrumentUndo.ClearUndo();
    // The patterns are converted beside the song and the whole list is exchanged under the lock, in one step
    // however many there are; the old ones are freed after it.
    std::vector<Pattern> patterns =
        LaidOutPatterns(song.m_Patterns,
                        [&song](uint16_t, const Pattern &pattern)
                        {
                            std::vector<PatternCell> cells = pattern.Cells();
                            for (PatternCell &cell : cells)
                            {
                                if (cell.instr == 0 || cell.IsPcNote())
                                    continue;
                                const Instrument *instrument =
                                    cell.instr < kMaxInstruments ? song.m_Instruments[cell.instr] : nullptr;
                                if (!instrument)
                                {
                                    cell.instr = 0;
                                    continue;
                                }
                                const std::size_t index = cell.IsNote() ? cell.note - 1u : 60u;
                                const uint16_t sample = instrument->m_SampleMap[index];
                                cell.instr = sample < 256 ? static_cast<uint8_t>(sample) : 0;
                                if (cell.IsNote())
                                    cell.note = instrument->m_NoteMap[index];
                            }
                            return cells;
                        });
    AudioCriticalSection lock;
    {
        AudioLockTiming::Swap swap;
        song.m_Patterns.ExchangeAll(patterns);
    }
    lock.Release();
    return true;
}

bool CModDoc::IsInstrumentUsedInPatterns(INSTRUMENTINDEX instrument, bool includeMutedChannels) const
{
    if (instrument == 0 || instrument > m_SndFile->GetNumInstruments())
        return false;
    return PatternsUseInstrumentColumn(instrument, includeMutedChannels);
}

INSTRUMENTINDEX CModDoc::RearrangeInstruments(const std::vector<INSTRUMENTINDEX> &order, bool keepSamples)
{
    CSoundFile &song = *m_SndFile;
    if (order.size() > song.GetModSpecifications().maxInstruments || order.size() >= kMaxInstruments ||
        song.GetNumInstruments() == 0)
        return kInstrumentIndexInvalid;
    const INSTRUMENTINDEX oldCount = song.GetNumInstruments();
    const INSTRUMENTINDEX newCount = static_cast<INSTRUMENTINDEX>(order.size());
    PrepareUndoForAllPatterns(false, "Rearrange Instrumens");

    // Old slot -> the last new slot that names it (0: dropped).
    std::vector<INSTRUMENTINDEX> newIndex(size_t(oldCount) + 1, 0);
    for (INSTRUMENTINDEX k = 0; k < newCount; k++)
    {
        const INSTRUMENTINDEX source = order[k];
        if (source != 0 && source <= oldCount && song.m_Instruments[source])
            newIndex[source] = k + 1;
    }
    if (!keepSamples)
    {
        // The samples that only dropped instruments play go before the lock: each removal copies its sample for
        // undo beside the song and holds the lock only to detach it.
        const SAMPLEINDEX samples = song.GetNumSamples();
        std::vector<bool> keep(size_t(samples) + 1, true);
        for (INSTRUMENTINDEX old = 1; old <= oldCount; old++)
        {
            if (newIndex[old] != 0 || !song.m_Instruments[old])
                continue;
            for (const SAMPLEINDEX smp : song.m_Instruments[old]->ReferencedSamples())
            {
                if (smp <= samples)
                    keep[smp] = false;
            }
        }
        for (INSTRUMENTINDEX old = 1; old <= oldCount; old++)
        {
            if (newIndex[old] == 0 || !song.m_Instruments[old])
                continue;
            for (const SAMPLEINDEX smp : song.m_Instruments[old]->m_SampleMap)
            {
                if (smp <= samples)
                    keep[smp] = true;
            }
        }
        song.PurgeSamples(keep);
    }
    // The patterns' new instrument numbers are written beside the song and the whole list is exchanged under the
    // lock; the old patterns are freed after it.
    std::vector<std::vector<PatternCell>> cells = RemappedInstrumentColumn(newIndex);
    std::vector<Pattern> patterns =
        LaidOutPatterns(song.m_Patterns, [&cells](uint16_t p, const Pattern &) { return std::move(cells[p]); });

    // The new slots' instruments are made before the lock too (an instrument's envelopes live on the heap); under it
    // only pointers move, and what they replace is freed after it.
    std::vector<std::unique_ptr<Instrument>> fresh(newCount);
    for (INSTRUMENTINDEX k = 0; k < newCount; k++)
    {
        const INSTRUMENTINDEX source = order[k];
        fresh[k] = source != 0 && source <= oldCount && newIndex[source] != 0
                       ? std::make_unique<Instrument>(*song.m_Instruments[source])
                       : std::make_unique<Instrument>();
    }
    std::vector<std::unique_ptr<Instrument>> retired(size_t(oldCount) + 1);

    AudioCriticalSection lock;
    for (INSTRUMENTINDEX old = 1; old <= oldCount; old++)
        retired[old].reset(std::exchange(song.m_Instruments[old], nullptr));
    for (INSTRUMENTINDEX k = 0; k < newCount; k++)
        song.m_Instruments[k + 1] = fresh[k].release();
    song.m_NumInstruments = newCount;
    // A voice goes on with its instrument where that was kept, now in its new slot.
    for (PlaybackChannel &voice : song.m_PlayState.channels)
    {
        if (voice.instrument == nullptr)
            continue;
        for (INSTRUMENTINDEX old = 1; old <= oldCount; old++)
        {
            if (voice.instrument == retired[old].get())
            {
                voice.instrument = newIndex[old] != 0 ? song.m_Instruments[newIndex[old]] : nullptr;
                break;
            }
        }
    }

    {
        AudioLockTiming::Swap swap;
        song.m_Patterns.ExchangeAll(patterns);
    }
    lock.Release();
    retired.clear();
    patterns.clear();

    m_InstrumentUndo.RearrangeInstruments(UndoList::Undo, newIndex);
    m_InstrumentUndo.RearrangeInstruments(UndoList::Redo, newIndex);
    return newCount;
}
