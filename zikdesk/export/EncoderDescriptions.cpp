/*
 * Turns one constant row per encoder into the EncoderDescription that the export offers. Each
 * public function hands its row to Build, which copies the plain fields and then splits on the
 * row's naming. Rows that name sample formats take the caller's rates and get a format list from
 * FormatList and FormatText; the others bring their own rates and leave that list empty. The MP3
 * rows also receive the caller's genres. Nothing is cached, so each call builds a new description
 * and the rows stay unchanged.
 */
#include "zikdesk/export/EncoderDescriptions.h"

#include "common/Format.h"


namespace EncoderDescriptions
{

namespace
{

// How an uncompressed or lossless format names its sample formats in the format list.
enum class Naming
{
    None, // compressed: no format list
    WaveAU,
    Raw,
    FLAC,
};

constexpr SampleFormat F64 = SampleFormat::Float64, F32 = SampleFormat::Float32, I32 = SampleFormat::Int32,
                       I24 = SampleFormat::Int24, I16 = SampleFormat::Int16, I8 = SampleFormat::Int8,
                       U8 = SampleFormat::Unsigned8;

constexpr Encoder::Mode kEnumerated = Encoder::ModeEnumerated;
// OR on two enum values gives a plain integer, hence the cast back: 1 | 4 is 5 here, and 2 | 8 is
// 10 in the next constant.
constexpr Encoder::Mode kCBRVBR = Encoder::Mode(Encoder::ModeCBR | Encoder::ModeVBR);
constexpr Encoder::Mode kABRQuality = Encoder::Mode(Encoder::ModeABR | Encoder::ModeQuality);

// One encoder. Formats that list sample formats take the configured rates; the others name theirs.
struct Row
{
    // The rows fill these members by position, so a new or moved member means changing each row as
    // well. The settings key becomes part of the stored setting names, so changing it cuts an
    // encoder off from the values users have saved.
    const char16_t *extension, *formatName, *settingsKey, *longName;
    bool supportsTags, supportsCues, libraryGenres;
    Encoder::Mode fixedGenreModes;
    // FormatList doubles the channel count from 1 up to this: 4 gives 1, 2 and 4, while 2 gives 1
    // and 2.
    int maxChannels;
    // Besides the wording, this decides in Build where the rates come from and whether there is a
    // format list at all.
    Naming naming;
    std::vector<SampleFormat> sampleFormats;
    // Read only when naming is None; the other rows leave it empty because Build uses the
    // configured rates.
    std::vector<std::uint32_t> sampleRates;
    Encoder::Mode supportedModes, defaultMode;
    std::vector<int> bitrates;
    int defaultSampleRate, defaultBitrate;
    float defaultQuality;
    // Index into the whole format list, not into sampleFormats. For Wave, with 3 channel counts
    // and 6 formats, the second rate in stereo with Int16 is (1 * 3 + 1) * 6 + 4 = 28, and 1 is
    // the first rate in mono with Float32.
    int defaultFormat;
};

#define OGG_RATES {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000}

// The order of the sample formats is part of the stored data: the chosen format is saved as an
// index, so inserting or moving one changes what saved indices mean. The rows hold vectors built
// at program start, so these functions must not be called from another file's static initialiser.
const Row kWave = {u"wav", u"Wave", u"Wave", u"Microsoft RIFF Wave", true, true, false, Encoder::Mode(0), 4,
                   Naming::WaveAU, {F64, F32, I32, I24, I16, U8}, {}, kEnumerated, kEnumerated, {}, 48000, 0, 0.0f, 1};
const Row kFLAC = {u"flac", u"FLAC", u"FLAC", u"Free Lossless Audio Codec", true, false, false, Encoder::Mode(0), 4,
                   Naming::FLAC, {I24, I16, I8}, {}, kEnumerated, kEnumerated, {}, 48000, 0, 0.0f, 0};
const Row kAU = {u"au", u"AU", u"AU", u"NeXT/Sun Audio", true, false, false, Encoder::Mode(0), 4,
                 Naming::WaveAU, {F64, F32, I32, I24, I16, U8}, {}, kEnumerated, kEnumerated, {}, 48000, 0, 0.0f, 1};
const Row kRAW = {u"raw", u"Raw PCM", u"RAW", u"Headerless raw little-endian PCM", false, false, false,
                  Encoder::Mode(0), 4, Naming::Raw, {F64, F32, I32, I24, I16, I8, U8}, {}, kEnumerated, kEnumerated,
                  {}, 48000, 0, 0.0f, 1};
const Row kOpus = {u"opus", u"Opus", u"Opus", u"Ogg Opus", true, false, false, Encoder::Mode(0), 4, Naming::None, {},
                   OGG_RATES, kCBRVBR, Encoder::ModeVBR,
                   {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320, 384, 448, 510},
                   48000, 128, 0.0f, 0};
const Row kVorbis = {u"ogg", u"Vorbis", u"Vorbis", u"Ogg Vorbis", true, false, false, Encoder::Mode(0), 4,
                     Naming::None, {}, OGG_RATES, kABRQuality, Encoder::ModeQuality,
                     {32, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500}, 48000, 160, 0.5f, 0};
const Row kMP3 = {u"mp3", u"MP3", u"MP3Lame", u"MPEG-1/2 Layer 3", true, false, true, Encoder::Mode(0), 2,
                  Naming::None, {}, {48000, 44100, 32000, 24000, 22050, 16000}, kABRQuality, Encoder::ModeQuality,
                  {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320}, 44100, 256, 0.8f, 0};
// Shares the mp3 extension with the row above but has its own settings key, so the two keep
// separate choices.
const Row kCompatibleMP3 = {u"mp3", u"Compatible MP3", u"MP3LameCompatible", u"MPEG-1 Layer 3", true, false, true,
                            Encoder::ModeCBR, 2, Naming::None, {}, {48000, 44100, 32000}, Encoder::ModeCBR,
                            Encoder::ModeCBR, {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}, 44100,
                            256, 0.8f, 0};

#undef OGG_RATES

// With WaveAU, Float32 reads "Floating Point (32 Bit)", Int24 "24 Bit" and Unsigned8 "8 Bit
// (unsigned)". FLAC keeps the plain default text.
zik::ustring FormatText(SampleFormat format, Naming naming)
{
    const unsigned bits = GetBitsPerSample(format);
    const bool isFloat = IsFloat(format);
    const bool isUnsigned = format == SampleFormat::Unsigned8;
    const char16_t *text = u"%1 Bit";
    if (naming == Naming::WaveAU)
        text = isFloat ? u"Floating Point (%1 Bit)" : isUnsigned ? u"%1 Bit (unsigned)" : u"%1 Bit";
    else if (naming == Naming::Raw)
        text = isFloat      ? u"%1 Bit Floating Point Little-Endian"
               : isUnsigned ? u"%1 Bit Little-Endian (unsigned)"
                            : u"%1 Bit Little-Endian";
    return zik::FormatPlaceholders(zik::ustring_view(text), bits);
}

// Rate by rate, then 1, 2, 4 channels up to the maximum, then the sample formats in their order.
std::vector<EncoderFormat> FormatList(const std::vector<std::uint32_t> &rates, int maxChannels,
                                      const std::vector<SampleFormat> &formats, Naming naming)
{
    std::vector<EncoderFormat> list;
    // The nesting sets the index of each entry, which defaultFormat and the saved format rely on.
    // Two rates with FLAC's three channel counts and three formats give 18 entries.
    for (std::uint32_t rate : rates)
        for (int channels = 1; channels <= maxChannels; channels *= 2)
            for (SampleFormat format : formats)
                list.push_back({rate, static_cast<std::uint32_t>(channels), format, 0, FormatText(format, naming)});
    return list;
}

EncoderDescription Build(const Row &row, const std::vector<std::uint32_t> &configuredRates,
                         const std::vector<zik::ustring> &genres = {})
{
    // The default channel count and dither are not set here, so they keep the values
    // EncoderDescription starts with.
    EncoderDescription d;
    d.extension = row.extension;
    d.formatName = row.formatName;
    d.settingsKey = row.settingsKey;
    d.longName = row.longName;
    d.supportsTags = row.supportsTags;
    d.supportsCues = row.supportsCues;
    if (row.libraryGenres)
        d.genres = genres;
    d.fixedGenreModes = row.fixedGenreModes;
    d.maxChannels = row.maxChannels;
    if (row.naming != Naming::None)
    {
        d.sampleRates = configuredRates;
        d.formats = FormatList(configuredRates, row.maxChannels, row.sampleFormats, row.naming);
    }
    else
    {
        d.sampleRates = row.sampleRates;
    }
    d.supportedModes = row.supportedModes;
    d.bitrates = row.bitrates;
    d.defaultSampleRate = row.defaultSampleRate;
    d.defaultMode = row.defaultMode;
    d.defaultBitrate = row.defaultBitrate;
    d.defaultQuality = row.defaultQuality;
    d.defaultFormat = row.defaultFormat;
    return d;
}

} // namespace

EncoderDescription Wave(const std::vector<std::uint32_t> &rates) { return Build(kWave, rates); }
EncoderDescription FLAC(const std::vector<std::uint32_t> &rates) { return Build(kFLAC, rates); }
EncoderDescription AU(const std::vector<std::uint32_t> &rates) { return Build(kAU, rates); }
EncoderDescription RAW(const std::vector<std::uint32_t> &rates) { return Build(kRAW, rates); }
// The empty list is never used, as this row carries its own rates.
EncoderDescription Opus() { return Build(kOpus, {}); }
EncoderDescription Vorbis() { return Build(kVorbis, {}); }
EncoderDescription MP3(const std::vector<zik::ustring> &genres) { return Build(kMP3, {}, genres); }
EncoderDescription CompatibleMP3(const std::vector<zik::ustring> &genres) { return Build(kCompatibleMP3, {}, genres); }

} // namespace EncoderDescriptions
