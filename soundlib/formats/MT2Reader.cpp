// MadTracker 2 modules ("MT2"): the header, order list, patterns with their cell conversion, the drum channels
// and their patterns, and the song chunks (track settings, names, message, tempo, VST plug-ins). The instruments
// and samples that follow are read in MT2ReaderInstruments.cpp.

#include "soundlib/formats/MT2Reader.h"

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "common/Format.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/S3MITEffects.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/plugins/PluginSlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace MT2
{

// Unsigned subtraction folds both ends of a range into one test: a version below 0x200 or a
// channel count of 0 wraps to a huge number and fails. Versions 0x200 to 0x2FF and 1 to 64
// channels pass. The limit of 256 orders is the size of the order table that ReadMT2 reads after
// the header.
bool FileHeader::IsValid() const
{
    return std::memcmp(signature, "MT20", 4) == 0 && version - 0x200u <= 0xFFu && numChannels - 1u <= 63u &&
           numOrders <= 256 && numInstruments < 256 && numSamples < 4000;
}

} // namespace MT2

namespace
{

#pragma pack(push, 1)
// The start of the drum block. ReadMT2 takes a block of at least this size as the sign that the
// song has drum channels, so a changed layout would also change which songs get them.
struct Mt2DrumSetup
{
    uint16_t numDrumPatterns;
    // Counted from 0; ReadDrums adds 1 to get the sample slot.
    uint16_t drumSamples[8];
    // Runs parallel to the song's order list: entry n is the drum pattern played along with order
    // n.
    uint8_t drumPatternOrder[256];
};
static_assert(sizeof(Mt2DrumSetup) == 274);

struct Mt2TrackRecord
{
    uint16_t volume;
    uint8_t unused1;
    // Counted from 0. ReadSongChunks acts on it only when it is higher than the track's own
    // number, so 0 means no routing.
    int8_t output; // the track this one's output goes to
    uint8_t unused2[1026];
};
static_assert(sizeof(Mt2TrackRecord) == 1030);

struct Mt2PluginRecord
{
    char dllName[64];
    char programName[28];
    uint32_t uniqueID;
    uint32_t unused1;
    uint32_t programNumber;
    uint8_t isChunk;
    uint8_t track; // at or above the channel count: the master output
    uint8_t unused2[18];
    uint32_t dataSize; // chunk bytes, or number of float parameters
};
static_assert(sizeof(Mt2PluginRecord) == 128);
#pragma pack(pop)

// The fields stand in file order, and in packed patterns bit n of the info byte says whether field
// n is stored. DecodePattern fills the cell by position, so the order must not change.
struct Mt2Cell
{
    uint8_t note, instr, vol, pan, fxKind, fxParam1, fxParam2;

