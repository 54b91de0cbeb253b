// Un4seen MO3 files: the music data of an IT, S3M, MOD, MTM or XM song, packed, followed by the sample data, each
// sample stored raw, delta-coded, as MP3, as Ogg Vorbis or as an OPL patch. The song keeps the type it was made
// in; MO3 is only the packaging.

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "common/Format.h"
#include "common/Version.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/formats/InstrumentExtensions.h"
#include "soundlib/formats/MO3Samples.h"
#include "soundlib/formats/MO3Unpack.h"
#include "soundlib/formats/PluginChunks.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/LoadBudget.h"
#include "soundlib/model/LogLevel.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/unpackers/UnpackLimits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

#pragma pack(push, 1)
// The fixed first 8 bytes of the file. The music data has to unpack to more than 422 bytes,
// because the song header alone takes 422 and two terminated strings come before it. Versions
// above 5 are refused.
struct MO3FileHeader
{
    char magic[3]; // "MO3"
    uint8_t version;
    uint32_t musicSize; // unpacked

    bool IsValid() const { return std::memcmp(magic, "MO3", 3) == 0 && musicSize > 422 && version <= 5; }
};
static_assert(sizeof(MO3FileHeader) == 8);

// Follows the song name and message in the unpacked music data. Like the other packed records here
// it is filled by ReadStruct straight from the bytes, so field order and widths are the format
// itself, and the size check after each struct catches any change to them.
struct MO3SongHeader
{
    uint8_t numChannels;
    uint16_t numOrders;
    uint16_t restartPos;
    uint16_t numPatterns;
    uint16_t numTracks;
    uint16_t numInstruments;
    uint16_t numSamples;
    uint8_t defaultSpeed;
    uint8_t defaultTempo;
    uint32_t flags;
    uint8_t globalVol;
    uint8_t panSeparation;
    int8_t sampleVolume;
    // Only 64 channels have stored volume and panning, although numChannels may go up to 127.
    uint8_t chnVolume[64];
    uint8_t chnPan[64];
    // One code per macro, counted from 1, where 0 means an empty macro; the same goes for the code
    // half of each fixedMacros pair.
    uint8_t sfxMacros[16];
    uint8_t fixedMacros[128][2]; // value, code
};
static_assert(sizeof(MO3SongHeader) == 422);

struct MO3Envelope
{
    uint8_t flags; // 0x1 on, 0x2 sustain, 0x4 loop, 0x10 filter, 0x20 carry
    uint8_t numNodes;
    uint8_t sustainStart;
    uint8_t sustainEnd;
    uint8_t loopStart;
    uint8_t loopEnd;
    // Room for 25 points whatever numNodes says, which is why the conversion caps the count.
    int16_t points[25][2]; // tick, value

    // Replaces the envelope's flags, points and loop positions with the record's. The shift brings
    // the stored values down to 0..64: volume and panning pass 0, while pitch passes 5, so that a
    // stored 1024 becomes 32 and 2048 becomes 64.
    void ConvertToEnvelope(Envelope &envelope, unsigned shift) const
    {
        envelope.m_Flags = 0;
        if (flags & 0x1)
            envelope.m_Flags |= EnvelopeFlag::On;
        if (flags & 0x2)
            envelope.m_Flags |= EnvelopeFlag::Sustain;
        if (flags & 0x4)
            envelope.m_Flags |= EnvelopeFlag::Loop;
        if (flags & 0x10)
            envelope.m_Flags |= EnvelopeFlag::Filter;
        if (flags & 0x20)
            envelope.m_Flags |= EnvelopeFlag::Carry;
        envelope.resize(std::min<uint8_t>(numNodes, 25));
        envelope.m_SustainStart = sustainStart;
        envelope.m_SustainEnd = sustainEnd;
        envelope.m_LoopStart = loopStart;
        envelope.m_LoopEnd = loopEnd;
        int32_t previous = 0;
        // Forces the ticks into rising order. A first tick below 0 becomes 0, and a later one that
        // lies before its predecessor is put one tick after it: 0, 10, 5 becomes 0, 10, 11. Equal
        // ticks are left as they are.
        for (std::size_t i = 0; i < envelope.size(); i++)
        {
            int32_t tick = points[i][0];
            if (i == 0)
                tick = std::max(tick, 0);
            else if (tick < previous)
                tick = previous + 1;
            tick = std::min(tick, 0xFFFF);
            previous = tick;
            envelope[i].m_Tick = static_cast<uint16_t>(tick);
            // Clamping comes after the shift, so negative stored values end up as 0 and nothing
            // exceeds 64.
            envelope[i].m_Value = static_cast<uint8_t>(std::clamp(points[i][1] >> shift, 0, 64));
        }
    }
};
static_assert(sizeof(MO3Envelope) == 106);

struct MO3Instrument
{
    uint32_t flags;             // bit 0: the MIDI channel byte counts from 0
    // Samples count from 0 here and from 1 in the song, hence the + 1 in the conversion; 0xFFFF
    // wraps round to 0, which names no sample.
    uint16_t sampleMap[120][2]; // note, sample
    MO3Envelope volEnv;
    MO3Envelope panEnv;
    MO3Envelope pitchEnv;
    uint8_t vibrato[4]; // type, sweep, depth, rate (XM)
    uint16_t fadeOut;
    uint8_t midiChannel;
    uint8_t midiBank;
    uint8_t midiPatch;
    int8_t midiBend;
    uint8_t globalVol;
    uint16_t panning;
    uint8_t nna;
    uint8_t pps;
    uint8_t ppc;
    uint8_t dct;
    uint8_t dca;
    uint16_t volSwing;
    uint16_t panSwing;
    uint8_t cutoff;
    uint8_t resonance;

