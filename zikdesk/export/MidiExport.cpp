/*
 * Renders a song offline and writes what its instruments play as a format 1 Standard MIDI File.
 * WriteSong builds a SongExport, which sets the song's plug-in slots aside and puts one MidiTrack
 * per used instrument in their place, behind a tempo track that they all share. Reading the song
 * block by block then drives the tracks, which gather events in memory while the audio goes to a
 * dummy target. WriteTracks closes the tracks and writes them after the header, and Restore gives
 * the song its own slots and instruments back. The tempo track also holds what the tracks must
 * agree on: the owner of the channel state, the announced bend ranges and the last note of each
 * tracker channel.
 */
#include "zikdesk/export/MidiExport.h"

#include "common/Charset.h"
#include "common/Format.h"
#include "soundlib/Sndfile.h"
#include "soundlib/engine/ChannelVolume.h"
#include "soundlib/model/AudioCriticalSection.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ios>
#include <limits>

namespace MidiExport
{

namespace
{

// Frames asked of the song per read. The audio lock is taken anew for each block, so this also
// bounds how long one hold of it lasts.
constexpr uint32_t kBlockFrames = 512;
constexpr std::uint64_t kProgressInterval = 15; // ms

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kController = 0xB0;
constexpr uint8_t kMeta = 0xFF;

// The steady clock does not jump when the system time is set, so differences between two readings
// stay usable.
std::uint64_t SteadyMilliseconds()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Bytes a short message takes, from its status byte.
std::size_t ShortMessageLength(uint8_t status)
{
    // Program change and channel pressure carry one data byte, as do the system messages 0xF1 and
    // 0xF3. Of the other system messages, 0xF2 alone falls through to three bytes.
    if ((status >= 0xC0 && status <= 0xDF) || status == 0xF1 || status == 0xF3)
        return 2;
    if (status == 0xF0 || status >= 0xF4)
        return 1;
    return 3;
}

// An 8-bit text of the song, up to its first zero byte, as wide text.
zik::ustring SongText(const CSoundFile &song, const char *text, std::size_t size)
{
    // The length is bounded by the array's size, so a name that fills its array without a closing
    // zero is still read correctly.
    return zik::ToWide(song.m_FormatDetails.charset, std::string(text, strnlen(text, size)));
}

// Pads to two digits for the seconds display: 7 gives "07", 42 gives "42".
zik::ustring TwoDigits(std::uint64_t value)
{
    return zik::FormatPlaceholders(zik::ustring_view(value < 10 ? u"0%1" : u"%1"), value);
}

// Writes the lowest bytes of value, highest first, as the file's chunk headers need: value 6 in 4
// bytes gives 00 00 00 06.
void PutBE(std::ostream &out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

// Builds the whole table in one pass over all patterns, so a caller with many numbers to test
// should keep the result instead of calling IsUsedInPatterns for each.
std::array<bool, 256> UsedInPatterns(const CSoundFile &song, bool includeMutedChannels)
{
    std::array<bool, 256> used{};
    for (const Pattern &pattern : song.m_Patterns)
    {
        if (!pattern.IsValid())
            continue;
        // A pattern may have a different number of channels from the song; the smaller count keeps
        // both the cell and the channel settings in range.
        const CHANNELINDEX channels = std::min<CHANNELINDEX>(song.GetNumChannels(), pattern.GetNumChannels());
        for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
        {
            for (CHANNELINDEX channel = 0; channel < channels; channel++)
            {
                if (!includeMutedChannels && (song.m_ChannelSettings[channel].flags & ChannelSettings::FlagMute))
                    continue;
                const PatternCell &cell = pattern.GetCell(row, channel);
                if (!cell.IsPcNote())
                    used[cell.instr] = true;
            }
        }
    }
    // Cells without an instrument have set entry 0 in the loop above. It is no instrument number,
    // so it is cleared once at the end.
    used[0] = false;
    return used;
}

// The range test comes first: it keeps the index inside the table and spares the pattern scan for
// numbers that no cell can hold.
bool IsUsedInPatterns(const CSoundFile &song, uint16_t number, bool includeMutedChannels)
{
    return number < 256 && UsedInPatterns(song, includeMutedChannels)[number];
}

// The result is indexed by instrument number, or by sample number in a song without instruments,
// so entry 0 is a filler. Samples and empty instrument slots keep the default entry.
MidiInstrumentMapping InitialMapping(const CSoundFile &song)
{
    const bool instrumentMode = song.GetNumInstruments() > 0;
    const std::size_t count = instrumentMode ? song.GetNumInstruments() : song.GetNumSamples();
    MidiInstrumentMapping mapping(count + 1);
    if (!instrumentMode)
        return mapping;
    for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
    {
        const Instrument *instrument = song.m_Instruments[i];
        if (instrument == nullptr)
            continue;
        const uint8_t channel = instrument->m_MidiChannel;
        const uint8_t program = instrument->m_MidiProgram;
        MidiMappingEntry &entry = mapping[i];
        entry.channel = channel;
        if (channel == kPercussionChannel)
        {
            // A drum instrument names its key by the program or, failing that, by where it plays middle C.
            constexpr std::size_t middleC = 60;
            // For percussion the entry's program is a key, not a sound. A program from 21 to 119
            // is taken as the key; with program 0 and a note map that plays 37 at middle C, the
            // key is 36, since the map counts notes from 1.
            entry.program = program >= 21 && program <= 119
                                ? program
                                : static_cast<uint8_t>(std::clamp(int(instrument->m_NoteMap[middleC]) - 1, 0, 127));
        }
        else if (channel < 1 || channel > kAnyChannel)
        {
            // Channel 0 and values above kAnyChannel name no usable channel. The entry's program
            // stays at its default here, because the instrument's own is copied only with a usable
            // channel.
            entry.channel = kAnyChannel;
        }
        else
        {
            entry.program = program;
        }
    }
    return mapping;
}

// ---- MidiTrack

MidiTrack::MidiTrack(PluginLibraryInfo &library, CSoundFile &song, MixPluginSlot &slot, MidiTrack *tempoTrack,
                     const zik::ustring &name, const Instrument *sourceInstrument, bool allowOverlap)
    : IMidiPlugin(&library, &song, &slot), m_SourceInstrument(sourceInstrument), m_SongRef(song),
      m_TempoTrack(tempoTrack), m_SampleRate(song.m_MixerSettings.mixRate), m_AllowOverlap(allowOverlap)
{
    m_DelayedMessages.reserve(64);
    m_Events.reserve(4096);
    // The track name is the first event, written before any time has been counted.
    WriteMetaText(3, name);
    // The slot now points at this track, which SongExport owns. Restore therefore destroys the
    // slots before it clears the track list.
    slot.instance = this;
}

// Writes a variable-length quantity: 7-bit groups, highest first, with the top bit set on all but
// the last byte. 480 is split into 0x60 and 0x03 and written as 83 60. The do-while makes 0 come
// out as one byte, and five groups are enough for 32 bits.
void MidiTrack::WriteVarLength(uint32_t value)
{
    uint8_t groups[5];
    int count = 0;
    do
    {
        groups[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count-- > 0)
        m_Events.push_back(static_cast<uint8_t>(groups[count] | (count > 0 ? 0x80 : 0x00)));
}

// Has to come right before each timed event, as the file stores the ticks since the track's
// previous event. Further events at the same moment get a delta of 0.
void MidiTrack::WritePendingDelta()
{
    const double rounded = std::round(m_PendingTicks);
    const uint32_t delta = rounded <= 0.0          ? 0u
                           : rounded >= 4294967295.0 ? 0xFFFFFFFFu
                                                     : static_cast<uint32_t>(rounded);
    WriteVarLength(delta);
    // The rounding error is kept, so it does not add up over a long song. With 10.6 ticks pending,
    // 11 are written and -0.4 is carried over; a negative remainder alone is written as 0.
    m_PendingTicks -= delta;
}

// The message is packed with the status in the lowest byte and the data bytes above it: 0x00403C90
// is written as 90 3C 40. The status byte is written out each time, so no event leans on the one
// before it.
void MidiTrack::WriteShort(uint32_t message)
{
    const auto status = static_cast<uint8_t>(message & 0xFF);
    WritePendingDelta();
    if (status >= 0xF0)
    {
        // A lone system status byte would read as the start of a meta or system-exclusive event and take the
        // rest of the track with it; the file's escape event carries it as it is.
        const std::size_t length = ShortMessageLength(status);
        // The escape event gives its length before the bytes: a lone 0xF8 is written as F7 01 F8.
        m_Events.push_back(0xF7);
        WriteVarLength(static_cast<uint32_t>(length));
        for (std::size_t i = 0; i < length; i++)
            m_Events.push_back(static_cast<uint8_t>((message >> (8 * i)) & (i == 0 ? 0xFF : 0x7F)));
        return;
    }
    m_Events.push_back(status);
    const std::size_t length = ShortMessageLength(status);
    // Data bytes keep below 0x80, or the reader would take them for a new status.
    for (std::size_t i = 1; i < length; i++)
        m_Events.push_back(static_cast<uint8_t>((message >> (8 * i)) & 0x7F));
}

// Entry point for the short messages the plug-in base class produces. Note-ons wait in a queue
// until Process, note-offs pass only if they end a note of this track, and the rest is written at
// once.
bool MidiTrack::SendMidiMessage(uint32_t message)
{
    const auto status = static_cast<uint8_t>(message & 0xFF);
    if (status < 0x80)
        return true; // no status: as a file event it would be read as running status of the previous one
    const auto type = static_cast<uint8_t>(status & 0xF0);
    const auto channel = static_cast<uint8_t>(status & 0x0F);
    const auto note = static_cast<uint8_t>((message >> 8) & 0x7F);
    // By MIDI convention a note-on with velocity 0 is a note-off, so it takes the note-off path
    // below.
    const bool noteOn = type == kNoteOn && ((message >> 16) & 0x7F) != 0;
    if (noteOn)
    {
        // The two queues run in parallel: entry i of one belongs to entry i of the other, so each
        // insertion or removal has to be made in both.
        m_DelayedMessages.push_back(message);
        m_DelayedTrackers.push_back(m_CurrentTracker);
        return true;
    }
    if ((type == kNoteOff || type == kNoteOn) && !TakeSounding(channel, note))
        return true; // nothing of this track sounds there
    WriteShort(message);
    return true;
}

// Returns true when a note already written to the file has been taken off the sounding list, so
// that the caller must write its note-off. A note started by the current tracker channel is
// preferred; failing that, any entry with the same MIDI channel and key will do.
bool MidiTrack::TakeSounding(uint8_t channel, uint8_t note)
{
    auto match = [&](const SoundingNote &s) { return s.channel == channel && s.note == note; };
    auto found = std::find_if(m_Sounding.begin(), m_Sounding.end(), [&](const SoundingNote &s) {
        return match(s) && s.tracker == m_CurrentTracker;
    });
    if (found == m_Sounding.end())
        found = std::find_if(m_Sounding.begin(), m_Sounding.end(), match);
    if (found != m_Sounding.end())
    {
        m_Sounding.erase(found);
        return true;
    }
    // Started and ended within the same moment: the note never sounds.
    for (std::size_t i = m_DelayedMessages.size(); i-- > 0;)
    {
        // The search runs from the back, so the newest waiting note-on is the one dropped. The
        // result stays false, because the file has no note-on that a note-off could answer.
        const uint32_t m = m_DelayedMessages[i];
        if ((m & 0xFF) == (kNoteOn | channel) && ((m >> 8) & 0x7F) == note)
        {
            m_DelayedMessages.erase(m_DelayedMessages.begin() + static_cast<std::ptrdiff_t>(i));
            m_DelayedTrackers.erase(m_DelayedTrackers.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    return false;
}

// Leaves m_Sounding alone; the callers take the entry off the list themselves.
void MidiTrack::WriteNoteOff(uint8_t channel, uint8_t note)
{
    WritePendingDelta();
    m_Events.insert(m_Events.end(), {static_cast<uint8_t>(kNoteOff | channel), note, 0x00});
}

// Ends what one tracker channel has on this track. Waiting note-ons are dropped unheard, and notes
// already in the file get a note-off. PlayMidiNote may call this on another track than its own.
void MidiTrack::EndNotesOf(uint16_t trackerChannel)
{
    // Going backwards keeps the indices still to be visited valid after an erase.
    for (std::size_t i = m_DelayedTrackers.size(); i-- > 0;)
    {
        if (m_DelayedTrackers[i] == trackerChannel)
        {
            m_DelayedMessages.erase(m_DelayedMessages.begin() + static_cast<std::ptrdiff_t>(i));
            m_DelayedTrackers.erase(m_DelayedTrackers.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    // The predicate also writes the note-off. The standard applies it exactly once to each
    // element, so each removed note gets a single one.
    std::erase_if(m_Sounding, [&](const SoundingNote &s) {
        if (s.tracker != trackerChannel)
            return false;
        WriteNoteOff(s.channel, s.note);
        return true;
    });
}

bool MidiTrack::SendMidiSysex(std::span<const uint8_t> sysex)
{
    if (sysex.size() < 2)
        return true;
    WritePendingDelta();
    m_Events.push_back(0xF0);
    // The length counts what follows the 0xF0, which is why the message's first byte is left out
    // of it and of the copy. A 6-byte message is stored as F0 05 and its last 5 bytes.
    WriteVarLength(static_cast<uint32_t>(sysex.size() - 1));
    m_Events.insert(m_Events.end(), sysex.begin() + 1, sysex.end());
    return true;
}

// Uses a fixed delta of 0 and leaves m_PendingTicks untouched, which suits text placed at the
// start of a track. Empty text writes no event.
void MidiTrack::WriteMetaText(uint8_t type, const zik::ustring &text)
{
    const std::string bytes = zik::FromWide(zik::Charset::Locale, text);
    if (bytes.empty())
        return;
    m_Events.push_back(0x00);
    m_Events.push_back(kMeta);
    m_Events.push_back(type);
    // 0x0FFFFFFF is the largest length that fits the format's four-byte quantity; the copy below
    // has the same limit, so length and data agree.
    WriteVarLength(static_cast<uint32_t>(std::min<std::size_t>(bytes.size(), 0x0FFFFFFF)));
    m_Events.insert(m_Events.end(), bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 0x0FFFFFFF));
}

// Turns rendered frames into ticks at the current tempo. At 48000 Hz and 120 beats a minute, 24000
// frames are half a second and add exactly kTicksPerQuarter. A rate of 0 adds nothing, which
// avoids the division by zero.
void MidiTrack::AdvanceFrames(uint32_t frames)
{
    if (m_SampleRate == 0)
        return;
    const uint32_t perMinute = m_SampleRate * 60u;
    m_PendingTicks += double(frames) * m_Tempo * kTicksPerQuarter / double(perMinute);
}

// Takes position, rate and tempo from the song's play state. Each track needs the tempo to scale
// its own ticks, but the events go to the tempo track alone. Repeated calls with an unchanged
// state write nothing, so all tracks may call it on the tempo track in the same block.
void MidiTrack::UpdateTempo()
{
    const PlaybackState &state = m_SongRef.m_PlayState;
    m_Position = state.renderedFrameCount;
    m_SampleRate = m_SongRef.m_MixerSettings.mixRate;
    const double tempo = m_SongRef.GetPlaybackBPM();
    const uint32_t rowsPerBeat = state.rowsPerBeat != 0 ? state.rowsPerBeat : 1;
    // The event stores the numerator in one byte, and 0 beats to the bar is no signature at all.
    const auto numerator =
        static_cast<int32_t>(std::clamp<uint32_t>(std::max(state.rowsPerMeasure, rowsPerBeat) / rowsPerBeat, 1, 255));
    // The values written last are remembered before the early return, so the comparisons further
    // down use the copies made here.
    const int32_t globalVolume = state.globalVolume;

    const double previousTempo = m_Tempo;
    const int32_t previousNumerator = m_NumeratorWritten;
    const int32_t previousVolume = m_GlobalVolumeWritten;
    if (tempo > 0.0)
        m_Tempo = tempo;
    m_NumeratorWritten = numerator;
    m_GlobalVolumeWritten = globalVolume;

    if (m_TempoTrack != nullptr)
        return; // only the tempo track writes them
    if (tempo > 0.0 && tempo != previousTempo)
    {
        // The event holds microseconds per quarter note in three bytes: 120 beats a minute give
        // 500000, written as 07 A1 20.
        const double micros = std::round(60000000.0 / tempo);
        const uint32_t value = micros >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(micros);
        WritePendingDelta();
        m_Events.insert(m_Events.end(), {kMeta, 0x51, 0x03, static_cast<uint8_t>(value >> 16),
                                         static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
    }
    if (numerator != previousNumerator)
    {
        WritePendingDelta();
        // Quarter-note beats, 24 MIDI clocks a click, 8 thirty-second notes a quarter.
        m_Events.insert(m_Events.end(), {kMeta, 0x58, 0x04, static_cast<uint8_t>(numerator), 0x02, 0x18, 0x08});
    }
    if (globalVolume != previousVolume)
    {
        // Scales the song's 0 to 256 to MIDI's 14 bits, sent low seven bits first: 256 gives
        // 16383, bytes 7F 7F, and 128 gives 8191, bytes 7F 3F.
        const int64_t scaled = int64_t(globalVolume) * 16383 / 256;
        const auto v = static_cast<uint32_t>(std::clamp<int64_t>(scaled, 0, 0xFFFF));
        WritePendingDelta();
        // The universal real-time master volume.
        m_Events.insert(m_Events.end(), {0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, static_cast<uint8_t>(v & 0x7F),
                                         static_cast<uint8_t>((v >> 7) & 0x7F), 0xF7});
    }
}

// Makes no sound: the call marks the end of a moment. Everything sent since the last call gets the
// time at the start of this block, and the clock moves on by the block's frames only after the
// waiting note-ons are written.
void MidiTrack::Process(float *, float *, uint32_t frames)
{
    UpdateTempo();
    // The tempo track is updated before the time moves on, so a tempo change is stamped with the
    // block's start.
    if (m_TempoTrack != nullptr)
        m_TempoTrack->UpdateTempo();
    // Note-ons wait for the end of the tick's messages, so that controllers and note-offs of the same moment
    // come before them.
    for (std::size_t i = 0; i < m_DelayedMessages.size(); i++)
    {
        const uint32_t message = m_DelayedMessages[i];
        WriteShort(message);
        // A note counts as sounding from here on, once its note-on is in the file. TakeSounding
        // relies on this to decide whether a note-off is due.
        m_Sounding.push_back({m_DelayedTrackers[i], static_cast<uint8_t>(message & 0x0F),
                              static_cast<uint8_t>((message >> 8) & 0x7F)});
    }
    m_DelayedMessages.clear();
    m_DelayedTrackers.clear();
    m_Position += frames;
    if (m_TempoTrack != nullptr)
    {
        MidiTrack &tempo = *m_TempoTrack;
        // Several tracks push the tempo track in the same block. The first moves it to the block's
        // end; for the others the difference is 0, so the block's time is counted once.
        tempo.m_Position = std::max(tempo.m_Position, m_Position);
        tempo.AdvanceFrames(tempo.m_Position - tempo.m_PositionAtLastUpdate);
        tempo.m_PositionAtLastUpdate = tempo.m_Position;
    }
    AdvanceFrames(m_Position - m_PositionAtLastUpdate);
    m_PositionAtLastUpdate = m_Position;
}

uint8_t MidiTrack::GetMidiChannel(uint16_t trackerChannel) const
{
    if (m_Instrument.m_MidiChannel == kAnyChannel)
    {
        if (trackerChannel >= 256)
            return 0;
        // Any channel but the percussion channel.
        const uint8_t k = static_cast<uint8_t>(trackerChannel % 15);
        // Steps over index 9, the percussion channel when counting from 0: tracker channels 8, 9
        // and 14 give 8, 10 and 15, and 15 starts again at 0.
        return k < 9 ? k : uint8_t(k + 1);
    }
    return IMidiPlugin::GetMidiChannel(trackerChannel);
}

// Tracks can share MIDI channels in the file, so the channel state has to be common too. The track
// whose turn it is copies from the previous owner the channels whose version differs from its own,
// then becomes the owner. The owner's copy is thus the current one for all channels. With overlap
// allowed each track keeps its own state.
void MidiTrack::HandOverState()
{
    if (m_TempoTrack == nullptr || m_AllowOverlap)
        return;
    MidiTrack *&owner = m_TempoTrack->m_ChannelStateOwner;
    if (owner != nullptr && owner != this)
    {
        const std::array<uint32_t, 16> &shared = m_TempoTrack->m_ChannelVersion;
        for (std::size_t ch = 0; ch < 16; ch++)
        {
            if (m_CopyAllChannels || m_ChannelVersion[ch] != shared[ch])
            {
                m_MidiChannels[ch] = owner->m_MidiChannels[ch];
                m_ChannelVersion[ch] = shared[ch];
            }
        }
        m_CopyAllChannels = false;
    }
    owner = this;
}

// To be called after a change and while this track is the owner. Raising the shared version makes
// the other tracks' copies stale, and they fetch the channel at their next hand-over.
void MidiTrack::MarkChanged(uint8_t channel)
{
    if (m_TempoTrack == nullptr || m_AllowOverlap || channel >= 16)
        return;
    m_ChannelVersion[channel] = ++m_TempoTrack->m_ChannelVersion[channel];
}

void MidiTrack::CheckPitchWheelDepth(uint16_t trackerChannel)
{
    if (m_AllowOverlap || m_TempoTrack == nullptr)
        return;
    const uint8_t channel = GetMidiChannel(trackerChannel);
    // Another track may have announced a different range on the same channel, and the coming bend
    // would then be heard at the wrong size. GetMidiChannel counts from 0 and SendPitchWheelDepth
    // from 1, hence the added 1.
    if (m_TempoTrack->m_AnnouncedDepth[channel] != m_Instrument.m_MidiPitchWheelDepth)
        SendPitchWheelDepth(static_cast<uint8_t>(channel + 1));
}

void MidiTrack::PlayMidiNote(const Instrument &instrument, uint32_t note, uint32_t volume, uint16_t trackerChannel)
{
    // A cut would send controllers to every note of the channel; without a plug-in of its own the instrument
    // only means to end its notes.
    constexpr uint32_t kNoteCut = 254, kNoteKeyOff = 255;
    if (note == kNoteCut &&
        !(m_SourceInstrument != nullptr && m_SourceInstrument->m_MixPlugin != 0 &&
          m_SourceInstrument->m_MidiChannel >= 1 && m_SourceInstrument->m_MidiChannel <= kAnyChannel))
        note = kNoteKeyOff;
    HandOverState();
    // Notes 1 to 120 start a sound and 253 to 255 end one; values between them leave the channel's
    // last note alone.
    const bool starts = note >= 1 && note <= 120;
    if (trackerChannel <= 0xFF && (starts || (note >= 253 && note <= kNoteKeyOff)))
    {
        // One note at a time on a tracker channel, as a sequencer or synthesiser should hear it.
        MidiTrack *&last = (m_TempoTrack != nullptr ? m_TempoTrack : this)->m_LastNoteTrack[trackerChannel];
        // The table lives in the tempo track, so a new note here also ends one that another
        // instrument's track started on the same tracker channel. After a plain note end the entry
        // becomes null.
        if (last != nullptr)
            last->EndNotesOf(trackerChannel);
        last = starts ? this : nullptr;
    }
    // Set just for the base class's call, during which SendMidiMessage tags note-ons with it and
    // TakeSounding prefers notes of this tracker channel.
    m_CurrentTracker = trackerChannel;
    IMidiPlugin::PlayMidiNote(instrument, note, volume, trackerChannel);
    m_CurrentTracker = kNoTracker;
    MarkChanged(GetMidiChannel(trackerChannel));
}

void MidiTrack::ApplyPitchBend(int32_t increment, int8_t depth, uint16_t trackerChannel)
{
    HandOverState();
    CheckPitchWheelDepth(trackerChannel);
    IMidiPlugin::ApplyPitchBend(increment, depth, trackerChannel);
    MarkChanged(GetMidiChannel(trackerChannel));
}

void MidiTrack::ApplyPitchVibrato(int32_t offset, int8_t depth, uint16_t trackerChannel)
{
    HandOverState();
    CheckPitchWheelDepth(trackerChannel);
    IMidiPlugin::ApplyPitchVibrato(offset, depth, trackerChannel);
    MarkChanged(GetMidiChannel(trackerChannel));
}

bool MidiTrack::IsNoteOn(uint32_t note, uint16_t trackerChannel) const
{
    // The hand-over changes only which copy of the shared channel state is current.
    const_cast<MidiTrack *>(this)->HandOverState();
    return IMidiPlugin::IsNoteOn(note, trackerChannel);
}

// Clears the counts and ends this track's notes at the current time; FinishTrack uses it so that
// no note is left open at the end of the file.
void MidiTrack::AllNotesOffHard()
{
    const bool owner = m_TempoTrack != nullptr && m_TempoTrack->m_ChannelStateOwner == this;
    for (uint8_t channel = 0; channel < 16; channel++)
    {
        // The owner's change is everyone's; anyone else's copy now differs and is taken anew at its next turn.
        if (owner)
            MarkChanged(channel);
        else
            m_CopyAllChannels = true;
        for (auto &counts : m_MidiChannels[channel].noteOnCount)
            counts.fill(0);
    }
    // What sounds is this track's own list: the shared counts hold the other tracks' notes too.
    m_DelayedMessages.clear();
    m_DelayedTrackers.clear();
    for (const SoundingNote &s : m_Sounding)
        WriteNoteOff(s.channel, s.note);
    m_Sounding.clear();
}

void MidiTrack::SendPitchWheelDepth(uint8_t channel)
{
    // The parameter counts from 1, and 0 means the instrument's own channel. If that is not fixed,
    // the full range 0 to 15 stays, since the notes may land on different channels.
    uint16_t first = 0, last = 15;
    if (channel >= 1 && channel <= 16)
    {
        first = last = channel - 1;
    }
    else if (channel == 0 && m_Instrument.m_MidiChannel >= 1 && m_Instrument.m_MidiChannel <= 16)
    {
        first = last = m_Instrument.m_MidiChannel - 1;
    }
    const int8_t depth = m_Instrument.m_MidiPitchWheelDepth;
    // A data byte holds 127 at most; -128 semitones cannot be said.
    const auto semitones = static_cast<uint8_t>(std::min(std::abs(int(depth)), 127));
    for (uint16_t ch = first; ch <= last; ch++)
    {
        const auto status = static_cast<uint8_t>(kController | ch);
        WritePendingDelta();
        // RPN 0 (pitch-bend sensitivity), then its value; the zeros between are delta times.
        m_Events.insert(m_Events.end(), {status, 0x64, 0x00, 0x00, status, 0x65, 0x00, 0x00, status, 0x06, semitones});
        // Kept in the tempo track, so that CheckPitchWheelDepth sees what was last announced on
        // the channel by whichever track.
        if (m_TempoTrack != nullptr)
            m_TempoTrack->m_AnnouncedDepth[ch] = depth;
    }
}

// Call it once, after the last block: it appends the end-of-track event, behind which nothing may
// follow. The delta before that event keeps the silence after the last note.
const std::vector<uint8_t> &MidiTrack::FinishTrack()
{
    AllNotesOffHard();
    AdvanceFrames(m_Position - m_PositionAtLastUpdate);
    m_PositionAtLastUpdate = m_Position;
    WritePendingDelta();
    m_Events.insert(m_Events.end(), {kMeta, 0x2F, 0x00});
    return m_Events;
}

// ---- SongExport

SongExport::SongExport(CSoundFile &song, const MidiInstrumentMapping &mapping, std::ostream &out, bool allowOverlap)
    : m_SavedSlots(std::make_unique<std::array<MixPluginSlot, kMaxMixPlugins>>()),
      m_Library(nullptr, true, {}, {}), m_Song(song), m_Out(out), m_SavedInstrumentCount(song.GetNumInstruments()),
      m_InstrumentMode(song.GetNumInstruments() > 0),
      m_SavedNoteOffCounts(song.m_CompatFlags[VolumeCompat::PluginNoteOffCounts])
{
    // These are the pointers, not copies. The originals stay unchanged, as the tracks work on
    // instruments of their own.
    m_SavedInstruments.assign(song.m_Instruments.begin(), song.m_Instruments.end());
    AudioCriticalSection lock;
    // Nothing below the slots' hand-over throws before the try, so a failure can always put them back.
    try
    {
        for (std::size_t s = 0; s < kMaxMixPlugins; s++)
            (*m_SavedSlots)[s].TakeFrom(song.m_MixPlugins[s]);
        // The rows' note-offs and cuts reach the tracks, so that the file's notes end where the song's do.
        song.m_CompatFlags.Set(VolumeCompat::PluginNoteOffCounts);
        // A song without instruments is played as if each sample were one, so that the cells'
        // numbers lead to the tracks' instruments. Restore sets the count back.
        if (!m_InstrumentMode)
            song.m_NumInstruments = static_cast<INSTRUMENTINDEX>(std::min<SAMPLEINDEX>(song.GetNumSamples(), 255));

        // Comes first because the other tracks keep a pointer to it, and because readers of a
        // format 1 file look for the tempo map in the first track.
        auto tempo = std::make_unique<MidiTrack>(m_Library, song, m_TempoSlot, nullptr,
                                                 zik::ToWide(song.m_FormatDetails.charset, song.m_SongName), nullptr,
                                                 allowOverlap);
        MidiTrack &tempoTrack = *tempo;
        m_Tracks.push_back(std::move(tempo));
        zik::ustring message = zik::ToWide(song.m_FormatDetails.charset, song.m_SongMessage);
        tempoTrack.WriteMetaText(1, message);
        tempoTrack.WriteMetaText(2, song.m_Artist);

        const std::array<bool, 256> used = UsedInPatterns(song, true);
        std::size_t slot = 0;
        for (INSTRUMENTINDEX i = 1; i <= song.GetNumInstruments(); i++)
        {
            // Cleared for each number, so an instrument that gets no track below has nothing to
            // play through.
            song.m_Instruments[i] = nullptr;
            const Instrument *source = m_InstrumentMode ? m_SavedInstruments[i] : nullptr;
            if (!used[i] || (m_InstrumentMode && source == nullptr) ||
                slot >= kMaxInstrumentTracks)
                continue;
            zik::ustring name;
            if (m_InstrumentMode)
                name = SongText(song, source->m_Name, sizeof(source->m_Name));
            else if (i < kMaxSamples)
                name = SongText(song, song.m_SampleNames[i].data(), song.m_SampleNames[i].size());
            auto track = std::make_unique<MidiTrack>(m_Library, song, song.m_MixPlugins[slot], &tempoTrack, name,
                                                     source, allowOverlap);
            MidiTrack &t = *track;
            m_Tracks.push_back(std::move(track));
            // The song now plays the track's own instrument, filled with a copy of the source, so
            // the changes below do not reach the original.
            song.m_Instruments[i] = &t.m_Instrument;
            if (m_InstrumentMode)
                t.m_Instrument = *source;
            // Plug-in numbers count from 1, as 0 means none; this sends the instrument's notes to
            // the slot the track has just taken.
            t.m_Instrument.m_MixPlugin = static_cast<uint8_t>(slot + 1);
            if (!m_InstrumentMode || source->m_MixPlugin == 0 || source->m_MidiChannel == 0)
                t.m_Instrument.m_MidiPitchWheelDepth = 12;
            const MidiMappingEntry entry = i < mapping.size() ? mapping[i] : MidiMappingEntry{};
            t.m_Instrument.m_MidiChannel = entry.channel;
            if (entry.channel == kPercussionChannel)
            {
                if (source != nullptr && source->m_MidiChannel != kPercussionChannel)
                    t.m_Instrument.m_MidiProgram = 0;
                // Fills the whole note map with one key, so that each pattern note strikes the
                // same drum. Key 36 is stored as 37, because the map counts from 1. With
                // kMappedKey the instrument's own map stays.
                if (entry.program != kMappedKey)
                    t.m_Instrument.m_NoteMap.fill(static_cast<uint8_t>(std::min<int>(entry.program, 127) + 1));
            }
            else
            {
                t.m_Instrument.m_MidiProgram = entry.program;
            }
            // Has to follow the settings above, because it reads the instrument's channel and
            // depth.
            t.SendPitchWheelDepth(0);
            slot++;
        }

        // The count is final here, since the header goes out before the render; adding a track
        // later would make it wrong.
        const auto trackCount = static_cast<uint16_t>(m_Tracks.size());
        m_Out.write("MThd", 4);
        PutBE(m_Out, 6, 4);
        PutBE(m_Out, 1, 2);
        PutBE(m_Out, trackCount, 2);
        PutBE(m_Out, kTicksPerQuarter, 2);
    }
    catch (...)
    {
        // A constructor that throws gets no destructor call, so the song is put back here.
        Restore();
        throw;
    }
}

SongExport::~SongExport()
{
    Restore();
}

// Works once; later calls return at once. The order matters: first the song lets go of the tracks'
// instruments, then the slots are destroyed, then the tracks, and only then do the saved slots
// move back into the empty places.
void SongExport::Restore() noexcept
{
    if (m_Restored)
        return;
    m_Restored = true;
    AudioCriticalSection lock;
    CSoundFile &song = m_Song;
    for (std::size_t i = 0; i < song.m_Instruments.size(); i++)
        song.m_Instruments[i] = m_InstrumentMode && i < m_SavedInstruments.size() ? m_SavedInstruments[i] : nullptr;
    song.m_NumInstruments = m_SavedInstrumentCount;
    song.m_CompatFlags.Set(VolumeCompat::PluginNoteOffCounts, m_SavedNoteOffCounts);
    for (MixPluginSlot &slot : song.m_MixPlugins)
        slot.Destroy();
    m_TempoSlot.Destroy();
    m_Tracks.clear();
    for (std::size_t s = 0; s < kMaxMixPlugins; s++)
        song.m_MixPlugins[s].TakeFrom((*m_SavedSlots)[s]);
    // Resets the channels so that no playing state of the render outlives the tracks it was made
    // with.
    for (PlaybackChannel &channel : song.m_PlayState.channels)
        channel.Reset();
}

void SongExport::WriteTracks()
{
    for (const std::unique_ptr<MidiTrack> &track : m_Tracks)
    {
        const std::vector<uint8_t> &data = track->FinishTrack();
        if (data.empty())
            continue;
        m_Out.write("MTrk", 4);
        // The chunk's length stands before its data, which is why a track gathers all its events
        // in memory first.
        PutBE(m_Out, static_cast<uint32_t>(data.size()), 4);
        m_Out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    }
}

// ---- The render

namespace
{

// What the export changes in the song besides the SongExport's part, put back however the render ends.
struct RenderPass
{
    CSoundFile &song;
    int32_t repeatCount;

    // The pass is declared after the exporter in WriteSong, so this runs before the song's slots
    // and instruments are put back.
    ~RenderPass()
    {
        AudioCriticalSection lock;
        song.m_RenderingOffline = false;
        song.m_RepeatCount = repeatCount;
    }
};

} // namespace

RenderResult WriteSong(CSoundFile &song, const MidiInstrumentMapping &mapping, std::ostream &out, bool allowOverlap,
                       IExportProgress &progress, const ExportEnvironment &environment)
{
    if (environment.stopPlayback)
        environment.stopPlayback();
    // The caller may supply its own clock in milliseconds; without one the steady clock is used.
    const auto clock = environment.clock ? environment.clock : std::function<std::uint64_t()>(SteadyMilliseconds);
    const uint32_t rate = song.m_MixerSettings.mixRate;

    RenderResult result = RenderResult::OK;
    {
        // The inner block ends the exporter before the stream is checked, so the song is already
        // restored when a write error is thrown.
        SongExport exporter(song, mapping, out, allowOverlap);

        const double estimate = std::round(song.ScanLength(ScanLengthAdjust::None, ScanLengthTarget::Song())
                                               .front()
                                               .duration *
                                           double(rate));
        // Converting a double outside the target's range is undefined, so both ends are cut off
        // before the cast.
        const std::uint64_t total = estimate >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                    : estimate <= 0.0                  ? 0
                                                                       : static_cast<std::uint64_t>(estimate);
        progress.SetRange(total);
        const std::uint64_t start = clock();

        RenderPass pass{song, song.m_RepeatCount};
        {
            AudioCriticalSection lock;
            song.JumpToOrder(0);
            song.ScanLength(ScanLengthAdjust::PlayState, ScanLengthTarget::Position(0, 0));
            // The loop below ends when the song has no more frames to give, so looping, stepping,
            // pausing and repeats are switched off.
            song.m_SongFlags &= ~(SongFlag::PatternLoop | SongFlag::Step | SongFlag::Paused);
            song.m_RepeatCount = 0;
            song.m_RenderingOffline = true;
        }

        // The mixed audio is thrown away; the reads are made for the messages they send to the
        // tracks.
        DummyAudioTarget target;
        AudioSourceNone noInput;
        std::uint64_t lastUpdate = start;
        for (;;)
        {
            uint32_t frames;
            {
                AudioCriticalSection lock;
                frames = song.Read(kBlockFrames, target, noInput);
            }
            if (frames == 0)
                break;
            const std::uint64_t now = clock();
            // Skips the cancel test as well, so a request to stop is noticed at the next display
            // update.
            if (now - lastUpdate <= kProgressInterval)
                continue;
            lastUpdate = now;
            const std::uint64_t position = song.m_PlayState.renderedFrameCount;
            const std::uint64_t elapsed = rate != 0 ? position / rate : 0;
            std::uint64_t remaining = 0;
            // Frames left times milliseconds spent, divided by frames done. With 441000 of 1323000
            // frames after 2000 ms, 4 seconds remain. The test rules out a division by zero and,
            // once the estimate is passed, a wrap below zero.
            if (position > 0 && position < total)
                remaining = (total - position) * (now - start) / position / 1000;
            progress.SetText(zik::FormatPlaceholders(u"Rendering file... (%1mn%2s, %3mn%4s remaining)", elapsed / 60,
                                                     TwoDigits(elapsed % 60), remaining / 60,
                                                     TwoDigits(remaining % 60)));
            progress.SetProgress(position);
            progress.DispatchPending();
            if (progress.IsAborted())
            {
                result = RenderResult::Cancelled;
                break;
            }
        }
        // Also reached after a cancel: the header has already promised the tracks, so the file is
        // completed with what was rendered so far.
        exporter.WriteTracks();
    }
    // The writes are not checked one by one. A failed stream stays failed, so this single test
    // after the flush covers the header and the tracks.
    out.flush();
    if (!out)
        throw std::ios_base::failure("The MIDI file could not be written.");
    return result;
}

} // namespace MidiExport
