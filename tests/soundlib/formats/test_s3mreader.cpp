/*
 * Checks CSoundFile::ReadS3M against modules assembled in memory. A test fills an S3MImage,
 * Build() yields the file bytes, Load() reads them into a new song, and CellAt() looks into its
 * first pattern. Some tests patch or cut the bytes after Build(), to produce files that the image
 * itself does not describe. Many cases vary the header's cwtv, because the reader treats the same
 * bytes differently depending on the tracker that wrote them.
 */
#include "tests/soundlib/S3MImage.h"

#include "common/FileCursor.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Effects are stored as the letter's place in the alphabet, A being 1.
constexpr uint8_t kLetterS = 19;
constexpr uint8_t kLetterZ = 26;

// A refused file fails the test without stopping it, so the song comes back in either case and
// later expectations still run.
std::unique_ptr<CSoundFile> Load(const std::vector<uint8_t> &bytes, LoadFlags flags = LoadFlags::Complete)
{
    auto song = std::make_unique<CSoundFile>();
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    EXPECT_TRUE(song->ReadS3M(file, flags));
    return song;
}

std::unique_ptr<CSoundFile> Load(S3MImage &image)
{
    return Load(image.Build());
}

// The reference points into the song's own pattern and lasts no longer than the song does.
const PatternCell &CellAt(const CSoundFile &song, uint32_t row, CHANNELINDEX channel = 0)
{
    return song.m_Patterns[0].GetCell(row, channel);
}
} // namespace

TEST(S3MReader, ProbeRejectsForeignAndShortFiles)
{
    S3MImage image;
    image.patterns.push_back({0});
    const std::vector<uint8_t> good = image.Build();
    // Each case cuts the good file to size and then changes one byte. Offset 0 means that nothing
    // is changed and only the length counts: 95 is one byte short of the header, and 96 + 2 + 1
    // keeps the header, the two orders and half of the single pattern pointer.
    struct Case
    {
        const char *what;
        std::size_t offset;
        uint8_t value;
        std::size_t size;
    } cases[] = {
        {"magic", 44, 'X', good.size()}, {"file type", 29, 17, good.size()},     {"format version", 42, 3, good.size()},
        {"short header", 0, 0, 95},      {"pointers cut off", 0, 0, 96 + 2 + 1},
    };
    for (const Case &c : cases)
    {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + c.size);
        if (c.offset != 0)
            bytes[c.offset] = c.value;
        CSoundFile song;
        zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
        EXPECT_FALSE(song.ReadS3M(file, LoadFlags::Complete)) << c.what;
        // A refusal must leave the song without a type.
        EXPECT_EQ(song.GetType(), MOD_TYPE_NONE) << c.what;
    }
    CSoundFile probed;
    zik::FileCursor file(good.data(), good.data() + good.size());
    EXPECT_TRUE(probed.ReadS3M(file, LoadFlags::ProbeOnly));
    // A successful probe answers yes but must not set up the song either.
    EXPECT_EQ(probed.GetType(), MOD_TYPE_NONE);
}

TEST(S3MReader, AllChannelsUnusedGivesFourMutedChannels)
{
    S3MImage image;
    std::memset(image.header.channels, 0xFF, 32);
    const auto song = Load(image);
    EXPECT_EQ(song->GetType(), MOD_TYPE_S3M);
    // With no channel in use the song still gets four, so that it has something to show, all of
    // them muted.
    ASSERT_EQ(song->GetNumChannels(), 4);
    for (CHANNELINDEX chn = 0; chn < 4; chn++)
        EXPECT_TRUE(song->m_ChannelSettings[chn].flags & ChannelSettings::FlagMute) << chn;
    EXPECT_EQ(song->m_FormatDetails.formatName, u"ScreamTracker 3");
    EXPECT_EQ(song->m_FormatDetails.type, u"s3m");
    EXPECT_EQ(song->m_SongName, "Test song");
}

