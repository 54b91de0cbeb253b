// Copying a sample slot, or an instrument with its samples, from another song (or from this one) into this song,
// converted to this song's type. Used by appending modules, dragging between documents and the preview song.

#include "common/Charset.h"
#include "common/LocaleCut.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/SampleDetach.h"
#include "soundlib/model/SongDocumentNames.h"
#include "soundlib/model/StagingSong.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/Tuning.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace
{
// The target slots (in order of first use) for the samples an instrument's map refers to.
struct SampleRemap
{
    std::vector<std::pair<SAMPLEINDEX, SAMPLEINDEX>> pairs; // (source, target)
    std::array<uint16_t, Instrument::NoteCount> map{};
};

SampleRemap RemapSamples(const CSoundFile &target, INSTRUMENTINDEX targetSlot, const CSoundFile &source,
                         const Instrument &instrument)
{
    SampleRemap result;
    const SAMPLEINDEX maxSamples = std::min<SAMPLEINDEX>(target.GetModSpecifications().maxSamples, kMaxSamples - 1);
    SAMPLEINDEX lastAssigned = 0;
    for (size_t n = 0; n < Instrument::NoteCount; n++)
    {
        const SAMPLEINDEX from = instrument.m_SampleMap[n];
        if (from == 0 || from > source.GetNumSamples())
            continue;
        const auto known = std::find_if(result.pairs.begin(), result.pairs.end(),
                                        [from](const auto &pair) { return pair.first == from; });
        if (known != result.pairs.end())
        {
            result.map[n] = known->second;
            continue;
        }
        const SAMPLEINDEX to = target.FindFreeSampleSlot(targetSlot, static_cast<SAMPLEINDEX>(lastAssigned + 1));
        if (to == kSampleIndexInvalid || to > maxSamples)
            continue;
        lastAssigned = to;
        result.pairs.emplace_back(from, to);
        result.map[n] = to;
    }
    return result;
}

// A tuning belongs to its song's collection: a copied instrument must not point into the source song, which may
// be emptied right after the copy. An equal tuning of this song is reused, else a copy is added.
Tuning *AdoptTuning(CSoundFile &target, const Tuning *tuning)
{
    if (tuning == nullptr || target.GetType() != MOD_TYPE_NATIVE)
        return nullptr;
    if (target.m_TuneSpecificTunings == nullptr)
        target.m_TuneSpecificTunings = std::make_unique<TuningCollection>();
    TuningCollection &collection = *target.m_TuneSpecificTunings;
    if (collection.IndexOf(tuning) < collection.GetNumTunings())
        return const_cast<Tuning *>(tuning);
    for (size_t i = 0; i < collection.GetNumTunings(); i++)
    {
        if (*collection.GetTuning(i) == *tuning)
            return collection.GetTuning(i);
    }
    return collection.AddTuning(std::make_unique<Tuning>(*tuning));
}

// The names of the source's document when the source is another song than the target.
std::optional<SongDocumentNames> NamesOfOther(const CSoundFile &source, const CSoundFile &target)
{
    if (&source == &target || source.m_Document == nullptr)
        return std::nullopt;
    return LookUpSongDocumentNames(*source.m_Document);
}

// The text in the locale's 8-bit encoding, cut at a whole character to leave room for the terminating NUL.
template <std::size_t N>
void SetNameField(char (&field)[N], const zik::ustring &text)
{
    const std::string narrow = zik::EncodeLocaleCut(text, N - 1);
    const std::size_t length = std::min(narrow.size(), N - 1);
    std::fill(std::begin(field), std::end(field), '\0');
    std::copy_n(narrow.begin(), length, field);
}
} // namespace

