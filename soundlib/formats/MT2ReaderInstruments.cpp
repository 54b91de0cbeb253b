// MadTracker 2 instruments, samples and sample data. An MT2 instrument maps each note to a "group" that names a
// sample with its own volume and pitch; the groups become the instrument's sample map, their values move into
// the samples they name.

#include "soundlib/formats/MT2Reader.h"

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/mixer/ResonantFilter.h"
#include "soundlib/model/Instrument.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

// The sample flag that plays its voices in surround, as the engine's channel flag of the same value.
constexpr uint16_t kSampleSurround = 0x100;

#pragma pack(push, 1)
// The instrument's fixed part, read twice from the same body. ReadInstrumentBody takes the
// fade-out and note actions from it, and ReadSampleGroups later takes the group map and vibrato,
// once the groups are at hand.
struct Mt2InstrumentRecord
{
    uint16_t numGroups;
    uint8_t groupMap[96];
    uint8_t vibType;
    uint8_t vibSweep;
    uint8_t vibDepth;
    uint8_t vibRate;
    uint16_t fadeOut;
    uint16_t noteActions; // bits 0..1 new-note action, 8..9 duplicate check type, 12..13 duplicate check action
};
static_assert(sizeof(Mt2InstrumentRecord) == 106);

// The packed size must stay 72 bytes, as the envelopes of a body lie directly one after another.
// The array has room for 16 points whatever numPoints says.
struct Mt2EnvelopeRecord
{
    uint8_t flags; // 1 on, 2 sustain, 4 loop
    uint8_t numPoints;
    uint8_t sustainPoint;
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t unused[3];
    uint16_t points[16][2]; // tick, value
};
static_assert(sizeof(Mt2EnvelopeRecord) == 72);

struct Mt2InstrumentExtension
{
    uint8_t unused0;
    uint8_t filterType; // 1 high-pass
    uint16_t cutoff;    // Hz
    uint8_t resonance;
    uint8_t unused1[2];
    uint8_t midiChannel;
    int8_t plugin;
    uint8_t unused2[3];
    int8_t transpose;
    uint8_t unused3[2];
    uint8_t midiProgram;
    uint8_t unused4[16];
};
static_assert(sizeof(Mt2InstrumentExtension) == 32);

// dataLength counts bytes over both channels, while the loop points are used as they stand.
// ReadSampleRecord turns the length into frames.
struct Mt2SampleRecord
{
    uint32_t dataLength;
    uint32_t rate;
    uint8_t bytesPerValue;
    uint8_t channels;
    uint8_t flags; // 1, 4 external; 2 fixed note; 8 no interpolation
    uint8_t loop;  // 1 forward, 2 ping-pong
    uint32_t loopStart;
    uint32_t loopEnd;
    uint16_t volume;
    int8_t panning; // -128 surround
    uint8_t baseNote;
    uint16_t unused;
};
static_assert(sizeof(Mt2SampleRecord) == 26);

// The groups of one instrument form a table without a header of its own; its length comes from
// numGroups in the instrument's record.
struct Mt2SampleGroup
{
    uint8_t sample;
    uint8_t volume;
    uint8_t finetune; // the low byte of the pitch
    uint8_t pitchHigh;
    uint8_t unused[4];
};
static_assert(sizeof(Mt2SampleGroup) == 8);
#pragma pack(pop)