TEST(S3MReader, ChannelBytesAndPanTable)
{
    // The two values stand for Scream Tracker 3.20 and Impulse Tracker 2.14, which differ in
    // whether the pan table reaches AdLib channels.
    for (uint16_t cwtv : {0x1320, 0x3214})
    {
        S3MImage image;
        image.header.cwtv = cwtv;
        image.header.channels[0] = 0x88; // muted right
        image.header.channels[1] = 0x10; // AdLib
        image.header.channels[2] = 0x01;
        image.header.channels[4] = 0x11; // AdLib, pan table applies only outside Scream Tracker
        image.panTable = true;
        // Bit 5 marks the entry as valid and the low nibble is the position: 0x2F is 15, the far
        // right, and gives 256.
        image.pan[2] = 0x2F;
        image.pan[3] = 0x0F; // bit 5 clear: ignored
        image.pan[4] = 0x20;
        const auto song = Load(image);
        EXPECT_EQ(song->GetNumChannels(), 5);
        EXPECT_TRUE(song->m_ChannelSettings[0].flags & ChannelSettings::FlagMute);
        EXPECT_EQ(song->m_ChannelSettings[0].panning, 204);
        EXPECT_EQ(song->m_ChannelSettings[1].panning, 128);
        EXPECT_FALSE(song->m_ChannelSettings[1].flags & ChannelSettings::FlagMute);
        EXPECT_EQ(song->m_ChannelSettings[2].panning, 256);
        // Its table entry is ignored, so the channel keeps the default of the right side.
        EXPECT_EQ(song->m_ChannelSettings[3].panning, 204);
        // Entry 0x20 is valid with position 0, the far left. Scream Tracker leaves the AdLib
        // channel in the centre at 128.
        EXPECT_EQ(song->m_ChannelSettings[4].panning, cwtv == 0x1320 ? 128 : 0) << std::hex << cwtv;
    }
}

TEST(S3MReader, CellBytes)
{
    S3MImage image;
    // A cell starts with a byte holding the channel in its low five bits, and flags for what
    // follows: 0x20 for note and instrument, 0x40 for volume, 0x80 for effect and parameter. A
    // zero byte ends the row.
    image.patterns.push_back({
        0x20, 0x40,     1,    0x40, 0xA0, 0,       // row 0: C-5 instrument 1, panning 32
        0x60, 0xFE,     0,    0x50, 0,             // row 1: cut, volume 64
        0x20, 0xF5,     2,    0,                   // row 2: empty note, instrument 2
        0x20, 0x4C,     0,    0x85, 6,    0x00, 0, // row 3: semitone 12; channel 5 is outside the song
        0x80, kLetterS, 0xA3, 0x21, 0x30, 3,    0  // row 4: SA3 stays (3.20); channel 1 C-4
    });
    const auto song = Load(image);
    const CSoundFile &s = *song;
    // The high nibble is the octave and the low one the semitone: 0x40 gives 4 * 12 + 0 + 13 = 61.
    EXPECT_EQ(CellAt(s, 0).note, 61);
    EXPECT_EQ(CellAt(s, 0).instr, 1);
    EXPECT_EQ(CellAt(s, 0).volcmd, VolumeCommand::Panning);
    // Volume bytes from 128 up carry panning: 0xA0 is 160, less 128 leaves 32.
    EXPECT_EQ(CellAt(s, 0).vol, 32);
    EXPECT_EQ(CellAt(s, 1).note, Notes::NoteCut);
    EXPECT_EQ(CellAt(s, 1).volcmd, VolumeCommand::Volume);
    // The stored 0x50 is 80 and is held at the maximum of 64.
    EXPECT_EQ(CellAt(s, 1).vol, 64);
    EXPECT_EQ(CellAt(s, 2).note, Notes::None);
    EXPECT_EQ(CellAt(s, 2).instr, 2);
    // Semitone 12 is not rejected but runs on into the next octave: 48 + 12 + 13 = 73.
    EXPECT_EQ(CellAt(s, 3).note, 73);
    EXPECT_EQ(CellAt(s, 4).command, EffectCommand::S3MExtended);
    EXPECT_EQ(CellAt(s, 4).param, 0xA3);
    // Would be wrong if the two effect bytes of the foreign channel 5 in row 3 had not been
    // consumed.
    EXPECT_EQ(CellAt(s, 4, 1).note, 49);
    EXPECT_EQ(CellAt(s, 4, 1).instr, 3);
}

