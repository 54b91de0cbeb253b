// The two "ams" formats: Extreme's Tracker 1.x (magic "Extreme") and Velvet Studio 2.0 to 2.2 (magic "AMShdr"), the
// latter with instruments, envelopes and "shadow" samples that reuse another instrument's data. Both share one
// pattern coding, which differs only in the note numbering, and may store samples packed.

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "common/Format.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/LoadBudget.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

#pragma pack(push, 1)
// The packed header structs are filled straight from the bytes of the file, so the order and width
// of their fields are the file layout. Padding or a changed field would shift everything read
// afterwards, and the size assertions catch that at build time.
struct AMSFileHeader
{
    uint8_t versionLow;
    uint8_t versionHigh;
    // The low five bits hold the channel count less one, so 0x07 means eight channels and the
    // range is 1 to 32.
    uint8_t channelConfig;
    uint8_t numSamps;
    uint16_t numPats;
    uint16_t numOrds;
    uint8_t midiChannels;
    // Length of a block right after the header, which is passed over unread.
    uint16_t extraSize;
};
static_assert(sizeof(AMSFileHeader) == 11);

struct AMSSampleHeader
{
    enum Flags : uint8_t
    {
        // Used as a mask: either bit marks the data as packed.
        Packed = 0x03,
        SixteenBit = 0x04,
        SixteenBitAlt = 0x80,
    };
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopEnd;
    // Two values in one byte: the high nibble is the panning, the low nibble the finetune as a
    // signed four-bit number.
    uint8_t panFinetune;
    uint16_t sampleRate;
    uint8_t volume;
    uint8_t flags;
};
static_assert(sizeof(AMSSampleHeader) == 17);

struct AMS2FileHeader
{
    uint8_t versionLow;
    uint8_t versionHigh;
    uint8_t numIns;
    uint16_t numPats;
    uint16_t numOrds;
};
static_assert(sizeof(AMS2FileHeader) == 7);

struct AMS2SampleHeader
{
    enum Flags : uint8_t
    {
        Packed = 0x03,
        SixteenBit = 0x04,
        Loop = 0x08,
        PingPong = 0x10,
        Reverse = 0x40,
    };
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint16_t unused;
    uint8_t panFinetune;
    uint16_t sampleRate;
    int8_t relativeTone;
    uint8_t volume;
    uint8_t flags;
};
static_assert(sizeof(AMS2SampleHeader) == 20);

struct AMS2EnvelopeHeader
{
    uint8_t speed;
    // A single point index, which becomes both the start and the end of the sustain range.
    uint8_t sustainPoint;
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t numPoints;
};
static_assert(sizeof(AMS2EnvelopeHeader) == 5);

struct AMS2InstrumentTail
{
    // Counted from 1 into AMS2SampleLayout::firstSample; 0 means the samples have data of their
    // own in the file.
    uint8_t shadowInstr;
    // The low 12 bits are the fade-out; bits 12 and 13 scale the pitch envelope by 1, 2, 4 or 8.
    uint16_t fadeAndPitchRange;
    // Three bits for each envelope from bit 0 up, in the order volume, panning, pitch, followed
    // from bit 9 by one bit each that turns a loop into a sustain loop.
    uint16_t envFlags;
};
static_assert(sizeof(AMS2InstrumentTail) == 5);
#pragma pack(pop)

constexpr uint16_t kSamplePlaysBackwards = 0x80; // the sample bit the engine starts such a sample backwards by

// A length byte and that many bytes of space-padded text, cut to maxLength characters. False when the length byte
// is missing.
bool ReadCountedString(zik::FileCursor &file, std::string &text, std::size_t maxLength)
{
    if (!file.HasBytes(1))
    {
        text.clear();
        return false;
    }
    const uint8_t length = file.ReadUint8();
    // The full stored length is consumed before the text is cut to maxLength, so an overlong name
    // does not shift what is read next.
    file.ReadSpacePaddedString(text, length);
    if (text.size() > maxLength)
        text.resize(maxLength);
    return true;
}

void SetChannelName(ChannelSettings &settings, const std::string &name)
{
    // Clearing the whole field first keeps the tail of an earlier, longer name from showing behind
    // a shorter one.
    std::memset(settings.name, 0, sizeof(settings.name));
    std::memcpy(settings.name, name.data(), std::min(name.size(), sizeof(settings.name)));
}

// The C-5 rate: twice the stored value, moved by the relative tone and the finetune nibble.
uint32_t AMSSampleRate(uint16_t stored, int8_t relativeTone, uint8_t panFinetune)
{
    // A stored rate of 0 falls back to 16726, twice 8363. The base is 64 bits wide because its
    // product with the pitch rate can exceed 32 bits before the division by 8363 brings it down
    // again.
    const uint64_t base = stored == 0 ? 16726u : uint64_t(stored) * 2;
    // The shift drops the panning nibble and puts the finetune's sign bit on top: 0x37 becomes
    // 0x70, or 112, and 0x3F becomes 0xF0, or -16.
    const int8_t finetune = static_cast<int8_t>(panFinetune << 4);
    return static_cast<uint32_t>(base * Sample::PitchOffsetToRate(relativeTone, finetune) / 8363u);
}

uint16_t AMSVolume(uint8_t volume)
{
    // Scales 0..127 to 0..256 with 64 added for rounding: 127 gives 32576 / 127 = 256, and 64
    // gives 16448 / 127 = 129. Larger bytes count as 127.
    return static_cast<uint16_t>((std::min<uint32_t>(volume, 127) * 256 + 64) / 127);
}

