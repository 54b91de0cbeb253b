#include "soundlib/formats/MODReader.h"

#include "common/Charset.h"
#include "common/FileStreams.h"
#include "common/Format.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/engine/LengthSearch.h"
#include "soundlib/formats/MODEffects.h"
#include "soundlib/model/Instrument.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

// Amiga-style modules recognised by the tag at offset 1080, with the heuristics that tell which tracker wrote
// them: the channel count from the file size, NoiseTracker and ProTracker behaviour, seven-bit panning, and
// Startrekker's synthesised instruments from the companion file.

namespace
{
constexpr std::size_t kModHeaderSize = 1084;
constexpr SAMPLEINDEX kModSamples = 31;

// Compatibility flags this reader switches, by number.
namespace Compat
{
constexpr std::size_t VBlankTiming = 5;
constexpr std::size_t OneShotLoops = 83;
constexpr std::size_t IgnorePanning = 84;
constexpr std::size_t SampleSwap = 85;
constexpr std::size_t OutOfRangeDelay = 91;
constexpr std::size_t TempoOnSecondTick = 92;
} // namespace Compat

struct ModTraits
{
    MODTagInfo tag;
    std::array<uint8_t, 4> tagBytes{};
    bool isMdKd = false, isHMN = false, isFLT8 = false;
    bool hasLoopLengthZero = false;
    bool onlyAmigaNotes = true;
    bool sevenBitPanning = false;
    uint8_t maxPanning = 0;
    bool definitelyCIA = false, hasTempoCommands = false;
    unsigned filterTransitions = 0;
};

// ProTracker files meant for VBlank timing (F20 and above as speed) play absurdly long when their Fxx are read as
// tempo. A song of ten minutes or more under CIA timing that no longer gets that far with VBlank timing was
// most likely made for VBlank (true, the flag stays set); one that still does is simply long, and keeps CIA
// timing.
bool GuessVBlankTiming(CSoundFile &song)
{
    constexpr double kSuspiciousLength = 600.0;
    const std::vector<ScanLengthResult> cia = song.ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song());
    if (cia.empty() || cia.front().duration < kSuspiciousLength)
    {
        return false;
    }
    song.m_CompatFlags.Set(Compat::VBlankTiming);
    const std::vector<ScanLengthResult> vblank =
        song.ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Time(cia.front().duration));
    if (!vblank.empty() && vblank.back().targetReached)
    {
        song.m_CompatFlags.Reset(Compat::VBlankTiming);
        return false;
    }
    return true;
}

PatternCell DecodeCell(const std::array<uint8_t, 4> &bytes)
{
    PatternCell cell;
    cell.ReadMODCell(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24));
    return cell;
}

// What the stored cells tell before they are converted: NoiseTracker files, Amiga-only notes, panning range.
void ScanModPatterns(zik::FileCursor file, uint16_t numPatterns, ModTraits &traits)
{
    bool noiseTracker = traits.isMdKd;
    bool leftPanning = false, extendedPanning = false;
    for (uint16_t pat = 0; pat < numPatterns; pat++)
    {
        bool hadBreak = false;
        for (unsigned i = 0; i < 256; i++)
        {
            std::array<uint8_t, 4> bytes{};
            file.ReadStructOrZero(bytes);
            const PatternCell cell = DecodeCell(bytes);
            const uint8_t effect = static_cast<uint8_t>(cell.command), param = cell.param;
            if (cell.note != 0 && (cell.note < 49 || cell.note > 84))
            {
                traits.onlyAmigaNotes = false;
                noiseTracker = false;
            }
            if (effect == 0x7 || effect == 0x8 || effect == 0x9 || (effect == 0xE && param > 1) ||
                (effect == 0xF && param > 31) || (effect == 0xD && hadBreak))
            {
                noiseTracker = false;
            }
            hadBreak |= effect == 0xD;
            if (effect == 0x8)
            {
                traits.maxPanning = std::max(traits.maxPanning, param);
                leftPanning |= param < 0x80;
                extendedPanning |= param >= 0x90 && param != 0xA4;
            }
            else if (effect == 0xE && (param & 0xF0) == 0x80)
            {
                traits.maxPanning = std::max<uint8_t>(traits.maxPanning, static_cast<uint8_t>((param & 0x0F) << 4));
            }
        }
    }
    traits.tag.isNoiseTracker = noiseTracker;
    traits.sevenBitPanning = leftPanning && !extendedPanning;
}

