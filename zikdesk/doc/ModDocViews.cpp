#include "zikdesk/doc/ModDocViews.h"

#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/views/ChildFrm.h"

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
    if (view != nullptr && m_Document.GetFollowWnd() == static_cast<void *>(view))
    {
        m_Document.SetFollowWnd(nullptr);
        m_Document.SetNotificationType(0);
        m_Document.SetNotificationItem(0);
    }
}

bool ModDocViewDocument::CanCloseFrame(CChildFrame &frame)
{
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
