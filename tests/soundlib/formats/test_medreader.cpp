/*
 * Checks the MED reader against files assembled in memory. An image description is turned into MMD
 * bytes, the bytes go to the reader, and the loaded song's patterns, orders, samples and settings
 * are compared with values worked out by hand. Tests start from one small playable image, change
 * the fields they are about and build it again, so an image stays a plain value until its bytes
 * are made. Some tests bypass the full reader and run the header and order steps directly to look
 * at their intermediate state and the work they count. The later tests compare song durations from
 * the length search with those from actual playback, where exact tempi matter.
 */
#include "tests/soundlib/PlayedSeconds.h"
#include "tests/soundlib/formats/ReaderTesting.h"

#include "soundlib/engine/LengthSearch.h"
#include "soundlib/formats/MEDShared.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Pattern.h"

#include <cstring>
#include <sstream>
#include <string>

namespace
{

// An MMD file put together in memory: songs that share one set of instruments, each with its own blocks.
struct MEDImage
{
    // Build splits an instrument over several places: data and type go to a table shared by the
    // songs, the loop, MIDI, volume and transpose fields into each song's record, and the
    // extension and name into shared tables that the expansion points to.
    struct Instr
    {
        int16_t type = 0;
        std::vector<uint8_t> data;
        // Both are in units of two bytes: the octave test below sets 10 and 20 and expects its
        // first sample to loop from 20 to 60.
        uint16_t loopStart = 0, loopLength = 0;
        uint8_t midiChannel = 0, midiPreset = 0, volume = 64;
        int8_t transpose = 0;
        std::vector<uint8_t> ext; // instrument extension entry, padded to the image's entry size
        std::string name;
    };
    struct Block
    {
        // The file stores lines minus one, so lines must be at least 1.
        uint16_t tracks = 4, lines = 64;
        std::vector<uint8_t> cells; // row by row, zero-padded to the block's size
        std::vector<uint8_t> page;  // command page, when not empty
        std::string name;
    };
    // A position of 0xFFFF would read as the end of the command table, and extra may hold at most
    // 255 bytes because its length is stored in one byte.
    struct Command
    {
        uint16_t position;
        uint8_t command;
        std::vector<uint8_t> extra;
    };
    struct PlaySeq
    {
        std::string name;
        // An entry names a block of the song by index. 0x8000 is used below as an entry that
        // leaves no order behind.
        std::vector<uint16_t> entries;
        std::vector<Command> commands;
    };
    struct Song
    {
        std::vector<Block> blocks{Block{}};
        std::vector<uint8_t> playSeq{0};   // layouts 0 and 1
        std::vector<PlaySeq> playSeqs{{}}; // layouts 2 and 3
        // Each section is an index into playSeqs, and the reader lines the named sequences up as
        // the song's orders. Naming one twice plays it twice.
        std::vector<uint16_t> sections{0};
        uint16_t tempo = 33, numTracks = 4, volumeAdjust = 0;
        uint8_t flags = 0, flags2 = 0, ticks = 6, masterVolume = 0;
        int8_t transpose = 0;
        // The two zero flags blank a table's offset in the song record while its count, and the
        // table itself, are still written, so the reader meets a count without data to go with it.
        bool trackVolumes = true, zeroSectionTable = false, zeroTrackVolumes = false;
        std::vector<int8_t> pannings; // when not empty, track pannings
        std::string name;
    };

    // Kept as the digit character that goes into the magic, so the layout checks in Build compare
    // characters: '1' and below take the old record, '2' and above the new one.
    char version = '2';
    std::vector<Instr> instruments;
    std::vector<Song> songs{Song{}};
    // When false, the header has no expansion offset, and with it go the song names, annotation,
    // instrument extensions and names, and the links to further songs.
    bool expansion = true;
    // 18 bytes is just enough for the long loop's start and length, which end an entry in the
    // sample test.
    uint16_t extSize = 18;
    std::string annotation;

    std::size_t CellSize() const { return version == '0' ? 3 : 4; }

