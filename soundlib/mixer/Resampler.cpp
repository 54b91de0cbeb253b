/*
 * Fills the integer coefficient tables for the sinc and windowed FIR modes and hands out pointers
 * to them. Resampler::BuildTables is the entry point: it fills the three process-wide sinc tables
 * once, then takes a FIR table for its settings from a small cache behind a mutex. It has to run
 * before GetSincTable, SelectSincTable or WindowedFIR yield usable weights. Both builders evaluate
 * a windowed sinc in double and round each weight to 15 fraction bits.
 */
#include "soundlib/mixer/Resampler.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace
{

// Row 0 puts the full weight of 16384 on frame p. Row 128 (index 128 * 4 = 512) is the halfway
// point, with weights -1/16, 9/16, 9/16, -1/16.
static_assert(kCubicTable[0] == 0 && kCubicTable[1] == 16384 && kCubicTable[2] == 0 && kCubicTable[3] == 0);
static_assert(kCubicTable[512] == -1024 && kCubicTable[513] == 9216 && kCubicTable[514] == 9216 &&
              kCubicTable[515] == -1024);

// Zero-filled until BuildProcessTables has run; nothing writes to them afterwards, so readers need
// no lock.
alignas(16) SincTable g_SincA, g_SincB, g_SincC;
std::once_flag g_ProcessTablesBuilt;

void BuildProcessTables()
{
    BuildKaiserSinc(g_SincA, 9.6377, 0.97);
    BuildKaiserSinc(g_SincB, 8.5, 0.5);
    BuildKaiserSinc(g_SincC, 2.7625, 0.425);
}

double Window(uint8_t type, double x)
{
    // The factor is 2 pi / 7, so x = 0..7 spans one cosine period and the window peaks at x = 3.5,
    // midway between taps 3 and 4.
    const double d = 0.8975979010256552 * x;
    switch (type)
    {
    case 0:
        return 0.5 - 0.5 * std::cos(d);
    case 1:
        return 0.54 - 0.46 * std::cos(d);
    case 2:
        return 0.42 - 0.5 * std::cos(d) + 0.08 * std::cos(2 * d);
    case 3:
        return 0.44959 - 0.49364 * std::cos(d) + 0.05677 * std::cos(2 * d);
    case 4:
        return 0.42323 - 0.49755 * std::cos(d) + 0.07922 * std::cos(2 * d);
    case 5:
        return 0.35875 - 0.48829 * std::cos(d) + 0.14128 * std::cos(2 * d) - 0.01168 * std::cos(3 * d);
    case 6:
        return 0.40217 - 0.49703 * std::cos(d) + 0.09392 * std::cos(2 * d) - 0.00183 * std::cos(3 * d);
    case 7:
        return 0.40243 - 0.49804 * std::cos(d) + 0.09831 * std::cos(2 * d) - 0.00122 * std::cos(3 * d);
    // An unknown type leaves the sinc unweighted, merely cut off at eight taps.
    default:
        return 1.0;
    }
}

} // namespace

const char *ResamplingMode::Name(uint8_t mode)
{
    switch (mode)
    {
    case Nearest:
        return "No Interpolation";
    case Linear:
        return "Linear";
    case Cubic:
        return "Cubic";
    case SincLowPass:
        return "Sinc + Low-Pass";
    case Sinc:
        return "Sinc";
    default:
        return nullptr;
    }
}

const int16_t *GetSincTable(int which)
{
    switch (which)
    {
    case 0:
        return g_SincA.data();
    case 1:
        return g_SincB.data();
    default:
        return g_SincC.data();
    }
}

const int16_t *SelectSincTable(SamplePosition increment)
{
    // Raw has 32 fraction bits. The limits are inclusive and apply to both directions of play: a
    // step of 1.25 or -1.25 takes table B, and exactly 1.5 still does.
    const int64_t v = increment.Raw();
    constexpr int64_t limitA = int64_t(0x130000000); // 1.1875
    constexpr int64_t limitB = int64_t(0x180000000); // 1.5
    if (v >= -limitA && v <= limitA)
    {
        return g_SincA.data();
    }
    if (v >= -limitB && v <= limitB)
    {
        return g_SincB.data();
    }
    return g_SincC.data();
}

double BesselI0(double y)
{
    double sum = 1.0, term = 1.0;
    const double half = y / 2.0;
    for (int k = 1; k < 1000; k++)
    {
        // Term k is (half^k / k!)^2, made from the term before it. For y = 2 the terms are 1, 1,
        // 0.25, 0.0278 and so on, adding up to about 2.28.
        const double factor = half / k;
        term *= factor * factor;
        sum += term;
        if (term <= 1e-7 * sum)
        {
            break;
        }
    }
    return sum;
}

