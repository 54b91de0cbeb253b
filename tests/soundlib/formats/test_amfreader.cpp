/*
 * Builds AMF modules of two unrelated formats in memory, ASYLUM and DSMI, and checks what
 * ReadAMF_Asylum and ReadAMF_DSMI make of them. AsylumImage and DSMIImage hold a module as plain
 * values, and their Build methods write it in file order; a test starts from a playable image,
 * changes what it is about and loads the result. DSMIImage can also write the differing layouts of
 * the older versions, which the loader must tell apart from the bytes. The last test loads real
 * files from a folder and is skipped when that folder is not there.
 */
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

#include <array>

namespace
{

// An ASYLUM file: header, order table, 64 sample headers, 64 x 8 x 4-byte patterns, signed sample data.
struct AsylumImage
{
    uint8_t speed = 6, tempo = 125, restartPos = 0;
    std::vector<uint8_t> orders{0};
    struct SampleDef
    {
        uint8_t finetune, volume;
        int8_t transpose;
        uint32_t loopStart, loopLength;
        std::vector<uint8_t> data;
    };
    std::vector<SampleDef> samples;
    std::vector<std::vector<uint8_t>> patterns;
    // Below 0, the header gets the real number of samples; from 0 on, this value is written in its
    // place and the sample headers stay as they are.
    int numSamplesOverride = -1;

    void AddPattern() { patterns.emplace_back(64 * 8 * 4, 0); }
    void Cell(std::size_t pattern, int row, int channel, std::array<uint8_t, 4> bytes)
    {
        // Four bytes to a cell and eight cells to a row: row 5, channel 0 starts at byte (5 * 8 +
        // 0) * 4 = 160.
        std::copy(bytes.begin(), bytes.end(), patterns[pattern].begin() + (row * 8 + channel) * 4);
    }
    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        // The text has 24 characters, so zeros fill bytes 24 to 31. The byte at 24 counts as part
        // of the signature.
        out.Text("ASYLUM Music Format V1.0", 32);
        out.U8(speed).U8(tempo).U8(numSamplesOverride >= 0 ? numSamplesOverride : samples.size());
        out.U8(patterns.size()).U8(orders.size()).U8(restartPos);
        // The order table has a fixed 256 bytes whatever its count says. The subtraction is
        // unsigned, so a longer list would wrap to a huge fill; the same goes for more than 64
        // samples below.
        out.Bytes(orders).Fill(256 - orders.size());
        for (const SampleDef &s : samples)
            out.Text("asylum", 22).U8(s.finetune).U8(s.volume).U8(static_cast<uint8_t>(s.transpose))
                .U32(s.data.size()).U32(s.loopStart).U32(s.loopLength);
        // Unused sample headers are zeros, 37 bytes each. Patterns therefore start at 38 + 256 +
        // 64 * 37 = 2662 for any number of samples.
        out.Fill((64 - samples.size()) * 37);
        for (const auto &p : patterns)
            out.Bytes(p);
        for (const SampleDef &s : samples)
            out.Bytes(s.data);
        return out.bytes;
    }
};

AsylumImage PlayableAsylum()
{
    AsylumImage image;
    image.AddPattern();
    image.Cell(0, 0, 0, {36, 1, 0, 0});
    std::vector<uint8_t> square(1000);
    for (std::size_t i = 0; i < square.size(); i++)
        square[i] = (i / 16) % 2 ? 0x60 : 0xA0;
    // In order: finetune, volume, transpose, loop start, loop length, data. The finetune 0x0F is
    // read as -16, and the loop is given by its length, not its end.
    image.samples.push_back({0x0F, 64, -2, 0, 1000, square});
    return image;
}

