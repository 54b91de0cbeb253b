// Arbitrary bytes through the new Epic MegaGames MASI reader, then a few ticks of whatever loaded.

#include "ReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzReaderAndRender<&CSoundFile::ReadPSM>(data, size);
}
