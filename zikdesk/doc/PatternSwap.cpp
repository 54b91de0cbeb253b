#include "zikdesk/doc/PatternSwap.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/StagedPatterns.h"

#include <algorithm>
#include <new>
#include <utility>

PatternSwap::Slot *PatternSwap::Find(PATTERNINDEX index)
{
    for (Slot &slot : m_Slots)
    {
        if (slot.index == index)
            return &slot;
    }
    return nullptr;
}

const PatternSwap::Slot *PatternSwap::Find(PATTERNINDEX index) const
{
    return const_cast<PatternSwap *>(this)->Find(index);
}

Pattern &PatternSwap::Edit(PATTERNINDEX index)
{
    if (Slot *slot = Find(index))
        return slot->pattern;
    Slot &slot = m_Slots.emplace_back(Slot{index, Pattern(m_Song.m_Patterns)});
    if (m_Song.m_Patterns.IsValidPat(index))
        slot.pattern = m_Song.m_Patterns[index];
    return slot.pattern;
}

bool PatternSwap::Create(PATTERNINDEX index, std::uint32_t rows)
{
    if (index == kPatternIndexInvalid || rows == 0 || rows > kMaxPatternRows)
        return false;
    Pattern &pattern = Edit(index);
    pattern.Deallocate();
    if (pattern.AllocatePattern(rows))
        return true;
    Remove(index);
    return false;
}

void PatternSwap::Remove(PATTERNINDEX index)
{
    Slot *slot = Find(index);
    if (!slot)
        slot = &m_Slots.emplace_back(Slot{index, Pattern(m_Song.m_Patterns)});
    slot->pattern.Deallocate();
}

void PatternSwap::Put(PATTERNINDEX index, Pattern &&pattern)
{
    if (Slot *slot = Find(index))
        slot->pattern = std::move(pattern);
    else
        m_Slots.push_back(Slot{index, std::move(pattern)});
}

const Pattern &PatternSwap::Read(PATTERNINDEX index) const
{
    if (const Slot *slot = Find(index))
        return slot->pattern;
    return m_Song.m_Patterns[index];
}

std::vector<PATTERNINDEX> PatternSwap::Changed() const
{
    std::vector<PATTERNINDEX> indices;
    indices.reserve(m_Slots.size());
    for (const Slot &slot : m_Slots)
        indices.push_back(slot.index);
    return indices;
}

bool PatternSwap::HoldsPattern(PATTERNINDEX index) const
{
    if (const Slot *slot = Find(index))
        return slot->pattern.IsValid();
    return m_Song.m_Patterns.IsValidPat(index);
}

PATTERNINDEX PatternSwap::FreeSlot(PATTERNINDEX from) const
{
    const PATTERNINDEX limit = std::min<PATTERNINDEX>(m_Song.GetModSpecifications().maxPatterns, kMaxPatterns);
    for (PATTERNINDEX index = from; index < limit; index++)
    {
        if (!HoldsPattern(index))
            return index;
    }
    return kPatternIndexInvalid;
}

SequenceSet::Copy &PatternSwap::Orders()
{
    if (!m_Orders)
        m_Orders.emplace(m_Song.m_Sequences.MakeCopy());
    return *m_Orders;
}

SequenceSet::Copy &PatternSwap::RearrangeOrders(const std::vector<SEQUENCEINDEX> &order)
{
    const std::vector<Sequence> &old = m_Song.m_Sequences.All();
    SequenceSet::Copy copy;
    copy.sequences.reserve(order.size());
    for (const SEQUENCEINDEX from : order)
        copy.sequences.push_back(from < old.size() ? old[from] : Sequence(m_Song));
    copy.current = std::min<SEQUENCEINDEX>(m_Song.m_Sequences.GetCurrentIndex(),
                                           static_cast<SEQUENCEINDEX>(std::max<std::size_t>(order.size(), 1) - 1));
    m_Orders.emplace(std::move(copy));
    return *m_Orders;
}

VisitedRowSet::Room PatternSwap::ComingRoom() const
{
    // The rows of every slot as the edit leaves it (0: no pattern), looked up once for every order.
    const PatternList &patterns = m_Song.m_Patterns;
    std::size_t slots = patterns.Size();
    for (const Slot &slot : m_Slots)
        slots = std::max<std::size_t>(slots, std::size_t(slot.index) + 1);
    std::vector<std::uint32_t> rows(slots, 0);
    for (PATTERNINDEX index = 0; index < patterns.Size(); index++)
        rows[index] = patterns.IsValidPat(index) ? patterns[index].GetNumRows() : 0;
    for (const Slot &slot : m_Slots)
        rows[slot.index] = slot.pattern.IsValid() ? slot.pattern.GetNumRows() : 0;
    const auto rowsOf = [&rows](PATTERNINDEX pattern) { return pattern < rows.size() ? rows[pattern] : 0u; };
    return VisitedRowSet::RoomOf(m_Orders ? m_Orders->sequences : m_Song.m_Sequences.All(), rowsOf);
}

bool PatternSwap::Commit(const std::function<void()> &underLock)
{
    if (m_Committed)
        return true;
    // The record of played rows gets the room of the song as the swap leaves it first: from the swap on, the audio
    // thread may reach a longer order list or pattern before the edit's next preparation runs, and it must not grow
    // the record itself.
    if (!m_Slots.empty() || m_Orders)
    {
        try
        {
            m_Song.PrepareVisitedRows(ComingRoom());
        }
        catch (const std::bad_alloc &)
        {
            m_Slots.clear();
            m_Orders.reset();
            m_Committed = true;
            return false;
        }
    }
    PatternList &patterns = m_Song.m_Patterns;
    PATTERNINDEX size = patterns.Size();
    for (const Slot &slot : m_Slots)
    {
        if (slot.pattern.IsValid())
            size = std::max<PATTERNINDEX>(size, static_cast<PATTERNINDEX>(slot.index + 1));
    }
    // The list grows under the lock within room made before it.
    if (!patterns.Reserve(size))
        return false;
    // New patterns wait in the list's room and many changed ones make a whole new list, so that the swap takes a
    // few steps however many patterns the edit touched.
    StagedPatterns staged(patterns);
    try
    {
        for (Slot &slot : m_Slots)
        {
            // A slot past the end that stays empty leaves the list as long as it was.
            if (slot.index < patterns.Size() || slot.pattern.IsValid())
                staged.Put(slot.index, std::move(slot.pattern));
        }
        staged.Finish();
    }
    catch (const std::bad_alloc &)
    {
        // The song is unchanged; the edit is given up.
        m_Slots.clear();
        m_Orders.reset();
        m_Committed = true;
        return false;
    }
    {
        AudioCriticalSection lock;
        AudioLockTiming::Swap swap;
        staged.SwapInto(patterns);
        if (m_Orders)
            m_Song.m_Sequences.Adopt(*m_Orders);
        if (underLock)
            underLock();
    }
    // What the swap replaced goes with `staged` and this object, after the lock.
    m_Committed = true;
    return true;
}