// A DSMI file. Tracks are given as event lists; patterns name 1-based track references per channel.
struct DSMIImage
{
    uint8_t version = 14;
    uint8_t channels = 4;
    std::vector<int8_t> pan; // empty: zeros
    uint8_t tempo = 125, speed = 6;
    struct Order
    {
        uint16_t rows;
        // One reference per channel, counted from 1, with 0 for a silent channel. A list shorter
        // than the channel count is filled up with zeros.
        std::vector<uint16_t> trackRefs;
    };
    std::vector<Order> orders;
    struct SampleDef
    {
        uint8_t type;
        // The data index does not give a position. It ranks the blocks of sample data, which lie
        // in the file in rising order of index.
        uint32_t dataIndex, length, loopStart, loopEnd;
        uint16_t rate;
        uint8_t volume;
    };
    std::vector<SampleDef> samples;
    // A second step between orders and tracks: reference r looks up entry r - 1, and that entry
    // names a stored track, again counted from 1 with 0 for none. With {1, 2, 0}, reference 3
    // finds 0 and its channel stays empty.
    std::vector<uint16_t> trackMap;
    // An event is a row, a code and a value. Codes below 127 are notes, 127 copies another row,
    // 128 sets the instrument, and higher ones are effects or the volume.
    std::vector<std::vector<std::array<uint8_t, 3>>> tracks;
    std::vector<uint8_t> sampleData;
    // Layouts of the older files: 0 as the version has it as a rule (16-bit numbers before version 10, else
    // 32-bit), 1 a 32-bit length and 16-bit loop start without loop end, 2 the same with a 16-bit loop end.
    int sampleRecord = 0;
    bool channelByte = false; // before version 10: the header has the channel count all the same
    bool channelTable = false; // before version 10, with the count: the 16-byte table of version 10 too
    int trackCountBytes = 3;
    uint8_t countHighByte = 0; // what the third byte of a 3-byte track count holds

    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        out.Text("AMF", 3).U8(version).Text("dsmi song", 32);
        out.U8(samples.size()).U8(orders.size()).U16(trackMap.size());
        // The count falls on byte 40: 3 of signature, 1 of version, 32 of title, 1 each for
        // samples and orders, and 2 for the track map.
        if (version >= 10 || channelByte)
            out.U8(channels);
        // Without a channel count in the header, an order has four references, whatever the
        // channels field holds.
        const std::size_t tableChannels = version < 10 && !channelByte ? 4 : channels;
        if (version == 10 || channelTable)
            out.Fill(16);
        else if (version >= 11)
        {
            // Version 11 has 16 panning bytes and the later ones 32, even for a song of four
            // channels.
            const std::size_t n = version == 11 ? 16 : 32;
            for (std::size_t i = 0; i < n; i++)
                out.U8(i < pan.size() ? static_cast<uint8_t>(pan[i]) : 0);
        }
        if (version >= 13)
            out.U8(tempo).U8(speed);
        for (const Order &o : orders)
        {
            // Versions before 14 do not store the number of rows, so the rows given in the image
            // are lost there.
            if (version >= 14)
                out.U16(o.rows);
            for (std::size_t c = 0; c < tableChannels; c++)
                out.U16(c < o.trackRefs.size() ? o.trackRefs[c] : 0);
        }
        for (const SampleDef &s : samples)
        {
            out.U8(s.type).Text("sample", 32).Text("SAMPLE.SMP", 13).U32(s.dataIndex);
            // Before version 10, the usual record and layout 1 are both 59 bytes long, as the two
            // bytes more for the length are those saved on the loop end. The record size alone
            // cannot tell them apart. Layout 2 takes 61 bytes, and the usual record from version
            // 10 on takes 65.
            if (version >= 10 || sampleRecord != 0)
                out.U32(s.length);
            else
                out.U16(s.length);
            out.U16(s.rate).U8(s.volume);
            if (sampleRecord == 1)
                out.U16(s.loopStart);
            else if (sampleRecord == 2)
                out.U16(s.loopStart).U16(s.loopEnd);
            else if (version >= 10)
                out.U32(s.loopStart).U32(s.loopEnd);
            else
                out.U16(s.loopStart).U16(s.loopEnd);
        }
        for (uint16_t entry : trackMap)
            out.U16(entry);
        for (const auto &track : tracks)
        {
            // Either way the low 16 bits hold the number of events. The third byte, where there is
            // one, can be set to something else to show that the reader does not count it in.
            if (trackCountBytes == 2)
                out.U16(track.size());
            else
                out.U16(track.size()).U8(countHighByte);
            for (const auto &event : track)
                out.Bytes({event[0], event[1], event[2]});
        }
        out.Bytes(sampleData);
        return out.bytes;
    }
};

DSMIImage PlayableDSMI()
{
    DSMIImage image;
    image.orders.push_back({64, {1, 0, 0, 0}});
    image.trackMap = {1};
    // Value 0 of code 128 selects instrument 1, and note 48 comes out as 49, here with volume 64.
    image.tracks.push_back({{0, 128, 0}, {0, 48, 64}});
    // Unsigned data, unlike ASYLUM: 0x20 and 0xE0 lie 96 below and above the middle, 0x80.
    for (int i = 0; i < 1000; i++)
        image.sampleData.push_back((i / 16) % 2 ? 0xE0 : 0x20);
    image.samples.push_back({1, 1, 1000, 0, 1000, 8363, 64});
    return image;
}

