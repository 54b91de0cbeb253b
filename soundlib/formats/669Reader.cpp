// Composer 669 and UNIS 669 modules: eight channels, 64-row patterns each with its own speed and last row, and
// effects that keep running on the following rows of their channel until a note or another effect stops them.

#include "common/FileCursorText.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <array>
#include <cstring>

namespace
{

#pragma pack(push, 1)
// The order table is indexed by song position, but tempoList and breaks are indexed by pattern
// number. All three tables hold 128 entries however many are in use.
struct Header669
{
    char magic[2]; // "if" or "JN"
    char songMessage[108];
    uint8_t samples;
    uint8_t patterns;
    uint8_t restartPos;
    uint8_t orders[128];
    uint8_t tempoList[128];
    uint8_t breaks[128];

    // Two signature bytes prove little, so the ranges of the tables are tested as well. The limits
    // also keep later indexing in bounds: restartPos into orders, and pattern numbers into
    // tempoList and breaks.
    bool IsValid() const
    {
        if (std::memcmp(magic, "if", 2) != 0 && std::memcmp(magic, "JN", 2) != 0)
            return false;
        if (samples > 64 || restartPos >= 128 || patterns > 128)
            return false;
        for (std::size_t i = 0; i < 128; i++)
        {
            if (orders[i] < 128 && tempoList[i] == 0)
                return false;
            // Above 127 only the two marker values 0xFE and 0xFF are accepted.
            if (orders[i] >= 128 && orders[i] < 0xFE)
                return false;
            if (breaks[i] >= 64)
                return false;
        }
        return true;
    }
};
static_assert(sizeof(Header669) == 497);

struct SampleHeader669
{
    char fileName[13];
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopEnd;
};
// Holds only because of the packing: with natural alignment, three padding bytes after fileName
// would make it 28.
static_assert(sizeof(SampleHeader669) == 25);
#pragma pack(pop)

constexpr std::size_t kPatternBytes = 64 * 8 * 3;
constexpr uint32_t kMaxSampleLength = 0x4000000;

void ConvertSample(Sample &sample, const SampleHeader669 &h)
{
    sample.ResetToDefaults(MOD_TYPE_669);
    sample.m_C5Rate = 8363;
    sample.m_Length = h.length;
    sample.m_LoopStart = h.loopStart;
    sample.m_LoopEnd = h.loopEnd;
    // A loop from 0 to beyond the sample's end counts as no loop: length 1000 with loop 0 to 5000
    // gets loop end 0 and no Loop flag. With a non-zero start the loop is kept and left to
    // ClampLoops.
    if (h.loopEnd > h.length && h.loopStart == 0)
        sample.m_LoopEnd = 0;
    else if (h.loopEnd != 0)
    {
        sample.m_Flags |= SampleFlag::Loop;
        sample.ClampLoops();
    }
}

// The effect a remembered byte stands for; the memory is cleared for effects that act only once.
void ConvertEffect(PatternCell &cell, uint8_t &memory)
{
    const uint8_t param = memory & 0x0F;
    switch (memory >> 4)
    {
    case 0:
        cell.command = EffectCommand::PortamentoUp;
        cell.param = param;
        break;
    case 1:
        cell.command = EffectCommand::PortamentoDown;
        cell.param = param;
        break;
    case 2:
        cell.command = EffectCommand::TonePortamento;
        cell.param = param;
        break;
    case 3:
        cell.command = EffectCommand::PortamentoUp;
        // The high nibble 0xF marks a fine slide, so 0x35 becomes parameter 0xF5. Clearing the
        // memory afterwards keeps it from repeating on the next row.
        cell.param = static_cast<uint8_t>(0xF0 | param);
        memory = 0xFF;
        break;
    case 4:
        cell.command = EffectCommand::Arpeggio;
        // Copies the nibble into both halves: 0x43 gives 0x33.
        cell.param = static_cast<uint8_t>(param * 0x11);
        break;
    case 5:
        cell.command = EffectCommand::SetSpeed;
        cell.param = param;
        memory = 0xFF;
        break;
    case 6:
        // Other parameters leave the cell without a command.
        if (param == 1)
        {
            cell.command = EffectCommand::PanningSlide;
            cell.param = 0xF4;
        }
        break;
    case 7:
        cell.command = EffectCommand::Retrigger;
        cell.param = param;
        break;
    default:
        break;
    }
}

void ReadPattern(zik::FileCursor &file, Pattern &pattern, const Header669 &h, PATTERNINDEX pat)
{
    // One running effect byte per channel, 0xFF meaning none. The array is local, so no effect
    // carries over into the next pattern.
    std::array<uint8_t, 8> memory;
    memory.fill(0xFF);
    for (uint32_t row = 0; row < 64; row++)
    {
        for (CHANNELINDEX chn = 0; chn < 8; chn++)
        {
            uint8_t b[3] = {};
            file.ReadStructOrZero(b);
            PatternCell &cell = pattern.GetCell(row, chn);
            // First byte below 0xFE: note, instrument and volume; 0xFE: volume only; 0xFF:
            // neither.
            if (b[0] < 0xFE)
            {
                cell.note = static_cast<uint8_t>((b[0] >> 2) + 37);
                // The six-bit instrument number straddles two bytes and is stored from 0. Bytes
                // 0x0D 0x20 give note 3 + 37 = 40 and instrument ((1 << 4) | 2) + 1 = 19.
                cell.instr = static_cast<uint8_t>((((b[0] & 3) << 4) | (b[1] >> 4)) + 1);
                // Must come before the effect byte is looked at, so that an effect on the note's
                // own row still starts.
                memory[chn] = 0xFF;
            }
            if (b[0] != 0xFF)
            {
                cell.volcmd = VolumeCommand::Volume;
                // Scales 0..15 to 0..64 with rounding: 8 gives 520 / 15 = 34, and 15 gives 64.
                cell.vol = static_cast<uint8_t>(((b[1] & 0x0F) * 64 + 8) / 15);
            }
            if (b[2] != 0xFF)
                memory[chn] = b[2];
            // A zero parameter stops the running effect, so 0x20 ends a slide; 0x30 is exempt and
            // still converted.
            if ((b[2] & 0x0F) == 0 && b[2] != 0x30)
                memory[chn] = 0xFF;
            // Also runs on rows without an effect byte, which is how a remembered effect is
            // repeated.
            if (memory[chn] != 0xFF)
                ConvertEffect(cell, memory[chn]);
        }
    }
    // A last row of 63 is the pattern's natural end and needs no break. Break and speed are placed
    // after the cells are filled, because ConvertEffect would overwrite them.
    if (h.breaks[pat] < 63)
    {
        LoaderEffectPlacer brk(EffectCommand::PatternBreak, 0);
        pattern.PlaceEffect(brk.AtRow(h.breaks[pat]).RetryNext());
    }
    LoaderEffectPlacer speed(EffectCommand::SetSpeed, h.tempoList[pat]);
    pattern.PlaceEffect(speed.AtRow(0).RetryNext());
}

} // namespace