    // Fills an instrument slot from the record. Several fields depend on the song type: the key
    // map, the MIDI bank and program, and the global volume, which is taken over for IT alone.
    void ConvertToInstrument(Instrument &ins, MODTYPE type) const
    {
        if (type == MOD_TYPE_XM)
        {
            // XM maps 96 keys, which sit one octave up in the 120-key table, so entry 0 goes to
            // key index 12 and entry 95 to 107. The note half of the pairs is not used, and the
            // note map keeps what it had.
            for (std::size_t i = 0; i < 96; i++)
                ins.m_SampleMap[i + 12] = static_cast<uint16_t>(sampleMap[i][1] + 1);
        }
        else
        {
            for (std::size_t i = 0; i < 120; i++)
            {
                // Notes count from 0 in the file and from 1 in the song, so a stored 60 becomes
                // 61.
                ins.m_NoteMap[i] = static_cast<uint8_t>((sampleMap[i][0] & 0xFF) + 1);
                ins.m_SampleMap[i] = static_cast<uint16_t>(sampleMap[i][1] + 1);
            }
        }
        volEnv.ConvertToEnvelope(ins.m_VolumeEnvelope, 0);
        panEnv.ConvertToEnvelope(ins.m_PanningEnvelope, 0);
        pitchEnv.ConvertToEnvelope(ins.m_PitchEnvelope, 5);
        ins.m_FadeOut = fadeOut;

        // One byte names either a plugin or a MIDI channel. From 0x80 up it is a plugin: 0x80
        // gives plugin 1, 0x81 gives 2. Lower values up to 16 give a MIDI channel one higher, but
        // a 0 counts as a channel only when bit 0 of flags is set; otherwise it means none and
        // m_MidiChannel is left alone.
        if (midiChannel >= 0x80)
            ins.m_MixPlugin = static_cast<uint8_t>(midiChannel - 127);
        else if ((midiChannel <= 16 && (flags & 1)) || (midiChannel >= 1 && midiChannel <= 16))
            ins.m_MidiChannel = static_cast<uint8_t>(midiChannel + 1);
        // Bank, program and bend depth matter only with a MIDI channel. Outside XM, bank or patch
        // bytes of 0x80 and above mean "not set" and are skipped.
        if (ins.m_MidiChannel != 0)
        {
            if (type == MOD_TYPE_XM)
            {
                ins.m_MidiProgram = static_cast<uint8_t>(midiPatch + 1);
            }
            else
            {
                if (midiBank < 0x80)
                    ins.m_MidiBank = static_cast<uint16_t>(midiBank + 1);
                if (midiPatch < 0x80)
                    ins.m_MidiProgram = static_cast<uint8_t>(midiPatch + 1);
            }
            ins.m_MidiPitchWheelDepth = midiBend;
        }
        if (type == MOD_TYPE_IT)
            ins.m_GlobalVolume = std::min<uint8_t>(globalVol, 128) / 2u;
        // Values above 256 mean the instrument has no panning of its own, so neither the flag nor
        // the position is set.
        if (panning <= 256)
        {
            ins.m_Flags |= InstrumentFlag::Panning;
            ins.m_Panning = panning;
        }
        ins.m_NewNoteAction = nna;
        ins.m_PitchPanSeparation = static_cast<int8_t>(pps);
        ins.m_PitchPanCentre = ppc;
        ins.m_DuplicateCheckType = dct;
        ins.m_DuplicateCheckAction = dca;
        // Both swings are limited before they are narrowed to a byte. Panning swing also changes
        // scale from 0..256 to 0..64, so 128 becomes 32.
        ins.m_VolumeRandomVariation = static_cast<uint8_t>(std::min(unsigned(volSwing), 100u));
        ins.m_PanningRandomVariation = static_cast<uint8_t>(std::min(unsigned(panSwing), 256u) / 4);
        ins.m_FilterCutoff = cutoff;
        ins.m_FilterResonance = resonance;
    }
};
static_assert(sizeof(MO3Instrument) == 826);

struct MO3SampleHeader
{
    int32_t frequency; // Hz, or a finetune value; the first byte is the finetune for MOD, XM and MTM
    int8_t transpose;
    uint8_t defaultVolume;
    uint16_t panning;
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint16_t flags; // bits 12..15: codec
    uint8_t vibType;
    uint8_t vibSweep;
    uint8_t vibDepth;
    uint8_t vibRate;
    uint8_t globalVol;
    uint32_t sustainStart;
    uint32_t sustainEnd;
    int32_t compressedSize; // negative: shares the data of the sample that many slots before
    uint16_t encoderDelay;  // MP3: bytes of decoded data; shared-header Ogg Vorbis: the header's size

    // The codec takes the top four bits of flags; the lower bits hold the sample format and the
    // loop types.
    unsigned Codec() const { return flags >> 12; }

    // Sets everything but the sample data and its format. The 16-bit and stereo bits of flags are
    // left to ReadSamples, since how they are applied depends on the codec. The sample is reset
    // first, so a slot keeps nothing from earlier use.
    void ConvertToSample(Sample &sample, MODTYPE type, bool frequencyIsHz) const
    {
        sample.ResetToDefaults(type);
        if (type & (MOD_TYPE_IT | MOD_TYPE_S3M))
        {
            if (frequencyIsHz)
            {
                sample.m_C5Rate = static_cast<uint32_t>(frequency);
            }
            else
            {
                // The stored value is a pitch in steps of 1/1536 octave, where -1408 stands for
                // 8363 Hz: 128 is one octave higher and gives 16726 Hz. The clamp is needed
                // because converting a double outside the range of uint32_t is undefined.
                const double rate = std::round(8363.0 * std::pow(2.0, (frequency + 1408) / 1536.0));
                sample.m_C5Rate = static_cast<uint32_t>(std::clamp(rate, 0.0, 4294967295.0));
            }
        }
        else
        {
            // MOD and XM finetune is stored with an offset of 128, so the byte 128 means 0, 0
            // means -128 and 255 means 127. MTM stores the signed value directly.
            const auto fine = static_cast<uint8_t>(frequency & 0xFF);
            sample.m_Finetune = static_cast<int8_t>(type == MOD_TYPE_MTM ? fine : static_cast<uint8_t>(fine + 128));
            sample.m_Transpose = transpose;
        }
        // From the file's 0..64 to the song's 0..256.
        sample.m_Volume = static_cast<uint16_t>(std::min<uint8_t>(defaultVolume, 64) * 4);
        if (panning <= 256)
        {
            sample.m_Panning = panning;
            sample.m_Flags |= SampleFlag::Panning;
        }
        sample.m_Length = length;
        sample.m_LoopStart = loopStart;
        sample.m_LoopEnd = loopEnd;
        sample.m_SustainStart = sustainStart;
        sample.m_SustainEnd = sustainEnd;
        if (flags & 0x10)
            sample.m_Flags |= SampleFlag::Loop;
        if (flags & 0x20)
            sample.m_Flags |= SampleFlag::PingPongLoop;
        if (flags & 0x100)
            sample.m_Flags |= SampleFlag::SustainLoop;
        if (flags & 0x200)
            sample.m_Flags |= SampleFlag::PingPongSustain;
        // Maps the file's waveform numbers to the song's own. The mask keeps the index inside the
        // table, and numbers 5 to 7 fall back to 0.
        static constexpr uint8_t kVibratoTypes[8] = {0, 3, 1, 4, 2, 0, 0, 0};
        sample.m_VibratoType = kVibratoTypes[vibType & 7];
        sample.m_VibratoSweep = vibSweep;
        sample.m_VibratoDepth = vibDepth;
        sample.m_VibratoRate = vibRate;
        if (type == MOD_TYPE_IT)
            sample.m_GlobalVolume = std::min<uint8_t>(globalVol, 64);
    }
};
static_assert(sizeof(MO3SampleHeader) == 41);
#pragma pack(pop)

// Bits of MO3SongHeader::flags. The original format is spread over several of them, which
// TypeOfFlags sorts out.
enum HeaderFlags : uint32_t
{
    LinearSlides = 0x1,
    IsS3M = 0x2,
    S3MFastSlides = 0x4,
    IsMTM = 0x8,
    S3MAmigaLimits = 0x10,
    IsMOD = 0x80,
    IsIT = 0x100,
    InstrumentMode = 0x200,
    ITCompatGxx = 0x400,
    ITOldFX = 0x800,
    ModplugMode = 0x10000,
    ModVBlank = 0x80000,
    HasPlugins = 0x100000,
    ExtFilterRange = 0x200000,
};

struct SongType
{
    MODTYPE type;
    const char16_t *extension;
    const char16_t *name;
};