// The companion file of a Startrekker module: its own path with one of four extensions appended. Only regular
// files of a plausible size are opened.
bool OpenStartrekkerCompanion(const zik::FileCursor &file, std::vector<uint8_t> &data)
{
    const zik::FileSource *source = file.GetSourceFile();
    if (source == nullptr || source->GetPath().empty())
    {
        return false;
    }
    constexpr uintmax_t kMaxCompanionBytes = 1 << 20;
    for (const char16_t *extension : {u".nt", u".NT", u".as", u".AS"})
    {
        const zik::FilePath path(source->GetPath().ToWide() + extension);
        std::error_code error;
        const auto status = std::filesystem::status(path.ToStdPath(), error);
        if (error || !std::filesystem::is_regular_file(status))
        {
            continue;
        }
        const auto size = std::filesystem::file_size(path.ToStdPath(), error);
        if (error || size <= 143 || size > kMaxCompanionBytes)
        {
            continue;
        }
        zik::FileSource companion;
        if (!companion.Open(path))
        {
            continue;
        }
        zik::FileCursor cursor = zik::MakeFileCursor(companion);
        data.resize(cursor.GetLength());
        data.resize(cursor.ReadBytes(data.data(), data.size()));
        if (data.size() <= 143)
        {
            continue;
        }
        return true;
    }
    return false;
}

const char16_t *StartrekkerName(const std::vector<uint8_t> &data)
{
    if (std::memcmp(data.data(), "ST1.2 ModuleINFO", 16) == 0)
        return u"Startrekker 1.2";
    if (std::memcmp(data.data(), "ST1.3 ModuleINFO", 16) == 0)
        return u"Startrekker 1.3";
    if (std::memcmp(data.data(), "AudioSculpture10", 16) == 0)
        return u"AudioSculpture 1.0";
    return nullptr;
}
// What ReadMOD keeps while it works through a file, stage by stage.
struct ModReadState
{
    ModReadState(zik::FileCursor &file, LoadFlags flags) : file(file), flags(flags) {}

    zik::FileCursor &file;
    LoadFlags flags;
    ModTraits traits;
    uint16_t channels = 0;
    std::size_t totalSampleLength = 0;
    uint16_t numOrders = 0;
    uint16_t numPatterns = 0;
    uint8_t restartByte = 0;

    bool TagIs(const char *text) const { return std::memcmp(traits.tagBytes.data(), text, 4) == 0; }
    // FLT8 files store each 8-channel pattern as two 4-channel halves.
    CHANNELINDEX StoredChannels() const { return traits.isFLT8 ? 4 : channels; }
};

// The tag at offset 1080 names the layout; anything else is not a MOD.
bool ReadModTag(CSoundFile &song, ModReadState &state)
{
    zik::FileCursor &file = state.file;
    file.SeekToStart();
    if (file.GetLength() < kModHeaderSize)
    {
        return false;
    }
    song.InitializeForType(MOD_TYPE_MOD);
    ModTraits &traits = state.traits;
    file.GetChunkAt(1080, 4).ReadStructOrZero(traits.tagBytes);
    return IdentifyMODTag(traits.tagBytes, traits.tag) && traits.tag.channels >= 1 && traits.tag.channels <= 127;
}

// What the tag alone tells: the tracker family and the channel count.
void ApplyTagTraits(CSoundFile &song, ModReadState &state)
{
    ModTraits &traits = state.traits;
    traits.isMdKd = state.TagIs("M.K.");
    traits.isHMN = state.TagIs("M&K!") || state.TagIs("FEST");
    traits.isFLT8 = state.TagIs("FLT8");
    state.channels = traits.tag.channels;
    song.m_NumChannels = state.channels;
    if (traits.tag.setVBlank)
    {
        song.m_CompatFlags.Set(Compat::VBlankTiming);
    }
}

// The song name and the 31 sample headers; false when too many fields look wrong for a MOD.
bool ReadModSampleHeaders(CSoundFile &song, ModReadState &state)
{
    zik::FileCursor &file = state.file;
    ModTraits &traits = state.traits;
    std::string songName;
    file.ReadFixedString(songName, 20);
    song.m_SongName = songName;
    unsigned suspicious = 0;
    song.m_NumSamples = kModSamples;
    for (SAMPLEINDEX smp = 1; smp <= kModSamples; smp++)
    {
        Sample &sample = song.m_Samples[smp];
        std::array<char, 22> name{};
        const std::size_t headerPos = file.Tell();
        suspicious += ReadMODSampleHeader(file, sample, name, state.channels == 4);
        song.SetSampleName(smp,
                           std::string_view(name.data(), std::find(name.begin(), name.end(), '\0') - name.begin()));
        state.totalSampleLength += sample.m_Length;
        const uint8_t finetuneByte = file.GetChunkAt(headerPos + 24, 1).ReadUint8();
        const uint16_t loopWords = static_cast<uint16_t>((file.GetChunkAt(headerPos + 28, 2).ReadUint8() << 8) |
                                                         file.GetChunkAt(headerPos + 29, 1).ReadUint8());
        if (traits.isHMN)
        {
            // His Master's Noise keeps a finetune of its own in that byte.
            sample.m_Finetune = static_cast<int8_t>(-(finetuneByte * 8));
        }
        else if (sample.m_Length > 65535)
        {
            traits.tag.isNoiseTracker = false;
        }
        if (sample.m_Length != 0 && loopWords == 0)
        {
            traits.hasLoopLengthZero = true;
        }
    }
    return suspicious <= traits.tag.invalidByteThreshold;
}

