/*
 * Small helpers shared by the stream writers: they turn the song's tags into ordered comment
 * pairs, read the channel count and rate from the settings, mark a stream as failed and draw
 * stream serial numbers.
 */
#include "zikdesk/export/EncoderTags.h"

#include "common/Charset.h"
#include "common/Random.h"

#include <algorithm>
#include <ostream>
#include <random>

std::vector<std::pair<std::string, std::string>> CommentPairs(const MetadataTags &tags)
{
    // The array order is the order written. The null entry marks a fixed text that is written
    // whatever the tags hold.
    const std::pair<std::string_view, const zik::ustring *> fields[] = {
        {"ENCODER", &tags.encoder},
        {kMetadataSourceMediaKey, nullptr},
        {"TITLE", &tags.title},
        {"ARTIST", &tags.artist},
        {"ALBUM", &tags.album},
        {"DATE", &tags.year},
        {"COMMENT", &tags.comments},
        {"GENRE", &tags.genre},
        {"CONTACT", &tags.url},
        {"BPM", &tags.bpm},
        {"TRACKNUMBER", &tags.trackNumber},
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto &[key, value] : fields)
    {
        if (value == nullptr)
            pairs.emplace_back(kMetadataSourceMediaKey, kMetadataSourceMediaText);
        else if (!value->empty())
            pairs.emplace_back(key, zik::EncodeUTF8(*value));
    }
    return pairs;
}

std::uint32_t RenderedChannels(const EncoderFormatSettings &settings)
{
    const std::uint32_t channels = settings.Channels.Get();
    return channels == 1 || channels == 2 || channels == 4 ? channels : 2;
}

std::uint32_t RenderedSampleRate(const EncoderFormatSettings &settings)
{
    // The floor of 1 keeps a stored zero or negative rate from becoming 0 or a huge unsigned
    // number.
    return static_cast<std::uint32_t>(std::max(settings.Samplerate.Get(), 1));
}

void FailStream(std::ostream &out)
{
    try
    {
        // If the stream's exception mask covers badbit, this throws after setting the bit, so
        // swallowing the exception loses nothing.
        out.setstate(std::ios::badbit);
    }
    catch (const std::ios_base::failure &)
    {
    }
}

std::uint32_t NewOggSerial()
{
    // Falls back to the system's random source when there is no shared engine.
    if (zik::SharedRandomEngine *engine = zik::GlobalRandomEngine())
        return static_cast<std::uint32_t>(engine->Next());
    std::random_device device;
    return device();
}