    // Works in two passes over one growing buffer. The fixed-size parts are reserved first as
    // zeros, then the variable parts are appended and their offsets written back into the reserved
    // space. An offset left at zero means the part is absent.
    std::vector<uint8_t> Build() const
    {
        ByteImage out;
        // Overwrites bytes that already exist and does not extend the buffer, so the target must
        // have been filled before. It indexes from the start on each call, which stays valid when
        // appending moves the storage.
        const auto putBE32 = [&](std::size_t at, uint32_t v)
        {
            for (int i = 0; i < 4; i++)
                out.bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        };
        const auto putBE16 = [&](std::size_t at, uint32_t v)
        {
            out.bytes[at] = static_cast<uint8_t>(v >> 8);
            out.bytes[at + 1] = static_cast<uint8_t>(v);
        };
        // Header, song record and expansion of one song lie side by side, 920 bytes in all. Song 1
        // thus has its header at 920, its record at 972 and its expansion at 1760.
        const std::size_t songStride = 52 + 788 + 80;
        // Must be the first write: the offsets computed by the three helpers below assume these
        // areas start at byte 0.
        out.Fill(songStride * songs.size());
        const auto header = [&](std::size_t k) { return songStride * k; };
        const auto record = [&](std::size_t k) { return songStride * k + 52; };
        const auto exp = [&](std::size_t k) { return songStride * k + 52 + 788; };

        const std::size_t instrTable = out.size();
        out.Fill(4 * instruments.size());
        for (std::size_t i = 0; i < instruments.size(); i++)
        {
            // The current size is where the next instrument begins, so the offset has to be stored
            // before its data is appended.
            putBE32(instrTable + 4 * i, static_cast<uint32_t>(out.size()));
            const Instr &ins = instruments[i];
            out.U32BE(static_cast<uint32_t>(ins.data.size())).U16BE(static_cast<uint16_t>(ins.type)).Bytes(ins.data);
        }
        std::size_t extTable = 0, infoTable = 0;
        if (!instruments.empty())
        {
            extTable = out.size();
            for (const Instr &ins : instruments)
            {
                // A copy is resized so that the entries have one common size, which the expansion
                // states once. Shorter entries get zeros, longer ones lose their tail.
                std::vector<uint8_t> e = ins.ext;
                e.resize(extSize);
                out.Bytes(e);
            }
            infoTable = out.size();
            for (const Instr &ins : instruments)
                out.Text(ins.name, 40);
        }
        // The text is appended even when empty, as a single byte, but the expansion refers to it
        // only if there is something in it.
        std::size_t annotationAt = out.size();
        out.Text(annotation, annotation.size() + 1);

        for (std::size_t k = 0; k < songs.size(); k++)
        {
            const Song &s = songs[k];
            std::memcpy(&out.bytes[header(k)], "MMD", 3);
            out.bytes[header(k) + 3] = static_cast<uint8_t>(version);
            putBE32(header(k) + 8, static_cast<uint32_t>(record(k)));
            putBE32(header(k) + 24, static_cast<uint32_t>(instrTable));
            if (expansion)
                putBE32(header(k) + 32, static_cast<uint32_t>(exp(k)));
            // The first header alone carries the number of songs that follow it, so two songs give
            // 1 here. One byte limits an image to 256 songs.
            if (k == 0)
                out.bytes[51] = static_cast<uint8_t>(songs.size() - 1);

            // The 63 slots of 8 bytes fill the record up to offset 504. A 64th would overwrite the
            // block count stored there.
            for (std::size_t i = 0; i < instruments.size() && i < 63; i++)
            {
                const Instr &ins = instruments[i];
                const std::size_t at = record(k) + 8 * i;
                putBE16(at, ins.loopStart);
                putBE16(at + 2, ins.loopLength);
                out.bytes[at + 4] = ins.midiChannel;
                out.bytes[at + 5] = ins.midiPreset;
                out.bytes[at + 6] = ins.volume;
                out.bytes[at + 7] = static_cast<uint8_t>(ins.transpose);
            }
            const std::size_t r = record(k);
            putBE16(r + 504, static_cast<uint32_t>(s.blocks.size()));
            if (version <= '1')
            {
                // These layouts hold the order list inside the record, from 508 up to the tempo at
                // 764, so a play sequence may have at most 256 entries.
                putBE16(r + 506, static_cast<uint32_t>(s.playSeq.size()));
                std::copy(s.playSeq.begin(), s.playSeq.end(), out.bytes.begin() + static_cast<std::ptrdiff_t>(r + 508));
                // Sixteen volumes counting up from 40 make each track recognizable: the settings
                // test expects 42 on the third channel.
                for (int t = 0; t < 16; t++)
                    out.bytes[r + 770 + t] = static_cast<uint8_t>(40 + t);
            }
            else
            {
                // The same two bytes that hold the order count in the older layouts hold the
                // number of sections here. The orders themselves live in tables outside the
                // record.
                putBE16(r + 506, static_cast<uint32_t>(s.sections.size()));
                putBE16(r + 520, s.numTracks);
                putBE16(r + 522, static_cast<uint32_t>(s.playSeqs.size()));
                putBE16(r + 532, s.volumeAdjust);
            }
            putBE16(r + 764, s.tempo);
            out.bytes[r + 766] = static_cast<uint8_t>(s.transpose);
            out.bytes[r + 767] = s.flags;
            out.bytes[r + 768] = s.flags2;
            out.bytes[r + 769] = s.ticks;
            out.bytes[r + 786] = s.masterVolume;
            out.bytes[r + 787] = static_cast<uint8_t>(instruments.size());

            // Blocks.
            const std::size_t blockTable = out.size();
            putBE32(header(k) + 16, static_cast<uint32_t>(blockTable));
            out.Fill(4 * s.blocks.size());
            for (std::size_t b = 0; b < s.blocks.size(); b++)
            {
                const Block &block = s.blocks[b];
                // Stays 0 for a block without name and page, and for layout 0, whose block header
                // has no room for the offset. A name or page given to such a block is dropped.
                std::size_t info = 0;
                if (version > '0' && (!block.page.empty() || !block.name.empty()))
                {
                    // Name, page, page table and info record are appended in this order because
                    // each later part stores offsets of the earlier ones.
                    const std::size_t nameAt = out.size();
                    out.Text(block.name, block.name.size() + 1);
                    const std::size_t pageAt = out.size();
                    out.Bytes(block.page);
                    const std::size_t pageTable = out.size();
                    // The page table has a single entry, so a block can have at most one command
                    // page.
                    out.U32BE(static_cast<uint32_t>(pageAt));
                    info = out.size();
                    out.U32BE(0)
                        .U32BE(static_cast<uint32_t>(nameAt))
                        .U32BE(static_cast<uint32_t>(block.name.size() + 1));
                    out.U32BE(0).U32BE(block.page.empty() ? 0 : static_cast<uint32_t>(pageTable)).Fill(16);
                }
                // Taken after the info record was written, since that lies in front of the block
                // and would otherwise be mistaken for its header.
                putBE32(blockTable + 4 * b, static_cast<uint32_t>(out.size()));
                // Layout 0 squeezes tracks and lines into a byte each, the later ones use 16 bits
                // and add the info offset. The usual 64 lines are stored as 63.
                if (version == '0')
                    out.U8(block.tracks).U8(block.lines - 1);
                else
                    out.U16BE(block.tracks).U16BE(block.lines - 1).U32BE(static_cast<uint32_t>(info));
                std::vector<uint8_t> cells = block.cells;
                // Tests list just the first few cells. With 4 tracks, 64 lines and 4 bytes a cell,
                // the rest of the 1024 bytes becomes empty cells; surplus bytes are cut.
                cells.resize(std::size_t(block.tracks) * block.lines * CellSize());
                out.Bytes(cells);
            }

            if (version >= '2')
            {
                // Play sequences differ in length, so their offsets are collected while they are
                // written and the table naming them follows afterwards.
                std::vector<std::size_t> seqAt;
                for (const PlaySeq &ps : s.playSeqs)
                {
                    // The command table goes in front of its sequence so that its offset is known
                    // when the sequence header is written; 0 says there are no commands.
                    std::size_t commands = 0;
                    if (!ps.commands.empty())
                    {
                        commands = out.size();
                        for (const Command &c : ps.commands)
                            out.U16BE(c.position).U8(c.command).U8(static_cast<uint8_t>(c.extra.size())).Bytes(c.extra);
                        out.U16BE(0xFFFF).U16(0);
                    }
                    seqAt.push_back(out.size());
                    // The command table's offset sits right behind the 32 name bytes.
                    // OverlappingCommandTables relies on this when it patches offset 32 of each
                    // sequence.
                    out.Text(ps.name, 32).U32BE(static_cast<uint32_t>(commands)).U32BE(0);
                    out.U16BE(static_cast<uint32_t>(ps.entries.size()));
                    for (const uint16_t e : ps.entries)
                        out.U16BE(e);
                }
                const std::size_t seqTable = out.size();
                for (const std::size_t at : seqAt)
                    out.U32BE(static_cast<uint32_t>(at));
                const std::size_t sectionTable = out.size();
                for (const uint16_t section : s.sections)
                    out.U16BE(section);
                // One volume a track, counting up from 30 to tell them from the older layouts'
                // values, which start at 40.
                const std::size_t volumes = out.size();
                for (int t = 0; t < s.numTracks; t++)
                    out.U8(static_cast<uint8_t>(30 + t));
                putBE32(r + 508, static_cast<uint32_t>(seqTable));
                putBE32(r + 512, s.zeroSectionTable ? 0 : static_cast<uint32_t>(sectionTable));
                putBE32(r + 516, s.zeroTrackVolumes ? 0 : static_cast<uint32_t>(volumes));
                if (!s.pannings.empty())
                {
                    putBE32(r + 524, static_cast<uint32_t>(out.size()));
                    for (const int8_t p : s.pannings)
                        out.U8(static_cast<uint8_t>(p));
                }
            }

            if (expansion)
            {
                const std::size_t e = exp(k);
                // The first field of the expansion links to the next song's header. The last song
                // keeps 0, which ends the chain.
                if (k + 1 < songs.size())
                    putBE32(e, static_cast<uint32_t>(header(k + 1)));
                // Count and entry size accompany each of the two tables, extensions first, then
                // the 40-byte names.
                if (!instruments.empty())
                {
                    putBE32(e + 4, static_cast<uint32_t>(extTable));
                    putBE16(e + 8, static_cast<uint32_t>(instruments.size()));
                    putBE16(e + 10, extSize);
                    putBE32(e + 20, static_cast<uint32_t>(infoTable));
                    putBE16(e + 24, static_cast<uint32_t>(instruments.size()));
                    putBE16(e + 26, 40);
                }
                if (!annotation.empty())
                {
                    putBE32(e + 12, static_cast<uint32_t>(annotationAt));
                    putBE32(e + 16, static_cast<uint32_t>(annotation.size() + 1));
                }
                if (!s.name.empty())
                {
                    putBE32(e + 44, static_cast<uint32_t>(out.size()));
                    putBE32(e + 48, static_cast<uint32_t>(s.name.size() + 1));
                    out.Text(s.name, s.name.size() + 1);
                }
            }
        }
        return out.bytes;
    }
};

// Eight bytes of 0xA0 and eight of 0x60 alternate, which as signed samples is a square wave
// between -96 and 96 with a period of 16.
std::vector<uint8_t> Square(std::size_t n)
{
    std::vector<uint8_t> data(n);
    for (std::size_t i = 0; i < n; i++)
        data[i] = (i / 8) % 2 ? 0x60 : 0xA0;
    return data;
}

// One sampled instrument that block 0 plays on its first row.
MEDImage Playable(char version = '2')
{
    MEDImage image;
    image.version = version;
    MEDImage::Instr ins;
    ins.data = Square(512);
    // 256 units of two bytes loop the whole 512-byte sample, so the note keeps sounding.
    ins.loopLength = 256;
    ins.name = "square";
    image.instruments.push_back(ins);
    // Both forms say note 0x0D with instrument 1 and no command. Layout 0 puts the instrument in
    // the upper half of the second byte, the others give it a byte of its own.
    image.songs[0].blocks[0].cells =
        version == '0' ? std::vector<uint8_t>{0x0D, 0x10, 0x00} : std::vector<uint8_t>{0x0D, 0x01, 0x00, 0x00};
    image.songs[0].name = "med song";
    // Read by layouts 2 and 3. The older ones use the default playSeq, which also plays block 0.
    image.songs[0].playSeqs[0].entries = {0};
    return image;
}

} // namespace

