// SoundFont 2 banks: presets become bank instruments (bank 128 and up are drum kits), the zones of the
// instruments a preset uses become its regions, and the volume-envelope generators its envelope. Modulators,
// velocity ranges and the filter and modulation generators are not used.

#include "soundlib/banks/SoundBank.h"

#include "soundlib/load/ChunkList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

#pragma pack(push, 1)
// Packed to match the file's 38 bytes. With normal alignment, library would move from offset 26 to
// 28 and the struct would grow to 40 bytes, putting every record after the first out of step.
struct PresetHeader
{
    char name[20];
    uint16_t preset;
    uint16_t bank;
    uint16_t bagIndex;
    uint32_t library;
    uint32_t genre;
    uint32_t morphology;
};

// An instrument's zones run from its own bagIndex up to that of the next record, so a record is
// read together with its successor.
struct InstrumentHeader
{
    char name[20];
    uint16_t bagIndex;
};

// Positions are in 16-bit frames counted from the start of the bank's sample data, not from the
// sample, and have to be doubled to become byte offsets.
struct SampleHeader
{
    char name[20];
    uint32_t start;
    uint32_t end;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint32_t sampleRate;
    uint8_t originalPitch;
    int8_t pitchCorrection;
    uint16_t sampleLink;
    uint16_t sampleType;
};
#pragma pack(pop)
static_assert(sizeof(PresetHeader) == 38 && sizeof(InstrumentHeader) == 22 && sizeof(SampleHeader) == 46);

namespace Generator
{
constexpr uint16_t StartLoopOffset = 2;
constexpr uint16_t EndLoopOffset = 3;
constexpr uint16_t Pan = 17;
constexpr uint16_t AttackVolume = 34;
constexpr uint16_t DecayVolume = 36;
constexpr uint16_t SustainVolume = 37;
constexpr uint16_t ReleaseVolume = 38;
constexpr uint16_t Instrument = 41;
constexpr uint16_t KeyRange = 43;
constexpr uint16_t CoarseStartLoopOffset = 45;
constexpr uint16_t InitialAttenuation = 48;
constexpr uint16_t CoarseEndLoopOffset = 50;
constexpr uint16_t CoarseTune = 51;
constexpr uint16_t FineTune = 52;
// A zone that plays something ends with this generator. AddInstrumentRegions uses that to tell a
// global zone from the others.
constexpr uint16_t SampleID = 53;
constexpr uint16_t SampleModes = 54;
constexpr uint16_t ScaleTuning = 56;
constexpr uint16_t ExclusiveClass = 57;
constexpr uint16_t OverridingRootKey = 58;
} // namespace Generator

// A 4-byte record, so record n lies at byte 4 * n. The amount may be unsigned, signed or a pair of
// bytes, depending on op: 0xFFF4 is 65524 as it stands and -12 through Signed().
struct GeneratorRecord
{
    uint16_t op = 0;
    uint16_t amount = 0;

    int16_t Signed() const { return static_cast<int16_t>(amount); }
};

std::string NameOf(const char (&field)[20])
{
    // A name that fills all 20 characters has no terminating zero, so the search for one is
    // bounded by the field.
    return std::string(field, strnlen(field, sizeof(field)));
}

// 1..1000 units of 20 ms.
uint16_t SoundFontTime(int16_t amount)
{
    // Multiplying by 65536 turns the amount into 16.16 fixed point; even -32768 still fits 32
    // bits. A time of 1000 ms gives 50 units, and the lower limit of 20 ms keeps the result from
    // becoming 0.
    const int32_t ms = std::clamp(TimeCentsToMilliseconds(int32_t(amount) * 65536), 20, 20000);
    return static_cast<uint16_t>(ms / 20);
}

// 128 at 0 centibels of attenuation down to 0 at 1000.
uint8_t SoundFontSustain(uint16_t amount)
{
    // 250 centibels give 750 * 128 / 1000 = 96.
    return static_cast<uint8_t>(((1000 - std::min<uint32_t>(amount, 1000)) * 128) / 1000);
}

