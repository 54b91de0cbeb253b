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

// One cell of a pattern, with the effects its channel keeps running from earlier rows. Each family of effects has a
// function: running effects only change the channel's memory, the others write the cell.
class CellConverter
{
public:
    CellConverter(CSoundFile &song, PatternCell &cell, const uint8_t (&b)[4], ChannelMemory &mem,
                  PatternReadState &state)
        : m_Song(song), m_Cell(cell), m_Mem(mem), m_State(state), m_Instr(b[0]), m_Note(b[1]), m_Effect(b[2]),
          m_X(b[3])
    {
    }

    void Convert()
    {
        m_Cell.instr = m_Instr;
        m_Cell.param = m_X;
        m_Cell.command = E::None;
        if (m_Note != 0)
        {
            m_Cell.note = static_cast<uint8_t>(std::min(m_Note + 25, 120));
            m_Mem.Clear();
        }
        if (m_Effect >= 0xF0)
            TimerEffect();
        else if (!RunningEffect() && !VolumeEffect() && !SampleLoopEffect())
            RowEffect();
        ContinueRunningEffects();
    }

private:
    using E = EffectCommand;

    void Set(E command, unsigned param)
    {
        m_Cell.command = command;
        m_Cell.param = static_cast<uint8_t>(param);
    }

    // The tempo as a CIA timer count.
    void TimerEffect()
    {
        const uint32_t timer = (m_Effect & 0x0F) * 256u + m_X;
        if (timer != 0)
            Set(E::SetTempo, std::min<uint32_t>((4432500000u / timer + 5000) / 10000, 255));
    }

    // Slides, vibrato, tremolo and tone portamento that go on until the channel's next note.
    bool RunningEffect()
    {
        switch (m_Effect)
        {
        case 0x03:
        case 0x04:
            m_Mem[0] = static_cast<uint8_t>((m_Effect == 3 ? 0x10 : 0x20) | std::min<uint8_t>(m_X, 15));
            m_Mem[1] = m_Mem[2] = m_Mem[7] = 0;
            return true;
        case 0x05:
            m_Mem[1] = m_X;
            m_Mem[0] = m_Mem[2] = m_Mem[7] = 0;
            return true;
        case 0x06:
            m_Mem[2] = m_X;
            m_Mem[0] = m_Mem[1] = m_Mem[7] = 0;
            return true;
        case 0x08:
            m_State.globalSlide = SwapNibbles(m_X);
            return true;
        case 0x10:
            m_Mem[4] = m_X;
            m_Mem[5] = 0;
            return true;
        case 0x11:
            m_Mem[6] = (m_X & 0x0F) ? m_X : 0;
            return true;
        case 0x13:
            m_Mem[7] = m_X;
            m_Mem[0] = m_Mem[1] = m_Mem[2] = m_Mem[8] = 0;
            return true;
        default:
            return false;
        }
    }

    // Volumes and volume slides, running or once.
    bool VolumeEffect()
    {
        switch (m_Effect)
        {
        case 0x07:
            Set(E::GlobalVolume, m_X);
            m_State.globalSlide = 0;
            return true;
        case 0x0B:
            m_Mem[3] = SwapNibbles(m_X);
            return true;
        case 0x0C:
            m_Cell.volcmd = VolumeCommand::Volume;
            m_Cell.vol = m_X;
            m_Mem[3] = 0;
            return true;
        case 0x0D:
            if (m_X >> 4)
            {
                m_Cell.volcmd = VolumeCommand::VolSlideDown;
                m_Cell.vol = m_X >> 4;
            }
            else if (m_X & 0x0F)
            {
                m_Cell.volcmd = VolumeCommand::VolSlideUp;
                m_Cell.vol = m_X & 0x0F;
            }
            m_Mem[3] = 0;
            return true;
        case 0x1D:
            if (m_X & 0x0F)
                Set(E::VolumeSlide, ((m_X & 0x0F) << 4) | 0x0F);
            else if (m_X >> 4)
                Set(E::VolumeSlide, 0xF0 | (m_X >> 4));
            return true;
        case 0x20:
            if (m_X >> 4)
                m_Mem[3] = m_X >> 4;
            else
                Set(E::ModExtended, 0xC0 | (m_X & 0x0F));
            return true;
        default:
            return false;
        }
    }