// The first matching bit decides, so IT wins over S3M, MOD and MTM when more than one is set. XM
// has no bit of its own and is what remains. The returned texts are literals and stay valid for
// good.
SongType TypeOfFlags(uint32_t flags)
{
    if (flags & IsIT)
        return {MOD_TYPE_IT, u"it", u"Impulse Tracker"};
    if (flags & IsS3M)
        return {MOD_TYPE_S3M, u"s3m", u"ScreamTracker 3"};
    if (flags & IsMOD)
        return {MOD_TYPE_MOD, u"mod", u"Generic MOD"};
    if (flags & IsMTM)
        return {MOD_TYPE_MTM, u"mtm", u"MultiTracker"};
    return {MOD_TYPE_XM, u"xm", u"FastTracker 2"};
}

zik::ustring Decimal(unsigned value)
{
    return zik::ToWide(zik::Charset::ASCII, std::to_string(value));
}

// Two upper-case hexadecimal digits, as MIDI macros spell their bytes.
std::string MO3FormatHex2(unsigned value)
{
    char text[4];
    std::snprintf(text, sizeof(text), "%02X", value & 0xFF);
    return text;
}

// A cell has room for one volume command and one effect. The event goes to the volume column if
// its value can be expressed there and the column is still empty; otherwise it takes the effect
// column, replacing what an earlier event of the same cell put there.
void ApplyVolumeOrEffect(PatternCell &cell, bool volumeColumnFits, VolumeCommand volcmd, uint8_t vol,
                         EffectCommand command, uint8_t param)
{
    if (volumeColumnFits && cell.volcmd == VolumeCommand::None)
    {
        cell.volcmd = volcmd;
        cell.vol = vol;
    }
    else
    {
        cell.command = command;
        cell.param = param;
    }
}

void SetEffect(PatternCell &cell, EffectCommand command, uint8_t param)
{
    cell.command = command;
    cell.param = param;
}

void SetVolume(PatternCell &cell, VolumeCommand volcmd, uint8_t vol)
{
    cell.volcmd = volcmd;
    cell.vol = vol;
}

// The event codes that set one effect with the event's value as it stands.
struct PlainEffectCode
{
    uint8_t code;
    EffectCommand command;
};
// Codes missing here are handled by ApplyEvent (1 and 2), ApplyVolumeColumnEvent or
// ApplyConvertedEffect. This table is tried before the latter two, so a code added here hides any
// case for it there. Several codes may lead to the same effect, as 4 and 36 both do.
constexpr PlainEffectCode kPlainEffects[] = {
    {0, EffectCommand::None},
    {3, EffectCommand::Arpeggio},
    {4, EffectCommand::PortamentoUp},
    {5, EffectCommand::PortamentoDown},
    {8, EffectCommand::TonePortaVolSlide},
    {9, EffectCommand::VibratoVolSlide},
    {10, EffectCommand::Tremolo},
    {12, EffectCommand::SampleOffset},
    {13, EffectCommand::VolumeSlide},
    {14, EffectCommand::PositionJump},
    {17, EffectCommand::ModExtended},
    {19, EffectCommand::Tremor},
    {22, EffectCommand::GlobalVolume},
    {23, EffectCommand::GlobalVolumeSlide},
    {24, EffectCommand::KeyOff},
    {25, EffectCommand::EnvelopePosition},
    {26, EffectCommand::PanningSlide},
    {28, EffectCommand::Retrigger},
    {33, EffectCommand::SetSpeed},
    {35, EffectCommand::PortamentoDown},
    {36, EffectCommand::PortamentoUp},
    {37, EffectCommand::Tremor},
    {38, EffectCommand::Retrigger},
    {39, EffectCommand::FineVibrato},
    {40, EffectCommand::ChannelVolume},
    {41, EffectCommand::ChannelVolumeSlide},
    {42, EffectCommand::PanningSlide},
    {43, EffectCommand::S3MExtended},
    {44, EffectCommand::SetTempo},
    {45, EffectCommand::GlobalVolumeSlide},
    {46, EffectCommand::Panbrello},
    {47, EffectCommand::MidiMacro},
    {51, EffectCommand::None},
    {53, EffectCommand::ParameterExtension},
    {54, EffectCommand::SmoothMidiMacro},
    {55, EffectCommand::DelayCut},
};

// True when the code was in the table, even if its effect is None; that stops ApplyEvent from
// trying the other handlers.
bool ApplyPlainEffect(PatternCell &cell, uint8_t code, uint8_t v)
{
    for (const PlainEffectCode &plain : kPlainEffects)
    {
        if (plain.code == code)
        {
            SetEffect(cell, plain.command, v);
            return true;
        }
    }
    return false;
}

// A slide up by the high nibble, else down by the low one.
void SetVolumeSlide(PatternCell &cell, VolumeCommand up, VolumeCommand down, uint8_t v)
{
    // The up direction wins when both nibbles are set: 0x35 slides up by 3 and the 5 is dropped. A
    // value of 0 becomes a down slide of 0.
    if (v >> 4)
        SetVolume(cell, up, v >> 4);
    else
        SetVolume(cell, down, v & 15);
}

// The codes of the volume column.
bool ApplyVolumeColumnEvent(PatternCell &cell, uint8_t code, uint8_t v)
{
    using V = VolumeCommand;
    // These events overwrite whatever the volume column holds, unlike those that go through
    // ApplyVolumeOrEffect.
    switch (code)
    {
    case 20:
        SetVolumeSlide(cell, V::VolSlideUp, V::VolSlideDown, v);
        return true;
    case 21:
        SetVolumeSlide(cell, V::FineVolUp, V::FineVolDown, v);
        return true;
    case 27:
        SetVolumeSlide(cell, V::PanSlideRight, V::PanSlideLeft, v);
        return true;
    case 31:
        SetVolume(cell, V::VibratoSpeed, v);
        return true;
    case 32:
        SetVolume(cell, V::VibratoDepth, v);
        return true;
    // The tens choose the slide and the units its amount: 7 is a fine slide up by 7, 25 a slide up
    // by 5 and 31 a slide down by 1.
    case 48:
        // IT's volume column slides, ten values each.
        cell.vol = v % 10;
        if (v < 10)
            cell.volcmd = V::FineVolUp;
        else if (v < 20)
            cell.volcmd = V::FineVolDown;
        else if (v < 30)
            cell.volcmd = V::VolSlideUp;
        else if (v < 40)
            cell.volcmd = V::VolSlideDown;
        return true;
    case 49:
        SetVolume(cell, V::PortaDown, v);
        return true;
    case 50:
        SetVolume(cell, V::PortaUp, v);
        return true;
    case 52:
        // 223 to 232 stand for the offsets 0 to 9. Other values leave the cell alone, yet the code
        // still counts as handled.
        if (v >= 223 && v <= 232)
            SetVolume(cell, V::Offset, static_cast<uint8_t>(v - 223));
        return true;
    default:
        return false;
    }
}

