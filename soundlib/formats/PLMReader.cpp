// Disorder Tracker 2 modules ("PLM"): the song is one time line on which each order entry places a whole pattern
// at any row and first channel, overlapping others as it likes. The time line is cut into pages of 64 rows, one
// pattern a page, with one channel more than the file's for the pattern breaks that position jumps need.

#include "common/FileCursorText.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace
{

#pragma pack(push, 1)
struct PLMFileHeader
{
    uint8_t magic[4]; // "PLM" 0x1A
    uint8_t headerSize;
    uint8_t version;
    char songName[48];
    uint8_t numChannels;
    uint8_t unused[2];
    uint8_t amplification;
    uint8_t tempo;
    uint8_t speed;
    uint8_t panning[32];
    uint8_t numSamples;
    uint8_t numPatterns;
    uint16_t numOrders;
};
static_assert(sizeof(PLMFileHeader) == 96);

struct PLMSampleHeader
{
    uint8_t magic[4];
    uint8_t headerSize;
    uint8_t unused1;
    char name[32];
    char fileName[12];
    uint8_t panning; // 0..15, above = not set
    uint8_t volume;
    uint8_t flags; // bit 0 16-bit, bit 1 ping-pong
    uint16_t sampleRate;
    uint8_t unused2[4];
    uint32_t loopStart;
    uint32_t loopEnd;
    uint32_t length;
};
static_assert(sizeof(PLMSampleHeader) == 71);

struct PLMOrder
{
    uint16_t x; // row on the time line
    uint8_t y;  // first channel
    uint8_t pattern;
};
static_assert(sizeof(PLMOrder) == 4);
#pragma pack(pop)

constexpr uint32_t kPageRows = 64;
// Entries may place one pattern over another as often as the order list allows (65535 times 255 rows on 32
// channels: half a billion cells from a file of 300 KB). The time line holds at most about 65800 rows of 32 cells;
// the cells of eight full time lines are more than any song places, and what the entries may convert in all.
constexpr uint64_t kMaxPlacedCells = uint64_t(8) * (65536 + 256) * 32;

void ReadSamples(zik::FileCursor &file, const std::vector<uint32_t> &offsets, CSoundFile &song, LoadFlags flags)
{
    for (SAMPLEINDEX smp = 1; smp <= offsets.size(); smp++)
    {
        Sample &sample = song.m_Samples[smp];
        sample.ResetToDefaults(MOD_TYPE_PLM);
        const uint32_t offset = offsets[smp - 1];
        PLMSampleHeader sh;
        if (offset == 0 || !file.Seek(offset) || !file.ReadStruct(sh))
            continue;
        song.SetSampleName(smp, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, sh.name, sizeof(sh.name)));
        zik::CharBufRef(sample.m_FileName)
            .Assign(zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, sh.fileName, sizeof(sh.fileName)));
        if (sh.panning <= 15)
        {
            sample.m_Flags |= SampleFlag::Panning;
            sample.m_Panning = static_cast<uint16_t>(sh.panning * 17);
        }
        sample.m_GlobalVolume = std::min<uint8_t>(sh.volume, 64);
        sample.m_C5Rate = sh.sampleRate;
        sample.m_Length = sh.length;
        sample.m_LoopStart = sh.loopStart;
        sample.m_LoopEnd = sh.loopEnd;
        if (sh.flags & 1)
        {
            sample.m_Length /= 2;
            sample.m_LoopStart /= 2;
            sample.m_LoopEnd /= 2;
        }
        if (sample.m_LoopStart < sample.m_LoopEnd)
        {
            sample.m_Flags |= SampleFlag::Loop;
            if (sh.flags & 2)
                sample.m_Flags |= SampleFlag::PingPongLoop;
        }
        sample.ClampLoops();
        if (HasFlag(flags, LoadFlags::Samples) && file.Seek(std::size_t(offset) + sh.headerSize))
            SampleCodec((sh.flags & 1) ? 16 : 8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::UnsignedPCM)
                .ReadSample(sample, file);
    }
}

// Places the patterns of the order entries on the pages of the time line.
class PLMTimeLine
{
public:
    PLMTimeLine(CSoundFile &song, const PLMFileHeader &header, const std::vector<PLMOrder> &orders)
        : m_Song(song), m_Header(header), m_Orders(orders), m_BreakChannel(header.numChannels)
    {
    }

