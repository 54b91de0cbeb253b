#pragma once

// Notices in the main window's status bar: what a document wants the user to know about playback without stopping
// them with a box (nothing modal opens while a song plays). The program's document host shows them; a host without
// a main window has none, and the document says nothing.

#include "common/Types.h"
#include "zikdesk/doc/DocumentHost.h"

class IStatusNotices
{
public:
    virtual ~IStatusNotices() = default;
    // Shows the text as the status bar's lasting message.
    virtual void ShowStatusNotice(const zik::ustring &text) = 0;
    // Takes the notice away again when it is still the one shown: what it warned of no longer holds.
    virtual void ClearStatusNotice(const zik::ustring &shown) = 0;

    // The host's notices; null when it shows none.
    static IStatusNotices *Of(IDocumentHost &host) { return dynamic_cast<IStatusNotices *>(&host); }
};

namespace StatusNoticeText
{
// A move of playback whose walk up to the row gave up (a song that plays on for ever before it): playback starts at
// the row without the tempo, volumes and effects the rows before would have left.
inline constexpr const char16_t *SeekGaveUp =
    u"The song's state at this row could not be worked out: playing from here without it.";
// The same for the walk back to where playback stood, after an export played the song.
inline constexpr const char16_t *ExportSeekGaveUp =
    u"The song's state where playback stood before the export could not be worked out: it goes on from there "
    u"without it.";
} // namespace StatusNoticeText
