/*
 * Builds small AMS files of two kinds in memory, Extreme's Tracker through ExtremeImage and Velvet
 * Studio through VelvetImage, and checks what the readers make of them. A test takes a playable
 * image, changes a few fields, calls Build() for the bytes and hands those to ReadAMS, ReadAMS2 or
 * LoadFromFile. Build() copies most fields out as they are and derives just the counts and block
 * sizes, so a test can describe contradictory files but must itself keep headers, lengths and
 * sample data in step. Both formats share one coding of pattern events, which is why some tests
 * feed the same event bytes to both.
 */
#include "tests/soundlib/AMSPacking.h"
#include "tests/soundlib/formats/CutTesting.h"
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Instrument.h"
#include "soundlib/model/Pattern.h"

namespace
{

// The wave changes sign every 16 samples and starts low: with the default, indexes 0 to 15 hold
// 0xB0 (-80) and 16 to 31 hold 0x50 (80). Tests that look for 0x50 at index 20 rely on this, since
// a shifted or wrongly unpacked sample would show another value there.
std::vector<uint8_t> Square(std::size_t n, uint8_t high = 0x50)
{
    std::vector<uint8_t> data(n);
    for (std::size_t i = 0; i < n; i++)
        data[i] = (i / 16) % 2 ? high : static_cast<uint8_t>(-high);
    return data;
}

// An Extreme's Tracker file. Patterns are given as their event bytes.
struct ExtremeImage
{
    // The low five bits of channelConfig hold the channel count less one, so 3 gives four
    // channels.
    uint8_t versionHigh = 1, versionLow = 30, channelConfig = 3;
    // The fields stand in the order that suits the brace initialisers below, not in file order;
    // Build() writes length first and volume after the rate.
    struct SampleDef
    {
        uint32_t loopStart, loopEnd;
        uint8_t panFinetune, volume, flags;
        uint16_t rate;
        std::vector<uint8_t> data; // as stored (packed blocks included)
        // The unpacked length. It is set by hand because data may hold a packed block of another
        // size.
        uint32_t length;
    };
    std::vector<SampleDef> samples;
    // An event starts with a byte holding the channel in its low five bits, 0x40 for "no note,
    // effects only" and 0x80 for the last event of the row. Without 0x40, a note byte and an
    // instrument byte follow, and bit 7 of the note byte says that effects come next. An effect
    // byte with bit 7 set has another effect after it; with 0x40 it is a volume in itself and
    // takes no parameter byte. A lone 0xFF ends the row.
    std::vector<std::vector<uint8_t>> patterns;
    std::vector<uint16_t> orders{0};
    std::vector<uint8_t> message;

    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        // The two version bytes land at offsets 7 and 8, right after the seven letters, minor
        // version first. A test overwrites offset 8 directly, so nothing may be put before them.
        out.Text("Extreme", 7).U8(versionLow).U8(versionHigh).U8(channelConfig).U8(samples.size());
        // The last part is a block of three bytes with its length in front, there so that the
        // sample headers are found only if the reader steps over it.
        out.U16(patterns.size()).U16(orders.size()).U8(0).U16(3).Bytes({1, 2, 3});
        for (const SampleDef &s : samples)
            out.U32(s.length).U32(s.loopStart).U32(s.loopEnd).U8(s.panFinetune).U16(s.rate).U8(s.volume).U8(s.flags);
        out.Counted("extreme song");
        for (std::size_t i = 0; i < samples.size(); i++)
            out.Counted("sample");
        // There must be exactly as many names as the header announces channels, as the pattern
        // names follow with no marker between: 0x3F & 0x1F is 31, so 32 names.
        for (int c = 0; c < (channelConfig & 0x1F) + 1; c++)
            out.Counted("channel");
        for (std::size_t i = 0; i < patterns.size(); i++)
            out.Counted("pattern name long");
        out.U16(message.size()).Bytes(message);
        for (uint16_t o : orders)
            out.U16(o);
        for (const auto &p : patterns)
            out.U32(p.size()).Bytes(p);
        // Sample data comes last, in header order and without lengths of its own, so one wrong
        // length in a header moves every later sample.
        for (const SampleDef &s : samples)
            out.Bytes(s.data);
        return out.bytes;
    }
};

