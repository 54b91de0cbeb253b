// UltraTracker modules ("MAS_UTrack_V00" and a version character 1 to 4): patterns stored channel by channel with
// a repeat prefix for runs of equal cells, two effect columns per cell, and loops that hold while the key does.

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

#pragma pack(push, 1)
// Packed record of a version 4 sample header, filled from the raw bytes of the file, so the order
// and width of the fields are the file format. Versions 1 to 3 store 64 bytes without the speed
// field; ReadULT moves those into this layout before it calls ConvertTo.
struct ULTSampleHeader
{
    char name[32];
    char fileName[12];
    uint32_t loopStart;
    uint32_t loopEnd;
    uint32_t sizeStart;
    uint32_t sizeEnd;
    uint8_t volume;
    uint8_t flags;
    uint16_t speed; // C2 rate; version 4 only
    int16_t finetune;

    enum Flags : uint8_t
    {
        SixteenBit = 0x04,
        Loop = 0x08,
        PingPong = 0x10,
    };

    // Sets the sample's properties only; its data is read much later, behind the patterns. An
    // empty or reversed size range returns early with the defaults and the file name, since the
    // unsigned subtraction below would wrap to a huge length.
    void ConvertTo(Sample &sample) const
    {
        sample.ResetToDefaults(MOD_TYPE_ULT);
        zik::CharBufRef(sample.m_FileName)
            .Assign(zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, fileName, sizeof(fileName)));
        if (sizeStart >= sizeEnd)
            return;
        sample.m_Length = sizeEnd - sizeStart;
        sample.m_SustainStart = loopStart;
        sample.m_SustainEnd = std::min(sample.m_Length, loopEnd);
        sample.m_Volume = volume;
        sample.m_C5Rate = speed;
        // 393216 is 12 x 32768, so the finetune spans about one semitone either way: at a speed of
        // 8363, a finetune of 32767 gives 8860 and -32768 gives 7894.
        if (finetune != 0)
        {
            const double rate = std::round(speed * std::pow(2.0, finetune / 393216.0));
            sample.m_C5Rate = static_cast<uint32_t>(std::clamp(rate, 0.0, 4294967295.0));
        }
        if (flags & Loop)
            sample.m_Flags |= SampleFlag::SustainLoop;
        if (flags & PingPong)
            sample.m_Flags |= SampleFlag::PingPongSustain;
        // Only the loop points are halved for 16-bit data: they are taken as byte offsets, while
        // the length is used as a count of sample values.
        if (flags & SixteenBit)
        {
            sample.m_Flags |= SampleFlag::SixteenBit;
            sample.m_SustainStart /= 2;
            sample.m_SustainEnd /= 2;
        }
    }
};
static_assert(sizeof(ULTSampleHeader) == 66);
#pragma pack(pop)

