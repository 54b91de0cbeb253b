#pragma once

// What moves while a song plays: position, tick counter, tempo and speed, global volume
// and the 256 playback channels (0..126 follow the pattern channels of the same index,
// 127..255 are background voices). A plain value: the length search copies it whole.

#include "soundlib/model/PatternCell.h"
#include "soundlib/amiga/AmigaState.h"

#include <array>
#include <cstdint>

class CSoundFile;
class Sample;
struct Instrument;

inline constexpr uint16_t kMaxPlaybackChannels = 256;
inline constexpr uint16_t kMaxPatternChannels = 127;

// Channel flags (PlaybackChannel::flags). Bits 0x1..0x200 mirror the sample flags, except that the surround
// bit stays the channel's own.
namespace ChannelFlag
{
inline constexpr uint32_t Sample16Bit = 0x1;
inline constexpr uint32_t Loop = 0x2;
inline constexpr uint32_t PingPongLoop = 0x4;
inline constexpr uint32_t SustainLoop = 0x8;
inline constexpr uint32_t PingPongSustain = 0x10;
inline constexpr uint32_t OwnPanning = 0x20;
inline constexpr uint32_t Stereo = 0x40;
inline constexpr uint32_t Backwards = 0x80;
inline constexpr uint32_t Surround = 0x100;
inline constexpr uint32_t OPL = 0x200;
inline constexpr uint32_t Mute = 0x400;
inline constexpr uint32_t KeyOff = 0x800;
inline constexpr uint32_t NoteFade = 0x1000;
inline constexpr uint32_t LoopWrapped = 0x2000;
inline constexpr uint32_t AmigaFilter = 0x4000;
inline constexpr uint32_t Filter = 0x8000;
inline constexpr uint32_t VolumeRamp = 0x10000;
inline constexpr uint32_t Vibrato = 0x20000;
inline constexpr uint32_t Tremolo = 0x40000;
inline constexpr uint32_t Portamento = 0x80000;
inline constexpr uint32_t Glissando = 0x100000;
inline constexpr uint32_t FastVolumeRamp = 0x200000;
inline constexpr uint32_t PlayAt0dB = 0x400000;
inline constexpr uint32_t ForceReverb = 0x800000;
inline constexpr uint32_t NoReverb = 0x1000000;
inline constexpr uint32_t BypassPlugins = 0x4000000;
inline constexpr uint32_t SyncMute = 0x8000000;
} // namespace ChannelFlag

// Playback position inside one envelope of a voice.
struct EnvelopeState
{
    uint8_t flags = 0;           // EnvelopeFlag bits as this voice uses them
    uint32_t position = 0;       // tick within the envelope
    int32_t valueAtRelease = -1; // -1: not released yet

    void Reset() { *this = EnvelopeState{}; }
};

struct PlaybackChannel
{
    // Channel flag: the voice is an OPL voice.
    static constexpr uint32_t FlagOPL = ChannelFlag::OPL;

    // What the mixer reads on every frame stays together at the front.
    int64_t position = 0; // 32.32 fixed-point frames
    int64_t increment = 0;
    const void *sampleData = nullptr; // null: the voice is silent
    int32_t volumeLeft = 0, volumeRight = 0;
    int32_t rampStepLeft = 0, rampStepRight = 0; // 12 fraction bits
    int32_t rampAccumLeft = 0, rampAccumRight = 0;
    int32_t filterHistory[2][2] = {};
    int32_t filterA0 = 0, filterB0 = 0, filterB1 = 0;
    int32_t filterHighPass = 0; // 0 low-pass, all bits set high-pass
    uint32_t length = 0;        // 0: nothing to play
    uint32_t loopStart = 0, loopEnd = 0;
    uint32_t flags = 0;                      // ChannelFlag bits
    // The meters sit beside length and flags: the tick's pass over idle background channels reads only these.
    uint8_t leftVU = 0, rightVU = 0;
    int32_t leftOffset = 0, rightOffset = 0; // click-removal rest
    uint32_t rampLength = 0;
    const Sample *sample = nullptr;
    AmigaState amigaState; // the Amiga output model, for voices that play through it
    const Instrument *instrument = nullptr;