// Returns a reference into the song, which has to outlive it. The row comes before the channel,
// and the pattern defaults to the first.
const PatternCell &Cell(const CSoundFile &song, uint32_t row, CHANNELINDEX chn, PATTERNINDEX pat = 0)
{
    return song.m_Patterns[pat].GetCell(row, chn);
}

} // namespace

TEST(AsylumReader, HeaderSamplesAndProbe)
{
    AsylumImage image = PlayableAsylum();
    // Three orders that share one pattern, so that restart position 2 is a valid one.
    image.orders = {0, 0, 0};
    image.restartPos = 2;
    const std::vector<uint8_t> bytes = image.Build();
    WriteSeedIfAsked("amf0", "square.amf", bytes);
    const auto song = LoadWith<&CSoundFile::ReadAMF_Asylum>(bytes);
    EXPECT_EQ(song->GetType(), MOD_TYPE_AMF0);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"ASYLUM Music Format");
    EXPECT_EQ(song->GetNumChannels(), 8);
    EXPECT_EQ(song->m_DefaultTempo, 1250000u);
    EXPECT_EQ(song->m_Sequences().size(), 3u);
    EXPECT_EQ(song->m_Sequences().GetRestartPos(), 2);
    EXPECT_EQ(song->m_ChannelSettings[1].panning, 192);
    const Sample &s = song->m_Samples[1];
    // 0x0F agrees with a signed nibble of -1 in steps of 16.
    EXPECT_EQ(s.m_Finetune, -16);
    EXPECT_EQ(s.m_Transpose, -2);
    EXPECT_EQ(s.m_Volume, 256);
    EXPECT_TRUE(s.m_Flags & SampleFlag::Loop);
    EXPECT_EQ(s.m_LoopEnd, 1000u);
    EXPECT_EQ(s.GetSample8()[0], int8_t(0xA0));
    EXPECT_EQ(song->GetSampleName(1), "asylum");

    std::vector<uint8_t> bad = bytes;
    bad[24] = ' '; // the signature's NUL
    EXPECT_FALSE(Accepts<&CSoundFile::ReadAMF_Asylum>(bad, LoadFlags::ProbeOnly));
    bad = bytes;
    // Byte 34 is the sample count, after 32 bytes of signature, the speed and the tempo. The file
    // has room for 64 sample headers, so 65 is one too many.
    bad[34] = 65;
    EXPECT_FALSE(Accepts<&CSoundFile::ReadAMF_Asylum>(bad, LoadFlags::ProbeOnly));
    bad = bytes;
    // The pattern data starts at 38 + 2624 = 2662 and one pattern takes 2048 bytes, so this is a
    // single byte short. The probe already notices it.
    bad.resize(38 + 2624 + 2047); // the pattern is not all there
    EXPECT_FALSE(Accepts<&CSoundFile::ReadAMF_Asylum>(bad, LoadFlags::ProbeOnly));
}

TEST(AsylumReader, Cells)
{
    AsylumImage image = PlayableAsylum();
    // Notes are stored 13 below their value in the song: 36 gives 49, 107 gives 120, the highest
    // kept here, and 108 would give 121.
    image.Cell(0, 1, 0, {108, 2, 0, 0});   // note 121: dropped
    image.Cell(0, 2, 0, {107, 2, 0, 0});   // note 120
    image.Cell(0, 3, 0, {0, 0, 8, 0x90});  // panning, doubled and limited
    // 0x90 doubled is 0x120, which is limited to 0xFF; 0x20 on the next row becomes 0x40.
    image.Cell(0, 4, 0, {0, 0, 8, 0x20});
    image.Cell(0, 5, 0, {0, 0, 0xC, 0x30}); // volume through the MOD conversion
    const auto song = LoadWith<&CSoundFile::ReadAMF_Asylum>(image.Build());
    EXPECT_EQ(Cell(*song, 0, 0).note, 49);
    EXPECT_EQ(Cell(*song, 1, 0).note, Notes::None);
    // Dropping the note leaves the instrument, although this image has no second sample.
    EXPECT_EQ(Cell(*song, 1, 0).instr, 2);
    EXPECT_EQ(Cell(*song, 2, 0).note, 120);
    EXPECT_EQ(Cell(*song, 3, 0).command, EffectCommand::SetPanning);
    EXPECT_EQ(Cell(*song, 3, 0).param, 0xFF);
    EXPECT_EQ(Cell(*song, 4, 0).param, 0x40);
    EXPECT_EQ(Cell(*song, 5, 0).command, EffectCommand::SetVolume);
}

