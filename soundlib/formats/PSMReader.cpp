// Epic MegaGames MASI modules, the newer "PSM " form: little-endian chunks holding several songs that share their
// patterns and samples. All songs go into one order list, each closed by an end item; when a file has more than
// one, each song's first and last patterns get the set-up and the loop that make it play alone as it was made.
// The game Sinaria wrote a variant with other pattern names, notes, effect parameters and sample headers.

#include "common/FileCursorText.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Walks a chunk list, appends the orders of its songs to one shared list, then loads samples and
// patterns. The song chunks come first because their pattern names reveal the Sinaria variant, and
// that flag picks the layout of the sample headers and the meaning of notes and effects. Each song
// with orders is recorded with its place in the shared list and its channel set-up. The first one
// supplies the module's defaults; with two or more, set-ups and loops are written into the
// patterns as effects, which needs the patterns to be loaded already.
constexpr CHANNELINDEX kPSMChannels = 127;

// A pattern is named "P" and up to three digits, or in Sinaria files "PATT" and four digits.
uint16_t ReadPatternId(zik::FileCursor &file, bool &sinaria)
{
    // "P12" and a filler byte give 12; "PATT" is followed by four more bytes, so "PATT0012" gives
    // 12 too. Reading stops at the first character that is no digit, and a name without digits
    // gives 0. The flag is set here but not cleared, so one such name marks the whole file.
    char id[4] = {};
    file.ReadStructOrZero(id);
    const char *digits = id + 1;
    std::size_t count = 3;
    if (std::memcmp(id, "PATT", 4) == 0)
    {
        file.ReadStructOrZero(id);
        sinaria = true;
        digits = id;
        count = 4;
    }
    uint32_t number = 0;
    for (std::size_t i = 0; i < count && digits[i] >= '0' && digits[i] <= '9'; i++)
        number = number * 10 + uint32_t(digits[i] - '0');
    return static_cast<uint16_t>(number);
}

// What a song needs to play alone. firstOrder and lastOrder are positions in the shared order
// list, while restartPos counts from firstOrder, so the two must be added to get a jump target.
struct PSMSong
{
    std::array<uint8_t, kPSMChannels> panning;
    std::array<uint8_t, kPSMChannels> volume;
    std::bitset<kPSMChannels> surround;
    bool hasOrders = false;
    ORDERINDEX firstOrder = 0, lastOrder = 0;
    ORDERINDEX restartPos = 0;
    uint8_t tempo = 125, speed = 6;
    std::string name;

    // Channels that the song says nothing about stay in the centre at full volume.
    PSMSong()
    {
        panning.fill(128);
        volume.fill(64);
    }
    void SetPanning(uint8_t channel, uint8_t pan, uint8_t type)
    {
        if (channel >= kPSMChannels)
            return;
        switch (type)
        {
        case 0:
            // The stored value is signed with 0 in the middle. Flipping the top bit moves it onto
            // 0 to 255: 0 becomes 128, 0x80 becomes 0 and 0x7F becomes 255.
            panning[channel] = pan ^ 0x80;
            surround[channel] = false;
            break;
        case 2:
            panning[channel] = 128;
            surround[channel] = true;
            break;
        case 4:
            panning[channel] = 128;
            surround[channel] = false;
            break;
        default: break;
        }
    }
};

// Takes the song chunks one at a time, in file order: it appends straight to the shared order list
// and compares a song's panning with that of the song before. The Sinaria flag belongs to the
// caller and is updated through the reference.
class PSMSongReader
{
public:
    PSMSongReader(CSoundFile &song, bool &sinaria) : m_Song(song), m_Sinaria(sinaria) {}

