#pragma once

// What a conversion to another format loses beyond its fixed list of warnings: notes and commands the target has
// no place for, what its files cannot hold, and sample and instrument settings it resets. Each loss is noted where
// the conversion makes it and named in one line after the fixed warnings.

#include "common/Types.h"
#include "soundlib/model/ModType.h"
#include <cstdint>

#include <bitset>
#include <utility>
#include <vector>

using SAMPLEINDEX = uint16_t;
class CSoundFile;
struct PatternCell;

class ConversionLosses
{
public:
    ConversionLosses(MODTYPE from, MODTYPE to) : m_From(from), m_To(to) {}

    // Before anything changes: what the target's files cannot hold, and the sample and instrument settings the
    // conversion will reset.
    void CheckSong(const CSoundFile &song);
    // One cell as it was and as the conversion left it.
    void CheckCell(const PatternCell &before, const PatternCell &after);
    // A MOD note moved into the target's range by the sample's transpose.
    void NoteClamped() { m_Found.set(NotesClamped); }
    // A sample cut to the target's longest lost its loop with the cut.
    void LoopRemoved(SAMPLEINDEX sample) { m_LoopsRemoved.push_back(sample); }
    // The default tempo (in whole BPM) or speed moved into the target's range.
    void TempoClamped(uint32_t from, uint32_t to) { m_Tempo = {from, to}; }
    void SpeedClamped(uint32_t from, uint32_t to) { m_Speed = {from, to}; }
    // The conversion emptied the pattern editor's undo and redo lists.
    void PatternUndoCleared() { m_Found.set(PatternUndoLost); }

    // The lines, in a fixed order.
    std::vector<zik::ustring> Lines() const;

private:
    enum Loss : std::size_t
    {
        NotesRemoved,
        NotesClamped,
        SpecialNotesToVolume,
        SpecialNotesRemoved,
        EffectsRemoved,
        VolumeCommandsRemoved,
        SamplesAbove99,
        PatternsAboveLimit,
        OrdersAbove127,
        SampleGlobalVolume,
        SamplePanning,
        StopItemsRemoved,
        SkipItemsRemoved,
        AutoVibratoLimited,
        OffsetsSimplified,
        PluginsLost,
        PatternUndoLost,
        LossCount
    };

    MODTYPE m_From, m_To;
    std::bitset<LossCount> m_Found;
    // The names of the instrument settings XM has no place for that some instrument used.
    std::vector<const char16_t *> m_InstrumentSettings;
    std::vector<SAMPLEINDEX> m_LoopsRemoved;
    std::pair<uint32_t, uint32_t> m_Tempo{}, m_Speed{};
};