    // Converts the cell; true when it holds a tempo or speed command of the old kind, which puts the whole song
    // in classic tempo mode.
    static bool ToPatternCell(const CSoundFile &song, PatternCell &target, const Mt2Cell &source);
};

// Converts the volume column first, then the effect, and the panning last, because panning takes
// whichever column is still free. The target is cleared first, so nothing from an earlier cell
// survives.
bool Mt2Cell::ToPatternCell(const CSoundFile &song, PatternCell &m, const Mt2Cell &c)
{
    bool oldTempo = false;
    m.Clear();
    // Notes 1 to 96 move up an octave, to 13 to 108; anything higher is a key-off, and 0 leaves
    // the note empty.
    if (c.note > 0 && c.note <= 96)
        m.note = static_cast<uint8_t>(c.note + 12);
    else if (c.note > 96)
        m.note = Notes::KeyOff;
    m.instr = c.instr;

    // 0x10 to 0x90 maps to volume 0 to 64: 0x90 gives (144 - 16) / 2 = 64. The slides keep their
    // low four bits as the amount. Values outside the listed ranges leave the column empty.
    if (c.vol >= 0x10 && c.vol <= 0x90)
        m.volcmd = VolumeCommand::Volume, m.vol = static_cast<uint8_t>((c.vol - 0x10) / 2);
    else if (c.vol >= 0xA0 && c.vol <= 0xAF)
        m.volcmd = VolumeCommand::VolSlideDown, m.vol = c.vol & 0x0F;
    else if (c.vol >= 0xB0 && c.vol <= 0xBF)
        m.volcmd = VolumeCommand::VolSlideUp, m.vol = c.vol & 0x0F;
    else if (c.vol >= 0xC0 && c.vol <= 0xCF)
        m.volcmd = VolumeCommand::FineVolDown, m.vol = c.vol & 0x0F;
    else if (c.vol >= 0xD0 && c.vol <= 0xDF)
        m.volcmd = VolumeCommand::FineVolUp, m.vol = c.vol & 0x0F;

    const uint8_t a = c.fxParam1, b = c.fxParam2;
    auto set = [&m](EffectCommand command, unsigned param)
    {
        m.command = command;
        m.param = static_cast<uint8_t>(param);
    };
    // Kind 0 with both parameters 0 is an empty effect. Without this test it would go through the
    // MOD conversion as effect 0.
    if (c.fxKind != 0 || a != 0 || b != 0)
    {
        switch (c.fxKind)
        {
        case 0x00:
            // The second parameter is the MOD effect number and the first its parameter. The
            // number sits in the command field just until ImportMODEffect translates it.
            m.command = static_cast<EffectCommand>(b);
            m.param = a;
            m.ImportMODEffect();
            m.ConvertEffect(MOD_TYPE_XM, MOD_TYPE_IT, song);
            // Tested on the raw number (effect F sets speed or tempo), as the two conversions
            // above may have changed the command.
            oldTempo = b == 0x0F;
            break;
        // The two bytes form one 16-bit value whose lowest four bits are dropped: b = 0x02 and a =
        // 0x40 give 0x24. From b = 0x10 on the result no longer fits a byte and is held at 255.
        // The next two kinds work alike.
        case 0x01:
            set(EffectCommand::PortamentoUp, std::min(255u, unsigned(b << 4) | (a >> 4)));
            break;
        case 0x02:
            set(EffectCommand::PortamentoDown, std::min(255u, unsigned(b << 4) | (a >> 4)));
            break;
        case 0x03:
            set(EffectCommand::TonePortamento, std::min(255u, unsigned(b << 4) | (a >> 4)));
            break;
        case 0x04:
            set(EffectCommand::Vibrato, (b & 0xF0) | (a >> 4));
            break;
        // A nonzero first parameter wins. When it is 0, just the values 1 and 2 of the second give
        // a command; others leave the effect empty.
        case 0x08:
            if (a != 0)
                set(EffectCommand::SetPanning, a);
            else if (b == 1 || b == 2)
                set(EffectCommand::S3MExtended, 0x91);
            break;
        case 0x0C:
            set(EffectCommand::SetVolume, b >> 1);
            break;
        // Unlike kinds 0x00 and 0x10, this tempo command does not report the old kind, so it
        // leaves the song's tempo mode alone.
        case 0x0F:
            if (b != 0)
                set(EffectCommand::SetTempo, b);
            else
                set(EffectCommand::SetSpeed, a & 0x0F);
            break;
        case 0x10:
            m.command = static_cast<EffectCommand>(b);
            m.param = a;
            ImportS3MEffect(m, true);
            // Here the test comes after the import, because it compares with the player's own
            // command numbers and not with the raw effect number.
            oldTempo = m.command == EffectCommand::SetTempo || m.command == EffectCommand::SetSpeed;
            break;
        case 0x1D:
            set(EffectCommand::Tremor, a);
            break;
        case 0x20:
            set(EffectCommand::MidiMacro, b >> 1);
            break;
        case 0x22:
            set(EffectCommand::MidiMacro, (b >> 1) & 0x78);
            break;
        case 0x24:
            set(EffectCommand::S3MExtended, 0x9F);
            break;
        case 0x80:
            set(EffectCommand::ChannelVolume, b >> 2);
            break;
        // Fills both columns, replacing a volume command converted above. The delay is capped at
        // 15 so that adding it to 0xD0 cannot spill into the upper four bits.
        case 0x9D:
            m.volcmd = VolumeCommand::Offset;
            m.vol = b >> 3;
            set(EffectCommand::S3MExtended, 0xD0 + std::min<unsigned>(a, 15));
            break;
        default:
            break;
        }
    }

    // 0 means no panning. An empty effect column takes the full value; otherwise a free volume
    // column takes a quarter of it, so 0x80 becomes 32. When both columns are in use, the panning
    // is dropped.
    if (c.pan != 0)
    {
        if (m.command == EffectCommand::None)
            set(EffectCommand::SetPanning, c.pan);
        else if (m.volcmd == VolumeCommand::None)
            m.volcmd = VolumeCommand::Panning, m.vol = c.pan >> 2;
    }
    return oldTempo;
}

// Decodes one pattern into cells that already exist, and returns whether a cell held an old tempo
// command. The pattern must have at least one row, because the packed branch divides by the row
// count. The cursor is a copy, so the caller's position does not depend on how much is read here.
bool DecodePattern(CSoundFile &song, Pattern &pattern, zik::FileCursor data, const MT2::FileHeader &h)
{
    bool oldTempo = false;
    const uint32_t rows = pattern.GetNumRows();
    // Packed data runs down a whole channel before it goes to the next one; unpacked data runs
    // across the channels row by row.
    if (h.flags & 1)
    {
        uint32_t row = 0;
        uint32_t chn = 0;
        while (data.HasBytes(1) && chn < h.numChannels)
        {
            uint8_t info = data.ReadUint8();
            uint32_t repeat = 0;
            // 0xFF is a prefix and not a set of field bits: a repeat count and the real info byte
            // follow it.
            if (info == 0xFF)
            {
                repeat = data.ReadUint8();
                info = data.ReadUint8();
            }
            uint8_t bytes[7] = {};
            for (unsigned bit = 0; bit < 7; bit++)
            {
                if (info & (1u << bit))
                    bytes[bit] = data.ReadUint8();
            }
            // With no field bits set nothing is stored, but the position below still moves on. A
            // repeat of 15 with an empty info byte thus skips 16 rows.
            if (info & 0x7F)
            {
                const Mt2Cell cell{bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6]};
                PatternCell &target = pattern.GetCell(row, static_cast<CHANNELINDEX>(chn));
                oldTempo |= Mt2Cell::ToPatternCell(song, target, cell);
                // Copies stop at the end of the channel. The row is below the row count here, so
                // the subtraction cannot wrap: in a 64-row pattern, row 60 with a repeat of 9 gets
                // 3 copies.
                const uint32_t copies = std::min(repeat, rows - row - 1);
                for (uint32_t i = 1; i <= copies; i++)
                    pattern.GetCell(row + i, static_cast<CHANNELINDEX>(chn)) = target;
            }
            // The quotient carries into the channel and the remainder is the new row: 60 + 10 = 70
            // in a 64-row pattern means one channel on, row 6. In short patterns a long repeat can
            // pass several channels at once.
            row += repeat + 1;
            chn += row / rows;
            row %= rows;
        }
    }
    else
    {
        for (uint32_t row = 0; row < rows; row++)
        {
            for (CHANNELINDEX chn = 0; chn < h.numChannels; chn++)
            {
                uint8_t bytes[7];
                // Data that ends early reads as zeros, which convert to empty cells.
                data.ReadStructOrZero(bytes);
                const Mt2Cell cell{bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6]};
                oldTempo |= Mt2Cell::ToPatternCell(song, pattern.GetCell(row, chn), cell);
            }
        }
    }
    return oldTempo;
}

