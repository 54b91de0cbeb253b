/*
 * Records instrument states ahead of an edit and swaps them back on undo or redo. PrepareUndo has
 * to run before the instrument changes, because SaveStep copies its present state to the back of
 * the slot's list. Restore takes the newest step from there, saves the present state into the
 * opposite list and exchanges the step's content with the live instrument under the audio lock.
 * Both lists are indexed by slot minus one and grow on demand, so a slot beyond their size simply
 * has no history.
 */
#include "zikdesk/doc/InstrumentUndo.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/doc/ModDoc.h"

#include <new>
#include <utility>

// Null stands for no history, whether the slot is 0, beyond the list or emptied. A non-null result
// therefore has at least one step, which lets the callers use back() without a test.
const std::deque<InstrumentUndoStep> *InstrumentUndo::Slot(UndoList list, INSTRUMENTINDEX slot) const
{
    const SlotList &slots = List(list);
    if (slot == 0 || slot > slots.size() || slots[slot - 1].empty())
        return nullptr;
    return &slots[slot - 1];
}

bool InstrumentUndo::PrepareUndo(INSTRUMENTINDEX slot, const char *description, EnvelopeKind envelope)
{
    if (!SaveStep(UndoList::Undo, slot, description, envelope))
        return false;
    // The redo steps lead to states that the coming edit leaves behind. They go only after the
    // save succeeded, so a failed call keeps them.
    if (slot <= m_Redo.size())
        m_Redo[slot - 1].clear();
    m_Doc.UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::Undo));
    return true;
}