    void Place(zik::FileCursor &file, const PLMOrder &entry, uint32_t patternOffset)
    {
        uint8_t head[32];
        if (!file.Seek(patternOffset))
            return;
        file.ReadStructOrZero(head);
        const uint8_t rows = head[4], channels = head[5];
        if (rows == 0)
            return;
        const uint8_t n = std::min<uint8_t>(channels, static_cast<uint8_t>(m_Header.numChannels - entry.y));
        // The rows the data holds are charged (a row starts when its first cell is there), not those declared.
        uint64_t rowsThere = rows;
        if (channels != 0)
        {
            const std::size_t rowBytes = 5 * std::size_t(channels), remaining = file.Remaining();
            rowsThere = std::min<uint64_t>(rows, remaining < 5 ? 0 : (remaining - 5) / rowBytes + 1);
        }
        const uint64_t cells = rowsThere * std::max<uint8_t>(n, 1);
        if (m_Cut || m_CellsLeft < cells)
        {
            if (!m_Cut)
                m_Song.LogMessage(LogLevel::Warning, u"The order list places its patterns over one another more "
                                                     u"often than a song can hold: its last entries are left out.");
            m_Cut = true;
            return;
        }
        m_CellsLeft -= cells;
        const uint32_t entryEnd = uint32_t(entry.x) + rows;
        std::array<uint8_t, 256> lastNotes{};
        Sequence &order = m_Song.m_Sequences();
        uint32_t page = entry.x / kPageRows, row = entry.x % kPageRows;
        uint32_t r = 0;
        for (; r < rows; r++, row++)
        {
            // The entry ends with the data: rows past it are not there to place, and zeros would place volume 0.
            if (channels != 0 && !file.HasBytes(5))
                break;
            if (row == kPageRows)
            {
                row = 0;
                page++;
            }
            if (page >= order.size())
            {
                order.resize(page + 1, kOrderStop);
                const PATTERNINDEX pat = FirstFreePattern();
                if (pat != kPatternIndexInvalid && m_Song.m_Patterns.CreateAt(pat, kPageRows))
                    order[page] = pat;
            }
            if (!m_Song.m_Patterns.IsValidPat(order[page]))
            {
                r = rows;
                break;
            }
            Pattern &pattern = m_Song.m_Patterns[order[page]];
            uint32_t c = 0;
            for (uint8_t b[5]; c < n && file.ReadStruct(b); c++)
                ConvertCell(pattern, row, static_cast<CHANNELINDEX>(entry.y + c), b, lastNotes[c], entryEnd);
            if (c < n)
            {
                r++;
                break;
            }
            file.Advance(5 * std::size_t(channels - n));
        }
        m_SongEnd = std::max(m_SongEnd, uint32_t(entry.x) + r);
    }

    // The last page ends where the last entry does; pages nothing was placed on share one empty pattern.
    void Finish()
    {
        Sequence &order = m_Song.m_Sequences();
        if (m_SongEnd % kPageRows != 0 && (m_SongEnd / kPageRows) < order.size())
        {
            const PATTERNINDEX pat = order[m_SongEnd / kPageRows];
            if (m_Song.m_Patterns.IsValidPat(pat))
                m_Song.m_Patterns[pat].SetRowCount(m_SongEnd % kPageRows);
        }
        PATTERNINDEX empty = kOrderStop;
        bool created = false;
        for (PATTERNINDEX &entry : order)
        {
            if (entry != kOrderStop)
                continue;
            if (!created)
            {
                created = true;
                const PATTERNINDEX pat = FirstFreePattern();
                if (pat != kPatternIndexInvalid && m_Song.m_Patterns.CreateAt(pat, kPageRows))
                    empty = pat;
            }
            entry = empty;
        }
    }

private:
    // Patterns are only ever added here, so the search resumes where the last one ended.
    PATTERNINDEX FirstFreePattern()
    {
        for (; m_NextFree < kPatternIndexInvalid; m_NextFree++)
        {
            if (!m_Song.m_Patterns.IsValidPat(m_NextFree))
                return m_NextFree;
        }
        return kPatternIndexInvalid;
    }

    // A jump to a place on the time line: the page in the effect, the row as a break in the extra channel.
    void JumpTo(Pattern &pattern, uint32_t row, PatternCell &cell, uint32_t position)
    {
        cell.command = EffectCommand::PositionJump;
        cell.param = static_cast<uint8_t>(position / kPageRows);
        PatternCell &breakCell = pattern.GetCell(row, m_BreakChannel);
        breakCell.command = EffectCommand::PatternBreak;
        breakCell.param = static_cast<uint8_t>(position % kPageRows);
    }

