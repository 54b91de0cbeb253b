// Digital Tracker modules and their Digital Home Studio successor: a big-endian "D.T." header, then IFF-style
// chunks. The "PATT" chunk's version tag picks one of three pattern layouts: MOD cells (no tag), packed 4-byte
// cells ("2.04") or per-channel event tracks timed in ticks ("2.06", Digital Home Studio).

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "common/Format.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

namespace Compat
{
// Loads a big-endian chunked module into a CSoundFile and converts its cells, events, samples and
// envelopes to the song's own forms. ReadDTM checks the fixed header, resets the song, then
// fetches each part from the chunk list by its id, so the order of the reads counts rather than
// the order in the file. The channel count and version tag come first, because channel settings,
// sample headers and pattern data are all read according to them. Sample headers must precede the
// sample data, which is decoded by the flags they set. The helpers write straight into the song or
// pattern they are given.
constexpr std::size_t ITVibratoTremoloPanbrello = 21;
} // namespace Compat

constexpr uint32_t kVersion204 = MagicBE("2.04");
constexpr uint32_t kVersion206 = MagicBE("2.06");

// Order markers that a byte can never equal: every order byte is a pattern number.
constexpr uint16_t kNoMarker = 0x100;

uint16_t BE16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t BE32(const uint8_t *p)
{
    // Each byte is widened before its shift: as a plain int, a first byte of 0x80 or more shifted
    // by 24 would not fit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Kept as a plain byte array, so there is no padding and no host byte order to care about; each
// accessor decodes its field when asked.
struct DTMFileHeader
{
    uint8_t bytes[22];
    bool HasSignature() const { return std::memcmp(bytes, "D.T.", 4) == 0; }
    // Counts the bytes that follow this field. Fourteen of them belong to this struct and the rest
    // is the song name, so a size of 34 means a name of 20 bytes.
    uint32_t HeaderSize() const { return BE32(bytes + 4); }
    uint16_t Type() const { return BE16(bytes + 8); }
    uint8_t StereoMode() const { return bytes[10]; }
    uint16_t Speed() const { return BE16(bytes + 14); }
    uint16_t Tempo() const { return BE16(bytes + 16); }
    uint32_t ForcedSampleRate() const { return BE32(bytes + 18); }
};

struct DTMSampleHeader
{
    uint8_t bytes[50];

    // Fills the sample from the raw header. Length and loop points arrive in bytes and leave in
    // sample frames, and the flags set here later tell ReadDTM how to decode the sample data.
    void ConvertToSample(Sample &sample, uint32_t forcedRate, uint32_t version) const
    {
        sample.ResetToDefaults(MOD_TYPE_DTM);
        sample.m_Length = BE32(bytes + 4);
        sample.m_LoopStart = BE32(bytes + 10);
        sample.m_LoopEnd = sample.m_LoopStart + BE32(bytes + 14);
        // The file-wide rate replaces the sample's own only in files without a version tag, and
        // only when it is not zero.
        const uint32_t rate = (version == 0 && forcedRate != 0) ? forcedRate : BE32(bytes + 46);
        // Pitch offset in 1/1536 octave: the finetune nibble, and in Digital Home Studio files a transpose in
        // semitones around 48.
        int32_t offset = static_cast<int8_t>(uint8_t(bytes[8] << 4)) / 16 * 16;
        // A semitone is 128 units, and a higher stored value lowers the pitch: 36 gives (48 - 36)
        // * 128 = 1536, one octave up, which doubles the rate. Zero counts as not set.
        const uint16_t transpose = BE16(bytes + 42);
        if (version == kVersion206 && transpose != 0 && transpose != 48)
            offset += (48 - int32_t(transpose)) * 128;
        const double c5 = std::round(std::exp2(offset / 1536.0) * rate);
        // The clamp comes before the cast, since converting a double outside the 32-bit range is
        // undefined.
        sample.m_C5Rate = static_cast<uint32_t>(std::clamp(c5, 0.0, 4294967295.0));
        // The file's volume range of 0 to 64 becomes 0 to 256; larger bytes count as 64.
        sample.m_Volume = static_cast<uint16_t>(std::min<uint8_t>(bytes[9], 64) * 4);
        // This halving and the one for 16 bits add up: 4000 bytes of 16-bit stereo become 1000
        // frames.
        if (bytes[40] & 1)
        {
            sample.m_Flags |= SampleFlag::Stereo;
            sample.m_Length /= 2;
            sample.m_LoopStart /= 2;
            sample.m_LoopEnd /= 2;
        }
        if (bytes[41] > 8)
        {
            sample.m_Flags |= SampleFlag::SixteenBit;
            sample.m_Length /= 2;
            sample.m_LoopStart /= 2;
            sample.m_LoopEnd /= 2;
        }
        // A loop must span at least two frames, measured after the halvings. A shorter one is
        // dropped and both points are cleared.
        if (sample.m_LoopStart + 1 < sample.m_LoopEnd)
            sample.m_Flags |= SampleFlag::Loop;
        else
            sample.m_LoopStart = sample.m_LoopEnd = 0;
    }
};

// The cell's raw MOD/XM effect as the older layouts store it: portamentos without speed do nothing, and slides
// go one way only, upwards when both nibbles are set.
void ConvertCellEffect(PatternCell &cell, const CSoundFile &song)
{
    using E = EffectCommand;
    // The import has to come first: until then the command field holds the raw effect number,
    // which the cases below would not match.
    cell.ImportMODEffect();
    switch (cell.command)
    {
    case E::PortamentoUp:
    case E::PortamentoDown:
        // In IT a portamento with a zero parameter repeats the last speed, so the command is
        // removed before the conversion.
        if (cell.param == 0)
            cell.command = E::None;
        break;
    case E::TonePortaVolSlide:
    case E::VibratoVolSlide:
    case E::VolumeSlide:
        // Upward wins: 0x35 becomes 0x30, while 0x05 stays a downward slide. A zero parameter
        // removes the whole command, the portamento or vibrato half of the combined ones included.
        if (cell.param & 0xF0)
            cell.param &= 0xF0;
        else if (cell.param == 0)
            cell.command = E::None;
        break;
    default: break;
    }
    cell.ConvertEffect(MOD_TYPE_MOD, MOD_TYPE_IT, song);
}

// Reads four bytes per cell, row by row with all channels of a row together. The cursor must
// already stand behind the pattern number and row count.
void ReadCellPattern(zik::FileCursor &data, Pattern &pattern, uint32_t version, const CSoundFile &song)
{
    for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
    {
        for (CHANNELINDEX chn = 0; chn < pattern.GetNumChannels(); chn++)
        {
            uint8_t b[4];
            data.ReadStructOrZero(b);
            PatternCell &cell = pattern.GetCell(row, chn);
            if (version == kVersion204)
            {
                // The high nibble is the octave and the low one the semitone: 0x24 gives 2 * 12 +
                // 4 + 12 = 40. Zero and values above 127 leave the cell without a note.
                if (b[0] >= 1 && b[0] <= 127)
                    cell.note = static_cast<uint8_t>((b[0] >> 4) * 12 + (b[0] & 0x0F) + 12);
                // The upper six bits hold the volume plus one, so that zero can mean no volume: 1
                // gives volume 0 and 63 gives 62.
                if (b[1] >> 2)
                {
                    cell.volcmd = VolumeCommand::Volume;
                    cell.vol = static_cast<uint8_t>((b[1] >> 2) - 1);
                }
                // Six bits spread over two bytes: 0x05 followed by 0x3A gives (1 << 4) | 3 = 19,
                // and the remaining nibble 0xA is the effect number.
                cell.instr = static_cast<uint8_t>(((b[1] & 3) << 4) | (b[2] >> 4));
                cell.command = static_cast<EffectCommand>(b[2] & 0x0F);
                cell.param = b[3];
            }
            else
            {
                cell.ReadMODCell(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                                 (uint32_t(b[3]) << 24));
                // Bits 4 and 5 of the first byte are also bits 4 and 5 of the instrument number,
                // which lets it go beyond the 31 of a plain MOD cell.
                cell.instr |= b[0] & 0x30;
            }
            ConvertCellEffect(cell, song);
        }
    }
}

// Digital Home Studio: one track of timed events per channel. An event's time step may fall between rows; the
// remainder becomes a note delay.
void ReadEventPattern(zik::FileCursor &data, Pattern &pattern, uint32_t speed, const CSoundFile &song)
{
    data.Advance(4);
    const uint32_t rows = pattern.GetNumRows();
    for (CHANNELINDEX chn = 0; chn < pattern.GetNumChannels(); chn++)
    {
        uint32_t length = data.ReadUint16BE();
        // Tracks are padded to an even size, so an odd length takes one more byte; otherwise the
        // next channel's length would be read one byte early.
        length += length & 1;
        zik::FileCursor track = data.ReadChunk(length);
        uint32_t tick = 0, row = 0, delay = 0;
        // The row test also guards the cell access below, as a time step can jump far past the end
        // of the pattern. Events that fall on the same row share one cell, and a later one
        // overwrites the fields it sets.
        while (track.HasBytes(6) && row < rows)
        {
            uint8_t b[6];
            track.ReadStructOrZero(b);
            PatternCell &cell = pattern.GetCell(row, chn);
            if (b[0] >= 1 && b[0] <= 96)
            {
                cell.note = static_cast<uint8_t>(b[0] + 13);
                if (delay != 0)
                {
                    cell.command = EffectCommand::ModExtended;
                    // The delay must fit the low nibble, so at high speeds it stops at 15 ticks.
                    // At speed 6, tick 8 is row 1 with delay 2 and gives 0xD2.
                    cell.param = static_cast<uint8_t>(0xD0 | std::min<uint32_t>(delay, 15));
                }
            }
            else if (b[0] >= 0x80)
            {
                if (delay != 0)
                {
                    cell.command = EffectCommand::ModExtended;
                    cell.param = static_cast<uint8_t>(0xC0 | std::min<uint32_t>(delay, 15));
                }
                else
                    cell.note = Notes::NoteCut;
            }
            // Zero means that the event carries no volume, so it leaves the cell's volume column
            // alone.
            if (b[1] != 0)
            {
                cell.volcmd = VolumeCommand::Volume;
                cell.vol = std::min<uint8_t>(b[1], 64);
            }
            if (b[2] != 0)
                cell.instr = b[2];
            // The cell has one effect column, so an effect of the event's own replaces the delay
            // or cut set above.
            if (b[3] != 0 || b[4] != 0)
            {
                cell.command = static_cast<EffectCommand>(b[3]);
                cell.param = b[4];
                cell.ImportMODEffect();
                cell.ConvertEffect(MOD_TYPE_MOD, MOD_TYPE_IT, song);
            }
            // The step is the time from this event to the next, hence it is added after the cell
            // is filled. With the top bit set it takes a further byte: 0x81 0x2C is 1 * 256 + 44 =
            // 300 ticks, which is row 50 at speed 6.
            uint32_t step = b[5];
            if (b[5] & 0x80)
                step = (uint32_t(b[5] & 0x7F) << 8) | track.ReadUint8();
            tick += step;
            row = tick / speed;
            delay = tick % speed;
        }
    }
}

// Needs the header tempo and the channel count to be set already, since it refines the one and is
// limited by the other.
void ReadSV19(zik::FileCursor chunk, CSoundFile &song)
{
    chunk.Advance(2);
    const uint64_t fraction = chunk.ReadUint32BE();
    // Tempo is held in 1/10000 steps. The whole part is kept and the 32-bit binary fraction
    // replaces the rest: 125 with 0x80000000 becomes 1255000. The product needs 64 bits.
    song.m_DefaultTempo = song.m_DefaultTempo / 10000 * 10000 + static_cast<uint32_t>((fraction * 10000) >> 32);

    const CHANNELINDEX channels = std::min<CHANNELINDEX>(song.GetNumChannels(), 32);
    uint8_t words[64] = {};
    chunk.ReadStructOrZero(words);
    for (CHANNELINDEX chn = 0; chn < channels; chn++)
    {
        const int32_t v = std::min<uint16_t>(BE16(words + 2 * chn), 180);
        // Positions run from 0 to 180 with 90 in the middle: 90 gives 128, 135 gives 192 and 180
        // gives 256.
        song.m_ChannelSettings[chn].panning = static_cast<uint16_t>(128 + ((v - 90) * 128 + 45) / 90);
    }
    chunk.Advance(16);
    if (chunk.HasBytes(2))
        song.m_DefaultGlobalVolume = std::min<uint16_t>(chunk.ReadUint16BE(), 256);
    chunk.Advance(128);
    // Only a complete table of 32 words changes the channel volumes and the preamp. A word of 128
    // is full volume, 64.
    if (chunk.ReadStruct(words))
    {
        for (CHANNELINDEX chn = 0; chn < channels; chn++)
        {
            const uint16_t v = BE16(words + 2 * chn);
            song.m_ChannelSettings[chn].volume = v > 128 ? 64 : v / 2;
        }
        song.m_SamplePreAmp *= 2;
    }
}

// Gives samples their vibrato and an instrument slot of the same number. Records are 15 bytes long
// and name a zero-based sample; one that is out of range is skipped after its bytes are consumed,
// so the next stays aligned.
void ReadInstrumentRecords(zik::FileCursor &chunk, const zik::FileCursor &envelopes, CSoundFile &song)
{
    const INSTRUMENTINDEX count = std::min<SAMPLEINDEX>(song.GetNumSamples(), 255);
    while (chunk.HasBytes(15))
    {
        uint8_t r[15];
        chunk.ReadStruct(r);
        const uint16_t index = BE16(r);
        if (index >= count)
            continue;
        Sample &sample = song.m_Samples[index + 1];
        sample.m_VibratoSweep = 255;
        sample.m_VibratoRate = r[7];
        sample.m_VibratoDepth = r[8];
        Instrument *instrument = song.CreateInstrumentSlot(static_cast<INSTRUMENTINDEX>(index + 1),
                                                           static_cast<SAMPLEINDEX>(index + 1));
        if (instrument == nullptr)
            continue;
        instrument->m_FadeOut = std::min<uint16_t>(BE16(r + 5), 4095);
        // Envelopes are 34 bytes each behind a two-byte head, so number 2 starts at 2 + 2 * 34 =
        // 70. An envelope chunk with no data never passes the length test below.
        const std::size_t offset = 2 + std::size_t(r[3]) * 34;
        if (r[3] == 0xFF || envelopes.GetLength() <= offset)
            continue;
        uint8_t e[34];
        envelopes.GetChunkAt(offset, sizeof(e)).ReadStructOrZero(e);
        Envelope &env = instrument->m_VolumeEnvelope;
        env.m_Flags |= EnvelopeFlag::On;
        // Sixteen points of two bytes after the two-byte count fill the 34 bytes exactly, so the
        // cap also keeps the loop inside the buffer.
        env.resize(std::min<uint16_t>(BE16(e), 16));
        for (std::size_t i = 0; i < env.size(); i++)
        {
            env[i].m_Tick = e[2 + 2 * i + 1];
            env[i].m_Value = std::min<uint8_t>(e[2 + 2 * i], 64);
        }
        if (r[4] != 0xFF)
        {
            env.m_Flags |= EnvelopeFlag::Sustain;
            env.m_SustainStart = env.m_SustainEnd = r[4];
        }
        if (!env.empty())
        {
            env.m_Flags |= EnvelopeFlag::Loop;
            // A loop that starts and ends on the last point holds the final volume.
            env.m_LoopStart = env.m_LoopEnd = static_cast<uint8_t>(env.size() - 1);
        }
    }
}

// False when the chunk is too short for the headers it announces.
bool ReadINST(zik::FileCursor chunk, const zik::FileCursor &envelopes, CSoundFile &song, uint32_t forcedRate,
              uint32_t version)
{
    // The top bit of the count says that each header is preceded by its own two-byte slot number,
    // which makes an entry 52 bytes instead of 50.
    const uint16_t word = chunk.ReadUint16BE();
    const bool numbered = (word & 0x8000) != 0;
    const uint32_t n = word & 0x7FFF;
    if (n >= kMaxSamples || !chunk.HasBytes(n * (numbered ? 52u : 50u)))
        return false;
    song.m_NumSamples = static_cast<SAMPLEINDEX>(n);
    for (uint32_t i = 1; i <= n; i++)
    {
        uint32_t slot = i;
        if (numbered)
            slot = uint32_t(chunk.ReadUint16BE()) + 1;
        DTMSampleHeader header;
        chunk.ReadStructOrZero(header);
        // Tested only after the header has been read, so that a skipped entry does not shift the
        // ones behind it.
        if (slot == 0 || slot >= kMaxSamples)
            continue;
        // Numbered slots may leave gaps, so the sample count follows the highest slot and not the
        // number of headers.
        song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, static_cast<SAMPLEINDEX>(slot));
        header.ConvertToSample(song.m_Samples[slot], forcedRate, version);
        song.SetSampleName(static_cast<SAMPLEINDEX>(slot),
                           zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull,
                                                reinterpret_cast<const char *>(header.bytes + 18), 22));
    }
    // Instrument records follow the sample headers only when this word is 4. The sample count must
    // be final by now, as it limits which records are accepted.
    if (chunk.HasBytes(2) && chunk.ReadUint16BE() == 4)
        ReadInstrumentRecords(chunk, envelopes, song);
    return true;
}