// Converts one effect column in place: param holds the raw parameter on entry and the converted
// one on return. The version is the character from the header, so it is compared with '3' and '4',
// not with the numbers 3 and 4.
void ConvertCommand(EffectCommand &command, uint8_t &param, uint8_t nibble, char version)
{
    using E = EffectCommand;
    const auto set = [&](E c, unsigned p)
    {
        command = c;
        param = static_cast<uint8_t>(p);
    };
    const uint8_t p = param;
    switch (nibble)
    {
    case 0x0:
        (p == 0 || version < '3') ? set(E::None, 0) : set(E::Arpeggio, p);
        break;
    case 0x1:
        set(E::PortamentoUp, p);
        break;
    case 0x2:
        set(E::PortamentoDown, p);
        break;
    case 0x3:
        set(E::TonePortamento, p);
        break;
    case 0x4:
        set(E::Vibrato, p);
        break;
    // Either half of the parameter can select the action, and the test for 2 comes first: 0x2C
    // plays backwards and does not release the key.
    case 0x5:
        if ((p & 0x0F) == 2 || (p >> 4) == 2)
            set(E::S3MExtended, 0x9F); // play backwards
        else if (((p & 0x0F) == 0x0C || (p >> 4) == 0x0C) && version >= '3')
            set(E::KeyOff, 0);
        else
            set(E::None, 0);
        break;
    case 0x7:
        version < '4' ? set(E::None, 0) : set(E::Tremolo, p);
        break;
    // The value stays raw here, because ReadCell needs to see both columns before it can scale an
    // offset.
    case 0x9:
        set(E::SampleOffset, p);
        break;
    // With both halves set only the upper one counts: 0x35 becomes 0x30, while 0x05 stays as it
    // is.
    case 0xA:
        set(E::VolumeSlide, (p & 0xF0) ? (p & 0xF0) : p);
        break;
    case 0xB:
        set(E::SetPanning, (p & 0x0F) * 17);
        break;
    case 0xC:
        set(E::SetVolume, p / 4);
        break;
    // The row is stored as two decimal digits, one in each half: 0x32 means row 32.
    case 0xD:
        set(E::PatternBreak, (p >> 4) * 10 + (p & 0x0F));
        break;
    case 0xE:
        // The fine slides put their amount beside a half of 15: 0x13 becomes 0xF3, 0xA3 becomes
        // 0x3F and 0xB3 becomes 0xF3.
        switch (p >> 4)
        {
        case 0x1:
            set(E::PortamentoUp, p | 0xF0);
            break;
        case 0x2:
            set(E::PortamentoDown, p | 0xF0);
            break;
        case 0x8:
            version >= '4' ? set(E::S3MExtended, 0x60 + (p & 0x0F)) : set(E::None, 0);
            break;
        case 0x9:
            set(E::Retrigger, p & 0x0F);
            break;
        case 0xA:
            set(E::VolumeSlide, ((p & 0x0F) << 4) + 0x0F);
            break;
        case 0xB:
            set(E::VolumeSlide, p | 0xF0);
            break;
        case 0xC:
        case 0xD:
            set(E::S3MExtended, p);
            break;
        default:
            set(E::None, 0);
            break;
        }
        break;
    // Values up to 47 are a speed, those from 48 a tempo. A speed of 0 is passed on as it is;
    // PostProcessPattern replaces it.
    case 0xF:
        set(p > 47 ? E::SetTempo : E::SetSpeed, p);
        break;
    default:
        set(E::None, 0);
        break;
    }
}

// One stored cell and how many rows it fills.
PatternCell ReadCell(zik::FileCursor &file, char version, uint32_t &repeat)
{
    // A plain cell takes five bytes: note, instrument, both effect numbers in one byte, and two
    // parameters. The mark 0xFC puts itself and a count in front, which makes seven.
    uint8_t b = file.ReadUint8();
    repeat = 1;
    if (b == 0xFC)
    {
        repeat = file.ReadUint8();
        b = file.ReadUint8();
    }
    uint8_t rest[4] = {};
    file.ReadStructOrZero(rest);
    PatternCell cell;
    // Note 1 becomes 37 and note 60 becomes 96; 0 and values above 60 leave the cell without a
    // note.
    cell.note = (b >= 1 && b <= 60) ? static_cast<uint8_t>(b + 36) : Notes::None;
    cell.instr = rest[0];
    EffectCommand c1 = EffectCommand::None, c2 = EffectCommand::None;
    uint8_t p1 = rest[2], p2 = rest[3];
    ConvertCommand(c1, p1, rest[1] & 0x0F, version);
    ConvertCommand(c2, p2, rest[1] >> 4, version);

    using E = EffectCommand;
    // Brings a volume command into the first column and a lone command of another kind into the
    // second: vibrato beside a volume in the second column changes places with it, and so does
    // vibrato with nothing beside it.
    const auto swapIfNeeded = [&]
    {
        if (c2 == E::SetVolume || (c2 == E::None && c1 != E::SetVolume))
        {
            std::swap(c1, c2);
            std::swap(p1, p2);
        }
    };
    // With 0x01 and 0x80 the joined value is 384, and 384 >> 6 gives 6. With 0x01 and 0x00 it
    // gives 4, the same as a single column holding 1 gets from the factor 4 below. Results above
    // 255 are cut to 255.
    if (c1 == E::SampleOffset && c2 == E::SampleOffset)
    {
        // Both columns give one offset as a 16-bit number in units of 64 bytes.
        p2 = static_cast<uint8_t>(std::min((uint32_t(p1) << 8 | p2) >> 6, 255u));
        c1 = E::None;
        p1 = 0;
    }
    else if (c1 == E::SampleOffset)
    {
        p1 = static_cast<uint8_t>(std::min(p1 * 4u, 255u));
        swapIfNeeded();
    }
    else if (c2 == E::SampleOffset)
        p2 = static_cast<uint8_t>(std::min(p2 * 4u, 255u));
    else
    {
        if (c1 == c2)
        {
            c2 = E::None;
            p2 = 0;
        }
        swapIfNeeded();
    }
    PatternCell::MergeIntoCombinedEffect(c2, p2, c1, p1);
    cell.SetEffectPair(c1, p1, c2, p2);
    return cell;
}