// -500..500 (0.1 % steps) onto 0..255 so that hard left and hard right reach the ends, which the stereo pairing of
// two regions looks for.
uint8_t SoundFontPan(int16_t amount)
{
    // An amount of 250 gives 192. Hard right computes to 256 and is held at 255 to fit the byte.
    return static_cast<uint8_t>(std::clamp<long>(std::lround(128.0 + amount * 128.0 / 500.0), 0, 255));
}

// Generator and bag indices of the bag at the cursor and of the one after it; zeros when 8 bytes are not there.
bool ReadBagRange(zik::FileCursor &bags, uint32_t &first, uint32_t &next)
{
    first = next = 0;
    if (!bags.HasBytes(8))
        return false;
    // The low half of a bag is its generator index; the mask drops the modulator index in the high
    // half.
    first = bags.ReadUint32LE() & 0xFFFF;
    next = bags.ReadUint32LE() & 0xFFFF;
    // Steps back over the second bag, so that the cursor has moved by one bag and the next call
    // starts where this range ended.
    bags.Seek(bags.Tell() - 4);
    return true;
}

} // namespace

// Called for each chunk of the bank's record list. Presets and sample headers are turned into bank
// entries at once; the other record chunks are only remembered in the hydra for ConvertSF2.
void SoundBank::ReadSF2Chunk(SF2Hydra &hydra, uint32_t id, zik::FileCursor data)
{
    if (!data.IsValid())
        return;
    data.SeekToStart();
    const std::size_t length = data.GetLength();
    switch (id)
    {
    case MagicLE("phdr"):
    {
        const std::size_t count = length / sizeof(PresetHeader);
        // The last record only closes the list, so at least two are needed for one preset: 114
        // bytes hold 3 records and give 2 presets.
        if (!instruments.empty() || count < 2)
            break;
        instruments.resize(count - 1);
        PresetHeader current;
        data.ReadStructOrZero(current);
        for (BankInstrument &instrument : instruments)
        {
            // Reads one record ahead, because a preset's bags end where those of the next record
            // begin.
            PresetHeader next;
            data.ReadStructOrZero(next);
            zik::CharBufRef(instrument.name).Assign(NameOf(current.name));
            instrument.program = current.preset & 0x7F;
            // Banks below 128 move into bits 8 and up, so bank 1 becomes 0x100. The higher ones
            // all become the drum kit bank and lose their number.
            instrument.bank = current.bank < 128 ? uint32_t(current.bank) << 8 : BankInstrument::DrumKit;
            instrument.firstBag = current.bagIndex;
            // Indices of 10 and 13 give 3 bags. When the next index is not higher, a single bag is
            // assumed, so the subtraction cannot wrap.
            instrument.bagCount = next.bagIndex > current.bagIndex ? next.bagIndex - current.bagIndex : 1;
            current = next;
        }
        break;
    }
    case MagicLE("shdr"):
    {
        const std::size_t count = length / sizeof(SampleHeader);
        if (!sampleHeaders.empty() || count == 0)
            break;
        sampleHeaders.resize(count);
        // Both lists get one entry for each record, so one wave number serves for both. A sample
        // rejected below keeps its place, otherwise the numbers of the later ones would shift.
        poolOffsets.assign(count, 0);
        for (std::size_t i = 0; i < count; i++)
        {
            SampleHeader record;
            data.ReadStructOrZero(record);
            BankSampleHeader &header = sampleHeaders[i];
            zik::CharBufRef(header.name).Assign(NameOf(record.name));
            header.sampleRate = record.sampleRate;
            header.originalPitch = record.originalPitch;
            // Converts cents into 128ths of a semitone: 50 cents become 64.
            header.pitchCorrection = static_cast<int8_t>((int64_t(record.pitchCorrection) * 128 + 50) / 100);
            // If the end lies before the start this wraps to a huge number, which is why the test
            // below compares the two directly as well.
            const uint64_t frames = uint64_t(record.end) - record.start;
            // Linked (ROM-less stereo link) samples and slivers below 4 frames cannot be fetched; neither can
            // data that lies beyond what a 32-bit offset reaches.
            if ((record.sampleType & 0x7FFF) > 4 || record.end < record.start || frames < 4 ||
                uint64_t(record.start) * 2 + frames * 2 > 0xFFFFFFFFu)
                continue;
            header.length = static_cast<uint32_t>(frames * 2);
            // A loop needs at least 8 frames and may not begin before the sample. The sum is made
            // in 64 bits so that it cannot wrap. Loop points become relative to the sample: with a
            // start of 1000, a loop from 1200 to 1800 is stored as 200 to 800.
            if (record.loopEnd > uint64_t(record.loopStart) + 7 && record.loopStart >= record.start)
            {
                header.loopStart = record.loopStart - record.start;
                header.loopEnd = record.loopEnd - record.start;
            }
            poolOffsets[i] = record.start * 2;
        }
        break;
    }
    case MagicLE("pbag"):
    case MagicLE("pgen"):
    case MagicLE("ibag"):
    case MagicLE("igen"):
    {
        // These chunks are taken only once the preset headers have made the instruments, so the
        // order in the file matters here.
        if (instruments.empty() || length < 4)
            break;
        zik::FileCursor &target = id == MagicLE("pbag")   ? hydra.presetBags
                                  : id == MagicLE("pgen") ? hydra.presetGenerators
                                  : id == MagicLE("ibag") ? hydra.instrumentBags
                                                          : hydra.instrumentGenerators;
        target = data;
        break;
    }
    case MagicLE("inst"):
        if (length >= sizeof(InstrumentHeader))
            hydra.instruments = data;
        break;
    default:
        break;
    }
}