    void ConvertCell(Pattern &pattern, uint32_t row, CHANNELINDEX channel, const uint8_t (&b)[5], uint8_t &lastNote,
                     uint32_t entryEnd)
    {
        using E = EffectCommand;
        PatternCell &cell = pattern.GetCell(row, channel);
        if (b[0] >= 1 && b[0] <= 0x8F)
        {
            cell.note = static_cast<uint8_t>((b[0] >> 4) * 12 + (b[0] & 0x0F) + 13);
            lastNote = cell.note;
        }
        else
            cell.note = Notes::None;
        cell.instr = b[1];
        if (b[2] != 0xFF)
        {
            cell.volcmd = VolumeCommand::Volume;
            cell.vol = b[2];
        }
        else
        {
            cell.volcmd = VolumeCommand::None;
            cell.vol = 0;
        }
        if (b[3] >= 23)
            return;
        constexpr E kCommands[23] = {
            E::None,         E::PortamentoUp,  E::PortamentoDown, E::TonePortamento, E::VolumeSlide,
            E::Tremolo,      E::Vibrato,       E::S3MExtended,    E::S3MExtended,    E::SetTempo,
            E::SetSpeed,     E::PositionJump,  E::PositionJump,   E::SampleOffset,   E::S3MExtended,
            E::Retrigger,    E::S3MExtended,   E::S3MExtended,    E::S3MExtended,    E::FineVibrato,
            E::VibratoVolSlide, E::TonePortaVolSlide, E::OffsetPercentage,
        };
        const uint8_t x = b[4];
        cell.command = kCommands[b[3]];
        cell.param = x;
        const auto oneWaySlide = [&]
        {
            if ((x & 0xF0) && (x & 0x0F) && (x & 0xF0) != 0xF0)
                cell.param = x | 0x0F;
        };
        switch (b[3])
        {
        case 4:
        case 20:
        case 21: oneWaySlide(); break;
        case 7: cell.param = static_cast<uint8_t>(0x40 + (x & 3)); break;
        case 8: cell.param = static_cast<uint8_t>(0x30 + (x & 3)); break;
        case 11:
            if (x < m_Orders.size())
                JumpTo(pattern, row, cell, m_Orders[x].x);
            break;
        case 12: JumpTo(pattern, row, cell, entryEnd); break;
        case 13:
        case 22:
            if (cell.note == Notes::None)
                cell.note = lastNote;
            break;
        case 14: cell.param = static_cast<uint8_t>(0x80 + (x & 0x0F)); break;
        case 16: cell.param = static_cast<uint8_t>(0xD0 + std::min<uint8_t>(x, 15)); break;
        case 17: cell.param = static_cast<uint8_t>(0xC0 + std::min<uint8_t>(x, 15)); break;
        case 18: cell.param = static_cast<uint8_t>(0xE0 + std::min<uint8_t>(x, 15)); break;
        default: break;
        }
    }

    CSoundFile &m_Song;
    const PLMFileHeader &m_Header;
    const std::vector<PLMOrder> &m_Orders;
    const CHANNELINDEX m_BreakChannel;
    uint64_t m_CellsLeft = kMaxPlacedCells;
    bool m_Cut = false; // an entry did not fit: reported once, and no later entry is placed
    uint32_t m_SongEnd = 0;
    PATTERNINDEX m_NextFree = 0;
};

} // namespace

bool CSoundFile::ReadPLM(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    PLMFileHeader h;
    if (!file.ReadStruct(h) || std::memcmp(h.magic, "PLM\x1A", 4) != 0 || h.version != 0x10 || h.numChannels < 1 ||
        h.numChannels > 32 || h.headerSize < sizeof(PLMFileHeader) ||
        !file.HasBytes(h.headerSize - sizeof(PLMFileHeader) +
                       4 * (std::size_t(h.numPatterns) + h.numOrders + h.numSamples)))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;
    if (!file.Seek(h.headerSize))
        return false;

    InitializeForType(MOD_TYPE_PLM);
    for (CHANNELINDEX chn = 0; chn < kMaxPatternChannels; chn++)
        ResetChannel(chn);
    m_SongFlags |= SongFlag::ITOldEffects;
    m_FormatDetails.formatName = u"Disorder Tracker 2";
    m_FormatDetails.type = u"plm";
    m_FormatDetails.charset = zik::Charset::CP437;
    m_SongName = zik::DecodeFixedText(zik::FixedTextMode::Blank, h.songName, sizeof(h.songName));
    m_NumChannels = static_cast<CHANNELINDEX>(h.numChannels + 1);
    m_SamplePreAmp = h.amplification;
    m_DefaultTempo = uint32_t(h.tempo) * 10000;
    m_DefaultSpeed = h.speed;
    for (CHANNELINDEX chn = 0; chn < h.numChannels; chn++)
        m_ChannelSettings[chn].panning = static_cast<uint16_t>(h.panning[chn] * 17);
    m_NumSamples = h.numSamples;

    // The probe made sure that the three tables are there.
    std::vector<PLMOrder> orders(h.numOrders);
    file.ReadBytes(orders.data(), sizeof(PLMOrder) * orders.size());
    std::vector<uint32_t> patternOffsets, sampleOffsets;
    file.ReadUint32Vector(patternOffsets, h.numPatterns);
    file.ReadUint32Vector(sampleOffsets, h.numSamples);
    patternOffsets.resize(h.numPatterns);
    sampleOffsets.resize(h.numSamples);

    ReadSamples(file, sampleOffsets, *this, flags);

    if (HasFlag(flags, LoadFlags::Patterns))
    {
        m_Sequences().clear();
        PLMTimeLine timeLine(*this, h, orders);
        for (const PLMOrder &entry : orders)
        {
            if (entry.pattern >= h.numPatterns || entry.y > h.numChannels ||
                patternOffsets[entry.pattern] >= file.GetLength())
                continue;
            timeLine.Place(file, entry, patternOffsets[entry.pattern]);
        }
        timeLine.Finish();
    }
    return true;
}
