/*
 * Joins a module document to its child frames in both directions: one adapter answers what frames
 * and views ask of the document, the other what the play commands ask of its window. Frames are
 * looked up through CChildFrame on each call, so no frame pointer is held here between calls.
 * Closing takes two steps: CanCloseFrame may ask about saving while the last frame still stands,
 * and OnFrameDestroyed queues the closing of the document.
 */
#include "zikdesk/doc/ModDocViews.h"

#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"
#include "zikdesk/views/ViewMessages.h"

#include <QTimer>

CSoundFile &ModDocViewDocument::GetSoundFile()
{
    return m_Document.GetSoundFile();
}

zik::ustring ModDocViewDocument::GetTitle() const
{
    return m_Document.GetTitle();
}

bool ModDocViewDocument::IsModified() const
{
    return m_Document.IsModified();
}

INSTRUMENTINDEX ModDocViewDocument::FindInstrumentUsingSample(SAMPLEINDEX sample) const
{
    const INSTRUMENTINDEX instrument = m_Document.FindInstrumentUsingSample(sample);
    return instrument == 0xFFFF ? 0 : instrument;
}

void ModDocViewDocument::OnViewDestroyed(QWidget *view)
{
    // The pointer is only compared, and a view that is not the followed one leaves the
    // notifications as they are.
    if (view != nullptr && m_Document.GetFollowWnd() == static_cast<void *>(view))
    {
        m_Document.SetFollowWnd(nullptr);
        m_Document.SetNotificationType(0);
        m_Document.SetNotificationItem(0);
    }
}

bool ModDocViewDocument::CanCloseFrame(CChildFrame &frame)
{
    // With two frames on the document, the first closes without a question; only the last one
    // reaches SaveModified, whose refusal keeps it open.
    for (CChildFrame *other : CChildFrame::FramesOf(*this))
    {
        if (other != &frame)
            return true;
    }
    return m_Document.SaveModified();
}

void ModDocViewDocument::OnFrameDestroyed(CChildFrame &)
{
    CModDocTemplate *docTemplate = m_Document.GetDocTemplate();
    if (docTemplate == nullptr)
        return;
    // The document may be gone by the time the event loop comes back: it is looked up by its serial number.
    const std::uint32_t serial = m_Document.GetSerial();
    // If two frames go before the event loop returns, two calls are queued: the first closes the
    // document, the second finds no such serial and does nothing. A frame opened meanwhile keeps
    // the document.
    QTimer::singleShot(0, [token = docTemplate->LifeToken(), serial] {
        const std::shared_ptr<CModDocTemplate *> alive = token.lock();
        if (!alive)
            return;
        CModDocTemplate *docTemplate = *alive;
        CModDoc *document = docTemplate->DocumentBySerial(serial);
        if (document && CChildFrame::FramesOf(document->ViewDocument()).empty())
            docTemplate->CloseDocument(document);
    });
}

// ---- the document's child frame, as the play commands see it

CChildFrame *ModDocWindowFrame::FindChildFrame() const
{
    IViewDocument &windows = m_Document.ViewDocument();
    CChildFrame *active = CChildFrame::GetActiveFrame();
    if (active != nullptr && &active->GetDocument() == &windows)
        return active;
    const std::vector<CChildFrame *> frames = CChildFrame::FramesOf(windows);
    return frames.empty() ? nullptr : frames.front();
}

bool ModDocWindowFrame::ShowsPatternView() const
{
    const CChildFrame *frame = FindChildFrame();
    return frame != nullptr && frame->GetViewClassName() == ViewClass::Pattern && frame->GetEditorView() != nullptr;
}

EditPosition ModDocWindowFrame::GetEditPosition() const
{
    EditPosition position;
    CChildFrame *frame = FindChildFrame();
    if (frame == nullptr)
        return position;
    if (ShowsPatternView())
    {
        // The reply holds the pattern above the low 16 bits and the row within them: 0x00030010
        // gives pattern 3, row 16.
        const MsgParam packed = SendPrivateMessage(frame->GetEditorView(), ViewMsg::ViewMsg, 10, 0);
        position.pattern = static_cast<PATTERNINDEX>(packed >> 16);
        position.row = static_cast<std::uint32_t>(packed & 0xFFFF);
        position.order = static_cast<ORDERINDEX>(SendPrivateMessage(frame->GetPaneHost(), ViewMsg::CtrlMsg, 9, 0));
        return position;
    }
    // Another page shows: where the pattern editor stood when it was left.
    const PatternViewState &state = frame->GetViewState().patterns;
    position.pattern = state.pattern;
    // Here the row is the upper part instead: a cursor of 0x00200005 gives row 32.
    position.row = state.cursor >> 16;
    position.order = state.order;
    return position;
}

void ModDocWindowFrame::SetLoopPattern(bool loop)
{
    if (ShowsPatternView())
        SendPrivateMessage(FindChildFrame()->GetEditorView(), ViewMsg::ViewMsg, 9, loop ? 1 : 0);
}

void *ModDocWindowFrame::PatternViewWindow() const
{
    // Cast to QWidget first, since a void pointer keeps the address of the type it came from and
    // OnViewDestroyed compares QWidget addresses.
    return ShowsPatternView() ? static_cast<QWidget *>(FindChildFrame()->GetEditorView()) : nullptr;
}
