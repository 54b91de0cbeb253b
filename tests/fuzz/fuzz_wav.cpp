// Arbitrary bytes through the WAV sample reader and both import chains, then a few blocks of what they made.

#include "SampleFileFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return SampleFileFuzzing::Run(data, size, MOD_TYPE_IT,
                                  [](CSoundFile &song, zik::FileCursor &file)
                                  {
                                      zik::FileCursor wsmp;
                                      return song.ReadWAVSample(1, file, true, &wsmp);
                                  });
}
