// The song's sample and instrument slots, and note names.

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/SampleDetach.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace
{
// Null stands for the default, the sharp names. The table is not owned here.
std::atomic<const std::array<zik::ustring, 12> *> g_NoteNames{nullptr};

constexpr size_t kMappedNotes = 120;
} // namespace

// The table is built once, on first use, so the returned reference stays valid and can be handed
// to SetNoteNames.
const std::array<zik::ustring, 12> &CSoundFile::NoteNamesSharp()
{
    static const std::array<zik::ustring, 12> names{u"C-", u"C#", u"D-", u"D#", u"E-", u"F-",
                                                    u"F#", u"G-", u"G#", u"A-", u"A#", u"B-"};
    return names;
}

const std::array<zik::ustring, 12> &CSoundFile::NoteNamesFlat()
{
    static const std::array<zik::ustring, 12> names{u"C-", u"Db", u"D-", u"Eb", u"E-", u"F-",
                                                    u"Gb", u"G-", u"Ab", u"A-", u"Bb", u"B-"};
    return names;
}

const std::array<zik::ustring, 12> &CSoundFile::GetNoteNames()
{
    // Acquire pairs with the release in SetNoteNames: a thread that sees the new pointer also sees
    // the finished table behind it.
    const auto *names = g_NoteNames.load(std::memory_order_acquire);
    return names != nullptr ? *names : NoteNamesSharp();
}

// Stores only the pointer, so the table has to live as long as names may be read through it. Null
// goes back to the sharp names.
void CSoundFile::SetNoteNames(const std::array<zik::ustring, 12> *names)
{
    g_NoteNames.store(names, std::memory_order_release);
}

zik::ustring CSoundFile::FormatNoteName(uint8_t note, const std::array<zik::ustring, 12> &names)
{
    // Notes count from 1, twelve to the octave: for note 61, 60 % 12 = 0 selects "C-" and 60 / 12
    // = 5 is the octave, which makes "C-5".
    if (note >= Notes::Min && note <= Notes::Max)
        return names[(note - 1) % 12] + static_cast<char16_t>(u'0' + (note - 1) / 12);
    switch (note)
    {
    case Notes::None:
        return u"...";
    case Notes::PCSmooth:
        return u"PCs";
    case Notes::PC:
        return u"PC ";
    case Notes::Fade:
        return u"~~~";
    case Notes::NoteCut:
        return u"^^^";
    case Notes::KeyOff:
        return u"===";
    default:
        return u"???";
    }
}

std::string CSoundFile::GetSampleName(SAMPLEINDEX slot) const
{
    if (slot >= kMaxSamples)
        return {};
    // The stored field is not terminated when it is full.
    const auto &field = m_SampleNames[slot];
    return std::string(field.data(), std::find(field.begin(), field.end(), '\0'));
}

void CSoundFile::SetSampleName(SAMPLEINDEX slot, std::string_view name)
{
    if (slot >= kMaxSamples)
        return;
    auto &field = m_SampleNames[slot];
    // Clearing first keeps the end of a longer old name from showing behind a shorter new one. A
    // name longer than the field is cut off.
    field.fill('\0');
    std::copy_n(name.begin(), std::min(name.size(), field.size()), field.begin());
}

void CSoundFile::SetExternalSamplePath(SAMPLEINDEX slot, const zik::ustring &path)
{
    if (slot == 0 || slot >= kMaxSamples)
        return;
    // The list starts with slot 1 and grows only as needed: slot 5 on an empty list makes five
    // entries and fills the last, at index 4.
    if (m_ExternalSamplePaths.size() < slot)
        m_ExternalSamplePaths.resize(slot);
    m_ExternalSamplePaths[slot - 1] = path;
}

void CSoundFile::ClearExternalSamplePath(SAMPLEINDEX slot)
{
    if (slot == 0 || slot >= kMaxSamples)
        return;
    {
        // The flags share their word with those a note's start reads.
        AudioCriticalSection lock;
        m_Samples[slot].m_Flags &= ~(SampleFlag::External | SampleFlag::Modified);
    }
    // The list can be shorter than the slot number, in which case no path was ever stored for it.
    if (slot <= m_ExternalSamplePaths.size())
        m_ExternalSamplePaths[slot - 1].clear();
}

zik::ustring CSoundFile::GetExternalSamplePath(SAMPLEINDEX slot) const
{
    if (slot == 0 || slot > m_ExternalSamplePaths.size())
        return {};
    return m_ExternalSamplePaths[slot - 1];
}

// Takes no lock itself; FreeSampleLocked is the variant for a time when the player may be running.
bool CSoundFile::FreeSample(SAMPLEINDEX slot)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    Sample::FreeBuffer(DetachSampleData(*this, slot));
    return true;
}

