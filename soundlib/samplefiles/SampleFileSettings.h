#pragma once

// The user's settings that the sample writers follow. The settings live in the application, above this library:
// it installs a source for them at start-up, and until then (and in tools and tests without one) the defaults
// hold.

#include <cstdint>

namespace SampleFiles
{

class ISampleFileSettings
{
public:
    virtual ~ISampleFileSettings() = default;
    // [Sample Editor] "FLACCompressionLevel": 0 (fastest) .. 8 (smallest); libFLAC takes more as 8.
    virtual int32_t FLACCompressionLevel() const = 0;
};

// The source stays the caller's and must outlive its installation; null goes back to the defaults.
void SetSampleFileSettings(const ISampleFileSettings *settings);

// The installed setting, or 5.
int32_t FLACCompressionLevel();

} // namespace SampleFiles
