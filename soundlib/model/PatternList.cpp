/*
 * Creates, copies, grows and frees the song's pattern slots. CreateAt is the base:
 * InsertInFreeSlot picks a slot and hands it over, and Duplicate inserts first and copies after.
 * Two lengths matter throughout: the vector's own, and the published m_Size, which stays behind
 * while slots are staged.
 */
#include "soundlib/model/PatternList.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/FormatSpecification.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <new>

bool PatternList::CreateAt(uint16_t index, uint32_t rows)
{
    // Refusing 0xFFFF also keeps index + 1 below from wrapping to 0 in 16 bits.
    if (rows == 0 || rows > kMaxPatternRows || index == kPatternIndexInvalid)
        return false;
    if (IsValidPat(index))
        return false;
    try
    {
        if (index >= m_Size)
            SetSize(static_cast<uint16_t>(index + 1));
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    Pattern &pattern = m_Patterns[index];
    // When this fails, the list still keeps the length it was grown to.
    if (!pattern.AllocatePattern(rows))
        return false;
    pattern.RemoveSignature();
    pattern.SetName(std::string());
    return pattern.IsValid();
}

uint16_t PatternList::InsertInFreeSlot(uint32_t rows, bool respectFormatLimit, uint16_t searchFrom)
{
    uint16_t index = searchFrom;
    // With slots 0 and 2 of 3 in use this stops at 1; with no gap it stops at m_Size, and CreateAt
    // appends.
    while (index < m_Size && m_Patterns[index].IsValid())
        index++;
    if (respectFormatLimit && index >= m_Song.GetModSpecifications().maxPatterns)
        return kPatternIndexInvalid;
    if (index == kPatternIndexInvalid || !CreateAt(index, rows))
        return kPatternIndexInvalid;
    return index;
}

uint16_t PatternList::Duplicate(uint16_t index, bool respectFormatLimit)
{
    if (!IsValidPat(index))
        return kPatternIndexInvalid;
    const uint16_t newIndex = InsertInFreeSlot(m_Patterns[index].GetNumRows(), respectFormatLimit);
    // Both slots are looked up anew, as the insertion may have moved the vector's storage.
    if (newIndex != kPatternIndexInvalid)
        m_Patterns[newIndex] = m_Patterns[index];
    return newIndex;
}

void PatternList::SetSize(uint16_t count)
{
    if (count < m_Patterns.size())
    {
        for (size_t i = m_Patterns.size(); i > count; i--)
            m_Patterns[i - 1].Deallocate();
        m_Patterns.erase(m_Patterns.begin() + count, m_Patterns.end());
    }
    else
    {
        m_Patterns.resize(count, Pattern(*this));
    }
    m_Size = count;
}

bool PatternList::Stage(uint16_t index, Pattern &&pattern)
{
    if (index < m_Size || index >= m_Patterns.capacity())
        return false;
    // Within the room: the storage neither moves nor allocates, and empty slots allocate nothing either.
    if (index >= m_Patterns.size())
        m_Patterns.resize(size_t(index) + 1, Pattern(*this));
    m_Patterns[index] = std::move(pattern);
    return true;
}

bool PatternList::Reserve(uint16_t count)
{
    if (count <= m_Patterns.capacity())
        return true;
    // Twice the slots there are, so that a run of new patterns moves the list only now and then.
    std::vector<Pattern> room;
    try
    {
        // With 4000 slots and a count of 4001, min(8000, 4000) gives 4000, so the count wins and
        // 4001 are reserved.
        room.reserve(std::max<size_t>(count, std::min<size_t>(2 * m_Patterns.size(), kMaxPatterns)));
    }
    catch (const std::bad_alloc &)
    {
        return false;
    }
    {
        // The inner braces end the lock before room, which holds the old storage after the swap,
        // is destroyed.
        AudioCriticalSection lock;
        for (Pattern &pattern : m_Patterns)
            room.emplace_back(std::move(pattern));
        m_Patterns.swap(room);
    }
    return true;
}

void PatternList::ClearAll()
{
    for (auto &pattern : *this)
        pattern.Deallocate();
}

void PatternList::Remove(uint16_t index)
{
    if (IsValidIndex(index))
        m_Patterns[index].Deallocate();
}

// One past the last named slot, whether or not it has cells: names in slots 0 and 5 give 6, no
// names give 0.
uint16_t PatternList::NamedPatternRange() const
{
    for (size_t i = m_Size; i > 0; i--)
    {
        if (!m_Patterns[i - 1].GetName().empty())
            return static_cast<uint16_t>(i);
    }
    return 0;
}
