#include "soundlib/engine/VisitedRowSet.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/Pattern.h"

#include <algorithm>
#include <iterator>

VisitedRowSet::VisitedRowSet(const CSoundFile &song, uint8_t sequence) : m_Song(song), m_Sequence(sequence)
{
    Reset(true);
}

const Sequence &VisitedRowSet::GetSequence() const
{
    const SequenceSet &sequences = m_Song.m_Sequences;
    return m_Sequence < sequences.GetNumSequences() ? sequences(m_Sequence) : sequences();
}

uint32_t VisitedRowSet::RowsAt(const Sequence &sequence, uint16_t order) const
{
    const PATTERNINDEX pattern = order < sequence.size() ? sequence[order] : kOrderStop;
    return m_Song.m_Patterns.IsValidPat(pattern) ? m_Song.m_Patterns[pattern].GetNumRows() : 1;
}

void VisitedRowSet::Reset(bool clear)
{
    const Sequence &sequence = GetSequence();
    const uint16_t length = sequence.GetLengthTailTrimmed();
    // Never shorter: the orders beyond this sequence keep their room for a longer one (MakeStorage), which the
    // audio thread switches to without allocating.
    if (m_VisitedRows.size() < length)
        m_VisitedRows.resize(length);
    for (std::size_t order = length; order < m_VisitedRows.size(); order++)
        m_VisitedRows[order].clear(); // no rows, its capacity kept
    if (clear)
    {
        m_VisitOrder.clear();
        if (m_VisitOrder.capacity() < 1024)
        {
            uint32_t maxRows = 0;
            for (const Pattern &pattern : m_Song.m_Patterns)
            {
                if (pattern.IsValid())
                {
                    maxRows = std::max(maxRows, pattern.GetNumRows());
                }
            }
            m_VisitOrder.reserve(std::size_t(maxRows) + 1); // a pattern loop keeps the row played last
        }
    }
    for (uint16_t order = 0; order < length; order++)
    {
        const uint32_t rows = RowsAt(sequence, order);
        if (clear)
        {
            m_VisitedRows[order].assign(rows, false);
        }
        else
        {
            m_VisitedRows[order].resize(rows, false);
        }
    }
}

void VisitedRowSet::SetVisited(uint16_t order, uint32_t row, bool visited)
{
    const Sequence &sequence = GetSequence();
    if (order >= sequence.size() || row >= RowsAt(sequence, order))
    {
        return;
    }
    if (order >= m_VisitedRows.size() || m_VisitedRows[order].size() < size_t(row) + 1)
    {
        Reset(false);
        if (order >= m_VisitedRows.size() || m_VisitedRows[order].size() < size_t(row) + 1)
        {
            return;
        }
    }
    m_VisitedRows[order][row] = visited;
    if (visited)
    {
        AddVisitedRow(order, row);
    }
}

bool VisitedRowSet::IsVisited(uint16_t order, uint32_t row)
{
    if (order >= GetSequence().size())
    {
        return false;
    }
    if (order < m_VisitedRows.size() && row < m_VisitedRows[order].size())
    {
        if (m_VisitedRows[order][row])
        {
            return true;
        }
        m_VisitedRows[order][row] = true;
        AddVisitedRow(order, row);
        return false;
    }
    SetVisited(order, row, true);
    return false;
}

void VisitedRowSet::MarkVisited(uint16_t order, uint32_t row)
{
    if (order < m_VisitedRows.size() && row < m_VisitedRows[order].size())
    {
        m_VisitedRows[order][row] = true;
    }
}

void VisitedRowSet::AddVisitedRow(uint16_t order, uint32_t row)
{
    if (m_VisitLog != nullptr)
    {
        m_VisitLog->emplace_back(order, row);
    }
    if (order != m_CurrentOrder)
    {
        m_VisitOrder.clear();
        m_CurrentOrder = order;
    }
    if (m_VisitOrder.empty())
    {
        m_VisitOrder.reserve(std::size_t(RowsAt(GetSequence(), order)) + 1);
    }
    m_VisitOrder.push_back(row);
}

