// Galaxy Sound System modules, the music of several games: RIFF files of form "AMFF" (old) or "AM  " (new), which
// the games keep zlib-compressed in a "MUSE" container (J2B files).

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "soundlib/Sndfile.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/LoadBudget.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/unpackers/UnpackLimits.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

uint16_t LE16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t LE32(const uint8_t *p)
{
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would reach the sign bit. The bytes 10 27 00 00 (hex) give 10000.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Samples are numbered from 1 by incrementing m_NumSamples before use, so stopping at this count
// keeps the highest index below kMaxSamples.
constexpr SAMPLEINDEX kMaxAMSamples = kMaxSamples - 1;

// Filled straight from the header chunk, so the order and size of the fields are the file layout.
// Byte-sized members leave no padding: 64 + 4 + 4 + 1 = 73, which the assertion below holds fixed.
struct AMHeader
{
    char songName[64];
    uint8_t flags;
    uint8_t channels;
    uint8_t speed;
    uint8_t tempo;
    uint8_t unused[4];
    uint8_t globalVolume;
};
static_assert(sizeof(AMHeader) == 73);

// The RIFF form and its chunks up to (or with `all`, after) the header chunk.
bool ReadAMChunks(zik::FileCursor &file, bool all, bool &newForm, ChunkList &chunks)
{
    file.SeekToStart();
    // The RIFF length is only tested against a minimum; the chunk loop below is bounded by the
    // bytes the cursor has left, not by this value.
    if (!file.MatchMagic("RIFF") || !file.HasBytes(4) || file.ReadUint32LE() < 81)
        return false;
    if (file.MatchMagic("AM  "))
        newForm = true;
    else if (file.MatchMagic("AMFF"))
        newForm = false;
    else
        return false;
    const uint32_t headerId = newForm ? MagicLE("INIT") : MagicLE("MAIN");
    const std::size_t start = file.Tell();
    while (file.HasBytes(8))
    {
        ChunkEntry entry;
        entry.header.id = file.ReadUint32LE();
        entry.header.length = file.ReadUint32LE();
        entry.data = file.ReadChunk(entry.header.length);
        // Chunks of the new form start at even offsets from the first one, while those of the old
        // form follow each other directly. A first chunk with 5 bytes of data ends at 8 + 5 = 13,
        // so one byte is skipped and the next starts at 14.
        if (newForm && ((file.Tell() - start) & 1))
            file.Advance(1);
        const bool isHeader = entry.header.id == headerId;
        chunks.push_back(std::move(entry));
        // Without `all` the list ends here, so a probe finds the header chunk but none of the
        // chunks behind it.
        if (isHeader && !all)
            break;
        // An empty chunk takes only 8 bytes of the file, so the list is capped rather than left to
        // grow with the file size.
        if (chunks.size() >= 65536)
            break;
    }
    return true;
}

// The file's effect number is the index into the table, so the order of the entries must not
// change. The first 16 are the MOD effects 0 to F; numbers from 26 up give no effect.
EffectCommand AMEffect(uint8_t effect)
{
    using E = EffectCommand;
    static constexpr E kEffects[26] = {
        E::Arpeggio,      E::PortamentoUp,        E::PortamentoDown,  E::TonePortamento,
        E::Vibrato,       E::TonePortaVolSlide,   E::VibratoVolSlide, E::Tremolo,
        E::SetPanning,    E::SampleOffset,        E::VolumeSlide,     E::PositionJump,
        E::SetVolume,     E::PatternBreak,        E::ModExtended,     E::SetTempo,
        E::GlobalVolume,  E::GlobalVolumeSlide,   E::KeyOff,          E::EnvelopePosition,
        E::ChannelVolume, E::ChannelVolumeSlide,  E::PanningSlide,    E::Retrigger,
        E::Tremor,        E::ExtraFinePortamento,
    };
    return effect < 26 ? kEffects[effect] : E::None;
}

// A zero byte ends a row. Any other byte holds the channel in its low five bits and says what
// follows, in this order: 0x80 a parameter and effect, 0x40 an instrument and note, 0x20 a volume.
// So 0xE3 addresses channel 3 and is followed by five bytes. There must be at least one channel,
// which ReadAM checks before it comes here.
void ReadAMPattern(zik::FileCursor data, Pattern &pattern, CHANNELINDEX channels, bool newForm)
{
    using E = EffectCommand;
    uint32_t row = 0;
    while (row < pattern.GetNumRows() && data.HasBytes(1))
    {
        const uint8_t f = data.ReadUint8();
        if (f == 0)
        {
            row++;
            continue;
        }
        // Events for channels the song lacks land in its last one: with 4 channels, index 9
        // becomes 3.
        PatternCell &cell = pattern.GetCell(row, std::min<CHANNELINDEX>(f & 0x1F, channels - 1));
        if (f & 0x80)
        {
            // The parameter is stored before the effect number. The two declarators are evaluated
            // from left to right, so swapping them would swap the values.
            const uint8_t param = data.ReadUint8(), effect = data.ReadUint8();
            cell.command = AMEffect(effect);
            cell.param = param;
            switch (cell.command)
            {
            case E::Arpeggio:
                // Effect 0 with parameter 0 is how an empty effect is stored, not an arpeggio.
                if (param == 0)
                    cell.command = E::None;
                break;
            case E::TonePortaVolSlide:
            case E::VibratoVolSlide:
            case E::VolumeSlide:
            case E::GlobalVolumeSlide:
            case E::PanningSlide:
                // When both nibbles are set the upper one wins: 0x24 becomes 0x20. A parameter
                // with only a lower nibble stays as it is.
                if (param & 0xF0)
                    cell.param &= 0xF0;
                break;
            case E::SetPanning:
                // Panning 0 to 128 is stretched to the byte range: 64 becomes 128, and 128 would
                // give 256, so it is held at 255.
                if (param <= 128)
                    cell.param = static_cast<uint8_t>(std::min(param * 2, 255));
                else if (param == 164)
                {
                    cell.command = E::S3MExtended;
                    cell.param = 0x91; // surround
                }
                break;
            case E::SetVolume:
                // The volume moves to the volume column, which leaves the effect column empty. If
                // the event also has the 0x20 flag, the volume read further down replaces this
                // one.
                if (cell.volcmd == VolumeCommand::None)
                {
                    cell.volcmd = VolumeCommand::Volume;
                    cell.vol = std::min<uint8_t>(param, 64);
                    cell.command = E::None;
                    cell.param = 0;
                }
                break;
            case E::PatternBreak:
                // The row is stored as two decimal digits: 0x23 means row 23, not 35.
                cell.param = static_cast<uint8_t>((param >> 4) * 10 + (param & 0x0F));
                break;
            case E::ModExtended:
                // The conversion works on the cell itself, which is why command and parameter are
                // stored before the switch.
                cell.ConvertExxToSxx();
                break;
            case E::ExtraFinePortamento:
                // The upper nibble gives the direction and the lower one the amount, rewritten as
                // a portamento with an 0xE0 parameter: 0x12 becomes PortamentoUp 0xE2, and 0x25
                // becomes PortamentoDown 0xE5.
                if ((param >> 4) == 1)
                    cell.command = E::PortamentoUp;
                else if ((param >> 4) == 2)
                    cell.command = E::PortamentoDown;
                cell.param = static_cast<uint8_t>(0xE0 + (param & 0x0F));
                break;
            case E::SetTempo:
                // One effect number serves for both, as in MOD files: up to 31 it sets the speed,
                // from 32 the tempo.
                if (param <= 31)
                    cell.command = E::SetSpeed;
                break;
            default:
                break;
            }
        }
        if (f & 0x40)
        {
            uint8_t b[2] = {};
            data.ReadStructOrZero(b);
            cell.instr = b[0];
            // Notes below 0x80 are taken unchanged; 0x80 itself is a key off and anything above it
            // a fade.
            cell.note = b[1] == 0x80 ? Notes::KeyOff : (b[1] > 0x80 ? Notes::Fade : b[1]);
        }
        if (f & 0x20)
        {
            const uint8_t v = data.ReadUint8();
            cell.volcmd = VolumeCommand::Volume;
            // The new form stores volumes on a scale of 127: 127 becomes 64, and 63 becomes 31.
            // The old form's value is used as it stands.
            cell.vol = newForm ? static_cast<uint8_t>(v * 64 / 127) : v;
        }
    }
}

// The tick of the next point, stored shifted left by 4 bits: the first point is at 0, and a point stored before
// the previous one follows it by one tick.
uint16_t PointTick(const Envelope &env, uint16_t stored)
{
    if (env.empty())
        return 0;
    const uint16_t tick = static_cast<uint16_t>(stored >> 4);
    // With the last point at tick 25, a stored 0x0140 (tick 20) becomes 26. A tick equal to the
    // last one is kept.
    return tick < env.back().m_Tick ? static_cast<uint16_t>(env.back().m_Tick + 1) : tick;
}

// Envelope on, sustain point and loop, each taken only when it lies within the points.
void ApplyEnvelopeFlags(Envelope &env, uint8_t flags, uint8_t count, uint8_t sustain, uint8_t loopStart,
                        uint8_t loopEnd)
{
    env.m_Flags = 0;
    if (flags & 1)
        env.m_Flags |= EnvelopeFlag::On;
    if ((flags & 2) && sustain <= count)
    {
        env.m_Flags |= EnvelopeFlag::Sustain;
        // Start and end are the same point, so the envelope holds at one point rather than looping
        // over a range.
        env.m_SustainStart = env.m_SustainEnd = sustain;
    }
    if ((flags & 4) && loopStart <= loopEnd && loopStart <= count)
    {
        env.m_Flags |= EnvelopeFlag::Loop;
        env.m_LoopStart = loopStart;
        env.m_LoopEnd = loopEnd;
    }
}

// An envelope of the old form: nibbles of flags, point count, sustain and loop, and ten points of three bytes.
void ConvertOldEnvelope(Envelope &env, const uint8_t *nibbleBytes, bool high, const uint8_t *points)
{
    // The same five bytes serve two envelopes: the low nibbles belong to the volume envelope and
    // the high ones to the panning envelope.
    const auto nibble = [&](int i) { return static_cast<uint8_t>(high ? nibbleBytes[i] >> 4 : nibbleBytes[i] & 0x0F); };
    const uint8_t flags = nibble(0), count = nibble(1), sustain = nibble(2), loopStart = nibble(3), loopEnd = nibble(4);
    env.clear();
    // A nibble can claim up to 15 points, but there is only room for ten; reading more would run
    // into the data behind them.
    for (uint8_t i = 0; i < std::min<uint8_t>(count, 10); i++)
    {
        // PointTick runs before the new point is added, so the last point it compares with is
        // still the previous one.
        env.push_back({PointTick(env, LE16(points + 3 * i)), std::min<uint8_t>(points[3 * i + 2], 64)});
    }
    ApplyEnvelopeFlags(env, flags, count, sustain, loopStart, loopEnd);
}

enum class EnvelopeKind
{
    Volume,
    Panning,
    Pitch
};

// An envelope of the new form (48 bytes).
void ConvertNewEnvelope(Envelope &env, const uint8_t *e, EnvelopeKind kind)
{
    // This is the index of the last point, not a count: 3 means four points, and 12 is cut to the
    // ten the block has room for. With 0 or 255 there is no envelope, and `env` is left untouched.
    const uint8_t last = e[2];
    if (last == 0 || last == 255)
        return;
    const uint8_t flags = e[0], sustain = e[3], loopStart = e[4], loopEnd = e[5];
    const uint8_t count = static_cast<uint8_t>(std::min(last + 1, 10));
    env.clear();
    for (uint8_t i = 0; i < count; i++)
    {
        const uint8_t *p = e + 6 + 4 * i;
        const uint16_t tick = PointTick(env, LE16(p));
        const uint16_t raw = LE16(p + 2);
        int value;
        // Each kind is scaled to 0..64. Volume 32767 gives 32768 >> 9 = 64. Panning and pitch are
        // signed with their centre at 32: a raw 0 gives 32769 >> 10 = 32 and 4097 >> 7 = 32. Pitch
        // reaches its limits at about -4096 and 4095, and the clamp below holds whatever lies
        // outside.
        if (kind == EnvelopeKind::Volume)
            value = (raw + 1) >> 9;
        else if (kind == EnvelopeKind::Panning)
            value = (static_cast<int16_t>(raw) + 32769) >> 10;
        else
            value = (static_cast<int16_t>(raw) + 4097) >> 7;
        env.push_back({tick, static_cast<uint8_t>(std::clamp(value, 0, 64))});
    }
    ApplyEnvelopeFlags(env, flags, count, sustain, loopStart, loopEnd);
}

struct AutoVibrato
{
    uint8_t type, sweep, depth, rate;
};

// Reads seven bytes, of which p[2] is not used. Depth and rate are 16-bit values scaled down to a
// byte: a depth of 40 becomes 10, a rate of 160 becomes 10. The result belongs to the instrument
// and is applied to each of its samples.
AutoVibrato ReadAutoVibrato(const uint8_t *p)
{
    return {std::min<uint8_t>(p[0], 4), p[1], static_cast<uint8_t>(LE16(p + 3) >> 2),
            static_cast<uint8_t>(LE16(p + 5) >> 4)};
}

// Both forms: the header values; the pan and volume scales differ.
void ConvertAMSample(Sample &sample, uint32_t length, uint32_t loopStart, uint32_t loopEnd, uint32_t rate,
                     uint16_t flags, uint16_t pan, uint16_t volume, bool newForm, const AutoVibrato &vibrato)
{
    // The reset has to come first, since the flags below are only added to what is already there.
    sample.ResetToDefaults(MOD_TYPE_J2B);
    sample.m_Length = length;
    sample.m_LoopStart = loopStart;
    sample.m_LoopEnd = loopEnd;
    sample.m_C5Rate = rate;
    sample.m_GlobalVolume = 64;
    if (newForm)
    {
        // The new form's range of 0..32767 is mapped to 0..256; larger values are cut first, so
        // the result cannot exceed 256. The old form's bytes are multiplied by 4 instead, so 64
        // gives 256.
        sample.m_Panning = static_cast<uint16_t>(std::min<uint32_t>(pan, 32767) * 256 / 32767);
        sample.m_Volume = static_cast<uint16_t>(std::min<uint32_t>(volume, 32767) * 256 / 32767);
    }
    else
    {
        sample.m_Panning = static_cast<uint16_t>(pan * 4);
        sample.m_Volume = static_cast<uint16_t>(volume * 4);
    }
    // AMCodec and the skipping of sample data both derive the sample width from this flag, so this
    // conversion must run before either.
    if (flags & 0x04)
        sample.m_Flags |= SampleFlag::SixteenBit;
    if (flags & 0x08)
        sample.m_Flags |= SampleFlag::Loop;
    if (flags & 0x10)
        sample.m_Flags |= SampleFlag::PingPongLoop;
    if (flags & 0x20)
        sample.m_Flags |= SampleFlag::Panning;
    sample.m_VibratoType = vibrato.type;
    sample.m_VibratoSweep = vibrato.sweep;
    sample.m_VibratoDepth = vibrato.depth;
    sample.m_VibratoRate = vibrato.rate;
    // The sweep is turned round when there is a vibrato: 10 becomes 245. With depth and rate both
    // zero it stays as stored.
    if (vibrato.depth != 0 || vibrato.rate != 0)
        sample.m_VibratoSweep = static_cast<uint8_t>(255 - vibrato.sweep);
}

SampleCodec AMCodec(const Sample &sample)
{
    return SampleCodec((sample.m_Flags & SampleFlag::SixteenBit) ? 16 : 8, SampleCodec::Mono, SampleCodec::LittleEndian,
                       SampleCodec::SignedPCM);
}

// The song's settings and its channels' panning, which follows the header in its chunk.
void ReadAMHeader(CSoundFile &song, const AMHeader &h, zik::FileCursor &headerChunk, bool newForm)
{
    song.InitializeForType(MOD_TYPE_J2B);
    song.m_SongFlags |= SongFlag::ITOldEffects | SongFlag::ITCompatGxx;
    // The bit has the inverse sense: linear slides are used when it is clear.
    if (!(h.flags & 1))
        song.m_SongFlags |= SongFlag::LinearSlides;
    // ReadAM has checked that the chunk holds a panning byte for each declared channel, so the
    // loop below stays within it. If there are more than 127, the bytes of the dropped channels
    // are left unread.
    song.m_NumChannels = std::min<CHANNELINDEX>(h.channels, 127);
    song.m_DefaultSpeed = h.speed;
    song.m_DefaultTempo = h.tempo * 10000u;
    song.m_DefaultGlobalVolume = h.globalVolume * 2u;
    song.m_FormatDetails.formatName =
        newForm ? u"Galaxy Sound System (new version)" : u"Galaxy Sound System (old version)";
    song.m_FormatDetails.type = u"j2b";
    song.m_FormatDetails.charset = zik::Charset::CP437;
    song.m_SongName = zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, h.songName, sizeof(h.songName));

    for (CHANNELINDEX chn = 0; chn < song.m_NumChannels; chn++)
    {
        ChannelSettings &settings = song.m_ChannelSettings[chn];
        settings.Reset();
        const uint8_t pan = headerChunk.ReadUint8();
        // In the new form 0..128 maps to 0..256, so 64 is the centre at 128. In the old form the
        // byte is multiplied by 4 and held at 256, so 32 is the centre. Larger values, from 129 or
        // 128 up, mute the channel and leave its panning at the default.
        if (newForm)
        {
            if (pan <= 128)
                settings.panning = static_cast<uint16_t>(pan * 2);
            else
                settings.flags |= ChannelSettings::FlagMute;
        }
        else if (pan < 128)
            settings.panning = static_cast<uint16_t>(std::min(pan * 4, 256));
        else
            settings.flags |= ChannelSettings::FlagMute;
    }
}