// The order list, the restart position and the number of stored patterns (which may reveal 8 channels).
void ReadModOrders(CSoundFile &song, ModReadState &state)
{
    zik::FileCursor &file = state.file;
    ModTraits &traits = state.traits;
    std::array<uint8_t, 130> orderBlock{};
    file.ReadStructOrZero(orderBlock);
    file.Seek(kModHeaderSize);
    Sequence &order = song.m_Sequences(0);
    order.assign(orderBlock.begin() + 2, orderBlock.end());
    uint16_t numOrders = orderBlock[0];
    if (numOrders > 128)
    {
        numOrders = 128;
    }
    else if (numOrders == 0)
    {
        numOrders = 128;
        while (numOrders > 1 && orderBlock[2 + numOrders - 1] == 0)
        {
            numOrders--;
        }
    }
    state.numOrders = numOrders;
    state.numPatterns =
        GetMODPatternCount(order, file, numOrders, state.totalSampleLength, state.channels, traits.isMdKd);
    song.m_NumChannels = state.channels;
    if (traits.isMdKd && state.channels == 8)
    {
        traits.tag.trackerName = u"Mod's Grave";
    }
    if (traits.isFLT8)
    {
        for (PATTERNINDEX &pat : order)
        {
            if (pat < kOrderSkip)
            {
                pat /= 2;
            }
        }
    }
    state.restartByte = orderBlock[1];
    ORDERINDEX restart = state.restartByte;
    if (restart >= numOrders || (state.restartByte == 0x78 && state.channels == 4))
    {
        restart = 0;
    }
    order.SetRestartPos(restart);
}

// The Amiga's defaults: PAL timing, the period range and a pre-amp by channel count.
void SetModDefaults(CSoundFile &song, const ModReadState &state)
{
    song.m_DefaultTempo = 125 * 10000;
    song.m_DefaultSpeed = 6;
    song.m_MinPeriod = 14 * 4;
    song.m_MaxPeriod = 3424 * 4;
    song.m_SamplePreAmp = std::clamp<uint32_t>(256 / state.channels, 32, 128);
    song.m_SongFlags = 0;
    song.SetAmigaChannelPanning(false);
}

// What one row of a pattern tells about the tracker's timing.
struct ModRowTiming
{
    bool hasSpeed = false, hasTempo = false;
};

// Converts a stored effect to ours, with the fix-ups of the trackers that wrote it, and notes what it tells.
void ConvertModEffect(PatternCell &cell, ModTraits &traits, ModRowTiming &timing, uint8_t &filterState)
{
    if (traits.tag.isStartrekker)
    {
        if (static_cast<uint8_t>(cell.command) == 0xE)
        {
            cell.command = EffectCommand::None;
            cell.param = 0;
        }
        else if (static_cast<uint8_t>(cell.command) == 0xF && cell.param > 31)
        {
            cell.param = 31;
        }
    }
    cell.ImportMODEffect();
    if (cell.command == EffectCommand::SetPanning && traits.sevenBitPanning)
    {
        if (cell.param == 0xA4)
        {
            cell.command = EffectCommand::S3MExtended;
            cell.param = 0x91;
        }
        else
        {
            cell.param = static_cast<uint8_t>(std::min(cell.param * 2, 0xFF));
        }
    }
    else if (cell.command == EffectCommand::PatternBreak && traits.tag.isNoiseTracker)
    {
        cell.param = 0;
    }
    else if (cell.command == EffectCommand::SetSpeed)
    {
        timing.hasSpeed = true;
    }
    else if (cell.command == EffectCommand::SetTempo)
    {
        timing.hasTempo = true;
        traits.hasTempoCommands |= cell.param < 100;
    }
    else if (cell.command == EffectCommand::ModExtended && cell.param <= 0x0F)
    {
        // E0x switches the Amiga's LED filter; many switches mean the file was not made for it.
        const uint8_t state = (cell.param & 1) ^ 1;
        if (state != filterState)
        {
            traits.filterTransitions++;
            filterState = state;
        }
    }
}

