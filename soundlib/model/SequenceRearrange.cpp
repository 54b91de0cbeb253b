/*
 * Rebuilds the sequence list from a list of old indices, so that sequences can be reordered,
 * duplicated or dropped; an index past the old list yields a fresh sequence.
 */
#include "soundlib/model/Sequence.h"

bool SequenceSet::Rearrange(const std::vector<SEQUENCEINDEX> &order)
{
    if (order.empty() || order.size() > kMaxSequences)
        return false;
    std::vector<Sequence> old = std::move(m_Sequences);
    m_Sequences.assign(order.size(), Sequence(m_Song));
    for (std::size_t index = 0; index < order.size(); index++)
    {
        // Copied rather than moved, because the order may name one old sequence several times.
        if (order[index] < old.size())
            m_Sequences[index] = old[order[index]];
    }
    if (m_Current >= m_Sequences.size())
        m_Current = static_cast<SEQUENCEINDEX>(m_Sequences.size() - 1);
    return true;
}
