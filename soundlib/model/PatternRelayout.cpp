/*
 * Copies a pattern list into a separate vector, slot by slot, with cells supplied by the callback;
 * the list is only read here, so an exception leaves it as it was.
 */
#include "soundlib/model/PatternRelayout.h"

#include <algorithm>
#include <cstddef>

std::vector<Pattern> LaidOutPatterns(
    PatternList &list, const std::function<std::vector<PatternCell>(uint16_t, const Pattern &)> &cellsOf)
{
    std::vector<Pattern> patterns;
    // Reserved up front, so emplace_back never has to move patterns already made.
    patterns.reserve(std::max<std::size_t>(kMaxPatterns, list.Size()));
    for (uint16_t index = 0; index < list.Size(); index++)
    {
        const Pattern &from = list[index];
        Pattern &made = patterns.emplace_back(list);
        std::vector<PatternCell> cells = cellsOf(index, from);
        made.ExchangeCells(cells, from.GetNumRows());
        made.SetName(from.GetName());
        made.SetSignature(from.GetRowsPerBeat(), from.GetRowsPerMeasure());
        TempoSwing swing = from.GetTempoSwing();
        made.ExchangeTempoSwing(swing);
    }
    return patterns;
}
