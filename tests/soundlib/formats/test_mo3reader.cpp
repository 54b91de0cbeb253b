// MO3 files built here: the music data packed with literals only (the unpacker has tests of its own), followed by
// raw, delta, Ogg Vorbis, MP3 and OPL sample data.

#include "ReaderTesting.h"

#include "tests/soundlib/VorbisTestData.h"
#include "tests/soundlib/samplefiles/ComponentScope.h"

#include "soundlib/codec/OggPages.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/LoadBudget.h"
#include "soundlib/model/LogLevel.h"
#include "soundlib/model/MIDIMacros.h"
#include "soundlib/model/Pattern.h"

#include <lame/lame.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

struct CollectingLog final : ILog
{
    std::vector<std::pair<int, zik::ustring>> messages;
    void AddToLog(int level, const zik::ustring &text) override { messages.emplace_back(level, text); }
    bool Has(LogLevel level, const zik::ustring &text) const
    {
        for (const auto &m : messages)
            if (m.first == static_cast<int>(level) && m.second == text)
                return true;
        return false;
    }
};

// Literals only: the first byte as it is, then every further byte after a control bit 0. A control byte is
// reserved where its first bit is due.
std::vector<uint8_t> PackLiterals(const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> out;
    if (data.empty())
        return out;
    out.push_back(data[0]);
    int bitsLeft = 0;
    for (std::size_t i = 1; i < data.size(); i++)
    {
        if (bitsLeft == 0)
        {
            out.push_back(0);
            bitsLeft = 8;
        }
        bitsLeft--;
        out.push_back(data[i]);
    }
    return out;
}

struct MO3SampleSpec
{
    std::string name = "smp";
    int32_t frequency = 8363;
    uint8_t volume = 64;
    uint32_t length = 0;
    uint16_t flags = 0; // codec in bits 12..15
    int32_t storedSize = 0;
    uint16_t extra = 0; // MP3 encoder delay or shared-header size
    int16_t sharedOffset = 0;
    std::vector<uint8_t> data; // as it follows the music data
};

struct MO3Builder
{
    uint8_t version = 5;
    uint32_t flags = 0x100; // IT
    uint8_t channels = 4;
    std::vector<uint8_t> orders{0};
    // Per pattern: rows and a track number per channel.
    std::vector<std::pair<uint16_t, std::vector<uint16_t>>> patterns;
    std::vector<std::vector<uint8_t>> tracks;
    uint16_t instruments = 0;
    std::vector<MO3SampleSpec> samples;
    uint8_t sfxMacros[16] = {};
    uint8_t fixedMacros[128][2] = {};
    std::vector<uint8_t> trailer; // plug-in block and chunks

    std::vector<uint8_t> Music() const
    {
        ByteImage m;
        m.Text("Song", 5).Text("Hello", 6);
        m.U8(channels).U16(uint16_t(orders.size())).U16(0).U16(uint16_t(patterns.size())).U16(uint16_t(tracks.size()));
        m.U16(instruments).U16(uint16_t(samples.size())).U8(6).U8(125).U32(flags).U8(128).U8(128).U8(0);
        m.Fill(64, 64).Fill(64, 128);
        for (uint8_t c : sfxMacros)
            m.U8(c);
        for (const auto &pair : fixedMacros)
            m.U8(pair[0]).U8(pair[1]);
        m.Bytes(orders);
        for (const auto &p : patterns)
            for (CHANNELINDEX chn = 0; chn < channels; chn++)
                m.U16(chn < p.second.size() ? p.second[chn] : 0xFFFF);
        for (const auto &p : patterns)
            m.U16(p.first);
        for (const auto &t : tracks)
            m.U32(uint32_t(t.size())).Bytes(t);
        for (uint16_t i = 0; i < instruments; i++)
        {
            m.Text("ins", 4);
            if (version >= 5)
                m.Text("", 1);
            m.Fill(826);
        }
        for (const MO3SampleSpec &s : samples)
        {
            m.Text(s.name, s.name.size() + 1);
            if (version >= 5)
                m.Text("", 1);
            m.U32(uint32_t(s.frequency)).U8(0).U8(s.volume).U16(0xFFFF).U32(s.length).U32(0).U32(0).U16(s.flags);
            m.U8(0).U8(0).U8(0).U8(0).U8(64).U32(0).U32(0).U32(uint32_t(s.storedSize)).U16(s.extra);
            if (version >= 5 && (s.flags >> 12) == 7)
                m.U16(uint16_t(s.sharedOffset));
        }
        m.Bytes(trailer);
        return m.bytes;
    }