TEST(S3MReader, TruncatedPatternReadsZeros)
{
    S3MImage image;
    image.patterns.push_back({0x20});
    std::vector<uint8_t> bytes = image.Build();
    // The pattern is the last thing in the file: cut right after its first byte.
    bytes.resize(bytes.size() - 13);
    const auto song = Load(bytes);
    // The flag byte promises a note, and the zeros read past the end make it octave 0, semitone 0,
    // hence 13 and not an empty cell.
    EXPECT_EQ(CellAt(*song, 0).note, 13);
    EXPECT_EQ(CellAt(*song, 0).instr, 0);
}

TEST(S3MReader, TrackerNames)
{
    struct Case
    {
        uint16_t cwtv;
        const char16_t *name;
        uint32_t lastSaved;
    } cases[] = {
        {0x1320, u"Scream Tracker 3.20", 0},
        {0x3215, u"Impulse Tracker 2.14p1", 0},
        {0x3214, u"Impulse Tracker 2.14", 0},
        {0x2104, u"Imago Orpheus 1.04", 0},
        {0x5130, u"Quaviro 1.30", 0x01300000},
        {0x4100, u"TolvoTracker", 0},
        {0x7000, u"CreamTracker", 0},
        {0xCA00, u"Camoto", 0},
        {0x9000, u"", 0},
    };
    for (const Case &c : cases)
    {
        S3MImage image;
        image.header.cwtv = c.cwtv;
        const auto song = Load(image);
        EXPECT_EQ(song->m_FormatDetails.madeWithTracker, c.name) << std::hex << c.cwtv;
        EXPECT_EQ(song->m_LastSavedWithVersion, c.lastSaved) << std::hex << c.cwtv;
        // In these cases a known program version also means Windows text; without one the text is
        // taken as CP437.
        EXPECT_EQ(song->m_FormatDetails.charset, c.lastSaved ? zik::Charset::Windows1252 : zik::Charset::CP437);
    }

    // This tracker is told by a combination of header fields, not by a cwtv value of its own, so
    // all three settings below belong together.
    S3MImage zumbrel;
    zumbrel.header.ultraClicks = 0;
    zumbrel.header.flags = 0x10;
    zumbrel.orders.assign(16, 0xFF); // its order counts are multiples of 16
    const auto song = Load(zumbrel);
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"Zumbrel Tracker / Quaviro");
    EXPECT_EQ(song->m_LastSavedWithVersion, 0x01160000u);
    EXPECT_TRUE(song->m_CompatFlags[81]);
    EXPECT_NE(song->m_MidiCfg.Zxx[0][0], 0); // its macros stay
}