ExtremeImage PlayableExtreme()
{
    ExtremeImage image;
    image.patterns.push_back({0x80, 48, 1}); // last event of row 0: channel 0, note 61, sample 1
    const std::vector<uint8_t> square = Square(1000);
    // A loop over the whole sample at full volume. The stored rate of 4181 is half of the 8362 Hz
    // that the reader is expected to report.
    image.samples.push_back({0, 1000, 0, 127, 0, 4181, square, 1000});
    return image;
}

// A Velvet Studio file with one instrument per entry.
struct VelvetImage
{
    // Selects the file layout as well as the version number: below 2 the tempo and flags shrink to
    // one byte each, and below 1 the note map has 96 entries instead of 120.
    uint8_t versionLow = 2;
    // Fixed point with eight fractional bits, so 125 * 256 is 125 BPM. The older layout stores
    // just the upper byte.
    uint16_t tempo = 125 * 256;
    uint8_t speed = 6, headerFlags = 0x40;
    struct InstrumentDef
    {
        std::vector<uint8_t> map; // empty: all zeros
        std::vector<std::vector<uint8_t>> envelopes; // three, as stored (header and points)
        // Zero for an ordinary instrument, otherwise the number, counted from 1, of the instrument
        // whose samples are reused. Such an instrument still lists sample headers but must add
        // nothing to sampleData.
        uint8_t shadow = 0;
        uint16_t fadeAndRange = 0, envFlags = 0;
        std::vector<std::vector<uint8_t>> sampleHeaders; // 20 bytes each
    };
    std::vector<InstrumentDef> instruments;
    std::vector<std::vector<uint8_t>> sampleData; // in sample order, shadow samples left out
    std::vector<std::vector<uint8_t>> patterns;   // event bytes
    std::vector<uint8_t> patternRows;
    // "Hi" followed by a packed run: 0xFF, the character and its count, so the text unpacks to
    // "HiAAA".
    std::vector<uint8_t> message{0x48, 0x69, 0xFF, 0x41, 0x03};
    std::string composer = "Composer";

    static std::vector<uint8_t> SampleHeader(uint32_t length, uint32_t loopStart, uint32_t loopEnd, uint8_t flags,
                                             int8_t relativeTone = 0, uint8_t volume = 127, uint8_t panFinetune = 0)
    {
        ByteImage h;
        // The sizes add up to the 20 bytes of a stored header: three of four bytes, two of two,
        // and four single bytes. The argument order differs from the stored order.
        h.U32(length).U32(loopStart).U32(loopEnd).U16(0).U8(panFinetune).U16(4181).U8(static_cast<uint8_t>(relativeTone))
            .U8(volume).U8(flags);
        return h.bytes;
    }

    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        out.Text("AMShdr\x1A", 7).Counted("velvet song");
        out.U8(versionLow).U8(2).U8(instruments.size()).U16(patterns.size()).U16(1);
        if (versionLow >= 2)
            out.U16(tempo).U8(speed).Fill(3).U16(headerFlags);
        else
            out.U8(tempo >> 8).U8(speed).U8(headerFlags);
        for (const InstrumentDef &ins : instruments)
        {
            out.Counted("instrument");
            out.U8(ins.sampleHeaders.size());
            // An instrument without samples ends after its zero count; writing a map or envelopes
            // here would shift everything behind it.
            if (ins.sampleHeaders.empty())
                continue;
            const std::size_t mapSize = versionLow >= 1 ? 120 : 96;
            for (std::size_t i = 0; i < mapSize; i++)
                out.U8(i < ins.map.size() ? ins.map[i] : 0);
            for (int e = 0; e < 3; e++)
            {
                // A missing envelope still takes up its five-byte header, whose last byte is the
                // number of points.
                if (e < int(ins.envelopes.size()))
                    out.Bytes(ins.envelopes[e]);
                else
                    out.Fill(5);
            }
            out.U8(ins.shadow).U16(ins.fadeAndRange).U16(ins.envFlags);
            for (const auto &h : ins.sampleHeaders)
                out.Counted("velvet sample").Bytes(h);
        }
        out.Counted(composer);
        for (int c = 0; c < 32; c++)
            out.Counted("ch");
        // The stored size counts its own 11-byte header too: four bytes of size, four more and
        // three of filling. The five default message bytes are thus announced as 16.
        out.U32(message.size() + 11).U32(0).Fill(3).Bytes(message);
        out.U16(0);
        for (std::size_t p = 0; p < patterns.size(); p++)
        {
            ByteImage body;
            // The size in front of a pattern covers the row byte, the byte after it and the name
            // as well as the events, so the body is built first and measured.
            body.U8(p < patternRows.size() ? patternRows[p] : 63).U8(0).Counted("velvet pattern").Bytes(patterns[p]);
            out.U32(body.size()).Bytes(body.bytes);
        }
        for (const auto &d : sampleData)
            out.Bytes(d);
        return out.bytes;
    }
};