    std::vector<uint8_t> Build() const
    {
        const std::vector<uint8_t> music = Music();
        const std::vector<uint8_t> packed = PackLiterals(music);
        ByteImage f;
        f.Text("MO3", 3).U8(version).U32(uint32_t(music.size()));
        if (version >= 5)
            f.U32(uint32_t(packed.size()));
        f.Bytes(packed);
        for (const MO3SampleSpec &s : samples)
            f.Bytes(s.data);
        return f.bytes;
    }
};

std::unique_ptr<CSoundFile> Load(const std::vector<uint8_t> &bytes, CollectingLog *log = nullptr)
{
    auto song = std::make_unique<CSoundFile>();
    song->m_CustomLog = log;
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    EXPECT_TRUE(song->ReadMO3(file, LoadFlags::Complete));
    return song;
}

std::vector<uint8_t> Track(std::initializer_list<uint8_t> bytes)
{
    return std::vector<uint8_t>(bytes);
}

// An IT song of version 4 with linear slides (frequencies are then finetune values), three tracks showing how
// event bytes fill rows, macros, and a sample that shares the data of the one before it.
MO3Builder ITVersion4Song()
{
    MO3Builder b;
    b.version = 4;
    b.flags = 0x100 | 0x1;
    b.patterns = {{8, {0, 1, 2}}};
    // 0x30: no pairs, 3 rows; then a note on 1 row.
    b.tracks.push_back(Track({0x30, 0x11, 1, 48, 0}));
    // 0x12: two pairs (note, instrument) on 1 row; then 0x02: two pairs and no row; then a speed on 1 row.
    b.tracks.push_back(Track({0x12, 1, 60, 2, 0, 0x02, 1, 61, 2, 1, 0x11, 18, 3, 0}));
    // Volume column tone portamento (an IT speed) and an effect that needs the effect column after it.
    b.tracks.push_back(Track({0x12, 6, 16, 15, 40, 0}));
    b.fixedMacros[0][0] = 0x40;
    b.fixedMacros[0][1] = 1;
    b.sfxMacros[0] = 1;
    MO3SampleSpec a;
    a.frequency = 0;
    a.length = 4;
    a.data = {1, 2, 3, 4}; // raw 8-bit
    MO3SampleSpec shared;
    shared.frequency = -1408;
    shared.length = 10;
    shared.storedSize = -1;
    b.samples = {a, shared};
    return b;
}

} // namespace

TEST(MO3Reader, ProbeAndRefusals)
{
    const std::vector<uint8_t> good = ITVersion4Song().Build();
    EXPECT_TRUE(Accepts<&CSoundFile::ReadMO3>(good, LoadFlags::ProbeOnly));

    std::vector<uint8_t> badVersion = good;
    badVersion[3] = 6;
    std::vector<uint8_t> small = good;
    small[4] = 0x10, small[5] = 1, small[6] = small[7] = 0; // 422 bytes are too few for any song
    for (const auto &bytes : {badVersion, small})
        EXPECT_FALSE(Accepts<&CSoundFile::ReadMO3>(bytes, LoadFlags::ProbeOnly));

    // A tiny file that claims 4 GiB of music data is turned down before anything is allocated.
    ByteImage huge;
    huge.Text("MO3", 3).U8(4).U32(0xFFFFFFFF).Fill(92, 0x55);
    ASSERT_EQ(huge.size(), 100u);
    EXPECT_FALSE(Accepts<&CSoundFile::ReadMO3>(huge.bytes));

    // Counts out of range, and an unpacked size the unpacker does not reach.
    MO3Builder tooManyChannels = ITVersion4Song();
    tooManyChannels.channels = 128;
    EXPECT_FALSE(Accepts<&CSoundFile::ReadMO3>(tooManyChannels.Build()));
    std::vector<uint8_t> longer(good.begin(), good.end() - 4); // without the sample data
    EXPECT_TRUE(Accepts<&CSoundFile::ReadMO3>(longer));
    longer[4]++;
    EXPECT_FALSE(Accepts<&CSoundFile::ReadMO3>(longer));
}

