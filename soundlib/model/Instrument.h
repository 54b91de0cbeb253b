#pragma once

// An instrument: samples grouped under one number through a note-to-sample map and a note transposition map,
// with three envelopes, new-note behaviour, random variation, filter settings, MIDI and plug-in routing and an
// optional tuning. Songs in instrument mode hold up to 255 of them.

#include "soundlib/model/Envelope.h"
#include "soundlib/model/ModType.h"

#include <array>
#include <cstdint>
#include <set>

class Tuning;

namespace InstrumentFlag
{
inline constexpr uint8_t Panning = 0x1; // the instrument's panning is used
} // namespace InstrumentFlag

struct Instrument
{
    static constexpr std::size_t NoteCount = 128;
    static constexpr uint8_t ResamplingDefault = 5; // the song's resampling mode applies
    static constexpr uint8_t FilterModeUnchanged = 255;

    explicit Instrument(uint16_t sample = 0);

    // Brings every field into its range; run after loading and importing.
    void ClampValues();
    // Adapts the instrument to another module type.
    void ConvertForType(MODTYPE oldType, MODTYPE newType);
    // The distinct sample slots the sample map uses (0 excluded).
    std::set<uint16_t> ReferencedSamples() const;
    // Moves the note map two octaves down (MED instruments address notes two octaves higher).
    void TransposeNoteMapDown();
    // Moves every note-map entry by the given number of semitones, keeping it within 1..120.
    void Transpose(int semitones);
    // 1 gives the panning envelope, 2 the pitch envelope, anything else the volume envelope.
    Envelope &GetEnvelope(int kind);
    const Envelope &GetEnvelope(int kind) const;

    uint32_t m_FadeOut = 256;     // after note-off the note's fade level (65536 = full) drops by twice this per tick
    uint32_t m_GlobalVolume = 64; // 0..64
    uint32_t m_Panning = 128;     // 0..256, used when InstrumentFlag::Panning is set
    uint16_t m_VolumeRamping = 0; // the instrument's own ramp length; 0 = the mixer's setting
    uint8_t m_ResamplingMode = ResamplingDefault; // 0..4, or ResamplingDefault
    uint8_t m_Flags = 0;                          // InstrumentFlag bits
    uint8_t m_NewNoteAction = 0;                  // 0..3
    uint8_t m_DuplicateCheckType = 0;             // 0..4
    uint8_t m_DuplicateCheckAction = 0;           // 0..2
    uint8_t m_PanningRandomVariation = 0;         // 0..64
    uint8_t m_VolumeRandomVariation = 0;          // 0..100
    uint8_t m_FilterCutoff = 0;                   // low 7 bits the value, bit 7 = used
    uint8_t m_FilterResonance = 0;                // low 7 bits the value, bit 7 = used
    uint8_t m_CutoffRandomVariation = 0;          // 0..64
    uint8_t m_ResonanceRandomVariation = 0;       // 0..64
    uint8_t m_FilterMode = FilterModeUnchanged;   // FilterModeUnchanged keeps the channel's mode
    int8_t m_PitchPanSeparation = 0;              // -32..32
    uint8_t m_PitchPanCentre = 60;                // note
    uint16_t m_MidiBank = 0;                      // 0..0x4000; 0 = none, else bank number + 1
    uint8_t m_MidiProgram = 0;                    // 0..128; 0 = none, else program number + 1
    uint8_t m_MidiChannel = 0;                    // 0 none, 1..16 a channel, 17 the pattern channel (not in XM)
    // The MIDI note (0..127) of the percussion sound a drum instrument plays on MIDI channel 10, as MIDI files
    // and sound banks address drum kits; 0 for melodic instruments. Playback of samples ignores it.
    uint8_t m_MidiDrumKey = 0;
    int8_t m_MidiPitchWheelDepth = 2; // semitones
    uint8_t m_MixPlugin = 0;          // 0 = none, else plug-in slot 1..250
    uint8_t m_PluginVelocityHandling = 0;
    uint8_t m_PluginVolumeHandling = 2;
    uint32_t m_PitchTempoLock = 0;                 // tempo x 10000 at which samples play at their own speed; 0 = off
    Tuning *m_Tuning = nullptr;                    // belongs to a tuning collection; null = the default pitch model
    Envelope m_VolumeEnvelope;                     // values 0..64
    Envelope m_PanningEnvelope;                    // 32 = centre
    Envelope m_PitchEnvelope;                      // 32 = no change
    std::array<uint8_t, NoteCount> m_NoteMap{};    // played note (index note-1) -> note actually played, 1..120
    std::array<uint16_t, NoteCount> m_SampleMap{}; // played note -> sample slot, 0 = none
    char m_Name[32] = {};
    char m_FileName[32] = {};
};