// Tone portamento into the volume column where the original format keeps it there.
void ApplyTonePortamento(PatternCell &cell, uint8_t v, bool isIT, bool isXM)
{
    using E = EffectCommand;
    using V = VolumeCommand;
    const uint8_t *speeds = kVolumeTonePortamentoSpeeds;
    // IT's volume column knows ten portamento speeds, and the position in the table is the value
    // stored there. For a speed that is not among them the search ends at position 10, which the
    // condition below keeps out of the column, so the event stays an effect.
    const uint8_t *found = std::find(speeds, speeds + 10, v);
    // XM's column keeps only the high nibble: 0x40 fits and is stored as 4, while 0x43 would lose
    // its 3 and stays an effect.
    if (isXM && (v & 0x0F) == 0)
        ApplyVolumeOrEffect(cell, true, V::TonePortamento, v >> 4, E::TonePortamento, v);
    else
        ApplyVolumeOrEffect(cell, isIT && found != speeds + 10, V::TonePortamento, static_cast<uint8_t>(found - speeds),
                            E::TonePortamento, v);
}

// The codes whose effect depends on the original format or on the cell's other effect.
void ApplyConvertedEffect(PatternCell &cell, uint8_t code, uint8_t v, MODTYPE type)
{
    const bool isIT = type == MOD_TYPE_IT, isXM = type == MOD_TYPE_XM;
    using E = EffectCommand;
    using V = VolumeCommand;
    // Reached only for codes that neither the plain table nor the volume column handler took.
    // Codes unknown here as well leave the cell unchanged.
    switch (code)
    {
    case 6:
        ApplyTonePortamento(cell, v, isIT, isXM);
        break;
    case 7:
        ApplyVolumeOrEffect(cell, isIT && v < 10, V::VibratoDepth, v, E::Vibrato, v);
        break;
    // Effect panning runs to 255, the column's to 64. A value moves to the column only if nothing
    // is lost: in IT multiples of 4, so 128 becomes 32, and in XM multiples of 16. IT's 255 is not
    // a multiple of 4 but stands for the far end, so it becomes 64.
    case 11:
        if (isIT && v == 255)
            ApplyVolumeOrEffect(cell, true, V::Panning, 64, E::SetPanning, v);
        else
            ApplyVolumeOrEffect(cell, (isIT && v % 4 == 0) || (isXM && (v & 0x0F) == 0), V::Panning, v / 4,
                                E::SetPanning, v);
        break;
    // MOD has no volume column, so there the volume always remains an effect.
    case 15:
        ApplyVolumeOrEffect(cell, type != MOD_TYPE_MOD && v <= 64, V::Volume, v, E::SetVolume, v);
        break;
    // Outside IT the row is written as two decimal digits in the nibbles, so 0x12 means row 12 and
    // not 18.
    case 16:
        SetEffect(cell, E::PatternBreak, isIT ? v : static_cast<uint8_t>((v >> 4) * 10 + (v & 15)));
        break;
    // One code serves both speed and tempo; values below 32 are speeds.
    case 18:
        SetEffect(cell, v < 32 ? E::SetSpeed : E::SetTempo, v);
        break;
    // This code and the next differ only in the high nibble they add, which selects the direction
    // of the slide; the value supplies the low nibble.
    case 29:
        SetEffect(cell, E::ExtraFinePortamento, v | 0x10);
        break;
    case 30:
        SetEffect(cell, E::ExtraFinePortamento, v | 0x20);
        break;
    // The outcome depends on the order of the events, as only an effect set earlier is seen here.
    // A tone portamento that went to the volume column does not count, and the slide is then a
    // plain volume slide beside it.
    case 34:
        // A volume slide joins the tone portamento or vibrato already in the cell.
        if (cell.command == E::TonePortamento)
            SetEffect(cell, E::TonePortaVolSlide, v);
        else if (cell.command == E::Vibrato)
            SetEffect(cell, E::VibratoVolSlide, v);
        else
            SetEffect(cell, E::VolumeSlide, v);
        break;
    default:
        break;
    }
}

// One {code, value} pair of a track event into the cell.
void ApplyEvent(PatternCell &cell, uint8_t code, uint8_t v, MODTYPE type, uint8_t noteOffset)
{
    // Note values below 120 are keys, shifted by the offset of the song type. 255 and 254 are
    // key-off and cut, and everything from 120 to 253 is a fade.
    if (code == 1)
    {
        if (v < 120)
            cell.note = static_cast<uint8_t>(v + noteOffset);
        else if (v == 255)
            cell.note = Notes::KeyOff;
        else if (v == 254)
            cell.note = Notes::NoteCut;
        else
            cell.note = Notes::Fade;
    }
    else if (code == 2)
        cell.instr = static_cast<uint8_t>(v + 1);
    else if (!ApplyPlainEffect(cell, code, v) && !ApplyVolumeColumnEvent(cell, code, v))
        ApplyConvertedEffect(cell, code, v, type);
}

// Shared by every track of the song, so that after the last pattern onlyAmigaNotes speaks for all
// of them.
struct TrackDecodeState
{
    MODTYPE type;
    uint8_t noteOffset;
    bool onlyAmigaNotes = true; // every note so far lies in the ProTracker range
};

// Unpacks one run-length coded track into one channel of a pattern. The cursor is passed by value
// on purpose: several patterns and channels may name the same track, and each decoding has to
// begin at its start.
void DecodeTrack(zik::FileCursor track, Pattern &pattern, CHANNELINDEX channel, TrackDecodeState &state,
                 const CSoundFile &song)
{
    const uint32_t rows = pattern.GetNumRows();
    uint32_t row = 0;
    while (row < rows)
    {
        // The low nibble counts the {code, value} pairs that follow, the high nibble the rows the
        // finished cell fills. With 0x32, two pairs are read and the cell goes into three rows. A
        // zero byte ends the track, and the rows after it stay untouched.
        uint8_t b = 0;
        if (track.ReadBytes(&b, 1) != 1 || b == 0)
            break;
        PatternCell cell;
        for (unsigned pair = 0; pair < (b & 0x0Fu); pair++)
        {
            // Zeroed so that a pair missing at the end of the data does not use uninitialised
            // bytes.
            uint8_t cv[2] = {};
            track.ReadBytes(cv, 2);
            ApplyEvent(cell, cv[0], cv[1], state.type, state.noteOffset);
        }
        // Notes 49 to 84 are the three octaves of ProTracker. Special notes such as key-off are
        // not counted.
        if (cell.IsNote() && (cell.note < 49 || cell.note > 84))
            state.onlyAmigaNotes = false;
        // Done once the cell is complete, because the event handlers compare against effects that
        // are not converted yet.
        if (state.type == MOD_TYPE_MTM)
            cell.ConvertEffect(MOD_TYPE_MTM, MOD_TYPE_S3M, song);
        // A run that reaches past the last row is cut off there. A high nibble of 0 writes
        // nothing, but its bytes are used up, so the loop still comes to an end.
        const uint32_t end = std::min(rows, row + (b >> 4));
        for (; row < end; row++)
            pattern.GetCell(row, channel) = cell;
    }
}

