// The chunks of one DLS instrument: its header, its regions (key range, wave link, sample settings) and the
// articulation connections from which the volume envelope and pan are taken.

#include "soundlib/banks/SoundBank.h"

#include "soundlib/load/ChunkList.h"

#include <algorithm>

namespace
{

// Instrument lists nest four deep in real banks (ins, lrgn, rgn, lart); anything deeper is not ours to follow.
constexpr unsigned kMaxListDepth = 16;

// One 12-byte connection record. The fields stand in file order because ReadArticulation fills the
// struct straight from the chunk's bytes.
struct ConnectionBlock
{
    uint16_t source = 0;
    uint16_t control = 0;
    uint16_t destination = 0;
    uint16_t transform = 0;
    int32_t scale = 0;
};
static_assert(sizeof(ConnectionBlock) == 12);

namespace Destination
{
constexpr uint16_t Pan = 0x004;
constexpr uint16_t Attack = 0x206;
constexpr uint16_t Decay = 0x207;
constexpr uint16_t Release = 0x209;
constexpr uint16_t Sustain = 0x20A;
} // namespace Destination

// DLS attack times are measured from a curve that reaches full level in about half the stated time.
constexpr int32_t kAttackOffset = 78743200;
// A time scale at or below this value is stored as 0 without being converted.
constexpr int32_t kNoTime = -(1 << 30);

} // namespace

// Takes a cursor over a whole chunk, header included, and calls itself for the chunks inside a
// LIST. Region chunks write to the entry at regionCount, which stays open until the surrounding
// region list ends and raises the count. Returns false for an empty or cut-off chunk; the
// recursive call ignores that, so one bad chunk does not stop its neighbours.
bool SoundBank::ParseInstrumentChunk(BankInstrument &instrument, zik::FileCursor chunk, unsigned depth)
{
    chunk.SeekToStart();
    if (!chunk.HasBytes(8))
        return false;
    const uint32_t id = chunk.ReadUint32LE();
    const uint32_t length = chunk.ReadUint32LE();
    if (length == 0 || !chunk.HasBytes(length))
        return false;
    zik::FileCursor data = chunk.ReadChunk(length);

    switch (id)
    {
    case MagicLE("LIST"):
    {
        const uint32_t listType = data.ReadUint32LE();
        while (data.HasBytes(8))
        {
            const std::size_t start = data.Tell();
            data.Advance(4);
            const uint32_t subLength = data.ReadUint32LE();
            // Spans the 8 header bytes as well as the data, since the recursive call reads the
            // header again.
            const zik::FileCursor sub = data.GetChunkAt(start, std::size_t(subLength) + 8);
            data.Seek(start + 8);
            data.Advance(subLength);
            // RIFF pads odd chunks: 5 data bytes take 6, and without this step the next id would
            // be read one byte early.
            if (subLength & 1)
                data.Advance(1);
            // The nesting comes from the file, so this bounds the stack. A list that lies too deep
            // is stepped over and the walk goes on behind it.
            if (depth < kMaxListDepth)
                ParseInstrumentChunk(instrument, sub, depth + 1);
        }
        // The region is closed only after its sub-chunks have filled it; raising the count earlier
        // would spread one region's settings over two entries.
        if ((listType == MagicLE("rgn ") || listType == MagicLE("rgn2")) &&
            instrument.regionCount < BankInstrument::MaxRegions)
        {
            instrument.RegionAt(instrument.regionCount);
            instrument.regionCount++;
        }
        break;
    }
    case MagicLE("insh"):
    {
        uint32_t values[3] = {};
        data.ReadStructOrZero(values);
        instrument.bank = values[1];
        instrument.program = values[2];
        break;
    }
    case MagicLE("rgnh"):
        if (instrument.regionCount < BankInstrument::MaxRegions)
        {
            uint16_t values[6] = {};
            data.ReadStructOrZero(values);
            BankRegion &region = instrument.RegionAt(instrument.regionCount);
            region.keyLow = static_cast<uint8_t>(values[0]);
            region.keyHigh = static_cast<uint8_t>(values[1]);
            region.flags = values[5] & BankRegionFlag::KeyGroupMask;
            if (values[4] & 1)
                region.flags |= BankRegionFlag::SelfNonExclusive;
        }
        break;
    case MagicLE("wlnk"):
        if (instrument.regionCount < BankInstrument::MaxRegions)
        {
            data.Advance(8);
            const uint16_t wave = static_cast<uint16_t>(data.ReadUint32LE());
            instrument.RegionAt(instrument.regionCount).wave = wave;
            // waveCount ends up one above the highest wave linked: links to 0, 3 and 1 give 4.
            // RebuildWavePool uses it to know how many waves to look for.
            if (wave < BankRegion::NoWave && wave >= waveCount)
                waveCount = wave + 1u;
        }
        break;
    case MagicLE("wsmp"):
        if (instrument.regionCount < BankInstrument::MaxRegions)
            ReadDLSSampleInfo(instrument, data);
        break;
    case MagicLE("art1"):
    case MagicLE("art2"):
        ReadArticulation(instrument, data, length);
        break;
    case MagicLE("INAM"):
    {
        std::string text;
        data.ReadSpacePaddedString(text, length);
        zik::CharBufRef(instrument.name).Assign(text);
        break;
    }
    default:
        break;
    }
    return true;
}

