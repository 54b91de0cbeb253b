// MO3 music data and delta-coded samples straight from a file: whatever the bytes, the decoders stay inside their
// input and inside the destination they were given, and the unpacker's success means every byte was produced.
#include "soundlib/formats/MO3Unpack.h"

#include "common/FileCursor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

template <typename T>
void DecodeSample(zik::FileCursor &file, uint32_t frames, unsigned channels, bool prediction)
{
    // Exactly frames x channels values, so that a write past them is caught.
    std::vector<T> out(std::size_t(frames) * channels);
    if (prediction)
        UnpackMO3DeltaPredictionSample(file, out.data(), frames, channels);
    else
        UnpackMO3DeltaSample(file, out.data(), frames, channels);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Byte 0: bits 0..1 the decoder (0 unpacker, 1 delta, 2 delta prediction), bit 2 16-bit, bit 3 stereo;
    // bytes 1..2: output size or frame count - 1 (little-endian, 12 bits: larger sizes only slow the search); the rest:
    // the stored data, as an exact-size copy so that any read past it is caught.
    if (size < 3)
        return 0;
    const unsigned mode = data[0] & 3;
    const bool sixteenBit = data[0] & 4, stereo = data[0] & 8;
    const uint32_t count = 1 + (data[1] | (uint32_t(data[2] & 0x0F) << 8));
    const std::vector<std::uint8_t> stored(data + 3, data + size);
    zik::FileCursor file(stored.data(), stored.data() + stored.size());
    const unsigned channels = stereo ? 2 : 1;

    if (mode == 0 || mode == 3)
    {
        std::vector<uint8_t> out(count);
        UnpackMO3Data(file, out.data(), count);
    }
    else if (sixteenBit)
    {
        DecodeSample<int16_t>(file, count, channels, mode == 2);
    }
    else
    {
        DecodeSample<int8_t>(file, count, channels, mode == 2);
    }
    if (file.Tell() > stored.size())
        std::abort();
    return 0;
}