// The music data from the file: unpacked into a buffer of its declared size, which `reservation` holds against the
// load budget. Null when the size is not plausible for the file, the stream does not produce it exactly (checked
// before anything is allocated), or the budget does not grant it.
std::unique_ptr<uint8_t[]> UnpackMusic(zik::FileCursor &file, const MO3FileHeader &h, zik::FileCursor &music,
                                       std::unique_ptr<LoadBudget::Reservation> &reservation)
{
    // Before version 5 the packed size is not stored, so all that remains of the file is the upper
    // limit, and the unpacker itself finds where the stream stops.
    std::size_t packedSize = file.Remaining();
    if (h.version >= 5)
    {
        packedSize = file.ReadUint32LE();
        if (!file.HasBytes(packedSize))
            return nullptr;
    }
    // A few bytes may claim 4 GiB; the unpacker cannot expand beyond a generous ratio of what it is given.
    if (!UnpackLimits::IsPlausibleSize(h.musicSize, packedSize, 1024))
        return nullptr;
    // The declared size must be what the stream really produces before that much is allocated: half a megabyte
    // may claim 512 MiB.
    zik::FileCursor probe = file;
    // A dry run without an output buffer, on a copy of the cursor so that the real one stays at
    // the start of the stream.
    if (!UnpackMO3Data(probe, nullptr, h.musicSize))
        return nullptr;
    // Has to live as long as the buffer does, which is why it is handed to the caller instead of
    // being released here.
    reservation = std::make_unique<LoadBudget::Reservation>(h.musicSize);
    if (!reservation->Granted())
        return nullptr;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[h.musicSize]);
    if (buffer == nullptr)
        return nullptr;
    const std::size_t start = file.Tell();
    if (!UnpackMO3Data(file, buffer.get(), h.musicSize))
        return nullptr;
    // With a stored size the sample data begins right after the packed block, wherever the
    // unpacker stopped. In older versions the unpacker's final position is the start of the sample
    // data.
    if (h.version >= 5)
        file.Seek(start + packedSize);
    // The cursor only points into the buffer, so the caller must keep the buffer alive while it
    // reads from music.
    music = zik::FileCursor(buffer.get(), buffer.get() + h.musicSize);
    return buffer;
}

// Turns the header's flags, volumes, panning and macros into song settings. The song flags are
// cleared here, so this has to run before ReadPatterns, which may add the Amiga flags. The channel
// count must be set already.
void ReadChannelsAndMacros(CSoundFile &song, const MO3SongHeader &h, MODTYPE type)
{
    song.m_SongFlags = 0;
    if (h.flags & LinearSlides)
        song.m_SongFlags |= SongFlag::LinearSlides;
    if (type == MOD_TYPE_S3M && (h.flags & S3MAmigaLimits))
        song.m_SongFlags |= SongFlag::AmigaLimits;
    if (type == MOD_TYPE_S3M && (h.flags & S3MFastSlides))
        song.m_SongFlags |= SongFlag::FastVolSlides;
    // The two IT flags are inverted: the song gets the flag when the header's bit is clear.
    if (type == MOD_TYPE_IT && !(h.flags & ITOldFX))
        song.m_SongFlags |= SongFlag::ITOldEffects;
    if (type == MOD_TYPE_IT && !(h.flags & ITCompatGxx))
        song.m_SongFlags |= SongFlag::ITCompatGxx;
    if (h.flags & ExtFilterRange)
        song.m_SongFlags |= SongFlag::ExtendedFilterRange;
    if (h.flags & ModVBlank)
        song.m_CompatFlags.Set(5);

    // All types end on a scale of 0..256: IT stores 0..128 and S3M 0..64, while the others have no
    // global volume and get the full 256.
    if (type == MOD_TYPE_IT)
        song.m_DefaultGlobalVolume = std::min<uint8_t>(h.globalVol, 128) * 2u;
    else if (type == MOD_TYPE_S3M)
        song.m_DefaultGlobalVolume = std::min<uint8_t>(h.globalVol, 64) * 4u;
    else
        song.m_DefaultGlobalVolume = 256;

    // Negative values change the result in single steps and the others exponentially, and the two
    // curves meet: -1 gives 51, 0 gives 52 and 20 gives 73.
    if (h.sampleVolume < 0)
        song.m_SamplePreAmp = static_cast<uint32_t>(h.sampleVolume + 52);
    else
        song.m_SamplePreAmp = static_cast<uint32_t>(std::exp(h.sampleVolume * 0.155)) + 51;

    // Limited to 64 because the header's arrays end there; further channels keep their defaults.
    for (CHANNELINDEX chn = 0; chn < std::min<CHANNELINDEX>(song.m_NumChannels, 64); chn++)
    {
        ChannelSettings &settings = song.m_ChannelSettings[chn];
        if (type == MOD_TYPE_IT)
            settings.volume = std::min<uint8_t>(h.chnVolume[chn], 64);
        if (type != MOD_TYPE_XM)
        {
            // 127 marks surround and not a position. 255 is raised to 256, the end of the song's
            // scale, and other values are taken as they are.
            if (h.chnPan[chn] == 127)
                settings.flags |= ChannelSettings::FlagSurround;
            else if (h.chnPan[chn] == 255)
                settings.panning = 256;
            else
                settings.panning = h.chnPan[chn];
        }
    }

    // With no macro at all the song keeps its current configuration. As soon as there is one, all
    // 16 and all 128 texts are rewritten, those without a code as empty.
    bool anyMacro = std::any_of(std::begin(h.sfxMacros), std::end(h.sfxMacros), [](uint8_t c) { return c != 0; });
    for (const auto &pair : h.fixedMacros)
        anyMacro = anyMacro || pair[1] != 0;
    if (!anyMacro)
        return;
    for (std::size_t i = 0; i < 16; i++)
    {
        const uint8_t code = h.sfxMacros[i];
        // The code counts from 1, so 5 gives "F0F004z", where z is replaced by the effect's
        // parameter. A fixed macro carries its value instead: code 1 with value 0x40 gives
        // "F0F00040".
        MacroConfiguration::SetText(song.m_MidiCfg.SFx[i], code ? "F0F0" + MO3FormatHex2(code - 1u) + "z" : "");
    }
    for (std::size_t i = 0; i < 128; i++)
    {
        const uint8_t value = h.fixedMacros[i][0], code = h.fixedMacros[i][1];
        MacroConfiguration::SetText(song.m_MidiCfg.Zxx[i],
                                    code ? "F0F0" + MO3FormatHex2(code - 1u) + MO3FormatHex2(value) : "");
    }
}

