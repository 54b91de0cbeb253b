/*
 * Tests CSoundFile::ReadPSM with files assembled in memory, in the normal layout and in the
 * Sinaria one. PSMImage collects songs, patterns and samples, and its Build writes them as nested,
 * length-prefixed chunks; TwoSongs supplies the usual starting image. The tests change that image
 * and check refusals, the loaded cells and samples, and the commands placed in the patterns when a
 * file holds more than one song. The last two cut the file at many lengths.
 */
#include "tests/soundlib/formats/CutTesting.h"
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/model/Pattern.h"

#include <array>
#include <cstdio>

namespace
{

// The new "PSM " layout in both of its variants.
struct PSMImage
{
    bool sinaria = false;
    struct Song
    {
        std::string name = "song";
        uint8_t channels = 4, compression = 1;
        ByteImage oplh; // the command list after its two unused bytes
        std::vector<uint8_t> ppan;
    };
    std::vector<Song> songs;
    struct PatternDef
    {
        uint16_t number, rows;
        std::vector<std::vector<uint8_t>> events; // per row
    };
    std::vector<PatternDef> patterns;
    struct SampleDef
    {
        uint16_t number;
        std::vector<uint8_t> data; // deltas
        uint32_t loopStart = 0, loopEnd = 0;
        uint8_t flags = 0;
    };
    std::vector<SampleDef> samples;

    // Writes a pattern's name as its chunk and the order commands spell it: number 12 is "P12 " in
    // the normal layout, padded with a space to four characters, and "PATT0012" in the Sinaria
    // one.
    std::vector<uint8_t> Id(uint16_t number) const
    {
        char text[16];
        if (sinaria)
            std::snprintf(text, sizeof(text), "PATT%04u", number);
        else
            std::snprintf(text, sizeof(text), "P%-3u", number);
        return std::vector<uint8_t>(text, text + (sinaria ? 8 : 4));
    }
    // Appends order command 1 and the pattern's name. The name is fixed at this moment, so sinaria
    // must be set before the call; Build does not rewrite command bytes. It returns the list, so
    // calls can be chained.
    ByteImage &Order(ByteImage &oplh, uint16_t number) const { return oplh.U8(1).Bytes(Id(number)); }

