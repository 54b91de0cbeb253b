// Arbitrary bytes through the J2B container reader (inflated, then read as AM), then a few ticks of whatever loaded.

#include "ReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzReaderAndRender<&CSoundFile::ReadJ2B>(data, size);
}
