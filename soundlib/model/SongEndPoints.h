#pragma once

// Where a sequence stops or loops back: the last row played before playback ends or
// returns to a row it has played already.

#include "soundlib/model/Sequence.h"

#include <cstdint>
#include <functional>
#include <vector>

class CSoundFile;
class Pattern;

struct SongEndPoint
{
    ORDERINDEX order;
    uint32_t row;
};

// Follows the order list row by row with its position jumps and pattern breaks. This is
// the song model's own walk for restructuring order lists; timing and the engine's other
// flow commands (pattern loops, delays) do not move an end point.
std::vector<SongEndPoint> FindSongEndPoints(const CSoundFile &song, SEQUENCEINDEX sequence);
// The same walk over `order` with patterns that need not be the song's yet (an edit worked out beside the song):
// `patternAt` gives the pattern of an index, or null where there is none.
std::vector<SongEndPoint> FindSongEndPoints(const Sequence &order, uint16_t channels,
                                            const std::function<const Pattern *(PATTERNINDEX)> &patternAt);
