/*
 * Finds the end of a sequence by walking through it without playing it. The overload for a song
 * only supplies its patterns and channel count to the other one, which does the walk. That one
 * marks each row it enters and stops when the next position has no pattern or is marked already,
 * so the walk ends even in a song that loops. The result holds one end point, or none if the first
 * playable order has no pattern.
 */
#include "soundlib/model/SongEndPoints.h"

#include "soundlib/Sndfile.h"

#include <vector>

namespace
{
// The first playable order at or after `order`, skipping "+++" items; the length when none.
ORDERINDEX SkipToPlayable(const Sequence &order, ORDERINDEX pos)
{
    while (pos < order.size() && order[pos] == kOrderSkip)
        pos++;
    return pos;
}
} // namespace

std::vector<SongEndPoint> FindSongEndPoints(const CSoundFile &song, SEQUENCEINDEX sequence)
{
    if (sequence >= song.m_Sequences.GetNumSequences())
        return {};
    return FindSongEndPoints(song.m_Sequences(sequence), song.GetNumChannels(),
                             [&song](PATTERNINDEX index)
                             { return song.m_Patterns.IsValidPat(index) ? &song.m_Patterns[index] : nullptr; });
}

std::vector<SongEndPoint> FindSongEndPoints(const Sequence &order, uint16_t channels,
                                            const std::function<const Pattern *(PATTERNINDEX)> &patternAt)
{
    std::vector<SongEndPoint> ends;
    // Null both past the end of the list and for an item without a pattern, so either one ends the
    // walk.
    const auto patternOf = [&](ORDERINDEX pos) { return pos < order.size() ? patternAt(order[pos]) : nullptr; };
    // One bit per row of each order position played.
    std::vector<std::vector<bool>> visited(order.size());

    ORDERINDEX ord = SkipToPlayable(order, 0);
    uint32_t row = 0;
    while (const Pattern *playing = patternOf(ord))
    {
        const Pattern &pattern = *playing;
        if (row >= pattern.GetNumRows())
            row = 0;
        if (visited[ord].empty())
            visited[ord].resize(pattern.GetNumRows(), false);
        visited[ord][row] = true;

        int jumpTo = -1, breakTo = -1;
        // Later channels overwrite earlier ones, so the rightmost jump and the rightmost break on
        // a row count.
        for (uint16_t ch = 0; ch < channels; ch++)
        {
            const PatternCell &cell = pattern.GetCell(row, ch);
            if (cell.command == EffectCommand::PositionJump)
                jumpTo = cell.param;
            else if (cell.command == EffectCommand::PatternBreak)
                breakTo = cell.param;
        }
        ORDERINDEX nextOrd = ord;
        uint32_t nextRow = row + 1;
        if (jumpTo >= 0 || breakTo >= 0)
        {
            // A jump to 5 with a break to 16 goes to order 5, row 16; the jump alone goes to row 0
            // there, the break alone to row 16 of the next order.
            nextOrd = jumpTo >= 0 ? static_cast<ORDERINDEX>(jumpTo) : static_cast<ORDERINDEX>(ord + 1);
            nextRow = breakTo >= 0 ? static_cast<uint32_t>(breakTo) : 0;
        }
        else if (nextRow >= pattern.GetNumRows())
        {
            nextOrd = static_cast<ORDERINDEX>(ord + 1);
            nextRow = 0;
        }
        nextOrd = SkipToPlayable(order, nextOrd);
        const Pattern *next = patternOf(nextOrd);
        // Has to come before the test for visited rows, which needs the row that is really played.
        if (next != nullptr && nextRow >= next->GetNumRows())
            nextRow = 0;
        if (next == nullptr || (nextRow < visited[nextOrd].size() && visited[nextOrd][nextRow]))
        {
            ends.push_back({ord, row});
            break;
        }
        ord = nextOrd;
        row = nextRow;
    }
    return ends;
}