TEST(MEDReader, TempoConversion)
{
    // Expected tempi are in ten-thousandths of a BPM. Tempo 33 comes out one step short of 125
    // BPM, while 125 in BPM mode with 4 rows per beat is exact. A tempo of 0 has to give 0.
    struct Case
    {
        uint32_t tempo;
        bool eight, bpm;
        uint32_t rowsPerBeat, expected;
    } cases[] = {
        {33, false, false, 4, 1249999}, {6, false, false, 4, 1223066}, {0, false, false, 4, 0},
        {3, true, false, 4, 1515151},   {12, true, false, 4, 984848},  {125, false, true, 4, 1250000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MEDTempoToTempo(c.tempo, c.eight, c.bpm, c.rowsPerBeat), c.expected) << c.tempo;
}

TEST(MEDReader, EffectConversion)
{
    using E = EffectCommand;
    // A few cases traced: volume 20 is read as decimal 20, or as 32 halved to 16 in hex mode, and
    // 99 is dropped. Offset 0x40 out of 0x80 is half, thus 0x80 of 256, while 0x40 out of 0x20 is
    // held at 255 and a divisor of 0 drops the command. Panning runs from -16 (0xF0) to 16 (0x10),
    // and 17 is dropped.
    struct Case
    {
        uint8_t command, param, page;
        bool hex;
        E effect;
        uint8_t expected;
        // Left at 0 where the command must not touch the note. 0F FF is the case that turns into a
        // note instead of an effect.
        uint8_t note = 0;
    } cases[] = {
        {0x0C, 0x20, 0, false, E::SetVolume, 20},
        {0x0C, 0x20, 0, true, E::SetVolume, 16},
        {0x0C, 0x99, 0, false, E::None, 0},
        {0x0F, 0x21, 0, false, E::SetTempo, 125},
        {0x0F, 0xF0, 0, false, E::SetTempo, 255},
        {0x0F, 0xFF, 0, false, E::None, 0, Notes::NoteCut},
        {0x0F, 0x00, 0, false, E::PatternBreak, 0},
        {0x0F, 0xF1, 0, false, E::ModExtended, 0x93},
        {0x29, 0x40, 0x80, false, E::OffsetPercentage, 0x80},
        {0x29, 0x40, 0x20, false, E::OffsetPercentage, 255},
        {0x29, 0x40, 0, false, E::None, 0},
        {0x2E, 0xF0, 0, false, E::SetPanning, 0},
        {0x2E, 0x00, 0, false, E::SetPanning, 128},
        {0x2E, 0x10, 0, false, E::SetPanning, 255},
        {0x2E, 0x11, 0, false, E::None, 0},
        {0x04, 0x21, 0, false, E::Vibrato, 0x42},
        {0x04, 0x29, 0, false, E::Vibrato, 0x5F},
        {0x14, 0xF3, 0, false, E::Vibrato, 0xF3},
        {0x09, 0x00, 0, false, E::None, 0},
        {0x09, 0x15, 0, false, E::None, 0},
        {0x09, 0x14, 0, false, E::SetSpeed, 20},
        {0x1F, 0x30, 0, false, E::ModExtended, 0xD3},
        {0x1F, 0x03, 0, false, E::ModExtended, 0x93},
        {0x20, 0x00, 0, false, E::S3MExtended, 0x9F},
        {0x0B, 0x05, 0, false, E::PositionJump, 5},
        {0x30, 0x05, 0, false, E::None, 0},
    };
    for (const Case &c : cases)
    {
        PatternCell cell;
        // The cell goes in with the file's raw command byte in the enum field, and ImportMEDEffect
        // replaces it in place with the player's own command.
        cell.command = static_cast<E>(c.command);
        cell.param = c.param;
        // The command page byte travels in the volume field until the import has used it.
        cell.vol = c.page;
        cell.ImportMEDEffect(false, false, 4, c.hex);
        EXPECT_EQ(cell.command, c.effect) << int(c.command) << " " << int(c.param);
        EXPECT_EQ(cell.param, c.expected) << int(c.command) << " " << int(c.param);
        EXPECT_EQ(cell.note, c.note) << int(c.command) << " " << int(c.param);
    }
}

TEST(MEDReader, ProbeAndSongSettings)
{
    // Each change spoils one thing in an otherwise valid file, so a refusal can be put down to
    // that one check. The last one leaves 752 bytes, which ends inside the song record that runs
    // to byte 840.
    struct Refused
    {
        const char *what;
        void (*change)(std::vector<uint8_t> &);
    } refused[] = {
        {"magic", [](std::vector<uint8_t> &b) { b[0] = 'X'; }},
        {"version 4", [](std::vector<uint8_t> &b) { b[3] = '4'; }},
        {"song offset 51",
         [](std::vector<uint8_t> &b)
         {
             // The song record's offset lies big-endian in bytes 8 to 11. 51 is the largest offset
             // that still falls inside the 52-byte header.
             b[11] = 51;
             b[10] = b[9] = b[8] = 0;
         }},
        {"block table 51",
         [](std::vector<uint8_t> &b)
         {
             // Bytes 16 to 19 hold the block table's offset, and the same lower bound applies.
             b[19] = 51;
             b[18] = b[17] = b[16] = 0;
         }},
        {"shorter than the song record", [](std::vector<uint8_t> &b) { b.resize(52 + 700); }},
    };
    for (const Refused &c : refused)
    {
        // Built anew for each case so that the changes do not add up.
        std::vector<uint8_t> bytes = Playable().Build();
        c.change(bytes);
        EXPECT_FALSE(Accepts<&CSoundFile::ReadMED>(bytes, LoadFlags::ProbeOnly)) << c.what;
    }

    MEDImage image = Playable();
    MEDImage::Song &s = image.songs[0];
    s.flags2 = 0x23 | 0x80; // BPM mode, 4 rows per beat, no octave folding
    s.tempo = 125;
    // Ticks 40, master volume 100 and volume adjustment 1000 are all above the range: the song is
    // expected to hold 32, 256 and 256.
    s.ticks = 40;
    s.masterVolume = 100;
    s.volumeAdjust = 1000;
    // This flag keeps FastVolSlides off. The classic song further down has flags 0 and must come
    // out with it on.
    s.flags = 0x20;
    // From -16 to 16 the range maps to 0 to 256 in steps of 8, with 0 in the middle at 128. The
    // -20 lies outside and must end at 0 rather than wrap.
    s.pannings = {-20, 0, 16, 3};
    const auto song = LoadWith<&CSoundFile::ReadMED>(image.Build());
    EXPECT_EQ(song->GetType(), MOD_TYPE_MED);
    EXPECT_EQ(song->m_FormatDetails.formatName, u"OctaMED (MMD2)");
    EXPECT_EQ(song->m_FormatDetails.madeWithTracker, u"OctaMED v5 (MMD2)");
    EXPECT_EQ(song->m_FormatDetails.type, u"med");
    EXPECT_EQ(song->GetNumChannels(), 4);
    EXPECT_EQ(song->m_DefaultTempo, 1250000u);
    EXPECT_EQ(song->m_DefaultRowsPerBeat, 4u);
    // Four beats of four rows.
    EXPECT_EQ(song->m_DefaultRowsPerMeasure, 16u);
    EXPECT_EQ(song->m_DefaultSpeed, 32u);
    EXPECT_EQ(song->m_DefaultGlobalVolume, 256u);
    EXPECT_EQ(song->m_SamplePreAmp, 256u);
    EXPECT_FALSE(song->m_SongFlags & SongFlag::FastVolSlides);
    EXPECT_EQ(song->m_ChannelSettings[0].panning, 0);
    EXPECT_EQ(song->m_ChannelSettings[1].panning, 128);
    EXPECT_EQ(song->m_ChannelSettings[2].panning, 256);
    EXPECT_EQ(song->m_ChannelSettings[1].volume, 31);
    EXPECT_EQ(song->m_SongName, "med song");
    EXPECT_EQ(song->GetSampleName(1), "square");
    // A plain sample instrument: the song plays its samples directly.
    EXPECT_EQ(song->GetNumInstruments(), 0);
    EXPECT_EQ(song->GetNumSamples(), 1);

    // An MMD0 of four channels with fast slides and the classic tempo.
    const auto classic = LoadWith<&CSoundFile::ReadMED>(Playable('0').Build());
    EXPECT_EQ(classic->m_FormatDetails.madeWithTracker, u"MED v2 (MMD0)");
    EXPECT_EQ(classic->m_DefaultTempo, 1249999u);
    EXPECT_EQ(classic->m_SamplePreAmp, 32u);
    EXPECT_TRUE(classic->m_SongFlags & SongFlag::FastVolSlides);
    EXPECT_EQ(classic->m_ChannelSettings[2].volume, 42);
}

TEST(MEDReader, SamplesAndInstruments)
{
    MEDImage image = Playable();
    MEDImage::Instr octaves;
    octaves.type = 1; // five octave samples
    // Five octaves, each twice the last, share the data: 1000 + 2000 + 4000 + 8000 + 16000 = 31000
    // bytes.
    octaves.data.assign(31000, 0x10);
    octaves.loopStart = 10;
    octaves.loopLength = 20;
    // Bytes 0 and 1 are hold and decay, byte 3 the fine-tune (0xFF is -1), byte 5 the flags, here
    // ping-pong. The final eight bytes are the long loop's start 100 and length 200.
    octaves.ext = {3, 4, 0, 0xFF, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 200}; // long loop 100-300
    image.instruments.push_back(octaves);
    // Three MIDI instruments; the first two on the same device share a plug-in.
    for (uint8_t device : {2, 2, 5})
    {
        MEDImage::Instr midi;
        midi.midiChannel = 3;
        midi.midiPreset = 10;
        // Byte 7 comes back as bank 9, byte 3 as the fine-tune, and byte 8 is the output device
        // that decides which instruments share a plug-in.
        midi.ext = {1, 0, 0, 0x07, 0, 0, 0, 9, device};
        image.instruments.push_back(midi);
    }
    MEDImage::Instr synth;
    // A synthesized instrument keeps its place in the list, so the numbers in the patterns stay
    // right, but it plays no sample and leaves one line in the log.
    synth.type = -1;
    image.instruments.push_back(synth);

    auto song = std::make_unique<CSoundFile>();
    struct Log final : ILog
    {
        std::vector<zik::ustring> lines;
        void AddToLog(int, const zik::ustring &text) override { lines.push_back(text); }
    } log;
    song->m_CustomLog = &log;
    const std::vector<uint8_t> bytes = image.Build();
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    ASSERT_TRUE(song->ReadMED(file, LoadFlags::Complete));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], u"Synthesized MED instruments are not supported.");

    // One plain, one of octaves, three MIDI and one synthesized. A mere sample would not need
    // instruments; the others make the whole song use them.
    ASSERT_EQ(song->GetNumInstruments(), 6);
    EXPECT_EQ(song->GetNumSamples(), 10);
    // Instrument 2 plays samples 2 to 6, one an octave, each twice as long as the one before.
    for (uint32_t i = 0; i < 5; i++)
    {
        const Sample &s = song->m_Samples[2 + i];
        EXPECT_EQ(s.m_Length, 1000u << i) << i;
        if (i == 3)
            continue; // middle C's sample takes the extension's long loop
        // The loop of 10 and 20 units is 20 to 60 in bytes for the shortest sample and doubles
        // with each octave, as the sample lengths do.
        EXPECT_EQ(s.m_LoopStart, 20u << i) << i;
        EXPECT_EQ(s.m_LoopEnd, 60u << i) << i;
    }
    const Instrument &ins2 = *song->m_Instruments[2];
    // The maps are indexed by note minus one. Note 49 takes the longest sample, played an octave
    // up as 61, and note 111 the shortest, played three octaves down as 75.
    EXPECT_EQ(ins2.m_SampleMap[48], 6);
    EXPECT_EQ(ins2.m_NoteMap[48], 61);
    EXPECT_EQ(ins2.m_SampleMap[110], 2);
    EXPECT_EQ(ins2.m_NoteMap[110], 111 - 36);
    const Envelope &env = ins2.m_VolumeEnvelope;
    ASSERT_EQ(env.size(), 3u);
    // A hold of 3 keeps full volume up to tick 2. A decay of 4 then takes the volume from 64 to
    // zero, reached at tick 19.
    EXPECT_EQ(env[1], (EnvelopePoint{2, 64}));
    EXPECT_EQ(env[2], (EnvelopePoint{19, 0}));
    EXPECT_EQ(ins2.m_FadeOut, 2048u);
    // Extension flags on the sample that middle C plays: ping-pong loop and fine-tune.
    const Sample &middle = song->m_Samples[ins2.m_SampleMap[61]];
    // Sample 5 is the one the loop above skipped, as its loop comes from the extension and not
    // from the record.
    EXPECT_EQ(&middle, &song->m_Samples[5]);
    EXPECT_EQ(middle.m_LoopStart, 100u);
    EXPECT_EQ(middle.m_LoopEnd, 300u);
    EXPECT_TRUE(middle.m_Flags & SampleFlag::PingPongLoop);
    // Fine-tune steps are scaled by 16: -1 gives -16, and the MIDI instruments' 7 gives 112.
    EXPECT_EQ(middle.m_Finetune, -16);

    const Instrument &midi1 = *song->m_Instruments[3], &midi2 = *song->m_Instruments[4],
                     &midi3 = *song->m_Instruments[5];
    EXPECT_EQ(midi1.m_MidiChannel, 3);
    EXPECT_EQ(midi1.m_MidiProgram, 10);
    EXPECT_EQ(midi1.m_MidiBank, 9);
    EXPECT_EQ(midi1.m_MixPlugin, 1);
    EXPECT_EQ(midi2.m_MixPlugin, 1);
    // Plug-in numbers count from 1, so 3 means slot 2 of m_MixPlugins. Slot 1 stays empty because
    // the second MIDI instrument reused the first one's plug-in.
    EXPECT_EQ(midi3.m_MixPlugin, 3);
    EXPECT_FALSE(song->m_MixPlugins[1].IsUsed());
    EXPECT_EQ(song->m_MixPlugins[0].info.pluginId2, 0x4D4D4944u);
    EXPECT_STREQ(song->m_MixPlugins[0].info.name, "MIDI Input Output");
    EXPECT_EQ(song->m_Samples[song->m_Instruments[3]->m_SampleMap[61]].m_Finetune, 112);
    // Decay 0 in the extension: the envelope has no falling point, unlike the three points of
    // instrument 2.
    EXPECT_EQ(midi1.m_VolumeEnvelope.size(), 2u);
    EXPECT_EQ(midi1.m_FadeOut, 0x7FFFu);
    // MIDI notes are sent two octaves lower than the pattern names them.
    EXPECT_EQ(midi1.m_NoteMap[60], 61 - 24);
    const Instrument &synthIns = *song->m_Instruments[6];
    EXPECT_EQ(synthIns.m_SampleMap[60], 0);
}

