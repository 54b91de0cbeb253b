#include "soundlib/model/StagedPatterns.h"

#include "soundlib/model/FormatSpecification.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <iterator>

Pattern &StagedPatterns::Edit(PATTERNINDEX index)
{
    auto staged = m_Changed.find(index);
    if (staged == m_Changed.end())
        staged = m_Changed.emplace(index, m_List[index]).first;
    return staged->second;
}

PATTERNINDEX StagedPatterns::FreeSlot(bool respectFormatLimit) const
{
    PATTERNINDEX slot = 0;
    while (slot < kPatternIndexInvalid && IsValidPat(slot))
        slot++;
    if (slot == kPatternIndexInvalid ||
        (respectFormatLimit && slot >= m_List.GetSoundFile().GetModSpecifications().maxPatterns))
        return kPatternIndexInvalid;
    return slot;
}

PATTERNINDEX StagedPatterns::InsertInFreeSlot(uint32_t rows, bool respectFormatLimit)
{
    const PATTERNINDEX slot = FreeSlot(respectFormatLimit);
    if (slot == kPatternIndexInvalid || rows == 0 || rows > kMaxPatternRows)
        return kPatternIndexInvalid;
    Pattern made(m_List);
    if (!made.AllocatePattern(rows))
        return kPatternIndexInvalid;
    m_Changed.insert_or_assign(slot, std::move(made));
    return slot;
}

PATTERNINDEX StagedPatterns::Duplicate(PATTERNINDEX index, bool respectFormatLimit)
{
    if (!IsValidPat(index))
        return kPatternIndexInvalid;
    const PATTERNINDEX slot = FreeSlot(respectFormatLimit);
    if (slot == kPatternIndexInvalid)
        return kPatternIndexInvalid;
    Pattern copy = Get(index);
    m_Changed.insert_or_assign(slot, std::move(copy));
    return slot;
}

StagedPatterns::~StagedPatterns()
{
    // Staged and never swapped in: the list lets them go (the player never saw them).
    if (m_Staged)
        m_List.DropStaged();
}

void StagedPatterns::Finish()
{
    // Up to this many patterns in the list change places one by one; the player waits a little for each.
    constexpr std::size_t kSwappedAlone = 8;
    const auto pastEnd = m_Changed.lower_bound(m_List.Size());
    const auto withinList = static_cast<std::size_t>(std::distance(m_Changed.begin(), pastEnd));
    if (withinList <= kSwappedAlone)
    {
        // New patterns past the end of the list wait in its room, moved there, not copied; the swap takes them all
        // in one step, however many there are. (A slot past the room, beyond any format's limit, is swapped alone.)
        if (m_List.HasStaged())
            return; // another edit's are waiting there
        for (auto staged = pastEnd; staged != m_Changed.end();)
        {
            if (staged->second.IsValid() && m_List.Stage(staged->first, std::move(staged->second)))
            {
                m_Staged = true;
                staged = m_Changed.erase(staged);
            }
            else
            {
                ++staged;
            }
        }
        return;
    }
    // Too many to swap one by one: the whole list is laid out anew (copying the patterns it leaves as they are), so
    // that the swap is one exchange.
    const std::size_t slots = std::max<std::size_t>(m_List.Size(), m_Changed.rbegin()->first + 1u);
    m_Whole.reserve(std::max<std::size_t>(slots, kMaxPatterns));
    for (std::size_t slot = 0; slot < slots; slot++)
    {
        const auto staged = m_Changed.find(static_cast<PATTERNINDEX>(slot));
        if (staged != m_Changed.end())
            m_Whole.push_back(std::move(staged->second));
        else if (slot < m_List.Size())
            m_Whole.push_back(m_List[static_cast<PATTERNINDEX>(slot)]);
        else
            m_Whole.emplace_back(m_List);
    }
    m_Changed.clear();
    m_HasWhole = true;
}

void StagedPatterns::SwapInto(PatternList &list)
{
    if (m_HasWhole)
    {
        list.ExchangeAll(m_Whole);
        m_HasWhole = false;
        return;
    }
    if (m_Staged)
    {
        list.PublishStaged();
        m_Staged = false;
    }
    if (!m_Changed.empty() && m_Changed.rbegin()->first >= list.Size())
        list.SetSize(static_cast<uint16_t>(m_Changed.rbegin()->first + 1));
    for (auto &[index, pattern] : m_Changed)
        std::swap(list[index], pattern);
}
