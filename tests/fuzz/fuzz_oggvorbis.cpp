// Ogg Vorbis sample data from a module file: telling it from raw data and decoding it into a sample must neither
// crash nor hang.
#include "soundlib/codec/OggPages.h"
#include "soundlib/codec/OggVorbisDecode.h"
#include "soundlib/model/Sample.h"

#include "common/FileCursor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    zik::FileCursor file(data, data + size);
    IsWholeOggPages(file);

    // A short sample keeps each run fast; the format comes from the first byte.
    Sample sample;
    sample.m_Length = 2000;
    if (size > 0)
        sample.m_Flags = static_cast<uint16_t>(((data[0] & 1) ? SampleFlag::SixteenBit : 0) |
                                               ((data[0] & 2) ? SampleFlag::Stereo : 0));
    DecodeOggVorbisInto(zik::FileCursor(data, data + size), sample);
    return 0;
}
