// The pattern view's popups for one cell (Note Properties) and one channel (quick channel properties), made on
// first use and owned by the view as child windows.

#include "zikdesk/pattern/ViewPattern.h"

#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/pattern/ChordEditor.h"
#include "zikdesk/pattern/EditCommand.h"
#include "zikdesk/pattern/QuickChannelProperties.h"
#include "zikdesk/pattern/SplitKeyboardSettings.h"

// Opens the small windows and dialogs that belong to the pattern view and hands them the document,
// pattern and cell to work on. The two popups are kept in members and used again, while the split
// keyboard and chord dialogs live on the stack for one run. A run goes through m_RunDialog when
// that is set and through exec() otherwise.
bool CViewPattern::ShowEditPopup()
{
    if (!m_Document || !CurrentPatternData())
        return false;
    if (!m_EditCommand)
        m_EditCommand = new CEditCommand(this);
    // The result goes back to the caller: on false a double click is treated as an ordinary press.
    return m_EditCommand->ShowEditWindow(m_Document, m_CurrentPattern, m_Cursor,
                                         QRect(mapToGlobal(QPoint(0, 0)), size()));
}

void CViewPattern::CheckEditPopup()
{
    // Null until the popup has been opened once.
    if (m_EditCommand)
        m_EditCommand->CheckCell();
}

void CViewPattern::ShowQuickChannelProperties(std::uint32_t channel, QPoint globalPosition)
{
    if (!m_Document || channel >= NumChannels())
        return;
    if (!m_QuickChannelProperties)
        m_QuickChannelProperties = new QuickChannelProperties(this);
    m_QuickChannelProperties->Show(m_Document, channel, m_CurrentPattern, globalPosition);
}

void CViewPattern::OnSplitKeyboardDialog()
{
    SplitKeyboardSettings *settings = m_Document ? m_Document->GetSplitKeyboardSettings() : nullptr;
    if (!settings)
        return;
    CSplitKeyboardSettings dialog(m_Document->GetSoundFile(), *settings, this);
    const int result = m_RunDialog ? m_RunDialog(dialog) : dialog.exec();
    // A cancelled dialog sends no update to the views.
    if (result == QDialog::Accepted)
        m_Document->UpdateAllViews(nullptr, 0x140);
}

void CViewPattern::OnChordEditor()
{
    AppSettings *settings = PatternViewOptions::ApplicationSettings();
    if (!settings)
        return;
    CChordEditor editor(settings->m_Chords, this);
    if (m_RunDialog)
        m_RunDialog(editor);
    else
        editor.exec();
}
