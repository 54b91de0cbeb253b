// Two unrelated formats that share the "amf" extension. ASYLUM Music Format (the music of Crusader: No Remorse and
// others): eight channels of MOD-like cells. DSMI's Advanced Module Format, versions 8 to 14: patterns put together
// from shared, run-length coded tracks, one per channel.

#include "common/FileCursorText.h"
#include "common/Format.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <array>
#include <map>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

#pragma pack(push, 1)
struct AsylumFileHeader
{
    char signature[32];
    uint8_t defaultSpeed;
    uint8_t defaultTempo;
    uint8_t numSamples;
    uint8_t numPatterns;
    uint8_t numOrders;
    uint8_t restartPos;
};
static_assert(sizeof(AsylumFileHeader) == 38);

struct AsylumSampleHeader
{
    char name[22];
    uint8_t finetune;
    uint8_t defaultVolume;
    int8_t transpose;
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopLength;
};
static_assert(sizeof(AsylumSampleHeader) == 37);

struct DSMIFileHeader
{
    char amf[3];
    uint8_t version;
    char title[32];
    uint8_t numSamples;
    uint8_t numOrders;
    uint16_t numTracks; // entries of the track map
    uint8_t numChannels;
};
static_assert(sizeof(DSMIFileHeader) == 41);
#pragma pack(pop)

constexpr char kAsylumSignature[] = "ASYLUM Music Format V1.0"; // with its NUL: 25 bytes
constexpr std::size_t kAsylumPatternBytes = 64 * 8 * 4;

bool ProbeAsylum(zik::FileCursor &file, AsylumFileHeader &h)
{
    file.SeekToStart();
    if (!file.ReadStruct(h))
        return false;
    if (std::memcmp(h.signature, kAsylumSignature, sizeof(kAsylumSignature)) != 0 || h.numSamples > 64)
        return false;
    return file.HasBytes(std::size_t(h.numPatterns) * kAsylumPatternBytes + 256 + 64 * sizeof(AsylumSampleHeader));
}

void ReadAsylumPattern(zik::FileCursor &file, Pattern &pattern)
{
    for (uint32_t row = 0; row < 64; row++)
    {
        for (CHANNELINDEX chn = 0; chn < 8; chn++)
        {
            uint8_t b[4];
            file.ReadStructOrZero(b);
            PatternCell &cell = pattern.GetCell(row, chn);
            if (b[0] != 0 && b[0] + 13 <= Notes::Max)
                cell.note = static_cast<uint8_t>(b[0] + 13);
            cell.instr = b[1];
            cell.command = static_cast<EffectCommand>(b[2]);
            cell.param = b[3];
            cell.ImportMODEffect();
            // The panning parameter runs 0..0x7F here.
            if (cell.command == EffectCommand::SetPanning)
                cell.param = static_cast<uint8_t>(std::min(cell.param * 2, 255));
        }
    }
}

// ---- DSMI

// Value for the slide effects: positive values slide up by the high nibble, negative ones down by the low one.
uint8_t SlideParam(int8_t value)
{
    return value >= 0 ? static_cast<uint8_t>((value << 4) & 0xFF) : static_cast<uint8_t>((-value) & 0x0F);
}

void SetFinePortamento(PatternCell &cell, int8_t value, uint8_t fineBits)
{
    if (value > 0)
    {
        cell.command = EffectCommand::PortamentoDown;
        cell.param = static_cast<uint8_t>(value | fineBits);
    }
    else if (value < 0)
    {
        cell.command = EffectCommand::PortamentoUp;
        cell.param = static_cast<uint8_t>(((-value) & 0x0F) | fineBits);
    }
}

