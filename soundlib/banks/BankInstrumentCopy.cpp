// A bank instrument (or one drum region of a kit) as a song instrument: up to 32 samples, a note map for drums,
// MIDI settings, and a volume envelope drawn from the bank's attack, decay, sustain and release.

#include "soundlib/banks/SoundBank.h"

#include "common/Format.h"
#include "soundlib/Sndfile.h"
#include "soundlib/model/GeneralMidi.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>

namespace
{

constexpr uint32_t kMaxSamplesPerInstrument = 32;
// Songs of these types route drum keys through m_NoteMap; for the others MapDrumKey returns a
// transposition instead.
constexpr MODTYPE kNoteMapTypes = MOD_TYPE_IT | MOD_TYPE_MID | MOD_TYPE_NATIVE;

// Envelope ticks from times in the bank's 20 ms units, scaled for songs whose ticks follow the beat.
class TickScale
{
public:
    explicit TickScale(const CSoundFile &song)
    {
        // Other tempo modes keep one tick per 20 ms unit. Here 24 ticks per beat is the base: 4
        // rows at speed 6 give a scale of 1, 8 rows at speed 12 give 96 / 24 = 4. A product of 0
        // counts as 24.
        if (song.m_TempoMode == TempoMode::Modern)
        {
            const uint32_t ticksPerBeat = song.m_DefaultRowsPerBeat * song.m_DefaultSpeed;
            m_Scale = (ticksPerBeat != 0 ? ticksPerBeat : 24) / 24.0;
        }
    }
    uint16_t operator()(double time) const
    {
        // The result is kept within 1..65535. It is never 0, which Release relies on when it
        // divides by a length.
        const double ticks = std::round(time * m_Scale);
        if (ticks >= 65535.0)
            return 65535;
        if (time <= 0 || ticks < 1.0)
            return 1;
        return static_cast<uint16_t>(ticks);
    }

private:
    double m_Scale = 1.0;
};

uint16_t AddTicks(uint32_t a, uint32_t b)
{
    // The sum is formed in 32 bits and then capped, so 65000 + 1000 gives 65535 instead of
    // wrapping round to an early tick.
    return static_cast<uint16_t>(std::min<uint32_t>(a + b, 0xFFFF));
}

// Centibels of attenuation of a level on a 16.16 scale.
int32_t AttenuationOf(int32_t gain)
{
    // Half gain, 32768, gives 60 and full gain, 65536, gives 0. A gain below 1 gives 960, the full
    // fall that the envelope times are divided by.
    return -GainToAttenuation(gain) / 65536;
}

// Appends the points in the order attack, sustain, release. Sustain and Release continue from
// Last(), so Attack has to add a point first. Decay and release are the times of a full fall of
// 960 centibels, so a level is reached after time * attenuation / 960.
class EnvelopeBuilder
{
public:
    EnvelopeBuilder(Envelope &envelope, const TickScale &tick) : m_Envelope(envelope), m_Tick(tick) {}

    void Build(const BankEnvelope &source, uint32_t &fadeOut)
    {
        m_Envelope.m_Flags |= EnvelopeFlag::On;
        m_Envelope.clear();
        Attack(source.attack);
        Sustain(source.sustain, source.decay);
        Release(source.release, fadeOut);
    }

private:
    const EnvelopePoint &Last() const { return m_Envelope.back(); }
    void Add(uint32_t tick, uint32_t value)
    {
        m_Envelope.push_back({static_cast<uint16_t>(std::min<uint32_t>(tick, 0xFFFF)),
                              static_cast<uint8_t>(std::min<uint32_t>(value, 64))});
    }
    void AddIfLater(uint16_t tick, uint32_t value)
    {
        // Short times can round to the same tick; a point that would not move forward is dropped.
        if (tick > Last().m_Tick)
            Add(tick, value);
    }

    void Attack(uint32_t attack)
    {
        if (attack != 0)
        {
            // A slower attack starts lower: 1 unit gives 64 / 2 + 8 = 40, 10 units give 64 / 7 + 8
            // = 17, and very long ones settle at 8.
            Add(0, 64 / (attack / 2 + 2) + 8);
            Add(m_Tick(attack), 64);
        }
        else
        {
            Add(0, 64);
        }
    }