VelvetImage PlayableVelvet()
{
    VelvetImage image;
    VelvetImage::InstrumentDef ins;
    const std::vector<uint8_t> square = Square(1000);
    // The length is that of the unpacked sample, 1000, although the file holds the shorter or
    // longer packed block added below.
    ins.sampleHeaders.push_back(VelvetImage::SampleHeader(1000, 0, 1000, 0x08 | 0x01)); // packed, looped
    image.instruments.push_back(ins);
    image.sampleData.push_back(AMSPackedBlock(square));
    image.patterns.push_back({0x80, 62, 1}); // note 61, instrument 1
    return image;
}

// Returns a reference into the song, so the song has to outlive its use.
const PatternCell &Cell(const CSoundFile &song, uint32_t row, CHANNELINDEX chn, PATTERNINDEX pat = 0)
{
    return song.m_Patterns[pat].GetCell(row, chn);
}

} // namespace

TEST(ExtremeReader, HeaderNamesAndMessage)
{
    ExtremeImage image = PlayableExtreme();
    image.channelConfig = 0x3F;
    image.message = {'A', 0x85, 'B'};
    image.orders = {0, 0xFFFF};
    const auto song = LoadWith<&CSoundFile::ReadAMS>(image.Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_AMS);
    EXPECT_EQ(song->GetNumChannels(), 32);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Extreme's Tracker");
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"Extreme's Tracker 1.30");
    EXPECT_EQ(song->m_SongName, "extreme song");
    // 0x85 stands for a run of spaces, its low seven bits being the count: 'A', five spaces, 'B',
    // seven characters in all.
    EXPECT_EQ(std::string(song->m_SongMessage).substr(0, 7), "A     B");
    // Pattern names are cut to ten characters, though the file holds the full text and the reader
    // must still step over all of it.
    EXPECT_EQ(song->m_Patterns[0].GetName(), "pattern na");
    EXPECT_EQ(std::string(song->m_ChannelSettings[5].name, 7), "channel");
    EXPECT_EQ(song->m_Sequences(), (std::vector<PATTERNINDEX>{0, kOrderStop}));
    const Sample &s = song->m_Samples[1];
    EXPECT_EQ(s.m_C5Rate, 8362u);
    EXPECT_EQ(s.m_Volume, 256);
    EXPECT_TRUE(s.m_Flags & SampleFlag::Loop);
    EXPECT_EQ(s.GetSample8()[20], 0x50);
    EXPECT_EQ(song->GetSampleName(1), "sample");

    std::vector<uint8_t> bytes = image.Build();
    bytes[8] = 2; // major version
    EXPECT_FALSE(Accepts<&CSoundFile::ReadAMS>(bytes, LoadFlags::ProbeOnly));
}

