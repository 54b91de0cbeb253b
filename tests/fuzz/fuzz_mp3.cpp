// Arbitrary bytes through the MP3 reader (with and without the raw decode) and both import chains, then a few
// blocks of what they made.

#include "SampleFileFuzzing.h"

#include "common/ComponentManager.h"

namespace
{
// The decoders are components, found through the process-wide manager as in the program.
const bool g_Components = [] {
    static zik::ComponentManagerSettingsMemory settings;
    zik::ComponentManager::Init(settings);
    return true;
}();
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return SampleFileFuzzing::Run(data, size, MOD_TYPE_IT, [](CSoundFile &song, zik::FileCursor &file)
                                  { return song.ReadMP3Sample(1, file, file.GetLength() % 2 != 0, false); });
}