// Held tone portamentos and the tempo reset after a speed of 0, as UltraTracker plays them.
void PostProcessPattern(Pattern &pattern, CHANNELINDEX channels)
{
    using E = EffectCommand;
    // There is one entry per channel, and ReadULT admits at most 127 channels. Both states start
    // afresh in each pattern, so neither a held slide nor a pending tempo reset crosses into the
    // next one.
    std::array<bool, 128> portaHeld{};
    bool resetTempo = false;
    for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
    {
        for (CHANNELINDEX chn = 0; chn < channels; chn++)
        {
            PatternCell &cell = pattern.GetCell(row, chn);
            // A tone portamento with parameter 0 ends the held slide. The zeros written further
            // down mean the opposite, to go on, so a pattern may pass through here only once: a
            // second pass would take them for ends.
            if (cell.command == E::TonePortamento && cell.param == 0)
            {
                cell.command = E::None;
                portaHeld[chn] = false;
            }
            if (cell.volcmd == VolumeCommand::TonePortamento && cell.vol == 0)
            {
                cell.volcmd = VolumeCommand::None;
                portaHeld[chn] = false;
            }
            if (cell.note == Notes::None && portaHeld[chn])
            {
                // The effect column is preferred, the volume column is the fallback. If both are
                // taken the row gets no slide, but the hold lasts on into the next row.
                if (cell.command == E::None && cell.volcmd != VolumeCommand::TonePortamento)
                {
                    cell.command = E::TonePortamento;
                    cell.param = 0;
                }
                else if (cell.command != E::TonePortamento && cell.volcmd == VolumeCommand::None)
                {
                    cell.volcmd = VolumeCommand::TonePortamento;
                    cell.vol = 0;
                }
            }
            else
                portaHeld[chn] = cell.command == E::TonePortamento || cell.volcmd == VolumeCommand::TonePortamento;
            // After a speed of 0, the next cell with a free effect column, going row by row across
            // the channels, gets tempo 125. The SetTempo test below then clears the flag, as it
            // does for a tempo of the song's own. This follows the portamento step, so a cell
            // whose effect column was filled there is no longer free.
            if (resetTempo && cell.command == E::None)
            {
                cell.command = E::SetTempo;
                cell.param = 125;
            }
            if (cell.command == E::SetSpeed && cell.param == 0)
            {
                cell.param = 6;
                resetTempo = true;
            }
            else if (cell.command == E::SetTempo)
                resetTempo = false;
        }
    }
}

} // namespace