void ReadAMOrders(CSoundFile &song, const ChunkList &chunks)
{
    if (zik::FileCursor orders = chunks.GetChunkLE(MagicLE("ORDR")); orders.GetLength() != 0)
    {
        // The stored byte is the number of orders less one: 0 means one order, 255 means 256.
        const std::size_t count = (orders.HasBytes(1) ? orders.ReadUint8() : 0u) + 1u;
        ReadOrdersU8(song.m_Sequences(), orders, count, 0xFF, 0xFE);
    }
}

// One "PATT" chunk per pattern, each naming its number; the gaps below the highest become empty patterns.
void ReadAMPatterns(CSoundFile &song, const ChunkList &chunks, bool newForm)
{
    const std::vector<zik::FileCursor> patterns = chunks.GetAllChunksLE(MagicLE("PATT"));
    song.m_Patterns.SetSize(static_cast<uint16_t>(std::min<std::size_t>(patterns.size(), kMaxPatterns)));
    int highest = -1;
    for (zik::FileCursor chunk : patterns)
    {
        const uint8_t pat = chunk.ReadUint8();
        const uint32_t length = chunk.ReadUint32LE();
        zik::FileCursor data = chunk.ReadChunk(length);
        // Counted before the pattern is created, so a number whose pattern cannot be created still
        // raises the limit for the gap filling below.
        highest = std::max<int>(highest, pat);
        // The row count is also stored less one: 63 means 64 rows. A chunk without data gives a
        // pattern of one row.
        const uint32_t rows = (data.HasBytes(1) ? data.ReadUint8() : 0u) + 1u;
        // When two chunks name the same pattern, the first one is kept.
        if (song.m_Patterns.IsValidPat(pat) || !song.m_Patterns.CreateAt(pat, rows))
            continue;
        ReadAMPattern(data, song.m_Patterns[pat], song.m_NumChannels, newForm);
    }
    for (int pat = 0; pat < highest; pat++)
        if (!song.m_Patterns.IsValidPat(static_cast<PATTERNINDEX>(pat)))
            song.m_Patterns.CreateAt(static_cast<PATTERNINDEX>(pat), 64);
}