// The plug-in at the end of the chain that starts at the given slot (1-based); 0-based result.
uint8_t EndOfPluginChain(const CSoundFile &song, uint8_t firstSlot)
{
    // The slot must not be 0, which would wrap to 255. Callers check that the channel has a
    // plug-in first.
    uint8_t slot = static_cast<uint8_t>(firstSlot - 1);
    // A chain of routings only goes forwards, but a broken file may loop: never take more steps than slots.
    for (std::size_t steps = 0; steps < kMaxMixPlugins; steps++)
    {
        const uint8_t next = song.m_MixPlugins[slot].info.OutputSlot();
        if (next == 0xFF || next >= kMaxMixPlugins)
            break;
        slot = next;
    }
    return slot;
}

std::string LibraryName(const Mt2PluginRecord &record)
{
    std::string name =
        zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, record.dllName, sizeof(record.dllName));
    // Drops a three-letter extension: "Synth.dll" becomes "Synth". A name that is nothing but the
    // extension is kept.
    if (name.size() > 4 && name[name.size() - 4] == '.')
        name.resize(name.size() - 4);
    return name;
}

// Record i goes into plug-in slot i, while channels refer to slots counted from 1, with 0 for
// none. Reading stops at the first incomplete record.
void ReadPlugins(CSoundFile &song, zik::FileCursor &body, uint32_t count, uint16_t version)
{
    for (uint32_t i = 0; i < std::min<uint32_t>(count, 250); i++)
    {
        Mt2PluginRecord record;
        if (!body.ReadStruct(record))
            break;
        // From this version on, 64 more bytes stand between the record and its state data; they
        // must be passed or the state would be read from the wrong place.
        if (version >= 0x250)
            body.Advance(64);
        MixPluginSlot &slot = song.m_MixPlugins[i];
        slot.Destroy();
        zik::CharBufRef(slot.info.libraryName).Assign(LibraryName(record));
        zik::CharBufRef(slot.info.name)
            .Assign(zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, record.programName,
                                         sizeof(record.programName)));
        slot.info.pluginId1 = 0x56737450; // "PtsV"
        slot.info.pluginId2 = record.uniqueID;

        if (record.track < song.m_NumChannels)
        {
            ChannelSettings &channel = song.m_ChannelSettings[record.track];
            // The first plug-in of a track becomes the channel's own, and later ones are hung on
            // the end of its chain. Plug-ins 0, 2 and 5 on one track give mixPlugin 1, with slot 0
            // feeding slot 2 and slot 2 feeding slot 5.
            if (channel.mixPlugin == 0)
                channel.mixPlugin = static_cast<uint8_t>(i + 1);
            else
                song.m_MixPlugins[EndOfPluginChain(song, channel.mixPlugin)].info.RouteOutputTo(
                    static_cast<uint16_t>(i));
        }
        else
        {
            slot.info.routingFlags |= MixPluginInfo::MasterEffect;
        }

        // A record may claim gigabytes of state: it holds no more than the chunk still has.
        const uint32_t size = record.dataSize;
        if (record.isChunk)
        {
            slot.defaultProgram = -1;
            const std::size_t n = std::min<std::size_t>(size, body.Remaining());
            slot.state.resize(4 + n);
            // These four bytes mark the state as an opaque chunk. A state made of float parameters
            // has four zero bytes in their place.
            std::memcpy(slot.state.data(), "fEvN", 4);
            body.ReadBytes(slot.state.data() + 4, n);
        }
        else
        {
            slot.defaultProgram = static_cast<int32_t>(record.programNumber);
            // Rounded up so that a cut-off last value still counts: 10 bytes left allow 3
            // parameters. The partial one becomes 0.0 and its bytes are passed over.
            const std::size_t n = std::min<std::size_t>(size, (body.Remaining() + 3) / 4);
            slot.state.assign(4 + 4 * n, 0);
            for (std::size_t p = 0; p < n; p++)
            {
                float value = 0.0f;
                if (body.HasBytes(4))
                    value = body.ReadFloatLE();
                else
                    body.Advance(body.Remaining());
                std::memcpy(slot.state.data() + 4 + 4 * p, &value, 4);
            }
        }
    }
}

