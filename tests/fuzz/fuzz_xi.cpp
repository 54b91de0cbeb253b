// Arbitrary bytes through the XI instrument reader and both import chains, then a few blocks of what they made.

#include "SampleFileFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return SampleFileFuzzing::Run(data, size, MOD_TYPE_XM,
                                  [](CSoundFile &song, zik::FileCursor &file)
                                  { return song.ReadXIInstrument(1, file); });
}
