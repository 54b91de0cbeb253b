// Soundtracker Pro II modules ("STP3"): Amiga songs whose effects may keep running on later rows, whose speed may
// have a fraction and whose samples may have several loops. Running effects are written out into the cells they
// reach, a speed fraction becomes a one-tick row delay on some rows, and several loops are laid end to end in one
// sample with cue points at their starts (or in extra samples that hold just one loop).

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "common/Format.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/LoadBudget.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

uint16_t BE16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t BE32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

struct STPFileHeader
{
    uint8_t raw[204];

    uint16_t Version() const { return BE16(raw + 4); }
    uint8_t NumOrders() const { return raw[6]; }
    uint8_t PatternLength() const { return raw[7]; }
    const uint8_t *Orders() const { return raw + 8; }
    uint16_t Speed() const { return BE16(raw + 136); }
    uint16_t SpeedFraction() const { return BE16(raw + 138); }
    uint16_t TimerCount() const { return BE16(raw + 140); }
    uint16_t NumSamples() const { return BE16(raw + 200); }
    uint16_t SampleRecordSize() const { return BE16(raw + 202); }

    bool IsValid() const
    {
        return std::memcmp(raw, "STP3", 4) == 0 && Version() <= 2 && NumOrders() <= 128 && NumSamples() < 4000 &&
               TimerCount() != 0 && BE16(raw + 148) == 50;
    }
};
static_assert(sizeof(STPFileHeader) == 204);

struct STPLoop
{
    uint32_t start = 0, length = 0;
    SAMPLEINDEX loopedCopy = 0, oneShotCopy = 0;
};

constexpr SAMPLEINDEX kMaxSTPSample = 3999;

// The slice of the source's 8-bit data into the target, with the source's settings; looping over all of it or not
// at all.
void CopySampleSlice(const Sample &source, Sample &target, uint32_t offset, uint32_t length, bool loop)
{
    if (!source.HasData() || length == 0 || offset > source.m_Length || length > source.m_Length - offset)
        return;
    if (target.HasData())
        LoadBudget::RefundSampleFrames(target.m_Length, target.GetBytesPerFrame());
    target.FreeData();
    static_cast<SampleHeader &>(target) = source;
    target.m_Length = LoadBudget::GrantSampleFrames(length, 1);
    if (target.m_Length != length)
    {
        LoadBudget::RefundSampleFrames(target.m_Length, 1);
        target.m_Length = 0;
        return;
    }
    if (length < source.m_Length)
        target.m_CuePoints.fill(0);
    target.m_LoopStart = 0;
    target.m_LoopEnd = loop ? length : 0;
    target.m_Flags = static_cast<uint16_t>(target.m_Flags & ~(SampleFlag::Loop | SampleFlag::PingPongLoop));
    if (loop)
        target.m_Flags |= SampleFlag::Loop;
    if (target.AllocateData() == 0)
    {
        LoadBudget::RefundSampleFrames(length, 1);
        target.m_Length = 0;
        return;
    }
    std::memcpy(target.GetSample8(), source.GetSample8() + offset, length);
}

// Several loops end to end in one sample that loops over all of them; cue points mark the loops after the first.
void ConcatenateSampleLoops(Sample &sample, std::vector<STPLoop> &loops)
{
    if (!sample.HasData() || loops.size() < 2)
        return;
    uint64_t total = 0;
    std::size_t taken = 0;
    for (const STPLoop &loop : loops)
    {
        if (loop.start >= sample.m_Length || sample.m_Length - loop.start < loop.length ||
            total + loop.length > Sample::MaxFrames)
            break;
        total += loop.length;
        taken++;
    }
    if (total == 0)
        return;
    const uint32_t frames = static_cast<uint32_t>(total);
    const uint32_t granted = LoadBudget::GrantSampleFrames(frames, 1);
    if (granted != frames)
    {
        LoadBudget::RefundSampleFrames(granted, 1);
        return;
    }
    void *buffer = Sample::AllocateBuffer(frames, 1);
    if (buffer == nullptr)
    {
        LoadBudget::RefundSampleFrames(frames, 1);
        return;
    }
    int8_t *out = static_cast<int8_t *>(buffer);
    uint32_t position = 0;
    for (std::size_t i = 0; i < taken; i++)
    {
        STPLoop &loop = loops[i];
        std::memcpy(out + position, sample.GetSample8() + loop.start, loop.length);
        loop.start = position;
        if (i >= 1 && i <= sample.m_CuePoints.size())
            sample.m_CuePoints[i - 1] = position;
        position += loop.length;
    }
    // The joined data replaces the data read, whose charge goes back: the load holds only the new buffer.
    LoadBudget::RefundSampleFrames(sample.m_Length, sample.GetBytesPerFrame());
    sample.SetData(buffer);
    sample.m_Length = frames;
    sample.m_LoopStart = 0;
    sample.m_LoopEnd = frames;
    sample.m_Flags |= SampleFlag::Loop;
}

