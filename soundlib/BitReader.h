#pragma once

// Least-significant-bit-first reading of a bit stream over a copy of a cursor's data from its position. The
// sample codec's MDL decoder reads through it; the implementation belongs with the readers of the packed
// formats, which add its state to this class.

#include <cstdint>
#include <stdexcept>

namespace zik
{
class FileCursor;
}

class BitReader
{
public:
    // Thrown by ReadBits when the data ends.
    class eof : public std::range_error
    {
    public:
        eof() : std::range_error("Truncated bit buffer") {}
    };

    explicit BitReader(const zik::FileCursor &file);
    // The next numBits bits (at most 32), least significant first.
    uint32_t ReadBits(int numBits);
};
