/*
 * Checks how CSoundFile::ReadDBM turns DigiBooster Pro files into a song, using files assembled
 * chunk by chunk in memory. Free functions build the chunk bodies, DBMImage wraps each one in its
 * id and size, and Playable joins them into a small file with one instrument, one sample and one
 * pattern. A test passes its own packed events to Playable, appends further chunks or starts from
 * an empty image, and then inspects the loaded song. The counts in INFO are given by hand, not
 * derived from the other chunks, so they have to be kept in step unless a mismatch is wanted.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/load/ChunkList.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Pattern.h"

#include <cstring>

namespace
{

// A DigiBooster Pro file: "DBM0", version, then big-endian chunks added in order.
struct DBMImage
{
    // The minor version reads as hex digits: 3 and 0x10 come out as "3.10".
    uint8_t major = 3, minor = 0x10;
    ByteImage chunks;

    // Chunks land in call order, and a second call with the same id appends another chunk instead
    // of replacing the first. A test that needs a different INFO or INST therefore starts from an
    // empty image, not from Playable.
    DBMImage &Chunk(const char *id, const ByteImage &body)
    {
        chunks.Text(id, 4).U32BE(body.size()).Bytes(body.bytes);
        return *this;
    }
    static ByteImage Info(unsigned instruments, unsigned samples, unsigned songs, unsigned patterns, unsigned channels)
    {
        ByteImage b;
        b.U16BE(instruments).U16BE(samples).U16BE(songs).U16BE(patterns).U16BE(channels);
        return b;
    }
    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        out.Text("DBM0", 4).U8(major).U8(minor).U16(0).Bytes(chunks.bytes);
        return out.bytes;
    }
};

// The fixed name width and the order count give each record a known end, so several songs can be
// joined in one SONG chunk.
ByteImage Song(const char *name, std::initializer_list<uint16_t> orders)
{
    ByteImage b;
    b.Text(name, 44).U16BE(orders.size());
    for (uint16_t o : orders)
        b.U16BE(o);
    return b;
}

// A record takes 50 bytes: 30 for the name, then 2 + 2 + 4 + 4 + 4 + 2 + 2. The loop is stored as
// start and length, not start and end. Records can be joined without a count of their own, since
// INFO supplies it.
ByteImage InstrumentRecord(const char *name, uint16_t sample, uint16_t volume, int16_t panning, uint32_t loopStart = 0,
                     uint32_t loopLength = 0, uint16_t flags = 0)
{
    ByteImage b;
    b.Text(name, 30).U16BE(sample).U16BE(volume).U32BE(8363).U32BE(loopStart).U32BE(loopLength);
    b.U16BE(static_cast<uint16_t>(panning)).U16BE(flags);
    return b;
}

// One pattern: rows, then packed events.
ByteImage PatternChunk(uint16_t rows, const std::vector<uint8_t> &events)
{
    ByteImage b;
    // The size covers the events only, not the six bytes of row count and size in front of them.
    b.U16BE(rows).U32BE(events.size()).Bytes(events);
    return b;
}

// The default events read: channel 1, mask 0x03 for note and instrument, note byte 0x31,
// instrument 1, then 0 to end the row. Mask bits 0x0C announce an effect number and its parameter,
// 0x30 a second such pair. Channels count from 1 because 0 is the row end.
DBMImage Playable(const std::vector<uint8_t> &events = {1, 0x03, 0x31, 1, 0})
{
    DBMImage image;
    image.Chunk("INFO", DBMImage::Info(1, 1, 1, 1, 4));
    image.Chunk("NAME", ByteImage().Text("dbm song", 12));
    image.Chunk("SONG", Song("first", {0}));
    image.Chunk("INST", InstrumentRecord("lead", 1, 64, 0, 0, 1000, 1));
    image.Chunk("PATT", PatternChunk(64, events));
    image.Chunk("PNAM", ByteImage().U8(0).Counted("intro"));
    ByteImage smpl;
    // Type 1 marks 8-bit data, and 1000 is the length. Read as signed bytes, 0x50 and 0xB0 are +80
    // and -80, a square wave with a period of 32 samples.
    smpl.U32BE(1).U32BE(1000);
    for (int i = 0; i < 1000; i++)
        smpl.U8((i / 16) % 2 ? 0x50 : 0xB0);
    image.Chunk("SMPL", smpl);
    return image;
}

const PatternCell &Cell(const CSoundFile &song, uint32_t row, CHANNELINDEX chn)
{
    return song.m_Patterns[0].GetCell(row, chn);
}

} // namespace

TEST(DBMReader, ProbeHeaderAndSongs)
{
    DBMImage image = Playable();
    EXPECT_TRUE(Accepts<&CSoundFile::ReadDBM>(image.Build(), LoadFlags::ProbeOnly));
    image.major = 4;
    EXPECT_FALSE(Accepts<&CSoundFile::ReadDBM>(image.Build(), LoadFlags::ProbeOnly));

    DBMImage noInfo;
    noInfo.Chunk("NAME", ByteImage().Text("x", 4));
    EXPECT_FALSE(Accepts<&CSoundFile::ReadDBM>(noInfo.Build()));

    // The stored channel count is clamped to 1 to 127: 0 becomes 1, 200 becomes 127 and 8 stays.
    for (auto [stored, channels] : {std::pair{0, 1}, {200, 127}, {8, 8}})
    {
        DBMImage songs;
        songs.Chunk("INFO", DBMImage::Info(0, 0, 2, 0, stored));
        ByteImage list = Song("", {1, 2, 3});
        list.Bytes(Song("second", {4, 5}).bytes);
        songs.Chunk("SONG", list);
        const auto song = LoadWith<&CSoundFile::ReadDBM>(songs.Build());
        EXPECT_EQ(song->GetNumChannels(), channels);
        // Both songs share one sequence, each closed by a stop. INFO declares no patterns, so the
        // orders are kept even where no such pattern exists.
        EXPECT_EQ(song->m_Sequences(), (std::vector<PATTERNINDEX>{1, 2, 3, kOrderStop, 4, 5, kOrderStop}));
        // There is no NAME chunk and the first song is unnamed, which leaves the second song to
        // supply the title.
        EXPECT_EQ(song->m_SongName, "second");
    }

    const auto song = LoadWith<&CSoundFile::ReadDBM>(Playable().Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_DBM);
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"DigiBooster Pro 3.10");
    // The NAME chunk takes precedence over the song's own name, "first".
    EXPECT_EQ(song->m_SongName, "dbm song");
    EXPECT_TRUE(song->m_CompatFlags.Test(6));
    EXPECT_FALSE(song->m_CompatFlags.Test(13));
}

TEST(DBMReader, InstrumentsSamplesAndEnvelopes)
{
    DBMImage image = Playable();
    DBMImage more;
    more.Chunk("INFO", DBMImage::Info(3, 3, 1, 0, 4));
    // Volume 99 is capped at 64 and scaled by 4 to 256. Panning is shifted by 128, so -128 and 128
    // become 0 and 256. Loop start 10 and length 20 end at 30, and flags 3 select a ping-pong
    // loop. The third record points to sample 5000 where INFO declares 3, so its instrument slot
    // stays null.
    ByteImage inst = InstrumentRecord("left", 1, 99, -128, 10, 20, 3);
    inst.Bytes(InstrumentRecord("right", 2, 32, 128).bytes).Bytes(InstrumentRecord("none", 5000, 64, 0).bytes);
    more.Chunk("INST", inst);
    ByteImage venv;
    venv.U16BE(2);
    // An envelope record is 136 bytes: the instrument number, six single bytes and 32 points of
    // four bytes, stored in full however few are used. The 2 after the flags counts segments,
    // which makes three points. Point 1 holds 100 to go past the limit of 64.
    venv.U16BE(1).U8(0x1 | 0x4).U8(2).U8(1).U8(0).U8(2).U8(0);
    for (int p = 0; p < 32; p++)
        venv.U16BE(p * 10).U16BE(p == 1 ? 100 : 32);
    // 2 + 134 bytes give this record its full size, so the instrument number is what gets tested
    // and not a short chunk.
    venv.U16BE(9).Fill(134); // no such instrument
    more.Chunk("VENV", venv);
    ByteImage smpl;
    smpl.U32BE(2).U32BE(2).U16BE(0x1234).U16BE(0x5678); // 16-bit
    smpl.U32BE(0).U32BE(3);                              // no width: no data
    more.Chunk("SMPL", smpl);
    const auto song = LoadWith<&CSoundFile::ReadDBM>(more.Build());
    ASSERT_NE(song->m_Instruments[1], nullptr);
    ASSERT_NE(song->m_Instruments[2], nullptr);
    EXPECT_EQ(song->m_Instruments[3], nullptr);
    EXPECT_EQ(song->m_Instruments[1]->m_Panning, 0u);
    EXPECT_EQ(song->m_Instruments[2]->m_Panning, 256u);
    EXPECT_EQ(std::string(song->m_Instruments[1]->m_Name), "left");
    // The sample data carries no name here, so it comes from the instrument that uses the sample.
    EXPECT_EQ(song->GetSampleName(2), "right");
    const Sample &left = song->m_Samples[1];
    EXPECT_EQ(left.m_Volume, 256);
    EXPECT_TRUE(left.m_Flags & SampleFlag::PingPongLoop);
    EXPECT_EQ(left.m_LoopEnd, 30u);
    EXPECT_EQ(left.GetSample16()[1], 0x5678);
    EXPECT_FALSE(song->m_Samples[2].HasData());

    const Envelope &env = song->m_Instruments[1]->m_VolumeEnvelope;
    ASSERT_EQ(env.size(), 3u);
    EXPECT_TRUE(env.m_Flags & EnvelopeFlag::On);
    EXPECT_TRUE(env.m_Flags & EnvelopeFlag::Loop);
    EXPECT_EQ(env[1].m_Value, 64);
    EXPECT_EQ(env[2].m_Tick, 20);
    // Fade-out depends on the envelope: instrument 1 has one and gets 0, instrument 2 has none and
    // gets 0x7FFF.
    EXPECT_EQ(song->m_Instruments[1]->m_FadeOut, 0u);
    EXPECT_EQ(song->m_Instruments[2]->m_FadeOut, 0x7FFFu);
}

TEST(DBMReader, CellsAndEffects)
{
    // A note byte holds octave and semitone in its nibbles: 0x31 gives 3 * 12 + 1 + 13 = 50 and
    // 0x11 gives 26. The event for channel 9 must still be consumed with its operands, or the row
    // end and row 2 behind it would be misread.
    const std::vector<uint8_t> events{
        1, 0x01 | 0x02, 0x31, 2,          // octave 3, semitone 1: note 50, instrument 2
        2, 0x01, 0x1F,                    // key off
        3, 0x3C, 4, 0x34, 12, 0x20,       // vibrato and volume: volume to the volume column
        4, 0x0C, 4, 0x3C,                 // vibrato 0x36
        0,                                // row 1
        1, 0x0C, 33, 0x48,                // echo delay macro
        2, 0x0C, 14, 0x40,                // note cut
        3, 0x0C, 16, 0x50,                // global volume above 0x40
        9, 0x03, 0x31, 1,                 // channel 9 of 4: nowhere
        0,                                // row 2
        1, 0x0C, 10, 0x34,                // volume slide: one direction only
        2, 0x01, 0x11,                    // octave 1, semitone 1: note 26
    };
    const auto song = LoadWith<&CSoundFile::ReadDBM>(Playable(events).Build());
    EXPECT_EQ(Cell(*song, 0, 0).note, 50);
    EXPECT_EQ(Cell(*song, 0, 0).instr, 2);
    EXPECT_EQ(Cell(*song, 0, 1).note, Notes::KeyOff);
    EXPECT_EQ(Cell(*song, 0, 2).command, EffectCommand::FineVibrato);
    // Depth 4 is doubled to 8 for the fine vibrato. Doubling 12 would not fit in a nibble, so 0x3C
    // becomes an ordinary vibrato with half the depth, 0x36.
    EXPECT_EQ(Cell(*song, 0, 2).param, 0x38);
    EXPECT_EQ(Cell(*song, 0, 2).volcmd, VolumeCommand::Volume);
    EXPECT_EQ(Cell(*song, 0, 2).vol, 0x20);
    EXPECT_EQ(Cell(*song, 0, 3).command, EffectCommand::Vibrato);
    EXPECT_EQ(Cell(*song, 0, 3).param, 0x36);
    EXPECT_EQ(Cell(*song, 1, 0).command, EffectCommand::MidiMacro);
    EXPECT_EQ(Cell(*song, 1, 0).param, 0xA9);
    EXPECT_EQ(Cell(*song, 1, 1).command, EffectCommand::S3MExtended);
    EXPECT_EQ(Cell(*song, 1, 1).param, 0xC0);
    // 0x50 is capped at 0x40 and then doubled to 0x80.
    EXPECT_EQ(Cell(*song, 1, 2).param, 0x80);
    EXPECT_EQ(Cell(*song, 2, 0).command, EffectCommand::VolumeSlide);
    // 0x34 asks for both directions at once; the high nibble is kept and the low one cleared.
    EXPECT_EQ(Cell(*song, 2, 0).param, 0x30);
    EXPECT_EQ(Cell(*song, 2, 1).note, 26);
    // Parameters from 0x80 up address the Zxx table, so 0xA9 is entry 0x29. Entry 0 is checked as
    // well, though no event here uses it.
    const auto &macro = song->m_MidiCfg.Zxx[0xA9 - 0x80];
    EXPECT_EQ(std::string(macro.data()), "F0F08123");
    EXPECT_EQ(std::string(song->m_MidiCfg.Zxx[0].data()), "F0F08000");
    EXPECT_EQ(song->m_Patterns[0].GetName(), "intro");
}

TEST(DBMReader, PatternNamesStayWithTheirPatterns)
{
    DBMImage image;
    image.Chunk("INFO", DBMImage::Info(0, 0, 1, 3, 4));
    // The middle pattern is not created because 2000 rows are too many. Its name must still be
    // consumed, or "two" would end up on pattern 2.
    ByteImage patt = PatternChunk(64, {0});
    patt.Bytes(PatternChunk(2000, {0}).bytes).Bytes(PatternChunk(16, {0}).bytes);
    image.Chunk("PATT", patt);
    image.Chunk("PNAM", ByteImage().U8(0).Counted("one").Counted("two").Counted("three"));
    const auto song = LoadWith<&CSoundFile::ReadDBM>(image.Build());
    EXPECT_EQ(song->m_Patterns[0].GetName(), "one");
    EXPECT_FALSE(song->m_Patterns.IsValidPat(1));
    EXPECT_EQ(song->m_Patterns[2].GetName(), "three");
}

TEST(DBMReader, EchoUnit)
{
    const auto echoSlot = [](const CSoundFile &song) { return song.m_MixPlugins[0].IsUsed(); };
    // An echo command: every channel goes to plug-in 1, the default parameters.
    const auto withEcho = LoadWith<&CSoundFile::ReadDBM>(Playable({1, 0x0C, 31, 1, 0}).Build());
    ASSERT_TRUE(echoSlot(*withEcho));
    const MixPluginSlot &slot = withEcho->m_MixPlugins[0];
    EXPECT_EQ(slot.info.pluginId1, MagicLE("DBM0"));
    EXPECT_EQ(slot.info.pluginId2, MagicLE("Echo"));
    EXPECT_EQ(std::string(slot.info.libraryName), "DigiBooster Pro Echo");
    EXPECT_EQ(slot.state, (std::vector<uint8_t>{'E', 'c', 'h', 'o', 0x50, 0x96, 0x50, 0xFF}));
    // mixPlugin counts from 1, with 0 for no plug-in, so 1 means m_MixPlugins[0].
    EXPECT_EQ(withEcho->m_ChannelSettings[3].mixPlugin, 1);
    EXPECT_TRUE(withEcho->m_ChannelSettings[3].flags & ChannelSettings::FlagNoPluginRouting);

    // A settings chunk without its values gives zeros; channel 0 on clears its no-FX flag.
    DBMImage shortDspe = Playable({1, 0x0C, 31, 1, 0});
    // The chunk holds a channel count, one byte per channel with 0 for on and 1 for off, and then
    // four 16-bit values, which are left out here.
    shortDspe.Chunk("DSPE", ByteImage().U16BE(2).U8(0).U8(1));
    const auto zeros = LoadWith<&CSoundFile::ReadDBM>(shortDspe.Build());
    EXPECT_EQ(zeros->m_MixPlugins[0].state, (std::vector<uint8_t>{'E', 'c', 'h', 'o', 0, 0, 0, 0}));
    EXPECT_FALSE(zeros->m_ChannelSettings[0].flags & ChannelSettings::FlagNoPluginRouting);
    EXPECT_TRUE(zeros->m_ChannelSettings[1].flags & ChannelSettings::FlagNoPluginRouting);

    // No echo command: only channels switched on in the chunk need the unit.
    DBMImage allOff = Playable();
    allOff.Chunk("DSPE", ByteImage().U16BE(4).U8(1).U8(1).U8(1).U8(1).U16BE(1).U16BE(2).U16BE(3).U16BE(4));
    EXPECT_FALSE(echoSlot(*LoadWith<&CSoundFile::ReadDBM>(allOff.Build())));
    DBMImage oneOn = Playable();
    // Only channel 1 is on, so it alone is routed. The state has one byte per value, so 0x104
    // loses its high byte and arrives as 4.
    oneOn.Chunk("DSPE", ByteImage().U16BE(4).U8(1).U8(0).U8(1).U8(1).U16BE(1).U16BE(2).U16BE(3).U16BE(0x104));
    const auto on = LoadWith<&CSoundFile::ReadDBM>(oneOn.Build());
    ASSERT_TRUE(echoSlot(*on));
    EXPECT_EQ(on->m_MixPlugins[0].state, (std::vector<uint8_t>{'E', 'c', 'h', 'o', 1, 2, 3, 4}));
    EXPECT_EQ(on->m_ChannelSettings[1].mixPlugin, 1);
    EXPECT_EQ(on->m_ChannelSettings[0].mixPlugin, 0);

    // Without plug-in settings in the flags nothing is set up.
    EXPECT_FALSE(echoSlot(*LoadWith<&CSoundFile::ReadDBM>(Playable({1, 0x0C, 31, 1, 0}).Build(), LoadFlags::Patterns)));
}

TEST(DBMReader, EveryCutIsSafeAndItPlays)
{
    // Together with VENV and DSPE below, this puts the nine chunk kinds used in these tests into
    // the file that gets cut. The events fill both effect slots of a cell and include an echo
    // command and a macro effect; the last row has no end byte and stops with the data.
    DBMImage small = Playable({1, 0x3F, 0x31, 1, 4, 0x34, 31, 1, 0, 2, 0x0C, 33, 0x48});
    ByteImage venv;
    venv.U16BE(1).U16BE(1).U8(1).U8(1).U8(0).U8(0).U8(1).U8(0);
    for (int p = 0; p < 32; p++)
        venv.U16BE(p).U16BE(p);
    small.Chunk("VENV", venv);
    small.Chunk("DSPE", ByteImage().U16BE(1).U8(0).U16BE(1).U16BE(2).U16BE(3).U16BE(4));
    ExpectEveryCutIsSafe<&CSoundFile::ReadDBM>(small.Build());
    WriteSeedIfAsked("dbm", "echo.dbm", small.Build());

    const std::vector<uint8_t> bytes = Playable().Build();
    WriteSeedIfAsked("dbm", "square.dbm", bytes);
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"dbm");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}

// A cell with a speed and a tempo cannot hold both: the tempo moves to a free effect slot of its row, and only a row
// with no free slot drops it, saying so.
TEST(DBMReader, SpeedAndTempoInOneCellBothPlay)
{
    // Collects the message texts and ignores the integer argument, so a test can count what the
    // reader reported.
    struct CollectingLog : ILog
    {
        std::vector<zik::ustring> messages;
        void AddToLog(int, const zik::ustring &text) override { messages.push_back(text); }
    };
    const auto load = [](const std::vector<uint8_t> &events, CollectingLog &log)
    {
        const std::vector<uint8_t> bytes = Playable(events).Build();
        auto song = std::make_unique<CSoundFile>();
        // The log has to be attached before ReadDBM, since the message about a dropped tempo comes
        // up while reading.
        song->m_CustomLog = &log;
        zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(song->ReadDBM(file, LoadFlags::Complete));
        // The log belongs to the caller, so the returned song must not go on pointing to it.
        song->m_CustomLog = nullptr;
        return song;
    };

    // F06 and FA9 on channel 1, a note and a vibrato on channel 2, channel 3 free.
    CollectingLog log;
    auto song = load({1, 0x3F, 0x31, 1, 15, 6, 15, 0xA9, 2, 0x0F, 0x31, 1, 4, 0x34}, log);
    EXPECT_EQ(Cell(*song, 0, 0).command, EffectCommand::SetSpeed);
    EXPECT_EQ(Cell(*song, 0, 0).param, 6);
    EXPECT_EQ(Cell(*song, 0, 1).command, EffectCommand::FineVibrato);
    EXPECT_EQ(Cell(*song, 0, 2).command, EffectCommand::SetTempo);
    EXPECT_EQ(Cell(*song, 0, 2).param, 0xA9);
    EXPECT_TRUE(log.messages.empty());
    // Speed and tempo reach m_PlayState only through playback, so a short render has to come
    // before the two checks. Tempo 0xA9 is 169, held as 1690000.
    RenderPeak(*song, 2);
    EXPECT_EQ(song->m_PlayState.speed, 6u);
    EXPECT_EQ(song->m_PlayState.tempo, 1690000u);

    // Every effect slot of the row taken: the tempo is dropped, with a message.
    CollectingLog fullLog;
    // Channel 1 needs two slots for speed and tempo, and channels 2 to 4 each carry a vibrato, so
    // the four-channel row has nowhere to move the tempo.
    auto full = load({1, 0x3C, 15, 6, 15, 0xA9, 2, 0x0C, 4, 0x34, 3, 0x0C, 4, 0x34, 4, 0x0C, 4, 0x34}, fullLog);
    EXPECT_EQ(Cell(*full, 0, 0).command, EffectCommand::SetSpeed);
    for (CHANNELINDEX chn = 1; chn < 4; chn++)
        EXPECT_EQ(Cell(*full, 0, chn).command, EffectCommand::FineVibrato);
    EXPECT_EQ(fullLog.messages.size(), 1u);
}