TEST(DSMIReader, VersionsChannelsAndPanning)
{
    // Versions 8 to 14 are taken. Byte 40 is checked as a channel count from version 10 on, where
    // it must be 1 to 32; before that, the probe lets 0 and 77 pass.
    struct Case
    {
        uint8_t version, channels;
        bool accepted;
    } cases[] = {{7, 4, false}, {8, 0, true}, {9, 77, true}, {10, 0, false}, {10, 33, false},
                 {10, 32, true}, {14, 1, true}, {15, 4, false}};
    for (const Case &c : cases)
    {
        // The image is laid out as version 14 and just two bytes of it are changed. That is enough
        // for the probe, but a full load of such a mixture would read the tables in the wrong
        // places.
        std::vector<uint8_t> bytes = PlayableDSMI().Build();
        bytes[3] = c.version;
        bytes[40] = c.channels;
        EXPECT_EQ(Accepts<&CSoundFile::ReadAMF_DSMI>(bytes, LoadFlags::ProbeOnly), c.accepted) << int(c.version);
    }

    DSMIImage old = PlayableDSMI();
    old.version = 9;
    old.samples[0].length = 1000;
    const auto song9 = LoadWith<&CSoundFile::ReadAMF_DSMI>(old.Build());
    EXPECT_EQ(song9->GetNumChannels(), 4);
    EXPECT_EQ(song9->m_FormatDetails.formatName, u"DSMI v9");
    // No panning was stored, so the reader's own placing shows: left and right in turn, 64 to
    // either side of the middle.
    EXPECT_EQ(song9->m_ChannelSettings[0].panning, 64);
    EXPECT_EQ(song9->m_ChannelSettings[1].panning, 192);
    EXPECT_EQ(song9->m_DefaultTempo, 1250000u);
    EXPECT_EQ(song9->m_Samples[1].m_Length, 1000u);
    EXPECT_EQ(Cell(*song9, 0, 0).note, 49);

    DSMIImage v12 = PlayableDSMI();
    v12.version = 12;
    // Panning runs from -64 to 64 and is doubled around 128: -64 gives 0, 0 gives 128 and 10 gives
    // 148. The value 100 lies outside that range and stands for surround, with the channel left in
    // the middle.
    v12.pan = {100, -64, 0, 10};
    const auto song12 = LoadWith<&CSoundFile::ReadAMF_DSMI>(v12.Build());
    EXPECT_EQ(song12->m_ChannelSettings[0].panning, 128);
    EXPECT_EQ(song12->m_ChannelSettings[0].flags, ChannelSettings::FlagSurround);
    EXPECT_EQ(song12->m_ChannelSettings[1].panning, 0);
    EXPECT_EQ(song12->m_ChannelSettings[2].panning, 128);
    EXPECT_EQ(song12->m_ChannelSettings[3].panning, 148);

    DSMIImage v13 = PlayableDSMI();
    v13.version = 13;
    // A tempo of 20 is not used and the song gets 125 instead, while the speed beside it is kept.
    v13.tempo = 20;
    v13.speed = 3;
    const auto song13 = LoadWith<&CSoundFile::ReadAMF_DSMI>(v13.Build());
    EXPECT_EQ(song13->m_DefaultTempo, 1250000u);
    EXPECT_EQ(song13->m_DefaultSpeed, 3u);
    // Build wrote no row count for version 13, so the 64 comes from the reader.
    EXPECT_EQ(song13->m_Patterns[0].GetNumRows(), 64u);
}