void ApplyTrackEffect(PatternCell &cell, uint8_t effect, uint8_t value)
{
    const int8_t signedValue = static_cast<int8_t>(value);
    const auto set = [&](EffectCommand command, uint8_t param)
    {
        cell.command = command;
        cell.param = param;
    };
    switch (effect)
    {
    case 1: set(EffectCommand::SetSpeed, value); break;
    case 2: set(EffectCommand::VolumeSlide, SlideParam(signedValue)); break;
    case 3:
    {
        const uint8_t volume = std::min<uint8_t>(value, 64);
        if (cell.volcmd == VolumeCommand::None || cell.volcmd == VolumeCommand::Volume)
        {
            cell.volcmd = VolumeCommand::Volume;
            cell.vol = volume;
        }
        else
            set(EffectCommand::SetVolume, volume);
        break;
    }
    case 4:
        if (signedValue >= 0)
            set(EffectCommand::PortamentoDown, value);
        else
            set(EffectCommand::PortamentoUp, static_cast<uint8_t>((-signedValue) & 0x7F));
        break;
    case 6: set(EffectCommand::TonePortamento, value); break;
    case 7: set(EffectCommand::Tremor, value); break;
    case 8: set(EffectCommand::Arpeggio, value); break;
    case 9: set(EffectCommand::Vibrato, value); break;
    case 10: set(EffectCommand::TonePortaVolSlide, SlideParam(signedValue)); break;
    case 11: set(EffectCommand::VibratoVolSlide, SlideParam(signedValue)); break;
    case 12: set(EffectCommand::PatternBreak, value); break;
    case 13: set(EffectCommand::PositionJump, value); break;
    case 15: set(EffectCommand::Retrigger, value); break;
    case 16: set(EffectCommand::SampleOffset, value); break;
    case 17:
        if (signedValue > 0)
            set(EffectCommand::VolumeSlide, static_cast<uint8_t>((value << 4) | 0x0F));
        else if (signedValue < 0)
            set(EffectCommand::VolumeSlide, static_cast<uint8_t>((-signedValue) | 0xF0));
        break;
    case 18: SetFinePortamento(cell, signedValue, 0xF0); break;
    case 19: set(EffectCommand::S3MExtended, static_cast<uint8_t>(0xD0 | (value & 0x0F))); break;
    case 20: set(EffectCommand::S3MExtended, static_cast<uint8_t>(0xC0 | (value & 0x0F))); break;
    case 21: set(EffectCommand::SetTempo, value); break;
    case 22: SetFinePortamento(cell, signedValue, 0xE0); break;
    case 23:
    {
        const uint8_t pan = static_cast<uint8_t>((value - 64) & 0x7F);
        if (cell.command == EffectCommand::None)
            set(EffectCommand::SetPanning, pan);
        else if (cell.volcmd == VolumeCommand::None || cell.volcmd == VolumeCommand::Panning)
        {
            cell.volcmd = VolumeCommand::Panning;
            cell.vol = static_cast<uint8_t>(pan >> 1);
        }
        break;
    }
    default: break;
    }
}

// Decodes one stored track into a channel's column of `rows` cells (at most 256: a row is one byte): events
// {row, command, value} in row order.
void AMFTrackDecoder(PatternCell *column, uint32_t rows, zik::FileCursor track)
{
    uint8_t lastInstrument = 0;
    while (track.HasBytes(3))
    {
        const uint8_t row = track.ReadUint8();
        const uint8_t command = track.ReadUint8();
        const uint8_t value = track.ReadUint8();
        if (row >= rows)
            break;
        PatternCell &cell = column[row];
        if (command < 127)
        {
            if (command == 0 && value == 0)
                cell.note = Notes::NoteCut;
            else
            {
                cell.note = static_cast<uint8_t>(command + 1);
                if (value != 255)
                {
                    if (cell.instr == 0)
                        cell.instr = lastInstrument;
                    cell.volcmd = VolumeCommand::Volume;
                    cell.vol = value;
                }
            }
        }
        else if (command == 127)
        {
            const int target = int(row) + static_cast<int8_t>(value);
            if (target >= 0 && uint32_t(target) < rows)
                cell = column[target];
        }
        else if (command == 128)
        {
            cell.instr = static_cast<uint8_t>(value + 1);
            lastInstrument = cell.instr;
        }
        else
            ApplyTrackEffect(cell, command & 0x7F, value);
    }
}

// The stored tracks, each decoded once for each pattern length that refers to it: a track shared by many patterns
// and channels would otherwise be walked from its start for every one of them.
class AMFTrackCache
{
public:
    explicit AMFTrackCache(const std::vector<zik::FileCursor> &tracks) : m_Tracks(tracks) {}

