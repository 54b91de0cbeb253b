/*
 * Converts between notes, periods and playback frequencies. What a period means depends on the
 * module type and song flags: an Amiga-style period, a linear step count or a frequency in hertz.
 * NoteToPeriod and PeriodToFrequency must therefore agree branch by branch, and a scale changed in
 * one has to change in the other. PeriodToNote has no formula of its own but searches the results
 * of NoteToPeriod. Frequencies come out in sixteenths of a hertz, so 8363 Hz is 133808.
 */
#include "soundlib/engine/Pitch.h"

#include "soundlib/engine/NoteTriggerFlags.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Pitch
{
const std::array<uint16_t, 84> ProTrackerPeriods{
    3424, 3232, 3048, 2880, 2712, 2560, 2416, 2280, 2152, 2032, 1920, 1812, // 25..36
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960,  907,  // 37..48
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480,  453,  // 49..60
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240,  226,  // 61..72
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,  113,  // 73..84
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,   56,   // 85..96
    53,   50,   47,   45,   42,   40,   37,   35,   33,   31,   30,   28,   // 97..108
};

const std::array<std::array<uint16_t, 12>, 16> FinetunedPeriods{{
    {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907},
    {1700, 1604, 1514, 1430, 1348, 1274, 1202, 1134, 1070, 1010, 954, 900},
    {1688, 1592, 1504, 1418, 1340, 1264, 1194, 1126, 1064, 1004, 948, 894},
    {1676, 1582, 1492, 1408, 1330, 1256, 1184, 1118, 1056, 996, 940, 888},
    {1664, 1570, 1482, 1398, 1320, 1246, 1176, 1110, 1048, 990, 934, 882},
    {1652, 1558, 1472, 1388, 1310, 1238, 1168, 1102, 1040, 982, 926, 874},
    {1640, 1548, 1460, 1378, 1302, 1228, 1160, 1094, 1032, 974, 920, 868},
    {1628, 1536, 1450, 1368, 1292, 1220, 1150, 1086, 1026, 968, 914, 862},
    {1814, 1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960},
    {1800, 1700, 1604, 1514, 1430, 1350, 1272, 1202, 1134, 1070, 1010, 954},
    {1788, 1688, 1592, 1504, 1418, 1340, 1264, 1194, 1126, 1064, 1004, 948},
    {1774, 1676, 1582, 1492, 1408, 1330, 1256, 1184, 1118, 1056, 996, 940},
    {1762, 1664, 1570, 1482, 1398, 1320, 1246, 1176, 1110, 1048, 988, 934},
    {1750, 1652, 1558, 1472, 1388, 1310, 1238, 1168, 1102, 1040, 982, 926},
    {1736, 1640, 1548, 1460, 1378, 1302, 1228, 1160, 1094, 1032, 974, 920},
    {1724, 1628, 1536, 1450, 1368, 1292, 1220, 1150, 1086, 1026, 968, 914},
}};

// Index 8 is the first semitone without finetune (856); the eight entries before it serve negative
// finetunes.
const std::array<uint16_t, 104> XMPeriods{
    907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814, 808, 802, 796, 791, 785,
    779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725, 720, 715, 709, 704, 699, 694, 689, 684, 678, 675,
    670, 665, 660, 655, 651, 646, 640, 636, 632, 628, 623, 619, 614, 610, 604, 601, 597, 592, 588, 584, 580,
    575, 570, 567, 563, 559, 555, 551, 547, 543, 538, 535, 532, 528, 524, 520, 516, 513, 508, 505, 502, 498,
    494, 491, 487, 484, 480, 477, 474, 470, 467, 463, 460, 457, 453, 450, 447, 443, 440, 437, 434, 431,
};

// Built once at start-up, so the audio thread never computes it.
static std::array<uint32_t, 768> BuildLinearFrequencies()
{
    std::array<uint32_t, 768> table{};
    for (size_t i = 0; i < table.size(); i++)
    {
        // Entry 0 is 535232 and entry 384, half an octave down, is 378466.
        table[i] = static_cast<uint32_t>(std::floor(535232.0 * std::exp2(-double(i) / 768.0)));
    }
    return table;
}
// This is filled by dynamic initialisation, so static initialisers in other source files must not
// rely on it.
const std::array<uint32_t, 768> XMLinearFrequencies = BuildLinearFrequencies();

const std::array<uint32_t, 12> SemitoneFactors{65536, 69433, 73562,  77936,  82570,  87480,
                                               92682, 98193, 104032, 110218, 116772, 123715};
} // namespace Pitch