void SoundBank::ReadDLSSampleInfo(BankInstrument &instrument, zik::FileCursor data)
{
    const WaveSampleSettings chunk = ReadWaveSampleSettings(data);
    const WaveSampleInfo &info = chunk.info;
    BankRegion &region = instrument.RegionAt(instrument.regionCount);
    region.flags |= BankRegionFlag::SampleSettings;
    region.unityNote = static_cast<uint8_t>(info.unityNote);
    region.fineTune = info.fineTune;
    const int32_t gain = AttenuationToGain(info.attenuation);
    // Volume 256 is full level, reached at a gain of 0x10000. A gain of 0x8000 gives 128, and one
    // of 512 gives 2, which is raised to the floor of 4.
    region.volume = gain >= 0x10100 ? 256 : static_cast<uint16_t>(std::max(gain / 256, 4));
    if (chunk.loop)
    {
        region.flags |= BankRegionFlag::Loop;
        region.loopStart = chunk.loop->start;
        region.loopEnd = chunk.loop->start + chunk.loop->length;
    }
}

WaveSampleSettings ReadWaveSampleSettings(zik::FileCursor chunk)
{
    WaveSampleSettings result;
    chunk.SeekToStart();
    chunk.ReadStructOrZero(result.info);
    WaveSampleLoop loop;
    // The loop record follows the header, whose size the chunk states itself. Only the first loop
    // is read, and one of 3 frames or fewer counts as none.
    if (result.info.loopCount != 0 && chunk.Seek(result.info.headerSize) && chunk.ReadStruct(loop) && loop.length > 3)
        result.loop = loop;
    return result;
}

void SoundBank::ReadArticulation(BankInstrument &instrument, zik::FileCursor data, uint32_t length)
{
    const bool drum = instrument.IsDrumKit();
    // A full drum kit has no open region to take the envelope, so none is added.
    if (drum && instrument.regionCount >= BankInstrument::MaxRegions)
        return;
    const uint32_t headerSize = data.ReadUint32LE();
    const uint32_t connections = data.ReadUint32LE();
    // Summed in 64 bits: 0x15555556 connections take 0x100000008 bytes, which 32 bits would cut to
    // 8 and let through.
    if (uint64_t(headerSize) + 12 * uint64_t(connections) > length)
        return;

    BankEnvelope envelope;
    data.Seek(headerSize);
    for (uint32_t i = 0; i < connections; i++)
    {
        ConnectionBlock block;
        data.ReadStructOrZero(block);
        // Only plain connections count. One that depends on a modulating source or control, or
        // that has a transform, is no fixed envelope value.
        if ((block.source & 0xFF) != 0 || (block.control & 0xFF) != 0 || (block.transform & 0x0F) != 0)
            continue;
        const int32_t scale = block.scale;
        switch (block.destination & 0xFFF)
        {
        case Destination::Pan:
            // Centre is 128. A scale of 32768000 adds 64 and gives 192; 65536000 would give 256
            // and is held at 255.
            envelope.pan = static_cast<uint8_t>(std::clamp(scale / 512000 + 128, 0, 255));
            break;
        case Destination::Attack:
            envelope.attack = scale > kNoTime ? BankTimeUnits(std::min(scale - kAttackOffset, 0)) : 0;
            break;
        case Destination::Decay:
            envelope.decay = scale > kNoTime ? BankTimeUnits(scale) : 0;
            break;
        case Destination::Release:
            envelope.release = scale > kNoTime ? BankTimeUnits(scale) : 0;
            break;
        case Destination::Sustain:
            // A negative level leaves the default sustain. 32768000 gives 64, and 65536000 or more
            // gives 128.
            if (scale >= 0)
                envelope.sustain = static_cast<uint8_t>(std::min(scale / 512000, 128));
            break;
        default:
            break;
        }
    }
    // The index is only taken once the envelope exists, so that a broken articulation can never point at an
    // envelope that a later region or instrument adds.
    envelopes.push_back(envelope);
    // The index is one-based, which leaves 0 to mean no envelope.
    const uint32_t index = static_cast<uint32_t>(envelopes.size());
    // A drum kit keeps an envelope for each region, in 16 bits, so an index above 65535 becomes 0.
    // Other instruments have a single one, and the last articulation read wins.
    if (drum)
        instrument.RegionAt(instrument.regionCount).envelope = index <= 0xFFFF ? static_cast<uint16_t>(index) : 0;
    else
        instrument.envelope = index;
}
