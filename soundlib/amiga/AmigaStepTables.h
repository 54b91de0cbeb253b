#pragma once

// The five step tables of the Amiga output model: how one level change settles at the output of an A500 or an
// A1200, each with the LED filter off or on, and of an unfiltered machine. Entry n is the part of a unit step
// (2^17) that has not arrived yet n clock cycles after the change: entry 0 is 2^17, the entries fall toward 0.
// Built once per process (about a few milliseconds of FFT work), then only read.

#include "soundlib/amiga/AmigaState.h"

#include <array>
#include <cstdint>

using AmigaStepTable = std::array<int32_t, kAmigaStepTableLength>;

class AmigaStepTables
{
public:
    enum Model : uint32_t
    {
        A500 = 0,
        A500Led,
        A1200,
        A1200Led,
        Unfiltered,
        Count
    };

    // The tables, built on the first call (thread-safe). Call it once outside the audio thread, as the
    // resampler's table build does, so that rendering never pays for it.
    static const AmigaStepTables &Get();

    const AmigaStepTable &Table(Model model) const { return m_Tables[model]; }
    // The table for the resampler's Amiga setting (1 A500, 2 A1200, anything else unfiltered) and the voice's
    // LED filter flag, which the unfiltered model ignores.
    const int32_t *Select(uint32_t amigaSetting, bool ledFilter) const
    {
        switch (amigaSetting)
        {
        case 1:
            return m_Tables[ledFilter ? A500Led : A500].data();
        case 2:
            return m_Tables[ledFilter ? A1200Led : A1200].data();
        default:
            return m_Tables[Unfiltered].data();
        }
    }

private:
    AmigaStepTables();
    std::array<AmigaStepTable, Count> m_Tables{};
};

// The building blocks, exposed for the tests.
namespace AmigaStepBuild
{
// 2048-tap Kaiser-windowed low-pass at 21 kHz of the Paula clock, centred on tap 1024.
std::array<double, kAmigaStepTableLength> KaiserFIR(double beta);
// The minimum-phase version of a filter with the same magnitude response, through the real cepstrum.
std::array<double, kAmigaStepTableLength> MinimumPhase(const std::array<double, kAmigaStepTableLength> &taps);
} // namespace AmigaStepBuild
