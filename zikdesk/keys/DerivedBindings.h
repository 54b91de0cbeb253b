#pragma once

// Where the note commands of the other editors sit: the pattern editor's 34 note keys and 34 note releases are
// copied, slot for slot, into each of these editors' own commands.

#include "zikdesk/keys/KeyCombo.h"
#include "zikdesk/keys/KeyCommandIds.h"

#include <array>

struct NoteCopyRow
{
    CommandID firstNoteStop;
    CommandID firstNote;
    InputTargetContext context;
};

// Row 0 is the pattern editor itself.
inline constexpr std::array<NoteCopyRow, 7> NoteCopyRows{{
    {kcVPStartNoteStops, kcVPStartNotes, kCtxViewPatternsNote},
    {kcSampStartNoteStops, kcSampStartNotes, kCtxViewSamples},
    {kcInstrumentStartNoteStops, kcInstrumentStartNotes, kCtxViewInstruments},
    {kcTreeViewStartNoteStops, kcTreeViewStartNotes, kCtxViewTree},
    {kcInsNoteMapStartNoteStops, kcInsNoteMapStartNotes, kCtxInsNoteMap},
    {kcVSTGUIStartNoteStops, kcVSTGUIStartNotes, kCtxVSTGUI},
    {kcCommentsStartNoteStops, kcCommentsStartNotes, kCtxViewComments},
}};