// Instrument numbers that change without a note in between: ProTracker swaps the sample then, others do not.
struct SampleSwapWatch
{
    std::array<uint8_t, 256> lastInstrument{};
    std::array<uint8_t, 256> swapCount{};

    // True once a channel has swapped samples often enough to rely on it.
    bool See(const PatternCell &cell, CHANNELINDEX chn)
    {
        bool swaps = false;
        if (cell.note != 0)
        {
            swapCount[chn] = 0;
        }
        else if (cell.instr != 0 && lastInstrument[chn] != 0 && cell.instr != lastInstrument[chn])
        {
            swaps = ++swapCount[chn] > 3;
        }
        if (cell.instr != 0)
        {
            lastInstrument[chn] = cell.instr;
        }
        return swaps;
    }
};

// The stored patterns, converted; FLT8 halves are joined into one 8-channel pattern.
void ReadModPatterns(CSoundFile &song, ModReadState &state)
{
    zik::FileCursor &file = state.file;
    ModTraits &traits = state.traits;
    const CHANNELINDEX storedChannels = state.StoredChannels();
    song.m_Patterns.SetSize(static_cast<uint16_t>(state.numPatterns + (traits.isFLT8 ? 1 : 0)));
    uint8_t filterState = 0;
    for (uint16_t pat = 0; pat < state.numPatterns; pat++)
    {
        const PATTERNINDEX target = traits.isFLT8 ? pat / 2 : pat;
        const CHANNELINDEX firstChannel = traits.isFLT8 && (pat & 1) ? 4 : 0;
        if (!traits.isFLT8 || (pat & 1) == 0)
        {
            if (!song.m_Patterns.CreateAt(target, 64))
            {
                break;
            }
        }
        else if (!song.m_Patterns.IsValidPat(target))
        {
            break;
        }
        if (!HasFlag(state.flags, LoadFlags::Patterns))
        {
            break;
        }
        SampleSwapWatch swaps;
        Pattern &pattern = song.m_Patterns[target];
        for (uint32_t row = 0; row < 64; row++)
        {
            ModRowTiming timing;
            for (CHANNELINDEX chn = 0; chn < storedChannels; chn++)
            {
                std::array<uint8_t, 4> bytes{};
                file.ReadStructOrZero(bytes);
                PatternCell &cell = pattern.GetCell(row, static_cast<uint16_t>(firstChannel + chn));
                cell = DecodeCell(bytes);
                if (cell.command != EffectCommand::None || cell.param != 0)
                {
                    ConvertModEffect(cell, traits, timing, filterState);
                }
                if (!traits.isFLT8 && swaps.See(cell, chn))
                {
                    song.m_CompatFlags.Set(Compat::SampleSwap);
                }
            }
            traits.definitelyCIA |= timing.hasSpeed && timing.hasTempo;
        }
    }
}

// What the patterns told about the tracker: ProTracker's rules for files that only it could have written.
void ApplyTrackerEvidence(CSoundFile &song, ModReadState &state)
{
    ModTraits &traits = state.traits;
    if (traits.onlyAmigaNotes)
    {
        if (!traits.hasLoopLengthZero && (state.TagIs("M.K.") || state.TagIs("M!K!") || state.TagIs("PATT")))
        {
            song.m_SongFlags |= SongFlag::AmigaLimits | SongFlag::ProTrackerMode;
            song.m_CompatFlags.Set(Compat::SampleSwap);
            song.m_CompatFlags.Set(Compat::OutOfRangeDelay);
            song.m_CompatFlags.Set(Compat::TempoOnSecondTick);
            if (traits.maxPanning < 0x20)
            {
                song.m_CompatFlags.Set(Compat::IgnorePanning);
                if (state.restartByte != 0x7F)
                {
                    song.m_CompatFlags.Set(Compat::OneShotLoops);
                }
            }
        }
        if (!traits.tag.isGenericMultiChannel && traits.filterTransitions < 7)
        {
            song.m_SongFlags |= SongFlag::AmigaEra;
        }
    }
    else if (state.restartByte == 0x7F && traits.isMdKd)
    {
        traits.tag.trackerName = u"ScreamTracker";
    }
    if (traits.tag.deltaSamples)
    {
        song.m_CompatFlags.Set(Compat::IgnorePanning);
    }
}