    std::vector<STPLoop> *LoopsOf() const
    {
        if (m_Instr == 0)
            return nullptr;
        const auto found = m_State.loops->find(m_Instr);
        return found != m_State.loops->end() && !found->second.empty() ? &found->second : nullptr;
    }

    // A start at one of the sample's loops: the cue point's offset.
    void CueOffset()
    {
        if (std::vector<STPLoop> *loops = LoopsOf())
        {
            m_Cell.param = static_cast<uint8_t>(m_X - 1);
            if (uint8_t(m_X - 1) < std::min<std::size_t>(loops->size(), 9))
            {
                m_Cell.volcmd = VolumeCommand::Offset;
                m_Cell.vol = static_cast<uint8_t>(m_X - 1);
            }
        }
    }

    // One loop of the sample played alone: a sample slot of its own, filled once the sample data is read.
    void LoopCopy(bool looped)
    {
        std::vector<STPLoop> *loops = LoopsOf();
        if (loops == nullptr || uint8_t(m_X - 1) >= loops->size())
            return;
        STPLoop &loop = (*loops)[uint8_t(m_X - 1)];
        m_Cell.instr = static_cast<uint8_t>(TakeSampleSlot(m_Song, looped ? loop.loopedCopy : loop.oneShotCopy));
    }

    // The effects of samples with several loops.
    bool SampleLoopEffect()
    {
        switch (m_Effect)
        {
        case 0x16:
            CueOffset();
            return true;
        case 0x17:
            LoopCopy(true);
            return true;
        case 0x18:
            CueOffset();
            if (m_Instr != 0 && LoopsOf() != nullptr)
                m_Cell.instr = static_cast<uint8_t>(TakeSampleSlot(m_Song, (*m_State.wholeCopies)[m_Instr]));
            return true;
        case 0x19:
            LoopCopy(false);
            return true;
        default:
            return false;
        }
    }

    // The effects of this row alone: pitch, speed, jumps and the extended commands.
    void RowEffect()
    {
        switch (m_Effect)
        {
        case 0x00:
            m_X != 0 ? Set(E::Arpeggio, m_X) : Set(E::None, m_X);
            break;
        case 0x01:
            Set(E::PortamentoUp, m_X);
            break;
        case 0x02:
            Set(E::PortamentoDown, m_X);
            break;
        case 0x09:
            Set(E::ModExtended, 0x10 | std::min<uint8_t>(m_X, 15));
            break;
        case 0x0A:
            Set(E::ModExtended, 0x20 | std::min<uint8_t>(m_X, 15));
            break;
        case 0x0E:
            Set(E::ModExtended, m_X == 0 ? 1 : 0);
            break;
        case 0x0F:
            Set(E::SetSpeed, m_X >> 4);
            m_State.speedFraction = m_X & 0x0F;
            break;
        case 0x12:
            Set(E::PatternBreak, m_X);
            break;
        case 0x14:
            Set(E::PositionJump, m_X);
            break;
        case 0x21:
            Set(E::ModExtended, 0xD0 | std::min<uint8_t>(m_X, 15));
            break;
        case 0x22:
            Set(E::ModExtended, 0x90 | std::min<uint8_t>(m_X, 15));
            break;
        case 0x49:
            Set(E::SampleOffset, m_X);
            break;
        case 0x4E:
            if ((m_X >> 4) == 0x6 || (m_X >> 4) == 0xE)
                Set(E::ModExtended, m_X);
            break;
        case 0x4F:
            if (m_X < 32)
            {
                Set(E::SetSpeed, m_X);
                m_State.speedFraction = 0;
            }
            else
                Set(E::SetTempo, m_X);
            break;
        default:
            break;
        }
    }