bool SoundBank::ConvertSF2(SF2Hydra &hydra)
{
    if (instruments.empty() || sampleHeaders.empty())
        return false;
    // Bags and generators may point anywhere, so that presets could re-read the same records without end; a
    // well-formed bank reads each preset record once and at most 128 zones of a few dozen generators per preset.
    const uint64_t records = (hydra.presetBags.GetLength() + hydra.presetGenerators.GetLength() +
                              hydra.instrumentBags.GetLength() + hydra.instrumentGenerators.GetLength()) /
                             4;
    // The budget grows with the size of the bank and is shared by all presets, so overlapping
    // record ranges cannot multiply the work without limit.
    uint64_t budget = 4 * records + uint64_t(instruments.size()) * BankInstrument::MaxRegions * 64;
    for (BankInstrument &preset : instruments)
    {
        // When the budget is spent, the remaining presets keep the name, bank and program from
        // their header but get no regions.
        if (budget == 0)
            break;
        ConvertSF2Preset(hydra, preset, budget);
    }
    return true;
}

namespace
{

// The records a bank may make us read, shared by all its presets.
class RecordBudget
{
public:
    // Holds a reference to the counter in ConvertSF2, so what one preset spends is gone for the
    // next.
    explicit RecordBudget(uint64_t &left) : m_Left(left) {}
    bool Spend()
    {
        // Stops at zero: a further decrement would wrap and make the budget practically endless.
        if (m_Left == 0)
            return false;
        m_Left--;
        return true;
    }

private:
    uint64_t &m_Left;
};

// What a preset's own zones give: its envelope, the instruments it plays and its attenuation.
struct PresetZones
{
    BankEnvelope envelope;
    std::vector<uint32_t> instruments;
    int32_t attenuation = 0;
};

// Runs through the preset's bags and merges their generators into one result. For the envelope and
// attenuation a later generator replaces an earlier one, even from another bag; instruments are
// collected in order, with repeats kept. Bad indices or a spent budget end the reading early, and
// what was found up to then is returned.
PresetZones ReadPresetZones(SF2Hydra &hydra, const BankInstrument &preset, RecordBudget &budget)
{
    PresetZones zones;
    if (!hydra.presetBags.Seek(std::size_t(preset.firstBag) * 4) ||
        std::size_t(preset.firstBag) * 4 >= hydra.presetBags.GetLength())
        return zones;
    for (uint32_t bag = 0; bag < preset.bagCount && budget.Spend(); bag++)
    {
        uint32_t generator, nextGenerator;
        if (!ReadBagRange(hydra.presetBags, generator, nextGenerator))
            break;
        // The bag cursor already stands on the next bag, so a zone with a bad generator index can
        // simply be left out.
        if (!hydra.presetGenerators.Seek(std::size_t(generator) * 4))
            continue;
        // A range whose end is not above its start is an empty zone and reads nothing.
        for (uint32_t g = generator; g < nextGenerator && budget.Spend(); g++)
        {
            GeneratorRecord record;
            if (!hydra.presetGenerators.ReadStruct(record))
                break;
            switch (record.op)
            {
            case Generator::AttackVolume:
                zones.envelope.attack = SoundFontTime(record.Signed());
                break;
            case Generator::DecayVolume:
                zones.envelope.decay = SoundFontTime(record.Signed());
                break;
            case Generator::ReleaseVolume:
                zones.envelope.release = SoundFontTime(record.Signed());
                break;
            case Generator::SustainVolume:
                zones.envelope.sustain = SoundFontSustain(record.amount);
                break;
            case Generator::Instrument:
                zones.instruments.push_back(record.amount);
                break;
            case Generator::InitialAttenuation:
                // The file gives attenuation as a positive number of centibels; it is kept
                // negative, so 60 becomes -60, a change in level.
                zones.attenuation = -record.Signed();
                break;
            default:
                break;
            }
        }
    }
    return zones;
}

// What one instrument zone's generators leave besides the region itself.
struct ZoneState
{
    // Loop offsets in frames, summed from the fine and coarse generators and applied when the wave
    // is set.
    int32_t loopStartOffset = 0, loopEndOffset = 0;
    int32_t attenuation = 0;
};

// The envelope generators of an instrument zone; false for another generator.
bool ApplyEnvelopeGenerator(const GeneratorRecord &record, BankEnvelope &envelope)
{
    switch (record.op)
    {
    case Generator::Pan:
        envelope.pan = SoundFontPan(record.Signed());
        return true;
    case Generator::AttackVolume:
        envelope.attack = SoundFontTime(record.Signed());
        return true;
    case Generator::DecayVolume:
        envelope.decay = SoundFontTime(record.Signed());
        return true;
    case Generator::ReleaseVolume:
        envelope.release = SoundFontTime(record.Signed());
        return true;
    case Generator::SustainVolume:
        envelope.sustain = SoundFontSustain(record.amount);
        return true;
    default:
        return false;
    }
}

// The loop offsets, which apply to the wave chosen after them.
bool ApplyLoopGenerator(const GeneratorRecord &record, ZoneState &zone)
{
    switch (record.op)
    {
    case Generator::StartLoopOffset:
        zone.loopStartOffset += record.Signed();
        return true;
    case Generator::CoarseStartLoopOffset:
        // One coarse step is 32768 frames. A coarse 1 with a fine -10 gives 32758, in either
        // order.
        zone.loopStartOffset += record.Signed() * 32768;
        return true;
    case Generator::EndLoopOffset:
        zone.loopEndOffset += record.Signed();
        return true;
    case Generator::CoarseEndLoopOffset:
        zone.loopEndOffset += record.Signed() * 32768;
        return true;
    default:
        return false;
    }
}

// Keys, tuning, the wave and how it loops.
void ApplyRegionGenerator(const GeneratorRecord &record, BankRegion &region, ZoneState &zone,
                          const std::vector<BankSampleHeader> &sampleHeaders)
{
    switch (record.op)
    {
    case Generator::KeyRange:
    {
        // The low byte holds one end of the range and the high byte the other: 0x3C24 is keys 36
        // to 60. Sorting them makes a reversed pair mean the same range, where CoversKey would
        // otherwise match no key.
        const uint8_t low = static_cast<uint8_t>(record.amount), high = static_cast<uint8_t>(record.amount >> 8);
        region.keyLow = std::min(low, high);
        region.keyHigh = std::max(low, high);
        break;
    }
    case Generator::InitialAttenuation:
        zone.attenuation = -record.Signed();
        break;
    case Generator::CoarseTune:
        // Tuning is in 128ths of a semitone, so 2 semitones add 256. Coarse and fine tuning add to
        // the same field, and either may come first.
        region.fineTune = static_cast<int16_t>(region.fineTune + record.Signed() * 128);
        break;
    case Generator::FineTune:
        // The cents are taken from the low byte as a signed number: 0xFFCE is -50 and adds -64.
        region.fineTune = static_cast<int16_t>(region.fineTune + static_cast<int8_t>(record.amount & 0xFF) * 128 / 100);
        break;
    case Generator::SampleID:
        // A sample number outside the list is ignored, so the region keeps the wave it started
        // with.
        if (record.amount < sampleHeaders.size())
        {
            const BankSampleHeader &header = sampleHeaders[record.amount];
            region.wave = record.amount;
            // A negative offset works through unsigned wrap-around: 200 plus the converted -10 is
            // 190.
            region.loopStart = header.loopStart + static_cast<uint32_t>(zone.loopStartOffset);
            region.loopEnd = header.loopEnd + static_cast<uint32_t>(zone.loopEndOffset);
        }
        break;
    case Generator::SampleModes:
        // The region may have inherited loop flags from a global zone, so they are cleared before
        // the mode sets its own. A mode other than 1, 2 or 3 leaves the region without a loop.
        region.flags &= ~(BankRegionFlag::PingPong | BankRegionFlag::Loop | BankRegionFlag::SustainLoop);
        region.flags |= BankRegionFlag::SampleSettings;
        if (record.amount == 1)
            region.flags |= BankRegionFlag::Loop;
        else if (record.amount == 2)
            region.flags |= BankRegionFlag::Loop | BankRegionFlag::PingPong;
        else if (record.amount == 3)
            region.flags |= BankRegionFlag::Loop | BankRegionFlag::SustainLoop;
        break;
    case Generator::ScaleTuning:
        region.scaleTuning = static_cast<uint8_t>(std::min<uint16_t>(record.amount, 255));
        break;
    case Generator::ExclusiveClass:
        region.flags |= record.amount & BankRegionFlag::KeyGroupMask;
        break;
    case Generator::OverridingRootKey:
        // Anything above 127 is not a key and leaves the note that StartRegion set.
        if (record.amount < 128)
            region.unityNote = static_cast<uint8_t>(record.amount);
        break;
    default:
        break;
    }
}

// A region before its zone's generators: the global zone's settings, or the defaults.
void StartRegion(BankRegion &region, const BankRegion *globalZone)
{
    if (globalZone != nullptr)
    {
        // The zone inherits the global zone's settings, but is not a global zone itself.
        region = *globalZone;
        region.flags &= ~BankRegionFlag::GlobalZone;
        return;
    }
    // Without a global zone the region spans all keys and has no wave until a generator names one.
    // The unity note 0xFF lies outside 0..127, so it differs from every key the generators can
    // set.
    region.fineTune = 0;
    region.keyLow = 0;
    region.keyHigh = 127;
    region.unityNote = 0xFF;
    region.scaleTuning = 100;
    region.wave = BankRegion::NoWave;
}

// The zones of one instrument the preset plays, each a region of the preset; a first zone without a wave is the
// instrument's global zone, whose settings the others start from.
void AddInstrumentRegions(SF2Hydra &hydra, BankInstrument &preset, uint32_t instrumentIndex, PresetZones &zones,
                          RecordBudget &budget, std::vector<BankEnvelope> &envelopes,
                          const std::vector<BankSampleHeader> &sampleHeaders)
{
    const uint32_t instrumentBagCount = static_cast<uint32_t>(hydra.instrumentBags.GetLength() / 4);
    const uint32_t instrumentGeneratorCount = static_cast<uint32_t>(hydra.instrumentGenerators.GetLength() / 4);
    // The second header is there for its bag index, which marks the end of this instrument's
    // zones.
    InstrumentHeader headers[2];
    hydra.instruments.Seek(std::size_t(instrumentIndex) * sizeof(InstrumentHeader));
    hydra.instruments.ReadStructOrZero(headers);
    // Instruments played earlier by the preset may have added regions already; the new ones go
    // behind them.
    const uint32_t firstRegion = preset.regionCount;
    const uint32_t zoneCount = uint32_t(headers[1].bagIndex) - uint32_t(headers[0].bagIndex);
    // Bag indices of 12 and 15 give 3 zones. The sum is made in 64 bits, so that even a zone count
    // that wrapped because the indices run backwards is cut to MaxRegions instead of wrapping
    // again.
    const uint32_t endRegion =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t(firstRegion) + zoneCount, BankInstrument::MaxRegions));

    BankRegion globalZone;
    bool hasGlobalZone = false;
    for (uint32_t r = firstRegion; r < endRegion && budget.Spend(); r++)
    {
        const uint32_t bagIndex = headers[0].bagIndex + (r - firstRegion);
        // The zone count comes from the instrument headers and may promise more bags than there
        // are.
        if (bagIndex >= instrumentBagCount)
            break;
        BankEnvelope *target = &zones.envelope;
        // ConvertSF2Preset has already added the envelope of a melodic preset, and its index is
        // one-based. The zones write straight into it, so the last generator of a kind wins for
        // the whole preset. Nothing is added to the list during this loop, which would make the
        // pointer invalid.
        if (!preset.IsDrumKit() && preset.envelope >= 1 && preset.envelope <= envelopes.size())
            target = &envelopes[preset.envelope - 1];

        BankRegion &region = preset.RegionAt(r);
        preset.regionCount = r + 1;
        StartRegion(region, hasGlobalZone ? &globalZone : nullptr);

        hydra.instrumentBags.Seek(std::size_t(bagIndex) * 4);
        uint32_t generator, nextGenerator;
        // The result need not be tested: on failure both indices are 0, so the generator loop does
        // not run.
        ReadBagRange(hydra.instrumentBags, generator, nextGenerator);
        hydra.instrumentGenerators.Seek(std::size_t(generator) * 4);
        ZoneState zone;
        // Starting with SampleID keeps a zone without generators from being taken for a global
        // zone.
        uint16_t lastOperator = Generator::SampleID;
        // The end index comes from the bag, so it is also held to the number of records present.
        for (uint32_t g = generator; g < nextGenerator && g < instrumentGeneratorCount && budget.Spend(); g++)
        {
            GeneratorRecord record;
            hydra.instrumentGenerators.ReadStructOrZero(record);
            lastOperator = record.op;
            // The three functions are tried in turn, and the first two report whether the
            // generator was theirs. What is left goes to the region, where unknown operators are
            // ignored.
            if (!ApplyLoopGenerator(record, zone) && !ApplyEnvelopeGenerator(record, *target))
                ApplyRegionGenerator(record, region, zone, sampleHeaders);
        }
        // Only the first zone of an instrument can be global. It stays in the list as a region,
        // marked so that CoversKey passes it over, and the copy is what StartRegion gives to the
        // zones after it. Each call has its own copy, so the settings do not reach another
        // instrument.
        if (lastOperator != Generator::SampleID && r == firstRegion)
        {
            region.flags |= BankRegionFlag::GlobalZone;
            globalZone = region;
            hasGlobalZone = true;
        }
        // Preset and zone attenuation add up in centibels and become decibels in 16.16 fixed
        // point: -60 and -40 give -100 * 65536 / 10 = -655360, which is -10 dB. The product needs
        // 64 bits.
        const int32_t attenuation = static_cast<int32_t>(int64_t(zones.attenuation + zone.attenuation) * 65536 / 10);
        // A gain of 0x10000 gives the full volume of 256; the floor of 16 keeps even a strongly
        // attenuated region audible.
        region.volume = static_cast<uint16_t>(std::clamp(AttenuationToGain(attenuation) / 256, 16, 256));
    }
}

} // namespace

// Works in two steps: the preset's own zones give the envelope, the attenuation and the list of
// instruments, then each of those instruments adds its zones as regions.
void SoundBank::ConvertSF2Preset(SF2Hydra &hydra, BankInstrument &preset, uint64_t &budgetLeft)
{
    RecordBudget budget(budgetLeft);
    PresetZones zones = ReadPresetZones(hydra, preset, budget);
    if (!preset.IsDrumKit())
    {
        // Has to come before the instruments are read, because their zones change this entry
        // through preset.envelope.
        envelopes.push_back(zones.envelope);
        preset.envelope = static_cast<uint32_t>(envelopes.size());
    }
    preset.regionCount = 0;
    const uint32_t instrumentCount = static_cast<uint32_t>(hydra.instruments.GetLength() / sizeof(InstrumentHeader));
    for (const uint32_t instrumentIndex : zones.instruments)
    {
        // An instrument number beyond the list is passed over, and once the preset is full the
        // rest add nothing.
        if (instrumentIndex >= instrumentCount || preset.regionCount >= BankInstrument::MaxRegions)
            continue;
        AddInstrumentRegions(hydra, preset, instrumentIndex, zones, budget, envelopes, sampleHeaders);
    }
}

