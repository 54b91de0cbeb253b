// Standard MIDI files (formats 0, 1 and 2, bare or inside a RIFF "RMID" file) as editable songs: the events of
// all tracks are merged in time onto a grid of rows and ticks; notes take pattern channels as they sound, and
// bends become fine portamento. Instruments are General MIDI programs and drum keys that a sound bank fills.

#include "soundlib/formats/MIDIReader.h"
#include "common/Charset.h"
#include "common/Format.h"
#include "soundlib/Sndfile.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/Pattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

constexpr CHANNELINDEX kTempoChannel = 125, kGlobalVolumeChannel = 126;
// Stands for "none" in three places: the time of a finished track, a restart row that was never
// set, and the start value when NoteOn looks for the oldest channel. Times summed up in Run stop
// one below it.
constexpr uint32_t kNoEvent = std::numeric_limits<uint32_t>::max();

// Reading state of one track chunk. Between turns of the loop in Run, data stands on the first
// byte of an event whose delta time has already been read and added to nextTick, which counts from
// the start of the track.
struct MidiTrack
{
    zik::FileCursor data;
    uint32_t nextTick = 0;
    // Last channel status byte (0x80 to 0xEF) seen in this track, used again when an event begins
    // directly with a data byte.
    uint8_t runningStatus = 0;
    bool finished = false;
};

// The RIFF wrapper, when there is one, and the header chunk. On success the cursor is after the header.
bool ReadMidiHeader(zik::FileCursor &file, bool probeOnly, bool &riff, uint16_t &format, uint16_t &tracks,
                    uint16_t &division, bool &probeDone)
{
    probeDone = false;
    riff = false;
    file.SeekToStart();
    if (file.MatchMagic("RIFF"))
    {
        file.Advance(4);
        if (!file.MatchMagic("RMID"))
            return false;
        // A probe accepts the RIFF wrapper on its form type alone and does not go on to look for
        // the MThd header.
        if (probeOnly)
        {
            probeDone = true;
            return true;
        }
        // Walks the RIFF chunks, whose lengths are little-endian, until "data" is found; the
        // cursor then stands on the MIDI header inside it.
        do
        {
            char id[4] = {};
            file.ReadStructOrZero(id);
            const uint32_t length = file.ReadUint32LE();
            if (std::memcmp(id, "data", 4) == 0)
            {
                riff = true;
                break;
            }
            if (!file.Advance(length))
                break;
        } while (file.HasBytes(8));
    }
    if (!file.MatchMagic("MThd"))
        return false;
    uint8_t h[10];
    if (!file.ReadStruct(h))
        return false;
    // Unlike RIFF, MIDI headers store their numbers with the high byte first, so the fields are
    // put together byte by byte.
    const uint32_t length = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
    format = static_cast<uint16_t>((h[4] << 8) | h[5]);
    tracks = static_cast<uint16_t>((h[6] << 8) | h[7]);
    division = static_cast<uint16_t>((h[8] << 8) | h[9]);
    // The length test also keeps the subtraction below from wrapping. A longer header is accepted
    // and its extra bytes skipped: a length of 8 passes over 2 bytes.
    if (tracks == 0 || length < 6)
        return false;
    return file.Advance(length - 6);
}

// Ticks in one quarter note. For SMPTE, 0xE728 gives 256 - 231 = 25 frames of 40 ticks, 1000 ticks
// a second, and so 500 for the half second a quarter lasts at 120 BPM.
uint32_t TicksPerQuarter(uint16_t division)
{
    uint32_t ppq = division;
    if (division & 0x8000)
    {
        // SMPTE time: frames per second as a negative high byte, ticks per frame in the low byte; taken at 120 BPM.
        ppq = (256u - (division >> 8)) * (division & 0xFF) / 2;
    }
    // PositionOf divides by this value, so zero must not get through.
    return ppq == 0 ? 96 : ppq;
}

uint32_t ReadVarLength(zik::FileCursor &file)
{
    uint32_t value = 0;
    file.ReadVarInt(value);
    return value;
}

// Squares a controller value so that 0 to 127 becomes 0 to 128: 127 gives 128, while 64 gives
// 16643 / 512 = 32, a quarter of full level. The product stays within 32 bits for every byte
// value.
uint8_t ControllerCurve(uint8_t value)
{
    return static_cast<uint8_t>((uint32_t(value) * value * 65536 / 16129) / 512);
}

// Bit n of the mask stands for MIDI channel n, counted from 0. The range test turns away 0xFF, the
// mark of a pattern channel that no MIDI channel has used yet.
bool IsDrumChannel(uint16_t drums, uint8_t midiChannel)
{
    return midiChannel < 16 && (drums & (1u << midiChannel)) != 0;
}

// State of one import. m_Midi holds what controllers set for the 16 MIDI channels, m_Channels what
// sounds in the pattern channels, and the noteMap of a MIDI channel links its keys to pattern
// channels. Run comes first, then Finish; Channels is read after both.
class MidiImport
{
public:
    MidiImport(CSoundFile &song, const MIDIReaderSettings &settings, uint32_t ppq, uint16_t format)
        : m_Song(song), m_Settings(settings), m_PPQ(ppq), m_Format(format)
    {
    }

    // The event loop over every track; false when a pattern or sequence could not be made.
    void Run(std::vector<MidiTrack> &tracks);
    // The last steps on the patterns: loop point, trimmed last pattern, pattern break to the restart row.
    void Finish();

