/*
 * Checks how encoder descriptions, the settings kept for an encoder and the choices for a whole
 * export fit together, without encoding anything. Descriptions are values built from a list of
 * sample rates, and PlainFactory wraps one so that its texts and its name can be asked for. Stored
 * values go straight into a memory backend, a SettingsContainer reads them from there, and the
 * settings objects built on that container show what became of them. Values written through a
 * settings object are looked up in the backend after Flush.
 */
#include "tests/settings/MemoryBackend.h"
#include "zikdesk/export/AudioExportSettings.h"
#include "zikdesk/export/EncoderDescriptions.h"
#include "zikdesk/export/EncoderFormatSettings.h"

#include <gtest/gtest.h>

#include <ctime>

namespace
{

// A factory of any description that writes nothing.
class PlainFactory final : public EncoderFactoryBase
{
public:
    explicit PlainFactory(EncoderDescription description) : EncoderFactoryBase(std::move(description)) {}
    std::unique_ptr<IAudioStreamEncoder> ConstructStreamEncoder(std::ostream &, const EncoderFormatSettings &,
                                                                const MetadataTags &, std::uint64_t) const override
    {
        return nullptr;
    }
};

struct SettingsFixture : ::testing::Test
{
    zik::test::MemoryBackend backend;
    // Keeps the address of backend, so backend must stay declared first: it is built before this
    // member and destroyed after it.
    SettingsContainer conf{&backend};
};

} // namespace

TEST(EncoderFrame, FormatListsAreRateByChannelsByFormat)
{
    const auto wave = EncoderDescriptions::Wave({44100, 48000});
    // 2 rates x 3 channel counts x 6 sample formats, with the format running fastest. Index 1 is
    // therefore mono in the second format, index 6 the first stereo entry, and the last entry
    // 48000 Hz with 4 channels.
    ASSERT_EQ(wave.formats.size(), 36u);
    const EncoderFormat &first = wave.formats[1];
    EXPECT_EQ(first.sampleRate, 44100u);
    EXPECT_EQ(first.channels, 1u);
    EXPECT_EQ(first.sampleFormat, SampleFormat::Float32);
    EXPECT_EQ(first.description, u"Floating Point (32 Bit)");
    const EncoderFormat &sixth = wave.formats[6];
    EXPECT_EQ(sixth.sampleRate, 44100u);
    EXPECT_EQ(sixth.channels, 2u);
    EXPECT_EQ(sixth.sampleFormat, SampleFormat::Float64);
    EXPECT_EQ(wave.formats[5].description, u"8 Bit (unsigned)");
    EXPECT_EQ(wave.formats.back().sampleRate, 48000u);
    EXPECT_EQ(wave.formats.back().channels, 4u);

    EXPECT_EQ(EncoderDescriptions::RAW({44100}).formats[4].description, u"16 Bit Little-Endian");
    EXPECT_EQ(EncoderDescriptions::FLAC({44100}).formats.size(), 9u);
    // Without a sample rate there is nothing to combine, so the list comes out empty for these
    // descriptions.
    for (const auto &empty : {EncoderDescriptions::Wave({}), EncoderDescriptions::FLAC({}), EncoderDescriptions::AU({}),
                              EncoderDescriptions::RAW({})})
        EXPECT_TRUE(empty.formats.empty()) << zik::EncodeUTF8(empty.formatName);
}

TEST(EncoderFrame, ModeTextsAndDescriptions)
{
    for (Encoder::Mode mode : {Encoder::ModeCBR, Encoder::ModeABR, Encoder::ModeVBR, Encoder::ModeQuality,
                               Encoder::ModeEnumerated})
        EXPECT_EQ(Encoder::ModeFromText(Encoder::ModeToText(mode)), mode);
    EXPECT_EQ(Encoder::ModeToText(Encoder::Mode(3)), u"Invalid");
    // Names are matched with their case, and a text that names no mode gives 0.
    EXPECT_EQ(Encoder::ModeFromText(u"quality"), 0u);
    EXPECT_EQ(Encoder::ModeFromText(u""), 0u);

    const PlainFactory factory(EncoderDescriptions::Vorbis());
    EXPECT_EQ(factory.DescribeQuality(0.805f), u"VBR 80%");
    EXPECT_EQ(factory.DescribeBitrateCBR(128), u"CBR 128 kbit");
    EXPECT_EQ(factory.DescribeBitrateABR(64), u"ABR 64 kbit");
    EXPECT_EQ(factory.DescribeBitrateVBR(8), u"VBR 8 kbit");
}

