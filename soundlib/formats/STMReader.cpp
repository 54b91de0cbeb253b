// Scream Tracker 2 modules: 31 samples, four channels, 64-row patterns stored cell by cell (a one-byte shorthand
// for empty cells) and the ten effect letters A to J. Tempo and speed share one byte.

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "common/Format.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

#pragma pack(push, 1)
struct STMFileHeader
{
    char songName[20];
    char trackerName[8];
    uint8_t dosEOF; // 0x1A or 0x02
    uint8_t fileType;
    uint8_t verMajor;
    uint8_t verMinor;
    uint8_t initTempo;
    uint8_t numPatterns;
    uint8_t globalVolume;
    uint8_t reserved[13];

    bool IsValid() const
    {
        for (const char c : trackerName)
            if (c < 0x20 || c > 0x7E)
                return false;
        return (dosEOF == 0x1A || dosEOF == 0x02) && fileType == 2 && verMajor == 2 &&
               (verMinor == 0 || verMinor == 10 || verMinor == 20 || verMinor == 21) && numPatterns <= 64 &&
               (globalVolume <= 64 || globalVolume == 88);
    }
    std::size_t OrderBytes() const { return verMinor == 0 ? 64 : 128; }
};
static_assert(sizeof(STMFileHeader) == 48);

struct STMSampleHeader
{
    char fileName[12];
    uint8_t zero; // 0 or '.'
    uint8_t disk;
    uint16_t offset; // in units of 16 bytes
    uint16_t length;
    uint16_t loopStart;
    uint16_t loopEnd; // 0xFFFF: no loop
    uint8_t volume;
    uint8_t reserved1;
    uint16_t sampleRate;
    uint8_t reserved2[6];

    void ConvertToSample(Sample &sample) const
    {
        sample.ResetToDefaults(MOD_TYPE_STM);
        zik::CharBufRef(sample.m_FileName)
            .Assign(zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, fileName, sizeof(fileName)));
        sample.m_C5Rate = sampleRate;
        sample.m_Volume = static_cast<uint16_t>(4 * std::min<uint8_t>(volume, 64));
        sample.m_Length = length;
        sample.m_LoopStart = loopStart;
        sample.m_LoopEnd = loopEnd;
        if (sample.m_Length < 2)
            sample.m_Length = 0;
        else if (sample.m_LoopStart < sample.m_Length && sample.m_LoopStart < sample.m_LoopEnd && loopEnd != 0xFFFF)
        {
            sample.m_Flags |= SampleFlag::Loop;
            sample.m_LoopEnd = std::min(sample.m_Length, sample.m_LoopEnd);
        }
    }
};
static_assert(sizeof(STMSampleHeader) == 32);
#pragma pack(pop)

// ST2 wrote these as decimal numbers before version 2.21.
uint8_t DecimalToBCD(uint8_t value)
{
    return static_cast<uint8_t>((value / 10) * 16 + value % 10);
}

void ReadPattern(zik::FileCursor &file, Pattern *pattern, uint8_t minorVersion)
{
    using E = EffectCommand;
    constexpr E kEffects[16] = {E::None,        E::SetSpeed,       E::PositionJump, E::PatternBreak,
                                E::VolumeSlide, E::PortamentoDown, E::PortamentoUp, E::TonePortamento,
                                E::Vibrato,     E::Tremor,         E::Arpeggio,     E::None,
                                E::None,        E::None,           E::None,         E::None};
    int jumpTarget = -1;
    uint32_t breakRow = 63;
    for (uint32_t i = 0; i < 256; i++)
    {
        const uint8_t noteByte = file.HasBytes(1) ? file.ReadUint8() : 0;
        if (noteByte == 0xFC)
            continue;
        PatternCell scratch;
        PatternCell &cell = pattern != nullptr ? pattern->GetCell(i / 4, static_cast<uint16_t>(i % 4)) : scratch;
        if (noteByte == 0xFD)
        {
            cell.note = Notes::NoteCut;
            continue;
        }
        uint8_t b[3] = {};
        uint8_t note = noteByte;
        if (noteByte == 0xFB)
            note = 0;
        else if (!file.ReadStruct(b))
        {
            std::memset(b, 0, sizeof(b));
            file.Seek(file.GetLength());
        }
        if (pattern == nullptr)
            continue;
        if (note == 0xFE)
            cell.note = Notes::NoteCut;
        else if (note < 0x60)
            cell.note = static_cast<uint8_t>((note >> 4) * 12 + (note & 0x0F) + 37);
        const uint8_t insvol = b[0], volcmd = b[1], cmdinf = b[2];
        cell.instr = insvol >> 3;
        const uint8_t volume = static_cast<uint8_t>(((volcmd >> 1) & 0x78) | (insvol & 7));
        if (volume <= 64)
        {
            cell.volcmd = VolumeCommand::Volume;
            cell.vol = volume;
        }
        cell.command = kEffects[volcmd & 0x0F];
        cell.param = cmdinf;
        switch (cell.command)
        {
        case E::VolumeSlide:
            if (cell.param & 0x0F)
                cell.param &= 0x0F;
            else
                cell.param &= 0xF0;
            break;
        case E::PositionJump:
            jumpTarget = cell.param;
            breakRow = 63;
            cell.command = E::None;
            cell.param = 0;
            break;
        case E::PatternBreak:
            cell.param = static_cast<uint8_t>((cell.param >> 4) * 10 + (cell.param & 0x0F));
            if (jumpTarget >= 0 && cell.param == 0)
            {
                cell.command = E::PositionJump;
                cell.param = static_cast<uint8_t>(jumpTarget);
                jumpTarget = -1;
            }
            breakRow = std::min(breakRow, i / 4);
            break;
        case E::SetSpeed:
            // The engine takes the whole byte, as the header's tempo: the high nibble is the speed and the
            // byte as a whole gives the tempo. A speed nibble of 0 changes nothing.
            if (minorVersion < 21)
                cell.param = DecimalToBCD(cell.param);
            if ((cell.param >> 4) == 0)
                cell.command = E::None;
            break;
        case E::Tremor:
            break;
        default:
            if (cell.param == 0)
                cell.command = E::None;
            break;
        }
    }
    if (jumpTarget >= 0 && pattern != nullptr)
    {
        EffectPlacement request;
        request.command = static_cast<uint8_t>(E::PositionJump);
        request.param = static_cast<uint8_t>(jumpTarget);
        request.row = breakRow;
        request.retry = EffectPlacement::RetryPreviousRow;
        request.flags = EffectPlacement::AllowConversion;
        pattern->PlaceEffect(request);
    }
}

} // namespace