    const std::array<PatternChannelState, kMidiPatternChannels> &Channels() const { return m_Channels; }

private:
    struct Position
    {
        uint32_t order, row, tick;
    };
    Position PositionOf(uint32_t midiTick) const;
    PatternCell *RowCells(const Position &pos);
    bool EnsureOrder(uint32_t order);
    // The track whose next event comes first; in a type 2 file the tracks play one after the other.
    std::size_t NextTrack(const std::vector<MidiTrack> &tracks) const;
    // Keeps the last position an event reached, where the song ends.
    void NotePosition(const Position &pos);
    void MetaEvent(MidiTrack &track, uint32_t eventTick, const Position &pos, PatternCell *row);
    void TrackName(zik::FileCursor &meta);
    void Marker(zik::FileCursor &meta, const Position &pos);
    void TempoChange(zik::FileCursor &meta, uint32_t eventTick, PatternCell *row);
    void ChannelEvent(MidiTrack &track, uint8_t status, uint32_t eventTick, const Position &pos, PatternCell *row);
    void SystemEvent(zik::FileCursor &data, uint8_t command, uint32_t eventTick, PatternCell *row);
    void NoteOn(uint8_t chn, uint8_t key, uint8_t velocity, uint32_t eventTick, const Position &pos, PatternCell *row);
    void Controller(uint8_t chn, uint8_t controller, uint8_t value, const Position &pos, PatternCell *row);
    void SystemExclusive(zik::FileCursor data, uint32_t eventTick, PatternCell *row);
    void PitchBendPass(PatternCell *row);
    void NoteOffAll(uint8_t chn, uint32_t tick, PatternCell *row);

    CSoundFile &m_Song;
    MIDIReaderSettings m_Settings;
    uint32_t m_PPQ;
    uint16_t m_Format;
    std::array<MidiChannelState, 16> m_Midi{};
    std::array<PatternChannelState, kMidiPatternChannels> m_Channels{};
    // Bit 9 marks the tenth channel as drums, as General MIDI has it. System exclusive messages
    // can set or clear the bit of any channel.
    uint16_t m_Drums = 1u << 9;
    bool m_XG = false;
    int8_t m_MasterTranspose = 0;
    // Set by controller 110. Finish then restarts the song at the first order and writes no
    // pattern break, whatever m_RestartRow holds.
    bool m_LoopMarker = false;
    uint32_t m_RestartRow = kNoEvent;
    uint32_t m_LastOrder = 0, m_LastRow = 0;
    bool m_AnyPosition = false;
    // One empty pattern shared by the orders that no event falls into; made when the first such
    // gap appears.
    PATTERNINDEX m_EmptyPattern = kPatternIndexInvalid;
    // Last tempo seen, in BPM times 10000, so that a repeated tempo event writes nothing.
    uint32_t m_Tempo = 1200000;
};

// Turns a MIDI tick into order, row and tick within the row, rounded to the nearest grid step. A
// whole note has quantize rows. With 96 ticks per quarter, quantize 16 and 6 ticks per row, tick
// 50 gives (4800 + 192) / 384 = 13, which is row 2, tick 1.
MidiImport::Position MidiImport::PositionOf(uint32_t midiTick) const
{
    const uint64_t grid =
        (uint64_t(midiTick) * m_Settings.quantize * m_Settings.ticksPerRow + 2ull * m_PPQ) / (4ull * m_PPQ);
    const uint32_t g = static_cast<uint32_t>(std::min<uint64_t>(grid, kNoEvent));
    const uint32_t rows = g / m_Settings.ticksPerRow;
    return {rows / m_Settings.patternLength, rows % m_Settings.patternLength, g % m_Settings.ticksPerRow};
}

// Makes sure the sequence reaches this order and gives a new order a pattern of its own. Event
// times never go backwards within a sequence, so no event is later written into an order that was
// filled with the shared empty pattern.
bool MidiImport::EnsureOrder(uint32_t order)
{
    Sequence &orders = m_Song.m_Sequences();
    if (order < orders.size())
        return true;
    // A gap opens when the order lies beyond the next new one: with one order present, an event in
    // order 3 leaves orders 1 and 2 to the shared pattern.
    if (order > orders.size() && m_EmptyPattern == kPatternIndexInvalid)
    {
        m_EmptyPattern = m_Song.m_Patterns.InsertInFreeSlot(m_Settings.patternLength, false);
        if (m_EmptyPattern == kPatternIndexInvalid)
            return false;
    }
    // Without a gap the fill value may still be the invalid index; the one entry it fills is then
    // replaced below.
    orders.resize(std::size_t(order) + 1, m_EmptyPattern);
    const PATTERNINDEX pat = m_Song.m_Patterns.InsertInFreeSlot(m_Settings.patternLength, false);
    if (pat == kPatternIndexInvalid)
        return false;
    orders[order] = pat;
    return true;
}

// First cell of the row, to be indexed by pattern channel, or null when the order has no valid
// pattern or the pattern is too short. Handlers must still read their bytes when they get null, or
// the track loses its place.
PatternCell *MidiImport::RowCells(const Position &pos)
{
    const Sequence &orders = m_Song.m_Sequences();
    if (pos.order >= orders.size() || !m_Song.m_Patterns.IsValidPat(orders[pos.order]))
        return nullptr;
    Pattern &pattern = m_Song.m_Patterns[orders[pos.order]];
    return pos.row < pattern.GetNumRows() ? pattern.GetRow(pos.row) : nullptr;
}

// Returns the number of tracks when none has an event left. On equal times the lower track wins,
// so a tempo in the first track is handled before notes of later tracks at the same tick.
std::size_t MidiImport::NextTrack(const std::vector<MidiTrack> &tracks) const
{
    std::size_t t = tracks.size();
    for (std::size_t i = 0; i < tracks.size(); i++)
    {
        if (tracks[i].finished || tracks[i].nextTick == kNoEvent)
            continue;
        if (m_Format == 2)
            return i; // one track after the other
        if (t == tracks.size() || tracks[i].nextTick < tracks[t].nextTick)
            t = i;
    }
    return t;
}