void SetAMSPanning(Sample &sample, uint8_t panFinetune)
{
    // A zero high nibble means that no panning is stored, so the sample keeps its default.
    // Otherwise the nibble stays in place as a multiple of 16, up to 240.
    if (panFinetune & 0xF0)
    {
        sample.m_Panning = panFinetune & 0xF0;
        sample.m_Flags |= SampleFlag::Panning;
    }
}

// A byte with the top bit set stands for as many spaces as its low seven bits say, so 0x85 becomes
// five spaces and 0x80 none. Other bytes are plain characters.
std::string ExpandMessageSpaces(const uint8_t *data, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size; i++)
    {
        if (data[i] & 0x80)
            text.append(data[i] & 0x7F, ' ');
        else
            text.push_back(static_cast<char>(data[i]));
    }
    return text;
}

std::string ExpandMessageRuns(const uint8_t *data, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size; i++)
    {
        // A run is 0xFF, the character, then the count: FF 2D 0A becomes ten dashes. A 0xFF too
        // close to the end to have both following bytes is kept as a character, which also keeps
        // the reads inside the data.
        if (data[i] == 0xFF && i + 2 < size)
        {
            text.append(data[i + 2], static_cast<char>(data[i + 1]));
            i += 2;
        }
        else
            text.push_back(static_cast<char>(data[i]));
    }
    return text;
}

// The text must already be expanded, because the message has no line breaks of its own and is cut
// into lines by counting lineLength characters.
void SetMessageFromVariant(SongMessage &message, const std::string &text, zik::Charset variant, std::size_t lineLength)
{
    const std::string cp437 = zik::FromWide(zik::Charset::CP437, zik::ToWide(variant, text));
    message.SetFromFixedWidthLines(cp437.data(), cp437.size(), lineLength, 0);
}

// ---- Pattern coding

// Where an effect stands when two of one event compete for the effect column: the later one in this list wins.
constexpr EffectCommand kEffectPriority[] = {
    EffectCommand::None,
    EffectCommand::DummyCommand,
    EffectCommand::ParameterExtension,
    EffectCommand::EnvelopePosition,
    EffectCommand::KeyOff,
    EffectCommand::Tremolo,
    EffectCommand::FineVibrato,
    EffectCommand::Vibrato,
    EffectCommand::ExtraFinePortamento,
    EffectCommand::Panbrello,
    EffectCommand::S3MExtended,
    EffectCommand::ModExtended,
    EffectCommand::DelayCut,
    EffectCommand::MidiMacro,
    EffectCommand::SmoothMidiMacro,
    EffectCommand::PanningSlide,
    EffectCommand::SetPanning,
    EffectCommand::NoteSlideUpRetrigger,
    EffectCommand::NoteSlideUp,
    EffectCommand::NoteSlideDownRetrigger,
    EffectCommand::NoteSlideDown,
    EffectCommand::PortamentoUp,
    EffectCommand::PortamentoDown,
    EffectCommand::VolumeSlide,
    EffectCommand::VibratoVolSlide,
    EffectCommand::SetVolume,
    EffectCommand::ReverseOffset,
    EffectCommand::OffsetPercentage,
    EffectCommand::SampleOffset,
    EffectCommand::Tremor,
    EffectCommand::Retrigger,
    EffectCommand::Arpeggio,
    EffectCommand::TonePortamento,
    EffectCommand::TonePortaVolSlide,
    EffectCommand::EchoControl,
    EffectCommand::GlobalVolumeSlide,
    EffectCommand::ChannelVolume,
    EffectCommand::GlobalVolumeSlide,
    EffectCommand::GlobalVolume,
    EffectCommand::SetTempo,
    EffectCommand::SetSpeed,
    EffectCommand::PositionJump,
    EffectCommand::PatternBreak,
};

std::size_t EffectRank(EffectCommand command)
{
    const auto it = std::find(std::begin(kEffectPriority), std::end(kEffectPriority), command);
    // An effect that is not in the list ranks with None, so it never displaces a listed one that
    // was there before.
    return it == std::end(kEffectPriority) ? 0 : std::size_t(it - std::begin(kEffectPriority));
}

uint8_t VolSlideParam(uint8_t p)
{
    // Halves the parameter, rounding up, into the low nibble under a high nibble of F: 5 gives
    // 0xF3 and 14 gives 0xF7. From 15 on the result stays at 0xF8.
    return p <= 14 ? static_cast<uint8_t>(0xF0 | ((p + 1) >> 1)) : uint8_t(0xF8);
}