void VisitedRowSet::ResetPatternLoop(uint16_t order, uint32_t startRow)
{
    // Only the rows played since the loop's start row play again. A start row this order has not played (one kept
    // from an earlier pattern, or after the loop's end) replays nothing, and the visit order of another order names
    // that order's rows: unmarking them would let the song pass its end.
    if (order != m_CurrentOrder)
    {
        return;
    }
    const auto start = std::find(m_VisitOrder.rbegin(), m_VisitOrder.rend(), startRow);
    if (start == m_VisitOrder.rend())
    {
        return;
    }
    // Unmarking never adds to the visit order, so the walk sees a stable list.
    for (auto it = m_VisitOrder.rbegin(); it != std::next(start); ++it)
    {
        SetVisited(order, *it, false);
    }
    // The rows unmarked leave the visit order too, and join it again as they play again; the row played last stays
    // last. So it never holds more than the pattern's rows and one, however often the loop plays, and never
    // outgrows the room reserved for it (the audio thread runs this).
    const uint32_t last = m_VisitOrder.back();
    m_VisitOrder.erase(std::prev(start.base()), m_VisitOrder.end());
    if (m_VisitOrder.empty() || m_VisitOrder.back() != last)
    {
        m_VisitOrder.push_back(last);
    }
}

bool VisitedRowSet::GetFirstUnvisitedRow(uint16_t &order, uint32_t &row) const
{
    const Sequence &sequence = GetSequence();
    const uint16_t length = sequence.GetLengthTailTrimmed();
    for (uint16_t i = 0; i < length; i++)
    {
        if (!m_Song.m_Patterns.IsValidPat(sequence[i]))
        {
            continue;
        }
        const bool untouched = i >= m_VisitedRows.size() ||
                               std::none_of(m_VisitedRows[i].begin(), m_VisitedRows[i].end(), [](bool b) { return b; });
        if (untouched)
        {
            order = i;
            row = 0;
            return true;
        }
    }
    order = 0xFFFF;
    row = 0xFFFFFFFF;
    return false;
}

void VisitedRowSet::MoveVisitedRowsFrom(VisitedRowSet &other)
{
    // This runs under the audio lock, so it is a swap whatever the song's length: the other record was given the
    // room this one needs beforehand (MakeStorage, then Adopt, beside the player), and takes this one's storage
    // with it, to be freed after the lock.
    m_VisitedRows.swap(other.m_VisitedRows);
    m_MadeRows.swap(other.m_MadeRows);
}

namespace
{
// Room the visit order keeps: pattern loops can play an order's rows more than once.
std::size_t VisitOrderRoom(const CSoundFile &song)
{
    uint32_t maxRows = 0;
    for (const Pattern &pattern : song.m_Patterns)
    {
        if (pattern.IsValid())
        {
            maxRows = std::max(maxRows, pattern.GetNumRows());
        }
    }
    return std::max<std::size_t>(1024, 4 * std::size_t(maxRows));
}
} // namespace

uint16_t VisitedRowSet::LongestSequence() const
{
    uint16_t longest = 0;
    for (const Sequence &sequence : m_Song.m_Sequences)
    {
        longest = std::max(longest, sequence.GetLengthTailTrimmed());
    }
    return longest;
}

uint32_t VisitedRowSet::MostRowsAt(uint16_t order) const
{
    uint32_t rows = 1;
    for (const Sequence &sequence : m_Song.m_Sequences)
    {
        rows = std::max(rows, RowsAt(sequence, order));
    }
    return rows;
}

VisitedRowSet::Room VisitedRowSet::NeededRoom() const
{
    // Room for every sequence: a switch to another one while the song plays makes no edit to size it for.
    Room room;
    const uint16_t length = LongestSequence();
    room.rowsAt.resize(length);
    for (uint16_t order = 0; order < length; order++)
    {
        room.rowsAt[order] = MostRowsAt(order);
    }
    for (const Pattern &pattern : m_Song.m_Patterns)
    {
        if (pattern.IsValid())
        {
            room.longestPattern = std::max(room.longestPattern, pattern.GetNumRows());
        }
    }
    return room;
}

bool VisitedRowSet::Fits(const Room &room) const
{
    if (m_VisitedRows.size() < room.rowsAt.size())
    {
        return false;
    }
    for (std::size_t order = 0; order < room.rowsAt.size(); order++)
    {
        if (m_VisitedRows[order].capacity() < room.rowsAt[order])
        {
            return false;
        }
    }
    return m_VisitOrder.capacity() > room.longestPattern; // the rows of the longest pattern and one (ResetPatternLoop)
}

bool VisitedRowSet::HasRoom(const Room &room) const
{
    if (m_MadeRows.size() < room.rowsAt.size())
    {
        return false;
    }
    for (std::size_t order = 0; order < room.rowsAt.size(); order++)
    {
        if (m_MadeRows[order] < room.rowsAt[order])
        {
            return false;
        }
    }
    return m_MadeVisitOrder > room.longestPattern;
}