    void Sustain(uint32_t sustain, uint32_t decay)
    {
        const uint32_t start = Last().m_Tick;
        if (sustain == 0)
        {
            Add(AddTicks(start, 1), Last().m_Value);
        }
        else if (sustain < 128)
        {
            // Sustain 64 is gain 32768, 60 centibels down, so a decay of 160 reaches it after 160
            // * 60 / 960 = 10 units. A level that rounds to no attenuation takes 1 unit.
            const int32_t sustainAttenuation = AttenuationOf(static_cast<int32_t>(sustain * 512));
            const int32_t end = sustainAttenuation > 0 ? static_cast<int32_t>(decay * sustainAttenuation / 960) : 1;
            // The fall is even in decibels and so curved in envelope values. Points are tried at
            // levels 127, 126, 124 and so on down to 64, while they lie above the sustain level.
            // In the example above only level 96 yields one: 24 centibels, 160 * 24 / 960 = 4
            // units, value 48.
            for (uint32_t k = 1; sustainAttenuation > 0 && k <= 64 && 128 - k > sustain; k *= 2)
            {
                const uint32_t level = 128 - k;
                const int32_t attenuation = AttenuationOf(static_cast<int32_t>(level * 512));
                const int32_t time = static_cast<int32_t>(decay) * attenuation / 960;
                if (attenuation > 0 && time > 1 && time < end)
                    AddIfLater(AddTicks(start, m_Tick(time)), level / 2);
            }
            AddIfLater(AddTicks(start, m_Tick(end)), (sustain + 1) / 2);
        }
        m_Envelope.m_Flags |= EnvelopeFlag::Sustain;
        // The sustain point is the last one added so far, so this has to happen before Release
        // appends its own.
        m_Envelope.m_SustainStart = m_Envelope.m_SustainEnd = static_cast<uint8_t>(m_Envelope.size() - 1);
    }

    void Release(uint32_t release, uint32_t &fadeOut)
    {
        const uint32_t value = Last().m_Value;
        // With no release time, or from a value of 1 or 0, the envelope drops to 0 within one tick
        // and fadeOut keeps the caller's value.
        if (release == 0 || value <= 1)
        {
            Add(AddTicks(Last().m_Tick, 1), 0);
            return;
        }
        const uint32_t start = Last().m_Tick;
        // The release time counts from full level, but the note is already lower. From value 32
        // with release 160, 160 * 60 / 960 = 10 units are already covered and 150 remain.
        const int32_t covered = static_cast<int32_t>(release) * AttenuationOf(static_cast<int32_t>(value * 1024)) / 960;
        const int32_t remaining = static_cast<int32_t>(release) - covered;
        if (m_Envelope.m_SustainStart != 0)
            m_Envelope.m_ReleaseNode = m_Envelope.m_SustainStart;
        // Each level is about half the one before: from 32 they are 25, 13, 7, 4 and 2. Level 25
        // is 81 centibels down, so with release 160 it comes 13 - 10 = 3 units after the start.
        for (uint32_t j = 0; j < 5; j++)
        {
            const uint32_t level = ((3 * value) >> (j + 2)) + 1;
            if (level <= 1 || level >= value)
                continue;
            const int32_t attenuation = AttenuationOf(static_cast<int32_t>(level * 1024));
            if (attenuation <= 0)
                continue;
            const int32_t time = static_cast<int32_t>(release) * attenuation / 960 - covered;
            if (time > 1 && time < remaining)
                AddIfLater(AddTicks(start, m_Tick(time)), level);
        }
        const uint16_t length = m_Tick(std::max(remaining, 1));
        Add(AddTicks(start, length), 0);
        // A length of 150 ticks gives a fade-out of 218.
        fadeOut = 32768 / length;
    }

