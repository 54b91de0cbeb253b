#pragma once

// First-order shelving filter design for the surround and bass expansion stages.

#include <cstdint>

struct ShelfCoefficients
{
    int32_t a1 = 0;
    int32_t b0 = 0;
    int32_t b1 = 0;
};

// Coefficients times 1024 (rounded, saturated) of a shelf with the given gains at DC, at the corner frequency fc and
// at half the mixing rate fs.
void ShelfFilterCoefficients(int32_t &a1, int32_t &b0, int32_t &b1, float fc, float fs, float gainDC, float gainFc,
                             float gainNyquist);

inline ShelfCoefficients ShelfFilterCoefficients(float fc, float fs, float gainDC, float gainFc, float gainNyquist)
{
    ShelfCoefficients c;
    ShelfFilterCoefficients(c.a1, c.b0, c.b1, fc, fs, gainDC, gainFc, gainNyquist);
    return c;
}
