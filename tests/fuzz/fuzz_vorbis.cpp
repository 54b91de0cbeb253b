// Arbitrary bytes through the Ogg Vorbis sample reader and both import chains, then a few blocks of what they made.

#include "SampleFileFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return SampleFileFuzzing::Run(data, size, MOD_TYPE_IT, [](CSoundFile &song, zik::FileCursor &file)
                                  { return song.ReadVorbisSample(1, file); });
}
