#pragma once

// Impulse Tracker 2.14 / 2.15 sample compression: blocks of a u16 little-endian size and a variable-width delta
// code, per channel. The sample codec calls these for the encodings SampleCodec::IT214 and IT215; the
// implementation belongs with the IT format, which adds its own state to these classes.

#include <cstddef>
#include <cstdint>
#include <iosfwd>

class Sample;

namespace zik
{
class FileCursor;
}

class ITCompression
{
public:
    // Compresses the first maxLength frames (all when 0) of each channel of the sample, writing each finished
    // block to the output; without an output only the size is computed.
    ITCompression(const Sample &sample, bool it215, std::ostream *output, uint32_t maxLength = 0);
    // Bytes produced, block headers included.
    std::size_t GetCompressedSize() const;
};

class ITDecompression
{
public:
    // Decodes blocks from the cursor into the sample's allocated data (8 or 16 bits by its flags, one or two
    // channels) until its length is decoded for each channel or no further block can be read; leaves the
    // cursor after the last block read.
    ITDecompression(zik::FileCursor &file, Sample &sample, bool it215);
};
