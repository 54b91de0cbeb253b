// Arbitrary bytes through the ProTracker 3.6 reader, then a few ticks of whatever loaded.

#include "ReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzReaderAndRender<&CSoundFile::ReadPT36>(data, size);
}