    // Fills the channel of the pattern with stored track `index` (0-based).
    void Decode(std::size_t index, Pattern &pattern, CHANNELINDEX channel)
    {
        const uint32_t rows = std::min<uint32_t>(pattern.GetNumRows(), 256);
        Decoded &decoded = m_Decoded[{index, rows}];
        if (!decoded.done)
        {
            std::array<PatternCell, 256> column{};
            AMFTrackDecoder(column.data(), rows, m_Tracks[index]);
            for (uint32_t row = 0; row < rows; row++)
            {
                if (!column[row].IsEmpty())
                    decoded.cells.emplace_back(static_cast<uint8_t>(row), column[row]);
            }
            decoded.done = true;
        }
        for (const auto &[row, cell] : decoded.cells)
            pattern.GetCell(row, channel) = cell;
    }

private:
    struct Decoded
    {
        std::vector<std::pair<uint8_t, PatternCell>> cells; // the rows the track touches
        bool done = false;
    };
    const std::vector<zik::FileCursor> &m_Tracks;
    std::map<std::pair<std::size_t, uint32_t>, Decoded> m_Decoded;
};

// The sample record of the older files. Versions 10 and later as a rule store 32-bit lengths and loop points;
// the files of versions 8 to 10 that are about come in more than one layout, with 16- or 32-bit lengths and loop
// starts, with or without a loop end (the loop then runs to the end of the sample).
enum class DSMISampleRecord : uint8_t
{
    Narrow,          // 16-bit length, loop start and loop end
    LongLength,      // 32-bit length, 16-bit loop start, no loop end
    LongLengthLoops, // 32-bit length, 16-bit loop start and loop end
    Wide,            // 32-bit length, loop start and loop end
};

struct DSMILayout
{
    bool channelByte = true; // the header's channel count (versions 10 and later always have it)
    bool channelTable = false; // 16 bytes of channel panning after the count (version 10; some files of 9 too)
    DSMISampleRecord samples = DSMISampleRecord::Wide;
    uint8_t trackCountBytes = 3;
};

struct DSMISampleFields
{
    uint8_t type = 0;
    uint32_t dataIndex = 0, length = 0, loopStart = 0, loopEnd = 0;
    uint16_t rate = 0;
    uint8_t volume = 0;
    bool hasLoopEnd = true;
};

// Reads one sample record after its type, name and file name; missing bytes read as 0.
DSMISampleFields ReadDSMISampleNumbers(zik::FileCursor &file, DSMISampleRecord record, DSMISampleFields fields)
{
    const bool longLength = record != DSMISampleRecord::Narrow;
    const bool longLoops = record == DSMISampleRecord::Wide;
    fields.dataIndex = file.ReadUint32LE();
    fields.length = longLength ? file.ReadUint32LE() : file.ReadUint16LE();
    fields.rate = file.ReadUint16LE();
    fields.volume = file.ReadUint8();
    fields.loopStart = longLoops ? file.ReadUint32LE() : file.ReadUint16LE();
    fields.hasLoopEnd = record != DSMISampleRecord::LongLength;
    if (fields.hasLoopEnd)
        fields.loopEnd = longLoops ? file.ReadUint32LE() : file.ReadUint16LE();
    else
        fields.loopEnd = fields.length;
    return fields;
}

// A track's event count. Where the field has three bytes, the count is its low 16 bits: the tracker leaves stray
// values in the third byte of some files, and no track of at most 256 rows comes near 65536 events.
std::size_t ReadDSMITrackCount(zik::FileCursor &file, uint8_t countBytes)
{
    uint8_t count[3] = {};
    if (file.HasBytes(countBytes))
        file.ReadBytes(count, countBytes);
    return count[0] | (std::size_t(count[1]) << 8);
}

