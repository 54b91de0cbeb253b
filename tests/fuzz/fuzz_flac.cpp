// Arbitrary bytes through the FLAC sample reader (native and Ogg FLAC) and both import chains, then a few blocks of
// what they made; whatever the reader took is also written back as FLAC.

#include "SampleFileFuzzing.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return SampleFileFuzzing::Run(data, size, MOD_TYPE_IT,
                                  [](CSoundFile &song, zik::FileCursor &file)
                                  {
                                      if (!song.ReadFLACSample(1, file))
                                          return false;
                                      std::stringstream out;
                                      song.SaveFLACSample(1, out);
                                      return true;
                                  });
}
