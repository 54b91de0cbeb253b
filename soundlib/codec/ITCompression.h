#pragma once

// Impulse Tracker 2.14 / 2.15 sample compression: per channel, blocks of a u16 little-endian size and a
// variable-width delta code (2.15 integrates twice). The sample codec calls these for the encodings
// SampleCodec::IT214 and IT215; formats reach them only through the codec.

#include <cstddef>
#include <cstdint>
#include <iosfwd>

class Sample;

namespace zik
{
class FileCursor;
}

class ITSampleCompressor
{
public:
    // Compresses the first maxLength frames (all when 0) of each channel of the sample, writing each finished
    // block to the output; without an output only the size is computed.
    ITSampleCompressor(const Sample &sample, bool is215, std::ostream *output, uint32_t maxLength = 0);
    // Bytes produced, block headers included.
    std::size_t GetCompressedSize() const { return m_CompressedSize; }

private:
    std::size_t m_CompressedSize = 0;
};

class ITSampleDecompressor
{
public:
    // Decodes blocks from the cursor into the sample's allocated data (8 or 16 bits by its flags, one or two
    // channels) until its length is decoded for each channel or no further block can be read; leaves the
    // cursor after the last block read. Frames no block reaches keep what they held.
    ITSampleDecompressor(zik::FileCursor &file, Sample &sample, bool is215);
};