TEST(S3MReader, HeaderValuesByTracker)
{
    struct Case
    {
        // In the table, Scream Tracker 3.20 turns speed 255 into 6 and tempo 32 into 125, while
        // Impulse Tracker keeps both. Tempo 33 is accepted. Global volume is multiplied by 4 and
        // held at 256: 32 gives 128, 80 gives 256. A zero stays zero except for cwtv 0x1300, where
        // it means full volume. Fast slides come from flag 0x40, or from the versions 0x1300 and
        // 0x1301 without it.
        uint16_t cwtv;
        uint8_t speed, tempo, globalVolume;
        uint16_t flags;
        uint32_t wantSpeed, wantTempo, wantGlobal;
        bool fastSlides;
    } cases[] = {
        {0x1320, 255, 32, 0, 0, 6, 125, 0, false},     {0x3214, 255, 32, 0, 0, 255, 32, 0, false},
        {0x1300, 0, 150, 0, 0, 6, 150, 256, true},     {0x1301, 3, 33, 80, 0, 3, 33, 256, true},
        {0x1320, 4, 125, 32, 0x40, 4, 125, 128, true},
    };
    for (const Case &c : cases)
    {
        S3MImage image;
        image.header.cwtv = c.cwtv;
        image.header.speed = c.speed;
        image.header.tempo = c.tempo;
        image.header.globalVolume = c.globalVolume;
        image.header.flags = c.flags;
        const auto song = Load(image);
        EXPECT_EQ(song->m_DefaultSpeed, c.wantSpeed) << std::hex << c.cwtv;
        // The tempo is kept in units of 1/10000.
        EXPECT_EQ(song->m_DefaultTempo, c.wantTempo * 10000) << std::hex << c.cwtv;
        EXPECT_EQ(song->m_DefaultGlobalVolume, c.wantGlobal) << std::hex << c.cwtv;
        EXPECT_EQ((song->m_SongFlags & SongFlag::FastVolSlides) != 0, c.fastSlides) << std::hex << c.cwtv;
    }
}

TEST(S3MReader, OldScreamTrackerEffects)
{
    S3MImage image;
    image.header.cwtv = 0x1300;
    // Z00 on all four channels, SA3 on row 1.
    image.patterns.push_back({0x80, kLetterZ, 0x00, 0x81, kLetterZ, 0x0F, 0x82, kLetterZ, 0x04, 0x83, kLetterZ, 0x0C, 0,
                              0x80, kLetterS, 0xA3, 0});
    const auto song = Load(image);
    for (CHANNELINDEX chn = 0; chn < 4; chn++)
        EXPECT_EQ(CellAt(*song, 0, chn).command, EffectCommand::S3MExtended) << chn;
    EXPECT_EQ(CellAt(*song, 0, 0).param, 0x80);
    // Parameters up to 0x0F turn into S8x with the same low nibble, so Z0F becomes S8F.
    EXPECT_EQ(CellAt(*song, 0, 1).param, 0x8F);
    // SA3 also becomes a panning command here, with 3 + 8 = 11 as its position; CellBytes expects
    // version 3.20 to leave it alone.
    EXPECT_EQ(CellAt(*song, 1).param, 0x8B);
    // Once the Z commands are read as panning, the macros are emptied.
    EXPECT_TRUE(song->m_MidiCfg.Zxx[0][0] == 0 && song->m_MidiCfg.SFx[0][0] == 0);

    // One Z above Z0F means they are macros after all.
    image.patterns[0][2] = 0x10;
    const auto macros = Load(image);
    EXPECT_EQ(CellAt(*macros, 0, 1).command, EffectCommand::MidiMacro);
}

TEST(S3MReader, SampleData)
{
    S3MImage image;
    // Version 2 files hold unsigned samples, so 0x80 is silence, 0xFF becomes 127 and 0x00 becomes
    // -128.
    image.header.formatVersion = 2;
    image.AddSample({0x80, 0xFF, 0x00, 0x90});
    // back() is the sample just added, so the name has to be set before the next AddSample().
    std::memcpy(image.samples.back().name, "first", 5);
    image.AddSample({0x80, 0x80, 0x00, 0x00}, S3MSampleHeader::Stereo, S3MSampleHeader::PackADPCM);
    image.AddSample({1, 2, 3, 4});
    const std::vector<uint8_t> bytes = image.Build();
    const auto song = Load(bytes);
    ASSERT_EQ(song->GetNumSamples(), 3);
    const Sample &first = song->m_Samples[1];
    ASSERT_TRUE(first.HasData());
    EXPECT_EQ(first.m_Length, 4u);
    const int8_t *values = first.GetSample8();
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 127);
    EXPECT_EQ(values[2], -128);
    EXPECT_EQ(song->GetSampleName(1), "first");

    // Pack byte 4 with the stereo flag is plain split stereo PCM: 2 frames.
    const Sample &stereo = song->m_Samples[2];
    ASSERT_TRUE(stereo.HasData());
    EXPECT_TRUE(stereo.m_Flags & SampleFlag::Stereo);
    EXPECT_EQ(stereo.m_Length, 4u);

    // Without LoadFlags::Samples only the headers are read.
    const auto headers = Load(bytes, LoadFlags::Patterns);
    EXPECT_EQ(headers->m_Samples[1].m_Length, 4u);
    EXPECT_FALSE(headers->m_Samples[1].HasData());
}