// Effects that keep running on the following rows of a channel until its next note.
struct ChannelMemory
{
    std::array<uint8_t, 9> value{};
    void Clear() { value.fill(0); }
    uint8_t &operator[](std::size_t i) { return value[i]; }
};

uint8_t SwapNibbles(uint8_t x)
{
    return static_cast<uint8_t>((x >> 4) | (x << 4));
}

// A slide parameter made fine: the slide happens once per row.
uint8_t MakeFine(uint8_t x)
{
    return static_cast<uint8_t>((x & 0x0F) ? (x | 0xF0) : (x | 0x0F));
}

struct PatternReadState
{
    std::vector<ChannelMemory> memory;
    uint16_t speedFraction = 0;
    uint8_t globalSlide = 0;
    bool oneTickDelay = false;
    bool globalSlidePlaced = false;
    std::map<SAMPLEINDEX, std::vector<STPLoop>> *loops = nullptr;
    std::map<SAMPLEINDEX, SAMPLEINDEX> *wholeCopies = nullptr;
};

SAMPLEINDEX TakeSampleSlot(CSoundFile &song, SAMPLEINDEX &slot)
{
    if (slot == 0 && song.m_NumSamples < kMaxSTPSample)
    {
        song.m_NumSamples++;
        slot = song.m_NumSamples;
    }
    return slot;
}

