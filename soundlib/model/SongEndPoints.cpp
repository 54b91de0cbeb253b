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
    std::vector<SongEndPoint> ends;
    if (sequence >= song.m_Sequences.GetNumSequences())
        return ends;
    const Sequence &order = song.m_Sequences(sequence);
    // One bit per row of each order position played.
    std::vector<std::vector<bool>> visited(order.size());

    ORDERINDEX ord = SkipToPlayable(order, 0);
    uint32_t row = 0;
    while (ord < order.size() && order.IsValidPatternAt(ord))
    {
        const Pattern &pattern = song.m_Patterns[order[ord]];
        if (row >= pattern.GetNumRows())
            row = 0;
        if (visited[ord].empty())
            visited[ord].resize(pattern.GetNumRows(), false);
        visited[ord][row] = true;

        int jumpTo = -1, breakTo = -1;
        for (CHANNELINDEX ch = 0; ch < song.GetNumChannels(); ch++)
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
            nextOrd = jumpTo >= 0 ? static_cast<ORDERINDEX>(jumpTo) : static_cast<ORDERINDEX>(ord + 1);
            nextRow = breakTo >= 0 ? static_cast<uint32_t>(breakTo) : 0;
        }
        else if (nextRow >= pattern.GetNumRows())
        {
            nextOrd = static_cast<ORDERINDEX>(ord + 1);
            nextRow = 0;
        }
        nextOrd = SkipToPlayable(order, nextOrd);
        const bool endsHere = nextOrd >= order.size() || !order.IsValidPatternAt(nextOrd);
        if (!endsHere && nextRow >= song.m_Patterns[order[nextOrd]].GetNumRows())
            nextRow = 0;
        if (endsHere || (nextRow < visited[nextOrd].size() && visited[nextOrd][nextRow]))
        {
            ends.push_back({ord, row});
            break;
        }
        ord = nextOrd;
        row = nextRow;
    }
    return ends;
}
