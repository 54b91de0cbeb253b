#pragma once

// The command sets of a pattern cell: the effect column and the volume column.
// Values are stored in module files and in the pattern clipboard, so they never change.

#include <cstdint>

enum class EffectCommand : uint8_t
{
    None = 0,
    Arpeggio,
    PortamentoUp,
    PortamentoDown,
    TonePortamento,
    Vibrato,
    TonePortaVolSlide,
    VibratoVolSlide,
    Tremolo,
    SetPanning,
    SampleOffset,
    VolumeSlide,
    PositionJump,
    SetVolume,
    PatternBreak,
    Retrigger,
    SetSpeed,
    SetTempo,
    Tremor,
    ModExtended,
    S3MExtended,
    ChannelVolume,
    ChannelVolumeSlide,
    GlobalVolume,
    GlobalVolumeSlide,
    KeyOff,
    FineVibrato,
    Panbrello,
    ExtraFinePortamento,
    PanningSlide,
    EnvelopePosition,
    MidiMacro,
    SmoothMidiMacro,
    DelayCut,
    ParameterExtension,
    NoteSlideUp,
    NoteSlideDown,
    NoteSlideUpRetrigger,
    NoteSlideDownRetrigger,
    ReverseOffset,
    EchoControl,
    OffsetPercentage,
    DummyCommand,
};

inline constexpr int kEffectCommandCount = 43;

enum class VolumeCommand : uint8_t
{
    None = 0,
    Volume,
    Panning,
    VolSlideUp,
    VolSlideDown,
    FineVolUp,
    FineVolDown,
    VibratoSpeed,
    VibratoDepth,
    PanSlideLeft,
    PanSlideRight,
    TonePortamento,
    PortaUp,
    PortaDown,
    DelayCut,
    Offset,
};

inline constexpr int kVolumeCommandCount = 16;

// What a command acts on; the pattern editor colours commands by kind.
enum class EffectKind : uint8_t
{
    Other = 0,
    Global = 1,
    Volume = 2,
    Panning = 3,
    Pitch = 4,
};

EffectKind GetEffectKind(EffectCommand command);
EffectKind GetVolumeCommandKind(VolumeCommand command);

// Special note values of a pattern cell (1..120 are notes, 0 is none).
namespace Notes
{
inline constexpr uint8_t None = 0;
inline constexpr uint8_t Min = 1;
inline constexpr uint8_t Max = 120;
inline constexpr uint8_t PCSmooth = 251;
inline constexpr uint8_t PC = 252;
inline constexpr uint8_t Fade = 253;
inline constexpr uint8_t NoteCut = 254;
inline constexpr uint8_t KeyOff = 255;
} // namespace Notes

// The volume column's tone portamento takes an index 0..9 into this table of effect parameters.
inline constexpr uint8_t kVolumeTonePortamentoSpeeds[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};