void ConvertCell(CSoundFile &song, PatternCell &cell, const uint8_t (&b)[4], ChannelMemory &mem,
                 PatternReadState &state)
{
    using E = EffectCommand;
    const uint8_t instr = b[0], note = b[1], effect = b[2], x = b[3];
    cell.instr = instr;
    cell.param = x;
    cell.command = E::None;
    if (note != 0)
    {
        cell.note = static_cast<uint8_t>(std::min(note + 25, 120));
        mem.Clear();
    }
    const auto set = [&](E command, unsigned param)
    {
        cell.command = command;
        cell.param = static_cast<uint8_t>(param);
    };
    const auto loopsOf = [&]() -> std::vector<STPLoop> *
    {
        if (instr == 0)
            return nullptr;
        const auto found = state.loops->find(instr);
        return found != state.loops->end() && !found->second.empty() ? &found->second : nullptr;
    };
    const auto cueOffset = [&]
    {
        if (std::vector<STPLoop> *loops = loopsOf())
        {
            cell.param = static_cast<uint8_t>(x - 1);
            if (uint8_t(x - 1) < std::min<std::size_t>(loops->size(), 9))
            {
                cell.volcmd = VolumeCommand::Offset;
                cell.vol = static_cast<uint8_t>(x - 1);
            }
        }
    };
    const auto loopCopy = [&](bool looped)
    {
        std::vector<STPLoop> *loops = loopsOf();
        if (loops == nullptr || uint8_t(x - 1) >= loops->size())
            return;
        STPLoop &loop = (*loops)[uint8_t(x - 1)];
        cell.instr = static_cast<uint8_t>(TakeSampleSlot(song, looped ? loop.loopedCopy : loop.oneShotCopy));
    };
    if (effect >= 0xF0)
    {
        const uint32_t timer = (effect & 0x0F) * 256u + x;
        if (timer != 0)
            set(E::SetTempo, std::min<uint32_t>((4432500000u / timer + 5000) / 10000, 255));
    }
    else
    {
        switch (effect)
        {
        case 0x00:
            x != 0 ? set(E::Arpeggio, x) : set(E::None, x);
            break;
        case 0x01:
            set(E::PortamentoUp, x);
            break;
        case 0x02:
            set(E::PortamentoDown, x);
            break;
        case 0x03:
        case 0x04:
            mem[0] = static_cast<uint8_t>((effect == 3 ? 0x10 : 0x20) | std::min<uint8_t>(x, 15));
            mem[1] = mem[2] = mem[7] = 0;
            break;
        case 0x05:
            mem[1] = x;
            mem[0] = mem[2] = mem[7] = 0;
            break;
        case 0x06:
            mem[2] = x;
            mem[0] = mem[1] = mem[7] = 0;
            break;
        case 0x07:
            set(E::GlobalVolume, x);
            state.globalSlide = 0;
            break;
        case 0x08:
            state.globalSlide = SwapNibbles(x);
            break;
        case 0x09:
            set(E::ModExtended, 0x10 | std::min<uint8_t>(x, 15));
            break;
        case 0x0A:
            set(E::ModExtended, 0x20 | std::min<uint8_t>(x, 15));
            break;
        case 0x0B:
            mem[3] = SwapNibbles(x);
            break;
        case 0x0C:
            cell.volcmd = VolumeCommand::Volume;
            cell.vol = x;
            mem[3] = 0;
            break;
        case 0x0D:
            if (x >> 4)
            {
                cell.volcmd = VolumeCommand::VolSlideDown;
                cell.vol = x >> 4;
            }
            else if (x & 0x0F)
            {
                cell.volcmd = VolumeCommand::VolSlideUp;
                cell.vol = x & 0x0F;
            }
            mem[3] = 0;
            break;
        case 0x0E:
            set(E::ModExtended, x == 0 ? 1 : 0);
            break;
        case 0x0F:
            set(E::SetSpeed, x >> 4);
            state.speedFraction = x & 0x0F;
            break;
        case 0x10:
            mem[4] = x;
            mem[5] = 0;
            break;
        case 0x11:
            mem[6] = (x & 0x0F) ? x : 0;
            break;
        case 0x12:
            set(E::PatternBreak, x);
            break;
        case 0x13:
            mem[7] = x;
            mem[0] = mem[1] = mem[2] = mem[8] = 0;
            break;
        case 0x14:
            set(E::PositionJump, x);
            break;
        case 0x16:
            cueOffset();
            break;
        case 0x17:
            loopCopy(true);
            break;
        case 0x18:
            cueOffset();
            if (instr != 0 && loopsOf() != nullptr)
                cell.instr = static_cast<uint8_t>(TakeSampleSlot(song, (*state.wholeCopies)[instr]));
            break;
        case 0x19:
            loopCopy(false);
            break;
        case 0x1D:
            if (x & 0x0F)
                set(E::VolumeSlide, ((x & 0x0F) << 4) | 0x0F);
            else if (x >> 4)
                set(E::VolumeSlide, 0xF0 | (x >> 4));
            break;
        case 0x20:
            if (x >> 4)
                mem[3] = x >> 4;
            else
                set(E::ModExtended, 0xC0 | (x & 0x0F));
            break;
        case 0x21:
            set(E::ModExtended, 0xD0 | std::min<uint8_t>(x, 15));
            break;
        case 0x22:
            set(E::ModExtended, 0x90 | std::min<uint8_t>(x, 15));
            break;
        case 0x49:
            set(E::SampleOffset, x);
            break;
        case 0x4E:
            if ((x >> 4) == 0x6 || (x >> 4) == 0xE)
                set(E::ModExtended, x);
            break;
        case 0x4F:
            if (x < 32)
            {
                set(E::SetSpeed, x);
                state.speedFraction = 0;
            }
            else
                set(E::SetTempo, x);
            break;
        default:
            break;
        }
    }

    bool volumePlaced = false;
    if (mem[3] != 0 && cell.volcmd == VolumeCommand::None)
    {
        if (mem[3] >> 4)
        {
            cell.volcmd = VolumeCommand::FineVolUp;
            cell.vol = mem[3] >> 4;
        }
        else
        {
            cell.volcmd = VolumeCommand::FineVolDown;
            cell.vol = mem[3] & 0x0F;
        }
        volumePlaced = true;
    }
    if (cell.command != E::None)
        return;
    if (mem[1] != 0)
        set(E::PortamentoUp, mem[1]);
    else if (mem[2] != 0)
        set(E::PortamentoDown, mem[2]);
    else if (mem[0] != 0)
        set(E::ModExtended, mem[0]);
    else if (mem[7] != 0)
    {
        set(E::TonePortamento, mem[7]);
        mem[8] = mem[7];
    }
    else if (mem[4] != 0)
    {
        set(E::Vibrato, mem[4]);
        mem[5] = mem[4];
    }
    else if (mem[3] != 0 && !volumePlaced)
        set(E::VolumeSlide, MakeFine(mem[3]));
    else if (mem[6] != 0)
        set(E::Tremolo, mem[6]);
    else if (state.oneTickDelay)
    {
        set(E::S3MExtended, 0x61);
        state.oneTickDelay = false;
    }
    else if (!state.globalSlidePlaced && state.globalSlide != 0)
    {
        set(E::GlobalVolumeSlide, MakeFine(state.globalSlide));
        state.globalSlidePlaced = true;
    }
    else
        cell.param = 0;
}

} // namespace