// The effect numbers 0..15 are MOD's; 16..44 the formats' own.
void ConvertAMSEffect(PatternCell &cell, uint8_t x, uint8_t p, EffectCommand previous)
{
    using E = EffectCommand;
    const auto set = [&](E command, uint8_t param)
    {
        cell.command = command;
        cell.param = param;
    };
    if (x < 16)
    {
        // ImportMODEffect works on the cell itself, so the raw number is put into the command for
        // it to translate. It also needs the parameter in cell.param, which the caller has to
        // store before calling.
        cell.command = static_cast<E>(x);
        cell.ImportMODEffect();
        if (cell.command == E::SetPanning)
            cell.param = static_cast<uint8_t>((p & 0x0F) * 0x11);
        else if (cell.command == E::SetVolume)
        {
            // The volume goes to the volume column, halved with rounding up, so 100 becomes 50 and
            // 127 becomes 64. Clearing the command lets the caller restore an effect that the same
            // event set earlier.
            cell.volcmd = VolumeCommand::Volume;
            cell.vol = static_cast<uint8_t>(std::min((p + 1) >> 1, 64));
            cell.command = E::None;
        }
        else if (cell.command == E::ModExtended)
        {
            // E80 is dropped, while every other extended effect is rewritten in the S3M form.
            if (cell.param == 0x80)
                cell.command = E::None;
            else
                cell.ConvertExxToSxx();
        }
        return;
    }
    switch (x)
    {
    case 16:
        // Parameter 0 gives S9E and 1 gives S9F; a larger one drops the effect.
        if (p <= 1)
            set(E::S3MExtended, static_cast<uint8_t>(0x9E | p));
        else
            cell.command = E::None;
        break;
    // The parameter is capped before the high nibble is merged in, since a value such as 0x14
    // would otherwise change the nibble that selects the kind of slide. 20 becomes 0xEF.
    case 17: set(E::PortamentoUp, static_cast<uint8_t>(std::min<uint8_t>(p, 15) | 0xE0)); break;
    case 18: set(E::PortamentoDown, static_cast<uint8_t>(std::min<uint8_t>(p, 15) | 0xE0)); break;
    case 19: set(E::Retrigger, p); break;
    case 21: set(E::TonePortaVolSlide, VolSlideParam(p)); break;
    case 22: set(E::VibratoVolSlide, VolSlideParam(p)); break;
    case 24: set(E::PanningSlide, p); break;
    case 26: set(E::VolumeSlide, p); break;
    case 28: set(E::ChannelVolume, static_cast<uint8_t>(std::min((p + 1) >> 1, 64))); break;
    case 29: set(E::PatternBreak, p); break;
    case 30:
    {
        // This effect has sub-effects chosen by the high nibble. The two volume slides halve their
        // amount, rounding up, and use S3M's fine slide notation: 0xA5 becomes 0x3F (up by 3) and
        // 0xB5 becomes 0xF3 (down by 3).
        const uint8_t low = p & 0x0F;
        switch (p >> 4)
        {
        case 0x1: set(E::PortamentoUp, static_cast<uint8_t>(0xF0 | low)); break;
        case 0x2: set(E::PortamentoDown, static_cast<uint8_t>(0xF0 | low)); break;
        case 0xA: set(E::VolumeSlide, static_cast<uint8_t>((((low + 1) >> 1) << 4) | 0x0F)); break;
        case 0xB: set(E::VolumeSlide, static_cast<uint8_t>(0xF0 | ((low + 1) >> 1))); break;
        default: cell.command = E::None; break;
        }
        break;
    }
    case 32: set(E::KeyOff, p); break;
    case 33: set(E::PortamentoUp, p); break;
    case 34: set(E::PortamentoDown, p); break;
    case 42: set(E::GlobalVolumeSlide, p); break;
    case 44: set(E::GlobalVolume, p); break;
    default:
        // 45..63 keep the effect and take only the parameter; the rest are nothing.
        cell.command = x >= 45 ? previous : E::None;
        break;
    }
}

// Decodes one pattern's events. newVersion: Velvet Studio's note numbering.
void AMSPatternDecoder(Pattern &pattern, bool newVersion, zik::FileCursor &file)
{
    const CHANNELINDEX channels = pattern.GetNumChannels();
    // A row is a list of events, each led by a flag byte: the low five bits are the channel, 0x40
    // means no note and instrument follow, and 0x80 marks the last event of the row. So 0xC3 is an
    // effect-only event on channel 3 that ends its row.
    for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
    {
        // When the data runs out, the remaining rows are left as they were created.
        if (!file.HasBytes(1))
            return;
        while (true)
        {
            const uint8_t flags = file.ReadUint8();
            // This has to be tested before the bits are taken apart. 0xFF ends the row with no
            // event, though its bits would also read as an effect on channel 31.
            if (flags == 0xFF)
                break;
            PatternCell scratch;
            const CHANNELINDEX channel = flags & 0x1F;
            // Events on a channel the song does not have are still decoded, into a throwaway cell,
            // because their bytes must be consumed to find the next event.
            PatternCell &cell = channel < channels ? pattern.GetCell(row, channel) : scratch;
            bool moreEffects = true;
            if (!(flags & 0x40))
            {
                const uint8_t note = file.ReadUint8();
                // Bit 7 of the note byte only tells whether effects follow. Of the rest, 1 is key
                // off; Velvet Studio's 2..121 become 1..120, while in the older numbering 12
                // becomes 25. Values outside these ranges leave the note empty, but the instrument
                // is still read.
                const uint8_t value = note & 0x7F;
                if (value == 1)
                    cell.note = Notes::KeyOff;
                else if (newVersion && value >= 2 && value <= 121)
                    cell.note = static_cast<uint8_t>(value - 1);
                else if (!newVersion && value >= 12 && value <= 108)
                    cell.note = static_cast<uint8_t>(value + 13);
                cell.instr = file.ReadUint8();
                moreEffects = (note & 0x80) != 0;
            }
            while (moreEffects)
            {
                // The column's current content is saved here, since the next effect of the event
                // is read into the same cell and may have to give way to it.
                const EffectCommand previous = cell.command;
                const uint8_t previousParam = cell.param;
                const uint8_t effect = file.ReadUint8();
                moreEffects = (effect & 0x80) != 0;
                // With 0x40 set the low six bits are a volume of 0..63 and no parameter byte
                // follows, so 0xE0 means volume 32 with another effect after it.
                if (effect & 0x40)
                {
                    cell.volcmd = VolumeCommand::Volume;
                    cell.vol = effect & 0x3F;
                    continue;
                }
                // The parameter is stored in the cell before the conversion, which reads it there.
                // This is also what lets effects 45..63 replace only the parameter of the previous
                // effect.
                cell.param = file.ReadUint8();
                ConvertAMSEffect(cell, effect & 0x3F, cell.param, previous);

                EffectCommand newCommand = cell.command, oldCommand = previous;
                uint8_t newParam = cell.param, oldParam = previousParam;
                // The two effects are first offered for merging into one combined effect. The
                // ranks are compared only on what is left after that.
                PatternCell::MergeIntoCombinedEffect(newCommand, newParam, oldCommand, oldParam);
                cell.command = newCommand;
                cell.param = newParam;
                // Only a strictly higher rank lets the earlier effect keep the column, so on a tie
                // the later one stays. With SetSpeed first and SampleOffset second, SetSpeed
                // stays. The losing newcomer moves to the volume column if that is free and can
                // express it, and is dropped otherwise.
                if (EffectRank(oldCommand) > EffectRank(newCommand))
                {
                    if (cell.volcmd == VolumeCommand::None)
                    {
                        if (const auto vol = PatternCell::ConvertToVolumeCommand(newCommand, newParam, true))
                        {
                            cell.volcmd = vol->volcmd;
                            cell.vol = vol->vol;
                        }
                    }
                    cell.command = oldCommand;
                    cell.param = oldParam;
                }
            }
            // The check for remaining bytes ends the loop for a pattern that is cut off before any
            // end mark.
            if ((flags & 0x80) || !file.HasBytes(1))
                break;
        }
    }
}