TEST(S3MReader, PointersOutsideTheFileAreSkipped)
{
    S3MImage image;
    image.AddSample({1, 2, 3, 4});
    image.patterns.push_back({0x20, 0x40, 1, 0});
    std::vector<uint8_t> bytes = image.Build();
    // Sample pointer and pattern pointer far beyond the end.
    const std::size_t pointers = 96 + image.orders.size();
    // The tables follow the orders, with two bytes for each pointer, low byte first: the sample,
    // then the pattern. Pointers count units of 16 bytes, so a high byte of 0x7F points at least
    // 0x7F00 * 16 = 520192 bytes into the file.
    bytes[pointers + 1] = 0x7F;
    bytes[pointers + 3] = 0x7F;
    const auto song = Load(bytes);
    // The slot still counts and stays empty, and the pattern likewise exists without notes, so
    // numbers used elsewhere in the song keep their meaning.
    EXPECT_EQ(song->GetNumSamples(), 1);
    EXPECT_EQ(song->m_Samples[1].m_Length, 0u);
    ASSERT_TRUE(song->m_Patterns.IsValidPat(0));
    EXPECT_EQ(CellAt(*song, 0).note, 0);
}

TEST(S3MReader, CountsAreLimited)
{
    S3MImage image;
    std::vector<uint8_t> bytes = image.Build();
    S3MFileHeader h;
    std::memcpy(&h, bytes.data(), sizeof(h));
    h.smpNum = 4000;
    h.patNum = 256;
    std::memcpy(bytes.data(), &h, sizeof(h));
    // The counts were changed by hand, so the file has to grow to hold both pointer tables; a file
    // whose pointers are cut off is refused before any limit applies. The added pointers are zero.
    bytes.resize(96 + 2 + 2 * (4000 + 256), 0);
    const auto song = Load(bytes);
    // One less than the 4000 asked for; patterns likewise stop at 255.
    EXPECT_EQ(song->GetNumSamples(), 3999);
    EXPECT_EQ(song->m_Patterns.Size(), 255);
}

TEST(S3MReader, OutOfRangeNotesLoadAndPlaySafely)
{
    // Takes the rendered audio and throws it away, since only the act of playing matters here.
    struct DiscardTarget final : IAudioReadTarget
    {
        void DataCallback(float *, uint32_t, uint32_t) override {}
        void DataCallbackFixed(int32_t *, uint32_t, uint32_t) override {}
    };
    S3MImage image;
    image.AddSample({0x80, 0xFF, 0x00, 0x90});
    // Octave 14 and semitone 15 lie beyond the note range; the engine must ignore them.
    image.patterns.push_back({0x20, 0xEF, 1, 0x21, 0x9F, 1, 0, 0x20, 0x40, 1, 0});
    const auto song = Load(image);
    // The note is stored as computed, 168 + 15 + 13 = 196, and not clipped on loading, so the
    // engine really meets it during playback.
    EXPECT_EQ(CellAt(*song, 0).note, 14 * 12 + 15 + 13);
    song->ResetPlayState();
    DiscardTarget target;
    AudioSourceNone source;
    // Nothing is compared: the test passes if rendering up to 8192 frames runs through.
    for (int block = 0; block < 8; block++)
        song->Read(1024, target, source);
}