void MidiImport::NotePosition(const Position &pos)
{
    // While m_AnyPosition is false any position is taken, even one in a lower order than before.
    // Run relies on this when it begins a new sequence.
    if (!m_AnyPosition || pos.order > m_LastOrder)
    {
        m_LastOrder = pos.order;
        m_LastRow = pos.row;
        m_AnyPosition = true;
    }
    else if (pos.order == m_LastOrder)
        m_LastRow = std::max(m_LastRow, pos.row);
}

// One event per turn: pick the track, place the event on the grid, let a handler read it, bring
// the bends up to date in its row, then read the delta to the next event. A turn that does not
// reach another event finishes its track, so the loop ends.
void MidiImport::Run(std::vector<MidiTrack> &tracks)
{
    std::size_t finishedCount = 0;
    while (finishedCount < tracks.size())
    {
        const std::size_t t = NextTrack(tracks);
        if (t == tracks.size())
            break;
        MidiTrack &track = tracks[t];
        const uint32_t eventTick = track.nextTick;
        const Position pos = PositionOf(eventTick);
        // Stopping here is not reported to the caller: what has been imported so far stays in the
        // song and Finish still runs on it.
        if (pos.order >= 0xFFFF || !EnsureOrder(pos.order))
            break;
        NotePosition(pos);
        PatternCell *row = RowCells(pos);

        zik::FileCursor &data = track.data;
        // This byte may be a data byte under running status, which ChannelEvent sorts out. An
        // empty track yields 0 with no running status, a command that ChannelEvent ignores.
        const uint8_t status = data.HasBytes(1) ? data.ReadUint8() : 0;
        if (status == 0xFF)
            MetaEvent(track, eventTick, pos, row);
        else
            ChannelEvent(track, status, eventTick, pos, row);
        // Runs after every event, not just bends, because a new note or a slide left over from an
        // earlier row may also need correcting here.
        if (row != nullptr)
            PitchBendPass(row);

        uint32_t delta = 0;
        // A delta with no event after it ends the track just as the end-of-track event does.
        if (!track.finished && data.ReadVarInt(delta) && data.HasBytes(1))
        {
            // The sum is made in 64 bits and capped below kNoEvent, so a real event cannot look
            // like a finished track.
            track.nextTick = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(track.nextTick) + delta, kNoEvent - 1));
            continue;
        }
        finishedCount++;
        track.nextTick = kNoEvent;
        track.finished = true;
        // In a type 2 file the next track goes into a sequence of its own, which starts empty. The
        // last track is left out, so no empty sequence trails behind.
        if (m_Format == 2 && finishedCount < tracks.size())
        {
            if (m_Song.m_Sequences.AppendSequence() == kSequenceIndexInvalid)
                break;
            m_Song.m_Sequences().clear();
            m_AnyPosition = false;
        }
    }
}

void MidiImport::MetaEvent(MidiTrack &track, uint32_t eventTick, const Position &pos, PatternCell *row)
{
    zik::FileCursor &data = track.data;
    const uint8_t type = data.ReadUint8();
    // The event is cut out as a chunk of its own, so the track goes on at the right byte however
    // much of it the handler below reads.
    zik::FileCursor meta = data.ReadChunk(ReadVarLength(data));
    switch (type)
    {
    case 1: // text
    case 2: // copyright
    {
        const auto view = meta.ReadDataView(meta.GetLength());
        m_Song.m_SongMessage.SetFromText(reinterpret_cast<const char *>(view.data()), view.size(),
                                         SongMessage::leAutodetect);
        break;
    }
    case 3: // track name
        TrackName(meta);
        break;
    case 6: // marker
    case 7: // cue point
        Marker(meta, pos);
        break;
    case 0x2F:
        // Just sets the flag; Run sees it, skips the delta and counts the track as finished.
        track.finished = true;
        break;
    case 0x51:
        TempoChange(meta, eventTick, row);
        break;
    default:
        break;
    }
}

// Gathers the track names in the song message, one per line, and uses a name as the title while
// the title is still empty. Tracks "Piano" and "Bass" can thus give the title "Piano" and a
// message with both.
void MidiImport::TrackName(zik::FileCursor &meta)
{
    if (meta.GetLength() == 0)
        return;
    std::string text;
    meta.ReadFixedString(text, meta.GetLength());
    if (!m_Song.m_SongMessage.empty())
        m_Song.m_SongMessage.push_back(SongMessage::InternalLineEnding);
    m_Song.m_SongMessage.append(text);
    if (m_Song.m_SongName.empty())
        m_Song.m_SongName = text;
}

// A marker names the pattern it falls in; "loopStart" sets where the song restarts.
void MidiImport::Marker(zik::FileCursor &meta, const Position &pos)
{
    std::string text;
    meta.ReadFixedString(text, meta.GetLength());
    // Needs no range check, as Run has called EnsureOrder for this order before the event is
    // handled.
    const PATTERNINDEX currentPattern = m_Song.m_Sequences()[pos.order];
    if (m_Song.m_Patterns.IsValidPat(currentPattern))
        m_Song.m_Patterns[currentPattern].SetName(text);
    // Lowered by hand for ASCII letters, so "LoopStart" matches without regard to the locale; the
    // pattern keeps the name as written.
    std::string lower = text;
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (lower == "loopstart")
    {
        m_Song.m_Sequences().SetRestartPos(static_cast<ORDERINDEX>(pos.order));
        m_RestartRow = pos.row;
    }
}

