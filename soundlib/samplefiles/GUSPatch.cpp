// Gravis UltraSound patches (".pat"): one instrument of one layer of waves, each wave with the frequency range
// it covers and its root frequency in milli-hertz.

#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/samplefiles/SampleFileCommon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{

#pragma pack(push, 1)
// The structs mirror the file's bytes, so member order and widths are fixed and no padding may
// creep in; multi-byte members sit at odd offsets, such as waveforms at byte 85.
struct PatchHeader
{
    char magic[12]; // "GF1PATCH110" or "GF1PATCH100", NUL
    char id[10];    // "ID#000002", NUL
    char description[60];
    uint8_t instruments;
    uint8_t voices;
    uint8_t channels;
    uint16_t waveforms;
    uint16_t masterVolume;
    uint32_t dataSize;
    uint8_t reserved[36];
};

struct PatchInstrument
{
    uint16_t id;
    char name[16];
    uint32_t size;
    uint8_t layers;
    uint8_t reserved[40];
};

struct PatchLayer
{
    uint8_t duplicate;
    uint8_t layer;
    uint32_t size;
    uint8_t waves;
    uint8_t reserved[40];
};

struct PatchWave
{
    char name[7];
    uint8_t fractions;
    uint32_t dataSize; // bytes
    uint32_t loopStart;
    uint32_t loopEnd;
    uint16_t sampleRate;
    uint32_t lowFrequency; // milli-hertz
    uint32_t highFrequency;
    uint32_t rootFrequency;
    int16_t tune;
    uint8_t balance; // 0..15
    uint8_t envelopeRates[6];
    uint8_t envelopeOffsets[6];
    uint8_t tremoloSweep, tremoloRate, tremoloDepth;
    uint8_t vibratoSweep, vibratoRate, vibratoDepth;
    uint8_t modes;
    int16_t scaleFrequency;
    uint16_t scaleFactor;
    uint8_t reserved[36];
};
#pragma pack(pop)
// ProbePatch repeats the first three sizes as literals, and PatchWaveToSample adds the fourth to
// find the next wave, so a changed struct must fail here.
static_assert(sizeof(PatchHeader) == 129 && sizeof(PatchInstrument) == 63 && sizeof(PatchLayer) == 47 &&
              sizeof(PatchWave) == 96);

namespace Mode
{
constexpr uint8_t SixteenBit = 0x01;
constexpr uint8_t Unsigned = 0x02;
constexpr uint8_t Loop = 0x04;
constexpr uint8_t PingPong = 0x08;
constexpr uint8_t Reverse = 0x10;
} // namespace Mode
constexpr uint16_t kReverseFlag = 0x80;
constexpr double kReferenceFrequency = 2044.0; // milli-hertz of note 0: C-5 is 128 times that

struct PatchProbe
{
    PatchHeader header;
    PatchInstrument instrument;
    PatchLayer layer;
};

// The three headers at the start of the file; the cursor is left at the first wave header.
bool ProbePatch(zik::FileCursor &file, PatchProbe &probe)
{
    file.SeekToStart();
    if (!file.ReadStructSized<129>(probe.header) || !file.ReadStructSized<63>(probe.instrument) ||
        !file.ReadStructSized<47>(probe.layer))
        return false;
    const PatchHeader &h = probe.header;
    // The compares of 4 and 10 bytes include the terminating NUL, so a longer version or id is
    // rejected. The counts must be nonzero because both readers go straight on to a first wave.
    return std::memcmp(h.magic, "GF1PATCH", 8) == 0 &&
           (std::memcmp(h.magic + 8, "110", 4) == 0 || std::memcmp(h.magic + 8, "100", 4) == 0) &&
           std::memcmp(h.id, "ID#000002", 10) == 0 && h.instruments != 0 && h.waveforms != 0 && probe.layer.waves != 0;
}