// Whether the file reads sensibly with this layout: every sample record plausible, the tracks within the file,
// and the sample data after them exactly as long as the samples say (`exact`) or at least there.
bool DSMILayoutFits(zik::FileCursor file, const DSMIFileHeader &h, const DSMILayout &layout, bool exact)
{
    const CHANNELINDEX channels = layout.channelByte ? h.numChannels : 4;
    if (channels < 1 || channels > 32)
        return false;
    std::size_t position = sizeof(DSMIFileHeader) - (layout.channelByte ? 0 : 1) + (layout.channelTable ? 16 : 0);
    position += std::size_t(h.numOrders) * 2 * channels;
    if (!file.Seek(position))
        return false;
    std::vector<std::pair<uint32_t, uint32_t>> blocks; // data index, length of its first sample
    for (SAMPLEINDEX smp = 1; smp <= h.numSamples; smp++)
    {
        if (!file.HasBytes(1 + 32 + 13))
            return false;
        DSMISampleFields fields;
        fields.type = file.ReadUint8();
        file.Advance(32 + 13);
        fields = ReadDSMISampleNumbers(file, layout.samples, fields);
        // A loop end of all ones is how the tracker writes "no loop" into its field.
        const uint32_t noLoop = layout.samples == DSMISampleRecord::Wide ? 0xFFFFFFFF : 0xFFFF;
        if (fields.volume > 64 || fields.length > file.GetLength() || (fields.length != 0 && fields.rate == 0) ||
            fields.loopStart > fields.length ||
            (fields.hasLoopEnd && fields.loopEnd > fields.length && fields.loopEnd != noLoop))
            return false;
        if (std::none_of(blocks.begin(), blocks.end(), [&](const auto &b) { return b.first == fields.dataIndex; }))
            blocks.emplace_back(fields.dataIndex, fields.length);
    }
    if (!file.HasBytes(2 * std::size_t(h.numTracks)))
        return false;
    uint16_t numStored = 0;
    for (uint16_t i = 0; i < h.numTracks; i++)
        numStored = std::max(numStored, file.ReadUint16LE());
    for (uint16_t t = 0; t < numStored; t++)
    {
        if (!file.HasBytes(layout.trackCountBytes))
            return false;
        if (!file.Advance(3 * ReadDSMITrackCount(file, layout.trackCountBytes)))
            return false;
    }
    uint64_t data = 0;
    for (const auto &block : blocks)
        data += block.second;
    return exact ? data == file.Remaining() : data <= file.Remaining();
}

// The layout of a file of version 10 or older: the one whose sizes add up, preferring the version's usual one.
DSMILayout ChooseOldDSMILayout(const zik::FileCursor &file, const DSMIFileHeader &h)
{
    using R = DSMISampleRecord;
    DSMILayout usual;
    usual.channelByte = h.version >= 10;
    usual.channelTable = h.version == 10;
    usual.samples = h.version >= 10 ? R::Wide : R::Narrow;
    std::vector<DSMILayout> candidates{usual};
    for (const bool channelByte : {false, true})
    {
        if (h.version >= 10 && !channelByte)
            continue;
        for (const bool channelTable : {false, true})
        {
            // Version 10 always has the table; before it, only a file with the channel count may.
            const bool possible = h.version == 10 ? channelTable : channelByte || !channelTable;
            if (!possible)
                continue;
            for (const R record : {R::Narrow, R::LongLength, R::LongLengthLoops, R::Wide})
            {
                for (const uint8_t countBytes : {uint8_t(3), uint8_t(2)})
                    candidates.push_back({channelByte, channelTable, record, countBytes});
            }
        }
    }
    for (const bool exact : {true, false})
    {
        for (const DSMILayout &layout : candidates)
        {
            if (DSMILayoutFits(file, h, layout, exact))
                return layout;
        }
    }
    return usual;
}

void ReadDSMIHeader(CSoundFile &song, const DSMIFileHeader &h)
{
    song.InitializeForType(MOD_TYPE_AMF);
    for (CHANNELINDEX chn = 0; chn < kMaxPatternChannels; chn++)
        song.ResetChannel(chn);
    song.m_FormatDetails.formatName = zik::FormatPlaceholders(u"DSMI v%1", {zik::ToWide(std::to_string(h.version))});
    song.m_FormatDetails.type = u"amf";
    song.m_FormatDetails.charset = zik::Charset::CP437;
    song.m_SongName = zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, h.title, sizeof(h.title));
    song.m_NumChannels = h.numChannels;
    song.m_NumSamples = h.numSamples;
}

