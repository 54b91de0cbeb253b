// Epic MegaGames MASI modules, the older form ("PSM" 0xFE): a header with the offsets of four tagged tables (orders,
// panning, sample headers, patterns) and of a comment.

#include "common/FileCursorText.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Loads a song whose parts are found through absolute file offsets. The fixed header is checked
// first, then one tagged table after another is sought; a missing table is passed over, one lost
// past the end is noted, and loading goes on either way. The channel count has to be set before
// the patterns are read, since their channel numbers are clamped to it. Pattern events are decoded
// in sequence and their effects mapped to S3M-style commands. The constant lies outside the byte
// range, so no order byte can match it as a marker.
constexpr uint16_t kNoMarker = 0x100; // every order byte is a pattern number

#pragma pack(push, 1)
// Packed so that the fields fall on the file's byte positions; the size check below catches a
// member that shifts the rest.
struct PSM16FileHeader
{
    uint8_t magic[4]; // "PSM" 0xFE
    char songName[59];
    uint8_t dosEOF; // 0x1A
    uint8_t songType;
    uint8_t formatVersion;
    uint8_t patternVersion;
    uint8_t speed;
    uint8_t tempo;
    uint8_t masterVolume; // 0xFF = not set
    uint16_t unused1;
    uint16_t numOrders;
    uint16_t numPatterns;
    uint16_t numSamples;
    uint16_t channelsPlayed;
    uint16_t channelsStored;
    uint32_t orderOffset;
    uint32_t panOffset;
    uint32_t patternOffset;
    uint32_t sampleOffset;
    uint32_t commentOffset;
    uint8_t unused2[44];

    // The fourth magic byte separates this form from the newer one, which has a space there. The
    // channel tests leave a maximum of 1 to 127, and ReadPatterns relies on that when it subtracts
    // one from the channel count.
    bool IsValid() const
    {
        return std::memcmp(magic, "PSM\xFE", 4) == 0 && dosEOF == 0x1A && (songType & 3) == 0 &&
               (formatVersion == 0x10 || formatVersion == 0x01) && patternVersion == 0 && channelsPlayed < 128 &&
               channelsStored < 128 && (channelsPlayed != 0 || channelsStored != 0);
    }
};
static_assert(sizeof(PSM16FileHeader) == 146);

// One entry of the "PSAH" table. ReadSamples cuts the table out in steps of the same 64 bytes, so
// the two must change together.
struct PSM16SampleHeader
{
    enum Flags : uint8_t
    {
        SixteenBit = 0x04,
        Unsigned = 0x08,
        Delta = 0x10,
        PingPong = 0x20,
        Loop = 0x80,
    };
    char fileName[13];
    char name[24];
    uint32_t dataOffset;
    uint32_t unused;
    uint16_t number;
    uint8_t flags;
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint8_t finetune;
    uint8_t volume;
    uint16_t sampleRate;
};
static_assert(sizeof(PSM16SampleHeader) == 64);
#pragma pack(pop)

// The table whose offset points just behind its tag, when it is there. A table the header places at or past the
// end of the data was cut off with it.
bool SeekToTable(zik::FileCursor &file, uint32_t offset, const char (&tag)[5])
{
    // The tag takes the four bytes before the offset: for offset 150 it is read from 146 to 149.
    // An offset of 4 or less would put it on the file's own magic or before the start, and counts
    // as no table rather than as lost data.
    if (offset <= 4)
        return false;
    if (offset >= file.GetLength())
    {
        zik::FileCursor::NoteShortRead();
        return false;
    }
    return file.Seek(offset - 4) && file.MatchMagic(tag);
}