// The event holds microseconds per quarter note: 500000 gives 600000000000 / 500000 = 1200000,
// which is 120 BPM in units of 1/10000. Zero is ignored, as it cannot be divided by.
void MidiImport::TempoChange(zik::FileCursor &meta, uint32_t eventTick, PatternCell *row)
{
    uint8_t b[3] = {};
    meta.ReadBytes(b, 3);
    const uint32_t microseconds = (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
    if (microseconds == 0)
        return;
    const uint32_t tempo = static_cast<uint32_t>(600000000000ull / microseconds);
    // A tempo at the very start becomes the default of the song and needs no effect; later ones go
    // into the tempo channel.
    if (eventTick == 0)
        m_Song.m_DefaultTempo = tempo;
    else if (tempo != m_Tempo && row != nullptr)
    {
        PatternCell &cell = row[kTempoChannel];
        cell.command = EffectCommand::SetTempo;
        // The effect takes whole BPM from 32 to 255, so 20 BPM is written as 32. m_Tempo keeps the
        // exact value.
        cell.param = static_cast<uint8_t>(std::clamp(std::lround(tempo / 10000.0), 32l, 255l));
    }
    m_Tempo = tempo;
}

// Reads the data bytes of an event and passes it on by its high nibble. Run has already taken one
// byte, which is either the status or, under running status, the first data byte.
void MidiImport::ChannelEvent(MidiTrack &track, uint8_t status, uint32_t eventTick, const Position &pos,
                              PatternCell *row)
{
    zik::FileCursor &data = track.data;
    uint8_t command, first;
    if (status & 0x80)
    {
        command = status;
        if (status < 0xF0)
        {
            // Status bytes from 0xF0 up do not get here, so a system message between notes leaves
            // the running status as it was.
            track.runningStatus = status;
            first = data.HasBytes(1) ? data.ReadUint8() : 0;
        }
        else
            first = 0;
    }
    else
    {
        // After 90 3C 64, the bytes 3E 64 alone mean another note on, for key 0x3E.
        command = track.runningStatus;
        first = status;
    }
    const uint8_t chn = command & 0x0F;
    switch (command & 0xF0)
    {
    case 0x80:
    case 0x90:
    {
        const uint8_t key = first & 0x7F;
        const bool hasVelocity = data.HasBytes(1);
        const uint8_t velocity = hasVelocity ? data.ReadUint8() : 0;
        if (row == nullptr)
            break;
        // By the MIDI standard a note on with velocity 0 is a note off. A note cut short before
        // its velocity byte is treated the same way.
        if (!hasVelocity || velocity == 0 || (command & 0xF0) == 0x80)
            MidiNoteOff(m_Midi[chn], m_Channels, key, pos.tick, row, m_Drums);
        else
            NoteOn(chn, key, velocity, eventTick, pos, row);
        break;
    }
    case 0xA0:
        data.Advance(1);
        break;
    case 0xB0:
    {
        const uint8_t value = data.HasBytes(1) ? data.ReadUint8() : 0;
        if (first <= 127)
            Controller(chn, first, value, pos, row);
        break;
    }
    case 0xC0:
        // Nothing is written to the pattern; the next NoteOn on this channel looks up its
        // instrument with the new program.
        m_Midi[chn].program = first & 0x7F;
        break;
    case 0xD0:
        break;
    case 0xE0:
    {
        const uint8_t second = data.HasBytes(1) ? data.ReadUint8() : 0;
        // The low seven bits come first: bytes 00 40 give 64 * 128 = 8192, the centre.
        // PitchBendPass puts the change into the row right after this event.
        m_Midi[chn].pitchBend = static_cast<uint16_t>(second * 128u + first);
        m_Midi[chn].UpdatePitchBendOffset();
        break;
    }
    case 0xF0:
        SystemEvent(data, command, eventTick, row);
        break;
    default:
        break;
    }
}

// System exclusive messages are read, the other system messages passed over.
void MidiImport::SystemEvent(zik::FileCursor &data, uint8_t command, uint32_t eventTick, PatternCell *row)
{
    switch (command & 0x0F)
    {
    case 0x0:
    case 0x7:
    {
        // The chunk is read for both kinds, so the cursor passes the whole message even where its
        // contents are not used.
        zik::FileCursor sysex = data.ReadChunk(ReadVarLength(data));
        if ((command & 0x0F) == 0)
            SystemExclusive(sysex, eventTick, row);
        break;
    }
    case 0x1:
    case 0x3:
        data.Advance(1);
        break;
    case 0x2:
        data.Advance(2);
        break;
    default:
        break;
    }
}

// Picks a pattern channel, then writes note, instrument, volume and at most one effect. Preference
// goes to a channel where the note already sounds, then to a free one last used by this MIDI
// channel, then to an unused one, then to any free one. If none is free, the oldest note gives
// way. The row must not be null.
void MidiImport::NoteOn(uint8_t chn, uint8_t key, uint8_t velocity, uint32_t eventTick, const Position &pos,
                        PatternCell *row)
{
    MidiChannelState &midi = m_Midi[chn];
    // Notes count from 1, since 0 in the channel state means silent: key 60 becomes 61, and keys
    // above 119 share note 120.
    const uint8_t note = static_cast<uint8_t>(std::clamp(key + 1, 1, 120));
    // A channel whose note has ended may still hold that note in this row; taking it would
    // overwrite the note.
    const auto isFree = [&](CHANNELINDEX c) { return m_Channels[c].note == 0 && !row[c].IsNote(); };
    CHANNELINDEX target = kMidiPatternChannels;
    // Mono mode takes over the channel of any note this MIDI channel has sounding, so a new note
    // replaces the old one.
    for (CHANNELINDEX c = 0; c < kMidiPatternChannels && target == kMidiPatternChannels; c++)
        if (m_Channels[c].midiChannel == chn &&
            (m_Channels[c].note == note || (midi.monoMode && m_Channels[c].note != 0)))
            target = c;
    for (CHANNELINDEX c = 0; c < kMidiPatternChannels && target == kMidiPatternChannels; c++)
        if (isFree(c) && m_Channels[c].midiChannel == chn)
            target = c;
    for (CHANNELINDEX c = 0; c < kMidiPatternChannels && target == kMidiPatternChannels; c++)
        if (isFree(c) && m_Channels[c].midiChannel == 0xFF)
            target = c;
    for (CHANNELINDEX c = 0; c < kMidiPatternChannels && target == kMidiPatternChannels; c++)
        if (isFree(c))
            target = c;
    // All channels are taken: the longest sounding note of the same MIDI channel goes first, which
    // leaves other parts untouched.
    if (target == kMidiPatternChannels)
    {
        uint32_t oldest = kNoEvent;
        for (CHANNELINDEX c = 0; c < kMidiPatternChannels; c++)
            if (m_Channels[c].midiChannel == chn && m_Channels[c].note != 0 && m_Channels[c].age < oldest)
            {
                oldest = m_Channels[c].age;
                target = c;
            }
    }
    // This MIDI channel has nothing sounding to give up, so the channel with the earliest last
    // start is taken, whoever owns it.
    if (target == kMidiPatternChannels)
    {
        target = 0;
        uint32_t oldest = kNoEvent;
        for (CHANNELINDEX c = 0; c < kMidiPatternChannels; c++)
            if (m_Channels[c].age < oldest)
            {
                oldest = m_Channels[c].age;
                target = c;
            }
    }

    PatternChannelState &state = m_Channels[target];
    state.age = eventTick;
    state.note = note;
    state.midiChannel = chn;
    // Kept so that a later volume or expression change can work out the level of the sounding note
    // again.
    state.velocity = velocity;
    state.sustained = false;
    midi.noteMap[key] = target;
    // Whole semitones of the bend go into the note, the rest is left to PitchBendPass. Fully up
    // with a range of 2 the offset is 127, so bend is (127 + 32) / 64 = 2 and portamento 128,
    // leaving a slide of -1.
    int bend = 0;
    if (midi.pitchBendOffset > 0)
        bend = (midi.pitchBendOffset + 32) / 64;
    else if (midi.pitchBendOffset < 0)
        bend = (midi.pitchBendOffset - 32) / 64;
    state.portamento = bend * 64;

    PatternCell &cell = row[target];
    cell.note = static_cast<uint8_t>(std::clamp(note + bend + midi.transpose + m_MasterTranspose, 1, 120));
    cell.instr = static_cast<uint8_t>(std::min<INSTRUMENTINDEX>(
        m_Song.MapMidiInstrument(midi.program, midi.bank, static_cast<uint8_t>(chn + 1), key, m_XG, m_Drums), 255));
    ApplyMidiNoteVolume(cell, state, midi);
    // The slide belonged to the note that sounded here before, and state.portamento has just been
    // started afresh, so it must go.
    if (cell.command == EffectCommand::PortamentoUp || cell.command == EffectCommand::PortamentoDown)
    {
        cell.command = EffectCommand::None;
        cell.param = 0;
    }
    // SDx delays the note to its tick. The settings allow at most 16 ticks per row, so the tick
    // fits in the low nibble. The delay takes the only effect column, and a changed panning waits
    // for a later note because state.pan is left as it was.
    if (pos.tick != 0)
    {
        cell.command = EffectCommand::S3MExtended;
        cell.param = static_cast<uint8_t>(0xD0 | pos.tick);
    }
    if (cell.command == EffectCommand::None && state.pan != midi.pan)
    {
        cell.command = EffectCommand::SetPanning;
        cell.param = midi.pan;
        state.pan = midi.pan;
    }
}

// Tries all 128 keys, as MidiNoteOff returns at once for keys that are not mapped. Sustain must be
// off beforehand, or the notes would be marked as held instead of ended.
void MidiImport::NoteOffAll(uint8_t chn, uint32_t tick, PatternCell *row)
{
    if (row == nullptr)
        return;
    for (unsigned key = 0; key < 128; key++)
        MidiNoteOff(m_Midi[chn], m_Channels, static_cast<uint8_t>(key), tick, row, m_Drums);
}

void MidiImport::Controller(uint8_t chn, uint8_t controller, uint8_t value, const Position &pos, PatternCell *row)
{
    MidiChannelState &midi = m_Midi[chn];
    // Writes the new level into this row for the channels of all mapped keys, including notes held
    // by the pedal.
    const auto rewriteVolumes = [&]
    {
        if (row == nullptr)
            return;
        for (const uint16_t c : midi.noteMap)
            if (c < kMidiPatternChannels)
                ApplyMidiNoteVolume(row[c], m_Channels[c], midi);
    };
    switch (controller)
    {
    case 0:
        // Controller 0 sets the upper seven bits of the bank and 32 the lower seven: values 1 and
        // 2 give bank 130.
        midi.bank = static_cast<uint16_t>((midi.bank & 0x7F) + value * 128u);
        break;
    case 32:
        midi.bank = static_cast<uint16_t>((midi.bank & 0x3F80) + value);
        break;
    case 6:
        midi.SetRPN(value);
        break;
    case 96:
    case 97:
    {
        const int step = controller == 96 ? 1 : -1;
        if (midi.rpn == 0)
        {
            midi.pitchBendRange = static_cast<uint8_t>(std::clamp(midi.pitchBendRange + step, 1, 255));
            midi.UpdatePitchBendOffset();
        }
        else if (midi.rpn == 2)
            midi.transpose = static_cast<int8_t>(std::clamp(midi.transpose + step, -128, 127));
        break;
    }
    case 98:
    case 99:
        // A non-registered parameter was chosen. 0x3FFF matches no parameter handled here, so data
        // entry that follows changes neither bend range nor transpose.
        midi.rpn = 0x3FFF;
        break;
    case 100:
        midi.rpn = static_cast<uint16_t>((midi.rpn & 0x3F80) + value);
        break;
    case 101:
        midi.rpn = static_cast<uint16_t>((midi.rpn & 0x7F) + value * 128u);
        break;
    case 7:
        midi.volume = ControllerCurve(value);
        rewriteVolumes();
        break;
    case 11:
        midi.expression = ControllerCurve(value);
        rewriteVolumes();
        break;
    case 10:
    {
        // 0 to 127 becomes 0 to 254, with the centre 64 at 128.
        midi.pan = static_cast<uint8_t>(value * 2);
        const Sequence &orders = m_Song.m_Sequences();
        if (pos.order >= orders.size() || !m_Song.m_Patterns.IsValidPat(orders[pos.order]))
            break;
        Pattern &pattern = m_Song.m_Patterns[orders[pos.order]];
        for (const uint16_t c : midi.noteMap)
        {
            if (c >= kMidiPatternChannels)
                continue;
            EffectPlacement request;
            request.command = static_cast<uint8_t>(EffectCommand::SetPanning);
            request.param = midi.pan;
            request.row = pos.row;
            request.channel = c;
            request.flags = EffectPlacement::AllowConversion;
            // The stored panning changes only if the effect found room; otherwise the difference
            // stays and NoteOn tries again with the next note there.
            if (pattern.PlaceEffect(request))
                m_Channels[c].pan = midi.pan;
        }
        break;
    }
    case 64:
        midi.sustain = value >= 64;
        // Lifting the pedal ends the notes whose keys were let go in the meantime. Sustain has to
        // be cleared before this, since MidiNoteOff checks it.
        if (!midi.sustain && row != nullptr)
        {
            for (CHANNELINDEX c = 0; c < kMidiPatternChannels; c++)
            {
                const PatternChannelState &state = m_Channels[c];
                if (state.midiChannel == chn && state.sustained && state.note != 0)
                    MidiNoteOff(midi, m_Channels, static_cast<uint8_t>(state.note - 1), pos.tick, row, m_Drums);
            }
        }
        break;
    case 110:
        m_LoopMarker = true;
        break;
    case 111:
        if (value == 0)
        {
            m_Song.m_Sequences().SetRestartPos(static_cast<ORDERINDEX>(pos.order));
            m_RestartRow = pos.row;
        }
        break;
    case 120:
    case 123:
        // Cleared first, so that held notes end as well.
        midi.sustain = false;
        NoteOffAll(chn, pos.tick, row);
        break;
    case 121:
        // Centre bend, with the offset set to match. Program, bank, volume and pan keep their
        // values; 128 is full expression, as ControllerCurve gives for 127.
        midi.pitchBend = 8192;
        midi.pitchBendOffset = 0;
        midi.expression = 128;
        midi.pitchBendRange = 2;
        midi.transpose = 0;
        midi.monoMode = false;
        midi.rpn = 0x3FFF;
        midi.sustain = false;
        break;
    case 126:
        if (value == 0)
            midi.monoMode = true;
        break;
    case 127:
        if (value == 0)
            midi.monoMode = false;
        break;
    default:
        break;
    }
}

void MidiImport::SystemExclusive(zik::FileCursor data, uint32_t eventTick, PatternCell *row)
{
    // The message without its leading F0. Zero-filled, so a short message has defined bytes to
    // compare; no prefix below is longer than this buffer.
    uint8_t b[8] = {};
    data.ReadBytes(b, sizeof(b));
    const auto starts = [&](std::initializer_list<uint8_t> prefix)
    {
        std::size_t i = 0;
        for (const uint8_t v : prefix)
            if (b[i++] != v)
                return false;
        return true;
    };
    if (starts({0x7F, 0x7F, 0x04, 0x01}))
    {
        // Master volume, 14 bits with the low seven first. The default is scaled to 256 and the
        // effect to 128, both rounded by adding half the divisor: 16383 becomes 256 or 128.
        const uint32_t g = b[4] + b[5] * 128u;
        if (eventTick == 0)
            m_Song.m_DefaultGlobalVolume = (g * 256 + 8191) / 16383;
        else if (row != nullptr)
        {
            PatternCell &cell = row[kGlobalVolumeChannel];
            cell.command = EffectCommand::GlobalVolume;
            cell.param = static_cast<uint8_t>((g * 128 + 8191) / 16383);
        }
    }
    else if (starts({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00}))
        m_XG = true;
    else if (starts({0x43, 0x10, 0x4C, 0x00, 0x00, 0x06}))
        m_MasterTranspose = static_cast<int8_t>(b[6] - 64);
    else if (starts({0x41, 0x10, 0x42, 0x12, 0x40}) && (b[5] & 0xF0) == 0x10 && b[6] == 0x15)
    {
        // Part numbers are not channel numbers: part 0 is channel index 9, parts 1 to 9 are
        // indices 0 to 8, and 10 to 15 stay as they are. A nonzero last byte makes the channel a
        // drum channel.
        const uint8_t part = b[5] & 0x0F;
        const uint8_t chn = part == 0 ? 9 : (part <= 9 ? part - 1 : part);
        if (b[7] != 0)
            m_Drums = static_cast<uint16_t>(m_Drums | (1u << chn));
        else
            m_Drums = static_cast<uint16_t>(m_Drums & ~(1u << chn));
    }
}

// Compares the bend each sounding channel should have with what its slides have reached so far,
// state.portamento, both in 1/64 semitone, and writes the difference as a slide. What one row
// cannot hold stays in the state and follows in a later row.
void MidiImport::PitchBendPass(PatternCell *row)
{
    // Distance of a slide with parameter 1: 4 units on every tick but the first, so 20 at 6 ticks
    // per row. With at least 2 ticks per row it is never zero, and it is used as a divisor below.
    const int32_t slideUnit = 4 * int32_t(m_Settings.ticksPerRow) - 4;
    for (CHANNELINDEX c = 0; c < kMidiPatternChannels; c++)
    {
        PatternChannelState &state = m_Channels[c];
        PatternCell &cell = row[c];
        // The effect column is taken by a delay or cut that times the note, so the bend waits for
        // another row.
        if (state.note == 0 || state.midiChannel >= 16 || cell.command == EffectCommand::S3MExtended ||
            cell.command == EffectCommand::DelayCut)
            continue;
        int64_t diff = int64_t(m_Midi[state.midiChannel].pitchBendOffset) - state.portamento;
        if (diff == 0)
            continue;
        // A second bend in the same row must replace the first slide without losing it, so its
        // distance is taken back and added to the new one. At 6 ticks, a slide of 2 (40 units) and
        // a new target of 60 give 20 + 40 = 60 in one command.
        if (cell.command == EffectCommand::PortamentoUp || cell.command == EffectCommand::PortamentoDown)
        {
            int32_t amount;
            if (cell.param < 0xE0)
                amount = cell.param * slideUnit;
            else if (cell.param < 0xF0)
                amount = cell.param & 0x0F;
            else
                amount = (cell.param & 0x0F) * 4;
            if (cell.command == EffectCommand::PortamentoDown)
                amount = -amount;
            diff += amount;
            state.portamento -= amount;
            // The bends within this row cancel out, so the slide is removed.
            if (diff == 0)
            {
                cell.command = EffectCommand::None;
                cell.param = 0;
                continue;
            }
        }
        cell.command = diff < 0 ? EffectCommand::PortamentoDown : EffectCommand::PortamentoUp;
        const int64_t a = diff < 0 ? -diff : diff;
        int64_t applied;
        // Extra fine slides move by single units, so small differences are met exactly.
        if (a < 16)
        {
            cell.param = static_cast<uint8_t>(0xE0 | a);
            applied = a;
        }
        else if (a < 64)
        {
            // Fine slides move by 4 units, rounded up and limited to 15: 18 gives n = 5 and 20
            // units, and the 2 too many are taken back in a later row.
            const int64_t n = std::min<int64_t>((a + 3) / 4, 15);
            cell.param = static_cast<uint8_t>(0xF0 | n);
            applied = 4 * n;
        }
        else
        {
            // Rounded down and kept below 0xE0, where the fine slides begin. A difference of 128
            // at 6 ticks per row gives 6, or 120 units, and leaves 8.
            const int64_t n = std::min<int64_t>(a / slideUnit, 0xDF);
            cell.param = static_cast<uint8_t>(n);
            applied = n * slideUnit;
        }
        // Adds what the command really moves, not what was wanted, so the remainder shows up as a
        // difference in the next pass.
        state.portamento = static_cast<int32_t>(state.portamento + (diff < 0 ? -applied : applied));
    }
}

void MidiImport::Finish()
{
    Sequence &orders = m_Song.m_Sequences();
    if (m_LoopMarker)
        orders.SetRestartPos(0);
    // The song ends at the row of the last event instead of at the full pattern length. Without
    // any event there is nothing to trim.
    if (m_AnyPosition && m_LastOrder < orders.size() && m_Song.m_Patterns.IsValidPat(orders[m_LastOrder]))
    {
        Pattern &pattern = m_Song.m_Patterns[orders[m_LastOrder]];
        if (m_LastRow + 1 != pattern.GetNumRows())
            pattern.SetRowCount(m_LastRow + 1, true, true);
        // The restart position names only an order, so a break in the last row supplies the row to
        // go on from.
        if (m_RestartRow != kNoEvent && !m_LoopMarker)
        {
            EffectPlacement request;
            request.command = static_cast<uint8_t>(EffectCommand::PatternBreak);
            request.param = static_cast<uint8_t>(std::min<uint32_t>(m_RestartRow, 255));
            // Read after the trimming above, so the break lands in the last row that is left.
            request.row = pattern.GetNumRows() - 1;
            request.flags = EffectPlacement::AllowConversion;
            pattern.PlaceEffect(request);
        }
    }
    // A type 2 file may have made several sequences; the song is left on the first.
    if (m_Song.m_Sequences.GetNumSequences() > 0)
        m_Song.m_Sequences.SetCurrentSequence(0);
}

} // namespace

