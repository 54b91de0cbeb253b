#pragma once

// Texts several views show about a song: levels in decibels, panning positions and the song length box.

#include "common/Types.h"

#include <vector>

struct ScanLengthResult;

// "-inf" for 0; else 20 x log10(value / reference) as "+1.23 dB" or "-1.23 dB".
zik::ustring FormatDecibels(double value, double reference);
// A name as typed or pasted, kept to the one line the formats store: each run of line breaks inside it becomes one
// space, those at either end go.
zik::ustring SingleLineName(const zik::ustring &text);
// "Center", or "50% Left", "100% Right" for pan 0..256.
zik::ustring FormatPanning(int pan);
// A duration rounded to whole seconds as "1mn02s", or "Song too long!" when it is not finite.
zik::ustring FormatSongDuration(double seconds);
// The text of the song length box for the results of every sub-song.
zik::ustring SongLengthText(const std::vector<ScanLengthResult> &subSongs);