TEST(MO3Reader, ITSongEventsMacrosAndSamples)
{
    const auto song = Load(ITVersion4Song().Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_IT);
    EXPECT_EQ(song->m_SongName, "Song");
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Un4seen MO3 v4");
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"MO3 v4");
    EXPECT_EQ(song->m_FormatDetails.originalType, u"it");
    EXPECT_TRUE(song->m_SongFlags & SongFlag::LinearSlides);

    const Pattern &p = song->m_Patterns[0];
    ASSERT_EQ(p.GetNumRows(), 8u);
    for (uint32_t row = 0; row < 3; row++)
        EXPECT_TRUE(p.GetCell(row, 0).IsEmpty()) << row;
    EXPECT_EQ(p.GetCell(3, 0).note, 49); // IT notes are one above the stored value
    EXPECT_EQ(p.GetCell(0, 1).note, 61);
    EXPECT_EQ(p.GetCell(0, 1).instr, 1);
    // The 0x02 event wrote nothing; the next cell starts where it would have gone.
    EXPECT_EQ(p.GetCell(1, 1).note, 0);
    EXPECT_EQ(p.GetCell(1, 1).command, EffectCommand::SetSpeed);
    EXPECT_EQ(p.GetCell(1, 1).param, 3);
    EXPECT_EQ(p.GetCell(0, 2).volcmd, VolumeCommand::TonePortamento);
    EXPECT_EQ(p.GetCell(0, 2).vol, 4);                            // 16 is the fifth of the volume column's speeds
    EXPECT_EQ(p.GetCell(0, 2).command, EffectCommand::SetVolume); // the volume column was taken
    EXPECT_EQ(p.GetCell(0, 2).param, 40);

    EXPECT_EQ(MacroConfiguration::Text(song->m_MidiCfg.Zxx[0]), "F0F00040");
    EXPECT_EQ(MacroConfiguration::Text(song->m_MidiCfg.Zxx[1]), "");
    EXPECT_EQ(MacroConfiguration::Text(song->m_MidiCfg.SFx[0]), "F0F000z");

    // Finetune values: 0 is 8363 x 2^(1408/1536), -1408 is 8363 itself.
    EXPECT_EQ(song->m_Samples[1].m_C5Rate, 15787u);
    EXPECT_EQ(song->m_Samples[2].m_C5Rate, 8363u);
    ASSERT_TRUE(song->m_Samples[2].HasData());
    EXPECT_EQ(song->m_Samples[2].m_Length, 4u); // no longer than the data it shares
    EXPECT_EQ(song->m_Samples[2].GetSample8()[3], 4);
}

TEST(MO3Reader, DeltaAndOPLSamplesAndUnsupportedCodecs)
{
    MO3Builder b;
    b.patterns = {{1, {}}};
    MO3SampleSpec delta;
    delta.length = 100;
    delta.flags = 2 << 12;
    delta.storedSize = 2;
    delta.data = {0x00, 0x00}; // codes that run out quickly: the rest falls by 1 each frame
    MO3SampleSpec opl;
    opl.flags = 8 << 12;
    opl.storedSize = 12;
    opl.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    MO3SampleSpec unknown;
    unknown.length = 10;
    unknown.flags = 5 << 12;
    unknown.storedSize = 3;
    unknown.data = {9, 9, 9};
    b.samples = {delta, opl, unknown};
    CollectingLog log;
    const auto song = Load(b.Build(), &log);

    const Sample &d = song->m_Samples[1];
    EXPECT_EQ(d.m_Length, 8u); // at most four frames per stored byte
    ASSERT_TRUE(d.HasData());
    EXPECT_TRUE(song->m_Samples[2].IsOPL());
    EXPECT_EQ(song->m_Samples[2].GetOPLPatch()[11], 12);
    EXPECT_FALSE(song->m_Samples[3].HasData());
    EXPECT_TRUE(log.Has(LogLevel::Warning,
                        u"Some compressed samples could not be loaded because they use an unsupported codec."));
}

