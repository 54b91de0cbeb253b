// Imago Orpheus modules ("IM10"): 32 channels that can be muted or switched off, packed patterns with two effect
// columns, and instruments that each carry their own samples ("IS10") and three envelopes.

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{

#pragma pack(push, 1)
// A muted channel is silent but still counts as part of the song. A disabled one is silent too,
// does not extend the channel count, and loses its song-wide commands in ReadPattern.
struct IMFChannel
{
    enum Status : uint8_t
    {
        Enabled = 0,
        Muted = 1,
        Disabled = 2,
    };
    char name[12];
    uint8_t chorus;
    uint8_t reverb;
    uint8_t panning;
    uint8_t status;
};
static_assert(sizeof(IMFChannel) == 16);

// Fixed start of the file. The order table, patterns and instruments follow it directly with no
// offsets, so everything after it has to be read in sequence.
struct IMFFileHeader
{
    char title[32];
    uint16_t numOrders;
    uint16_t numPatterns;
    uint16_t numInstruments;
    uint16_t flags; // bit 0: linear slides
    uint8_t unused1[8];
    uint8_t speed;
    uint8_t tempo;
    uint8_t globalVolume;
    uint8_t amplification;
    uint8_t unused2[8];
    char signature[4]; // "IM10"
    IMFChannel channels[32];

    // Accepts at most 256 orders, the size of the table in the file, and fewer than 256
    // instruments, as a cell stores the instrument in one byte. At least one channel must not be
    // disabled, or the song would end up with no channels.
    bool IsValid() const
    {
        if (std::memcmp(signature, "IM10", 4) != 0 || numOrders > 256 || numInstruments >= 256)
            return false;
        bool anyPlays = false;
        for (const IMFChannel &chn : channels)
        {
            if (chn.status > IMFChannel::Disabled)
                return false;
            anyPlays |= chn.status != IMFChannel::Disabled;
        }
        return anyPlays;
    }
    // Lower bound made of the order table, a four-byte header per pattern and a full header per
    // instrument. Ten patterns and five instruments need 256 + 40 + 1920 = 2216 bytes; event and
    // sample data come on top.
    std::size_t MinimumFileSizeAfterHeader() const
    {
        return 256 + 4 * std::size_t(numPatterns) + 384 * std::size_t(numInstruments);
    }
};
static_assert(sizeof(IMFFileHeader) == 576);

struct IMFEnvelopeSettings
{
    uint8_t numPoints;
    uint8_t sustain;
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t flags; // bit 0 on, bit 1 sustain, bit 2 loop
    uint8_t unused[3];
};

// Its samples follow it directly in the file. The numbers in sampleMap are relative to this
// instrument's own first sample, not to the song.
struct IMFInstrumentHeader
{
    char name[32];
    uint8_t sampleMap[120];
    uint8_t unused[8];
    uint16_t points[3][16][2]; // tick, value
    IMFEnvelopeSettings envelopes[3];
    uint16_t fadeOut;
    uint16_t numSamples;
    uint8_t unused2[4];

    // The kind picks the row in both points and envelopes: 0 is volume, 1 panning and 2 the
    // envelope used as a filter.
    void ConvertEnvelope(Envelope &env, int kind) const
    {
        const IMFEnvelopeSettings &s = envelopes[kind];
        env.m_Flags = 0;
        if (s.flags & 1)
            env.m_Flags |= EnvelopeFlag::On;
        if (s.flags & 2)
            env.m_Flags |= EnvelopeFlag::Sustain;
        if (s.flags & 4)
            env.m_Flags |= EnvelopeFlag::Loop;
        // At most 16 points exist in the header, which bounds the loop below. A stored count under
        // 2 still gives two points.
        env.resize(std::clamp<uint8_t>(s.numPoints, 2, 16));
        env.m_LoopStart = s.loopStart;
        env.m_LoopEnd = s.loopEnd;
        // The file has one sustain point, so the sustain loop begins and ends on it.
        env.m_SustainStart = env.m_SustainEnd = s.sustain;
        // Ticks never stand still or fall back: each point is at least one tick after the one before.
        uint32_t minTick = 0;
        for (std::size_t j = 0; j < env.size(); j++)
        {
            // Stored ticks 0, 10, 10, 5 become 0, 10, 11, 12. Working in 32 bits keeps minTick
            // from wrapping to 0 after 0xFFFF.
            const uint32_t tick = std::min<uint32_t>(std::max<uint32_t>(points[kind][j][0], minTick), 0xFFFF);
            const uint16_t value = points[kind][j][1];
            env[j].m_Tick = static_cast<uint16_t>(tick);
            // Volume values are already on the 0 to 64 scale; the other two kinds are divided by
            // four, so 128 becomes 32. The cap at 64 comes before the narrowing, so large words
            // cannot wrap.
            env[j].m_Value = static_cast<uint8_t>(std::min<uint16_t>(kind == 0 ? value : value / 4, 64));
            minTick = tick + 1;
        }
    }

    void ConvertToInstrument(Instrument &instrument, SAMPLEINDEX firstSample) const
    {
        zik::CharBufRef(instrument.m_Name).Assign(zik::DecodeFixedText(zik::FixedTextMode::Terminated, name, 32));
        // Without samples of its own, the map is left alone: firstSample would then be the slot of
        // a later instrument's sample.
        if (numSamples != 0)
        {
            // With firstSample 5, a map entry of 2 points to slot 7.
            for (std::size_t note = 0; note < 120; note++)
                instrument.m_SampleMap[note] = static_cast<uint16_t>(firstSample + sampleMap[note]);
        }
        instrument.m_FadeOut = fadeOut;
        ConvertEnvelope(instrument.m_VolumeEnvelope, 0);
        ConvertEnvelope(instrument.m_PanningEnvelope, 1);
        ConvertEnvelope(instrument.m_PitchEnvelope, 2);
        // The third envelope drives the filter rather than the pitch; the mark is needed only when
        // the envelope is on.
        if (instrument.m_PitchEnvelope.m_Flags & EnvelopeFlag::On)
            instrument.m_PitchEnvelope.m_Flags |= EnvelopeFlag::Filter;
        // Without a volume envelope a note would otherwise never fade once released.
        if (!(instrument.m_VolumeEnvelope.m_Flags & EnvelopeFlag::On) && instrument.m_FadeOut == 0)
            instrument.m_FadeOut = 0x7FFF;
    }
};
static_assert(sizeof(IMFInstrumentHeader) == 384);

// Followed directly by its data, with length counted in bytes. ReadInstruments checks the
// signature before using any field.
struct IMFSampleHeader
{
    char fileName[13];
    uint8_t unused1[3];
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint32_t c5Rate;
    uint8_t volume;
    uint8_t panning;
    uint8_t unused2[14];
    uint8_t flags; // bit 0 loop, bit 1 ping-pong, bit 2 16-bit, bit 3 panning
    uint8_t unused3[11];
    char signature[4]; // "IS10"

    void ConvertToSample(Sample &sample) const
    {
        sample.ResetToDefaults(MOD_TYPE_IMF);
        zik::CharBufRef(sample.m_FileName)
            .Assign(zik::DecodeFixedText(zik::FixedTextMode::Terminated, fileName, sizeof(fileName)));
        sample.m_Length = length;
        sample.m_LoopStart = loopStart;
        sample.m_LoopEnd = loopEnd;
        sample.m_C5Rate = c5Rate;
        sample.m_Volume = static_cast<uint16_t>(volume * 4);
        sample.m_Panning = panning;
        if (flags & 1)
            sample.m_Flags |= SampleFlag::Loop;
        if (flags & 2)
            sample.m_Flags |= SampleFlag::PingPongLoop;
        // Length and loop points are all stored in bytes here: 2000 bytes with a loop from 400 to
        // 1600 become 1000 points with a loop from 200 to 800. The header's own length stays in
        // bytes, and ReadInstruments uses it to step over the data.
        if (flags & 4)
        {
            sample.m_Flags |= SampleFlag::SixteenBit;
            sample.m_Length /= 2;
            sample.m_LoopStart /= 2;
            sample.m_LoopEnd /= 2;
        }
        if (flags & 8)
            sample.m_Flags |= SampleFlag::Panning;
    }
};
static_assert(sizeof(IMFSampleHeader) == 64);
#pragma pack(pop)

// The upper nibble is the octave and the lower the semitone, without the extra one that GDM notes
// carry: 0x40 gives 4 * 12 + 0 + 13 = 61. The two special codes must be tested first, and results
// above the highest note become no note.
uint8_t ConvertNote(uint8_t n)
{
    if (n == 0xA0)
        return Notes::KeyOff;
    if (n == 0xFF)
        return Notes::None;
    const unsigned note = (n >> 4) * 12 + (n & 0x0F) + 13;
    return note <= Notes::Max ? static_cast<uint8_t>(note) : Notes::None;
}

// In an event byte the low five bits are the channel, 0x20 announces note and instrument, and the
// top two bits announce effects. The loop counts rows and does not test for the end of the data;
// it relies on reads there giving 0, so that the remaining rows pass as empty.
void ReadPattern(zik::FileCursor &data, Pattern &pattern, const std::array<bool, 32> &disabled)
{
    const CHANNELINDEX channels = pattern.GetNumChannels();
    uint32_t row = 0;
    while (row < pattern.GetNumRows())
    {
        const uint8_t e = data.ReadUint8();
        if (e == 0)
        {
            row++;
            continue;
        }
        const CHANNELINDEX chn = e & 0x1F;
        PatternCell scratch;
        // Channels beyond the pattern's width are decoded into a throwaway cell, as their bytes
        // must still be consumed.
        PatternCell &cell = chn < channels ? pattern.GetCell(row, chn) : scratch;
        if (e & 0x20)
        {
            uint8_t b[2];
            data.ReadStructOrZero(b);
            cell.note = ConvertNote(b[0]);
            cell.instr = b[1];
        }
        uint8_t effect = 0, param = 0;
        // Both bits set mean two effects in four bytes; either bit alone means one effect in two
        // bytes.
        if ((e & 0xC0) == 0xC0)
        {
            uint8_t b[4];
            data.ReadStructOrZero(b);
            // Puts effect i in the volume column and leaves the other one as the command: for i =
            // 0 that is b[2] and b[3], for i = 1 it is b[0] and b[1].
            const auto volumeFrom = [&](int i, VolumeCommand command, uint8_t value)
            {
                cell.volcmd = command;
                cell.vol = value;
                effect = b[2 - 2 * i];
                param = b[3 - 2 * i];
            };
            // Volume goes before panning, and the first effect before the second. In 0A 80 0C 20
            // the volume 32 takes the volume column, while the panning 0x80 remains as the
            // command.
            if (b[0] == 0x0C)
                volumeFrom(0, VolumeCommand::Volume, std::min<uint8_t>(b[1], 64));
            else if (b[2] == 0x0C)
                volumeFrom(1, VolumeCommand::Volume, std::min<uint8_t>(b[3], 64));
            else if (b[0] == 0x0A)
                volumeFrom(0, VolumeCommand::Panning, static_cast<uint8_t>(b[1] * 64 / 255));
            else if (b[2] == 0x0A)
                volumeFrom(1, VolumeCommand::Panning, static_cast<uint8_t>(b[3] * 64 / 255));
            else
            {
                // Neither effect fits the volume column, so only the second is kept.
                effect = b[2];
                param = b[3];
            }
        }
        else if (e & 0xC0)
        {
            uint8_t b[2];
            data.ReadStructOrZero(b);
            effect = b[0];
            param = b[1];
        }
        if (effect != 0)
        {
            // The cell briefly holds the file's raw effect number, which ImportIMFEffect replaces
            // with an engine command. The volume column must be filled before that call, and
            // AffectsWholeRow makes sense only after it.
            cell.command = static_cast<EffectCommand>(effect);
            cell.param = param;
            cell.ImportIMFEffect();
            // A switched-off channel still holds its commands, but those acting on the whole song must not act.
            if (chn < 32 && disabled[chn] && cell.AffectsWholeRow())
            {
                cell.command = EffectCommand::None;
                cell.param = 0;
            }
        }
    }
}

// Walks instrument headers, sample headers and sample data as one stream. Each instrument reserves
// as many slots as its header claims, even if some stay empty, so that the relative sample maps
// keep pointing to the right slots.
void ReadInstruments(zik::FileCursor &file, uint16_t count, CSoundFile &song, LoadFlags flags)
{
    SAMPLEINDEX firstSample = 1;
    for (INSTRUMENTINDEX ins = 1; ins <= count; ins++)
    {
        Instrument *instrument = song.CreateInstrumentSlot(ins);
        IMFInstrumentHeader header;
        if (!file.ReadStruct(header) || instrument == nullptr)
            continue;
        header.ConvertToInstrument(*instrument, firstSample);
        // The count is the header's word; a file that ends early ends the list with it (a header cut short would
        // read as zeros, which are no sample).
        for (uint32_t k = 0; k < header.numSamples && file.HasBytes(sizeof(IMFSampleHeader)); k++)
        {
            IMFSampleHeader sh;
            file.ReadStruct(sh);
            const uint32_t slot = firstSample + k;
            if (std::memcmp(sh.signature, "IS10", 4) != 0 || slot >= kMaxSamples)
                continue;
            // Raised before the length test, so a sample without data still counts and keeps its
            // name.
            song.m_NumSamples = static_cast<SAMPLEINDEX>(slot);
            Sample &sample = song.m_Samples[slot];
            sh.ConvertToSample(sample);
            song.SetSampleName(static_cast<SAMPLEINDEX>(slot),
                               zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, sh.fileName,
                                                    sizeof(sh.fileName)));
            if (sh.length == 0)
                continue;
            // Taken even when samples are not wanted, because the next header lies behind it.
            // Decoding from the chunk also keeps the codec from reading into that header.
            zik::FileCursor data = file.ReadChunk(sh.length);
            if (HasFlag(flags, LoadFlags::Samples))
                SampleCodec((sample.m_Flags & SampleFlag::SixteenBit) ? 16 : 8, SampleCodec::Mono,
                            SampleCodec::LittleEndian, SampleCodec::SignedPCM)
                    .ReadSample(sample, data);
        }
        // Added in 32 bits and then capped, so a large count cannot wrap round to low slots; once
        // at the cap, later samples are skipped by the slot test above.
        firstSample = static_cast<SAMPLEINDEX>(std::min<uint32_t>(firstSample + header.numSamples, kMaxSamples));
    }
}

} // namespace

