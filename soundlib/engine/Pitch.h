#pragma once

// The period tables of the pitch model: ProTracker's note periods, the finetuned octave table, the
// XM Amiga-mode table with eight finetune steps per semitone, and the linear-frequency table of XM.

#include <array>
#include <cstdint>

namespace Pitch
{
// Amiga periods of notes 25..108 (C-2..B-8 in our numbering); MOD periods are four times these.
extern const std::array<uint16_t, 84> ProTrackerPeriods;
// One octave of periods per finetune step (rows 0..7 = 0..+7, rows 8..15 = -8..-1), four times the Amiga value
// one octave down: a note's period is the entry x 32 >> octave.
extern const std::array<std::array<uint16_t, 12>, 16> FinetunedPeriods;
// XM Amiga-mode periods: eight finetune steps per semitone across one octave and a step either side.
extern const std::array<uint16_t, 104> XMPeriods;
// floor(535232 x 2^(-i/768)): the frequency of one of 768 steps per octave of XM's linear mode.
extern const std::array<uint32_t, 768> XMLinearFrequencies;
// round(65536 x 2^(s/12)) for the semitones of one octave.
extern const std::array<uint32_t, 12> SemitoneFactors;
// The base periods of the octave that contains C-5.
inline constexpr std::array<uint16_t, 12> BasePeriods{1712, 1616, 1524, 1440, 1356, 1280,
                                                      1208, 1140, 1076, 1016, 960,  907};
} // namespace Pitch