TEST(MO3Reader, AmigaLimitsForProTrackerRangeMODs)
{
    for (const auto &[note, amiga] : {std::pair<uint8_t, bool>{36, true}, {35, false}})
    {
        MO3Builder b;
        b.flags = 0x80;
        b.patterns = {{4, {0}}};
        // MOD notes are 13 above the stored value: 36 is note 49, 35 is note 48.
        b.tracks.push_back(Track({0x11, 1, 71, 0x11, 1, note, 0}));
        const auto song = Load(b.Build());
        EXPECT_EQ(song->GetType(), MOD_TYPE_MOD);
        EXPECT_EQ(song->m_Patterns[0].GetCell(1, 0).note, note + 13);
        EXPECT_EQ((song->m_SongFlags & SongFlag::AmigaLimits) != 0, amiga) << int(note);
        EXPECT_EQ((song->m_SongFlags & SongFlag::AmigaEra) != 0, amiga) << int(note);
    }
}

namespace
{

// Bytes of the header pages at the start of an Ogg Vorbis stream: those before the first audio page.
std::size_t HeaderPagesSize(const std::vector<uint8_t> &ogg)
{
    zik::FileCursor file(ogg.data(), ogg.data() + ogg.size());
    Ogg::PageInfo page;
    std::size_t size = 0;
    while (Ogg::ReadPage(file, page) && page.header.granulePosition == 0)
        size = file.Tell();
    return size;
}

constexpr uint32_t kOggFrames = 2205;

MO3SampleSpec OggSample(std::vector<uint8_t> data, uint16_t codec, int16_t sharedOffset = 0, uint16_t headerSize = 0)
{
    MO3SampleSpec s;
    s.length = kOggFrames;
    s.flags = static_cast<uint16_t>(0x1 | (codec << 12));
    s.storedSize = int32_t(data.size());
    s.sharedOffset = sharedOffset;
    s.extra = headerSize;
    s.data = std::move(data);
    return s;
}

int16_t Peak(const Sample &sample)
{
    int peak = 0;
    for (uint32_t i = 0; sample.HasData() && i < sample.m_Length; i++)
        peak = std::max(peak, std::abs(int(sample.GetSample16()[i])));
    return int16_t(peak);
}

} // namespace

TEST(MO3Reader, OggVorbisWithSharedHeaders)
{
    const std::vector<float> sine = VorbisTestData::Sine(kOggFrames, 10.0 / kOggFrames, 0.5f);
    const std::vector<uint8_t> first = VorbisTestData::Encode({sine}, 22050, 5);
    const std::vector<uint8_t> second = VorbisTestData::Encode({sine}, 22050, 9);
    const std::size_t headerSize = HeaderPagesSize(first);
    ASSERT_GT(headerSize, 0u);
    const std::vector<uint8_t> secondAudio(second.begin() + std::ptrdiff_t(HeaderPagesSize(second)), second.end());

    MO3Builder b;
    b.patterns = {{1, {}}};
    b.samples = {
        OggSample(first, 7, 0),                              // offset 0: its own data
        OggSample(secondAudio, 7, -1, uint16_t(headerSize)), // borrows sample 1's header
        OggSample(first, 3),                                 // plain Ogg Vorbis
    };
    CollectingLog log;
    const auto song = Load(b.Build(), &log);
    for (SAMPLEINDEX smp = 1; smp <= 3; smp++)
    {
        EXPECT_EQ(song->m_Samples[smp].m_Length, kOggFrames) << smp;
        EXPECT_NEAR(Peak(song->m_Samples[smp]), 16384, 2000) << smp;
    }
    EXPECT_TRUE(log.Has(LogLevel::Information, u"Sample 2: Ogg Vorbis data with shared header and different logical "
                                               u"bitstream serials found."));
    EXPECT_FALSE(log.Has(LogLevel::Warning,
                         u"Some compressed samples could not be loaded because they use an unsupported codec."));

    // Without its header the borrowed data is not a stream.
    MO3Builder alone;
    alone.patterns = {{1, {}}};
    alone.samples = {OggSample(secondAudio, 3)};
    CollectingLog aloneLog;
    const auto broken = Load(alone.Build(), &aloneLog);
    EXPECT_FALSE(broken->m_Samples[1].HasData());
    EXPECT_EQ(aloneLog.messages.size(), 1u);
}