// The sample data after the patterns: 8-bit signed, delta-coded or ADPCM.
void ReadModSampleData(CSoundFile &song, ModReadState &state)
{
    zik::FileCursor &file = state.file;
    const ModTraits &traits = state.traits;
    file.Seek(kModHeaderSize + std::size_t(state.numPatterns) * state.StoredChannels() * 256);
    for (SAMPLEINDEX smp = 1; smp <= kModSamples; smp++)
    {
        Sample &sample = song.m_Samples[smp];
        if (sample.m_Length == 0)
        {
            continue;
        }
        SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::SignedPCM);
        if (traits.tag.deltaSamples)
        {
            codec.m_Encoding = SampleCodec::DeltaPCM;
        }
        else if (file.MatchMagic("ADPCM"))
        {
            codec.m_Encoding = SampleCodec::ADPCM4;
        }
        const uint32_t storedSize = codec.CalculateEncodedSize(sample.m_Length);
        if (traits.isMdKd && traits.onlyAmigaNotes && sample.m_LoopEnd > sample.m_Length)
        {
            sample.m_Length = sample.m_LoopEnd;
        }
        const std::size_t start = file.Tell();
        codec.ReadSample(sample, file);
        file.Seek(start);
        file.Advance(storedSize);
    }
}

// Startrekker's AM synthesis instruments, from the companion file beside the module.
void ReadStartrekkerInstruments(CSoundFile &song, ModReadState &state)
{
    std::vector<uint8_t> companion;
    if (!OpenStartrekkerCompanion(state.file, companion))
    {
        return;
    }
    const char16_t *name = StartrekkerName(companion);
    if (name == nullptr)
    {
        return;
    }
    state.traits.tag.trackerName = name;
    zik::FileCursor am(companion.data(), companion.data() + companion.size());
    am.Seek(144);
    for (INSTRUMENTINDEX ins = 1; ins <= kModSamples; ins++)
    {
        Instrument *instrument = song.CreateInstrumentSlot(ins, ins);
        if (instrument == nullptr)
        {
            break;
        }
        song.m_NumInstruments = ins;
        const std::string sampleName = song.GetSampleName(ins);
        std::memcpy(instrument->m_Name, sampleName.data(), std::min(sampleName.size(), sizeof(instrument->m_Name) - 1));
        AMInstrumentRecord record;
        const bool haveRecord = am.ReadStruct(record.bytes);
        if (!haveRecord)
        {
            record.bytes.fill(0);
        }
        am.Advance(84);
        if (haveRecord && record.bytes[0] == 'A' && record.bytes[1] == 'M' && record.Field(26) < 4)
        {
            ConvertAMSynthInstrument(record, song.m_Samples[ins], *instrument, song.m_RandomSeed);
        }
    }
}

// The format's name with its tag, and the tracker the file most likely came from.
void SetModFormatDetails(CSoundFile &song, const ModReadState &state)
{
    std::u16string tagText;
    for (uint8_t c : state.traits.tagBytes)
    {
        tagText.push_back(c < 32 ? u' ' : char16_t(c));
    }
    song.m_FormatDetails.formatName = zik::FormatPlaceholders(u"ProTracker MOD (%1)", tagText);
    song.m_FormatDetails.type = u"mod";
    song.m_FormatDetails.madeWithTracker = state.traits.tag.trackerName;
    song.m_FormatDetails.charset = zik::Charset::ISO8859_1;
}
} // namespace

bool CSoundFile::ReadMOD(zik::FileCursor &file, LoadFlags flags)
{
    ModReadState state(file, flags);
    if (!ReadModTag(*this, state))
    {
        return false;
    }
    if (flags == LoadFlags::ProbeOnly)
    {
        return true;
    }
    ApplyTagTraits(*this, state);
    if (!ReadModSampleHeaders(*this, state))
    {
        return false;
    }
    ReadModOrders(*this, state);
    SetModDefaults(*this, state);
    if (!state.traits.tag.isNoiseTracker)
    {
        ScanModPatterns(file, state.numPatterns, state.traits);
    }
    ReadModPatterns(*this, state);
    ApplyTrackerEvidence(*this, state);
    if (HasFlag(flags, LoadFlags::Samples))
    {
        ReadModSampleData(*this, state);
        if (state.traits.tag.isStartrekker)
        {
            ReadStartrekkerInstruments(*this, state);
        }
    }
    if (state.TagIs("M.K.") && state.traits.hasTempoCommands && !state.traits.definitelyCIA && GuessVBlankTiming(*this))
    {
        state.traits.tag.trackerName = u"ProTracker (VBlank)";
    }
    SetModFormatDetails(*this, state);
    return true;
}
