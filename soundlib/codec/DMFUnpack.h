#pragma once

// The X-Tracker Huffman sample form: a code tree of 7-bit delta magnitudes, then a sign bit and a code per
// output byte. Implemented with the DMF reader; the sample codec calls it for SampleCodec::DMFHuffman.

#include <cstddef>
#include <cstdint>

namespace zik
{
class FileCursor;
}

// Produces up to size bytes of 8-bit deltas summed into dest from the cursor's position, until size bytes are
// produced or the data ends. Returns the bytes consumed; the cursor itself does not move.
std::size_t DMFUnpack(zik::FileCursor &file, uint8_t *dest, std::size_t size);