void ReadSamples(zik::FileCursor &file, uint16_t count, CSoundFile &song, LoadFlags flags)
{
    // The headers get a cursor of their own, because the loop moves file to the sample data and
    // would otherwise lose its place in the table.
    zik::FileCursor headers = file.ReadChunk(64 * std::size_t(count));
    PSM16SampleHeader sh;
    while (headers.ReadStruct(sh))
    {
        // Numbers start at 1 and need not be in order. A slot that already holds data keeps it, so
        // a repeated number can't replace a loaded sample.
        if (sh.number < 1 || sh.number >= kMaxSamples || song.m_Samples[sh.number].HasData())
            continue;
        const SAMPLEINDEX slot = sh.number;
        song.m_NumSamples = std::max(song.m_NumSamples, slot);
        Sample &sample = song.m_Samples[slot];
        sample.ResetToDefaults(MOD_TYPE_PSM);
        zik::CharBufRef(sample.m_FileName)
            .Assign(zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, sh.fileName, sizeof(sh.fileName)));
        sample.m_Length = sh.length;
        sample.m_LoopStart = sh.loopStart;
        sample.m_LoopEnd = sh.loopEnd;
        // The shift below works on this rate, so it has to be set first. Flipping bit 3 makes the
        // low nibble a signed step: 0x70 becomes 120 and shifts nothing, 0x71 gives +1/192 octave,
        // 0x7F gives -1/192, and 0x80 gives 136, a full semitone up.
        sample.m_C5Rate = sh.sampleRate;
        // Sixteenths of a semitone around 0x70.
        sample.ShiftRateByOctaves((int((sh.finetune ^ 8)) - 120) / 192.0);
        sample.m_Volume = static_cast<uint16_t>(4 * std::min<uint8_t>(sh.volume, 64));
        sample.m_Flags = 0;
        if (sh.flags & PSM16SampleHeader::SixteenBit)
        {
            sample.m_Flags |= SampleFlag::SixteenBit;
            // The stored length counts bytes and a 16-bit frame takes two, so 1000 bytes make 500
            // frames.
            sample.m_Length /= 2;
        }
        if (sh.flags & PSM16SampleHeader::PingPong)
            sample.m_Flags |= SampleFlag::PingPongLoop;
        if (sh.flags & PSM16SampleHeader::Loop)
            sample.m_Flags |= SampleFlag::Loop;
        song.SetSampleName(slot, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, sh.name, sizeof(sh.name)));
        if (!HasFlag(flags, LoadFlags::Samples))
            continue;
        if (sh.dataOffset >= file.GetLength() || !file.Seek(sh.dataOffset))
        {
            if (sample.m_Length != 0)
                zik::FileCursor::NoteShortRead();
            continue;
        }
        // Unsigned wins over Delta when both bits are set. Delta is also the default when no bit
        // but Loop is set: 0x80 is read as delta, while 0x84, a looped 16-bit sample, is read as
        // signed PCM.
        uint8_t encoding = SampleCodec::SignedPCM;
        if (sh.flags & PSM16SampleHeader::Unsigned)
            encoding = SampleCodec::UnsignedPCM;
        else if ((sh.flags & PSM16SampleHeader::Delta) || (sh.flags & 0x7F) == 0)
            encoding = SampleCodec::DeltaPCM;
        SampleCodec((sh.flags & PSM16SampleHeader::SixteenBit) ? 16 : 8, SampleCodec::Mono, SampleCodec::LittleEndian,
                    encoding)
            .ReadSample(sample, file);
    }
}

