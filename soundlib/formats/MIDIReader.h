#pragma once

// What CSoundFile::ReadMID takes from the program around it (the import settings and the sound banks), and the
// note helpers of its event loop.

#include "common/FileCursor.h"
#include "common/FilePath.h"
#include "soundlib/model/PatternCell.h"

#include <array>
#include <cstdint>
#include <memory>

class CSoundFile;

// Settings of section "MIDI Settings", clamped where they are read.
struct MIDIReaderSettings
{
    uint32_t quantize = 32;       // "MidiImportQuantize": rows per whole note, 4..256
    uint32_t patternLength = 128; // "MidiImportPatLen": rows per pattern, 1..1024
    uint32_t ticksPerRow = 6;     // "MidiImportTicks": 2..16
};

// A copy taken under the settings' lock.
MIDIReaderSettings GetMIDIReaderSettings();
void SetMIDIReaderSettings(const MIDIReaderSettings &settings);

// An opened sound bank, as the MIDI reader asks it for instruments.
class IMidiSoundBank
{
public:
    virtual ~IMidiSoundBank() = default;
    // Copies the bank's instrument for the slot's MIDI program or drum key into the slot; true when one was found.
    virtual bool LoadMidiInstrument(CSoundFile &song, uint16_t slot, bool drum) = 0;
};

// How banks are recognised and opened. The bank code installs its functions at start-up; while none are
// installed no file is a bank.
struct MidiSoundBankAccess
{
    bool (*isSoundBankFile)(const zik::FilePath &path) = nullptr;
    std::unique_ptr<IMidiSoundBank> (*openFile)(const zik::FilePath &path) = nullptr;
};
MidiSoundBankAccess GetMidiSoundBankAccess();
void SetMidiSoundBankAccess(const MidiSoundBankAccess &access);

// The MIDI state of one MIDI channel while a file is read.
struct MidiChannelState
{
    int32_t pitchBendOffset = 0; // 1/64 semitone
    uint16_t pitchBend = 8192;   // raw 14-bit value, 8192 = centre
    uint16_t bank = 0;           // MSB x 128 + LSB
    uint8_t program = 0;
    uint8_t pan = 128;          // 0..254
    uint8_t expression = 128;   // 0..128
    uint8_t volume = 80;        // 0..128
    uint16_t rpn = 0x3FFF;      // selected registered parameter, 0x3FFF = none
    uint8_t pitchBendRange = 2; // semitones
    int8_t transpose = 0;
    bool monoMode = false;
    bool sustain = false;
    std::array<uint16_t, 128> noteMap; // pattern channel of each sounding key, 0xFFFF = none

    MidiChannelState() { noteMap.fill(0xFFFF); }
    // Data entry for the selected parameter: the pitch-bend range or the coarse tune.
    void SetRPN(uint8_t value);
    void UpdatePitchBendOffset();
};

// What the reader remembers of one pattern channel.
struct PatternChannelState
{
    uint32_t age = 0;       // tick at which its note started
    int32_t portamento = 0; // 1/64 semitone already applied by slides
    uint8_t velocity = 100;
    uint8_t pan = 128;
    uint8_t midiChannel = 0xFF; // 0xFF = none yet
    uint8_t note = 0;           // sounding note 1..120 before bend and transpose, 0 = none
    bool sustained = false;     // released while the pedal was down
};

inline constexpr uint16_t kMidiPatternChannels = 127;

// Ends the key's note: held while the pedal is down, else a note-off in the row, or a cut when the note started
// in this row (unless it plays on a drum channel). row holds the row's cells, one per pattern channel.
void MidiNoteOff(MidiChannelState &midi, std::array<PatternChannelState, kMidiPatternChannels> &channels, uint8_t key,
                 uint32_t tick, PatternCell *row, uint16_t drumChannels);
// The volume column from the note's velocity and the MIDI channel's volume and expression: 1..64.
void ApplyMidiNoteVolume(PatternCell &cell, const PatternChannelState &channel, const MidiChannelState &midi);

// The last steps of a read: the channels the song keeps and their names, the document's channel order, then the
// instruments from the bank that comes with the file or from the MIDI library. False when no channel is kept.
bool FinishMidiSong(CSoundFile &song, const zik::FileCursor &file,
                    const std::array<PatternChannelState, kMidiPatternChannels> &channels);
