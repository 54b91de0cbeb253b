// PolyTracker modules ("PTMF"): up to 32 channels, 64-row packed patterns at offsets in units of 16 bytes, MOD
// effects 0-15 and PolyTracker's own 16-23, and delta-coded samples (16-bit ones as a running sum over bytes).

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "common/Format.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

#pragma pack(push, 1)
// ReadStruct fills this record in one go, so the order, sizes and packing of the fields are the
// file layout itself; a field added or widened here would shift everything after it, which the
// size assertion catches.
struct PTMFileHeader
{
    char songName[28];
    uint8_t dosEOF; // 0x1A
    uint8_t versionLo;
    uint8_t versionHi;
    uint8_t reserved1;
    uint16_t numOrders;
    uint16_t numSamples;
    uint16_t numPatterns;
    uint16_t numChannels;
    uint16_t flags;
    uint8_t reserved2[2];
    char magic[4]; // "PTMF"
    uint8_t reserved3[16];
    uint8_t chnPan[32];
    uint8_t orders[256];
    uint16_t patOffsets[128]; // in units of 16 bytes

    // The upper limits are also array bounds for ReadPTM: 32 channels for chnPan, 256 orders and
    // 128 patterns for patOffsets. Loosening one of them without enlarging its array would let the
    // loading loops index past the header.
    bool IsValid() const
    {
        return std::memcmp(magic, "PTMF", 4) == 0 && dosEOF == 0x1A && versionHi <= 2 && flags == 0 &&
               numChannels >= 1 && numChannels <= 32 && numOrders >= 1 && numOrders <= 256 && numSamples >= 1 &&
               numSamples <= 255 && numPatterns >= 1 && numPatterns <= 128;
    }
};
static_assert(sizeof(PTMFileHeader) == 608);

struct PTMSampleHeader
{
    enum Flags : uint8_t
    {
        // The two low bits are compared as a whole with Sampled, so the values 2 and 3 count as no
        // sample data.
        TypeMask = 0x03,
        Sampled = 0x01,
        Loop = 0x04,
        PingPong = 0x08,
        SixteenBit = 0x10,
    };
    uint8_t flags;
    char fileName[12];
    uint8_t volume;
    uint16_t c4Rate;
    uint16_t unused1;
    uint32_t dataOffset;
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint8_t unused2[14];
    char name[28];
    uint8_t unused3[4];

    // The header's values into the sample; the result says how its data is stored.
    SampleCodec ConvertTo(Sample &sample) const
    {
        sample.ResetToDefaults(MOD_TYPE_S3M);
        // File volumes run 0..64 and the sample's 0..256, so 48 becomes 192, and a stray 70 is
        // held at 64 and becomes 256.
        sample.m_Volume = static_cast<uint16_t>(4 * std::min<uint8_t>(volume, 64));
        sample.m_C5Rate = 2u * c4Rate;
        zik::CharBufRef(sample.m_FileName)
            .Assign(zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, fileName, sizeof(fileName)));
        SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::DeltaPCM);
        // Slots without sample data leave here before length and loop are taken from the header.
        // The codec is still returned, but ReadPTM reads data only when the length is not zero.
        if ((flags & TypeMask) != Sampled)
            return codec;
        sample.m_Length = length;
        sample.m_LoopStart = loopStart;
        sample.m_LoopEnd = loopEnd;
        // The stored end is lowered by one, so 1000 becomes 999. The comparison also keeps an end
        // of 0 from wrapping round to a huge number.
        if (sample.m_LoopStart < sample.m_LoopEnd)
            sample.m_LoopEnd--;
        if (flags & Loop)
            sample.m_Flags |= SampleFlag::Loop;
        if (flags & PingPong)
            sample.m_Flags |= SampleFlag::PingPongLoop;
        if (flags & SixteenBit)
        {
            // The header counts bytes while the sample counts 16-bit frames, hence the halving. It
            // comes after the loop end was lowered: a stored end of 1000 becomes 999 and then 499.
            codec = SampleCodec(16, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::PTMDelta16);
            sample.m_Length /= 2;
            sample.m_LoopStart /= 2;
            sample.m_LoopEnd /= 2;
        }
        return codec;
    }
};
static_assert(sizeof(PTMSampleHeader) == 80);
#pragma pack(pop)

// Fills in the cell's command and parameter. Numbers 0-15 go through ImportMODEffect, 16-23 index
// the table, and anything higher becomes None while keeping its parameter.
void ConvertEffect(PatternCell &cell, uint8_t effect, uint8_t x)
{
    using E = EffectCommand;
    constexpr E kOwnEffects[8] = {E::GlobalVolume,   E::Retrigger,     E::FineVibrato,          E::NoteSlideUp,
                                  E::NoteSlideDown, E::NoteSlideUpRetrigger, E::NoteSlideDownRetrigger,
                                  E::ReverseOffset};
    cell.param = x;
    if (effect < 16)
    {
        // The raw number is only a placeholder for a command until ImportMODEffect translates the
        // cell in place, so the parameter has to be stored before that call.
        cell.command = static_cast<E>(effect);
        cell.ImportMODEffect();
    }
    else if (effect < 24)
        cell.command = kOwnEffects[effect - 16];
    else
        cell.command = E::None;
    // These corrections test the translated command, not the file's number, so they have to follow
    // the translation. Global volume is limited to 64 and doubled, giving 0..128.
    if (cell.command == E::SetPanning)
    {
        // 0x00..0x7F from left to right; what lies beyond folds back into that range.
        const unsigned value = x >= 0x88 ? (x & 0x7F) : std::min<unsigned>(x, 0x80);
        // Stretches 0..127 over the whole byte, rounding down: 0x40 becomes 128 and 0x7F becomes
        // 255.
        cell.param = static_cast<uint8_t>((value & 0x7F) * 255 / 127);
    }
    else if (cell.command == E::GlobalVolume)
        cell.param = static_cast<uint8_t>(2 * std::min<uint8_t>(x, 64));
}

