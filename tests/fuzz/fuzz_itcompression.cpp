// IT-compressed sample data straight from a file: whatever the bytes, decoding stays inside them and inside the
// sample, and what it decodes compresses back to a stream that decodes to the same frames.
#include "soundlib/codec/ITCompression.h"
#include "soundlib/model/Sample.h"

#include "common/FileCursor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Byte 0: bit 0 16-bit, bit 1 stereo, bit 2 IT 2.15; bytes 1..2: frame count (little-endian); the rest: the
    // stored blocks, as an exact-size copy so that any read past them is caught.
    if (size < 3)
        return 0;
    const bool sixteenBit = data[0] & 1, stereo = data[0] & 2, is215 = data[0] & 4;
    const uint32_t frames = 1 + (data[1] | (uint32_t(data[2]) << 8));
    const std::vector<std::uint8_t> stored(data + 3, data + size);

    Sample sample;
    sample.m_Length = frames;
    sample.m_Flags =
        static_cast<uint16_t>((sixteenBit ? SampleFlag::SixteenBit : 0) | (stereo ? SampleFlag::Stereo : 0));
    if (sample.AllocateData() == 0)
        return 0;
    zik::FileCursor file(stored.data(), stored.data() + stored.size());
    ITSampleDecompressor(file, sample, is215);
    if (file.Tell() > stored.size())
        std::abort();

    std::ostringstream out;
    const std::size_t written = ITSampleCompressor(sample, is215, &out).GetCompressedSize();
    const std::string packed = out.str();
    if (written != packed.size())
        std::abort();
    Sample again;
    again.m_Length = frames;
    again.m_Flags = sample.m_Flags;
    if (again.AllocateData() == 0)
        return 0;
    zik::FileCursor repacked(packed.data(), packed.data() + packed.size());
    ITSampleDecompressor(repacked, again, is215);
    if (repacked.Tell() != packed.size() || std::memcmp(again.GetData(), sample.GetData(), sample.GetSizeInBytes()))
        std::abort();
    return 0;
}