// ---- Velvet Studio instruments

void AMSEnvelopeReader(Envelope &envelope, zik::FileCursor &file)
{
    AMS2EnvelopeHeader h;
    file.ReadStructOrZero(h);
    // At most 64 points are kept, but the bytes of the others are passed over too, so that the
    // next envelope is read from its own start. With 70 points, 18 bytes are skipped.
    const std::size_t kept = std::min<std::size_t>(h.numPoints, 64);
    std::array<std::array<uint8_t, 3>, 64> points{};
    for (std::size_t i = 0; i < kept; i++)
        file.ReadStructOrZero(points[i]);
    file.Advance(3 * (h.numPoints - kept));
    // Fewer than two points make no envelope. The return comes only after the points have been
    // consumed, which keeps the cursor in step.
    if (h.numPoints <= 1)
        return;
    envelope.resize(kept);
    envelope.m_LoopStart = h.loopStart;
    envelope.m_LoopEnd = h.loopEnd;
    envelope.m_SustainStart = envelope.m_SustainEnd = h.sustainPoint;
    for (std::size_t i = 0; i < kept; i++)
    {
        // The distance from the previous point has nine bits, the ninth in bit 0 of the second
        // byte: 0x2C, 0x01 is 300 ticks.
        const uint32_t delta = points[i][0] | ((points[i][1] & 1u) << 8);
        // The first point sits at tick 0 whatever its stored distance. Later ones advance by at
        // least one tick, so the ticks strictly rise, and 63 steps of at most 511 fit into 16
        // bits.
        envelope[i].m_Tick = i == 0 ? 0 : static_cast<uint16_t>(envelope[i - 1].m_Tick + std::max<uint32_t>(delta, 1));
        envelope[i].m_Value = points[i][2];
    }
}

// Must run after AMSEnvelopeReader, as it may copy the loop points that function has set. The
// index is 0 for volume, 1 for panning and 2 for pitch.
void AMSEnvelopeFlags(uint16_t flagWord, Envelope &envelope, unsigned index)
{
    const unsigned f = flagWord >> (3 * index);
    envelope.m_Flags = 0;
    if (f & 4)
        envelope.m_Flags |= EnvelopeFlag::On;
    if (f & 1)
        envelope.m_Flags |= EnvelopeFlag::Loop;
    if (f & 2)
        envelope.m_Flags |= EnvelopeFlag::Sustain;
    // Loops that are meant as sustain loops.
    if ((f & 1) && !(f & 2) && (f & (1u << (9 - 2 * index))))
    {
        // Because f is already shifted by 3 * index, the tested bit is bit 9, 10 or 11 of flagWord
        // for index 0, 1 or 2. The loop range then moves to the sustain range and the plain loop
        // is switched off.
        envelope.m_SustainStart = envelope.m_LoopStart;
        envelope.m_SustainEnd = envelope.m_LoopEnd;
        envelope.m_Flags = static_cast<uint8_t>((envelope.m_Flags & ~EnvelopeFlag::Loop) | EnvelopeFlag::Sustain);
    }
}

void ConvertAMS2Sample(const AMS2SampleHeader &h, Sample &sample)
{
    // The reset comes first because the flags below are only added to what is there.
    sample.ResetToDefaults(MOD_TYPE_AMS);
    sample.m_Length = h.length;
    sample.m_LoopStart = std::min(h.loopStart, h.length);
    sample.m_LoopEnd = std::min(h.loopEnd, h.length);
    sample.m_C5Rate = AMSSampleRate(h.sampleRate, h.relativeTone, h.panFinetune);
    sample.m_Volume = AMSVolume(h.volume);
    SetAMSPanning(sample, h.panFinetune);
    if (h.flags & AMS2SampleHeader::SixteenBit)
        sample.m_Flags |= SampleFlag::SixteenBit;
    // Both loop points were cut to the length above, so a loop lying wholly behind the data
    // collapses: 900 to 1200 in 800 frames becomes 800 to 800 and is not switched on. Ping-pong
    // and reverse take effect only together with a loop.
    if ((h.flags & AMS2SampleHeader::Loop) && sample.m_LoopStart < sample.m_LoopEnd)
    {
        sample.m_Flags |= SampleFlag::Loop;
        if (h.flags & AMS2SampleHeader::PingPong)
            sample.m_Flags |= SampleFlag::PingPongLoop;
        if (h.flags & AMS2SampleHeader::Reverse)
            sample.m_Flags |= kSamplePlaysBackwards;
    }
}

