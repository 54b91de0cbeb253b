#pragma once

// The sample writers' settings, read from the user's settings each time a writer asks, so that a change made on
// the Samples page applies to the next save without a restart. Installed for as long as it lives.

#include "soundlib/samplefiles/SampleFileSettings.h"

class AppSettings;

class AppSampleFileSettings final : public SampleFiles::ISampleFileSettings
{
public:
    explicit AppSampleFileSettings(const AppSettings &settings);
    ~AppSampleFileSettings() override;
    AppSampleFileSettings(const AppSampleFileSettings &) = delete;
    AppSampleFileSettings &operator=(const AppSampleFileSettings &) = delete;

    int32_t FLACCompressionLevel() const override;
    bool FlushFileBuffersOnSave() const override;

private:
    const AppSettings &m_Settings;
};
