/*
 * Keeps one Adapter for each document that has been given a frame, and all frames of that document
 * share it. To the frames it is the IViewDocument they work on; to the CModDoc it is the
 * IDocumentFrame that answers for the first frame. The template opens and closes frames through
 * the two callbacks set in the constructor, while the end of the last frame queues a close of the
 * document. The closing flag keeps these two directions from setting each other off.
 */
#include "zikdesk/views/ModDocFrames.h"

#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/Globals.h"

#include <QApplication>
#include <QMdiArea>
#include <QMetaObject>
#include <QSplitter>

class ModDocFrames::Adapter final : public IViewDocument, public IDocumentFrame
{
public:
    Adapter(ModDocFrames &owner, CModDoc &doc) : m_Owner(owner), m_Doc(doc) { m_Doc.SetFrame(this); }
    ~Adapter() override
    {
        if (m_Doc.GetFrame() == this)
            m_Doc.SetFrame(nullptr);
    }

    // ---- IViewDocument
    CSoundFile &GetSoundFile() override { return m_Doc.GetSoundFile(); }
    zik::ustring GetTitle() const override { return m_Doc.GetTitle(); }
    bool IsModified() const override { return m_Doc.IsModified(); }
    INSTRUMENTINDEX FindInstrumentUsingSample(SAMPLEINDEX sample) const override
    {
        return m_Doc.FindInstrumentUsingSample(sample);
    }
    CModDoc *GetModDoc() override { return &m_Doc; }
    void AddView(IDocumentView *view) override { m_Doc.AddView(view); }
    void RemoveView(IDocumentView *view) override { m_Doc.RemoveView(view); }
    void OnViewDestroyed(QWidget *view) override
    {
        // Following is reset only when the departing view is the one being followed; the loss of
        // another view leaves playback notifications as they are.
        if (m_Doc.GetFollowWnd() == view)
        {
            m_Doc.SetFollowWnd(nullptr);
            m_Doc.SetNotificationType(0);
            m_Doc.SetNotificationItem(0);
        }
    }
    bool CanCloseFrame(CChildFrame &) override
    {
        // Only the last window of a document asks whether its changes are to be saved.
        return m_Closing || CChildFrame::FramesOf(*this).size() > 1 || m_Doc.SaveModified();
    }
    void OnFrameDestroyed(CChildFrame &) override
    {
        // This relies on the dying frame having left FramesOf already; otherwise the list would
        // never be empty here.
        if (m_Closing || !CChildFrame::FramesOf(*this).empty())
            return;
        // The document goes once the frame's own tear-down is over.
        m_Closing = true;
        // The queued call captures the template and the document, not the adapter, because the
        // adapter may be gone when it runs. For the same reason DocumentExists checks the pointer
        // before it is used.
        CModDocTemplate *docTemplate = &m_Owner.m_Template;
        CModDoc *doc = &m_Doc;
        QMetaObject::invokeMethod(
            m_Owner.m_Area ? static_cast<QObject *>(m_Owner.m_Area.data()) : qApp,
            [docTemplate, doc] {
                if (docTemplate->DocumentExists(doc))
                    docTemplate->CloseDocument(doc);
            },
            Qt::QueuedConnection);
    }

    // ---- IDocumentFrame
    bool ShowsPatternView() const override
    {
        const CChildFrame *frame = FirstFrame();
        return frame && frame->GetViewClassName() == ViewClass::Pattern;
    }
    EditPosition GetEditPosition() const override
    {
        EditPosition position;
        CChildFrame *frame = FirstFrame();
        if (!frame)
            return position;
        if (ShowsPatternView())
        {
            // The view answers with the pattern above bit 16 and the row in the low 16 bits:
            // 0x00030010 is pattern 3, row 16.
            const auto packed = SendPrivateMessage(frame->GetEditorView(), ViewMsg::ViewMsg, 10, 0);
            position.pattern = static_cast<PATTERNINDEX>(packed >> 16);
            position.row = static_cast<std::uint32_t>(packed & 0xFFFF);
            position.order = static_cast<ORDERINDEX>(SendPrivateMessage(frame->GetPaneHost(), ViewMsg::CtrlMsg, 9, 0));
        } else
        {
            // Without a live pattern view the position comes from the state kept by the frame,
            // where the row is the upper half of the cursor: 0x00200000 is row 32.
            const PatternViewState &state = frame->GetViewState().patterns;
            position.pattern = state.pattern;
            position.row = state.cursor >> 16;
            position.order = state.order;
        }
        return position;
    }
    void SetLoopPattern(bool loop) override
    {
        if (CChildFrame *frame = FirstFrame(); frame && ShowsPatternView())
            SendPrivateMessage(frame->GetEditorView(), ViewMsg::ViewMsg, 9, loop ? 1 : 0);
    }
    void *PatternViewWindow() const override
    {
        CChildFrame *frame = FirstFrame();
        return frame && ShowsPatternView() ? static_cast<QWidget *>(frame->GetEditorView()) : nullptr;
    }

    void SetClosing() { m_Closing = true; }

private:
    CChildFrame *FirstFrame() const
    {
        const auto frames = CChildFrame::FramesOf(*this);
        return frames.empty() ? nullptr : frames.front();
    }

    ModDocFrames &m_Owner;
    CModDoc &m_Doc;
    // Never reset once set. It lets frames close without a save question and stops a second close
    // from being queued.
    bool m_Closing = false;
};

ModDocFrames::ModDocFrames(CModDocTemplate &docTemplate, QMdiArea &area) : m_Template(docTemplate), m_Area(&area)
{
    m_Template.SetFrameFactory([this](CModDoc &doc) { NewFrame(doc); }, [this](CModDoc &doc) { CloseFrames(doc); });
}

ModDocFrames::~ModDocFrames()
{
    // The callbacks capture this object, so they are withdrawn before anything is torn down.
    m_Template.SetFrameFactory({}, {});
    for (auto &[doc, adapter] : m_Adapters)
    {
        // Must come before the deletions, or the last frame would queue a close of the document.
        adapter->SetClosing();
        for (CChildFrame *frame : CChildFrame::FramesOf(*adapter))
            delete frame;
    }
}

CChildFrame *ModDocFrames::NewFrame(CModDoc &doc)
{
    if (!m_Area)
        return nullptr;
    // The first frame of a document creates the entry; later frames reuse the adapter.
    auto &adapter = m_Adapters[&doc];
    if (!adapter)
        adapter = std::make_unique<Adapter>(*this, doc);
    CChildFrame *frame = CChildFrame::Create(*m_Area, *adapter);
    if (frame)
        frame->ActivateFrame();
    return frame;
}

IViewDocument *ModDocFrames::ViewDocumentFor(const CModDoc &doc) const
{
    const auto it = m_Adapters.find(&doc);
    return it != m_Adapters.end() ? it->second.get() : nullptr;
}

void ModDocFrames::CloseFrames(CModDoc &doc)
{
    const auto it = m_Adapters.find(&doc);
    if (it == m_Adapters.end())
        return;
    it->second->SetClosing();
    for (CChildFrame *frame : CChildFrame::FramesOf(*it->second))
        delete frame;
    // The adapter goes last, since the frames refer to it while they are being destroyed.
    m_Adapters.erase(it);
}