    uint32_t lastNoteOffset = 0;
    uint32_t offsetMemory = 0;
    uint32_t oldFlags = 0;
    int32_t targetVolumeLeft = 0, targetVolumeRight = 0;
    int32_t realVolume = 0;    // 0..16384
    int32_t realPan = 128;     // 0..256
    int32_t volume = 0;        // 0..256
    int32_t pan = 128;         // 0..256
    uint32_t fadeOutLevel = 0; // 65536 full
    int32_t period = 0;
    int32_t c5Rate = 0;
    int32_t portamentoTarget = 0;
    int32_t glissandoSourcePeriod = 0;
    int32_t glissandoRoundedPeriod = 0;
    int32_t calcVolume = 0;
    EnvelopeState volumeEnvelope, panningEnvelope, pitchEnvelope;
    int32_t channelVolume = 64;   // 0..64
    int32_t instrumentVolume = 0; // 0..64
    int32_t finetune = 0;
    int32_t transpose = 0;
    int32_t portamentoSpeed = 0;
    int32_t autoVibratoDepth = 0;
    uint32_t invertLoopOffset = 0;
    int16_t volumeSwing = 0, panSwing = 0, cutoffSwing = 0, resonanceSwing = 0;
    uint16_t restorePan = 0; // 0 none, else pan + 1; 0x8000 restores surround too
    uint16_t retriggerCount = 0;
    uint16_t retriggerParam = 0;
    uint32_t patternLoopRow = 0;
    uint16_t parentChannel = 0; // 0 for a pattern channel, else 1 + the pattern channel
    PatternCell rowCell;
    uint8_t resamplingMode = 0;
    uint8_t restoreResonance = 0;
    uint8_t restoreCutoff = 0;
    uint8_t note = 0;
    uint8_t newNoteAction = 0;
    uint8_t lastNote = 0;
    uint8_t arpeggioLastNote = 0;
    uint8_t arpeggioBaseNote = 0;
    uint8_t newNote = 0;
    uint8_t newInstrument = 0;
    uint8_t oldInstrument = 0;
    uint8_t command = 0;
    uint8_t arpeggioParam = 0;
    uint8_t volumeSlideMemory = 0, fineVolumeSlideMemory = 0;
    uint8_t portaUpMemory = 0, portaDownMemory = 0;
    uint8_t finePortaMemory = 0, extraFinePortaMemory = 0;
    uint8_t panSlideMemory = 0, channelVolumeSlideMemory = 0, globalVolumeSlideMemory = 0;
    uint8_t autoVibratoPhase = 0;
    uint8_t vibratoPhase = 0, tremoloPhase = 0, panbrelloPhase = 0;
    uint8_t vibratoType = 0, vibratoSpeed = 0, vibratoDepth = 0;
    uint8_t tremoloType = 0, tremoloSpeed = 0, tremoloDepth = 0;
    uint8_t panbrelloType = 0, panbrelloSpeed = 0, panbrelloDepth = 0;
    int8_t panbrelloOffset = 0;
    int8_t panbrelloRandomMemory = 0;
    uint8_t extendedCommandMemory = 0, volumeColumnMemory = 0, tempoMemory = 0, highOffsetMemory = 0;
    uint8_t cutoff = 0x7F, resonance = 0;
    uint8_t tremorCount = 0, tremorParam = 0;
    uint8_t patternLoopCount = 0;
    uint8_t activeMacro = 0;
    uint8_t filterMode = 0;
    uint8_t invertLoopSpeed = 0, invertLoopDelay = 0;
    uint8_t noteSlideCounter = 0, noteSlideSpeed = 0, noteSlideStep = 0;
    uint8_t lastMacroParam = 0xFF;
    bool firstTick : 1 = false;
    bool previewNote : 1 = false;
    bool recalcFrequencyOnFirstTick : 1 = false;
    bool calculateFrequency : 1 = false;
    int32_t portamentoFineSteps = 0;
    int32_t portamentoTickSlide = 0;
    float pluginParamStep = 0.0f;
    float pluginParamTarget = 0.0f;
    uint16_t rowPluginParam = 0;
    uint8_t rowPlugin = 0;

    // Back to a channel that plays nothing and remembers nothing.
    void Reset() { *this = PlaybackChannel{}; }
    // The reset of a play-state reset: note, sample, position and gains go; effect memories, envelope states,
    // filter and sample properties stay. Flags, panning and channel volume come from the settings of pattern
    // channel sourceChannel (none above 126).
    void Reset(const CSoundFile &song, uint16_t sourceChannel);
    // What a jump to another order resets: volume and position, the effect memories, the effect counters and
    // waveform positions, and the retrigger state where flag 23 wants it reset.
    void ResetEffectState(const CSoundFile &song);
    // Forgets the sample being played (the sample may be going away).
    void Silence()
    {
        sampleData = nullptr;
        length = 0;
        position = 0;
    }
    // Silences the voice at once.
    void Stop();

    // The note for an instrument plug-in, 0 for none.
    uint8_t GetPluginNote(bool realNoteMapping) const;
    // Panning from an instrument or sample default; remembers the old panning where the song restores it.
    void SetPanningFrom(int32_t newPan, const CSoundFile &song);
    // For an instrument with its own tuning: period becomes the frequency in Hz with 4 fraction bits.
    void ApplyTuningToFrequency(float vibratoFactor, int16_t arpeggioSteps, const CSoundFile &song);

    bool IsSilent() const { return sampleData == nullptr || length == 0; }
};

struct PlaybackState
{
    uint32_t renderedFrameCount = 0;
    uint32_t tickFramesLeft = 0;
    double tickRoundingError = 0.0;
    uint32_t tickCount = 0;
    uint32_t patternDelayRows = 0;
    uint32_t fineDelayTicks = 0;
    uint32_t framesPerTick = 0;
    uint32_t rowsPerBeat = 4;
    uint32_t rowsPerMeasure = 16;
    uint32_t speed = 6;
    uint32_t tempo = 1250000;
    uint32_t row = 0;
    uint32_t nextRow = 0;
    uint32_t nextPatternStartRow = 0;
    uint16_t pattern = 0;
    uint16_t order = 0;
    uint16_t nextOrder = 0;
    uint16_t orderOverride = 0xFFFF;
    int32_t globalVolume = 256;
    int32_t globalVolumeRampFrames = 0;
    int32_t globalVolumeRampLength = 0;
    int32_t globalVolumeTarget = 256;
    int32_t globalVolumeHighRes = 256 * 4096;
    bool positionChanged = true;
    std::array<uint16_t, kMaxPlaybackChannels> activeVoices{};
    std::array<PlaybackChannel, kMaxPlaybackChannels> channels{};

    // Ticks the current row lasts: max(pattern delay rows, 1) x (speed + fine delay).
    uint32_t TicksPerRow() const { return (patternDelayRows > 1 ? patternDelayRows : 1) * (speed + fineDelayTicks); }
};
