// Editing entry points of the pattern view: the guard that asks to switch editing on, the cell write every edit
// goes through, and the key bindings' context lookup.

#include "zikdesk/pattern/ViewPattern.h"

#include "soundlib/Sndfile.h"
#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/pattern/PatternKeyContext.h"

#include <QKeyEvent>
#include <QMenu>

bool CViewPattern::IsEditingEnabled_bmsg()
{
    if (IsEditingEnabled())
        return true;
    if (m_Options.noEditPopup)
        return false;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The no-break space carries the mnemonic, so that the item is reached with the space bar.
    QAction *action =
        menu->addAction(QString::fromUtf16(u"Editing (recording) is disabled;&\u00A0 click here to enable it."));
    connect(action, &QAction::triggered, this, [this] { SendCtrlMessage(paneToggleRecord, -1); });
    menu->popup(viewport()->mapToGlobal(CursorToPoint(m_Cursor) + QPoint(0, m_Geometry.rowHeight)));
    return false;
}

bool CViewPattern::EditCells(PatternCursor begin, PatternCursor end, const char *description,
                             const std::function<void(Pattern &)> &write)
{
    CSoundFile *song = Song();
    if (!song || !CurrentPatternData() || !IsEditingEnabled_bmsg())
        return false;
    const PatternRect area(begin, end);
    // The copy for undo is taken before the lock: the player never waits for it.
    PrepareUndo(area.upperLeft, area.lowerRight, description);
    {
        AudioCriticalSection lock;
        write(song->m_Patterns[m_CurrentPattern]);
    }
    SetModified(true);
    return true;
}

bool CViewPattern::DispatchKey(QKeyEvent *event)
{
    if (!m_KeyDispatcher)
        return false;
    for (const std::uint8_t context :
         PatternKeyContext::ContextsFor(m_Cursor.GetColumn(), IsEditingEnabled(), m_Options.noEditPopup))
    {
        if (m_KeyDispatcher(context, *event))
            return true;
    }
    return false;
}

bool CViewPattern::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride && m_KeyDispatcher)
    {
        const InputHandler *input = InputHandler::Instance();
        const auto &key = *static_cast<QKeyEvent *>(event);
        for (const std::uint8_t context :
             PatternKeyContext::ContextsFor(m_Cursor.GetColumn(), IsEditingEnabled(), m_Options.noEditPopup))
        {
            if (input && input->IsBoundKey(key, static_cast<InputTargetContext>(context)))
            {
                event->accept();
                return true;
            }
        }
    }
    return CModScrollView::event(event);
}

void CViewPattern::keyPressEvent(QKeyEvent *event)
{
    if (DispatchKey(event))
    {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Menu && m_ContextMenuHandler)
    {
        m_ContextMenuHandler(m_Cursor, CursorToPoint(m_Cursor));
        event->accept();
        return;
    }
    CModScrollView::keyPressEvent(event);
}

void CViewPattern::keyReleaseEvent(QKeyEvent *event)
{
    if (DispatchKey(event))
    {
        event->accept();
        return;
    }
    CModScrollView::keyReleaseEvent(event);
}