TEST(MEDReader, PlaySequencesAndJumps)
{
    MEDImage image = Playable();
    MEDImage::Song &s = image.songs[0];
    s.blocks.resize(5);
    // Command 2 jumps to the order in its two big-endian extra bytes, command 1 stops. The first
    // sequence jumps to 5 from entry 0, the second stops at its entry 1. Its other stop names
    // position 2, past its two entries, and must have no effect.
    s.playSeqs = {{"first", {0, 1, 0x8000, 2}, {{0, 2, {0, 5}}}}, {"", {3, 4}, {{1, 1, {}}, {2, 1, {}}}}};
    s.sections = {0, 1};
    const auto song = LoadWith<&CSoundFile::ReadMED>(image.Build());
    const Sequence &order = song->m_Sequences();
    // Three entries of the first sequence, one skip marker between the sections, two of the
    // second. The 0x8000 entry has vanished.
    ASSERT_EQ(order.size(), 6u);
    // Entry 0 jumps: a new one-row pattern holds the jump; entry 5 stops the song.
    const std::vector<PATTERNINDEX> expected{5, 1, 2, kOrderSkip, 3, kOrderStop};
    EXPECT_EQ(std::vector<PATTERNINDEX>(order.begin(), order.end()), expected);
    EXPECT_EQ(order.GetName(), u"first");
    // The five blocks take patterns 0 to 4, so the first free number is 5. No order precedes entry
    // 0, hence no pattern whose last row could take the jump.
    ASSERT_TRUE(song->m_Patterns.IsValidPat(5));
    EXPECT_EQ(song->m_Patterns[5].GetNumRows(), 1u);
    EXPECT_EQ(song->m_Patterns[5].GetCell(0, 0).command, EffectCommand::PositionJump);
    EXPECT_EQ(song->m_Patterns[5].GetCell(0, 0).param, 5);

    // A jump behind an existing pattern goes into that pattern's last row.
    s.playSeqs = {{"", {0, 1, 2}, {{1, 2, {0, 0}}}}};
    s.sections = {0};
    const auto jumped = LoadWith<&CSoundFile::ReadMED>(image.Build());
    // The jump's own order becomes a skip because the jump is now done at the end of the pattern
    // before it. Pattern 0 occurs at just one order, so it can be changed without a copy.
    EXPECT_EQ(jumped->m_Sequences()[1], kOrderSkip);
    EXPECT_EQ(jumped->m_Patterns[0].GetCell(63, 0).command, EffectCommand::PositionJump);
    EXPECT_EQ(jumped->m_Patterns[0].GetCell(63, 0).param, 0);

    // Missing section and track-volume tables: no orders, default channel volumes, blocks still read.
    s.zeroSectionTable = true;
    s.zeroTrackVolumes = true;
    const auto empty = LoadWith<&CSoundFile::ReadMED>(image.Build());
    EXPECT_TRUE(empty->m_Sequences().empty());
    // The fallback is 64. Had the volumes been read, channel 0 would have 30.
    EXPECT_EQ(empty->m_ChannelSettings[0].volume, 64);
    EXPECT_TRUE(empty->m_Patterns.IsValidPat(0));
}