    // False when the song makes the file invalid.
    bool Read(zik::FileCursor chunk)
    {
        uint8_t header[11];
        chunk.ReadStructOrZero(header);
        if (header[9] != 1)
            return false;
        // The songs share their patterns, so the module takes the largest channel count among
        // them.
        m_Song.m_NumChannels = std::max<CHANNELINDEX>(m_Song.m_NumChannels, std::min<CHANNELINDEX>(header[10], kPSMChannels));
        PSMSong record;
        record.name = zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, reinterpret_cast<const char *>(header), 8);
        const ChunkList subChunks = ReadChunkList(chunk, ChunkLengthOrder::LittleEndian);
        for (const ChunkEntry &sub : subChunks)
        {
            zik::FileCursor body = sub.data;
            if (sub.header.id == MagicLE("OPLH") && body.GetLength() >= 9)
            {
                if (!ReadOrderList(body, record))
                    return false;
            }
            else if (sub.header.id == MagicLE("PPAN"))
            {
                // Pairs of type and pan, the type first. They write the same fields as command 13
                // of the order list, so whichever comes later in the song decides.
                for (CHANNELINDEX chn = 0; chn < m_Song.m_NumChannels && body.HasBytes(2); chn++)
                {
                    const uint8_t type = body.ReadUint8(), pan = body.ReadUint8();
                    record.SetPanning(static_cast<uint8_t>(chn), pan, type);
                }
            }
        }
        Sequence &order = m_Song.m_Sequences();
        // A song without orders is dropped, but doesn't make the file invalid. The end item keeps
        // playback from running into the next song. The record is stored only now, so songs.back()
        // is still the previous song while an order list is parsed.
        if (record.hasOrders)
        {
            if (order.size() < 0xFFFF)
                order.push_back(kOrderStop);
            songs.push_back(record);
        }
        return true;
    }

    std::vector<PSMSong> songs;
    bool differentSetups = false;

private:
    // Runs the list as a command stream: a command byte, then operands whose size depends on it.
    // Command 0 or the end of the data finishes it. An unknown command has operands of unknown
    // size, so the next one can't be found, and false makes ReadPSM refuse the file.
    bool ReadOrderList(zik::FileCursor &body, PSMSong &record)
    {
        Sequence &order = m_Song.m_Sequences();
        body.Advance(2);
        uint32_t firstOrderCommand = 0;
        for (uint32_t i = 0; body.HasBytes(1); i++)
        {
            const uint8_t command = body.ReadUint8();
            switch (command)
            {
            case 0: return true;
            case 1:
            {
                if (!record.hasOrders)
                {
                    record.hasOrders = true;
                    // The list is held to 0xFFFF entries, so 0xFFFE is the last index a position
                    // may take.
                    record.firstOrder = static_cast<ORDERINDEX>(std::min<std::size_t>(order.size(), 0xFFFE));
                    firstOrderCommand = i;
                }
                record.lastOrder = static_cast<ORDERINDEX>(std::min<std::size_t>(order.size(), 0xFFFE));
                uint16_t pat = ReadPatternId(body, m_Sinaria);
                if (pat == 255)
                    pat = kOrderStop;
                else if (pat == 254)
                    pat = kOrderSkip;
                if (order.size() < 0xFFFF)
                    order.push_back(pat);
                break;
            }
            case 4:
            {
                // The restart is a command number, so the commands before the first order have to
                // be taken off: if the first order is command 4, a restart of 6 becomes position 2
                // of the song. A smaller number than the first order's leaves the position as it
                // was.
                const uint16_t restart = body.ReadUint16LE();
                if (restart >= firstOrderCommand)
                    record.restartPos = static_cast<ORDERINDEX>(restart - firstOrderCommand);
                order.SetRestartPos(record.restartPos);
                break;
            }
            case 7: record.speed = body.ReadUint8(); break;
            case 8: record.tempo = body.ReadUint8(); break;
            case 12:
            {
                static constexpr uint8_t kExpected[6] = {0x00, 0xFF, 0x00, 0x00, 0x01, 0x00};
                uint8_t bytes[6];
                if (!body.ReadStruct(bytes) || std::memcmp(bytes, kExpected, 6) != 0)
                    return false;
                break;
            }
            case 13:
            {
                uint8_t b[3];
                body.ReadStructOrZero(b);
                // The operands come as channel, pan, type. A single channel that differs from the
                // previous song is enough to make every song write its panning into its first
                // pattern later.
                record.SetPanning(b[0], b[1], b[2]);
                if (!songs.empty() && b[0] < kPSMChannels &&
                    (songs.back().panning[b[0]] != record.panning[b[0]] ||
                     songs.back().surround[b[0]] != record.surround[b[0]]))
                    differentSetups = true;
                break;
            }
            case 14:
            {
                uint8_t b[2];
                body.ReadStructOrZero(b);
                // Brings 0 to 255 onto 1 to 64: 255 gives 64 and 0 gives 1.
                if (b[0] < kPSMChannels)
                    record.volume[b[0]] = static_cast<uint8_t>((b[1] >> 2) + 1);
                break;
            }
            default: return false;
            }
        }
        return true;
    }

    CSoundFile &m_Song;
    bool &m_Sinaria;
};

