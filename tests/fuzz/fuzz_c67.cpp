// Arbitrary bytes through the Composer 670 reader, then a few ticks of whatever loaded.

#include "ReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzReaderAndRender<&CSoundFile::ReadC67>(data, size);
}