TEST(DSMIReader, TrackEvents)
{
    DSMIImage image = PlayableDSMI();
    image.orders[0] = {16, {1, 2, 2, 3}}; // channels 1 and 2 share a track
    image.trackMap = {1, 2, 0};            // reference 3 names no track
    image.tracks[0] = {
        {0, 0x83, 80},           // volume on an empty cell: the volume column, limited
        {1, 128, 4},             // instrument 5
        {1, 40, 255},            // a note without volume or instrument
        {3, 40, 32},             // note 41 with the last instrument and volume 32
        {5, 127, uint8_t(-2)},   // copy of row 3
        {2, 127, uint8_t(-3)},   // before the start: nothing
        {6, 0, 0},               // note cut
        {7, 0x82, uint8_t(-3)},  // volume slide down 3
        {8, 0x84, uint8_t(-5)},  // portamento up 5
        {9, 0x92, 4},            // fine portamento down
        {10, 0x97, 64},          // panning 0
        {10, 0x97, 96},          // a second one goes to the volume column
        {11, 0x91, 0},           // fine volume slide 0: nothing
        {12, 0x93, 0x25},        // note delay
        {20, 0x81, 3},           // past the 16 rows: the track ends
    };
    // Channels 1 and 2 both refer to this track, and the checks look at the command in one and the
    // parameter in the other.
    image.tracks.push_back({{4, 0x95, 150}});
    const auto song = LoadWith<&CSoundFile::ReadAMF_DSMI>(image.Build());
    ASSERT_EQ(song->m_Patterns[0].GetNumRows(), 16u);
    EXPECT_EQ(Cell(*song, 0, 0).volcmd, VolumeCommand::Volume);
    EXPECT_EQ(Cell(*song, 0, 0).vol, 64);
    EXPECT_EQ(Cell(*song, 0, 0).command, EffectCommand::None);
    EXPECT_EQ(Cell(*song, 1, 0).instr, 5);
    // Notes are stored one below their value: 40 gives 41. A volume byte of 255 means no volume,
    // so the volume column stays empty.
    EXPECT_EQ(Cell(*song, 1, 0).note, 41);
    EXPECT_EQ(Cell(*song, 1, 0).volcmd, VolumeCommand::None);
    // The offset of a copy is signed: row 2 less 3 is row -1, which does not exist.
    EXPECT_EQ(Cell(*song, 2, 0), PatternCell{});
    EXPECT_EQ(Cell(*song, 3, 0).instr, 5);
    // The instrument 5 set on row 1 still holds for this note, as the event itself names none.
    EXPECT_EQ(Cell(*song, 3, 0).vol, 32);
    // Row 5 less 2 is row 3, and the whole cell is copied, with its note, instrument and volume.
    EXPECT_EQ(Cell(*song, 5, 0), Cell(*song, 3, 0));
    EXPECT_EQ(Cell(*song, 6, 0).note, Notes::NoteCut);
    EXPECT_EQ(Cell(*song, 7, 0).command, EffectCommand::VolumeSlide);
    // The sign of the value gives the direction: -3 slides the volume down by 3, and -5 on row 8
    // turns into a portamento up by 5.
    EXPECT_EQ(Cell(*song, 7, 0).param, 0x03);
    EXPECT_EQ(Cell(*song, 8, 0).command, EffectCommand::PortamentoUp);
    EXPECT_EQ(Cell(*song, 8, 0).param, 5);
    EXPECT_EQ(Cell(*song, 9, 0).command, EffectCommand::PortamentoDown);
    // Fine effects carry their mark in the high nibble of the parameter: 4 becomes 0xF4. In the
    // same way the note delay on row 12 keeps the low nibble of 0x25 and becomes 0xD5.
    EXPECT_EQ(Cell(*song, 9, 0).param, 0xF4);
    EXPECT_EQ(Cell(*song, 10, 0).command, EffectCommand::SetPanning);
    EXPECT_EQ(Cell(*song, 10, 0).param, 0);
    EXPECT_EQ(Cell(*song, 10, 0).volcmd, VolumeCommand::Panning);
    EXPECT_EQ(Cell(*song, 10, 0).vol, 16);
    EXPECT_EQ(Cell(*song, 11, 0).command, EffectCommand::None);
    EXPECT_EQ(Cell(*song, 12, 0).param, 0xD5);
    EXPECT_EQ(Cell(*song, 4, 1).command, EffectCommand::SetTempo);
    EXPECT_EQ(Cell(*song, 4, 2).param, 150);
    // The map entry for channel 3 is 0, so its cells must equal a default cell throughout.
    for (uint32_t row = 0; row < 16; row++)
        EXPECT_EQ(Cell(*song, row, 3), PatternCell{}) << row;
}