// A tempo (x 10000) from a tick length in samples at 44100 Hz. Very short ticks give tempos no player runs at (and
// beyond 32 bits): they are kept within what the format plays.
uint32_t TempoWithinFormat(const CSoundFile &song, double tempo)
{
    const FormatSpecification &specs = song.GetModSpecifications();
    // The limits are applied while the value is still a double, since converting one too large for
    // 32 bits is undefined. Clamping does not catch NaN, so callers must pass a real number.
    return static_cast<uint32_t>(
        std::clamp(tempo, double(specs.tempoMinBPM) * 10000.0, double(specs.tempoMaxBPM) * 10000.0));
}

// Links steps of ReadMT2: the patterns set oldTempo, which decides whether the "BPM+" chunk
// counts, and the "VST2" chunk sets numPlugins, which the skipping of automation data needs.
struct ChunkState
{
    bool oldTempo = false;
    uint32_t numPlugins = 0;
};

// Runs after the patterns are decoded and the header tempo is set, because "BPM+" may replace that
// tempo. Every chunk body is a cursor of its own, so an unknown or partly read chunk cannot shift
// the start of the next one.
void ReadSongChunks(CSoundFile &song, zik::FileCursor chunks, const MT2::FileHeader &h, LoadFlags flags,
                    ChunkState &state)
{
    // Routing is collected here and applied after the loop, when the plug-ins are known whatever
    // order the chunks come in.
    std::vector<int8_t> outputs(song.m_NumChannels, 0);
    while (chunks.HasBytes(8))
    {
        char id[4];
        chunks.ReadBytes(id, 4);
        zik::FileCursor body = chunks.ReadChunk(chunks.ReadUint32LE());
        if (std::memcmp(id, "BPM+", 4) == 0)
        {
            // A song in classic tempo mode keeps the tempo worked out from the header.
            if (state.oldTempo)
                continue;
            song.m_TempoMode = TempoMode::Modern;
            const double d = body.ReadDoubleLE();
            // Only a real, positive tick length gives a tempo; the result stays within the format's range.
            if (std::isfinite(d) && d > 0.0)
            {
                song.m_DefaultTempo = TempoWithinFormat(
                    song, 26460000000.0 / (double(song.m_DefaultRowsPerBeat) * song.m_DefaultSpeed * d));
            }
        }
        else if (std::memcmp(id, "TRKS", 4) == 0)
        {
            const uint16_t v = body.ReadUint16LE();
            // One 16-bit level sets both: 0x6000 gives 96 for samples and half of that, 48, for
            // plug-ins.
            song.m_SamplePreAmp = v >> 8;
            song.m_PluginPreAmp = v >> 9;
            for (CHANNELINDEX chn = 0; chn < song.m_NumChannels; chn++)
            {
                Mt2TrackRecord record;
                if (!body.ReadStruct(record))
                    break;
                song.m_ChannelSettings[chn].volume = record.volume >> 10;
                outputs[chn] = record.output;
            }
        }
        else if (std::memcmp(id, "TRKL", 4) == 0)
        {
            for (CHANNELINDEX chn = 0; chn < song.m_NumChannels && body.HasBytes(1); chn++)
            {
                std::string name;
                body.ReadNullString(name);
                std::replace(name.begin(), name.end(), '\0', ' ');
                while (!name.empty() && name.back() == ' ')
                    name.pop_back();
                char *field = song.m_ChannelSettings[chn].name;
                // The field is zeroed and at most its size less one is copied, so a long name is
                // cut and still ends in a null.
                std::memset(field, 0, sizeof(ChannelSettings::name));
                std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), sizeof(ChannelSettings::name) - 1));
            }
        }
        else if (std::memcmp(id, "PATN", 4) == 0)
        {
            for (PATTERNINDEX pat = 0; pat < h.numPatterns && pat < song.m_Patterns.Size() && body.HasBytes(1); pat++)
            {
                std::string name;
                body.ReadNullString(name);
                song.m_Patterns[pat].SetName(name);
            }
        }
        else if (std::memcmp(id, "MSG\0", 4) == 0)
        {
            body.Advance(1);
            song.m_SongMessage.SetFromFile(body, body.Remaining(), SongMessage::leCRLF);
        }
        else if (std::memcmp(id, "SUM\0", 4) == 0)
        {
            body.Advance(6);
            std::string artist;
            body.ReadNullString(artist);
            // This text stands for the lack of a name, so it is not stored as the artist.
            if (artist != "Unregistered")
                song.m_Artist = zik::ToWide(zik::Charset::Windows1252, artist);
        }
        else if (std::memcmp(id, "VST2", 4) == 0)
        {
            // Stored even when plug-in settings are not loaded: from version 0x250 on, ReadMT2
            // needs the count to find the end of the automation data.
            state.numPlugins = body.ReadUint32LE();
            if (HasFlag(flags, LoadFlags::PluginSettings))
                ReadPlugins(song, body, state.numPlugins, h.version);
        }
    }

    for (CHANNELINDEX c = 0; c < song.m_NumChannels; c++)
    {
        const int t = outputs[c];
        // Routing goes to a higher track that has a plug-in. If track 1 feeds track 3 and track 3
        // uses plug-in 5, track 1 takes plug-in 5 too, or, with plug-ins of its own, sends the end
        // of its chain to slot 4, the same plug-in counted from 0.
        if (t <= c || t >= song.m_NumChannels || song.m_ChannelSettings[t].mixPlugin == 0)
            continue;
        const uint8_t target = song.m_ChannelSettings[t].mixPlugin;
        if (song.m_ChannelSettings[c].mixPlugin == 0)
            song.m_ChannelSettings[c].mixPlugin = target;
        else
            song.m_MixPlugins[EndOfPluginChain(song, song.m_ChannelSettings[c].mixPlugin)].info.RouteOutputTo(
                static_cast<uint16_t>(target - 1));
    }
}