// Reads the track table, the pattern lengths and the tracks, then builds the patterns from them.
// The first part runs even when no patterns are wanted, because the instruments follow directly in
// the same data.
void ReadPatterns(CSoundFile &song, zik::FileCursor &music, const MO3SongHeader &h, LoadFlags flags, MODTYPE type)
{
    const CHANNELINDEX channels = h.numChannels;
    zik::FileCursor trackTable = music.ReadChunk(std::size_t(h.numPatterns) * channels * 2);
    zik::FileCursor lengths = music.ReadChunk(std::size_t(h.numPatterns) * 2);
    // Each track is named by the patterns; there are never more than the data holds.
    std::vector<zik::FileCursor> tracks;
    // Each track has its length in front, so the list can be built without decoding. The loop
    // stops when the data runs out, whatever number the header claims, and the list may then be
    // shorter than numTracks.
    for (uint32_t t = 0; t < h.numTracks && music.HasBytes(4); t++)
    {
        const uint32_t length = music.ReadUint32LE();
        tracks.push_back(music.ReadChunk(length));
    }

    // The offset added to a stored note differs by type: note 0 becomes 1 in IT, 14 in MTM and 13
    // in the rest.
    TrackDecodeState state{type, static_cast<uint8_t>(type == MOD_TYPE_IT ? 1 : (type == MOD_TYPE_MTM ? 14 : 13))};
    if (HasFlag(flags, LoadFlags::Patterns))
        song.m_Patterns.SetSize(h.numPatterns);
    for (PATTERNINDEX pat = 0; pat < h.numPatterns; pat++)
    {
        const uint16_t rows = lengths.ReadUint16LE();
        if (!HasFlag(flags, LoadFlags::Patterns))
            continue;
        if (!song.m_Patterns.CreateAt(pat, rows))
        {
            // The table has an entry for each channel of each pattern, so a pattern that cannot be
            // created must still skip its own, or all later ones would get the wrong tracks.
            trackTable.Advance(std::size_t(channels) * 2);
            continue;
        }
        for (CHANNELINDEX chn = 0; chn < channels; chn++)
        {
            const uint16_t track = trackTable.ReadUint16LE();
            // A track number outside the list leaves the channel empty in this pattern.
            if (track >= h.numTracks || track >= tracks.size())
                continue;
            DecodeTrack(tracks[track], song.m_Patterns[pat], chn, state, song);
        }
    }
    if (type == MOD_TYPE_MOD && channels == 4 && state.onlyAmigaNotes)
        song.m_SongFlags |= SongFlag::AmigaLimits | SongFlag::AmigaEra;
}

// The instruments; their XM auto-vibrato bytes are handed back, as XM keeps those in the samples.
std::vector<std::array<uint8_t, 4>> ReadInstruments(CSoundFile &song, zik::FileCursor &music, const MO3SongHeader &h,
                                                    uint8_t version, MODTYPE type)
{
    // One entry more than there are instruments, so that it is indexed by instrument number from
    // 1. Entries never filled stay zero.
    std::vector<std::array<uint8_t, 4>> vibrato(h.numInstruments + 1u);
    // Other types may carry instrument records although the song plays its samples directly. They
    // are read past to reach the samples, but no slots are created and the instrument count goes
    // back to 0.
    const bool used = type == MOD_TYPE_XM || (h.flags & InstrumentMode);
    for (INSTRUMENTINDEX ins = 1; ins <= h.numInstruments; ins++)
    {
        Instrument *instrument = used ? song.CreateInstrumentSlot(ins) : nullptr;
        // Strings and record are read before the slot is checked, because the music data must move
        // on by one instrument in any case.
        std::string name, fileName;
        music.ReadNullString(name);
        if (version >= 5)
            music.ReadNullString(fileName);
        MO3Instrument record;
        if (!music.ReadStruct(record))
            break;
        if (instrument == nullptr)
            continue;
        zik::CharBufRef(instrument->m_Name).Assign(name);
        zik::CharBufRef(instrument->m_FileName).Assign(fileName);
        record.ConvertToInstrument(*instrument, type);
        std::copy(std::begin(record.vibrato), std::end(record.vibrato), vibrato[ins].begin());
    }
    if (!used)
        song.m_NumInstruments = 0;
    return vibrato;
}

// The Ogg Vorbis chunks found while reading, where sample n is at index n - 1, and the number of
// samples whose data could not be decoded.
struct SampleReadResult
{
    std::vector<MO3::OggSampleChunk> ogg;
    unsigned unsupported = 0;
};

// Copies the data of an earlier sample that this one shares.
void ShareSampleData(Sample &sample, const Sample &from)
{
    // The copy may be shorter than its source but never longer, so the memcpy stays within the
    // source's data. The format bits have to come from the source since they describe those bytes,
    // while loops, volume and tuning remain the sample's own.
    sample.m_Length = std::min(sample.m_Length, from.m_Length);
    constexpr uint16_t format = SampleFlag::SixteenBit | SampleFlag::Stereo;
    sample.m_Flags = static_cast<uint16_t>((sample.m_Flags & ~format) | (from.m_Flags & format));
    sample.FreeData();
    if (!from.HasData() || sample.m_Length == 0)
        return;
    if (!LoadBudget::AllocateSample(sample, sample.m_Length))
        return;
    std::memcpy(sample.GetData(), from.GetData(), sample.GetSizeInBytes());
}

void DecodeDeltaSample(Sample &sample, zik::FileCursor data, bool prediction)
{
    const unsigned channels = sample.ChannelCount();
    // Caps the length before allocating, at four values per byte of packed data shared between the
    // channels: 100 bytes allow 200 stereo frames at most. The product is formed in 64 bits so
    // that it cannot overflow. The stereo flag has to be set before the call.
    sample.m_Length =
        static_cast<uint32_t>(std::min<uint64_t>(sample.m_Length, uint64_t(data.GetLength()) * 4 / channels));
    if (!LoadBudget::AllocateSample(sample, sample.m_Length))
        return;
    if (sample.m_Flags & SampleFlag::SixteenBit)
    {
        if (prediction)
            UnpackMO3DeltaPredictionSample(data, sample.GetSample16(), sample.m_Length, channels);
        else
            UnpackMO3DeltaSample(data, sample.GetSample16(), sample.m_Length, channels);
    }
    else
    {
        if (prediction)
            UnpackMO3DeltaPredictionSample(data, sample.GetSample8(), sample.m_Length, channels);
        else
            UnpackMO3DeltaSample(data, sample.GetSample8(), sample.m_Length, channels);
    }
}