bool CSoundFile::FreeSampleLocked(SAMPLEINDEX slot)
{
    if (slot == 0 || slot >= kMaxSamples)
        return false;
    void *data = nullptr;
    {
        AudioCriticalSection lock;
        data = DetachSampleData(*this, slot);
    }
    // No voice reaches the buffer any more: the player need not wait while it is freed.
    Sample::FreeBuffer(data);
    return true;
}

// Marks the samples that the notes in the patterns reach through the instruments, and returns how
// many slots with data were not reached. Without instruments no pattern is read: the result is 0
// and every mark stays false, which does not mean that the samples are unused.
size_t CSoundFile::MarkUsedSamples(std::vector<bool> &used) const
{
    // One entry more than there are samples, so that slot numbers index it directly; entry 0 takes
    // the notes that map to no sample.
    used.assign(size_t(m_NumSamples) + 1, false);
    if (m_NumInstruments == 0)
        return 0;
    for (const auto &pattern : m_Patterns)
    {
        if (!pattern.IsValid())
            continue;
        // Remembers the last instrument per channel, starting afresh in each pattern because the
        // order in which patterns are played is not followed here.
        std::vector<INSTRUMENTINDEX> lastInstrument(m_NumChannels, 0);
        for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
        {
            for (CHANNELINDEX ch = 0; ch < m_NumChannels; ch++)
            {
                const PatternCell &cell = pattern.GetCell(row, ch);
                if (!cell.IsNote())
                    continue;
                const INSTRUMENTINDEX ins = cell.instr ? cell.instr : lastInstrument[ch];
                // The instrument was set before this pattern and is unknown, so this note's sample
                // in every instrument counts as used. That may keep too many samples but loses
                // none.
                if (ins == 0)
                {
                    for (INSTRUMENTINDEX i = 1; i <= m_NumInstruments; i++)
                    {
                        if (m_Instruments[i] != nullptr && m_Instruments[i]->m_SampleMap[cell.note - 1] <= m_NumSamples)
                            used[m_Instruments[i]->m_SampleMap[cell.note - 1]] = true;
                    }
                    continue;
                }
                if (ins < kMaxInstruments && m_Instruments[ins] != nullptr)
                {
                    const SAMPLEINDEX smp = m_Instruments[ins]->m_SampleMap[cell.note - 1];
                    // A map may name slots beyond the sample count, which have no entry in the
                    // list.
                    if (smp <= m_NumSamples)
                        used[smp] = true;
                }
                lastInstrument[ch] = ins;
            }
        }
    }
    size_t unused = 0;
    for (SAMPLEINDEX smp = 1; smp <= m_NumSamples; smp++)
    {
        if (m_Samples[smp].HasData() && !used[smp])
            unused++;
    }
    return unused;
}

// Empties every slot whose entry in keep is false and returns their number, counting slots that
// held no data too. Entry 0 is ignored, and samples beyond the end of the list stay.
SAMPLEINDEX CSoundFile::PurgeSamples(const std::vector<bool> &keep)
{
    if (keep.empty())
        return 0;
    SAMPLEINDEX removed = 0;
    // Runs downwards so that the sample count can shrink with each removal at the end. If only
    // sample 1 of 3 is kept, the count drops to 1; if only sample 3 is kept, slots 1 and 2 become
    // empty, the count stays 3 and no sample is renumbered.
    for (SAMPLEINDEX smp = static_cast<SAMPLEINDEX>(std::min<size_t>(keep.size() - 1, m_NumSamples)); smp >= 1; smp--)
    {
        if (keep[smp])
            continue;
        // The undo step copies the whole sample: it is made before the lock, which only detaches the buffer
        // (one lock per sample, so that playback goes on between removals); the buffer is freed after it.
        if (m_Document != nullptr && m_Document->PrepareSampleUndo(smp, 7, "Remove Sample", 0, 0))
            m_Document->ClearSampleRedo(smp);
        void *data = nullptr;
        {
            AudioCriticalSection lock;
            data = DetachSampleData(*this, smp);
            if (smp == m_NumSamples && smp > 1)
                m_NumSamples--;
        }
        Sample::FreeBuffer(data);
        SetSampleName(smp, {});
        removed++;
    }
    return removed;
}

bool CSoundFile::IsSampleReferencedByInstrument(SAMPLEINDEX sample, INSTRUMENTINDEX instrument) const
{
    if (instrument == 0 || instrument >= kMaxInstruments || m_Instruments[instrument] == nullptr)
        return false;
    const auto &map = m_Instruments[instrument]->m_SampleMap;
    // Only the first 120 entries, one per note, are searched.
    return std::find(map.begin(), map.begin() + kMappedNotes, sample) != map.begin() + kMappedNotes;
}