// The channels' panning after the header: none (Amiga panning) or a table of 16 in the older files, a signed
// panning per channel in the newer ones.
void ReadDSMIChannelPanning(CSoundFile &song, zik::FileCursor &file, const DSMIFileHeader &h, const DSMILayout &layout)
{
    if (h.version < 10 && !layout.channelTable)
    {
        // As a rule these files have no channel count: its byte is then already the next field.
        if (!layout.channelByte)
        {
            song.m_NumChannels = 4;
            file.Seek(file.Tell() - 1);
        }
        song.SetAmigaChannelPanning(true);
    }
    else if (h.version <= 10)
    {
        uint8_t table[16];
        file.ReadStructOrZero(table);
        for (CHANNELINDEX chn = 0; chn < 16; chn++)
            song.m_ChannelSettings[chn].panning = (table[chn] & 1) ? 64 : 192;
    }
    else
    {
        const CHANNELINDEX entries = h.version == 11 ? 16 : 32;
        for (CHANNELINDEX chn = 0; chn < entries; chn++)
        {
            const int pan = std::max((static_cast<int8_t>(file.ReadUint8()) + 64) * 2, 0);
            ChannelSettings &settings = song.m_ChannelSettings[chn];
            if (pan > 256)
            {
                settings.flags = ChannelSettings::FlagSurround;
                settings.panning = 128;
            }
            else
                settings.panning = static_cast<uint16_t>(pan);
        }
    }
}

void ReadDSMITempo(CSoundFile &song, zik::FileCursor &file, const DSMIFileHeader &h)
{
    song.m_DefaultTempo = 1250000;
    song.m_DefaultSpeed = 6;
    if (h.version >= 13)
    {
        uint8_t tempoSpeed[2];
        file.ReadStructOrZero(tempoSpeed);
        song.m_DefaultTempo = uint32_t(tempoSpeed[0] < 32 ? 125 : tempoSpeed[0]) * 10000;
        song.m_DefaultSpeed = tempoSpeed[1];
    }
}

// The order list: one pattern per order, each a row count (version 14 and later) and a track number per channel.
struct DSMIOrders
{
    std::vector<uint16_t> rowCounts;
    std::size_t firstTrackRef = 0; // where the first order's track numbers start
    std::size_t stride = 0;        // bytes per order
};

DSMIOrders ReadDSMIOrders(CSoundFile &song, zik::FileCursor &file, const DSMIFileHeader &h)
{
    const bool hasRowCounts = h.version >= 14;
    DSMIOrders orders;
    song.m_Sequences().resize(h.numOrders);
    orders.rowCounts.assign(h.numOrders, 64);
    orders.firstTrackRef = file.Tell() + (hasRowCounts ? 2 : 0);
    orders.stride = 2 * std::size_t(song.m_NumChannels) + (hasRowCounts ? 2 : 0);
    for (ORDERINDEX ord = 0; ord < h.numOrders; ord++)
    {
        song.m_Sequences()[ord] = ord;
        if (hasRowCounts)
            orders.rowCounts[ord] = file.ReadUint16LE();
        file.Advance(2 * std::size_t(song.m_NumChannels));
    }
    return orders;
}