void ReadSample(zik::FileCursor chunk, CSoundFile &song, bool sinaria)
{
    uint8_t h[96];
    if (!chunk.ReadStruct(h))
        return;
    const auto u16 = [&h](std::size_t at) { return static_cast<uint16_t>(h[at] | (h[at + 1] << 8)); };
    const auto u32 = [&u16](std::size_t at) { return uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16); };
    // The name, number, length and loop fields lie four bytes later in Sinaria's header. Volume
    // and rate don't follow that shift, so they have positions of their own below.
    const std::size_t shift = sinaria ? 4 : 0;
    const uint16_t number = u16(52 + shift);
    // Stored numbers start at 0 and slots at 1. The limit is one lower so that number + 1 is still
    // a valid slot; ReadPatternRows adds the same 1 to its instrument numbers.
    if (number >= kMaxSamples - 1)
        return;
    const SAMPLEINDEX slot = static_cast<SAMPLEINDEX>(number + 1);
    song.m_NumSamples = std::max(song.m_NumSamples, slot);
    Sample &sample = song.m_Samples[slot];
    sample.ResetToDefaults(MOD_TYPE_PSM);
    zik::CharBufRef(sample.m_FileName)
        .Assign(zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, reinterpret_cast<const char *>(h + 1), 8));
    sample.m_Length = u32(54 + shift);
    sample.m_LoopStart = u32(58 + shift);
    sample.m_LoopEnd = u32(62 + shift);
    // The normal layout stores the last frame of the loop, Sinaria's the frame after it.
    if (!sinaria && sample.m_LoopEnd != 0)
        sample.m_LoopEnd++;
    // A stored 127 gives 256, and 0 gives 2.
    sample.m_Volume = static_cast<uint16_t>((h[sinaria ? 73 : 68] + 1) * 2);
    // The rate takes two bytes in Sinaria's layout and four in the normal one.
    sample.m_C5Rate = sinaria ? u16(78) : u32(73);
    if (h[0] & 0x80)
        sample.m_Flags |= SampleFlag::Loop;
    // The end is clamped first, so that the start is then held against an end inside the sample.
    // With a length of 1000, a start of 1100 and an end of 1200 both become 1000, an empty loop.
    sample.m_LoopEnd = std::min(sample.m_LoopEnd, sample.m_Length);
    sample.m_LoopStart = std::min(sample.m_LoopStart, sample.m_LoopEnd);
    song.SetSampleName(slot, zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull,
                                                  reinterpret_cast<const char *>(h + 13 + shift), 32));
    // The data follows the 96 header bytes directly, so the same cursor goes on reading.
    SampleCodec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::DeltaPCM).ReadSample(sample, chunk);
}