// Makes an instrument for each drum while slots last, reads the drum patterns from the file, and
// merges them into the last eight channels of the song's patterns. It must be called with the file
// just behind the normal patterns.
void ReadDrums(CSoundFile &song, zik::FileCursor &file, zik::FileCursor drumBlock, MT2::ReadState &state,
               LoadFlags flags)
{
    Mt2DrumSetup setup;
    drumBlock.ReadStructOrZero(setup);
    const MT2::FileHeader &h = state.header;
    const INSTRUMENTINDEX limit =
        std::min<INSTRUMENTINDEX>(song.GetModSpecifications().maxInstruments, kMaxInstruments - 1);
    // Starts behind the instruments the file declares, so that the drums do not take their slots.
    INSTRUMENTINDEX next = h.numInstruments + 1u;
    for (std::size_t d = 0; d < 8; d++)
    {
        state.drumSamples[d] = setup.drumSamples[d];
        while (next <= limit && song.m_Instruments[next] != nullptr)
            next++;
        // Goes on rather than stopping, so that the sample numbers of the remaining drums are
        // still recorded in the state.
        if (next > limit)
            continue;
        Instrument *instrument = song.CreateInstrumentSlot(next, static_cast<SAMPLEINDEX>(setup.drumSamples[d] + 1));
        if (instrument == nullptr)
            continue;
        const std::string name = "Drum #" + std::to_string(d + 1);
        zik::CharBufRef(instrument->m_Name).Assign(name);
        state.drumInstruments[d] = next;
        song.m_NumInstruments = std::max(song.m_NumInstruments, next);
    }

    struct DrumPattern
    {
        uint16_t rows;
        zik::FileCursor data;
    };
    std::vector<DrumPattern> drumPatterns;
    for (uint32_t i = 0; i < setup.numDrumPatterns && file.HasBytes(2); i++)
    {
        const uint16_t rows = file.ReadUint16LE();
        // A row is 32 bytes: eight drums of 4 bytes each.
        drumPatterns.push_back({rows, file.ReadChunk(std::size_t(rows) * 32)});
    }
    // Comes after the drum patterns are read, because the file has to stand behind them for what
    // ReadMT2 reads next.
    if (!HasFlag(flags, LoadFlags::Patterns))
        return;

    Sequence &order = song.m_Sequences();
    // The drum pattern merged into each pattern first. 0xFFFF means none yet and cannot clash with
    // a real number, as those come from single bytes.
    std::vector<uint16_t> firstDrumPattern(h.numPatterns, 0xFFFF);
    const CHANNELINDEX firstDrumChannel = static_cast<CHANNELINDEX>(song.m_NumChannels - 8);
    for (std::size_t o = 0; o < std::min<std::size_t>(h.numOrders, order.size()); o++)
    {
        const uint16_t dp = setup.drumPatternOrder[o];
        PATTERNINDEX pat = order[o];
        if (dp >= drumPatterns.size() || pat >= h.numPatterns)
            continue;
        if (firstDrumPattern[pat] == 0xFFFF)
        {
            firstDrumPattern[pat] = dp;
        }
        else if (firstDrumPattern[pat] != dp)
        {
            // One pattern can be played with different drums, but its cells hold one set. If order
            // 0 plays pattern 3 with drums 1 and order 5 plays it with drums 2, order 5 is pointed
            // at a copy of pattern 3.
            const PATTERNINDEX copy = song.m_Patterns.Duplicate(pat);
            if (copy != kPatternIndexInvalid)
            {
                order[o] = copy;
                pat = copy;
            }
        }
        if (!song.m_Patterns.HasPattern(pat))
            continue;
        Pattern &pattern = song.m_Patterns[pat];
        const DrumPattern &drums = drumPatterns[dp];
        for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
        {
            for (CHANNELINDEX d = 0; d < 8; d++)
            {
                PatternCell &cell = pattern.GetCell(row, static_cast<CHANNELINDEX>(firstDrumChannel + d));
                // Cleared before the length check, so rows past the end of a shorter drum pattern
                // end up empty, and a copied pattern loses the drums it was copied with.
                cell.Clear();
                if (row >= drums.rows)
                    continue;
                uint8_t b[4] = {};
                // Row 2 of drum 3 starts at byte 2 * 32 + 3 * 4 = 76.
                drums.data.GetChunkAt(std::size_t(row) * 32 + d * 4u, 4).ReadBytes(b, 4);
                if (b[0] & 0x80)
                {
                    cell.note = 61;
                    cell.instr = static_cast<uint8_t>(state.drumInstruments[d]);
                }
                if (b[0] & 0x1F)
                {
                    cell.command = EffectCommand::S3MExtended;
                    cell.param = static_cast<uint8_t>(0xD0 + std::min(b[0] & 0x1F, 15));
                }
                cell.volcmd = VolumeCommand::Volume;
                // Rounds up, so 1 stays audible as 1 and 255 becomes 64. The volume is set even on
                // rows without a hit.
                cell.vol = static_cast<uint8_t>((b[1] + 3) >> 2);
            }
        }
    }
}