void ConvertEnvelope(Envelope &envelope, const Mt2EnvelopeRecord &record, bool filter)
{
    // The pitch and filter records share one target envelope, so the filter mark is cleared first
    // and set again just for a filter record that is switched on.
    envelope.m_Flags = static_cast<uint8_t>(envelope.m_Flags & ~EnvelopeFlag::Filter);
    if (filter && (record.flags & 1))
        envelope.m_Flags |= EnvelopeFlag::Filter;
    const auto setFlag = [&envelope](uint8_t flag, bool on)
    { envelope.m_Flags = static_cast<uint8_t>(on ? (envelope.m_Flags | flag) : (envelope.m_Flags & ~flag)); };
    setFlag(EnvelopeFlag::On, record.flags & 1);
    setFlag(EnvelopeFlag::Sustain, record.flags & 2);
    setFlag(EnvelopeFlag::Loop, record.flags & 4);
    // A record holds 16 points at most, so a larger count is cut to 16 before the loop indexes the
    // array.
    envelope.resize(std::min<uint8_t>(record.numPoints, 16));
    for (std::size_t i = 0; i < envelope.size(); i++)
    {
        envelope[i].m_Tick = record.points[i][0];
        // Values above 64 are held at 64 before the cast to eight bits; a stored 300 would
        // otherwise become 44.
        envelope[i].m_Value = static_cast<uint8_t>(std::min(unsigned(record.points[i][1]), 64u));
    }
    // The format has a single sustain point, so the sustain loop starts and ends on it.
    envelope.m_SustainStart = envelope.m_SustainEnd = record.sustainPoint;
    envelope.m_LoopStart = record.loopStart;
    envelope.m_LoopEnd = record.loopEnd;
}

// The cursor comes by value, so reading here leaves the caller's copy alone. The parts follow each
// other without offsets: the record, then the extension flags, the envelope mask, the envelopes
// and the extension. Skipping or adding one shifts the rest.
void ReadInstrumentBody(CSoundFile &song, Instrument &ins, zik::FileCursor body, uint16_t version)
{
    Mt2InstrumentRecord record;
    body.ReadStructOrZero(record);
    const uint16_t extFlags = version >= 0x201 ? body.ReadUint16LE() : 0;
    // Before version 0x202 no mask is stored, and 3 stands for the first two envelopes, volume and
    // panning.
    const uint32_t envMask = version >= 0x202 ? body.ReadUint32LE() : 3;

    ins.m_FadeOut = record.fadeOut;
    ins.m_NewNoteAction = record.noteActions & 3;
    ins.m_DuplicateCheckType = (record.noteActions >> 8) & 3;
    // The file numbers the duplicate actions differently from the engine, with 1 and 2 swapped and
    // 3 treated like 1. For noteActions 0x1203 the new-note action is 3, the check type 2, and the
    // stored action 1 becomes 2.
    static constexpr uint8_t kDuplicateActions[4] = {0, 2, 1, 2};
    ins.m_DuplicateCheckAction = kDuplicateActions[(record.noteActions >> 12) & 3];

    Envelope *targets[4] = {&ins.m_VolumeEnvelope, &ins.m_PanningEnvelope, &ins.m_PitchEnvelope, &ins.m_PitchEnvelope};
    for (unsigned e = 0; e < 4; e++)
    {
        // An envelope whose bit is clear takes no bytes in the body, so nothing may be read for
        // it. When bit 3 is set, its record replaces what bit 2 put into the shared pitch
        // envelope.
        if (!(envMask & (1u << e)))
            continue;
        Mt2EnvelopeRecord env;
        body.ReadStructOrZero(env);
        ConvertEnvelope(*targets[e], env, e == 3);
    }
    // This needs the On flag that the loop above has just set. With the volume envelope off, the
    // file's fade-out is kept just for new-note action 3; otherwise the instrument gets 32767.
    if (!(ins.m_VolumeEnvelope.m_Flags & EnvelopeFlag::On) && ins.m_NewNoteAction != 3)
        ins.m_FadeOut = 32767;

    // Both fields carry 0x80 on top of a value from 0 to 127, so these defaults mean cutoff 127
    // and resonance 0. They stay in place when the extension is absent or its filter bit is clear.
    ins.m_FilterCutoff = 0xFF;
    ins.m_FilterResonance = 0x80;
    if (extFlags == 0)
        return;
    Mt2InstrumentExtension ext;
    body.ReadStructOrZero(ext);
    if (extFlags & 0x2)
    {
        // The limit of 127 keeps the sum within eight bits: a resonance of 200 gives 0xFF, where
        // 0x80 + 200 would wrap round to 72.
        ins.m_FilterCutoff = static_cast<uint8_t>(0x80 + std::min<unsigned>(127, HzToFilterCutoff(song, ext.cutoff)));
        ins.m_FilterResonance = static_cast<uint8_t>(0x80 + std::min<unsigned>(127, ext.resonance));
    }
    ins.m_FilterMode = ext.filterType == 1 ? 1 : 0;
    if (extFlags & 0x4)
    {
        ins.m_MidiChannel = static_cast<uint8_t>(ext.midiChannel + 1);
        // The plugin number is stored from 0, with -1 for none, and moves up by one so that 0
        // means no plugin. ReadSampleGroups tests this field to decide whether the instrument gets
        // samples.
        ins.m_MixPlugin = static_cast<uint8_t>(ext.plugin + 1);
        if (ext.plugin < 0)
            ins.m_MidiProgram = static_cast<uint8_t>(ext.midiProgram + 1);
        if (ext.transpose != 0)
        {
            // Note map entries count from 1 while j counts from 0. With a transpose of 12, key 60
            // maps to note 73, and key 119 stops at 120.
            for (std::size_t j = 0; j < Instrument::NoteCount; j++)
                ins.m_NoteMap[j] = static_cast<uint8_t>(std::clamp(int(j) + 1 + ext.transpose, 1, 120));
        }
        // An instrument with a plugin keeps this empty map. Without one, ReadSampleGroups fills
        // the map again from the groups.
        ins.m_SampleMap.fill(0);
    }
}

} // namespace

