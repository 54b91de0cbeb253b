/*
 * Each command first checks that the document system is running and otherwise reports failure or
 * an empty result. Opening, creating and closing then go through the shared manager or template,
 * and callers refer to open documents by serial number.
 */
#include "zikdesk/app/AppDocuments.h"

#include "zikdesk/doc/DocumentSystem.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/mainwnd/FrameDocumentHost.h"

bool ModDocAppDocuments::OpenDocumentFile(const zik::FilePath &path)
{
    return DocumentSystem::IsStarted() && DocumentSystem::Manager().OpenDocumentFile(path, true) != nullptr;
}

bool ModDocAppDocuments::NewDocument(MODTYPE type)
{
    if (!DocumentSystem::IsStarted())
        return false;
    // A new document takes its type from the host's settings when it is made.
    FrameDocumentHost::NewDocumentTypeScope scope(FrameDocumentHost::Instance(), type);
    // The scope object above lives until this function returns, so the requested type is in force
    // during the whole creation.
    return DocumentSystem::Template().OpenDocumentFile({}, true, true) != nullptr;
}

bool ModDocAppDocuments::OpenFromTemplate(const zik::FilePath &path)
{
    return DocumentSystem::IsStarted() && DocumentSystem::Template().OpenFromTemplate(path, false) != nullptr;
}

std::optional<MODTYPE> ModDocAppDocuments::ActiveDocumentSaveType() const
{
    if (!DocumentSystem::IsStarted())
        return std::nullopt;
    const CModDoc *active = FrameDocumentHost::Instance().ActiveModDoc();
    if (!active)
        return std::nullopt;
    const CSoundFile &song = active->GetSoundFile();
    // A song whose own type cannot be saved reports the format it would be saved in instead.
    return CModDoc::IsSavableType(song.GetType()) ? song.GetType() : song.ChooseSaveFormat();
}

std::vector<std::uint32_t> ModDocAppDocuments::OpenDocuments() const
{
    // Serials, unlike pointers, can be held by a caller while documents close; one that no longer
    // matches is simply ignored by CloseDocument.
    std::vector<std::uint32_t> serials;
    if (DocumentSystem::IsStarted())
    {
        for (const CModDoc *document : DocumentSystem::Template().Documents())
            serials.push_back(document->GetSerial());
    }
    return serials;
}

void ModDocAppDocuments::CloseDocument(std::uint32_t serial)
{
    if (!DocumentSystem::IsStarted())
        return;
    CModDocTemplate &documents = DocumentSystem::Template();
    // Looked up anew: an earlier close may have taken this one with it.
    CModDoc *document = documents.DocumentBySerial(serial);
    // When SaveModified returns false the document stays open.
    if (document && document->SaveModified())
        documents.CloseDocument(document);
}
