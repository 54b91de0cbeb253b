/*
 * Fills combo boxes with note names, storing the note number as item data so that a choice can be
 * read back without parsing its text. Items are appended; what the box already holds stays.
 */
#include "zikdesk/dialogs/NoteLists.h"

#include <QComboBox>

#include <algorithm>

void FillNoteComboBox(QComboBox &combo, int first, int last)
{
    // Limits of 0 and 200 list notes 1 to 120; a range that is empty after this adds nothing.
    for (int note = std::max(first, 1); note <= std::min(last, 120); note++)
        combo.addItem(QString::fromStdU16String(CSoundFile::FormatNoteName(static_cast<std::uint8_t>(note))), note);
}

void FillNoteComboBoxForSong(QComboBox &combo, const CSoundFile &song, INSTRUMENTINDEX instrument, int first,
                             int last)
{
    const FormatSpecification &limits = song.GetModSpecifications();
    // Kept in a flag because first and last are overwritten next, while the special notes below
    // still depend on the answer.
    const bool fromFormat = first == last;
    if (fromFormat)
    {
        first = limits.noteMin;
        last = limits.noteMax;
    }
    // Only real notes have names; the special values are added by their own texts below.
    first = std::max(first, 1);
    last = std::min(last, 120);
    for (int note = first; note <= last; note++)
    {
        combo.addItem(QString::fromStdU16String(song.NoteDisplayName(static_cast<std::uint8_t>(note), instrument)),
                      note);
    }
    // An explicit range gets plain notes only.
    if (!fromFormat)
        return;
    if (song.GetType() == MOD_TYPE_NATIVE)
    {
        combo.addItem(QStringLiteral("PCs"), 251);
        combo.addItem(QStringLiteral("PC"), 252);
    }
    if (limits.hasNoteFade)
        combo.addItem(QStringLiteral("~~ (Note Fade)"), 253);
    if (limits.hasNoteCut)
        combo.addItem(QStringLiteral("^^ (Note Cut)"), 254);
    if (limits.hasNoteOff)
        combo.addItem(QStringLiteral("== (Note Off)"), 255);
}
