// Wiring of the unpackers that live with other formats. Each entry calls its unpacker once that unpacker is
// part of the build; until then the entry reports the encoding as not supported.

#include "soundlib/codec/SampleCodecUnpackers.h"

#include "soundlib/codec/AMSUnpack.h"
#include "soundlib/codec/BitReader.h"
#include "soundlib/codec/DMFUnpack.h"
#include "soundlib/codec/ITCompression.h"
#include "soundlib/model/Sample.h"
#include "soundlib/codec/SampleCodecMDL.h"

#include "common/FileCursor.h"

namespace SampleCodecUnpackers
{

bool HasITDecompression()
{
    return true;
}
bool HasITCompression()
{
    return true;
}
bool HasAMSUnpack()
{
    return true;
}
bool HasDMFUnpack()
{
    return true;
}
bool HasBitReader()
{
    return true;
}

bool DecodeIT(zik::FileCursor &file, Sample &sample, bool it215)
{
    ITSampleDecompressor(file, sample, it215);
    return true;
}

std::optional<std::size_t> EncodeIT(std::ostream &stream, const Sample &sample, bool it215, uint32_t frames)
{
    return ITSampleCompressor(sample, it215, &stream, frames).GetCompressedSize();
}

bool UnpackAMS(const std::byte *packed, std::size_t packedSize, void *dest, std::size_t destSize, char packChar)
{
    AMSUnpack(packed, packedSize, dest, destSize, packChar);
    return true;
}

std::optional<std::size_t> UnpackDMF(zik::FileCursor &file, uint8_t *dest, std::size_t size)
{
    return DMFUnpack(file, dest, size);
}

bool DecodeMDL(const zik::FileCursor &block, Sample &sample)
{
    BitReader bits(block);
    SampleCodecDetail::DecodeMDLFrames(bits, sample.GetData(), sample.m_Length,
                                       (sample.m_Flags & SampleFlag::SixteenBit) != 0);
    return true;
}

} // namespace SampleCodecUnpackers
