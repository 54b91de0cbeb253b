// Digitrakker modules ("DMDL"): chunks with two-letter ids. Patterns are lists of shared tracks, one per channel,
// instruments are zones of samples over the keyboard, envelopes are shared by number, and sample data may be
// bit-packed deltas.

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
#include <vector>

namespace
{

namespace Compat
{
// Positions in the song's m_CompatFlags set. ReadMDL sets this one and clears the other two.
constexpr std::size_t PerChannelGlobalVolSlideMemory = 9;
constexpr std::size_t ITVibratoTremoloPanbrello = 21;
constexpr std::size_t NoteCutStopsSample = 30;
} // namespace Compat

// A byte ends at 255, so 0x100 can match no order entry. ReadMDL passes it for both marker
// arguments of ReadOrdersU8.
constexpr uint16_t kNoMarker = 0x100; // every order byte is a pattern number
// Also the length of MDLInfoBlock::channelSettings, and the channel count assumed for patterns
// stored without a header.
constexpr CHANNELINDEX kMDLChannels = 32;

// Packs the first letter into the low byte, so the result equals what ReadUint16LE gives for the
// same two letters in the file: "IN" becomes 0x4E49. The array size of 3 is two letters and the
// terminator.
constexpr uint16_t ChunkId(const char (&id)[3])
{
    return static_cast<uint16_t>(uint8_t(id[0]) | (uint8_t(id[1]) << 8));
}

// The chunks in file order: a two-letter id, a 32-bit length and the body.
class MDLChunkList
{
public:
    // Starts wherever the cursor stands, which must be just behind the five signature bytes. It
    // stops when fewer than the 6 header bytes remain, and the entry limit bounds the list for a
    // file full of tiny chunks.
    static MDLChunkList Read(zik::FileCursor &file)
    {
        MDLChunkList list;
        while (list.m_Chunks.size() < 65536 && file.HasBytes(6))
        {
            const uint16_t id = file.ReadUint16LE();
            const uint32_t length = file.ReadUint32LE();
            list.m_Chunks.push_back({id, file.ReadChunk(length)});
        }
        return list;
    }
    // The first chunk with the id, or an empty cursor.
    zik::FileCursor GetChunk(uint16_t id) const
    {
        // The cursor is handed out by value, so a caller that reads from it does not move the
        // stored one, and a second request starts at the beginning of the body again.
        const auto it = std::find_if(m_Chunks.begin(), m_Chunks.end(), [id](const Entry &e) { return e.id == id; });
        return it == m_Chunks.end() ? zik::FileCursor() : it->data;
    }
    // Tells a missing chunk from one with an empty body, which GetChunk alone cannot do.
    bool Has(uint16_t id) const
    {
        return std::any_of(m_Chunks.begin(), m_Chunks.end(), [id](const Entry &e) { return e.id == id; });
    }

private:
    struct Entry
    {
        uint16_t id;
        zik::FileCursor data;
    };
    std::vector<Entry> m_Chunks;
};

#pragma pack(push, 1)
// Read straight from the start of the "IN" chunk, hence the byte packing and the size check. The
// order list and then 32 channel names of 8 bytes follow it in the same chunk.
struct MDLInfoBlock
{
    char title[32];
    char composer[20];
    uint16_t numOrders;
    uint16_t restartPos;
    uint8_t globalVolume;
    uint8_t speed;
    uint8_t tempo;
    uint8_t channelSettings[32]; // bits 0-6 panning, bit 7 off
};
static_assert(sizeof(MDLInfoBlock) == 91);

// Stored form of one envelope, copied byte for byte from the file. The number is its slot, which
// zones refer to with six bits.
struct MDLEnvelope
{
    uint8_t number;
    uint8_t points[15][2]; // tick delta, value
    uint8_t flags;         // bits 0-3 sustain point, bit 4 sustain, bit 5 loop
    uint8_t loop;          // start in the low nibble, end in the high one