// An old form's "INST" chunk: the instrument, then its samples' headers each followed by its data.
void ReadOldAMInstrument(CSoundFile &song, zik::FileCursor chunk, bool readSamples)
{
    uint8_t ih[225];
    // Instrument numbers start at 0 in the file and at 1 in the song. An instrument given up here
    // or just below takes no sample numbers, so the next one's samples carry on from the same
    // count.
    if (!chunk.ReadStruct(ih) || ih[1] == 255)
        return;
    Instrument *instrument = song.CreateInstrumentSlot(static_cast<INSTRUMENTINDEX>(ih[1] + 1), 0);
    if (instrument == nullptr)
        return;
    zik::CharBufRef(instrument->m_Name)
        .Assign(zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, reinterpret_cast<const char *>(ih + 2), 28));
    // The map counts from the instrument's own first sample, so it must be built before the loop
    // below raises m_NumSamples. With 7 samples already in the song, an entry of 2 becomes 2 + 7 +
    // 1 = 10.
    for (int note = 0; note < 120; note++)
        instrument->m_SampleMap[note] = static_cast<uint16_t>(ih[31 + note] + song.m_NumSamples + 1);
    instrument->m_FadeOut = LE16(ih + 223) * 32u;
    ConvertOldEnvelope(instrument->m_VolumeEnvelope, ih + 158, false, ih + 163);
    ConvertOldEnvelope(instrument->m_PanningEnvelope, ih + 158, true, ih + 193);
    const AutoVibrato vibrato = ReadAutoVibrato(ih + 151);
    for (uint8_t i = 0; i < ih[30]; i++)
    {
        if (song.m_NumSamples >= kMaxAMSamples)
            continue;
        uint8_t sh[64];
        if (!chunk.ReadStruct(sh))
            continue;
        // The number is taken before the header is checked, so a bad header still uses one up and
        // the sample map of this instrument keeps pointing at the right samples.
        const SAMPLEINDEX smp = ++song.m_NumSamples;
        if (std::memcmp(sh, "SAMP", 4) != 0)
            continue;
        song.SetSampleName(smp, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull,
                                                     reinterpret_cast<const char *>(sh + 8), 28));
        Sample &sample = song.m_Samples[smp];
        ConvertAMSample(sample, LE32(sh + 40), LE32(sh + 44), LE32(sh + 48), LE32(sh + 52), LE16(sh + 38), sh[36],
                        sh[37], false, vibrato);
        // The next sample's header lies right behind this data, so the data must be passed over
        // even when it is not wanted. The length counts sample points: 1000 points of 16 bits take
        // 2000 bytes.
        if (readSamples)
            AMCodec(sample).ReadSample(sample, chunk);
        else
            chunk.Advance(std::size_t(sample.m_Length) * ((sample.m_Flags & SampleFlag::SixteenBit) ? 2 : 1));
    }
}

