#include "soundlib/formats/MODReader.h"

#include "common/Charset.h"
#include "common/FileStreams.h"
#include "common/Format.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/engine/LengthSearch.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/MODEffects.h"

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
} // namespace

bool CSoundFile::ReadMOD(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    if (file.GetLength() < kModHeaderSize)
    {
        return false;
    }
    InitializeForType(MOD_TYPE_MOD);

    ModTraits traits;
    file.GetChunkAt(1080, 4).ReadStructOrZero(traits.tagBytes);
    if (!IdentifyMODTag(traits.tagBytes, traits.tag) || traits.tag.channels < 1 || traits.tag.channels > 127)
    {
        return false;
    }
    if (flags == LoadFlags::ProbeOnly)
    {
        return true;
    }
    const auto tagIs = [&traits](const char *text) { return std::memcmp(traits.tagBytes.data(), text, 4) == 0; };
    traits.isMdKd = tagIs("M.K.");
    traits.isHMN = tagIs("M&K!") || tagIs("FEST");
    traits.isFLT8 = tagIs("FLT8");
    uint16_t channels = traits.tag.channels;
    m_NumChannels = channels;
    if (traits.tag.setVBlank)
    {
        m_CompatFlags.Set(Compat::VBlankTiming);
    }

    // Song name and samples.
    std::string songName;
    file.ReadFixedString(songName, 20);
    m_SongName = songName;
    std::size_t totalSampleLength = 0;
    unsigned suspicious = 0;
    m_NumSamples = kModSamples;
    for (SAMPLEINDEX smp = 1; smp <= kModSamples; smp++)
    {
        Sample &sample = m_Samples[smp];
        std::array<char, 22> name{};
        const std::size_t headerPos = file.Tell();
        suspicious += ReadMODSampleHeader(file, sample, name, channels == 4);
        SetSampleName(smp, std::string_view(name.data(), std::find(name.begin(), name.end(), '\0') - name.begin()));
        totalSampleLength += sample.m_Length;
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
    if (suspicious > traits.tag.invalidByteThreshold)
    {
        return false;
    }

    // Orders and the number of stored patterns.
    std::array<uint8_t, 130> orderBlock{};
    file.ReadStructOrZero(orderBlock);
    file.Seek(kModHeaderSize);
    Sequence &order = m_Sequences(0);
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
    const uint16_t numPatterns = GetMODPatternCount(order, file, numOrders, totalSampleLength, channels, traits.isMdKd);
    m_NumChannels = channels;
    if (traits.isMdKd && channels == 8)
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
    const uint8_t restartByte = orderBlock[1];
    ORDERINDEX restart = restartByte;
    if (restart >= numOrders || (restartByte == 0x78 && channels == 4))
    {
        restart = 0;
    }
    order.SetRestartPos(restart);

    m_DefaultTempo = 125 * 10000;
    m_DefaultSpeed = 6;
    m_MinPeriod = 14 * 4;
    m_MaxPeriod = 3424 * 4;
    m_SamplePreAmp = std::clamp<uint32_t>(256 / channels, 32, 128);
    m_SongFlags = 0;
    SetAmigaChannelPanning(false);

    if (!traits.tag.isNoiseTracker)
    {
        ScanModPatterns(file, numPatterns, traits);
    }

    // Pattern data.
    const CHANNELINDEX storedChannels = traits.isFLT8 ? 4 : channels;
    m_Patterns.SetSize(static_cast<uint16_t>(numPatterns + (traits.isFLT8 ? 1 : 0)));
    std::array<uint8_t, 256> lastInstrument{};
    std::array<uint8_t, 256> swapCount{};
    uint8_t filterState = 0;
    for (uint16_t pat = 0; pat < numPatterns; pat++)
    {
        const PATTERNINDEX target = traits.isFLT8 ? pat / 2 : pat;
        const CHANNELINDEX firstChannel = traits.isFLT8 && (pat & 1) ? 4 : 0;
        if (!traits.isFLT8 || (pat & 1) == 0)
        {
            if (!m_Patterns.CreateAt(target, 64))
            {
                break;
            }
        }
        else if (!m_Patterns.IsValidPat(target))
        {
            break;
        }
        if (!HasFlag(flags, LoadFlags::Patterns))
        {
            break;
        }
        lastInstrument.fill(0);
        swapCount.fill(0);
        Pattern &pattern = m_Patterns[target];
        for (uint32_t row = 0; row < 64; row++)
        {
            bool hasSpeed = false, hasTempo = false;
            for (CHANNELINDEX chn = 0; chn < storedChannels; chn++)
            {
                std::array<uint8_t, 4> bytes{};
                file.ReadStructOrZero(bytes);
                PatternCell &cell = pattern.GetCell(row, static_cast<uint16_t>(firstChannel + chn));
                cell = DecodeCell(bytes);
                if (cell.command != EffectCommand::None || cell.param != 0)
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
                        hasSpeed = true;
                    }
                    else if (cell.command == EffectCommand::SetTempo)
                    {
                        hasTempo = true;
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
                if (!traits.isFLT8)
                {
                    if (cell.note != 0)
                    {
                        swapCount[chn] = 0;
                    }
                    else if (cell.instr != 0 && lastInstrument[chn] != 0 && cell.instr != lastInstrument[chn])
                    {
                        if (++swapCount[chn] > 3)
                        {
                            m_CompatFlags.Set(Compat::SampleSwap);
                        }
                    }
                    if (cell.instr != 0)
                    {
                        lastInstrument[chn] = cell.instr;
                    }
                }
            }
            traits.definitelyCIA |= hasSpeed && hasTempo;
        }
    }

    // What the patterns told about the tracker.
    if (traits.onlyAmigaNotes)
    {
        if (!traits.hasLoopLengthZero && (tagIs("M.K.") || tagIs("M!K!") || tagIs("PATT")))
        {
            m_SongFlags |= SongFlag::AmigaLimits | SongFlag::ProTrackerMode;
            m_CompatFlags.Set(Compat::SampleSwap);
            m_CompatFlags.Set(Compat::OutOfRangeDelay);
            m_CompatFlags.Set(Compat::TempoOnSecondTick);
            if (traits.maxPanning < 0x20)
            {
                m_CompatFlags.Set(Compat::IgnorePanning);
                if (restartByte != 0x7F)
                {
                    m_CompatFlags.Set(Compat::OneShotLoops);
                }
            }
        }
        if (!traits.tag.isGenericMultiChannel && traits.filterTransitions < 7)
        {
            m_SongFlags |= SongFlag::AmigaEra;
        }
    }
    else if (restartByte == 0x7F && traits.isMdKd)
    {
        traits.tag.trackerName = u"ScreamTracker";
    }
    if (traits.tag.deltaSamples)
    {
        m_CompatFlags.Set(Compat::IgnorePanning);
    }

    // Sample data.
    if (HasFlag(flags, LoadFlags::Samples))
    {
        file.Seek(kModHeaderSize + std::size_t(numPatterns) * storedChannels * 256);
        for (SAMPLEINDEX smp = 1; smp <= kModSamples; smp++)
        {
            Sample &sample = m_Samples[smp];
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

    // Startrekker's AM synthesis instruments.
    std::vector<uint8_t> companion;
    if (traits.tag.isStartrekker && HasFlag(flags, LoadFlags::Samples) && OpenStartrekkerCompanion(file, companion))
    {
        if (const char16_t *name = StartrekkerName(companion))
        {
            traits.tag.trackerName = name;
            zik::FileCursor am(companion.data(), companion.data() + companion.size());
            am.Seek(144);
            for (INSTRUMENTINDEX ins = 1; ins <= kModSamples; ins++)
            {
                Instrument *instrument = CreateInstrumentSlot(ins, ins);
                if (instrument == nullptr)
                {
                    break;
                }
                m_NumInstruments = ins;
                const std::string sampleName = GetSampleName(ins);
                std::memcpy(instrument->m_Name, sampleName.data(),
                            std::min(sampleName.size(), sizeof(instrument->m_Name) - 1));
                AMInstrumentRecord record;
                const bool haveRecord = am.ReadStruct(record.bytes);
                if (!haveRecord)
                {
                    record.bytes.fill(0);
                }
                am.Advance(84);
                if (haveRecord && record.bytes[0] == 'A' && record.bytes[1] == 'M' && record.Field(26) < 4)
                {
                    ConvertAMSynthInstrument(record, m_Samples[ins], *instrument, m_RandomSeed);
                }
            }
        }
    }

    if (tagIs("M.K.") && traits.hasTempoCommands && !traits.definitelyCIA)
    {
        if (GuessVBlankTiming(*this))
        {
            traits.tag.trackerName = u"ProTracker (VBlank)";
        }
    }

    std::u16string tagText;
    for (uint8_t c : traits.tagBytes)
    {
        tagText.push_back(c < 32 ? u' ' : char16_t(c));
    }
    m_FormatDetails.formatName = zik::FormatPlaceholders(u"ProTracker MOD (%1)", tagText);
    m_FormatDetails.type = u"mod";
    m_FormatDetails.madeWithTracker = traits.tag.trackerName;
    m_FormatDetails.charset = zik::Charset::ISO8859_1;
    return true;
}
