#pragma once

// One encoder's export choices, kept in [Export] under the encoder's settingsKey, "_" and the member's name
// ("Wave_Samplerate", "MP3LameCompatible_Mode"). Building the object registers the description's defaults, so a
// missing key reads as the default.

#include "zikdesk/export/EncoderMode.h"
#include "zikdesk/export/StreamEncoder.h"
#include "zikdesk/settings/Setting.h"

#include <cstdint>

struct EncoderFormatSettings
{
    EncoderFormatSettings(SettingsContainer &conf, const EncoderDescription &description);

    Setting<bool> Cues;
    Setting<bool> Tags;
    Setting<std::int32_t> Samplerate;
    Setting<std::uint16_t> Channels;
    Setting<Encoder::Mode> Mode;
    Setting<std::int32_t> Bitrate;
    Setting<float> Quality;
    Setting<std::int32_t> Format; // index into the description's format list
    Setting<std::int32_t> Dither;
};
