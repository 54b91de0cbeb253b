/*
 * Brings what the readers left in the song into usable ranges, then sets up playback from it. The
 * stages share only the CSoundFile they are given, and their order counts: ResetPlayState copies
 * the default tempo, speed and row counts that FixDefaults has corrected.
 */
#include "soundlib/load/LoadSteps.h"

#include "soundlib/model/FormatSpecification.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"

#include <algorithm>

namespace LoadSteps
{

void ClampChannels(CSoundFile &song)
{
    for (auto &settings : song.m_ChannelSettings)
    {
        if (settings.volume > 64)
            settings.volume = 64;
        // Unlike the volume, which is cut to its maximum, a panning out of range goes to the
        // middle, 128 of 0 to 256.
        if (settings.panning > 256)
            settings.panning = 128;
    }
    for (CHANNELINDEX ch = 0; ch < kMaxPatternChannels; ch++)
        song.m_PlayState.channels[ch].Reset(song, ch);
}

void ClampInstruments(CSoundFile &song)
{
    song.m_NumInstruments = std::min<INSTRUMENTINDEX>(song.m_NumInstruments, kMaxInstruments - 1);
    for (INSTRUMENTINDEX ins = 0; ins <= song.m_NumInstruments; ins++)
    {
        if (song.m_Instruments[ins] != nullptr)
            song.m_Instruments[ins]->ClampValues();
    }
    // Only empty slots at the end are dropped: with 10 instruments and slots 8 to 10 empty the
    // count becomes 7, while a gap at slot 3 stays.
    while (song.m_NumInstruments > 0 && song.m_Instruments[song.m_NumInstruments] == nullptr)
        song.m_NumInstruments--;
}

void FixDefaults(CSoundFile &song)
{
    // Tempo counts in 1/10000 BPM, so the replacement is 125 BPM.
    if (song.m_DefaultTempo < 10000)
        song.m_DefaultTempo = 1250000;
    if (song.m_DefaultSpeed == 0)
        song.m_DefaultSpeed = 6;
    // As Song Properties bounds them: no reader leaves more rows to a beat or a measure than a pattern of the
    // song's type may have.
    const uint32_t rowsMax = ModSpecs::ForType(song.ChooseSaveFormat()).rowsMax;
    song.m_DefaultRowsPerBeat = std::min(song.m_DefaultRowsPerBeat, rowsMax);
    song.m_DefaultRowsPerMeasure = std::min(song.m_DefaultRowsPerMeasure, rowsMax);
    // Raising the measure comes after both caps, so it cannot pass rowsMax again.
    if (song.m_DefaultRowsPerMeasure < song.m_DefaultRowsPerBeat)
        song.m_DefaultRowsPerMeasure = song.m_DefaultRowsPerBeat;
}

void ResetPlayState(CSoundFile &song)
{
    auto &state = song.m_PlayState;
    state.rowsPerBeat = song.m_DefaultRowsPerBeat;
    state.rowsPerMeasure = song.m_DefaultRowsPerMeasure;
    state.tempo = song.m_DefaultTempo;
    state.speed = song.m_DefaultSpeed;
    state.globalVolume = static_cast<int32_t>(song.m_DefaultGlobalVolume);
    state.globalVolumeHighRes = state.globalVolume << 12;
    state.order = state.nextOrder = 0;
    state.row = state.nextRow = 0;
    state.nextPatternStartRow = 0;
    state.patternDelayRows = 0;
    state.fineDelayTicks = 0;
    state.orderOverride = 0xFFFF;
    // The first tick of playback then starts a row.
    state.tickCount = state.speed;
    song.m_OrderEndLimit = 0;
    song.UpdateTickLength();
    song.m_VisitedRows.Reset(true);
}

void TrimSequences(CSoundFile &song)
{
    for (auto &sequence : song.m_Sequences)
    {
        std::size_t length = sequence.size();
        // End items inside the list stay: 0, 1, end, 2, end, end keeps four entries. A restart
        // position of 4 then becomes 0, while 3 is kept. A list of end items only becomes empty.
        while (length > 0 && sequence[length - 1] == kOrderStop)
            length--;
        sequence.resize(length);
        if (sequence.GetRestartPos() >= length)
            sequence.SetRestartPos(0);
    }
}

} // namespace LoadSteps