namespace MT2
{

namespace
{

// What the sample headers tell the instruments: notes played at one pitch and samples played without interpolation.
struct SampleTraits
{
    std::set<uint16_t> fixedNote, noInterpolation;
    std::vector<uint8_t> baseNotes;
};

// The 255 instrument headers; the bodies stay for the sample groups that follow the sample headers.
void ReadInstrumentHeaders(CSoundFile &song, zik::FileCursor &file, const FileHeader &h,
                           std::vector<zik::FileCursor> &bodies, std::vector<bool> &hasBody)
{
    // The file has 255 headers whatever numInstruments says, so the surplus ones are still read
    // past; stopping early would leave the cursor short of the sample headers.
    for (INSTRUMENTINDEX i = 0; i < 255; i++)
    {
        char name[32];
        file.ReadStructOrZero(name);
        // Held in 64 bits so that adding 4 below cannot wrap a length close to the 32-bit limit.
        uint64_t length = file.ReadUint32LE();
        // A declared 32 stands for 428 bytes; taken literally, it would put the next header's
        // start inside this body.
        if (length == 32)
            length = 428;
        // This is the same version limit from which ReadInstrumentBody reads the four-byte
        // envelope mask. An empty body gets no addition, so it stays recognisable as empty.
        if (h.version > 0x201 && length != 0)
            length += 4;
        bodies[i] = file.ReadChunk(static_cast<std::size_t>(length));
        hasBody[i] = length != 0;
        if (i >= h.numInstruments)
            continue;
        Instrument *ins =
            song.CreateInstrumentSlot(static_cast<INSTRUMENTINDEX>(i + 1), static_cast<SAMPLEINDEX>(i + 1));
        if (ins == nullptr)
            continue;
        zik::CharBufRef(ins->m_Name)
            .Assign(zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, name, sizeof(name)));
        if (length != 0)
            ReadInstrumentBody(song, *ins, bodies[i], h.version);
    }
}

// Sets the sample from its header alone. The length is halved for 16-bit values and again for
// stereo: 4000 bytes of 16-bit stereo are 1000 frames.
void ReadSampleRecord(Sample &sample, const Mt2SampleRecord &record)
{
    sample.ResetToDefaults(MOD_TYPE_IT);
    sample.m_Length = record.dataLength;
    sample.m_C5Rate = record.rate;
    sample.m_LoopStart = record.loopStart;
    sample.m_LoopEnd = record.loopEnd;
    if (record.bytesPerValue > 1)
    {
        sample.m_Flags |= SampleFlag::SixteenBit;
        sample.m_Length /= 2;
    }
    if (record.channels > 1)
    {
        sample.m_Flags |= SampleFlag::Stereo;
        sample.m_Length /= 2;
    }
    if (record.loop == 1)
        sample.m_Flags |= SampleFlag::Loop;
    else if (record.loop == 2)
        sample.m_Flags |= SampleFlag::Loop | SampleFlag::PingPongLoop;
    // Scales the volume down by 128, so a stored 0x8000 becomes 256.
    sample.m_Volume = static_cast<uint16_t>(record.volume >> 7);
    // -128 is a mark for surround, not a position. The other values move up by 128, so 0 becomes
    // the centre at 128 and 127 becomes 255.
    if (record.panning == -128)
        sample.m_Flags |= kSampleSurround;
    else
        sample.m_Panning = static_cast<uint16_t>(record.panning + 128);
    sample.m_Flags |= SampleFlag::Panning;
    if (record.flags & 5)
        sample.m_Flags |= SampleFlag::External;
}

void ReadSampleHeaders(CSoundFile &song, zik::FileCursor &file, const ReadState &state, SampleTraits &traits)
{
    const FileHeader &h = state.header;
    // As with the instruments, a fixed number of headers is stored, here 256. The body is taken
    // off the cursor before the surplus ones are passed over.
    for (SAMPLEINDEX s = 0; s < 256; s++)
    {
        char name[32];
        file.ReadStructOrZero(name);
        const uint32_t length = file.ReadUint32LE();
        zik::FileCursor body = file.ReadChunk(length);
        if (s >= h.numSamples)
            continue;
        const auto slot = static_cast<SAMPLEINDEX>(s + 1);
        song.SetSampleName(slot, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, name, sizeof(name)));
        if (length == 0)
            continue;
        Mt2SampleRecord record;
        body.ReadStructOrZero(record);
        ReadSampleRecord(song.m_Samples[slot], record);
        traits.baseNotes[slot] = record.baseNote;
        if (record.flags & 2)
            traits.fixedNote.insert(s);
        if (record.flags & 8)
        {
            traits.noInterpolation.insert(s);
            // Drum instruments were made by the patterns half, so they are matched here through
            // their sample numbers. Slot 0 means that no instrument could be made.
            for (std::size_t d = 0; d < 8; d++)
            {
                if (state.hasDrums && state.drumSamples[d] == s && state.drumInstruments[d] != 0 &&
                    song.m_Instruments[state.drumInstruments[d]] != nullptr)
                    song.m_Instruments[state.drumInstruments[d]]->m_ResamplingMode = 0;
            }
        }
    }
}

