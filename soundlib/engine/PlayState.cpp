/*
 * Resets, silences and queries a single playback channel. The two song-dependent resets assign
 * fields one by one, so a field they do not name survives, and a new field has to be added to each
 * reset that should clear it. Silence follows from IsSilent, which needs either no sample data or
 * a length of 0.
 */
#include "soundlib/engine/PlayState.h"

#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"

namespace
{
// Compatibility flags read here, by position.
constexpr std::size_t ResetRetriggerOnPlayStateReset = 23;
constexpr std::size_t RestorePanningOnNextNote = 102;
} // namespace

void PlaybackChannel::Reset(const CSoundFile &song, uint16_t sourceChannel)
{
    sample = nullptr;
    instrument = nullptr;
    newNote = newInstrument = oldInstrument = command = note = 0;
    portamentoTarget = 0;
    patternLoopCount = 0;
    patternLoopRow = 0;
    fadeOutLevel = 0;
    oldFlags = 0;
    lastNoteOffset = 0;
    if (song.m_CompatFlags.Test(ResetRetriggerOnPlayStateReset))
    {
        retriggerCount = 0;
        retriggerParam = 1;
    }
    firstTick = previewNote = recalcFrequencyOnFirstTick = calculateFrequency = false;
    lastMacroParam = 0xFF;
    highOffsetMemory = 0;
    cutoff = 0x7F;
    resonance = 0;
    tremorCount = 0;
    filterMode = 0;
    invertLoopSpeed = 0;
    rowCell.Clear();

    increment = 0;
    period = 0;
    position = 0;
    // The zero length is what silences the voice here, since sampleData keeps its pointer.
    length = loopStart = loopEnd = 0;
    leftOffset = rightOffset = 0;
    volumeLeft = volumeRight = targetVolumeLeft = targetVolumeRight = 0;
    rampStepLeft = rampStepRight = 0;
    volume = 0;
    vibratoPhase = tremoloPhase = panbrelloPhase = 0;
    leftVU = rightVU = 0;
    portamentoFineSteps = portamentoTickSlide = 0;

    // The test also guards the index into the channel settings. Other voices start centred (128 of
    // 256) at full channel volume, without flags.
    if (sourceChannel < kMaxPatternChannels)
    {
        const ChannelSettings &settings = song.m_ChannelSettings[sourceChannel];
        flags = settings.flags;
        pan = settings.panning;
        channelVolume = settings.volume;
    }
    else
    {
        flags = 0;
        pan = 128;
        channelVolume = 64;
    }
    // The panning has just been set afresh, so a pending restore must not replace it later.
    restorePan = 0;
    restoreResonance = restoreCutoff = 0;
}

// Sample data, length and increment stay, so the voice is not stopped but put back to its start at
// volume 0. Vibrato, tremolo and panbrello lose their phase but keep type, speed and depth.
void PlaybackChannel::ResetEffectState(const CSoundFile &song)
{
    volume = 0;
    position = 0;
    offsetMemory = 0;
    portamentoTarget = 0;
    portamentoSpeed = 0;
    arpeggioParam = 0;
    volumeSlideMemory = fineVolumeSlideMemory = 0;
    portaUpMemory = portaDownMemory = 0;
    finePortaMemory = extraFinePortaMemory = 0;
    panSlideMemory = channelVolumeSlideMemory = globalVolumeSlideMemory = 0;
    panbrelloRandomMemory = 0;
    extendedCommandMemory = volumeColumnMemory = tempoMemory = highOffsetMemory = 0;
    vibratoPhase = tremoloPhase = panbrelloPhase = 0;
    tremorCount = 0;
    patternLoopCount = 0;
    patternLoopRow = 0;
    if (song.m_CompatFlags.Test(ResetRetriggerOnPlayStateReset))
    {
        retriggerCount = 0;
        retriggerParam = 1;
    }
}

void PlaybackChannel::Stop()
{
    period = 0;
    position = 0;
    increment = 0;
    leftVU = rightVU = 0;
    volume = 0;
    // Clearing the pointer makes IsSilent true; unlike Silence, this leaves length as it was.
    sampleData = nullptr;
}

uint8_t PlaybackChannel::GetPluginNote(bool realNoteMapping) const
{
    // The arpeggio note is returned as it is, without transpose or note map.
    if (arpeggioLastNote != 0)
    {
        return arpeggioLastNote;
    }
    int32_t n = int32_t(note) - transpose;
    n = n > 255 ? 255 : (n < 0 ? 0 : n);
    // The map covers notes 1..128 with note 1 at index 0: note 61 with transpose 12 becomes 49 and
    // reads entry 48. Other values pass through unmapped.
    if (realNoteMapping && instrument != nullptr && n >= 1 && n <= 128)
    {
        return instrument->m_NoteMap[n - 1];
    }
    return static_cast<uint8_t>(n);
}

void PlaybackChannel::SetPanningFrom(int32_t newPan, const CSoundFile &song)
{
    if (song.m_CompatFlags.Test(RestorePanningOnNextNote))
    {
        // Must run before pan is overwritten. The added 1 lets 0 mean that nothing is stored;
        // centre with surround becomes 129 | 0x8000 = 0x8081. A second call replaces the stored
        // value with the panning the first one set.
        restorePan = static_cast<uint16_t>(pan + 1);
        if (flags & ChannelFlag::Surround)
        {
            restorePan |= 0x8000;
        }
    }
    pan = newPan;
}
