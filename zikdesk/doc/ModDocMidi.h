#pragma once

// What MIDI input carries into a document and its pattern view: the message with the sending editor's
// instrument, plug-in and key context, the MIDI options of the settings, and the one channel volume
// (controller 7) the whole program scales note velocities by.

#include <bitset>
#include <cstdint>
#include <vector>

class IMixPlugin;

// One short message as an editor passes it to its document.
struct MidiEvent
{
    // Status in bits 0..7, first data byte in 8..15, second in 16..23.
    std::uint32_t message = 0;
    // The editor's current instrument; 0 for none.
    std::uint16_t instrument = 0;
    // A plug-in that takes the raw messages; null for none.
    IMixPlugin *plugin = nullptr;
    // The key-binding context of the sending editor, where controllers are looked up as key commands.
    std::uint8_t context = 0;
};

// The fields of one short message. A note-on at velocity 0 counts as a note-off; data bytes keep 7 bits, as
// MIDI sends them.
struct MidiShortMessage
{
    enum Event : std::uint8_t
    {
        NoteOff = 0x8,
        NoteOn = 0x9,
        PolyAftertouch = 0xA,
        Controller = 0xB,
        ProgramChange = 0xC,
        ChannelAftertouch = 0xD,
        PitchBend = 0xE,
        System = 0xF,
    };
    explicit MidiShortMessage(std::uint32_t message);

    std::uint8_t status, event, channel, data1, data2;
    // 1..128 for a note event: the key + 1.
    std::uint32_t Note() const { return data1 + 1u; }
};

// [MIDI Settings] as MIDI input reads them.
struct MidiInputOptions
{
    enum Setup : std::uint32_t
    {
        RecordVelocity = 0x1,
        TransposeOctave = 0x2,
        PassToPlugin = 0x4,
        CombineChannelVolume = 0x8,
        RecordNoteOff = 0x10,
        TransportMessages = 0x20,
        RecordControllers = 0x80,
        PlayOnNotes = 0x100,
        RecordPitchBend = 0x400,
    };
    std::uint32_t midiSetup = 0x17;       // "MidiSetup"
    std::uint32_t velocityAmp = 100;      // "MidiVelocityAmp", percent
    std::bitset<128> ignoredCCs;          // "IgnoredCCs": controllers not recorded
    std::int32_t aftertouchBehaviour = 0; // "AftertouchBehaviour": 0 none, 1 volume commands, 2 MIDI macros

    bool Has(std::uint32_t bit) const { return (midiSetup & bit) != 0; }

    // The program's settings; the defaults while there are none. Read anew for each message, so that the setup
    // page takes effect at once.
    static MidiInputOptions Current();
    // Replaces the settings as the source (tests); null returns to them. The record must outlive its use.
    static void Override(const MidiInputOptions *options);
};

// The last controller-7 value of any MIDI channel, 0 at start. GUI thread.
std::uint8_t LastMidiVolume();
void SetLastMidiVolume(std::uint8_t volume);

// Adds a note-off to those a sustain pedal holds back, unless one for the same key is held already.
void HoldNoteOff(std::vector<std::uint32_t> &held, std::uint32_t message);

// The volume 0..256 of a recorded or previewed note from its velocity and the last channel volume, or -1 when
// the options record neither.
int MidiNoteVolume(std::uint32_t message, const MidiInputOptions &options);
