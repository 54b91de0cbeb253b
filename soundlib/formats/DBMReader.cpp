// DigiBooster Pro modules ("DBM0"): big-endian IFF-style chunks holding several songs, instruments that each play
// one sample, volume and panning envelopes, packed patterns with two effect columns per cell, and a global echo
// unit, which becomes the built-in DigiBooster echo plug-in in slot 1 driven by fixed MIDI macros.

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Compatibility flags this reader switches, by number.
namespace Compat
{
constexpr std::size_t SlidesAtSpeedOne = 6;
constexpr std::size_t ITArpeggio = 13;
constexpr std::size_t ITVibratoTremoloPanbrello = 21;
} // namespace Compat

#pragma pack(push, 1)
// Instrument record of the INST chunk. Multi-byte fields are byte arrays because the file is
// big-endian; BE16 and BE32 decode them on use.
struct DBMInstrument
{
    char name[30];
    uint8_t sample[2];
    uint8_t volume[2];
    uint8_t sampleRate[4];
    uint8_t loopStart[4];
    uint8_t loopLength[4];
    uint8_t panning[2];
    uint8_t flags[2];
};
static_assert(sizeof(DBMInstrument) == 50);

// Record shared by the VENV and PENV chunks. It names its instrument by number, so records need
// not follow instrument order.
struct DBMEnvelope
{
    uint8_t instrument[2];
    uint8_t flags;
    uint8_t numPoints; // minus one
    uint8_t sustainPoint;
    uint8_t loopBegin;
    uint8_t loopEnd;
    uint8_t reserved;
    uint8_t points[32][4]; // tick, value (16-bit each)
};
static_assert(sizeof(DBMEnvelope) == 136);
#pragma pack(pop)

uint16_t BE16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t BE32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
// Gives 0 when the data runs out, so a count read from a chunk that is too short makes the loop
// that depends on it do nothing.
uint16_t ReadBE16(zik::FileCursor &file)
{
    uint8_t b[2] = {};
    if (!file.ReadStruct(b))
        return 0;
    return BE16(b);
}
uint32_t ReadBE32(zik::FileCursor &file)
{
    uint8_t b[4] = {};
    if (!file.ReadStruct(b))
        return 0;
    return BE32(b);
}

// Both nibbles set and neither 0xF: DigiBooster slides only one way at a time, upwards.
uint8_t SingleDirectionSlide(uint8_t p)
{
    // 0x35 becomes 0x30, while 0x30 and 0x05 already go one way. A nibble of 0xF marks a fine
    // slide, so 0x3F and 0xF3 must pass unchanged.
    if ((p & 0xF0) && (p & 0x0F) && (p & 0xF0) != 0xF0 && (p & 0x0F) != 0x0F)
        return p & 0xF0;
    return p;
}