TEST(DSMIReader, SampleDataByIndex)
{
    DSMIImage image = PlayableDSMI();
    image.samples = {
        {1, 7, 4, 0, 0, 8363, 64}, // index 7: second block
        {1, 3, 4, 0, 0, 8363, 64}, // index 3: first block
        {1, 3, 4, 0, 0, 8363, 64}, // shares index 3: no data
        {1, 9, 4, 2, 4, 8363, 99}, // loop too short: dropped
        {0, 9, 4, 2, 4, 8363, 10}, // type 0 keeps its loop values, off
    };
    // Two blocks of four bytes, with index 3 before index 7 although the sample list names 7
    // first. 0x90 becomes 0x10 for sample 2 and 0x70 becomes -0x10 for sample 1. Nothing is left
    // for index 9.
    image.sampleData = {0x90, 0x90, 0x90, 0x90, 0x70, 0x70, 0x70, 0x70};
    const auto song = LoadWith<&CSoundFile::ReadAMF_DSMI>(image.Build());
    ASSERT_EQ(song->GetNumSamples(), 5);
    EXPECT_EQ(song->m_Samples[2].GetSample8()[0], 0x10);
    EXPECT_EQ(song->m_Samples[1].GetSample8()[0], -0x10);
    EXPECT_FALSE(song->m_Samples[3].HasData());
    // The volume 99 is limited to 64 before it is scaled by 4.
    EXPECT_EQ(song->m_Samples[4].m_Volume, 256);
    EXPECT_FALSE(song->m_Samples[4].m_Flags & SampleFlag::Loop);
    EXPECT_EQ(song->m_Samples[4].m_LoopEnd, 0u);
    EXPECT_EQ(song->m_Samples[5].m_LoopEnd, 4u);
    EXPECT_FALSE(song->m_Samples[5].m_Flags & SampleFlag::Loop);
    // Compares exactly the ten characters of the name, so the check does not depend on a
    // terminator in the field.
    EXPECT_EQ(std::string(song->m_Samples[1].m_FileName, 10), "SAMPLE.SMP");

    // An incomplete track map fails the read.
    std::vector<uint8_t> bytes = PlayableDSMI().Build();
    // The low byte of the track map's size. The map starts at byte 150, and 200 entries of two
    // bytes would end at 550, past the 300 bytes kept. The uncut file has 1161 bytes and would
    // have covered them with other data.
    bytes[38] = 200;
    EXPECT_FALSE(Accepts<&CSoundFile::ReadAMF_DSMI>(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 300)));
}

TEST(DSMIReader, EveryVersionAndLayoutSoundsWithItsSampleLengthsAndVolumes)
{
    // Nothing in the file names its layout: the version is stored, but the sample record and the
    // size of the track counts are not. The loader has to find them from the bytes, and a wrong
    // choice shifts what follows, so the checks cover lengths, rates, loops, notes and the sound
    // itself.
    struct Case
    {
        uint8_t version;
        int sampleRecord;
        bool channelByte;
        int trackCountBytes;
    } cases[] = {
        {8, 0, false, 3},  {9, 0, false, 3},  {10, 0, false, 3}, {11, 0, false, 3}, {12, 0, false, 3},
        {13, 0, false, 3}, {14, 0, false, 3}, {8, 1, false, 3},  {9, 1, false, 3},  {10, 1, false, 3},
        {8, 2, false, 3},  {9, 2, false, 3},  {10, 2, false, 3}, {9, 1, true, 3},   {9, 0, false, 2},
        {10, 1, false, 2},
    };
    for (const Case &c : cases)
    {
        const std::string what = "version " + std::to_string(c.version) + " layout " + std::to_string(c.sampleRecord) +
                                 (c.channelByte ? " with channel count" : "") + " count bytes " +
                                 std::to_string(c.trackCountBytes);
        DSMIImage image = PlayableDSMI();
        image.version = c.version;
        image.sampleRecord = c.sampleRecord;
        image.channelByte = c.channelByte;
        image.trackCountBytes = c.trackCountBytes;
        // Sample 1 loops from 100 to its end (where a layout has no loop end, the loop runs there anyway).
        image.samples[0] = {1, 1, 1000, 100, 1000, 8363, 48};
        // Different from the first sample in type, length, rate and volume, so that a record read
        // with the wrong size shows. Type 0 has no loop.
        image.samples.push_back({0, 2, 600, 0, 0, 16726, 64});
        // Adds 600 bytes to the first sample's 1000. If the first length were read wrongly, the
        // second sample would not start at a byte of 0x30.
        image.sampleData.resize(1600, 0x30);
        image.orders[0].trackRefs = {1, 2, 0, 0};
        image.trackMap = {1, 2};
        // Instrument value 1 is the second sample, and note 36 becomes 37, played in channel 1
        // through reference 2.
        image.tracks.push_back({{0, 128, 1}, {0, 36, 64}});
        auto song = std::make_unique<CSoundFile>();
        const std::vector<uint8_t> bytes = image.Build();
        ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete))
            << what;
        EXPECT_EQ(song->GetType(), MOD_TYPE_AMF) << what;
        EXPECT_EQ(song->GetNumChannels(), 4) << what;
        ASSERT_EQ(song->GetNumSamples(), 2) << what;
        const Sample &first = song->m_Samples[1], &second = song->m_Samples[2];
        EXPECT_EQ(first.m_Length, 1000u) << what;
        EXPECT_EQ(first.m_Volume, 48 * 4) << what;
        EXPECT_EQ(first.m_C5Rate, 8363u) << what;
        EXPECT_EQ(first.m_LoopStart, 100u) << what;
        // Layout 1 stores no loop end, so there the 1000 must come from the sample's length.
        EXPECT_EQ(first.m_LoopEnd, 1000u) << what;
        EXPECT_TRUE(first.m_Flags & SampleFlag::Loop) << what;
        EXPECT_EQ(second.m_Length, 600u) << what;
        EXPECT_EQ(second.m_Volume, 256) << what;
        EXPECT_EQ(second.m_C5Rate, 16726u) << what;
        EXPECT_FALSE(second.m_Flags & SampleFlag::Loop) << what;
        ASSERT_TRUE(second.HasData()) << what;
        EXPECT_EQ(second.GetSample8()[0], 0x30 - 0x80) << what;
        EXPECT_EQ(Cell(*song, 0, 1).note, 37) << what;
        EXPECT_EQ(Cell(*song, 0, 1).instr, 2) << what;
        // Above -20 dBFS.
        EXPECT_GT(RenderPeak(*song), 0.1f) << what;
    }
}