// The samples of a new form's instrument: "RIFF" chunks of form "AS  ", each a "SAMP" chunk with header and data.
void ReadNewAMSamples(CSoundFile &song, zik::FileCursor &chunk, uint16_t numSamples, const AutoVibrato &vibrato,
                      bool readSamples)
{
    const ChunkList sub = ReadChunkList(chunk, ChunkLengthOrder::LittleEndian, 2);
    uint16_t done = 0;
    for (const ChunkEntry &entry : sub)
    {
        if (done >= numSamples || song.m_NumSamples >= kMaxAMSamples)
            break;
        if (entry.header.id != MagicLE("RIFF"))
            continue;
        zik::FileCursor as = entry.data;
        if (!as.MatchMagic("AS  "))
            continue;
        // From here on the chunk counts as a sample, even if its contents turn out to be unusable.
        // Chunks of another kind were passed over above without taking a number.
        done++;
        const SAMPLEINDEX smp = ++song.m_NumSamples;
        if (!as.MatchMagic("SAMP"))
            break;
        zik::FileCursor window = as.ReadChunk(as.ReadUint32LE());
        uint8_t sh[60];
        if (!window.ReadStruct(sh))
            break;
        song.SetSampleName(smp, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull,
                                                     reinterpret_cast<const char *>(sh + 4), 32));
        Sample &sample = song.m_Samples[smp];
        ConvertAMSample(sample, LE32(sh + 44), LE32(sh + 48), LE32(sh + 52), LE32(sh + 56), LE16(sh + 40),
                        LE16(sh + 36), LE16(sh + 38), true, vibrato);
        // The header's first field gives the position of the data, counted from behind that field:
        // 56 leads to offset 60, just after the 60 header bytes. If the seek fails, the sample
        // keeps its settings but gets no data.
        if (readSamples && window.Seek(std::size_t(LE32(sh)) + 4))
            AMCodec(sample).ReadSample(sample, window);
    }
}