// Looks at cell.note as well as e and x, so the note of the same event must be decoded first. It
// may also read further operand bytes from data, which keeps the cursor on the next event.
void ConvertEffect(PatternCell &cell, uint8_t e, uint8_t x, zik::FileCursor &data)
{
    using E = EffectCommand;
    const auto set = [&](E command, unsigned param)
    {
        cell.command = command;
        cell.param = static_cast<uint8_t>(param);
    };
    switch (e)
    {
    // The high nibble slides up and the low one down, and an F in the other nibble makes the slide
    // fine: x = 3 gives 0x3F here, then 0x30, 0xF3 and 0x03 in the next three cases.
    case 1: set(E::VolumeSlide, (x << 4) + 0x0F); break;
    case 2: set(E::VolumeSlide, x << 4); break;
    case 3: set(E::VolumeSlide, x | 0xF0); break;
    case 4: set(E::VolumeSlide, x & 0x0F); break;
    case 10: set(E::PortamentoUp, x | 0xF0); break;
    case 11: set(E::PortamentoUp, x); break;
    case 12: set(E::PortamentoDown, x | 0xF0); break;
    case 13: set(E::PortamentoDown, x); break;
    case 14: set(E::TonePortamento, x); break;
    case 15: set(E::S3MExtended, x | 0x10); break;
    case 16: set(E::TonePortaVolSlide, x << 4); break;
    case 17: set(E::TonePortaVolSlide, x & 0x0F); break;
    case 20: set(E::Vibrato, x); break;
    case 21: set(E::S3MExtended, x | 0x30); break;
    case 22: set(E::VibratoVolSlide, x << 4); break;
    case 23: set(E::VibratoVolSlide, x & 0x0F); break;
    case 30: set(E::Tremolo, x); break;
    case 31: set(E::S3MExtended, x | 0x40); break;
    // Three operand bytes: x is dropped, the next is kept as the parameter, which counts in steps
    // of 256 frames, and the last is skipped.
    case 40:
        set(E::SampleOffset, data.ReadUint8());
        data.Advance(1);
        break;
    case 41: set(E::Retrigger, x & 0x0F); break;
    case 42:
        // With a note in the cell, a cut on tick 0 is moved to tick 1, so that the note still
        // sounds briefly.
        if (x != 0)
            set(E::S3MExtended, x | 0xC0);
        else if (cell.note != Notes::None)
            set(E::S3MExtended, 0xC1);
        else
        {
            // A cut on tick 0 without a note: the note cut itself.
            set(E::None, 0xC0);
            cell.note = Notes::NoteCut;
        }
        break;
    case 43: set(E::S3MExtended, x | 0xD0); break;
    case 50: set(E::PositionJump, x); break;
    case 51: set(E::PatternBreak, x); break;
    case 52: set(E::S3MExtended, x | 0xB0); break;
    case 53: set(E::S3MExtended, x | 0xE0); break;
    case 60: set(E::SetSpeed, x); break;
    case 61: set(E::SetTempo, x); break;
    case 70: set(E::Arpeggio, x); break;
    case 71: set(E::S3MExtended, (x & 0x0F) | 0x20); break;
    case 72: set(E::S3MExtended, (x & 0x0F) | 0x80); break;
    default: set(E::None, x); break;
    }
}