    // Replaces the points, positions and flags of the target. The On flag is not decided here but
    // by ConvertEnvelope, from the byte in the zone.
    void ConvertToEnvelope(Envelope &env) const
    {
        env.clear();
        uint32_t tick = 0;
        // A zero delta ends the list, even at the first point, which then leaves the envelope
        // empty. Otherwise the first delta only marks the point as present and is not added:
        // deltas 1, 10, 20 give ticks 0, 10, 30.
        for (std::size_t i = 0; i < 15 && points[i][0] != 0; i++)
        {
            if (i != 0)
                tick += points[i][0];
            env.push_back({static_cast<uint16_t>(tick), std::min<uint8_t>(points[i][1], 64)});
        }
        // Both nibbles are point indices, not ticks: 0x52 loops from point 2 to point 5.
        env.m_LoopStart = loop & 0x0F;
        env.m_LoopEnd = loop >> 4;
        env.m_SustainStart = env.m_SustainEnd = flags & 0x0F;
        env.m_Flags = 0;
        if (flags & 0x10)
            env.m_Flags |= EnvelopeFlag::Sustain;
        if (flags & 0x20)
            env.m_Flags |= EnvelopeFlag::Loop;
    }
};
static_assert(sizeof(MDLEnvelope) == 33);

// One key range of an instrument, with the settings of the sample that plays there. The range
// starts after the previous accepted zone and runs up to lastNote inclusive.
struct MDLInstrumentZone
{
    uint8_t sample;
    uint8_t lastNote;
    uint8_t volume;
    uint8_t volumeEnvelope; // bits 0-5 number, bit 6 volume valid, bit 7 on
    uint8_t panning;
    uint8_t panningEnvelope; // bits 0-5 number, bit 6 panning valid, bit 7 on
    uint16_t fadeOut;
    uint8_t vibratoRate;
    uint8_t vibratoDepth;
    uint8_t vibratoSweep;
    uint8_t vibratoType;
    uint8_t unused;
    uint8_t pitchEnvelope; // bits 0-5 number, bit 7 on
};
static_assert(sizeof(MDLInstrumentZone) == 14);
#pragma pack(pop)

// The 64 envelope slots of one envelope chunk; empty when the file has none.
using MDLEnvelopeList = std::vector<MDLEnvelope>;

// The result has either no entries or exactly 64, and ConvertEnvelope relies on that. Slots the
// file does not fill stay zero and convert to envelopes without points.
MDLEnvelopeList ReadEnvelopeList(zik::FileCursor chunk)
{
    MDLEnvelopeList list;
    if (!chunk.HasBytes(1))
        return list;
    list.resize(64, MDLEnvelope{});
    const uint8_t count = chunk.ReadUint8();
    for (unsigned i = 0; i < count; i++)
    {
        MDLEnvelope env;
        if (!chunk.ReadStruct(env))
            break;
        // Stored by its own number, not by its place in the chunk, so a repeated number replaces
        // the earlier entry. Numbers from 64 up could not be addressed by a zone and are dropped.
        if (env.number < 64)
            list[env.number] = env;
    }
    return list;
}

// The low six bits choose the slot and bit 7 switches the envelope on: 0x85 is envelope 5, on.
// Without the chunk the list is empty and the target keeps its points.
void ConvertEnvelope(Envelope &env, uint8_t envelopeByte, const MDLEnvelopeList &list)
{
    if ((envelopeByte & 0x3F) < list.size())
        list[envelopeByte & 0x3F].ConvertToEnvelope(env);
    // On is only ever set for an envelope that has points. ReadZone depends on this when it takes
    // size() - 1.
    if ((envelopeByte & 0x80) && !env.empty())
        env.m_Flags |= EnvelopeFlag::On;
    else
        env.m_Flags &= ~EnvelopeFlag::On;
}

// Effects 1..6 of the second column are the slides 16..21 of a larger set; both columns then meet in one cell.
void ConvertCellEffects(PatternCell &cell, uint8_t effects, uint8_t pA, uint8_t pB)
{
    using E = EffectCommand;
    // The high nibble is the second column and the low nibble the first. For example 0x2E is
    // effect 14 in the first column and 2 in the second, which becomes 17, a volume slide down.
    uint8_t b = effects >> 4;
    if (b >= 1 && b <= 6)
        b = static_cast<uint8_t>(b + 15);
    E a = static_cast<E>(effects & 0x0F), c = static_cast<E>(b);
    // Both calls replace number and parameter in place. Effect 0 becomes None but keeps its
    // parameter, so a sample offset in the first column can still read pB below.
    PatternCell::ImportMDLEffect(a, pA);
    PatternCell::ImportMDLEffect(c, pB);
    // A fine offset step (high nibble F) takes its coarse value from the other column's parameter.
    if (a == E::SampleOffset)
    {
        // The coarse value must fit one byte. 0xF0 with pB 0x23 gives offset 0x23, while any
        // nonzero low nibble asks for more than a byte can hold and is capped at 0xFF.
        pA = (pA & 0x0F) ? 0xFF : pB;
        if (c == E::SampleOffset)
            c = E::None;
    }
    else if (c == E::SampleOffset)
        pB = (pB & 0x0F) ? 0xFF : 0;

    // Has to come before the tests below, since they place whatever commands and parameters are
    // left after merging.
    PatternCell::MergeIntoCombinedEffect(a, pA, c, pB);
    // When both columns hold the same command, the second one wins. S3MExtended is excepted
    // because its high nibble selects the actual effect, so two of them may be quite different
    // things.
    if (a == E::None || (a == c && a != E::S3MExtended))
    {
        cell.command = c;
        cell.param = pB;
    }
    else if (c == E::None)
    {
        cell.command = a;
        cell.param = pA;
    }
    else if (cell.volcmd == VolumeCommand::None)
    {
        // With two effects left and a free volume column, both can be kept: the first of the pair
        // goes to the volume column and the second to the effect column.
        uint8_t c1 = static_cast<uint8_t>(a), c2 = static_cast<uint8_t>(c);
        PatternCell::MergeEffectPair(c1, pA, c2, pB);
        cell.volcmd = static_cast<VolumeCommand>(c1);
        cell.vol = pA;
        cell.command = static_cast<E>(c2);
        cell.param = pB;
    }
    else if (PatternCell::TakesPriorityOver(a, c))
    {
        cell.command = a;
        cell.param = pA;
    }
    else
    {
        cell.command = c;
        cell.param = pB;
    }
}

// The six bits of `which` announce, from bit 0 up, note, instrument, volume, effect pair, first
// and second parameter. A field whose bit is clear takes no byte from the track and counts as 0.
void ReadNewCell(zik::FileCursor &track, PatternCell &cell, uint8_t which)
{
    const auto next = [&](int bit) -> uint8_t { return (which & (1 << bit)) ? track.ReadUint8() : 0; };
    cell = PatternCell{};
    if (which & 1)
    {
        const uint8_t note = track.ReadUint8();
        cell.note = note > Notes::Max ? Notes::KeyOff : note;
    }
    cell.instr = next(1);
    // The initialisers run from left to right, which is the order of the bytes in the track.
    // Reordering these names would mix up the fields.
    const uint8_t volume = next(2), effects = next(3), pA = next(4), pB = next(5);
    // Zero means no volume is given. Others are scaled to 0..64 with rounding: 255 gives 64, 2
    // gives 1 and 1 gives 0. This must precede ConvertCellEffects, which looks at whether the
    // volume column is free.
    if (volume != 0)
    {
        cell.volcmd = VolumeCommand::Volume;
        cell.vol = static_cast<uint8_t>((volume + 2) / 4);
    }
    ConvertCellEffects(cell, effects, pA, pB);
}

// Unpacks one run-length coded track into a channel. The cursor is a copy, so the same track can
// be decoded again for other channels and patterns.
void DecodeTrack(zik::FileCursor track, Pattern &pattern, CHANNELINDEX channel)
{
    const uint32_t rows = pattern.GetNumRows();
    uint32_t i = 0;
    while (i < rows && track.HasBytes(1))
    {
        const uint8_t b = track.ReadUint8();
        // The low two bits select the action and the upper six are its operand: a row count less
        // one, a row number, or the field mask for ReadNewCell.
        const uint32_t n = b >> 2;
        switch (b & 3)
        {
        // Leaves n + 1 rows as they are. This may step past the end of the pattern, which the loop
        // condition then catches.
        case 0: i += n + 1; break;
        case 1:
            if (i == 0)
                break; // nothing to repeat yet
            // Copies the row above n + 1 times, so 0x09 (n = 2) fills three rows with the last
            // cell. The end is clipped to the pattern length.
            for (const uint32_t end = std::min(i + n + 1, rows); i < end; i++)
                pattern.GetCell(i, channel) = pattern.GetCell(i - 1, channel);
            break;
        case 2:
            // Only a row already decoded can be copied. A reference to the current or a later row
            // leaves the cell alone but still uses up the row.
            if (n < i)
                pattern.GetCell(i, channel) = pattern.GetCell(n, channel);
            i++;
            break;
        case 3:
            ReadNewCell(track, pattern.GetCell(i, channel), static_cast<uint8_t>(n));
            i++;
            break;
        }
    }
}

// The same data cursor serves all samples, so their bodies are taken in the order of the headers,
// not of the slot numbers.
void ReadSampleHeaders(zik::FileCursor chunk, zik::FileCursor data, CSoundFile &song, uint8_t version, LoadFlags flags)
{
    const uint8_t count = chunk.ReadUint8();
    for (unsigned entry = 0; entry < count; entry++)
    {
        const uint8_t slot = chunk.ReadUint8();
        if (slot == 0 || !chunk.HasBytes(56))
            break;
        // Slots may come in any order and with gaps, so the count follows the highest one seen.
        // ReadInstruments checks its zones against it.
        song.m_NumSamples = std::max<SAMPLEINDEX>(song.m_NumSamples, slot);
        Sample &sample = song.m_Samples[slot];
        sample.ResetToDefaults(MOD_TYPE_MDL);
        std::string name;
        chunk.ReadFixedString(name, 32);
        song.SetSampleName(slot, name);
        chunk.ReadFixedStringToBuffer(sample.m_FileName, 8, zik::FixedTextMode::Blank);
        // The field widened from two to four bytes with version 0x10. The wrong width would shift
        // everything read after it.
        const uint32_t c4Rate = version < 0x10 ? chunk.ReadUint16LE() : chunk.ReadUint32LE();
        // The stored rate belongs to C-4, and the note one octave higher needs twice that: 8363
        // becomes 16726.
        sample.m_C5Rate = c4Rate * 2;
        sample.m_Length = chunk.ReadUint32LE();
        sample.m_LoopStart = chunk.ReadUint32LE();
        const uint32_t loopLength = chunk.ReadUint32LE();
        if (loopLength != 0)
        {
            sample.m_Flags |= SampleFlag::Loop;
            sample.m_LoopEnd = sample.m_LoopStart + loopLength;
        }
        else
            sample.m_LoopEnd = 0;
        // The byte is consumed for all versions, but only older files take the volume from it. In
        // newer ones it comes from the instrument zone.
        const uint8_t volume = chunk.ReadUint8();
        if (version < 0x10)
            sample.m_Volume = volume;
        const uint8_t sampleFlags = chunk.ReadUint8();
        // Length and loop are stored in bytes. Two bytes make one 16-bit sample point, so all
        // three are halved, after the loop end is computed and before the codec uses the length.
        if (sampleFlags & 1)
        {
            sample.m_Flags |= SampleFlag::SixteenBit;
            sample.m_Length /= 2;
            sample.m_LoopStart /= 2;
            sample.m_LoopEnd /= 2;
        }
        if (sampleFlags & 2)
            sample.m_Flags |= SampleFlag::PingPongLoop;
        else
            sample.m_Flags &= ~SampleFlag::PingPongLoop;
        if (HasFlag(flags, LoadFlags::Samples))
            SampleCodec((sampleFlags & 1) ? 16 : 8, SampleCodec::Mono, SampleCodec::LittleEndian,
                        (sampleFlags & 0x0C) ? SampleCodec::MDLPacked : SampleCodec::SignedPCM)
                .ReadSample(sample, data);
    }
}

// Runs once per accepted zone. Envelopes and fade-out belong to the whole instrument, so a later
// zone overrides those of an earlier one. Likewise a sample used by several zones ends up with the
// settings of the last.
void ReadZone(const MDLInstrumentZone &zone, Instrument &instrument, Sample &sample,
              const std::array<MDLEnvelopeList, 3> &envelopes)
{
    ConvertEnvelope(instrument.m_VolumeEnvelope, zone.volumeEnvelope, envelopes[0]);
    ConvertEnvelope(instrument.m_PanningEnvelope, zone.panningEnvelope, envelopes[1]);
    ConvertEnvelope(instrument.m_PitchEnvelope, zone.pitchEnvelope, envelopes[2]);
    // Halved and rounded up, so that a stored 1 remains a fade of 1 rather than none.
    instrument.m_FadeOut = (uint32_t(zone.fadeOut) + 1) / 2;
    Envelope &volume = instrument.m_VolumeEnvelope;
    // A volume envelope without a loop holds its last value rather than ending the note.
    if ((volume.m_Flags & EnvelopeFlag::On) && !(volume.m_Flags & EnvelopeFlag::Loop))
    {
        // The loop covers just the last point: with three points it runs from 2 to 2. The On flag
        // guarantees that there is at least one.
        volume.m_Flags |= EnvelopeFlag::Loop;
        volume.m_LoopStart = volume.m_LoopEnd = static_cast<uint8_t>(volume.size() - 1);
    }
    // Scales 0..64 down to 0..24, so 32 becomes 12. ConvertEnvelope has just refilled the points,
    // which keeps a second zone from scaling them twice.
    for (EnvelopePoint &point : instrument.m_PitchEnvelope)
        point.m_Value = static_cast<uint8_t>(point.m_Value * 6 / 16);

    if (zone.volumeEnvelope & 0x40)
        sample.m_Volume = zone.volume;
    else
        sample.m_Flags |= 0x8000; // the note's volume is left to the channel
    // Doubles 0..127 to 0..254 and caps larger bytes at 254. The value is stored in any case, but
    // the Panning flag is set only if the zone marks it as valid.
    sample.m_Panning = static_cast<uint16_t>(std::min(zone.panning * 2, 254));
    if (zone.panningEnvelope & 0x40)
        sample.m_Flags |= SampleFlag::Panning;
    constexpr uint8_t kVibratoTypes[4] = {0, 3, 1, 0};
    sample.m_VibratoType = kVibratoTypes[zone.vibratoType & 3];
    sample.m_VibratoSweep = zone.vibratoSweep;
    sample.m_VibratoDepth = zone.vibratoDepth;
    sample.m_VibratoRate = zone.vibratoRate;
}

void ReadInstruments(zik::FileCursor chunk, const MDLChunkList &chunks, CSoundFile &song)
{
    // The positions in this array are fixed by ReadZone: volume, panning, pitch. The lists are
    // read once and shared by all instruments.
    const std::array<MDLEnvelopeList, 3> envelopes = {ReadEnvelopeList(chunks.GetChunk(ChunkId("VE"))),
                                                       ReadEnvelopeList(chunks.GetChunk(ChunkId("PE"))),
                                                       ReadEnvelopeList(chunks.GetChunk(ChunkId("FE")))};
    const uint8_t count = chunk.ReadUint8();
    for (unsigned n = 0; n < count && chunk.HasBytes(1); n++)
    {
        uint8_t head[2];
        chunk.ReadStructOrZero(head);
        // Bytes behind the two-byte head: a 32-byte name and 14 per zone, so 60 with two zones.
        // Knowing this up front allows an unusable instrument to be skipped as a whole.
        const std::size_t size = 32 + 14 * std::size_t(head[1]);
        Instrument *instrument = nullptr;
        if (head[0] != 0 && chunk.HasBytes(size))
            instrument = song.CreateInstrumentSlot(head[0]);
        if (instrument == nullptr)
        {
            chunk.Advance(size);
            continue;
        }
        chunk.ReadFixedStringToBuffer(instrument->m_Name, 32);
        uint32_t firstNote = 0;
        for (unsigned z = 0; z < head[1]; z++)
        {
            MDLInstrumentZone zone;
            chunk.ReadStructOrZero(zone);
            // A zone without a usable sample does not move firstNote, so the next good zone also
            // covers its keys.
            if (zone.sample == 0 || zone.sample > song.GetNumSamples())
                continue;
            // Zones that end at 47 and 95 map notes 0..47 and 48..95. The limit of 127 keeps a
            // large lastNote within the keyboard.
            for (uint32_t note = firstNote; note <= std::min<uint32_t>(zone.lastNote, 127); note++)
                instrument->m_SampleMap[note] = zone.sample;
            firstNote = zone.lastNote + 1u;
            ReadZone(zone, *instrument, song.m_Samples[zone.sample], envelopes);
        }
    }
}

void ReadPatterns(const MDLChunkList &chunks, CSoundFile &song, uint8_t version)
{
    // The placeholder lets the track numbers in patterns, which count from 1, index this list
    // directly.
    std::vector<zik::FileCursor> tracks(1); // track 0 is the empty one
    zik::FileCursor tr = chunks.GetChunk(ChunkId("TR"));
    const uint16_t numTracks = tr.ReadUint16LE();
    for (uint32_t t = 1; t <= numTracks && tr.HasBytes(2); t++)
        tracks.push_back(tr.ReadChunk(tr.ReadUint16LE()));

    zik::FileCursor pa = chunks.GetChunk(ChunkId("PA"));
    const uint8_t numPatterns = pa.ReadUint8();
    struct Header
    {
        uint8_t channels = kMDLChannels, lastRow = 63;
        char name[16] = {};
    };
    // Patterns before version 0x10 have no header bytes, so the defaults apply: 32 channels and 64
    // rows. Both passes use this function and so stay in step with the data.
    const auto readHeader = [&pa, version]()
    {
        Header h;
        if (version >= 0x10)
        {
            uint8_t b[18];
            pa.ReadStructOrZero(b);
            h.channels = b[0];
            h.lastRow = b[1];
            std::memcpy(h.name, b + 2, 16);
        }
        return h;
    };
    // A first pass finds how many channels the patterns use.
    for (unsigned pat = 0; pat < numPatterns && pa.HasBytes(1); pat++)
    {
        const Header h = readHeader();
        if (h.channels > song.m_NumChannels && h.channels <= kMDLChannels)
            song.m_NumChannels = h.channels;
        for (CHANNELINDEX chn = 0; chn < h.channels; chn++)
        {
            // The read stands first in the condition so that it takes place for each channel, even
            // one over the limit. Otherwise the cursor would fall out of step with the next
            // pattern.
            if (pa.ReadUint16LE() != 0 && chn >= song.m_NumChannels && chn < kMDLChannels)
                song.m_NumChannels = static_cast<CHANNELINDEX>(chn + 1);
        }
    }

    // Back to the first pattern, just behind the count byte.
    pa.Seek(1);
    song.m_Patterns.SetSize(numPatterns);
    for (PATTERNINDEX pat = 0; pat < numPatterns && pa.HasBytes(1); pat++)
    {
        const Header h = readHeader();
        if (!song.m_Patterns.CreateAt(pat, h.lastRow + 1u))
        {
            // The header is already consumed, and two bytes per channel of track numbers remain to
            // be skipped.
            pa.Advance(2 * std::size_t(h.channels));
            continue;
        }
        Pattern &pattern = song.m_Patterns[pat];
        if (version >= 0x10)
            pattern.SetName(zik::DecodeFixedText(zik::FixedTextMode::Blank, h.name, sizeof(h.name)));
        for (CHANNELINDEX chn = 0; chn < h.channels; chn++)
        {
            const uint16_t t = pa.ReadUint16LE();
            // Track 0 leaves the channel empty, and numbers beyond the tracks actually read are
            // ignored.
            if (t != 0 && t < tracks.size() && chn < song.m_NumChannels)
                DecodeTrack(tracks[t], pattern, chn);
        }
    }

    // Names from this chunk are set last and replace those from the pattern headers.
    zik::FileCursor pn = chunks.GetChunk(ChunkId("PN"));
    for (PATTERNINDEX pat = 0; pat < song.m_Patterns.Size() && pn.HasBytes(16); pat++)
    {
        std::string name;
        pn.ReadSpacePaddedString(name, 16);
        song.m_Patterns[pat].SetName(name);
    }
}

zik::ustring TrackerVersion(uint8_t version)
{
    switch (version)
    {
    case 0x00: return u"2.0 - 2.2b";
    case 0x10: return u"2.3";
    case 0x11: return u"3";
    default: return u"";
    }
}

} // namespace