    Envelope &m_Envelope;
    const TickScale &m_Tick;
};

void TrimTrailing(std::string &text)
{
    // A text of nothing but whitespace becomes empty, and InstrumentName then adds no brackets.
    const auto end = text.find_last_not_of(" \n\r\t");
    text.erase(end == std::string::npos ? 0 : end + 1);
}

// The regions that become samples: a drum kit's one key, or every zone of a melodic instrument. Global zones only
// lend their settings to the other zones of their instrument; a preset that plays several instruments has one for
// each, and none of them has a wave.
std::vector<uint32_t> RegionsToCopy(const BankInstrument &source, bool drum, uint32_t drumRegion)
{
    std::vector<uint32_t> toCopy;
    // For a drum the range is the single region drumRegion, which the caller has checked against
    // regionCount. If that is a global zone, the list stays empty.
    const uint32_t first = drum ? drumRegion : 0, end = drum ? drumRegion + 1 : source.regionCount;
    for (uint32_t r = first; r < end; r++)
    {
        if (!(source.regions[r].flags & BankRegionFlag::GlobalZone))
            toCopy.push_back(r);
    }
    return toCopy;
}

// A drum is named after its General MIDI key, with the kit's name after it.
std::string InstrumentName(const BankInstrument &source, const BankRegion *drumKey)
{
    // The length is bounded by the field, because a name that fills all 32 bytes has no
    // terminator.
    std::string instrumentName(source.name, strnlen(source.name, sizeof(source.name)));
    const char *drumName = drumKey != nullptr ? GeneralMidiDrumName(drumKey->keyLow) : nullptr;
    if (drumName != nullptr)
    {
        std::string kitName = instrumentName;
        TrimTrailing(kitName);
        instrumentName = drumName;
        if (!kitName.empty())
            instrumentName += zik::FormatPlaceholders(std::string(" (%1)"), {kitName});
    }
    return instrumentName;
}

// Drums play their one key wherever they are played: through the note map where the format has one, else by
// transposing the sample (the transposition returned).
int32_t MapDrumKey(const CSoundFile &song, Instrument &instrument, const BankRegion &drumKey)
{
    // The middle of the key range stands for the drum: keys 36..40 give 2 + 36 - 60 = -22
    // semitones.
    if (!(song.GetType() & kNoteMapTypes))
        return (int32_t(drumKey.keyHigh) - int32_t(drumKey.keyLow)) / 2 + drumKey.keyLow - 60;
    for (uint32_t note = 0; note < 120; note++)
    {
        // Map entries are one-based, so note + 1 plays the note itself and 61 plays note 60. For a
        // region on keys 36..40, note 20 stores 37, note 38 stores 39 and note 60 stores 41.
        uint32_t played = note + 1;
        if (drumKey.scaleTuning == 0)
            played = 61;
        else if (note < drumKey.keyLow)
            played = drumKey.keyLow + 1u;
        else if (note > drumKey.keyHigh)
            played = drumKey.keyHigh + 1u;
        instrument.m_NoteMap[note] = static_cast<uint8_t>(std::min<uint32_t>(played, 120));
    }
    return 0;
}

// The bank's volume envelope, unless it is flat; a drum without one gets a short decay and never sustains.
void BuildVolumeEnvelope(const CSoundFile &song, Instrument &target, const BankEnvelope *envelope, bool drum)
{
    // EnvelopeBuilder keeps a reference to this object, so it has to outlive the builder.
    const TickScale tick(song);
    const bool noEnvelope = envelope == nullptr || (envelope->attack == 0 && envelope->decay >= 1000 &&
                                                    envelope->sustain == 0 && envelope->release >= 1000);
    if (!noEnvelope)
        EnvelopeBuilder(target.m_VolumeEnvelope, tick).Build(*envelope, target.m_FadeOut);
    if (!drum)
        return;
    Envelope &volume = target.m_VolumeEnvelope;
    // Build turns the sustain flag on, so it can only be cleared afterwards. The drum then runs on
    // through its release points while the key is still held.
    volume.m_Flags &= ~EnvelopeFlag::Sustain;
    if (noEnvelope)
    {
        // At a scale of 1 the points are 64 at tick 0, 64 at tick 5, 32 at tick 10 and 0 at tick
        // 20.
        const uint16_t t5 = tick(5);
        volume.m_Flags |= EnvelopeFlag::On;
        volume.assign({{0, 64}, {t5, 64}, {AddTicks(t5, t5), 32}, {AddTicks(t5, 3u * t5), 0}});
    }
}

} // namespace