// Walks two streams side by side: names and headers come from the unpacked music data, the sample
// data from the file itself, where it lies in the same order. Each sample must take exactly its
// own part of both, or all later ones would shift.
SampleReadResult ReadSamples(CSoundFile &song, zik::FileCursor &music, zik::FileCursor &file, const MO3SongHeader &h,
                             uint8_t version, LoadFlags flags, MODTYPE type)
{
    SampleReadResult result;
    result.ogg.resize(h.numSamples);
    // From version 5 on the rate is always in Hz. Earlier versions use Hz only in songs without
    // linear slides.
    const bool frequencyIsHz = version >= 5 || !(h.flags & LinearSlides);
    for (SAMPLEINDEX smp = 1; smp <= h.numSamples; smp++)
    {
        Sample &sample = song.m_Samples[smp];
        std::string name, fileName;
        music.ReadNullString(name);
        if (version >= 5)
            music.ReadNullString(fileName);
        MO3SampleHeader record;
        if (!music.ReadStruct(record))
            break;
        record.ConvertToSample(sample, type, frequencyIsHz);
        song.SetSampleName(smp, name);
        zik::CharBufRef(sample.m_FileName).Assign(fileName);
        // This extra field follows the header of shared-header Ogg Vorbis samples. It belongs to
        // the music data, so it is read even if sample data is not wanted.
        int16_t sharedOffset = 0;
        if (version >= 5 && record.Codec() == 7)
            sharedOffset = music.ReadInt16LE();

        if (!HasFlag(flags, LoadFlags::Samples))
            continue;
        const int32_t size = record.compressedSize;
        const unsigned codec = record.Codec();
        // Raw data has no stored size; it follows from the sample's length and format, which the
        // codec is given here.
        if (codec == 0 && size == 0)
        {
            SampleCodec((record.flags & 0x1) ? 16 : 8,
                        (record.flags & 0x400) ? SampleCodec::StereoSplit : SampleCodec::Mono,
                        SampleCodec::LittleEndian, SampleCodec::SignedPCM)
                .ReadSample(sample, file);
        }
        else if (size < 0)
        {
            // The count goes back from the current slot: sample 5 with a size of -2 shares the
            // data of sample 3. A result below 1 names no sample, and the slot is left without
            // data.
            if (smp + size > 0)
                ShareSampleData(sample, song.m_Samples[smp + size]);
            else
                sample.FreeData();
        }
        else if (size > 0)
        {
            // Set before decoding, because the delta decoder picks its width and channel count
            // from these flags.
            if (record.flags & 0x1)
                sample.m_Flags |= SampleFlag::SixteenBit;
            if (record.flags & 0x400)
                sample.m_Flags |= SampleFlag::Stereo;
            // Cutting the chunk here moves the file to the next sample, whether or not the decoder
            // uses all of it or even knows the codec.
            zik::FileCursor data = file.ReadChunk(static_cast<uint32_t>(size));
            switch (codec)
            {
            case 2:
            case 4:
                DecodeDeltaSample(sample, data, codec == 4);
                break;
            case 1:
                if (!MO3::ReadMP3Sample(song, smp, data, record.encoderDelay))
                {
                    sample.FreeData();
                    result.unsupported++;
                }
                break;
            case 3:
            case 7:
                // Only noted for now. A sample of codec 7 may rely on another sample's Ogg header,
                // so decoding waits until every chunk has been collected.
                result.ogg[smp - 1u] = {data, record.encoderDelay, sharedOffset, true};
                break;
            case 8:
            {
                OPLPatch patch;
                if (data.ReadStruct(patch))
                    sample.SetOPLPatch(true, patch);
                break;
            }
            default:
                result.unsupported++;
                break;
            }
        }
    }
    if (HasFlag(flags, LoadFlags::Samples))
        result.unsupported += MO3::DecodeOggSamples(song, result.ogg);
    return result;
}

// Reads the plugin assignment of each channel when bit 0 of the first byte is set, then numbered
// plugin chunks up to a slot number of 0.
void ReadPluginBlock(CSoundFile &song, zik::FileCursor &music, LoadFlags flags)
{
    if (!music.HasBytes(1))
        return;
    const uint8_t b = music.ReadUint8();
    if (b & 1)
    {
        for (CHANNELINDEX chn = 0; chn < song.m_NumChannels; chn++)
            song.m_ChannelSettings[chn].mixPlugin = static_cast<uint8_t>(music.ReadUint32LE() & 0xFF);
    }
    while (music.HasBytes(1))
    {
        const uint8_t slot = music.ReadUint8();
        if (slot == 0)
            break;
        // The chunk is taken out before the slot and flags are checked, so plugins that are not
        // wanted or have no slot here are still skipped correctly.
        zik::FileCursor chunk = music.ReadChunk(music.ReadUint32LE());
        if (slot <= kMaxMixPlugins && HasFlag(flags, LoadFlags::PluginSettings))
            ReadMixPluginChunk(chunk, song.m_MixPlugins[slot - 1u]);
    }
}

// What ReadChunks learns about the writing program: a number for S3M and IT songs, a readable text
// in the other cases where one is known.
struct ChunkResult
{
    uint16_t writerVersion = 0;
    zik::ustring trackerText;
};

// Both blocks are optional, but pattern names have to come before channel names, as each is looked
// for once and in this order.
void ReadNames(CSoundFile &song, zik::FileCursor &chunk)
{
    if (chunk.MatchMagic("PNAM"))
    {
        zik::FileCursor names = chunk.ReadChunk(chunk.ReadUint32LE());
        const std::size_t count = std::min<std::size_t>(names.GetLength() / 32, song.m_Patterns.Size());
        for (PATTERNINDEX pat = 0; pat < count; pat++)
        {
            char name[32] = {};
            // Read even for a pattern that does not exist, so that the next name stays in step.
            names.ReadBytes(name, sizeof(name));
            if (song.m_Patterns.HasPattern(pat))
                song.m_Patterns[pat].SetName(name, sizeof(name));
        }
    }
    if (chunk.MatchMagic("CNAM"))
    {
        zik::FileCursor names = chunk.ReadChunk(chunk.ReadUint32LE());
        const std::size_t count = std::min<std::size_t>(names.GetLength() / 20, song.m_NumChannels);
        for (CHANNELINDEX chn = 0; chn < count; chn++)
            names.ReadBytes(song.m_ChannelSettings[chn].name, sizeof(ChannelSettings::name));
    }
}

// Reads the chunks that end the music data, each an id of four bytes, a 32-bit length and the
// content. Unknown ids are skipped, since the chunk is cut out before its id is examined.
ChunkResult ReadChunks(CSoundFile &song, zik::FileCursor &music, MODTYPE type)
{
    ChunkResult result;
    while (music.HasBytes(8))
    {
        char id[4];
        music.ReadBytes(id, 4);
        zik::FileCursor chunk = music.ReadChunk(music.ReadUint32LE());
        // The content depends on the song type: a 16-bit number for S3M and IT, a padded text for
        // XM and one byte for MTM, where 0x10 reads as version 1.0. MOD songs ignore it.
        if (std::memcmp(id, "VERS", 4) == 0)
        {
            if (type == MOD_TYPE_S3M || type == MOD_TYPE_IT)
            {
                result.writerVersion = chunk.ReadUint16LE();
            }
            else if (type == MOD_TYPE_XM)
            {
                std::string text;
                chunk.ReadSpacePaddedString(text, std::min<std::size_t>(chunk.GetLength(), 32));
                result.trackerText = zik::ToWide(zik::Charset::CP437, text);
            }
            else if (type == MOD_TYPE_MTM)
            {
                const uint8_t v = chunk.ReadUint8();
                result.trackerText = zik::FormatPlaceholders(u"MultiTracker %1.%2", {Decimal(v >> 4), Decimal(v & 15)});
            }
        }
        else if (std::memcmp(id, "PRHI", 4) == 0)
        {
            song.m_DefaultRowsPerBeat = chunk.ReadUint8();
            song.m_DefaultRowsPerMeasure = chunk.ReadUint8();
        }
        else if (std::memcmp(id, "MIDI", 4) == 0)
        {
            // Cleared first so that a chunk shorter than the configuration leaves empty macros
            // behind and not a mixture with the old ones. Terminating the strings afterwards
            // covers texts that fill their whole field.
            std::memset(song.m_MidiCfg.Bytes(), 0, MacroConfiguration::kByteSize);
            chunk.ReadBytes(song.m_MidiCfg.Bytes(), MacroConfiguration::kByteSize);
            song.m_MidiCfg.TerminateStrings();
        }
        else if (std::memcmp(id, "QVRO", 4) == 0)
        {
            // These readers share one cursor and each goes on where the one before stopped, so
            // their order is that of the data.
            ReadNames(song, chunk);
            InstrumentExtensions::ReadSongBlock(song, chunk);
            song.ReadSongExtensions(chunk, false);
            // Depends on a VERS chunk that was read earlier; without one the number is 0 and the
            // native part is not read. The type changes first, so the native chunks are read into
            // a song of that type.
            if (result.writerVersion >= 0x88A && result.writerVersion <= 0x8FF)
            {
                song.SetModuleType(MOD_TYPE_NATIVE);
                song.ReadNativeChunks(chunk, result.writerVersion);
            }
            if (song.m_LastSavedWithVersion != 0)
                result.trackerText = u"Quaviro " + zik::VersionNumber::ToText(song.m_LastSavedWithVersion);
        }
    }
    return result;
}

} // namespace