bool InstrumentUndo::SaveStep(UndoList list, INSTRUMENTINDEX slot, const char *description, EnvelopeKind envelope)
{
    const CSoundFile &song = m_Doc.GetSoundFile();
    if (slot == 0 || slot > kMaxSlot || song.m_Instruments[slot] == nullptr)
        return false;
    const Instrument &instrument = *song.m_Instruments[slot];
    SlotList &slots = List(list);
    try
    {
        if (slots.size() < slot)
            slots.resize(slot);
        std::deque<InstrumentUndoStep> &steps = slots[slot - 1];
        // Makes room before the push, so that a full list loses its oldest step and stays at
        // kMaxSteps.
        while (steps.size() >= kMaxSteps)
            steps.pop_front();
        InstrumentUndoStep step;
        // Only the pointer is stored, so the text must outlive the step; string literals do.
        step.description = description ? description : "";
        step.editedEnvelope = envelope;
        if (step.IsWholeInstrument())
            step.instr = instrument;
        else
            step.instr.GetEnvelope(static_cast<int>(envelope)) = instrument.GetEnvelope(static_cast<int>(envelope));
        steps.push_back(std::move(step));
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    return true;
}

bool InstrumentUndo::Restore(UndoList from, UndoList to, INSTRUMENTINDEX slot)
{
    CSoundFile &song = m_Doc.GetSoundFile();
    if (slot == 0 || slot > kMaxSlot || song.m_Instruments[slot] == nullptr)
        return false;
    SlotList &source = List(from);
    if (slot > source.size() || source[slot - 1].empty())
        return false;
    InstrumentUndoStep step = std::move(source[slot - 1].back());
    source[slot - 1].pop_back();
    // A step only ever names a tuning of this song; one that has gone since must not come back as a pointer.
    if (step.IsWholeInstrument() && step.instr.m_Tuning != nullptr &&
        (!song.m_TuneSpecificTunings ||
         song.m_TuneSpecificTunings->IndexOf(step.instr.m_Tuning) >= song.m_TuneSpecificTunings->GetNumTunings()))
        step.instr.m_Tuning = nullptr;
    // Copies the current instrument before the swap below replaces it, under the same description
    // and envelope kind, so that the opposite direction reverses just this change. Done outside
    // the lock, the copying does not hold up the audio.
    SaveStep(to, slot, step.description, step.editedEnvelope);
    {
        // The step is ours now: its instrument or envelope is swapped in, and what it replaced is freed with the
        // step after the lock.
        AudioCriticalSection lock;
        Instrument &instrument = *song.m_Instruments[slot];
        if (step.IsWholeInstrument())
            std::swap(instrument, step.instr);
        else
            std::swap(instrument.GetEnvelope(static_cast<int>(step.editedEnvelope)),
                      step.instr.GetEnvelope(static_cast<int>(step.editedEnvelope)));
    }
    m_Doc.UpdateAllViews(nullptr, UpdateHint().With(UpdateHint::Undo));
    m_Doc.SetModified();
    return true;
}

std::string InstrumentUndo::NewestUndoText(INSTRUMENTINDEX slot) const
{
    const auto *steps = Slot(UndoList::Undo, slot);
    return steps ? steps->back().description : std::string();
}

std::string InstrumentUndo::NewestRedoText(INSTRUMENTINDEX slot) const
{
    const auto *steps = Slot(UndoList::Redo, slot);
    return steps ? steps->back().description : std::string();
}

void InstrumentUndo::DeleteStep(UndoList list, INSTRUMENTINDEX slot, std::size_t step)
{
    SlotList &slots = List(list);
    if (slot != 0 && slot <= slots.size() && step < slots[slot - 1].size())
        slots[slot - 1].erase(slots[slot - 1].begin() + std::ptrdiff_t(step));
}

void InstrumentUndo::ClearUndo(INSTRUMENTINDEX slot)
{
    for (SlotList *slots : {&m_Undo, &m_Redo})
    {
        if (slot != 0 && slot <= slots->size())
            (*slots)[slot - 1].clear();
    }
}

void InstrumentUndo::ClearUndo()
{
    m_Undo.clear();
    m_Redo.clear();
}

// Moves the histories into a fresh list sized to the song's instrument count; a target beyond that
// count is dropped. With the table {0, 2, 0, 1} and three instruments, slot 1's steps go to slot
// 2, slot 3's to slot 1, and slot 2's are lost, as are those of a slot beyond the table.
void InstrumentUndo::RearrangeInstruments(UndoList list, const std::vector<INSTRUMENTINDEX> &newIndex)
{
    SlotList &slots = List(list);
    const INSTRUMENTINDEX instruments = m_Doc.GetSoundFile().GetNumInstruments();
    SlotList rebuilt(instruments);
    for (std::size_t old = 1; old <= slots.size(); old++)
    {
        if (old >= newIndex.size())
            continue;
        const INSTRUMENTINDEX target = newIndex[old];
        if (target >= 1 && target <= instruments)
            rebuilt[target - 1] = std::move(slots[old - 1]);
    }
    slots = std::move(rebuilt);
}

void InstrumentUndo::RearrangeSamples(UndoList list, INSTRUMENTINDEX slot, const std::vector<SAMPLEINDEX> &newIndex)
{
    SlotList &slots = List(list);
    if (slot == 0 || slot > slots.size() || m_Doc.GetSoundFile().m_Instruments[slot] == nullptr)
        return;
    for (InstrumentUndoStep &step : slots[slot - 1])
    {
        if (!step.IsWholeInstrument())
            continue;
        // A sample number beyond the table becomes 0 instead of keeping a stale number.
        for (uint16_t &sample : step.instr.m_SampleMap)
            sample = sample < newIndex.size() ? newIndex[sample] : 0;
    }
}

void InstrumentUndo::ForgetTuning(const Tuning *tuning)
{
    if (tuning == nullptr)
        return;
    for (SlotList *slots : {&m_Undo, &m_Redo})
    {
        for (std::deque<InstrumentUndoStep> &steps : *slots)
        {
            for (InstrumentUndoStep &step : steps)
            {
                if (step.instr.m_Tuning == tuning)
                    step.instr.m_Tuning = nullptr;
            }
        }
    }
}