// On entry the command holds the raw DigiBooster effect number cast to EffectCommand; on return it
// holds a real one, with the parameter rewritten to suit. Numbers without a case become None.
// Calling it twice on one effect would read the converted command as a raw number.
void DBMEffectConvert(EffectCommand &command, uint8_t &param)
{
    using E = EffectCommand;
    const uint8_t e = static_cast<uint8_t>(command);
    uint8_t &p = param;
    switch (e)
    {
    case 0: command = p != 0 ? E::Arpeggio : E::None; break;
    case 1: command = E::PortamentoUp; break;
    case 2: command = E::PortamentoDown; break;
    case 3: command = E::TonePortamento; break;
    case 4:
    {
        command = E::Vibrato;
        const uint8_t depth = p & 0x0F;
        // Fine vibrato has a quarter of the normal step, so small depths keep their precision as
        // depth * 2: 7 becomes 14. From 8 on the doubled depth no longer fits a nibble, so normal
        // vibrato takes a rounded quarter of it: 8 gives 18 >> 2 = 4, and 15 gives 8.
        if (depth >= 1 && depth <= 7)
        {
            command = E::FineVibrato;
            p = static_cast<uint8_t>((p & 0xF0) | (depth * 2));
        }
        else if (depth >= 8)
            p = static_cast<uint8_t>((p & 0xF0) | ((depth * 2 + 2) >> 2));
        break;
    }
    case 5: command = E::TonePortaVolSlide; p = SingleDirectionSlide(p); break;
    case 6: command = E::VibratoVolSlide; p = SingleDirectionSlide(p); break;
    case 7: command = E::Tremolo; break;
    case 8: command = E::SetPanning; break;
    case 9: command = E::SampleOffset; break;
    case 10: command = E::VolumeSlide; p = SingleDirectionSlide(p); break;
    case 11: command = E::PositionJump; break;
    case 12: command = E::SetVolume; break;
    case 13: command = E::PatternBreak; break;
    case 14:
        command = E::ModExtended;
        // The upper nibble selects the extended command. Those without a case here stay
        // ModExtended with their parameter unchanged.
        switch (p >> 4)
        {
        case 0x3: command = E::S3MExtended; p = 0x9F; break;
        case 0x4: command = E::S3MExtended; p = 0xC0; break;
        case 0x5:
            // Only 0x50 and 0x51 are converted, into channel volume 0 and 0x40, which silences the
            // channel or opens it fully.
            if (p == 0x50 || p == 0x51)
            {
                command = E::ChannelVolume;
                p = p == 0x50 ? 0 : 0x40;
            }
            break;
        case 0x7: command = E::S3MExtended; p = static_cast<uint8_t>(0xA0 | (p & 0x0F)); break;
        default: break;
        }
        break;
    case 15: command = p <= 0x1F ? E::SetSpeed : E::SetTempo; break;
    case 16:
        command = E::GlobalVolume;
        // Doubles the 0 to 0x40 range to 0 to 0x80; anything larger is held at 0x80.
        p = p <= 0x40 ? static_cast<uint8_t>(p * 2) : uint8_t(0x80);
        break;
    case 17: command = E::GlobalVolumeSlide; break;
    case 20: command = E::KeyOff; break;
    case 21: command = E::EnvelopePosition; break;
    case 25: command = E::PanningSlide; break;
    case 31: command = E::EchoControl; break;
    case 32:
    case 33:
    case 34:
    case 35:
        command = E::MidiMacro;
        // Each of the four effects owns a block of 32 macros, picked by the top five bits of the
        // parameter. Effect 33 with 0x80 gives 0x80 + 0x20 + 0x10 = 0xB0, which is entry 0x30 of
        // the table SetEchoMacros fills. The low three bits are lost.
        p = static_cast<uint8_t>(0x80 + 0x20 * (e - 32) + (p >> 3));
        break;
    default: command = E::None; break;
    }
}

// Fills the volume or panning envelopes of instruments that already exist, so ReadDBM has to
// create the instruments first. The cursor comes by value and the caller's copy does not move.
void DBMEnvelopeChunk(zik::FileCursor chunk, bool panning, bool rescale, CSoundFile &song)
{
    const uint16_t count = ReadBE16(chunk);
    for (uint16_t i = 0; i < count && chunk.HasBytes(1); i++)
    {
        DBMEnvelope record;
        if (!chunk.ReadStructOrZero(record))
            chunk.Advance(sizeof(record)); // a short record ends the chunk
        const uint16_t ins = BE16(record.instrument);
        // The instrument number comes from the file. Zero, a number past the last instrument and a
        // slot that was not created all skip the record.
        if (ins == 0 || ins > song.GetNumInstruments() || song.m_Instruments[ins] == nullptr)
            continue;
        Envelope &env = panning ? song.m_Instruments[ins]->m_PanningEnvelope : song.m_Instruments[ins]->m_VolumeEnvelope;
        // The count is stored minus one, so 0 means a single point. Such an envelope gets its
        // point but none of the flags, and stays off.
        if (record.numPoints != 0)
        {
            if (record.flags & 1)
                env.m_Flags |= EnvelopeFlag::On;
            if (record.flags & 2)
                env.m_Flags |= EnvelopeFlag::Sustain;
            if (record.flags & 4)
                env.m_Flags |= EnvelopeFlag::Loop;
        }
        // Capped at 32 points, the size of the record's table, so that the copy loop below does
        // not read past it.
        env.resize(std::min<std::size_t>(record.numPoints, 31) + 1);
        env.m_LoopStart = record.loopBegin;
        env.m_LoopEnd = record.loopEnd;
        // The file has one sustain point, so the sustain loop starts and ends on it.
        env.m_SustainStart = env.m_SustainEnd = record.sustainPoint;
        for (std::size_t p = 0; p < env.size(); p++)
        {
            env[p].m_Tick = BE16(record.points[p]);
            uint32_t value = BE16(record.points[p] + 2);
            if (rescale)
                value = (value + 128) >> 2;
            env[p].m_Value = static_cast<uint8_t>(std::min<uint32_t>(value, 64));
        }
    }
}

