#pragma once

// Resampling modes and the coefficient tables the inner mixing loops read. The cubic table is a constant, the
// three Kaiser-windowed sinc tables of the low-pass sinc mode are built once per process, and the windowed FIR
// table of the plain sinc mode is built once per window and cutoff and shared by every song's resampler that uses
// them, so that opening a song costs no trigonometry. Everything is integer so that the loops never touch
// floating point.

#include "soundlib/engine/SamplePosition.h"

#include <array>
#include <cstdint>
#include <memory>

namespace ResamplingMode
{
inline constexpr uint8_t Nearest = 0;
inline constexpr uint8_t Linear = 1;
inline constexpr uint8_t Cubic = 2;
inline constexpr uint8_t SincLowPass = 3;
inline constexpr uint8_t Sinc = 4;
inline constexpr uint8_t Amiga = 255;
// The names the settings show; null for a value that is not a mode.
const char *Name(uint8_t mode);
} // namespace ResamplingMode

inline constexpr uint32_t kCubicPhases = 256;
inline constexpr uint32_t kSincPhases = 4096;
inline constexpr uint32_t kFIRRows = 8193;
inline constexpr uint32_t kSincTaps = 8;

using CubicTable = std::array<int16_t, kCubicPhases * 4>;
using SincTable = std::array<int16_t, kSincPhases * kSincTaps>;
using FIRTable = std::array<int16_t, kFIRRows * kSincTaps>;

namespace detail
{
constexpr CubicTable MakeCubicTable()
{
    CubicTable table{};
    for (uint32_t i = 0; i < kCubicPhases; i++)
    {
        const double x = i / 256.0, x2 = x * x, x3 = x2 * x;
        const double w[4] = {-x3 / 2 + x2 - x / 2, 3 * x3 / 2 - 5 * x2 / 2 + 1, -3 * x3 / 2 + 2 * x2 + x / 2,
                             x3 / 2 - x2 / 2};
        for (int k = 0; k < 4; k++)
        {
            table[i * 4 + k] = static_cast<int16_t>(w[k] * 16384.0);
        }
    }
    return table;
}
} // namespace detail

// Catmull-Rom weights for frames p-1..p+2, 14 fraction bits, row = top 8 bits of the position fraction. Exact in
// double (the weights are multiples of 2^-24 before scaling), so the compile-time table equals the rule.
alignas(16) inline constexpr CubicTable kCubicTable = detail::MakeCubicTable();
inline const CubicTable &GetCubicTable()
{
    return kCubicTable;
}
// Low-pass sinc tables (phase-major, tap k weighs frame p-3+k, 15 fraction bits): A (cutoff 0.97), B (0.5),
// C (0.425). Null until Resampler::BuildTables has run once in the process.
const int16_t *GetSincTable(int which);
// The table the low-pass sinc mode uses for a voice moving by `increment` frames per output frame: the faster
// the voice, the lower the cutoff, so that what folds back stays out of hearing.
const int16_t *SelectSincTable(SamplePosition increment);

struct ResamplerSettings
{
    uint32_t mode = ResamplingMode::SincLowPass;
    double firCutoff = 0.97;
    uint8_t firWindowType = 7;
    uint32_t emulateAmiga = 0; // 0 off, 1 A500, 2 A1200

    bool operator==(const ResamplerSettings &) const = default;
};

class Resampler
{
public:
    ResamplerSettings m_Settings;

    // Builds the process-wide tables on the first call; then takes the FIR table for the current settings when
    // they differ from the ones it was taken for, or always with `force`.
    void BuildTables(bool force);
    const ResamplerSettings &BuiltWith() const { return m_BuiltWith; }
    // 8193 rows of 8 taps; tap 0 weighs frame p-3; row = ((fraction >> 16) + 4) >> 3. Valid after BuildTables.
    const FIRTable &WindowedFIR() const { return *m_WindowedFIR; }

private:
    std::shared_ptr<const FIRTable> m_WindowedFIR;
    ResamplerSettings m_BuiltWith;
};

// The windowed FIR table for (cutoff, window type), built on first use and kept while any resampler holds it; the
// last few built stay cached, so that switching settings back and forth builds nothing. Thread-safe.
std::shared_ptr<const FIRTable> SharedWindowedFIR(double cutoff, uint8_t windowType);

// The Kaiser sinc table for (beta, cutoff) and the windowed FIR table for (cutoff, window type); exposed so that
// the tests can check them against their definitions.
void BuildKaiserSinc(SincTable &table, double beta, double cutoff);
void BuildWindowedFIR(FIRTable &table, double cutoff, uint8_t windowType);
// The modified Bessel function of the first kind, order 0, by its power series.
double BesselI0(double y);