// Hands the null-terminated names to the callback with their index, and stops early when the chunk
// runs out; the remaining entries keep their names.
void ReadNames(zik::FileCursor chunk, std::size_t count, const auto &assign)
{
    for (std::size_t i = 0; i < count && chunk.HasBytes(1); i++)
    {
        std::string name;
        chunk.ReadNullString(name, 32);
        assign(i, name);
    }
}

} // namespace

bool CSoundFile::ReadDTM(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    DTMFileHeader h;
    if (!file.ReadStruct(h) || !h.HasSignature() || h.HeaderSize() < 14 || h.HeaderSize() > 256 || h.Type() != 0)
        return false;
    // Probing relies on the fixed header alone and returns before the song is touched. Past this
    // point a failure leaves the song already reset.
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_DTM);
    for (CHANNELINDEX chn = 0; chn < kMaxPatternChannels; chn++)
        ResetChannel(chn);
    m_SongFlags |= SongFlag::ITOldEffects | SongFlag::ITCompatGxx;
    m_CompatFlags.Reset(Compat::ITVibratoTremoloPanbrello);
    // A zero tempo or speed keeps the value that the reset left in place.
    if (h.Tempo() != 0)
        m_DefaultTempo = uint32_t(h.Tempo()) * 10000;
    if (h.Speed() != 0)
        m_DefaultSpeed = h.Speed();
    if (h.StereoMode() == 0)
        SetAmigaChannelPanning(true);
    file.ReadFixedString(m_SongName, h.HeaderSize() - 14);

    const ChunkList chunks = ReadChunkList(file, ChunkLengthOrder::BigEndian);

    if (!chunks.ChunkExistsBE(MagicBE("S.Q.")))
        return false;
    zik::FileCursor sq = chunks.GetChunkBE(MagicBE("S.Q."));
    const uint16_t numOrders = sq.ReadUint16BE(), restart = sq.ReadUint16BE();
    sq.Advance(4);
    ReadOrdersU8(m_Sequences(), sq, numOrders, kNoMarker, kNoMarker);
    m_Sequences().SetRestartPos(restart);

    if (!chunks.ChunkExistsBE(MagicBE("PATT")))
        return false;
    zik::FileCursor patt = chunks.GetChunkBE(MagicBE("PATT"));
    // The version read here decides about the forced sample rate in ReadINST as well as the
    // pattern layout, so this chunk is read before both.
    const uint16_t numChannels = patt.ReadUint16BE(), numPatterns = patt.ReadUint16BE();
    const uint32_t version = patt.ReadUint32BE();
    if (numChannels == 0 || numChannels > 32 || (version != 0 && version != kVersion204 && version != kVersion206))
        return false;
    m_NumChannels = numChannels;
    m_Patterns.SetSize(numPatterns);

    if (chunks.ChunkExistsBE(MagicBE("SV19")))
        ReadSV19(chunks.GetChunkBE(MagicBE("SV19")), *this);

    if (chunks.ChunkExistsBE(MagicBE("TEXT")))
    {
        zik::FileCursor text = chunks.GetChunkBE(MagicBE("TEXT"));
        uint8_t textHeader[12];
        text.ReadStructOrZero(textHeader);
        if (textHeader[10] == 0xFF && textHeader[11] == 0xFF)
            text.Advance(1);
        const auto view = text.ReadDataView(text.Remaining());
        m_SongMessage.SetFromText(reinterpret_cast<const char *>(view.data()), view.size(), SongMessage::leCRLF);
    }

    // A missing sample chunk is accepted, while one that is too short fails the whole load.
    if (chunks.ChunkExistsBE(MagicBE("INST")) &&
        !ReadINST(chunks.GetChunkBE(MagicBE("INST")), chunks.GetChunkBE(MagicBE("IENV")), *this,
                  h.ForcedSampleRate(), version))
        return false;

    // Taken after the header speed is in place. It turns ticks into rows, so it must not be zero.
    const uint32_t speed = std::max<uint32_t>(m_DefaultSpeed, 1);
    for (zik::FileCursor chunk : chunks.GetAllChunksBE(MagicBE("DAPT")))
    {
        chunk.Advance(4);
        const uint16_t pat = chunk.ReadUint16BE();
        uint32_t rows = chunk.ReadUint16BE();
        // Event patterns give their length in ticks: 384 ticks at speed 6 make 64 rows.
        if (version == kVersion206)
            rows /= speed;
        if (!HasFlag(flags, LoadFlags::Patterns) || pat > 255 || !m_Patterns.CreateAt(pat, rows))
            continue;
        if (version == kVersion206)
            ReadEventPattern(chunk, m_Patterns[pat], speed, *this);
        else
            ReadCellPattern(chunk, m_Patterns[pat], version, *this);
    }

    if (chunks.ChunkExistsBE(MagicBE("PATN")))
        ReadNames(chunks.GetChunkBE(MagicBE("PATN")), m_Patterns.Size(),
                  [this](std::size_t i, const std::string &name)
                  { m_Patterns[static_cast<PATTERNINDEX>(i)].SetName(name); });
    if (chunks.ChunkExistsBE(MagicBE("TRKN")))
        ReadNames(chunks.GetChunkBE(MagicBE("TRKN")), m_NumChannels,
                  [this](std::size_t i, const std::string &name) { zik::CharBufRef(m_ChannelSettings[i].name).Assign(name); });

    for (zik::FileCursor chunk : chunks.GetAllChunksBE(MagicBE("DAIT")))
    {
        const uint16_t index = chunk.ReadUint16BE();
        // The stored index is zero-based. Data for a sample beyond the known count is ignored.
        if (index >= m_NumSamples || !HasFlag(flags, LoadFlags::Samples))
            continue;
        Sample &sample = m_Samples[index + 1];
        SampleCodec((sample.m_Flags & SampleFlag::SixteenBit) ? 16 : 8,
                    (sample.m_Flags & SampleFlag::Stereo) ? SampleCodec::StereoInterleaved : SampleCodec::Mono,
                    SampleCodec::BigEndian, SampleCodec::SignedPCM)
            .ReadSample(sample, chunk);
    }

    if (version == kVersion206)
        m_FormatDetails.madeWithTracker = u"Digital Home Studio";
    else if (chunks.ChunkExistsBE(MagicBE("VERS")))
    {
        // The low nibble is the minor version: 0x19 is shown as 1.9.
        const uint32_t v = chunks.GetChunkBE(MagicBE("VERS")).ReadUint32BE();
        m_FormatDetails.madeWithTracker = zik::FormatPlaceholders(
            u"Digital Tracker %1.%2", {zik::ToWide(zik::Charset::ASCII, std::to_string(v >> 4)),
                                       zik::ToWide(zik::Charset::ASCII, std::to_string(v & 0x0F))});
    }
    else
        m_FormatDetails.madeWithTracker = u"Digital Tracker";
    m_FormatDetails.formatName = u"Digital Tracker";
    m_FormatDetails.type = u"dtm";
    m_FormatDetails.charset = zik::Charset::ISO8859_1;
    return true;
}
