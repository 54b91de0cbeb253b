// Composer 670 modules (CDFM): four sample channels beside nine OPL channels, 32 sample and 32 FM instruments and
// 128 patterns of 64 rows, stored as a stream of note, volume and skip commands. They load as S3M songs whose OPL
// samples hold the FM instruments.

#include "common/FileCursorText.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <array>

namespace
{

// Compatibility flags this reader switches, by number.
namespace Compat
{
constexpr std::size_t BeatingOPLOscillators = 95;
} // namespace Compat

#pragma pack(push, 1)
struct C67SampleHeader
{
    uint32_t unknown; // must be 0
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopEnd;
};
static_assert(sizeof(C67SampleHeader) == 16);

// Image of the first 1954 bytes of the file, filled by a single ReadStruct call, so field order,
// sizes and packing have to match the file. The pattern offset and length tables that follow it
// are read separately in ReadC67.
struct C67FileHeader
{
    uint8_t speed;
    uint8_t restartPos;
    char sampleNames[32][13];
    C67SampleHeader samples[32];
    char fmInstrNames[32][13];
    uint8_t fmInstr[32][11];
    uint8_t orders[256];

    // The header holds no signature field, so recognition rests on value ranges. Orders may be 0
    // to 127 or the end mark 0xFF, names must end in a zero byte, and FM bytes must fit their bit
    // widths.
    bool IsValid() const
    {
        if (speed < 1 || speed > 15)
            return false;
        for (uint8_t ord : orders)
            if (ord >= 128 && ord != 0xFF)
                return false;
        bool anyNonSilent = false;
        for (std::size_t i = 0; i < 32; i++)
        {
            const C67SampleHeader &s = samples[i];
            if (sampleNames[i][12] != 0 || s.unknown != 0 || s.length > 0xFFFFF || fmInstrNames[i][12] != 0 ||
                fmInstr[i][0] > 15 || fmInstr[i][5] > 3 || fmInstr[i][10] > 3)
                return false;
            // A loop end of 0xFFFFF or more skips the loop check. A smaller one must lie within
            // the sample and not before the loop start.
            if (s.length != 0 && s.loopEnd < 0xFFFFF && (s.loopEnd > s.length || s.loopStart > s.loopEnd))
                return false;
            if (s.length != 0)
                anyNonSilent = true;
            for (uint8_t b : fmInstr[i])
                anyNonSilent |= b != 0;
        }
        // Rejects a header in which no sample has a length and no FM byte is set, since blank data
        // could pass the range checks above.
        return anyNonSilent;
    }
};
static_assert(sizeof(C67FileHeader) == 1954);
#pragma pack(pop)

// Header and both pattern tables end here: 1954 + 2 * 128 * 4 = 2978. The pattern offsets count
// from this position.
constexpr std::size_t kPatternDataStart = 2978;
constexpr uint8_t kOPLVolume[16] = {8, 16, 24, 32, 40, 44, 48, 52, 54, 56, 58, 60, 61, 62, 63, 64};

// Maps the low nibble to a volume of up to 64. Sample channels use a linear scale, so 0 gives 4
// and 15 gives 64; FM channels use the table, where 0 gives 8. Zero is therefore not silent on
// either kind.
uint8_t ChannelVolume(CHANNELINDEX channel, uint8_t value)
{
    return channel < 4 ? static_cast<uint8_t>((value & 0x0F) * 4 + 4) : kOPLVolume[value & 0x0F];
}

// False for a command the format does not have.
bool ReadPattern(zik::FileCursor &file, Pattern &pattern)
{
    uint32_t row = 0;
    // Skip commands can push the row past 63. Testing it before each command keeps GetCell within
    // the 64 rows and ends the pattern without needing an end command.
    while (row < 64 && file.HasBytes(1))
    {
        const uint8_t command = file.ReadUint8();
        if (command <= 12)
        {
            const uint8_t b0 = file.ReadUint8();
            const uint8_t b1 = file.ReadUint8();
            const bool sampleChannel = command < 4;
            PatternCell &cell = pattern.GetCell(row, command);
            // Bits 4 to 6 hold the octave and the low nibble the semitone. With b0 = 0x35 an FM
            // channel gets 36 + 5 + 13 = 54, and a sample channel 78, two octaves higher.
            cell.note = static_cast<uint8_t>(12 * ((b0 >> 4) & 7) + (b0 & 0x0F) + 13 + (sampleChannel ? 24 : 0));
            // The top bit of b0 adds 16 to the upper nibble of b1. With b0 = 0x80 and b1 = 0x20 a
            // sample channel gets 1 + 16 + 2 = 19 and an FM channel 51, matching the slots ReadC67
            // fills: 1 to 32 for samples, 33 to 64 for FM.
            cell.instr = static_cast<uint8_t>((sampleChannel ? 1 : 33) + ((b0 >> 3) & 0x10) + (b1 >> 4));
            cell.volcmd = VolumeCommand::Volume;
            cell.vol = ChannelVolume(command, b1);
        }
        else if (command >= 0x20 && command <= 0x2C)
        {
            const CHANNELINDEX channel = command - 0x20;
            PatternCell &cell = pattern.GetCell(row, channel);
            cell.volcmd = VolumeCommand::Volume;
            cell.vol = ChannelVolume(channel, file.ReadUint8());
        }
        else if (command == 0x40)
            row += file.ReadUint8();
        else if (command == 0x60)
        {
            // The end command comes after the last row played, so the break goes on the row before
            // the current one. At row 0 there is no such row and the pattern stays unbroken.
            if (row > 0)
                pattern.GetCell(row - 1, 0).command = EffectCommand::PatternBreak;
            return true;
        }
        else
            return false;
    }
    return true;
}

} // namespace