// Takes the width from the sample's flags, so the header must have been converted before this is
// called.
SampleCodec AMSCodec(const Sample &sample, bool packed)
{
    return SampleCodec((sample.m_Flags & SampleFlag::SixteenBit) ? 16 : 8, SampleCodec::Mono,
                       SampleCodec::LittleEndian, packed ? SampleCodec::AMSPacked : SampleCodec::SignedPCM);
}

std::string TrackerVersion(const char *format, unsigned major, unsigned minor)
{
    char text[32];
    std::snprintf(text, sizeof(text), format, major, minor);
    return text;
}

} // namespace

// The parts follow each other in the file without offsets: sample headers, names, message, orders,
// patterns, sample data. Each step must therefore consume its whole part even when the result is
// not wanted. False is returned only before the song has been touched; after that a short file
// still loads with what it has.
bool CSoundFile::ReadAMS(zik::FileCursor &file, LoadFlags flags)
{
    AMSFileHeader h;
    file.SeekToStart();
    if (!file.MatchMagic("Extreme", 7) || !file.ReadStruct(h) || h.versionHigh != 1)
        return false;
    // A lower bound from the header's counts, tested before anything is set up. The 18 bytes a
    // sample, for instance, are its 17-byte header and the length byte of its name.
    if (!file.HasBytes(std::size_t(h.extraSize) + 3 + 18 * std::size_t(h.numSamps) + 4 * std::size_t(h.numPats) +
                       2 * std::size_t(h.numOrds)) ||
        !file.Advance(h.extraSize))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_AMS);
    m_SongFlags |= SongFlag::ITOldEffects | SongFlag::ITCompatGxx;
    m_NumChannels = static_cast<CHANNELINDEX>((h.channelConfig & 0x1F) + 1);
    m_NumSamples = h.numSamps;
    SetAmigaChannelPanning(true);
    m_FormatDetails.formatName = u"Extreme's Tracker";
    m_FormatDetails.type = u"ams";
    m_FormatDetails.madeWithTracker =
        zik::ToWide(zik::Charset::ASCII, TrackerVersion("Extreme's Tracker %u.%u", h.versionHigh, h.versionLow));
    m_FormatDetails.charset = zik::Charset::CP437;

    // The sample data comes last in the file, so the packed flag of each header is remembered
    // until then. The index is the sample number, with entry 0 unused.
    std::vector<bool> packed(std::size_t(h.numSamps) + 1, false);
    for (SAMPLEINDEX smp = 1; smp <= h.numSamps; smp++)
    {
        AMSSampleHeader sh;
        file.ReadStructOrZero(sh);
        Sample &sample = m_Samples[smp];
        sample.ResetToDefaults(MOD_TYPE_AMS);
        sample.m_Length = sh.length;
        sample.m_LoopStart = std::min(sh.loopStart, sh.length);
        sample.m_LoopEnd = std::min(sh.loopEnd, sh.length);
        sample.m_Volume = AMSVolume(sh.volume);
        SetAMSPanning(sample, sh.panFinetune);
        sample.m_C5Rate = AMSSampleRate(sh.sampleRate, 0, sh.panFinetune);
        // No loop flag of this header is consulted: a range that is not empty after the cut to the
        // length is a loop.
        if (sample.m_LoopStart < sample.m_LoopEnd)
            sample.m_Flags |= SampleFlag::Loop;
        if (sh.flags & (AMSSampleHeader::SixteenBit | AMSSampleHeader::SixteenBitAlt))
            sample.m_Flags |= SampleFlag::SixteenBit;
        packed[smp] = (sh.flags & AMSSampleHeader::Packed) != 0;
    }

    std::string text;
    ReadCountedString(file, text, 255);
    m_SongName = text;
    for (SAMPLEINDEX smp = 1; smp <= h.numSamps; smp++)
    {
        ReadCountedString(file, text, kMaxSampleNameLength - 1);
        SetSampleName(smp, text);
    }
    for (CHANNELINDEX chn = 0; chn < m_NumChannels; chn++)
    {
        m_ChannelSettings[chn].Reset();
        ReadCountedString(file, text, sizeof(ChannelSettings::name));
        SetChannelName(m_ChannelSettings[chn], text);
    }
    m_Patterns.SetSize(h.numPats);
    for (PATTERNINDEX pat = 0; pat < h.numPats; pat++)
    {
        // The name is read before the pattern is created, so a pattern that cannot be created
        // still has its name consumed.
        ReadCountedString(file, text, 10);
        if (m_Patterns.CreateAt(pat, 64))
            m_Patterns[pat].SetName(text);
    }

    const uint16_t messageLength = file.ReadUint16LE();
    if (messageLength != 0 && file.HasBytes(messageLength))
    {
        const auto view = file.ReadDataView(messageLength);
        SetMessageFromVariant(m_SongMessage,
                              ExpandMessageSpaces(reinterpret_cast<const uint8_t *>(view.data()), view.size()),
                              zik::Charset::CP437VariantAMS, 76);
    }
    else
        file.Advance(messageLength);

    // Names and texts are read as far as they go; from the order list on, data that is not there was cut off.
    if (!ReadOrdersU16(m_Sequences(), file, h.numOrds))
        zik::FileCursor::NoteShortRead();

    for (PATTERNINDEX pat = 0; pat < h.numPats; pat++)
    {
        if (!file.HasBytes(4))
        {
            zik::FileCursor::NoteShortRead();
            break;
        }
        const uint32_t size = file.ReadUint32LE();
        // The chunk confines the decoder to this pattern and moves the main cursor to the next
        // one, however many events are decoded, even if patterns are not wanted.
        zik::FileCursor events = file.ReadChunk(size);
        if (HasFlag(flags, LoadFlags::Patterns) && m_Patterns.IsValidPat(pat))
            AMSPatternDecoder(m_Patterns[pat], false, events);
    }

    if (HasFlag(flags, LoadFlags::Samples))
    {
        // The data is read in slot order, each sample starting where the previous read left the
        // cursor.
        for (SAMPLEINDEX smp = 1; smp <= h.numSamps; smp++)
            AMSCodec(m_Samples[smp], packed[smp]).ReadSample(m_Samples[smp], file);
    }
    return true;
}