bool CSoundFile::Read669(zik::FileCursor &file, LoadFlags flags)
{
    Header669 h;
    file.SeekToStart();
    if (!file.ReadStruct(h) || !h.IsValid())
        return false;
    // Probing ends before InitializeForType, so it leaves the song unchanged.
    if (flags == LoadFlags::ProbeOnly)
        return true;
    // Sample data is not counted, so a file cut short within it still passes.
    if (!file.HasBytes(std::size_t(h.patterns) * kPatternBytes + std::size_t(h.samples) * sizeof(SampleHeader669)))
        return false;

    InitializeForType(MOD_TYPE_669);
    m_MinPeriod = 112;
    m_MaxPeriod = 13696;
    m_NumChannels = 8;
    m_DefaultTempo = 780000;
    m_DefaultSpeed = 4;
    m_FormatDetails.formatName = u"Composer 669";
    m_FormatDetails.type = u"669";
    m_FormatDetails.madeWithTracker = std::memcmp(h.magic, "JN", 2) == 0 ? u"UNIS 669" : u"Composer 669";
    m_FormatDetails.charset = zik::Charset::CP437;

    m_NumSamples = h.samples;
    for (SAMPLEINDEX smp = 1; smp <= h.samples; smp++)
    {
        SampleHeader669 sh;
        file.ReadStructOrZero(sh);
        // One sample of 64 MiB or more rejects the whole file.
        if (sh.length >= kMaxSampleLength)
            return false;
        ConvertSample(m_Samples[smp], sh);
        SetSampleName(smp, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, sh.fileName,
                                                sizeof(sh.fileName)));
    }

    // The message is three lines of 36 characters, and the first doubles as the title.
    m_SongName = zik::DecodeFixedText(zik::FixedTextMode::Blank, h.songMessage, 36);
    m_SongMessage.SetFromFixedWidthLines(h.songMessage, sizeof(h.songMessage), 36, 0);

    SetOrdersFromBytesMapped(m_Sequences(), h.orders, sizeof(h.orders), 0xFF, 0xFE);
    // Also rules out a restart on a marker, as 0xFE and 0xFF are above any valid pattern count.
    if (h.orders[h.restartPos] < h.patterns)
        m_Sequences().SetRestartPos(h.restartPos);

    for (CHANNELINDEX chn = 0; chn < 8; chn++)
    {
        m_ChannelSettings[chn].Reset();
        m_ChannelSettings[chn].panning = (chn & 1) ? 208 : 48;
    }

    m_Patterns.SetSize(h.patterns);
    for (PATTERNINDEX pat = 0; pat < h.patterns; pat++)
    {
        if (!HasFlag(flags, LoadFlags::Patterns) || !m_Patterns.CreateAt(pat, 64))
        {
            // Skipped patterns must still be stepped over, or the sample data would be read from
            // the wrong place.
            file.Advance(kPatternBytes);
            continue;
        }
        ReadPattern(file, m_Patterns[pat], h, pat);
    }

    if (HasFlag(flags, LoadFlags::Samples))
    {
        // Sample data follows the last pattern in header order with no stored offsets, so each
        // read starts where the previous one stopped.
        const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::UnsignedPCM);
        for (SAMPLEINDEX smp = 1; smp <= h.samples; smp++)
            codec.ReadSample(m_Samples[smp], file);
    }
    return true;
}