bool VisitedRowSet::LearnRoom(const Room &room, std::vector<uint32_t> &known)
{
    if (!Fits(room) || known.size() < room.rowsAt.size())
    {
        return false;
    }
    for (std::size_t order = 0; order < known.size(); order++)
    {
        known[order] = static_cast<uint32_t>(std::min<std::size_t>(m_VisitedRows[order].capacity(), UINT32_MAX));
    }
    m_MadeRows.swap(known);
    m_MadeVisitOrder = m_VisitOrder.capacity();
    return true;
}

void VisitedRowSet::Widen(Room &room, const Room &other)
{
    if (room.rowsAt.size() < other.rowsAt.size())
    {
        room.rowsAt.resize(other.rowsAt.size(), 0);
    }
    for (std::size_t order = 0; order < other.rowsAt.size(); order++)
    {
        room.rowsAt[order] = std::max(room.rowsAt[order], other.rowsAt[order]);
    }
    room.longestPattern = std::max(room.longestPattern, other.longestPattern);
}

VisitedRowSet::Room VisitedRowSet::RoomOf(const std::vector<Sequence> &sequences,
                                          const std::function<uint32_t(uint16_t)> &rowsOf)
{
    Room room;
    for (const Sequence &sequence : sequences)
    {
        const uint16_t length = sequence.GetLengthTailTrimmed();
        if (room.rowsAt.size() < length)
        {
            room.rowsAt.resize(length, 0);
        }
        for (uint16_t order = 0; order < length; order++)
        {
            const uint32_t rows = std::max<uint32_t>(rowsOf(sequence[order]), 1);
            room.rowsAt[order] = std::max(room.rowsAt[order], rows);
            room.longestPattern = std::max(room.longestPattern, rows);
        }
    }
    return room;
}

VisitedRowSet::Storage VisitedRowSet::MakeStorage() const
{
    return MakeStorage(Room());
}

VisitedRowSet::Storage VisitedRowSet::MakeStorage(const Room &atLeast) const
{
    const Sequence &sequence = GetSequence();
    const std::size_t length =
        std::max({std::size_t(LongestSequence()), std::size_t(sequence.GetLengthTailTrimmed()), atLeast.rowsAt.size()});
    Storage storage;
    storage.rows.resize(length);
    storage.rowRoom.resize(length);
    for (std::size_t order = 0; order < length; order++)
    {
        const uint32_t coming = order < atLeast.rowsAt.size() ? atLeast.rowsAt[order] : 0;
        const uint16_t at = static_cast<uint16_t>(std::min<std::size_t>(order, 0xFFFF));
        storage.rows[order].reserve(std::max(MostRowsAt(at), coming));
        storage.rows[order].assign(RowsAt(sequence, at), false);
        storage.rowRoom[order] =
            static_cast<uint32_t>(std::min<std::size_t>(storage.rows[order].capacity(), UINT32_MAX));
    }
    storage.visitOrder.reserve(std::max(VisitOrderRoom(m_Song), 4 * std::size_t(atLeast.longestPattern) + 1));
    return storage;
}

void VisitedRowSet::Adopt(Storage &storage)
{
    // Whole words at a time: the bits of a long song are copied bit by bit no more, which kept the player waiting.
    const std::size_t orders = std::min(storage.rows.size(), m_VisitedRows.size());
    for (std::size_t order = 0; order < orders; order++)
    {
        std::vector<bool> &into = storage.rows[order];
        const std::vector<bool> &from = m_VisitedRows[order];
        const std::size_t rows = into.size();
        if (from.size() <= into.capacity())
        {
            into = from; // within the reserved room: no allocation
            into.resize(rows, false);
        }
        else
        {
            for (std::size_t row = 0; row < rows; row++)
            {
                into[row] = from[row];
            }
        }
    }
    m_VisitedRows.swap(storage.rows);
    // Each order's bits keep the capacity they were made with (a copy within it does not reallocate).
    m_MadeRows.swap(storage.rowRoom);
    if (storage.visitOrder.capacity() >= m_VisitOrder.size())
    {
        storage.visitOrder.assign(m_VisitOrder.begin(), m_VisitOrder.end());
        m_VisitOrder.swap(storage.visitOrder);
    }
    m_MadeVisitOrder = m_VisitOrder.capacity();
}
