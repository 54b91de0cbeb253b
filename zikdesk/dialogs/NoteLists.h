#pragma once

// Lists of notes for the note choosers of the dialogs and panes.

#include "soundlib/Sndfile.h"

class QComboBox;

// Adds notes first..min(last, 120) in the program's note names, with the note as item data.
void FillNoteComboBox(QComboBox &combo, int first, int last);

// Adds notes first..last as the song shows them for the instrument (its tuning's names where it has one), with
// the note as item data. When first equals last, the format's note range is listed instead, followed by the
// special notes the format offers.
void FillNoteComboBoxForSong(QComboBox &combo, const CSoundFile &song, INSTRUMENTINDEX instrument, int first,
                             int last);