// Each cell has one effect column and one volume column, so of two effects one has to move. In
// channel 0 the break keeps the effect column and the vibrato goes to the volume column; in
// channel 1 the volume byte 0x40 | 0x20 becomes volume 32 there. The channel volume is halved,
// 0x80 to 64.
TEST(AMSPatterns, NotesAndEffects)
{
    // Row 0: channel 0 note byte 12 with two effects; channel 1 two effects; channel 31 effects only.
    // Row 1: note byte 1 (key off) on channel 2, the last event of the row.
    const std::vector<uint8_t> events{
        0x00, 0x80 | 12, 2, 0x80 | 0x1D, 0x00, 0x04, 0x34, // break, then vibrato
        0x41, 0x80 | 0x1C, 0x80, 0x40 | 0x20,               // channel volume 0x80, then volume 32
        0x5F, 0x80 | 12, 3, 0x10, 0x01,                     // channel 31: backwards play
        0xFF,                                               // end of row 0 after an event without the last bit
        0x82, 0x01, 4,                                      // row 1: key off in channel 2
    };
    ExtremeImage extreme = PlayableExtreme();
    extreme.channelConfig = 31;
    extreme.patterns[0] = events;
    VelvetImage velvet = PlayableVelvet();
    velvet.patterns[0] = events;
    const auto old = LoadWith<&CSoundFile::ReadAMS>(extreme.Build());
    const auto current = LoadWith<&CSoundFile::ReadAMS2>(velvet.Build());
    // The same note byte means different notes in the two formats: 12 becomes 12 + 13 = 25 in the
    // older one and 12 - 1 = 11 in the newer.
    EXPECT_EQ(Cell(*old, 0, 0).note, 25);
    EXPECT_EQ(Cell(*current, 0, 0).note, 11);
    for (const CSoundFile *song : {old.get(), current.get()})
    {
        EXPECT_EQ(Cell(*song, 0, 0).instr, 2);
        EXPECT_EQ(Cell(*song, 0, 0).command, EffectCommand::PatternBreak);
        EXPECT_EQ(Cell(*song, 0, 0).param, 0);
        EXPECT_EQ(Cell(*song, 0, 0).volcmd, VolumeCommand::VibratoDepth);
        EXPECT_EQ(Cell(*song, 0, 1).command, EffectCommand::ChannelVolume);
        EXPECT_EQ(Cell(*song, 0, 1).param, 64);
        EXPECT_EQ(Cell(*song, 0, 1).volcmd, VolumeCommand::Volume);
        EXPECT_EQ(Cell(*song, 0, 1).vol, 32);
        EXPECT_EQ(Cell(*song, 0, 31).command, EffectCommand::S3MExtended);
        EXPECT_EQ(Cell(*song, 0, 31).param, 0x9F);
        EXPECT_EQ(Cell(*song, 1, 2).note, Notes::KeyOff);
        EXPECT_EQ(Cell(*song, 1, 2).instr, 4);
    }
}

TEST(AMSPatterns, EffectTable)
{
    // Volume amounts are halved and rounded up, so 0x1E with 0xA5 turns 5 into 3 and gives 0x3F, a
    // fine slide up, and 0xB5 gives 0xF3, the same slide down. Panning repeats its nibble, 5 to
    // 0x55. Where the command is None the parameter is still expected unchanged.
    struct Case
    {
        uint8_t effect, param;
        EffectCommand command;
        uint8_t expected;
    } cases[] = {
        {0x08, 0x05, EffectCommand::SetPanning, 0x55},   {0x0E, 0x80, EffectCommand::None, 0x80},
        {0x11, 0x20, EffectCommand::PortamentoUp, 0xEF}, {0x15, 0x05, EffectCommand::TonePortaVolSlide, 0xF3},
        {0x15, 0x20, EffectCommand::TonePortaVolSlide, 0xF8}, {0x1E, 0xA5, EffectCommand::VolumeSlide, 0x3F},
        {0x1E, 0xB5, EffectCommand::VolumeSlide, 0xF3},  {0x1E, 0x35, EffectCommand::None, 0x35},
        {0x2C, 0x40, EffectCommand::GlobalVolume, 0x40}, {0x17, 0x40, EffectCommand::None, 0x40},
    };
    for (const Case &c : cases)
    {
        ExtremeImage image = PlayableExtreme();
        image.patterns[0] = {0x80 | 0x40, c.effect, c.param};
        const auto song = LoadWith<&CSoundFile::ReadAMS>(image.Build());
        EXPECT_EQ(Cell(*song, 0, 0).command, c.command) << int(c.effect) << " " << int(c.param);
        EXPECT_EQ(Cell(*song, 0, 0).param, c.expected) << int(c.effect) << " " << int(c.param);
    }
    // A volume set in the effect column goes to the volume column.
    ExtremeImage image = PlayableExtreme();
    image.patterns[0] = {0x80 | 0x40, 0x0C, 0x7F};
    const auto song = LoadWith<&CSoundFile::ReadAMS>(image.Build());
    EXPECT_EQ(Cell(*song, 0, 0).volcmd, VolumeCommand::Volume);
    // 0x7F is halved and rounded up to 64, the top of the volume column.
    EXPECT_EQ(Cell(*song, 0, 0).vol, 64);
    EXPECT_EQ(Cell(*song, 0, 0).command, EffectCommand::None);
}

