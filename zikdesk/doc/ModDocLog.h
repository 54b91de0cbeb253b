#pragma once

// The message log of a document: while an operation gathers (open, save, append, conversion), every message it
// produces is kept and shown at the end as one box at the most severe level.

#include "common/Types.h"

class CModDoc;
class QWidget;

// Levels: 1 Error, 2 Warning, 3 Notification, 4 Information, 5 Debug.
struct LogEntry
{
    int level = 4;
    zik::ustring text;
};

// Gathers the document's messages for the length of one operation. Nested captures leave the showing to the
// outermost one.
class ScopedLogCapture
{
public:
    ScopedLogCapture(CModDoc &document, zik::ustring caption = {}, QWidget *parent = nullptr, bool showLog = true);
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture &) = delete;
    ScopedLogCapture &operator=(const ScopedLogCapture &) = delete;

    // Shows and empties the log when forced or when no outer capture is gathering.
    void ShowLog(bool force = false);
    // Whether an outer capture gathers (it keeps the messages).
    bool OuterCaptureGathers() const { return m_PreviousLogMode != 0; }

private:
    CModDoc &m_Document;
    int m_PreviousLogMode;
    zik::ustring m_Caption;
    QWidget *m_Parent;
    bool m_ShowLog;
};

// One message box at a log level (levels above 4 are shown as Information), captioned with the program's name.
void ShowLevelMessage(int level, const zik::ustring &text, const zik::ustring &caption, QWidget *parent);