TEST(MO3Reader, SharedHeaderWithSeveralStreams)
{
    // Several streams on either side load (as well as they can) and are reported; the serials are counted once
    // each, however many pages a stream has.
    const std::vector<float> sine = VorbisTestData::Sine(kOggFrames, 10.0 / kOggFrames, 0.5f);
    const auto headerOf = [](const std::vector<uint8_t> &ogg)
    { return std::vector<uint8_t>(ogg.begin(), ogg.begin() + std::ptrdiff_t(HeaderPagesSize(ogg))); };
    const auto audioOf = [](const std::vector<uint8_t> &ogg)
    { return std::vector<uint8_t>(ogg.begin() + std::ptrdiff_t(HeaderPagesSize(ogg)), ogg.end()); };
    const auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t> &b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<uint8_t> five = VorbisTestData::Encode({sine}, 22050, 5);
    const std::vector<uint8_t> seven = VorbisTestData::Encode({sine}, 22050, 7);
    const std::vector<uint8_t> one = VorbisTestData::Encode({sine}, 22050, 1);
    const std::vector<uint8_t> three = VorbisTestData::Encode({sine}, 22050, 3);
    const struct
    {
        std::vector<uint8_t> header, audio;
        const char16_t *message;
    } cases[] = {
        {join(headerOf(five), headerOf(seven)), audioOf(one),
         u"Sample 2: Ogg Vorbis data with shared header and multiple logical bitstreams in header chunk found. This "
         u"may be handled incorrectly."},
        {headerOf(five), join(audioOf(one), audioOf(three)),
         u"Sample 2: Ogg Vorbis sample with shared header and multiple logical bitstreams found. This may be handled "
         u"incorrectly."},
    };
    for (const auto &c : cases)
    {
        MO3Builder b;
        b.patterns = {{1, {}}};
        b.samples = {OggSample(c.header, 3), OggSample(c.audio, 7, -1, uint16_t(c.header.size()))};
        CollectingLog log;
        const auto song = Load(b.Build(), &log);
        ASSERT_NE(song, nullptr);
        EXPECT_TRUE(log.Has(LogLevel::Warning, c.message));
        EXPECT_FALSE(log.Has(LogLevel::Information, u"Sample 2: Ogg Vorbis data with shared header and different "
                                                    u"logical bitstream serials found."));
    }
}

TEST(MO3Reader, SharedHeaderPointingAtItselfOrBeyond)
{
    const std::vector<float> sine = VorbisTestData::Sine(kOggFrames, 10.0 / kOggFrames, 0.5f);
    const std::vector<uint8_t> ogg = VorbisTestData::Encode({sine}, 22050, 3);
    for (int16_t offset : {int16_t(0), int16_t(5), int16_t(-1)})
    {
        MO3Builder b;
        b.patterns = {{1, {}}};
        b.samples = {OggSample(ogg, 7, offset, uint16_t(HeaderPagesSize(ogg)))};
        // -1 points at sample 0, which does not exist; 5 is beyond the count.
        const auto song = Load(b.Build());
        EXPECT_EQ(song->m_Samples[1].m_Length, kOggFrames) << offset;
        EXPECT_NEAR(Peak(song->m_Samples[1]), 16384, 2000) << offset;
    }
}