bool CSoundFile::ReadSTP(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    STPFileHeader h;
    if (!file.ReadStruct(h) || !h.IsValid())
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    const uint16_t version = h.Version();
    InitializeForType(MOD_TYPE_STP);
    m_FormatDetails.formatName = zik::FormatPlaceholders(u"Soundtracker Pro II v%1",
                                                         {zik::ToWide(zik::Charset::ASCII, std::to_string(version))});
    m_FormatDetails.type = u"stp";
    m_FormatDetails.charset = zik::Charset::ISO8859_1;
    m_DefaultSpeed = h.Speed();
    m_DefaultTempo = static_cast<uint32_t>(4432500000u / h.TimerCount());
    m_NumChannels = 4;
    m_MinPeriod = 56;
    m_MaxPeriod = 13696;
    SetOrdersFromBytes(m_Sequences(), h.Orders(), h.NumOrders());

    std::map<SAMPLEINDEX, std::vector<STPLoop>> loops;
    std::map<SAMPLEINDEX, SAMPLEINDEX> wholeCopies;
    SAMPLEINDEX lastSample = 0;
    m_NumSamples = 0;
    for (uint16_t record = 0; record < h.NumSamples(); record++)
    {
        if (!file.HasBytes(2))
            return false;
        const SAMPLEINDEX smp = file.ReadUint16BE();
        if (smp == 0 || smp > kMaxSTPSample)
            return false;
        std::size_t size = h.SampleRecordSize();
        if (version == 2)
        {
            const uint32_t stored = file.ReadUint32BE();
            size = stored >= 2 ? stored - 2 : 0;
        }
        zik::FileCursor chunk = file.ReadChunk(size);
        lastSample = std::max(lastSample, smp);
        m_NumSamples = std::max(m_NumSamples, smp);
        Sample &sample = m_Samples[smp];
        sample.ResetToDefaults(MOD_TYPE_STP);
        std::string path, name;
        if (version < 2)
        {
            chunk.ReadFixedString(path, 31);
            chunk.Advance(1);
            chunk.ReadFixedString(name, 30);
        }
        else
        {
            chunk.ReadNullString(path, 257);
            chunk.Advance(1);
            chunk.ReadNullString(name, 31);
            if (chunk.Tell() & 1)
                chunk.Advance(1);
        }
        zik::CharBufRef(sample.m_FileName).Assign(path);
        SetSampleName(smp, name);
        uint8_t info[20];
        chunk.ReadStructOrZero(info);
        sample.m_Length = BE32(info);
        sample.m_Volume = static_cast<uint16_t>(4 * std::min<uint8_t>(info[4], 64));
        uint64_t loopStart = BE32(info + 6), loopEnd = loopStart + BE32(info + 10);
        if (sample.m_Length == 0)
            loopStart = loopEnd = 0;
        if (loopStart >= sample.m_Length)
            loopStart = sample.m_Length - 1u;
        loopEnd = std::min<uint64_t>(loopEnd, sample.m_Length);
        if (loopStart > loopEnd)
            loopStart = loopEnd = 0;
        sample.m_LoopStart = static_cast<uint32_t>(loopStart);
        sample.m_LoopEnd = static_cast<uint32_t>(loopEnd);
        const bool looped = loopStart < loopEnd;
        if (looped)
        {
            sample.m_Flags |= SampleFlag::Loop;
            sample.m_CuePoints[0] = sample.m_LoopStart;
        }
        if (version == 2)
            sample.m_Finetune = static_cast<int8_t>(static_cast<uint8_t>(info[18] * 8));

        if (version >= 1)
        {
            std::vector<STPLoop> &list = loops[smp];
            list.clear();
            const uint16_t count = file.ReadUint16BE();
            for (uint16_t i = 0; i < count && file.HasBytes(8); i++)
            {
                STPLoop loop;
                loop.start = file.ReadUint32BE();
                loop.length = file.ReadUint32BE();
                list.push_back(loop);
            }
            if (count == 0 && looped)
                list.push_back({sample.m_LoopStart, sample.m_LoopEnd - sample.m_LoopStart, 0, 0});
        }
    }

    uint32_t numPatterns = 128;
    if (version == 0)
        numPatterns = file.ReadUint16BE();
    if (version >= 1)
    {
        const std::size_t first = file.Tell();
        uint32_t channels = 0;
        for (uint32_t i = 0; i < numPatterns && file.HasBytes(2); i++)
        {
            if (file.ReadUint16BE() == 0xFFFF)
                break;
            const uint16_t rows = file.ReadUint16BE(), chns = file.ReadUint16BE();
            channels = std::max<uint32_t>(channels, chns);
            file.Advance(std::size_t(rows) * chns * 4);
        }
        file.Seek(first);
        if (channels > 127)
            return false;
        // A file without patterns still gets the format's four channels.
        m_NumChannels = static_cast<CHANNELINDEX>(channels != 0 ? channels : 4);
    }

    PatternReadState state;
    state.memory.resize(m_NumChannels);
    state.speedFraction = h.SpeedFraction();
    state.loops = &loops;
    state.wholeCopies = &wholeCopies;
    for (uint32_t i = 0; i < numPatterns; i++)
    {
        uint32_t pat = i, rows = h.PatternLength(), chns = 4;
        if (version >= 1)
        {
            if (!file.HasBytes(2))
                break;
            pat = file.ReadUint16BE();
            if (pat == 0xFFFF)
                break;
            rows = file.ReadUint16BE();
            chns = file.ReadUint16BE();
        }
        else if (!file.HasBytes(4))
            break; // the count is only a claim: the patterns end where no whole cell is left
        chns = std::min<uint32_t>(chns, m_NumChannels);
        if (!HasFlag(flags, LoadFlags::Patterns) || pat >= kMaxPatterns ||
            !m_Patterns.CreateAt(static_cast<PATTERNINDEX>(pat), rows))
        {
            if (!file.Advance(std::size_t(rows) * chns * 4))
                break;
            continue;
        }
        Pattern &pattern = m_Patterns[static_cast<PATTERNINDEX>(pat)];
        for (uint32_t row = 0; row < rows; row++)
        {
            const uint16_t fraction = state.speedFraction & 3;
            state.oneTickDelay = (fraction == 1 && (row & 3) == 0) || (fraction == 2 && (row & 1) == 0) ||
                                 (fraction == 3 && (row & 3) != 3);
            state.globalSlidePlaced = false;
            for (CHANNELINDEX chn = 0; chn < chns; chn++)
            {
                uint8_t b[4] = {};
                file.ReadStructOrZero(b);
                ConvertCell(*this, pattern.GetCell(row, chn), b, state.memory[chn], state);
            }
        }
    }

    m_SamplePreAmp = 256 / m_NumChannels;
    SetAmigaChannelPanning(true);
    if (version >= 1)
    {
        while (file.HasBytes(2))
        {
            if (file.ReadUint16BE() == 0xFFFF)
                break;
            file.Advance(2);
            if (!file.Advance(file.ReadUint32BE()))
                break;
        }
        file.Advance(34);
    }

    if (HasFlag(flags, LoadFlags::Samples))
    {
        const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::BigEndian, SampleCodec::SignedPCM);
        for (SAMPLEINDEX smp = 1; smp <= lastSample; smp++)
        {
            Sample &sample = m_Samples[smp];
            if (sample.m_Length == 0)
                continue;
            codec.ReadSample(sample, file);
            const auto list = loops.find(smp);
            if (list == loops.end())
                continue;
            ConcatenateSampleLoops(sample, list->second);
            if (const auto copy = wholeCopies.find(smp); copy != wholeCopies.end() && copy->second != 0)
                CopySampleSlice(sample, m_Samples[copy->second], 0, sample.m_Length, false);
            for (const STPLoop &loop : list->second)
            {
                if (loop.loopedCopy != 0)
                    CopySampleSlice(sample, m_Samples[loop.loopedCopy], loop.start, loop.length, true);
                if (loop.oneShotCopy != 0)
                    CopySampleSlice(sample, m_Samples[loop.oneShotCopy], loop.start, loop.length, false);
            }
        }
    }
    return true;
}