// The sample records; the result is each sample's data index (index 0 unused).
std::vector<uint32_t> ReadDSMISampleHeaders(CSoundFile &song, zik::FileCursor &file, const DSMIFileHeader &h,
                                            const DSMILayout &layout)
{
    std::vector<uint32_t> dataIndex(std::size_t(h.numSamples) + 1, 0);
    for (SAMPLEINDEX smp = 1; smp <= h.numSamples; smp++)
    {
        Sample &sample = song.m_Samples[smp];
        sample.ResetToDefaults(MOD_TYPE_AMF);
        const uint8_t type = file.ReadUint8();
        char name[32], fileNameField[13];
        file.ReadStructOrZero(name);
        file.ReadStructOrZero(fileNameField);
        song.SetSampleName(smp, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, name, sizeof(name)));
        const std::string fileName =
            zik::DecodeFixedText(zik::FixedTextMode::Terminated, fileNameField, sizeof(fileNameField));
        std::memset(sample.m_FileName, 0, sizeof(sample.m_FileName));
        std::memcpy(sample.m_FileName, fileName.data(), std::min(fileName.size(), sizeof(sample.m_FileName)));
        const DSMISampleFields fields = ReadDSMISampleNumbers(file, layout.samples, {});
        dataIndex[smp] = fields.dataIndex;
        sample.m_Length = fields.length;
        sample.m_C5Rate = fields.rate;
        sample.m_Volume = static_cast<uint16_t>(std::min<uint8_t>(fields.volume, 64) * 4);
        sample.m_LoopStart = fields.loopStart;
        sample.m_LoopEnd = fields.loopEnd;
        if (type != 0)
        {
            if (sample.m_LoopEnd > uint64_t(sample.m_LoopStart) + 2 && sample.m_LoopEnd <= sample.m_Length)
                sample.m_Flags |= SampleFlag::Loop;
            else
                sample.m_LoopStart = sample.m_LoopEnd = 0;
        }
    }
    return dataIndex;
}

// The track map (a stored track per track number, 0 for none) and the stored tracks.
struct DSMITracks
{
    std::vector<uint16_t> map;
    std::vector<zik::FileCursor> stored;
};

bool ReadDSMITracks(zik::FileCursor &file, const DSMIFileHeader &h, const DSMILayout &layout, DSMITracks &tracks)
{
    if (!file.HasBytes(2 * std::size_t(h.numTracks)))
        return false;
    tracks.map.resize(h.numTracks);
    uint16_t numStored = 0;
    for (uint16_t &entry : tracks.map)
    {
        entry = file.ReadUint16LE();
        numStored = std::max(numStored, entry);
    }
    // The map may name more tracks than the file holds; each stored track takes at least its count, and those
    // past the end of the data would be empty anyway.
    tracks.stored.resize(std::min<std::size_t>(numStored, file.Remaining() / layout.trackCountBytes));
    for (zik::FileCursor &track : tracks.stored)
    {
        const std::size_t events = ReadDSMITrackCount(file, layout.trackCountBytes);
        track = file.ReadChunk(3 * events);
    }
    return true;
}

void ReadDSMISampleData(CSoundFile &song, zik::FileCursor &file, const std::vector<uint32_t> &dataIndex)
{
    std::vector<uint32_t> order(dataIndex.begin() + 1, dataIndex.end());
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::UnsignedPCM);
    for (uint32_t index : order)
    {
        if (!file.HasBytes(1))
            break;
        // Samples that share a data index share one stored block: the first of them reads it.
        const auto first = std::find(dataIndex.begin() + 1, dataIndex.end(), index);
        codec.ReadSample(song.m_Samples[first - dataIndex.begin()], file);
    }
}

// One pattern per order, its channels filled from the tracks its order names.
void ReadDSMIPatterns(CSoundFile &song, zik::FileCursor &file, const DSMIFileHeader &h, const DSMIOrders &orders,
                      const DSMITracks &tracks)
{
    song.m_Patterns.SetSize(h.numOrders);
    AMFTrackCache decoder(tracks.stored);
    for (PATTERNINDEX pat = 0; pat < h.numOrders; pat++)
    {
        if (!song.m_Patterns.CreateAt(pat, orders.rowCounts[pat]))
            continue;
        if (!file.Seek(orders.firstTrackRef + pat * orders.stride) ||
            !file.HasBytes(2 * std::size_t(song.m_NumChannels)))
            continue;
        for (CHANNELINDEX chn = 0; chn < song.m_NumChannels; chn++)
        {
            const uint16_t ref = file.ReadUint16LE();
            if (ref == 0 || ref > h.numTracks)
                continue;
            const uint16_t stored = tracks.map[ref - 1];
            if (stored != 0 && stored <= tracks.stored.size())
                decoder.Decode(stored - 1, song.m_Patterns[pat], chn);
        }
    }
}

} // namespace