TEST(MEDReader, BlockCells)
{
    // Layout 1: note cut with instrument and decimal volume, a named block with a command page.
    MEDImage v1 = Playable('1');
    // The push_back further down may move the blocks, so this reference must not be used after it.
    MEDImage::Block &block = v1.songs[0].blocks[0];
    block.cells = {0x80, 0x05, 0x0C, 0x20, 0x01, 0x01, 0x29, 0x40};
    // One page byte for each cell. The second belongs to channel 1, where offset 0x40 out of 0x80
    // becomes half of the sample.
    block.page = {0, 0x80};
    block.name = "intro";
    // Too long for a pattern. The block is left out while the rest of the song must still load.
    v1.songs[0].blocks.push_back(MEDImage::Block{4, 1025, {}, {}, {}});
    auto song = LoadWith<&CSoundFile::ReadMED>(v1.Build());
    const Pattern &p = song->m_Patterns[0];
    EXPECT_EQ(p.GetName(), "intro");
    EXPECT_EQ(p.GetCell(0, 0).note, Notes::NoteCut);
    EXPECT_EQ(p.GetCell(0, 0).instr, 5);
    EXPECT_EQ(p.GetCell(0, 0).command, EffectCommand::SetVolume);
    EXPECT_EQ(p.GetCell(0, 0).param, 20);
    EXPECT_EQ(p.GetCell(0, 1).note, 49);
    EXPECT_EQ(p.GetCell(0, 1).command, EffectCommand::OffsetPercentage);
    EXPECT_EQ(p.GetCell(0, 1).param, 0x80);
    EXPECT_FALSE(song->m_Patterns.IsValidPat(1)); // 1025 lines

    // Layout 0 cells carry the instrument's high bits in the note byte.
    MEDImage v0 = Playable('0');
    // 0xC1 is note 1 with the two top bits set, worth 0x30 of the instrument. 0x3C adds instrument
    // digit 3, giving 0x33, and command 0C, whose 0x40 is read as decimal 40.
    v0.songs[0].blocks[0].cells = {0xC1, 0x3C, 0x40};
    song = LoadWith<&CSoundFile::ReadMED>(v0.Build());
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, 49);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).instr, 0x33);
    EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).param, 40);

    // Layout 3 counts notes from an octave lower; a transpose can push a note out of range.
    struct Case
    {
        char version;
        int8_t transpose;
        uint8_t expected;
    } notes[] = {{'3', 0, 25}, {'2', 0, 49}, {'2', -60, 0}};
    // The same note byte 1 becomes 49 in layout 2 and 25 in layout 3. With transpose -60 it would
    // be 49 - 60, below the lowest note, so the cell must end up empty.
    for (const Case &c : notes)
    {
        MEDImage image = Playable(c.version);
        image.songs[0].transpose = c.transpose;
        image.songs[0].blocks[0].cells = {0x01, 0x00, 0x00, 0x00};
        song = LoadWith<&CSoundFile::ReadMED>(image.Build());
        EXPECT_EQ(song->m_Patterns[0].GetCell(0, 0).note, c.expected) << c.version << int(c.transpose);
    }
}

