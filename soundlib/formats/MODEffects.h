#pragma once

// The Amiga MOD cell and effect numbering that most tracker formats inherited. Raw effect numbers 0-15 are
// the MOD digits 0-F; XM continues with the letters G-Z as 16-35, then "\" as 36 and "#" as 38.

#include "soundlib/model/ModType.h"

#include <array>
#include <cstdint>

// Amiga periods of seven octaves; entry i is note i + 25 (entry 0 is C-1 in ProTracker terms).
inline constexpr std::array<uint16_t, 84> ModPeriodTable = {
    3424, 3232, 3048, 2880, 2712, 2560, 2416, 2280, 2152, 2032, 1920, 1812, //
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960,  907,  //
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480,  453,  //
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240,  226,  //
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,  113,  //
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,   56,   //
    53,   50,   47,   45,   42,   40,   37,   35,   33,   31,   30,   28,
};

inline constexpr uint8_t kModPeriodTableFirstNote = 25;

// Raw MOD/XM effect numbers beyond the sixteen MOD digits.
namespace ModRawEffect
{
inline constexpr uint8_t Arpeggio = 0x0, PortamentoUp = 0x1, PortamentoDown = 0x2, TonePortamento = 0x3;
inline constexpr uint8_t Vibrato = 0x4, TonePortaVolSlide = 0x5, VibratoVolSlide = 0x6, Tremolo = 0x7;
inline constexpr uint8_t Panning = 0x8, Offset = 0x9, VolumeSlide = 0xA, PositionJump = 0xB, Volume = 0xC;
inline constexpr uint8_t PatternBreak = 0xD, Extended = 0xE, SpeedTempo = 0xF;
inline constexpr uint8_t GlobalVolume = 16, GlobalVolumeSlide = 17, KeyOff = 20, EnvelopePosition = 21;
inline constexpr uint8_t PanningSlide = 25, Retrigger = 27, Tremor = 29, XMExtended = 33, Panbrello = 34;
inline constexpr uint8_t MidiMacro = 35, SmoothMidiMacro = 36, ParameterExtension = 38;
// The first raw number that only XM can store.
inline constexpr uint8_t FirstXMOnly = 16;
} // namespace ModRawEffect

// The note an Amiga period stands for: the nearest table entry, a tie going to the higher note; 0 for
// the empty periods 0 and 0xFFF.
uint8_t ModPeriodToNote(uint32_t period);

// The effect pair of the song model turned into a raw MOD (toXM false) or XM effect. The type the song came
// from decides a few cases (S3M panning range, S3M/IT fine portamento); the compatibility export drops the
// program's own XM extensions.
void ExportMODEffect(MODTYPE songType, uint8_t &command, uint8_t &param, bool toXM, bool compatibilityExport);
