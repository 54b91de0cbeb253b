/*
 * Binds one encoder's choices to stored settings: the constructor gives each member the container,
 * the section, a name composed by Key and a default from the encoder's description.
 */
#include "zikdesk/export/EncoderFormatSettings.h"

namespace
{
constexpr char16_t kSection[] = u"Export";

zik::ustring Key(const EncoderDescription &description, const char16_t *member)
{
    return description.settingsKey + u"_" + member;
}
} // namespace

// Support doubles as the default for Cues and Tags, so an encoder that can write them starts with
// them switched on.
EncoderFormatSettings::EncoderFormatSettings(SettingsContainer &conf, const EncoderDescription &d)
    : Cues(conf, kSection, Key(d, u"Cues"), d.supportsCues),
      Tags(conf, kSection, Key(d, u"Tags"), d.supportsTags),
      Samplerate(conf, kSection, Key(d, u"Samplerate"), d.defaultSampleRate),
      Channels(conf, kSection, Key(d, u"Channels"), static_cast<std::uint16_t>(d.defaultChannels)),
      Mode(conf, kSection, Key(d, u"Mode"), d.defaultMode),
      Bitrate(conf, kSection, Key(d, u"Bitrate"), d.defaultBitrate),
      Quality(conf, kSection, Key(d, u"Quality"), d.defaultQuality),
      Format(conf, kSection, Key(d, u"Format"), d.defaultFormat),
      Dither(conf, kSection, Key(d, u"Dither"), d.defaultDither)
{
}