// Collected over all patterns by ReadPattern and used afterwards by ReadDBM to decide whether the
// echo unit and its macros have to be set up.
struct PatternUse
{
    bool echo = false;
    bool macros = false;
};

// A song-wide effect works from any channel, so one the cell has no room for can go to another channel of its row.
bool IsSongWide(uint8_t command)
{
    using E = EffectCommand;
    switch (static_cast<E>(command))
    {
    case E::SetSpeed:
    case E::SetTempo:
    case E::PositionJump:
    case E::PatternBreak:
    case E::GlobalVolume:
    case E::GlobalVolumeSlide: return true;
    default: return false;
    }
}

// Returns how many effects found no room and were dropped.
unsigned ReadPattern(zik::FileCursor &file, Pattern &pattern, PatternUse &use)
{
    const CHANNELINDEX channels = pattern.GetNumChannels();
    std::vector<EffectPlacement> moved;
    unsigned dropped = 0;
    uint32_t row = 0;
    while (file.HasBytes(1))
    {
        const uint8_t channel = file.ReadUint8();
        // A zero byte closes the row, which is why channel numbers in the stream start at 1.
        // Reaching the pattern's row count ends the reading even if data remains.
        if (channel == 0)
        {
            if (++row >= pattern.GetNumRows())
                break;
            continue;
        }
        PatternCell scratch;
        // Entries for channels beyond the pattern's count go to a scratch cell. Their bytes still
        // have to be read, or the next entry would start in the wrong place.
        PatternCell &cell = channel <= channels ? pattern.GetCell(row, channel - 1) : scratch;
        const uint8_t flags = file.ReadUint8();
        if (flags & 0x01)
        {
            const uint8_t note = file.ReadUint8();
            // Key-off has to be tested first, because 0x1F also lies in the range of ordinary
            // notes. Those carry the octave in the upper nibble and the semitone in the lower:
            // 0x40 gives 48 + 0 + 13 = 61.
            if (note == 0x1F)
                cell.note = Notes::KeyOff;
            else if (note >= 1 && note <= 253)
                cell.note = static_cast<uint8_t>(12 * (note >> 4) + (note & 0x0F) + 13);
            else
                cell.note = note;
        }
        if (flags & 0x02)
            cell.instr = file.ReadUint8();
        if (!(flags & 0x3C))
            continue;
        uint8_t e1 = 0, p1 = 0, e2 = 0, p2 = 0;
        // Each flag bit announces one byte, in this order. A command without a parameter byte gets
        // parameter 0, and a parameter without a command byte belongs to effect 0.
        if (flags & 0x04)
            e1 = file.ReadUint8();
        if (flags & 0x08)
            p1 = file.ReadUint8();
        if (flags & 0x10)
            e2 = file.ReadUint8();
        if (flags & 0x20)
            p2 = file.ReadUint8();
        EffectCommand c1 = static_cast<EffectCommand>(e1), c2 = static_cast<EffectCommand>(e2);
        DBMEffectConvert(c2, p2);
        DBMEffectConvert(c1, p1);
        // The second effect is bound for the volume column. Swapping puts a set-volume there,
        // where it fits directly, and keeps a lone effect of another kind in the effect column
        // instead of leaving that column empty.
        if (c1 == EffectCommand::SetVolume || (c1 == EffectCommand::None && c2 != EffectCommand::SetVolume))
        {
            std::swap(c1, c2);
            std::swap(p1, p2);
        }
        uint8_t volCmd = static_cast<uint8_t>(c2), volParam = p2;
        uint8_t fxCmd = static_cast<uint8_t>(c1), fxParam = p1;
        if (!PatternCell::MergeEffectPair(volCmd, volParam, fxCmd, fxParam) && channel <= channels)
        {
            // The merge kept one of the two; the other is whichever is not in the effect column now.
            const bool firstKept = fxCmd == static_cast<uint8_t>(c1) && fxParam == p1;
            // If the effect column still holds the first effect unchanged, the second was lost,
            // otherwise the first. Song-wide ones are queued for another channel of the same row;
            // the others count as dropped, except an empty command.
            const uint8_t lostCmd = static_cast<uint8_t>(firstKept ? c2 : c1);
            const uint8_t lostParam = firstKept ? p2 : p1;
            if (IsSongWide(lostCmd))
            {
                EffectPlacement request;
                request.command = lostCmd;
                request.param = lostParam;
                request.row = row;
                moved.push_back(request);
            }
            else if (lostCmd != 0)
                dropped++;
        }
        cell.volcmd = static_cast<VolumeCommand>(volCmd);
        cell.vol = volParam;
        cell.command = static_cast<EffectCommand>(fxCmd);
        cell.param = fxParam;
        cell.ConvertExxToSxx();
        // Checked on the finished cell, so an effect the merge discarded does not cause the echo
        // or its macros to be set up.
        use.echo |= cell.command == EffectCommand::EchoControl;
        use.macros |= cell.command == EffectCommand::MidiMacro;
    }
    // Placed once the whole pattern is read, so that no later cell of the row overwrites them.
    for (EffectPlacement &request : moved)
        if (!pattern.PlaceEffect(request))
            dropped++;
    return dropped;
}

