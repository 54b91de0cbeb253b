/*
 * Holds the arithmetic behind typed digits, cursor moves and octave steps of the note map; the
 * functions work on plain values and keep no state, so the caller stores the results.
 */
#include "zikdesk/instrument/NoteMapEdit.h"

#include "soundlib/model/Tuning.h"

namespace NoteMapEdit
{

int FoldSampleEntry(int current, int digit, int sampleCount)
{
    // With 50 samples, entry 12 and digit 3 give 123, which folds to 23. With 20 samples, entry 3
    // and digit 5 give 35, which folds to 5.
    int v = (current * 10 + digit) % 10000;
    if (v >= 4000 || (sampleCount < 1000 && v >= 1000))
        v %= 1000;
    if (sampleCount < 100 && v >= 100)
        v %= 100;
    else if (v > 31 && sampleCount < 32 && v % 10 != 0)
        v %= 10;
    return v;
}

int NoteEntryForDigit(int entry, int digit, int key)
{
    // Entries count from 1, hence the minus one. Entry 62 has semitone 1, so digit 4 gives 50;
    // digit 9 reaches 120 at most.
    const int semitone = entry != 0 ? (entry - 1) % 12 : key % 12;
    return digit * 12 + semitone + 1;
}

std::optional<MapCursor> Navigate(MapCursor cursor, NavKey key)
{
    constexpr int last = kKeys - 1;
    switch (key)
    {
    case NavKey::PageUp:
        if (cursor.key == 0)
            return std::nullopt;
        cursor.key = std::max(cursor.key - 3, 0);
        break;
    case NavKey::PageDown:
        if (cursor.key == last)
            return std::nullopt;
        cursor.key = std::min(cursor.key + 3, last);
        break;
    case NavKey::Home:
        cursor.key = 0;
        break;
    case NavKey::End:
        cursor.key = last;
        break;
    case NavKey::Left:
        // Left and Right run through both columns in reading order, crossing to the neighbouring
        // key at a row's end.
        if (cursor.sampleColumn)
            cursor.sampleColumn = false;
        else if (cursor.key > 0)
            cursor = {cursor.key - 1, true};
        else
            return std::nullopt;
        break;
    case NavKey::Right:
        if (!cursor.sampleColumn)
            cursor.sampleColumn = true;
        else if (cursor.key < last)
            cursor = {cursor.key + 1, false};
        else
            return std::nullopt;
        break;
    case NavKey::Up:
        if (cursor.key == 0)
            return std::nullopt;
        cursor.key--;
        break;
    case NavKey::Down:
        if (cursor.key == last)
            return std::nullopt;
        cursor.key++;
        break;
    }
    return cursor;
}

int OctaveSize(const Instrument *instrument)
{
    // A group size of 0 would make an octave transpose move nothing.
    if (instrument && instrument->m_Tuning && instrument->m_Tuning->GetGroupSize() != 0)
        return instrument->m_Tuning->GetGroupSize();
    return 12;
}

} // namespace NoteMapEdit