bool CSoundFile::CopySampleFromSong(SAMPLEINDEX targetSlot, const CSoundFile &source, SAMPLEINDEX sourceSlot)
{
    if (sourceSlot == 0 || sourceSlot > source.GetNumSamples() || sourceSlot >= kMaxSamples)
        return false;
    if (targetSlot == 0 || targetSlot >= kMaxSamples ||
        (targetSlot > GetModSpecifications().maxSamples && targetSlot > m_NumSamples))
        return false;

    // Copy first: the source may be this very slot, and a failed allocation must leave the target as it was.
    Sample copy;
    try
    {
        copy = source.m_Samples[sourceSlot];
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    const std::string name = source.GetSampleName(sourceSlot);
    const zik::ustring path = source.GetExternalSamplePath(sourceSlot);
    if (!copy.HasData())
    {
        copy.FreeData();
        copy.m_Length = 0;
    }
    copy.m_Flags &= ~SampleFlag::External;
    if (copy.m_FileName[0] == '\0')
    {
        if (const auto names = NamesOfOther(source, *this))
            SetNameField(copy.m_FileName, names->title);
    }
    if (copy.IsOPL() && !(GetType() & (MOD_TYPE_S3M | MOD_TYPE_NATIVE)))
        LogMessage(4, u"OPL instruments are not supported by this format.");
    copy.ConvertForType(source.GetType(), GetType());
    if (copy.HasData())
        copy.PrepareLoops(m_CompatFlags);

    void *replaced = nullptr;
    {
        AudioCriticalSection lock;
        replaced = DetachSampleData(*this, targetSlot);
        m_Samples[targetSlot] = std::move(copy);
        m_NumSamples = std::max(m_NumSamples, targetSlot);
    }
    // The player waits on the lock: the old buffer is freed after it.
    Sample::FreeBuffer(replaced);
    SetSampleName(targetSlot, name);
    if (!path.empty() || !GetExternalSamplePath(targetSlot).empty())
        SetExternalSamplePath(targetSlot, path);
    if (m_Samples[targetSlot].IsOPL())
        CreateOPL();
    return true;
}

std::unique_ptr<CSoundFile> MakeStagingSong(const CSoundFile &target)
{
    auto staging = std::make_unique<CSoundFile>(); // too large for the stack
    staging->InitializeForType(target.GetType());
    // Envelope ticks and loops follow the target's timing and playback rules.
    staging->m_TempoMode = target.m_TempoMode;
    staging->m_DefaultSpeed = target.m_DefaultSpeed;
    staging->m_DefaultRowsPerBeat = target.m_DefaultRowsPerBeat;
    staging->m_CompatFlags = target.m_CompatFlags;
    staging->m_NumInstruments = 1;
    return staging;
}

bool CSoundFile::CopyInstrumentFromSong(INSTRUMENTINDEX targetSlot, const CSoundFile &source,
                                        INSTRUMENTINDEX sourceSlot)
{
    if (sourceSlot == 0 || sourceSlot > source.GetNumInstruments() || sourceSlot >= kMaxInstruments ||
        source.m_Instruments[sourceSlot] == nullptr)
        return false;
    if (targetSlot == 0 || targetSlot >= kMaxInstruments)
        return false;

    // By value: the source may be the instrument about to be replaced.
    const Instrument original = *source.m_Instruments[sourceSlot];

    // The old instrument goes together with the samples that no other instrument uses. They are found now and
    // removed once the blank instrument below has taken its place, so that no note meets a map naming them freed.
    std::vector<SAMPLEINDEX> orphaned;
    if (m_Instruments[targetSlot] != nullptr && &source != this)
    {
        std::vector<bool> keep(size_t(m_NumSamples) + 1, true);
        for (const SAMPLEINDEX smp : m_Instruments[targetSlot]->ReferencedSamples())
        {
            if (smp <= m_NumSamples)
                keep[smp] = false;
        }
        for (INSTRUMENTINDEX ins = 1; ins <= m_NumInstruments; ins++)
        {
            if (ins == targetSlot || m_Instruments[ins] == nullptr)
                continue;
            for (const SAMPLEINDEX smp : m_Instruments[ins]->ReferencedSamples())
            {
                if (smp <= m_NumSamples)
                    keep[smp] = true;
            }
        }
        for (SAMPLEINDEX smp = 1; smp < keep.size(); smp++)
        {
            // An empty slot without a name has nothing to remove or to take back.
            if (!keep[smp] && (m_Samples[smp].HasData() || !GetSampleName(smp).empty()))
                orphaned.push_back(smp);
        }
    }

    // Voices may point at the old instrument: it is replaced in place, with an empty sample map while the
    // new samples are placed, so that no slot counts as this instrument's own by accident. The blank one is made
    // beside the song and swapped in; the old envelopes are freed after the lock.
    Instrument blank(0);
    Instrument *fresh = nullptr;
    if (m_Instruments[targetSlot] == nullptr)
    {
        fresh = new (std::nothrow) Instrument(0);
        if (fresh == nullptr)
            return false;
    }
    {
        AudioCriticalSection lock;
        for (auto &channel : m_PlayState.channels)
        {
            if (channel.instrument != nullptr && channel.instrument == m_Instruments[targetSlot])
                channel.instrument = nullptr;
        }
        if (fresh != nullptr)
            m_Instruments[targetSlot] = fresh;
        else
            std::swap(*m_Instruments[targetSlot], blank);
        m_NumInstruments = std::max(m_NumInstruments, targetSlot);
    }
    for (const SAMPLEINDEX smp : orphaned)
    {
        if (m_Document != nullptr && m_Document->PrepareSampleUndo(smp, 7, "Remove Sample", 0, 0))
            m_Document->ClearSampleRedo(smp);
        FreeSampleLocked(smp);
        SetSampleName(smp, "");
    }

    const SampleRemap remap = RemapSamples(*this, targetSlot, source, original);
    Instrument copy = original;
    copy.m_SampleMap = remap.map;
    // A copy from another open song remembers where it came from.
    if (copy.m_FileName[0] == '\0')
    {
        if (const auto names = NamesOfOther(source, *this))
            SetNameField(copy.m_FileName, names->fileName);
    }
    copy.ConvertForType(source.GetType(), GetType());
    copy.m_Tuning = &source == this ? original.m_Tuning : AdoptTuning(*this, original.m_Tuning);
    // The samples go in while the slot still holds the blank instrument, whose map names none of them: a note struck
    // before the swap below plays nothing, never a slot that is still empty.
    for (const auto &[from, to] : remap.pairs)
        CopySampleFromSong(to, source, from);
    {
        // A swap of whole vectors; the blank instrument's are freed after the lock.
        AudioCriticalSection lock;
        std::swap(*m_Instruments[targetSlot], copy);
    }
    return true;
}