// The sample groups of each instrument: its note map over 96 notes and its samples' vibrato, volume and finetune.
void ReadSampleGroups(CSoundFile &song, zik::FileCursor &file, const FileHeader &h,
                      const std::vector<zik::FileCursor> &bodies, const std::vector<bool> &hasBody,
                      const SampleTraits &traits)
{
    for (INSTRUMENTINDEX i = 0; i < h.numInstruments; i++)
    {
        if (!hasBody[i])
            continue;
        zik::FileCursor body = bodies[i];
        body.SeekToStart();
        Mt2InstrumentRecord record;
        body.ReadStructOrZero(record);
        // The groups are taken off the file before the instrument is looked at, because the next
        // instrument's table follows at once, even when this one has no slot or plays a plugin.
        std::vector<Mt2SampleGroup> groups(record.numGroups);
        const std::size_t bytes = groups.size() * sizeof(Mt2SampleGroup);
        if (file.HasBytes(bytes))
            file.ReadBytes(groups.data(), bytes);
        else
            file.Advance(bytes);

        Instrument *ins = song.m_Instruments[i + 1];
        if (ins == nullptr || ins->m_MixPlugin != 0)
            continue;
        ins->m_GlobalVolume = 32;
        ins->m_SampleMap.fill(0);
        for (std::size_t n = 0; n < 96; n++)
        {
            // The 96 mapped notes start an octave up in the engine's map, so file note 0 lands on
            // key 12. Keys outside keep sample 0.
            const std::size_t j = n + 12;
            const uint8_t g = record.groupMap[n];
            // A group number past the table leaves the note without a sample.
            if (g >= groups.size())
                continue;
            const auto m = static_cast<SAMPLEINDEX>(groups[g].sample + 1);
            ins->m_SampleMap[j] = m;
            // Guards the write into the sample slots. These values belong to the sample, so when
            // several groups name the same one, the last group written decides.
            if (m <= song.m_NumSamples)
            {
                Sample &sample = song.m_Samples[m];
                sample.m_VibratoType = record.vibType & 3;
                sample.m_VibratoSweep = record.vibSweep;
                sample.m_VibratoDepth = record.vibDepth;
                sample.m_VibratoRate = record.vibRate;
                sample.m_GlobalVolume = static_cast<uint16_t>(std::min(groups[g].volume * 2, 64));
                sample.m_Finetune = static_cast<int8_t>(groups[g].finetune);
            }
            if (traits.noInterpolation.count(m - 1u))
                ins->m_ResamplingMode = 0;
            // Sending the key to note 61 whichever key it is makes the sample sound at one pitch.
            if (traits.fixedNote.count(m - 1u))
                ins->m_NoteMap[j] = 61;
        }
    }
}