// Bend in 1/64 semitone, to be called after any change of pitchBend or pitchBendRange. With a
// range of 2, a bend of 12288 gives 4096 * 128 / 8192 = 64, one semitone up.
void MidiChannelState::UpdatePitchBendOffset()
{
    const int64_t offset = (int64_t(pitchBend) - 8192) * (int64_t(pitchBendRange) * 64) / 8192;
    pitchBendOffset = static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
}

// Data entry for the chosen parameter: 0 is the bend range in semitones, at least 1, and 2 the
// transpose, where 64 means none. Other parameters are ignored.
void MidiChannelState::SetRPN(uint8_t value)
{
    if (rpn == 0)
    {
        pitchBendRange = std::max<uint8_t>(value, 1);
        UpdatePitchBendOffset();
    }
    else if (rpn == 2)
        transpose = static_cast<int8_t>(value - 64);
}

// Ends the note of a key through the channel noteMap gives for it, and does nothing for a key that
// is not mapped. The row must not be null.
void MidiNoteOff(MidiChannelState &midi, std::array<PatternChannelState, kMidiPatternChannels> &channels, uint8_t key,
                 uint32_t tick, PatternCell *row, uint16_t drumChannels)
{
    key &= 0x7F;
    const uint16_t c = midi.noteMap[key];
    if (c >= kMidiPatternChannels)
        return;
    PatternChannelState &state = channels[c];
    // With the pedal down the note goes on and its key stays mapped; the flag lets Controller end
    // it when the pedal comes up.
    if (midi.sustain)
    {
        state.sustained = true;
        return;
    }
    // Note 0 makes the channel free for NoteOn, and 0xFFFF marks the key as not sounding.
    state.note = 0;
    state.sustained = false;
    midi.noteMap[key] = 0xFFFF;
    PatternCell &cell = row[c];
    if (cell.note == Notes::None)
    {
        // Nothing else is in the note column, so a key-off goes there, delayed by SDx when it
        // falls after the first tick.
        cell.note = Notes::KeyOff;
        if (tick != 0)
        {
            cell.command = EffectCommand::S3MExtended;
            cell.param = static_cast<uint8_t>(0xD0 | (tick & 0x0F));
        }
    }
    else if (cell.IsNote() && !IsDrumChannel(drumChannels, state.midiChannel))
    {
        // The note starts in this row: end it within the row.
        if (cell.command == EffectCommand::S3MExtended && (cell.param & 0xF0) == 0xD0)
        {
            // The note is itself delayed, so delay and length share one command: delayed to tick 3
            // and ended at tick 5 gives 0x32.
            const uint32_t delay = cell.param & 0x0F;
            cell.command = EffectCommand::DelayCut;
            cell.param = static_cast<uint8_t>(delay * 16 + std::min<uint32_t>(tick > delay ? tick - delay : 0, 15));
        }
        else if (cell.command == EffectCommand::None || cell.command == EffectCommand::SetPanning)
        {
            // SCx cuts the note at this tick, in place of a panning if one is there. Drum notes do
            // not get here: they ring on when let go in the row they start in.
            cell.command = EffectCommand::S3MExtended;
            cell.param = static_cast<uint8_t>(0xC0 | (tick & 0x0F));
        }
    }
}