// s selects Sinaria's parameter scale, which is mostly that of the target commands; normal files
// use finer steps that have to be shifted down. Effects with more operands take them from events,
// so that the cursor ends on the next event.
void ConvertEffect(PatternCell &cell, uint8_t e, uint8_t x, zik::FileCursor &events, bool s)
{
    using E = EffectCommand;
    const auto set = [&](E command, unsigned param)
    {
        cell.command = command;
        cell.param = static_cast<uint8_t>(param);
    };
    // In normal files portamento is divided by four: 20 gives 5 as a coarse slide and 0xF5 as a
    // fine one. Values below 4 would shift down to 0, so they become the fine slides 0xF0 to 0xF3
    // in both modes.
    const auto fine = [&](bool coarse) -> unsigned
    {
        if (s)
            return coarse ? x : 0xF0u + x;
        if (x < 4)
            return 0xF0u + x;
        return coarse ? x >> 2 : 0xF0u + (x >> 2);
    };
    switch (e)
    {
    case 1: set(E::VolumeSlide, s ? (x << 4) + 0x0F : (x << 3) + 0x0F); break;
    // Normal files count slides in half steps, and the odd bit is dropped: 6 and 7 both give 0x30,
    // while Sinaria's 3 gives the same.
    case 2: set(E::VolumeSlide, s ? x << 4 : (x & 0xFE) << 3); break;
    case 3: set(E::VolumeSlide, s ? 0xF0 + x : 0xF0 + (x >> 1)); break;
    // Half of 1 would be 0, so in normal files 0 and 1 become the fine slides 0xF0 and 0xF1, and 6
    // becomes 3.
    case 4: set(E::VolumeSlide, s ? x & 0x0F : (x < 2 ? 0xF0 + x : (x >> 1) & 0x0F)); break;
    case 11: set(E::PortamentoUp, fine(false)); break;
    case 12: set(E::PortamentoUp, fine(true)); break;
    case 13: set(E::PortamentoDown, fine(false)); break;
    case 14: set(E::PortamentoDown, fine(true)); break;
    case 15: set(E::TonePortamento, s ? x : x >> 2); break;
    case 16: set(E::TonePortaVolSlide, x & 0xF0); break;
    case 17: set(E::S3MExtended, 0x10 + (x & 1)); break;
    case 18: set(E::TonePortaVolSlide, x >> 4); break;
    case 19: set(E::S3MExtended, x); break;
    case 21: set(E::Vibrato, x); break;
    case 22: set(E::S3MExtended, 0x30 + (x & 0x0F)); break;
    case 23: set(E::VibratoVolSlide, 0xF0 + x); break;
    case 24: set(E::VibratoVolSlide, x); break;
    case 31: set(E::Tremolo, x); break;
    case 32: set(E::S3MExtended, 0x40 + (x & 0x0F)); break;
    // Of the three operand bytes only the middle one is used; the last must still be skipped.
    case 41:
        set(E::SampleOffset, events.ReadUint8());
        events.Advance(1);
        break;
    case 42: set(E::Retrigger, x); break;
    case 43: set(E::S3MExtended, 0xC0 + (x & 0x0F)); break;
    case 44: set(E::S3MExtended, 0xD0 + (x & 0x0F)); break;
    // A second operand byte goes unused but has to be consumed, or the next event would start one
    // byte early.
    case 51:
        set(E::PositionJump, x >> 1);
        events.Advance(1);
        break;
    // The parameter is ignored: the next pattern starts at row 0.
    case 52: set(E::PatternBreak, 0); break;
    case 53: set(E::S3MExtended, 0xB0 + (x & 0x0F)); break;
    case 54: set(E::S3MExtended, 0xE0 + (x & 0x0F)); break;
    case 61: set(E::SetSpeed, x); break;
    case 62: set(E::SetTempo, x); break;
    case 71: set(E::Arpeggio, x); break;
    case 72: set(E::S3MExtended, 0x20 + (x & 0x0F)); break;
    case 73: set(E::S3MExtended, 0x80 + (x & 0x0F)); break;
    default: set(E::None, x); break;
    }
}

void ReadPatternRows(zik::FileCursor &body, Pattern &pattern, bool sinaria)
{
    const CHANNELINDEX channels = pattern.GetNumChannels();
    for (uint32_t row = 0; row < pattern.GetNumRows() && body.HasBytes(2); row++)
    {
        // The size includes its own two bytes, so 10 leaves 8 bytes of events and 2 or less is an
        // empty row. Events are read from a chunk of their own, so a damaged one can't shift the
        // rows after it.
        const uint16_t size = body.ReadUint16LE();
        if (size <= 2)
            continue;
        zik::FileCursor events = body.ReadChunk(size - 2u);
        while (events.HasBytes(3))
        {
            const uint8_t flags = events.ReadUint8(), channel = events.ReadUint8();
            // ReadPSM loads no patterns when there are no channels, so channels - 1 can't wrap.
            // Higher channel numbers land on the last channel.
            PatternCell &cell = pattern.GetCell(row, std::min<CHANNELINDEX>(channel, channels - 1));
            if (flags & 0x80)
            {
                // Normal files hold the octave in the high nibble and the semitone in the low one:
                // 0x35 gives 5 + 36 + 13 = 54. Sinaria numbers the semitones in a row, so 24 gives
                // 60. Values outside these ranges are kept as they are, except 0xFF in normal
                // files.
                const uint8_t n = events.ReadUint8();
                if (sinaria)
                    cell.note = n < 85 ? static_cast<uint8_t>(n + 36) : n;
                else if (n == 0xFF)
                    cell.note = Notes::NoteCut;
                else if (n <= 0x80)
                    cell.note = static_cast<uint8_t>((n & 0x0F) + (n >> 4) * 12 + 13);
                else
                    cell.note = n;
            }
            if (flags & 0x40)
                cell.instr = static_cast<uint8_t>(events.ReadUint8() + 1);
            if (flags & 0x20)
            {
                cell.volcmd = VolumeCommand::Volume;
                // Halves 0 to 127 onto 0 to 64, rounding up: 127 gives 64 and 1 gives 1.
                cell.vol = static_cast<uint8_t>((std::min<uint8_t>(events.ReadUint8(), 127) + 1) >> 1);
            }
            if (flags & 0x10)
            {
                uint8_t b[2];
                events.ReadStructOrZero(b);
                ConvertEffect(cell, b[0], b[1], events, sinaria);
            }
        }
    }
}

