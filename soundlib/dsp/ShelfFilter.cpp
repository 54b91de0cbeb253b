/*
 * Turns three wanted gains and a corner frequency into the integer coefficients of a first-order
 * filter. The gains fix alpha and both beta values, rho then brings in fc / fs, and ToFixed1024
 * rounds the result.
 */
#include "soundlib/dsp/ShelfFilter.h"

#include "soundlib/dsp/DSPMath.h"

#include <cmath>
#include <numbers>

namespace
{

int32_t ToFixed1024(float value)
{
    const float scaled = std::round(value * 1024.0f);
    // Only NaN differs from itself; it becomes 0, because clamp would let it through to the
    // integer conversion.
    if (!(scaled == scaled))
        return 0;
    return dspmath::Sat32(static_cast<int64_t>(std::clamp(scaled, -2147483648.0f, 2147483520.0f)));
}

} // namespace

void ShelfFilterCoefficients(int32_t &a1, int32_t &b0, int32_t &b1, float fc, float fs, float gainDC, float gainFc,
                             float gainNyquist)
{
    constexpr float pi = std::numbers::pi_v<float>;
    const float q = gainDC * gainDC + gainNyquist * gainNyquist - 2.0f * gainFc * gainFc;
    float alpha = 0.0f;
    // q is zero when all gains are equal, for instance; alpha 0 then gives b1 = -a1 and b0 = 1024
    // for unity gains, a flat response.
    if (q != 0.0f)
    {
        const float lambda = (gainNyquist * gainNyquist - gainDC * gainDC) / q;
        // The two roots are reciprocals, and the sign picks the one of magnitude 1 or less. Gains
        // 0, 0.5 and 1 give lambda 2 and alpha 0.268.
        const float s = lambda >= 0.0f ? 1.0f : -1.0f;
        // Gains that no first-order shelf can meet would take the root of a negative number; stay real.
        alpha = lambda - s * std::sqrt(std::max(lambda * lambda - 1.0f, 0.0f));
    }
    const float beta0 = ((gainDC + gainNyquist) + (gainDC - gainNyquist) * alpha) / 2.0f;
    const float beta1 = ((gainDC - gainNyquist) + (gainDC + gainNyquist) * alpha) / 2.0f;
    const float w = (pi / 2.0f) * fc / fs;
    const float rho = std::sin(w - pi / 4.0f) / std::sin(w + pi / 4.0f);
    const float k = 1.0f / (1.0f + rho * alpha);
    // Already negated: the filter loop adds a1 times its last output.
    a1 = ToFixed1024(-(rho + alpha) * k);
    b0 = ToFixed1024((beta0 + rho * beta1) * k);
    b1 = ToFixed1024((beta1 + rho * beta0) * k);
}