// On entry the command holds a raw Digitrakker effect number cast to the enum, with 16..21 for the
// second column's own slides. Number and parameter are copied first because set() overwrites both.
// Numbers without a counterpart become None with the parameter unchanged.
void PatternCell::ImportMDLEffect(EffectCommand &command, uint8_t &param)
{
    using E = EffectCommand;
    const uint8_t e = static_cast<uint8_t>(command), p = param;
    const uint8_t h = p >> 4, x = p & 0x0F;
    const auto set = [&](E c, unsigned v)
    {
        command = c;
        param = static_cast<uint8_t>(v);
    };
    switch (e)
    {
    case 1: set(E::PortamentoUp, p); break;
    case 2: set(E::PortamentoDown, p); break;
    case 3: set(E::TonePortamento, p); break;
    case 4: set(E::Vibrato, p); break;
    case 5: set(E::Arpeggio, p); break;
    // Lower values are raised to 32, since IT-style tempo commands treat parameters below 0x20 as
    // tempo slides.
    case 7: set(E::SetTempo, std::max<uint8_t>(p, 32)); break;
    case 8: set(E::SetPanning, (p & 0x7F) * 2); break;
    case 9: set(E::EnvelopePosition, p); break;
    case 11: set(E::PositionJump, p); break;
    case 12: set(E::GlobalVolume, (p + 1) / 2); break;
    // The row is stored as two decimal digits, one per nibble: 0x12 means row 12.
    case 13: set(E::PatternBreak, h * 10 + x); break;
    case 14:
        switch (h)
        {
        // The amount stops at 14, so its nibble never becomes F, the value that fills the other
        // nibble.
        case 0x1: set(E::PanningSlide, (std::min<uint8_t>(x, 14) << 4) | 0x0F); break;
        case 0x2: set(E::PanningSlide, std::min<uint8_t>(x, 14) | 0xF0); break;
        case 0x4: set(E::S3MExtended, 0x30 | x); break;
        case 0x6: set(E::S3MExtended, 0xB0 | x); break;
        case 0x7: set(E::S3MExtended, 0x40 | x); break;
        case 0x9: set(E::Retrigger, x); break;
        // Eb. both this and the next case halve the amount with rounding up, this one into the
        // high nibble: 7 gives 0x40 here and 0x04 there.
        case 0xA: set(E::GlobalVolumeSlide, ((x + 1) * 8) & 0xF0); break;
        case 0xB: set(E::GlobalVolumeSlide, (x + 1) / 2); break;
        case 0xC:
        case 0xD:
        case 0xE: set(E::S3MExtended, p); break;
        case 0xF: set(E::SampleOffset, p); break;
        default: set(E::None, p); break;
        }
        break;
    case 15: set(E::SetSpeed, p); break;
    case 16: // volume slide up
        // Three ranges with different step sizes. 0x10 is divided by four and gives 0x40, 0xE8
        // gives 0x2F, and 0xF8 gives 0x8F. The slide down below mirrors this with the nibbles
        // swapped.
        if (p < 0xE0)
            set(E::VolumeSlide, std::min(p / 4, 15) << 4);
        else if (p < 0xF0)
            set(E::VolumeSlide, ((p & 0x0C) << 2) | 0x0F);
        else
            set(E::VolumeSlide, ((p & 0x0F) << 4) | 0x0F);
        break;
    case 17: // volume slide down
        if (p < 0xE0)
            set(E::VolumeSlide, std::min(p / 4, 15));
        else if (p < 0xF0)
            set(E::VolumeSlide, ((p >> 2) & 3) | 0xF0);
        else
            set(E::VolumeSlide, p);
        break;
    case 18: set(E::Retrigger, p); break;
    case 19: set(E::Tremolo, p); break;
    case 20: set(E::Tremor, p); break;
    default: set(E::None, p); break;
    }
}

