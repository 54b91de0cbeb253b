#pragma once

// The edits of an instrument's two key maps without a window: what a typed digit makes of a sample or note entry,
// where the navigation keys move, and the whole-map operations. The note map window (CNoteMapWnd) only turns
// keys and menu commands into these, so the rules are tested without a display.

#include "soundlib/model/AudioCriticalSection.h"
#include "soundlib/model/Instrument.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace NoteMapEdit
{

inline constexpr int kKeys = 120; // keys 0..119 play notes 1..120

// A digit typed into the sample column appends to the entry; the result is folded into a number the song can
// use, so that a run of digits keeps naming samples that exist.
int FoldSampleEntry(int current, int digit, int sampleCount);
// A digit typed into the note column sets the octave and keeps the semitone (of the key for an empty entry).
int NoteEntryForDigit(int entry, int digit, int key);

enum class NavKey
{
    PageUp,
    PageDown,
    Home,
    End,
    Left,
    Right,
    Up,
    Down,
};
struct MapCursor
{
    int key = 60;
    bool sampleColumn = false;
    bool operator==(const MapCursor &) const = default;
};
// The cursor after the key; nullopt when the key moves nothing (already at the edge).
std::optional<MapCursor> Navigate(MapCursor cursor, NavKey key);

// Whole-map operations: each answers whether an entry changed; `before` runs once, before the first change (the
// undo step).
template <typename Before>
bool FillNotes(Instrument &instrument, std::uint8_t note, Before before);
template <typename Before>
bool FillSamples(Instrument &instrument, std::uint16_t sample, Before before);
template <typename Before>
bool ResetNotes(Instrument &instrument, Before before);
// Moves the entries of keys 0..119 by t, each kept within 1..120; entries already at the end they move to stay.
template <typename Before>
bool TransposeMap(Instrument &instrument, int t, Before before);
// The octave step of the instrument: its tuning's group size when it has one, else 12.
int OctaveSize(const Instrument *instrument);

// ---- templates

namespace detail
{
template <typename T, typename Before>
bool Store(T &entry, T value, bool &changed, Before &before)
{
    if (entry == value)
        return false;
    if (!changed)
        before();
    changed = true;
    // The player reads the maps while it plays, under the audio lock; the undo step is made before it is taken.
    AudioCriticalSection lock;
    entry = value;
    return true;
}
} // namespace detail

template <typename Before>
bool FillNotes(Instrument &instrument, std::uint8_t note, Before before)
{
    bool changed = false;
    for (auto &entry : instrument.m_NoteMap)
        detail::Store(entry, note, changed, before);
    return changed;
}

template <typename Before>
bool FillSamples(Instrument &instrument, std::uint16_t sample, Before before)
{
    bool changed = false;
    for (auto &entry : instrument.m_SampleMap)
        detail::Store(entry, sample, changed, before);
    return changed;
}

template <typename Before>
bool ResetNotes(Instrument &instrument, Before before)
{
    bool changed = false;
    for (std::size_t k = 0; k < Instrument::NoteCount; k++)
        detail::Store(instrument.m_NoteMap[k], static_cast<std::uint8_t>(k + 1), changed, before);
    return changed;
}

template <typename Before>
bool TransposeMap(Instrument &instrument, int t, Before before)
{
    bool changed = false;
    if (t == 0)
        return false;
    for (int k = 0; k < kKeys; k++)
    {
        const int e = instrument.m_NoteMap[k];
        if (!((e > 1 && t < 0) || (e < 120 && t > 0)))
            continue;
        const int moved = std::clamp(e + t, 1, 120);
        detail::Store(instrument.m_NoteMap[k], static_cast<std::uint8_t>(moved), changed, before);
    }
    return changed;
}

} // namespace NoteMapEdit