void SkipMt2AutomationTrack(uint16_t version, zik::FileCursor &file)
{
    uint32_t flags;
    if (version >= 0x203)
    {
        flags = file.ReadUint32LE();
        file.Advance(4);
    }
    else
    {
        flags = file.ReadUint16LE();
        file.Advance(2);
    }
    // Each pass clears the lowest set bit, so 260 bytes are skipped per set bit: flags of 0x0B
    // skip 780 bytes.
    for (; flags != 0; flags &= flags - 1)
        file.Advance(260);
}

} // namespace

// Reads the file front to back, but holds the drum block and the song chunks as separate cursors
// until the patterns are decoded, because the tempo mode depends on the pattern commands. Every
// section has to be passed in full, even when its content is not wanted, since the next one starts
// where it ends.
bool CSoundFile::ReadMT2(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    MT2::ReadState state;
    MT2::FileHeader &h = state.header;
    if (!file.ReadStruct(h) || !h.IsValid() || !file.HasBytes(256))
        return false;
    // Answers before anything in the song is changed, as does the failure above.
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_MT2);
    for (CHANNELINDEX chn = 0; chn < 127; chn++)
        ResetChannel(chn);

    char minor[4];
    // Two hex digits, so version 0x250 is shown as 2.50.
    std::snprintf(minor, sizeof(minor), "%02x", h.version & 0xFF);
    m_FormatDetails.formatName =
        zik::FormatPlaceholders(u"MadTracker %1.%2", {zik::ToWide(zik::Charset::ASCII, std::to_string(h.version >> 8)),
                                                      zik::ToWide(zik::Charset::ASCII, minor)});
    m_FormatDetails.type = u"mt2";
    m_FormatDetails.madeWithTracker =
        zik::ToWide(zik::Charset::Windows1252,
                    zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, h.trackerName, sizeof(h.trackerName)));
    m_FormatDetails.charset = zik::Charset::Windows1252;
    m_SongName = zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, h.songName, sizeof(h.songName));

    m_NumChannels = h.numChannels;
    // Kept at 1 or more, like the rows per beat below, because the tempo formulas divide by both.
    m_DefaultSpeed = std::clamp<uint32_t>(h.ticksPerLine, 1, 31);
    // 125 BPM in units of 1/10000. It stays when the header's tick length is out of range and no
    // "BPM+" chunk replaces it.
    m_DefaultTempo = 1250000;
    m_SongFlags = SongFlag::ITCompatGxx | SongFlag::LinearSlides | SongFlag::ExtendedFilterRange;
    m_NumInstruments = h.numInstruments;
    m_NumSamples = h.numSamples;
    m_DefaultRowsPerBeat = std::clamp<uint32_t>(h.linesPerBeat, 1, 32);
    m_DefaultRowsPerMeasure = 4 * m_DefaultRowsPerBeat;
    m_SamplePreAmp = 96;
    m_PluginPreAmp = 48;

    uint8_t orders[256];
    file.ReadStructOrZero(orders);
    zik::FileCursor orderBytes(orders, orders + sizeof(orders));
    // Every byte is a pattern number: no value is taken as an end or skip marker.
    ReadOrdersU8(m_Sequences(), orderBytes, h.numOrders, 0x100, 0x100);
    m_Sequences().SetRestartPos(h.restartPos);

    const zik::FileCursor drumBlock = file.ReadChunk(file.ReadUint16LE());
    const zik::FileCursor songChunks = file.ReadChunk(file.ReadUint32LE());
    state.hasDrums = drumBlock.GetLength() >= sizeof(Mt2DrumSetup);
    // The drums get eight channels behind the file's own. h.numChannels keeps the old count, which
    // the pattern data is laid out by.
    if (state.hasDrums)
        m_NumChannels = static_cast<CHANNELINDEX>(m_NumChannels + 8);

    if (HasFlag(flags, LoadFlags::Patterns))
        m_Patterns.SetSize(h.numPatterns);
    ChunkState chunkState;
    for (PATTERNINDEX pat = 0; pat < h.numPatterns; pat++)
    {
        const uint32_t rows = std::min<uint32_t>(file.ReadUint16LE(), 1024);
        // Rounded up to an even length, so 5 becomes 6. The sum is done in 64 bits so that the
        // largest length does not wrap to 0.
        const uint64_t length = (uint64_t(file.ReadUint32LE()) + 1) & ~uint64_t(1);
        const zik::FileCursor data = file.ReadChunk(static_cast<std::size_t>(length));
        // The data has been taken from the file by now, so a skipped pattern does not disturb the
        // next. Patterns without rows must not reach DecodePattern.
        if (rows == 0 || !HasFlag(flags, LoadFlags::Patterns) || !m_Patterns.CreateAt(pat, rows))
            continue;
        chunkState.oldTempo |= DecodePattern(*this, m_Patterns[pat], data, h);
    }

    if (h.samplesPerTick >= 2 && h.samplesPerTick <= 4999)
    {
        if (!chunkState.oldTempo)
        {
            // The constant is 44100 samples * 60 seconds * 10000. With 882 samples per tick, 4
            // rows per beat and speed 6 it gives 1250000, or 125 BPM.
            m_DefaultTempo = TempoWithinFormat(
                *this, 26460000000.0 / (double(h.samplesPerTick) * m_DefaultRowsPerBeat * m_DefaultSpeed));
            m_TempoMode = TempoMode::Modern;
        }
        else
        {
            // The classic tempo does not depend on speed or rows per beat: it is 44100 * 2.5 *
            // 10000 over the tick length, rounded to nearest. 882 samples again give 1250000.
            const int64_t tempo = (int64_t(1102500000) + h.samplesPerTick / 2) / h.samplesPerTick;
            m_DefaultTempo = static_cast<uint32_t>(std::min<int64_t>(tempo, 0x7FFFFFFF));
            m_TempoMode = TempoMode::Classic;
        }
    }

    ReadSongChunks(*this, songChunks, h, flags, chunkState);

    if (state.hasDrums)
        ReadDrums(*this, file, drumBlock, state, flags);

    if (h.flags & 2)
    {
        // Automation is stored per track, so the count must match the file: 8 channels plus 8
        // drums, the extra track and 2 plug-ins make 19. The sum is 64-bit because the plug-in
        // count can be any 32-bit number; the check for remaining data ends the loop early.
        const uint64_t tracks = uint64_t((h.flags & 8) ? m_NumChannels : h.numChannels) + ((h.flags & 16) ? 1 : 0) +
                                (h.version >= 0x250 ? chunkState.numPlugins : 0);
        for (PATTERNINDEX pat = 0; pat < h.numPatterns && file.HasBytes(4); pat++)
        {
            for (uint64_t t = 0; t < tracks && file.HasBytes(4); t++)
                SkipMt2AutomationTrack(h.version, file);
        }
    }

    // Needs the file right behind the automation data, and the drum samples and instruments that
    // ReadDrums left in the state.
    MT2::ReadInstrumentsAndSamples(*this, file, state, flags);
    return true;
}