TEST(MEDReader, SeveralSongs)
{
    MEDImage image = Playable();
    image.songs.push_back(image.songs[0]);
    // The copied song gets a block more than the first one, so a mix-up of the two block counts
    // would show in the pattern numbers.
    image.songs[1].blocks.resize(2);
    image.songs[1].playSeqs = {{"", {1, 0}, {}}};
    image.songs[1].name = "second";
    const auto song = LoadWith<&CSoundFile::ReadMED>(image.Build());
    ASSERT_EQ(song->m_Sequences.GetNumSequences(), 2);
    // Loading the second song must not leave its sequence selected.
    EXPECT_EQ(song->m_Sequences.GetCurrentIndex(), 0);
    EXPECT_EQ(song->m_Sequences(1).GetName(), u"second");
    // The second song's blocks follow the first song's one.
    const std::vector<PATTERNINDEX> expected{2, 1};
    // Song 0 uses pattern 0, so blocks 0 and 1 of the second song are patterns 1 and 2, and its
    // entries 1, 0 read as 2, 1.
    EXPECT_EQ(std::vector<PATTERNINDEX>(song->m_Sequences(1).begin(), song->m_Sequences(1).end()), expected);
    EXPECT_TRUE(song->m_Patterns.IsValidPat(2));
}

TEST(MEDReader, EveryCutIsSafeAndItPlays)
{
    MEDImage small = Playable();
    // The loop length of 256 units is left as it was, so the loop reaches far beyond these 16
    // bytes.
    small.instruments[0].data.resize(16);
    // Together with the page, jump, pannings and annotation below, this gives the file many of its
    // optional parts, so the cuts also fall inside them.
    small.instruments[0].ext = {2, 1, 0, 1, 0, 1};
    small.songs[0].blocks[0].lines = 2;
    small.songs[0].blocks[0].page = {1, 2};
    small.songs[0].playSeqs[0].commands = {{0, 2, {0, 1}}};
    small.songs[0].pannings = {1, 2, 3, 4};
    small.annotation = "hi";
    ExpectEveryCutIsSafe<&CSoundFile::ReadMED>(small.Build());
    WriteSeedIfAsked("med", "small.med", small.Build());
    MEDImage v0 = Playable('0');
    v0.instruments[0].data.resize(16);
    v0.songs[0].blocks[0].lines = 2;
    ExpectEveryCutIsSafe<&CSoundFile::ReadMED>(v0.Build());
    WriteSeedIfAsked("med", "mmd0.med", v0.Build());

    const std::vector<uint8_t> bytes = Playable().Build();
    auto song = std::make_unique<CSoundFile>();
    // Goes through the general loader instead of ReadMED, so the format also has to be recognized
    // among the others.
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(bytes.data(), bytes.data() + bytes.size()), LoadFlags::Complete));
    EXPECT_EQ(song->m_FormatDetails.type, u"med");
    EXPECT_GT(RenderPeak(*song), 0.01f);
}

namespace
{

// The orders of the image's first song, read by the order step alone.
struct OrderRun
{
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    // Keeps what the order step hands on to later steps, such as jumps not yet placed in any
    // pattern.
    med::SongContext context;
    bool readable = false;

    // Runs header and order reading without blocks or instruments. The version and channel count
    // are set by hand and have to match the image, a layout 2 file with 4 tracks.
    explicit OrderRun(const std::vector<uint8_t> &bytes)
    {
        zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
        med::SongHeaders headers;
        med::ReadSongHeaders(file, headers);
        context.version = 2;
        context.channels = 4;
        // With no patterns loaded, jumps show up as skips in the orders and as entries in
        // context.jumps.
        readable = med::ReadOrdersV23(*song, file, headers, context);
    }
    std::vector<PATTERNINDEX> Orders() const
    {
        return std::vector<PATTERNINDEX>(song->m_Sequences().begin(), song->m_Sequences().end());
    }
};

} // namespace

TEST(MEDReader, RepeatedSectionsRepeatTheirCommands)
{
    // The last record for an entry decides it; the last jump record gives the target; each section that names
    // the play sequence gets its commands at its own entries.
    MEDImage image = Playable();
    // Entry 1 has a jump to 7 and then a stop, so it stops, yet the target 7 is still recorded.
    // Entry 0 has a stop and then a jump to 0, so it jumps.
    image.songs[0].playSeqs = {{"", {0, 1}, {{1, 2, {0, 7}}, {1, 1, {}}, {0, 1, {}}, {0, 2, {0, 0}}}}};
    image.songs[0].sections = {0, 0};
    const OrderRun run(image.Build());
    ASSERT_TRUE(run.readable);
    const std::vector<PATTERNINDEX> expected{kOrderSkip, kOrderStop, kOrderSkip, kOrderSkip, kOrderStop};
    EXPECT_EQ(run.Orders(), expected);
    // Keys are positions in the orders. Each section takes two, with a skip marker at 2 in
    // between, so the second section's entries are 3 and 4.
    const std::map<uint32_t, uint16_t> jumps{{0, 0}, {1, 7}, {3, 0}, {4, 7}};
    EXPECT_EQ(run.context.jumps, jumps);
}

TEST(MEDReader, OrderWorkStaysInProportionToTheData)
{
    // 65535 sections naming one play sequence: once of 65534 entries, which fills the orders at once, and once of
    // one entry whose command table runs on for 30000 records. Read naively, each costs billions of steps.
    MEDImage longSequence = Playable();
    // 65534 entries and one marker already make 0xFFFF orders, so the remaining 65534 sections
    // find no room.
    longSequence.songs[0].playSeqs[0].entries.assign(0xFFFE, 0);
    longSequence.songs[0].sections.assign(0xFFFF, 0);
    MEDImage longCommands = Playable();
    // The records carry a command that neither jumps nor stops, so reading them again for each
    // section would gain nothing.
    longCommands.songs[0].playSeqs[0].commands.assign(30000, MEDImage::Command{0, 3, {}});
    longCommands.songs[0].sections.assign(0xFFFF, 0);

    for (const MEDImage *image : {&longSequence, &longCommands})
    {
        const std::vector<uint8_t> bytes = image->Build();
        const OrderRun run(bytes);
        ASSERT_TRUE(run.readable);
        EXPECT_EQ(run.song->m_Sequences().size(), 0xFFFFu);
        // A count of steps rather than a time limit keeps the result independent of the machine's
        // speed.
        EXPECT_LT(run.context.readSteps, 2 * bytes.size());
        const auto song = LoadWith<&CSoundFile::ReadMED>(bytes);
        EXPECT_EQ(song->m_Sequences().size(), 0xFFFFu);
    }
}