bool CSoundFile::ReadSTM(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    STMFileHeader h;
    if (!file.ReadStruct(h) || !h.IsValid() ||
        !file.HasBytes(std::size_t(h.numPatterns) * 256 + 31 * 32 + h.OrderBytes()))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_STM);
    m_SongName = zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, h.songName, sizeof(h.songName));
    m_FormatDetails.formatName = u"Scream Tracker 2";
    m_FormatDetails.type = u"stm";
    char minor[4];
    std::snprintf(minor, sizeof(minor), "%02u", unsigned(h.verMinor));
    m_FormatDetails.madeWithTracker =
        zik::FormatPlaceholders(u"Scream Tracker %1.%2", {zik::ToWide(zik::Charset::ASCII, std::to_string(h.verMajor)),
                                                          zik::ToWide(zik::Charset::ASCII, minor)});
    m_FormatDetails.charset = zik::Charset::CP437;
    m_NumChannels = 4;
    m_NumSamples = 31;
    m_MinPeriod = 64;
    m_MaxPeriod = 32767;

    uint8_t tempo = h.initTempo;
    if (h.verMinor < 21)
        tempo = DecimalToBCD(tempo);
    if (tempo == 0)
        tempo = 0x60;
    m_DefaultTempo = StmTempoToTempo(tempo);
    // A speed of 0 would never advance a row.
    m_DefaultSpeed = std::max(tempo >> 4, 1);
    if (h.verMinor > 10)
        m_DefaultGlobalVolume = 4u * std::min<uint8_t>(h.globalVolume, 64);

    constexpr uint16_t kPans[4] = {192, 64, 192, 64};
    for (CHANNELINDEX chn = 0; chn < 4; chn++)
    {
        m_ChannelSettings[chn].Reset();
        m_ChannelSettings[chn].panning = kPans[chn];
    }

    uint16_t offsets[32] = {};
    for (SAMPLEINDEX smp = 1; smp <= 31; smp++)
    {
        STMSampleHeader sh;
        file.ReadStructOrZero(sh);
        if (sh.zero != 0 && sh.zero != '.')
            return false;
        sh.ConvertToSample(m_Samples[smp]);
        SetSampleName(smp,
                      zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, sh.fileName, sizeof(sh.fileName)));
        offsets[smp] = sh.offset;
    }

    Sequence &order = m_Sequences();
    ReadOrdersU8(order, file, h.OrderBytes(), 0xFFFF, 0xFFFF);
    for (PATTERNINDEX &entry : order)
    {
        if (entry == 99 || entry == 255)
            entry = kOrderStop;
        else if (entry > 63)
            return false;
    }

    m_Patterns.SetSize(h.numPatterns);
    for (PATTERNINDEX pat = 0; pat < h.numPatterns; pat++)
    {
        Pattern *pattern = nullptr;
        if (HasFlag(flags, LoadFlags::Patterns) && m_Patterns.CreateAt(pat, 64))
            pattern = &m_Patterns[pat];
        ReadPattern(file, pattern, h.verMinor);
    }

    if (HasFlag(flags, LoadFlags::Samples))
    {
        const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::SignedPCM);
        for (SAMPLEINDEX smp = 1; smp <= 31; smp++)
        {
            Sample &sample = m_Samples[smp];
            if (sample.m_Length == 0 || sample.m_Volume == 0 || offsets[smp] <= 3 ||
                !file.Seek(std::size_t(offsets[smp]) * 16))
                continue;
            codec.ReadSample(sample, file);
        }
    }
    return true;
}
