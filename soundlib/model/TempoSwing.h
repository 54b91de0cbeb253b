#pragma once

// Tempo swing: one 8.24 fixed-point factor per row of a beat, stretching or squeezing
// the rows' tick lengths. The factors always average exactly 1.0, so swing never
// changes the length of a whole beat.

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

class TempoSwing : public std::vector<uint32_t>
{
public:
    static constexpr uint32_t Unity = 0x1000000;

    using std::vector<uint32_t>::vector;

    // Clamps every factor to 0.25..4.0 and scales them so that they sum to size() x 1.0 exactly.
    void RescaleToUnity();

    // Stored form: u16 count, then count u32 factors, little-endian.
    void Write(std::ostream &out) const;
    // Reads the stored form; factors the stream cannot supply read as 0 before the rescaling.
    void Read(std::istream &in);
};