bool CSoundFile::ReadULT(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    uint8_t h[48];
    if (!file.ReadStruct(h) || std::memcmp(h, "MAS_UTrack_V00", 14) != 0 || h[14] < '1' || h[14] > '4')
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;
    const char version = static_cast<char>(h[14]);
    const uint8_t messageLines = h[47];
    // 259 is one byte for the sample count, 256 for the orders and two for the channel and pattern
    // counts.
    if (!file.HasBytes(std::size_t(messageLines) * 32 + 259))
        return false;

    InitializeForType(MOD_TYPE_ULT);
    m_SongName = zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, reinterpret_cast<const char *>(h + 15), 32);
    m_FormatDetails.formatName = u"UltraTracker";
    m_FormatDetails.type = u"ult";
    static constexpr const char16_t *kVersions[4] = {u"<1.4", u"1.4", u"1.5", u"1.6"};
    m_FormatDetails.madeWithTracker = zik::ustring(u"UltraTracker ") + kVersions[version - '1'];
    m_FormatDetails.charset = zik::Charset::CP437;
    m_SongFlags |= SongFlag::ITOldEffects | SongFlag::ITCompatGxx;
    m_SongMessage.SetFromFixedWidthLinesInFile(file, std::size_t(messageLines) * 32, 32, 0);

    m_NumSamples = file.ReadUint8();
    // The sample headers, the order list and the two counts are in every whole file; the headers are read as zeros
    // where they are missing, so a file that ends among them must be told apart here.
    const std::size_t sampleHeaderSize = version >= '4' ? sizeof(ULTSampleHeader) : 64;
    if (!file.HasBytes(m_NumSamples * sampleHeaderSize + 258))
        zik::FileCursor::NoteShortRead();
    for (SAMPLEINDEX smp = 1; smp <= m_NumSamples; smp++)
    {
        ULTSampleHeader sh;
        if (version >= '4')
            file.ReadStructOrZero(sh);
        else
        {
            // The older header agrees with the struct for 62 bytes, then goes straight on to the
            // finetune, which sits at offset 64 here. The rate it lacks is set to 8363.
            std::memset(&sh, 0, sizeof(sh));
            uint8_t raw[64] = {};
            file.ReadBytes(raw, sizeof(raw));
            std::memcpy(&sh, raw, 62);
            std::memcpy(&sh.finetune, raw + 62, 2);
            sh.speed = 8363;
        }
        sh.ConvertTo(m_Samples[smp]);
        SetSampleName(smp, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, sh.name, sizeof(sh.name)));
    }

    ReadOrdersU8(m_Sequences(), file, 256, 0xFF, 0xFE);
    // Both counts are stored less one: 0 means one channel, and 255 means 256 patterns.
    const unsigned channels = (file.HasBytes(1) ? file.ReadUint8() : 0u) + 1u;
    const unsigned patterns = (file.HasBytes(1) ? file.ReadUint8() : 0u) + 1u;
    if (channels > 127)
        return false;
    m_NumChannels = static_cast<CHANNELINDEX>(channels);
    if (version >= '3' && !file.HasBytes(m_NumChannels))
        zik::FileCursor::NoteShortRead();
    for (CHANNELINDEX chn = 0; chn < m_NumChannels; chn++)
    {
        m_ChannelSettings[chn].Reset();
        if (version >= '3')
            m_ChannelSettings[chn].panning = static_cast<uint16_t>((file.ReadUint8() & 0x0F) * 16 + 8);
        else
            m_ChannelSettings[chn].panning = (chn & 1) ? 192 : 64;
    }

    // The header's count is only a claim: a pattern is made when the data reaches it. Every channel of every
    // counted pattern takes at least one cell, so data that ends before them all is data lost.
    m_Patterns.SetSize(static_cast<uint16_t>(patterns));
    bool patternDataEnded = false;
    // The data runs through all patterns for the first channel, then through all of them again for
    // the next. A pattern is therefore created on the first channel's turn and found in place on
    // later ones.
    for (CHANNELINDEX chn = 0; chn < m_NumChannels && !patternDataEnded; chn++)
    {
        for (PATTERNINDEX pat = 0; pat < patterns && !patternDataEnded; pat++)
        {
            if (!file.HasBytes(5))
            {
                patternDataEnded = true;
                break;
            }
            if (!m_Patterns.IsValidPat(pat) && !m_Patterns.CreateAt(pat, 64))
                return false;
            Pattern &pattern = m_Patterns[pat];
            uint32_t row = 0;
            while (row < 64)
            {
                if (!file.HasBytes(1))
                {
                    patternDataEnded = true;
                    break;
                }
                uint32_t repeat;
                const PatternCell cell = ReadCell(file, version, repeat);
                // A run can't leave its pattern: at row 60 a count of 10 fills four rows. A count
                // of 0 would not advance the row, so it ends this channel's part of the pattern
                // and leaves its remaining rows empty.
                repeat = std::min(repeat, 64 - row);
                if (repeat == 0)
                    break;
                for (uint32_t r = row; r < row + repeat; r++)
                    pattern.GetCell(r, chn) = cell;
                row += repeat;
            }
        }
    }
    if (patternDataEnded)
        zik::FileCursor::NoteShortRead();
    // This has to wait until all channels are in place, because the tempo reset searches across
    // them for a free cell.
    for (Pattern &pattern : m_Patterns)
        if (pattern.IsValid())
            PostProcessPattern(pattern, m_NumChannels);

    if (HasFlag(flags, LoadFlags::Samples))
    {
        // The sample data lies in header order without an index, so each read starts where the one
        // before it stopped.
        for (SAMPLEINDEX smp = 1; smp <= m_NumSamples; smp++)
        {
            Sample &sample = m_Samples[smp];
            const bool wide = (sample.m_Flags & SampleFlag::SixteenBit) != 0;
            const SampleCodec codec(wide ? 16 : 8, SampleCodec::Mono, SampleCodec::LittleEndian,
                                    SampleCodec::SignedPCM);
            if (sample.m_Length != 0)
                codec.ReadSample(sample, file);
        }
    }
    return true;
}