void BuildKaiserSinc(SincTable &table, double beta, double cutoff)
{
    // The peak weight is c * 32768, so a cutoff of 1.0 would give 32768 and overflow int16_t;
    // 0.999 gives 32735.
    const double c = std::min(cutoff, 0.999);
    const double i0Beta = BesselI0(beta);
    for (uint32_t i = 0; i < table.size(); i++)
    {
        const int32_t phase = static_cast<int32_t>(i >> 3), k = static_cast<int32_t>(i & 7);
        // The distance is counted in 1/4096 frame: phase 0, tap 3 gives 4 * 4096 = 16384, the
        // centre. x below stays within -4 to just under 4, which keeps the square root's argument
        // from going negative.
        const int32_t n = (7 - k) * 4096 + phase;
        double v = 1.0;
        // At the centre the formula would be 0 / 0; its limit is 1.
        if (n != 16384)
        {
            const double x = (n - 16384) / 4096.0;
            const double px = std::numbers::pi * c * x;
            v = std::sin(px) * BesselI0(beta * std::sqrt(1.0 - x * x / 16.0)) / (px * i0Beta);
        }
        table[i] = static_cast<int16_t>(std::floor(v * c * 32768.0 + 0.5));
    }
}

void BuildWindowedFIR(FIRTable &table, double cutoff, uint8_t windowType)
{
    for (uint32_t r = 0; r < kFIRRows; r++)
    {
        // The offset runs from -0.5 to 0.5. Row 0 centres the sinc on tap 3 and row 8192 on tap 4,
        // one whole frame later; the extra row serves fractions that round up to 1.
        const double offset = (double(r) - 4096.0) / 8192.0;
        double coefficients[kSincTaps];
        double gain = 0.0;
        for (uint32_t j = 0; j < kSincTaps; j++)
        {
            const double x = j - offset;
            // The limit of sin(y * cutoff) / y at y = 0, where the division would fail.
            if (std::abs(x - 3.5) < 1e-8)
            {
                coefficients[j] = cutoff;
            }
            else
            {
                const double y = std::numbers::pi * (x - 3.5);
                coefficients[j] = Window(windowType, x) * std::sin(y * cutoff) / y;
            }
            gain += coefficients[j];
        }
        // Brings each row's sum to 32768 before rounding, so that the level doesn't change from
        // row to row.
        const double scale = 1.0 / gain;
        for (uint32_t j = 0; j < kSincTaps; j++)
        {
            const double v = std::floor(coefficients[j] * 32768.0 * scale + 0.5);
            // With cutoff 1.0, row 0 has its whole gain on tap 3: 32768, which is clamped to
            // 32767.
            table[r * kSincTaps + j] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
        }
    }
}

std::shared_ptr<const FIRTable> SharedWindowedFIR(double cutoff, uint8_t windowType)
{
    struct Entry
    {
        double cutoff;
        uint8_t windowType;
        std::shared_ptr<const FIRTable> table;
    };
    // Most recent last; a handful covers a user trying settings, and each table is only 128 KiB.
    constexpr size_t kKept = 4;
    static std::mutex mutex;
    static std::vector<Entry> cache;

    // Held while a table is built too, so a second caller with the same key waits and then finds
    // it.
    const std::lock_guard lock(mutex);
    for (auto it = cache.begin(); it != cache.end(); ++it)
    {
        if (it->cutoff == cutoff && it->windowType == windowType)
        {
            // Moved out before the erase, which shifts the later entries down and invalidates the
            // iterator.
            Entry hit = std::move(*it);
            cache.erase(it);
            cache.push_back(std::move(hit));
            return cache.back().table;
        }
    }
    auto table = std::make_shared<FIRTable>();
    BuildWindowedFIR(*table, cutoff, windowType);
    if (cache.size() >= kKept)
    {
        // Drops the least recently used entry. Its table lives on while a resampler holds it, but
        // a new request for that key builds another.
        cache.erase(cache.begin());
    }
    cache.push_back({cutoff, windowType, std::move(table)});
    return cache.back().table;
}

void Resampler::BuildTables(bool force)
{
    std::call_once(g_ProcessTablesBuilt, BuildProcessTables);
    // The comparison covers every setting, so a change of mode alone also gets here, but normally
    // just finds the same table in the cache. The same goes for force, which bypasses this test
    // and not the cache.
    if (!force && m_WindowedFIR && m_Settings == m_BuiltWith)
    {
        return;
    }
    m_WindowedFIR = SharedWindowedFIR(m_Settings.firCutoff, m_Settings.firWindowType);
    m_BuiltWith = m_Settings;
}