    // Writes the chunks in a fixed order: type, title, songs, samples, patterns.
    std::vector<uint8_t> Build() const
    {
        ByteImage body;
        const auto chunk = [&body](const char *id, const std::vector<uint8_t> &data)
        { body.Text(id, 4).U32(data.size()).Bytes(data); };
        chunk("SDFT", ByteImage().Text("MAINSONG", 8).bytes);
        chunk("TITL", ByteImage().Text("psm title", 12, ' ').bytes);
        for (const Song &s : songs)
        {
            ByteImage song;
            // The name takes nine bytes, and the song's own sub-chunks follow the two bytes after
            // it.
            song.Text(s.name, 9).U8(s.compression).U8(s.channels);
            ByteImage oplh;
            // The list's length covers the two unused bytes in front and the zero that ends the
            // commands, so a test's oplh holds commands only.
            oplh.U16(0).Bytes(s.oplh.bytes).U8(0);
            song.Text("OPLH", 4).U32(oplh.size()).Bytes(oplh.bytes);
            if (!s.ppan.empty())
                song.Text("PPAN", 4).U32(s.ppan.size()).Bytes(s.ppan);
            chunk("SONG", song.bytes);
        }
        for (const SampleDef &s : samples)
        {
            std::vector<uint8_t> h(96);
            ByteImage header{h};
            // The Sinaria header has four more bytes before the sample's name, which moves the
            // name and the number, length and loop fields along with it. Volume and rate do not
            // follow that shift: byte 73 is the volume there, but the start of the 32-bit rate in
            // the normal layout.
            const std::size_t shift = sinaria ? 4 : 0;
            header.bytes[0] = s.flags;
            std::copy_n("smp.raw", 7, header.bytes.begin() + 1);
            std::copy_n("psm sample", 10, header.bytes.begin() + 13 + shift);
            header.PutU16At(52 + shift, s.number);
            header.PutU32At(54 + shift, s.data.size());
            header.PutU32At(58 + shift, s.loopStart);
            header.PutU32At(62 + shift, s.loopEnd);
            header.bytes[sinaria ? 73 : 68] = 127;
            if (sinaria)
                header.PutU16At(78, 16000);
            else
                header.PutU32At(73, 16000);
            chunk("DSMP", header.Bytes(s.data).bytes);
        }
        for (const PatternDef &p : patterns)
        {
            ByteImage pat;
            // The leading size is a placeholder until the rows are written; the final value counts
            // its own four bytes.
            pat.U32(0).Bytes(Id(p.number)).U16(p.rows);
            for (uint16_t row = 0; row < p.rows; row++)
            {
                // Rows beyond the listed events are still written, as a bare size of 2.
                const std::vector<uint8_t> ev = row < p.events.size() ? p.events[row] : std::vector<uint8_t>{};
                // A row's size includes its own two bytes.
                pat.U16(ev.size() + 2).Bytes(ev);
            }
            pat.PutU32At(0, pat.size());
            chunk("PBOD", pat.bytes);
        }
        ByteImage out;
        // The size also counts the "FILE" tag, hence the 4. The first chunk therefore starts at
        // byte 12.
        out.Text("PSM ", 4).U32(body.size() + 4).Text("FILE", 4).Bytes(body.bytes);
        return out.bytes;
    }
};

// Makes a square wave of 16 low and 16 high frames as differences, which wrap in eight bits: after
// 0xB0 (-0x50), the 0xA0 at frame 16 brings the sum to 0x50.
std::vector<uint8_t> DeltaSquare(std::size_t n)
{
    std::vector<uint8_t> data(n);
    int8_t previous = 0;
    for (std::size_t i = 0; i < n; i++)
    {
        const int8_t v = (i / 16) % 2 ? 0x50 : -0x50;
        data[i] = static_cast<uint8_t>(v - previous);
        previous = v;
    }
    return data;
}

// Song 1 plays pattern 0, song 2 pattern 1; both patterns play a note of sample 1 on row 0.
PSMImage TwoSongs(bool differentPanning)
{
    // The image keeps the normal layout, so the order commands below carry four-character pattern
    // names.
    PSMImage image;
    for (int s = 0; s < 2; s++)
    {
        PSMImage::Song song;
        song.name = s == 0 ? "first" : "second song";
        // Command 7 sets the speed and 8 the tempo. Both differ between the songs whatever the
        // argument, so the second song needs its own set-up in either case.
        song.oplh.U8(7).U8(s == 0 ? 6 : 3).U8(8).U8(s == 0 ? 125 : 140);
        // Command 13 sets the panning of channel 0. With the argument false both songs store 0, so
        // nothing has to change between them.
        song.oplh.U8(13).U8(0).U8(differentPanning && s == 1 ? 0x40 : 0x00).U8(0);
        image.Order(song.oplh, static_cast<uint16_t>(s));
        image.songs.push_back(song);
    }
    // The event has flags for note and sample, channel 0, note 0x34 and sample 0. Samples are
    // counted from 0 in the file and from 1 in the song.
    for (uint16_t p = 0; p < 2; p++)
        image.patterns.push_back({p, 8, {{0x80 | 0x40, 0, 0x34, 0}}});
    image.samples.push_back({0, DeltaSquare(1000), 0, 999, 0x80});
    return image;
}

} // namespace

