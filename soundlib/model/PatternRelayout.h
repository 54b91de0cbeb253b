#pragma once

// A song's whole pattern list made anew beside the song, which may be playing, for an edit of every pattern (a new
// channel layout, renumbered instruments or samples): the list goes in in one PatternList::ExchangeAll under the
// audio lock, however many patterns there are, and the patterns it replaces are freed after the lock.

#include "soundlib/model/PatternList.h"

#include <cstdint>
#include <functional>
#include <vector>

// Every slot of `list` as a copy of its pattern (name, signature, swing and rows) with the cells `cellsOf(index,
// pattern)` returns in place of its own, which are not copied. The cells are laid out for the channel count the song
// has when the list is next read (an empty slot's are empty). With the room the list keeps, so that the exchange
// allocates nothing. Throws std::bad_alloc.
std::vector<Pattern> LaidOutPatterns(
    PatternList &list, const std::function<std::vector<PatternCell>(uint16_t, const Pattern &)> &cellsOf);