namespace
{

// 0.5 s of a stereo sine at 44100 Hz, 128 kbit/s, with the encoder's information frame in front.
std::vector<uint8_t> EncodeMP3()
{
    constexpr int frames = 22050;
    lame_t lame = lame_init();
    lame_set_num_channels(lame, 2);
    lame_set_in_samplerate(lame, 44100);
    lame_set_out_samplerate(lame, 44100);
    lame_set_mode(lame, STEREO);
    lame_set_brate(lame, 128);
    lame_set_bWriteVbrTag(lame, 1);
    lame_set_write_id3tag_automatic(lame, 0);
    EXPECT_EQ(lame_init_params(lame), 0);
    std::vector<short> left(frames), right(frames);
    for (int i = 0; i < frames; i++)
        left[i] = right[i] = short(9000 * std::sin(i * 0.03));
    std::vector<unsigned char> out(frames * 5 / 4 + 7200);
    int size = lame_encode_buffer(lame, left.data(), right.data(), frames, out.data(), int(out.size()));
    size += lame_encode_flush(lame, out.data() + size, int(out.size()) - size);
    lame_get_lametag_frame(lame, out.data(), out.size());
    lame_close(lame);
    return std::vector<uint8_t>(out.begin(), out.begin() + size);
}

MO3Builder MP3Song(const std::vector<uint8_t> &mp3, uint16_t delay)
{
    MO3Builder b;
    b.patterns = {{1, {}}};
    MO3SampleSpec s;
    s.length = 100000;
    s.flags = 0x1 | 0x400 | (1 << 12);
    s.storedSize = int32_t(mp3.size());
    s.extra = delay;
    s.data = mp3;
    b.samples = {s};
    return b;
}

} // namespace

TEST(MO3Reader, MP3SamplesDropTheInfoFrameAndTheDelay)
{
    const std::vector<uint8_t> mp3 = EncodeMP3();
    // Stereo MPEG-1 Layer III frames hold 2304 values: an information frame is 4608 bytes of the delay.
    constexpr uint16_t kDelayFrames = 1105;
    constexpr uint16_t kDelay = 4608 + kDelayFrames * 4;

    ComponentScope components;
    // The frames as the decoder gives them without the information frame.
    const std::size_t infoLength = 417 + ((mp3[2] >> 1) & 1);
    const std::vector<uint8_t> audio(mp3.begin() + std::ptrdiff_t(infoLength), mp3.end());
    CSoundFile reference;
    reference.InitializeForType(MOD_TYPE_IT);
    zik::FileCursor audioCursor(audio.data(), audio.data() + audio.size());
    ASSERT_TRUE(reference.ReadMP3Sample(1, audioCursor, true, false));
    const uint32_t rawFrames = reference.m_Samples[1].m_Length;

    const auto song = Load(MP3Song(mp3, kDelay).Build());
    const Sample &sample = song->m_Samples[1];
    ASSERT_TRUE(sample.HasData());
    EXPECT_EQ(sample.m_Length, rawFrames - kDelayFrames);
    EXPECT_EQ(sample.GetSample16()[0], reference.m_Samples[1].GetSample16()[kDelayFrames * 2]);

    // The record's length bounds the decoded data; a delay too small for the information frame leaves it.
    MO3Builder shorter = MP3Song(mp3, 0);
    shorter.samples[0].length = 500;
    const auto cut = Load(shorter.Build());
    EXPECT_EQ(cut->m_Samples[1].m_Length, 500u);
}

TEST(MO3Reader, MP3WithoutDecoderStaysEmpty)
{
    CollectingLog log;
    const auto song = Load(MP3Song(EncodeMP3(), 0).Build(), &log);
    EXPECT_FALSE(song->m_Samples[1].HasData());
    EXPECT_TRUE(log.Has(LogLevel::Warning,
                        u"Some compressed samples could not be loaded because they use an unsupported codec."));
}

TEST(MO3Reader, ChunksAndPlugins)
{
    MO3Builder b;
    b.flags = 0x100 | 0x100000;
    b.channels = 2;
    b.patterns = {{1, {}}};
    ByteImage t;
    t.U8(1).U32(3).U32(0);  // channel 1 goes into plug-in slot 3
    t.U8(3).U32(4).Fill(4); // a short chunk for slot 3
    t.U8(0);
    t.Text("VERS", 4).U32(4).U16(0x0214).U16(0x0214);
    t.Text("PRHI", 4).U32(2).U8(3).U8(12);
    t.Text("QVRO", 4).U32(4 + 4 + 32 + 4 + 4 + 20);
    t.Text("PNAM", 4).U32(32).Text("Intro", 32).Text("CNAM", 4).U32(20).Text("Bass", 20);
    t.Text("XXXX", 4).U32(100); // cut short: skipped
    b.trailer = t.bytes;
    const auto song = Load(b.Build());
    EXPECT_EQ(song->m_ChannelSettings[0].mixPlugin, 3);
    EXPECT_EQ(song->m_ChannelSettings[1].mixPlugin, 0);
    EXPECT_EQ(song->m_DefaultRowsPerBeat, 3u);
    EXPECT_EQ(song->m_DefaultRowsPerMeasure, 12u);
    EXPECT_EQ(song->m_Patterns[0].GetName(), "Intro");
    EXPECT_EQ(std::string(song->m_ChannelSettings[0].name, 4), "Bass");
}