// Needs to know whether any pattern controls the echo, so it runs after the patterns are read.
// With echo effects, each channel is assigned the plug-in and the no-routing flag decides who
// feeds it. Without them, just the channels switched on in DSPE are assigned, and if there are
// none no plug-in is created.
void SetUpEcho(CSoundFile &song, const ChunkList &chunks, bool echoUsed)
{
    const CHANNELINDEX channels = song.GetNumChannels();
    bool needed = false;
    if (echoUsed)
    {
        for (CHANNELINDEX chn = 0; chn < channels; chn++)
        {
            // Channels count plug-ins from 1, so this refers to m_MixPlugins[0] below. Routing
            // starts off for each channel until DSPE turns it on.
            song.m_ChannelSettings[chn].mixPlugin = 1;
            song.m_ChannelSettings[chn].flags |= ChannelSettings::FlagNoPluginRouting;
        }
        needed = true;
    }
    // Used when the file has no DSPE chunk.
    uint8_t params[4] = {0x50, 0x96, 0x50, 0xFF};
    if (chunks.ChunkExistsBE(MagicBE("DSPE")))
    {
        zik::FileCursor dspe = chunks.GetChunkBE(MagicBE("DSPE"));
        const uint16_t count = ReadBE16(dspe);
        for (uint16_t i = 0; i < count; i++)
        {
            // A zero byte means the echo is on for the channel. Bytes for channels the song lacks
            // are still read, because the parameters follow the whole list.
            const bool on = dspe.ReadUint8() == 0;
            if (i >= channels)
                continue;
            ChannelSettings &settings = song.m_ChannelSettings[i];
            if (echoUsed)
            {
                if (on)
                    settings.flags &= ~ChannelSettings::FlagNoPluginRouting;
                else
                    settings.flags |= ChannelSettings::FlagNoPluginRouting;
            }
            else if (on)
            {
                settings.mixPlugin = 1;
                needed = true;
            }
        }
        uint8_t values[8];
        if (!dspe.ReadStruct(values))
            std::memset(values, 0, sizeof(values));
        // The four parameters are stored as big-endian 16-bit values, of which the low byte is
        // kept.
        for (int i = 0; i < 4; i++)
            params[i] = values[2 * i + 1];
    }
    if (!needed)
        return;
    // Whatever the slot held is released and cleared before the new identity and state are
    // written. The state is the tag \"Echo\" followed by the four parameter bytes.
    MixPluginSlot &slot = song.m_MixPlugins[0];
    slot.ReleaseInstance();
    slot.state.clear();
    slot.info = MixPluginInfo{};
    slot.info.pluginId1 = MagicLE("DBM0");
    slot.info.pluginId2 = MagicLE("Echo");
    slot.info.routingFlags = MixPluginInfo::AutoSuspend;
    slot.info.gain = 10;
    std::strncpy(slot.info.name, "Echo", sizeof(slot.info.name));
    std::strncpy(slot.info.libraryName, "DigiBooster Pro Echo", sizeof(slot.info.libraryName));
    slot.state = {'E', 'c', 'h', 'o', params[0], params[1], params[2], params[3]};
}

