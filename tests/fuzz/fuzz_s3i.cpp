// Arbitrary bytes through the S3I and SBI readers (into an S3M song, which plays OPL instruments) and both import
// chains, then a few blocks of what they made.

#include "SampleFileFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return SampleFileFuzzing::Run(data, size, MOD_TYPE_S3M,
                                  [](CSoundFile &song, zik::FileCursor &file)
                                  { return song.ReadS3ISample(1, file) || song.ReadSBISample(2, file); });
}
