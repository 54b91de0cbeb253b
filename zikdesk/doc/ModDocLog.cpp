/*
 * Brackets one operation with message gathering: construction saves the document's log mode and
 * sets it to 1, destruction shows or discards the messages and then restores the saved mode.
 */
#include "zikdesk/doc/ModDocLog.h"

#include "zikdesk/MessageReport.h"
#include "zikdesk/doc/ModDoc.h"

ScopedLogCapture::ScopedLogCapture(CModDoc &document, zik::ustring caption, QWidget *parent, bool showLog)
    : m_Document(document), m_PreviousLogMode(document.GetLogMode()), m_Caption(std::move(caption)),
      m_Parent(parent), m_ShowLog(showLog)
{
    m_Document.SetLogMode(1);
}

ScopedLogCapture::~ScopedLogCapture()
{
    if (m_ShowLog)
        ShowLog(false);
    else
        m_Document.ClearLog();
    m_Document.SetLogMode(m_PreviousLogMode);
}

void ScopedLogCapture::ShowLog(bool force)
{
    // A nested capture saved the 1 set by the outer one, so it returns here with the log
    // uncleared, leaving its messages for the outer capture to show.
    if (!force && m_PreviousLogMode != 0)
        return;
    m_Document.ShowLog({}, m_Caption, m_Parent);
    m_Document.ClearLog();
}

void ShowLevelMessage(int level, const zik::ustring &text, const zik::ustring &caption, QWidget *parent)
{
    // Level 1 and below get the error icon, 2 the warning icon, 3 and above keep this one.
    std::uint32_t icon = MessageBoxFlags::IconInformation;
    if (level <= 1)
        icon = MessageBoxFlags::IconError;
    else if (level == 2)
        icon = MessageBoxFlags::IconWarning;
    MessageReport::CustomMessageBox(text, caption.empty() ? zik::ustring(u"Quaviro") : caption,
                                    MessageBoxFlags::OK | icon, parent);
}