bool CSoundFile::ReadC67(zik::FileCursor &file, LoadFlags flags)
{
    C67FileHeader h;
    file.SeekToStart();
    if (!file.ReadStruct(h) || !h.IsValid())
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;
    if (!file.HasBytes(1024))
        return false;
    std::array<uint32_t, 128> offsets, lengths;
    for (uint32_t &offset : offsets)
        offset = file.ReadUint32LE();
    for (uint32_t &length : lengths)
        length = file.ReadUint32LE();
    for (std::size_t pat = 0; pat < 128; pat++)
    {
        // The limits on offset and length keep the sum small enough not to overflow, and the
        // length test makes sure each pattern lies wholly inside the file. The song is first
        // changed after this loop.
        if (offsets[pat] > 0xFFFFFF || lengths[pat] < 3 || lengths[pat] > 0x1000 ||
            file.GetLength() < kPatternDataStart + offsets[pat] + lengths[pat])
            return false;
    }

    InitializeForType(MOD_TYPE_S3M);
    for (CHANNELINDEX chn = 0; chn < kMaxPatternChannels; chn++)
        ResetChannel(chn);
    m_FormatDetails.formatName = u"CDFM";
    m_FormatDetails.type = u"c67";
    m_FormatDetails.madeWithTracker = u"Composer 670";
    m_FormatDetails.charset = zik::Charset::CP437;
    m_DefaultSpeed = h.speed;
    m_DefaultTempo = 1430000;
    m_NumChannels = 13;
    m_NumSamples = 64;
    m_CompatFlags.Set(Compat::BeatingOPLOscillators);
    for (CHANNELINDEX chn = 0; chn < 4; chn++)
        m_ChannelSettings[chn].panning = (chn & 1) ? 192 : 64;

    for (SAMPLEINDEX smp = 0; smp < 32; smp++)
    {
        Sample &sample = m_Samples[smp + 1];
        const C67SampleHeader &sh = h.samples[smp];
        sample.ResetToDefaults(MOD_TYPE_S3M);
        SetSampleName(smp + 1, zik::DecodeFixedText(zik::FixedTextMode::Terminated, h.sampleNames[smp], 13));
        sample.m_Length = sh.length;
        // A loop end beyond the sample length means no loop; IsValid lets such values through from
        // 0xFFFFF up.
        if (sh.loopEnd <= sh.length)
        {
            sample.m_LoopStart = sh.loopStart;
            sample.m_LoopEnd = sh.loopEnd;
            sample.m_Flags |= SampleFlag::Loop;
        }
        sample.m_C5Rate = 8287;
    }
    for (SAMPLEINDEX fm = 0; fm < 32; fm++)
    {
        Sample &sample = m_Samples[33 + fm];
        sample.ResetToDefaults(MOD_TYPE_S3M);
        SetSampleName(33 + fm, zik::DecodeFixedText(zik::FixedTextMode::Terminated, h.fmInstrNames[fm], 13));
        const uint8_t *fmBytes = h.fmInstr[fm];
        // File bytes 1 to 5 describe one operator and 6 to 10 the other, while the patch wants
        // them interleaved in pairs. Byte 0, shared by both, follows the pairs.
        const OPLPatch patch{fmBytes[1], fmBytes[6], fmBytes[2], fmBytes[7], fmBytes[3], fmBytes[8],
                             fmBytes[4], fmBytes[9], fmBytes[5], fmBytes[10], fmBytes[0], 0};
        sample.SetOPLPatch(true, patch);
    }

    // No skip item in this format: only the end item is mapped.
    m_Sequences().resize(256);
    for (std::size_t i = 0; i < 256; i++)
        m_Sequences()[i] = h.orders[i] == 0xFF ? kOrderStop : h.orders[i];
    m_Sequences().SetRestartPos(h.restartPos);

    m_Patterns.SetSize(128);
    for (PATTERNINDEX pat = 0; pat < 128; pat++)
    {
        file.Seek(kPatternDataStart + offsets[pat]);
        zik::FileCursor events = file.ReadChunk(lengths[pat]);
        // Without the Patterns flag the commands are not parsed, so an unknown command rejects the
        // file only when patterns are loaded.
        if (!HasFlag(flags, LoadFlags::Patterns) || !m_Patterns.CreateAt(pat, 64))
            continue;
        if (!ReadPattern(events, m_Patterns[pat]))
            return false;
    }

    if (HasFlag(flags, LoadFlags::Samples))
    {
        // Sample data has no offset of its own: it starts where the data of pattern 127 ends and
        // runs through the 32 samples in order, each as long as the m_Length set above.
        file.Seek(kPatternDataStart + offsets[127] + lengths[127]);
        const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::UnsignedPCM);
        for (SAMPLEINDEX smp = 1; smp <= 32; smp++)
            codec.ReadSample(m_Samples[smp], file);
    }
    return true;
}
