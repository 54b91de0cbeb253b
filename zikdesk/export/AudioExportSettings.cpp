/*
 * Ties the stored export choices to the encoders on offer. The constructor looks the stored
 * encoder key up among the factories, creates one settings object per factory in the same order,
 * and then selects an encoder. Assign takes over a whole set of chosen settings and selects again.
 * Both go through SelectEncoder, which keeps the index, the encoder pointer and the stored key in
 * step.
 */
#include "zikdesk/export/AudioExportSettings.h"

#include <ctime>

namespace
{
constexpr char16_t kSection[] = u"Export";

zik::ustring CurrentYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    const std::size_t length = std::strftime(text, sizeof(text), "%Y", &local);
    return zik::ustring(text, text + length);
}
} // namespace

ExportTagSettings::ExportTagSettings(SettingsContainer &conf, const zik::ustring &defaultArtist,
                                     const zik::ustring &currentYear)
    : artist(conf, kSection, u"TagArtist", defaultArtist),
      album(conf, kSection, u"TagAlbum", {}),
      trackNumber(conf, kSection, u"TagTrackNo", {}),
      year(conf, kSection, u"TagYear", currentYear),
      url(conf, kSection, u"TagURL", {}),
      genre(conf, kSection, u"TagGenre", {})
{
}

AudioExportSettings::AudioExportSettings(SettingsContainer &conf, std::vector<const EncoderFactoryBase *> factories)
    : encoderFactories(std::move(factories)),
      encoderName(conf, kSection, u"Encoder", {}),
      tagSettings(conf, conf.Read<zik::ustring>(u"Misc", u"DefaultArtist", {}), CurrentYear())
{
    const zik::ustring stored = encoderName;
    // Without a match encoderIndex keeps its initial value, and the selection at the end starts
    // from that.
    for (std::uint32_t i = 0; i < encoderFactories.size(); i++)
    {
        if (encoderFactories[i]->GetDescription().settingsKey == stored)
        {
            encoderIndex = i;
            break;
        }
    }
    tags.SetEncoder();
    for (const EncoderFactoryBase *factory : encoderFactories)
        encoderSettings.push_back(std::make_unique<EncoderFormatSettings>(conf, factory->GetDescription()));
    if (!encoderFactories.empty())
        SelectEncoder(encoderIndex);
}

void AudioExportSettings::SelectEncoder(std::uint32_t index)
{
    // An index out of range changes nothing, so the previous selection stays.
    if (index >= encoderFactories.size())
        return;
    encoderIndex = index;
    encoder = encoderFactories[index];
    encoderName = encoderFactories[index]->GetDescription().settingsKey;
}

void AudioExportSettings::Assign(const WaveExportSettings &chosen)
{
    static_cast<WaveExportSettings &>(*this) = chosen;
    // Null marks "not found yet": it stays null when the chosen encoder is not among this object's
    // factories, and the fallback below then selects by encoderIndex.
    encoder = nullptr;
    for (std::uint32_t i = 0; i < encoderFactories.size(); i++)
        if (encoderFactories[i] == chosen.encoder)
            SelectEncoder(i);
    if (encoder == nullptr && !encoderFactories.empty())
        SelectEncoder(encoderIndex);
}