namespace
{

uint32_t GetBE32(const std::vector<uint8_t> &bytes, std::size_t at)
{
    return med::BE32(bytes.data() + at);
}

// The bytes must exist already; unlike Build's helper this one patches a finished image.
void PutBE32(std::vector<uint8_t> &bytes, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// 3000 one-entry play sequences whose command tables start at successive records of one table of 30000 jump
// records at the end of the file, so that each start walks on to the end of the data; `songs` song headers all
// name the first song's record and tables. Returns the bytes and the offsets of the song headers.
std::vector<uint8_t> OverlappingCommandTables(std::size_t songs, std::vector<std::size_t> &headers)
{
    constexpr std::size_t kSequences = 3000, kRecords = 30000;
    MEDImage image = Playable();
    MEDImage::Song &s = image.songs[0];
    // Built without commands, so the sequences' table offsets are 0 until the last loop fills them
    // in.
    s.playSeqs.assign(kSequences, MEDImage::PlaySeq{"", {0}, {}});
    s.sections.resize(kSequences);
    for (std::size_t i = 0; i < kSequences; i++)
        s.sections[i] = static_cast<uint16_t>(i);
    std::vector<uint8_t> bytes = image.Build();

    headers = {0};
    const std::size_t expansion = GetBE32(bytes, 32);
    for (std::size_t k = 1; k < songs; k++)
    {
        const std::size_t at = bytes.size();
        headers.push_back(at);
        // The link field is the first in the expansion. The first song's expansion lies where
        // Build put it, while an added song has its own right behind its 52-byte header.
        PutBE32(bytes, headers[k - 1] == 0 ? expansion : headers[k - 1] + 52, static_cast<uint32_t>(at));
        // Copied out first, because inserting a vector's own range into itself is not allowed:
        // growing it would invalidate the iterators.
        const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 52);
        const std::vector<uint8_t> record(bytes.begin() + static_cast<std::ptrdiff_t>(expansion),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(expansion + 80));
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), record.begin(), record.end());
        // The copied header still points to the first song's expansion and has to name its own.
        // The other offsets stay, which is how the songs come to share one record.
        PutBE32(bytes, at + 32, static_cast<uint32_t>(at + 52));
        // The copied expansion carries the first song's link to the song after it. If it stayed in
        // the last song, the chain would run in a circle.
        PutBE32(bytes, at + 52, 0);
    }
    // Set after the headers were copied, so the count appears in the first one alone.
    bytes[51] = static_cast<uint8_t>(songs - 1);

    // Nothing may be appended after this table, and it has no 0xFFFF end mark, so a walk ends
    // where the data ends.
    const std::size_t table = bytes.size();
    // Six bytes each: position 0, command 2, two extra bytes, target i % 7. They all address entry
    // 0, so the last one decides.
    for (std::size_t i = 0; i < kRecords; i++)
        bytes.insert(bytes.end(), {0, 0, 2, 2, 0, static_cast<uint8_t>(i % 7)});
    const std::size_t seqTable = GetBE32(bytes, 52 + 508);
    // Sequence k starts k records in and would walk 30000 - k of them. For the 3000 sequences that
    // is about 85.5 million records a song if each walk were done in full.
    for (std::size_t k = 0; k < kSequences; k++)
        PutBE32(bytes, GetBE32(bytes, seqTable + 4 * k) + 32, static_cast<uint32_t>(table + 6 * k));
    return bytes;
}

struct CollectingLog : ILog
{
    std::vector<zik::ustring> messages;
    void AddToLog(int, const zik::ustring &text) override { messages.push_back(text); }
};

} // namespace

TEST(MEDReader, CommandTablesInsideOneAnotherCostNoMoreThanTheFileAcrossSongs)
{
    std::vector<std::size_t> headers;
    const std::vector<uint8_t> bytes = OverlappingCommandTables(50, headers);
    ASSERT_EQ(headers.size(), 50u);

    // The order step of every song, as the reader runs it: the records read stay within the file's size.
    med::CommandTables tables(bytes.size());
    // The same table object serves all 50 songs, so the limit on records read holds for the file
    // and does not start again with each song.
    for (const std::size_t at : headers)
    {
        zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
        file.Seek(at);
        med::SongHeaders songHeaders;
        med::ReadSongHeaders(file, songHeaders);
        med::SongContext context;
        context.version = 2;
        context.channels = 4;
        context.commandTables = &tables;
        auto song = std::make_unique<CSoundFile>();
        ASSERT_TRUE(med::ReadOrdersV23(*song, file, songHeaders, context));
        // 3000 one-entry sections with 2999 skip markers between them.
        ASSERT_EQ(song->m_Sequences().size(), 2u * 3000 - 1);
        // The first play sequences got their jump, the last record of the table deciding it.
        EXPECT_EQ(song->m_Sequences()[0], kOrderSkip);
        // The last record is number 29999, and 29999 % 7 is 4.
        EXPECT_EQ(context.jumps.at(0), (30000 - 1) % 7);
    }
    EXPECT_LE(tables.recordsRead, bytes.size());
    // Staying within the limit means some tables were not followed to their end, and the flag must
    // say so, since the warning tested below concerns just that.
    EXPECT_TRUE(tables.cut);

    // The whole file loads, each song in its sequence, and the log says what was left out.
    auto song = std::make_unique<CSoundFile>();
    CollectingLog log;
    song->m_CustomLog = &log;
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    ASSERT_TRUE(song->ReadMED(file, LoadFlags::Complete));
    // The song was declared before the log and so outlives it; it must not keep the pointer.
    song->m_CustomLog = nullptr;
    EXPECT_EQ(song->m_Sequences.GetNumSequences(), 50);
    // Comparing the whole list also checks that the message comes once and not once for each of
    // the 50 songs.
    EXPECT_EQ(log.messages, std::vector<zik::ustring>{u"The play sequences' command tables overlap beyond their "
                                                      u"data: some position jumps and stops are left out."});
}

namespace
{
// Seconds the song renders offline from its start until it ends.
double RenderedSeconds(CSoundFile &song)
{
    return PlayedSeconds(song, 0, true, 600.0);
}

// An MMD0 of one block of 64 lines in BPM mode with 3 rows per beat: the tempo field 32 gives a default of 24 BPM,
// below the 32 BPM a set-tempo command of the other formats can reach.
MEDImage SlowSong(uint8_t ticks, uint8_t tempoCommand)
{
    MEDImage image = Playable('0');
    MEDImage::Song &s = image.songs[0];
    // In BPM mode the tempo counts rows per beat against 4: 32 * 3 / 4 = 24 BPM. Flags 0x22 stand
    // for this mode with 2 + 1 rows per beat.
    s.tempo = 32;
    s.flags2 = 0x22;
    s.ticks = ticks;
    // A layout 0 cell without note or instrument; the command's digit F sits in the lower half of
    // the second byte.
    s.blocks[0].cells = {0x00, 0x0F, tempoCommand};
    return image;
}
} // namespace