// Effects 32..35 set the echo's four parameters through the channel's plug-in.
void SetEchoMacros(MacroConfiguration &config)
{
    for (unsigned g = 0; g < 4; g++)
        for (unsigned k = 0; k < 32; k++)
        {
            char text[16];
            // Group g picks the parameter and k scales to 0 to 123. Entry 0x30 has g = 1 and k =
            // 16, so 127 * 16 / 32 = 63 and the text is F0F0813F. Zeroing the macro first leaves
            // the text terminated.
            std::snprintf(text, sizeof(text), "F0F08%u%02X", g, 127 * k / 32);
            MacroConfiguration::Macro &macro = config.Zxx[0x20 * g + k];
            macro.fill(0);
            std::memcpy(macro.data(), text, std::strlen(text));
        }
}

} // namespace

// The order of steps matters: instruments come before the envelopes that refer to them, patterns
// before the echo set-up that depends on their effects, and the INST records, which reset samples,
// before SMPL fills in lengths and data.
bool CSoundFile::ReadDBM(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    uint8_t header[8];
    if (!file.ReadStruct(header) || std::memcmp(header, "DBM0", 4) != 0 || header[4] > 3)
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    const ChunkList chunks = ReadChunkList(file, ChunkLengthOrder::BigEndian);
    zik::FileCursor info = chunks.GetChunkBE(MagicBE("INFO"));
    // INFO supplies the five counts the rest relies on. Without it the file is refused before the
    // song is touched.
    if (!info.HasBytes(10))
        return false;
    const uint16_t numInstruments = ReadBE16(info), numSamples = ReadBE16(info), numSongs = ReadBE16(info),
                   numPatterns = ReadBE16(info), numChannels = ReadBE16(info);

    InitializeForType(MOD_TYPE_DBM);
    for (CHANNELINDEX chn = 0; chn < kMaxPatternChannels; chn++)
        ResetChannel(chn);
    m_SongFlags |= SongFlag::ITOldEffects | SongFlag::ITCompatGxx;
    m_NumChannels = static_cast<CHANNELINDEX>(std::clamp<uint16_t>(numChannels, 1, 127));
    // Instruments and samples are numbered from 1, so the highest usable number is one below the
    // array size.
    m_NumInstruments = std::min<uint16_t>(numInstruments, kMaxInstruments - 1);
    m_NumSamples = std::min<uint16_t>(numSamples, kMaxSamples - 1);
    m_CompatFlags.Set(Compat::SlidesAtSpeedOne);
    m_CompatFlags.Reset(Compat::ITArpeggio);
    m_CompatFlags.Reset(Compat::ITVibratoTremoloPanbrello);
    m_FormatDetails.formatName = u"DigiBooster Pro";
    m_FormatDetails.type = u"dbm";
    char version[40];
    // Printed in hexadecimal, so the bytes 0x02 and 0x21 read as 2.21.
    std::snprintf(version, sizeof(version), "DigiBooster Pro %x.%x", header[4], header[5]);
    m_FormatDetails.madeWithTracker = zik::ToWide(zik::Charset::ASCII, version);
    m_FormatDetails.charset = zik::Charset::ISO8859_1;

    zik::FileCursor name = chunks.GetChunkBE(MagicBE("NAME"));
    name.ReadFixedString(m_SongName, name.GetLength());

    // All songs follow each other in one order list, each closed by an end item.
    zik::FileCursor songs = chunks.GetChunkBE(MagicBE("SONG"));
    Sequence &order = m_Sequences();
    order.clear();
    // A song entry needs at least 46 bytes: a 44-byte name and a 16-bit order count. The first
    // name that is not empty titles the module if NAME gave none.
    for (uint16_t s = 0; s < numSongs && songs.HasBytes(46); s++)
    {
        std::string songName;
        songs.ReadFixedString(songName, 44);
        if (m_SongName.empty())
            m_SongName = songName;
        const uint16_t n = ReadBE16(songs);
        const std::size_t filled = order.size();
        if (filled < 0xFFFF && songs.HasBytes(2 * std::size_t(n)))
        {
            // The list may hold 0xFFFF items, and one is kept back for the end item. Resizing
            // fills the new part with end items, so the one after the last order is already in
            // place when the orders are copied.
            const std::size_t e = std::min<std::size_t>(n, 0xFFFE - filled);
            order.resize(std::min<std::size_t>(filled + e + 1, 0xFFFF), kOrderStop);
            for (std::size_t i = 0; i < e; i++)
                order[filled + i] = ReadBE16(songs);
            // Orders that did not fit are skipped so that the next song is read from its true
            // start.
            songs.Advance(2 * (n - e));
        }
        else
            songs.Advance(2 * std::size_t(n));
    }

    if (chunks.ChunkExistsBE(MagicBE("INST")))
    {
        zik::FileCursor inst = chunks.GetChunkBE(MagicBE("INST"));
        for (INSTRUMENTINDEX i = 1; i <= m_NumInstruments; i++)
        {
            DBMInstrument record;
            if (!inst.ReadStructOrZero(record))
                inst.Advance(sizeof(record));
            const uint16_t smp = BE16(record.sample);
            Instrument *instrument = smp < kMaxSamples ? CreateInstrumentSlot(i, smp) : nullptr;
            if (instrument == nullptr)
                continue;
            const std::string text =
                zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, record.name, sizeof(record.name));
            std::memcpy(instrument->m_Name, text.data(), std::min(text.size(), sizeof(instrument->m_Name) - 1));
            instrument->m_FadeOut = 0;
            // Signed panning around 0 moves to a centre of 128: -128 gives 0, 0 gives 128 and 128
            // gives 256.
            instrument->m_Panning =
                std::min<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(BE16(record.panning)) + 128), 256);
            instrument->m_Flags |= InstrumentFlag::Panning;
            // An instrument may have no sample. It keeps its name and panning, and there is no
            // sample slot to fill.
            if (smp == 0)
                continue;
            SetSampleName(smp, text);
            Sample &sample = m_Samples[smp];
            // Sample settings live in the instrument record, so when two instruments share a
            // sample, the later one decides its name, volume, rate and loop.
            sample.ResetToDefaults(MOD_TYPE_DBM);
            sample.m_Volume = static_cast<uint16_t>(std::min<uint16_t>(BE16(record.volume), 64) * 4);
            sample.m_C5Rate = BE32(record.sampleRate);
            const uint32_t loopStart = BE32(record.loopStart), loopLength = BE32(record.loopLength);
            const uint16_t loopFlags = BE16(record.flags);
            // Bit 0 is a forward loop and bit 1 a ping-pong loop. Ping-pong is set on top of the
            // ordinary loop flag, and a loop of length 0 is ignored.
            if (loopLength != 0 && (loopFlags & 3) != 0)
            {
                sample.m_LoopStart = loopStart;
                sample.m_LoopEnd = loopStart + loopLength;
                sample.m_Flags |= SampleFlag::Loop;
                if (loopFlags & 2)
                    sample.m_Flags |= SampleFlag::PingPongLoop;
            }
        }
        DBMEnvelopeChunk(chunks.GetChunkBE(MagicBE("VENV")), false, false, *this);
        DBMEnvelopeChunk(chunks.GetChunkBE(MagicBE("PENV")), true, header[4] > 2, *this);
        // Runs after VENV, since only then is it known which volume envelopes are on. Instruments
        // without one get a fast fade-out in place of the 0 set above, so that a key-off ends
        // their notes.
        for (INSTRUMENTINDEX i = 1; i <= m_NumInstruments; i++)
            if (m_Instruments[i] != nullptr && !(m_Instruments[i]->m_VolumeEnvelope.m_Flags & EnvelopeFlag::On))
                m_Instruments[i]->m_FadeOut = 0x7FFF;
    }

    PatternUse use;
    if (HasFlag(flags, LoadFlags::Patterns) && chunks.ChunkExistsBE(MagicBE("PATT")))
    {
        zik::FileCursor patt = chunks.GetChunkBE(MagicBE("PATT"));
        zik::FileCursor names = chunks.GetChunkBE(MagicBE("PNAM"));
        // The names start after one leading byte, each as a length byte and its text.
        names.Advance(1);
        m_Patterns.SetSize(numPatterns);
        unsigned droppedEffects = 0;
        for (PATTERNINDEX pat = 0; pat < numPatterns; pat++)
        {
            const uint16_t rows = ReadBE16(patt);
            const uint32_t size = ReadBE32(patt);
            // Takes the packed data by its stated size before anything can skip the pattern, so
            // the next header is found even if this pattern is not created or its data ends early.
            zik::FileCursor data = patt.ReadChunk(size);
            // Every pattern has its name here, created or not.
            std::string patternName;
            names.ReadFixedString(patternName, names.ReadUint8());
            if (!m_Patterns.CreateAt(pat, rows))
                continue;
            m_Patterns[pat].SetName(patternName);
            droppedEffects += ReadPattern(data, m_Patterns[pat], use);
        }
        if (droppedEffects > 0)
            LogMessage(LogLevel::Warning,
                       zik::ToWide("Effects dropped where a cell held two and its row had no free slot: " +
                                  std::to_string(droppedEffects) + "."));
    }

    // If the patterns were not loaded, use.echo is still false and DSPE alone decides whether the
    // echo is created.
    if (HasFlag(flags, LoadFlags::PluginSettings))
        SetUpEcho(*this, chunks, use.echo);
    if (use.macros)
        SetEchoMacros(m_MidiCfg);

    if (HasFlag(flags, LoadFlags::Samples) && chunks.ChunkExistsBE(MagicBE("SMPL")))
    {
        zik::FileCursor smpl = chunks.GetChunkBE(MagicBE("SMPL"));
        for (SAMPLEINDEX smp = 1; smp <= m_NumSamples; smp++)
        {
            const uint32_t sampleFlags = ReadBE32(smpl);
            Sample &sample = m_Samples[smp];
            sample.m_Length = ReadBE32(smpl);
            // With none of the three width bits set there is no data to read, and the next sample
            // header follows at once.
            if (!(sampleFlags & 7))
                continue;
            // The widest flagged format wins: bit 2 means 32-bit, then bit 1 means 16-bit, and bit
            // 0 alone 8-bit.
            const uint8_t bits = (sampleFlags & 4) ? 32 : (sampleFlags & 2) ? 16 : 8;
            SampleCodec(bits, SampleCodec::Mono, SampleCodec::BigEndian, SampleCodec::SignedPCM).ReadSample(sample, smpl);
        }
    }
    return true;
}
