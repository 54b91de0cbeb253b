#include "zikdesk/export/EncoderDescriptions.h"

#include "common/Format.h"

namespace EncoderDescriptions
{

namespace
{

enum class Naming
{
    WaveAU,
    Raw,
    FLAC,
};

zik::ustring FormatText(SampleFormat format, Naming naming)
{
    const unsigned bits = GetBitsPerSample(format);
    const bool isFloat = IsFloat(format);
    const bool isUnsigned = format == SampleFormat::Unsigned8;
    const char16_t *text;
    switch (naming)
    {
    case Naming::WaveAU:
        text = isFloat ? u"Floating Point (%1 Bit)" : isUnsigned ? u"%1 Bit (unsigned)" : u"%1 Bit";
        break;
    case Naming::Raw:
        text = isFloat      ? u"%1 Bit Floating Point Little-Endian"
               : isUnsigned ? u"%1 Bit Little-Endian (unsigned)"
                            : u"%1 Bit Little-Endian";
        break;
    default:
        text = u"%1 Bit";
        break;
    }
    return zik::FormatPlaceholders(zik::ustring_view(text), bits);
}

// Rate by rate, then 1, 2, 4 channels up to the maximum, then the sample formats in their order.
std::vector<EncoderFormat> FormatList(const std::vector<std::uint32_t> &rates, int maxChannels,
                                      std::initializer_list<SampleFormat> formats, Naming naming)
{
    std::vector<EncoderFormat> list;
    for (std::uint32_t rate : rates)
        for (int channels = 1; channels <= maxChannels; channels *= 2)
            for (SampleFormat format : formats)
                list.push_back({rate, static_cast<std::uint32_t>(channels), format, 0, FormatText(format, naming)});
    return list;
}

EncoderDescription Uncompressed(const char16_t *extension, const char16_t *formatName, const char16_t *key,
                                const char16_t *longName)
{
    EncoderDescription d;
    d.extension = extension;
    d.formatName = formatName;
    d.settingsKey = key;
    d.longName = longName;
    d.maxChannels = 4;
    d.supportedModes = Encoder::ModeEnumerated;
    d.defaultMode = Encoder::ModeEnumerated;
    return d;
}

constexpr SampleFormat F64 = SampleFormat::Float64, F32 = SampleFormat::Float32, I32 = SampleFormat::Int32,
                       I24 = SampleFormat::Int24, I16 = SampleFormat::Int16, I8 = SampleFormat::Int8,
                       U8 = SampleFormat::Unsigned8;

const std::vector<std::uint32_t> kOggRates = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

} // namespace

EncoderDescription Wave(const std::vector<std::uint32_t> &rates)
{
    EncoderDescription d = Uncompressed(u"wav", u"Wave", u"Wave", u"Microsoft RIFF Wave");
    d.supportsTags = true;
    d.supportsCues = true;
    d.sampleRates = rates;
    d.formats = FormatList(rates, d.maxChannels, {F64, F32, I32, I24, I16, U8}, Naming::WaveAU);
    d.defaultFormat = 1;
    return d;
}

EncoderDescription FLAC(const std::vector<std::uint32_t> &rates)
{
    EncoderDescription d = Uncompressed(u"flac", u"FLAC", u"FLAC", u"Free Lossless Audio Codec");
    d.supportsTags = true;
    d.sampleRates = rates;
    d.formats = FormatList(rates, d.maxChannels, {I24, I16, I8}, Naming::FLAC);
    d.defaultFormat = 0;
    return d;
}

EncoderDescription AU(const std::vector<std::uint32_t> &rates)
{
    EncoderDescription d = Uncompressed(u"au", u"AU", u"AU", u"NeXT/Sun Audio");
    d.supportsTags = true;
    d.sampleRates = rates;
    d.formats = FormatList(rates, d.maxChannels, {F64, F32, I32, I24, I16, U8}, Naming::WaveAU);
    d.defaultFormat = 1;
    return d;
}

EncoderDescription RAW(const std::vector<std::uint32_t> &rates)
{
    EncoderDescription d = Uncompressed(u"raw", u"Raw PCM", u"RAW", u"Headerless raw little-endian PCM");
    d.sampleRates = rates;
    d.formats = FormatList(rates, d.maxChannels, {F64, F32, I32, I24, I16, I8, U8}, Naming::Raw);
    d.defaultFormat = 1;
    return d;
}

EncoderDescription Opus()
{
    EncoderDescription d;
    d.extension = u"opus";
    d.formatName = u"Opus";
    d.settingsKey = u"Opus";
    d.longName = u"Ogg Opus";
    d.supportsTags = true;
    d.maxChannels = 4;
    d.sampleRates = kOggRates;
    d.supportedModes = Encoder::Mode(Encoder::ModeCBR | Encoder::ModeVBR);
    d.bitrates = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320, 384, 448, 510};
    d.defaultSampleRate = 48000;
    d.defaultMode = Encoder::ModeVBR;
    d.defaultBitrate = 128;
    d.defaultQuality = 0.0f;
    return d;
}

EncoderDescription Vorbis()
{
    EncoderDescription d;
    d.extension = u"ogg";
    d.formatName = u"Vorbis";
    d.settingsKey = u"Vorbis";
    d.longName = u"Ogg Vorbis";
    d.supportsTags = true;
    d.maxChannels = 4;
    d.sampleRates = kOggRates;
    d.supportedModes = Encoder::Mode(Encoder::ModeABR | Encoder::ModeQuality);
    d.bitrates = {32, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500};
    d.defaultSampleRate = 48000;
    d.defaultMode = Encoder::ModeQuality;
    d.defaultBitrate = 160;
    d.defaultQuality = 0.5f;
    return d;
}

EncoderDescription MP3(const std::vector<zik::ustring> &genres)
{
    EncoderDescription d;
    d.extension = u"mp3";
    d.formatName = u"MP3";
    d.settingsKey = u"MP3Lame";
    d.longName = u"MPEG-1/2 Layer 3";
    d.supportsTags = true;
    d.genres = genres;
    d.maxChannels = 2;
    d.sampleRates = {48000, 44100, 32000, 24000, 22050, 16000};
    d.supportedModes = Encoder::Mode(Encoder::ModeABR | Encoder::ModeQuality);
    d.bitrates = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};
    d.defaultSampleRate = 44100;
    d.defaultMode = Encoder::ModeQuality;
    d.defaultBitrate = 256;
    d.defaultQuality = 0.8f;
    return d;
}

EncoderDescription CompatibleMP3(const std::vector<zik::ustring> &genres)
{
    EncoderDescription d;
    d.extension = u"mp3";
    d.formatName = u"Compatible MP3";
    d.settingsKey = u"MP3LameCompatible";
    d.longName = u"MPEG-1 Layer 3";
    d.supportsTags = true;
    d.genres = genres;
    d.fixedGenreModes = Encoder::ModeCBR;
    d.maxChannels = 2;
    d.sampleRates = {48000, 44100, 32000};
    d.supportedModes = Encoder::ModeCBR;
    d.bitrates = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    d.defaultSampleRate = 44100;
    d.defaultMode = Encoder::ModeCBR;
    d.defaultBitrate = 256;
    d.defaultQuality = 0.8f;
    return d;
}

} // namespace EncoderDescriptions