// Looks for a slot that a new sample for this instrument may take over. A slot the instrument
// already uses qualifies even with data in it, but one that another instrument maps to does not.
// Returns kSampleIndexInvalid if there is none.
SAMPLEINDEX CSoundFile::FindFreeSampleSlot(INSTRUMENTINDEX instrument, SAMPLEINDEX first) const
{
    const bool validInstrument =
        instrument != 0 && instrument < kMaxInstruments && m_Instruments[instrument] != nullptr;
    const SAMPLEINDEX last = std::min<SAMPLEINDEX>(GetModSpecifications().maxSamples, kMaxSamples - 1);
    // The second pass is less strict: with instrument 0xFFFF it also accepts slots that have a
    // name but no data.
    for (int pass = 0; pass < 2; pass++)
    {
        for (SAMPLEINDEX smp = std::max<SAMPLEINDEX>(first, 1); smp <= last; smp++)
        {
            const Sample &sample = m_Samples[smp];
            const bool referenced = validInstrument && IsSampleReferencedByInstrument(smp, instrument);
            if (sample.IsOPL() && !referenced)
                continue;
            if (pass == 0 || smp <= m_NumSamples)
            {
                if (sample.HasData() && !referenced)
                    continue;
                // A named empty slot may be waiting for its data; only take it when asked for an instrument.
                if (!sample.HasData() && !GetSampleName(smp).empty() && instrument == 0xFFFF && pass == 0)
                    continue;
            }
            bool usedElsewhere = false;
            // With an instrument number of 0 or 0xFFFF nothing is left out here, so a reference
            // from any instrument rules the slot out.
            for (INSTRUMENTINDEX ins = 1; ins <= m_NumInstruments && !usedElsewhere; ins++)
                usedElsewhere = ins != instrument && IsSampleReferencedByInstrument(smp, ins);
            if (!usedElsewhere)
                return smp;
        }
    }
    return kSampleIndexInvalid;
}

Instrument *CSoundFile::CreateInstrumentSlot(INSTRUMENTINDEX slot, SAMPLEINDEX sample)
{
    if (slot == 0 || slot >= kMaxInstruments)
        return nullptr;
    Instrument *&instrument = m_Instruments[slot];
    // An existing instrument is overwritten in place, so pointers to it remain valid.
    if (instrument != nullptr)
    {
        *instrument = Instrument(sample);
    }
    else
    {
        instrument = new (std::nothrow) Instrument(sample);
        if (instrument == nullptr)
            return nullptr;
    }
    // The count only ever grows here: creating slot 5 in a song with 2 instruments makes it 5,
    // with slots 3 and 4 still null.
    m_NumInstruments = std::max(m_NumInstruments, slot);
    return instrument;
}

// The instrument count stays as it is, so loops up to m_NumInstruments have to expect null
// pointers.
void CSoundFile::DestroyInstrument(INSTRUMENTINDEX slot)
{
    if (slot == 0 || slot >= kMaxInstruments)
        return;
    delete m_Instruments[slot];
    m_Instruments[slot] = nullptr;
}

void CSoundFile::SetInstrumentAutoVibrato(INSTRUMENTINDEX instrument, uint8_t type, uint8_t sweep, uint8_t depth,
                                          uint8_t rate)
{
    if (instrument == 0 || instrument > m_NumInstruments || m_Instruments[instrument] == nullptr)
        return;
    // Vibrato is stored in the samples, so the change is also heard in other instruments that
    // share them.
    for (const SAMPLEINDEX smp : m_Instruments[instrument]->ReferencedSamples())
    {
        if (smp > m_NumSamples)
            continue;
        Sample &sample = m_Samples[smp];
        sample.m_VibratoType = type;
        sample.m_VibratoSweep = sweep;
        sample.m_VibratoDepth = depth;
        sample.m_VibratoRate = rate;
    }
}

IMixPlugin *CSoundFile::GetPluginForInstrument(INSTRUMENTINDEX instrument) const
{
    if (instrument == 0 || instrument > m_NumInstruments || m_Instruments[instrument] == nullptr)
        return nullptr;
    // Plug-in numbers count from 1, and 0 means none: number 1 is m_MixPlugins[0]. The result is
    // also null when that slot holds no instance.
    const uint8_t plugin = m_Instruments[instrument]->m_MixPlugin;
    if (plugin < 1 || plugin > kMaxMixPlugins)
        return nullptr;
    return m_MixPlugins[plugin - 1].instance;
}