// Shapes of the older files that their tracker wrote: a stray byte above each 16-bit track count, a loop end of
// 0xFFFF for "no loop", and a version 9 header with a channel count and the 16-byte channel table.
TEST(DSMIReader, OldFilesAsTheTrackerWroteThem)
{
    struct Case
    {
        uint8_t version, channels;
        bool channelTable;
        uint8_t countHighByte;
    } cases[] = {{8, 4, false, 0xA3}, {9, 6, true, 0}, {9, 6, true, 0x5C}};
    for (const Case &c : cases)
    {
        const std::string what =
            "version " + std::to_string(c.version) + " high byte " + std::to_string(c.countHighByte);
        DSMIImage image = PlayableDSMI();
        image.version = c.version;
        image.channels = c.channels;
        // The table comes with the channel count; without the count, Build writes orders of four
        // channels and ignores the channels field.
        image.channelByte = image.channelTable = c.channelTable;
        image.countHighByte = c.countHighByte;
        // The type and the start 0 alone would make this a looped sample, so the end of 0xFFFF has
        // to be recognised for the loop to stay off.
        image.samples[0] = {1, 1, 1000, 0, 0xFFFF, 8363, 64};
        image.samples.push_back({1, 2, 600, 0, 0xFFFF, 8363, 64});
        image.sampleData.resize(1600, 0x30);
        // The second track sits in the fourth channel. With six channels, Build adds two empty
        // references, so a reader that took the order for four channels would be out of step from
        // here on.
        image.orders[0].trackRefs = {1, 0, 0, 2};
        image.trackMap = {1, 2};
        image.tracks.push_back({{0, 128, 1}, {5, 36, 64}});
        auto song = std::make_unique<CSoundFile>();
        const std::vector<uint8_t> bytes = image.Build();
        // Compared before and after, as other loads in the same run may have raised the count. No
        // change means that the load never asked for more than the file holds; with 0xA3 taken as
        // part of the number, two events would become 0xA30002, over ten million.
        const uint64_t shortReads = zik::FileCursor::ShortReads();
        ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete))
            << what;
        EXPECT_EQ(zik::FileCursor::ShortReads(), shortReads) << what;
        EXPECT_EQ(song->GetNumChannels(), c.channels) << what;
        EXPECT_EQ(Cell(*song, 5, 3).note, 37) << what;
        EXPECT_EQ(Cell(*song, 5, 3).instr, 2) << what;
        EXPECT_FALSE(song->m_Samples[1].m_Flags & SampleFlag::Loop) << what;
        ASSERT_TRUE(song->m_Samples[2].HasData()) << what;
        EXPECT_EQ(song->m_Samples[2].GetSample8()[0], 0x30 - 0x80) << what;
        EXPECT_GT(RenderPeak(*song), 0.1f) << what;
    }
}