TEST(VelvetReader, VersionsTempoAndTexts)
{
    for (auto [low, high, accepted] : {std::tuple{2, 2, true}, {3, 2, false}, {0, 3, false}, {0, 2, true}})
    {
        std::vector<uint8_t> bytes = PlayableVelvet().Build();
        // The song name takes a count byte and 11 letters after the seven-byte magic, which puts
        // the versions at offsets 19 and 20. Only these bytes change and the rest keeps the 2.02
        // layout, so the file is probed and not loaded.
        bytes[7 + 12] = static_cast<uint8_t>(low);
        bytes[7 + 13] = static_cast<uint8_t>(high);
        EXPECT_EQ(Accepts<&CSoundFile::ReadAMS2>(bytes, LoadFlags::ProbeOnly), accepted) << low << "." << high;
    }
    VelvetImage image = PlayableVelvet();
    image.tempo = 0x1000;
    const auto song = LoadWith<&CSoundFile::ReadAMS2>(image.Build());
    // 0x1000 is 16 BPM, below the lowest tempo of 32 that the song takes; tempos are held in units
    // of 1/10000 BPM.
    EXPECT_EQ(song->m_DefaultTempo, 320000u);
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"Velvet Studio 2.02");
    EXPECT_EQ(song->m_SongName, "velvet song");
    EXPECT_EQ(song->m_Artist, u"Composer");
    EXPECT_TRUE(song->m_SongFlags & SongFlag::LinearSlides);
    EXPECT_EQ(std::string(song->m_SongMessage).substr(0, 5), "HiAAA");
    EXPECT_EQ(song->m_Patterns[0].GetName(), "velvet pat");
    EXPECT_EQ(song->GetNumChannels(), 32);

    VelvetImage old = PlayableVelvet();
    old.versionLow = 0;
    old.tempo = 100 << 8;
    old.instruments[0].map = {0, 1};
    // A second sample of length zero lets the map point at it without any sample data being
    // needed.
    old.instruments[0].sampleHeaders.push_back(VelvetImage::SampleHeader(0, 0, 0, 0));
    const auto oldSong = LoadWith<&CSoundFile::ReadAMS2>(old.Build());
    EXPECT_EQ(oldSong->m_DefaultTempo, 1000000u);
    ASSERT_NE(oldSong->m_Instruments[1], nullptr);
    // The 96-entry map starts at note index 12, so its entries 0 and 1 arrive at 12 and 13 as
    // samples 1 and 2. Index 0 lies before the map and falls back to the first sample.
    EXPECT_EQ(oldSong->m_Instruments[1]->m_SampleMap[12], 1);
    EXPECT_EQ(oldSong->m_Instruments[1]->m_SampleMap[13], 2);
    EXPECT_EQ(oldSong->m_Instruments[1]->m_SampleMap[0], 1);
}