TEST(PSMReader, ProbeSongsAndChannels)
{
    std::vector<uint8_t> bytes = TwoSongs(false).Build();
    EXPECT_TRUE(Accepts<&CSoundFile::ReadPSM>(bytes, LoadFlags::ProbeOnly));
    // 12 bytes of file header and 8 of chunk header come before the "M".
    bytes[12 + 8] = 'X'; // "MAINSONG" spelt otherwise
    EXPECT_FALSE(Accepts<&CSoundFile::ReadPSM>(bytes, LoadFlags::ProbeOnly));

    struct Case
    {
        const char *what;
        void (*change)(PSMImage &);
    } refused[] = {
        {"compression", [](PSMImage &m) { m.songs[0].compression = 0; }},
        {"unknown command", [](PSMImage &m) { m.songs[1].oplh.U8(99); }},
        {"command 12", [](PSMImage &m) { m.songs[1].oplh.U8(12).Bytes({0, 0xFF, 0, 0, 2, 0}); }},
        {"no orders", [](PSMImage &m) {
             for (auto &s : m.songs)
                 s.oplh = ByteImage().U8(7).U8(6);
         }},
    };
    // These run a full load and not just the probe, since most of the changes lie inside the
    // command lists.
    for (const Case &c : refused)
    {
        PSMImage image = TwoSongs(false);
        c.change(image);
        EXPECT_FALSE(Accepts<&CSoundFile::ReadPSM>(image.Build())) << c.what;
    }

    PSMImage image = TwoSongs(false);
    // Too many channels are limited to 127 and do not cause a refusal.
    image.songs[0].channels = 200;
    // Command 12 passes with a 1 in its fifth byte, where the 2 above is refused. Command 14 sets
    // channel 1's volume and still counts although it follows the order command.
    image.songs[0].oplh.U8(12).Bytes({0, 0xFF, 0, 0, 1, 0}).U8(14).U8(1).U8(100);
    const auto song = LoadWith<&CSoundFile::ReadPSM>(image.Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_PSM);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"Epic MegaGames MASI (New Version)");
    EXPECT_EQ(song->m_SongName, "psm title");
    EXPECT_EQ(song->GetNumChannels(), 127);
    EXPECT_EQ(song->m_ChannelSettings[1].volume, 26);
    EXPECT_EQ(song->m_DefaultSpeed, 6u);
    // Tempo is kept in units of 1/10000: 125 * 10000. Speed and tempo come from the first song.
    EXPECT_EQ(song->m_DefaultTempo, 1250000u);
    const Sequence &order = song->m_Sequences();
    // The songs share one sequence, each closed by a stop item, so the second starts at position
    // 2.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], kOrderStop);
    EXPECT_EQ(order[2], 1);
    EXPECT_EQ(order[3], kOrderStop);

    // Restart positions count list commands from the first order command.
    PSMImage restart = TwoSongs(false);
    restart.songs.resize(1);
    restart.songs[0].oplh = ByteImage().U8(7).U8(6).U8(8).U8(125);
    for (int i = 0; i < 4; i++)
        restart.Order(restart.songs[0].oplh, 0);
    // Counted from 0, commands 0 and 1 are speed and tempo and 2 is the first order. Command 3 is
    // thus the second order, at position 3 - 2 = 1.
    restart.songs[0].oplh.U8(4).U16(3);
    EXPECT_EQ(LoadWith<&CSoundFile::ReadPSM>(restart.Build())->m_Sequences().GetRestartPos(), 1);
}

TEST(PSMReader, PatternIdsNotesAndEffects)
{
    for (bool sinaria : {false, true})
    {
        PSMImage image = TwoSongs(false);
        // Has to come before Order, which writes the pattern name in the layout chosen here.
        image.sinaria = sinaria;
        image.songs.resize(1);
        // The assignment yields the list itself, so the order command is appended to the new list
        // and not to a temporary.
        image.Order(image.songs[0].oplh = ByteImage().U8(7).U8(6), 12);
        // Row 0 has a note and effect 2 with value 5 on channel 1. Row 1 has volume 127 and effect
        // 41 on channel 2; that effect takes three bytes, and the middle one, 0x40, becomes the
        // offset.
        image.patterns = {{12, 4, {{0x80 | 0x10, 1, 0x34, 2, 5}, {0x30, 2, 127, 41, 0x30, 0x40, 0x00}}}};
        image.samples = {{0, DeltaSquare(200), 10, 100, 0x80}};
        const auto song = LoadWith<&CSoundFile::ReadPSM>(image.Build());
        EXPECT_EQ(song->m_FormatDetails.formatName, sinaria ? u"Epic MegaGames MASI (New Version / Sinaria)"
                                                            : u"Epic MegaGames MASI (New Version)");
        ASSERT_EQ(song->m_Sequences()[0], 12) << sinaria;
        ASSERT_TRUE(song->m_Patterns.IsValidPat(12));
        const Pattern &p = song->m_Patterns[12];
        // Both layouts store 0x34, or 52, but shift it differently: 52 + 36 in Sinaria and 52 + 1
        // otherwise.
        EXPECT_EQ(p.GetCell(0, 1).note, sinaria ? 88 : 53);
        EXPECT_EQ(p.GetCell(0, 1).command, EffectCommand::VolumeSlide);
        // The slide of 5 goes into the upper half as it is for Sinaria. The normal layout halves
        // it first, and 5 / 2 leaves 2.
        EXPECT_EQ(p.GetCell(0, 1).param, sinaria ? 0x50 : 0x20);
        EXPECT_EQ(p.GetCell(1, 2).vol, 64);
        EXPECT_EQ(p.GetCell(1, 2).command, EffectCommand::SampleOffset);
        EXPECT_EQ(p.GetCell(1, 2).param, 0x40);
        // The normal layout stores the loop's last frame, Sinaria the one after it.
        EXPECT_EQ(song->m_Samples[1].m_LoopEnd, sinaria ? 100u : 101u);
        EXPECT_TRUE(song->m_Samples[1].m_Flags & SampleFlag::Loop);
        EXPECT_EQ(song->m_Samples[1].m_C5Rate, 16000u);
        // The stored volume of 127 is full volume.
        EXPECT_EQ(song->m_Samples[1].m_Volume, 256);
        // A single song gets no commands placed and no pattern names.
        EXPECT_EQ(p.GetName(), "");
        for (CHANNELINDEX chn = 0; chn < song->GetNumChannels(); chn++)
            EXPECT_NE(p.GetCell(0, chn).command, EffectCommand::SetSpeed) << chn;
    }
}