TEST(DSMIReader, TheTrackTableHoldsOnlyTheTracksThatAreThere)
{
    // The map names stored track 65535, the file holds two; every pattern and channel shares track 1.
    DSMIImage image = PlayableDSMI();
    // Reference 2 leads to track 65535, which the file does not have, so channel 2 must stay empty
    // in the patterns. The second stored track is named by no entry, and its note on row 3 must
    // not turn up in that place.
    image.trackMap = {1, 65535};
    image.orders.clear();
    for (int i = 0; i < 200; i++)
        image.orders.push_back({64, {1, 1, 2, 1}});
    image.tracks.push_back({{3, 40, 20}});
    const auto song = LoadWith<&CSoundFile::ReadAMF_DSMI>(image.Build());
    // One pattern per order, even though the orders are all alike. The first and the last are then
    // checked, to show that sharing a track works throughout.
    ASSERT_EQ(song->m_Patterns.Size(), 200u);
    for (PATTERNINDEX pat : {PATTERNINDEX(0), PATTERNINDEX(199)})
    {
        for (CHANNELINDEX chn : {0, 1, 3})
        {
            EXPECT_EQ(Cell(*song, 0, chn, pat).note, 49) << pat << " " << chn;
            EXPECT_EQ(Cell(*song, 0, chn, pat).instr, 1);
        }
        for (uint32_t row = 0; row < 64; row++)
            EXPECT_EQ(Cell(*song, row, 2, pat), PatternCell{}) << row;
    }
}

TEST(AMFReaders, EveryCutIsSafeAndTheyPlay)
{
    ExpectEveryCutIsSafe<&CSoundFile::ReadAMF_Asylum>(PlayableAsylum().Build());
    DSMIImage dsmi = PlayableDSMI();
    // Each prefix is loaded in turn, so a short file keeps the test quick: 201 bytes in place of
    // 1161. The loop end stays at 1000, past the new length of 40.
    dsmi.sampleData.resize(40);
    dsmi.samples[0].length = 40;
    ExpectEveryCutIsSafe<&CSoundFile::ReadAMF_DSMI>(dsmi.Build());

    const std::vector<uint8_t> bytes = PlayableDSMI().Build();
    WriteSeedIfAsked("amf", "square.amf", bytes);
    for (const std::vector<uint8_t> &file : {bytes, PlayableAsylum().Build()})
    {
        auto song = std::make_unique<CSoundFile>();
        ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(file.data(), file.data() + file.size()), LoadFlags::Complete));
        // Both formats go by the same type name here, although GetType gives MOD_TYPE_AMF0 for one
        // and MOD_TYPE_AMF for the other.
        EXPECT_EQ(song->m_FormatDetails.type, u"amf");
        EXPECT_GT(RenderPeak(*song), 0.01f);
    }
}

// Files of versions 8 and 9 as their tracker wrote them: each loads without complaint and sounds in its first 10 s
// (a peak above -40 dBFS).
TEST(DSMIReader, RealOldVersionFilesSound)
{
    const std::filesystem::path folder = ZIK_REAL_MODULES_DIR;
    // The folder comes from the build and need not exist. If it does, both files must be in it, as
    // a missing one fails the test.
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no real modules at " << folder;
    struct CollectingLog : ILog
    {
        std::vector<zik::ustring> messages;
        void AddToLog(int, const zik::ustring &text) override { messages.push_back(text); }
    };
    for (const char *name : {"Avoid.amf", "Test6.amf"})
    {
        std::ifstream in(folder / name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        // The stream buffer iterators pass on each byte, white space included, which the formatted
        // stream iterators would skip.
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto song = std::make_unique<CSoundFile>();
        CollectingLog log;
        song->m_CustomLog = &log;
        ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete))
            << name;
        // The song is declared before the log and so outlives it at the end of the loop body.
        // Clearing the pointer keeps the song from holding the address of a log that is gone.
        song->m_CustomLog = nullptr;
        EXPECT_EQ(song->GetType(), MOD_TYPE_AMF) << name;
        // Any message counts as a failure and is printed, so a warning during a successful load is
        // noticed too.
        for (const zik::ustring &message : log.messages)
            ADD_FAILURE() << name << ": " << zik::EncodeUTF8(message);
        // 480000 / 1024 is 468 in whole numbers, and one block more makes 469 * 1024 = 480256
        // frames, just over 10 s at 48000 a second.
        EXPECT_GT(RenderPeak(*song, 10 * 48000 / 1024 + 1), 0.01f) << name;
    }
}
