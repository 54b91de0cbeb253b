/*
 * Holds one atomic pointer to the settings source; a query loads it once, so the null test and the
 * call agree.
 */
#include "soundlib/samplefiles/SampleFileSettings.h"

#include <atomic>

namespace SampleFiles
{

namespace
{
std::atomic<const ISampleFileSettings *> g_Settings{nullptr};
}

void SetSampleFileSettings(const ISampleFileSettings *settings)
{
    g_Settings.store(settings);
}

int32_t FLACCompressionLevel()
{
    const ISampleFileSettings *settings = g_Settings.load();
    return settings != nullptr ? settings->FLACCompressionLevel() : 5;
}

} // namespace SampleFiles