// A new form's instrument: a "RIFF" chunk of form "AI  " holding the "INST" header and the samples.
void ReadNewAMInstrument(CSoundFile &song, zik::FileCursor chunk, bool readSamples)
{
    if (!chunk.MatchMagic("AI  ") || !chunk.MatchMagic("INST"))
        return;
    chunk.Advance(4);
    uint8_t ih[326];
    if (!chunk.ReadStruct(ih) || ih[5] == 255)
        return;
    Instrument *instrument = song.CreateInstrumentSlot(static_cast<INSTRUMENTINDEX>(ih[5] + 1), 0);
    if (instrument == nullptr)
        return;
    zik::CharBufRef(instrument->m_Name)
        .Assign(zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, reinterpret_cast<const char *>(ih + 6), 32));
    // As in the old form, this must happen before the samples are read, since it relies on the
    // count of samples before this instrument.
    for (int note = 0; note < 128; note++)
        instrument->m_SampleMap[note] = static_cast<uint16_t>(ih[38 + note] + song.m_NumSamples + 1);
    // These are the last two bytes of the volume envelope's 48-byte block; ConvertNewEnvelope
    // reads no further than the 46 before them.
    instrument->m_FadeOut = LE16(ih + 226) * 32u;
    ConvertNewEnvelope(instrument->m_VolumeEnvelope, ih + 180, EnvelopeKind::Volume);
    ConvertNewEnvelope(instrument->m_PitchEnvelope, ih + 228, EnvelopeKind::Pitch);
    ConvertNewEnvelope(instrument->m_PanningEnvelope, ih + 276, EnvelopeKind::Panning);
    const uint16_t numSamples = LE16(ih + 324);
    // Without samples of its own, the instrument's map would point at those of the next
    // instrument.
    if (numSamples == 0)
        instrument->m_SampleMap.fill(0);
    const AutoVibrato vibrato = ReadAutoVibrato(ih + 166);
    ReadNewAMSamples(song, chunk, numSamples, vibrato, readSamples);
}

} // namespace