namespace
{

// What the instruments tell about their samples, for reading the sample data after the patterns.
struct AMS2SampleLayout
{
    // Per sample: bit 15 packed, bits 8..14 its place within its instrument, the low byte the shadow instrument.
    std::vector<uint16_t> sampleInfo = std::vector<uint16_t>(1, 0);
    // The first sample slot of each instrument.
    std::vector<SAMPLEINDEX> firstSample;
};

// The tempo, the speed and the song flags, whose layout changed with version 2.2.
void ReadAMS2Tempo(CSoundFile &song, zik::FileCursor &file, const AMS2FileHeader &h)
{
    uint16_t headerFlags;
    if (h.versionLow >= 2)
    {
        // From version 2.2 the tempo is fixed point with eight fractional bits, and 0x2000 is the
        // minimum of 32. The song counts in ten-thousandths: 0x7D80, or 125.5, becomes 1255000.
        const uint32_t tempo = std::max<uint32_t>(file.ReadUint16LE(), 0x2000);
        song.m_DefaultTempo = tempo * 10000 / 256;
        song.m_DefaultSpeed = std::max<uint32_t>(file.ReadUint8(), 1);
        file.Advance(3);
        headerFlags = file.ReadUint16LE();
    }
    else
    {
        // The older byte holds whole beats with the same minimum of 32, so 125 becomes 1250000.
        song.m_DefaultTempo = std::max<uint32_t>(file.ReadUint8(), 32) * 10000;
        song.m_DefaultSpeed = std::max<uint32_t>(file.ReadUint8(), 1);
        headerFlags = file.ReadUint8();
    }
    song.m_SongFlags |= SongFlag::ITOldEffects | SongFlag::ITCompatGxx;
    if (headerFlags & 0x40)
        song.m_SongFlags |= SongFlag::LinearSlides;
}

// The note-to-sample map, relative to the instrument's first sample; before version 2.1 it covers 96 notes.
bool ReadAMS2SampleMap(Instrument &instrument, zik::FileCursor &file, const AMS2FileHeader &h, SAMPLEINDEX count)
{
    if (h.versionLow >= 1)
    {
        uint8_t map[120] = {};
        if (!file.ReadStruct(map))
            return false;
        // The stored numbers start at 0 within the instrument and count is the number of slots
        // used before it: with count 10, a stored 2 means slot 13.
        for (std::size_t note = 0; note < 120; note++)
            instrument.m_SampleMap[note] = static_cast<SAMPLEINDEX>(count + 1 + map[note]);
        return true;
    }
    if (!file.HasBytes(1))
        return false;
    uint8_t oldMap[96] = {};
    // The map covers notes 12 to 107, and notes outside it use the instrument's first sample.
    // Since oldMap starts as zeros, entries missing from a cut file are meant to do the same.
    file.ReadBytes(oldMap, sizeof(oldMap));
    for (std::size_t note = 0; note < 120; note++)
        instrument.m_SampleMap[note] =
            static_cast<SAMPLEINDEX>(count + 1 + (note >= 12 && note < 108 ? oldMap[note - 12] : 0));
    return true;
}

// The three envelopes and the instrument's tail, with the envelope values scaled to the song's ranges.
AMS2InstrumentTail ReadAMS2Envelopes(Instrument &instrument, zik::FileCursor &file)
{
    AMSEnvelopeReader(instrument.m_VolumeEnvelope, file);
    AMSEnvelopeReader(instrument.m_PanningEnvelope, file);
    AMSEnvelopeReader(instrument.m_PitchEnvelope, file);
    AMS2InstrumentTail tail;
    // The tail follows the envelopes in the file, so their flags can be applied only after all
    // three have been read.
    file.ReadStructOrZero(tail);
    instrument.m_FadeOut = tail.fadeAndPitchRange & 0x0FFF;
    const int pitchScale = 1 << ((tail.fadeAndPitchRange >> 12) & 3);
    AMSEnvelopeFlags(tail.envFlags, instrument.m_VolumeEnvelope, 0);
    AMSEnvelopeFlags(tail.envFlags, instrument.m_PanningEnvelope, 1);
    AMSEnvelopeFlags(tail.envFlags, instrument.m_PitchEnvelope, 2);
    // Brings 0..127 to 0..64: 127 gives 8192 / 127 = 64 and 64 gives 32. Larger bytes are held at
    // 64.
    for (EnvelopePoint &point : instrument.m_VolumeEnvelope)
        point.m_Value = static_cast<uint8_t>(std::min(((point.m_Value + 1) * 64) / 127, 64));
    // Brings 0..255 to 0..64, with the middle value 128 landing on 32.
    for (EnvelopePoint &point : instrument.m_PanningEnvelope)
        point.m_Value = static_cast<uint8_t>(std::min(((point.m_Value + 2) * 64) / 255, 64));
    for (EnvelopePoint &point : instrument.m_PitchEnvelope)
    {
        // The pitch is signed around 128, which lands on 32. The division rounds to nearest on
        // both sides of zero: a byte of 255 at scale 8 gives 1016, then 1143 / 255 = 4, so the
        // point becomes 36, and a byte of 0 becomes 28.
        const int product = (point.m_Value - 128) * pitchScale;
        const int scaled = (product + (product >= 0 ? 127 : -127)) / 255;
        point.m_Value = static_cast<uint8_t>(std::min(32 + scaled, 64));
    }
    return tail;
}

// The sample headers of one instrument, into the slots after `count`.
void ReadAMS2SampleHeaders(CSoundFile &song, zik::FileCursor &file, SAMPLEINDEX count, uint8_t numSamples,
                           uint8_t shadowInstr, AMS2SampleLayout &layout)
{
    std::string text;
    for (unsigned j = 0; j < numSamples; j++)
    {
        // Computed in 32 bits so that the comparison with kMaxSamples sees the true number.
        const uint32_t slot = uint32_t(count) + 1 + j;
        AMS2SampleHeader sh;
        if (slot >= kMaxSamples)
        {
            // No slot left: the sample's name and header are passed over, so that the rest of the file is
            // still read from its own place.
            ReadCountedString(file, text, 255);
            file.ReadStructOrZero(sh);
            continue;
        }
        ReadCountedString(file, text, kMaxSampleNameLength - 1);
        song.SetSampleName(static_cast<SAMPLEINDEX>(slot), text);
        file.ReadStructOrZero(sh);
        ConvertAMS2Sample(sh, song.m_Samples[slot]);
        // One entry is added for each filled slot, after the dummy entry for slot 0, so the index
        // in sampleInfo is the sample number. A packed third sample (j = 2) with shadow instrument
        // 5 is stored as 0x8205.
        layout.sampleInfo.push_back(static_cast<uint16_t>(((sh.flags & AMS2SampleHeader::Packed) ? 0x8000 : 0) |
                                                          ((j & 0x7F) << 8) | shadowInstr));
    }
}

void ReadAMS2Instruments(CSoundFile &song, zik::FileCursor &file, const AMS2FileHeader &h, AMS2SampleLayout &layout)
{
    SAMPLEINDEX count = 0;
    std::string text;
    for (INSTRUMENTINDEX ins = 1; ins <= h.numIns; ins++)
    {
        Instrument *instrument = song.CreateInstrumentSlot(ins);
        // A missing name or slot ends the instrument list, but the caller goes on with the texts.
        if (instrument == nullptr || !ReadCountedString(file, text, sizeof(instrument->m_Name) - 1))
            break;
        std::memcpy(instrument->m_Name, text.data(), text.size());
        const uint8_t numSamples = file.ReadUint8();
        if (numSamples == 0 || !ReadAMS2SampleMap(*instrument, file, h, count))
            continue;
        const AMS2InstrumentTail tail = ReadAMS2Envelopes(*instrument, file);
        ReadAMS2SampleHeaders(song, file, count, numSamples, tail.shadowInstr, layout);
        layout.firstSample.push_back(static_cast<SAMPLEINDEX>(count + 1));
        // The count moves on only now, because the sample map, the headers and firstSample all
        // need the number of slots used before this instrument. It stops at the last usable slot,
        // kMaxSamples - 1.
        count = static_cast<SAMPLEINDEX>(std::min<uint32_t>(uint32_t(count) + numSamples, kMaxSamples - 1));
        song.m_NumSamples = count;
    }
}

// The composer, the channel names and the song message. False when the file ends before the message.
bool ReadAMS2Texts(CSoundFile &song, zik::FileCursor &file)
{
    std::string text;
    uint8_t composerLength = file.ReadUint8();
    if (composerLength != 0)
    {
        file.ReadSpacePaddedString(text, composerLength);
        song.m_Artist = zik::ToWide(zik::Charset::CP437VariantAMS2, text);
    }
    // The file holds 32 channel names, in line with the fixed channel count that ReadAMS2 sets.
    for (CHANNELINDEX chn = 0; chn < 32; chn++)
    {
        song.m_ChannelSettings[chn].Reset();
        ReadCountedString(file, text, sizeof(ChannelSettings::name));
        SetChannelName(song.m_ChannelSettings[chn], text);
    }
    // Everything before the message header is read as far as it goes, so a file cut anywhere up to here shows
    // as a missing header.
    uint8_t messageHeader[11];
    if (!file.ReadStruct(messageHeader))
    {
        zik::FileCursor::NoteShortRead();
        return false;
    }
    // The size is little-endian and includes these 11 header bytes, so 100 means 89 bytes of text,
    // and 11 or less means no message.
    const uint32_t messageSize = messageHeader[0] | (messageHeader[1] << 8) | (messageHeader[2] << 16) |
                                 (uint32_t(messageHeader[3]) << 24);
    if (messageSize > 11 && file.HasBytes(messageSize - 11))
    {
        const auto view = file.ReadDataView(messageSize - 11);
        SetMessageFromVariant(song.m_SongMessage,
                              ExpandMessageRuns(reinterpret_cast<const uint8_t *>(view.data()), view.size()),
                              zik::Charset::CP437VariantAMS2, 74);
    }
    else if (messageSize > 11)
        file.Advance(messageSize - 11);
    return true;
}

void ReadAMS2Patterns(CSoundFile &song, zik::FileCursor &file, const AMS2FileHeader &h, LoadFlags flags)
{
    std::string text;
    if (HasFlag(flags, LoadFlags::Patterns))
        song.m_Patterns.SetSize(h.numPats);
    for (PATTERNINDEX pat = 0; pat < h.numPats; pat++)
    {
        if (!file.HasBytes(4))
        {
            zik::FileCursor::NoteShortRead();
            break;
        }
        const uint32_t size = file.ReadUint32LE();
        zik::FileCursor events = file.ReadChunk(size);
        if (!HasFlag(flags, LoadFlags::Patterns))
            continue;
        // The row count is stored less one, giving 1 to 256 rows. It is read from the chunk along
        // with the name, so giving up on a pattern below does not disturb the main cursor.
        const uint32_t rows = uint32_t(events.ReadUint8()) + 1;
        events.Advance(1);
        if (!song.m_Patterns.CreateAt(pat, rows))
            continue;
        ReadCountedString(events, text, 10);
        song.m_Patterns[pat].SetName(text);
        AMSPatternDecoder(song.m_Patterns[pat], true, events);
    }
}

// The sample data; a sample of a shadow instrument has none of its own and copies the other instrument's.
void ReadAMS2SampleData(CSoundFile &song, zik::FileCursor &file, const AMS2SampleLayout &layout)
{
    const std::vector<uint16_t> &sampleInfo = layout.sampleInfo;
    // The first pass reads the samples with data of their own and leaves the cursor alone for the
    // others. Copying waits for a second pass, so a shadow may refer to an instrument later in the
    // file.
    for (SAMPLEINDEX smp = 1; smp < sampleInfo.size(); smp++)
    {
        if ((sampleInfo[smp] & 0xFF) == 0)
            AMSCodec(song.m_Samples[smp], (sampleInfo[smp] & 0x8000) != 0).ReadSample(song.m_Samples[smp], file);
    }
    for (SAMPLEINDEX smp = 1; smp < sampleInfo.size(); smp++)
    {
        const uint8_t shadow = sampleInfo[smp] & 0xFF;
        if (shadow == 0 || shadow > layout.firstSample.size())
            continue;
        // The same place within the other instrument: if that one starts at slot 40, a sample with
        // place 2 copies slot 42.
        const uint32_t source = uint32_t(layout.firstSample[shadow - 1]) + ((sampleInfo[smp] >> 8) & 0x7F);
        if (source > song.m_NumSamples || source == smp)
            continue;
        const Sample &from = song.m_Samples[source];
        Sample &to = song.m_Samples[smp];
        // A source that is itself a shadow has data only if this pass has already filled it, which
        // means that it has a lower slot number.
        if (!from.HasData())
            continue;
        // The bytes are copied as they are, so the width must be the source's, and it must be set
        // before the memory is allocated and measured. Volume, rate, panning and loop stay those
        // of the sample's own header.
        to.m_Flags = static_cast<uint16_t>((to.m_Flags & ~SampleFlag::SixteenBit) |
                                           (from.m_Flags & SampleFlag::SixteenBit));
        to.m_Length = LoadBudget::GrantSampleFrames(from.m_Length, from.GetBytesPerFrame());
        if (to.m_Length == 0 || to.AllocateData() == 0)
        {
            to.m_Length = 0;
            continue;
        }
        // The size is taken from the destination, whose length is what the load budget granted.
        std::memcpy(to.GetData(), from.GetData(), to.GetSizeInBytes());
        // The loop points were cut to the length in the sample's own header, which may differ from
        // the length copied here.
        to.ClampLoops();
    }
}

} // namespace