// Unpacks the music data, then reads its parts strictly in sequence, as each reader leaves the
// cursor at the start of the next part. Corrections that depend on the writing program come last,
// when its version is known. Returns false for data that is not a usable MO3 file; single samples
// that cannot be decoded only cause a warning.
bool CSoundFile::ReadMO3(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    MO3FileHeader h;
    if (!file.ReadStruct(h) || !h.IsValid())
        return false;
    // A probe looks at the 8-byte header alone and unpacks nothing.
    if (flags == LoadFlags::ProbeOnly)
        return true;

    // The order of these declarations matters: the buffer is destroyed before the reservation, so
    // the budget is not given back while the memory is still in use.
    zik::FileCursor music;
    std::unique_ptr<LoadBudget::Reservation> reservation;
    const std::unique_ptr<uint8_t[]> buffer = UnpackMusic(file, h, music, reservation);
    if (buffer == nullptr)
        return false;

    // The song is reset only after unpacking has succeeded, so a file refused before this point
    // leaves it as it was.
    InitializeForType(MOD_TYPE_NONE);
    for (CHANNELINDEX chn = 0; chn < 127; chn++)
        ResetChannel(chn);

    std::string songName, message;
    music.ReadNullString(songName);
    music.ReadNullString(message);
    MO3SongHeader sh;
    // The counts must fit the song's fixed tables before anything is indexed with them. Both
    // limits are exclusive because slot numbers start at 1.
    if (!music.ReadStruct(sh) || sh.numChannels == 0 || sh.numChannels > 127 || sh.numInstruments >= kMaxInstruments ||
        sh.numSamples >= kMaxSamples)
        return false;

    const SongType songType = TypeOfFlags(sh.flags);
    SetModuleType(songType.type);
    const MODTYPE type = songType.type;
    m_SongName = songName;
    m_SongMessage.SetFromText(message, SongMessage::leAutodetect);
    m_NumChannels = sh.numChannels;
    m_NumInstruments = sh.numInstruments;
    m_NumSamples = sh.numSamples;
    // A stored 0 would stop playback from advancing sensibly, so the usual 6 and 125 stand in.
    // Tempo is kept in units of 1/10000, which makes 125 into 1250000.
    m_DefaultSpeed = sh.defaultSpeed ? sh.defaultSpeed : 6;
    m_DefaultTempo = (sh.defaultTempo ? sh.defaultTempo : 125) * 10000u;
    ReadChannelsAndMacros(*this, sh, type);

    ReadOrdersU8(m_Sequences(), music, sh.numOrders, 0xFF, 0xFE);
    m_Sequences().SetRestartPos(sh.restartPos);

    ReadPatterns(*this, music, sh, flags, type);
    const auto vibrato = ReadInstruments(*this, music, sh, h.version, type);
    const SampleReadResult samples = ReadSamples(*this, music, file, sh, h.version, flags, type);

    // Has to wait for ReadSamples, which resets every sample and would wipe a vibrato set earlier.
    if (type == MOD_TYPE_XM)
    {
        for (INSTRUMENTINDEX ins = 1; ins <= m_NumInstruments; ins++)
        {
            if (m_Instruments[ins] != nullptr)
                SetInstrumentAutoVibrato(ins, vibrato[ins][0], vibrato[ins][1], vibrato[ins][2], vibrato[ins][3]);
        }
    }
    if (sh.flags & HasPlugins)
        ReadPluginBlock(*this, music, flags);
    const ChunkResult chunks = ReadChunks(*this, music, type);

    // The number stays 0 unless an S3M or IT song had a VERS chunk. The macros are cleared after
    // all chunks are read, so that those from the header and from a MIDI chunk both go.
    const uint16_t writer = chunks.writerVersion;
    if ((type == MOD_TYPE_IT && writer >= 0x100 && writer <= 0x213) ||
        (type == MOD_TYPE_S3M && ((writer >= 0x3100 && writer <= 0x3213) || (writer >= 0x1300 && writer <= 0x131F))))
        m_MidiCfg.ClearSFxAndZxx();

    if (sh.flags & ModplugMode)
    {
        // Set by the song's extension data, if there is any. The comparisons are numeric and
        // cumulative: the older the version, the more of the corrections below apply.
        const uint32_t saved = m_LastSavedWithVersion;
        for (INSTRUMENTINDEX ins = 1; ins <= m_NumInstruments; ins++)
        {
            Instrument *instrument = m_Instruments[ins];
            if (instrument == nullptr)
                continue;
            if (saved < 0x01200000)
                instrument->m_PitchEnvelope.Convert(MOD_TYPE_XM, GetType());
            // Rounds up so that a small variation does not vanish: 1 stays 1 and 5 becomes 2. This
            // comes on top of the division already made when the record was converted.
            if (saved < 0x01260000)
                instrument->m_PanningRandomVariation =
                    static_cast<uint8_t>((instrument->m_PanningRandomVariation + 3) / 4);
        }
        if (saved < 0x01180000)
        {
            m_CompatFlags.Reset(27);
            m_CompatFlags.Reset(57);
        }
        if (saved < 0x01230000)
            m_CompatFlags.Reset(73);
        if (saved < 0x01260000)
            m_CompatFlags.Reset(50);
    }

    const zik::ustring version = Decimal(h.version);
    // Names the container version and, if known, the program behind the song, for example "MO3 v5
    // (MultiTracker 1.0)".
    m_FormatDetails.madeWithTracker = chunks.trackerText.empty()
                                          ? zik::FormatPlaceholders(u"MO3 v%1", {version})
                                          : zik::FormatPlaceholders(u"MO3 v%1 (%2)", {version, chunks.trackerText});
    m_FormatDetails.formatName = zik::FormatPlaceholders(u"Un4seen MO3 v%1", {version});
    m_FormatDetails.type = u"mo3";
    m_FormatDetails.originalType = songType.extension;
    m_FormatDetails.originalFormatName = songType.name;
    // A known saved version decides first, whatever the song type. Otherwise MOD texts are taken
    // as Latin-1 and all others as the DOS code page.
    m_FormatDetails.charset = m_LastSavedWithVersion != 0 ? zik::Charset::Windows1252
                              : type == MOD_TYPE_MOD      ? zik::Charset::ISO8859_1
                                                          : zik::Charset::CP437;

    // The song still counts as loaded, and one message covers all affected samples.
    if (samples.unsupported != 0)
        LogMessage(LogLevel::Warning,
                   u"Some compressed samples could not be loaded because they use an unsupported codec.");
    return true;
}