// MED has no tempo slide: command 0F sets the tempo it names, however low, in playback and in the length search
// alike.
TEST(MEDReader, SetTempoCommandsSetTheTempoTheyNameAtAnySpeed)
{
    // A tick lasts 2.5 / BPM seconds and the block has 64 rows, so one tick a row at 24 BPM makes
    // 64 * 2.5 / 24, about 6.67 seconds.
    struct Case
    {
        uint8_t ticks, command;
        double seconds;
    } cases[] = {
        // 0F 20 names the default's 24 BPM: 64 ticks of 2.5 / 24 s.
        {1, 0x20, 64 * 2.5 / 24},
        {2, 0x20, 128 * 2.5 / 24},
        // 0F 15 names 15.75 BPM: the cell holds 16, playback the exact tempo.
        {1, 0x15, 64 * 2.5 / 15.75},
        {2, 0x15, 128 * 2.5 / 15.75},
        // 0F 80 names 96 BPM.
        {1, 0x80, 64 * 2.5 / 96},
    };
    for (const Case &c : cases)
    {
        const auto song = LoadWith<&CSoundFile::ReadMED>(SlowSong(c.ticks, c.command).Build());
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->m_DefaultTempo, 240000u);
        const double searched = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song()).back().duration;
        // The search adds up exact times and gets a tight tolerance; playback gets more. Even so
        // 0.02 s tells 15.75 BPM (10.16 s) from the rounded 16 (10.00 s).
        EXPECT_NEAR(searched, c.seconds, 1e-3) << int(c.ticks) << " ticks, 0F " << int(c.command);
        EXPECT_NEAR(RenderedSeconds(*song), c.seconds, 0.02) << int(c.ticks) << " ticks, 0F " << int(c.command);
    }
}

// Two commands whose tempi round to the same whole BPM (0F 3F and 0F 40 at one row per beat: 15.75 and 16) each
// play their own, in either order, in playback and in the length search alike.
TEST(MEDReader, TempoCommandsThatRoundAlikeKeepTheirOwnTempo)
{
    for (const auto &[first, second] : {std::pair<uint8_t, uint8_t>{0x3F, 0x40}, {0x40, 0x3F}})
    {
        MEDImage image = Playable('0');
        MEDImage::Song &s = image.songs[0];
        s.tempo = 32;
        s.flags2 = 0x20; // BPM mode, one row per beat
        s.ticks = 1;
        // Three bytes a cell and four tracks make 12 bytes a row, so the second command lands on
        // row 1 of the same channel.
        s.blocks[0].cells = {0x00, 0x0F, first, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x0F, second};
        const auto song = LoadWith<&CSoundFile::ReadMED>(image.Build());
        ASSERT_NE(song, nullptr);
        const double bpm1 = MEDTempoToTempo(first, false, true, 1) / 10000.0;
        const double bpm2 = MEDTempoToTempo(second, false, true, 1) / 10000.0;
        // If the two tempi were equal, the checks below could not tell which one was played.
        ASSERT_NE(bpm1, bpm2);
        // The first tempo holds for row 0 alone, the second for the other 63 rows, one tick each.
        const double named = 2.5 / bpm1 + 63 * 2.5 / bpm2;
        const double searched = song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song()).back().duration;
        EXPECT_NEAR(searched, named, 1e-3) << std::hex << int(first) << " then " << int(second);
        // Within a fraction of a tick (0.16 s here): a tempo of the wrong one of the two is 0.16 s off.
        EXPECT_NEAR(RenderedSeconds(*song), named, 0.02) << std::hex << int(first) << " then " << int(second);
        // The live player, which ends the song by the plan made ahead of it.
        EXPECT_NEAR(PlayedSeconds(*song, 0, false), named, 0.02)
            << std::hex << int(first) << " then " << int(second) << " (live)";
    }
}

// A block the reader copies to place a jump in it keeps its exact tempo, and so does a tempo cell an edit moves
// (Insert Row, rearranged patterns): MMD2 in BPM mode at one row per beat, block 0 with 0F 3F (15.75 BPM, held as
// 16) played at orders 0 and 1, then a jump back to order 0.
TEST(MEDReader, ACopiedBlockAndAMovedCellKeepTheExactTempo)
{
    MEDImage image = Playable('2');
    MEDImage::Song &s = image.songs[0];
    s.tempo = 32;
    s.flags2 = 0x20; // BPM mode, one row per beat
    s.ticks = 1;
    s.blocks[0].cells = {0x00, 0x00, 0x0F, 0x3F};
    s.playSeqs[0].entries = {0, 0, 0};
    // Order 2 turns into a skip and the jump moves to the end of the pattern at order 1. Block 0
    // is also played at order 0, where it must not jump, so order 1 needs a copy.
    s.playSeqs[0].commands = {{2, 2, {0, 0}}}; // at position 2: go to order 0
    const auto song = LoadWith<&CSoundFile::ReadMED>(image.Build());
    ASSERT_NE(song, nullptr);
    const Sequence &order = song->m_Sequences();
    ASSERT_TRUE(order.IsValidPatternAt(1));
    ASSERT_NE(order[0], order[1]) << "the jump is placed in a copy of the block";
    // Two passes of 64 rows at one tick, about 20.32 s. At the rounded 16 BPM it would be 20.00 s.
    const double named = 128 * 2.5 / (MEDTempoToTempo(0x3F, false, true, 1) / 10000.0);
    // Scans anew on each call, as the pattern is edited between the two uses.
    const auto searched = [&song]
    { return song->ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song()).back().duration; };
    EXPECT_NEAR(searched(), named, 1e-3);
    EXPECT_NEAR(RenderedSeconds(*song), named, 0.02);
    EXPECT_NEAR(PlayedSeconds(*song, 0, false), named, 0.02) << "live";

    Pattern &first = song->m_Patterns[order[0]];
    // Row 0 stays the command's row, so the duration must not change. The cell's parameter holds
    // just 16, so the exact 15.75 has to be found for the cell at its new channel as well.
    std::swap(first.GetCell(0, 0), first.GetCell(0, 3));
    EXPECT_NEAR(searched(), named, 1e-3) << "the cell moved to another channel";
    EXPECT_NEAR(RenderedSeconds(*song), named, 0.02) << "the cell moved to another channel";
}

// Saving such a song stores its tempo command as saving always did: MOD's lowest tempo command.
TEST(MEDReader, ASlowSetTempoIsSavedAsBefore)
{
    const auto song = LoadWith<&CSoundFile::ReadMED>(SlowSong(1, 0x15).Build());
    ASSERT_NE(song, nullptr);
    const PatternCell &cell = song->m_Patterns[0].GetCell(0, 0);
    EXPECT_EQ(cell.command, EffectCommand::SetTempo);
    // 0x15 is 21, and 21 * 3 / 4 = 15.75 rounds to 16.
    EXPECT_EQ(cell.param, 16);
    std::ostringstream out;
    ASSERT_TRUE(song->SaveMOD(out));
    const std::string bytes = out.str();
    // In a 31-sample MOD the pattern data starts at byte 1084, and a cell takes four bytes.
    ASSERT_GE(bytes.size(), 1084u + 4u);
    // The lower half of a MOD cell's third byte is the effect, the fourth byte its parameter.
    EXPECT_EQ(bytes[1084 + 2] & 0x0F, 0x0F);
    // MOD reads parameters of F below 0x20 as ticks per row, so a stored 16 would change the speed
    // instead of the tempo.
    EXPECT_EQ(uint8_t(bytes[1084 + 3]), 0x20);
}
