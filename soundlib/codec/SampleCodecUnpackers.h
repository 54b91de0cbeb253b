#pragma once

// The sample codec's one door to the unpackers of other formats (ITCompression.h, AMSUnpack.h, DMFUnpack.h,
// BitReader.h). An unpacker that is not part of this build answers std::nullopt (or false), and the codec then
// treats its encoding as one it does not know: the sample stays silent and nothing is written.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>

class Sample;

namespace zik
{
class FileCursor;
}

namespace SampleCodecUnpackers
{

bool HasITDecompression();
bool HasITCompression();
bool HasAMSUnpack();
bool HasDMFUnpack();
bool HasBitReader();

// Decodes IT-compressed frames into the sample's allocated data; the cursor ends after the last block read.
bool DecodeIT(zik::FileCursor &file, Sample &sample, bool it215);
// Compresses the first frames of the sample to the stream; the bytes written.
std::optional<std::size_t> EncodeIT(std::ostream &stream, const Sample &sample, bool it215, uint32_t frames);
bool UnpackAMS(const std::byte *packed, std::size_t packedSize, void *dest, std::size_t destSize, char packChar);
// Bytes consumed from the cursor's position; the cursor does not move.
std::optional<std::size_t> UnpackDMF(zik::FileCursor &file, uint8_t *dest, std::size_t size);
// Decodes MDL-packed mono frames from the bit block into the sample's allocated data.
bool DecodeMDL(const zik::FileCursor &block, Sample &sample);

} // namespace SampleCodecUnpackers