    // What the channel keeps running goes into the volume column when it is free, else into an empty effect column,
    // one effect per cell in the order of precedence; the speed fraction's row delay and the song's global slide
    // take a free column last.
    void ContinueRunningEffects()
    {
        bool volumePlaced = false;
        if (m_Mem[3] != 0 && m_Cell.volcmd == VolumeCommand::None)
        {
            if (m_Mem[3] >> 4)
            {
                m_Cell.volcmd = VolumeCommand::FineVolUp;
                m_Cell.vol = m_Mem[3] >> 4;
            }
            else
            {
                m_Cell.volcmd = VolumeCommand::FineVolDown;
                m_Cell.vol = m_Mem[3] & 0x0F;
            }
            volumePlaced = true;
        }
        if (m_Cell.command != E::None)
            return;
        if (m_Mem[1] != 0)
            Set(E::PortamentoUp, m_Mem[1]);
        else if (m_Mem[2] != 0)
            Set(E::PortamentoDown, m_Mem[2]);
        else if (m_Mem[0] != 0)
            Set(E::ModExtended, m_Mem[0]);
        else if (m_Mem[7] != 0)
        {
            Set(E::TonePortamento, m_Mem[7]);
            m_Mem[8] = m_Mem[7];
        }
        else if (m_Mem[4] != 0)
        {
            Set(E::Vibrato, m_Mem[4]);
            m_Mem[5] = m_Mem[4];
        }
        else if (m_Mem[3] != 0 && !volumePlaced)
            Set(E::VolumeSlide, MakeFine(m_Mem[3]));
        else if (m_Mem[6] != 0)
            Set(E::Tremolo, m_Mem[6]);
        else if (m_State.oneTickDelay)
        {
            Set(E::S3MExtended, 0x61);
            m_State.oneTickDelay = false;
        }
        else if (!m_State.globalSlidePlaced && m_State.globalSlide != 0)
        {
            Set(E::GlobalVolumeSlide, MakeFine(m_State.globalSlide));
            m_State.globalSlidePlaced = true;
        }
        else
            m_Cell.param = 0;
    }

    CSoundFile &m_Song;
    PatternCell &m_Cell;
    ChannelMemory &m_Mem;
    PatternReadState &m_State;
    const uint8_t m_Instr, m_Note, m_Effect, m_X;
};

// The loops of every sample that has several, and the slots holding a whole sample without its loops.
struct STPSampleLoops
{
    std::map<SAMPLEINDEX, std::vector<STPLoop>> loops;
    std::map<SAMPLEINDEX, SAMPLEINDEX> wholeCopies;
};

// The loop of one sample header, clamped into its data.
void ReadSampleLoop(Sample &sample, const uint8_t (&info)[20])
{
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
    if (loopStart < loopEnd)
    {
        sample.m_Flags |= SampleFlag::Loop;
        sample.m_CuePoints[0] = sample.m_LoopStart;
    }
}

// The extra loops of a sample; a sample with just its header's loop gets that one.
void ReadLoopList(zik::FileCursor &file, const Sample &sample, std::vector<STPLoop> &list)
{
    list.clear();
    const uint16_t count = file.ReadUint16BE();
    for (uint16_t i = 0; i < count && file.HasBytes(8); i++)
    {
        STPLoop loop;
        loop.start = file.ReadUint32BE();
        loop.length = file.ReadUint32BE();
        list.push_back(loop);
    }
    if (count == 0 && sample.m_LoopStart < sample.m_LoopEnd)
        list.push_back({sample.m_LoopStart, sample.m_LoopEnd - sample.m_LoopStart, 0, 0});
}

// The sample headers, each followed by its loop list from version 1 on, and the highest slot they use. False on a
// damaged header.
bool ReadSampleHeaders(CSoundFile &song, zik::FileCursor &file, const STPFileHeader &h, STPSampleLoops &loops,
                       SAMPLEINDEX &lastSample)
{
    const uint16_t version = h.Version();
    lastSample = 0;
    song.m_NumSamples = 0;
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
        song.m_NumSamples = std::max(song.m_NumSamples, smp);
        Sample &sample = song.m_Samples[smp];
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
        song.SetSampleName(smp, name);
        uint8_t info[20];
        chunk.ReadStructOrZero(info);
        sample.m_Length = BE32(info);
        sample.m_Volume = static_cast<uint16_t>(4 * std::min<uint8_t>(info[4], 64));
        ReadSampleLoop(sample, info);
        if (version == 2)
            sample.m_Finetune = static_cast<int8_t>(static_cast<uint8_t>(info[18] * 8));
        if (version >= 1)
            ReadLoopList(file, sample, loops.loops[smp]);
    }
    return true;
}