// As in ReadAMS, the file is read strictly front to back. The instruments come before the sample
// data, so ReadAMS2Instruments fills the layout and ReadAMS2SampleData uses it at the end.
bool CSoundFile::ReadAMS2(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    std::string songName;
    AMS2FileHeader h;
    if (!file.MatchMagic("AMShdr\x1A", 7) || !file.HasBytes(1))
        return false;
    const uint8_t nameLength = file.ReadUint8();
    if (!file.HasBytes(nameLength))
        return false;
    // Here the song name precedes the header, so it has to be read before the version can be
    // checked.
    file.ReadSpacePaddedString(songName, nameLength);
    if (!file.ReadStruct(h) || h.versionHigh != 2 || h.versionLow > 2)
        return false;
    // Again a lower bound: an instrument without samples takes only two bytes, the length of its
    // name and its sample count.
    if (!file.HasBytes(2 * (std::size_t(h.numIns) + 2 * std::size_t(h.numPats) + h.numOrds) + 47))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_AMS);
    m_SongName = songName;
    m_NumInstruments = h.numIns;
    m_NumChannels = 32;
    SetAmigaChannelPanning(true);
    m_FormatDetails.formatName = u"Velvet Studio";
    m_FormatDetails.type = u"ams";
    m_FormatDetails.madeWithTracker =
        zik::ToWide(zik::Charset::ASCII, TrackerVersion("Velvet Studio %u.%02u", h.versionHigh, h.versionLow));
    m_FormatDetails.charset = zik::Charset::CP437;

    ReadAMS2Tempo(*this, file, h);
    AMS2SampleLayout layout;
    ReadAMS2Instruments(*this, file, h, layout);
    // A file that ends before the message still counts as loaded, with the instruments and names
    // read so far but no orders, patterns or sample data.
    if (!ReadAMS2Texts(*this, file))
        return true;
    if (!ReadOrdersU16(m_Sequences(), file, h.numOrds))
        zik::FileCursor::NoteShortRead();
    ReadAMS2Patterns(*this, file, h, flags);
    if (HasFlag(flags, LoadFlags::Samples))
        ReadAMS2SampleData(*this, file, layout);
    return true;
}