TEST(PSMReader, SeveralSongsPlayAlone)
{
    for (bool different : {false, true})
    {
        const auto song = LoadWith<&CSoundFile::ReadPSM>(TwoSongs(different).Build());
        const Sequence &order = song->m_Sequences();
        // Position 1 holds the stop item between the songs, so the second song's pattern is at
        // position 2.
        const Pattern &second = song->m_Patterns[order[2]];
        // The pattern takes the song's name, cut to eight characters.
        EXPECT_EQ(second.GetName(), "second s");
        // Set-up commands can land on whichever channel is free, so row 0 is searched as a whole.
        // Panning belongs to a channel and must be on channel 0: 0x40 + 128 = 192, or 192 / 4 = 48
        // in the volume column.
        bool speed = false, tempo = false, panning = false, jump = false;
        for (CHANNELINDEX chn = 0; chn < song->GetNumChannels(); chn++)
        {
            const PatternCell &cell = second.GetCell(0, chn);
            speed |= cell.command == EffectCommand::SetSpeed && cell.param == 3;
            tempo |= cell.command == EffectCommand::SetTempo && cell.param == 140;
            // The set-up may go into the volume column.
            panning |= chn == 0 && ((cell.command == EffectCommand::SetPanning && cell.param == 192) ||
                                    (cell.volcmd == VolumeCommand::Panning && cell.vol == 48));
            // Row 7 is the last of eight. Jumping to position 2 there keeps the second song
            // looping on itself.
            const PatternCell &last = second.GetCell(7, chn);
            jump |= last.command == EffectCommand::PositionJump && last.param == 2;
        }
        EXPECT_TRUE(speed && tempo && jump) << different;
        EXPECT_EQ(panning, different);
        EXPECT_EQ(song->m_Patterns[order[0]].GetName(), "first");
    }

    const std::vector<uint8_t> bytes = TwoSongs(true).Build();
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"psm");
    // The load drops the end item that closes the list; the one between the songs stays.
    const Sequence &order = song->m_Sequences();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[1], kOrderStop);
    EXPECT_EQ(order[2], 1);
    EXPECT_GT(RenderPeak(*song), 0.01f);
}

TEST(PSMReader, EveryCutIsSafe)
{
    PSMImage small = TwoSongs(true);
    // The loop end stays at 999, so the shortened sample also has a loop that reaches past its
    // data.
    small.samples[0].data.resize(20);
    small.patterns[1].rows = 2;
    // TwoSongs leaves this table empty, and Build writes the sub-chunk only when it has bytes, so
    // this brings it into the cuts.
    small.songs[1].ppan = {0, 0x20, 2, 0};
    ExpectEveryCutIsSafe<&CSoundFile::ReadPSM>(small.Build());
    WriteSeedIfAsked("psm", "two-songs.psm", small.Build());
    small.sinaria = true;
    WriteSeedIfAsked("psm", "sinaria.psm", small.Build());
}

TEST(PSMReader, ACutFileIsRefusedOrSaysItIsTruncated)
{
    // Every length short of the whole file, inside the header, a chunk header, a song, the sample or a pattern. A
    // file that ends between two chunks is a file with fewer chunks, which the format allows.
    const std::vector<uint8_t> bytes = TwoSongs(true).Build();
    // The 12 is where the first chunk starts, from which the chunk ends to leave out are worked
    // out.
    ExpectCutsRefusedOrReported(bytes, MOD_TYPE_PSM, CutsExcept(EveryCut(bytes.size()), ChunkEnds(bytes, 12)));
}