// Each song of a several-song file starts with its own channel set-up, speed and tempo, and loops within itself.
void MakeSongsSelfContained(CSoundFile &song, const PSMSongReader &reader)
{
    Sequence &order = song.m_Sequences();
    for (const PSMSong &s : reader.songs)
    {
        if (s.firstOrder < order.size() && song.m_Patterns.IsValidPat(order[s.firstOrder]))
        {
            // Patterns may be shared, so this order needs a pattern of its own before effects go
            // into it; otherwise the set-up would also play wherever else the pattern is used.
            Pattern &pattern = song.m_Patterns[order.MakePatternUnique(s.firstOrder)];
            if (reader.differentSetups)
            {
                for (CHANNELINDEX chn = 0; chn < song.GetNumChannels(); chn++)
                {
                    // Surround isn't a panning position, so it needs a different command: 0x91 is
                    // S91, surround on.
                    LoaderEffectPlacer placer = s.surround[chn] ? LoaderEffectPlacer(EffectCommand::S3MExtended, 0x91)
                                                                : LoaderEffectPlacer(EffectCommand::SetPanning, s.panning[chn]);
                    placer.channel = chn;
                    pattern.PlaceEffect(placer);
                }
            }
            // Speed and tempo carry over from whatever played before, so they are placed even when
            // the panning is the same in all songs.
            LoaderEffectPlacer speed(EffectCommand::SetSpeed, s.speed), tempo(EffectCommand::SetTempo, s.tempo);
            pattern.PlaceEffect(speed);
            pattern.PlaceEffect(tempo);
        }
        if (s.lastOrder < order.size() && song.m_Patterns.IsValidPat(order[s.lastOrder]))
        {
            Pattern &pattern = song.m_Patterns[order.MakePatternUnique(s.lastOrder)];
            // The jump belongs on the first row that leaves the pattern, since the rows after it
            // aren't played. The search goes on while jumpRow still has its starting value: a
            // break on row 31 of 64 gives 31, and without one it stays 63.
            uint32_t jumpRow = pattern.GetNumRows() - 1;
            for (uint32_t row = 0; row < pattern.GetNumRows() && jumpRow == pattern.GetNumRows() - 1; row++)
            {
                for (CHANNELINDEX chn = 0; chn < song.GetNumChannels(); chn++)
                {
                    const EffectCommand c = pattern.GetCell(row, chn).command;
                    if (c == EffectCommand::PatternBreak || c == EffectCommand::PositionJump)
                    {
                        jumpRow = row;
                        break;
                    }
                }
            }
            // The target is a position in the shared list: a song that starts at 12 and restarts
            // at 2 jumps to 14. The parameter is one byte, so it is held at 255.
            LoaderEffectPlacer jump(EffectCommand::PositionJump,
                                    static_cast<uint8_t>(std::min<uint32_t>(s.restartPos + s.firstOrder, 255)));
            pattern.PlaceEffect(jump.AtRow(jumpRow));
        }
        // A pattern that several songs still share ends up with the name of the last of them.
        for (uint32_t pos = s.firstOrder; pos <= s.lastOrder && pos < order.size(); pos++)
        {
            if (song.m_Patterns.IsValidPat(order[pos]))
                song.m_Patterns[order[pos]].SetName(s.name.substr(0, 10));
        }
    }
}

