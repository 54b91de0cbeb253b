// Arbitrary bytes through the system's media decoder (libsndfile) and both import chains, then a few blocks of
// what they made.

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
    return SampleFileFuzzing::Run(data, size, MOD_TYPE_XM, [](CSoundFile &song, zik::FileCursor &file)
                                  { return song.ReadMediaFoundationSample(1, file, false); });
}