bool CSoundFile::ReadAMF_Asylum(zik::FileCursor &file, LoadFlags flags)
{
    AsylumFileHeader h;
    if (!ProbeAsylum(file, h))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_AMF0);
    for (CHANNELINDEX chn = 0; chn < kMaxPatternChannels; chn++)
        ResetChannel(chn);
    SetAmigaChannelPanning(true);
    m_NumChannels = 8;
    m_DefaultSpeed = h.defaultSpeed;
    m_DefaultTempo = uint32_t(h.defaultTempo) * 10000;
    m_NumSamples = h.numSamples;
    m_FormatDetails.formatName = u"ASYLUM Music Format";
    m_FormatDetails.type = u"amf";
    m_FormatDetails.charset = zik::Charset::CP437;

    uint8_t orders[256];
    file.ReadStructOrZero(orders);
    m_Sequences().assign(orders, orders + h.numOrders);
    if (h.restartPos < h.numOrders)
        m_Sequences().SetRestartPos(h.restartPos);

    for (SAMPLEINDEX smp = 1; smp <= h.numSamples; smp++)
    {
        AsylumSampleHeader sh;
        file.ReadStructOrZero(sh);
        Sample &sample = m_Samples[smp];
        sample.ResetToDefaults(MOD_TYPE_AMF0);
        sample.m_Finetune = static_cast<int8_t>(sh.finetune << 4);
        sample.m_Volume = static_cast<uint16_t>(std::min<uint8_t>(sh.defaultVolume, 64) * 4);
        sample.m_Transpose = sh.transpose;
        sample.m_Length = sh.length;
        if (sh.loopLength > 2 && uint64_t(sh.loopStart) + sh.loopLength <= sh.length)
        {
            sample.m_Flags |= SampleFlag::Loop;
            sample.m_LoopStart = sh.loopStart;
            sample.m_LoopEnd = sh.loopStart + sh.loopLength;
        }
        SetSampleName(smp, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, sh.name, sizeof(sh.name)));
    }
    file.Advance(std::size_t(64 - h.numSamples) * sizeof(AsylumSampleHeader));

    m_Patterns.SetSize(h.numPatterns);
    for (PATTERNINDEX pat = 0; pat < h.numPatterns; pat++)
    {
        if (!HasFlag(flags, LoadFlags::Patterns) || !m_Patterns.CreateAt(pat, 64))
        {
            file.Advance(kAsylumPatternBytes);
            continue;
        }
        ReadAsylumPattern(file, m_Patterns[pat]);
    }

    if (HasFlag(flags, LoadFlags::Samples))
    {
        const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::SignedPCM);
        for (SAMPLEINDEX smp = 1; smp <= h.numSamples; smp++)
            codec.ReadSample(m_Samples[smp], file);
    }
    return true;
}

bool CSoundFile::ReadAMF_DSMI(zik::FileCursor &file, LoadFlags flags)
{
    DSMIFileHeader h;
    file.SeekToStart();
    if (!file.ReadStruct(h))
        return false;
    if (std::memcmp(h.amf, "AMF", 3) != 0 || h.version < 8 || h.version > 14)
        return false;
    if (h.version >= 10 && (h.numChannels < 1 || h.numChannels > 32))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    ReadDSMIHeader(*this, h);
    DSMILayout layout;
    if (h.version <= 10)
        layout = ChooseOldDSMILayout(file, h);
    ReadDSMIChannelPanning(*this, file, h, layout);
    ReadDSMITempo(*this, file, h);
    const DSMIOrders orders = ReadDSMIOrders(*this, file, h);
    const std::vector<uint32_t> dataIndex = ReadDSMISampleHeaders(*this, file, h, layout);
    DSMITracks tracks;
    if (!ReadDSMITracks(file, h, layout, tracks))
        return false;
    if (HasFlag(flags, LoadFlags::Samples))
        ReadDSMISampleData(*this, file, dataIndex);
    if (HasFlag(flags, LoadFlags::Patterns))
        ReadDSMIPatterns(*this, file, h, orders, tracks);
    return true;
}