bool SoundBank::CopyInstrumentToSong(CSoundFile &song, uint16_t slot, uint32_t instrumentIndex,
                                     uint32_t drumRegion) const
{
    if (instrumentIndex >= instruments.size() || slot == 0 || slot >= kMaxInstruments)
        return false;
    const BankInstrument &source = instruments[instrumentIndex];
    const bool drum = source.IsDrumKit();
    if (drum ? drumRegion >= source.regionCount : source.regionCount == 0)
        return false;
    const std::vector<uint32_t> toCopy = RegionsToCopy(source, drum, drumRegion);
    // Drum kits keep an envelope index per region, melodic instruments one for all their regions.
    const uint32_t envelopeIndex = drum ? source.regions[drumRegion].envelope : source.envelope;

    // Allocation and the checks above come before RemoveInstrument, so a copy refused here leaves
    // the slot's present instrument in place.
    std::unique_ptr<Instrument> instrument(new (std::nothrow) Instrument(0));
    if (instrument == nullptr)
        return false;
    song.RemoveInstrument(slot, false);

    const BankRegion *drumKey = drum ? &source.regions[drumRegion] : nullptr;
    zik::CharBufRef(instrument->m_Name).Assign(InstrumentName(source, drumKey));
    const int32_t transpose = drumKey != nullptr ? MapDrumKey(song, *instrument, *drumKey) : 0;
    // Stays in force unless the envelope's release computes its own fade-out.
    instrument->m_FadeOut = 1024;
    // Stored one-based; LoadMidiInstrument subtracts the 1 again.
    instrument->m_MidiProgram = static_cast<uint8_t>((source.program & 0x7F) + 1);
    instrument->m_MidiChannel = drum ? 10 : 0;
    // The song keeps MIDI banks one-based, 0 meaning none.
    instrument->m_MidiBank = static_cast<uint16_t>(source.BankNumber() + 1);
    instrument->m_NewNoteAction = 2;
    instrument->m_DuplicateCheckType = 1;
    instrument->m_DuplicateCheckAction = 2;
    // Taken before release() empties the unique_ptr. From then on the song's slot holds the
    // instrument, and the steps below fill it in through this pointer.
    Instrument *target = instrument.get();
    {
        AudioCriticalSection lock;
        song.m_Instruments[slot] = instrument.release();
        if (slot > song.m_NumInstruments)
            song.m_NumInstruments = slot;
    }

    CopyRegionSamples(song, slot, *target, instrumentIndex, toCopy, transpose);
    BuildVolumeEnvelope(song, *target,
                        envelopeIndex >= 1 && envelopeIndex <= envelopes.size() ? &envelopes[envelopeIndex - 1]
                                                                                : nullptr,
                        drum);
    // Runs last, so that the sample map and the envelope are converted along with the other
    // settings.
    target->ConvertForType(MOD_TYPE_NATIVE, song.GetType());
    return true;
}

// Samples: regions that share a wave and loop, or a key range, share a slot.
void SoundBank::CopyRegionSamples(CSoundFile &song, uint16_t slot, Instrument &target, uint32_t instrumentIndex,
                                  const std::vector<uint32_t> &toCopy, int32_t transpose) const
{
    const BankInstrument &source = instruments[instrumentIndex];
    // Indexed by the bank's region number, not by the position in toCopy. MaxRegions entries are
    // enough because region numbers stay below regionCount.
    std::array<uint16_t, BankInstrument::MaxRegions> sampleOf{};
    uint32_t taken = 0;
    uint16_t lastTaken = 0;
    for (std::size_t i = 0; i < toCopy.size(); i++)
    {
        const uint32_t r = toCopy[i];
        const BankRegion &region = source.regions[r];
        const BankRegion *twin = nullptr;
        uint32_t twinIndex = 0;
        // Only earlier regions are searched, so a twin already has its slot recorded in sampleOf.
        for (std::size_t j = 0; j < i && twin == nullptr; j++)
        {
            const BankRegion &other = source.regions[toCopy[j]];
            if ((other.wave == region.wave && other.loopStart == region.loopStart && other.loopEnd == region.loopEnd) ||
                (other.keyLow == region.keyLow && other.keyHigh == region.keyHigh))
            {
                twin = &other;
                twinIndex = toCopy[j];
            }
        }
        uint16_t sampleSlot = 0;
        if (twin != nullptr)
        {
            sampleSlot = sampleOf[twinIndex];
        }
        else if (taken < kMaxSamplesPerInstrument)
        {
            // The search starts behind the slot taken last. When no slot is left the loop ends,
            // and the regions copied so far stay.
            sampleSlot = song.FindFreeSampleSlot(slot, static_cast<SAMPLEINDEX>(lastTaken + 1));
            if (sampleSlot == kSampleIndexInvalid)
                break;
            if (sampleSlot > song.m_NumSamples)
                song.m_NumSamples = sampleSlot;
            taken++;
            lastTaken = sampleSlot;
        }
        else
        {
            // Beyond 32 samples every further region takes over the last one.
            sampleSlot = sampleOf[toCopy[i - 1]];
        }
        sampleOf[r] = sampleSlot;
        if (sampleSlot != 0)
        {
            // The first region is laid over all 120 notes and later ones overwrite their own keys,
            // so a note that no region covers still sounds. With regions on 0..59 and 60..127, the
            // second takes notes 60..119.
            const uint32_t low = i == 0 ? 0 : region.keyLow;
            const uint32_t high = i == 0 ? 119 : std::min<uint32_t>(region.keyHigh, 119);
            for (uint32_t note = low; note <= high; note++)
                target.m_SampleMap[note] = sampleSlot;
            // A new slot receives the region's own wave. A shared one already holds the twin's, so
            // this region can at most supply the other stereo side.
            if (twin == nullptr)
                ExtractSample(song, sampleSlot, instrumentIndex, r, transpose);
            else
                StereoPair(song, sampleSlot, instrumentIndex, r, twinIndex);
        }
    }
}
