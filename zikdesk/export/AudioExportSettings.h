#pragma once

// Everything one audio export renders with: the encoders offered and each one's settings, the chosen one, the
// output sample format, the tags and the part of the song (the WaveExportSettings the document's commands see).
// What outlives one export is kept in [Export]: the chosen encoder ("Encoder"), every encoder's format settings
// and five of the tags.

#include "zikdesk/doc/ExportServices.h"
#include "zikdesk/export/EncoderFormatSettings.h"
#include "zikdesk/export/StreamEncoder.h"
#include "zikdesk/settings/Setting.h"

#include <memory>
#include <vector>

struct ExportTagSettings
{
    ExportTagSettings(SettingsContainer &conf, const zik::ustring &defaultArtist, const zik::ustring &currentYear);

    Setting<zik::ustring> artist;
    Setting<zik::ustring> album;
    Setting<zik::ustring> trackNumber;
    Setting<zik::ustring> year;
    Setting<zik::ustring> url;
    Setting<zik::ustring> genre;
};

struct AudioExportSettings : WaveExportSettings
{
    // The factories stay the caller's and must outlive the record. The stored "Encoder" picks one by its exact
    // settings key, else the first, and is written back at once.
    AudioExportSettings(SettingsContainer &conf, std::vector<const EncoderFactoryBase *> factories);
    AudioExportSettings(const AudioExportSettings &) = delete;
    AudioExportSettings &operator=(const AudioExportSettings &) = delete;

    // Chooses an encoder and remembers it in the settings.
    void SelectEncoder(std::uint32_t index);
    const EncoderFactoryBase &Factory() const { return *encoderFactories[encoderIndex]; }
    EncoderFormatSettings &FormatSettings() const { return *encoderSettings[encoderIndex]; }
    // Takes over what the dialog chose (the encoder among these factories, range, switches, format, tags).
    void Assign(const WaveExportSettings &chosen);

    std::vector<const EncoderFactoryBase *> encoderFactories;
    std::vector<std::unique_ptr<EncoderFormatSettings>> encoderSettings;
    Setting<zik::ustring> encoderName;
    std::uint32_t encoderIndex = 0;
    ExportTagSettings tagSettings;
};