bool CSoundFile::ReadAM(zik::FileCursor &file, LoadFlags flags)
{
    bool newForm = false;
    ChunkList chunks;
    const bool probe = flags == LoadFlags::ProbeOnly;
    // A probe only needs the header chunk, so reading stops there; a full load gathers the whole
    // list first and then picks chunks by their identifier, so their order in the file matters
    // little.
    if (!ReadAMChunks(file, !probe, newForm, chunks))
        return false;
    zik::FileCursor headerChunk = chunks.GetChunkLE(newForm ? MagicLE("INIT") : MagicLE("MAIN"));
    AMHeader h;
    // At least one channel is required because ReadAMPattern limits its channel index to the count
    // less one. The panning bytes must be present because ReadAMHeader reads them from this same
    // cursor, now just behind the header.
    if (!headerChunk.ReadStruct(h) || h.channels < 1 || !headerChunk.HasBytes(h.channels))
        return false;
    if (probe)
        return true;

    // The header comes first: it sets the number of channels that the patterns are read with.
    ReadAMHeader(*this, h, headerChunk, newForm);
    ReadAMOrders(*this, chunks);
    if (HasFlag(flags, LoadFlags::Patterns))
        ReadAMPatterns(*this, chunks, newForm);

    // Without this flag instruments and sample settings are still loaded; just the sample data is
    // left out.
    const bool readSamples = HasFlag(flags, LoadFlags::Samples);
    if (!newForm)
    {
        for (const zik::FileCursor &chunk : chunks.GetAllChunksLE(MagicLE("INST")))
            ReadOldAMInstrument(*this, chunk, readSamples);
    }
    else
    {
        for (const zik::FileCursor &chunk : chunks.GetAllChunksLE(MagicLE("RIFF")))
            ReadNewAMInstrument(*this, chunk, readSamples);
    }
    return true;
}