// Volume of a note from squared velocity, channel volume and expression. Velocity 100 gives 158
// and volume 100 gives 79; with full expression that is 158 * 79 * 128 / 8192 = 195, written as
// 48. It also serves cells without a note, to change one that sounds.
void ApplyMidiNoteVolume(PatternCell &cell, const PatternChannelState &channel, const MidiChannelState &midi)
{
    const uint64_t velocity = (uint64_t(channel.velocity) * channel.velocity * 65536 / 16129) / 256;
    const uint64_t value = velocity * midi.volume * midi.expression / 8192;
    cell.volcmd = VolumeCommand::Volume;
    // Limited to 1 to 64, so even velocity 1 stays audible and strong notes stop at the top.
    cell.vol = static_cast<uint8_t>(std::clamp<uint64_t>(value, 4, 256) / 4);
}

// Checks the header, sets the song up, reads all track chunks, then imports them and hands the
// result to FinishMidiSong. A probe returns before anything in the song is changed.
bool CSoundFile::ReadMID(zik::FileCursor &file, LoadFlags flags)
{
    bool riff = false, probeDone = false;
    uint16_t format = 0, numTracks = 0, division = 0;
    if (!ReadMidiHeader(file, flags == LoadFlags::ProbeOnly, riff, format, numTracks, division, probeDone))
        return false;
    if (probeDone || flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_MID);
    for (CHANNELINDEX chn = 0; chn < kMidiPatternChannels; chn++)
        ResetChannel(chn);
    MIDIReaderSettings settings = GetMIDIReaderSettings();
    // These limits hold up the arithmetic above: at least 4 rows in a whole note, so one per beat,
    // no division by zero in PositionOf, and ticks that fit in one nibble of an effect parameter.
    settings.quantize = std::clamp<uint32_t>(settings.quantize, 4, 256);
    settings.patternLength = std::clamp<uint32_t>(settings.patternLength, 1, 1024);
    settings.ticksPerRow = std::clamp<uint32_t>(settings.ticksPerRow, 2, 16);

    m_Artist = u"MIDI Conversion";
    m_FormatDetails.formatName = u"Standard MIDI File";
    m_FormatDetails.type = riff ? u"rmi" : u"mid";
    m_FormatDetails.madeWithTracker = u"Standard MIDI File";
    m_FormatDetails.charset = zik::Charset::ISO8859_1;
    m_MixLevels = 3;
    m_Render.mixLevelProfile.Initialize(m_MixLevels);
    UpdatePluginGains();
    m_DefaultSpeed = settings.ticksPerRow;
    // The bend arithmetic counts in fixed fractions of a semitone, which requires linear slides.
    m_SongFlags = SongFlag::LinearSlides;
    // 120 BPM, the MIDI default, for files without a tempo event at tick 0.
    m_DefaultTempo = 1200000;
    m_NumChannels = kMidiPatternChannels;
    m_DefaultRowsPerBeat = settings.quantize / 4;
    m_DefaultRowsPerMeasure = 4 * m_DefaultRowsPerBeat;
    m_TempoMode = TempoMode::Modern;
    m_SamplePreAmp = m_PluginPreAmp = 32;
    // EnsureOrder builds the order list from nothing as events arrive.
    m_Sequences().clear();

    std::vector<MidiTrack> tracks;
    for (uint16_t t = 0; t < numTracks; t++)
    {
        // All tracks are read before the first event is played, so a missing track header fails
        // the load before any pattern is written.
        if (!file.MatchMagic("MTrk"))
            return false;
        MidiTrack track;
        track.data = file.ReadChunk(file.ReadUint32BE());
        uint32_t delta = 0;
        // Takes the first delta, so that the cursor stands on an event as Run expects.
        track.data.ReadVarInt(delta);
        track.nextTick = delta;
        tracks.push_back(std::move(track));
    }

    MidiImport import(*this, settings, TicksPerQuarter(division), format);
    import.Run(tracks);
    import.Finish();
    const FormatDetails details = m_FormatDetails;
    if (!FinishMidiSong(*this, file, import.Channels()))
        return false;
    // The song is native now, but it still came from a MIDI file.
    m_FormatDetails = details;
    return true;
}
