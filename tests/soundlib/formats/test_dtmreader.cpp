/*
 * Builds Digital Tracker files from a header and a list of big-endian chunks, and checks how
 * CSoundFile::ReadDTM turns them into a song. Playable makes a complete small file for a given
 * version tag. Tests then append chunks with Add, patch or replace existing ones through Body, or
 * erase them, and Build serialises whatever is left. The version tag in the PATT chunk decides
 * which pattern layout the reader expects, so the DAPT chunks a test adds have to match the tag it
 * passed to Playable.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Instrument.h"
#include "soundlib/model/Pattern.h"

#include <cmath>

namespace
{

// A Digital Tracker file: the header, then the chunks in the order given.
struct DTMImage
{
    // Counts the 14 fixed bytes after this field plus the song name, so 14 + 8 leaves exactly
    // enough room for "dtm song". A longer name needs a larger value here.
    uint32_t headerSize = 14 + 8;
    std::string songName = "dtm song";
    uint8_t stereoMode = 0xFF;
    uint16_t speed = 6, tempo = 125;
    uint32_t forcedRate = 0;
    struct Chunk
    {
        std::string id;
        std::vector<uint8_t> body;
    };
    std::vector<Chunk> chunks;

    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        out.Text("D.T.", 4).U32BE(headerSize).U16BE(0).U8(stereoMode).U8(8).U16BE(0);
        out.U16BE(speed).U16BE(tempo).U32BE(forcedRate);
        // A size below 14 leaves no room for a name; the test for 13 relies on this not wrapping
        // around.
        out.Text(songName, headerSize >= 14 ? headerSize - 14 : 0);
        for (const Chunk &c : chunks)
            out.Text(c.id, 4).U32BE(static_cast<uint32_t>(c.body.size())).Bytes(c.body);
        return out.bytes;
    }
    // May move the chunk list in memory, so a reference obtained from Body must not be used after
    // a call to Add.
    void Add(std::string id, const ByteImage &body) { chunks.push_back({std::move(id), body.bytes}); }
    // Returns the first chunk with this id for patching in place. Where a test adds a second DAPT,
    // this still finds the one Playable made. A missing id throws, so a misspelt one fails the
    // test instead of changing nothing.
    std::vector<uint8_t> &Body(const std::string &id)
    {
        for (Chunk &c : chunks)
            if (c.id == id)
                return c.body;
        throw std::runtime_error("no chunk " + id);
    }
};

// Writes one 50-byte sample header. length is in bytes, not frames: SampleHeaders gives 4000 for a
// 16-bit stereo sample and expects 1000 frames. A transpose of 48 leaves the rate as it is.
ByteImage DTMSample(uint32_t length, uint32_t loopStart, uint32_t loopLength, uint8_t bits, uint32_t rate,
                       uint8_t stereo = 0, uint16_t transpose = 48, uint8_t finetune = 0)
{
    ByteImage h;
    h.U32BE(0).U32BE(length).U8(finetune).U8(64).U32BE(loopStart).U32BE(loopLength).Text("dtm sample", 22);
    h.U8(stereo).U8(bits).U16BE(transpose).U16BE(0).U32BE(rate);
    return h;
}

// One pattern of the cell layouts: rows x channels cells of four bytes, all empty unless set.
struct CellPattern
{
    uint16_t number, rows, channels;
    std::vector<uint8_t> cells;
    CellPattern(uint16_t n, uint16_t r, uint16_t c) : number(n), rows(r), channels(c), cells(size_t(r) * c * 4) {}
    // Cells are stored row by row: with four channels, row 1 of channel 1 starts at (1 * 4 + 1) *
    // 4 = 20. Neither index is checked, so both must lie inside the pattern.
    void Set(int row, int chn, std::array<uint8_t, 4> b) { std::copy(b.begin(), b.end(), cells.begin() + (row * channels + chn) * 4); }
    ByteImage Chunk() const
    {
        ByteImage body;
        body.U32(0).U16BE(number).U16BE(rows).Bytes(cells);
        return body;
    }
};

// A playable file of the given version tag with one square-wave sample and a note on row 0.
DTMImage Playable(const char *version = "2.04", uint16_t channels = 4)
{
    DTMImage image;
    image.Add("S.Q.", ByteImage().U16BE(1).U16BE(0).U32(0).U8(0));
    ByteImage patt;
    patt.U16BE(channels).U16BE(1);
    // An empty version writes four zero bytes instead of a tag, which selects the oldest cell
    // layout and lets the forced rate of the file header take effect.
    if (*version)
        patt.Text(version, 4);
    else
        patt.U32(0);
    image.Add("PATT", patt);
    ByteImage inst;
    inst.U16BE(1).Bytes(DTMSample(1000, 0, 1000, 8, 8363).bytes);
    image.Add("INST", inst);
    CellPattern p(0, 64, channels);
    // The first byte holds octave and semitone: 0x30 is octave 3, semitone 0, and 3 * 12 + 12 =
    // 48. The upper six bits of 0xFC are 63, one more than the volume, so that 0 can mean no
    // volume.
    p.Set(0, 0, {0x30, 0xFC, 0x10, 0x00}); // note 48, volume 62, instrument 1
    image.Add("DAPT", p.Chunk());
    ByteImage dait;
    // The sample data starts with the number of its sample, counted from 0.
    dait.U16BE(0);
    for (int i = 0; i < 1000; i++)
        dait.U8((i / 16) % 2 ? 0x50 : 0xB0);
    image.Add("DAIT", dait);
    return image;
}

} // namespace

TEST(DTMReader, HeaderProbeAndRequiredChunks)
{
    // The two sizes lie just outside 14 to 256.
    for (uint32_t size : {13u, 257u})
    {
        DTMImage image = Playable();
        image.headerSize = size;
        std::vector<uint8_t> bytes = image.Build();
        // Keeps at least 300 bytes, so a refusal cannot come from a file too short for the header
        // size it claims.
        bytes.resize(std::max<size_t>(bytes.size(), 300));
        EXPECT_FALSE(Accepts<&CSoundFile::ReadDTM>(bytes, LoadFlags::ProbeOnly)) << size;
    }
    DTMImage minimal = Playable();
    minimal.headerSize = 14;
    auto song = LoadWith<&CSoundFile::ReadDTM>(minimal.Build());
    EXPECT_EQ(song->m_SongName, "");
    EXPECT_EQ(song->GetType(), MOD_TYPE_DTM);
    EXPECT_EQ(song->GetNumChannels(), 4);

    song = LoadWith<&CSoundFile::ReadDTM>(Playable().Build());
    EXPECT_EQ(song->m_SongName, "dtm song");
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Digital Tracker");
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"Digital Tracker");
    EXPECT_EQ(song->m_FormatDetails.type, u"dtm");

    // Channel count and version tag are checked; both required chunks must be there.
    DTMImage tooWide = Playable("2.04", 33);
    EXPECT_FALSE(Accepts<&CSoundFile::ReadDTM>(tooWide.Build()));
    EXPECT_FALSE(Accepts<&CSoundFile::ReadDTM>(Playable("2.05").Build()));
    for (const char *missing : {"S.Q.", "PATT"})
    {
        DTMImage image = Playable();
        // Erases the chunk altogether, so this covers a missing chunk and not an empty one.
        std::erase_if(image.chunks, [&](const DTMImage::Chunk &c) { return c.id == missing; });
        EXPECT_FALSE(Accepts<&CSoundFile::ReadDTM>(image.Build())) << missing;
    }
    // Instrument headers announced but not there.
    DTMImage shortInst = Playable();
    // The count says two headers, but only one 50-byte header follows.
    shortInst.Body("INST") = ByteImage().U16BE(2).Bytes(DTMSample(10, 0, 0, 8, 8363).bytes).bytes;
    EXPECT_FALSE(Accepts<&CSoundFile::ReadDTM>(shortInst.Build()));
}

TEST(DTMReader, SongSettingsAndVersions)
{
    DTMImage image = Playable();
    ByteImage sv19;
    // The fraction of the tempo in units of 1 / 2^32: 0x80000000 is one half, which makes 125 into
    // 125.5, expected below as 1255000.
    sv19.U16BE(0).U32BE(0x80000000u);
    const uint16_t pans[4] = {0, 45, 135, 90};
    for (int chn = 0; chn < 32; chn++)
        sv19.U16BE(chn < 4 ? pans[chn] : 90);
    sv19.Fill(16).U16BE(300).Fill(128);
    // Volumes are halved on loading: 100 becomes 50, and 129 ends at 64 just like 128.
    const uint16_t volumes[4] = {129, 100, 128, 0};
    for (int chn = 0; chn < 32; chn++)
        sv19.U16BE(chn < 4 ? volumes[chn] : 128);
    image.Add("SV19", sv19);
    image.Add("VERS", ByteImage().U32BE(0x13));
    // The names are zero-terminated and follow each other without padding. The second is cut to 19
    // characters, but its whole length must be skipped in the file.
    image.Add("TRKN", ByteImage().Text("first", 6).Text("a channel name longer than the field", 37));
    image.Add("PATN", ByteImage().Text("intro", 6));
    // The byte 'x' after 0xFFFF belongs to neither the marker nor the message, which is expected
    // to start at "line one".
    image.Add("TEXT", ByteImage().Fill(10).U16(0xFFFF).U8('x').Text("line one\r\nline two", 18));
    const auto song = LoadWith<&CSoundFile::ReadDTM>(image.Build());
    EXPECT_EQ(song->m_DefaultTempo, 1255000u);
    EXPECT_EQ(song->m_DefaultGlobalVolume, 256u);
    const uint16_t expectedPan[4] = {1, 65, 192, 128};
    const uint16_t expectedVolume[4] = {64, 50, 64, 0};
    for (CHANNELINDEX chn = 0; chn < 4; chn++)
    {
        EXPECT_EQ(song->m_ChannelSettings[chn].panning, expectedPan[chn]) << chn;
        EXPECT_EQ(song->m_ChannelSettings[chn].volume, expectedVolume[chn]) << chn;
    }
    EXPECT_EQ(song->m_SamplePreAmp, 96u);
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"Digital Tracker 1.3");
    EXPECT_STREQ(song->m_ChannelSettings[0].name, "first");
    EXPECT_EQ(std::string(song->m_ChannelSettings[1].name), "a channel name long");
    EXPECT_EQ(song->m_Patterns[0].GetName(), "intro");
    EXPECT_EQ(std::string(song->m_SongMessage).substr(0, 8), "line one");

    // Without SV19 and with stereo mode 0 the channels take the Amiga panning.
    DTMImage amiga = Playable();
    amiga.stereoMode = 0;
    const auto amigaSong = LoadWith<&CSoundFile::ReadDTM>(amiga.Build());
    EXPECT_EQ(amigaSong->m_ChannelSettings[0].panning, 64);
    EXPECT_EQ(amigaSong->m_ChannelSettings[1].panning, 192);
}

TEST(DTMReader, SampleHeaders)
{
    DTMImage image = Playable("2.06");
    image.forcedRate = 22050;
    ByteImage inst;
    // With the top bit set, each sample header is preceded by its sample number, counted from 0.
    // Four headers therefore lead to ten samples, because the last one is numbered 9.
    inst.U16BE(0x8000 | 4);
    inst.U16BE(0).Bytes(DTMSample(4000, 0, 0, 16, 8363, 1).bytes);
    // A loop length of 1 means no loop, and the loop start of 100 must then be cleared as well.
    inst.U16BE(1).Bytes(DTMSample(1000, 100, 1, 8, 8363).bytes);
    inst.U16BE(2).Bytes(DTMSample(1000, 0, 0, 8, 8363, 0, 49).bytes);
    // A transpose of 0 does not shift the pitch either. Only the finetune acts: -1 is 16 / 1536 of
    // an octave down, which takes 8000 to 7942.
    inst.U16BE(9).Bytes(DTMSample(1000, 0, 0, 8, 8000, 0, 0, 0x0F).bytes); // finetune -1
    inst.U16BE(4);
    // 5000 is the fade-out, expected back as 4095, and 7 and 9 are the vibrato rate and depth.
    inst.U16(0).U8(0).U8(0).U8(2).U16BE(5000).U8(7).U8(9).Fill(6); // instrument 1 with envelope 0
    image.Body("INST") = inst.bytes;
    ByteImage ienv;
    // Points are stored as value, then tick, the reverse of EnvelopePoint. The count is 3 and the
    // filler completes 16 pairs. The value 100 is limited to 64.
    ienv.U16(0).U16BE(3).Bytes({64, 0, 100, 10, 20, 30}).Fill(26);
    image.Add("IENV", ienv);
    const auto song = LoadWith<&CSoundFile::ReadDTM>(image.Build());
    ASSERT_EQ(song->GetNumSamples(), 10);
    const Sample &stereo = song->m_Samples[1];
    EXPECT_EQ(stereo.m_Length, 1000u);
    EXPECT_EQ(stereo.m_Flags & (SampleFlag::Stereo | SampleFlag::SixteenBit), SampleFlag::Stereo | SampleFlag::SixteenBit);
    EXPECT_EQ(stereo.m_C5Rate, 8363u) << "the forced rate is for files without a version tag";
    const Sample &noLoop = song->m_Samples[2];
    EXPECT_FALSE(noLoop.m_Flags & SampleFlag::Loop);
    EXPECT_EQ(noLoop.m_LoopStart, 0u);
    EXPECT_EQ(noLoop.m_LoopEnd, 0u);
    EXPECT_EQ(song->m_Samples[3].m_C5Rate, static_cast<uint32_t>(std::lround(8363 * std::exp2(-1 / 12.0))));
    EXPECT_EQ(song->m_Samples[10].m_C5Rate, static_cast<uint32_t>(std::lround(8000 * std::exp2(-16 / 1536.0))));
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"Digital Home Studio");

    ASSERT_EQ(song->GetNumInstruments(), 1);
    const Instrument &ins = *song->m_Instruments[1];
    EXPECT_EQ(ins.m_SampleMap[60], 1);
    EXPECT_EQ(ins.m_FadeOut, 4095u);
    EXPECT_EQ(song->m_Samples[1].m_VibratoRate, 7);
    EXPECT_EQ(song->m_Samples[1].m_VibratoDepth, 9);
    EXPECT_EQ(song->m_Samples[1].m_VibratoSweep, 255);
    ASSERT_EQ(ins.m_VolumeEnvelope.size(), 3u);
    EXPECT_EQ(ins.m_VolumeEnvelope[1], (EnvelopePoint{10, 64}));
    EXPECT_EQ(ins.m_VolumeEnvelope[2], (EnvelopePoint{30, 20}));
    EXPECT_EQ(ins.m_VolumeEnvelope.m_Flags, EnvelopeFlag::On | EnvelopeFlag::Sustain | EnvelopeFlag::Loop);
    EXPECT_EQ(ins.m_VolumeEnvelope.m_SustainStart, 2);
    EXPECT_EQ(ins.m_VolumeEnvelope.m_LoopStart, 2);

    // Without a version tag the header's forced rate wins.
    DTMImage old = Playable("");
    old.forcedRate = 22050;
    EXPECT_EQ(LoadWith<&CSoundFile::ReadDTM>(old.Build())->m_Samples[1].m_C5Rate, 22050u);
}

TEST(DTMReader, CellLayouts)
{
    DTMImage image = Playable("2.04");
    CellPattern p(1, 16, 4);
    // 0x25 is octave 2, semitone 5: 2 * 12 + 5 + 12 = 41. The low two bits of 0x03 are the upper
    // part of the instrument and the 5 of 0x51 the lower, giving 0x35; the remaining bits are 0,
    // so there is no volume.
    p.Set(0, 1, {0x25, 0x03, 0x51, 0x00}); // note 41, instrument 0x35, effect 1 speed 0: dropped
    p.Set(1, 1, {0, 0x0C, 0x0A, 0x03});    // volume 2, slide down 3 stays
    p.Set(2, 1, {0, 0, 0x0A, 0x35});       // both nibbles: up only
    p.Set(3, 1, {0, 0, 0x0A, 0x00});       // no slide at all
    image.Add("DAPT", p.Chunk());
    // Raises the low byte of the big-endian pattern count to 2, to cover the pattern just added.
    image.Body("PATT")[3] = 2;
    const auto song = LoadWith<&CSoundFile::ReadDTM>(image.Build());
    const Pattern &pat = song->m_Patterns[1];
    EXPECT_EQ(pat.GetCell(0, 1).note, 41);
    EXPECT_EQ(pat.GetCell(0, 1).instr, 0x35);
    EXPECT_EQ(pat.GetCell(0, 1).volcmd, VolumeCommand::None);
    EXPECT_EQ(pat.GetCell(0, 1).command, EffectCommand::None);
    EXPECT_EQ(pat.GetCell(1, 1).vol, 2);
    EXPECT_EQ(pat.GetCell(1, 1).command, EffectCommand::VolumeSlide);
    EXPECT_EQ(pat.GetCell(1, 1).param, 0x03);
    EXPECT_EQ(pat.GetCell(2, 1).param, 0x30);
    EXPECT_EQ(pat.GetCell(3, 1).command, EffectCommand::None);

    // The oldest layout: MOD cells whose instrument takes two more high bits.
    DTMImage old = Playable("");
    CellPattern q(1, 4, 4);
    // The 2 of 0x21 is the high digit of the instrument and the 3 of 0x3C the low one. Effect C
    // with 0x20 must end up in the volume column and leave the effect column empty.
    q.Set(0, 0, {0x21, 0xAC, 0x3C, 0x20}); // period 428, instrument 0x23, volume 0x20
    old.Add("DAPT", q.Chunk());
    const auto oldSong = LoadWith<&CSoundFile::ReadDTM>(old.Build());
    const PatternCell &cell = oldSong->m_Patterns[1].GetCell(0, 0);
    EXPECT_EQ(cell.instr, 0x23);
    EXPECT_TRUE(cell.IsNote());
    EXPECT_EQ(cell.command, EffectCommand::None);
    EXPECT_EQ(cell.volcmd, VolumeCommand::Volume);
    EXPECT_EQ(cell.vol, 0x20);
}

TEST(DTMReader, EventTracks)
{
    DTMImage image = Playable("2.06", 2);
    ByteImage dapt;
    // The length is given in ticks: 64 * 6 = 384 ticks make 64 rows at speed 6.
    dapt.U32(0).U16BE(1).U16BE(64 * 6).U32(0);
    ByteImage track0;
    // An event is note, volume, instrument, effect, parameter and the wait before the next event.
    // 15 ticks are 2 * 6 + 3, hence row 2, tick 3.
    track0.Bytes({0, 0, 0, 0, 0, 15});     // wait 15 ticks: row 2, tick 3
    // The top bit of the wait announces a second byte: 0x81 and the 0x00 after it give 1 * 256 +
    // 0. From tick 15 this leads to 271 = 45 * 6 + 1, row 45. Note 25 is expected back as 38.
    track0.Bytes({25, 40, 1, 0, 0, 0x81}); // a delayed note; then wait 256 + 0 ticks
    track0.U8(0x00);
    track0.Bytes({0x80, 0, 0, 0, 0, 3}); // row 45 (tick 271): a delayed cut
    // Three ticks after the cut this is tick 274, still row 45. The cell has a single effect
    // column, so the speed command takes it over and no note remains either.
    track0.Bytes({0x80, 0, 0, 0x0F, 0x10, 0}); // an effect replaces the cut's delay
    // The stored size is the unpadded one, 25 here; the filler byte after an odd track is not
    // counted, and the next track starts after it.
    dapt.U16BE(static_cast<uint16_t>(track0.size())).Bytes(track0.bytes);
    if (track0.size() % 2)
        dapt.U8(0);
    ByteImage track1;
    track1.Bytes({0x80, 0, 0, 0, 0, 0});
    dapt.U16BE(static_cast<uint16_t>(track1.size())).Bytes(track1.bytes);
    image.Add("DAPT", dapt);
    image.Body("PATT")[3] = 2;
    const auto song = LoadWith<&CSoundFile::ReadDTM>(image.Build());
    ASSERT_TRUE(song->m_Patterns.IsValidPat(1));
    const Pattern &pat = song->m_Patterns[1];
    EXPECT_EQ(pat.GetNumRows(), 64u);
    const PatternCell &delayed = pat.GetCell(2, 0);
    EXPECT_EQ(delayed.note, 38);
    EXPECT_EQ(delayed.instr, 1);
    EXPECT_EQ(delayed.vol, 40);
    EXPECT_EQ(delayed.command, EffectCommand::ModExtended);
    EXPECT_EQ(delayed.param, 0xD3);
    const PatternCell &cut = pat.GetCell(45, 0);
    EXPECT_EQ(cut.note, 0);
    EXPECT_EQ(cut.command, EffectCommand::SetSpeed);
    EXPECT_EQ(cut.param, 0x10);
    // This cut falls on the first tick of its row, so it needs no delay effect and can stand in
    // the note column.
    EXPECT_EQ(pat.GetCell(0, 1).note, Notes::NoteCut);
}

TEST(DTMReader, EveryCutIsSafeAndItPlays)
{
    DTMImage small = Playable("2.06", 2);
    ByteImage dapt;
    // A pattern of 24 ticks, or four rows. The long wait of 256 ticks runs past its end, and the
    // eighth byte of the first track is too little for another event.
    dapt.U32(0).U16BE(1).U16BE(24).U32(0).U16BE(8).Bytes({25, 64, 1, 0, 0, 0x81, 0, 0}).U16BE(6).Bytes({1, 0, 0, 0, 0, 6});
    small.Add("DAPT", dapt);
    small.Body("PATT")[3] = 2;
    // Leaves 38 bytes of sample data after the number, while the header still announces 1000, so
    // even the uncut file has a short sample.
    small.Body("DAIT").resize(40);
    // 40 bytes less than the 280 that SongSettingsAndVersions writes, so the channel volumes at
    // the end are incomplete.
    small.Add("SV19", ByteImage().Fill(240));
    ExpectEveryCutIsSafe<&CSoundFile::ReadDTM>(small.Build());
    WriteSeedIfAsked("dtm", "dhs.dtm", small.Build());
    DTMImage cells = Playable("2.04");
    cells.Body("DAIT").resize(40);
    ExpectEveryCutIsSafe<&CSoundFile::ReadDTM>(cells.Build());
    WriteSeedIfAsked("dtm", "cells.dtm", cells.Build());

    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"dtm");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}