TEST_F(SettingsFixture, EachEncoderKeepsItsOwnKeys)
{
    // Stored before the settings are built: the lower-case text is no mode name, so Mode reads as
    // 0, while the compatible variant has keys of its own and keeps its default.
    backend.stored[SettingPath(u"Export", u"MP3Lame_Mode")] = SettingValue(zik::ustring(u"quality"));
    EncoderFormatSettings mp3(conf, EncoderDescriptions::MP3({}));
    EncoderFormatSettings compatible(conf, EncoderDescriptions::CompatibleMP3({}));
    EXPECT_EQ(mp3.Mode.Get(), 0u);
    EXPECT_EQ(compatible.Mode.Get(), Encoder::ModeCBR);
    mp3.Bitrate = 96;
    EXPECT_EQ(compatible.Bitrate.Get(), 256);
    EXPECT_FLOAT_EQ(mp3.Quality.Get(), 0.8f);
    mp3.Mode = Encoder::ModeABR;
    conf.Flush();
    EXPECT_EQ(backend.stored.at(SettingPath(u"Export", u"MP3Lame_Mode")).AsString(), u"ABR");
    EXPECT_EQ(backend.stored.at(SettingPath(u"Export", u"MP3Lame_Bitrate")).AsInteger(), 96);

    EncoderFormatSettings wave(conf, EncoderDescriptions::Wave({44100}));
    EXPECT_TRUE(wave.Cues.Get());
    EXPECT_EQ(wave.Format.Get(), 1);
    EXPECT_EQ(wave.Dither.Get(), 1);
    // The default stands although this description offers 44100 Hz alone.
    EXPECT_EQ(wave.Samplerate.Get(), 48000);
}

TEST_F(SettingsFixture, TheStoredEncoderIsMatchedExactly)
{
    const PlainFactory wave(EncoderDescriptions::Wave({44100})), flac(EncoderDescriptions::FLAC({44100})),
        au(EncoderDescriptions::AU({44100}));
    struct Case
    {
        const char16_t *stored;
        std::uint32_t index;
        const char16_t *after;
    };
    for (const Case &c : {Case{u"flac", 0, u"Wave"}, Case{u"FLAC", 1, u"FLAC"}, Case{u"AU", 2, u"AU"},
                          Case{u"Vorbis", 0, u"Wave"}})
    {
        backend.stored[SettingPath(u"Export", u"Encoder")] = SettingValue(zik::ustring(c.stored));
        // The backend was changed behind the container, which has to drop the value it holds from
        // the round before.
        conf.Forget(u"Export", u"Encoder");
        AudioExportSettings settings(conf, {&wave, &flac, &au});
        EXPECT_EQ(settings.encoderIndex, c.index) << zik::EncodeUTF8(c.stored);
        EXPECT_EQ(settings.encoder, settings.encoderFactories[c.index]);
        // A name without an exact match selects the first factory, and the setting then takes that
        // factory's name: "flac" ends as index 0 and "Wave".
        EXPECT_EQ(settings.encoderName.Get(), c.after);
        EXPECT_EQ(settings.encoderSettings.size(), 3u);
        EXPECT_EQ(settings.sampleFormat, SampleFormat::Int16);
        EXPECT_EQ(settings.firstOrder, 0xFFFF);
    }
}

TEST_F(SettingsFixture, TagDefaultsComeFromTheArtistAndTheYear)
{
    backend.stored[SettingPath(u"Misc", u"DefaultArtist")] = SettingValue(zik::ustring(u"Ada"));
    const PlainFactory wave(EncoderDescriptions::Wave({44100}));
    AudioExportSettings settings(conf, {&wave});
    EXPECT_EQ(settings.tagSettings.artist.Get(), u"Ada");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900, so 124 is written as "2024".
    EXPECT_EQ(zik::EncodeUTF8(settings.tagSettings.year.Get()), std::to_string(1900 + local.tm_year));
    EXPECT_TRUE(settings.tagSettings.album.Get().empty());
    EXPECT_EQ(settings.tags.encoder.rfind(u"Quaviro ", 0), 0u);
    EXPECT_EQ(wave.Description(), u"Microsoft RIFF Wave");
    EXPECT_EQ(wave.Extension(), u"wav");
}
