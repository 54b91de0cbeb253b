// Arbitrary bytes through the Digital Tracker and Digital Home Studio reader, then a few ticks of whatever loaded.

#include "ReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzReaderAndRender<&CSoundFile::ReadDTM>(data, size);
}