// Semitones above the reference, rounded: 261632 is 128 times 2044, so it gives 12 * 7 = 84, while
// 1022 gives -12. The clamp comes before the cast because log2 of 0 is minus infinity, which has
// no int32_t value.
int32_t FrequencyToNote(uint32_t frequency)
{
    const double note = std::round(12.0 * std::log2(frequency / kReferenceFrequency));
    return static_cast<int32_t>(
        std::clamp<double>(note, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// One wave header at the cursor and its data into the slot.
void PatchWaveToSample(SAMPLEINDEX slot, CSoundFile &song, PatchWave &wave, zik::FileCursor &file)
{
    // Kept because the position after decoding need not be the end of this wave's stored data.
    const std::size_t start = file.Tell();
    file.ReadStructOrZero(wave);
    Sample &sample = song.m_Samples[slot];
    sample.ResetToDefaults(MOD_TYPE_NONE);
    if (wave.modes & Mode::Loop)
        sample.m_Flags |= SampleFlag::Loop;
    if (wave.modes & Mode::PingPong)
        sample.m_Flags |= SampleFlag::PingPongLoop;
    if (wave.modes & Mode::Reverse)
        sample.m_Flags |= kReverseFlag;
    // Length and loop points are still bytes here; 16-bit waves are converted further down.
    sample.m_Length = wave.dataSize;
    sample.m_LoopStart = wave.loopStart;
    sample.m_LoopEnd = wave.loopEnd;
    sample.m_C5Rate = wave.sampleRate;
    // Spreads 0..15 over 0..256 with rounding: 0 gives 0, 7 gives 120 and 15 gives 256. Larger
    // values are treated as no panning: the middle is stored and the flag stays off.
    if (wave.balance < 16)
    {
        sample.m_Panning = static_cast<uint16_t>((wave.balance * 256 + 8) / 15);
        sample.m_Flags |= SampleFlag::Panning;
    }
    else
        sample.m_Panning = 128;
    sample.m_VibratoType = 0;
    sample.m_VibratoSweep = wave.vibratoSweep;
    sample.m_VibratoDepth = wave.vibratoDepth;
    sample.m_VibratoRate = wave.vibratoRate / 4;
    // The 7.0 is log2 of 128, the distance from the reference frequency to the pitch aimed at. A
    // 44100 Hz wave with root 523264, 256 times the reference, gets exp2(7 - 8) and ends at 22050.
    // A zero root has no logarithm, and a zero scale factor keeps the stored rate.
    if (wave.scaleFactor != 0 && wave.rootFrequency != 0)
    {
        // Retuned so that the root frequency plays at the reference note.
        const double rate =
            std::round(sample.m_C5Rate * std::exp2(7.0 - std::log2(wave.rootFrequency / kReferenceFrequency)));
        sample.m_C5Rate = static_cast<uint32_t>(std::clamp<double>(rate, 0.0, 4294967295.0));
    }
    const bool sixteenBit = (wave.modes & Mode::SixteenBit) != 0;
    // Two bytes make one 16-bit sample point, so 1000 bytes become a length of 500. This has to
    // precede ReadSample, which is handed the sample with its length.
    if (sixteenBit)
    {
        sample.m_Length /= 2;
        sample.m_LoopStart /= 2;
        sample.m_LoopEnd /= 2;
    }
    const SampleCodec codec(sixteenBit ? 16 : 8, SampleCodec::Mono, SampleCodec::LittleEndian,
                            (wave.modes & Mode::Unsigned) ? SampleCodec::UnsignedPCM : SampleCodec::SignedPCM);
    codec.ReadSample(sample, file);
    // The next wave follows the stored bytes, whatever the codec made of them.
    const uint64_t next = uint64_t(start) + sizeof(PatchWave) + wave.dataSize;
    // The sum is 64-bit so that a huge dataSize can't wrap round to an earlier position; one that
    // overruns the file leaves the cursor at its end.
    file.Seek(static_cast<std::size_t>(std::min<uint64_t>(next, file.GetLength())));
    SampleFiles::FinishSampleImport(song, slot, MOD_TYPE_IT);
    // The name may fill all 7 bytes without a NUL, so the search is bounded by the array.
    song.SetSampleName(slot, std::string(wave.name, std::find(wave.name, wave.name + sizeof(wave.name), '\0')));
}

} // namespace

// Takes only the first wave, as ProbePatch leaves the cursor on it. The slot is freed after the
// probe has passed, so a rejected file leaves the old sample in place.
bool CSoundFile::ReadPATSample(SAMPLEINDEX slot, zik::FileCursor &file)
{
    PatchProbe probe;
    if (slot == 0 || slot >= kMaxSamples || !ProbePatch(file, probe))
        return false;
    FreeSampleLocked(slot);
    PatchWave wave;
    PatchWaveToSample(slot, *this, wave, file);
    const char *name = probe.instrument.name;
    // PatchWaveToSample has already set the wave's name; the instrument's name replaces it unless
    // it starts with a blank or control character.
    if (static_cast<unsigned char>(name[0]) > ' ')
        SetSampleName(slot, std::string(name, std::find(name, name + sizeof(probe.instrument.name), '\0')));
    return true;
}

bool CSoundFile::ReadPATInstrument(INSTRUMENTINDEX slot, zik::FileCursor &file)
{
    PatchProbe probe;
    if (slot == 0 || slot >= kMaxInstruments || !ProbePatch(file, probe))
        return false;
    Instrument *instrument = SampleFiles::ReplaceInstrument(*this, slot);
    if (instrument == nullptr)
        return false;
    const char *name = probe.instrument.name;
    zik::CharBufRef(instrument->m_Name).Assign(std::string(name, std::find(name, name + 16, '\0')));
    instrument->m_FadeOut = 2048;
    if (GetType() & (MOD_TYPE_IT | MOD_TYPE_NATIVE))
    {
        instrument->m_NewNoteAction = 2;        // note off
        instrument->m_DuplicateCheckAction = 2; // note fade
    }

    // previous makes each search start after the last slot used. fallback is first the first
    // wave's slot, then the slot of the wave holding the lowest mapped note.
    SAMPLEINDEX previous = 0, fallback = 0;
    int32_t lowestNote = std::numeric_limits<int32_t>::max();
    const bool singleWave = probe.layer.waves == 1;
    for (uint8_t w = 0; w < probe.layer.waves; w++)
    {
        const SAMPLEINDEX target = FindFreeSampleSlot(slot, static_cast<SAMPLEINDEX>(previous + 1));
        // Running out of slots is no failure: the waves placed so far are kept and mapped.
        if (target == kSampleIndexInvalid)
            break;
        if (target > m_NumSamples)
            m_NumSamples = target;
        if (fallback == 0)
            fallback = target;
        previous = target;
        FreeSampleLocked(target);
        PatchWave wave;
        PatchWaveToSample(target, *this, wave, file);

        // Frequencies up to 100 count as not given: the range then stays open on that side, and a
        // root of -1 matches no note.
        int32_t low = 0, high = 120, root = -1;
        if (wave.lowFrequency > 100)
            low = FrequencyToNote(wave.lowFrequency);
        if (wave.highFrequency > 100)
            high = FrequencyToNote(wave.highFrequency);
        if (wave.rootFrequency > 100)
            root = FrequencyToNote(wave.rootFrequency);
        // A lone wave without pitch scaling serves the whole keyboard, whatever range it states.
        if (wave.scaleFactor == 0 && singleWave)
        {
            low = 0;
            high = 120;
        }
        for (int32_t note = 0; note < 120; note++)
        {
            // Within overlapping ranges the earlier wave keeps its notes, but a root note goes to
            // its own wave even if taken. With a first wave on 40..60 and a second on 55..80 with
            // root 58, the second gets 58 and 61..80.
            if (note != root && !(note >= low && note <= high && instrument->m_SampleMap[note] == 0))
                continue;
            instrument->m_SampleMap[note] = target;
            // Note map entries count from 1, so 61 is note index 60: each key of this wave plays
            // at that one pitch.
            if (wave.scaleFactor == 0)
                instrument->m_NoteMap[note] = 61;
            if (note < lowestNote)
            {
                lowestNote = note;
                fallback = target;
            }
        }
    }
    // Fills the gaps upwards. With waves on 40..60 and 70..80, notes 61..69 copy note 60, 81..119
    // copy note 80, and 0..39 get fallback, here the wave on 40. The order matters, since each
    // note copies the one already settled below it. Notes without a transposition play as
    // themselves.
    if (fallback != 0)
    {
        for (int32_t note = 0; note < 120; note++)
        {
            if (instrument->m_NoteMap[note] == 0)
                instrument->m_NoteMap[note] = static_cast<uint8_t>(note + 1);
            if (instrument->m_SampleMap[note] == 0)
                instrument->m_SampleMap[note] = note == 0 ? fallback : instrument->m_SampleMap[note - 1];
        }
    }
    instrument->ClampValues();
    instrument->ConvertForType(MOD_TYPE_IT, GetType());
    return true;
}