void ReadPatterns(zik::FileCursor &file, uint16_t count, CSoundFile &song)
{
    song.m_Patterns.SetSize(count);
    const CHANNELINDEX lastChannel = static_cast<CHANNELINDEX>(song.GetNumChannels() - 1);
    for (PATTERNINDEX pat = 0; pat < count; pat++)
    {
        uint8_t head[4];
        if (!file.ReadStruct(head))
        {
            zik::FileCursor::NoteShortRead();
            break;
        }
        const uint16_t size = static_cast<uint16_t>(head[0] | (head[1] << 8));
        const uint8_t rows = head[2];
        if (size <= 3)
            continue;
        // size counts the 4 head bytes, and blocks are padded to 16: a size of 20 rounds up to 32,
        // of which 28 are still to be read. The chunk is taken before CreateAt, so a pattern that
        // can't be created still leaves the cursor at the next one.
        zik::FileCursor data = file.ReadChunk(((size + 15u) & ~15u) - 4u);
        if (!song.m_Patterns.CreateAt(pat, rows))
            continue;
        Pattern &pattern = song.m_Patterns[pat];
        uint32_t row = 0;
        while (data.HasBytes(1) && row < rows)
        {
            // A zero byte ends the row. Otherwise the low five bits are the channel and the top
            // three tell which fields follow, in fixed order: 0xA2 is channel 2 with a note and
            // instrument, then an effect.
            const uint8_t f = data.ReadUint8();
            if (f == 0)
            {
                row++;
                continue;
            }
            PatternCell &cell = pattern.GetCell(row, std::min<CHANNELINDEX>(f & 0x1F, lastChannel));
            if (f & 0x80)
            {
                uint8_t b[2];
                data.ReadStructOrZero(b);
                cell.note = static_cast<uint8_t>(b[0] + 36);
                cell.instr = b[1];
            }
            if (f & 0x40)
            {
                cell.volcmd = VolumeCommand::Volume;
                cell.vol = std::min<uint8_t>(data.ReadUint8(), 64);
            }
            if (f & 0x20)
            {
                uint8_t b[2];
                data.ReadStructOrZero(b);
                cell.param = b[1];
                ConvertEffect(cell, b[0], b[1], data);
            }
        }
        // Patterns of other lengths than 64 end by themselves in the original player.
        if (rows != 64)
        {
            LoaderEffectPlacer brk(EffectCommand::PatternBreak, 0);
            pattern.PlaceEffect(brk.AtRow(rows - 1u));
        }
    }
}

} // namespace

bool CSoundFile::ReadPSM16(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    PSM16FileHeader h;
    if (!file.ReadStruct(h) || !h.IsValid())
        return false;
    // A probe is answered from the header alone, before the song object is changed.
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_PSM);
    m_FormatDetails.formatName = u"Epic MegaGames MASI (Old Version)";
    m_FormatDetails.type = u"psm";
    m_FormatDetails.charset = zik::Charset::CP437;
    m_NumChannels = static_cast<CHANNELINDEX>(std::min<uint32_t>(std::max<uint32_t>(h.channelsPlayed, h.channelsStored), 127));
    m_SamplePreAmp = h.masterVolume == 0xFF ? 48 : h.masterVolume;
    m_DefaultSpeed = h.speed;
    m_DefaultTempo = uint32_t(h.tempo) * 10000;
    m_SongName = zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, h.songName, sizeof(h.songName));

    if (SeekToTable(file, h.orderOffset, "PORD") &&
        !ReadOrdersU8(m_Sequences(), file, h.numOrders, kNoMarker, kNoMarker))
        zik::FileCursor::NoteShortRead();

    if (SeekToTable(file, h.panOffset, "PPAN"))
    {
        if (!file.HasBytes(32))
            zik::FileCursor::NoteShortRead();
        // The table is read as 32 entries whatever the channel count. The low nibble runs against
        // the panning scale: 0 gives 256, 7 gives 137 and 15 gives 0.
        for (CHANNELINDEX chn = 0; chn < 32; chn++)
        {
            m_ChannelSettings[chn].Reset();
            m_ChannelSettings[chn].panning = static_cast<uint16_t>(((15 - (file.ReadUint8() & 0x0F)) * 256 + 8) / 15);
        }
    }

    if (SeekToTable(file, h.sampleOffset, "PSAH"))
        ReadSamples(file, h.numSamples, *this, flags);

    if (HasFlag(flags, LoadFlags::Patterns) && SeekToTable(file, h.patternOffset, "PPAT"))
        ReadPatterns(file, h.numPatterns, *this);

    // The comment has no tag, only a 16-bit length before its text. Offset 0 means there is none.
    if (h.commentOffset != 0 && h.commentOffset < file.GetLength() && file.Seek(h.commentOffset))
    {
        const uint16_t length = file.ReadUint16LE();
        zik::FileCursor comment = file.ReadChunk(length);
        m_SongMessage.SetFromFile(comment, length, SongMessage::leAutodetect);
    }
    else if (h.commentOffset != 0)
        zik::FileCursor::NoteShortRead();
    return true;
}