namespace
{
constexpr uint32_t Saturate32(unsigned __int128 value)
{
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

// Shifting a 64-bit value by 64 or more is undefined in C++, hence the explicit 0. The cast keeps
// the low 32 bits and does not saturate.
constexpr uint32_t ShiftRight(uint64_t value, uint32_t shift)
{
    return shift >= 64 ? 0 : static_cast<uint32_t>(value >> shift);
}

uint32_t XMNoteToPeriod(uint32_t note, int32_t finetune, bool mtm, bool linear, const PlaybackCompatFlags &compat)
{
    // Counts semitones from note 13; lower notes share its period.
    const int32_t e = note >= 13 ? int32_t(note) - 13 : 0;
    if (mtm)
    {
        finetune *= 16;
    }
    if (compat[NoteCompat::RoundFinetuneToEighths])
    {
        // Clearing the low bits rounds downwards for negative values too: 13 becomes 8 and -3
        // becomes -8.
        finetune &= ~7;
    }
    if (linear)
    {
        // There are 64 steps per semitone, and a finetune of 128 spans one semitone. Note 61 gives
        // 7680 - 48 x 64 = 4608. The floor of 1 keeps very high notes from reaching 0, which means
        // no pitch, or going negative.
        return static_cast<uint32_t>(std::max(7680 - e * 64 - finetune / 2, 1));
    }
    // Interpolates between two neighbouring eighth-semitone entries. Division truncates towards
    // zero, so the remainder f is measured away from zero and the neighbour lies on the side of
    // the finetune's sign. Note 61 with finetune -20 has base -1 and f 4: (12 x 862 + 4 x 868) x 2
    // = 27632, shifted by 4 octaves to 1727. The clamp matters at the table's end: semitone 11
    // with finetune 127 would otherwise read entry 104.
    const int32_t base = 8 * (e % 12) + finetune / 16;
    const int32_t i1 = std::clamp(base + 8, 0, 103);
    const int32_t i2 = std::clamp(base + (finetune >= 0 ? 9 : 7), 0, 103);
    const int32_t f = std::abs(finetune) & 15;
    const uint32_t period = static_cast<uint32_t>(((16 - f) * Pitch::XMPeriods[i1] + f * Pitch::XMPeriods[i2]) * 2);
    return ShiftRight(period, uint32_t(e / 12));
}

uint32_t FinetuneFormatNoteToPeriod(uint32_t note, int32_t finetune)
{
    // The high nibble of the low byte selects the finetune row, so -16 becomes 0xF0 and row 15,
    // while 0 to 15 all fall in row 0.
    const uint8_t finetuneByte = static_cast<uint8_t>(finetune);
    if ((finetuneByte >> 4) == 0 && note >= 25 && note <= 108)
    {
        // The table holds periods that halving an octave does not reproduce: note 72 gives 4 x 226
        // = 904 here, but 907 by the shift below.
        return 4u * Pitch::ProTrackerPeriods[note - 25];
    }
    const uint32_t semitone = (note - 1) % 12, octave = (note - 1) / 12;
    return ShiftRight(uint64_t(Pitch::FinetunedPeriods[finetuneByte / 16][semitone]) * 32, octave);
}
} // namespace

uint32_t CSoundFile::NoteToPeriod(uint32_t note, int32_t finetune, uint32_t c5Rate) const
{
    // A note outside 1..250 yields 0, which PeriodToFrequency turns into frequency 0.
    if (note < 1 || note > 250)
    {
        return 0;
    }
    const MODTYPE type = GetType();
    const bool linear = (m_SongFlags & SongFlag::LinearSlides) != 0;
    if (type & (MOD_TYPE_XM | MOD_TYPE_MTM))
    {
        return XMNoteToPeriod(note, finetune, type == MOD_TYPE_MTM, linear, m_CompatFlags);
    }
    if (type & MOD_TYPE_PITCH_AS_TRANSPOSE)
    {
        return FinetuneFormatNoteToPeriod(note, finetune);
    }

    const uint32_t semitone = (note - 1) % 12, octave = (note - 1) / 12;
    const uint64_t base = Pitch::BasePeriods[semitone];
    if (type & (MOD_TYPE_MDL | MOD_TYPE_DTM))
    {
        // Half the scale of the linear branch: note 61 gives 1712 x 16 >> 5 = 856. The sample rate
        // is applied later, in PeriodToFrequency.
        return ShiftRight(base * 16, octave);
    }
    if (linear || type == MOD_TYPE_669)
    {
        if (m_CompatFlags[NoteCompat::HertzPitch] || type == MOD_TYPE_669)
        {
            // The result is a frequency in hertz that rises with the note. At note 61 the factor
            // is 65536 << 5 = 2^21, so the shift by 21 returns c5Rate itself. With octaves up to
            // 20 the product can need 69 bits, hence the 128-bit type.
            const unsigned __int128 factor = uint64_t(Pitch::SemitoneFactors[semitone]) << octave;
            return Saturate32((factor * c5Rate) >> 21);
        }
        return ShiftRight(base * 32, octave);
    }
    const uint64_t rate = c5Rate ? c5Rate : Sample::DefaultC5Rate;
    // Here the sample rate goes into the period, so PeriodToFrequency must not apply it again.
    // Note 61 gives 1712 at rate 8363 and 856 at 16726.
    return Saturate32((8363u * 32u * base) / (rate << octave));
}

uint32_t CSoundFile::PeriodToFrequency(uint32_t period, uint32_t c5Rate, uint32_t periodFraction) const
{
    if (period == 0)
    {
        return 0;
    }
    const MODTYPE type = GetType();
    const bool linear = (m_SongFlags & SongFlag::LinearSlides) != 0;
    if (type & (MOD_TYPE_XM | MOD_TYPE_MTM))
    {
        const bool ft2Periods = m_CompatFlags[NoteCompat::FT2PeriodHandling];
        if (ft2Periods)
        {
            // Only the low 16 bits count, so 65536 turns into 0 and needs the second zero test
            // before the division.
            period &= 0xFFFF;
            if (period == 0)
            {
                return 0;
            }
        }
        if (!linear)
        {
            return 229079296u / period;
        }
        const uint64_t value = uint64_t(Pitch::XMLinearFrequencies[period % 768]) * 64;
        // FT2 computes the octave shift with unsigned wrap-around; it equals the plain form up to 9983.
        const uint32_t shift = ft2Periods ? ((14u - (9983u - period) / 768u) % 32u) : period / 768u + 2u;
        // Period 4608 uses entry 0 and shift 8, giving 133808. From 9984 on the FT2 form departs
        // from the plain one: that period shifts by 25 instead of 15 and yields 1 instead of 1045.
        return ShiftRight(value, shift);
    }
    if (type & MOD_TYPE_PITCH_AS_TRANSPOSE)
    {
        return 227001280u / period;
    }
    if (type == MOD_TYPE_669)
    {
        return (c5Rate + period - 8363u) * 16u;
    }
    // Holds the period in 1/256 units, with periodFraction as the low part; the branches above
    // ignore the fraction. The period is nonzero here, so q is a valid divisor.
    const uint64_t q = uint64_t(periodFraction) + uint64_t(std::min(period, 0xFFFFFFu)) * 256u;
    const uint64_t rate = c5Rate ? c5Rate : Sample::DefaultC5Rate;
    if (type & (MOD_TYPE_MDL | MOD_TYPE_DTM))
    {
        return Saturate32((rate * 0x358000u) / q);
    }
    if (linear)
    {
        if (m_CompatFlags[NoteCompat::HertzPitch])
        {
            // In this mode q is hertz x 256, so dividing by 16 leaves sixteenths of a hertz.
            return Saturate32(q / 16u);
        }
        // The constant is 1712 x 256 x 16, so period 1712 plays at exactly the sample's rate.
        return Saturate32((rate * 0x6B0000u) / q);
    }
    // Uses the fixed 8363 because NoteToPeriod has already worked the sample rate into the period.
    return Saturate32((uint64_t(8363) * 0x6B0000u) / q);
}

uint32_t CSoundFile::PeriodToNote(uint32_t period, int32_t finetune, uint32_t c5Rate) const
{
    if (period == 0)
    {
        return 0;
    }
    if (m_CompatFlags[NoteCompat::FT2PeriodHandling])
    {
        // Shifts the candidates up by half an XM semitone, so the search rounds to the nearest
        // note instead of the next higher one. In linear mode period 4600 finds note 61 (4608 - 32
        // = 4576), where without the shift it would find 62.
        finetune += 64;
    }
    // XM is excluded because its branch in NoteToPeriod returns before the hertz flag is looked
    // at.
    const bool frequencies =
        (m_SongFlags & SongFlag::LinearSlides) && m_CompatFlags[NoteCompat::HertzPitch] && GetType() != MOD_TYPE_XM;
    // Periods fall and frequencies rise with the note: find the first note that reaches the given pitch.
    uint32_t low = 1, high = 121;
    while (low < high)
    {
        const uint32_t mid = (low + high) / 2;
        const uint32_t p = NoteToPeriod(mid, finetune, c5Rate);
        const bool reached = frequencies ? p >= period : p <= period;
        if (reached)
        {
            high = mid;
        }
        else
        {
            low = mid + 1;
        }
    }
    // A result of 121 means that no note up to 120 reached the pitch, so the highest one is
    // returned.
    return std::min(low, 120u);
}