TEST(MO3Reader, EveryCutIsSafe)
{
    const std::vector<float> sine = VorbisTestData::Sine(600, 3.0 / 600, 0.5f);
    const std::vector<uint8_t> ogg = VorbisTestData::Encode({sine}, 22050, 1);
    MO3Builder b = ITVersion4Song();
    b.version = 5;
    b.flags |= 0x200;
    b.instruments = 1;
    MO3SampleSpec delta;
    delta.length = 30;
    delta.flags = 0x1 | (4 << 12);
    delta.storedSize = 4;
    delta.data = {0x12, 0x34, 0x56, 0x78};
    b.samples.push_back(delta);
    MO3SampleSpec vorbis = OggSample(ogg, 7, -2, 40);
    vorbis.length = 600;
    b.samples.push_back(vorbis);
    const std::vector<uint8_t> bytes = b.Build();
    WriteSeedIfAsked("mo3", "it-v5", bytes);
    WriteSeedIfAsked("mo3", "it-v4", ITVersion4Song().Build());
    ExpectEveryCutIsSafe<&CSoundFile::ReadMO3>(bytes);
}

TEST(MO3Reader, OpensAsITThroughTheLoadEntryAndPlays)
{
    const std::vector<float> sine = VorbisTestData::Sine(kOggFrames, 10.0 / kOggFrames, 0.5f);
    MO3Builder b;
    b.channels = 1;
    b.patterns = {{16, {0}}};
    b.tracks.push_back(Track({0x12, 1, 60, 2, 0, 0}));
    MO3SampleSpec s = OggSample(VorbisTestData::Encode({sine}, 22050, 1), 3);
    s.frequency = 22050;
    b.samples = {s};
    const std::vector<uint8_t> bytes = b.Build();
    WriteSeedIfAsked("mo3", "it-vorbis", bytes);
    CSoundFile song;
    ASSERT_TRUE(song.LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song.GetType(), MOD_TYPE_IT);
    EXPECT_EQ(song.m_Samples[1].m_Length, kOggFrames);
    EXPECT_GT(RenderPeak(song), 0.01f);
}

TEST(MO3Reader, MusicBufferIsChargedToTheLoadBudget)
{
    // Half a megabyte that declares 512 MiB of music data: within the unpacker's ratio, but its stream produces far
    // less, so it is refused before any buffer is made or charged, under any budget.
    ByteImage huge;
    huge.Text("MO3", 3).U8(5).U32(uint32_t(512) << 20).U32(uint32_t(512) << 10);
    huge.Bytes(PackLiterals(std::vector<uint8_t>((512 << 10) * 8 / 9, 0)));
    huge.Fill(12 + (512 << 10) - huge.size());
    EXPECT_FALSE(Accepts<&CSoundFile::ReadMO3>(huge.bytes));
    {
        LoadBudget budget(uint64_t(1) << 20);
        LoadBudget::Scope scope(budget);
        EXPECT_FALSE(Accepts<&CSoundFile::ReadMO3>(huge.bytes));
        EXPECT_FALSE(budget.WasTruncated());
    }
    // A valid song's buffer is charged while it exists: a budget smaller than its music data refuses it, and after
    // a load what stays charged is the sample data.
    const std::vector<uint8_t> good = ITVersion4Song().Build();
    {
        LoadBudget budget(16);
        LoadBudget::Scope scope(budget);
        EXPECT_FALSE(Accepts<&CSoundFile::ReadMO3>(good));
        EXPECT_TRUE(budget.WasTruncated());
    }
    {
        LoadBudget budget(uint64_t(64) << 20);
        LoadBudget::Scope scope(budget);
        EXPECT_TRUE(Accepts<&CSoundFile::ReadMO3>(good));
        EXPECT_LT(budget.Used(), 1024u);
    }
    WriteSeedIfAsked("mo3", "declares-512mib.mo3", huge.bytes);
}
