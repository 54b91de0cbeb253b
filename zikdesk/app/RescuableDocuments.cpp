/*
 * Wraps each open module document in a small adapter through which the crash handler can ask for
 * its state and save a copy. One static list owns the adapters and both overloads end up refilling
 * it, so callers get plain pointers that they must not delete.
 */
#include "zikdesk/app/RescuableDocuments.h"

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/doc/DocumentSystem.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"

#include <memory>

namespace
{

class RescuableModDoc : public ExceptionHandler::IRescuableDocument
{
public:
    explicit RescuableModDoc(CModDoc &doc) : m_Doc(doc) {}
    bool IsModified() const override { return m_Doc.IsModified(); }
    zik::ustring GetTitle() const override { return m_Doc.GetTitle(); }
    zik::ustring DefaultExtension() const override
    {
        const char *extension = m_Doc.GetSoundFile().GetModSpecifications().extension;
        return zik::ToWide(zik::Charset::UTF8, extension ? extension : "");
    }
    // A copy: the document keeps its own path, so the next Save goes where the user expects.
    bool SaveCopy(const zik::FilePath &path) override { return m_Doc.SaveRescueCopy(path); }

private:
    CModDoc &m_Doc;
};

} // namespace

std::vector<ExceptionHandler::IRescuableDocument *> RescuableOpenDocuments()
{
    // The crash handler is installed before the main frame starts the documents, so a crash can
    // come while there is no template to ask.
    if (!DocumentSystem::IsStarted())
        return {};
    return RescuableOpenDocuments(DocumentSystem::Template());
}

std::vector<ExceptionHandler::IRescuableDocument *> RescuableOpenDocuments(CModDocTemplate &docTemplate)
{
    static std::vector<std::unique_ptr<RescuableModDoc>> adapters;
    // Drops the previous call's adapters, whose references may by now belong to closed documents.
    adapters.clear();
    std::vector<ExceptionHandler::IRescuableDocument *> documents;
    for (CModDoc *doc : docTemplate.Documents())
    {
        adapters.push_back(std::make_unique<RescuableModDoc>(*doc));
        documents.push_back(adapters.back().get());
    }
    return documents;
}