// The sample data, or the path of an external sample; every sample's rate takes in its base note and finetune.
void ReadSampleData(CSoundFile &song, zik::FileCursor &file, const SampleTraits &traits, LoadFlags flags)
{
    for (SAMPLEINDEX smp = 1; smp <= song.m_NumSamples; smp++)
    {
        Sample &sample = song.m_Samples[smp];
        // Runs even when sample data is not wanted, so the rates are right either way. Base note
        // 49 without finetune changes nothing; base note 61 gives -1 octave, half the rate. The
        // finetune is then zeroed, as it would count twice.
        sample.ShiftRateByOctaves(((49.0 - traits.baseNotes[smp]) + sample.m_Finetune / 128.0) / 12.0);
        sample.m_Transpose = 0;
        sample.m_Finetune = 0;
        if (!HasFlag(flags, LoadFlags::Samples))
            continue;
        // Sample data lies in slot order without offsets, so reading one sample has to end exactly
        // where the next begins.
        if (!(sample.m_Flags & SampleFlag::External))
        {
            SampleCodec((sample.m_Flags & SampleFlag::SixteenBit) ? 16 : 8,
                        (sample.m_Flags & SampleFlag::Stereo) ? SampleCodec::StereoSplit : SampleCodec::Mono,
                        SampleCodec::LittleEndian, SampleCodec::MT2Delta)
                .ReadSample(sample, file);
            continue;
        }
        const uint32_t nameLength = file.ReadUint32LE();
        file.Advance(12);
        std::string name;
        file.ReadFixedString(name, nameLength);
        zik::CharBufRef(sample.m_FileName).Assign(name);
        // A path that has neither a leading backslash nor a drive letter is made relative:
        // "kick.wav" becomes ".\kick.wav", while "C:\kick.wav" stays. The sample's own file name
        // was set before, without the prefix.
        if (name.size() >= 2 && name[0] != '\\' && name[1] != ':')
            name = ".\\" + name;
        song.SetExternalSamplePath(smp, zik::ToWide(zik::Charset::Locale, name));
    }
}

} // namespace

// The four steps follow the file's order and also depend on each other. Sample headers reset the
// samples, so they must come before the groups that set volume and finetune, and the data step
// then folds that finetune into the rate. The song's sample count must be set on entry, since it
// sizes the base notes.
void ReadInstrumentsAndSamples(CSoundFile &song, zik::FileCursor &file, const ReadState &state, LoadFlags flags)
{
    const FileHeader &h = state.header;
    std::vector<zik::FileCursor> bodies(255);
    std::vector<bool> hasBody(255, false); // as declared: a body cut by the end of the file still counts
    ReadInstrumentHeaders(song, file, h, bodies, hasBody);
    SampleTraits traits;
    // Starts at 49, the base note that leaves the rate unchanged, for samples whose header has no
    // body.
    traits.baseNotes.assign(song.m_NumSamples + 1u, 49);
    ReadSampleHeaders(song, file, state, traits);
    ReadSampleGroups(song, file, h, bodies, hasBody, traits);
    ReadSampleData(song, file, traits, flags);
}

} // namespace MT2