// Expects the raw IMF effect number in command and leaves an engine command there. The parameter
// is adjusted by raw number first, because several numbers share one engine command and can no
// longer be told apart after the table lookup.
void PatternCell::ImportIMFEffect()
{
    using E = EffectCommand;
    constexpr E kEffects[0x24] = {
        E::None,          E::SetSpeed,       E::SetTempo,        E::TonePortamento,  E::TonePortaVolSlide,
        E::Vibrato,       E::VibratoVolSlide, E::FineVibrato,    E::Tremolo,         E::Arpeggio,
        E::SetPanning,    E::PanningSlide,   E::SetVolume,       E::VolumeSlide,     E::VolumeSlide,
        E::S3MExtended,   E::NoteSlideUp,    E::NoteSlideDown,   E::PortamentoUp,    E::PortamentoDown,
        E::PortamentoUp,  E::PortamentoDown, E::MidiMacro,       E::None,            E::SampleOffset,
        E::None,          E::KeyOff,         E::Retrigger,       E::Tremor,          E::PositionJump,
        E::PatternBreak,  E::GlobalVolume,   E::GlobalVolumeSlide, E::S3MExtended,   E::None,
        E::None,
    };
    const uint8_t f = static_cast<uint8_t>(command);
    // A reference, so changes go straight to the cell, while the nibbles below are copies of the
    // original value and stay valid after p changes.
    uint8_t &p = param;
    const uint8_t h = p >> 4, x = p & 0x0F;
    switch (f)
    {
    // A fine slide is marked by F in the other nibble: 0x30 becomes 0x3F, up by 3, and 0x03
    // becomes 0xF3, down by 3. A slide by 15 would give 0xFF both ways and lose its direction, so
    // it is reduced to 14.
    case 0x0E: // fine volume slide
        if (p == 0xF0)
            p = 0xEF;
        else if (p == 0x0F)
            p = 0xFE;
        else if (h != 0)
            p |= 0x0F;
        else if (p != 0)
            p |= 0xF0;
        break;
    case 0x0F: p = static_cast<uint8_t>(h | 0x20); break; // set finetune
    // A large enough value becomes a fine slide by its upper nibble, 0x45 to 0xF4; a smaller one
    // becomes an extra fine slide, 0x05 to 0xE5.
    case 0x14:
    case 0x15: p = h != 0 ? static_cast<uint8_t>(h | 0xF0) : static_cast<uint8_t>(p | 0xE0); break;
    // Turns the scale round and halves it: 0 becomes 127 and 255 becomes 0.
    case 0x16: p = static_cast<uint8_t>((255 - p) / 2); break;
    case 0x1F: p = static_cast<uint8_t>(std::min(p * 2, 255)); break;
    default: break;
    }
    // Numbers past the end of the table become None instead of being looked up.
    command = f < std::size(kEffects) ? kEffects[f] : E::None;
    // Sub-commands are renumbered to Scream Tracker's: 0x53 becomes 0x33 and 0xA2 becomes 0xB2.
    // Groups 0, C and D already agree, group E becomes 0x77 whatever its low nibble, and the rest
    // are dropped.
    if (f == 0x21)
    {
        switch (h)
        {
        case 0x0:
        case 0xC:
        case 0xD: break;
        case 0x3: p = static_cast<uint8_t>(0x20 + x); break;
        case 0x5: p = static_cast<uint8_t>(0x30 + x); break;
        case 0x8: p = static_cast<uint8_t>(0x40 + x); break;
        case 0xA: p = static_cast<uint8_t>(0xB0 + x); break;
        case 0xB: p = static_cast<uint8_t>(0xE0 + x); break;
        case 0xE: p = 0x77; break;
        default: command = E::None; break;
        }
    }
    // Moves a volume to the free volume column. If ReadPattern has already filled that column from
    // the other effect, the volume stays as the command.
    if (command == E::SetVolume && volcmd == VolumeCommand::None)
    {
        volcmd = VolumeCommand::Volume;
        vol = p;
        command = E::None;
        p = 0;
    }
}