bool CSoundFile::ReadJ2B(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    uint8_t h[24];
    if (!file.ReadStruct(h) || std::memcmp(h, "MUSE", 4) != 0)
        return false;
    static constexpr uint8_t kSignatures[2][4] = {{0xDE, 0xAD, 0xBE, 0xAF}, {0xDE, 0xAD, 0xBA, 0xBE}};
    if (std::memcmp(h + 4, kSignatures[0], 4) != 0 && std::memcmp(h + 4, kSignatures[1], 4) != 0)
        return false;
    const uint32_t fileLength = LE32(h + 8), crc = LE32(h + 12), packedLength = LE32(h + 16),
                   unpackedLength = LE32(h + 20);
    // The sum is made in 64 bits so that a packed length near the 32-bit limit cannot wrap to a
    // small number. Both lengths must match the file exactly: 1000 packed bytes need a file of
    // 1024, and extra bytes at the end are refused.
    if (packedLength == 0 || uint64_t(fileLength) != uint64_t(packedLength) + 24 || fileLength != file.GetLength() ||
        packedLength != file.Remaining())
        return false;
    // A probe is answered from the container's header alone, without unpacking to see whether a
    // module is inside.
    if (flags == LoadFlags::ProbeOnly)
        return true;
    // Deflate expands at most about 1032 to 1; a larger claim comes from a broken or hostile file.
    if (!UnpackLimits::IsPlausibleSize(unpackedLength, packedLength, 1032))
        return false;

    // The reservation lives until the function returns, so it also covers the time ReadAM works on
    // the unpacked data.
    const LoadBudget::Reservation reservation(unpackedLength);
    if (!reservation.Granted())
        return false;

    z_stream stream{};
    if (inflateInit2(&stream, 15) != Z_OK)
        return false;
    // The output grows with what the stream really gives, up to the declared length: a header that declares far
    // more than the data holds costs no more than the data.
    std::vector<uint8_t> output;
    // Meant for a full output or the very first call, when size and avail_out are both zero. The
    // size doubles from 65536 up to the declared length: for 100000 bytes it goes 65536, then
    // 100000. next_out is set again each time because resizing can move the buffer.
    const auto grow = [&]
    {
        const std::size_t produced = output.size() - stream.avail_out;
        output.resize(std::min<std::size_t>(unpackedLength, std::max<std::size_t>(2 * output.size(), 1 << 16)));
        stream.next_out = output.data() + produced;
        stream.avail_out = static_cast<uInt>(output.size() - produced);
    };
    grow();
    uLong crcValue = crc32(0, nullptr, 0);
    // The stream is read to its end: a full output is not yet a whole stream, since its last block's end and its
    // checksum may still follow in the next piece of input. Output beyond the declared length goes to a spill
    // byte, so that a stream longer than declared is refused rather than cut. The CRC covers all packed bytes.
    uint8_t spill = 0;
    bool ended = false, failed = false;
    uint8_t input[1024];
    while (file.Remaining() != 0)
    {
        const std::size_t n = file.ReadBytes(input, std::min<std::size_t>(sizeof(input), file.Remaining()));
        if (n == 0)
            break;
        crcValue = crc32(crcValue, input, static_cast<uInt>(n));
        // After a failure the result is settled, so the rest is not read. After a proper end,
        // reading goes on just for the CRC.
        if (failed)
            break;
        if (ended)
            continue;
        stream.next_in = input;
        stream.avail_in = static_cast<uInt>(n);
        // A full output keeps the loop going even with no input left, since inflate may still hold
        // bytes it had no room to write.
        while (!ended && !failed && (stream.avail_in != 0 || stream.avail_out == 0))
        {
            if (stream.avail_out == 0)
            {
                if (output.size() < unpackedLength)
                    grow();
                else
                {
                    // From here next_out no longer points into `output`, so `grow` would compute a
                    // wrong position. It cannot run again, as `output` already has its full
                    // declared size.
                    stream.next_out = &spill;
                    stream.avail_out = 1;
                }
            }
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                ended = true;
            else if (result == Z_BUF_ERROR && stream.avail_in == 0)
                break; // it needs the next piece of input
            else if (result != Z_OK)
                failed = true;
            if (stream.total_out > unpackedLength)
                failed = true;
        }
    }
    const bool complete = ended && !failed && stream.total_out == unpackedLength;
    // No return stands between inflateInit2 and this call, so that zlib's state is released on
    // failure too; errors are kept in the flags and judged afterwards.
    inflateEnd(&stream);
    if (crcValue != crc || !complete)
        return false;
    // At this point total_out equals the declared length, and `output` was never larger than that,
    // so the whole vector is unpacked data with no unused tail.
    zik::FileCursor unpacked(output.data(), output.data() + output.size());
    return ReadAM(unpacked, flags);
}