TEST(VelvetReader, InstrumentsEnvelopesAndShadowSamples)
{
    VelvetImage image;
    const auto plain = [](uint32_t length) { return VelvetImage::SampleHeader(length, 0, 0, 0); };
    for (int i = 0; i < 3; i++)
    {
        VelvetImage::InstrumentDef ins;
        ins.sampleHeaders = {plain(8), plain(8), plain(8)};
        // Each sample gets its own fill value, 0x10 times the instrument number plus its place, so
        // a copy shows where it came from: 0x32 is the third sample of instrument 3.
        for (int s = 0; s < 3; s++)
            image.sampleData.push_back(std::vector<uint8_t>(8, static_cast<uint8_t>(0x10 * (i + 1) + s)));
        image.instruments.push_back(ins);
    }
    VelvetImage::InstrumentDef shadow;
    shadow.shadow = 3;
    shadow.map = {2, 1};
    // Volume envelope: sustain point 1, loop 0..1, three points with a zero delta; flags: on, loop, and the
    // loop is a sustain loop (bit 9).
    shadow.envelopes.push_back({0, 1, 0, 1, 3, 0, 0, 0, 0, 0, 126, 5, 1, 63});
    shadow.fadeAndRange = 0x1234;
    shadow.envFlags = 0x4 | 0x1 | (1 << 9);
    // The lengths of 1 differ from the 8 bytes of the source on purpose: the copy has to take its
    // length from the source sample, not from this header.
    shadow.sampleHeaders = {plain(1), plain(1), VelvetImage::SampleHeader(1, 0, 1, 0x40)};
    image.instruments.push_back(shadow);
    image.patterns.push_back({0xFF});
    const auto song = LoadWith<&CSoundFile::ReadAMS2>(image.Build());

    ASSERT_EQ(song->GetNumSamples(), 12);
    ASSERT_NE(song->m_Instruments[4], nullptr);
    const Instrument &ins = *song->m_Instruments[4];
    // Map entries count from 0 within the instrument, whose samples follow nine others: entry 2
    // becomes 9 + 2 + 1 = 12, and the unset entry 0 becomes 10.
    EXPECT_EQ(ins.m_SampleMap[0], 12);
    EXPECT_EQ(ins.m_SampleMap[1], 11);
    EXPECT_EQ(ins.m_SampleMap[2], 10);
    // The fade-out is the low 12 bits of 0x1234; the top four bits belong to another setting.
    EXPECT_EQ(ins.m_FadeOut, 0x234u);
    ASSERT_EQ(ins.m_VolumeEnvelope.size(), 3u);
    EXPECT_EQ(ins.m_VolumeEnvelope[1].m_Tick, 1);
    // The delta is stored low byte first, 5 + 1 * 256 = 261, and is added to tick 1. The point
    // before had a delta of zero and was moved to tick 1 so that ticks keep rising.
    EXPECT_EQ(ins.m_VolumeEnvelope[2].m_Tick, 1 + 261);
    EXPECT_EQ(ins.m_VolumeEnvelope[1].m_Value, 64);
    EXPECT_EQ(ins.m_VolumeEnvelope[2].m_Value, 32);
    EXPECT_TRUE(ins.m_VolumeEnvelope.m_Flags & EnvelopeFlag::On);
    EXPECT_FALSE(ins.m_VolumeEnvelope.m_Flags & EnvelopeFlag::Loop);
    EXPECT_TRUE(ins.m_VolumeEnvelope.m_Flags & EnvelopeFlag::Sustain);
    EXPECT_EQ(ins.m_VolumeEnvelope.m_SustainEnd, 1);

    // Each shadow sample copies the sample at its own place within the third instrument.
    for (int s = 0; s < 3; s++)
    {
        const Sample &copy = song->m_Samples[10 + s];
        ASSERT_EQ(copy.m_Length, 8u) << s;
        EXPECT_EQ(copy.GetSample8()[0], 0x30 + s) << s;
    }
    // A backwards flag without a loop does nothing.
    EXPECT_FALSE(song->m_Samples[12].m_Flags & 0x80);
    EXPECT_EQ(song->m_Samples[5].GetSample8()[7], 0x21);
}