// Reads strictly front to back. Parts the caller does not want are still stepped over, since the
// next part can be found only from the end of the last.
bool CSoundFile::ReadIMF(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    IMFFileHeader h;
    if (!file.ReadStruct(h) || !h.IsValid() || !file.HasBytes(h.MinimumFileSizeAfterHeader()))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_IMF);
    std::array<bool, 32> disabled{};
    CHANNELINDEX channels = 0;
    for (CHANNELINDEX chn = 0; chn < 32; chn++)
    {
        const IMFChannel &c = h.channels[chn];
        ChannelSettings &settings = m_ChannelSettings[chn];
        settings.Reset();
        // Stretches 0 to 255 so that full right becomes exactly 256, while 128 stays 128.
        settings.panning = static_cast<uint16_t>(c.panning * 256 / 255);
        zik::CharBufRef(settings.name).Assign(zik::DecodeFixedText(zik::FixedTextMode::Terminated, c.name, 12));
        if (c.status != IMFChannel::Enabled)
            settings.flags |= ChannelSettings::FlagMute;
        disabled[chn] = c.status == IMFChannel::Disabled;
        // The count runs to the last channel not disabled, so gaps are kept: with only channels 0,
        // 1 and 5 in use it is 6.
        if (!disabled[chn])
            channels = static_cast<CHANNELINDEX>(chn + 1);
    }
    m_NumChannels = channels;
    // A file with only its first channel unmuted was saved while the composer listened to it solo.
    if (h.channels[0].status == IMFChannel::Enabled &&
        std::all_of(h.channels + 1, h.channels + 16, [](const IMFChannel &c) { return c.status == IMFChannel::Muted; }))
    {
        // Only the channels that the test looked at are unmuted; the upper sixteen keep their
        // state.
        for (CHANNELINDEX chn = 1; chn < 16; chn++)
            m_ChannelSettings[chn].flags &= ~ChannelSettings::FlagMute;
    }
    m_FormatDetails.formatName = u"Imago Orpheus";
    m_FormatDetails.type = u"imf";
    m_FormatDetails.charset = zik::Charset::CP437;

    m_SongName = zik::DecodeFixedText(zik::FixedTextMode::Terminated, h.title, sizeof(h.title));
    if (h.flags & 1)
        m_SongFlags |= SongFlag::LinearSlides;
    else
        m_SongFlags &= ~SongFlag::LinearSlides;
    m_DefaultSpeed = h.speed;
    m_DefaultTempo = uint32_t(h.tempo) * 10000;
    m_DefaultGlobalVolume = std::min<uint8_t>(h.globalVolume, 64) * 4u;
    m_SamplePreAmp = std::clamp<uint8_t>(h.amplification, 4, 127);
    m_NumInstruments = h.numInstruments;
    // ReadInstruments raises this as it fills slots.
    m_NumSamples = 0;

    uint8_t orders[256];
    // The table takes 256 bytes in the file however few orders are used, so all of it is read to
    // reach the first pattern.
    file.ReadStructOrZero(orders);
    zik::FileCursor orderBytes(orders, orders + sizeof(orders));
    // No byte can equal 0x100, so unlike the GDM call, the first of the two special values never
    // matches here.
    ReadOrdersU8(m_Sequences(), orderBytes, h.numOrders, 0x100, 0xFF);

    if (HasFlag(flags, LoadFlags::Patterns))
        m_Patterns.SetSize(h.numPatterns);
    for (PATTERNINDEX pat = 0; pat < h.numPatterns && file.HasBytes(1); pat++)
    {
        // The length includes these four bytes, so 100 leaves 96 bytes of events. The two reads
        // run left to right, as each declarator is completed before the next.
        const uint16_t length = file.ReadUint16LE(), rows = file.ReadUint16LE();
        zik::FileCursor data = file.ReadChunk(length > 4 ? length - 4u : 0);
        // A pattern that is not wanted or cannot be created is passed over without harm to the
        // next, as its chunk has already been taken.
        if (HasFlag(flags, LoadFlags::Patterns) && m_Patterns.CreateAt(pat, rows))
            ReadPattern(data, m_Patterns[pat], disabled);
    }

    ReadInstruments(file, h.numInstruments, *this, flags);
    return true;
}