// From version 1 on every pattern names its own channel count: the song has the most of them, looked up ahead of
// the patterns. False for more channels than a song holds.
bool CountChannels(CSoundFile &song, zik::FileCursor &file, uint32_t numPatterns)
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
    song.m_NumChannels = static_cast<CHANNELINDEX>(channels != 0 ? channels : 4);
    return true;
}

// The patterns, with the running effects written out into the cells they reach.
void ReadPatterns(CSoundFile &song, zik::FileCursor &file, const STPFileHeader &h, uint32_t numPatterns,
                  STPSampleLoops &loops, LoadFlags flags)
{
    const uint16_t version = h.Version();
    PatternReadState state;
    state.memory.resize(song.m_NumChannels);
    state.speedFraction = h.SpeedFraction();
    state.loops = &loops.loops;
    state.wholeCopies = &loops.wholeCopies;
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
        chns = std::min<uint32_t>(chns, song.m_NumChannels);
        if (!HasFlag(flags, LoadFlags::Patterns) || pat >= kMaxPatterns ||
            !song.m_Patterns.CreateAt(static_cast<PATTERNINDEX>(pat), rows))
        {
            if (!file.Advance(std::size_t(rows) * chns * 4))
                break;
            continue;
        }
        Pattern &pattern = song.m_Patterns[static_cast<PATTERNINDEX>(pat)];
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
                CellConverter(song, pattern.GetCell(row, chn), b, state.memory[chn], state).Convert();
            }
        }
    }
}

// The scripts between the patterns and the sample data (version 1 on), which the song does not use.
void SkipScripts(zik::FileCursor &file)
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

// The sample data, with several loops laid end to end and the slots that play one loop or the whole sample alone
// filled from it.
void ReadSampleData(CSoundFile &song, zik::FileCursor &file, SAMPLEINDEX lastSample, STPSampleLoops &loops)
{
    const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::BigEndian, SampleCodec::SignedPCM);
    for (SAMPLEINDEX smp = 1; smp <= lastSample; smp++)
    {
        Sample &sample = song.m_Samples[smp];
        if (sample.m_Length == 0)
            continue;
        codec.ReadSample(sample, file);
        const auto list = loops.loops.find(smp);
        if (list == loops.loops.end())
            continue;
        ConcatenateSampleLoops(sample, list->second);
        if (const auto copy = loops.wholeCopies.find(smp); copy != loops.wholeCopies.end() && copy->second != 0)
            CopySampleSlice(sample, song.m_Samples[copy->second], 0, sample.m_Length, false);
        for (const STPLoop &loop : list->second)
        {
            if (loop.loopedCopy != 0)
                CopySampleSlice(sample, song.m_Samples[loop.loopedCopy], loop.start, loop.length, true);
            if (loop.oneShotCopy != 0)
                CopySampleSlice(sample, song.m_Samples[loop.oneShotCopy], loop.start, loop.length, false);
        }
    }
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

    STPSampleLoops loops;
    SAMPLEINDEX lastSample = 0;
    if (!ReadSampleHeaders(*this, file, h, loops, lastSample))
        return false;
    uint32_t numPatterns = 128;
    if (version == 0)
        numPatterns = file.ReadUint16BE();
    if (version >= 1 && !CountChannels(*this, file, numPatterns))
        return false;
    ReadPatterns(*this, file, h, numPatterns, loops, flags);
    m_SamplePreAmp = 256 / m_NumChannels;
    SetAmigaChannelPanning(true);
    if (version >= 1)
        SkipScripts(file);
    if (HasFlag(flags, LoadFlags::Samples))
        ReadSampleData(*this, file, lastSample, loops);
    return true;
}
