#pragma once

// The byte-level half of the sample codec: stored layouts to frames and back, over plain memory. ReadSample
// and WriteSample add the file cursor, the sample slot, the load budget and the unpackers of other formats.

#include "soundlib/codec/SampleCodec.h"

#include <cstddef>
#include <cstdint>
#include <ostream>

namespace SampleCodecDetail
{

// Encodings whose data is taken as one view of CalculateEncodedSize bytes (everything but the packed forms).
bool IsViewed(const SampleCodec &codec);
// CalculateEncodedSize without the 32-bit saturation.
uint64_t EncodedSize(const SampleCodec &codec, uint64_t frames);
// Whether the decoded sample is 16-bit (a bit depth of 16 or more).
inline bool DecodesTo16Bit(const SampleCodec &codec)
{
    return codec.m_BitDepth >= 16;
}

// The viewed combinations the decoder and the encoder know.
bool CanDecodeViewed(const SampleCodec &codec);
bool CanEncodeViewed(const SampleCodec &codec);

struct DecodeResult
{
    std::size_t consumed = 0; // bytes of the view that the decoded frames took
    bool volumeCorrected = false;
};

// Decodes a viewed encoding from [src, src + size) into dst, which holds `frames` frames of the decoded format
// (int8_t or int16_t values, channels interleaved) and is zero where nothing is decoded. The normalising
// encodings correct globalVolume (0..64) for the gain they applied. Unknown combinations decode nothing.
DecodeResult DecodeViewed(const SampleCodec &codec, const uint8_t *src, std::size_t size, void *dst, uint32_t frames,
                          uint16_t &globalVolume);

// Bytes go out through a fixed buffer; after the first write error nothing more is sent.
class ByteSink
{
public:
    explicit ByteSink(std::ostream &stream) : m_Stream(stream) {}
    ~ByteSink() { Flush(); }
    ByteSink(const ByteSink &) = delete;
    ByteSink &operator=(const ByteSink &) = delete;

    void Put(uint8_t byte)
    {
        m_Buffer[m_Used++] = byte;
        if (m_Used == sizeof(m_Buffer))
            Flush();
    }
    void Flush();
    std::size_t BytesPut() const { return m_Total + m_Used; }

private:
    std::ostream &m_Stream;
    std::size_t m_Used = 0;
    std::size_t m_Total = 0;
    bool m_Failed = false;
    uint8_t m_Buffer[1024];
};

// Frames to encode: the sample's own format (8 or 16 bits, 1 or 2 interleaved channels).
struct EncodeSource
{
    const void *data = nullptr;
    uint32_t frames = 0;
    bool sixteenBit = false;
    bool stereo = false;
};

// Writes the frames in a viewed layout (CanEncodeViewed); returns the bytes put.
std::size_t EncodeViewed(const SampleCodec &codec, const EncodeSource &source, ByteSink &sink);

} // namespace SampleCodecDetail
