// Sample data comes straight from module files: for any descriptor, length and bytes the decoder may not read
// past the data, crash or allocate beyond the load's budget, and what it decodes must be writable again.
#include "soundlib/model/LoadBudget.h"
#include "soundlib/model/Sample.h"
#include "soundlib/codec/SampleCodec.h"

#include "common/FileCursor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Bytes 0..3: descriptor; 4..7: frame count (little-endian); byte 8: number of samples to read in a row
    // (1..4); the rest: the stored data, given to the codec as an exact-size copy so that any read past it
    // is caught.
    if (size < 9)
        return 0;
    uint32_t descriptor, frames;
    std::memcpy(&descriptor, data, 4);
    std::memcpy(&frames, data + 4, 4);
    const unsigned repeats = 1 + data[8] % 4;
    const std::vector<std::uint8_t> stored(data + 9, data + size);
    const SampleCodec codec = SampleCodec::FromU32(descriptor);

    LoadBudget budget(uint64_t(16) << 20);
    LoadBudget::Scope scope(budget);
    zik::FileCursor file(stored.data(), stored.data() + stored.size());
    Sample samples[4];
    for (unsigned i = 0; i < repeats; i++)
    {
        Sample &sample = samples[i];
        sample.m_Length = frames;
        const std::size_t before = file.Tell();
        const std::size_t consumed = codec.ReadSample(sample, file);
        if (file.Tell() != before + consumed || file.Tell() > stored.size())
            std::abort();
        // Over no data at all the sample is left as it was.
        if (file.IsValid() && (sample.m_Length > Sample::MaxFrames || (sample.m_Length != 0 && !sample.HasData())))
            std::abort();
        if (sample.m_GlobalVolume > 64)
            std::abort();
        std::ostringstream out;
        const std::size_t written = codec.WriteSample(out, sample);
        if (written != out.str().size())
            std::abort();
    }
    if (budget.Used() > budget.Limit())
        std::abort();
    return 0;
}