// Nothing in the song is changed until the signature and the info block have been read, so a
// rejected file leaves it as it was. A probe checks the signature and version byte only.
bool CSoundFile::ReadMDL(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    uint8_t signature[5];
    if (!file.ReadStruct(signature) || std::memcmp(signature, "DMDL", 4) != 0 || signature[4] >= 0x20)
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;
    const uint8_t version = signature[4];

    const MDLChunkList chunks = MDLChunkList::Read(file);
    zik::FileCursor in = chunks.GetChunk(ChunkId("IN"));
    MDLInfoBlock info;
    if (!in.ReadStruct(info))
        return false;

    InitializeForType(MOD_TYPE_MDL);
    m_SongFlags = SongFlag::ITCompatGxx;
    m_CompatFlags.Reset(Compat::ITVibratoTremoloPanbrello);
    m_CompatFlags.Reset(Compat::NoteCutStopsSample);
    m_CompatFlags.Set(Compat::PerChannelGlobalVolSlideMemory);
    m_FormatDetails.formatName = u"Digitrakker";
    m_FormatDetails.type = u"mdl";
    m_FormatDetails.madeWithTracker = u"Digitrakker " + TrackerVersion(version);
    m_FormatDetails.charset = zik::Charset::CP437;

    m_SongName = zik::DecodeFixedText(zik::FixedTextMode::Blank, info.title, sizeof(info.title));
    m_Artist = zik::ToWide(zik::Charset::CP437,
                           zik::DecodeFixedText(zik::FixedTextMode::Blank, info.composer, sizeof(info.composer)));
    // Shifts 0..255 to 1..256. The sum is wider than a byte, so 255 does not wrap to 0.
    m_DefaultGlobalVolume = info.globalVolume + 1u;
    m_DefaultSpeed = std::max<uint8_t>(info.speed, 1);
    // The model holds tempo in units of 1/10000, so 125 becomes 1250000. Values below 4 are raised
    // to 4.
    m_DefaultTempo = std::max<uint8_t>(info.tempo, 4) * 10000u;

    // Continues on the cursor right behind the info block and must leave it at the channel names,
    // which the loop below reads.
    ReadOrdersU8(m_Sequences(), in, info.numOrders, kNoMarker, kNoMarker);
    m_Sequences().SetRestartPos(info.restartPos);

    m_NumChannels = 0;
    for (CHANNELINDEX chn = 0; chn < kMDLChannels; chn++)
    {
        ChannelSettings &settings = m_ChannelSettings[chn];
        settings.Reset();
        const uint8_t setting = info.channelSettings[chn];
        settings.panning = static_cast<uint16_t>((setting & 0x7F) * 2);
        // 127 doubled is only 254, so the rightmost setting is moved to the full 256.
        if (settings.panning == 254)
            settings.panning = 256;
        // The count ends at the last channel that is not off, and muted channels before it are
        // included. ReadPatterns may raise it further.
        if (setting & 0x80)
            settings.flags |= ChannelSettings::FlagMute;
        else
            m_NumChannels = static_cast<CHANNELINDEX>(chn + 1);
        in.ReadFixedStringToBuffer(settings.name, 8);
    }

    if (chunks.Has(ChunkId("ME")))
    {
        zik::FileCursor me = chunks.GetChunk(ChunkId("ME"));
        const auto view = me.ReadDataView(me.GetLength());
        m_SongMessage.SetFromText(reinterpret_cast<const char *>(view.data()), view.size(), SongMessage::leCR);
    }
    // Samples come before instruments: zones are checked against the number of samples and then
    // write volume, panning and vibrato into them, which ResetToDefaults would otherwise wipe.
    if (chunks.Has(ChunkId("IS")))
        ReadSampleHeaders(chunks.GetChunk(ChunkId("IS")), chunks.GetChunk(ChunkId("SA")), *this, version, flags);
    if (chunks.Has(ChunkId("II")))
        ReadInstruments(chunks.GetChunk(ChunkId("II")), chunks, *this);
    if (HasFlag(flags, LoadFlags::Patterns))
        ReadPatterns(chunks, *this, version);
    return true;
}
