/*
 * Connects the pattern pane to the program and the document around it. Callers get their host from
 * IPatternPaneHost::Current(): the installed one, or else ProgramPaneHost, which looks up the main
 * frame or input handler on each call and falls back when there is none. PaneDocument forwards to
 * the module document; without one, view updates still go out through CChildFrame, while the other
 * requests do nothing or answer false.
 */
#include "zikdesk/patternpane/PatternPaneHost.h"

#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/ViewDocument.h"

#include <QGuiApplication>

namespace
{

// The main frame and the input handler of the running program, each only while it exists.
class ProgramPaneHost final : public IPatternPaneHost
{
public:
    void ResetNotificationBuffer() override
    {
        if (CMainFrame *frame = CMainFrame::GetMainFrame())
            frame->GetPlayback().ResetNotificationBuffer();
    }
    void SetPositionText(const zik::ustring &text) override
    {
        if (CMainFrame *frame = CMainFrame::GetMainFrame())
            frame->SetInfoPaneText(StatusPane::Cursor2, text);
    }
    void SetOrderListFocus(IKeyCommandTarget *orderList) override
    {
        if (CMainFrame *frame = CMainFrame::GetMainFrame())
            frame->SetOrderListFocus(orderList);
    }
    zik::ustring FirstKeyText(std::uint32_t command) const override
    {
        const InputHandler *input = InputHandler::Instance();
        // The command arrives as a plain number, so its range is checked before it is cast and
        // looked up.
        if (!input || command >= kcNumCommands)
            return {};
        return input->GetKeyCommands().FirstKeyText(static_cast<CommandID>(command));
    }
    std::uint8_t ModifierState() const override
    {
        if (const InputHandler *input = InputHandler::Instance())
            return input->GetModifierMask();
        // The base class asks Qt for the keys instead.
        return IPatternPaneHost::ModifierState();
    }
    std::uint8_t SelectionKeyModifiers() const override
    {
        const InputHandler *input = InputHandler::Instance();
        if (!input)
            return ModShift;
        // All bindings merge into one mask: Shift on one and Alt on another give 1 | 4 = 5. If no
        // binding has a modifier the mask stays 0, and Shift is used.
        std::uint8_t mods = 0;
        for (const KeyCombo &kc : input->GetKeyCommands().GetKeys(kcSelectionKey))
            mods |= kc.mods;
        return mods ? mods : static_cast<std::uint8_t>(ModShift);
    }
    void OpenOrClosePluginEditor(CModDoc &document, std::uint32_t slot, bool closeOthers) override
    {
        // Checked at full width before narrowing, so slot 65536 cannot turn into slot 0.
        if (slot < kMaxMixPlugins)
            document.OpenOrClosePluginEditor(static_cast<std::uint16_t>(slot), closeOthers);
    }
};

// Not owned: Install only stores the pointer and deletes nothing.
IPatternPaneHost *g_Installed = nullptr;

} // namespace

std::uint8_t IPatternPaneHost::ModifierState() const
{
    // Asks the system for the keys held at this moment; keyboardModifiers() would give the state
    // as of the last event Qt handled.
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    std::uint8_t mods = 0;
    if (held & Qt::ShiftModifier)
        mods |= ModShift;
    if (held & Qt::ControlModifier)
        mods |= ModCtrl;
    if (held & Qt::AltModifier)
        mods |= ModAlt;
    return mods;
}

IPatternPaneHost &IPatternPaneHost::Current()
{
    // Made on the first call and kept until the program ends. The choice is made on every call, so
    // Install works at once for later callers, but not for a reference already taken.
    static ProgramPaneHost program;
    return g_Installed ? *g_Installed : program;
}

void IPatternPaneHost::Install(IPatternPaneHost *host)
{
    g_Installed = host;
}

// ---- PaneDocument

PaneDocument::PaneDocument(IViewDocument &document)
    : m_Document(document), m_Song(document.GetSoundFile()), m_ModDoc(document.GetModDoc())
{
}

void PaneDocument::SetModified()
{
    if (m_ModDoc)
        m_ModDoc->SetModified(true);
}

void PaneDocument::UpdateAllViews(UpdateHint hint, const void *source)
{
    if (m_ModDoc)
        m_ModDoc->UpdateAllViews(nullptr, hint, source);
    else
        CChildFrame::UpdateAllViews(m_Document, nullptr, hint, source);
}

bool PaneDocument::IsPlaying() const
{
    return m_ModDoc && m_ModDoc->IsPlaying();
}

bool PaneDocument::IsAnyPlaying() const
{
    // True also while another document's song plays, unlike IsPlaying.
    return m_ModDoc && m_ModDoc->Host().PlayingSong() != nullptr;
}

void PaneDocument::UpdateElapsedTimeAt(std::uint16_t order, std::uint32_t row, bool sync,
                                       const std::function<void()> &atStart, const std::function<void()> &atEnd)
{
    // Without a module document neither callback runs, so callers must not rely on them for needed
    // work.
    if (m_ModDoc)
        m_ModDoc->UpdateElapsedTimeAt(order, row, sync, atStart, atEnd);
}
