// Arbitrary bytes through the SoundTracker 2.6 and Ice Tracker reader, then a few ticks of whatever loaded.

#include "ReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzReaderAndRender<&CSoundFile::ReadST26>(data, size);
}