// Collects the chunk headers up to the first "SDFT" chunk: enough to tell the format.
bool HasMainSong(zik::FileCursor file)
{
    // The cursor is a copy, so the caller still stands at the first chunk when it reads the whole
    // list.
    while (file.HasBytes(8))
    {
        const uint32_t id = file.ReadUint32LE(), length = file.ReadUint32LE();
        zik::FileCursor body = file.ReadChunk(length);
        // The first such chunk decides; later ones aren't looked at.
        if (id == MagicLE("SDFT"))
            return body.MatchMagic("MAINSONG");
    }
    return false;
}

} // namespace

bool CSoundFile::ReadPSM(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    uint8_t header[12];
    if (!file.ReadStruct(header) || std::memcmp(header, "PSM ", 4) != 0 || std::memcmp(header + 8, "FILE", 4) != 0 ||
        !HasMainSong(file))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;

    const ChunkList chunks = ReadChunkList(file, ChunkLengthOrder::LittleEndian);
    // The list stops short of a chunk header: the bytes left after the last chunk are one the file lost.
    if (file.Remaining() != 0)
        zik::FileCursor::NoteShortRead();
    InitializeForType(MOD_TYPE_PSM);
    m_SongFlags |= SongFlag::ITOldEffects | SongFlag::ITCompatGxx;
    zik::FileCursor title = chunks.GetChunkLE(MagicLE("TITL"));
    title.ReadSpacePaddedString(m_SongName, title.GetLength());
    // The song reader only appends, so the list has to start empty.
    m_Sequences().clear();

    bool sinaria = false;
    PSMSongReader songs(*this, sinaria);
    for (const zik::FileCursor &chunk : chunks.GetAllChunksLE(MagicLE("SONG")))
    {
        if (!songs.Read(chunk))
            return false;
    }
    if (songs.songs.empty())
        return false;

    // The flag has its final value for the samples only after all song chunks are read, since it
    // depends on the names in their order lists.
    if (HasFlag(flags, LoadFlags::Samples))
    {
        for (const zik::FileCursor &chunk : chunks.GetAllChunksLE(MagicLE("DSMP")))
            ReadSample(chunk, *this, sinaria);
    }

    const PSMSong &first = songs.songs.front();
    m_DefaultSpeed = first.speed;
    m_DefaultTempo = uint32_t(first.tempo) * 10000;
    // Restart commands of later songs have overwritten the list's restart position, so the first
    // song's is set again.
    m_Sequences().SetRestartPos(first.restartPos);
    for (CHANNELINDEX chn = 0; chn < m_NumChannels; chn++)
    {
        ChannelSettings &settings = m_ChannelSettings[chn];
        settings.Reset();
        settings.volume = first.volume[chn];
        settings.panning = first.panning[chn];
        if (first.surround[chn])
            settings.flags |= ChannelSettings::FlagSurround;
    }
    m_FormatDetails.formatName =
        sinaria ? u"Epic MegaGames MASI (New Version / Sinaria)" : u"Epic MegaGames MASI (New Version)";
    m_FormatDetails.type = u"psm";
    m_FormatDetails.charset = zik::Charset::CP437;

    if (HasFlag(flags, LoadFlags::Patterns) && m_NumChannels != 0)
    {
        const std::vector<zik::FileCursor> bodies = chunks.GetAllChunksLE(MagicLE("PBOD"));
        m_Patterns.SetSize(static_cast<PATTERNINDEX>(std::min<std::size_t>(bodies.size(), 0xFFFF)));
        for (zik::FileCursor body : bodies)
        {
            // A pattern body opens with its own length, which must equal the chunk's. With the
            // four-byte start of the name that makes at least 8 bytes.
            if (body.GetLength() < 8 || body.ReadUint32LE() != body.GetLength())
                continue;
            // The index comes from the name and not from the chunk's place in the file, because
            // the order lists refer to patterns by name.
            const uint16_t number = ReadPatternId(body, sinaria);
            const uint16_t rows = body.ReadUint16LE();
            if (rows != 0 && m_Patterns.CreateAt(number, rows))
                ReadPatternRows(body, m_Patterns[number], sinaria);
        }
    }

    // A single song is covered by the defaults set above. This step comes last because it searches
    // and edits the loaded patterns.
    if (songs.songs.size() >= 2)
        MakeSongsSelfContained(*this, songs);
    return true;
}