// Each event starts with a flag byte whose low five bits are the channel and whose high bits
// announce note and instrument, effect, and volume, in that order. 0xA3, for instance, is channel
// 3 with a note, an instrument and a volume, so three bytes follow. A zero byte ends the row; the
// rest of the pattern stays untouched if the data runs out.
void ReadPattern(zik::FileCursor &file, Pattern &pattern)
{
    const CHANNELINDEX channels = pattern.GetNumChannels();
    uint32_t row = 0;
    while (row < pattern.GetNumRows() && file.HasBytes(1))
    {
        const uint8_t f = file.ReadUint8();
        if (f == 0)
        {
            row++;
            continue;
        }
        PatternCell scratch;
        // An event for a channel the song lacks goes into a throwaway cell, because its bytes must
        // still be consumed to keep the stream in step.
        PatternCell &cell = (f & 0x1F) < channels ? pattern.GetCell(row, f & 0x1F) : scratch;
        if (f & 0x20)
        {
            uint8_t b[2];
            file.ReadStructOrZero(b);
            cell.note = (b[0] == Notes::NoteCut || (b[0] >= Notes::Min && b[0] <= Notes::Max)) ? b[0] : Notes::None;
            cell.instr = b[1];
        }
        if (f & 0x40)
        {
            uint8_t b[2];
            file.ReadStructOrZero(b);
            ConvertEffect(cell, b[0], b[1]);
        }
        if (f & 0x80)
        {
            cell.volcmd = VolumeCommand::Volume;
            cell.vol = file.ReadUint8();
        }
    }
}

} // namespace

bool CSoundFile::ReadPTM(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    PTMFileHeader h;
    // All sample headers must be present too, and nothing in the song has changed before this
    // check passes, so a rejected file leaves it as it was.
    if (!file.ReadStruct(h) || !h.IsValid() || !file.HasBytes(80 * std::size_t(h.numSamples)))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_PTM);
    m_SongName = zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, h.songName, sizeof(h.songName));
    m_FormatDetails.formatName = u"PolyTracker";
    m_FormatDetails.type = u"ptm";
    char minor[4];
    std::snprintf(minor, sizeof(minor), "%02x", h.versionLo);
    m_FormatDetails.madeWithTracker =
        zik::FormatPlaceholders(u"PolyTracker %1.%2", {zik::ToWide(zik::Charset::ASCII, std::to_string(h.versionHi)),
                                                      zik::ToWide(zik::Charset::ASCII, minor)});
    m_FormatDetails.charset = zik::Charset::CP437;
    m_SongFlags |= SongFlag::ITOldEffects | SongFlag::ITCompatGxx;
    m_NumChannels = h.numChannels;
    // Sample slots count from 1, so the highest usable one is kMaxSamples - 1.
    m_NumSamples = static_cast<SAMPLEINDEX>(std::min<uint32_t>(h.numSamples, kMaxSamples - 1));

    SetOrdersFromBytesMapped(m_Sequences(), h.orders, h.numOrders, 0xFF, 0xFE);
    for (CHANNELINDEX chn = 0; chn < m_NumChannels; chn++)
    {
        m_ChannelSettings[chn].Reset();
        // Only the low four bits count, spread over 4..244 in steps of 16: 0 gives 4, 7 gives 116
        // and 15 gives 244.
        m_ChannelSettings[chn].panning = static_cast<uint16_t>((h.chnPan[chn] & 0x0F) * 16 + 4);
    }

    // The headers get their own cursor because reading sample data moves the file cursor around
    // between one header and the next.
    zik::FileCursor headers = file.ReadChunk(80 * std::size_t(h.numSamples));
    for (SAMPLEINDEX smp = 1; smp <= m_NumSamples; smp++)
    {
        PTMSampleHeader sh;
        headers.ReadStructOrZero(sh);
        SetSampleName(smp, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, sh.name, sizeof(sh.name)));
        Sample &sample = m_Samples[smp];
        const SampleCodec codec = sh.ConvertTo(sample);
        if (HasFlag(flags, LoadFlags::Samples) && sample.m_Length != 0 && file.Seek(sh.dataOffset))
            codec.ReadSample(sample, file);
    }

    if (HasFlag(flags, LoadFlags::Patterns))
    {
        m_Patterns.SetSize(h.numPatterns);
        for (PATTERNINDEX pat = 0; pat < h.numPatterns; pat++)
        {
            // The pattern is created before its offset is looked at, so one with offset 0 still
            // exists with its 64 rows. Offsets count from the start of the file, so patterns may
            // be stored in any order.
            if (!m_Patterns.CreateAt(pat, 64) || h.patOffsets[pat] == 0 || !file.Seek(h.patOffsets[pat] * std::size_t(16)))
                continue;
            ReadPattern(file, m_Patterns[pat]);
        }
    }
    return true;
}