TEST(VelvetReader, SamplesPastTheLastSlotArePassedOver)
{
    VelvetImage image;
    for (int i = 0; i < 16; i++)
    {
        VelvetImage::InstrumentDef ins;
        // 16 instruments of 255 headers make 4080 samples, and the last instrument adds one more.
        // The headers past the last slot must still be read, because the composer and message
        // behind them have no other way to be found.
        ins.sampleHeaders.assign(255, VelvetImage::SampleHeader(0, 0, 0, 0));
        image.instruments.push_back(ins);
    }
    VelvetImage::InstrumentDef last;
    last.sampleHeaders = {VelvetImage::SampleHeader(4, 0, 0, 0)};
    image.instruments.push_back(last);
    image.composer = "After all that";
    const auto song = LoadWith<&CSoundFile::ReadAMS2>(image.Build());
    EXPECT_EQ(song->GetNumSamples(), kMaxSamples - 1);
    ASSERT_NE(song->m_Instruments[17], nullptr);
    EXPECT_EQ(std::string(song->m_Instruments[17]->m_Name), "instrument");
    EXPECT_EQ(song->m_Artist, u"After all that");
    EXPECT_EQ(std::string(song->m_SongMessage).substr(0, 5), "HiAAA");
}

TEST(AMSReaders, EveryCutIsSafe)
{
    ExtremeImage extreme = PlayableExtreme();
    // Short samples keep the file small, as each cut is a load of its own. The loop end stays at
    // 1000, far beyond the 40 samples now present, so that case is covered too.
    extreme.samples[0].data.resize(40);
    extreme.samples[0].length = 40;
    extreme.samples.push_back({0, 0, 0x80, 64, 0x01, 0, AMSPackedBlock(Square(30)), 30});
    ExpectEveryCutIsSafe<&CSoundFile::ReadAMS>(extreme.Build());
    VelvetImage velvet = PlayableVelvet();
    velvet.sampleData[0] = AMSPackedBlock(Square(40));
    velvet.instruments[0].sampleHeaders[0] = VelvetImage::SampleHeader(40, 0, 40, 0x09);
    velvet.instruments[0].envelopes.push_back({0, 0, 0, 1, 2, 0, 0, 64, 10, 0, 0});
    ExpectEveryCutIsSafe<&CSoundFile::ReadAMS2>(velvet.Build());
}

TEST(AMSReaders, OpenThroughTheLoadEntryAndPlay)
{
    const std::vector<uint8_t> velvet = PlayableVelvet().Build();
    const std::vector<uint8_t> extreme = PlayableExtreme().Build();
    WriteSeedIfAsked("ams2", "packed.ams", velvet);
    WriteSeedIfAsked("ams", "square.ams", extreme);
    // Both kinds go through the general entry, which has to tell them apart by content. The cursor
    // points into these bytes, so they must live until the load is done.
    for (const auto &[bytes, name] : {std::pair{velvet, u"Velvet Studio"}, {extreme, u"Extreme's Tracker"}})
    {
        auto song = std::make_unique<CSoundFile>();
        ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
        EXPECT_EQ(song->m_FormatDetails.formatName, name);
        EXPECT_EQ(song->m_Samples[1].GetSample8()[20], 0x50);
        EXPECT_GT(RenderPeak(*song), 0.01f);
    }
}

TEST(AMSReaders, ACutFileIsRefusedOrSaysItIsTruncated)
{
    // Every length short of the whole file, in both formats: inside the header, the sample headers or instruments,
    // the texts, the order list, the pattern and the packed sample data (its block header and its packed bytes).
    ExtremeImage extreme = PlayableExtreme();
    extreme.samples[0].data = AMSPackedBlock(Square(1000));
    // Marks the data as packed; the length stays 1000, the size after unpacking.
    extreme.samples[0].flags = 0x01;
    VelvetImage velvet = PlayableVelvet();
    for (const std::vector<uint8_t> &bytes : {extreme.Build(), velvet.Build()})
        ExpectCutsRefusedOrReported(bytes, MOD_TYPE_AMS, EveryCut(bytes.size()));
}
